/*
 * Routes every diagnostic through one process-wide Exceptions object. Assert, FailIfNIL, Comment
 * and Message all go through Report, which attaches the text of the contexts open on the calling
 * thread. Report then hands the report to the installed sink, or writes it to standard error when
 * no sink is set. WarningBox goes to its handler first and becomes a Warning report only when no
 * handler is set. SetSink and SetWarningBoxHandler install a new function and return the old one,
 * so that a caller can put it back.
 */
#include <korvane/Exceptions.h>

#include <korvane/Exception.h>

#include <cstdio>

namespace korvane {

NullPointerFailure::NullPointerFailure(const std::string& source, int line, const std::string& expression)
    : std::runtime_error(source + ":" + std::to_string(line) + ": null pointer: " + expression),
      strSource(source), nLine(line), strExpression(expression) {}

Exceptions::Exceptions() = default;

// A function-local static, built on first use and shared by every caller.
Exceptions& Exceptions::_get_gexeptnsThe() {
    static Exceptions the;
    return the;
}

static const char* KindText(DiagnosticKind k) {
    switch (k) {
    case DiagnosticKind::Assert: return "assertion failed";
    case DiagnosticKind::FailIfNIL: return "null pointer";
    case DiagnosticKind::Comment: return "comment";
    case DiagnosticKind::Message: return "message";
    case DiagnosticKind::Warning: return "warning";
    }
    // A value outside the listed kinds falls through to "diagnostic".
    return "diagnostic";
}

std::string Exceptions::Format(const Diagnostic& d) {
    std::string out = "korvane: ";
    out += KindText(d.kind);
    if (d.source && *d.source) {
        out += " (";
        out += d.source;
        if (d.line > 0) out += ":" + std::to_string(d.line);
        out += ")";
    }
    out += ": ";
    out += d.text ? d.text : "";
    if (d.context && *d.context) {
        out += " [";
        out += d.context;
        out += "]";
    }
    return out;
}

void Exceptions::Report(DiagnosticKind kind, const char* source, int line, const char* text) {
    // `ctx` must outlive the call to the sink, because d.context points into it; a sink that keeps
    // a report must copy its texts.
    std::string ctx = ExceptionContext::CurrentText();
    Diagnostic d{kind, source ? source : "", line, text ? text : "", ctx.c_str()};
    if (sink)
        sink(d);
    else
        WriteToStandardError(d);
}

void Exceptions::WriteToStandardError(const Diagnostic& d) {
    std::string s = Format(d);
    std::fprintf(stderr, "%s\n", s.c_str());
}

void Exceptions::Assert(const char* file, int line, const char* expression) {
    Report(DiagnosticKind::Assert, file, line, expression);
}

void Exceptions::FailIfNIL(const char* file, int line, const char* expression) {
    Report(DiagnosticKind::FailIfNIL, file, line, expression);
    // The report is made before the throw, so the sink sees it even when a caller catches the
    // exception.
    throw NullPointerFailure(file ? file : "", line, expression ? expression : "");
}

void Exceptions::Comment(const char* file, int line, const char* text) {
    Report(DiagnosticKind::Comment, file, line, text);
}

void Exceptions::Message(const char* text) { Report(DiagnosticKind::Message, "", 0, text); }

// When a handler is set, the box never reaches the sink. Otherwise title "T" and text "x" give the
// report text "T: x", and an empty title gives just "x".
void Exceptions::WarningBox(const char* title, const char* text) {
    if (warningHandler) {
        warningHandler(title ? title : "", text ? text : "");
        return;
    }
    std::string t = title ? title : "";
    if (!t.empty()) t += ": ";
    t += text ? text : "";
    Report(DiagnosticKind::Warning, "", 0, t.c_str());
}

DiagnosticSink Exceptions::SetSink(DiagnosticSink s) {
    DiagnosticSink old = std::move(sink);
    sink = std::move(s);
    return old;
}

WarningBoxHandler Exceptions::SetWarningBoxHandler(WarningBoxHandler h) {
    WarningBoxHandler old = std::move(warningHandler);
    warningHandler = std::move(h);
    return old;
}

} // namespace korvane
