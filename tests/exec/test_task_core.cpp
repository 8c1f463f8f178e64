// The task object: maker registry, names and widths, tied item, life cycle, result hand-over,
// error state and the references a task holds.
#include "ExecTestSupport.h"

#include <korvane/KoValue.h>

#include <string>

using namespace exec_test;

namespace {

int gMadeByFirst = 0;
int gMadeBySecond = 0;
KorTask* FirstMaker() { ++gMadeByFirst; return new TestTask; }
KorTask* SecondMaker() { ++gMadeBySecond; return new KorTask; }

} // namespace

TEST(TaskRegistry, MakesTasksByTypeNameOnceRegistered) {
    EXPECT_EQ(KorTask::CreateInstance("Exec.Registry"), nullptr);
    EXPECT_EQ(KorTask::CreateInstance(nullptr), nullptr);

    EXPECT_EQ(KorTask::RegisterMakerFunction("Exec.Registry", &FirstMaker), 1);
    short before = KorTask::_get_nInstanceCount();
    KorTask* made = KorTask::CreateInstance("Exec.Registry");
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<TestTask*>(made), nullptr);
    EXPECT_EQ(made->_get_nRefCount(), 0);   // the caller takes its own reference
    EXPECT_EQ(KorTask::_get_nInstanceCount(), before + 1);
    {
        Ref<KorTask> held(made);
    }
    EXPECT_EQ(KorTask::_get_nInstanceCount(), before);

    // The first maker stays; refused registrations say so.
    EXPECT_EQ(KorTask::RegisterMakerFunction("Exec.Registry", &SecondMaker), 0);
    EXPECT_EQ(KorTask::RegisterMakerFunction(nullptr, &SecondMaker), 0);
    EXPECT_EQ(KorTask::RegisterMakerFunction("Exec.NoMaker", nullptr), 0);
    Ref<KorTask> again(KorTask::CreateInstance("Exec.Registry"));
    EXPECT_EQ(gMadeByFirst, 2);
    EXPECT_EQ(gMadeBySecond, 0);
    EXPECT_EQ(KorTask::CreateInstance("Exec.NoMaker"), nullptr);
}

TEST(TaskNames, LongTextsAreCutToTheFieldWidths) {
    const std::string longText(300, 'm');
    Ref<KorTask> t(new KorTask);
    t->_set_szMethodName(longText.c_str());
    t->_set_szClassName(longText.c_str());
    t->_set_szMethodSpecifier(longText.c_str());
    EXPECT_EQ(std::string(t->_get_szMethodName()), longText.substr(0, 63));
    EXPECT_EQ(std::string(t->_get_szClassName()), longText.substr(0, 63));
    EXPECT_EQ(std::string(t->_get_szMethodSpecifier()), longText.substr(0, 254));
    char out[64] = "x";
    const char* own = t->_get_szMethodName(out);
    EXPECT_EQ(std::string(out), longText.substr(0, 63));
    EXPECT_NE(own, out);   // the task's own buffer

    t->_set_szMethodName(nullptr);
    EXPECT_STREQ(t->_get_szMethodName(), "");

    t->_set_strID("T7");
    KoString copy;
    EXPECT_EQ(t->_get_strID(&copy), "T7");
    EXPECT_EQ(copy, "T7");
    t->_set_strID(static_cast<const char*>(nullptr));
    EXPECT_STREQ(t->_get_strID_As_sz(), "");
}

TEST(TaskErrors, ErrorCodeKeepsTheLow16BitsSignExtended) {
    Ref<KorTask> t(new KorTask);
    struct Case16 {
        int in;
        int out;
    };
    for (Case16 k : {Case16{5, 5}, Case16{0x12345, 0x2345}, Case16{0xFFFF, -1}, Case16{-2, -2}}) {
        t->_set_nErrorCode(k.in);
        EXPECT_EQ(t->_get_nErrorCode(), k.out) << k.in;
    }
}

TEST(TaskCache, IsAReservedInterfaceWithNothingBehindIt) {
    Ref<KorTask> t(new KorTask);
    Ref<KoString> s(new KoString("kept?"));
    t->AddToCache(42, s.get());
    EXPECT_EQ(t->FetchFromCache(42), nullptr);
    EXPECT_EQ(s->_get_nRefCount(), 1);
    t->ClearResourceCache();
}

using TaskCore = EngineTest;

TEST_F(TaskCore, TyingTheSameItemTwiceKeepsOneConnectionAndItsDeletionIsSeen) {
    task->_set_pitTied2(item);
    task->_set_pitTied2(item);
    EXPECT_EQ(item->ListenerCount(), 1);
    EXPECT_EQ(item->MaskOf(task.get()), 8u);

    Ref<ScriptedEvent> e = MakeEvent("E", Finishes());
    Queue({e.get()});
    EXPECT_EQ(c->DeleteItem("P1"), 1);
    EXPECT_EQ(task->_get_pitTied2(), nullptr);
    EXPECT_EQ(task->_get_bItemSpecified(), 1);
    EXPECT_EQ(e->_get_pitTied2(), nullptr);   // the event watched the item too

    // Without its item the task runs nothing.
    EXPECT_EQ(task->Execute(), 1);
    EXPECT_EQ(e->nRuns, 0);
    EXPECT_TRUE(reports.Has("KorTask::Execute: No item (using selected)"));
}

TEST_F(TaskCore, RetyingMovesTheConnectionAndNullClearsTheFlag) {
    KoItem* other = c->AddItem("P2", "Pump");
    task->_set_pitTied2(other);
    EXPECT_EQ(item->MaskOf(task.get()), 0u);
    EXPECT_EQ(other->MaskOf(task.get()), 8u);
    task->_set_pitTied2(nullptr);
    EXPECT_EQ(other->MaskOf(task.get()), 0u);
    EXPECT_EQ(task->_get_bItemSpecified(), 0);
}

TEST_F(TaskCore, InitializeRunsThePluginOnceAndASecondInitializeEmptiesTheQueueFirst) {
    Ref<KorTask> base(new KorTask);
    base->_set_pitTied2(item);
    base->_set_pcaseThis(c.get());
    Ref<ScriptedEvent> e = MakeEvent("E", Finishes());
    base->QueueEvent(e.get(), 1);
    EXPECT_EQ(base->Initialize(), 0);   // the base task's vInitialize
    EXPECT_EQ(base->GetQueueCount(), 1);
    EXPECT_EQ(base->_get_bIsActive(), 1);
    EXPECT_EQ(base->Initialize(), 0);
    EXPECT_EQ(base->GetQueueCount(), 0);
    EXPECT_EQ(base->_get_bIsActive(), 2);
    EXPECT_EQ(e->_get_nRefCount(), 2);   // detached from the queue, still held by the task

    // A plug-in task queues its own events; a start event is queued instead of asking it.
    Ref<ScriptedEvent> a = MakeEvent("A", Finishes());
    task->prepared.push_back(Ref<KorEvent>(a.get()));
    EXPECT_EQ(task->Initialize(), 1);
    EXPECT_EQ(task->GetQueueCount(), 1);
    Ref<ScriptedEvent> start = MakeEvent("S", Finishes());
    EXPECT_EQ(task->Initialize(start.get()), 1);
    EXPECT_EQ(task->nInits, 1);
    EXPECT_EQ(task->GetQueueCount(), 2);   // with a start event the queue is kept
    EXPECT_EQ(start->_get_pcaseThis(), c.get());
    EXPECT_EQ(start->_get_pitTied2(), item);
    EXPECT_EQ(start->_get_ptskThis(), task.get());
    EXPECT_EQ(task->Execute(), 2);
    EXPECT_EQ(task->Uninitialize(), 7);
    EXPECT_EQ(task->Uninitialize(), 7);
}

TEST_F(TaskCore, UninitializeHandsTheMethodsResultOverAndDeletesTheVariable) {
    Ref<ScriptedEvent> e = MakeEvent("WritesResult", [this](ScriptedEvent& ev) {
        item->InternVariable("Result")->Set(3.5);
        return ev.Finish(-1);
    });
    task->Initialize(e.get());
    EXPECT_EQ(task->Execute(), 2);
    EXPECT_EQ(task->Uninitialize(), 7);
    KoValue* result = task->_get_pvalReturn();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetAsDouble(), 3.5);
    EXPECT_EQ(item->GetVariable("Result"), nullptr);
    EXPECT_EQ(result->_get_nRefCount(), 1);   // the reference handed over to the taker

    // The next Initialize forgets the result (it belongs to whoever took it); a result already
    // set is not replaced by the variable.
    task->Initialize();
    EXPECT_EQ(task->_get_pvalReturn(), nullptr);
    item->InternVariable("Result")->Set(1.0);
    task->_set_pvalReturn(result);
    task->Uninitialize();
    EXPECT_EQ(task->_get_pvalReturn(), result);
    EXPECT_NE(item->GetVariable("Result"), nullptr);
    result->Release();
}

TEST_F(TaskCore, TooManyUninitializesAreCommentedAndStillHarvest) {
    task->Initialize();
    EXPECT_EQ(task->Uninitialize(), 7);
    EXPECT_TRUE(reports.entries.empty());
    item->InternVariable("Result")->Set(static_cast<long>(4));
    EXPECT_EQ(task->Uninitialize(), 2);
    EXPECT_EQ(task->_get_bIsActive(), 0);
    EXPECT_EQ(task->nUninits, 1);
    ASSERT_EQ(reports.entries.size(), 1u);
    EXPECT_EQ(reports.entries[0].kind, DiagnosticKind::Comment);
    EXPECT_EQ(reports.entries[0].source, "kortask");
    EXPECT_EQ(reports.entries[0].line, 788);
    EXPECT_EQ(reports.entries[0].text, "bIsActive not > 0 in emtask: too many uninits?");
    ASSERT_NE(task->_get_pvalReturn(), nullptr);
    task->_get_pvalReturn()->Release();
}

TEST_F(TaskCore, ATaskHoldsItsCaseAndOneReferencePerQueuedEvent) {
    long caseRefs = c->_get_nRefCount();
    Ref<TestTask> t = MakeTask("T2");
    EXPECT_EQ(c->_get_nRefCount(), caseRefs + 1);

    int destroyed = 0;
    Ref<ScriptedEvent> kept = MakeEvent("Kept", Finishes(), &destroyed);
    t->QueueEvent(kept.get(), 1);
    t->QueueEvent(kept.get(), 1);   // queued twice, held once
    EXPECT_EQ(t->GetQueueCount(), 2);
    EXPECT_EQ(kept->_get_nRefCount(), 2);
    EXPECT_EQ(c->_get_nRefCount(), caseRefs + 2);   // the event holds the case too
    t->QueueEvent(new ScriptedEvent("Floating", Finishes(), &destroyed), 0);

    // Replacing the case gives the old one back.
    Ref<Case> other(new Case);
    t->_set_pcaseThis(other.get());
    EXPECT_EQ(c->_get_nRefCount(), caseRefs + 1);
    EXPECT_EQ(other->_get_nRefCount(), 2);

    // A task released while active is uninitialized; its events go with it unless held.
    t->Initialize(nullptr);
    item->InternVariable("Result")->Set(2.0);
    t.reset();
    EXPECT_EQ(destroyed, 1);                      // the floating event
    EXPECT_EQ(kept->_get_nRefCount(), 1);
    EXPECT_EQ(kept->_get_ptskThis(), nullptr);    // it does not point at the dead task
    EXPECT_EQ(other->_get_nRefCount(), 1);
    EXPECT_NE(item->GetVariable("Result"), nullptr);   // nobody could take a result any more
    EXPECT_TRUE(reports.entries.empty());
    kept.reset();
    EXPECT_EQ(c->_get_nRefCount(), caseRefs);
}

TEST_F(TaskCore, EventsReportErrorsThroughTheirTask) {
    Ref<ScriptedEvent> e = MakeEvent("Reporter", [](ScriptedEvent& ev) {
        ev.SetErrorCode(0x10003);
        ev.SetErrorMessage("pump dry");
        return ev.Finish(-1);
    });
    Queue({e.get()});
    EXPECT_EQ(task->Execute(), 2);
    EXPECT_EQ(task->_get_nErrorCode(), 3);
    EXPECT_EQ(ErrorText(), "pump dry");

    Ref<ScriptedEvent> loose = MakeEvent("Loose", Finishes());
    loose->SetErrorCode(9);   // no task: nothing happens
    loose->SetErrorMessage("lost");
    EXPECT_EQ(task->_get_nErrorCode(), 3);
}
