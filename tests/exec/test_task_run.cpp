// Setting up and running one task (TaskRun): tying, the life cycle and the hand-over of the result.
#include "ExecTestSupport.h"

#include <korvane/KoValue.h>
#include <korvane/TaskRun.h>

namespace exec_test {
namespace {

using TaskRunTest = EngineTest;

Ref<TestTask> Fresh() {
    return Ref<TestTask>(dynamic_cast<TestTask*>(KorTask::CreateInstance(kTestTaskType)));
}

TEST_F(TaskRunTest, TiesTheTaskToTheItemItsCaseAndTheModel) {
    Ref<TestTask> t = Fresh();
    ASSERT_TRUE(t);
    t->_set_szMethodSpecifier("own.spec");
    Ref<ScriptedEvent> parent = MakeEvent("Parent", Finishes());
    t->_set_pevtTopParent(parent.get());
    TaskRun run(t.get());
    run.Tie(item, c->_get_pmdlThis(), nullptr);
    EXPECT_EQ(&run.Task(), t.get());
    EXPECT_EQ(t->_get_pitTied2(), item);
    EXPECT_EQ(t->_get_pcaseThis(), c.get());
    EXPECT_EQ(t->_get_pmdlThe(), c->_get_pmdlThis());
    EXPECT_EQ(t->_get_pevtTopParent(), nullptr);
    EXPECT_STREQ(t->_get_szMethodSpecifier(), "own.spec");
    run.Tie(item, nullptr, "Scale");
    EXPECT_STREQ(t->_get_szMethodSpecifier(), "Scale");
    // Outside a stepped event the task is not stepped.
    run.StepLikeRunningEvent();
    EXPECT_EQ(t->IsInStepMode(), 0);
    EXPECT_EQ(t->_get_pevtTop(), nullptr);
}

TEST_F(TaskRunTest, RunsTheLifeCycleAndHandsTheResultOver) {
    Ref<TestTask> t = Fresh();
    t->prepared.emplace_back(MakeEvent("A", [this](ScriptedEvent& e) {
                                 item->AddVariable("Result", nullptr)->Set(3.5);
                                 return e.Finish(-1);
                             }).get());
    const long held = t->_get_nRefCount();
    Ref<KoValue> result;
    {
        TaskRun run(t.get());
        EXPECT_EQ(t->_get_nRefCount(), held + 1);
        run.Tie(item, c->_get_pmdlThis(), "spec");
        EXPECT_EQ(run.Run(), 2);
        EXPECT_EQ(t->nInits, 1);
        EXPECT_EQ(t->nUninits, 1);
        EXPECT_EQ(t->_get_bIsActive(), 0);
        // The task handed its result over: the run holds it, the item no longer does.
        EXPECT_EQ(t->_get_pvalReturn(), nullptr);
        EXPECT_EQ(item->GetVariable("Result"), nullptr);
        ASSERT_NE(run.Result(), nullptr);
        EXPECT_EQ(run.Result()->GetAsString(), "3.5");
        result = run.TakeResult();
        EXPECT_EQ(run.Result(), nullptr);
    }
    EXPECT_EQ(t->_get_nRefCount(), held);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->_get_nRefCount(), 1);   // ours alone
}

TEST_F(TaskRunTest, StartAndFinishLeaveTheRunningToTheCaller) {
    Ref<TestTask> t = Fresh();
    t->prepared.emplace_back(MakeEvent("A", Finishes()).get());
    t->prepared.emplace_back(MakeEvent("B", Fails()).get());
    TaskRun run(t.get());
    run.Tie(item, c->_get_pmdlThis(), "spec");
    EXPECT_EQ(run.Start(), 1);
    EXPECT_EQ(t->GetQueueCount(), 2);
    EXPECT_EQ(t->Step(0), 2);
    EXPECT_EQ(t->Step(0), 1);
    EXPECT_EQ(run.Finish(), 7);   // what vUninitialize gave
    EXPECT_EQ(run.Result(), nullptr);
}

TEST_F(TaskRunTest, GoingAwayDoesNotEndARunStillActive) {
    Ref<TestTask> t = Fresh();
    t->prepared.emplace_back(MakeEvent("A", Finishes()).get());
    {
        TaskRun run(t.get());
        run.Tie(item, c->_get_pmdlThis(), "spec");
        run.Start();
    }
    // As with any task, its own destructor ends it once the last reference goes.
    EXPECT_EQ(t->_get_bIsActive(), 1);
    EXPECT_EQ(t->nUninits, 0);
    t->Uninitialize();
}

} // namespace
} // namespace exec_test
