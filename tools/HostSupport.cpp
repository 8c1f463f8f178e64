/*
 * Builds the host's one-line failure reports and turns the library's errors into them. Reader
 * exceptions go through FromException and reader error texts through FromErrorText; both try the
 * reader's own "expected" wording first (ReaderExpectation) and fall back to a table of known
 * numbers (ExpectedText). DiagnosticCapture::Impl::Take sorts the library's diagnostics into
 * failures while a capture lives, and FormatFailure and Report print any failure as one line on
 * standard error. ScratchFolder, ReadWholeFile and WriteStdout cover temporary files, whole-file
 * reads and writes to standard output.
 */
#include "HostSupport.h"

#include <korvane/DiagnosticCollector.h>
#include <korvane/Exception.h>
#include <korvane/Exceptions.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

using korvane::Diagnostic;
using korvane::DiagnosticKind;
using korvane::Exceptions;

// Line stays 0 and hasToken false, so the failure stands for the file as a whole.
Failure Failed(const std::string& file, int code, const std::string& expected, const std::string& detail) {
    Failure f;
    f.file = file;
    f.code = code;
    f.expected = expected;
    f.detail = detail;
    return f;
}

// mkdtemp fills in the XXXXXX in place, so it needs a writable, NUL-ended copy of the pattern; an
// empty TMPDIR counts as unset. On failure path stays empty (Ok() is false) and error keeps the
// system's reason.
ScratchFolder::ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data())) path = buffer.data();
    else error = std::strerror(errno);
}

// Only names handed out by File() are unlinked; rmdir removes only an empty folder, so any other
// file left inside keeps the folder in place.
ScratchFolder::~ScratchFolder() {
    if (path.empty()) return;
    for (const std::string& f : files) ::unlink(f.c_str());
    ::rmdir(path.c_str());
}

// Only records the name for the destructor; the file itself is not created here.
std::string ScratchFolder::File(const char* name) {
    files.push_back(path + "/" + name);
    return files.back();
}

std::string FormatFailure(const Failure& f) {
    std::string line = f.file + ":" + std::to_string(f.line) + ": error " + std::to_string(f.code);
    if (f.hasToken) line += ": \"" + f.token + "\"";
    line += ": expected " + (f.expected.empty() ? std::string("valid input") : f.expected);
    if (!f.detail.empty()) line += "; " + f.detail;
    // One line, whatever the texts hold.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

// Written by size, so a NUL byte in a token does not cut the line short; the 1 lets callers write
// "return Report(f);".
int Report(const Failure& f) {
    std::string line = FormatFailure(f) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return 1;
}

// Carries no file or line; an empty token leaves out the quoted part.
int ReportUsage(const std::string& token, const std::string& expected) {
    std::string line = "korvane: error " + std::to_string(kUsage);
    if (!token.empty()) line += ": \"" + token + "\"";
    line += ": expected " + expected + "; see korvane --help\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return 1;
}

namespace {

// What each reader wanted when it raised an error number.
const char* ExpectedText(Format format, int code) {
    // Each format's own table is tried first; its break falls through to the shared table, so
    // tokeniser codes 280-284 and 401/402 resolve in every format. nullptr when neither table
    // knows the code.
    switch (format) {
    case Format::Model:
        switch (code) {
        case 250: return "a required keyword (\"Classes\", \"Phases\", \"type\" after a method name, or \"base\" "
                         "after \"extends\", \"precedes\" or \"overrides\")";
        case 260: return "\"=\" after the attribute name";
        case 261: return "a parameter name";
        case 263: return "\")\" after the parameter list";
        case 264: return "\";\" at the end of the class, attribute, report or method";
        case 265: return "\"}\" at the end of the class";
        case 269: return "\"{\" after the class header";
        case 309: return "\"Classes\" or \"Phases\" before the text ends";
        case 320: return "a class that the file declares";
        }
        break;
    case Format::TextMap:
        switch (code) {
        case 250: return "a section keyword (\"MapSet\" or \"ItemMapping\") or a direction (0 or 1)";
        case 293: return "the field on the line where its line starts";
        case 215: return "more text: it ended where a name or a field is required";
        }
        break;
    case Format::Diagram:
        switch (code) {
        case 211: return "a diagram (\"BlockDiagram NAME { ... };\") around the entry";
        case 302: return "a block type that the file declares before the block";
        case 1501: return "each diagram, block, block type and outlet name once";
        }
        break;
    default:
        break;
    }
    switch (code) {
    // The tokeniser's errors, the same in every text format.
    case 280: return "a closing double quote of the string literal";
    case 281: return "the end \"*/\" of the comment";
    case 282: return "text without zero bytes";
    case 283: return "tokens and lines no longer than the tokeniser's limit";
    case 284: return "a readable input stream";
    case 401:
    case 402: return "a complete record";
    }
    return nullptr;
}

// The readers say what they wanted as "WHAT expected WHERE" or "WHAT expected: WHY" (after an
// optional "Context: " prefix) or "expected WHAT". Gives "WHAT WHERE" (or "WHAT: WHY") for the
// error line; false for other texts.
bool ReaderExpectation(const std::string& said, std::string& out) {
    // "expected a name" gives "a name".
    if (said.compare(0, 9, "expected ") == 0) {
        out = said.substr(9);
        return true;
    }
    // E.g. "Syntax: a name expected after \"class\"": what is "Syntax: a name", where is " after
    // \"class\"", and once the prefix is dropped the result is "a name after \"class\"". A text
    // that starts with " expected" has no WHAT and is refused.
    std::size_t at = said.find(" expected");
    if (at == std::string::npos || at == 0) return false;
    std::string what = said.substr(0, at);
    std::string where = said.substr(at + 9);
    // Only a space, comma or colon may follow, so a longer word that merely begins with "expected"
    // does not match.
    if (!where.empty() && where[0] != ' ' && where[0] != ',' && where[0] != ':') return false;
    // "the text ends where X is expected" is no statement of what was wanted.
    if (what.size() >= 3 && what.compare(what.size() - 3, 3, " is") == 0) return false;
    std::size_t colon = what.find(": ");
    // The prefix is dropped only when no double quote comes before its colon, so a quoted token
    // that holds ": " stays whole.
    if (colon != std::string::npos && what.find('"') > colon) what = what.substr(colon + 2);
    out = what + where;
    return true;
}

} // namespace

// Counts only newlines that have text after them: "a\nb\n" gives 2, "\n" gives 1, "" gives 1.
int LastLine(const std::string& text) {
    int lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && i + 1 < text.size()) ++lines;
    return lines;
}

Failure FromException(const korvane::Exception& e, Format format, const std::string& file, const std::string& text) {
    Failure f;
    f.file = file;
    f.code = e._get_nException();
    f.line = e._get_nLine();
    f.hasToken = e.HasToken();
    f.token = e._get_strToken();
    std::string said = e._get_strText();
    // The tokeniser names no token for a zero byte or a read error: there is none to show.
    if (f.code >= 280 && f.code <= 284 && f.token.empty()) f.hasToken = false;

    // Errors at the end of the text carry no token and so no line: they stand on the last line.
    if (f.line == 0 && !f.hasToken && ((format == Format::Model && f.code == 309) ||
                                       (format == Format::TextMap && f.code == 215)))
        f.line = LastLine(text);

    // The reader's own wording wins; the table text is used only when there is none, and the
    // reader's words then go to detail.
    std::string readerSays;
    if (ReaderExpectation(said, readerSays)) {
        f.expected = readerSays;
    } else {
        const char* known = ExpectedText(format, f.code);
        if (known) {
            f.expected = known;
            f.detail = said;
        } else {
            f.expected = said.empty() ? "valid input" : said;
        }
    }
    return f;
}

Failure FromErrorText(const std::string& file, int line, const std::string& text) {
    Failure f;
    f.file = file;
    f.line = line;
    std::string rest = text;
    static const std::regex head("^error (-?[0-9]+)(.*)$");
    std::smatch m;
    if (std::regex_match(rest, m, head)) {
        f.code = std::atoi(m[1].str().c_str());
        rest = m[2];
    }
    // The text's own line counts only when the caller passed 0.
    static const std::regex lineTail("^(.*) \\(line ([0-9]+)\\)$");
    if (std::regex_match(rest, m, lineTail)) {
        if (f.line == 0) f.line = std::atoi(m[2].str().c_str());
        rest = m[1];
    }
    if (rest.compare(0, 3, ": \"") == 0) {
        std::size_t close = rest.find("\": ", 3);
        // With no "\": " after the token, a final quote still closes it; the size of at least 4
        // rules out the opening quote standing as its own closing one.
        std::size_t end = close == std::string::npos && rest.size() >= 4 && rest.back() == '"' ? rest.size() - 1 : close;
        if (end != std::string::npos) {
            f.hasToken = true;
            f.token = rest.substr(3, end - 3);
            // The ": " that still leads the rest is dropped below.
            rest = end + 1 < rest.size() ? rest.substr(end + 1) : std::string();
        }
    }
    if (rest.compare(0, 2, ": ") == 0) rest = rest.substr(2);
    if (f.code >= 280 && f.code <= 284 && f.token.empty()) f.hasToken = false;
    std::string wanted;
    if (ReaderExpectation(rest, wanted)) {
        f.expected = wanted;
    } else if (const char* known = ExpectedText(Format::None, f.code)) {
        f.expected = known;
        f.detail = rest;
    } else {
        f.expected = rest.empty() ? "valid input" : rest;
    }
    return f;
}

// ---------------------------------------------------------------- diagnostics capture

// Texts of the map file reader that tell of a read that failed.
const char* const kTooDeep = "map file reference not followed: more than ";
// Both prefixes are matched with rfind(prefix, 0), a starts-with test.
const char* const kReadFailed = "reading the map file ";

// Failures are kept in the order the library sent them; FirstFailure gives the earliest.
struct DiagnosticCapture::Impl {
    std::vector<Failure> failures;
    // Made last, so that it goes first: nothing reaches Take once the failures are gone.
    korvane::DiagnosticCollector collector{[this](const Diagnostic& d) { Take(d); },
                                           korvane::DiagnosticCollector::Keep::Nothing,
                                           korvane::DiagnosticCollector::Boxes::ToSink};

    void Take(const Diagnostic& d) {
        // A null source or text counts as empty.
        std::string source = d.source ? d.source : "";
        std::string text = d.text ? d.text : "";
        Failure f;
        // Assertions and null-pointer checks are library faults, not input faults; the detail
        // places them in the library's source.
        if (d.kind == DiagnosticKind::Assert || d.kind == DiagnosticKind::FailIfNIL) {
            f.file = "korvane";
            f.code = kInternal;
            f.expected = "the library to hold its own conditions";
            f.detail = source + ":" + std::to_string(d.line) + ": " + text;
        } else if (source == "XMLReader") {
            // "FILE: line L, column C: REASON" or "FILE: REASON".
            static const std::regex placed("^(.*): line ([0-9]+), column [0-9]+: (.*)$");
            std::smatch m;
            f.code = kBadXml;
            f.expected = "a well-formed XML map file";
            if (std::regex_match(text, m, placed)) {
                f.file = m[1];
                f.line = std::atoi(m[2].str().c_str());
                f.detail = m[3];
            } else {
                // Without ": " the whole text is the detail and the failure is charged to
                // "korvane".
                std::size_t sep = text.find(": ");
                f.file = sep == std::string::npos ? std::string("korvane") : text.substr(0, sep);
                f.detail = sep == std::string::npos ? text : text.substr(sep + 2);
            }
        } else if (source == "MapRes" && text.rfind(kTooDeep, 0) == 0) {
            // "map file reference not followed: more than N levels of references: PATH": the read
            // of the map file failed there.
            static const std::regex deep("^map file reference not followed: more than ([0-9]+) levels of references: (.*)$");
            std::smatch m;
            f.code = kBadXml;
            // E.g. "... more than 8 levels of references: a.map" gives file a.map and the
            // expectation "at most 8 levels deep".
            if (std::regex_match(text, m, deep)) {
                f.file = m[2];
                f.expected = "map file references at most " + m[1].str() + " levels deep";
            } else {
                f.file = "korvane";
                f.expected = "map file references that the library follows";
                f.detail = text;
            }
        } else if (source == "MapRes" && text.rfind(kReadFailed, 0) == 0) {
            // An exception left the read of a map file: "reading the map file PATH failed[: WHY]".
            f.file = "korvane";
            f.code = kInternal;
            f.expected = "the library to finish the read";
            f.detail = text;
        } else if (source == "ResourceManager") {
            f.file = "korvane";
            f.code = kCannotRead;
            f.expected = "a readable file";
            f.detail = text;
        } else {
            // Comments, messages and warnings (warning boxes among them) are the library's log:
            // the host keeps quiet about them.
            return;
        }
        failures.push_back(f);
    }
};

// Making Impl makes its collector, so capturing starts as soon as the object exists.
DiagnosticCapture::DiagnosticCapture() : impl(new Impl) {}

DiagnosticCapture::~DiagnosticCapture() = default;

bool DiagnosticCapture::FirstFailure(Failure& out) const {
    if (impl->failures.empty()) return false;
    out = impl->failures.front();
    return true;
}

// Capturing goes on; only the failures gathered so far are forgotten.
void DiagnosticCapture::Reset() { impl->failures.clear(); }

// ---------------------------------------------------------------- files and output

bool ReadWholeFile(const std::string& path, std::string& text, Failure& failure) {
    // Every failure here is error 101 with the reason in detail; `failure` is written only on
    // failure.
    Failure out;
    out.file = path;
    out.code = kCannotRead;
    out.expected = "a readable file";
    auto fail = [&](const std::string& why) {
        out.detail = why;
        failure = out;
        return false;
    };
    struct stat st;
    // stat comes first so that a missing file gives the system's reason and a folder is reported
    // as a folder.
    if (::stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail("it is a folder");
    // Cleared so a stale errno is not reported when the stream fails without setting it.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(errno ? std::strerror(errno) : "cannot open the file");
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Only bad() counts: reaching the end of the file is no failure.
    if (in.bad()) return fail("cannot read the file");
    return true;
}

bool WriteStdout(const std::string& bytes, Failure& out) {
    errno = 0;
    // Empty bytes skip fwrite but are still flushed and checked.
    std::size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    // ferror also catches an error left by an earlier write to standard output.
    if (written == bytes.size() && std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    // Reset first so no fields of an earlier failure remain.
    out = Failure();
    out.file = "<standard output>";
    out.code = kCannotWrite;
    out.expected = "standard output to take the text";
    out.detail = errno ? std::strerror(errno) : "write error";
    return false;
}

} // namespace host
