// Dispatch inside a stepped run: the tasks a method call makes pause before each of their events
// when the call runs inside a stepped event, and nowhere else; a failed task's own error text
// travels with the dispatch error.
#include "DispatchTestSupport.h"

namespace dispatch_test {
namespace {

// A host's task whose one event invokes a method, as a debugger runs a call.
class HostTask : public KorTask {};

class CallEvent : public KorEvent {
public:
    CallEvent(Model& m, KoItem* i) : model(m), item(i) {}
    short vExecute() override {
        result = model.InvokeMethod(item, "m", nullptr, nullptr);
        return result ? Finish(-1) : Fail(-1);
    }
    short result = -1;

private:
    Model& model;
    KoItem* item;
};

TEST_F(DispatchTest, AMethodInvokedInsideASteppedEventPausesBeforeEachOfItsEvents) {
    Specify("A", "m", kExtends);
    Specify("B", "m", kExtends);
    Specify("C", "m", kExtends);
    std::vector<std::string> pausedIn;
    {
        Ref<HostTask> top(new HostTask);
        Ref<CallEvent> call(new CallEvent(*model, item));
        top->_set_pitTied2(item);
        top->_set_pcaseThis(c.get());
        top->_set_bInStepMode(1, 1);
        top->SetAsPrimaryTask();
        top->Initialize(call.get());

        // The first step starts the call and pauses before the event of A's task.
        EXPECT_EQ(top->Step(1), kEventPaused);
        EXPECT_TRUE(Runs().empty());
        std::vector<Log> seen;
        short status = kEventPaused;
        while (status == kEventPaused) {
            KorTask* bottom = KorTask::_get_ptskBottom();
            ASSERT_NE(bottom, nullptr);
            ASSERT_NE(bottom, top.get());
            pausedIn.push_back(bottom->_get_szClassName());
            std::string queue;
            top->get_QueueContents(queue);
            EXPECT_EQ(queue, "KorEvent\r\n");   // the recording task's one event waits
            seen.push_back(Runs());
            status = top->Step(0);
        }
        EXPECT_EQ(status, kEventFinished);
        EXPECT_EQ(call->result, 1);
        // One pause per task, each before its event ran.
        EXPECT_EQ(pausedIn, (Log{"A", "B", "C"}));
        EXPECT_EQ(seen, (std::vector<Log>{{}, {"A::m"}, {"A::m", "B::m"}}));
        EXPECT_EQ(Runs(), (Log{"A::m", "B::m", "C::m"}));
        top->_set_pitTied2(nullptr);
    }
}

TEST_F(DispatchTest, OutsideASteppedRunTheTasksAreNotStepped) {
    Specify("C", "m", kOverrides);
    short stepMode = -1;
    bool hasTop = true;
    TheRecorder().body = [&](RecordingTask& t) {
        stepMode = t.IsInStepMode();
        hasTop = t._get_pevtTop() != nullptr;
    };
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);
    EXPECT_EQ(stepMode, 0);
    EXPECT_FALSE(hasTop);
}

TEST_F(DispatchTest, AFailedTasksOwnErrorTextFollowsTheDispatchError) {
    Specify("C", "m", kOverrides, 1, "fail.pst");
    TheRecorder().body = [](RecordingTask& t) { t._set_strErrorMessage("no design basis"); };
    Diagnostics diagnostics;
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 0);
    EXPECT_EQ(diagnostics.Texts(DiagnosticKind::Message),
              (std::vector<std::string>{"Exception in Model::InvokeMethod", "Error executing P1::m -> fail.pst\r\nno design basis"}));
}

} // namespace
} // namespace dispatch_test
