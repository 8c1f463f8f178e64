// Scoped value access: the case resolves value paths for running tasks through per-task stacks of
// symbol tables (docs/scopes.md).
#include <korvane/Case.h>

#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include "case/internal/SymtabStack.h"
#include "case/internal/TaskLinks.h"

#include <cstdint>
#include <string>
#include <unordered_set>

namespace korvane {

namespace {

const char* const kSource = "Case";

std::intptr_t Key(const KorTask* task) { return reinterpret_cast<std::intptr_t>(task); }

// Marker value of a stack owner's record.
void* const kOwnerMarker = reinterpret_cast<void*>(static_cast<std::intptr_t>(1));

void AssertTask(int line, const char* expression) {
    Exceptions::_get_gexeptnsThe().Assert(kSource, line, expression);
}

// Constant-initialised, so the engine's installation at load time cannot come too early.
TaskLinks gTaskLinks;

KorTask* EnclosingOf(const KorTask* task) { return gTaskLinks.enclosing ? gTaskLinks.enclosing(task) : nullptr; }
KoItem* TiedItemOf(const KorTask* task) { return gTaskLinks.tiedItem ? gTaskLinks.tiedItem(task) : nullptr; }

// Scans a path text; false (and nothing resolved) for a null or malformed text.
bool Scan(KorvaneMoniker& path, const char* text) { return text && path.ScanBuffer(text, 0); }

} // namespace

void InstallTaskLinks(const TaskLinks& links) { gTaskLinks = links; }

// ---------------------------------------------------------------- bookkeeping

void Case::EnsureScopeDictionaries() {
    if (!pdctStacks) {
        pdctStacks = new KoDictionary(256);
        if (!pdctStacks) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pdctStacks");
        pdctStacks->AddRef();
    }
    if (!pdctStackOwners) {
        pdctStackOwners = new KoDictionary(256);
        if (!pdctStackOwners) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pdctStackOwners");
        pdctStackOwners->AddRef();
    }
}

SymtabStack* Case::GetTaskStack(KorTask* task) const {
    if (!task || !pdctStacks) return nullptr;
    return static_cast<SymtabStack*>(pdctStacks->FindKeyNum(Key(task)));
}

bool Case::IsStackOwner(KorTask* task) const {
    return task && pdctStackOwners && pdctStackOwners->ExistsKeyNum(Key(task));
}

int Case::PushScope(KorTask* task, KoDictionary* table, char kind) {
    EnsureScopeDictionaries();
    SymtabStack* stack = GetTaskStack(task);
    if (!stack) {
        // Join the stack of the nearest enclosing task that has one (a chain that loops back on
        // itself ends at the first task seen twice).
        std::unordered_set<KorTask*> seen{task};
        for (KorTask* outer = EnclosingOf(task); outer && seen.insert(outer).second; outer = EnclosingOf(outer)) {
            if ((stack = GetTaskStack(outer))) break;
        }
        if (!stack) {
            SymtabStack* psstA = new SymtabStack;
            if (!psstA) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "psstA");
            psstA->AddRef();
            // A task without a tied item has no item variables: its stack starts empty.
            KoItem* item = TiedItemOf(task);
            KoDictionary* variables = item ? item->_get_pdctVariables() : nullptr;
            if (variables && psstA->Push(task, variables, kScopeItemVariables)) psstA->_set_nBaseSize(1);
            pdctStackOwners->AddKeyNum(Key(task), kOwnerMarker);
            stack = psstA;
        }
        pdctStacks->AddKeyNum(Key(task), stack);
        stack->AddUser(task);
    }
    return stack->Push(task, table, kind);
}

void Case::DestroyStack(SymtabStack* stack, KorTask* owner) {
    for (KorTask* user : stack->Users()) pdctStacks->DetachKeyNum(Key(user));
    pdctStackOwners->DetachKeyNum(Key(owner));
    stack->PopAll();
    stack->Release();
}

void Case::SettleScope(KorTask* task, SymtabStack* stack) {
    if (IsStackOwner(task)) {
        if (stack->Size() <= stack->_get_nBaseSize()) DestroyStack(stack, task);
    } else if (stack->CountInstancesOfTask(task) == 0) {
        // A nested task leaves the shared stack; it stays with the tasks around it.
        pdctStacks->DetachKeyNum(Key(task));
        stack->RemoveUser(task);
    }
}

// ---------------------------------------------------------------- scopes

void Case::EnterScope(KorTask* task, KoDictionary* table, char kind) {
    if (!task) {
        AssertTask(__LINE__, "ptskThis!=0");
        return;
    }
    if (!PushScope(task, table, kind)) {
        // The stack is full: the scope is not entered. A task that joined a stack only for it
        // leaves again.
        if (SymtabStack* stack = GetTaskStack(task)) SettleScope(task, stack);
    }
}

void Case::ExitScope(KorTask* task) {
    if (!task) {
        AssertTask(__LINE__, "ptskThis!=0");
        return;
    }
    SymtabStack* psstA = GetTaskStack(task);
    if (!psstA) return;
    psstA->ReleaseSymbolTable(task);
    if (psstA->Size() == 0 && psstA->_get_nBaseSize() > 0) AssertTask(__LINE__, "psstA->Size() !=0");
    SettleScope(task, psstA);
}

void Case::CleanScope(KorTask* task) {
    SymtabStack* stack = GetTaskStack(task);
    if (!stack) return;
    if (IsStackOwner(task)) {
        stack->ReleaseAll(task);
        DestroyStack(stack, task);
    } else {
        pdctStacks->DetachKeyNum(Key(task));
        stack->RemoveUser(task);
    }
}

int Case::_get_nScopeOfLastResolvedSymbol(KorTask* task) {
    SymtabStack* stack = GetTaskStack(task);
    return stack ? stack->_get_nScopeOfLastResolvedSymbol() : -1;
}

// ---------------------------------------------------------------- resolution

namespace {

// Enters a scope for one call when the task has none and exits it again, also when the call
// throws.
class TemporaryScope {
public:
    TemporaryScope(Case& c, KorTask* task) : rCase(c), ptsk(task) {
        if (!c.GetTaskStack(task)) {
            c.EnterScope(task, nullptr, 0);
            bEntered = c.GetTaskStack(task) != nullptr;
        }
    }
    ~TemporaryScope() {
        if (bEntered) rCase.ExitScope(ptsk);
    }
    // True when a scope was entered for the call: its local table is then the top one.
    bool Entered() const { return bEntered; }
    TemporaryScope(const TemporaryScope&) = delete;
    TemporaryScope& operator=(const TemporaryScope&) = delete;

private:
    Case& rCase;
    KorTask* ptsk;
    bool bEntered = false;
};

} // namespace

KoValue* Case::GetValue(KorTask* task, KorvaneMoniker* path, int followSelection, short) {
    if (!task) {
        AssertTask(__LINE__, "ptskThis!=0");
        return nullptr;
    }
    if (!path) return nullptr;
    TemporaryScope scope(*this, task);
    SymtabStack* stack = GetTaskStack(task);
    return stack ? stack->GetValue(path, followSelection) : nullptr;
}

KoValue* Case::GetValue(KorTask* task, const char* path, int followSelection, short reserved) {
    KorvaneMoniker moniker;
    if (task && !Scan(moniker, path)) return nullptr;
    return GetValue(task, &moniker, followSelection, reserved);
}

KoValue* Case::CreateValue(KorTask* task, KorvaneMoniker* path, int kind, void* maker) {
    if (!task) {
        AssertTask(__LINE__, "ptskThis!=0");
        return nullptr;
    }
    if (!path) return nullptr;
    TemporaryScope scope(*this, task);
    SymtabStack* stack = GetTaskStack(task);
    if (!stack) return nullptr;
    KoValue* value = stack->CreateValue(path, kind, maker);
    // A value made in the local table of this call goes with that table when the call's scope
    // is left: it is not handed out.
    if (value && scope.Entered() && stack->_get_nScopeOfLastResolvedSymbol() == 0) return nullptr;
    return value;
}

KoValue* Case::CreateValue(KorTask* task, const char* path, int kind, void* maker) {
    KorvaneMoniker moniker;
    if (task && !Scan(moniker, path)) return nullptr;
    return CreateValue(task, &moniker, kind, maker);
}

short Case::DeleteValue(KorTask* task, KorvaneMoniker* path) {
    if (!task) {
        AssertTask(__LINE__, "ptskThis != 0");
        return 0;
    }
    SymtabStack* stack = GetTaskStack(task);
    if (!stack) return 0;
    stack->DeleteValue(path);
    return 1;
}

short Case::DeleteValue(KorTask* task, const char* path) {
    KorvaneMoniker moniker;
    if (task && !Scan(moniker, path)) return 0;
    return DeleteValue(task, &moniker);
}

KoValue* Case::FetchIn(KorvaneMoniker* path, KorTask* task, char create, short reserved) {
    if (!path->ItemSpecified()) {
        KoValue* value = GetValue(task, path, 1, reserved);
        if (!value && create) value = CreateValue(task, path, kScopeItemVariables, nullptr);
        return value;
    }

    std::string name;
    if (path->_get_bItemIndirection()) {
        KorvaneMoniker itemPart;
        path->GetItemPartPath(itemPart);
        if (KoValue* named = GetValue(task, &itemPart, 1, 0)) name = named->GetAsString(kValFormatText);
    } else {
        name = path->_get_szItemName();
    }
    if (name.empty()) {
        // An indirect item part whose value is missing or empty: resolved as a path without item.
        KoValue* value = GetValue(task, path, 1, reserved);
        if (!value && create) value = CreateValue(task, path, kScopeItemVariables, nullptr);
        return value;
    }

    KoItem* item = FindByName(name.c_str());
    if (!item) throw Exception(320, name);
    KoDictionary* variables = item->_get_pdctVariables();
    if (!variables) return nullptr;

    // The item's variables go on top of the task's scopes for this access only; a path that
    // names an item is looked up in that item alone.
    if (!PushScope(task, variables, kScopeItemVariables)) {
        if (SymtabStack* stack = GetTaskStack(task)) SettleScope(task, stack);
        return nullptr;
    }
    struct ExitOnLeave {
        Case* c;
        KorTask* t;
        ~ExitOnLeave() { c->ExitScope(t); }
    } leave{this, task};
    SymtabStack* stack = GetTaskStack(task);
    KoValue* value = stack->GetValueWithin(path, 1, 1);
    if (!value && create) value = stack->CreateValue(path, kScopeItemVariables, nullptr);
    return value;
}

KoValue* Case::Fetch(KorvaneMoniker* path, KorTask* task, char create, short reserved) {
    if (!task) {
        AssertTask(__LINE__, "ptskThis!=0");
        return nullptr;
    }
    if (!path) return nullptr;
    return FetchIn(path, task, create, reserved);
}

KoValue* Case::Fetch(const char* path, KorTask* task, char create, short reserved) {
    if (!task) {
        AssertTask(__LINE__, "ptskThis!=0");
        return nullptr;
    }
    KorvaneMoniker moniker;
    if (!Scan(moniker, path)) return nullptr;
    return FetchIn(&moniker, task, create, reserved);
}

// ---------------------------------------------------------------- typed accessors

namespace {

// Resolves `path` for reading and hands the value and `out` to `store`; 0 when it does not
// resolve (or `out` is null), leaving `out` as it was.
template <class Out, class Store>
short FetchInto(Case& c, Out* out, const char* path, KorTask* task, Store store) {
    KoValue* v = out ? c.Fetch(path, task, 0, 0) : nullptr;
    if (!v) return 0;
    store(*v, *out);
    return 1;
}

// Resolves `path`, creating the variable when it is missing, and sets it from `in` unless it
// already holds that value; 0 when the path does not resolve (or `in` is null).
template <class In, class Assign>
short SetFrom(Case& c, In* in, const char* path, KorTask* task, Assign assign) {
    KoValue* v = in ? c.Fetch(path, task, 1, 0) : nullptr;
    if (!v) return 0;
    assign(*v, *in);
    return 1;
}

} // namespace

short Case::FetchValue(short* out, const char* path, KorTask* task) {
    return FetchInto(*this, out, path, task, [](KoValue& v, short& o) { o = v.GetAsShort(); });
}

short Case::FetchValue(long* out, const char* path, KorTask* task) {
    return FetchInto(*this, out, path, task, [](KoValue& v, long& o) { o = v.GetAsLong(); });
}

short Case::FetchValue(float* out, const char* path, KorTask* task) {
    return FetchInto(*this, out, path, task, [](KoValue& v, float& o) { o = v.GetAsFloat(); });
}

short Case::FetchValue(double* out, const char* path, KorTask* task) {
    return FetchInto(*this, out, path, task, [](KoValue& v, double& o) { o = v.GetAsDouble(); });
}

short Case::FetchValue(char* out, const char* path, KorTask* task) {
    return FetchInto(*this, out, path, task, [](KoValue& v, char& o) { v.GetAsString(&o, kValFormatText); });
}

short Case::FetchValue(KoString* out, const char* path, KorTask* task) {
    return FetchInto(*this, out, path, task, [](KoValue& v, KoString& o) { v.GetAsString(o, kValFormatText); });
}

short Case::FetchValue(std::string* out, const char* path, KorTask* task) {
    return FetchInto(*this, out, path, task, [](KoValue& v, std::string& o) { v.GetAsString(o, kValFormatText); });
}

short Case::SetValue(short* in, const char* path, KorTask* task) {
    return SetFrom(*this, in, path, task, [](KoValue& v, short x) { if (!v.Match(x)) v.Set(x, 0); });
}

short Case::SetValue(long* in, const char* path, KorTask* task) {
    return SetFrom(*this, in, path, task, [](KoValue& v, long x) { if (!v.Match(x)) v.Set(x, 0); });
}

short Case::SetValue(float* in, const char* path, KorTask* task) {
    return SetFrom(*this, in, path, task, [](KoValue& v, float x) { if (!v.Match(x)) v.Set(x, 0); });
}

short Case::SetValue(double* in, const char* path, KorTask* task) {
    return SetFrom(*this, in, path, task, [](KoValue& v, double x) { if (!v.Match(x)) v.Set(x); });
}

short Case::SetValue(char* in, const char* path, KorTask* task) {
    return SetFrom(*this, in, path, task, [](KoValue& v, char& text) {
        const char* t = &text;
        if (!v.Match(t)) v.Set(t);
    });
}

short Case::SetValue(KoString* in, const char* path, KorTask* task) {
    return SetFrom(*this, in, path, task, [](KoValue& v, KoString& text) {
        if (!v.Match(text.GetBuffer())) v.Set(text);
    });
}

short Case::SetValue(KoValue& in, const char* path, KorTask* task) {
    KoValue* v = Fetch(path, task, 1, 0);
    if (!v) return 0;
    if (!v->IsEquivalentTo(in)) v->Set(in);
    return 1;
}

short Case::SetValue(KoValue& target, KoValue& source, KorTask*) {
    if (!target.IsEquivalentTo(source)) {
        target.Set(source);
        return 1;
    }
    // Equal values: only units, purpose and type are brought into line.
    KoString* units = source._get_punstrUnits();
    target.AssignUnits(units ? units->GetBuffer() : nullptr);
    if (source._get_pstrPurpose()) target.SetPurpose(source._get_szPurpose());
    if (target._get_nDataType() != source._get_nDataType()) target.SetType(source._get_nDataType());
    return 1;
}

} // namespace korvane
