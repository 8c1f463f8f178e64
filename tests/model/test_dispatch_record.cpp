// The dispatch's record of failed calls: what each failure was and where, in step with the
// messages, through nested calls, and emptied by each top-level call.
#include "DispatchTestSupport.h"

#include <korvane/DispatchRecord.h>

#include <stdexcept>

namespace dispatch_test {
namespace {

// The text InvokeMethod reported after "Exception in Model::InvokeMethod", or "".
std::string ReportedText(const Diagnostics& d) {
    std::vector<std::string> m = d.Texts(DiagnosticKind::Message);
    return m.size() == 2 && m[0] == "Exception in Model::InvokeMethod" ? m[1] : "";
}

TEST_F(DispatchTest, TheRecordSaysWhatTheMessagesSayAndWhere) {
    // B's specification is the one that runs (C specifies nothing, B overrides).
    struct Row {
        const char* spec;
        int type;
        const char* taskError;
        int number;
        const char* text;
    };
    const Row rows[] = {
        {"B_fail.pst", kScript, "", 2000, "Error executing P1::m -> B_fail.pst"},
        {"B_fail.pst", kScript, "no design basis", 2000, "Error executing P1::m -> B_fail.pst\r\nno design basis"},
        {"B_noload.pst", kScript, "", 306, "Error loading B_noload.pst, which implements B::m"},
        {"lib.dll", kDotNet, "", 306, "Error: no task created for B::m --> lib.dll"},
        {"Obj.Class", kCOM, "", 306, "Error: no task created for B::m --> Obj.Class"},
    };
    for (const Row& k : rows) {
        SCOPED_TRACE(std::string(k.spec) + " / " + k.taskError);
        Specify("B", "m", kOverrides, 1, k.spec, k.type);
        const std::string taskError = k.taskError;
        TheRecorder().body = [taskError](RecordingTask& t) {
            if (!taskError.empty()) t._set_strErrorMessage(taskError.c_str());
        };
        Diagnostics diagnostics;
        EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 0);
        ASSERT_EQ(DispatchRecord::Failures().size(), 1u);
        const DispatchFailure* f = DispatchRecord::LastFailure();
        ASSERT_EQ(f, &DispatchRecord::Failures().front());
        EXPECT_EQ(f->nNumber, k.number);
        EXPECT_EQ(f->strText, k.text);
        EXPECT_EQ(f->strText, ReportedText(diagnostics));
        EXPECT_EQ(f->strItem, "P1");
        EXPECT_EQ(f->strClass, "B");
        EXPECT_EQ(f->strMethod, "m");
        EXPECT_EQ(f->strSpecification, k.spec);
        EXPECT_EQ(f->strTaskError, taskError);
        EXPECT_EQ(f->nDepth, 0);
    }
}

TEST_F(DispatchTest, NestedFailuresComeBeforeTheCallsAroundThem) {
    Specify("C", "outer", kOverrides, 1, "outer_fail.pst");
    Specify("A", "inner", kOverrides, 1, "inner_fail.pst");
    Specify("A", "fine", kOverrides);
    std::string sinceInner = "(none)";
    bool fineFound = true;
    std::size_t recordedInside = 99;
    TheRecorder().body = [&](RecordingTask& t) {
        if (std::string(t._get_szMethodName()) != "outer") return;
        // Calls made inside a method are not top-level: they leave the record as it is and
        // add to it, and a caller there reads its own call's failure through a mark.
        unsigned long mark = DispatchRecord::Mark();
        EXPECT_EQ(model->InvokeMethod(item, "inner", nullptr, nullptr), 0);
        // The record grows: a failure read is copied before the next call.
        if (const DispatchFailure* f = DispatchRecord::LastFailureSince(mark)) sinceInner = f->strMethod;
        mark = DispatchRecord::Mark();
        EXPECT_EQ(model->InvokeMethod(item, "fine", nullptr, nullptr), 1);
        fineFound = DispatchRecord::LastFailureSince(mark) != nullptr;
        recordedInside = DispatchRecord::Failures().size();
    };
    Diagnostics diagnostics;
    EXPECT_EQ(model->InvokeMethod(item, "outer", nullptr, nullptr), 0);
    EXPECT_EQ(recordedInside, 1u);
    EXPECT_FALSE(fineFound);
    EXPECT_EQ(sinceInner, "inner");

    const std::vector<DispatchFailure>& all = DispatchRecord::Failures();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].strText, "Error executing P1::inner -> inner_fail.pst");
    EXPECT_EQ(all[0].strClass, "A");
    EXPECT_EQ(all[0].nDepth, 1);
    EXPECT_EQ(all[1].strText, "Error executing P1::outer -> outer_fail.pst");
    EXPECT_EQ(all[1].strClass, "C");
    EXPECT_EQ(all[1].nDepth, 0);
    EXPECT_LT(all[0].nSerial, all[1].nSerial);
    EXPECT_EQ(DispatchRecord::LastFailure(), &all[1]);
    // In step with the messages, in the same order.
    std::vector<std::string> messages = diagnostics.Texts(DiagnosticKind::Message);
    EXPECT_EQ(messages, (std::vector<std::string>{"Exception in Model::InvokeMethod", all[0].strText,
                                                  "Exception in Model::InvokeMethod", all[1].strText}));
}

TEST_F(DispatchTest, EachTopLevelCallStartsTheRecordAfresh) {
    Specify("C", "bad", kOverrides, 1, "bad_fail.pst");
    Specify("C", "good", kOverrides);
    Specify("A", "inner", kOverrides, 1, "inner_fail.pst");
    Diagnostics quiet;
    auto fail = [&] {
        EXPECT_EQ(model->InvokeMethod(item, "bad", nullptr, nullptr), 0);
        ASSERT_EQ(DispatchRecord::Failures().size(), 1u);
    };

    fail();
    EXPECT_EQ(model->InvokeMethod(item, "good", nullptr, nullptr), 1);
    EXPECT_TRUE(DispatchRecord::Failures().empty());
    // Also a call that ends before its walk (no item, no such class) and one of nothing.
    fail();
    EXPECT_EQ(model->InvokeMethod(nullptr, "bad", nullptr, nullptr), 0);
    EXPECT_EQ(DispatchRecord::LastFailure(), nullptr);
    fail();
    EXPECT_EQ(model->InvokeMethod(item, "nobody", nullptr, nullptr), 0);
    EXPECT_EQ(DispatchRecord::LastFailure(), nullptr);
    // A mark taken before a top-level call still finds that call's failure.
    fail();
    const unsigned long mark = DispatchRecord::Mark();
    fail();
    EXPECT_EQ(DispatchRecord::LastFailureSince(mark), DispatchRecord::LastFailure());

    // A call that succeeds keeps the failures of nested calls its task got over.
    TheRecorder().body = [&](RecordingTask& t) {
        if (std::string(t._get_szMethodName()) == "good") model->InvokeMethod(item, "inner", nullptr, nullptr);
    };
    EXPECT_EQ(model->InvokeMethod(item, "good", nullptr, nullptr), 1);
    ASSERT_NE(DispatchRecord::LastFailure(), nullptr);
    EXPECT_EQ(DispatchRecord::LastFailure()->nDepth, 1);
    EXPECT_EQ(DispatchRecord::LastFailure()->strMethod, "inner");
    DispatchRecord::Clear();
    EXPECT_TRUE(DispatchRecord::Failures().empty());
}

TEST_F(DispatchTest, AnotherExceptionFromATaskIsRecordedWhereTheWalkStood) {
    Specify("B", "m", kExtends, 1, "B_m.pst");
    Specify("C", "m", kExtends);
    TheRecorder().body = [](RecordingTask& t) {
        if (std::string(t._get_szClassName()) == "B") throw Exception(320, "Tank9");
    };
    Diagnostics diagnostics;
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 0);
    const DispatchFailure* f = DispatchRecord::LastFailure();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nNumber, 320);
    EXPECT_EQ(f->strText, "Tank9");
    EXPECT_EQ(f->strText, ReportedText(diagnostics));
    EXPECT_EQ(f->strClass, "B");
    EXPECT_EQ(f->strMethod, "m");
    EXPECT_EQ(f->strSpecification, "B_m.pst");
    EXPECT_EQ(f->strItem, "P1");
    EXPECT_EQ(f->strTaskError, "");

    // An exception that is no Exception gives 0 silently, and no record.
    TheRecorder().body = [](RecordingTask&) { throw std::runtime_error("plug-in trouble"); };
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 0);
    EXPECT_EQ(DispatchRecord::LastFailure(), nullptr);
}

TEST_F(DispatchTest, CallsOutsideInvokeMethodRecordNothing) {
    Specify("C", "broken", kOverrides, 1, "noload.pst");
    Specify("C", "bad", kOverrides, 1, "bad_fail.pst");
    Diagnostics quiet;
    EXPECT_EQ(model->InvokeMethod(item, "bad", nullptr, nullptr), 0);
    ASSERT_NE(DispatchRecord::LastFailure(), nullptr);
    const unsigned long serial = DispatchRecord::LastFailure()->nSerial;
    // Their callers have the Exception.
    EXPECT_THROW(Ref<KorTask>(model->InstantiateTask("C", "broken")), Exception);
    MethodSpecification record;
    ASSERT_EQ(model->GetMethodSpecification("C", "bad", &record), 1);
    EXPECT_THROW(model->ExecuteTask(item, &record, nullptr), Exception);
    ASSERT_EQ(DispatchRecord::Failures().size(), 1u);
    EXPECT_EQ(DispatchRecord::LastFailure()->nSerial, serial);
    // A script file that does not load: nothing is reported, nothing recorded.
    EXPECT_EQ(model->InvokeMethod(item, "noload.pst", nullptr, nullptr), 0);
    EXPECT_TRUE(DispatchRecord::Failures().empty());
}

} // namespace
} // namespace dispatch_test
