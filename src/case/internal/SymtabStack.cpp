/*
 * Keeps a fixed array of scope entries with the top at index nCount - 1, so depth d from the top
 * is slot nCount - 1 - d (EntryAt). Each entry holds one reference to its dictionary, and the
 * stack holds one reference to each entry. GetValueWithin and DeleteValue share FindHead's
 * top-down search; CreateValue makes missing variables through AddValue. Every removal goes
 * through TakeTop: Pop and PopAll drop the table, ReleaseSymbolTable disposes of it, and
 * ReleaseAll picks one or the other by the owning task. Each lookup first resets
 * nScopeOfLastResolvedSymbol to -1.
 */
#include "case/internal/SymtabStack.h"

#include <korvane/Case.h>
#include <korvane/Exceptions.h>

#include <algorithm>
#include <cstdint>

namespace korvane {

namespace {

// Source name given to the Assert and FailIfNIL diagnostics of this file.
const char* const kSource = "symstack";

// Takes a void* so it can serve as a dictionary destroy callback as well as release detached
// values; a null value is passed over.
void ReleaseValue(void* value) {
    if (value) static_cast<KoValue*>(value)->Release();
}

} // namespace

// ---------------------------------------------------------------- SymbolTableEntry

SymbolTableEntry::SymbolTableEntry(KorTask* task, KoDictionary* table, char kind)
    : pdctTable(table), ptskOwner(task), cKind(kind) {
    // The entry's own reference: in Push, the fresh table's Ref gives its reference back on
    // return, so the entry's becomes the only one.
    if (pdctTable) pdctTable->AddRef();
}

// An entry released without Dispose or Drop still gives its table back under Drop's rules.
SymbolTableEntry::~SymbolTableEntry() { Drop(); }

void SymbolTableEntry::Dispose() {
    KoDictionary* table = pdctTable;
    if (!table) return;
    // Clearing the pointer before releasing makes a second Dispose, Drop or the destructor do
    // nothing.
    pdctTable = nullptr;
    if (cKind == kScopeLocal || cKind == kScopeEmptied) table->DestroyAll(ReleaseValue);
    table->Release();
}

void SymbolTableEntry::Drop() {
    KoDictionary* table = pdctTable;
    if (!table) return;
    pdctTable = nullptr;
    // A count of 1 is the entry's own reference, so no one else can still reach the table's
    // values.
    if (cKind == kScopeLocal && table->_get_nRefCount() == 1) table->DestroyAll(ReleaseValue);
    table->Release();
}

// ---------------------------------------------------------------- SymtabStack

SymtabStack::SymtabStack() = default;

// Copies the entry pointers and adds a reference to each entry, not to the tables: both stacks
// share the same entry objects.
SymtabStack::SymtabStack(SymtabStack& other) : Createable() {
    for (int i = 0; i < other.nCount; ++i) {
        stkSymbolTables[i] = other.stkSymbolTables[i];
        stkSymbolTables[i]->AddRef();
    }
    nCount = other.nCount;
}

SymtabStack::~SymtabStack() {
    // Reported before PopAll, so leftover entries are both flagged and dropped.
    if (nCount != 0) Exceptions::_get_gexeptnsThe().Assert(kSource, __LINE__, "stkSymbolTables.Size() == 0");
    PopAll();
}

int SymtabStack::Push(KorTask* task, KoDictionary* table, char kind) {
    Ref<KoDictionary> fresh;
    if (!table) {
        fresh = new KoDictionary(256);
        if (!fresh) return 0;
        table = fresh.get();
        kind = kScopeLocal;
    }
    Ref<SymbolTableEntry> entry(new SymbolTableEntry(task, table, kind));
    if (!entry) return 0;
    // The capacity check comes after the entry is made; on return, entry's Ref destroys it and the
    // destructor drops the table reference.
    if (nCount >= kSymtabStackCapacity) return 0;   // the entry gives its reference back
    // The entry's reference moves into the array.
    stkSymbolTables[nCount++] = entry.detach();
    return 1;
}

SymbolTableEntry* SymtabStack::TakeTop() {
    if (nCount == 0) return nullptr;
    // The slot is cleared and the stack's reference passes to the caller, who must Release it.
    SymbolTableEntry* e = stkSymbolTables[--nCount];
    stkSymbolTables[nCount] = nullptr;
    return e;
}

KoDictionary* SymtabStack::Pop() {
    SymbolTableEntry* e = TakeTop();
    if (!e) return nullptr;
    // Read before Drop, which clears it; the pointer dangles if the entry held the last reference.
    KoDictionary* table = e->_get_pdctTable();
    e->Drop();
    e->Release();
    return table;
}

void SymtabStack::PopAll() {
    while (nCount) Pop();
}

KoDictionary* SymtabStack::operator[](int depth) const {
    if (depth < 0 || depth >= nCount) return nullptr;
    return EntryAt(depth)->_get_pdctTable();
}

KoValue* SymtabStack::FindHead(const char* head, int scopes, int* depth, SymbolTableEntry** entry) const {
    if (!head || !*head) return nullptr;
    // Scopes beyond the stack are clamped: scopes 3 with nCount 2 searches depths 0 and 1; zero or
    // negative scopes search nothing.
    int limit = std::min(scopes, nCount);
    for (int d = 0; d < limit; ++d) {
        SymbolTableEntry* e = EntryAt(d);
        KoDictionary* table = e->_get_pdctTable();
        if (!table) continue;
        KoDictionaryAssociation* assoc = nullptr;
        void* v = table->FindKeyString(head, &assoc);
        // A key mapped to a null value does not stop the search; lower tables are still tried.
        if (assoc && v) {
            if (depth) *depth = d;
            if (entry) *entry = e;
            return static_cast<KoValue*>(v);
        }
    }
    return nullptr;
}

KoValue* SymtabStack::GetValue(KorvaneMoniker* path, int followSelection) {
    return GetValueWithin(path, followSelection, nCount);
}

KoValue* SymtabStack::GetValueWithin(KorvaneMoniker* path, int followSelection, int scopes) {
    // Reset before the null check, so every failed lookup reports -1.
    nScopeOfLastResolvedSymbol = -1;
    if (!path) return nullptr;
    int depth = -1;
    KoValue* variable = FindHead(path->_get_szParentName(), scopes, &depth, nullptr);
    if (!variable) return nullptr;
    nScopeOfLastResolvedSymbol = depth;
    KoValue* result = path->HasSubvalues() ? variable->GetSubvalue(path) : variable;
    if (followSelection && result) result = result->GetSelection();
    return result;
}

KoValue* SymtabStack::AddValue(KoDictionary* table, KorvaneMoniker* path, void* maker) {
    const char* head = path->_get_szParentName();
    KoValue* variable = static_cast<KoValue*>(table->FindKeyString(head));
    bool made = false;
    if (!variable) {
        if (maker) {
            variable = reinterpret_cast<KoValueMaker>(maker)(head);
        } else {
            variable = new KoValue();
        }
        if (!variable) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pvarThe");
        // The table holds one reference to each of its values, whoever made them.
        variable->AddRef();
        variable->_set_szName(head);
        // When the table refuses the key, the reference just taken is given back.
        if (!table->AddKeyString(head, variable)) {
            variable->Release();
            return nullptr;
        }
        made = true;
    }
    if (!path->HasSubvalues()) return variable;
    KoValue* sub = variable->InternSubvalue(path);
    // Only a variable this call made is removed; one that already existed keeps its other
    // sub-values.
    if (!sub && made) {
        // A position the sub-path cannot reach: the variable made for it goes again.
        ReleaseValue(table->DetachKeyString(head));
    }
    return sub;
}

KoValue* SymtabStack::CreateValue(KorvaneMoniker* path, int kind, void* maker) {
    nScopeOfLastResolvedSymbol = -1;
    if (!path) return nullptr;
    const char* head = path->_get_szParentName();
    if (!*head) return nullptr;
    // The first entry holding the head decides even when not of the requested kind; there a
    // missing sub-value is made only if the kind matches. Example: top of kind 4 without the head,
    // next of kind 5: the variable goes to depth 1.
    for (int d = 0; d < nCount; ++d) {
        SymbolTableEntry* e = EntryAt(d);
        KoDictionary* table = e->_get_pdctTable();
        if (!table) continue;
        bool ofKind = static_cast<int>(e->_get_cKind()) == kind;
        KoDictionaryAssociation* assoc = nullptr;
        KoValue* variable = static_cast<KoValue*>(table->FindKeyString(head, &assoc));
        if (assoc && variable) {
            KoValue* result = variable;
            if (path->HasSubvalues()) {
                result = variable->GetSubvalue(path);
                if (!result && ofKind) {
                    result = variable->InternSubvalue(path);
                    if (result && result->MatchType(0)) result->Set(static_cast<short>(0));
                }
            }
            if (result) nScopeOfLastResolvedSymbol = d;
            return result;
        }
        if (ofKind) {
            KoValue* result = AddValue(table, path, maker);
            if (!result) return nullptr;   // a sub-path position beyond the next free one
            result->Set(static_cast<short>(0));
            nScopeOfLastResolvedSymbol = d;
            return result;
        }
    }
    return nullptr;
}

short SymtabStack::DeleteValue(KorvaneMoniker* path) {
    nScopeOfLastResolvedSymbol = -1;
    if (!path) return 0;
    const char* head = path->_get_szParentName();
    SymbolTableEntry* entry = nullptr;
    // The entry that held the head is returned so its table can detach the key.
    KoValue* variable = FindHead(head, nCount, nullptr, &entry);
    if (!variable) return 0;
    if (path->HasSubvalues()) {
        // Nothing deleted below the variable leaves the variable alone.
        if (!variable->DeleteSubvalue(path)) return 0;
        // The variable goes only once its last sub-value is gone; otherwise the result is 0 though
        // a sub-value was deleted.
        if (variable->GetSubvalueCount() != 0) return 0;
    }
    KoDictionary* table = entry->_get_pdctTable();
    void* removed = table->DetachKeyString(head);
    ReleaseValue(removed);
    return 1;
}

// The task argument is not consulted: the top entry is disposed of whoever pushed it.
void SymtabStack::ReleaseSymbolTable(KorTask*) {
    SymbolTableEntry* e = TakeTop();
    if (!e) return;
    e->Dispose();
    e->Release();
}

void SymtabStack::ReleaseAll(KorTask* task) {
    // Ends when TakeTop finds the stack empty; foreign entries are dropped, not disposed of.
    while (SymbolTableEntry* e = TakeTop()) {
        if (e->_get_ptskOwner() == task)
            e->Dispose();
        else
            e->Drop();
        e->Release();
    }
}

int SymtabStack::CountInstancesOfTask(KorTask* task) const {
    int n = 0;
    for (int i = 0; i < nCount; ++i)
        if (stkSymbolTables[i]->_get_ptskOwner() == task) ++n;
    return n;
}

void SymtabStack::AddUser(KorTask* task) {
    // A task already listed is not added twice, and RemoveUser erases one occurrence.
    if (std::find(vecUsers.begin(), vecUsers.end(), task) == vecUsers.end()) vecUsers.push_back(task);
}

void SymtabStack::RemoveUser(KorTask* task) {
    auto it = std::find(vecUsers.begin(), vecUsers.end(), task);
    if (it != vecUsers.end()) vecUsers.erase(it);
}

} // namespace korvane
