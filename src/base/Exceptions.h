// Process-wide diagnostics: failed conditions, null pointers, comments and messages.
#pragma once

#include <korvane/Export.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace korvane {

enum class DiagnosticKind { Assert, FailIfNIL, Comment, Message, Warning };

// What a report carries to the sink: its kind, the source name ("Case", "model", ...), the source
// line (0 for messages), the text, and the texts of the diagnostic contexts open at the time,
// outermost first, joined by " / " (empty when none is open).
struct KORVANE_API Diagnostic {
    DiagnosticKind kind;
    const char* source;
    int line;
    const char* text;
    const char* context;
};

using DiagnosticSink = std::function<void(const Diagnostic&)>;
using WarningBoxHandler = std::function<void(const char* title, const char* text)>;

// Thrown by Exceptions::FailIfNIL after it has reported: the pointer the caller checked is null,
// so the caller cannot go on.
class KORVANE_API NullPointerFailure : public std::runtime_error {
public:
    NullPointerFailure(const std::string& source, int line, const std::string& expression);
    const std::string& Source() const { return strSource; }
    int Line() const { return nLine; }
    const std::string& Expression() const { return strExpression; }

private:
    std::string strSource;
    int nLine;
    std::string strExpression;
};

class KORVANE_API Exceptions {
public:
    static Exceptions& _get_gexeptnsThe();

    // Reports a failed condition and returns.
    void Assert(const char* file, int line, const char* expression);
    // Reports a null pointer, then throws NullPointerFailure: it never returns normally.
    [[noreturn]] void FailIfNIL(const char* file, int line, const char* expression);
    // Log a line and return.
    void Comment(const char* file, int line, const char* text);
    void Message(const char* text);
    // A warning for a person (the original showed a message box). Goes to the warning handler;
    // the default handler passes it to the sink as a Warning. Never waits for anyone.
    void WarningBox(const char* title, const char* text);

    // Replace the sink; an empty function restores the default (one line per report on standard
    // error). Returns the sink that was installed before.
    DiagnosticSink SetSink(DiagnosticSink sink);
    WarningBoxHandler SetWarningBoxHandler(WarningBoxHandler handler);

    // Formats a report as the default sink writes it (without the line end).
    static std::string Format(const Diagnostic& d);
    // The default sink: writes the report, formatted, as one line on standard error.
    static void WriteToStandardError(const Diagnostic& d);

private:
    Exceptions();
    void Report(DiagnosticKind kind, const char* source, int line, const char* text);

    DiagnosticSink sink;
    WarningBoxHandler warningHandler;
};

// Checks a pointer where the library promises never to go on with a null one.
#define KORVANE_FAIL_IF_NIL(source, ptr) \
    do { if (!(ptr)) ::korvane::Exceptions::_get_gexeptnsThe().FailIfNIL(source, __LINE__, #ptr); } while (0)
#define KORVANE_ASSERT(source, cond) \
    do { if (!(cond)) ::korvane::Exceptions::_get_gexeptnsThe().Assert(source, __LINE__, #cond); } while (0)

} // namespace korvane
