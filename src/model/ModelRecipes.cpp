// Classes kept as recipes until their meta-items are needed: declaring them from the model text,
// linking them, and making their meta-items.
#include <korvane/model.h>

#include "base/internal/ChangeGeneration.h"
#include "model/internal/ClassBuilder.h"
#include "model/internal/ClassRecipe.h"
#include <korvane/Exceptions.h>
#include <korvane/Koitem.h>
#include <korvane/KoValue.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

namespace {

constexpr const char* kSource = "model";

std::string_view KeyOf(const KoDictionaryAssociation* entry) { return entry->_get_pstrKey()->str(); }

// What the failure in flight says of itself.
std::string WhatFailed() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown failure";
    }
}

} // namespace

// ---------------------------------------------------------------- the class the reader reads

// The class the model text reader is reading: each step goes into the class's recipe while it is
// one, and onto its meta-item once something has made that (an attribute other than the comment
// does), so the class's variables come in the order the text gives them.
class Model::TextClass final : public ClassBuilder {
public:
    TextClass(Model& model, const char* name) : model(model), name(name) {}

    void Comment(const char* text) override { Target().Comment(text); }
    void Report(const ReportStep& step) override { Target().Report(step); }
    void Method(const MethodStep& step) override { Target().Method(step); }
    void Link(short code, const char* other) override { Target().Link(code, other); }

private:
    ClassBuilder& Target() {
        if (ClassRecipe* recipe = model.RecipeOf(name.c_str())) return *recipe;
        direct.emplace(*model.InternMetaItem(name.c_str()));
        return *direct;
    }

    Model& model;
    const std::string name;
    std::optional<MetaItemBuilder> direct;
};

std::unique_ptr<ClassBuilder> Model::DeclareClassFromText(const char* name) {
    if (!name) name = "";
    if (!pdctMetaItems->ExistsKeyString(name)) {
        if (!pRecipes) pRecipes = std::make_unique<ClassRecipes>();
        KoDictionaryAssociation* entry = nullptr;
        ChangeGeneration::Bump();
        pdctMetaItems->AddKeyString(name, nullptr, &entry);
        if (entry) pRecipes->byName.emplace(KeyOf(entry), ClassRecipe());
    }
    return ClassBuilderOf(name);
}

std::unique_ptr<ClassBuilder> Model::ClassBuilderOf(const char* name) {
    return std::make_unique<TextClass>(*this, name ? name : "");
}

ClassRecipe* Model::RecipeOf(const char* name) {
    if (!name || !pRecipes || pRecipes->byName.empty()) return nullptr;
    auto found = pRecipes->byName.find(name);
    return found == pRecipes->byName.end() ? nullptr : &found->second;
}

void Model::LinkEnd(KoDictionaryAssociation* entry, short code, const char* other) {
    if (KoItem* pit = static_cast<KoItem*>(entry->GetValue())) {
        MetaItemBuilder(*pit).Link(code, other);
        return;
    }
    if (!pRecipes) return;
    auto found = pRecipes->byName.find(KeyOf(entry));
    if (found == pRecipes->byName.end()) return;
    // The class's inheritance changes, as a meta-item's relation variable would.
    ChangeGeneration::Bump();
    found->second.Link(code, other);
}

// ---------------------------------------------------------------- meta-items

KoItem* Model::NewMetaItem(const char* name) {
    Ref<KoItem> fresh(new KoItem(nullptr, nullptr));
    if (!fresh) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, 3972, "pitA");
    ChangeGeneration::Bump();
    pdctMetaItems->AddKeyString(name, fresh.get());
    KoItem* pit = fresh.get();
    pit->_set_szName(name);
    if (KoValue* v = pit->AddVariable("Name", nullptr)) v->Set(name);
    pit->_set_bIsMetaItem(1);
    pit->_set_pmdlMetaData(this);
    return pit;
}

KoItem* Model::MadeMetaItem(const char* name) {
    if (!name) return nullptr;
    KoDictionaryAssociation* entry = nullptr;
    KoItem* pit = static_cast<KoItem*>(pdctMetaItems->FindKeyString(name, &entry));
    if (!pit && entry) pit = MakeFromRecipe(entry);
    return pit;
}

KoItem* Model::MakeFromRecipe(KoDictionaryAssociation* entry) {
    if (!pRecipes) return nullptr;
    auto found = pRecipes->byName.find(KeyOf(entry));
    if (found == pRecipes->byName.end()) return nullptr;
    // The key's text lives as long as the entry; the steps below touch no entry of the store.
    const char* name = entry->_get_pstrKey()->GetBuffer();

    // Built apart from the store, as the reader's operations built a declared class: the
    // meta-item, its class name, then every step in the order the text gave it. Only a whole
    // meta-item goes into the store. Building it is no change of the model (no store holds it,
    // so no cache can have read it), and putting it into the entry its recipe held is none
    // either: every answer that reads the class makes it first, and those that do not
    // (IsValidClassName, GetClassList, DefaultInstanceClasses) answer the same for the recipe.
    // So the change count does not move (docs/model.md).
    Ref<KoItem> made;
    try {
        made = MetaItemBuilder::NewApart(name);
        MetaItemBuilder builder(*made);
        found->second.Replay(builder);
        MetaItemBuilder::Publish(*made, this);
    } catch (...) {
        // The class stays kept as its recipe; the next look-up builds it anew.
        const std::string note = "class \"" + std::string(name) + "\" could not be made from what the model text said of it (" +
                                 WhatFailed() + "); it stays as it was read";
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, note.c_str());
        throw;
    }
    pdctMetaItems->FillNullEntry(entry, made.get());
    pRecipes->byName.erase(found);
    return made.get();
}

void Model::MakeEveryMetaItem() {
    if (!pRecipes || pRecipes->byName.empty()) return;
    // The entries first: making a meta-item adds none and removes none.
    std::vector<KoDictionaryAssociation*> waiting;
    pdctMetaItems->ForEach(
        [](void* value, void* arg, void* entry) {
            if (!value) static_cast<std::vector<KoDictionaryAssociation*>*>(arg)->push_back(
                static_cast<KoDictionaryAssociation*>(entry));
        },
        &waiting);
    for (KoDictionaryAssociation* entry : waiting) MakeFromRecipe(entry);
}

KoDictionary* Model::_get_pdctMetaItems() {
    MakeEveryMetaItem();
    return pdctMetaItems.get();
}

void Model::DefaultInstanceClasses(std::vector<std::string>& out) {
    out.clear();
    // A class kept as a recipe has no such attribute: setting it makes the meta-item. So only the
    // classes made are asked.
    std::vector<std::string> made;
    pdctMetaItems->ForEach(
        [](void* value, void* arg, void*) {
            if (value) static_cast<std::vector<std::string>*>(arg)->emplace_back(static_cast<KoItem*>(value)->_get_szName());
        },
        &made);
    for (std::string& name : made)
        if (GetCreateDefaultInstance(name.c_str())) out.push_back(std::move(name));
}

} // namespace korvane
