// The execution loop: Execute, Step, Reset and the progress readers.
#include <korvane/kortask.h>

#include <korvane/Exception.h>
#include <korvane/Exceptions.h>

#include <climits>
#include <cstring>
#include <exception>

namespace korvane {

namespace {

constexpr const char* kSource = "kortask";
// Appended as a line of its own to strError when Execute ends because every queued event reported
// itself stuck.
constexpr const char* kStuckText = "Queue stuck: every queued event is blocked";

// Saturates instead of wrapping, so a long run of blocks keeps nBlockedInARow at SHRT_MAX rather
// than turning it negative: 32767 stays 32767.
short CountUp(short n) { return n < SHRT_MAX ? static_cast<short>(n + 1) : n; }

// 1 when one of the lines of `text` (separated by CR LF or LF) is exactly `line`.
bool HasLine(const KoString& text, const KoString& line) {
    const std::string& t = text.str();
    const std::string& l = line.str();
    std::size_t start = 0;
    // Using <= also tests the empty piece after a final LF. For "a\r\nb" the pieces are "a" (the
    // CR is dropped) and "b". For empty text only an empty `line` matches.
    while (start <= t.size()) {
        std::size_t end = t.find('\n', start);
        if (end == std::string::npos) end = t.size();
        std::size_t stop = end;
        if (stop > start && t[stop - 1] == '\r') --stop;
        if (t.compare(start, stop - start, l) == 0) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// Runs one event with it on the event stack and marked as current, passing the task's step flag.
// An int, short or long thrown by the event becomes kEventFailed; any other exception passes on
// after the stack entry is popped.
short KorTask::RunEvent(KorEvent* evt) {
    // The stack entry goes again whatever way the body ends; an event that found the stack full
    // was not recorded and is not taken off either.
    struct StackEntry {
        // True only when Push returned 1, meaning the event was actually recorded.
        bool pushed;
        ~StackEntry() {
            if (pushed) stkEvents.Pop();
        }
    } entry{stkEvents.Push(evt) == 1};
    pevtCurrent = evt;
    evt->_set_bInStepMode(static_cast<short>(bStepEvents));
    try {
        return evt->ExecuteEvent();
    } catch (int) {
        return kEventFailed;
    } catch (short) {
        return kEventFailed;
    } catch (long) {
        return kEventFailed;
    }
}

// Preconditions: a case and an item. A call made while this task is already executing fails at
// once, with no message. Otherwise it runs queued events until the queue empties or the run
// pauses, breaks or is stuck. With an empty queue the loop never runs and the result stays
// kEventFailed.
short KorTask::Execute() {
    if (!pcaseThis) {
        Exceptions::_get_gexeptnsThe().Message("KorTask::Execute: No case");
        return kEventFailed;
    }
    if (!pitTied2) {
        Exceptions::_get_gexeptnsThe().Message("KorTask::Execute: No item (using selected)");
        return kEventFailed;
    }
    if (bExecuting) return kEventFailed;

    // Clears the last run's error text, so the lines added below describe only this run.
    if (!strError.IsEmpty()) _set_strError("");
    bExecuting = 1;
    nBlockedInARow = 0;

    // Puts the bottom task and the running flag back when something other than an integer is
    // thrown through the run.
    struct RunState {
        KorTask* self;
        KorTask* savedBottom;
        bool ended = false;
        // A paused or completed run counts one more transaction. The destructor, reached only when
        // a non-integer exception escapes, restores state without counting one.
        void End() {
            ptskBottom = savedBottom;
            ++self->nTransaction;
            self->bExecuting = 0;
            ended = true;
        }
        ~RunState() {
            if (!ended) {
                ptskBottom = savedBottom;
                self->bExecuting = 0;
            }
        }
    } run{this, ptskBottom};
    // ptskBottom is assigned without an object, so it is shared by all tasks. During the run it
    // names this task, so Step and the progress readers of nested tasks report on it.
    ptskBottom = this;

    short result = kEventFailed;
    long stuckInARow = 0;   // consecutive reports of 4 (blocked without progress)
    while (!queEvents.IsEmpty()) {
        if (bInStepMode && pevtTop && !PauseBeforeEvent()) {
            // The stepped run this task is nested in was abandoned (StepMode.cpp).
            Status = kEventBreak;
            result = kEventBreak;
            break;
        }
        // Saved before each event and restored after it, whatever the event did to bExecuting.
        long remembered = bExecuting;
        bExecuting = 1;
        Status = kEventFinished;
        long n = queEvents.Length();
        if (n > 0) {
            YieldRestOfTimeSlice();
            Ref<KorEvent> evt(GetEvent());
            // An empty pull from the queue counts as a failed event. A failure does not stop the
            // loop, so later events still run.
            short r = evt ? RunEvent(evt.get()) : static_cast<short>(kEventFailed);
            nLastEventReturn = r;
            switch (r) {
            case kEventFailed:
                Status = kEventFailed;
                break;
            case kEventFinished:
                nFailCount = 0;
                OldQSize = n;
                Status = kEventFinished;
                break;
            case kEventBlocked:
            case kEventStuck:
                Requeue(evt.get());
                Status = kEventBlocked;
                break;
            case kEventPaused:
                Requeue(evt.get());
                nFailCount = 0;
                OldQSize = n;
                Status = kEventPaused;
                break;
            case kEventBreak:
                Status = kEventBreak;
                break;
            // Any other return code leaves Status at kEventFinished.
            default:
                break;
            }
            bool blocked = r == kEventBlocked || r == kEventStuck;
            nBlockedInARow = blocked ? CountUp(nBlockedInARow) : 0;
            stuckInARow = r == kEventStuck ? stuckInARow + 1 : 0;
            // Every event in the queue has just reported a block without progress: nothing can
            // change by going round again.
            if (r == kEventStuck && stuckInARow >= queEvents.Length()) Status = kEventStuck;
        }
        ++nTransaction;
        bExecuting = remembered;
        result = Status;
        // A pause returns at once with the queue kept and no error lines added, so a later Execute
        // continues from it.
        if (Status == kEventPaused) {
            run.End();
            return kEventPaused;
        }
        if (Status == kEventBreak || Status == kEventStuck) break;
    }

    if (result == kEventStuck) {
        if (!strError.IsEmpty()) strError += "\r\n";
        strError += kStuckText;
    }
    // The task's ID is added as a line once. HasLine keeps repeated failed runs from adding it
    // again.
    if (result != kEventFinished && !strID.IsEmpty() && !HasLine(strError, strID)) {
        strError += "\r\n";
        strError += strID;
    }
    run.End();
    return result;
}

short KorTask::Step(short into) {
    // While another task is the bottom of a run, the step flag is set on that task instead.
    KorTask* target = (ptskBottom && ptskBottom != this) ? ptskBottom : this;
    target->bStepEvents = into ? 1 : 0;
    if (!into) {
        OldQSize = 0;
        nFailCount = 0;
    }
    // Restores bExecuting however Step ends, including through the rethrows below.
    struct Running {
        KorTask* self;
        long remembered;
        ~Running() { self->bExecuting = remembered; }
    } running{this, bExecuting};
    Status = kEventFinished;
    bExecuting = 1;
    long n = queEvents.Length();
    if (n > 0) {
        YieldRestOfTimeSlice();
        Ref<KorEvent> evt(GetEvent());
        if (!evt) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, 513, "pevtThe");
        short r;
        // A non-integer exception is reported as two messages and then rethrown to the caller.
        try {
            r = RunEvent(evt.get());
        } catch (const std::exception& e) {
            Exceptions::_get_gexeptnsThe().Message("Exception in KorTask::Step");
            Exceptions::_get_gexeptnsThe().Message(e.what());
            throw;
        } catch (...) {
            Exceptions::_get_gexeptnsThe().Message("Exception in KorTask::Step");
            Exceptions::_get_gexeptnsThe().Message("unknown exception");
            throw;
        }
        nLastEventReturn = r;
        switch (r) {
        case kEventFailed:
            Status = kEventFailed;
            nBlockedInARow = 0;
            break;
        case kEventFinished:
            nFailCount = 0;
            OldQSize = n;
            Status = kEventFinished;
            nBlockedInARow = 0;
            break;
        case kEventBlocked:
        case kEventStuck:
            nBlockedInARow = CountUp(nBlockedInARow);
            // nBlockedInARow persists across Step calls. With 3 events queued, a third consecutive
            // block gives 3 >= 3, so the step fails and that event is not requeued.
            if (nBlockedInARow >= n) {
                Status = kEventFailed;   // every event queued at the start has blocked in a row
            } else {
                Requeue(evt.get());
                Status = kEventBlocked;
            }
            break;
        case kEventPaused:
            Requeue(evt.get());
            nFailCount = 0;
            OldQSize = n;
            nBlockedInARow = 0;
            Status = kEventPaused;
            break;
        case kEventBreak:
            nBlockedInARow = 0;
            Status = kEventBreak;
            break;
        default:
            break;
        }
    }
    // Counted on every call, even when the queue was empty.
    ++nTransaction;
    return Status;
}

// Clears the progress counters. Queued events are dropped only in step mode, and the result is
// always 1.
short KorTask::Reset() {
    pevtLast = nullptr;
    nFailCount = 0;
    OldQSize = 0;
    nLastEventReturn = kEventFinished;
    if (bInStepMode) ClearKorEvents();
    return 1;
}

// An integer or Exception number n becomes 5000+n, truncated to 16 bits. For n=3 that is 5003; for
// n=40000, 45000 reads back as -20536.
long KorTask::ExecuteTask(void* task) {
    KorTask* t = static_cast<KorTask*>(task);
    if (!t) return kEventFailed;
    try {
        return t->Execute();
    } catch (int n) {
        return static_cast<short>(static_cast<unsigned short>(5000 + n));
    } catch (const Exception& e) {
        return static_cast<short>(static_cast<unsigned short>(5000 + e._get_nException()));
    } catch (...) {
        return kEventFailed;
    }
}

// Every reader reports on the bottom task while one is running, otherwise on this task.
long KorTask::_get_QSize() const {
    const KorTask* t = ptskBottom ? ptskBottom : this;
    return t->queEvents.Length();
}

// Values that only mean something in step mode read -1 outside it.
long KorTask::_get_OldQSize() const {
    const KorTask* t = ptskBottom ? ptskBottom : this;
    return t->bInStepMode ? t->OldQSize : -1;
}

long KorTask::_get_nFailCount() const {
    const KorTask* t = ptskBottom ? ptskBottom : this;
    return t->bInStepMode ? t->nFailCount : -1;
}

long KorTask::_get_Status() const {
    const KorTask* t = ptskBottom ? ptskBottom : this;
    return t->bInStepMode ? t->Status : -1;
}

long KorTask::_get_nLastEventReturn() const {
    const KorTask* t = ptskBottom ? ptskBottom : this;
    return t->bInStepMode ? t->nLastEventReturn : -1;
}

long KorTask::_get_QFailsTillStuck() const {
    const KorTask* t = ptskBottom ? ptskBottom : this;
    return t->QFailsTillStuck;
}

} // namespace korvane
