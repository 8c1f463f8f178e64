// Items: the named objects of a case, and the meta-items that hold the classes of a model.
#pragma once

#include <korvane/Export.h>

#include <korvane/ItemReport.h>
#include <korvane/ItemVariables.h>
#include <korvane/KoDictionary.h>
#include <korvane/KoString.h>
#include <korvane/KoValue.h>
#include <korvane/Navigable.h>
#include <korvane/Notifier.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <vector>

namespace korvane {

class Case;
class MetaItemBuilder;
class Model;

// One object of a case: a named instance of a class of the model holding named variables, each a
// value tree. A class of the model is held as a meta-item: a KoItem whose variables carry the
// class's meta-data. Relations to other items are variables too (see IsRelationEncoder).
//
// Ownership: the item holds one reference to its variables dictionary, one to each variable value
// and one to each report. It is itself counted: whoever keeps it (a case, a model, a selection, a
// caller) holds a reference.
class KORVANE_API KoItem : public Navigable, public Notifier {
public:
    // Longest class name; a longer one is cut to this many characters.
    static constexpr std::size_t kClassNameWidth = 63;

    KoItem(const char* name = nullptr, const char* className = nullptr);
    // The same, with room made at once for `variables` variables (Name and ClassName counted),
    // for a reader that knows about how many the item will get.
    KoItem(const char* name, const char* className, std::size_t variables);
    ~KoItem() override;
    KoItem(const KoItem&) = delete;
    KoItem& operator=(const KoItem&) = delete;

    // ---- construction and identity
    // Re-initialises the item: creates its dictionary when it has none, or else (with
    // `killValues` non-zero) drops every variable; then sets name and class name and resets the
    // links and flags. Load priority and reports are kept.
    void InitItem(const char* name, const char* className, short killValues);
    void Clear() { InitItem(nullptr, nullptr, 1); }
    // Sets the name; a non-empty name is also stored in the locked string variable "Name".
    void _set_szName(const char* name);
    // Sets the class name (cut to 63 characters) and the locked string variable "ClassName".
    // A null class name empties the class name and touches no variable.
    void _set_szClassName(const char* className);
    // Copies the class name into `buffer` when not null (it must hold 64 bytes); returns it.
    const char* _get_szClassName(char* buffer = nullptr) const;
    const char* _get_szName() const { return NamedObject::_get_szName(); }

    // ---- flags and links
    char _get_bIsMetaItem() const { return bIsMetaItem; }
    // A meta-item's variables are model data (KoValue::MarkModelData), marked as they come.
    void _set_bIsMetaItem(char flag);
    char _get_bIsTemporary() const { return bIsTemporary; }
    void _set_bIsTemporary(char flag) { bIsTemporary = flag; }
    char _get_nLoadPriority() const { return nLoadPriority; }
    void _set_nLoadPriority(char priority) { nLoadPriority = priority; }
    Model* _get_pmdlMetaData() const { return pmdlMetaData; }
    void _set_pmdlMetaData(Model* model) { pmdlMetaData = model; }
    Case* _get_pcaseThe() const { return pcaseThe; }
    // Stores the case; marks the item temporary when the case's model says instances of its
    // class are not saved in a case (the flag is never cleared here).
    void _set_pcaseThe(Case* c);

    // ---- variables
    // With `value` null: the existing variable of that name, or a new empty one. With a value:
    // replaces any variable of that name (releasing the old value), names the value after the
    // variable, takes a reference and stores it. Returns the stored value.
    //
    // An item keeps variables that are plain scalars (a type and a number or a text, a lock
    // status; no units, bounds or sub-values) in slots of its own and makes a variable's value
    // the first time it is asked for; from then on the item holds that value, as it holds every
    // value given to it. The dictionary is made when it is asked for, and the item keeps it from
    // then on (docs/case.md). A look-up may thus make a value: the item is not to be used from
    // two threads at once, not even to read.
    KoValue* AddVariable(const char* name, KoValue* value);
    KoValue* InternVariable(const char* name) { return AddVariable(name, nullptr); }
    // The same, telling through `made` (when not null) whether the variable was made.
    KoValue* InternVariable(const char* name, bool* made);
    KoValue* GetVariable(const char* name) const;
    // Sets the variable `name` to a scalar as AddVariable(name, nullptr)->Set(x) does, without
    // making a value for a variable the item keeps as a scalar. Returns 1.
    short SetVariable(const char* name, double x) { return PutScalar(name, ScalarOf(x), -1); }
    short SetVariable(const char* name, long n) { return PutScalar(name, ScalarOf(n), -1); }
    short SetVariable(const char* name, int n) { return PutScalar(name, ScalarOf(static_cast<long>(n)), -1); }
    short SetVariable(const char* name, const char* text) { return PutScalar(name, ScalarOf(text), -1); }
    // Any plain scalar, and the lock status too unless `lock` is -1.
    short SetVariable(const char* name, const KoValue::Plain& scalar, short lock = -1) { return PutScalar(name, scalar, lock); }
    // The same for a caller that holds the name as a text SharedTexts handed out, as a reader
    // does that meets the same names item after item: the name is not looked up among the
    // shared texts again, and the item's slots are searched by that text first. The text
    // must not hold a zero byte (item_record::RecordNames hands out no such text); an empty or
    // null one stands for the empty name.
    short SetVariableByShared(const KoString* sharedName, const KoValue::Plain& scalar, short lock = -1);
    // The plain scalar and lock status of `value` (which the item does not keep); 0, and nothing
    // changes, when `value` is no plain scalar (KoValue::IsPlainScalar).
    short SetVariable(const char* name, const KoValue& value);
    // 1 when the item has a variable of that name (no value is made for it).
    short HasVariable(const char* name) const;
    // Calls fn(value, key, arg) for every variable, in order (a null value where the dictionary
    // holds one). A variable kept as a scalar is lent as a value made for the walk, valid for
    // that call only; it must not be kept or changed. `fn` must not add or remove variables.
    // With `scalars` false those are passed over (for a walk that looks for sub-values or
    // relations only).
    using VariableFn = void (*)(KoValue* value, const char* key, void* arg);
    void ForEachVariable(VariableFn fn, void* arg, bool scalars = true) const;
    template <class F> void ForEachVariable(F&& f, bool scalars = true) const {
        using Fn = std::remove_reference_t<F>;
        ForEachVariable([](KoValue* v, const char* k, void* a) { (*static_cast<Fn*>(a))(v, k); }, &f, scalars);
    }
    // For readers that have finished a variable they made: a value that is a plain scalar,
    // that no one else holds and that is still named after its variable goes, and the item keeps
    // its scalar. The caller must not use `value` afterwards. Returns 1 when the value went.
    short SettleVariable(KoValue* value);
    // True when the item keeps the variable `name` as a scalar (no value of it was handed out),
    // or would keep a new variable of that name so.
    bool KeepsScalar(const char* name) const;
    bool KeepsScalarByShared(const KoString* sharedName) const;   // the name as SetVariableByShared's
    // Removes the variable and releases the item's reference; 1 whether or not it existed.
    short DeleteVariable(const char* name);
    // Name walk over the dictionary's cursor: empties `buffer`, writes the name, returns 1; 0 at
    // the end. `buffer` must hold the longest variable name; the std::string forms have no limit.
    short GetFirstVariableName(char* buffer);
    short GetNextVariableName(char* buffer);
    short GetFirstVariableName(std::string& out);
    short GetNextVariableName(std::string& out);
    // Value walk over the same cursor: null at the end.
    KoValue* GetFirstValue();
    KoValue* GetNextValue();
    long ValCount() const;
    KoValue* GetValByIndex(short index) const;
    // The variable names as the dictionary's StringKeyList writes them. `buffer` must be large
    // enough; the std::string form has no limit.
    void ValueList(char* buffer) const;
    void ValueList(std::string& out) const;
    // Makes the dictionary when the item has none yet.
    KoDictionary* _get_pdctVariables() const;

    // ---- reports
    // Attaches a report of an accepted type (others are ignored); a report of equal title and
    // type is replaced.
    void AddReport(KoString* name, KoString* title, short type);
    void RemoveReports();
    long ReportCount() const;
    ItemReport* GetReportByIndex(long index) const;

    // ---- relations (relation-holding variables)
    // 1 when `name` is the name of a relation-holding variable; then stores the relation code,
    // the supplemental name (into a buffer of at least 256 bytes) and the relation text (at least
    // 16 bytes). Null pointers are skipped. On 0 stores code 0 and empty texts.
    static short IsRelationEncoder(const char* name, short* code, char* supplemental, char* relationText);
    // Adds a relation to the item named `targetName` as `edge` describes (never type 1).
    short AddPseudoRelation(const char* targetName, EdgeSpec* edge);
    // The name of the variable that holds relations of the edge's code and supplemental name.
    static std::string VariableNameToHoldRelation(const EdgeSpec* edge);

    // ---- input templates (ItemTemplates.cpp; docs/case.md)
    // A template file names one value of the item and gives a text for it, on its first two
    // lines: "Name: PATH" and "Text: TEXT" (PATH as docs/paths.md describes, from the item; each
    // one token without white space, at most 127 and 107 characters, longer ones cut). Further
    // lines are not read.
    //
    // Reads the file into a table of entries and calls `callback(entry, item)` for each, with the
    // entry as a KoDictionaryAssociation* (key: the name; value: a KoString* holding the text) and
    // this item. Returns 1 when an entry was read and handed to the callback; 0 (nothing called)
    // for a null file name or callback, a path that is no regular file or cannot be opened, or a
    // first line without a name. The path is opened through NativePath.
    short ProcessInputTemplate(const char* fileName, void (*callback)(void* entry, void* item));
    // Sets the value the template's name leads to (followed as a path from this item) from its
    // text, by the value's own rules. A name that reaches no value is passed over, and so is a
    // value with lock status 1 (the item's Name and ClassName). Returns what
    // ProcessInputTemplate returns.
    short ApplyInputTemplate(const char* fileName);
    // Removes the item's variable named like the template's name (a variable name, not a path),
    // giving back the item's reference; a name the item does not hold, or a variable with lock
    // status 1, is passed over. Returns what ProcessInputTemplate returns.
    short RemoveVarsInInputTemplate(const char* fileName);

    // ---- Navigable
    short AddRelation(Navigable* target, EdgeSpec* edge) override;
    short RemoveRelation(Navigable* target, EdgeSpec* edge) override;
    short RemoveRelation(EdgeSpec* edge) override;
    Navigable* TraverseRelation(EdgeSpec* edge) override;
    short GetRelatedNodeCount(short code, const char* supplemental) override;
    Navigable* GetFirstRelatedNode(short code, const char* supplemental) override;
    Navigable* GetNextRelatedNode() override;
    void WhoAmI(KoString* out) override;
    short GetClass() override { return kClassItem; }
    // The class name's first four bytes (bytes after its end read as 0), first in the lowest byte.
    long GetSubClass() override;
    Navigable* CreateInstance() override;
    Navigable* CreateRelatedNode(EdgeSpec* edge) override;
    Navigable* GetRoot() override { return this; }
    Navigable* TraverseStep(void* node, EdgeSpec* edge) override;
    Navigable* CreateNode(void* node, EdgeSpec* edge) override;
    void ReleaseNode(void*) override {}

private:
    // A class's meta-item built apart from its model's store (model/internal/ClassBuilder.h)
    // becomes a meta-item of `model` when whole: its values become model data without moving
    // the change count, since no cache can have read an item that no store held.
    friend class MetaItemBuilder;
    void BecomeMetaItemBuiltApart(Model* model);

    // Resolves a related name: through the model for a meta-item, else through the case.
    Navigable* ResolveRelatedName(KoValue* entry, bool viaModel, const char* noCaseComment, int line);
    static std::string RelatedName(KoValue* entry);
    // For the RemoveRelation forms: handles containment itself (null, result 1) and otherwise
    // gives the relation-holding variable (null, result 0, when there is none).
    KoValue* RelationHolderForRemoval(EdgeSpec* edge, short* result);
    Navigable* NextMatchingReport(bool first);
    void DropVariables();
    void ResetRelationWalk();

    // Whether a name may be one of the item's variables, as a hint: one bit per hash of the
    // names the item has added (never cleared but when every variable goes). A clear bit means
    // "most likely new", so that the variable is offered to the dictionary's add at once.
    bool MayHaveVariable(const char* name) const { return (nNameBits & NameBit(name)) != 0; }
    static std::uint64_t NameBit(const char* name);
    static std::uint64_t NameBit(const KoString* sharedName);   // the same bit, for a shared text
    // The shared text of `sharedName` when it can stand for the name itself (not empty), else
    // null. A zero byte inside is the caller's fault, caught by the debug builds.
    static const KoString* UsableShared(const KoString* sharedName);
    // The slot of the variable with that shared name, or -1.
    long SlotOf(const KoString* sharedName) const;
    // The add behind InternVariable and AddVariable for a name the item most likely lacks.
    KoValue* MakeVariable(const char* name, bool* made);
    // A value just entered under `name`: noted in the name hint, held, marked when model data.
    KoValue* Entered(KoValue* value, const char* name);

    static ItemVariables::Scalar ScalarOf(double x) {
        ItemVariables::Scalar s;
        s.type = kValDouble;
        s.n.d = x;
        return s;
    }
    static ItemVariables::Scalar ScalarOf(long n) {
        ItemVariables::Scalar s;
        s.type = kValLong;
        s.n.l = n;
        return s;
    }
    static ItemVariables::Scalar ScalarOf(const char* text) {
        ItemVariables::Scalar s;
        s.type = kValString;
        s.text = text ? text : "";
        return s;
    }
    // Sets a variable's scalar (made when missing) and, unless `lock` is -1, its lock status.
    // The name may be given as a string SharedTexts handed out for it too, and a string's text.
    short PutScalar(const char* name, const ItemVariables::Scalar& scalar, short lock, const KoString* shared = nullptr,
                    const KoString* text = nullptr);
    // The position of a variable the slots keep, or -1.
    long SlotOf(const char* name) const { return MayHaveVariable(name) ? vars.Find(name) : -1; }
    // Moves the variables into the dictionary (made here) for good.
    void MakeDictionary() const;
    KoValue* VariableAt(long index) const;

    // The variables: in slots until the dictionary is made, then in the dictionary alone.
    mutable KoDictionary* pdctVariables = nullptr;
    mutable ItemVariables vars;
    std::uint64_t nNameBits = 0;
    Case* pcaseThe = nullptr;
    Model* pmdlMetaData = nullptr;
    char bIsMetaItem = 0;
    char bIsTemporary = 0;
    KoValue* pvalRelationCursor = nullptr;   // the relation-holding variable being walked
    long nReportCursor = 0;                  // next report of a type-16 walk
    std::vector<Ref<ItemReport>> lstReports;  // in the order attached, one reference each
    const KoString* pstrClassName = nullptr;   // shared with the items of the same class (SharedTexts)
    char nLoadPriority = 0;
};

// Item record: marker 0xFF, version 1, class name, item name, variable count, then each variable's
// key and value. Reading throws Exception 402 for a bad marker or a cut record, 401 for a version
// other than 0 and 1; variables the record does not mention stay as they were.
KORVANE_API std::ostream& operator<<(std::ostream& out, KoItem& item);
KORVANE_API std::istream& operator>>(std::istream& in, KoItem& item);

} // namespace korvane
