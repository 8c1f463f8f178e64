// How a class's meta-data is built: the steps the model text gives a class, and the builder that
// puts them straight into a meta-item.
#pragma once

#include <korvane/Createable.h>

namespace korvane {

class KoItem;
class Model;

// One report of a class (the model's AddClassReport).
struct ReportStep {
    const char* name = "";          // the report's file
    const char* description = "";   // its key within its kind
    short type = 0;
    short overrideType = 0;
    short status = 0;
    short tableSection = 0;
};

// One method of a class (the model's SpecifyMethod, with the formal parameter list given as the
// ParameterRegistry's handle).
struct MethodStep {
    const char* name = "";
    const char* spec = "";
    int type = 0;
    int overrideType = 0;
    int status = 0;
    long parameterHandle = 0;       // 0: the method keeps the list it has (none for a new one)
    const char* comment = nullptr;  // null: the method keeps the comment it has
};

// The steps that make a class's meta-data, in the order the model text gives them. There are two
// builders: MetaItemBuilder puts each step straight into a meta-item; a ClassRecipe
// (ClassRecipe.h) records the steps and later replays them into a MetaItemBuilder. So what a step
// does to a meta-item is written once, in MetaItemBuilder, whichever way the class is made. The
// model text reader builds through the builder the model gives it for the class it declares
// (Model::DeclareClassFromText), which hands each step to the class's recipe while the class is
// one and to a MetaItemBuilder once it has been made.
class ClassBuilder {
public:
    virtual ~ClassBuilder() = default;
    // The class's "Comment".
    virtual void Comment(const char* text) = 0;
    // A report: "Reports", its kind, the report named by its description.
    virtual void Report(const ReportStep& step) = 0;
    // A method: "Methods", the method's value and its fields.
    virtual void Method(const MethodStep& step) = 0;
    // One end of an inheritance link: `code` as seen from this class, naming the class at the
    // other end.
    virtual void Link(short code, const char* other) = 0;

protected:
    ClassBuilder() = default;
    ClassBuilder(const ClassBuilder&) = default;
    ClassBuilder& operator=(const ClassBuilder&) = default;
};

// Builds straight into a meta-item: the model's own operations (AddClassReport, SpecifyMethod,
// MITSetComment, CreateInheritanceRelation) go through it, and so does a recipe's replay.
//
// The meta-item may be one of a model's store, or one made apart (NewApart) and not yet in any
// store: a class made from its recipe is built apart and handed to the store only when every step
// has been built (Publish), so a step that fails leaves no class half made.
class MetaItemBuilder final : public ClassBuilder {
public:
    explicit MetaItemBuilder(KoItem& metaItem) : mi(metaItem) {}

    void Comment(const char* text) override;
    void Report(const ReportStep& step) override;    // ModelAttributes.cpp
    void Method(const MethodStep& step) override;    // ModelMethods.cpp
    void Link(short code, const char* other) override;

    // A declared class's meta-item as AddClass makes it (named, class name "MetaItem", its
    // variables kept as a meta-item keeps them), made apart from every model. Until Publish it
    // is no meta-item: its values are no model data, so building it moves no change count.
    // Throws (after reporting) when memory runs out.
    static Ref<KoItem> NewApart(const char* name);
    // Makes the meta-item made apart a meta-item of `model`: its values become model data, without
    // counting as a change. Call it only when the meta-item is whole, just before the store takes it.
    static void Publish(KoItem& metaItem, Model* model);

    // Fault injection for tests: the `n`th step built from now on (1: the next one) throws
    // std::bad_alloc, as if memory had run out in it; 0 injects nothing. One fault per setting.
    static void FailStep(long n);

private:
    static void Step();

    KoItem& mi;
};

} // namespace korvane
