// Queries: paths with wildcards, walked depth first without recursion.
#include <korvane/Exception.h>
#include <korvane/KoValue.h>
#include <korvane/Moniker.h>
#include <korvane/NamePattern.h>
#include <korvane/Navigable.h>

#include <unordered_set>
#include <utility>

namespace korvane {

struct QueryMoniker::Options {
    QueryPathFn pathFn = nullptr;
    QueryValueFn valueFn = nullptr;
    void* arg = nullptr;
    bool followSelection = false;
    bool firstOnly = false;
    bool valuesOnly = false;
};

namespace {

// One node a step of the query reached, and the step that names it in the hit's path.
struct Candidate {
    Navigable* node;
    EdgeSpec step;
};

struct Frame {
    std::vector<Candidate> candidates;
    std::size_t next = 0;
};

// The related nodes of `node` that `step` addresses. A by-name step with wildcards lists the
// node's related nodes along the step's relation and keeps those whose names match; each is
// named in the path by its name when a lookup by that name leads back to it (the first of its
// name), else by its position. Any other step is a single lookup.
void Expand(Navigable* node, const EdgeSpec& step, std::vector<Candidate>& out) {
    out.clear();
    const char* pattern = step._get_szName();
    if (!step.IsByName() || !HasNamePatternWildcards(pattern)) {
        EdgeSpec lookup(step);
        if (Navigable* child = node->TraverseRelation(&lookup)) out.push_back({child, step});
        return;
    }
    const char* supplemental = step._get_szSupplemental()[0] ? step._get_szSupplemental() : nullptr;
    // All related nodes first: the cursor belongs to the node, and the walk below may come
    // back to this node along another route.
    std::vector<Navigable*> related;
    for (Navigable* n = node->GetFirstRelatedNode(step._get_nRelationType(), supplemental); n;
         n = node->GetNextRelatedNode())
        related.push_back(n);
    long position = 0;
    for (Navigable* child : related) {
        const char* name = child->_get_szName();
        if (MatchesClassNamePattern(name, pattern)) {
            EdgeSpec byName(step._get_nRelationType(), kEdgeByName, name, 0, step._get_szSupplemental());
            if (name[0] && node->TraverseRelation(&byName) == child) {
                out.push_back({child, byName});
            } else {
                out.push_back({child, EdgeSpec(step._get_nRelationType(), kEdgeByPosition, nullptr, position,
                                               step._get_szSupplemental())});
            }
        }
        ++position;
    }
}

} // namespace

short QueryMoniker::HasWildcards() const {
    for (const EdgeSpec& s : Steps())
        if (s.IsByName() && HasNamePatternWildcards(s._get_szName())) return 1;
    return 0;
}

long QueryMoniker::Query(Navigable* start, QueryPathFn fn, void* arg, short bValuesOnly) const {
    Options o;
    o.pathFn = fn;
    o.arg = arg;
    o.valuesOnly = bValuesOnly != 0;
    return Run(start, o);
}

long QueryMoniker::Query(Navigable* start, QueryValueFn fn, void* arg, short bFollowSelection, short bFirstOnly,
                         short bValuesOnly) const {
    Options o;
    o.valueFn = fn;
    o.arg = arg;
    o.followSelection = bFollowSelection != 0;
    o.firstOnly = bFirstOnly != 0;
    o.valuesOnly = bValuesOnly != 0;
    return Run(start, o);
}

long QueryMoniker::FastQuery(Navigable* start, QueryValueFn fn, void* arg, short bFollowSelection) const {
    return Query(start, fn, arg, bFollowSelection, 0, 1);
}

long QueryMoniker::Run(Navigable* start, const Options& o) const {
    if (_get_szScanError()[0]) throw Exception(kMonikerSyntaxError, _get_szScanError());
    const std::vector<EdgeSpec>& steps = Steps();
    bool hasItem = ItemSpecified() != 0;
    bool itemOnly = hasItem && steps.size() == 2 && steps[1].IsByName() && steps[1]._get_szName()[0] == '\0';
    if (steps.size() < 2 || (!hasItem && steps[1].IsByName() && steps[1]._get_szName()[0] == '\0'))
        throw Exception(kMonikerSyntaxError, "empty query: it names neither an item nor a variable");
    if (!start || (!o.pathFn && !o.valueFn)) return 0;

    // Level 0 is the item (or the start node when the query names no item); level k > 0 takes
    // the step steps[k].
    std::size_t lastLevel = itemOnly ? 0 : steps.size() - 1;
    std::vector<Frame> frames(1);
    if (!hasItem) {
        frames[0].candidates.push_back({start, EdgeSpec::ByName("")});
    } else if (_get_bItemIndirection()) {
        if (Navigable* item = ResolveItem(start, 0))
            frames[0].candidates.push_back({item, EdgeSpec::ByName(item->_get_szName())});
    } else if (Navigable* holder = ItemHolder(start)) {
        Expand(holder, steps[0], frames[0].candidates);
    } else if (MatchesClassNamePattern(start->_get_szName(), _get_szItemName())) {
        frames[0].candidates.push_back({start, EdgeSpec::ByName(start->_get_szName())});
    }

    std::vector<std::unordered_set<Navigable*>> taken(lastLevel + 1);
    std::vector<EdgeSpec> path;
    Ref<KorvaneMoniker> hitPath;
    if (o.pathFn) {
        hitPath = new KorvaneMoniker;
        if (!hitPath) return 0;
    }
    long hits = 0;
    while (!frames.empty()) {
        std::size_t level = frames.size() - 1;
        Frame& frame = frames.back();
        if (frame.next >= frame.candidates.size()) {
            frames.pop_back();
            continue;
        }
        Candidate c = frame.candidates[frame.next++];
        if (!taken[level].insert(c.node).second) continue;
        path.resize(level + 1, EdgeSpec::ByName(""));
        path[level] = c.step;
        if (level < lastLevel) {
            Frame deeper;
            Expand(c.node, steps[level + 1], deeper.candidates);
            if (!deeper.candidates.empty()) frames.push_back(std::move(deeper));
            continue;
        }
        // A hit.
        Navigable* hit = c.node;
        KoValue* value = dynamic_cast<KoValue*>(hit);
        if (o.valuesOnly && !value) continue;
        if (o.followSelection && value) {
            if (KoValue* selected = value->GetSelection()) hit = selected;
        }
        ++hits;
        if (o.pathFn) {
            std::vector<EdgeSpec> hitSteps(path);
            if (itemOnly) hitSteps.push_back(EdgeSpec::ByName(""));
            hitPath->SetSteps(std::move(hitSteps), 0);
            o.pathFn(hit, hitPath.get(), o.arg);
        } else {
            o.valueFn(hit, o.arg);
        }
        if (o.firstOnly) break;
    }
    return hits;
}

} // namespace korvane
