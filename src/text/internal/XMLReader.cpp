#include "text/internal/XMLReader.h"

#include <korvane/Exceptions.h>
#include <korvane/FileObject.h>
#include "text/internal/XmlText.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <expat.h>
#include <memory>
#include <string>
#include <strings.h>
#include <type_traits>
#include <utility>
#include <vector>
#include <unistd.h>
#include <zlib.h>

namespace korvane {

namespace {

const std::size_t kReadChunk = 64 * 1024;
// Adjacent character data is handed over in one call up to this size.
const std::size_t kTextFlush = 1024 * 1024;

// Code points of the bytes 0x80 to 0x9F in windows-1252; -1 for the five unassigned ones. The
// other bytes stand for the code point of their own value.
const int kCp1252High[32] = {
    0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, -1,     0x017D, -1,     -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178,
};

int XMLCALL UnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    if (!name || (strcasecmp(name, "windows-1252") != 0 && strcasecmp(name, "cp1252") != 0))
        return XML_STATUS_ERROR;
    for (int i = 0; i < 256; ++i) info->map[i] = (i >= 0x80 && i < 0xA0) ? kCp1252High[i - 0x80] : i;
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

struct ParserDeleter {
    void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

struct GzDeleter {
    void operator()(gzFile_s* f) const { gzclose(f); }
};

// Expat 2.6.0 added "reparse deferral": an unfinished token is not looked at again until the input
// it holds has doubled. Debian backports it to 2.5.0 without changing the version number, so no
// version macro tells; the header does, by declaring XML_SetReparseDeferralEnabled or not. The
// name is looked up only when the detection is instantiated (the call depends on its argument,
// and XML_Parser's namespace is searched then), so a header without it gives false, not an error,
// and the answer follows whatever header this file is compiled against.
template <typename Parser, typename = void>
struct HasReparseDeferral : std::false_type {};
template <typename Parser>
struct HasReparseDeferral<Parser, std::void_t<decltype(XML_SetReparseDeferralEnabled(std::declval<Parser>(), XML_FALSE))>>
    : std::true_type {};

// The reader bounds the unfinished token by what the parser has looked at after each piece it is
// fed; a deferred piece is held back unlooked-at, so the reader could neither see that a token
// ended in it nor where the unfinished one starts. Its own pieces grow with the unfinished token,
// which keeps reading linear without the deferral.
template <typename Parser>
void TurnOffReparseDeferral(Parser parser) {
    if constexpr (HasReparseDeferral<Parser>::value) XML_SetReparseDeferralEnabled(parser, XML_FALSE);
}

} // namespace

namespace {

// The attributes of a start tag as the callback gets them: an attribute NAME.bytes (written by
// AppendXmlAttribute for a text XML cannot carry) gives its exact bytes to NAME and is not passed
// on. Tags without one are passed on as they are.
class ExactAttributes {
public:
    explicit ExactAttributes(const XML_Char** atts) : atts(atts) {
        bool any = false;
        for (int i = 0; atts && atts[i]; i += 2)
            if (IsBytes(atts[i])) any = true;
        if (!any) return;
        for (int i = 0; atts[i]; i += 2) {
            if (IsBytes(atts[i])) continue;
            list.push_back(atts[i]);
            list.push_back(atts[i + 1]);
        }
        for (int i = 0; atts[i]; i += 2) {
            if (!IsBytes(atts[i])) continue;
            std::string base(atts[i], std::strlen(atts[i]) - kSuffixLength);
            names.push_back(base);
            texts.push_back(DecodeXmlBytes(atts[i + 1]));
        }
        for (std::size_t k = 0; k < names.size(); ++k) {
            std::size_t at = 0;
            while (at < list.size() && names[k] != list[at]) at += 2;
            if (at < list.size()) {
                list[at + 1] = texts[k].c_str();
            } else {
                list.push_back(names[k].c_str());   // the bytes without the readable form
                list.push_back(texts[k].c_str());
            }
        }
        list.push_back(nullptr);
    }
    const XML_Char** Get() { return list.empty() ? atts : list.data(); }

private:
    static const std::size_t kSuffixLength;
    // Asked of every attribute of every tag: the names are short, and looked at in line.
    static bool IsBytes(const char* name) {
        const char* end = name;
        while (*end) ++end;
        if (static_cast<std::size_t>(end - name) <= kSuffixLength) return false;
        const char* suffix = end - kSuffixLength;
        for (std::size_t i = 0; i < kSuffixLength; ++i)
            if (suffix[i] != kXmlBytesSuffix[i]) return false;
        return true;
    }

    const XML_Char** atts;
    std::vector<const XML_Char*> list;
    std::vector<std::string> names;
    std::vector<std::string> texts;
};
const std::size_t ExactAttributes::kSuffixLength = std::strlen(kXmlBytesSuffix);

} // namespace

// The state of one read: the parser, the caller's callbacks and what the read has found so far.
struct XMLReaderRun;
// The read in progress on this thread (innermost), for WantText and StartIsEmptyElement.
static thread_local XMLReaderRun* tlsRun = nullptr;

struct XMLReaderRun {
    XMLReader* reader;
    XML_Parser parser = nullptr;
    XMLStartHandler onStart;
    XMLEndHandler onEnd;
    XMLTextHandler onText;
    void* context;

    int depth = 0;
    bool stopped = false;
    std::exception_ptr thrown;
    std::string failure;
    int failLine = 0;
    int failColumn = 0;
    std::string text;
    // Where the unfinished part of the input starts, as a byte index, after the last piece fed.
    std::size_t unfinishedAt = 0;

    XMLReaderRun* outer;   // the read this one runs inside of, on this thread
    // While a start callback runs: whether its tag is an empty-element tag. Kept in the read (no
    // per-thread variable touched per tag); StartIsEmptyElement finds it through tlsRun.
    bool inStart = false;
    bool startIsEmpty = false;

    XMLReaderRun(XMLReader* r, XMLStartHandler s, XMLEndHandler e, XMLTextHandler t, void* c)
        : reader(r), onStart(s), onEnd(e), onText(t), context(c), outer(tlsRun) {
        tlsRun = this;
    }
    XMLReaderRun(const XMLReaderRun&) = delete;
    XMLReaderRun& operator=(const XMLReaderRun&) = delete;

    void WantText(bool want) {
        if (parser) XML_SetCharacterDataHandler(parser, want && onText ? Text : nullptr);
    }

    // Ends the read from inside a callback because of what the document holds.
    void Refuse(const std::string& why) {
        if (stopped) return;
        failure = why;
        failLine = static_cast<int>(XML_GetCurrentLineNumber(parser));
        failColumn = static_cast<int>(XML_GetCurrentColumnNumber(parser)) + 1;
        Stop();
    }

    // A callback threw: the read ends, and the place is kept for the caller.
    void Caught() {
        thrown = std::current_exception();
        failLine = static_cast<int>(XML_GetCurrentLineNumber(parser));
        failColumn = static_cast<int>(XML_GetCurrentColumnNumber(parser)) + 1;
        Stop();
    }

    void Stop() {
        stopped = true;
        XML_StopParser(parser, XML_FALSE);
    }

    void FlushText() {
        if (text.empty() || stopped) return;
        if (onText) {
            try {
                onText(text.c_str(), static_cast<int>(text.size()), context);
            } catch (...) {
                Caught();
            }
        }
        text.clear();
    }

    static void XMLCALL Start(void* data, const XML_Char* name, const XML_Char** atts) {
        XMLReaderRun* run = static_cast<XMLReaderRun*>(data);
        if (run->stopped) return;
        run->FlushText();
        if (run->stopped) return;
        if (++run->depth > XMLReader::kMaxDepth) {
            run->Refuse("elements nested deeper than " + std::to_string(XMLReader::kMaxDepth) + " levels");
            return;
        }
        if (!run->onStart) return;
        run->startIsEmpty = IsEmptyElementTag(run->parser);
        run->inStart = true;
        try {
            ExactAttributes exact(atts);
            run->onStart(name, exact.Get(), run->context);
        } catch (...) {
            run->Caught();
        }
        run->inStart = false;
    }

    // The start tag just reported ends in "/>": the bytes of the event are in the parser's
    // input context, in the document's own encoding. A tag ends in '>': one byte in UTF-8 and the
    // 8-bit encodings, the two bytes "> 0" in UTF-16LE and "0 >" in UTF-16BE (no zero byte occurs
    // in the others), and the character before it is then '/' in the same form.
    static bool IsEmptyElementTag(XML_Parser parser) {
        int count = XML_GetCurrentByteCount(parser);
        int offset = 0, size = 0;
        const char* buffer = XML_GetInputContext(parser, &offset, &size);
        if (!buffer || count < 2 || offset < 0 || offset + count > size) return false;
        const char* end = buffer + offset + count;
        if (count >= 4 && end[-1] == '\0' && end[-2] == '>') return end[-4] == '/' && end[-3] == '\0';   // UTF-16LE
        if (count >= 4 && end[-1] == '>' && end[-2] == '\0') return end[-4] == '\0' && end[-3] == '/';   // UTF-16BE
        return end[-2] == '/' && end[-1] == '>';
    }

    static void XMLCALL End(void* data, const XML_Char* name) {
        XMLReaderRun* run = static_cast<XMLReaderRun*>(data);
        if (run->stopped) return;
        run->FlushText();
        if (run->stopped) return;
        --run->depth;
        // The end of an empty-element tag (<a/>) is the one end event that covers no bytes.
        if (XML_GetCurrentByteCount(run->parser) == 0) return;
        if (!run->onEnd) return;
        try {
            run->onEnd(name, run->context);
        } catch (...) {
            run->Caught();
        }
    }

    static void XMLCALL Text(void* data, const XML_Char* s, int len) {
        XMLReaderRun* run = static_cast<XMLReaderRun*>(data);
        if (run->stopped || !run->onText || len <= 0) return;
        run->text.append(s, static_cast<std::size_t>(len));
        if (run->text.size() >= kTextFlush) run->FlushText();
    }

    static void XMLCALL EntityDecl(void* data, const XML_Char* name, int, const XML_Char*, int,
                                   const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
        XMLReaderRun* run = static_cast<XMLReaderRun*>(data);
        run->Refuse(std::string("the document declares the entity '") + (name ? name : "") +
                    "'; entity declarations are not accepted");
    }

    static void XMLCALL SkippedEntity(void* data, const XML_Char* name, int) {
        XMLReaderRun* run = static_cast<XMLReaderRun*>(data);
        run->Refuse(std::string("reference to the undefined entity '") + (name ? name : "") + "'");
    }

    bool Create() {
        parser = XML_ParserCreate(nullptr);
        if (!parser) return false;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, Start, End);
        WantText(true);
        XML_SetEntityDeclHandler(parser, EntityDecl);
        XML_SetSkippedEntityHandler(parser, SkippedEntity);
        XML_SetUnknownEncodingHandler(parser, UnknownEncoding, nullptr);
        // External parameter entities and the external DTD subset are never read.
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
        TurnOffReparseDeferral(parser);
        return true;
    }

    // How many bytes of the `fed` ones the parser holds unfinished: a tag, comment or other piece
    // of markup that has not ended yet (character data is handed on as it comes). After a piece
    // the parser has looked at, its byte index is where it stopped. It reads -1 when the parser
    // has reported nothing since its buffer moved, which means it has not moved on: the
    // unfinished part still starts where it did. Counting it as empty instead would switch the
    // bound off.
    std::size_t Pending(std::size_t fed) {
        XML_Index at = XML_GetCurrentByteIndex(parser);
        if (at >= 0 && static_cast<std::size_t>(at) <= fed) unfinishedAt = static_cast<std::size_t>(at);
        return fed - unfinishedAt;
    }

    // The size of the next piece to feed: at least as large as what the parser holds unfinished.
    // The parser scans an unfinished token again from its start with every piece, so a long token
    // fed in small pieces would cost time quadratic in its length; with pieces that grow with it,
    // each byte is scanned a bounded number of times. A piece never takes an unfinished token past
    // kMaxTokenBytes: an unfinished token of that size is longer than the bound, and the read
    // fails (false).
    bool NextPiece(std::size_t fed, std::size_t& piece) {
        std::size_t pending = Pending(fed);
        if (pending >= XMLReader::kMaxTokenBytes) {
            failure = "a tag, comment or other markup longer than " +
                      std::to_string(XMLReader::kMaxTokenBytes >> 20) + " MiB";
            failLine = static_cast<int>(XML_GetCurrentLineNumber(parser));
            failColumn = static_cast<int>(XML_GetCurrentColumnNumber(parser)) + 1;
            stopped = true;
            return false;
        }
        std::size_t want = pending > kReadChunk ? pending : kReadChunk;
        std::size_t room = XMLReader::kMaxTokenBytes - pending;
        piece = want < room ? want : room;
        return true;
    }

    // Hands one piece of the document to the parser. False when the read has to end.
    bool Feed(const char* bytes, int length, bool last) {
        if (XML_Parse(parser, bytes, length, last ? XML_TRUE : XML_FALSE) != XML_STATUS_ERROR) {
            if (last) FlushText();
            return !stopped;
        }
        if (!stopped) {
            failure = XML_ErrorString(XML_GetErrorCode(parser));
            failLine = static_cast<int>(XML_GetCurrentLineNumber(parser));
            failColumn = static_cast<int>(XML_GetCurrentColumnNumber(parser)) + 1;
            stopped = true;
        }
        return false;
    }

    // The result of the read once the input is done; rethrows a callback's exception.
    short Finish(const std::string& where) {
        if (parser) {
            XML_ParserFree(parser);
            parser = nullptr;
        }
        if (thrown) {
            reader->nErrorLine = failLine;
            reader->nErrorColumn = failColumn;
            std::rethrow_exception(thrown);
        }
        if (!failure.empty()) {
            reader->SetFailure(where.c_str(), failLine, failColumn, failure.c_str());
            return 0;
        }
        return 1;
    }

    ~XMLReaderRun() {
        if (parser) XML_ParserFree(parser);
        tlsRun = outer;
    }
};

void XMLReader::SetFailure(const char* where, int line, int column, const char* what) {
    nErrorLine = line;
    nErrorColumn = column;
    strReason = what ? what : "";
    std::string text = where ? where : "";
    if (line > 0) text += ": line " + std::to_string(line) + ", column " + std::to_string(column);
    text += ": ";
    text += what;
    _set_strError(text.c_str());
    Exceptions::_get_gexeptnsThe().Comment("XMLReader", 0, text.c_str());
}

short XMLReader::StartIsEmptyElement() {
    // The innermost start callback running on this thread: that of the innermost read in one
    // (a read started from a callback runs inside the callback of its outer read).
    for (const XMLReaderRun* run = tlsRun; run; run = run->outer)
        if (run->inStart) return run->startIsEmpty ? 1 : 0;
    return 0;
}

void XMLReader::WantText(bool want) {
    if (tlsRun) tlsRun->WantText(want);
}

short XMLReader::ReadXMLFile(const char* path, short flag, XMLStartHandler start, XMLEndHandler end,
                             XMLTextHandler text, void* context) {
    (void)flag; // gzip and plain files are told apart by their contents
    strError.Clear();
    strReason.clear();
    nErrorLine = nErrorColumn = 0;
    std::string native = NativePath(path);
    if (native.empty()) {
        SetFailure("XMLReader", 0, 0, "no file name given");
        return 0;
    }
    // A regular file only: a map file reference that names a pipe or a device would block.
    std::string why;
    int fd = OpenRegularFile(native, &why);
    if (fd < 0) {
        SetFailure(native.c_str(), 0, 0, ("cannot open the file: " + why).c_str());
        return 0;
    }
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closing{fd};
    return ReadXMLDescriptor(fd, native.c_str(), start, end, text, context);
}

short XMLReader::ReadXMLDescriptor(int fd, const char* where, XMLStartHandler start, XMLEndHandler end,
                                   XMLTextHandler text, void* context) {
    strError.Clear();
    strReason.clear();
    nErrorLine = nErrorColumn = 0;
    std::string place = where ? where : "";
    // zlib closes what it reads: a duplicate, so that the caller's descriptor stays its own.
    errno = 0;
    int own = ::dup(fd);
    std::unique_ptr<gzFile_s, GzDeleter> gz(own >= 0 ? gzdopen(own, "rb") : nullptr);
    if (!gz) {
        int err = errno;
        if (own >= 0) ::close(own);
        SetFailure(place.c_str(), 0, 0,
                   (std::string("cannot open the file") + (err ? std::string(": ") + std::strerror(err) : "")).c_str());
        return 0;
    }
    gzbuffer(gz.get(), kReadChunk);

    XMLReaderRun run(this, start, end, text, context);
    if (!run.Create()) {
        SetFailure(place.c_str(), 0, 0, "out of memory");
        return 0;
    }
    std::size_t fed = 0;
    std::size_t piece = kReadChunk;
    for (;;) {
        void* buffer = XML_GetBuffer(run.parser, static_cast<int>(piece));
        if (!buffer) {
            run.failure = "out of memory";
            break;
        }
        int n = gzread(gz.get(), buffer, static_cast<unsigned>(piece));
        if (n < 0) {
            int code = Z_OK;
            const char* why = gzerror(gz.get(), &code);
            if (code == Z_ERRNO) why = std::strerror(errno);
            run.failure = std::string("cannot read the file: ") + (why ? why : "read error");
            run.failLine = static_cast<int>(XML_GetCurrentLineNumber(run.parser));
            run.failColumn = static_cast<int>(XML_GetCurrentColumnNumber(run.parser)) + 1;
            break;
        }
        bool last = n == 0;
        if (last) {
            // At the end of the file zlib tells whether a compressed stream was cut short.
            int code = Z_OK;
            gzerror(gz.get(), &code);
            if (code == Z_BUF_ERROR) {
                run.failure = "cannot read the file: the compressed data ends early";
                run.failLine = static_cast<int>(XML_GetCurrentLineNumber(run.parser));
                run.failColumn = static_cast<int>(XML_GetCurrentColumnNumber(run.parser)) + 1;
                break;
            }
        }
        if (XML_ParseBuffer(run.parser, n, last ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR) {
            if (!run.stopped) {
                run.failure = XML_ErrorString(XML_GetErrorCode(run.parser));
                run.failLine = static_cast<int>(XML_GetCurrentLineNumber(run.parser));
                run.failColumn = static_cast<int>(XML_GetCurrentColumnNumber(run.parser)) + 1;
            }
            break;
        }
        if (run.stopped) break;
        if (last) {
            run.FlushText();
            break;
        }
        fed += static_cast<std::size_t>(n);
        if (!run.NextPiece(fed, piece)) break;
    }
    gz.reset();
    return run.Finish(place);
}

short XMLReader::ReadXMLText(const char* bytes, std::size_t length, XMLStartHandler start, XMLEndHandler end,
                             XMLTextHandler textHandler, void* context) {
    strError.Clear();
    strReason.clear();
    nErrorLine = nErrorColumn = 0;
    XMLReaderRun run(this, start, end, textHandler, context);
    if (!run.Create()) {
        SetFailure("XML text", 0, 0, "out of memory");
        return 0;
    }
    if (!bytes) length = 0;
    std::size_t done = 0;
    std::size_t next = kReadChunk;
    do {
        std::size_t piece = length - done > next ? next : length - done;
        bool last = done + piece == length;
        if (!run.Feed(bytes ? bytes + done : "", static_cast<int>(piece), last)) break;
        done += piece;
    } while (done < length && run.NextPiece(done, next));
    return run.Finish("XML text");
}

} // namespace korvane
