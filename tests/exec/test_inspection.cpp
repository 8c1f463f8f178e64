// What a host reads of a task: watched values of the tied item, the chain of running tasks, the
// queued events, the last event taken and the events being executed, between runs, inside nested
// runs and while a stepped run is paused.
#include "StepTestSupport.h"

#include <korvane/KoValue.h>
#include <korvane/Navigable.h>

#include <cstring>

namespace exec_test {
namespace {

class Inspection : public EngineTest {};

// Both forms of a listing: the std::string form, checked to agree with the caller-buffer form.
template <class Fn>
std::string Listing(Fn&& fill) {
    std::string text;
    fill(text);
    std::vector<char> buffer(text.size() + 1, '#');
    fill(buffer.data());
    EXPECT_EQ(std::string(buffer.data()), text);
    return text;
}

TEST_F(Inspection, WatchesShowTheDisplayTextOfWhatTheirPathsLeadTo) {
    item->InternVariable("T")->Set(350.0);
    Ref<KoString> kelvin(new KoString("K"));
    item->InternVariable("Tk")->Set(350.0);
    item->GetVariable("Tk")->_set_punstrUnits(kelvin.get());
    item->InternVariable("Long")->Set(std::string(600, 'x'));
    for (const char* path : {"T", "P", "P1:", "Tk", "Long", "T"}) task->SetWatch(path);

    std::string text = Listing([&](auto&& out) { task->GetWatches(out); });
    EXPECT_EQ(text, "T: 350\r\n"
                    "P: <empty>\r\n"
                    "P1:: Not a Value\r\n"
                    "Tk: 350 K\r\n"
                    "Long: " + std::string(511, 'x') + "\r\n"
                    "T: 350\r\n");
    EXPECT_EQ(task->GetWatches(text), 1);
}

TEST_F(Inspection, WatchesAreRemovedAllAtOnceAndNeedATiedItem) {
    item->InternVariable("T")->Set(350.0);
    for (const char* path : {"T", "P", "Q"}) task->SetWatch(path);
    std::string text;
    task->ClearWatch(0);   // only -1 removes
    EXPECT_EQ(task->GetWatches(text), 1);
    task->SetWatch("");
    EXPECT_EQ(task->GetWatches(text), 0);
    EXPECT_EQ(text, "");

    task->SetWatch("T");
    task->ClearWatch(-1);
    EXPECT_EQ(task->GetWatches(text), 0);

    // Without a tied item (the item went away) the watches show nothing, and come back with one.
    task->SetWatch("T");
    Ref<TestTask> loose = MakeTask("T9");
    loose->SetWatch("T");
    loose->_set_pitTied2(nullptr);
    char buffer[16] = "stale";
    EXPECT_EQ(loose->GetWatches(buffer), 0);
    EXPECT_STREQ(buffer, "");
    loose->_set_pitTied2(item);
    EXPECT_EQ(loose->GetWatches(buffer), 1);
    EXPECT_STREQ(buffer, "T: 350\r\n");
}

// A node that calls itself a value without being one.
class FakeValueNode : public Navigable {
public:
    short GetClass() override { return kClassValue; }
};

// An item whose variable "Odd" is such a node.
class OddItem : public KoItem {
public:
    OddItem() : KoItem("Q1", "Pump") {}
    Navigable* TraverseRelation(EdgeSpec* edge) override {
        if (edge && std::strcmp(edge->_get_szName(), "Odd") == 0) return &odd;
        return KoItem::TraverseRelation(edge);
    }
    FakeValueNode odd;
};

TEST_F(Inspection, AWatchOnANodeThatIsNoValueSaysSo) {
    Ref<OddItem> q1(new OddItem);
    task->_set_pitTied2(q1.get());
    task->SetWatch("Odd");
    std::string text;
    task->GetWatches(text);
    EXPECT_EQ(text, "Odd: Unsuccessful dynamic cast to value\r\n");
    task->_set_pitTied2(item);
}

TEST_F(Inspection, TheCallStackListsTheRunningTasksInnermostFirst) {
    EXPECT_EQ(Listing([&](auto&& out) { task->GetCallStack(out); }), "T1\r\n");

    Ref<TestTask> inner = MakeTask("T2");
    Ref<TestTask> aside = MakeTask("T3");
    inner->_set_ptskEnclosing(task.get());
    std::string fromOuter, fromInner, fromAside;
    Ref<ScriptedEvent> deep = MakeEvent("Deep", [&](ScriptedEvent& e) {
        task->GetCallStack(fromOuter);
        inner->GetCallStack(fromInner);
        aside->GetCallStack(fromAside);
        return e.Finish(-1);
    });
    Ref<ScriptedEvent> outer = MakeEvent("Outer", [&](ScriptedEvent& e) {
        inner->QueueEvent(deep.get(), 1);
        inner->Execute();
        return e.Finish(-1);
    });
    Queue({outer.get()});
    EXPECT_EQ(task->Execute(), 2);
    EXPECT_EQ(fromOuter, "T2\r\nT1\r\n");
    EXPECT_EQ(fromInner, "T2\r\n");
    EXPECT_EQ(fromAside, "T2\r\nT1\r\nT3\r\n");   // a chain that misses the task asked

    // Enclosing links that run in a circle are listed once round.
    task->_set_ptskEnclosing(inner.get());
    KorTask::_set_ptskBottom(inner.get());
    std::string text;
    aside->GetCallStack(text);
    EXPECT_EQ(text, "T2\r\nT1\r\nT3\r\n");
    KorTask::_set_ptskBottom(nullptr);
    task->_set_ptskEnclosing(nullptr);
}

TEST_F(Inspection, QueueListingLastEventAndEventsBeingExecutedFollowTheBottomTask) {
    Ref<KorEvent> base1(new KorEvent);
    Ref<KorEvent> base2(new KorEvent);
    task->QueueEvent(base1.get(), 1);
    task->QueueEvent(base2.get(), 1);
    EXPECT_EQ(Listing([&](auto&& out) { task->get_QueueContents(out); }), "KorEvent\r\nKorEvent\r\n");
    task->ClearKorEvents();
    EXPECT_EQ(Listing([&](auto&& out) { task->get_QueueContents(out); }), "");

    Ref<TestTask> inner = MakeTask("T2");
    Ref<ScriptedEvent> later = MakeEvent("Later", Finishes());
    Ref<ScriptedEvent> waiting = MakeEvent("Waiting", Finishes());
    struct Seen {
        std::string queue;
        KorEvent* last = nullptr;
        short deepRunning = 0, outerRunning = 0, laterRunning = 0, nullRunning = 0;
    } seen;
    Ref<ScriptedEvent> outer;
    Ref<ScriptedEvent> deep = MakeEvent("Deep", [&](ScriptedEvent& e) {
        task->get_QueueContents(seen.queue);
        seen.last = task->_get_pevtLast();
        seen.deepRunning = KorTask::EventIsInCallStack(&e);
        seen.outerRunning = KorTask::EventIsInCallStack(outer.get());
        seen.laterRunning = KorTask::EventIsInCallStack(later.get());
        seen.nullRunning = KorTask::EventIsInCallStack(nullptr);
        return e.Finish(-1);
    });
    outer = MakeEvent("Outer", [&](ScriptedEvent& e) {
        inner->QueueEvent(deep.get(), 1);
        inner->QueueEvent(later.get(), 1);
        inner->Execute();
        return e.Finish(-1);
    });
    Queue({outer.get(), waiting.get()});
    EXPECT_EQ(task->Execute(), 2);
    EXPECT_EQ(seen.queue, "Later\r\n");   // the inner task's queue
    EXPECT_EQ(seen.last, deep.get());
    EXPECT_EQ(seen.deepRunning, 1);
    EXPECT_EQ(seen.outerRunning, 1);
    EXPECT_EQ(seen.laterRunning, 0);
    EXPECT_EQ(seen.nullRunning, 0);
    EXPECT_EQ(task->_get_pevtLast(), waiting.get());
    EXPECT_EQ(KorTask::EventIsInCallStack(outer.get()), 0);
}

// While a stepped run is paused the readers show the paused run: its tasks, the queue of its
// innermost task, and its events as being executed, although the waiting thread's own event
// stack is empty again.
TEST_F(SteppedRun, TheReadersShowAPausedRun) {
    Ref<TestTask> third = MakeTask("T3");
    third->_set_ptskEnclosing(inner.get());
    Ref<StepEvent> deep = Nested("deep");
    Ref<StepEvent> n1 = MakeStepEvent("n1", [&](ScriptedEvent& e) {
        third->_set_pevtTop(e._get_pevtTop());
        third->_set_bInStepMode(1, 1);
        third->QueueEvent(deep.get(), 1);
        third->Execute();
        trace.push_back("n1");
        return e.Finish(-1);
    });
    Ref<StepEvent> n2 = Nested("n2");
    StepEvent* top = QueueTop({n1, n2});
    EXPECT_EQ(task->Step(1), 5);   // before n1
    EXPECT_EQ(task->Step(1), 5);   // n1 on its own worker, before deep

    EXPECT_EQ(KorTask::_get_stkEvents().Size(), 0);
    EXPECT_EQ(KorTask::EventIsInCallStack(top), 1);
    EXPECT_EQ(KorTask::EventIsInCallStack(n1.get()), 1);
    EXPECT_EQ(KorTask::EventIsInCallStack(deep.get()), 0);
    EXPECT_EQ(KorTask::EventIsInCallStack(n2.get()), 0);
    std::string text;
    task->GetCallStack(text);
    EXPECT_EQ(text, "T3\r\nT2\r\nT1\r\n");
    task->get_QueueContents(text);
    EXPECT_EQ(text, "deep\r\n");
    EXPECT_EQ(task->_get_pevtLast(), deep.get());   // the first event queued on T3

    EXPECT_EQ(task->Step(1), 5);   // deep and the rest of n1; before n2
    EXPECT_EQ(KorTask::EventIsInCallStack(n1.get()), 0);
    EXPECT_EQ(KorTask::EventIsInCallStack(top), 1);
    EXPECT_EQ(task->Step(1), 2);
    EXPECT_EQ(trace, (std::vector<std::string>{"deep", "n1", "n2"}));
    EXPECT_EQ(KorTask::EventIsInCallStack(top), 0);
}

} // namespace
} // namespace exec_test
