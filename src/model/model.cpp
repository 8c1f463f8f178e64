// The class model: construction, the meta-item store, inheritance links and the model's
// navigation interface.
#include <korvane/model.h>

#include "base/internal/ChangeGeneration.h"
#include "model/internal/ClassRecipe.h"
#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/Koitem.h>
#include <korvane/MapRes.h>
#include <korvane/ParameterRegistry.h>

#include <cstring>

namespace korvane {

namespace {

// Source name passed with a line number to the exception reporter for this file's failures.
constexpr const char* kSource = "model";
// The relation name under which inheritance links are forged, walked and removed. RelatedNames,
// MITCreateInheritanceRelation and MITDeleteBaseClass must all use this same name.
constexpr const char* kInheritance = "Inheritance";
// The class name that AddClass stamps on the meta-items it makes. GetClassList lists only entries
// whose item has this name, plus entries that have no item yet.
constexpr const char* kDeclaredClass = "MetaItem";

// Names of the meta-items related to `metaItem` under `code` ("Inheritance"), in link order.
// Gathered first, so that no relation cursor is held while the caller works.
void RelatedNames(KoItem* metaItem, short code, std::vector<std::string>& out) {
    // The list is emptied first, so a null meta-item yields an empty list.
    out.clear();
    if (!metaItem) return;
    // Each related node adds its name. Callers pass kRelRelation|kRelInbound to get base classes
    // and plain kRelRelation to get derived ones.
    for (Navigable* n = metaItem->GetFirstRelatedNode(code, kInheritance); n; n = metaItem->GetNextRelatedNode())
        out.emplace_back(n->_get_szName());
}

void JoinLines(const std::vector<std::string>& names, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The separator goes only between names, so {"A","B"} gives "A\r\nB" with no trailing
        // CRLF. GetClassList differs: it ends every name with one.
        if (i) out += "\r\n";
        out += names[i];
    }
}

void CopyOut(const std::string& text, char* out) {
    // Copies size()+1 bytes, the NUL included, so the caller's buffer must hold the whole text
    // plus its terminator.
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
}

} // namespace

// ---- construction, identity, life cycle

Model::Model() {
    SetResourceType("Model");
    // Keys are class names. A value is a meta-item, or null for a class still kept as a recipe.
    pdctMetaItems = new CrDictionary(256);
    if (!pdctMetaItems) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pdctMetaItems");
    szLastMatchPattern[0] = '\0';
    szLastMatchClass[0] = '\0';
}

Model::~Model() {
    // A meta-item that someone else still holds must not point at a model that is gone.
    if (pdctMetaItems)
        pdctMetaItems->ForEach([](void* value, void*, void*) {
            // A null value is a recipe with no meta-item to detach.
            if (value) static_cast<KoItem*>(value)->_set_pmdlMetaData(nullptr);
        }, nullptr);
    // This runs after the detach loop, so RemoveAll empties the store only once the live items
    // have been unhooked.
    ClearModel();
    ReleaseDataMap();
}

void Model::ReleaseDataMap() {
    // Nulled after release so that a second call does nothing.
    if (pdatamapThe) pdatamapThe->Release();
    pdatamapThe = nullptr;
}

DataResource* Model::MakerFunction() { return new Model(); }

DataResource* Model::Clone(DataResource* dest) {
    if (!dest) Exceptions::_get_gexeptnsThe().Assert(kSource, 305, "presDest");
    return nullptr;
}

void Model::ClearModel() {
    ChangeGeneration::Bump();
    pRecipes.reset();   // before the entries whose keys it names
    if (pdctMetaItems) pdctMetaItems->RemoveAll();
    // The formal parameter lists of the methods were kept for this model's classes.
    ParameterRegistry::DropOwner(this);
}

// ---- class store

KoItem* Model::InternMetaItem(const char* name) {
    if (!name) return nullptr;
    KoItem* pit = MadeMetaItem(name);
    // When MadeMetaItem finds nothing, NewMetaItem creates the item; the marking steps below are
    // skipped on that path.
    if (!pit) return NewMetaItem(name);
    pit->_set_bIsMetaItem(1);
    pit->_set_pmdlMetaData(this);
    return pit;
}

// Unlike the char* overload, this marks the found item as a meta-item bound to this model. It
// returns null when nothing is found.
KoItem* Model::GetMetaItem(const char* name) {
    KoItem* pit = MadeMetaItem(name);
    if (pit) {
        pit->_set_bIsMetaItem(1);
        pit->_set_pmdlMetaData(this);
    }
    return pit;
}

// Lookup only: the item is neither marked nor bound to the model.
KoItem* Model::GetMetaItem(char* name) { return MadeMetaItem(name); }

KoItem* Model::GetMetaItem(KoItem* item) {
    if (!item) return nullptr;
    // Looks up by the item's class name, so an instance maps to its class's meta-item.
    return MadeMetaItem(item->_get_szClassName());
}

namespace {

// The meta-item at the store's cursor, made when the class is still a recipe.
template <class Make>
KoItem* AtCursor(CrDictionary& store, Make make) {
    // Retrieve gives null for an entry still kept as a recipe. The entry itself is then handed to
    // make, which builds the meta-item.
    KoItem* pit = static_cast<KoItem*>(store.Retrieve());
    if (!pit)
        if (KoDictionaryAssociation* entry = store.RetrieveInternalContainer()) pit = make(entry);
    return pit;
}

} // namespace

KoItem* Model::GetFirstMetaItem() {
    // Resets the store's single cursor, which GetNextMetaItem then advances. Any other walk over
    // the store moves the same cursor.
    pdctMetaItems->GotoTop();
    return AtCursor(*pdctMetaItems, [this](KoDictionaryAssociation* e) { return MakeFromRecipe(e); });
}

KoItem* Model::GetNextMetaItem() {
    // Returns null once the cursor passes the last entry.
    if (!pdctMetaItems->Next()) return nullptr;
    return AtCursor(*pdctMetaItems, [this](KoDictionaryAssociation* e) { return MakeFromRecipe(e); });
}

short Model::AddClass(const char* name) {
    // A null or already present name returns 0 and leaves the store untouched.
    if (!name || pdctMetaItems->ExistsKeyString(name)) return 0;
    KoItem* pit = InternMetaItem(name);
    // Marks the item as declared so that GetClassList lists it.
    pit->_set_szClassName(kDeclaredClass);
    return 1;
}

short Model::IsValidClassName(const char* name) {
    return name && pdctMetaItems->ExistsKeyString(name) ? 1 : 0;
}

int Model::GetClassList(std::string& out) {
    out.clear();
    pdctMetaItems->ForEach(
        [](void* value, void* arg, void* entry) {
            // A class kept as a recipe was declared by the model text.
            KoItem* pit = static_cast<KoItem*>(value);
            // Recipes (null values) and declared classes are listed; meta-items with any other
            // class name are left out. Each listed name ends with CRLF.
            if (!pit || std::strcmp(pit->_get_szClassName(), kDeclaredClass) == 0) {
                std::string& text = *static_cast<std::string*>(arg);
                text += static_cast<KoDictionaryAssociation*>(entry)->_get_pstrKey()->str();
                text += "\r\n";
            }
        },
        &out);
    return 1;
}

int Model::GetClassList(char* out) {
    std::string text;
    GetClassList(text);
    CopyOut(text, out);
    return 1;
}

int Model::GetClassNameA(KoItem* item, char* out) {
    if (!out) return 0;
    if (!item) out[0] = '\0';
    else item->_get_szClassName(out);
    // Returns 0 whether or not a name was copied. A null item gives an empty string.
    return 0;
}

// Deleting and renaming classes are not supported: both calls return 0.
short Model::DeleteClass(const char*) { return 0; }
short Model::ChangeClass(const char*, const char*) { return 0; }

// ---- inheritance links

short Model::CreateInheritanceRelation(const char* base, const char* derived) {
    KoDictionaryAssociation* entryBase = nullptr;
    KoDictionaryAssociation* entryDerived = nullptr;
    if (base) pdctMetaItems->FindKeyString(base, &entryBase);
    if (derived) pdctMetaItems->FindKeyString(derived, &entryDerived);
    // Both names must already be keys in the store. The base is checked first; a missing name
    // throws 320 with that name, or with an empty string for null.
    if (!entryBase) throw Exception(320, base ? base : "");
    if (!entryDerived) throw Exception(320, derived ? derived : "");
    // As ForgeRelation links two meta-items, without making those still kept as recipes: the
    // relation names the class at the other end.
    LinkEnd(entryBase, kRelRelation, derived);
    // The base's end records the derived name, and the derived end records the base under the
    // inverse code, so each direction can be walked.
    LinkEnd(entryDerived, EdgeSpec::InverseCode(kRelRelation), base);
    return 1;
}

short Model::MITCreateInheritanceRelation(KoItem* base, KoItem* derived) {
    if (!base || !derived) return 0;
    // Called once, from the base side. MITDeleteBaseClass, by contrast, removes the link from both
    // ends.
    base->ForgeRelation(derived, kRelRelation, kInheritance);
    return 1;
}

short Model::MITAddBaseClass(KoItem* base, KoItem* derived) { return MITCreateInheritanceRelation(base, derived); }

short Model::MITDeleteBaseClass(KoItem* base, KoItem* derived) {
    if (!base || !derived) return 0;
    // The outbound link from base goes first, then the inbound one from derived, each matched by
    // position under the name Inheritance.
    EdgeSpec down(kRelRelation, kEdgeByPosition, nullptr, 0, kInheritance);
    base->RemoveRelation(derived, &down);
    EdgeSpec up(kRelRelation | kRelInbound, kEdgeByPosition, nullptr, 0, kInheritance);
    derived->RemoveRelation(base, &up);
    return 1;
}

int Model::GetBaseClassList(KoItem* metaItem, short, std::string& out) {
    std::vector<std::string> names;
    RelatedNames(metaItem, kRelRelation | kRelInbound, names);
    JoinLines(names, out);
    // Returns 0 for a null meta-item, with out left empty.
    return metaItem ? 1 : 0;
}

int Model::GetBaseClassList(KoItem* metaItem, short unused, char* out) {
    std::string text;
    // The std::string overload builds the text; this one copies it out, so out must hold the whole
    // list plus its NUL.
    int r = GetBaseClassList(metaItem, unused, text);
    CopyOut(text, out);
    return r;
}

int Model::GetDerivedClassList(KoItem* metaItem, short, std::string& out) {
    std::vector<std::string> names;
    RelatedNames(metaItem, kRelRelation, names);
    JoinLines(names, out);
    return metaItem ? 1 : 0;
}

int Model::GetDerivedClassList(KoItem* metaItem, short unused, char* out) {
    std::string text;
    int r = GetDerivedClassList(metaItem, unused, text);
    CopyOut(text, out);
    return r;
}

// ---- Navigable: the meta-items are the model's children

short Model::AddRelation(Navigable*, EdgeSpec*) { return 0; }
short Model::RemoveRelation(Navigable*, EdgeSpec*) { return 0; }
short Model::RemoveRelation(EdgeSpec*) { return 0; }

Navigable* Model::TraverseRelation(EdgeSpec* edge) {
    // Only a contains edge addressed by name leads anywhere: it yields the meta-item with that
    // class name. Any other edge gives null.
    if (!edge || edge->GetRelationType() != kRelContains || edge->_get_nType() != kEdgeByName) return nullptr;
    return MadeMetaItem(edge->_get_szName());
}

short Model::GetRelatedNodeCount(short code, const char*) {
    // Only the low byte of the code selects the relation kind.
    if ((code & 0xFF) != kRelContains) return 0;
    long n = pdctMetaItems->Length();
    // Clamped to the short range: a store of 40000 entries reports 32767.
    return static_cast<short>(n > 32767 ? 32767 : n);
}

Navigable* Model::GetFirstRelatedNode(short code, const char*) {
    // The code is stored even when it is rejected, so a later GetNextRelatedNode also returns null
    // for that walk.
    nWalkRelationCode = code;
    if ((code & 0xFF) != kRelContains) return nullptr;
    return GetFirstMetaItem();
}

Navigable* Model::GetNextRelatedNode() {
    if ((nWalkRelationCode & 0xFF) != kRelContains) return nullptr;
    return GetNextMetaItem();
}

void Model::WhoAmI(KoString* out) {
    if (out) out->Copy("Model");
}

// Each call returns a new, empty model.
Navigable* Model::CreateInstance() { return new Model(); }
Navigable* Model::TraverseStep(void*, EdgeSpec*) { return nullptr; }
Navigable* Model::CreateNode(void*, EdgeSpec*) { return nullptr; }
void Model::ReleaseNode(void*) {}

} // namespace korvane
