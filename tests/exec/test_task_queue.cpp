// The task's event queue: queuing and tying, taking events, clearing, the stuck test.
#include "ExecTestSupport.h"

using namespace exec_test;

using TaskQueue = EngineTest;

// A task with only an item, and one with only a case, both refuse the event: nothing is queued and
// the event is not tied to either task. A null event is also dropped by a task that has both.
TEST_F(TaskQueue, NothingIsQueuedWithoutCaseOrItem) {
    Ref<ScriptedEvent> e = MakeEvent("E", Finishes());
    Ref<KorTask> noCase(new KorTask);
    noCase->_set_pitTied2(item);
    Ref<KorTask> noItem(new KorTask);
    noItem->_set_pcaseThis(c.get());
    for (KorTask* t : {noCase.get(), noItem.get()}) {
        t->QueueEvent(e.get(), 1);
        EXPECT_EQ(t->GetQueueCount(), 0);
        EXPECT_EQ(t->IsQueueEmpty(), 1);
    }
    EXPECT_EQ(e->_get_ptskThis(), nullptr);
    // A count of 1 is the caller's reference alone, so neither refusing task took one.
    EXPECT_EQ(e->_get_nRefCount(), 1);
    task->QueueEvent(nullptr, 1);
    EXPECT_EQ(task->GetQueueCount(), 0);
}

// Tie flag 1 copies the task's case and item onto the event. Flag 0 leaves both null, yet the
// event still points at the task and counts as queued.
TEST_F(TaskQueue, TieHandsTheEventTheTasksCaseAndItem) {
    Ref<ScriptedEvent> tied = MakeEvent("Tied", Finishes());
    Ref<ScriptedEvent> loose = MakeEvent("Loose", Finishes());
    task->QueueEvent(tied.get(), 1);
    task->QueueEvent(loose.get(), 0);
    EXPECT_EQ(tied->_get_pcaseThis(), c.get());
    EXPECT_EQ(tied->_get_pitTied2(), item);
    EXPECT_EQ(loose->_get_pcaseThis(), nullptr);
    EXPECT_EQ(loose->_get_pitTied2(), nullptr);
    EXPECT_EQ(loose->_get_ptskThis(), task.get());
    EXPECT_EQ(task->AlreadyQueued(loose.get()), 1);
    // LastEvent names the first event queued here, not the most recently queued one.
    EXPECT_EQ(task->LastEvent(), tied.get());   // the first event queued
}

TEST_F(TaskQueue, GetEventTakesTheFrontAndHandsOverTheStepLinks) {
    Ref<ScriptedEvent> a = MakeEvent("A", Finishes());
    Ref<ScriptedEvent> b = MakeEvent("B", Finishes());
    Ref<ScriptedEvent> top = MakeEvent("Top", nullptr);
    Ref<ScriptedEvent> parent = MakeEvent("Parent", nullptr);
    Queue({a.get(), b.get()});
    b->_set_pevtTopParent(parent.get());

    // With step mode and a top event set on the task, GetEvent copies both onto the event it
    // takes. The taken event is then no longer queued.
    task->_set_bInStepMode(1, 1);
    task->_set_pevtTop(top.get());
    EXPECT_EQ(task->GetEvent(), a.get());
    EXPECT_EQ(task->LastEvent(), a.get());
    EXPECT_EQ(a->_get_bInStepMode(), 1);
    EXPECT_EQ(a->_get_pevtTop(), top.get());
    EXPECT_EQ(task->AlreadyQueued(a.get()), 0);

    // A null top parent of the task leaves the event's own; a parked event keeps its links.
    task->_set_bInStepMode(0, 1);
    b->_set_bInStepMode(1);
    b->Park(1);
    EXPECT_EQ(task->GetEvent(), b.get());
    EXPECT_EQ(b->GetTopParentEvent(), parent.get());
    EXPECT_EQ(b->_get_bInStepMode(), 1);
    EXPECT_EQ(b->_get_pevtTop(), nullptr);
    b->Park(0);
    // Both events have been taken, so the queue is empty and GetEvent gives null.
    EXPECT_EQ(task->GetEvent(), nullptr);
    task->_set_pevtTop(nullptr);
}

// An empty queue counts as stuck. With a blocked twice and b once the answer is 0. A second Block
// on b makes every queued event count, giving 1.
TEST_F(TaskQueue, QueueStuckWhenEveryQueuedEventBlockedWithoutProgress) {
    EXPECT_EQ(task->QueueStuck(), 1);   // nothing queued
    Ref<ScriptedEvent> a = MakeEvent("A", nullptr);
    Ref<ScriptedEvent> b = MakeEvent("B", nullptr);
    Queue({a.get(), b.get()});
    a->Block(-1);
    a->Block(-1);
    b->Block(-1);
    EXPECT_EQ(task->QueueStuck(), 0);
    b->Block(-1);
    EXPECT_EQ(task->QueueStuck(), 1);
}

TEST_F(TaskQueue, ClearQueueDiscardsTheEventsClearKorEventsOnlyEmptiesTheQueue) {
    int destroyed = 0;
    Ref<ScriptedEvent> kept = MakeEvent("Kept", Finishes(), &destroyed);
    task->QueueEvent(kept.get(), 1);
    task->QueueEvent(new ScriptedEvent("Floating", Finishes(), &destroyed), 1);
    task->QueueEvent(kept.get(), 1);

    // ClearKorEvents only empties the queue: it releases no references and destroys no event.
    task->ClearKorEvents();
    EXPECT_EQ(task->GetQueueCount(), 0);
    EXPECT_EQ(destroyed, 0);
    // This is the caller's reference plus the task's single reference, which survives the clear.
    EXPECT_EQ(kept->_get_nRefCount(), 2);

    task->QueueEvent(kept.get(), 1);
    task->QueueEvent(kept.get(), 1);
    task->QueueEvent(new ScriptedEvent("Floating2", Finishes(), &destroyed), 1);
    // ClearQueue releases the task's references, so an event held by nobody else is destroyed.
    // Held events are untied from the task.
    task->ClearQueue();
    EXPECT_EQ(task->GetQueueCount(), 0);
    EXPECT_EQ(destroyed, 1);   // only the task held it
    EXPECT_EQ(kept->_get_nRefCount(), 1);
    EXPECT_EQ(kept->_get_ptskThis(), nullptr);
    EXPECT_EQ(task->LastEvent(), nullptr);   // it was the first event queued: no dangling pointer

    // Queued again after clearing, it is held again.
    task->QueueEvent(kept.get(), 1);
    EXPECT_EQ(kept->_get_nRefCount(), 2);
    // The event queued after clearing runs, and Execute gives 2.
    EXPECT_EQ(task->Execute(), 2);
}
