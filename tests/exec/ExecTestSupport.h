// Small plug-in style task and event types for the engine tests, and a fixture with a case, an
// item and a registered task type.
#pragma once

#include <korvane/Case.h>
#include <korvane/DiagnosticCollector.h>
#include <korvane/Exceptions.h>
#include <korvane/Koitem.h>
#include <korvane/MapRes.h>
#include <korvane/model.h>
#include <korvane/korevent.h>
#include <korvane/kortask.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace exec_test {

using namespace korvane;

// An event whose body is a function of the event itself; it counts its runs and, when asked,
// the destruction of the event.
class ScriptedEvent : public KorEvent {
public:
    using Body = std::function<short(ScriptedEvent&)>;
    ScriptedEvent(std::string type, Body body, int* destroyed = nullptr)
        : strType(std::move(type)), fnBody(std::move(body)), pnDestroyed(destroyed) {}
    ~ScriptedEvent() override {
        if (pnDestroyed) ++*pnDestroyed;
    }

    short vExecute() override {
        ++nRuns;
        return fnBody ? fnBody(*this) : KorEvent::vExecute();
    }
    void WhoAmI(KoString* out) override { *out = strType.c_str(); }

    using KorEvent::Block;
    using KorEvent::Break;
    using KorEvent::Fail;
    using KorEvent::Finish;
    using KorEvent::PassMilestone;
    using KorEvent::Pause;
    void Park(short waiting) { bChildWaiting = waiting; }

    int nRuns = 0;

private:
    std::string strType;
    Body fnBody;
    int* pnDestroyed;
};

// Bodies used across the tests.
inline ScriptedEvent::Body Finishes() { return [](ScriptedEvent& e) { return e.Finish(-1); }; }
inline ScriptedEvent::Body Fails() { return [](ScriptedEvent& e) { return e.Fail(-1); }; }
inline ScriptedEvent::Body BlocksForever() { return [](ScriptedEvent& e) { return e.Block(-1); }; }

inline Ref<ScriptedEvent> MakeEvent(const char* type, ScriptedEvent::Body body, int* destroyed = nullptr) {
    return Ref<ScriptedEvent>(new ScriptedEvent(type, std::move(body), destroyed));
}

// A task type as a plug-in would write one: vInitialize queues the events prepared for it,
// vUninitialize reports a code of its own. The protected queue and loop state is opened up for
// the tests.
class TestTask : public KorTask {
public:
    static KorTask* Make() { return new TestTask; }

    short vInitialize() override {
        ++nInits;
        for (auto& e : prepared) QueueEvent(e.get(), 1);
        return 1;
    }
    short vUninitialize() override {
        ++nUninits;
        return 7;
    }

    using KorTask::AlreadyQueued;
    using KorTask::ExecuteTask;
    using KorTask::GetEvent;
    using KorTask::QueueStuck;
    short LastReturn() const { return nLastEventReturn; }
    short RunStatus() const { return Status; }
    KorEvent* LastEvent() const { return pevtLast; }
    long StepEvents() const { return bStepEvents; }
    short BlockedInARow() const { return nBlockedInARow; }
    long Executing() const { return bExecuting; }

    std::vector<Ref<KorEvent>> prepared;
    int nInits = 0;
    int nUninits = 0;
};

// Type name under which the fixture registers TestTask.
constexpr const char* kTestTaskType = "Exec.TestTask";

// Every diagnostic reported while it lives, with source and line.
class Reports {
public:
    struct Entry {
        DiagnosticKind kind;
        std::string source;
        int line;
        std::string text;
        std::string context;
    };
    Reports()
        : collector([this](const Diagnostic& d) {
              entries.push_back({d.kind, d.source ? d.source : "", d.line, d.text ? d.text : "",
                                 d.context ? d.context : ""});
          }, DiagnosticCollector::Keep::Nothing) {}
    bool Has(const std::string& text) const {
        for (const auto& e : entries)
            if (e.text == text) return true;
        return false;
    }
    std::vector<Entry> entries;

private:
    DiagnosticCollector collector;
};

// A case with the item P1, and a TestTask with the ID T1 tied to it. After each test no run is
// left behind: no bottom task, nothing on the event stack.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        KorTask::RegisterMakerFunction(kTestTaskType, &TestTask::Make);
        c = new Case;
        // The case uses a model with a data map, as a loaded model has one (without it, every
        // Initialize and Uninitialize would log that the data map is missing).
        Ref<Model> model(new Model);
        auto* dataMap = new Korvane2ExternalDataMap;
        dataMap->AddRef();   // handed over to the model
        model->_set_pdatamapThe(dataMap);
        c->_set_pmdlThis(model.get());
        item = c->AddItem("P1", "Pump");
        task = MakeTask("T1");
    }
    void TearDown() override {
        task.reset();
        c.reset();
        EXPECT_EQ(KorTask::_get_ptskBottom(), nullptr);
        EXPECT_EQ(KorTask::_get_stkEvents().Size(), 0);
    }

    // A task made through the registry and configured as the class model configures one.
    Ref<TestTask> MakeTask(const char* id) {
        KorTask* made = KorTask::CreateInstance(kTestTaskType);
        Ref<TestTask> t(dynamic_cast<TestTask*>(made));
        if (!t) return t;
        t->_set_pitTied2(item);
        t->_set_pcaseThis(c.get());
        t->_set_pmdlThe(c->_get_pmdlThis());
        t->_set_strID(id);
        t->_set_szClassName("Pump");
        t->_set_szMethodName("Run");
        return t;
    }
    // Queues the events on the task in order.
    void Queue(std::initializer_list<ScriptedEvent*> events) {
        for (ScriptedEvent* e : events) task->QueueEvent(e, 1);
    }
    std::string ErrorText() { return task->_get_strError(nullptr); }

    Reports reports;
    Ref<Case> c;
    KoItem* item = nullptr;
    Ref<TestTask> task;
};

} // namespace exec_test
