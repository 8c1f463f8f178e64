/*
 * Runs one task for a caller. Tie sets the task's item, the item's case and the model; Start
 * initializes the task; Execute runs its events; Finish uninitializes it and moves the task's
 * reference on its result into result. StepLikeRunningEvent, called before the run, copies the
 * step state of the innermost running event.
 */
#include <korvane/TaskRun.h>

#include <korvane/Case.h>
#include <korvane/Exceptions.h>
#include <korvane/Koitem.h>
#include <korvane/korevent.h>

namespace korvane {

TaskRun::TaskRun(KorTask* t) : task(t) { KORVANE_FAIL_IF_NIL("kortask", t); }

TaskRun::~TaskRun() = default;

void TaskRun::Tie(KoItem* item, Model* model, const char* specifier) {
    task->_set_pitTied2(item);
    task->_set_pevtTopParent(nullptr);
    if (specifier) task->_set_szMethodSpecifier(specifier);
    task->_set_pcaseThis(item ? item->_get_pcaseThe() : nullptr);
    task->_set_pmdlThe(model);
}

void TaskRun::StepLikeRunningEvent() {
    KorEvent* running = KorTask::_get_stkEvents().Top();
    // This only acts when the top of the event stack is stepped and has a top event; own=1 sets
    // the task's own step flag, not its bottom task's.
    if (running && running->_get_bInStepMode() && running->_get_pevtTop()) {
        task->_set_pevtTop(running->_get_pevtTop());
        task->_set_bInStepMode(1, 1);
    }
}

short TaskRun::Start() { return task->Initialize(nullptr); }

short TaskRun::Finish() {
    const short status = task->Uninitialize();
    // The task hands over the reference it took when it harvested its result.
    KoValue* returned = task->_get_pvalReturn();
    task->_set_pvalReturn(nullptr);
    // result takes the value before the reference handed over by the task is released.
    result = returned;
    if (returned) returned->Release();
    return status;
}

short TaskRun::Run() {
    // Only Execute's status is returned; Start's and Finish's statuses are dropped.
    Start();
    const short status = task->Execute();
    Finish();
    return status;
}

void TaskRun::Release() {
    result.reset();
    task.reset();
}

} // namespace korvane
