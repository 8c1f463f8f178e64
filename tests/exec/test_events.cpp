// Events: the reporting operations and their result codes, the diagnostic context of a run, the
// links that step mode uses, and the event's item and case.
#include "ExecTestSupport.h"

#include <korvane/Exception.h>

#include <cstring>
#include <string>

using namespace exec_test;

// Each reporting operation returns its code and stores it as the status; a milestone other than -1
// becomes the context, while -1 keeps the old one. For example, 0x10009 keeps only its low 16
// bits, so the context becomes 9.
TEST(EventReports, EachOperationStoresItsCodeAndTheMilestoneUnlessMinusOne) {
    struct Row {
        const char* name;
        short (ScriptedEvent::*op)(int);
        short code;
    };
    const Row rows[] = {
        {"Finish", &ScriptedEvent::Finish, 2},
        {"Fail", &ScriptedEvent::Fail, 1},
        {"Break", &ScriptedEvent::Break, 201},
        {"Pause", &ScriptedEvent::Pause, 5},
    };
    for (const Row& r : rows) {
        Ref<ScriptedEvent> e = MakeEvent("E", nullptr);
        // The parentheses around the pointer-to-member access are needed because a call binds
        // tighter than .*.
        EXPECT_EQ(((*e).*r.op)(12), r.code) << r.name;
        EXPECT_EQ(e->_get_nStatus(), r.code) << r.name;
        EXPECT_EQ(e->_get_nContext(), 12) << r.name;
        EXPECT_EQ(((*e).*r.op)(-1), r.code) << r.name;
        EXPECT_EQ(e->_get_nContext(), 12) << r.name;
        ((*e).*r.op)(0x10009);   // the milestone keeps its low 16 bits
        EXPECT_EQ(e->_get_nContext(), 9) << r.name;
    }
}

// Block returns 3 when the context moved since the last block and 4 when it did not. The starting
// -1 counts as no earlier block, so the first block returns 3 and the second returns 4.
TEST(EventReports, BlockTellsProgressSinceTheLastBlockFromNone) {
    Ref<ScriptedEvent> e = MakeEvent("E", nullptr);
    EXPECT_EQ(e->_get_nLastBlockedContext(), -1);
    EXPECT_EQ(e->Block(-1), 3);
    EXPECT_EQ(e->Block(-1), 4);
    EXPECT_EQ(e->_get_nStatus(), 4);
    e->PassMilestone(7);
    // After PassMilestone(7), the next block returns 3 and records 7. Block(7) then names the same
    // milestone and returns 4, while Block(8) moves on and returns 3.
    EXPECT_EQ(e->Block(-1), 3);
    EXPECT_EQ(e->_get_nLastBlockedContext(), 7);
    EXPECT_EQ(e->Block(7), 4);   // naming the milestone already reached is no progress
    EXPECT_EQ(e->Block(8), 3);
}

// The base event fails by default, returning 1. Its description is "No Context" and its input and
// output lists are empty strings.
TEST(EventBase, DefaultsOfTheVirtualOperations) {
    Ref<KorEvent> e(new KorEvent);
    EXPECT_EQ(e->vExecute(), 1);
    KoString who;
    e->WhoAmI(&who);
    EXPECT_EQ(who, "KorEvent");
    char text[32] = "xyz";
    e->GetDescription(text);
    EXPECT_STREQ(text, "No Context");
    e->GetInputList(text);
    EXPECT_STREQ(text, "");
    // The buffer is refilled here so that the output-list check cannot pass on what GetInputList
    // already left in it.
    strcpy(text, "xyz");
    e->GetOutputList(text);
    EXPECT_STREQ(text, "");
}

// The method name is cut to its first 63 characters, while a 400-character file name comes back
// whole.
TEST(EventBase, NamesAndFileNames) {
    Ref<KorEvent> e(new KorEvent);
    const std::string longName(70, 'n');
    e->_set_szMethodName(longName.c_str());
    EXPECT_EQ(std::string(e->_get_szMethodName()), longName.substr(0, 63));
    const std::string file(400, 'f');
    e->_set_szFileName(file.c_str());
    std::string out;
    e->_get_szFileName(out);
    EXPECT_EQ(out, file);
}

// With no top parent set, GetTopParentEvent returns the event itself.
TEST(EventStepLinks, AParkedEventKeepsItsStepFlagAndTopEvent) {
    Ref<ScriptedEvent> e = MakeEvent("E", nullptr);
    Ref<ScriptedEvent> top = MakeEvent("Top", nullptr);
    EXPECT_EQ(e->GetTopParentEvent(), e.get());
    e->_set_pevtTopParent(top.get());
    EXPECT_EQ(e->GetTopParentEvent(), top.get());

    e->_set_bInStepMode(1);
    e->_set_pevtTop(top.get());
    // While the child-waiting flag is set, the step flag and the top event ignore their setters.
    // After Park(0) they take new values again.
    e->Park(1);
    e->_set_bInStepMode(0);
    e->_set_pevtTop(nullptr);
    EXPECT_EQ(e->_get_bInStepMode(), 1);
    EXPECT_EQ(e->_get_pevtTop(), top.get());
    e->Park(0);
    e->_set_bInStepMode(0);
    e->_set_pevtTop(nullptr);
    EXPECT_EQ(e->_get_bInStepMode(), 0);
    EXPECT_EQ(e->_get_pevtTop(), nullptr);
}

TEST(EventItem, ANullNotifierIsReportedAndOtherNotifiersAreIgnored) {
    Reports reports;
    Ref<KoItem> it(new KoItem("I", "Pump"));
    Ref<KoItem> other(new KoItem("O", "Pump"));
    Ref<KorEvent> e(new KorEvent);
    e->_set_pitTied2(it.get());
    e->ReceiveNotification(nullptr, 8);
    ASSERT_EQ(reports.entries.size(), 1u);
    EXPECT_EQ(reports.entries[0].kind, DiagnosticKind::Assert);
    EXPECT_EQ(reports.entries[0].source, "korevent");
    EXPECT_EQ(reports.entries[0].line, 792);
    EXPECT_EQ(reports.entries[0].text, "pnsFrom");
    e->ReceiveNotification(other.get(), 8);
    e->ReceiveNotification(it.get(), 2);
    EXPECT_EQ(e->_get_pitTied2(), it.get());
    e->_set_pitTied2(other.get());   // retied: the first item no longer reaches the event
    EXPECT_EQ(it->MaskOf(e.get()), 0u);
    // Dropping the last reference destroys the item, which unties the event.
    other.reset();
    EXPECT_EQ(e->_get_pitTied2(), nullptr);
}

// Tying an event to a case adds a reference to that case. Retying releases the old case, and
// destroying the event releases the new one.
TEST(EventCase, TheEventHoldsItsCase) {
    Ref<Case> a(new Case);
    Ref<Case> b(new Case);
    {
        Ref<KorEvent> e(new KorEvent);
        e->_set_pcaseThis(a.get());
        EXPECT_EQ(a->_get_nRefCount(), 2);
        e->_set_pcaseThis(b.get());
        EXPECT_EQ(a->_get_nRefCount(), 1);
        EXPECT_EQ(b->_get_nRefCount(), 2);
    }
    EXPECT_EQ(b->_get_nRefCount(), 1);
}

using EventRun = EngineTest;

// While the body runs, the context reads "(ID: <task ID>)<event type>". After the run it still
// names the last event, but ExceptionContext is empty again.
TEST_F(EventRun, TheContextNamesTheTaskAndTheEventWhileTheBodyRuns) {
    std::string seenInBody;
    Ref<ScriptedEvent> e = MakeEvent("Pumping", [&seenInBody](ScriptedEvent& ev) {
        seenInBody = ExceptionContext::InnermostText();
        return ev.Finish(-1);
    });
    Ref<KorEvent> base(new KorEvent);
    Queue({e.get()});
    task->QueueEvent(base.get(), 1);
    // The last event decides the result: the base event returns 1, so Execute returns 1.
    EXPECT_EQ(task->Execute(), 1);   // the base event fails
    EXPECT_EQ(seenInBody, "(ID: T1)Pumping");
    EXPECT_STREQ(KorEvent::_get_szEventContext(), "(ID: T1)KorEvent");
    EXPECT_EQ(ExceptionContext::InnermostText(), "");

    // Without a task, or with an empty ID, the context is the event's name alone.
    Ref<ScriptedEvent> loose = MakeEvent("Loose", Finishes());
    EXPECT_EQ(loose->Execute(), 2);
    EXPECT_STREQ(KorEvent::_get_szEventContext(), "Loose");
    task->_set_strID("");
    task->QueueEvent(loose.get(), 1);
    task->Execute();
    EXPECT_STREQ(KorEvent::_get_szEventContext(), "Loose");
}

// QueueEvent on an event forwards to that event's task, which ties the queued event to the task's
// item.
TEST_F(EventRun, QueueEventOnAnEventGoesToItsTask) {
    Ref<ScriptedEvent> follower = MakeEvent("Follower", Finishes());
    Ref<ScriptedEvent> leader = MakeEvent("Leader", [&follower](ScriptedEvent& ev) {
        ev.QueueEvent(follower.get(), 1);
        return ev.Finish(-1);
    });
    Queue({leader.get()});
    EXPECT_EQ(task->Execute(), 2);
    EXPECT_EQ(follower->nRuns, 1);
    EXPECT_EQ(follower->_get_pitTied2(), item);

    Ref<ScriptedEvent> orphan = MakeEvent("Orphan", nullptr);
    orphan->QueueEvent(follower.get(), 1);   // no task: nothing happens
    EXPECT_EQ(task->GetQueueCount(), 0);
}
