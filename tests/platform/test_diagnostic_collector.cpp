// The scoped diagnostics collector: what it takes, and that the sink before it comes back on
// every path.
#include <korvane/DiagnosticCollector.h>
#include <korvane/Exceptions.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace korvane;

// Say sends a plain message through the shared Exceptions object, so it reaches whichever
// collector is currently innermost.
void Say(const char* text) { Exceptions::_get_gexeptnsThe().Message(text); }

TEST(DiagnosticCollector, NestedCollectorsTakeTurnsAndForwardOutward) {
    DiagnosticCollector outer;
    Say("to outer");
    {
        // The middle one passes every report on to the outer one as well.
        DiagnosticCollector* self = nullptr;
        // The lambda reaches middle through self, which is set on the next line because middle
        // does not exist yet while its callback is being built.
        DiagnosticCollector middle([&self](const Diagnostic& d) { self->Forward(d); });
        self = &middle;
        {
            // inner keeps its reports and has no callback, so nothing it receives goes on to
            // middle or outer; the check on "to inner" below depends on this.
            DiagnosticCollector inner(nullptr, DiagnosticCollector::Keep::Reports);
            Say("to inner");
            Exceptions::_get_gexeptnsThe().Comment("model", 857, "a comment");
            // Two reports: the message at index 0 and the comment at index 1.
            ASSERT_EQ(inner.Reports().size(), 2u);
            const DiagnosticCollector::Report& r = inner.Reports()[1];
            EXPECT_EQ(r.kind, DiagnosticKind::Comment);
            EXPECT_EQ(r.source, "model");
            EXPECT_EQ(r.line, 857);
            EXPECT_EQ(r.text, "a comment");
        }
        Say("to middle");
        // middle holds only this text because inner was the sink when "to inner" was sent.
        EXPECT_EQ(middle.Texts(), std::vector<std::string>{"to middle"});
    }
    Say("to outer again");
    // outer holds its own two texts plus "to middle", which middle's callback forwarded.
    EXPECT_EQ(outer.Texts(), (std::vector<std::string>{"to outer", "to middle", "to outer again"}));
    EXPECT_TRUE(outer.Has("to middle"));
    EXPECT_FALSE(outer.Has("to inner"));
    outer.Clear();
    EXPECT_TRUE(outer.Reports().empty());
}

TEST(DiagnosticCollector, TheSinkBeforeComesBackWhenAnExceptionLeavesTheScope) {
    DiagnosticCollector outer;
    try {
        // inner's destructor runs while the exception unwinds, so outer is the sink again and
        // "inside" stays with inner only.
        DiagnosticCollector inner;
        Say("inside");
        throw std::runtime_error("leaves");
    } catch (const std::runtime_error&) {
    }
    Say("after");
    EXPECT_EQ(outer.Texts(), std::vector<std::string>{"after"});
}

TEST(DiagnosticCollector, WithoutOneTheDefaultSinkWritesAgain) {
    // stderr is captured so the output of the default sink can be checked.
    testing::internal::CaptureStderr();
    try {
        DiagnosticCollector c;
        Say("kept");
        throw 1;
    } catch (int) {
    }
    Say("written");
    const std::string err = testing::internal::GetCapturedStderr();
    // Only "written" appears: c took "kept", and its destructor restored the default sink even
    // though an int was thrown.
    EXPECT_EQ(err, "korvane: message: written\n");
}

TEST(DiagnosticCollector, OneGoingOutOfTurnHandsItsRestoreOn) {
    DiagnosticCollector base;
    auto outer = std::make_unique<DiagnosticCollector>();
    auto inner = std::make_unique<DiagnosticCollector>();
    // outer is destroyed while inner, created after it, is still alive.
    outer.reset();   // before the one made inside it
    Say("to inner");
    // inner is still the sink after outer goes.
    EXPECT_EQ(inner->Texts(), std::vector<std::string>{"to inner"});
    inner.reset();
    // Not the sink of the outer collector, which is gone: the one before it.
    Say("to base");
    // inner took over outer's restore target, so its destruction brings back base.
    EXPECT_EQ(base.Texts(), std::vector<std::string>{"to base"});
}

TEST(DiagnosticCollector, CallbackOnlyKeepsNothing) {
    std::vector<std::string> seen;
    // With Keep::Nothing the callback is the only record of each report.
    DiagnosticCollector c([&](const Diagnostic& d) { seen.push_back(d.text); }, DiagnosticCollector::Keep::Nothing);
    Say("one");
    Say("two");
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(c.Reports().empty());
}

TEST(DiagnosticCollector, WarningBoxesComeToItWhenAsked) {
    Exceptions& ex = Exceptions::_get_gexeptnsThe();
    std::vector<std::string> boxes;
    // The previous handler is kept so it can be put back at the end of the test.
    WarningBoxHandler before = ex.SetWarningBoxHandler([&](const char* title, const char* text) {
        boxes.push_back(std::string(title) + "/" + text);
    });
    {
        // By default a collector leaves warning boxes to the installed handler and records
        // nothing.
        DiagnosticCollector asInstalled;
        ex.WarningBox("Method bounds violation", "too low");
        EXPECT_TRUE(asInstalled.Reports().empty());
    }
    {
        // Boxes::ToSink turns each box into a Warning report whose text is "title: text".
        DiagnosticCollector taking(nullptr, DiagnosticCollector::Keep::Reports, DiagnosticCollector::Boxes::ToSink);
        ex.WarningBox("Data Boundaries Warning", "missing");
        ASSERT_EQ(taking.Reports().size(), 1u);
        EXPECT_EQ(taking.Reports()[0].kind, DiagnosticKind::Warning);
        EXPECT_EQ(taking.Reports()[0].text, "Data Boundaries Warning: missing");
    }
    // The handler is back.
    ex.WarningBox("T", "x");
    // The earlier handler is restored so later tests see it.
    ex.SetWarningBoxHandler(before);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Method bounds violation/too low", "T/x"}));
}

TEST(DiagnosticCollector, BoxTakersGoingOutOfTurnLeaveTheHandlerBefore) {
    Exceptions& ex = Exceptions::_get_gexeptnsThe();
    int handled = 0;
    WarningBoxHandler before = ex.SetWarningBoxHandler([&](const char*, const char*) { ++handled; });
    auto outer = std::make_unique<DiagnosticCollector>(nullptr, DiagnosticCollector::Keep::Reports,
                                                       DiagnosticCollector::Boxes::ToSink);
    auto inner = std::make_unique<DiagnosticCollector>(nullptr, DiagnosticCollector::Keep::Reports,
                                                       DiagnosticCollector::Boxes::ToSink);
    // outer goes first; inner must keep taking boxes until it is destroyed.
    outer.reset();
    ex.WarningBox("T", "to inner");
    EXPECT_EQ(inner->Reports().size(), 1u);
    inner.reset();
    ex.WarningBox("T", "to the handler");
    // One count: "to inner" went to inner, and only "to the handler" reached the test's handler.
    EXPECT_EQ(handled, 1);
    ex.SetWarningBoxHandler(before);
}

} // namespace
