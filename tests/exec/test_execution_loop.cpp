// The execution loop: what Execute and Step do with each result, how a run ends, the error text,
// nested runs, the event stack and the progress readers.
#include "ExecTestSupport.h"

#include <korvane/Exception.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace exec_test;

namespace {

// Finishes on its n-th run (from 1), blocking at a new milestone on each run before.
ScriptedEvent::Body FinishesOnRun(int n) {
    return [n](ScriptedEvent& e) {
        if (e.nRuns >= n) return e.Finish(-1);
        e.PassMilestone(e.nRuns);
        return e.Block(-1);
    };
}

} // namespace

using Loop = EngineTest;

TEST_F(Loop, TheRunReturnsTheStatusOfTheLastEventAndAFailureAddsTheID) {
    struct Row {
        const char* name;
        ScriptedEvent::Body first;
        ScriptedEvent::Body second;
        short result;
        short last;
        const char* error;
    };
    const std::vector<Row> rows = {
        {"finish then fail", Finishes(), [](ScriptedEvent& e) {
             e.SetErrorMessage("B failed");
             return e.Fail(-1);
         }, 1, 1, "B failed\r\nT1"},
        {"fail then finish", [](ScriptedEvent& e) {
             e.SetErrorMessage("A failed");
             return e.Fail(-1);
         }, Finishes(), 2, 2, "A failed"},
        {"integer thrown", Finishes(), [](ScriptedEvent&) -> short { throw 7; }, 1, 1, "\r\nT1"},
        {"unknown result", Finishes(), [](ScriptedEvent&) -> short { return 42; }, 2, 42, ""},
        {"ID already named", Finishes(), [](ScriptedEvent& e) {
             e.SetErrorMessage("stopped in\r\nT1");
             return e.Fail(-1);
         }, 1, 1, "stopped in\r\nT1"},
        {"ID only inside a word", Finishes(), [](ScriptedEvent& e) {
             e.SetErrorMessage("T10 broke");
             return e.Fail(-1);
         }, 1, 1, "T10 broke\r\nT1"},
    };
    for (const Row& r : rows) {
        Ref<ScriptedEvent> a = MakeEvent("A", r.first);
        Ref<ScriptedEvent> b = MakeEvent("B", r.second);
        Queue({a.get(), b.get()});
        short before = task->_get_nTransaction();
        EXPECT_EQ(task->Execute(), r.result) << r.name;
        EXPECT_EQ(task->LastReturn(), r.last) << r.name;
        EXPECT_EQ(ErrorText(), r.error) << r.name;
        EXPECT_EQ(a->nRuns, 1) << r.name;
        EXPECT_EQ(b->nRuns, 1) << r.name;
        EXPECT_EQ(task->GetQueueCount(), 0) << r.name;
        EXPECT_EQ(task->_get_nTransaction(), before + 3) << r.name;   // two events and the end
    }
}

TEST_F(Loop, FinishThenFailLeavesTheFailureAsLastReturn) {
    Ref<ScriptedEvent> a = MakeEvent("A", Finishes());
    Ref<ScriptedEvent> b = MakeEvent("B", Fails());
    Queue({a.get(), b.get()});
    EXPECT_EQ(task->Execute(), 1);
    EXPECT_EQ(task->LastReturn(), 1);
    EXPECT_EQ(task->RunStatus(), 1);
    const std::string err = ErrorText();
    ASSERT_GE(err.size(), 4u);
    EXPECT_EQ(err.substr(err.size() - 4), "\r\nT1");
}

TEST_F(Loop, RunsThatDoNothing) {
    // An empty queue: failure, with the ID in the error text.
    task->_set_strError("old text");
    EXPECT_EQ(task->Execute(), 1);
    EXPECT_EQ(ErrorText(), "\r\nT1");

    // No case: a message, and nothing changes.
    Ref<KorTask> noCase(new KorTask);
    noCase->_set_pitTied2(item);
    noCase->_set_strError("kept");
    EXPECT_EQ(noCase->Execute(), 1);
    EXPECT_TRUE(reports.Has("KorTask::Execute: No case"));
    EXPECT_STREQ(noCase->_get_strError(nullptr), "kept");

    // No tied item.
    task->_set_pitTied2(nullptr);
    EXPECT_EQ(task->Execute(), 1);
    EXPECT_TRUE(reports.Has("KorTask::Execute: No item (using selected)"));
}

TEST_F(Loop, APauseEndsTheRunAndTheNextRunResumesTheEvent) {
    Ref<ScriptedEvent> a = MakeEvent("A", [](ScriptedEvent& e) { return e.nRuns == 1 ? e.Pause(1) : e.Finish(2); });
    Ref<ScriptedEvent> b = MakeEvent("B", Finishes());
    Queue({a.get(), b.get()});
    task->_set_strError("untouched");
    short before = task->_get_nTransaction();
    EXPECT_EQ(task->Execute(), 5);
    EXPECT_EQ(task->_get_nTransaction(), before + 2);
    EXPECT_EQ(task->Executing(), 0);
    EXPECT_EQ(ErrorText(), "");   // cleared at the start, no ID added for a pause
    EXPECT_EQ(task->GetQueueCount(), 2);
    EXPECT_EQ(task->AlreadyQueued(a.get()), 1);
    EXPECT_EQ(b->nRuns, 0);

    EXPECT_EQ(task->Execute(), 2);   // B, then A again
    EXPECT_EQ(a->nRuns, 2);
    EXPECT_EQ(b->nRuns, 1);
    EXPECT_EQ(a->_get_nRefCount(), 2);   // requeuing took no extra reference
}

TEST_F(Loop, ABreakEndsTheRunAndDropsTheEvent) {
    Ref<ScriptedEvent> a = MakeEvent("A", [](ScriptedEvent& e) { return e.Break(-1); });
    Ref<ScriptedEvent> b = MakeEvent("B", Finishes());
    Queue({a.get(), b.get()});
    EXPECT_EQ(task->Execute(), 201);
    EXPECT_EQ(ErrorText(), "\r\nT1");
    EXPECT_EQ(task->GetQueueCount(), 1);
    EXPECT_EQ(task->AlreadyQueued(b.get()), 1);
    EXPECT_EQ(b->nRuns, 0);
}

TEST_F(Loop, BlockedEventsGoRoundUntilTheyCanFinish) {
    bool bDone = false;
    Ref<ScriptedEvent> a = MakeEvent("A", [&bDone](ScriptedEvent& e) { return bDone ? e.Finish(-1) : e.Block(-1); });
    Ref<ScriptedEvent> b = MakeEvent("B", FinishesOnRun(4));
    Ref<ScriptedEvent> last = MakeEvent("C", [&bDone](ScriptedEvent& e) {
        bDone = true;
        return e.Finish(-1);
    });
    // A waits for C, which Q queues once B has finished; B and Q progress on every block, while
    // A blocks at the same milestone again and again.
    Ref<ScriptedEvent> queuer = MakeEvent("Q", [&](ScriptedEvent& e) {
        if (b->_get_nStatus() != 2) {
            e.PassMilestone(e.nRuns);
            return e.Block(-1);
        }
        e.QueueEvent(last.get(), 1);
        return e.Finish(-1);
    });
    Queue({a.get(), b.get(), queuer.get()});
    EXPECT_EQ(task->Execute(), 2);
    EXPECT_EQ(b->nRuns, 4);
    EXPECT_EQ(queuer->nRuns, 4);
    EXPECT_EQ(last->nRuns, 1);
    EXPECT_EQ(a->nRuns, 6);   // four rounds, once more before C, once after
    EXPECT_EQ(task->GetQueueCount(), 0);
    EXPECT_EQ(ErrorText(), "");
}

TEST_F(Loop, ARunWhoseEventsOnlyBlockWithoutProgressEndsStuck) {
    Ref<ScriptedEvent> a = MakeEvent("A", BlocksForever());
    Ref<ScriptedEvent> b = MakeEvent("B", FinishesOnRun(3));   // progresses twice, then finishes
    Ref<ScriptedEvent> d = MakeEvent("D", BlocksForever());
    Queue({a.get(), b.get(), d.get()});
    EXPECT_EQ(task->Execute(), 4);
    EXPECT_EQ(b->nRuns, 3);
    // B's progress kept the run going; once B had finished, one round of A and D blocking
    // without progress ended it.
    EXPECT_EQ(a->nRuns, 4);
    EXPECT_EQ(d->nRuns, 3);
    EXPECT_EQ(task->BlockedInARow(), 2);
    EXPECT_EQ(task->GetQueueCount(), 2);   // the blocked events stay queued for a later run
    EXPECT_EQ(task->QueueStuck(), 1);
    EXPECT_EQ(ErrorText(), "Queue stuck: every queued event is blocked\r\nT1");

    // A later run tries them again: one that can go on now does.
    Ref<ScriptedEvent> single = MakeEvent("S", BlocksForever());
    task->ClearQueue();
    task->QueueEvent(single.get(), 1);
    EXPECT_EQ(task->Execute(), 4);
    EXPECT_EQ(single->nRuns, 2);   // 3 (first block), then 4
}

TEST_F(Loop, AnExecuteFromInsideItsOwnRunIsRefused) {
    short inner = 0;
    long bottomSeen = 0;
    Ref<ScriptedEvent> a = MakeEvent("A", [&](ScriptedEvent& e) {
        inner = task->Execute();
        bottomSeen = KorTask::_get_ptskBottom() == task.get();
        return e.Finish(-1);
    });
    Ref<ScriptedEvent> b = MakeEvent("B", Finishes());
    Queue({a.get(), b.get()});
    EXPECT_EQ(task->Execute(), 2);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(bottomSeen, 1);
    EXPECT_EQ(b->nRuns, 1);   // the refused call ran nothing
}

TEST_F(Loop, NestedRunsSetTheBottomTaskAndStackTheirEvents) {
    Ref<TestTask> inner = MakeTask("T2");
    inner->_set_ptskEnclosing(task.get());
    inner->_set_bInStepMode(1, 1);
    struct Seen {
        KorTask* bottom = nullptr;
        long depth = 0;
        KorEvent* outerEntry = nullptr;
        long qsize = 0;
        long status = 0;
        long lastReturn = 0;
    } seen;
    Ref<ScriptedEvent> deep = MakeEvent("Deep", [&](ScriptedEvent& e) {
        seen.bottom = KorTask::_get_ptskBottom();
        seen.depth = KorTask::_get_stkEvents().Size();
        seen.outerEntry = KorTask::_get_stkEvents().Peek(1);
        // Progress as the host sees it through the outer task: the inner one, in step mode.
        seen.qsize = task->_get_QSize();
        seen.status = task->_get_Status();
        seen.lastReturn = task->_get_nLastEventReturn();
        return e.Finish(-1);
    });
    Ref<ScriptedEvent> later = MakeEvent("Later", Finishes());
    short innerResult = 0;
    Ref<ScriptedEvent> outer = MakeEvent("Outer", [&](ScriptedEvent& e) {
        inner->QueueEvent(deep.get(), 1);
        inner->QueueEvent(later.get(), 1);
        innerResult = inner->Execute();
        EXPECT_EQ(KorTask::_get_ptskBottom(), task.get());
        return e.Finish(-1);
    });
    Queue({outer.get()});
    EXPECT_EQ(task->Execute(), 2);
    EXPECT_EQ(innerResult, 2);
    EXPECT_EQ(seen.bottom, inner.get());
    EXPECT_EQ(seen.depth, 2);
    EXPECT_EQ(seen.outerEntry, outer.get());
    EXPECT_EQ(seen.qsize, 1);
    EXPECT_EQ(seen.status, 2);
    EXPECT_EQ(seen.lastReturn, 0);   // nothing returned yet since the first queuing

    // Outside a run the readers read the task asked; outside step mode they read -1.
    EXPECT_EQ(task->_get_Status(), -1);
    EXPECT_EQ(task->_get_OldQSize(), -1);
    EXPECT_EQ(task->_get_nFailCount(), -1);
    EXPECT_EQ(task->_get_nLastEventReturn(), -1);
    EXPECT_EQ(task->_get_QFailsTillStuck(), 5);
    EXPECT_EQ(inner->_get_Status(), 2);
    EXPECT_EQ(inner->_get_OldQSize(), 1);   // the queue held one event when the last one finished
    EXPECT_EQ(inner->_get_nLastEventReturn(), 2);
}

TEST_F(Loop, OtherExceptionsPassThroughWithTheRunStateRestored) {
    Ref<KorTask> outerBottom(new KorTask);
    KorTask::_set_ptskBottom(outerBottom.get());
    Ref<ScriptedEvent> a = MakeEvent("A", [](ScriptedEvent&) -> short { throw Exception(7, "bad input"); });
    Ref<ScriptedEvent> b = MakeEvent("B", Finishes());
    Queue({a.get(), b.get()});
    EXPECT_THROW(task->Execute(), Exception);
    EXPECT_EQ(KorTask::_get_ptskBottom(), outerBottom.get());
    EXPECT_EQ(KorTask::_get_stkEvents().Size(), 0);
    EXPECT_EQ(task->Executing(), 0);
    task->SetAsPrimaryTask();
    EXPECT_EQ(KorTask::_get_ptskBottom(), nullptr);

    // The thrown-on event is gone; the rest of the queue runs on the next call.
    EXPECT_EQ(task->GetQueueCount(), 1);
    EXPECT_EQ(task->Execute(), 2);
}

TEST_F(Loop, ExecuteTaskTurnsWhatIsThrownIntoAnExitCode) {
    EXPECT_EQ(TestTask::ExecuteTask(nullptr), 1);
    Ref<ScriptedEvent> ok = MakeEvent("Ok", Finishes());
    Queue({ok.get()});
    EXPECT_EQ(TestTask::ExecuteTask(static_cast<KorTask*>(task.get())), 2);

    Ref<ScriptedEvent> bad = MakeEvent("Bad", [](ScriptedEvent&) -> short { throw Exception(7); });
    Queue({bad.get()});
    EXPECT_EQ(TestTask::ExecuteTask(static_cast<KorTask*>(task.get())), 5007);
    Ref<ScriptedEvent> odd = MakeEvent("Odd", [](ScriptedEvent&) -> short { throw std::runtime_error("x"); });
    Queue({odd.get()});
    EXPECT_EQ(TestTask::ExecuteTask(static_cast<KorTask*>(task.get())), 1);
}

TEST_F(Loop, AFullEventStackLetsAnEventRunUnrecorded) {
    auto& stack = KorTask::_get_stkEvents();
    Ref<KorEvent> filler(new KorEvent);
    while (stack.Push(filler.get())) {
    }
    ASSERT_EQ(stack.Size(), kEventStackCapacity);
    KorEvent* topSeen = nullptr;
    Ref<ScriptedEvent> a = MakeEvent("A", [&](ScriptedEvent& e) {
        topSeen = stack.Top();
        return e.Finish(-1);
    });
    Queue({a.get()});
    EXPECT_EQ(task->Execute(), 2);
    EXPECT_EQ(a->nRuns, 1);
    EXPECT_EQ(topSeen, filler.get());
    EXPECT_EQ(stack.Size(), kEventStackCapacity);
    while (stack.Pop()) {
    }
}

TEST_F(Loop, ClearingTheQueueFromInsideARunEndsItCleanly) {
    int destroyed = 0;
    Ref<ScriptedEvent> a = MakeEvent("A", [this](ScriptedEvent& e) {
        task->ClearQueue();
        return e.Finish(-1);
    });
    Queue({a.get()});
    task->QueueEvent(new ScriptedEvent("Dropped", Finishes(), &destroyed), 1);
    task->QueueEvent(a.get(), 1);   // A is queued a second time: it is discarded while it runs
    EXPECT_EQ(task->Execute(), 2);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(a->nRuns, 1);
    EXPECT_EQ(a->_get_nRefCount(), 1);
}

// ---- Step

TEST_F(Loop, StepGivesUpOnABlockedEventWhenEveryQueuedEventBlockedInARow) {
    Ref<ScriptedEvent> a = MakeEvent("A", BlocksForever());
    Ref<ScriptedEvent> b = MakeEvent("B", BlocksForever());
    Queue({a.get(), b.get()});
    EXPECT_EQ(task->Step(0), 3);
    EXPECT_EQ(task->GetQueueCount(), 2);
    EXPECT_EQ(task->AlreadyQueued(a.get()), 1);
    EXPECT_EQ(task->Step(0), 1);
    EXPECT_EQ(task->GetQueueCount(), 1);
    EXPECT_EQ(task->AlreadyQueued(b.get()), 0);
    EXPECT_EQ(task->LastReturn(), 3);   // what the event said; the status says given up

    // Any other result starts the count again.
    Ref<ScriptedEvent> f = MakeEvent("F", Finishes());
    Queue({f.get()});
    EXPECT_EQ(task->Step(0), 1);   // A: its third block in a row
    EXPECT_EQ(task->Step(0), 2);   // F
    EXPECT_EQ(task->BlockedInARow(), 0);
    EXPECT_EQ(task->Step(0), 2);   // an empty queue
    EXPECT_EQ(task->GetQueueCount(), 0);
}

TEST_F(Loop, StepRunsOneEventPerCallWithTheResultsOfTheLoop) {
    Ref<ScriptedEvent> a = MakeEvent("A", [](ScriptedEvent& e) { return e.nRuns == 1 ? e.Pause(-1) : e.Finish(-1); });
    Ref<ScriptedEvent> b = MakeEvent("B", [](ScriptedEvent&) -> short { throw 3; });
    Ref<ScriptedEvent> d = MakeEvent("D", [](ScriptedEvent& e) { return e.Break(-1); });
    Queue({a.get(), b.get(), d.get()});
    task->_set_strError("left alone");
    EXPECT_EQ(task->Step(0), 5);
    EXPECT_EQ(task->Step(0), 1);     // B threw an integer
    EXPECT_EQ(task->Step(0), 201);
    EXPECT_EQ(task->Step(0), 2);     // A again
    EXPECT_EQ(task->GetQueueCount(), 0);
    EXPECT_EQ(ErrorText(), "left alone");
    EXPECT_EQ(KorTask::_get_ptskBottom(), nullptr);
    EXPECT_EQ(task->Executing(), 0);
}

TEST_F(Loop, StepHandsTheStepFlagToTheEventAndToTheBottomTask) {
    short flagSeen = -1;
    Ref<ScriptedEvent> a = MakeEvent("A", [&flagSeen](ScriptedEvent& e) {
        flagSeen = e._get_bInStepMode();
        return e.Finish(-1);
    });
    Queue({a.get()});
    EXPECT_EQ(task->Step(1), 2);   // a stepped event that runs no nested task runs to its end
    EXPECT_EQ(flagSeen, 1);
    EXPECT_EQ(task->StepEvents(), 1);

    // With another task at the bottom, the step flag goes to that task.
    task->_set_bInStepMode(0, 0);
    EXPECT_EQ(task->StepEvents(), 0);
    Ref<TestTask> inner = MakeTask("T2");
    Ref<ScriptedEvent> probe = MakeEvent("Probe", [&](ScriptedEvent& e) {
        task->_set_bInStepMode(1, 0);
        return e.Finish(-1);
    });
    inner->QueueEvent(probe.get(), 1);
    EXPECT_EQ(inner->Execute(), 2);
    EXPECT_EQ(inner->StepEvents(), 1);
    EXPECT_EQ(task->StepEvents(), 0);
}

TEST_F(Loop, StepLogsAndRethrowsOtherExceptions) {
    Ref<ScriptedEvent> a = MakeEvent("A", [](ScriptedEvent&) -> short { throw Exception(12, "no pump"); });
    Queue({a.get()});
    EXPECT_THROW(task->Step(0), Exception);
    EXPECT_TRUE(reports.Has("Exception in KorTask::Step"));
    EXPECT_TRUE(reports.Has("error 12: no pump"));
    EXPECT_EQ(KorTask::_get_stkEvents().Size(), 0);
    EXPECT_EQ(task->Executing(), 0);
}

TEST_F(Loop, ResetAndInitializeInStepModeEmptyTheQueue) {
    Ref<ScriptedEvent> a = MakeEvent("A", Finishes());
    Queue({a.get()});
    EXPECT_EQ(task->Reset(), 1);
    EXPECT_EQ(task->GetQueueCount(), 1);   // outside step mode the queue stays
    task->_set_bInStepMode(1, 1);
    EXPECT_EQ(task->IsInStepMode(), 1);
    EXPECT_EQ(task->Reset(), 1);
    EXPECT_EQ(task->GetQueueCount(), 0);
    EXPECT_EQ(task->_get_nLastEventReturn(), 2);
    EXPECT_EQ(task->LastEvent(), nullptr);

    Queue({a.get()});
    task->Initialize(a.get());   // the start event is queued after the queue was emptied
    EXPECT_EQ(task->GetQueueCount(), 1);
    task->Uninitialize();
    task->_set_bInStepMode(0, 1);
    EXPECT_EQ(task->IsInStepMode(), 0);
}
