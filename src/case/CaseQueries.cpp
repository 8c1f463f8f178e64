// Queries over a case's items, and the summary items that summarise other items.
#include <korvane/Case.h>

#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/Moniker.h>
#include <korvane/model.h>

#include <string>
#include <utility>
#include <vector>

namespace korvane {

namespace {

const char* const kSource = "Case";

// Result forms of a query.
constexpr short kFormPathsAndCopies = 0;
constexpr short kFormPaths = 1;
constexpr short kFormSum = 3;

// The hit as a value, or null when it is not one or is the result value itself.
KoValue* HitValue(void* node, KoValue* result) {
    KoValue* value = dynamic_cast<KoValue*>(static_cast<Navigable*>(node));
    return value == result ? nullptr : value;
}

// Form 0: for each value hit, an unnamed entry with "Moniker" (the hit's path) and "Value" (a copy).
void CollectPathAndCopy(void* node, KorvaneMoniker* path, void* arg) {
    auto* result = static_cast<KoValue*>(arg);
    KoValue* value = HitValue(node, result);
    if (!value) return;
    Ref<KoValue> copy(KoValue::MakeCopy(*value));
    KoValue* entry = result->AddEmptySubvalue(nullptr);
    if (!entry) return;
    entry->AddSubvalue(path->BuildMonikerString().c_str(), "Moniker");
    entry->AddSubvalue(copy.get(), "Value");
}

// Form 1: the path of every hit, value or not.
void CollectPath(void* node, KorvaneMoniker* path, void* arg) {
    auto* result = static_cast<KoValue*>(arg);
    if (static_cast<Navigable*>(node) == result) return;
    result->AddSubvalue(path->BuildMonikerString().c_str(), nullptr);
}

// Form 3: the sum of the value hits.
void CollectSum(void* node, void* arg) {
    auto* result = static_cast<KoValue*>(arg);
    if (KoValue* value = HitValue(node, result)) *result += *value;
}

// Any other form: the value hits themselves (not copies).
void CollectValue(void* node, void* arg) {
    auto* result = static_cast<KoValue*>(arg);
    if (KoValue* value = HitValue(node, result)) result->AddSubvalue(value, nullptr, 0);
}

} // namespace

// ---------------------------------------------------------------- queries

short Case::Query(const char* query, KoValue* result, short form) {
    if (!query || !result) {
        Exceptions::_get_gexeptnsThe().Assert(kSource, __LINE__, query ? "result" : "query");
        return 0;
    }
    try {
        QueryMoniker moniker;
        moniker.Scan(query);
        Navigable* start = this;
        if (form == kFormPathsAndCopies)
            moniker.Query(start, CollectPathAndCopy, result, 0);
        else if (form == kFormPaths)
            moniker.Query(start, CollectPath, result, 0);
        else
            moniker.Query(start, form == kFormSum ? CollectSum : CollectValue, result, 0, 0, 1);
        return 1;
    } catch (const Exception&) {
        throw;
    } catch (...) {
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, "Something messed up on a query.");
        return 0;
    }
}

short Case::Query(KoString* query, KoValue* result, short form) {
    if (!query) {
        Exceptions::_get_gexeptnsThe().Assert(kSource, __LINE__, "pstrQueryString");
        return 0;
    }
    return Query(query->GetBuffer(), result, form);
}

short Case::FastQuery(const char* query, KoValue* result, short form, Navigable* start) {
    if (!query || !result) {
        Exceptions::_get_gexeptnsThe().Assert(kSource, __LINE__, query ? "result" : "query");
        return 0;
    }
    try {
        result->Set(0.0);
        QueryMoniker moniker;
        moniker.Scan(query);
        Navigable* from = this;
        if (!moniker._get_bItemDefined()) {
            if (start) {
                from = start;
            } else {
                Exceptions::_get_gexeptnsThe().Message("WARNING: NO PNVGSTARTFROM OR ITEM DEFINED IN QMNKR");
                Exceptions::_get_gexeptnsThe().Message("CONTENT line 977 or so");
            }
        }
        moniker.FastQuery(from, form == kFormSum ? CollectSum : CollectValue, result, 0);
        return 1;
    } catch (const Exception&) {
        throw;
    } catch (...) {
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, "Something messed up on a fast query.");
        return 0;
    }
}

// ---------------------------------------------------------------- summary items

std::vector<std::string> Case::SummaryClassesOf(KoItem* item) {
    std::vector<std::string> classes;
    if (!pmdlThis || !item) return classes;
    for (const char* name = pmdlThis->GetSummaryItemName(item); name; name = pmdlThis->GetNextSummaryItemName(item))
        classes.emplace_back(name);
    return classes;
}

std::vector<std::string> Case::SummaryClassesOf(const char* className) {
    std::vector<std::string> classes;
    if (!pmdlThis || !className) return classes;
    for (const char* name = pmdlThis->GetSummaryItemName(className); name;
         name = pmdlThis->GetNextSummaryItemName(className))
        classes.emplace_back(name);
    return classes;
}

KoItem* Case::SummaryItemForClass(const char* summaryClass) {
    if (!pmdlThis || !summaryClass) return nullptr;
    const std::string className = summaryClass;   // the model's text may change as items are added
    if (KoItem* item = FindByName(className.c_str())) return item;
    const char* defaultName = pmdlThis->GetDefaultInstanceName(className.c_str());
    if (!defaultName) return nullptr;
    const std::string name = defaultName;
    if (KoItem* item = FindByName(name.c_str())) return item;
    KoItem* pitWorking = new KoItem(name.c_str(), className.c_str());
    if (!pitWorking) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pitWorking");
    Ref<KoItem> hold(pitWorking);
    pitWorking->_set_bIsTemporary(1);
    if (!Add(pitWorking, 0)) return nullptr;
    return pitWorking;   // the case holds it now
}

// The summary classes are read from the model in one go when a walk starts, so that summary
// items created on the way (which walk the model for their own classes) cannot disturb it.
KoItem* Case::StartSummaryWalk(const std::string& walkClass, std::vector<std::string> summaryClasses) {
    SummaryWalk& walk = mapSummaryWalks[walkClass];
    walk.classes = std::move(summaryClasses);
    walk.next = 0;
    return ContinueSummaryWalk(walkClass);
}

KoItem* Case::ContinueSummaryWalk(const std::string& walkClass) {
    // Look the walk up again after each step: creating an item may start other walks.
    for (;;) {
        auto it = mapSummaryWalks.find(walkClass);
        if (it == mapSummaryWalks.end()) return nullptr;
        if (it->second.next >= it->second.classes.size()) {
            mapSummaryWalks.erase(it);
            return nullptr;
        }
        const std::string summaryClass = it->second.classes[it->second.next++];
        if (KoItem* summary = SummaryItemForClass(summaryClass.c_str())) return summary;
    }
}

KoItem* Case::GetSummaryItem(KoItem* item) {
    if (!pmdlThis || !item) return nullptr;
    return StartSummaryWalk(item->_get_szClassName(), SummaryClassesOf(item));
}

KoItem* Case::GetNextSummaryItem(KoItem* item) {
    if (!pmdlThis || !item) return nullptr;
    return ContinueSummaryWalk(item->_get_szClassName());
}

KoItem* Case::GetSummaryItem(const char* className) {
    if (!pmdlThis || !className) return nullptr;
    return StartSummaryWalk(className, SummaryClassesOf(className));
}

KoItem* Case::GetNextSummaryItem(const char* className) {
    if (!pmdlThis || !className) return nullptr;
    return ContinueSummaryWalk(className);
}

} // namespace korvane
