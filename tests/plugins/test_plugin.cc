// The small plug-ins of the plug-in loader tests: one source, built once per kind
// (TEST_PLUGIN_KIND_<kind>): a good plug-in, one without entry point, one built for another
// interface version, one whose entry point fails after registering a maker, one whose entry
// point throws.
#include <korvane/Koitem.h>
#include <korvane/KoValue.h>
#include <korvane/korplugin.h>
#include <korvane/kortask.h>

#include <functional>
#include <stdexcept>
#include <thread>

using korvane::KoItem;
using korvane::KorTask;

namespace {

int gEntryCalls = 0;

class PluginTask : public KorTask {
public:
    static KorTask* Make() { return new PluginTask; }
};

} // namespace

KORVANE_EXPORT int test_plugin_entry_calls() { return gEntryCalls; }

#if defined(TEST_PLUGIN_KIND_good)

// CTask functions for the tests: the result is the parameter x doubled.
KORVANE_EXPORT short twice_x(KorTask*, KoItem* item) {
    korvane::KoValue* x = item->GetVariable("x");
    if (!x) return 1;
    item->InternVariable("Result")->Set(2 * x->GetAsDouble());
    return 2;
}
KORVANE_EXPORT short throws_runtime_error(KorTask*, KoItem*) { throw std::runtime_error("pressure out of range"); }
KORVANE_EXPORT short throws_int(KorTask*, KoItem*) { throw 42; }
KORVANE_EXPORT short returns_77(KorTask*, KoItem*) { return 77; }
KORVANE_EXPORT short fails_with_text(KorTask* task, KoItem*) {
    task->_set_strErrorMessage("no convergence");
    return 1;
}

// Notes the thread it runs on (a hash of its id) in the item's variable "Thread".
KORVANE_EXPORT short records_thread(KorTask*, KoItem* item) {
    long id = static_cast<long>(std::hash<std::thread::id>()(std::this_thread::get_id()) & 0x7fffffff);
    item->InternVariable("Thread")->Set(id);
    return 2;
}

// Runs the CTask method named by the item's "NestedSpec" as a nested task, the way a plug-in
// keeps step mode going: the nested task gets this task's step mode and top event.
KORVANE_EXPORT short runs_nested_ctask(KorTask* task, KoItem* item) {
    korvane::Ref<KorTask> inner(KorTask::CreateInstance("CTask"));
    korvane::KoValue* spec = item->GetVariable("NestedSpec");
    if (!inner || !spec) return 1;
    inner->_set_strID("inner");
    inner->_set_szMethodSpecifier(spec->GetAsString().c_str());
    inner->_set_pitTied2(item);
    inner->_set_pcaseThis(task->_get_pcaseThis());
    inner->_set_pmdlThe(task->_get_pmdlThe());
    inner->_set_ptskEnclosing(task);
    korvane::KorEvent* current = task->_get_pevtCurrent();
    inner->_set_pevtTop(current ? current->_get_pevtTop() : nullptr);
    inner->_set_bInStepMode(task->IsInStepMode(), 1);
    inner->Initialize();
    short result = inner->Execute();
    inner->Uninitialize();
    return result;
}

static short Register() {
    ++gEntryCalls;
    return KorTask::RegisterMakerFunction("GoodPluginTask", &PluginTask::Make);
}
KORVANE_PLUGIN(Register)

#elif defined(TEST_PLUGIN_KIND_noentry)

// A plain function library: no entry point, but CTask methods may name its functions.
KORVANE_EXPORT short lonely_function(KorTask*, KoItem* item) {
    item->InternVariable("Result")->Set("lonely");
    return 2;
}

#elif defined(TEST_PLUGIN_KIND_wrongversion)

// What a plug-in built against a later header would answer.
KORVANE_EXPORT short korvane_plugin_entry(long v) {
    ++gEntryCalls;
    if (v != KORVANE_PLUGIN_INTERFACE_VERSION + 1) return -(KORVANE_PLUGIN_INTERFACE_VERSION + 1);
    KorTask::RegisterMakerFunction("FuturePluginTask", &PluginTask::Make);
    return 1;
}

#elif defined(TEST_PLUGIN_KIND_failing)

static short Register() {
    ++gEntryCalls;
    KorTask::RegisterMakerFunction("HalfRegisteredTask", &PluginTask::Make);
    korvane::KorPlugins::SetEntryError("licence file plant.lic missing");
    return 0;
}
KORVANE_PLUGIN(Register)

#elif defined(TEST_PLUGIN_KIND_throwing)

static short Register() {
    ++gEntryCalls;
    KorTask::RegisterMakerFunction("ThrowingPluginTask", &PluginTask::Make);
    throw std::runtime_error("cannot read configuration");
}
KORVANE_PLUGIN(Register)

#endif
