// Step mode: the settings a host uses to run a method one event at a time, the worker thread on
// which a stepped event runs its body, and the pause before each event of a nested run.
//
// A stepped event runs its body on a worker thread while the calling thread waits. The top event
// (the outermost stepped event of a run) owns two auto-reset pause events: a nested task in step
// mode signals the first before each of its events and waits for the second. When the waiting
// thread sees the first, the worker is parked: the event reports 5 (pause), the loop requeues it,
// and running it again lets the worker go on. Control is handed back and forth through these
// events, so only one thread runs library code at any moment. docs/tasks.md ("Step mode with
// worker threads") records the choices made here.
#include <korvane/korevent.h>
#include <korvane/kortask.h>

#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include "exec/internal/SyncEvent.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

namespace {

constexpr const char* kSource = "korevent";

// How the pauses of a top event's run behave.
enum PauseMode : int {
    kPauseStepping = 0,   // each pause waits until the top event is run again
    kPauseRunFree = 1,    // pauses do not wait: the run goes on to its end
    kPauseAbandoned = 2,  // the nested runs are broken off at their next pause
};

// Offset of the exit code of a body that threw a number.
constexpr long long kThrownBase = 5000;

// A value cut to 16 bits and sign-extended, as a worker's exit code.
int CutTo16Bits(long long code) {
    return static_cast<short>(static_cast<unsigned short>(static_cast<unsigned long long>(code) & 0xFFFFu));
}

// The events whose workers are parked, for EventIsInCallStack. Only the thread that drives the
// library at the moment touches it (the hand-over through the pause events orders all accesses).
std::vector<KorEvent*>& ParkedEvents() {
    static std::vector<KorEvent*> parked;
    return parked;
}

// On a worker thread: the top event of the stepped run the worker belongs to. A pause waits only
// there; on any other thread nobody would let it go on.
thread_local KorEvent* tlsWorkerTop = nullptr;

} // namespace

// The two pause events of a top event (hevtPause0 and hevtPause1 point at them) and how its
// pauses behave.
struct KorEvent::PauseEvents {
    SyncEvent paused;   // signalled by the worker side when a nested run reaches a pause
    SyncEvent resume;   // signalled by the waiting thread to let it go on
    std::atomic<int> mode{kPauseStepping};
};

// A worker thread and what it hands back. The result fields are written by the worker before it
// ends and read by the waiting thread after it has ended.
struct KorEvent::StepWorker {
    WorkerThread thread;
    short nResult = 0;
    std::exception_ptr thrown;
    int nExitCode = 0;
    // While parked: the entries the worker's nested runs had on the event stack (outermost
    // first), taken off so that the waiting thread's runs find the stack as they left it.
    std::vector<KorEvent*> parkedEntries;
    // Size of the event stack when the worker last started or resumed: its own entries lie above.
    long nStackBase = 0;
};

// ---- the task's settings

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

// ---- the pause before each event of a nested run

short KorTask::PauseBeforeEvent() {
    if (!pevtTop) return 1;
    short goOn = pevtTop->WaitAtPause();
    // Whatever ran on the other side while this run was paused, this task is the innermost
    // running task again.
    ptskBottom = this;
    return goOn;
}

short KorEvent::WaitAtPause() {
    PauseEvents* p = pPauses;
    // Without pause events the top event is not running stepped, and away from its workers
    // nobody waits for the pause: either way nobody would let this go on.
    if (!p || tlsWorkerTop != this) return 1;
    int mode = p->mode.load();
    if (mode == kPauseRunFree) return 1;
    if (mode == kPauseAbandoned) return 0;
    p->paused.Set();
    p->resume.Wait();
    return p->mode.load() == kPauseAbandoned ? 0 : 1;
}

// ---- running a stepped event

short KorEvent::ExecuteStepped() {
    if (!bInStepMode) {
        // Parked, and the step flag is now 0 (ExecuteEvent comes here only then): the worker runs
        // its body to the end without pausing again, and its result is the event's result. The
        // body is not run a second time.
        if (!hthrdChild) {
            Exceptions::_get_gexeptnsThe().Assert(kSource, 312, "hthrdChild");
            bChildWaiting = 0;
            return Execute();
        }
        return ResumeWorker(kPauseRunFree);
    }
    if (bChildWaiting) {
        if (!hthrdChild) {
            bChildWaiting = 0;
            Exceptions::_get_gexeptnsThe().Assert(kSource, 361, "hthrdChild");
            return kEventFailed;   // nothing to resume
        }
        return ResumeWorker(kPauseStepping);
    }
    // Pause events: the outermost stepped event makes its own; a nested one uses its top's.
    if (!pevtTop || (pevtTop == this && !pPauses)) {
        pPauses = new PauseEvents;
        hevtPause0 = &pPauses->paused;
        hevtPause1 = &pPauses->resume;
        pevtTop = this;
    } else if (pevtTop != this) {
        hevtPause0 = pevtTop->hevtPause0;
        hevtPause1 = pevtTop->hevtPause1;
    }
    return StartWorker();
}

short KorEvent::StartWorker() {
    StepWorker* w = new StepWorker;
    w->nStackBase = KorTask::_get_stkEvents().Size();
    hthrdChild = w;
    // Contexts are per thread: the worker opens the waiting thread's contexts again, and the
    // event's own context opens inside Execute on the worker.
    std::string outer = ExceptionContext::CurrentText();
    if (!w->thread.Start([this, outer]() { return RunOnWorker(outer); })) {
        hthrdChild = nullptr;
        delete w;
        if (pevtTop == this) {
            pevtTop = nullptr;
            DropPauseEvents();
        } else {
            hevtPause0 = nullptr;
            hevtPause1 = nullptr;
        }
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__,
                                               "No worker thread could be started: the event runs without stepping");
        return Execute();
    }
    // The worker keeps the event alive until it has ended and been joined, so the event is never
    // destroyed under a running or parked body. The waiting thread gives the reference back.
    AddRef();
    return WaitForWorker();
}

int KorEvent::RunOnWorker(const std::string& outerContext) {
    StepWorker* w = hthrdChild;
    tlsWorkerTop = pevtTop;
    long long code;
    try {
        std::unique_ptr<ExceptionContext> context;
        if (!outerContext.empty()) context.reset(new ExceptionContext(outerContext));
        short r = Execute();
        w->nResult = r;
        code = r;
    } catch (int n) {
        code = kThrownBase + n;
        w->thrown = std::make_exception_ptr(Exception(static_cast<short>(n)));
    } catch (short n) {
        code = kThrownBase + n;
        w->thrown = std::make_exception_ptr(Exception(n));
    } catch (long n) {
        code = kThrownBase + n;
        w->thrown = std::make_exception_ptr(Exception(static_cast<short>(n)));
    } catch (const Exception& e) {
        code = kThrownBase + e._get_nException();
        w->thrown = std::current_exception();
    } catch (...) {
        code = WorkerThread::kEscapedException;
        w->thrown = std::current_exception();
    }
    w->nExitCode = CutTo16Bits(code);
    return w->nExitCode;
}

short KorEvent::WaitForWorker() {
    StepWorker* w = hthrdChild;
    // Only the top event waits for pauses, and only while its run is stepped.
    if (pevtTop == this && pPauses && pPauses->mode.load() == kPauseStepping) {
        SyncEvent* events[] = {&w->thread.Ended(), &pPauses->paused};
        if (SyncEvent::WaitAny(events, 2) == 1) {
            Park();
            return kEventPaused;
        }
    } else {
        w->thread.Ended().Wait();
    }
    return EndWorker();
}

void KorEvent::Park() {
    StepWorker* w = hthrdChild;
    bChildWaiting = 1;
    auto& stack = KorTask::_get_stkEvents();
    w->parkedEntries.clear();
    while (stack.Size() > w->nStackBase) w->parkedEntries.push_back(stack.Pop());
    std::reverse(w->parkedEntries.begin(), w->parkedEntries.end());
    ParkedEvents().push_back(this);
}

short KorEvent::ResumeWorker(int mode) {
    StepWorker* w = hthrdChild;
    bChildWaiting = 0;
    auto& parked = ParkedEvents();
    parked.erase(std::remove(parked.begin(), parked.end(), this), parked.end());
    // The worker's entries go back above whatever the resuming thread has pushed meanwhile.
    auto& stack = KorTask::_get_stkEvents();
    w->nStackBase = stack.Size();
    for (KorEvent* e : w->parkedEntries) stack.Push(e);
    w->parkedEntries.clear();
    if (pPauses) {
        if (mode != kPauseStepping) pPauses->mode.store(mode);
        pPauses->resume.Set();
    }
    return WaitForWorker();
}

short KorEvent::EndWorker() {
    StepWorker* w = hthrdChild;
    w->thread.Join();
    nWorkerExitCode = w->nExitCode;
    short result = w->nResult;
    std::exception_ptr thrown = w->thrown;
    hthrdChild = nullptr;
    delete w;
    if (pevtTop == this) {
        pevtTop = nullptr;
        DropPauseEvents();
    } else {
        // Copies of the top event's handles: they are the top event's to close.
        hevtPause0 = nullptr;
        hevtPause1 = nullptr;
    }
    Release();   // the worker's reference; nothing of the event is touched after this
    if (thrown) std::rethrow_exception(thrown);
    return result;
}

void KorEvent::DropPauseEvents() {
    delete pPauses;
    pPauses = nullptr;
    hevtPause0 = nullptr;
    hevtPause1 = nullptr;
}

short KorEvent::StopWorker() {
    if (!bChildWaiting || !hthrdChild) return 0;
    // The caller's reference keeps the event alive through EndWorker.
    try {
        ResumeWorker(kPauseAbandoned);
    } catch (const std::exception& e) {
        std::string text = "A stopped step-mode worker ended with an exception: ";
        text += e.what();
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, text.c_str());
    } catch (...) {
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__,
                                               "A stopped step-mode worker ended with an exception");
    }
    return 1;
}

short KorEvent::IsInParkedRun(const KorEvent* evt) {
    for (KorEvent* parked : ParkedEvents()) {
        if (parked == evt) return 1;
        const StepWorker* w = parked->hthrdChild;
        if (w && std::find(w->parkedEntries.begin(), w->parkedEntries.end(), evt) != w->parkedEntries.end())
            return 1;
    }
    return 0;
}

} // namespace korvane
