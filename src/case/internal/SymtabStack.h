// Symbol-table stacks: the scopes through which running tasks resolve value paths.
#pragma once

#include <korvane/Createable.h>
#include <korvane/KoDictionary.h>
#include <korvane/KoValue.h>
#include <korvane/Moniker.h>

#include <array>
#include <vector>

namespace korvane {

class KorTask;

// Scope kinds: what becomes of an entry's table when the entry is removed with disposal.
enum ScopeKind : char {
    // The variables dictionary of an item: only the entry's reference to the dictionary is given
    // back; the item keeps its variables.
    kScopeItemVariables = 4,
    // A local table the stack made itself: every value in it is released, then the table.
    kScopeLocal = 5,
    // A caller's table that the stack empties: every value in it is released, then the
    // entry's reference to the table.
    kScopeEmptied = 7,
    // Any other kind: a caller's table of the caller's own kind; only the reference is given back.
};

// Most entries a stack holds.
constexpr int kSymtabStackCapacity = 256;

// One scope of a stack: a symbol table (variable name to KoValue*), the task that pushed it and
// the scope kind. The entry holds one reference to its table.
class SymbolTableEntry : public Createable {
public:
    // Takes a reference to `table` (which may be null only for an entry that will be discarded).
    SymbolTableEntry(KorTask* task, KoDictionary* table, char kind);
    ~SymbolTableEntry() override;
    SymbolTableEntry(const SymbolTableEntry&) = delete;
    SymbolTableEntry& operator=(const SymbolTableEntry&) = delete;

    KoDictionary* _get_pdctTable() const { return pdctTable; }
    KorTask* _get_ptskOwner() const { return ptskOwner; }
    char _get_cKind() const { return cKind; }

    // Gives back the reference to the table as the kind prescribes (see ScopeKind). Afterwards
    // the entry has no table; a second call does nothing.
    void Dispose();
    // Gives back the reference to the table without releasing its values, except for a local
    // table (kind 5) of which this is the last reference: nobody else could release its values,
    // so they go with it. Afterwards the entry has no table; a second call does nothing.
    void Drop();

private:
    KoDictionary* pdctTable;
    KorTask* ptskOwner;
    char cKind;
};

// A stack of at most 256 symbol tables. Lookups walk from the top (depth 0) to the bottom and the
// first table that holds the path's head name decides.
class SymtabStack : public Createable {
public:
    SymtabStack();
    // Shares the other stack's entries, in the same order. The tables' references stay with the
    // entries: whichever stack removes a shared entry first gives its table back, and the entry
    // left in the other stack has no table any more (lookups pass over it).
    SymtabStack(SymtabStack& other);
    SymtabStack& operator=(const SymtabStack&) = delete;
    // Asserts "stkSymbolTables.Size() == 0" (source "symstack"); entries still held are dropped.
    ~SymtabStack() override;

    // Pushes a scope of `task`. A null table makes a fresh local table (kind 5, whatever `kind`
    // says). Returns 1, or 0 when the stack already holds 256 entries (the scope is not entered
    // and the reference taken to the table is given back) or memory runs out.
    int Push(KorTask* task, KoDictionary* table, char kind);
    // Removes the top entry and gives back its reference to the table without releasing values
    // (see SymbolTableEntry::Drop for a local table). Returns the table, which stays valid only
    // while someone else still holds it; null when the stack is empty.
    KoDictionary* Pop();
    // Removes every entry, as Pop does.
    void PopAll();
    // The table at `depth` from the top (0 = top), or null when depth is not in [0, Size()).
    KoDictionary* operator[](int depth) const;
    int Size() const { return nCount; }

    // The value of the path's head name in the first table that holds it; below the variable,
    // the sub-value the path names (null when it does not exist). A non-zero `followSelection`
    // gives the result's current selection instead.
    KoValue* GetValue(KorvaneMoniker* path, int followSelection);
    // The same, looking only in the `scopes` topmost entries.
    KoValue* GetValueWithin(KorvaneMoniker* path, int followSelection, int scopes);
    // Finds the head name from the top; where found, the result is the variable (or the sub-value
    // below it, made when missing in an entry of the requested kind). Where not found, the first
    // entry of the requested kind gets the variable (from `maker`, a KoValueMaker, or empty),
    // set to the short 0. Null when no entry decided.
    KoValue* CreateValue(KorvaneMoniker* path, int kind, void* maker);
    // Deletes the variable the path names, or the sub-value below it. Deleting a sub-value
    // removes the variable too when it was the last one; then, and when a whole variable was
    // removed, the result is non-zero. 0 when the head name is nowhere, when no sub-value was
    // there to delete, or when sub-values remain.
    short DeleteValue(KorvaneMoniker* path);

    // Removes the top entry, whichever task pushed it, and disposes of it as its kind prescribes.
    void ReleaseSymbolTable(KorTask* task);
    // Empties the stack from the top: entries of `task` are disposed of as their kind prescribes,
    // entries of other tasks are dropped (SymbolTableEntry::Drop).
    void ReleaseAll(KorTask* task);
    // Number of entries pushed by `task`.
    int CountInstancesOfTask(KorTask* task) const;
    // Depth (from the top) at which the last GetValue or CreateValue found or made its head name;
    // -1 when it found none.
    int _get_nScopeOfLastResolvedSymbol() const { return nScopeOfLastResolvedSymbol; }

    // ---- bookkeeping of the case that keeps the stack
    // Entries that the stack's creator put below all task scopes (1 for a tied item's variables,
    // 0 for a stack started without them).
    int _get_nBaseSize() const { return nBaseSize; }
    void _set_nBaseSize(int n) { nBaseSize = n; }
    // The tasks that use the stack (the creator and the nested tasks that joined it).
    void AddUser(KorTask* task);
    void RemoveUser(KorTask* task);
    const std::vector<KorTask*>& Users() const { return vecUsers; }

private:
    SymbolTableEntry* Top() const { return nCount ? stkSymbolTables[nCount - 1] : nullptr; }
    SymbolTableEntry* EntryAt(int depth) const { return stkSymbolTables[nCount - 1 - depth]; }
    SymbolTableEntry* TakeTop();
    // Looks for the head name in the `scopes` topmost entries: the variable and its depth, or null.
    KoValue* FindHead(const char* head, int scopes, int* depth, SymbolTableEntry** entry) const;
    static KoValue* AddValue(KoDictionary* table, KorvaneMoniker* path, void* maker);

    std::array<SymbolTableEntry*, kSymtabStackCapacity> stkSymbolTables{};
    int nCount = 0;
    int nScopeOfLastResolvedSymbol = -1;
    int nBaseSize = 0;
    std::vector<KorTask*> vecUsers;
};

} // namespace korvane
