/*
 * Gives the base node its defaults for a node without relations, and builds shared operations on
 * the virtual relation calls. Two-ended linking and unlinking call AddRelation or RemoveRelation
 * on both nodes. Breadth-first walks gather each node's neighbours through the
 * GetFirstRelatedNode/GetNextRelatedNode cursor. Paths are followed step by step through
 * TraverseRelation, with CreateNode filling a missing step when asked. Relation codes are
 * converted to and from their texts through one table. Subclasses change behaviour by overriding
 * the virtual calls that these operations use.
 */
#include <korvane/Navigable.h>

#include <korvane/Moniker.h>

#include <cstring>
#include <deque>
#include <functional>
#include <unordered_set>

namespace korvane {

Navigable::~Navigable() = default;

// ---- defaults: a node without relations

short Navigable::AddRelation(Navigable*, EdgeSpec*) { return 0; }
short Navigable::RemoveRelation(Navigable*, EdgeSpec*) { return 0; }
short Navigable::RemoveRelation(EdgeSpec*) { return 0; }
Navigable* Navigable::TraverseRelation(EdgeSpec*) { return nullptr; }
short Navigable::GetRelatedNodeCount(short, const char*) { return 0; }

Navigable* Navigable::GetFirstRelatedNode(short code, const char*) {
    // The code is stored even though the default yields no node, so nWalkRelationCode always holds
    // the code of the latest walk start.
    nWalkRelationCode = code;
    return nullptr;
}

Navigable* Navigable::GetNextRelatedNode() { return nullptr; }

void Navigable::WhoAmI(KoString* out) {
    if (out) out->Copy(_get_szName());
}

short Navigable::GetClass() { return kClassNavigable; }
long Navigable::GetSubClass() { return 0; }
Navigable* Navigable::CreateInstance() { return nullptr; }

Navigable* Navigable::CreateRelatedNode(EdgeSpec* edge) {
    if (!edge) return nullptr;
    Navigable* node = CreateInstance();
    if (!node) return nullptr;
    // The reference taken here keeps the node alive through AddRelation; on failure it is the one
    // given back.
    node->AddRef();
    if (!AddRelation(node, edge)) {
        node->Release();
        return nullptr;
    }
    // When the relation's holder took its own reference, it keeps the node alive; otherwise
    // the caller receives the reference taken here.
    if (node->_get_nRefCount() > 1) node->Release();
    return node;
}

Navigable* Navigable::GetRoot() { return this; }
Navigable* Navigable::TraverseStep(void*, EdgeSpec* edge) { return edge ? TraverseRelation(edge) : nullptr; }
Navigable* Navigable::CreateNode(void*, EdgeSpec*) { return nullptr; }
void Navigable::ReleaseNode(void*) {}

// ---- relations at both ends

short Navigable::AddRelatedNode(Navigable* target, short code, short nType, const char* name,
                                const char* supplemental) {
    if (!target) return 0;
    EdgeSpec here(code, nType, name, 0, supplemental);
    // The far end is recorded only after this end succeeds, and its own result is ignored, so 1
    // can be returned even if the inverse AddRelation fails.
    if (!AddRelation(target, &here)) return 0;
    // Containment has no inbound end: the contained node does not contain its holder.
    if (here.GetRelationType() != kRelContains) {
        EdgeSpec there(EdgeSpec::InverseCode(code), nType, name, 0, supplemental);
        target->AddRelation(this, &there);
    }
    return 1;
}

short Navigable::ForgeRelation(Navigable* target, short code, const char* supplemental) {
    return AddRelatedNode(target, code, kEdgeByPosition, nullptr, supplemental);
}

short Navigable::UnlinkRelatedNode(Navigable* target, short code, const char* supplemental) {
    if (!target) return 0;
    // Unlike AddRelatedNode, the far end's removal is tried whether or not this end held the
    // relation.
    EdgeSpec here(code, kEdgeByPosition, target->_get_szName(), 0, supplemental);
    short removed = RemoveRelation(target, &here);
    if (here.GetRelationType() != kRelContains) {
        EdgeSpec there(EdgeSpec::InverseCode(code), kEdgeByPosition, _get_szName(), 0, supplemental);
        target->RemoveRelation(this, &there);
    }
    return removed;
}

// ---- walks

namespace {

// Following parent indexes back to -1 rebuilds the chain from a neighbour of the start node to
// this node.
struct WalkNode {
    Navigable* node;
    long parent;   // index into the walk's node list, -1 for a neighbour of the start node
};

// Breadth-first walk shared by ForEach and FirstThat. `visit` returns 1 to go on beyond the
// node, 0 to stop there, -1 to end the whole walk.
void Walk(Navigable* start, short depth, short code, const char* supplemental, NavFilterFn filter,
          void* filterArg, std::vector<Navigable*>* path, const std::function<int(Navigable*)>& visit) {
    // Nodes are marked seen when queued, not when visited: a node reached by two routes is queued
    // once, under the first parent found. The start is marked so a relation leading back never
    // hands it to visit.
    std::unordered_set<Navigable*> seen;
    seen.insert(start);
    std::vector<WalkNode> nodes;
    std::deque<long> queue;
    auto expand = [&](Navigable* from, long fromIndex) {
        // Gather all neighbours first: the relation cursor belongs to the node, and a callback
        // may start another walk over it.
        std::vector<Navigable*> next;
        for (Navigable* n = from->GetFirstRelatedNode(code, supplemental); n; n = from->GetNextRelatedNode())
            next.push_back(n);
        for (Navigable* n : next) {
            if (!seen.insert(n).second) continue;
            nodes.push_back({n, fromIndex});
            queue.push_back(static_cast<long>(nodes.size()) - 1);
        }
    };
    // Only depth zero versus non-zero matters: with 0 just the start node's neighbours are queued,
    // and nothing visited is expanded further.
    expand(start, -1);
    while (!queue.empty()) {
        long i = queue.front();
        queue.pop_front();
        Navigable* node = nodes[static_cast<std::size_t>(i)].node;
        // A filtered node stays in seen, so it is not reached through another route either.
        if (filter && filter(node, filterArg)) continue;
        if (path) {
            path->clear();
            // Parent links are read back and each node is inserted at the front, so a node two
            // steps below a neighbour yields neighbour, child, node.
            for (long k = i; k >= 0; k = nodes[static_cast<std::size_t>(k)].parent)
                path->insert(path->begin(), nodes[static_cast<std::size_t>(k)].node);
        }
        int r = visit(node);
        if (r < 0) break;
        if (r > 0 && depth != 0) expand(node, i);
    }
    if (path) path->clear();
}

} // namespace

long Navigable::ForEach(NavWalkFn fn, void* arg, short depth, short code, const char* supplemental,
                        NavFilterFn filter, void* filterArg, std::vector<Navigable*>* path) {
    if (!fn) return 0;
    long count = 0;
    // The count includes nodes whose fn returned 0; filtered nodes are never counted.
    Walk(this, depth, code, supplemental, filter, filterArg, path, [&](Navigable* node) {
        ++count;
        return fn(node, arg) ? 1 : 0;
    });
    return count;
}

Navigable* Navigable::FirstThat(NavWalkFn test, void* arg, short depth, short code, const char* supplemental,
                                NavFilterFn filter, void* filterArg) {
    if (!test) return nullptr;
    Navigable* hit = nullptr;
    // A node that fails the test is still walked through (1), unlike ForEach, where fn's 0 stops
    // the descent.
    Walk(this, depth, code, supplemental, filter, filterArg, nullptr, [&](Navigable* node) {
        if (test(node, arg)) {
            hit = node;
            return -1;
        }
        return 1;
    });
    return hit;
}

// ---- paths

Navigable* Navigable::FollowPath(const std::vector<EdgeSpec>& steps, short create) {
    Navigable* node = this;
    for (const EdgeSpec& s : steps) {
        // Each step is copied because the vector is const while TraverseRelation takes a non-const
        // pointer.
        EdgeSpec step(s);
        Navigable* next = node->TraverseRelation(&step);
        if (!next && create) next = node->CreateNode(nullptr, &step);
        if (!next) return nullptr;
        node = next;
    }
    return node;
}

Navigable* Navigable::FollowPath(EdgeSpec* const* steps, long count, short create) {
    // A negative count, or a positive count with no array, gives null; a count of 0 returns this
    // node.
    if (count < 0 || (count > 0 && !steps)) return nullptr;
    Navigable* node = this;
    for (long i = 0; i < count; ++i) {
        if (!steps[i]) return nullptr;
        Navigable* next = node->TraverseRelation(steps[i]);
        if (!next && create) next = node->CreateNode(nullptr, steps[i]);
        if (!next) return nullptr;
        node = next;
    }
    return node;
}

Navigable* Navigable::FollowPath(const char* path, short create, short flags) {
    KorvaneMoniker moniker;
    // A null text or a failed scan gives null before any step is taken.
    if (!path || !moniker.ScanPath(path)) return nullptr;
    return moniker.FollowPath(this, create, flags);
}

// ---- relation texts

namespace {

struct RelationText {
    short code;
    const char* text;
};

const RelationText kRelationTexts[] = {
    {1, "Contains"},        {2, "Creation"},      {258, "Creator"},      {4, "Outlets"},
    {260, "Inlets"},        {8, "Summary"},       {264, "Summarizer"},   {16, "Reports"},
    {32, "Reference_Out"},  {288, "Reference_In"}, {64, "Owns"},         {320, "Owner"},
    {128, "Relation_Out"},  {384, "Relation_In"},
};

} // namespace

const char* Navigable::ConvertRelation2String(short code, char* buffer) {
    // Example: 0x0204 is type 4 with a high-byte bit set, so it reads as inbound, giving 260
    // "Inlets". For 0x0201, type 1 has no 0x100 bit, and the bits above 0x1FF fail the check
    // below, giving "UnknownRelation".
    short type = static_cast<short>(code & 0xFF);
    bool inbound;
    if (type == 2 || type == 4 || type == 8 || type == 64) inbound = (code & 0xFF00) != 0;
    else inbound = (code & 0x100) != 0;
    short canonical = static_cast<short>(type | (inbound ? 0x100 : 0));
    const char* text = "UnknownRelation";
    if ((code & ~0x1FF) == 0 || type == 2 || type == 4 || type == 8 || type == 64) {
        for (const RelationText& r : kRelationTexts)
            if (r.code == canonical) text = r.text;
    }
    // The whole text is copied, so `buffer` must hold "UnknownRelation", 15 characters, plus the
    // zero.
    if (buffer) std::strcpy(buffer, text);
    return text;
}

short Navigable::ConvertString2Relation(const char* text) {
    if (!text) return 0;
    // The first exact match wins; a null text gives 0.
    for (const RelationText& r : kRelationTexts)
        if (std::strcmp(r.text, text) == 0) return r.code;
    return 0;
}

} // namespace korvane
