// Support for the step-mode tests: a guard that fails a hung test instead of letting it wait
// forever, an event that records the thread its body runs on, and a fixture whose outer event
// runs a nested task in step mode the way a plug-in following the step-mode contract does.
#pragma once

#include "ExecTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace exec_test {

// Aborts the test binary with the name of the running test when the guarded scope lasts longer
// than the limit. Step-mode faults show up as a thread that waits forever; this turns them into
// a failure. The limit is generous: it only ever matters for a test that would hang.
class HangGuard {
public:
    explicit HangGuard(std::chrono::seconds limit = std::chrono::seconds(60)) {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        name = info ? std::string(info->test_suite_name()) + "." + info->name() : "a test";
        watcher = std::thread([this, limit]() {
            std::unique_lock<std::mutex> lock(m);
            if (!cv.wait_for(lock, limit, [this]() { return done; })) {
                std::fprintf(stderr, "%s did not end within %lld s: a step-mode wait hangs\n", name.c_str(),
                             static_cast<long long>(limit.count()));
                std::fflush(stderr);
                std::abort();
            }
        });
    }
    ~HangGuard() {
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_all();
        watcher.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::string name;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watcher;
};

// A scripted event that remembers the thread of its last run and can set its step flag even
// while parked (as a derived event may).
class StepEvent : public ScriptedEvent {
public:
    StepEvent(std::string type, Body body, int* destroyed = nullptr)
        : ScriptedEvent(std::move(type), std::move(body), destroyed) {}
    short vExecute() override {
        thread = std::this_thread::get_id();
        return ScriptedEvent::vExecute();
    }
    void ForceStepFlag(short flag) { bInStepMode = flag; }
    std::thread::id thread;
};

inline Ref<StepEvent> MakeStepEvent(const char* type, ScriptedEvent::Body body, int* destroyed = nullptr) {
    return Ref<StepEvent>(new StepEvent(type, std::move(body), destroyed));
}

// The engine fixture with a nested task T2 and an outer event "Top" queued on T1. Top's body
// does what the step-mode contract asks of a plug-in: it hands the nested task its own top event
// and step mode, queues the nested events and runs the nested task; then it finishes. The nested
// events append their names to `trace`; the threads hand over through the pause events, so the
// trace is never written by two threads at once.
class SteppedRun : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        inner = MakeTask("T2");
        inner->_set_ptskEnclosing(task.get());
    }
    void TearDown() override {
        inner.reset();
        EngineTest::TearDown();
    }

    // A nested event that records its name and finishes.
    Ref<StepEvent> Nested(const char* name) {
        return MakeStepEvent(name, [this, name](ScriptedEvent& e) {
            trace.push_back(name);
            return e.Finish(-1);
        });
    }

    // Makes Top with the nested events and queues it on T1. Top is held by the task alone unless
    // the test keeps the returned pointer in a Ref of its own.
    StepEvent* QueueTop(std::vector<Ref<StepEvent>> nestedEvents, int* destroyed = nullptr) {
        nested = std::move(nestedEvents);
        StepEvent* top = new StepEvent("Top", [this](ScriptedEvent& e) {
            inner->_set_pevtTop(e._get_pevtTop());
            inner->_set_bInStepMode(1, 1);
            for (auto& n : nested) inner->QueueEvent(n.get(), 1);
            innerResult = inner->Execute();
            bodyEnded = true;
            return e.Finish(-1);
        }, destroyed);
        task->QueueEvent(top, 1);
        return top;
    }

    HangGuard guard;
    Ref<TestTask> inner;
    std::vector<Ref<StepEvent>> nested;
    std::vector<std::string> trace;
    short innerResult = 0;
    bool bodyEnded = false;
};

} // namespace exec_test
