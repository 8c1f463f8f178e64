// Shared pieces of the command-line host: the one-line error report, the diagnostics capture,
// file checks and writing to standard output.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace korvane {
class Exception;
}

namespace host {

// Error numbers of the host itself; the library's own numbers (211-309, 320, 402, ...) pass
// through unchanged.
enum HostError : int {
    kUsage = 100,        // unknown command or option, missing or extra argument
    kCannotRead = 101,   // the file is missing, a folder or unreadable
    kEmptyFile = 102,    // the map file has no bytes
    kBadXml = 103,       // the XML map file is not well-formed or cannot be read
    kCannotWrite = 104,  // standard output could not be written
    kInternal = 105,     // the library failed in a way the input does not explain
    kUnknownFormat = 106,  // a case file name without a known ending (and no --format)
    kTextAfterItems = 107, // a case byte stream has bytes after its record
    kPluginLoad = 108,     // a plug-in library that does not load
    kNoGraphviz = 109,     // --svg without the Graphviz program dot
    kMethodFailed = 110,   // the method ran and failed, or the run was aborted
    kBadScenario = 111,    // a scenario file line that is not "NAME FILE", or a key given twice
};

// Which text format an error was raised by; decides the "expected" text of an error number.
enum class Format { Model, TextMap, XmlMap, Diagram, None };

// One failure as the host reports it:
//   FILE:LINE: error NNN: "TOKEN": expected WHAT
// The token part is left out when there is none; line 0 stands for the file as a whole.
struct Failure {
    std::string file;
    int line = 0;
    int code = 0;
    bool hasToken = false;
    std::string token;
    std::string expected;  // what the reader wanted, without the word "expected"
    std::string detail;    // extra words (a reason from the system), appended in parentheses
};

// A failure of FILE: the reader wanted EXPECTED; DETAIL is a reason from the system.
Failure Failed(const std::string& file, int code, const std::string& expected, const std::string& detail = "");

// A private folder under $TMPDIR (or /tmp) for files handed between the host and the library or
// another program; removed, with the files named through File(), when it goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool Ok() const { return !path.empty(); }
    // Why the folder could not be made.
    const std::string& Error() const { return error; }
    // A file name inside the folder; it is removed with the folder.
    std::string File(const char* name);

private:
    std::string path;
    std::string error;
    std::vector<std::string> files;
};

// The one line for a failure (without the line end).
std::string FormatFailure(const Failure& f);
// Writes it to standard error. Returns 1, the exit status of a failed command.
int Report(const Failure& f);
// A usage error: "korvane: error 100: "TOKEN": expected WHAT". Returns 1.
int ReportUsage(const std::string& token, const std::string& expected);

// Turns a library exception raised while `file` was read in `format` into a failure. `text` is
// the whole text that was read (an error at the end of the text that carries no line stands on
// its last line).
Failure FromException(const korvane::Exception& e, Format format, const std::string& file, const std::string& text);

// A reader's error text, "error NNN[: "TOKEN"][: TEXT][ (line N)]", as a failure of `file` at
// `line` (the text's own line when `line` is 0).
Failure FromErrorText(const std::string& file, int line, const std::string& text);

// While it lives, every diagnostic of the library is captured here instead of reaching standard
// error, and warning boxes are dropped (a korvane::DiagnosticCollector, which puts the previous
// sink and handler back when it goes).
class DiagnosticCapture {
public:
    DiagnosticCapture();
    ~DiagnosticCapture();
    DiagnosticCapture(const DiagnosticCapture&) = delete;
    DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

    // The first failure the diagnostics tell of: a map file that could not be read (reported by
    // the XML reader), a failed resource read, a failed assertion or a null pointer. False when
    // there was none.
    bool FirstFailure(Failure& out) const;
    // Forget what was captured so far.
    void Reset();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Checks that `path` names a readable regular file and reads it whole into `text`. On failure
// fills `out` (error 101) and returns false.
bool ReadWholeFile(const std::string& path, std::string& text, Failure& out);

// Writes the bytes to standard output as they are and flushes. On failure fills `out` (error 104)
// and returns false.
bool WriteStdout(const std::string& bytes, Failure& out);

// The number of the last line of `text` (1 for an empty text).
int LastLine(const std::string& text);

} // namespace host
