// KoValue: relations other than containment, and navigation.
#include "values/internal/KoValueInternal.h"

#include <korvane/Moniker.h>

namespace korvane {

using namespace value_detail;

// ---- relations other than containment

bool KoValue::RelationMatches(const Relation& r, short code, const char* supplemental) const {
    if (r.code != code) return false;
    short type = static_cast<short>(code & 0xFF);
    // Codes must match exactly, but only reference and relation types, taken from the low byte,
    // also compare the supplemental string; a null supplemental counts as an empty one.
    if (type == kRelReference || type == kRelRelation) return r.supplemental == (supplemental ? supplemental : "");
    return true;
}

short KoValue::AddPseudoRelation(const char* targetName, EdgeSpec* edge) {
    // Containment edges go through AddSubvalue instead, so they are refused here with 0.
    if (!edge || !targetName || edge->GetRelationType() == kRelContains) return 0;
    short code = edge->_get_nRelationType();
    const char* supp = edge->_get_szSupplemental();
    Attributes& a = MakeAttributes();
    std::vector<Relation>& relations = a.relations;
    // A by-name edge replaces the first relation with the same code, supplemental and name; a
    // summary edge replaces the one with the same target; any other edge is appended even if an
    // identical relation already exists.
    if (edge->IsByName()) {
        for (auto it = relations.begin(); it != relations.end(); ++it) {
            if (RelationMatches(*it, code, supp) && it->name == edge->_get_szName()) {
                relations.erase(it);
                break;
            }
        }
    } else if (edge->GetRelationType() == kRelSummary) {
        for (auto it = relations.begin(); it != relations.end(); ++it) {
            if (RelationMatches(*it, code, supp) && it->target == targetName) {
                relations.erase(it);
                break;
            }
        }
    }
    // The relation's name is stored empty unless the edge is by name.
    relations.push_back({code, supp, edge->IsByName() ? edge->_get_szName() : "", targetName});
    // Resetting the cursor to -1 makes any walk in progress restart from the first relation, since
    // the vector has just changed under it.
    a.nRelationCursor = -1;
    return 1;
}

Navigable* KoValue::ResolveTarget(const std::string& name) {
    // Targets are held only as names and are looked up through the context's by-name traversal, so
    // without a context nothing resolves.
    Navigable* ctx = _get_pnvgContext();
    if (!ctx) return nullptr;
    EdgeSpec e = EdgeSpec::ByName(name.c_str());
    return ctx->TraverseRelation(&e);
}

// ---- navigation

short KoValue::AddRelation(Navigable* target, EdgeSpec* edge) {
    if (!target || !edge) return 0;
    if (edge->GetRelationType() == kRelContains) {
        // Containment needs the target to be a KoValue; any other Navigable returns 0.
        KoValue* v = dynamic_cast<KoValue*>(target);
        if (!v) return 0;
        // An empty edge name is passed as nullptr, so the subvalue is added unnamed.
        const char* name = edge->IsByName() && *edge->_get_szName() ? edge->_get_szName() : nullptr;
        return AddSubvalue(v, name, 0) ? 1 : 0;
    }
    // Other relations record only the target's name, not the pointer.
    return AddPseudoRelation(target->_get_szName(), edge);
}

short KoValue::RemoveRelation(Navigable* target, EdgeSpec* edge) {
    if (!target || !edge) return 0;
    if (edge->GetRelationType() == kRelContains) {
        KoValue* v = dynamic_cast<KoValue*>(target);
        return v ? DeleteValue(v) : 0;
    }
    // Without attributes there are no non-containment relations to remove.
    if (!pAttributes) return 0;
    std::vector<Relation>& relations = pAttributes->relations;
    // Only the first relation matching code, supplemental and target name is removed.
    for (auto it = relations.begin(); it != relations.end(); ++it) {
        if (RelationMatches(*it, edge->_get_nRelationType(), edge->_get_szSupplemental()) &&
            it->target == target->_get_strName()) {
            relations.erase(it);
            pAttributes->nRelationCursor = -1;
            return 1;
        }
    }
    return 0;
}

short KoValue::RemoveRelation(EdgeSpec* edge) {
    if (!edge) return 0;
    if (edge->GetRelationType() == kRelContains)
        return edge->IsByName() ? DeleteNamedValue(edge->_get_szName()) : DeleteSubvalueByIndex(edge->_get_nDX());
    if (!pAttributes) return 0;
    std::vector<Relation>& relations = pAttributes->relations;
    for (auto it = relations.begin(); it != relations.end(); ++it) {
        if (!RelationMatches(*it, edge->_get_nRelationType(), edge->_get_szSupplemental())) continue;
        // For a by-name edge the edge name is compared with the relation's name; otherwise the
        // same edge name is compared with the relation's target.
        if ((edge->IsByName() && it->name == edge->_get_szName()) || (!edge->IsByName() && it->target == edge->_get_szName())) {
            relations.erase(it);
            pAttributes->nRelationCursor = -1;
            return 1;
        }
    }
    return 0;
}

Navigable* KoValue::TraverseRelation(EdgeSpec* edge) {
    if (!edge) return nullptr;
    if (edge->GetRelationType() == kRelContains)
        return edge->IsByName() ? GetSubvalueByName(edge->_get_szName()) : GetSubvalueByIndex(edge->_get_nDX());
    if (!pAttributes) return nullptr;
    // The index counts only matching relations: with [A match, B no match, C match], index 1
    // selects C.
    long position = 0;
    for (const Relation& r : pAttributes->relations) {
        if (!RelationMatches(r, edge->_get_nRelationType(), edge->_get_szSupplemental())) continue;
        // The result can still be null when the target name does not resolve in the context.
        if (edge->IsByName() ? r.name == edge->_get_szName() : position == edge->_get_nDX()) return ResolveTarget(r.target);
        ++position;
    }
    return nullptr;
}

short KoValue::GetRelatedNodeCount(short code, const char* supplemental) {
    long n = 0;
    if ((code & 0xFF) == kRelContains) n = GetSubvalueCount();
    else if (pAttributes)
        for (const Relation& r : pAttributes->relations)
            if (RelationMatches(r, code, supplemental)) ++n;
    // The count is clamped so it fits the short return type.
    return static_cast<short>(std::min<long>(n, SHRT_MAX));
}

Navigable* KoValue::GetFirstRelatedNode(short code, const char* supplemental) {
    // The code is kept on the value itself so GetNextRelatedNode can tell a subvalue walk from a
    // relation walk even when there are no attributes.
    nWalkRelationCode = code;
    if ((code & 0xFF) == kRelContains) return GetFirstSubvalue();
    if (!pAttributes) return nullptr;   // no relations other than containment
    pAttributes->nRelationCode = code;
    pAttributes->strRelationSupplemental = supplemental ? supplemental : "";
    // Starting at -1 makes the first GetNextRelatedNode call examine index 0.
    pAttributes->nRelationCursor = -1;
    return GetNextRelatedNode();
}

Navigable* KoValue::GetNextRelatedNode() {
    if ((nWalkRelationCode & 0xFF) == kRelContains) return GetNextSubvalue();
    if (!pAttributes) return nullptr;
    Attributes& a = *pAttributes;
    // Unresolved targets are passed over.
    for (long i = a.nRelationCursor + 1; i < static_cast<long>(a.relations.size()); ++i) {
        const Relation& r = a.relations[static_cast<std::size_t>(i)];
        if (!RelationMatches(r, a.nRelationCode, a.strRelationSupplemental.c_str())) continue;
        // The cursor moves past a match before resolving it, so a target that fails to resolve is
        // skipped, not retried.
        a.nRelationCursor = i;
        if (Navigable* n = ResolveTarget(r.target)) return n;
    }
    // Parking the cursor at the end makes further calls return null until GetFirstRelatedNode
    // restarts the walk.
    a.nRelationCursor = static_cast<long>(a.relations.size());
    return nullptr;
}

Navigable* KoValue::CreateInstance() { return new KoValue(); }

Navigable* KoValue::TraverseStep(void*, EdgeSpec* edge) { return TraverseRelation(edge); }

Navigable* KoValue::CreateNode(void*, EdgeSpec* edge) {
    // Only containment edges can create nodes.
    if (!edge || edge->GetRelationType() != kRelContains) return nullptr;
    if (edge->IsByName()) return InternSubvalue(edge->_get_szName());
    long dx = edge->_get_nDX();
    // With three subvalues, index 0 to 2 returns an existing one, 3 appends an empty one, and 4 or
    // a negative index gives null.
    if (dx >= 0 && dx < GetSubvalueCount()) return GetSubvalueByIndex(dx);
    if (dx == GetSubvalueCount()) return AddEmptySubvalue();
    return nullptr;
}

} // namespace korvane
