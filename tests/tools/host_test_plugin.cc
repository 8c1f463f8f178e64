// A small plug-in for the host's end-to-end tests: CTask functions that change values, fail with
// a reason, and invoke a method on another item (a nested run for the stepping debugger).
#include <korvane/Case.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/korplugin.h>
#include <korvane/kortask.h>
#include <korvane/model.h>

#include <string>

using korvane::KoItem;
using korvane::KorTask;
using korvane::KoValue;

namespace {

double NumberOr(KoItem* item, const char* name, double fallback) {
    KoValue* v = item->GetVariable(name);
    short ok = 0;
    double x = v ? v->GetAsDouble(&ok) : 0;
    return ok ? x : fallback;
}

void Write(KoItem* item, const char* name, double x, const char* units) {
    KoValue* v = item->InternVariable(name);
    v->Set(x);
    if (units) v->AssignUnits(units);
}

} // namespace

// Unit::Scale(factor): Flow times the factor (2 when none is passed); the new Flow is the result.
KORVANE_EXPORT short Scale(KorTask*, KoItem* item) {
    double flow = NumberOr(item, "Flow", 0) * NumberOr(item, "factor", 2);
    Write(item, "Flow", flow, "kg/h");
    Write(item, "Result", flow, "kg/h");
    return 2;
}

// Pump::Scale, which extends Unit::Scale: Head times the factor as well (the new Head is the
// result), and a note.
KORVANE_EXPORT short ScaleHead(KorTask*, KoItem* item) {
    double head = NumberOr(item, "Head", 0) * NumberOr(item, "factor", 2);
    Write(item, "Head", head, "m");
    Write(item, "Result", head, "m");
    item->InternVariable("Note")->Set("scaled");
    return 2;
}

// Unit::Broken: fails, saying why.
KORVANE_EXPORT short Broken(KorTask* task, KoItem* item) {
    task->_set_strErrorMessage((std::string("no design basis for ") + item->_get_szName()).c_str());
    return 1;
}

// Unit::Chain: runs Scale on the item its first outlet names, then marks itself done.
KORVANE_EXPORT short Chain(KorTask* task, KoItem* item) {
    KoValue* outlets = item->GetVariable("Outlets");
    KoValue* first = outlets ? outlets->GetSubvalueByIndex(0) : nullptr;
    KoItem* next = first && item->_get_pcaseThe() ? item->_get_pcaseThe()->FindByName(first->GetAsString().c_str()) : nullptr;
    if (!next || !task->_get_pmdlThe()) {
        task->_set_strErrorMessage("no outlet to chain to");
        return 1;
    }
    short ok = task->_get_pmdlThe()->InvokeMethod(next, "Scale", nullptr, nullptr);
    item->InternVariable("Chained")->Set(ok ? "yes" : "no");
    return ok ? 2 : 1;
}

static short Register() { return 1; }
KORVANE_PLUGIN(Register)
