// Step mode: stepped events run their bodies on worker threads, nested runs pause before each of
// their events and the host steps them on, exit codes and exceptions cross back to the waiting
// thread, and a paused task can be destroyed or cleared without leaving a worker behind.
#include "StepTestSupport.h"

#include <korvane/Exception.h>

#include <stdexcept>

namespace exec_test {
namespace {

TEST_F(SteppedRun, AnEventWithoutNestedRunEndsInOneStepOnAWorker) {
    struct Seen {
        KorEvent* top = nullptr;
        void* pause0 = nullptr;
        void* pause1 = nullptr;
    } seen;
    Ref<StepEvent> a = MakeStepEvent("A", [&seen](ScriptedEvent& e) {
        seen.top = e._get_pevtTop();
        seen.pause0 = e._get_hevtPause0();
        seen.pause1 = e._get_hevtPause1();
        return e.Finish(-1);
    });
    task->QueueEvent(a.get(), 1);
    EXPECT_EQ(task->Step(1), 2);
    EXPECT_NE(a->thread, std::this_thread::get_id());
    EXPECT_EQ(a->nRuns, 1);
    // The pause events lived exactly as long as the call.
    EXPECT_EQ(seen.top, a.get());
    EXPECT_NE(seen.pause0, nullptr);
    EXPECT_NE(seen.pause1, nullptr);
    EXPECT_NE(seen.pause0, seen.pause1);
    EXPECT_EQ(a->_get_pevtTop(), nullptr);
    EXPECT_EQ(a->_get_hevtPause0(), nullptr);
    EXPECT_EQ(a->_get_hevtPause1(), nullptr);
    EXPECT_EQ(a->_get_bChildWaiting(), 0);
    EXPECT_EQ(a->_get_nWorkerExitCode(), 2);
    EXPECT_EQ(a->_get_nRefCount(), 2);   // the worker's reference went back
}

TEST_F(SteppedRun, TheHostStepsANestedRunEventByEvent) {
    struct Seen {
        std::thread::id thread;
        KorEvent* top = nullptr;
        void* pause0 = nullptr;
    } seen;
    Ref<StepEvent> n1 = Nested("n1");
    Ref<StepEvent> n2 = MakeStepEvent("n2", [&](ScriptedEvent& e) {
        trace.push_back("n2");
        seen.top = e._get_pevtTop();
        seen.pause0 = e._get_hevtPause0();
        return e.Finish(-1);
    });
    Ref<StepEvent> n3 = Nested("n3");
    StepEvent* top = QueueTop({n1, n2, n3});

    // The nested run pauses before its first event.
    EXPECT_EQ(task->Step(1), 5);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(top->_get_bChildWaiting(), 1);
    EXPECT_EQ(task->GetQueueCount(), 1);   // Top went back into the queue
    EXPECT_EQ(KorTask::_get_ptskBottom(), inner.get());
    void* topPause0 = top->_get_hevtPause0();
    EXPECT_NE(topPause0, nullptr);
    EXPECT_EQ(top->_get_pevtTop(), top);
    // A parked event keeps its step flag and top event; the step flag of the host goes to the
    // nested task, which is the bottom task now.
    top->_set_bInStepMode(0);
    top->_set_pevtTop(nullptr);
    EXPECT_EQ(top->_get_bInStepMode(), 1);
    EXPECT_EQ(top->_get_pevtTop(), top);
    EXPECT_EQ(inner->StepEvents(), 0);
    task->_set_bInStepMode(1, 0);
    EXPECT_EQ(inner->StepEvents(), 1);

    // Stepping over: n1 runs on Top's worker, and the run pauses before n2.
    EXPECT_EQ(task->Step(0), 5);
    EXPECT_EQ(trace, (std::vector<std::string>{"n1"}));
    EXPECT_EQ(n1->thread, top->thread);
    EXPECT_NE(top->thread, std::this_thread::get_id());

    // Stepping into: n2 runs on a worker of its own and shares Top's pause events.
    EXPECT_EQ(task->Step(1), 5);
    EXPECT_EQ(trace, (std::vector<std::string>{"n1", "n2"}));
    EXPECT_NE(n2->thread, top->thread);
    EXPECT_NE(n2->thread, std::this_thread::get_id());
    EXPECT_EQ(seen.top, top);
    EXPECT_EQ(seen.pause0, topPause0);
    EXPECT_EQ(n2->_get_hevtPause0(), nullptr);   // a nested event forgets the handles it borrowed
    EXPECT_EQ(top->_get_hevtPause0(), topPause0);

    // The last step lets the body end: its result is the event's result.
    EXPECT_EQ(task->Step(1), 2);
    EXPECT_EQ(trace, (std::vector<std::string>{"n1", "n2", "n3"}));
    EXPECT_EQ(innerResult, 2);
    EXPECT_TRUE(bodyEnded);
    EXPECT_EQ(top->nRuns, 1);
    EXPECT_EQ(top->_get_bChildWaiting(), 0);
    EXPECT_EQ(top->_get_pevtTop(), nullptr);
    EXPECT_EQ(top->_get_hevtPause0(), nullptr);
    EXPECT_EQ(top->_get_nWorkerExitCode(), 2);
    EXPECT_EQ(task->GetQueueCount(), 0);
    EXPECT_EQ(KorTask::_get_ptskBottom(), nullptr);
}

TEST_F(SteppedRun, ExecuteEndsAtEachPauseAndTheResumedRunIsTheBottomTaskAgain) {
    std::vector<KorTask*> bottoms;
    auto recordBottom = [&](const char* name) {
        return MakeStepEvent(name, [&, name](ScriptedEvent& e) {
            trace.push_back(name);
            bottoms.push_back(KorTask::_get_ptskBottom());
            return e.Finish(-1);
        });
    };
    StepEvent* top = QueueTop({recordBottom("n1"), recordBottom("n2")});
    task->_set_bInStepMode(1, 0);   // events of T1 run stepped

    EXPECT_EQ(task->Execute(), 5);
    EXPECT_EQ(KorTask::_get_ptskBottom(), nullptr);   // Execute gives the bottom task back
    EXPECT_EQ(task->Execute(), 5);
    EXPECT_EQ(KorTask::_get_ptskBottom(), nullptr);
    EXPECT_EQ(task->Execute(), 2);
    EXPECT_EQ(trace, (std::vector<std::string>{"n1", "n2"}));
    EXPECT_EQ(bottoms, (std::vector<KorTask*>{inner.get(), inner.get()}));
    EXPECT_EQ(top->nRuns, 1);
    EXPECT_EQ(ErrorText(), "");
}

// The host gives up a paused run: every nested run is broken off at its next pause, the bodies
// run to their ends, and no worker, stack entry, bottom task or reference is left behind.
TEST_F(SteppedRun, DestroyingOrClearingAPausedTaskEndsItsWorkers) {
    enum class Way { Destroy, Clear, DestroyTwoWorkersDeep };
    for (Way way : {Way::Destroy, Way::Clear, Way::DestroyTwoWorkersDeep}) {
        SCOPED_TRACE(static_cast<int>(way));
        if (!task) {
            task = MakeTask("T1");
            inner->_set_ptskEnclosing(task.get());
        }
        trace.clear();
        bodyEnded = false;
        innerResult = 0;
        int destroyed = 0;
        short deepResult = 0;
        Ref<TestTask> deepTask = MakeTask("T3");
        Ref<StepEvent> deepEvent = Nested("deep");
        Ref<StepEvent> n1 = MakeStepEvent("n1", [&](ScriptedEvent& e) {
            trace.push_back("n1");
            if (way == Way::DestroyTwoWorkersDeep) {
                deepTask->_set_pevtTop(e._get_pevtTop());
                deepTask->_set_bInStepMode(1, 1);
                deepTask->QueueEvent(deepEvent.get(), 1);
                deepResult = deepTask->Execute();
            }
            return e.Finish(-1);
        });
        Ref<StepEvent> n2 = Nested("n2");
        StepEvent* top = QueueTop({n1, n2}, &destroyed);

        EXPECT_EQ(task->Step(1), 5);   // before n1
        // Stepping into n1: two workers deep, the run pauses before "deep"; otherwise before n2.
        EXPECT_EQ(task->Step(way == Way::DestroyTwoWorkersDeep ? 1 : 0), 5);
        EXPECT_EQ(trace, (std::vector<std::string>{"n1"}));
        EXPECT_EQ(top->_get_bChildWaiting(), 1);

        if (way == Way::Clear) {
            task->ClearQueue();
            EXPECT_EQ(task->GetQueueCount(), 0);
        } else {
            task.reset();
        }
        EXPECT_EQ(destroyed, 1);   // Top was held by the task alone
        EXPECT_TRUE(bodyEnded);
        EXPECT_EQ(innerResult, 201);   // broken off at its next pause
        EXPECT_EQ(n2->nRuns, 0);
        EXPECT_EQ(deepEvent->nRuns, 0);
        if (way == Way::DestroyTwoWorkersDeep) {
            EXPECT_EQ(deepResult, 201);
        }
        EXPECT_EQ(KorTask::_get_ptskBottom(), nullptr);
        EXPECT_EQ(KorTask::_get_stkEvents().Size(), 0);
        EXPECT_EQ(n1->_get_nRefCount(), 3);   // this test, the fixture and the nested task; no worker
        inner->ClearKorEvents();
    }
}

// How a worker's end reaches the waiting thread: the body's result, or the exception it threw.
// A thrown number or Exception gives the exit code 5000 + n cut to 16 bits and reaches the caller
// as an Exception with that number, even where 5000 + n does not stay at 5000 or above in 16 bits.
TEST_F(SteppedRun, TheWorkersEndReachesTheCallerAsResultOrException) {
    struct Case {
        const char* what;
        std::function<short(ScriptedEvent&)> body;
        int exitCode;
        bool throwsException;
        short result;   // the result, or the number of the Exception
    };
    const Case cases[] = {
        {"finish", [](ScriptedEvent& e) { return e.Finish(-1); }, 2, false, 2},
        {"negative result", [](ScriptedEvent&) -> short { return -3; }, -3, false, -3},
        {"result above 5000", [](ScriptedEvent&) -> short { return 5005; }, 5005, false, 5005},
        {"int 7", [](ScriptedEvent&) -> short { throw 7; }, 5007, true, 7},
        {"short -12", [](ScriptedEvent&) -> short { throw static_cast<short>(-12); }, 4988, true, -12},
        {"long 40000", [](ScriptedEvent&) -> short { throw 40000L; }, 45000 - 65536, true,
         static_cast<short>(40000 - 65536)},
        {"Exception 12", [](ScriptedEvent&) -> short { throw Exception(12, "no pump"); }, 5012, true, 12},
        {"Exception 30000", [](ScriptedEvent&) -> short { throw Exception(30000); }, 35000 - 65536, true, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ref<StepEvent> e = MakeStepEvent("E", c.body);
        e->_set_bInStepMode(1);
        if (c.throwsException) {
            try {
                e->ExecuteEvent();
                ADD_FAILURE() << "no exception";
            } catch (const Exception& ex) {
                EXPECT_EQ(ex._get_nException(), c.result);
                if (c.result == 12) {
                    EXPECT_EQ(ex._get_strText(), "no pump");   // the Exception itself
                }
            }
        } else {
            EXPECT_EQ(e->ExecuteEvent(), c.result);
        }
        EXPECT_EQ(e->_get_nWorkerExitCode(), c.exitCode);
        EXPECT_NE(e->thread, std::this_thread::get_id());
        EXPECT_EQ(e->_get_nRefCount(), 1);
    }

    // Anything else thrown passes on unchanged, as it does from a body run without stepping.
    Ref<StepEvent> odd = MakeStepEvent("Odd", [](ScriptedEvent&) -> short { throw std::runtime_error("odd"); });
    odd->_set_bInStepMode(1);
    EXPECT_THROW(odd->ExecuteEvent(), std::runtime_error);
    EXPECT_EQ(odd->_get_nWorkerExitCode(), -1);
}

TEST_F(SteppedRun, AnExceptionThrownTwoWorkersDownReachesTheHostsStep) {
    Ref<StepEvent> n1 = MakeStepEvent("n1", [](ScriptedEvent&) -> short { throw 7; });
    StepEvent* top = QueueTop({n1});
    EXPECT_EQ(task->Step(1), 5);
    // n1 runs stepped on its own worker; the Exception crosses both workers to the host.
    try {
        task->Step(1);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& ex) {
        EXPECT_EQ(ex._get_nException(), 7);
    }
    EXPECT_TRUE(reports.Has("Exception in KorTask::Step"));
    EXPECT_EQ(n1->_get_nWorkerExitCode(), 5007);
    EXPECT_EQ(top->_get_nWorkerExitCode(), 5007);
    EXPECT_FALSE(bodyEnded);
    EXPECT_EQ(KorTask::_get_ptskBottom(), nullptr);
    EXPECT_EQ(KorTask::_get_stkEvents().Size(), 0);
}

TEST_F(SteppedRun, TheWorkerReportsInTheContextsOfTheEventAndOfTheWaitingThread) {
    Ref<StepEvent> a = MakeStepEvent("Ctx", [](ScriptedEvent& e) {
        Exceptions::_get_gexeptnsThe().Comment("test", 1, "from the worker");
        return e.Finish(-1);
    });
    task->QueueEvent(a.get(), 1);
    {
        ExceptionContext host("host");
        EXPECT_EQ(task->Step(1), 2);
    }
    ASSERT_EQ(reports.entries.size(), 1u);
    EXPECT_EQ(reports.entries[0].text, "from the worker");
    EXPECT_EQ(reports.entries[0].context, "host / (ID: T1)Ctx");
}

// Step mode switched off while the worker is parked (a derived event may change its own flag):
// the worker runs the rest of the body without pausing and its result is the event's result;
// the body does not run a second time.
TEST_F(SteppedRun, AParkedEventWhoseStepFlagWentOffRunsItsWorkerToTheEnd) {
    StepEvent* top = QueueTop({Nested("n1"), Nested("n2")});
    EXPECT_EQ(task->Step(1), 5);
    top->ForceStepFlag(0);
    EXPECT_EQ(task->Step(0), 2);
    EXPECT_EQ(trace, (std::vector<std::string>{"n1", "n2"}));
    EXPECT_EQ(innerResult, 2);
    EXPECT_EQ(top->nRuns, 1);
    EXPECT_EQ(top->_get_bChildWaiting(), 0);
    EXPECT_EQ(top->_get_hevtPause0(), nullptr);
}

TEST_F(SteppedRun, AParkedEventWithoutWorkerIsReported) {
    struct Case {
        short flag;
        int line;
        short result;   // 1: nothing to resume; otherwise the body ran here
    };
    for (const Case& c : {Case{1, 361, 1}, Case{0, 312, 2}}) {
        SCOPED_TRACE(c.line);
        reports.entries.clear();
        Ref<StepEvent> e = MakeStepEvent("E", Finishes());
        e->_set_bInStepMode(c.flag);
        e->Park(1);
        EXPECT_EQ(e->ExecuteEvent(), c.result);
        EXPECT_EQ(e->_get_bChildWaiting(), 0);
        EXPECT_EQ(e->nRuns, c.flag ? 0 : 1);
        ASSERT_EQ(reports.entries.size(), 1u);
        EXPECT_EQ(reports.entries[0].kind, DiagnosticKind::Assert);
        EXPECT_EQ(reports.entries[0].source, "korevent");
        EXPECT_EQ(reports.entries[0].line, c.line);
        EXPECT_EQ(reports.entries[0].text, "hthrdChild");
    }
}

// A nested task in step mode pauses only for a top event that runs stepped, and only on that
// event's workers: anywhere else nobody would let it go on.
TEST_F(SteppedRun, ANestedRunPausesOnlyWhereSomebodyWaitsForIt) {
    Ref<StepEvent> n1 = Nested("n1");
    Ref<StepEvent> unstepped = MakeStepEvent("Unstepped", [&](ScriptedEvent& e) {
        inner->_set_pevtTop(&e);   // the running event itself, which has no pause events
        inner->_set_bInStepMode(1, 1);
        inner->QueueEvent(n1.get(), 1);
        innerResult = inner->Execute();
        return e.Finish(-1);
    });
    task->QueueEvent(unstepped.get(), 1);
    EXPECT_EQ(task->Step(0), 2);
    EXPECT_EQ(innerResult, 2);
    EXPECT_EQ(trace, (std::vector<std::string>{"n1"}));

    // A run on the host's thread whose top event is parked elsewhere.
    trace.clear();
    StepEvent* top = QueueTop({Nested("n2")});
    EXPECT_EQ(task->Step(1), 5);
    Ref<TestTask> other = MakeTask("T4");
    other->_set_pevtTop(top);
    other->_set_bInStepMode(1, 1);
    other->QueueEvent(Nested("n3").get(), 1);
    EXPECT_EQ(other->Execute(), 2);
    EXPECT_EQ(trace, (std::vector<std::string>{"n3"}));
    EXPECT_EQ(task->Step(1), 2);
    EXPECT_EQ(trace, (std::vector<std::string>{"n3", "n2"}));
}

} // namespace
} // namespace exec_test
