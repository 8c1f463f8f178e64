#include "exec/internal/SyncEvent.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace korvane;

TEST(SyncEvent, AutoResetLetsOneWaitThroughPerSignal) {
    SyncEvent autoEvent;
    SyncEvent manual(true);
    autoEvent.Set();   // kept until somebody waits
    EXPECT_EQ(autoEvent.IsSet(), 1);
    autoEvent.Wait();
    EXPECT_EQ(autoEvent.IsSet(), 0);
    manual.Set();
    manual.Wait();
    EXPECT_EQ(manual.IsSet(), 1);   // manual reset stays signalled
    SyncEvent* both[] = {&autoEvent, &manual};
    EXPECT_EQ(SyncEvent::WaitAny(both, 2), 1);
    autoEvent.Set();
    EXPECT_EQ(SyncEvent::WaitAny(both, 2), 0);   // lowest index first; its signal is taken
    EXPECT_EQ(autoEvent.IsSet(), 0);
    manual.Reset();
    EXPECT_EQ(manual.IsSet(), 0);
    EXPECT_EQ(SyncEvent::WaitAny(nullptr, 0), -1);
}

// The step-mode hand-over: the worker pauses by signalling the first event and waits on the
// second; the caller waits for the worker's end or its pause, whichever comes first.
TEST(WorkerThread, PausesAndResumesUntilTheBodyEnds) {
    SyncEvent pause0, pause1;
    std::vector<int> trace;   // written by one thread at a time, ordered by the events
    WorkerThread worker;
    ASSERT_EQ(worker.Start([&]() {
        for (int step = 1; step <= 2; ++step) {
            trace.push_back(step);
            pause0.Set();
            pause1.Wait();
        }
        trace.push_back(3);
        return 201;
    }), 1);
    EXPECT_EQ(worker.Start([]() { return 0; }), 0);   // one body per worker
    SyncEvent* wait[] = {&worker.Ended(), &pause0};
    int pauses = 0;
    while (SyncEvent::WaitAny(wait, 2) == 1) {
        ++pauses;
        EXPECT_EQ(static_cast<int>(trace.size()), pauses);
        pause1.Set();
    }
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(worker.Join(), 201);
    EXPECT_EQ(worker.ExitCode(), 201);
    EXPECT_EQ(trace, (std::vector<int>{1, 2, 3}));
}

TEST(WorkerThread, NoExceptionLeavesTheThread) {
    WorkerThread worker;
    ASSERT_EQ(worker.Start([]() -> int { throw std::runtime_error("body"); }), 1);
    worker.Ended().Wait();
    EXPECT_EQ(worker.Join(), WorkerThread::kEscapedException);
    WorkerThread empty;
    EXPECT_EQ(empty.Start(nullptr), 0);
    EXPECT_EQ(empty.Started(), 0);
}
