// Plug-in style task types for the dispatch tests, registered under the task type names that
// method types map to, and a fixture with a model, a case and an item.
//
// A RecordingTask appends "load SPEC" when it loads and "CLASS::METHOD" when its one event runs
// (CLASS is the class whose specification the task runs). The specification text steers it:
// one holding "noload" does not load, one holding "fail" makes the event fail. A test may also
// install a body that runs inside the event (to look at the item, write "Result", dispatch again).
#pragma once

#include <korvane/Case.h>
#include <korvane/Exception.h>
#include <korvane/DiagnosticCollector.h>
#include <korvane/Exceptions.h>
#include <korvane/KoList.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/MapRes.h>
#include <korvane/Parameter.h>
#include <korvane/korevent.h>
#include <korvane/kortask.h>
#include <korvane/model.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dispatch_test {

using namespace korvane;

class RecordingTask;

struct Recorder {
    std::vector<std::string> log;
    // Runs inside the event of every task, after the task's entry in the log.
    std::function<void(RecordingTask&)> body;
    // The ".NET" maker makes no task.
    int nMade = 0;
};

inline Recorder& TheRecorder() {
    static Recorder r;
    return r;
}

class RecordingEvent : public KorEvent {
public:
    short vExecute() override;
};

class RecordingTask : public KorTask {
public:
    static KorTask* Make() {
        ++TheRecorder().nMade;
        return new RecordingTask;
    }
    static KorTask* MakeNothing() { return nullptr; }

    short Load(const char* path, short) override {
        strLoaded = path ? path : "";
        TheRecorder().log.push_back("load " + strLoaded);
        return strLoaded.find("noload") == std::string::npos ? 1 : 0;
    }
    short vInitialize() override {
        Ref<KorEvent> e(new RecordingEvent);   // nothing is queued without case or item
        QueueEvent(e.get(), 1);
        return 1;
    }
    std::string strLoaded;
};

inline short RecordingEvent::vExecute() {
    KorTask* task = _get_ptskThis();
    auto* rt = dynamic_cast<RecordingTask*>(task);
    if (!rt) return Fail(-1);
    TheRecorder().log.push_back(std::string(rt->_get_szClassName()) + "::" + rt->_get_szMethodName());
    if (TheRecorder().body) TheRecorder().body(*rt);
    return std::string(rt->_get_szMethodSpecifier()).find("fail") != std::string::npos ? Fail(-1) : Finish(-1);
}

// Every diagnostic and warning box reported while it lives.
class Diagnostics {
public:
    struct Entry {
        DiagnosticKind kind;
        std::string source;
        int line;
        std::string text;
        std::string context;
    };
    Diagnostics()
        : collector([this](const Diagnostic& d) {
              entries.push_back({d.kind, d.source ? d.source : "", d.line, d.text ? d.text : "", d.context ? d.context : ""});
          }, DiagnosticCollector::Keep::Nothing) {}
    std::vector<std::string> Texts(DiagnosticKind kind) const {
        std::vector<std::string> out;
        for (const auto& e : entries)
            if (e.kind == kind) out.push_back(e.text);
        return out;
    }
    std::vector<Entry> entries;

private:
    DiagnosticCollector collector;
};

// Method type codes used by the tests.
constexpr int kScript = 1;
constexpr int kTable = 2;
constexpr int kCOM = 3;
constexpr int kRuleSet = 13;
constexpr int kDotNet = 14;

constexpr int kExtends = 1;
constexpr int kPrecedes = -1;
constexpr int kOverrides = 0;

// A model with the classes A <- B <- C (C most derived), a case using it and the item P1 of
// class C.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        KorTask::RegisterMakerFunction("Script", &RecordingTask::Make);
        KorTask::RegisterMakerFunction("Table", &RecordingTask::Make);
        KorTask::RegisterMakerFunction("RuleSet", &RecordingTask::Make);
        KorTask::RegisterMakerFunction(".NET", &RecordingTask::MakeNothing);
        TheRecorder() = Recorder{};
        model = new Model;
        // Every model the host loads has a data map; without one each run logs that it is missing.
        auto* dataMap = new Korvane2ExternalDataMap;
        dataMap->AddRef();
        model->_set_pdatamapThe(dataMap);
        for (const char* cls : {"A", "B", "C"}) model->AddClass(cls);
        model->CreateInheritanceRelation("A", "B");
        model->CreateInheritanceRelation("B", "C");
        c = new Case;
        c->_set_pmdlThis(model.get());
        item = c->AddItem("P1", "C");
    }
    void TearDown() override {
        TheRecorder().body = nullptr;
        item = nullptr;
        c.reset();
        model.reset();
        EXPECT_EQ(KorTask::_get_nInstanceCount(), 0) << "a task was left alive";
    }

    // Specifies method `m` of `cls` as a script named after the class (or `spec`).
    void Specify(const char* cls, const char* method, int overrideType, int status = 1, const char* spec = nullptr,
                 int type = kScript) {
        std::string text = spec ? spec : std::string(cls) + "_" + method + ".pst";
        model->SpecifyMethod(cls, method, text.c_str(), type, overrideType, status, nullptr, nullptr);
    }
    // The "CLASS::METHOD" entries of the log (the loads left out).
    static std::vector<std::string> Runs() {
        std::vector<std::string> out;
        for (const auto& e : TheRecorder().log)
            if (e.rfind("load ", 0) != 0) out.push_back(e);
        return out;
    }

    Ref<Model> model;
    Ref<Case> c;
    KoItem* item = nullptr;
};

using Log = std::vector<std::string>;

} // namespace dispatch_test
