// Navigation from a case: containment (relation type 1) leads to its items, by name.
#include <korvane/Case.h>

#include <korvane/Exceptions.h>

#include <climits>

namespace korvane {

namespace {

const char* const kSource = "Case";

// A null edge is never containment, so callers may use the edge once this passes.
bool IsContainment(const EdgeSpec* edge) { return edge && edge->GetRelationType() == kRelContains; }

// Only the low byte of the code picks the relation; any high bits are ignored.
bool IsContainment(short code) { return (code & 0xFF) == kRelContains; }

} // namespace

short Case::GetRelatedNodeCount(short code, const char*) {
    if (!IsContainment(code)) return 0;
    const long count = GetItemCount();
    // The item count is a long; it is clamped to SHRT_MAX to fit the short result.
    return static_cast<short>(count > SHRT_MAX ? SHRT_MAX : count);
}

Navigable* Case::GetFirstRelatedNode(short code, const char*) {
    // The code is stored even when it is not containment, so the following GetNextRelatedNode
    // calls return null.
    nWalkRelationCode = code;
    if (!IsContainment(code)) return nullptr;
    return GetFirstItem();
}

// This walk shares the item dictionary's one cursor with GetFirstItem, GetNextItem and NextItem;
// interleaving them moves it.
Navigable* Case::GetNextRelatedNode() {
    if (!IsContainment(nWalkRelationCode)) return nullptr;
    KoItem* item = GetNextItem();
    if (!item) nWalkRelationCode = 0;
    return item;
}

Navigable* Case::TraverseRelation(EdgeSpec* edge) {
    if (!IsContainment(edge) || !edge->IsByName()) return nullptr;
    return FindByName(edge->_get_szName());
}

// Unlike TraverseRelation, the relation type is not checked here: any by-name edge finds the item.
Navigable* Case::TraverseStep(void*, EdgeSpec* edge) {
    if (!edge || !edge->IsByName()) return nullptr;
    return FindByName(edge->_get_szName());
}

short Case::AddRelation(Navigable* node, EdgeSpec* edge) {
    if (!IsContainment(edge) || !edge->IsByName()) return 0;
    KoItem* item = dynamic_cast<KoItem*>(node);
    if (!item) return 0;
    Ref<KoItem> hold(item);
    // The edge's name replaces the item's own before Add; a name collision is then resolved by
    // Add's rules.
    item->_set_szName(edge->_get_szName());
    return Add(item, 0) ? 1 : 0;
}

Navigable* Case::CreateNode(void*, EdgeSpec* edge) {
    if (!edge || !edge->IsByName()) return nullptr;
    // Made only when missing: an item of that name is never replaced by an empty one.
    if (KoItem* existing = FindByName(edge->_get_szName())) return existing;
    KoItem* pitA = new KoItem(edge->_get_szName(), nullptr);
    if (!pitA) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pitA");
    Ref<KoItem> hold(pitA);
    if (!Add(pitA, 0)) return nullptr;
    return pitA;   // the case holds it now
}

short Case::RemoveRelation(EdgeSpec* edge) {
    if (!IsContainment(edge) || !edge->IsByName()) return 0;
    // Returns 1 even when no item had that name, since Delete's result is not checked.
    Delete(edge->_get_szName());   // notifies
    return 1;
}

short Case::RemoveRelation(Navigable* node, EdgeSpec* edge) {
    if (!IsContainment(edge) || !node) return 0;
    Delete(node->_get_szName());   // notifies
    return 1;
}

} // namespace korvane
