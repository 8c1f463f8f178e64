// Case files: formats, reading and writing through the library's resources.
#include "CaseFiles.h"

#include <korvane/CSLResource.h>
#include <korvane/Case.h>
#include <korvane/Casespec.h>
#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include "Progress.h"
#include <korvane/XMLres.h>
#include <korvane/model.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <new>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace host {

using korvane::Case;
using korvane::Model;
using korvane::Ref;

namespace {

// True when `s` ends with `tail`. A tail longer than `s` never matches, so "a.x" does not end in
// ".xml".
bool EndsWith(const std::string& s, const char* tail) {
    std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}


// Progress is worth showing only for files of some size.
constexpr std::size_t kProgressBytes = 1 << 20;

// Reads case text that is already in memory into `c` through a CSLResource bound to it. On failure
// it reports one error line and returns false.
bool ReadText(const std::string& file, Case* c, std::string& text) {
    // The resource reads the text as a whole case file: it skips a byte order mark and refuses
    // anything but white space and the closing END line after the last item (error 274).
    CountingReadBuffer buffer(text.data(), text.size());
    std::istream in(&buffer);
    Ref<korvane::CSLResource> resource(new korvane::CSLResource);
    if (!resource) return Report(Failed(file, kInternal, "memory for the case", "out of memory")), false;
    resource->_set_pcaseThe(c);
    short ok;
    {
        // The progress display gets the buffer's running count of bytes taken only for texts above
        // kProgressBytes (1 MiB); smaller texts pass null. The inner scope ends the display before
        // the result is examined.
        Progress progress("reading " + file, text.size() > kProgressBytes ? &buffer.Taken() : nullptr,
                          text.size());
        ok = resource->StreamIn(in);
    }
    if (!ok) {
        Failure f = FromErrorText(file, resource->_get_nErrorLine(), resource->_get_strError().str());
        // The code found in the error text comes first, then the resource's own code, then
        // kInternal, so a reported failure never carries code 0.
        if (f.code == 0) f.code = resource->_get_nErrorCode();
        if (f.code == 0) f.code = kInternal;
        return Report(f), false;
    }
    return true;
}

bool ReadXml(const std::string& file, Case* c) {
    Ref<korvane::XMLResource> resource(new korvane::XMLResource(c));
    if (!resource) return Report(Failed(file, kInternal, "memory for the case", "out of memory")), false;
    short ok;
    {
        Progress progress("reading " + file);
        ok = resource->BuildCaseFromFile(file.c_str(), 0, nullptr, nullptr);
    }
    if (ok) return true;
    std::string said = resource->_get_strError().str();
    // "FILE: line L, column C: REASON", or "FILE: TEXT".
    if (said.compare(0, file.size() + 2, file + ": ") == 0) said = said.substr(file.size() + 2);
    Failure f;
    // With a library error code, the text is parsed like a case-text error and keeps that code.
    // Without one, the failure is an XML parse error (kBadXml).
    if (resource->_get_nErrorCode() != 0) {
        f = FromErrorText(file, resource->_get_nErrorLine(), said);
        f.code = resource->_get_nErrorCode();
    } else {
        std::size_t colon = said.find(": ");
        if (said.compare(0, 5, "line ") == 0 && colon != std::string::npos) said = said.substr(colon + 2);
        f = Failed(file, kBadXml, "a well-formed XML case document", said);
        f.line = resource->_get_nErrorLine();
    }
    return Report(f), false;
}

// Reads a .kcase byte stream from the bytes in memory. The library reports stream errors by
// throwing korvane::Exception, whose number becomes the error code.
bool ReadStream(const std::string& file, Case* c, const std::string& bytes) {
    std::istringstream in(bytes, std::ios::in | std::ios::binary);
    try {
        Progress progress("reading " + file);
        c->StreamIn(in);
    } catch (const korvane::Exception& e) {
        Failure f = Failed(file, e._get_nException(),
                           e._get_nException() == 401 ? "a case byte stream of version 0 or 1"
                                                      : "a whole case byte stream (.kcase) record",
                           e._get_strText());
        return Report(f), false;
    }
    // The record must end where the file ends.
    std::streamoff read = in.tellg();
    // tellg gives -1 once the stream has failed, and then this check is skipped. For example, 100
    // bytes of which the record took 98 reports "2 bytes follow it".
    if (read >= 0 && static_cast<std::size_t>(read) < bytes.size()) {
        std::size_t more = bytes.size() - static_cast<std::size_t>(read);
        Failure f = Failed(file, kTextAfterItems, "the end of the file after the case record",
                           std::to_string(more) + (more == 1 ? " byte follows it" : " bytes follow it"));
        return Report(f), false;
    }
    return true;
}

} // namespace

const char* FormatName(CaseFormat format) {
    switch (format) {
    case CaseFormat::Text: return "text";
    case CaseFormat::Xml: return "xml";
    case CaseFormat::XmlGz: return "xml.gz";
    case CaseFormat::Stream: return "kcase";
    }
    return "?";
}

bool FormatFromName(const std::string& file, CaseFormat& out) {
    if (EndsWith(file, ".csl") || EndsWith(file, ".txt")) out = CaseFormat::Text;
    else if (EndsWith(file, ".xml.gz")) out = CaseFormat::XmlGz;
    else if (EndsWith(file, ".xml")) out = CaseFormat::Xml;
    else if (EndsWith(file, ".kcase")) out = CaseFormat::Stream;
    else return false;
    return true;
}

bool FormatFromWord(const std::string& word, CaseFormat& out) {
    if (word == "csl" || word == "text" || word == "txt") out = CaseFormat::Text;
    else if (word == "xml") out = CaseFormat::Xml;
    else if (word == "xml.gz" || word == "gz") out = CaseFormat::XmlGz;
    else if (word == "kcase") out = CaseFormat::Stream;
    else return false;
    return true;
}

// A non-empty --format word wins over the file's ending, so "case.dat" with --format xml reads as
// XML. A bad word is a usage error, not a file error.
bool ChooseFormat(const std::string& file, const std::string& forced, CaseFormat& out) {
    if (!forced.empty()) {
        if (FormatFromWord(forced, out)) return true;
        ReportUsage(forced, "a case format after --format: csl, xml, xml.gz or kcase");
        return false;
    }
    if (FormatFromName(file, out)) return true;
    Report(Failed(file, kUnknownFormat, "a case file name ending in .csl, .txt, .xml, .xml.gz or .kcase",
                  "or name the format with --format"));
    return false;
}

// `out` is set only on success; on any failure it keeps what it held.
bool ReadCase(const std::string& file, CaseFormat format, Model* model, Ref<Case>& out) {
    std::string bytes;
    Failure f;
    // The whole file is read before the case is made, so a missing file fails without touching the
    // library.
    if (!ReadWholeFile(file, bytes, f)) return Report(f), false;
    Ref<Case> c(new Case);
    if (!c) return Report(Failed(file, kInternal, "memory for the case", "out of memory")), false;
    if (model) c->_set_pmdlThis(model);

    // Diagnostics are captured for the whole read. A diagnostic the library raises fails the read
    // even when the reader itself returned success.
    DiagnosticCapture capture;
    bool ok = false;
    try {
        switch (format) {
        case CaseFormat::Text: ok = ReadText(file, c.get(), bytes); break;
        case CaseFormat::Xml:
        case CaseFormat::XmlGz: ok = ReadXml(file, c.get()); break;
        case CaseFormat::Stream: ok = ReadStream(file, c.get(), bytes); break;
        }
    } catch (const std::bad_alloc&) {
        return Report(Failed(file, kInternal, "the library to finish the read", "out of memory")), false;
    } catch (const std::exception& e) {
        return Report(Failed(file, kInternal, "the library to finish the read", e.what())), false;
    }
    if (!ok) return false;
    if (capture.FirstFailure(f)) {
        // A diagnostic attributed to the library is reported against the case file instead.
        if (f.file == "korvane") f.file = file;
        return Report(f), false;
    }
    out = c;
    return true;
}

// XmlGz matches no branch here, so ok stays 0 and it reports "the writer failed"; WriteCaseFile
// handles XmlGz on its own.
bool CaseBytes(Case& c, CaseFormat format, std::string& bytes, Failure& f) {
    std::ostringstream out(std::ios::out | std::ios::binary);
    DiagnosticCapture capture;
    short ok = 0;
    try {
        Progress progress("writing");
        if (format == CaseFormat::Text) {
            Ref<korvane::CSLResource> resource(new korvane::CSLResource);
            if (resource) {
                resource->_set_pcaseThe(&c);
                ok = resource->StreamOut(out);
            }
        } else if (format == CaseFormat::Xml) {
            Ref<korvane::XMLResource> resource(new korvane::XMLResource(&c));
            if (resource) ok = resource->StreamOut(out);
        } else if (format == CaseFormat::Stream) {
            ok = c.StreamOut(out);
        }
    } catch (const std::exception& e) {
        f = Failed("korvane", kInternal, "the library to write the case", e.what());
        return false;
    }
    // Two failures share this test. A writer returning 0 gets the generic message, while a
    // diagnostic captured after a successful write keeps the failure FirstFailure filled in.
    if (!ok || capture.FirstFailure(f)) {
        if (ok) return false;
        f = Failed("korvane", kInternal, "the library to write the case", "the writer failed");
        return false;
    }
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

// The temporary name sits in the target's directory, so the final rename stays on one file system,
// where it replaces the target in one step.
bool ReplaceFile(const std::string& file, const std::string& bytes, Failure& f) {
    std::string pattern = file + ".korvane-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        f = Failed(file, kCannotWrite, "a file that can be written", std::strerror(errno));
        return false;
    }
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    int error = 0;
    // write may take fewer bytes than asked or be interrupted. The loop resumes after partial
    // writes and retries on EINTR.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (!error && ::fsync(fd) != 0) error = errno;
    // The new file gets the usual permissions, not mkstemp's private ones.
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (!error && ::fchmod(fd, 0666 & ~mask) != 0) error = errno;
    // A close error counts only when no earlier step failed, so the first error is the one
    // reported.
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(name.data(), file.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(name.data());
        f = Failed(file, kCannotWrite, "a file that can be written", std::strerror(error));
        return false;
    }
    return true;
}

// Formats other than XmlGz are built in memory first, so a failing writer leaves the target file
// alone.
bool WriteCaseFile(Case& c, const std::string& file, CaseFormat format) {
    Failure f;
    if (format == CaseFormat::XmlGz) {
        // The library writes the compressed document and replaces the file only once it is whole.
        Ref<korvane::XMLResource> resource(new korvane::XMLResource(&c));
        DiagnosticCapture capture;
        short ok;
        {
            Progress progress("writing " + file);
            ok = resource ? resource->SaveCaseToFile(file.c_str(), 1) : 0;
        }
        if (ok) return true;
        return Report(Failed(file, kCannotWrite, "a file that can be written", "the compressed document could not be written")), false;
    }
    std::string bytes;
    if (!CaseBytes(c, format, bytes, f)) return Report(f), false;
    Progress progress("writing " + file);
    if (!ReplaceFile(file, bytes, f)) return Report(f), false;
    return true;
}

// The format is chosen before the model is loaded, so a bad --format or file name fails without
// reading the model. The case is bound to whatever `model` holds, and to none when it is empty.
bool OpenCase(const std::string& file, const std::string& modelFile, const std::string& format, Ref<Model>& model,
              Ref<Case>& c) {
    CaseFormat chosen;
    if (!ChooseFormat(file, format, chosen)) return false;
    if (!modelFile.empty() && !LoadModelFile(modelFile, model)) return false;
    return ReadCase(file, chosen, model.get(), c);
}

} // namespace host
