// Cases: the sets of uniquely named items that hosts and running methods work on.
#pragma once

#include <korvane/Export.h>

#include <korvane/DataResource.h>
#include <korvane/ErrorContainer.h>
#include <korvane/KoDictionary.h>
#include <korvane/KoString.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/Moniker.h>
#include <korvane/Navigable.h>
#include <korvane/Notifier.h>

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvane {

class KorTask;
class Model;
class SymtabStack;

// A maker of variables for CreateValue: takes the head name, returns a new value (or null).
using KoValueMaker = KoValue* (*)(const char* name);

// The set of items the host works on. The case owns its items by name (one reference each), binds
// them to a class model, keeps a selected item, counts its changes, tells connected listeners with
// Notify(3) whenever its set of items changes, resolves value paths for running tasks through
// per-task scope stacks, and writes and reads itself as a byte stream.
class KORVANE_API Case : public virtual Navigable,
             public virtual Notifier,
             public virtual DataResource,
             public virtual ErrorContainer {
public:
    Case();
    ~Case() override;
    Case(const Case&) = delete;
    Case& operator=(const Case&) = delete;

    // A new case for callers outside the library, or null when memory runs out.
    static Case* MakerFunction();

    // ---- DataResource
    // Cloning is not supported: null, nothing copied.
    DataResource* Clone(DataResource* dest) override;
    // The case record: marker 0xFF, version 1, case name, item count, then each item's key,
    // class name and item record. StreamIn throws Exception 402 / 401 on a bad record; items
    // read before the fault stay in the case.
    short StreamIn(std::istream& in) override;
    short StreamOut(std::ostream& out) override;

    // ---- model and selection
    void _set_pmdlThis(Model* model);
    Model* _get_pmdlThis() const { return pmdlThis; }
    void _set_pitSelected(KoItem* item);
    // The selected item; with none selected, the first item (cursor moved to the top), or null.
    KoItem* _get_pitSelected();
    void _set_bDisableVisibilityPainting(short flag) { bDisableVisibilityPainting = flag; }
    short _get_bDisableVisibilityPainting() const { return bDisableVisibilityPainting; }

    // ---- change counter
    void Touch() { ++nXACT; }
    short _get_nXACT() const { return nXACT; }

    // ---- adding
    // The item of exactly that name if there is one (unchanged); otherwise a new item added with
    // Add. A non-zero `bumpCounter` increments the change counter for a new item.
    KoItem* AddItem(const char* name, const char* className, short bumpCounter = 0, short skipLink = 0);
    // AddItem for a caller that has just found no item of that name: the item is made and added
    // without looking the name up first (a name held after all follows Add's rules).
    KoItem* AddNewItem(const char* name, const char* className, short bumpCounter = 0, short skipLink = 0);
    // For readers that make items one after another: the items AddNewItem makes get room for
    // this many variables at once (the last item's count, say), so that they do not grow step by
    // step as their variables come. 0, the default, makes them as usual.
    void SetRoomForVariables(std::size_t n) { nRoomForVariables = n; }
    // Takes a reference and stores the item under its name, resolving a name collision (an
    // item with a class name becomes "NAME(CLASS)"; one without replaces the holder of the
    // name); links it to its summary items and reports unless `skipLink`; notifies. Returns 1.
    char Add(KoItem* item, short skipLink = 0);

    // ---- removing
    short Delete(KoItem* item);
    short Delete(const char* name);
    short DeleteItem(const char* name);
    void DestroyAll();
    // Removes every item; then creates the default instances the model asks for.
    void Clear(bool bumpCounter);

    // ---- renaming and reclassifying
    void RenameItem(KoItem* item, KoString* newName);
    short ReClassifyItem(KoItem* item, const char* className);

    // ---- finding
    KoItem* FindByName(const char* name) const;
    KoItem* GetItemByName(const char* name, short allowPrefix);
    KoItem* GetItemByName(KoString* name, short allowPrefix);
    KoItem* GetItemByIndex(short index) const;
    // Copies the key of the item at that position into `buffer` (which must hold it); 1 when
    // there is one. The std::string form has no limit.
    short GetItemNameByIndex(short index, char* buffer) const;
    short GetItemNameByIndex(short index, std::string& out) const;
    long GetItemCount() const;

    // ---- walking (all share the item dictionary's one cursor)
    void ResetCase();
    KoItem* GetFirstItem();
    KoItem* GetNextItem();
    // Empties `buffer`; copies the current item's name and advances: 1; 0 at the end.
    short NextItem(char* buffer);
    short NextItem(std::string& out);
    void ForEach(void (*fn)(void* item, void* arg), void* arg);
    void ForEachInternalContainer(void (*fn)(void* association, void* arg), void* arg);
    KoItem* FirstThat(int (*cond)(void* item, void* arg), void* arg);
    KoItem* FirstThat(void* cond, void* arg);
    // Each item name followed by "\r\n"; returns 0.
    short IList(KoString* out);
    KoDictionary* _get_pdctItems() const { return pdctItems; }

    // ---- Navigable (containment, type 1, leads to the items)
    short AddRelation(Navigable* node, EdgeSpec* edge) override;
    short RemoveRelation(Navigable* node, EdgeSpec* edge) override;
    short RemoveRelation(EdgeSpec* edge) override;
    Navigable* TraverseRelation(EdgeSpec* edge) override;
    short GetRelatedNodeCount(short code, const char* supplemental) override;
    Navigable* GetFirstRelatedNode(short code, const char* supplemental) override;
    Navigable* GetNextRelatedNode() override;
    short GetClass() override { return kClassCase; }
    Navigable* CreateInstance() override;
    Navigable* GetRoot() override { return this; }
    Navigable* TraverseStep(void* node, EdgeSpec* edge) override;
    Navigable* CreateNode(void* node, EdgeSpec* edge) override;
    void ReleaseNode(void*) override {}

    // ---- queries and summary items
    // Runs a query and collects its hits into `result`: form 0 paths and copies, 1 paths,
    // 3 the sum, any other the hit values themselves. 1 when the query ran.
    short Query(const char* query, KoValue* result, short form);
    short Query(KoString* query, KoValue* result, short form);
    short FastQuery(const char* query, KoValue* result, short form, Navigable* start);
    // The first / next summary item of an item or a class, found or created on demand.
    KoItem* GetSummaryItem(KoItem* item);
    KoItem* GetNextSummaryItem(KoItem* item);
    KoItem* GetSummaryItem(const char* className);
    KoItem* GetNextSummaryItem(const char* className);

    // ---- scoped value access for running tasks
    static short _get_bChangePropagationEnabled() { return bChangePropagationEnabled; }
    static void _set_bChangePropagationEnabled(short on) { bChangePropagationEnabled = on; }

    void EnterScope(KorTask* task, KoDictionary* table, char kind);
    void ExitScope(KorTask* task);
    void CleanScope(KorTask* task);
    void CloneScope(KorTask*, KorTask*) {}
    void ObliterateScope(KorTask*) {}
    KoValue* GetValue(KorTask* task, KorvaneMoniker* path, int followSelection, short reserved = 0);
    KoValue* GetValue(KorTask* task, const char* path, int followSelection, short reserved = 0);
    KoValue* CreateValue(KorTask* task, KorvaneMoniker* path, int kind, void* maker);
    KoValue* CreateValue(KorTask* task, const char* path, int kind, void* maker);
    short DeleteValue(KorTask* task, KorvaneMoniker* path);
    short DeleteValue(KorTask* task, const char* path);
    KoValue* Fetch(KorvaneMoniker* path, KorTask* task, char create, short reserved = 0);
    KoValue* Fetch(const char* path, KorTask* task, char create, short reserved = 0);
    int _get_nScopeOfLastResolvedSymbol(KorTask* task);
    // The stack a task uses, or null (for tests and inspection).
    SymtabStack* GetTaskStack(KorTask* task) const;

    short FetchValue(short* out, const char* path, KorTask* task);
    short FetchValue(long* out, const char* path, KorTask* task);
    short FetchValue(float* out, const char* path, KorTask* task);
    short FetchValue(double* out, const char* path, KorTask* task);
    // `out` must be large enough for the value's text.
    short FetchValue(char* out, const char* path, KorTask* task);
    short FetchValue(KoString* out, const char* path, KorTask* task);
    short FetchValue(std::string* out, const char* path, KorTask* task);
    short SetValue(short* in, const char* path, KorTask* task);
    short SetValue(long* in, const char* path, KorTask* task);
    short SetValue(float* in, const char* path, KorTask* task);
    short SetValue(double* in, const char* path, KorTask* task);
    short SetValue(char* in, const char* path, KorTask* task);
    short SetValue(KoString* in, const char* path, KorTask* task);
    short SetValue(KoValue& in, const char* path, KorTask* task);
    short SetValue(KoValue& target, KoValue& source, KorTask* task);

private:
    // Scope bookkeeping (CaseScopes.cpp).
    void EnsureScopeDictionaries();
    bool IsStackOwner(KorTask* task) const;
    // EnterScope's work: 1 when the scope was pushed.
    int PushScope(KorTask* task, KoDictionary* table, char kind);
    // After a scope of `task` went: lets the task leave a shared stack it has no entry on, or
    // ends the task's own stack once only its base is left.
    void SettleScope(KorTask* task, SymtabStack* stack);
    // Ends a stack: forgets every task that uses it and its owner, drops what it still holds.
    void DestroyStack(SymtabStack* stack, KorTask* owner);
    // Looks the path up, creates it when asked; in the named item's scope only when the path
    // names an item.
    KoValue* FetchIn(KorvaneMoniker* path, KorTask* task, char create, short reserved);

protected:
    // Removes the item's entry without releasing it; clears its case and notifies. Returns 1 when
    // the case held the item: its reference then passes to the caller. For an item the case does
    // not hold it returns 0 (nothing to release), still clearing the item's case and notifying.
    short Detach(KoItem* item);

private:
    short LinkInItem(KoItem* item);
    short UnlinkItem(KoItem* item);
    // Removes the summary links whose far end is the item (every summary item it names).
    void UnlinkSummaries(KoItem* item);
    void RemoveAllItems();
    // Add without the notification: stores, sets the case, links. 1 when stored.
    char AddSilently(KoItem* item, short skipLink);
    // Takes the entry of exactly this item out of the dictionary and hands the case's reference
    // to the caller (null when the case does not hold the item). Clears the item's case.
    KoItem* TakeEntry(KoItem* item);
    // Removes and releases the entry under `name`, whatever item it holds; 1 when there was one.
    short DropEntry(const char* name);
    // The summary item that plays the role of the class `summaryClass`: found or created.
    KoItem* SummaryItemForClass(const char* summaryClass);
    // The summary classes of an item's class (or of a class), read from the model in one go.
    std::vector<std::string> SummaryClassesOf(KoItem* item);
    std::vector<std::string> SummaryClassesOf(const char* className);
    // Starts / continues the summary walk of a class: the next summary item that can be had.
    KoItem* StartSummaryWalk(const std::string& walkClass, std::vector<std::string> summaryClasses);
    KoItem* ContinueSummaryWalk(const std::string& walkClass);

    // The summary walks under way, by class: the summary classes and the next position.
    struct SummaryWalk {
        std::vector<std::string> classes;
        std::size_t next = 0;
    };
    std::unordered_map<std::string, SummaryWalk> mapSummaryWalks;

    // What linking in an item of a class takes from the model: the summary classes and the
    // reports of the class and its ancestors. Kept per class while the model, its store and its
    // root data path are unchanged; an item that excludes ancestors of its own is linked without.
    struct LinkPlan {
        unsigned long nGeneration = 0;
        std::string strRoot;
        std::vector<std::string> summaryClasses;
        struct Report {
            KoString name;
            KoString title;
            short type;
        };
        std::vector<Report> reports;
    };
    std::shared_ptr<const LinkPlan> PlanFor(KoItem* item);
    std::unordered_map<std::string, std::shared_ptr<const LinkPlan>> mapLinkPlans;

    static short bChangePropagationEnabled;

    short nXACT = 0;
    std::size_t nRoomForVariables = 0;   // see SetRoomForVariables
    KoDictionary* pdctStacks = nullptr;       // numeric key: task -> SymtabStack*
    KoDictionary* pdctStackOwners = nullptr;  // numeric key: task that created its stack
    KoItem* pitSelected = nullptr;
    Model* pmdlThis = nullptr;
    short bDisableVisibilityPainting = 0;
    CrDictionary* pdctItems = nullptr;        // item name -> KoItem*, one reference each
};

} // namespace korvane
