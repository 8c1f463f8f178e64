// Inheritance queries and walkers of the class model: ancestry tests with their one-entry cache,
// class-name patterns, the walkers with their exclusion lists, the method search along the bases
// and the eligible base classes.
//
// Inheritance read from files may contain cycles. Every query and walk here keeps a set of the
// classes it has met and is iterative, so each ends after visiting each class at most once and
// deep hierarchies do not exhaust the stack.
#include <korvane/model.h>

#include <korvane/KoStack.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/NamePattern.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace korvane {

namespace {

constexpr const char* kInheritance = "Inheritance";
constexpr short kToDerived = kRelRelation;                                      // 128
constexpr short kToBases = static_cast<short>(kRelRelation | kRelInbound);      // 384

using NameSet = std::unordered_set<std::string>;

// The meta-item behind a node handed out by a navigation walk (a Navigable* passed as void*).
KoItem* AsItem(void* node) {
    return node ? dynamic_cast<KoItem*>(static_cast<Navigable*>(node)) : nullptr;
}

// A meta-item in the form the navigation walks hand nodes around.
void* AsNode(KoItem* metaItem) { return static_cast<Navigable*>(metaItem); }

// The meta-items directly related to `metaItem` under `code`, in link order. Gathered before
// anything is done with them, so that no relation cursor stays open.
void DirectRelated(KoItem* metaItem, short code, std::vector<KoItem*>& out) {
    out.clear();
    for (Navigable* n = metaItem->GetFirstRelatedNode(code, kInheritance); n; n = metaItem->GetNextRelatedNode())
        if (KoItem* pit = dynamic_cast<KoItem*>(n)) out.push_back(pit);
}

// The class names listed (as sub-value texts) in the item's variable `variable`.
NameSet ExclusionList(KoItem* item, const char* variable, bool* present) {
    NameSet names;
    KoValue* list = item ? item->GetVariable(variable) : nullptr;
    *present = list != nullptr;
    if (list) {
        for (long i = 0, n = list->GetSubvalueCount(); i < n; ++i)
            if (KoValue* sub = list->GetSubvalueByIndex(i)) names.insert(sub->GetAsString());
    }
    return names;
}

// Depth-first search from `start` (not tested itself) along `code`, each class at most once.
// True as soon as `hit` is true for a class reached.
template <class Hit>
bool SearchFrom(KoItem* start, short code, Hit hit) {
    std::unordered_set<KoItem*> seen{start};
    std::vector<KoItem*> pending;
    std::vector<KoItem*> next;
    DirectRelated(start, code, next);
    for (auto it = next.rbegin(); it != next.rend(); ++it) pending.push_back(*it);
    while (!pending.empty()) {
        KoItem* node = pending.back();
        pending.pop_back();
        if (!seen.insert(node).second) continue;
        if (hit(node)) return true;
        DirectRelated(node, code, next);
        for (auto it = next.rbegin(); it != next.rend(); ++it)
            if (!seen.count(*it)) pending.push_back(*it);
    }
    return false;
}

// ---- walk records and the callbacks handed to the navigation walks

// A walk with an exclusion list and once-only visiting.
struct ExclusionWalk {
    MetaItemIterFn fn;
    void* arg;
    bool hasExclusions;
    NameSet exclusions;
    NameSet visited;
};

int ExclusionCallback(void* node, void* record) {
    KoItem* metaItem = AsItem(node);
    if (!metaItem) return 0;
    ExclusionWalk& walk = *static_cast<ExclusionWalk*>(record);
    std::string name = metaItem->_get_szName();
    if (walk.hasExclusions && walk.exclusions.count(name)) return 0;
    if (!walk.visited.insert(name).second) return 0;
    walk.fn(metaItem, walk.arg);
    return 1;
}

// A walk without exclusions: every class the navigation walk reaches.
struct PlainWalk {
    MetaItemIterFn fn;
    void* arg;
};

int PlainCallback(void* node, void* record) {
    KoItem* metaItem = AsItem(node);
    if (!metaItem) return 0;
    PlainWalk& walk = *static_cast<PlainWalk*>(record);
    walk.fn(metaItem, walk.arg);
    return 1;
}

struct TestWalk {
    MetaItemTestFn test;
    void* arg;
};

int TestCallback(void* node, void* record) {
    KoItem* metaItem = AsItem(node);
    if (!metaItem) return 0;
    TestWalk& walk = *static_cast<TestWalk*>(record);
    return walk.test(metaItem, walk.arg) ? 1 : 0;
}

int ExcludedFilter(void* node, void* exclusions) {
    KoItem* metaItem = AsItem(node);
    return metaItem && static_cast<NameSet*>(exclusions)->count(metaItem->_get_szName()) ? 1 : 0;
}

void WalkExcluding(KoItem* metaItem, short code, KoItem* exclusionHolder, const char* exclusionVariable,
                   MetaItemIterFn fn, void* arg, short depth, bool selfAfter, short self) {
    ExclusionWalk walk{fn, arg, false, {}, {}};
    walk.exclusions = ExclusionList(exclusionHolder, exclusionVariable, &walk.hasExclusions);
    metaItem->ForEach(ExclusionCallback, &walk, depth, code, kInheritance, nullptr, nullptr, nullptr);
    if (self && selfAfter) ExclusionCallback(AsNode(metaItem), &walk);
}

void WalkPlain(KoItem* metaItem, short code, MetaItemIterFn fn, void* arg, short depth) {
    PlainWalk walk{fn, arg};
    metaItem->ForEach(PlainCallback, &walk, depth, code, kInheritance, nullptr, nullptr, nullptr);
}

KoItem* FirstThatFrom(KoItem* metaItem, short code, MetaItemTestFn test, void* arg, short depth,
                      NameSet* exclusions) {
    if (!metaItem || !test) return nullptr;
    TestWalk walk{test, arg};
    Navigable* hit = metaItem->FirstThat(TestCallback, &walk, depth, code, kInheritance,
                                         exclusions ? ExcludedFilter : nullptr, exclusions);
    return hit ? dynamic_cast<KoItem*>(hit) : nullptr;
}

void InsertName(void* metaItem, void* names) {
    static_cast<NameSet*>(names)->insert(static_cast<KoItem*>(metaItem)->_get_szName());
}

} // namespace

// ---- ancestry tests

short Model::RecursiveMatch(KoItem* metaItem, const char* pattern, short direction, KoStack* path, short mode) {
    if (!metaItem) return 0;
    short code = direction == 1 ? kToBases : kToDerived;
    if (path) path->Push(metaItem);
    bool found = false;
    if (pattern) {
        const char* name = metaItem->_get_szName();
        if (mode == 0) found = std::strcmp(name, pattern) == 0;
        else if (mode == 1) found = MatchesClassNamePattern(name, pattern) != 0;
        // Beyond the class itself names are always compared exactly.
        if (!found)
            found = SearchFrom(metaItem, code, [pattern](KoItem* node) {
                return std::strcmp(node->_get_szName(), pattern) == 0;
            });
    }
    if (!found && path) path->Pop();
    return found ? 1 : 0;
}

short Model::IsAncestor(const char* className, const char* pattern, short mode) {
    KoItem* metaItem = GetMetaItem(className);
    return metaItem ? RecursiveMatch(metaItem, pattern, 1, nullptr, mode) : 0;
}

short Model::IsDescendent(const char* className, const char* pattern, short mode) {
    KoItem* metaItem = GetMetaItem(className);
    return metaItem ? RecursiveMatch(metaItem, pattern, 0, nullptr, mode) : 0;
}

short Model::CachedMatch(KoItem* item, const char* pattern, short direction, short mode) {
    if (!item) return 0;
    const char* className = item->_get_szClassName();
    if (pattern && item == pitLastMatch && nLastMatchDirection == direction &&
        std::strcmp(pattern, szLastMatchPattern) == 0 && std::strcmp(className, szLastMatchClass) == 0)
        return 1;
    KoItem* metaItem = GetMetaItem(className);
    if (!metaItem) return 0;
    if (!RecursiveMatch(metaItem, pattern, direction, nullptr, mode)) return 0;
    // A pattern too long for the cache is answered but not remembered.
    if (std::strlen(pattern) <= kMatchPatternWidth) {
        std::strcpy(szLastMatchPattern, pattern);
        std::strncpy(szLastMatchClass, className, sizeof szLastMatchClass - 1);
        szLastMatchClass[sizeof szLastMatchClass - 1] = '\0';
        pitLastMatch = item;
        nLastMatchDirection = direction;
    }
    return 1;
}

short Model::IsAncestor(KoItem* item, const char* pattern, short mode) { return CachedMatch(item, pattern, 1, mode); }

short Model::IsDescendent(KoItem* item, const char* pattern, short mode) { return CachedMatch(item, pattern, 0, mode); }

short Model::ItemMatchesClassNamePattern(KoItem* item, const char* pattern, short byItemName) {
    if (!item || !pattern) return 0;
    if (byItemName) return MatchesClassNamePattern(item->_get_szName(), pattern);
    return IsAncestor(item, pattern, 1);
}

short Model::RecursiveFunctionSearch(KoItem* metaItem, const char* methodName) {
    if (!metaItem || !methodName) return 0;
    // A class that has "Methods" answers from its own methods; its bases are not consulted.
    auto answer = [methodName](KoItem* node, bool* found) {
        KoValue* methods = node->GetVariable("Methods");
        if (!methods) return false;
        *found = methods->GetSubvalueByName(methodName) != nullptr;
        return true;
    };
    bool found = false;
    if (answer(metaItem, &found)) return found ? 1 : 0;
    std::unordered_set<KoItem*> seen{metaItem};
    std::vector<KoItem*> pending;
    std::vector<KoItem*> next;
    DirectRelated(metaItem, kToBases, next);
    for (auto it = next.rbegin(); it != next.rend(); ++it) pending.push_back(*it);
    while (!pending.empty()) {
        KoItem* node = pending.back();
        pending.pop_back();
        if (!seen.insert(node).second) continue;
        if (answer(node, &found)) {
            if (found) return 1;
            continue;
        }
        DirectRelated(node, kToBases, next);
        for (auto it = next.rbegin(); it != next.rend(); ++it)
            if (!seen.count(*it)) pending.push_back(*it);
    }
    return 0;
}

int Model::GetEligibleBaseClasses(KoItem* metaItem, std::string& out) {
    out.clear();
    KoItem* cls = metaItem ? GetMetaItem(static_cast<const char*>(metaItem->_get_szName())) : nullptr;
    if (!cls) return 0;
    NameSet excluded;
    WalkPlain(cls, kToBases, InsertName, &excluded, 1);
    excluded.insert(cls->_get_szName());
    // Every descendant, whatever the class's own exclusion list says: a descendant never becomes
    // an eligible base, since that would make the inheritance cyclic.
    WalkPlain(cls, kToDerived, InsertName, &excluded, 1);
    MakeEveryMetaItem();
    struct Listing {
        const NameSet* excluded;
        std::string* out;
        bool first;
    } listing{&excluded, &out, true};
    pdctMetaItems->ForEach(
        [](void* value, void* arg, void*) {
            Listing& l = *static_cast<Listing*>(arg);
            KoItem* pit = static_cast<KoItem*>(value);
            if (!pit || l.excluded->count(pit->_get_szName())) return;
            if (!l.first) *l.out += "\r\n";
            *l.out += pit->_get_szName();
            l.first = false;
        },
        &listing);
    return 1;
}

int Model::GetEligibleBaseClasses(KoItem* metaItem, char* out) {
    std::string text;
    int r = GetEligibleBaseClasses(metaItem, text);
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
    return r;
}

// ---- walkers

void Model::ForEachAncestor(KoItem* item, MetaItemIterFn fn, void* arg, short self, short depth) {
    if (!item || !fn) return;
    KoItem* metaItem = GetMetaItem(static_cast<const char*>(item->_get_szClassName()));
    if (!metaItem) return;
    // The class itself comes last and is subject to the exclusion list too.
    WalkExcluding(metaItem, kToBases, item, "ExcludedAncestors", fn, arg, depth, true, self);
}

void Model::ForEachAncestor(const char* className, MetaItemIterFn fn, void* arg, short self, short depth) {
    MetaForEachAncestor(GetMetaItem(className), fn, arg, self, depth);
}

void Model::MetaForEachAncestor(KoItem* metaItem, MetaItemIterFn fn, void* arg, short self, short depth) {
    if (!metaItem || !fn) return;
    WalkPlain(metaItem, kToBases, fn, arg, depth);
    if (self) fn(metaItem, arg);
}

void Model::ForEachDescendent(KoItem* item, MetaItemIterFn fn, void* arg, short self, short depth) {
    if (!item || !fn) return;
    KoItem* metaItem = GetMetaItem(static_cast<const char*>(item->_get_szClassName()));
    if (!metaItem) return;
    if (self) fn(metaItem, arg);
    WalkExcluding(metaItem, kToDerived, item, "ExcludedDescendents", fn, arg, depth, false, self);
}

void Model::ForEachDescendent(const char* className, MetaItemIterFn fn, void* arg, short self, short depth) {
    MetaForEachDescendent(GetMetaItem(className), fn, arg, self, depth);
}

void Model::MetaForEachDescendent(KoItem* metaItem, MetaItemIterFn fn, void* arg, short self, short depth) {
    if (!metaItem || !fn) return;
    if (self) fn(metaItem, arg);
    WalkExcluding(metaItem, kToDerived, metaItem, "ExcludedDescendents", fn, arg, depth, false, self);
}

KoItem* Model::FirstAncestorThat(KoItem* item, MetaItemTestFn test, void* arg, short depth) {
    if (!item) return nullptr;
    KoItem* metaItem = GetMetaItem(static_cast<const char*>(item->_get_szClassName()));
    bool present = false;
    NameSet exclusions = ExclusionList(item, "ExcludedAncestors", &present);
    return FirstThatFrom(metaItem, kToBases, test, arg, depth, present ? &exclusions : nullptr);
}

KoItem* Model::FirstAncestorThat(const char* className, MetaItemTestFn test, void* arg, short depth) {
    return FirstThatFrom(GetMetaItem(className), kToBases, test, arg, depth, nullptr);
}

KoItem* Model::FirstDescendentThat(KoItem* item, MetaItemTestFn test, void* arg, short depth) {
    if (!item) return nullptr;
    KoItem* metaItem = GetMetaItem(static_cast<const char*>(item->_get_szClassName()));
    return FirstThatFrom(metaItem, kToDerived, test, arg, depth, nullptr);
}

KoItem* Model::FirstDescendentThat(const char* className, MetaItemTestFn test, void* arg, short depth) {
    return FirstThatFrom(GetMetaItem(className), kToDerived, test, arg, depth, nullptr);
}

} // namespace korvane
