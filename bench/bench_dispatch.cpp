// Method dispatch and the task machinery under it, on the comparison workload (bench/workload):
// one call of a method that runs at three levels of A <- B <- C; queueing and freeing n events tied
// to one item; deleting an item that n events watch. The last two at sizes a factor of 8 apart:
// the time per event must stay flat. Both sizes are past the processor's caches (at a few
// thousand events the whole run fits in them and is several times faster per event).
#include "workload/Workload.h"

#include <korvane/korplugin.h>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace korvane_workload;

namespace {

// Items of the workload for the call benchmarks, made once per count and kept for the process.
struct CallItems {
    Ref<Model> model;
    Ref<Case> c;
    std::vector<KoItem*> items;
};
CallItems& ItemsForCalls(long n) {
    static std::map<long, std::unique_ptr<CallItems>> made;
    std::unique_ptr<CallItems>& slot = made[n];
    if (!slot) {
        slot = std::make_unique<CallItems>();
        slot->model = WorkloadModel();
        slot->c = EmptyCase(slot->model.get());
        MakeItems(slot->c.get(), n);
        for (KoItem* it = slot->c->GetFirstItem(); it; it = slot->c->GetNextItem()) slot->items.push_back(it);
    }
    return *slot;
}

// One call through three levels (three tasks, three events), on items taken in turn: 1,000 items
// stay in the processor's caches; 100,000 do not, so each call meets its item cold, as one call
// on every item of a large case (the comparison workload) does.
void BM_CallThroughThreeLevels(benchmark::State& state) {
    CallItems& calls = ItemsForCalls(state.range(0));
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calls.model->InvokeMethod(calls.items[next], kMethod, nullptr, nullptr));
        if (++next == calls.items.size()) next = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CallThroughThreeLevels)->Arg(1000)->Arg(100000);

#ifdef KORVANE_PLANT_PLUGIN
// The same call with CTask methods (a function of the example plug-in, named by library and
// function as a model names it): the function is found once, not on every call.
void BM_CTaskCallThroughThreeLevels(benchmark::State& state) {
    std::string error;
    if (!KorPlugins::Load(KORVANE_PLANT_PLUGIN, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Ref<Model> model = WorkloadModel();
    const std::string spec = std::string(KORVANE_PLANT_PLUGIN) + ":ShaftPower";
    for (const char* cls : {"A", "B", "C"})
        model->SpecifyMethod(cls, "Power", spec.c_str(), 10 /* CTask */, kExtends, 1, nullptr, nullptr);
    Ref<Case> c = EmptyCase(model.get());
    MakeItems(c.get(), 1000);
    std::vector<KoItem*> items;
    for (KoItem* it = c->GetFirstItem(); it; it = c->GetNextItem()) {
        it->AddVariable("flow", nullptr)->Set(28.4);
        it->AddVariable("head", nullptr)->Set(65.0);
        it->AddVariable("efficiency", nullptr)->Set(0.7);
        items.push_back(it);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        if (!model->InvokeMethod(items[next], "Power", nullptr, nullptr)) {
            state.SkipWithError("the method failed");
            break;
        }
        if (++next == items.size()) next = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CTaskCallThroughThreeLevels);
#endif

// A method that is not specified anywhere: the walk only.
void BM_QueryMethod(benchmark::State& state) {
    Ref<Model> model = WorkloadModel();
    Ref<Case> c = EmptyCase(model.get());
    MakeItems(c.get(), 1);
    KoItem* item = c->GetFirstItem();
    for (auto _ : state) benchmark::DoNotOptimize(model->QueryMethod(item, kMethod, nullptr));
}
BENCHMARK(BM_QueryMethod);

// n events queued on a task, tied to its item, then freed with the task.
void BM_QueueAndFreeEventsTiedToOneItem(benchmark::State& state) {
    Ref<Model> model = WorkloadModel();
    Ref<Case> c = EmptyCase(model.get());
    MakeItems(c.get(), 1);
    KoItem* item = c->GetFirstItem();
    const long n = state.range(0);
    for (auto _ : state) {
        Ref<KorTask> task(new TouchTask);
        task->_set_pcaseThis(c.get());
        task->_set_pitTied2(item);
        for (long i = 0; i < n; ++i) task->QueueEvent(new TouchEvent, 1);
        benchmark::DoNotOptimize(task->GetQueueCount());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_QueueAndFreeEventsTiedToOneItem)->Arg(64000)->Arg(512000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// An item that n events watch is deleted from its case; every event forgets it.
void BM_DeleteItemWithWatchers(benchmark::State& state) {
    Ref<Model> model = WorkloadModel();
    Ref<Case> c = EmptyCase(model.get());
    const long n = state.range(0);
    std::vector<Ref<KorEvent>> watchers;
    for (auto _ : state) {
        state.PauseTiming();
        MakeItems(c.get(), 1);
        KoItem* item = c->GetFirstItem();
        for (long i = 0; i < n; ++i) {
            watchers.emplace_back(new TouchEvent);
            watchers.back()->_set_pitTied2(item);
        }
        state.ResumeTiming();
        c->Delete("i0");
        state.PauseTiming();
        if (watchers.back()->_get_pitTied2()) state.SkipWithError("a watcher kept the deleted item");
        watchers.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_DeleteItemWithWatchers)->Arg(64000)->Arg(512000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
