// Case files: the library's case file service, its failures worded as the host reports them.
#include "HostCaseFiles.h"

#include <korvane/Case.h>
#include <korvane/Casespec.h>
#include <korvane/Exception.h>
#include <korvane/FileObject.h>
#include "Progress.h"
#include <korvane/model.h>

#include <csignal>
#include <new>
#include <sstream>

namespace host {

using korvane::Case;
using korvane::CaseFileError;
using korvane::Model;
using korvane::Ref;

namespace {

// Progress as a share is worth showing only for case texts of some size.
constexpr std::size_t kProgressBytes = 1 << 20;

// A reader's error in the host's words: the number, line and token as the reader gave them, what
// it expected from its text.
Failure ReaderFailure(const CaseFileError& e, int number, const std::string& said) {
    Failure f = FromException(korvane::Exception(static_cast<short>(number), said), Format::None, e.file, "");
    f.line = e.line;
    return f;
}

Failure ReadFailure(const CaseFileError& e, CaseFormat format) {
    if (e.number == CaseFileError::kCannotRead) return Failed(e.file, kCannotRead, "a readable file", e.text);
    if (e.number == CaseFileError::kLibraryFailure)
        return Failed(e.file, kInternal, "the library to finish the read", e.text);
    if (e.number == CaseFileError::kBytesAfterRecord) return ReaderFailure(e, e.number, e.text);
    switch (format) {
    case CaseFormat::Stream:
        return Failed(e.file, e.number,
                      e.number == 401 ? "a case byte stream of version 0 or 1" : "a whole case byte stream (.kcase) record",
                      e.text);
    case CaseFormat::Xml:
    case CaseFormat::XmlGz: {
        if (e.number == 0) {
            Failure f = Failed(e.file, kBadXml, "a well-formed XML case document", e.text);
            f.line = e.line;
            return f;
        }
        // The XML reader's text says where in the line it stopped; it stands as it is.
        Failure f = ReaderFailure(e, 0, e.readerText);
        f.code = e.number;
        return f;
    }
    case CaseFormat::Text:
        break;
    }
    Failure f = ReaderFailure(e, e.number, e.text);
    // The tokeniser names no token for a zero byte or a read error: there is none to show.
    f.hasToken = e.hasToken && !(e.number >= 280 && e.number <= 284 && e.token.empty());
    f.token = e.token;
    if (f.code == 0) f.code = kInternal;
    return f;
}

extern "C" void RemoveNewFilesAndEnd(int signal) {
    korvane::FileObject::RemovePendingFiles();
    // The handler was installed for one delivery: raised again, the signal (blocked until the
    // handler returns) ends the program with its default action, as if nothing had caught it.
    std::raise(signal);
}

} // namespace

bool ChooseFormat(const std::string& file, const std::string& forced, CaseFormat& out) {
    if (!forced.empty()) {
        if (korvane::CaseFileFormatFromWord(forced.c_str(), &out)) return true;
        ReportUsage(forced, "a case format after --format: csl, xml, xml.gz or kcase");
        return false;
    }
    if (korvane::CaseFileFormatFromName(file.c_str(), &out)) return true;
    Report(Failed(file, kUnknownFormat, "a case file name ending in .csl, .txt, .xml, .xml.gz or .kcase",
                  "or name the format with --format"));
    return false;
}

bool ReadCase(const std::string& file, CaseFormat format, Model* model, Ref<Case>& out) {
    Ref<Case> c(new Case);
    if (!c) return Report(Failed(file, kInternal, "memory for the case", "out of memory")), false;
    if (model) c->_set_pmdlThis(model);

    DiagnosticCapture capture;
    CaseFileError error;
    korvane::CaseFileProgress progress;
    short ok;
    {
        // A case text is read a block at a time as the reader takes it: its share read is shown.
        Progress shown("reading " + file, format == CaseFormat::Text ? &progress.done : nullptr, &progress.size,
                       kProgressBytes);
        ok = korvane::ReadCaseFile(file.c_str(), format, c.get(), &error, &progress);
    }
    if (!ok) return Report(ReadFailure(error, format)), false;
    Failure f;
    if (capture.FirstFailure(f)) {
        if (f.file == "korvane") f.file = file;
        return Report(f), false;
    }
    out = c;
    return true;
}

bool CaseBytes(Case& c, CaseFormat format, std::string& bytes, Failure& f) {
    std::ostringstream out(std::ios::out | std::ios::binary);
    DiagnosticCapture capture;
    CaseFileError error;
    short ok;
    {
        Progress progress("writing");
        ok = korvane::WriteCase(&c, format, out, &error);
    }
    if (!ok) {
        f = Failed("korvane", kInternal, "the library to write the case", error.text);
        return false;
    }
    if (capture.FirstFailure(f)) return false;
    bytes = out.str();
    return true;
}

bool ReducedXmlBytes(Case& c, std::string& bytes, Failure& f) {
    std::ostringstream out(std::ios::out | std::ios::binary);
    Ref<korvane::XMLSpecifier> writer(new korvane::XMLSpecifier);
    if (!writer) {
        f = Failed("korvane", kInternal, "memory for the writer", "out of memory");
        return false;
    }
    try {
        writer->WriteCase(&out, &c);
    } catch (const std::exception& e) {
        f = Failed("korvane", kInternal, "the library to write the case", e.what());
        return false;
    }
    bytes = out.str();
    return true;
}

bool WriteCaseFile(Case& c, const std::string& file, CaseFormat format) {
    // The library's own reports of a failed write are said once, in the host's line.
    DiagnosticCapture capture;
    CaseFileError error;
    short ok;
    {
        Progress progress("writing " + file);
        ok = korvane::WriteCaseFile(&c, file.c_str(), format, &error);
    }
    Failure f;
    if (ok) {
        if (format != CaseFormat::XmlGz && capture.FirstFailure(f)) return Report(f), false;
        return true;
    }
    if (format == CaseFormat::XmlGz)
        f = Failed(file, kCannotWrite, "a file that can be written", "the compressed document could not be written");
    else if (error.number == CaseFileError::kLibraryFailure)
        f = Failed("korvane", kInternal, "the library to write the case", error.text);
    else
        f = Failed(file, kCannotWrite, "a file that can be written", error.text);
    return Report(f), false;
}

bool OpenCase(const std::string& file, const std::string& modelFile, const std::string& format, Ref<Model>& model,
              Ref<Case>& c) {
    CaseFormat chosen;
    if (!ChooseFormat(file, format, chosen)) return false;
    if (!modelFile.empty() && !LoadModelFile(modelFile, model)) return false;
    return ReadCase(file, chosen, model.get(), c);
}

void InstallInterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = RemoveNewFilesAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace host
