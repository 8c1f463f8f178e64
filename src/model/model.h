// The class model: classes held as meta-items, their inheritance, attributes, reports, methods
// and phases, method dispatch, and the model text format.
#pragma once

#include <korvane/Export.h>

#include <korvane/Createable.h>
#include <korvane/DataResource.h>
#include <korvane/KoDictionary.h>
#include <korvane/KoString.h>
#include <korvane/MethodSpecification.h>
#include <korvane/Navigable.h>

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

class ClassBuilder;
class ClassRecipe;
struct ClassRecipes;
class KoDictionaryAssociation;
class KoItem;
class KoList;
class KoStack;
class KoValue;
class KorTask;
class Parameter;
class Korvane2ExternalDataMap;
class MapSet;
class ModelTextReader;
class VariableMapping;

// Callbacks of the inheritance walkers. Each receives the meta-item (a KoItem*, passed as void*)
// and the caller's argument. A test returns non-zero for a hit.
using MetaItemIterFn = void (*)(void* metaItem, void* arg);
using MetaItemTestFn = int (*)(void* metaItem, void* arg);

// The class model. Every class is a meta-item: a KoItem owned by the model, named by the class
// name, whose variables carry the class's meta-data ("Name", "SummaryNames", "Reports", "Methods",
// ... see docs/model.md) and whose inheritance links are item relations of code 128 with the
// supplemental name "Inheritance" (base -> derived; code 384 leads from a class to its bases).
// The reserved meta-item "GeneralModelData" holds the model-wide "PhaseList".
//
// Ownership: the model holds one reference to each meta-item and one to its data map. Methods'
// formal parameter lists built by the model text reader live as long as the model.
//
// A class the model text declares is kept as the steps that make it (a ClassRecipe) until its
// meta-item is first needed: asked for by name, walked to, handed out by a store walk, written.
// It is then made exactly as the text would have made it. Every operation below hands out and
// answers from the meta-items as if they had been there all along (docs/model.md).
//
// One thread at a time. The store cursor (GetFirstMetaItem/GetNextMetaItem and the containment
// walk) and the ancestry cache are shared state of the model.
class KORVANE_API Model : public DataResource, public Navigable {
public:
    // Widths of the fixed text fields (characters, the terminating zero not counted): class names
    // the model text reader reads, and the ancestry cache's pattern.
    static constexpr std::size_t kCurrentClassWidth = 254;
    static constexpr std::size_t kMatchPatternWidth = 254;

    Model();
    ~Model() override;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // A new Model, for hosts.
    static DataResource* MakerFunction();

    // ================================================================ DataResource
    // Cloning a model is not supported: always null. A null `dest` is also reported as a failed
    // assertion "presDest".
    DataResource* Clone(DataResource* dest) override;
    // Empties the classes, then reads the model text from `in`. Returns the
    // result of ScanBuffer: 0 for an empty text, 1 when read. Syntax errors throw Exception.
    short StreamIn(std::istream& in) override;
    // Writes the whole model as model text. Returns 1.
    short StreamOut(std::ostream& out) override;

    // ================================================================ class store
    // Releases every meta-item, empties the store. Paths, data map, phase
    // iteration and the ancestry cache are untouched.
    void ClearModel();
    // The meta-item of the class `name`, created (implicitly: empty class name) when absent.
    // Null for a null name.
    KoItem* InternMetaItem(const char* name);
    // The meta-item or null. On a hit marks it a meta-item of this model again.
    KoItem* GetMetaItem(const char* name);
    // The meta-item or null; a plain lookup (the item layer resolves inheritance names with it).
    KoItem* GetMetaItem(char* name);
    // The meta-item of the item's class name; null for a null item or an unknown class.
    KoItem* GetMetaItem(KoItem* item);
    // The store's own cursor: the first / next meta-item in the store's order, null past the end.
    KoItem* GetFirstMetaItem();
    KoItem* GetNextMetaItem();
    // The store itself: class name -> KoItem* (one reference each). Walk it; do not change it.
    // Every class's meta-item is made first.
    KoDictionary* _get_pdctMetaItems();
    // The classes whose instances a new case makes at once ("CreateDefaultInstance"), in store
    // order, without making the meta-items of the classes that have no such attribute.
    void DefaultInstanceClasses(std::vector<std::string>& out);

    // Declares a class: 0 (and changes nothing) when the store already holds a meta-item of that
    // name, declared or implicit; otherwise creates it with the class name "MetaItem" and returns 1.
    short AddClass(const char* name);
    // 1 when the store holds the class (declared or implicit), else 0.
    short IsValidClassName(const char* name);
    // Every declared class (class name "MetaItem"), each followed by "\r\n", in store order.
    // The char* form needs a buffer that holds the whole list. Returns 1.
    int GetClassList(char* out);
    int GetClassList(std::string& out);
    // Copies the item's class name into `out` (64 bytes); "" for a null item. Returns 0.
    int GetClassNameA(KoItem* item, char* out);
    // Removing and renaming classes are not supported: they change nothing and return 0.
    short DeleteClass(const char* name);
    short ChangeClass(const char* oldName, const char* newName);

    // ================================================================ inheritance links
    // Makes `derived` a direct descendant of `base`. Throws Exception(320, name) naming the base,
    // or else the derived class, when the store does not hold it; nothing is linked then.
    // Returns 1.
    short CreateInheritanceRelation(const char* base, const char* derived);
    // Link and unlink two meta-items (base -> derived). 1 when done, 0 for a null meta-item.
    static short MITCreateInheritanceRelation(KoItem* base, KoItem* derived);
    static short MITAddBaseClass(KoItem* base, KoItem* derived);
    static short MITDeleteBaseClass(KoItem* base, KoItem* derived);
    // The direct bases (derived classes) of a meta-item in link order, separated by "\r\n" with
    // none after the last. The short argument has no effect. The char* form needs a buffer that
    // holds the whole list. Return 1, or 0 (and "") for a null meta-item.
    int GetBaseClassList(KoItem* metaItem, short unused, char* out);
    int GetBaseClassList(KoItem* metaItem, short unused, std::string& out);
    int GetDerivedClassList(KoItem* metaItem, short unused, char* out);
    int GetDerivedClassList(KoItem* metaItem, short unused, std::string& out);

    // ================================================================ inheritance queries
    // Class-name patterns are those of MatchesClassNamePattern (NamePattern.h): "?" any one
    // character, "*" the whole rest of the name.
    // `mode`: 0 compares the starting class's name exactly, 1 matches it as a pattern, any other
    // value tests no name of the starting class. Ancestors and descendants are always compared
    // exactly. 0 for an unknown class or a null pattern.
    // 1 when the class itself or one of its ancestors matches.
    short IsAncestor(const char* className, const char* pattern, short mode);
    // 1 when the class itself or one of its descendants matches.
    short IsDescendent(const char* className, const char* pattern, short mode);
    // The same for the item's class, answered from the one-entry ancestry cache when the same
    // item (of the same class name) got a positive answer for the same pattern and direction last.
    short IsAncestor(KoItem* item, const char* pattern, short mode);
    short IsDescendent(KoItem* item, const char* pattern, short mode);
    // `byItemName` non-zero: 1 when the item's own name matches the pattern; 0:
    // IsAncestor(item, pattern, 1). 0 for a null item.
    short ItemMatchesClassNamePattern(KoItem* item, const char* pattern, short byItemName);
    // Whether the method is specified for the class: a class with "Methods" answers from its own
    // methods alone; a class without looks into its bases.
    short RecursiveFunctionSearch(KoItem* metaItem, const char* methodName);
    // Every class that is neither the class, nor one of its ancestors, nor one of its descendants,
    // in store order, with "\r\n" before every name but the first. The char* form needs a buffer
    // that holds the whole list. Returns 1, or 0 (and "") for a null meta-item or one whose name
    // the store does not hold.
    int GetEligibleBaseClasses(KoItem* metaItem, char* out);
    int GetEligibleBaseClasses(KoItem* metaItem, std::string& out);

    // ================================================================ inheritance walkers
    // `self` non-zero: call fn for the starting class too (after the ancestors, before the
    // descendants). `depth` non-zero: follow the inheritance transitively; 0: direct neighbours
    // only. Ancestors come nearest first, level by level in link order; every class is handed to
    // fn at most once, and a cyclic inheritance ends. An unknown class walks nothing (fn is not
    // called, not even for the class itself). A class on an exclusion list is skipped and not
    // walked through.
    // From the item's class; skips the item's "ExcludedAncestors" (the class itself included).
    void ForEachAncestor(KoItem* item, MetaItemIterFn fn, void* arg, short self, short depth);
    // From the named class; no exclusion list.
    void ForEachAncestor(const char* className, MetaItemIterFn fn, void* arg, short self, short depth);
    static void MetaForEachAncestor(KoItem* metaItem, MetaItemIterFn fn, void* arg, short self, short depth);
    // From the item's class; skips the item's "ExcludedDescendents".
    void ForEachDescendent(KoItem* item, MetaItemIterFn fn, void* arg, short self, short depth);
    // From the named class; skips the class's own "ExcludedDescendents".
    void ForEachDescendent(const char* className, MetaItemIterFn fn, void* arg, short self, short depth);
    // Skips the meta-item's own "ExcludedDescendents".
    static void MetaForEachDescendent(KoItem* metaItem, MetaItemIterFn fn, void* arg, short self, short depth);
    // The nearest ancestor (descendant) for which test is non-zero, the class itself not included;
    // null when none. The item form of FirstAncestorThat skips the item's "ExcludedAncestors".
    KoItem* FirstAncestorThat(KoItem* item, MetaItemTestFn test, void* arg, short depth);
    KoItem* FirstAncestorThat(const char* className, MetaItemTestFn test, void* arg, short depth);
    KoItem* FirstDescendentThat(KoItem* item, MetaItemTestFn test, void* arg, short depth);
    KoItem* FirstDescendentThat(const char* className, MetaItemTestFn test, void* arg, short depth);

    // ================================================================ class attributes
    // Summarizers ("SummaryNames"). AddSummarizer and DeleteSummarizer create the class when absent.
    void AddSummarizer(const char* className, const char* summarizer);
    void DeleteSummarizer(const char* className, const char* summarizer);
    // The first / next summarizer of the class or of its nearest ancestor that has "SummaryNames";
    // null when none. The text stays valid until the summarizer list changes.
    const char* GetSummaryItemName(const char* className);
    const char* GetSummaryItemName(KoItem* item);
    const char* GetNextSummaryItemName(const char* className);
    const char* GetNextSummaryItemName(KoItem* item);
    // All summarizers joined by ", "; "" when none. The char* form needs a buffer that holds them.
    void GetSummarizers(const char* className, char* out);
    void GetSummarizers(const char* className, std::string& out);

    void SetDefaultInstanceName(const char* className, const char* name);
    // Null for an unknown class; the class name itself when the attribute holds no text.
    const char* GetDefaultInstanceName(const char* className);
    void SetCreateDefaultInstance(const char* className, short on);
    short GetCreateDefaultInstance(const char* className);
    void SetDontSaveInCase(const char* className, short on);
    short GetDontSaveInCase(const char* className);

    void AddClassComment(const char* className, const char* comment);
    static void MITSetComment(KoItem* metaItem, const char* comment);
    // The char* form needs a buffer that holds the comment.
    static void MITGetComment(KoItem* metaItem, char* out);
    static void MITGetComment(KoItem* metaItem, std::string& out);

    // ================================================================ class reports
    short AddClassReport(const char* className, KoString* name, KoString* description, short type,
                         short overrideType, short status, short tableSection);
    short GetClassReportCount(const char* className);
    // `overrideType` and `status` may be null.
    short GetClassReport(const char* className, short index, KoString* name, KoString* description,
                         short* type, short* overrideType, short* status, short* tableSection);
    // The char* form needs a buffer that holds the report's name.
    short FindOutputReport(const char* className, const char* description, char* outName);
    short FindOutputReport(const char* className, const char* description, std::string& outName);

    // ================================================================ phases
    void AddPhase(const char* phase, short group);
    // Not supported: they change nothing.
    void DeletePhase(const char* phase);
    void MovePhase(const char* phase, short group);
    // The char* form needs a buffer that holds the whole list. Returns 1.
    int GetPhaseList(char* out);
    int GetPhaseList(std::string& out);
    void _set_nPhaseGroup(short group);
    short _get_nPhaseGroup();
    int ResetPhaseIteration();
    // The char* form needs a buffer that holds the phase name.
    int NextPhase(char* out, short advance);
    int NextPhase(std::string& out, short advance);
    short PhaseGroupsRemain();

    // ================================================================ map sets of methods
    // Need the model's data map: without one, null / 0 and nothing is created.
    MapSet* GetMapSet(const char* className, const char* methodName);
    MapSet* AddMapSet(const char* className, const char* methodName);
    short DeleteMapSet(const char* className, const char* methodName);
    static short MAPSETGetMappingCount(MapSet* mapSet);
    static VariableMapping* MAPSETGetMapping(MapSet* mapSet, short index);
    static VariableMapping* MAPSETAddMapping(MapSet* mapSet);
    static short MAPSETDeleteMapping(MapSet* mapSet, short index);
    // Mapping fields. Getters: `out` becomes "", then the field's text (it holds at most the
    // field's width). Setters cut the text to the field's width. A null mapping is ignored.
    static void MAPGetInternalName(VariableMapping* mapping, char* out);
    static void MAPSetInternalName(VariableMapping* mapping, const char* text);
    static void MAPGetExternalName(VariableMapping* mapping, char* out);
    static void MAPSetExternalName(VariableMapping* mapping, const char* text);
    static void MAPGetUnits(VariableMapping* mapping, char* out);
    static void MAPSetUnits(VariableMapping* mapping, const char* text);
    static void MAPGetExternalUnits(VariableMapping* mapping, char* out);
    static void MAPSetExternalUnits(VariableMapping* mapping, const char* text);
    static void MAPGetHardValue(VariableMapping* mapping, char* out);
    static void MAPSetHardValue(VariableMapping* mapping, const char* text);
    static void MAPGetDataType(VariableMapping* mapping, char* out);
    static void MAPSetDataType(VariableMapping* mapping, const char* text);
    static void MAPGetPurpose(VariableMapping* mapping, char* out);
    static void MAPSetPurpose(VariableMapping* mapping, const char* text);
    static void MAPGetLowerBound(VariableMapping* mapping, char* out);
    static void MAPSetLowerBound(VariableMapping* mapping, const char* text);
    static void MAPGetUpperBound(VariableMapping* mapping, char* out);
    static void MAPSetUpperBound(VariableMapping* mapping, const char* text);
    static void MAPGetDirection(VariableMapping* mapping, char* out);
    static void MAPSetDirection(VariableMapping* mapping, const char* text);

    // ================================================================ method specifications
    // Writes the specification; creates the class (implicitly) when absent. Returns 1.
    short SpecifyMethod(const char* className, const char* methodName, const char* spec, int type,
                        int overrideType, int status, KoList* parameters, const char* comment);
    short SpecifyMethod(const char* className, MethodSpecification* record);
    // 1 and the filled record when the class itself specifies the method, else 0.
    short GetMethodSpecification(const char* className, const char* methodName, MethodSpecification* record);
    // A stamp of the specifications handed out: while it stays the same, GetMethodSpecification
    // gives every record it gave before unchanged (no change to the model's value trees, the
    // class store or the root data path came in between). Never 0.
    unsigned long GetSpecificationStamp();
    // Methods of one meta-item (a null meta-item is ignored).
    static KoValue* MITGetMethod(KoItem* metaItem, const char* methodName);
    static KoValue* MITAddMethod(KoItem* metaItem, const char* methodName);
    static short MITDeleteMethod(KoItem* metaItem, const char* methodName);
    // `direction` 0: the class's own methods; < 0: "CLASS::METHOD" of every ancestor; > 0: of
    // every descendant. The char* form needs 131071 bytes.
    static void MITGetMethodList(KoItem* metaItem, char* out, short direction);
    static void MITGetMethodList(KoItem* metaItem, std::string& out, short direction);
    // The methods of the item's class and its ancestors, ancestors first. The char* form needs a
    // buffer that holds the whole list.
    void GetMethodList(KoItem* item, char* out);
    void GetMethodList(KoItem* item, std::string& out);
    // Fields of one method value (a null method is ignored; getters then give ""). The char*
    // getters need a buffer that holds the text.
    static void METHSetType(KoValue* method, const char* text);
    static void METHGetType(KoValue* method, char* out);
    static void METHGetType(KoValue* method, std::string& out);
    static void METHSetSpecification(KoValue* method, const char* text);
    static void METHGetSpecification(KoValue* method, char* out);
    static void METHGetSpecification(KoValue* method, std::string& out);
    static void METHSetOverrideType(KoValue* method, const char* text);
    static void METHGetOverrideType(KoValue* method, char* out);
    static void METHGetOverrideType(KoValue* method, std::string& out);
    static void METHSetComment(KoValue* method, const char* text);
    static void METHGetComment(KoValue* method, char* out);
    static void METHGetComment(KoValue* method, std::string& out);
    static void METHSetParamList(KoValue* method, const char* text);
    static void METHGetParamList(KoValue* method, char* out);

    // ================================================================ method dispatch
    // See docs/dispatch.md for the order in which specifications run and how parameters and
    // results travel.
    //
    // Runs the method on the item along its class ancestry. The caller's parameters (a list of
    // Parameter*, or null; the caller keeps it) are bound for the duration of the call. 1 when at
    // least one specification ran and none failed; 0 when one failed (reported as messages) or
    // none ran and the name is no script or table file; when none ran, the result of running the
    // name directly as a file. `className` does not affect the walk.
    short InvokeMethod(KoItem* item, const char* methodName, const char* className, KoList* parameters);
    // The same walk without running anything: 1 when a specification would run.
    short QueryMethod(KoItem* item, const char* methodName, const char* className);
    // Runs the method of `record` for the class `metaItem` (null: the item's class) on the item.
    // 2 on success; throws Exception 306 (no class, no task) or 2000 (the run did not end with 2).
    short ExecuteTask(KoItem* item, MethodSpecification* record, KoItem* metaItem);
    // A new task (reference count 0, loaded and named) for the class's specification of the
    // method. Throws Exception 306 when there is no specification, no task type or maker, or the
    // task does not load.
    KorTask* InstantiateTask(const char* className, const char* methodName);
    KorTask* InstantiateTask(const char* className, MethodSpecification* record);
    // The return value of the last task run (null when it gave none). The model holds one
    // reference to it; the pointer is valid until the next dispatch or _set_pvalReturn.
    KoValue* _get_pvalReturn();
    // Takes a reference to the value (null allowed) and gives back the one on the old value.
    void _set_pvalReturn(KoValue* value);
    // Runs "Destructor" on the item, then gives it the class `newClass` when that is its class or
    // an ancestor of it; nothing otherwise. Returns 0.
    short PerformUpcast(KoItem* item, const char* newClass);
    // Gives the item the class `newClass`, then runs "Constructor", when that is its class or a
    // descendant of it; nothing otherwise. Returns 0.
    short PerformDowncast(KoItem* item, const char* newClass);

    // ================================================================ loading and saving
    void LoadModel(const char* file);
    void SaveModel(const char* file);
    void SaveMapFile(const char* file);
    void _set_strModelFilePath(const char* path);
    void _set_strRootDataPath(const char* path);
    KoString& _get_strModelFilePath();
    KoString& _get_strRootDataPath();
    // The setter takes over one reference from the caller.
    void _set_pdatamapThe(Korvane2ExternalDataMap* map);
    Korvane2ExternalDataMap* _get_pdatamapThe();
    // The char* forms need a buffer that holds the result.
    short SubstituteAbsolutePathForRelativePath(const char* in, char* out);
    short SubstituteAbsolutePathForRelativePath(const char* in, std::string& out);
    short SubstituteRelativePathForAbsolutePath(const char* in, char* out);
    short SubstituteRelativePathForAbsolutePath(const char* in, std::string& out);

    // ================================================================ model text reader
    // The grammar rules of the model text reader (docs/model-text.md). The reader is its own
    // class: StreamIn reads a text with a reader of its own, which owns the tokeniser and all
    // the reading state, and builds into this model. These members are the rules as the
    // interface names them, kept for it: each runs the rule on a reader of its own that has no
    // text, so it reads what a rule reads at the end of a text (Classes and Phases throw 309;
    // the lists read nothing; param_list returns 1 and param 0).
    void ClassSection();
    void ClassDeclarations();
    void ClassDeclaration();
    void ClassAncestry();
    void ClassSpecification();
    void AttributeList();
    void ReportList();
    void MethodList();
    void Attributes();
    void Reports();
    void Methods();
    int param_list(KoList* into, int flag);
    int param(Parameter** into, int flag);
    void PhaseList();

    // ================================================================ Navigable
    // The meta-items are the model's children (relation type 1).
    short AddRelation(Navigable* target, EdgeSpec* edge) override;
    short RemoveRelation(Navigable* target, EdgeSpec* edge) override;
    short RemoveRelation(EdgeSpec* edge) override;
    // Type 1 by name: the meta-item named by the edge; otherwise null.
    Navigable* TraverseRelation(EdgeSpec* edge) override;
    short GetRelatedNodeCount(short code, const char* supplemental) override;
    Navigable* GetFirstRelatedNode(short code, const char* supplemental) override;
    Navigable* GetNextRelatedNode() override;
    // "Model".
    void WhoAmI(KoString* out) override;
    short GetClass() override { return kClassItem; }
    long GetSubClass() override { return 1; }
    Navigable* CreateInstance() override;
    Navigable* GetRoot() override { return this; }
    Navigable* TraverseStep(void* node, EdgeSpec* edge) override;
    Navigable* CreateNode(void* node, EdgeSpec* edge) override;
    void ReleaseNode(void* node) override;

private:
    // Model text reader (ModelTextReader.h): reads the text into this model. 0 for an empty text.
    char ScanBuffer(KoString* text);
    // The reader declares the classes it reads (DeclareClassFromText) and builds them through
    // the builder it gets.
    friend class ModelTextReader;

    // Classes kept as recipes (ModelRecipes.cpp).
    // The meta-item of the class, made from its recipe when it has not been made yet; null when
    // the store has no such class. Making it may throw (see MakeFromRecipe).
    KoItem* MadeMetaItem(const char* name);
    // Makes the meta-item of the store's entry, which holds null, from its recipe: built apart,
    // then put into the entry when whole. When a step fails the failure is reported and thrown
    // on, and the class stays as it was: kept as its recipe, which the next look-up replays anew.
    KoItem* MakeFromRecipe(KoDictionaryAssociation* entry);
    void MakeEveryMetaItem();
    // A new, implicitly created meta-item of that name, in a new entry of the store.
    KoItem* NewMetaItem(const char* name);
    // The reader's declaration of a class: a recipe in a new entry, or nothing when the store
    // holds the class already (as AddClass). Gives the builder through which the reader builds
    // the class: into its recipe while it is one, onto its meta-item once made.
    std::unique_ptr<ClassBuilder> DeclareClassFromText(const char* name);
    // The same builder for a class without declaring it.
    std::unique_ptr<ClassBuilder> ClassBuilderOf(const char* name);
    class TextClass;
    // The recipe of a class not made yet, or null.
    ClassRecipe* RecipeOf(const char* name);
    // One end of an inheritance link: `code` as seen from the class of `entry`.
    void LinkEnd(KoDictionaryAssociation* entry, short code, const char* other);

    // Inheritance helpers.
    short RecursiveMatch(KoItem* metaItem, const char* pattern, short direction, KoStack* path, short mode);
    short CachedMatch(KoItem* item, const char* pattern, short direction, short mode);
    void ReleaseDataMap();
    // The method walk's step to the bases of a class: the classes its inheritance relation names,
    // in link order (ModelMethods.cpp). Kept with the specification cache, so that it is read
    // again after any change that could alter it.
    friend struct MethodWalkAccess;
    void DirectBasesOf(KoItem* metaItem, std::vector<Ref<KoItem>>& out);
    // What the method walk reads of one class for one method, kept with the specification cache
    // (ModelMethods.cpp): the record GetMethodSpecification hands out (its parameter list left
    // null: the handle is looked up at each use) and, once asked for, the class's bases.
    struct MethodWalkEntry {
        MethodSpecification rec;
        bool bParameters = false;   // the method has a "ParameterList" handle, nParameterHandle
        long nParameterHandle = 0;
        bool bBasesRead = false;
        std::vector<KoItem*> bases;
    };
    // A walk's place in the cache: the entries of its method, while the stamp is nStamp.
    struct MethodWalkCursor {
        const char* szMethodName = nullptr;
        void* pTable = nullptr;
        unsigned long nStamp = 0;
    };
    // The entry of the class for the cursor's method, read on first use. It stays valid until the
    // outermost walk ends (BeginMethodWalk / EndMethodWalk), even when the cache empties itself
    // meanwhile. MethodWalkBases reads the class's bases into the entry once; an entry taken
    // before a task ran is taken again for them (the task may have changed the model).
    MethodWalkEntry& MethodWalkEntryFor(MethodWalkCursor& cursor, KoItem* metaItem);
    const std::vector<KoItem*>& MethodWalkBases(MethodWalkEntry& entry, KoItem* metaItem);
    void BeginMethodWalk();
    void EndMethodWalk();

    // ---- fields
    short nPhaseGroup = -1;
    short nPhaseIterGroup = 0;
    short nPhaseIterIndex = 0;
    Ref<KoValue> pvalReturn;                       // the last task's return value, one reference
    Ref<CrDictionary> pdctMetaItems;               // class name -> KoItem*, one reference each;
                                                   // null for a class kept as a recipe
    std::unique_ptr<ClassRecipes> pRecipes;        // the classes not made yet, by name
    // Specification cache: the records GetMethodSpecification hands out, by class and method
    // name, so that a method walk reads no value tree (ModelMethods.cpp). It empties itself when
    // the ChangeGeneration count or the root data path has changed since it was filled.
    struct SpecificationCache;
    std::shared_ptr<SpecificationCache> pSpecificationCache;
    // Ancestry cache: the last positive answer of IsAncestor/IsDescendent for an item. The item
    // is not a reference; it is only compared. The item's class name is kept too, so that an
    // item given another class (or a new item at a reused address) is not answered from it.
    char szLastMatchPattern[kMatchPatternWidth + 1];
    KoItem* pitLastMatch = nullptr;
    short nLastMatchDirection = -1;
    char szLastMatchClass[64];
    Korvane2ExternalDataMap* pdatamapThe = nullptr; // one reference
    KoString strModelFilePath;
    KoString strRootDataPath;
};

} // namespace korvane
