// Setting up and running one task: the one way the library's method dispatch, its direct
// execution of script and table files, and hosts that drive a method by hand run a task.
#pragma once

#include <korvane/Createable.h>
#include <korvane/Export.h>
#include <korvane/KoValue.h>
#include <korvane/kortask.h>

namespace korvane {

class KoItem;
class Model;

// Holds one task for one run: ties it to an item, its case and a model, initializes it, runs
// it (or lets the caller step it), uninitializes it and takes over its result. Going away gives
// back the task and any result not taken; it does not uninitialize a task still active (the
// task's own destructor does that once the last reference goes, as for any task).
class KORVANE_API TaskRun {
public:
    // Takes a reference to the task (as a maker made it, or one already held). Not null.
    explicit TaskRun(KorTask* task);
    ~TaskRun();
    TaskRun(const TaskRun&) = delete;
    TaskRun& operator=(const TaskRun&) = delete;

    // Ties the task to the item, the item's case and the model: no top-parent event, and the
    // method specification text `specifier` (null keeps the task's own).
    void Tie(KoItem* item, Model* model, const char* specifier);
    // A task run from inside a stepped event (one whose body runs on a step-mode worker) is
    // stepped too: it pauses before each of its events. Outside a stepped event nothing changes.
    void StepLikeRunningEvent();

    // Initialize without a start event: the input map is verified and the task queues its events.
    short Start();
    // Uninitialize (the output map is verified, the item's "Result" harvested), then takes over
    // the reference the task holds on its result.
    short Finish();
    // Start, Execute, Finish: gives what Execute gave (2 for a run that ended well).
    short Run();

    KorTask& Task() const { return *task; }
    // The method's result once Finish has run (null when it gave none); the run keeps it until
    // it is taken or the run goes.
    KoValue* Result() const { return result.get(); }
    Ref<KoValue> TakeResult() { return std::move(result); }
    // Gives back the task (and any result not taken) now.
    void Release();

private:
    Ref<KorTask> task;
    Ref<KoValue> result;
};

} // namespace korvane
