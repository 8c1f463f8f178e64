// Step mode: the settings a host uses to run a method one event at a time, and the two places
// where a stepped run leaves the calling thread.
//
// What is here: the task's step settings (_set_bInStepMode, IsInStepMode) and the step flag,
// the top event and the top parent that every event taken from the queue receives. What is not
// here yet: the worker threads. A stepped event is meant to run its body on a worker thread of
// its own while the calling thread waits, and a nested task in step mode is meant to stop before
// each of its events until the host steps on (docs/tasks.md, "Step mode"). Until the workers
// exist, ExecuteStepped runs the body on the calling thread and PauseBeforeEvent does not stop,
// so a stepped run goes through to its end the way an unstepped one does.
#include "korevent.h"
#include "kortask.h"

namespace korvane {

void KorTask::_set_bInStepMode(short on, short own) {
    if (own) {
        bInStepMode = on;
    } else {
        KorTask* target = (ptskBottom && ptskBottom != this) ? ptskBottom : this;
        target->bStepEvents = on;
    }
    if (!on) {
        OldQSize = 0;
        nFailCount = 0;
    }
}

// Called by Execute before each event when the task is in step mode and has a top event. With
// worker threads it signals the top event's first pause event and waits for the second; without
// them nobody could ever signal the second, so it must not wait.
void KorTask::PauseBeforeEvent() {}

// Called by ExecuteEvent when the event's step flag is set. With worker threads the body runs on
// a worker and the result 5 reports a worker parked at a pause; without them the body runs here.
short KorEvent::ExecuteStepped() { return Execute(); }

} // namespace korvane
