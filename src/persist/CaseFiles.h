// Case files: a case read from, and written to, a file in any of the case formats, the format
// told by the file's name or by a word. The one place where hosts (the command-line host, the
// Python package) read and write case files (docs/case-files.md).
#pragma once

#include <korvane/Export.h>

#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <string>

namespace korvane {

class Case;

// The formats of a case file.
enum class CaseFileFormat {
    Text,     // the case text language (CSLResource): names ending in .csl or .txt
    Xml,      // the XML case document (XMLResource): .xml
    XmlGz,    // the same document, gzip-compressed: .xml.gz
    Stream,   // the case byte stream (Case::StreamOut, Case::StreamIn): .kcase
};

// "text", "xml", "xml.gz" or "kcase".
KORVANE_API const char* CaseFileFormatName(CaseFileFormat format);
// The format a file name asks for by its ending, in letters of either case (".csl", ".CSL" and
// ".Csl" alike): 1 with `*out` set, or 0 (`*out` unchanged) for a name with none of the endings.
KORVANE_API short CaseFileFormatFromName(const char* path, CaseFileFormat* out);
// The format a word names, in letters of either case: csl, text or txt; xml; xml.gz or gz;
// kcase. 1 with `*out` set, or 0 (`*out` unchanged) for any other word.
KORVANE_API short CaseFileFormatFromWord(const char* word, CaseFileFormat* out);

// Why a read or a write failed, as data: each host words it its own way.
struct KORVANE_API CaseFileError {
    // Numbers of failures outside the readers; the readers' own numbers (docs/errors.md: 211-309,
    // 348, 401, 402, ...) pass through, and 0 stands for a failure that carries no number (an
    // XML document that is not well-formed or cannot be read to its end).
    static constexpr int kCannotRead = 101;         // missing, a folder, not a regular file, unreadable
    static constexpr int kCannotWrite = 104;        // the file could not be written or replaced
    static constexpr int kLibraryFailure = 105;     // the library failed where the input does not explain it
    static constexpr int kBytesAfterRecord = 107;   // a case byte stream goes on after its record

    std::string file;         // the file as the caller named it
    int line = 0;             // where in the file (from 1); 0 for the file as a whole
    int number = 0;
    bool hasToken = false;    // whether the failure names a token (which may be an empty text)
    std::string token;
    // What is wrong, without the file, the line, the number and the token: "\"Item\" or a
    // closing line starting with \"END\" expected after the last item", "no element found",
    // "No such file or directory".
    std::string text;
    // The whole error text in the words of the part that found it, without the file name: a
    // reader's error text ("error 274: \"Itme\": ... (line 10)", "line 1, column 38: no element
    // found"), or `text` for a failure the service found itself.
    std::string readerText;
};

// What a read has done so far, for a caller that shows progress from another thread: the size
// of the file once it is open, and how many of its bytes were read (case text and byte stream;
// an XML document gives its size only).
struct CaseFileProgress {
    std::atomic<std::size_t> size{0};
    std::atomic<std::size_t> done{0};
};

// Reads the case file `path` (stored or native form) in `format` into `into`, a case made by the
// caller (bound to its model, or to none). The file is opened once, and only when it is a
// regular file (a folder, a pipe or a device is refused before anything could block). A case
// text is read as a whole case file: after the last item only white space and one closing line
// starting with END. A case byte stream must end where its record ends: bytes after it fail
// with kBytesAfterRecord. 1 on success; 0 with `*error` (when given) filled. Items read before a
// failure stay in the case.
KORVANE_API short ReadCaseFile(const char* path, CaseFileFormat format, Case* into, CaseFileError* error,
                               CaseFileProgress* progress = nullptr);

// Writes the case to the file `path` (stored or native form) in `format`. The bytes go to a new
// file beside the target, which replaces the target only once it is whole and on the disk: an
// existing target keeps its permissions, a symbolic link stays a link and its file is replaced,
// and on any failure (or a signal, FileObject::RemovePendingFiles) the new file is removed and
// the target stays as it was. 1 on success; 0 with `*error` (when given) filled.
KORVANE_API short WriteCaseFile(Case* pcase, const char* path, CaseFileFormat format, CaseFileError* error);

// Writes the case to a stream, byte for byte as WriteCaseFile writes the file; XmlGz is written
// to files only (0, kLibraryFailure). 1 on success; 0 with `*error` (when given) filled.
KORVANE_API short WriteCase(Case* pcase, CaseFileFormat format, std::ostream& out, CaseFileError* error);

} // namespace korvane
