// The case file service: formats by name or word, reading a case file through the readers of its
// format, writing one through the file replacement.
#include <korvane/CaseFiles.h>

#include <korvane/CSLResource.h>
#include <korvane/Case.h>
#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/FileObject.h>
#include <korvane/XMLres.h>
#include "persist/internal/CaseDocument.h"
#include "persist/internal/Parsecsl.h"
#include "resources/internal/FileReplacement.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvane {

namespace {

constexpr const char* kSource = "CaseFiles";

// Whether `text` ends in `tail` (lower case), letters compared in either case.
bool EndsWithFolded(const char* text, const char* tail) {
    std::size_t n = std::strlen(text), m = std::strlen(tail);
    if (n < m) return false;
    for (std::size_t i = 0; i < m; ++i)
        if (std::tolower(static_cast<unsigned char>(text[n - m + i])) != tail[i]) return false;
    return true;
}

bool EqualsFolded(const char* text, const char* word) {
    return std::strlen(text) == std::strlen(word) && EndsWithFolded(text, word);
}

short Fail(CaseFileError& e, int number, const std::string& text) {
    e.number = number;
    e.text = text;
    e.readerText = text;
    return 0;
}

// The descriptor of the file being read, closed on every path.
struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

// Reads an open file in large blocks for a stream, counting the bytes read for a progress
// display. A failed read ends the input and is kept (its errno).
class DescriptorReadBuffer : public std::streambuf {
public:
    DescriptorReadBuffer(int descriptor, std::atomic<std::size_t>* counter)
        : fd(descriptor), done(counter), block(kBlock) {}

    int Error() const { return error; }

    // The bytes not taken yet, those still in the file included: the file is read to its end.
    std::size_t Rest() {
        std::size_t rest = static_cast<std::size_t>(egptr() - gptr());
        setg(block.data(), block.data(), block.data());
        for (;;) {
            long n = Fill();
            if (n <= 0) return rest;
            rest += static_cast<std::size_t>(n);
        }
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        long n = Fill();
        if (n <= 0) return traits_type::eof();
        setg(block.data(), block.data(), block.data() + n);
        return traits_type::to_int_type(*gptr());
    }

private:
    static constexpr std::size_t kBlock = 1 << 16;

    // Reads the next block: its length, 0 at the end of the file, -1 after a failed read.
    long Fill() {
        if (error) return -1;
        ssize_t n;
        do n = ::read(fd, block.data(), block.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            error = errno ? errno : EIO;
            return -1;
        }
        read += static_cast<std::size_t>(n);
        if (done) done->store(read, std::memory_order_relaxed);
        return static_cast<long>(n);
    }

    int fd;
    std::atomic<std::size_t>* done;
    std::vector<char> block;
    std::size_t read = 0;
    int error = 0;
};

short ReadText(int fd, Case* into, CaseFileError& e, CaseFileProgress* progress) {
    DescriptorReadBuffer buffer(fd, progress ? &progress->done : nullptr);
    std::istream in(&buffer);
    // As the case text resource reads a stream: a whole case file, at the priority a new parser
    // and a new resource both start with.
    Ref<CSLParser> parser(new CSLParser(into));
    KORVANE_FAIL_IF_NIL(kSource, parser.get());
    parser->SetStream(&in);
    short ok = parser->ReadCaseFile();
    if (buffer.Error()) return Fail(e, CaseFileError::kCannotRead, std::strerror(buffer.Error()));
    if (ok) return 1;
    e.number = parser->_get_nErrorCode();
    e.line = parser->_get_nErrorLine();
    e.hasToken = parser->_get_bErrorHasToken();
    e.token = parser->_get_strErrorToken();
    e.text = parser->_get_strErrorText();
    e.readerText = parser->_get_strError(nullptr);
    return 0;
}

short ReadStream(int fd, Case* into, CaseFileError& e, CaseFileProgress* progress) {
    DescriptorReadBuffer buffer(fd, progress ? &progress->done : nullptr);
    std::istream in(&buffer);
    try {
        into->StreamIn(in);
    } catch (const Exception& x) {
        if (buffer.Error()) return Fail(e, CaseFileError::kCannotRead, std::strerror(buffer.Error()));
        e.number = x._get_nException();
        e.line = x._get_nLine();
        e.hasToken = x.HasToken();
        e.token = x._get_strToken();
        e.text = x._get_strText();
        e.readerText = e.text.empty() ? std::string(x.what()) : e.text;
        return 0;
    }
    // The file is the record: what follows it is no part of the case, and a file that goes on
    // is not what the writer wrote.
    std::size_t more = buffer.Rest();
    if (buffer.Error()) return Fail(e, CaseFileError::kCannotRead, std::strerror(buffer.Error()));
    if (more > 0)
        return Fail(e, CaseFileError::kBytesAfterRecord,
                    "the end of the file expected after the case record; " + std::to_string(more) +
                        (more == 1 ? " byte follows it" : " bytes follow it"));
    return 1;
}

// Writes the case in `format` (XmlGz: the plain document; compressing is the file's business).
// The writer's result; throws what the writers throw.
short WriteFormat(Case* pcase, CaseFileFormat format, std::ostream& out) {
    switch (format) {
    case CaseFileFormat::Text: {
        Ref<CSLResource> resource(new CSLResource);
        KORVANE_FAIL_IF_NIL(kSource, resource.get());
        resource->_set_pcaseThe(pcase);
        return resource->StreamOut(out);
    }
    case CaseFileFormat::Xml:
    case CaseFileFormat::XmlGz: {
        Ref<XMLResource> resource(new XMLResource(pcase));
        KORVANE_FAIL_IF_NIL(kSource, resource.get());
        return resource->StreamOut(out);
    }
    case CaseFileFormat::Stream:
        return pcase->StreamOut(out);
    }
    return 0;
}

// Runs `body` (a read or a write), turning what it throws into the library's failure.
template <class Body>
short Guarded(CaseFileError& e, Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Fail(e, CaseFileError::kLibraryFailure, "out of memory");
    } catch (const std::exception& x) {
        return Fail(e, CaseFileError::kLibraryFailure, x.what());
    }
}

short WriteFailed(CaseFileError& e, const FileReplacement& file) {
    e.number = CaseFileError::kCannotWrite;
    e.text = file.Error() ? std::strerror(file.Error()) : file.Reason();
    e.readerText = e.text;
    return 0;
}

} // namespace

const char* CaseFileFormatName(CaseFileFormat format) {
    switch (format) {
    case CaseFileFormat::Text: return "text";
    case CaseFileFormat::Xml: return "xml";
    case CaseFileFormat::XmlGz: return "xml.gz";
    case CaseFileFormat::Stream: return "kcase";
    }
    return "?";
}

short CaseFileFormatFromName(const char* path, CaseFileFormat* out) {
    if (!path || !out) return 0;
    if (EndsWithFolded(path, ".csl") || EndsWithFolded(path, ".txt")) *out = CaseFileFormat::Text;
    else if (EndsWithFolded(path, ".xml.gz")) *out = CaseFileFormat::XmlGz;
    else if (EndsWithFolded(path, ".xml")) *out = CaseFileFormat::Xml;
    else if (EndsWithFolded(path, ".kcase")) *out = CaseFileFormat::Stream;
    else return 0;
    return 1;
}

short CaseFileFormatFromWord(const char* word, CaseFileFormat* out) {
    if (!word || !out) return 0;
    if (EqualsFolded(word, "csl") || EqualsFolded(word, "text") || EqualsFolded(word, "txt")) *out = CaseFileFormat::Text;
    else if (EqualsFolded(word, "xml")) *out = CaseFileFormat::Xml;
    else if (EqualsFolded(word, "xml.gz") || EqualsFolded(word, "gz")) *out = CaseFileFormat::XmlGz;
    else if (EqualsFolded(word, "kcase")) *out = CaseFileFormat::Stream;
    else return 0;
    return 1;
}

short ReadCaseFile(const char* path, CaseFileFormat format, Case* into, CaseFileError* error,
                   CaseFileProgress* progress) {
    CaseFileError scratch;
    CaseFileError& e = error ? *error : scratch;
    e = CaseFileError();
    e.file = path ? path : "";
    if (!into) return Fail(e, CaseFileError::kLibraryFailure, "no case to read into");
    std::string native = NativePath(path);
    if (native.empty()) return Fail(e, CaseFileError::kCannotRead, "no file name given");
    std::string why;
    int fd = OpenRegularFile(native, &why);
    if (fd < 0) return Fail(e, CaseFileError::kCannotRead, why);
    Descriptor open{fd};
    struct stat st;
    if (progress && ::fstat(fd, &st) == 0) progress->size.store(static_cast<std::size_t>(st.st_size));
    return Guarded(e, [&]() -> short {
        switch (format) {
        case CaseFileFormat::Text: return ReadText(fd, into, e, progress);
        case CaseFileFormat::Xml:
        case CaseFileFormat::XmlGz: return ReadCaseDocument(into, fd, e.file, e);
        case CaseFileFormat::Stream: return ReadStream(fd, into, e, progress);
        }
        return Fail(e, CaseFileError::kLibraryFailure, "no such case file format");
    });
}

short WriteCaseFile(Case* pcase, const char* path, CaseFileFormat format, CaseFileError* error) {
    CaseFileError scratch;
    CaseFileError& e = error ? *error : scratch;
    e = CaseFileError();
    e.file = path ? path : "";
    if (!pcase) return Fail(e, CaseFileError::kLibraryFailure, "no case to write");
    FileReplacement file(path, format == CaseFileFormat::XmlGz);
    if (!file.IsOpen()) return WriteFailed(e, file);
    return Guarded(e, [&]() -> short {
        short ok = WriteFormat(pcase, format, file.Stream());
        // A writer that gives up on a stream that took everything has failed itself; one whose
        // stream failed leaves that to the commit, which says why.
        if (!ok && file.Stream().good()) return Fail(e, CaseFileError::kLibraryFailure, "the writer failed");
        if (!file.Commit()) return WriteFailed(e, file);
        return 1;
    });
}

short WriteCase(Case* pcase, CaseFileFormat format, std::ostream& out, CaseFileError* error) {
    CaseFileError scratch;
    CaseFileError& e = error ? *error : scratch;
    e = CaseFileError();
    if (!pcase) return Fail(e, CaseFileError::kLibraryFailure, "no case to write");
    if (format == CaseFileFormat::XmlGz)
        return Fail(e, CaseFileError::kLibraryFailure, "the compressed XML case document is written to files only");
    return Guarded(e, [&]() -> short {
        if (WriteFormat(pcase, format, out)) return 1;
        if (!out.good()) return Fail(e, CaseFileError::kCannotWrite, "the stream did not take the case");
        return Fail(e, CaseFileError::kLibraryFailure, "the writer failed");
    });
}

} // namespace korvane
