// Classes kept as recipes until their meta-items are needed: declaring them from the model text,
// linking them, and making their meta-items.
#include <korvane/model.h>

#include "base/internal/ChangeGeneration.h"
#include "model/internal/ClassRecipe.h"
#include <korvane/EdgeSpec.h>
#include <korvane/Exceptions.h>
#include <korvane/Koitem.h>
#include <korvane/KoValue.h>

#include <string>
#include <vector>

namespace korvane {

namespace {

constexpr const char* kSource = "model";
constexpr const char* kInheritance = "Inheritance";
constexpr const char* kDeclaredClass = "MetaItem";

std::string_view KeyOf(const KoDictionaryAssociation* entry) { return entry->_get_pstrKey()->str(); }

} // namespace

KoItem* Model::NewMetaItem(const char* name, KoDictionaryAssociation* entry) {
    Ref<KoItem> fresh(new KoItem(nullptr, nullptr));
    if (!fresh) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, 3972, "pitA");
    ChangeGeneration::Bump();
    if (entry)
        pdctMetaItems->FillNullEntry(entry, fresh.get());
    else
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
    // Every cache answers the same with the meta-item made as without it (each makes it before
    // reading it), so the change count stays where it is.
    ChangeGeneration::Unmoved unmoved;
    // The recipe leaves the table first: the steps below look the class up, and find the
    // meta-item this makes.
    const ClassRecipe recipe = std::move(found->second);
    pRecipes->byName.erase(found);
    const std::string name(KeyOf(entry));

    // As the reader's operations made a declared class: the meta-item, its class name, then every
    // step in the order the text gave it.
    KoItem* pit = NewMetaItem(name.c_str(), entry);
    pit->_set_szClassName(kDeclaredClass);
    std::size_t at = 0;
    ClassRecipe::Step step;
    while (recipe.Next(at, step)) {
        switch (step.kind) {
        case ClassRecipe::Kind::Comment:
            MITSetComment(pit, std::string(step.text).c_str());
            break;
        case ClassRecipe::Kind::Report: {
            KoString file{std::string(step.name)};
            KoString description{std::string(step.description)};
            AddClassReport(name.c_str(), &file, &description, step.type, step.overrideType, step.status,
                           step.tableSection);
            break;
        }
        case ClassRecipe::Kind::Method: {
            const std::string comment(step.text);
            SpecifyMethodByHandle(name.c_str(), std::string(step.name).c_str(), std::string(step.spec).c_str(),
                                  step.type, step.overrideType, step.status, step.parameterHandle,
                                  step.hasComment ? comment.c_str() : nullptr);
            break;
        }
        case ClassRecipe::Kind::Link: {
            EdgeSpec edge(step.linkCode, kEdgeByPosition, nullptr, 0, kInheritance);
            pit->AddPseudoRelation(std::string(step.name).c_str(), &edge);
            break;
        }
        }
    }
    return pit;
}

void Model::MakeEveryMetaItem() {
    if (!pRecipes || pRecipes->byName.empty()) return;
    // The entries first: making a meta-item adds none and removes none, but looks classes up.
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

void Model::DeclareClassFromText(const char* name) {
    if (!name || pdctMetaItems->ExistsKeyString(name)) return;
    if (!pRecipes) pRecipes = std::make_unique<ClassRecipes>();
    KoDictionaryAssociation* entry = nullptr;
    ChangeGeneration::Bump();
    pdctMetaItems->AddKeyString(name, nullptr, &entry);
    if (entry) pRecipes->byName.emplace(KeyOf(entry), ClassRecipe());
}

ClassRecipe* Model::RecipeOf(const char* name) {
    if (!name || !pRecipes || pRecipes->byName.empty()) return nullptr;
    auto found = pRecipes->byName.find(name);
    return found == pRecipes->byName.end() ? nullptr : &found->second;
}

void Model::LinkEnd(KoDictionaryAssociation* entry, short code, const char* other) {
    if (KoItem* pit = static_cast<KoItem*>(entry->GetValue())) {
        EdgeSpec edge(code, kEdgeByPosition, nullptr, 0, kInheritance);
        pit->AddPseudoRelation(other, &edge);
        return;
    }
    if (!pRecipes) return;
    auto found = pRecipes->byName.find(KeyOf(entry));
    if (found == pRecipes->byName.end()) return;
    ChangeGeneration::Bump();
    found->second.AddLink(code, other ? other : "");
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
