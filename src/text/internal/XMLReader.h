// Event-driven reading of XML files.
#pragma once

#include <korvane/ErrorContainer.h>

#include <cstddef>
#include <string>

namespace korvane {

// Called for each start tag: the element name, its attributes as a list of name and value texts
// in document order (attributes[0] is the first name, attributes[1] its value, ...) ended by a
// null pointer, and the context pointer given to ReadXMLFile.
using XMLStartHandler = void (*)(const char* name, const char** attributes, void* context);
// Called for each end tag, never for an empty-element tag such as <a/>.
using XMLEndHandler = void (*)(const char* name, void* context);
// Called for character data: the text (zero-terminated, `length` bytes) and the context.
// Adjacent character data arrives in one call, up to 1 MiB at a time.
using XMLTextHandler = void (*)(const char* text, int length, void* context);

// Reads an XML document and calls back for start tags, end tags and character data. Names,
// attribute values and text arrive decoded (entity and character references replaced) in UTF-8.
//
// Safety: no DTD and no external entity is ever loaded; a document that declares an entity is
// refused; elements may nest at most kMaxDepth levels; one tag, comment or other piece of markup
// may be at most kMaxTokenBytes long (reading time stays linear in the size of the input whatever
// its tokens). A document that cannot be read (missing
// or unreadable file, malformed, truncated, refused) makes the read return 0 with an error text
// that names the file, the line and column and what is wrong (_get_strError); the failure is
// also reported through Exceptions::Comment (source "XMLReader"). Callbacks made before the
// failure stand.
//
// An exception thrown by a callback stops the read: no further callback is made, the file is
// closed, and the exception passes on to the caller of ReadXMLFile; _get_nErrorLine and
// _get_nErrorColumn then tell where the callback was called.
class XMLReader : public ErrorContainer {
public:
    static constexpr int kMaxDepth = 1000;
    // Longest piece of markup (a start tag with its attributes, a comment, ...) read: 64 MiB.
    static constexpr std::size_t kMaxTokenBytes = std::size_t(64) << 20;

    XMLReader() = default;

    // Reads the file `path` (stored or native form, opened through NativePath). With a non-zero
    // `flag` the file is expected to be gzip-compressed; either way a gzip file is decompressed
    // and a plain file read as it is. Null handlers are skipped. Returns 1 when the whole
    // document was read, 0 otherwise.
    short ReadXMLFile(const char* path, short flag, XMLStartHandler start, XMLEndHandler end,
                      XMLTextHandler text, void* context);

    // Reads the file open on the descriptor `fd` from where it stands, as ReadXMLFile reads a
    // file; the descriptor stays open (the caller closes it). `where` names the file in the error
    // text.
    short ReadXMLDescriptor(int fd, const char* where, XMLStartHandler start, XMLEndHandler end,
                            XMLTextHandler text, void* context);

    // Reads a document held in memory, with the same callbacks and results.
    short ReadXMLText(const char* text, std::size_t length, XMLStartHandler start, XMLEndHandler end,
                      XMLTextHandler textHandler, void* context);

    // During a start callback: 1 when the element is an empty-element tag (<a/>), which gets no
    // end callback; 0 otherwise, and outside a start callback. Per thread.
    static short StartIsEmptyElement();

    // During a callback: whether the document's text from here on goes to the text handler (it
    // does from the start of every read). A reader that wants the text of a few elements only
    // turns it on at their start and off at their end; the parser then passes over the text
    // between the other elements without handing it out. Per thread; outside a read, nothing.
    static void WantText(bool want);

    // Where the last failure was found (from 1), or 0 when the last read succeeded or the failure
    // has no place in the document (a missing file).
    int _get_nErrorLine() const { return nErrorLine; }
    int _get_nErrorColumn() const { return nErrorColumn; }
    // What was wrong with the last failed read, without the file and the place that the error
    // text puts before it ("no element found", "cannot open the file: ..."); "" after a read
    // that succeeded.
    const std::string& _get_strReason() const { return strReason; }

private:
    friend struct XMLReaderRun;
    void SetFailure(const char* where, int line, int column, const char* what);

    int nErrorLine = 0;
    int nErrorColumn = 0;
    std::string strReason;
};

} // namespace korvane
