#include "text/internal/XMLReader.h"
#include "text/internal/XmlText.h"

#include <korvane/Exception.h>
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace korvane;
using korvane_test::DiagnosticCapture;
using korvane_test::TempFolder;

namespace {

// Records every callback as one line: "<name a=v b=w" (then " /" for an empty-element tag), ">name",
// "'text'".
struct Log {
    std::vector<std::string> events;
    int throwAtStart = -1; // throw from the start callback of this element number
    int starts = 0;
};

void OnStart(const char* name, const char** atts, void* ctx) {
    Log* log = static_cast<Log*>(ctx);
    if (log->starts++ == log->throwAtStart) throw Exception(348, "too deep");
    std::string e = std::string("<") + name;
    for (int i = 0; atts[i]; i += 2) e += std::string(" ") + atts[i] + "=" + atts[i + 1];
    if (XMLReader::StartIsEmptyElement()) e += " /";
    log->events.push_back(e);
}
void OnEnd(const char* name, void* ctx) { static_cast<Log*>(ctx)->events.push_back(std::string(">") + name); }
void OnText(const char* text, int length, void* ctx) {
    EXPECT_EQ(std::string(text).size(), static_cast<std::size_t>(length)) << "text is zero-terminated";
    static_cast<Log*>(ctx)->events.push_back("'" + std::string(text, static_cast<std::size_t>(length)) + "'");
}

const char* const kDocument =
    "<?xml version = \"1.0\"?>\n"
    "<!-- written by hand -->\n"
    "<Document version = \"1.0\"><Item Name=\"P&amp;1\" Class=\"Pump\">"
    "<Value Name=\"Flow\" Type=\"D\" Val=\"&lt;3&gt; &quot;x&quot; &apos;y&apos; &#65;&#x42;\"/>"
    "<Value Name=\"C\" Type=\"COLLECTION\"></Value>"
    "<Note>a &amp; b<![CDATA[<raw>]]>c</Note>"
    "</Item></Document>\n";

const std::vector<std::string> kExpected = {
    "<Document version=1.0",
    "<Item Name=P&1 Class=Pump",
    "<Value Name=Flow Type=D Val=<3> \"x\" 'y' AB /", // empty element: no end callback
    "<Value Name=C Type=COLLECTION",
    ">Value", // written with an end tag: the end callback comes
    "<Note",
    "'a & b<raw>c'",
    ">Note",
    ">Item",
    ">Document",
};

std::string Gzip(const TempFolder& tmp, const std::string& name, const std::string& text) {
    std::string path = tmp.Path(name);
    gzFile gz = gzopen(path.c_str(), "wb");
    EXPECT_NE(gz, nullptr);
    EXPECT_EQ(gzwrite(gz, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    EXPECT_EQ(gzclose(gz), Z_OK);
    return path;
}

} // namespace

TEST(XMLReader, CallbacksDecodedInOrderWithoutEndForEmptyElements) {
    TempFolder tmp;
    std::string path = tmp.Write("case.xml", kDocument);
    XMLReader reader;
    Log log;
    ASSERT_EQ(reader.ReadXMLFile(path.c_str(), 0, OnStart, OnEnd, OnText, &log), 1) << reader._get_strError(nullptr);
    EXPECT_EQ(log.events, kExpected);
    EXPECT_STREQ(reader._get_strError(nullptr), "");
}

// A UTF-16 document reads as its UTF-8 twin, empty-element tags included (their bytes are
// "/\0>\0" or "\0/\0>").
TEST(XMLReader, Utf16DocumentsReadAsTheirUtf8Twins) {
    const std::string ascii = std::string(kDocument).substr(std::string(kDocument).find("<!--"));
    for (bool little : {true, false}) {
        std::string doc = little ? "\xff\xfe" : "\xfe\xff";
        for (char ch : "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + ascii) {
            if (little) {
                doc += ch;
                doc += '\0';
            } else {
                doc += '\0';
                doc += ch;
            }
        }
        Log log;
        XMLReader reader;
        ASSERT_EQ(reader.ReadXMLText(doc.data(), doc.size(), OnStart, OnEnd, OnText, &log), 1) << reader._get_strError(nullptr);
        EXPECT_EQ(log.events, kExpected) << (little ? "UTF-16LE" : "UTF-16BE");
    }
}

// A token longer than the pieces the input is fed in arrives whole; past kMaxTokenBytes the read
// fails (a small gzip file cannot make it read a token of any size). The time a long token takes is
// measured in bench/bench_xml_resource.cpp.
TEST(XMLReader, LongTokensAreReadWholeUpToTheirBound) {
    const std::string value(3 << 20, 'v');
    const std::string doc = "<a v=\"" + value + "\"><!--" + value + "--></a>";
    std::string got;
    XMLReader reader;
    ASSERT_EQ(reader.ReadXMLText(doc.data(), doc.size(),
                                 [](const char*, const char** atts, void* ctx) { *static_cast<std::string*>(ctx) = atts[1]; },
                                 nullptr, nullptr, &got),
              1);
    EXPECT_EQ(got, value);

    DiagnosticCapture diag;
    const std::string tooLong = "<a>\n<!--" + std::string(XMLReader::kMaxTokenBytes + 1, 'c') + "--></a>";
    Log log;
    EXPECT_EQ(reader.ReadXMLText(tooLong.data(), tooLong.size(), OnStart, OnEnd, OnText, &log), 0);
    EXPECT_NE(std::string(reader._get_strError(nullptr)).find("line 2, column 1: a tag, comment or other markup longer than 64 MiB"),
              std::string::npos)
        << reader._get_strError(nullptr);

    // A comment of exactly the bound with more of the document after it is read whole, from text
    // and from a file; one byte longer, it fails at its place from a file too. The piece that ends
    // the comment is smaller than what the reader holds: the parser has to look at it as it comes
    // (an expat with reparse deferral left on would hold it back, and the reader could not tell
    // that the comment ended).
    TempFolder tmp;
    {
        const std::string atBound = "<a>\n<!--" + std::string(XMLReader::kMaxTokenBytes - 7, 'c') + "--><b/></a>";
        const std::string atBoundFile = Gzip(tmp, "at-bound.xml.gz", atBound);
        const std::string tooLongFile = Gzip(tmp, "too-long.xml.gz", tooLong);
        for (bool fromFile : {false, true}) {
            Log whole;
            EXPECT_EQ(fromFile ? reader.ReadXMLFile(atBoundFile.c_str(), 1, OnStart, OnEnd, OnText, &whole)
                               : reader.ReadXMLText(atBound.data(), atBound.size(), OnStart, OnEnd, OnText, &whole),
                      1)
                << reader._get_strError(nullptr);
            EXPECT_EQ(whole.events, (std::vector<std::string>{"<a", "'\n'", "<b /", ">a"})) << (fromFile ? "file" : "text");
        }
        EXPECT_EQ(reader.ReadXMLFile(tooLongFile.c_str(), 1, OnStart, OnEnd, OnText, &log), 0);
        EXPECT_NE(std::string(reader._get_strError(nullptr)).find("line 2, column 1: a tag, comment or other markup longer than 64 MiB"),
                  std::string::npos)
            << reader._get_strError(nullptr);
    }

    // A gzip file of a few hundred KiB whose one attribute unpacks to 128 MiB.
    const std::string path = tmp.Path("bomb.xml.gz");
    gzFile gz = gzopen(path.c_str(), "wb1");
    ASSERT_NE(gz, nullptr);
    gzputs(gz, "<MapSet Name=\"");
    const std::string block(1 << 20, 'm');
    for (int i = 0; i < 128; ++i) gzwrite(gz, block.data(), static_cast<unsigned>(block.size()));
    gzputs(gz, "\"/>");
    ASSERT_EQ(gzclose(gz), Z_OK);
    EXPECT_EQ(reader.ReadXMLFile(path.c_str(), 1, OnStart, OnEnd, OnText, &log), 0);
    EXPECT_NE(std::string(reader._get_strError(nullptr)).find("longer than 64 MiB"), std::string::npos)
        << reader._get_strError(nullptr);
}

TEST(XMLReader, GzipFilesReadWithEitherFlagAndPlainFilesWithTheFlag) {
    TempFolder tmp;
    std::string gz = Gzip(tmp, "case.xml.gz", kDocument);
    std::string plain = tmp.Write("plain.xml", kDocument);
    for (const std::string& path : {gz, plain}) {
        for (short flag : {0, 1}) {
            XMLReader reader;
            Log log;
            EXPECT_EQ(reader.ReadXMLFile(path.c_str(), flag, OnStart, OnEnd, OnText, &log), 1) << path << flag;
            EXPECT_EQ(log.events, kExpected) << path << " flag " << flag;
        }
    }
}

TEST(XMLReader, StoredPathFormAndNullHandlers) {
    TempFolder tmp;
    std::string path = tmp.Write("doc.xml", "<a><b/></a>");
    std::string stored = path;
    for (char& c : stored)
        if (c == '/') c = '\\';
    XMLReader reader;
    EXPECT_EQ(reader.ReadXMLFile(stored.c_str(), 0, nullptr, nullptr, nullptr, nullptr), 1) << reader._get_strError(nullptr);
}

TEST(XMLReader, Windows1252DocumentsArriveAsUtf8) {
    XMLReader reader;
    Log log;
    std::string doc = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><u v=\"\xB0" "C\">\x80</u>";
    ASSERT_EQ(reader.ReadXMLText(doc.data(), doc.size(), OnStart, OnEnd, OnText, &log), 1) << reader._get_strError(nullptr);
    EXPECT_EQ(log.events, (std::vector<std::string>{"<u v=\xC2\xB0" "C", "'\xE2\x82\xAC'", ">u"}));
}

TEST(XMLReader, BadDocumentsFailWithPlaceAndReason) {
    TempFolder tmp;
    std::string secret = tmp.Write("secret.txt", "SECRET");
    std::string deep1000, deep1001;
    for (int i = 0; i < 1000; ++i) deep1000 += "<e>";
    for (int i = 0; i < 1000; ++i) deep1000 += "</e>";
    for (int i = 0; i < 1001; ++i) deep1001 += "<e>";
    for (int i = 0; i < 1001; ++i) deep1001 += "</e>";
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
    for (int i = 1; i < 10; ++i) {
        bomb += " <!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) bomb += i == 1 ? "&lol;" : "&lol" + std::to_string(i - 1) + ";";
        bomb += "\">\n";
    }
    bomb += "]>\n<lolz>&lol9;</lolz>\n";

    struct Case {
        const char* what;
        std::string doc;
        int line;           // expected line of the failure
        const char* reason; // expected in the error text
    };
    const Case cases[] = {
        {"mismatched tag", "<a>\n<b></a>", 2, "mismatched tag"},
        {"truncated", "<a><b x=\"1\">text", 1, "no element found"},
        {"cut inside a tag", "<a><b x=\"1", 1, "unclosed token"},
        {"empty", "", 1, "no element found"},
        {"not xml", "just text", 1, "syntax error"},
        {"two roots", "<a/><b/>", 1, "junk after document element"},
        {"bad attribute", "<a x=1/>", 1, "not well-formed"},
        {"undefined entity", "<a>&nope;</a>", 1, "undefined entity"},
        {"entity bomb", bomb, 3, "entity declarations are not accepted"},
        {"external entity", "<!DOCTYPE a [<!ENTITY s SYSTEM \"file://" + secret + "\">]><a>&s;</a>", 1,
         "entity declarations are not accepted"},
        {"external parameter entity",
         "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]><a/>", 1,
         "entity declarations are not accepted"},
        {"too deep", deep1001, 1, "nested deeper than 1000 levels"},
        {"invalid utf-8", "<a>\xff\xfe</a>", 1, "not well-formed"},
    };
    for (const Case& c : cases) {
        std::string path = tmp.Write("bad.xml", c.doc);
        XMLReader reader;
        Log log;
        DiagnosticCapture diag;
        EXPECT_EQ(reader.ReadXMLFile(path.c_str(), 0, OnStart, OnEnd, OnText, &log), 0) << c.what;
        std::string error = reader._get_strError(nullptr);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(path), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find("line " + std::to_string(c.line)), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(reader._get_nErrorLine(), c.line) << c.what;
        EXPECT_NE(diag.All().find(c.reason), std::string::npos) << c.what << " is reported";
        for (const std::string& e : log.events) EXPECT_EQ(e.find("SECRET"), std::string::npos) << c.what;
    }

    XMLReader reader;
    Log log;
    EXPECT_EQ(reader.ReadXMLText(deep1000.data(), deep1000.size(), OnStart, OnEnd, OnText, &log), 1)
        << "the nesting limit itself is allowed: " << reader._get_strError(nullptr);
    EXPECT_EQ(log.events.size(), 2000u);
}

TEST(XMLReader, MissingAndDamagedFilesFail) {
    TempFolder tmp;
    DiagnosticCapture diag;
    XMLReader reader;
    Log log;
    std::string missing = tmp.Path("none.xml");
    EXPECT_EQ(reader.ReadXMLFile(missing.c_str(), 1, OnStart, OnEnd, OnText, &log), 0);
    std::string error = reader._get_strError(nullptr);
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_EQ(reader._get_nErrorLine(), 0);
    EXPECT_EQ(reader.ReadXMLFile(tmp.Dir().c_str(), 0, OnStart, OnEnd, OnText, &log), 0) << "a folder";
    EXPECT_EQ(reader.ReadXMLFile(nullptr, 0, OnStart, OnEnd, OnText, &log), 0);
    // Only regular files are read: a FIFO nobody writes to, or a device, would block or never end.
    std::string fifo = tmp.Path("pipe.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        EXPECT_EQ(reader.ReadXMLFile(path.c_str(), 0, OnStart, OnEnd, OnText, &log), 0) << path;
        error = reader._get_strError(nullptr);
        EXPECT_NE(error.find(path + ": cannot open the file: it is not a regular file"), std::string::npos) << error;
    }

    // A gzip file cut short fails, also where the cut falls after a complete document.
    std::string big = "<a>";
    for (int i = 0; i < 20000; ++i) big += "<v n=\"" + std::to_string(i * 7919) + "\"/>";
    big += "</a>";
    std::string gz = Gzip(tmp, "cut.xml.gz", big);
    std::string bytes = TempFolder::Read(gz);
    tmp.Write("cut.xml.gz", bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(reader.ReadXMLFile(gz.c_str(), 1, OnStart, OnEnd, OnText, &log), 0);
    error = reader._get_strError(nullptr);
    EXPECT_NE(error.find("the compressed data ends early"), std::string::npos) << error;
    EXPECT_LT(log.events.size(), 20001u);
    std::string small = Gzip(tmp, "small.xml.gz", "<a/>\n\n\n\n");
    bytes = TempFolder::Read(small);
    tmp.Write("small.xml.gz", bytes.substr(0, bytes.size() - 6)); // the checksum and length are gone
    EXPECT_EQ(reader.ReadXMLFile(small.c_str(), 1, OnStart, OnEnd, OnText, &log), 0);
    error = reader._get_strError(nullptr);
    EXPECT_NE(error.find("the compressed data ends early"), std::string::npos) << error;
}

TEST(XMLReader, ExceptionFromCallbackStopsTheReadAndPassesOn) {
    TempFolder tmp;
    std::string path = tmp.Write("doc.xml", "<a><b/><c/><d/></a>");
    XMLReader reader;
    Log log;
    log.throwAtStart = 2;
    EXPECT_THROW(reader.ReadXMLFile(path.c_str(), 0, OnStart, OnEnd, OnText, &log), Exception);
    EXPECT_EQ(log.events, (std::vector<std::string>{"<a", "<b /"})) << "no callback after the throw";

    // The same reader reads again afterwards.
    Log again;
    EXPECT_EQ(reader.ReadXMLFile(path.c_str(), 0, OnStart, OnEnd, OnText, &again), 1);
    EXPECT_EQ(again.events, (std::vector<std::string>{"<a", "<b /", "<c /", "<d /", ">a"}));
}

TEST(XMLReader, ReferencesAreDecodedExactlyOnce) {
    // An escaped reference stays a reference: a reader that decoded twice would give "<b>".
    const std::string doc = "<a v=\"&amp;lt;b&amp;gt;\">&amp;amp;&#38;lt;</a>";
    XMLReader reader;
    Log log;
    ASSERT_EQ(reader.ReadXMLText(doc.data(), doc.size(), OnStart, OnEnd, OnText, &log), 1);
    EXPECT_EQ(log.events, (std::vector<std::string>{"<a v=&lt;b&gt;", "'&amp;&lt;'", ">a"}));
}

TEST(XmlText, EscapedTextsReadBackUnchanged) {
    const std::string texts[] = {
        "plain", "a & b < c > d", "\"quoted\" and 'single'", "tab\there", "line\nend\r\n", "caf\xc3\xa9 \xe2\x82\xac",
        "del\x7f", "",
    };
    for (const std::string& t : texts) {
        std::string doc = "<a v=\"";
        AppendXmlEscaped(doc, t.c_str());
        doc += "\"/>";
        std::string got = "(no callback)";
        XMLReader reader;
        ASSERT_EQ(reader.ReadXMLText(doc.data(), doc.size(),
                                     [](const char*, const char** atts, void* ctx) { *static_cast<std::string*>(ctx) = atts[1]; },
                                     nullptr, nullptr, &got),
                  1)
            << doc;
        EXPECT_EQ(got, t) << doc;
    }
    // What XML cannot carry: control characters are left out, a byte that is not UTF-8 becomes the
    // Latin-1 character of its code, U+FFFE and U+FFFF the replacement character.
    std::string out;
    AppendXmlEscaped(out, "a\x01" "b\xe9\xef\xbf\xbe\xef\xbf\xbf");
    EXPECT_EQ(out, "ab\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd");
}

// Whatever bytes a text holds, the attribute written for it reads back as the same bytes: every
// byte from 1 to 255 alone, in pairs and runs, U+FFFE and U+FFFF, and texts that look like the
// escapes themselves.
TEST(XmlText, AttributesReadBackAsTheSameBytesWhateverTheyHold) {
    std::vector<std::string> texts = {"Z\xfcrich", "\xb0" "C", "\xe9", "a\xef\xbf\xbe" "b\xef\xbf\xbf", "100%",
                                      "%41 %zz %", "\x01\x02\x1f", "caf\xc3\xa9 \xed\xa0\x80 \xf4\x90\x80\x80",
                                      "<&\"'>\t\n\r\xfc", "plain"};
    for (int b = 1; b < 256; ++b) {
        texts.push_back(std::string(1, static_cast<char>(b)));
        texts.push_back("x" + std::string(1, static_cast<char>(b)) + std::string(1, static_cast<char>(255 - b + 1)) + "y");
    }
    for (const std::string& t : texts) {
        std::string doc = "<a ";
        AppendXmlAttribute(doc, "v", t.c_str());
        doc += " w=\"after\"/>";
        std::vector<std::string> got;
        XMLReader reader;
        ASSERT_EQ(reader.ReadXMLText(doc.data(), doc.size(),
                                     [](const char*, const char** atts, void* ctx) {
                                         for (int i = 0; atts[i]; ++i) static_cast<std::vector<std::string>*>(ctx)->push_back(atts[i]);
                                     },
                                     nullptr, nullptr, &got),
                  1)
            << doc;
        // The bytes attribute is not passed on; the value keeps its place.
        EXPECT_EQ(got, (std::vector<std::string>{"v", t, "w", "after"})) << doc;
        EXPECT_EQ(XmlCarries(t.c_str()), doc.find(".bytes") == std::string::npos) << doc;
    }
    // A bytes attribute without its readable form still gives the value; a stray "%" stands for itself.
    const std::string doc = "<a v.bytes=\"%FC%00%4x%\"/>";
    std::vector<std::string> got;
    XMLReader reader;
    ASSERT_EQ(reader.ReadXMLText(doc.data(), doc.size(),
                                 [](const char*, const char** atts, void* ctx) {
                                     for (int i = 0; atts[i]; ++i) static_cast<std::vector<std::string>*>(ctx)->push_back(atts[i]);
                                 },
                                 nullptr, nullptr, &got),
              1);
    EXPECT_EQ(got, (std::vector<std::string>{"v", "\xfc%00%4x%"}));
}

// Text is handed out only where the reader asks for it; the rest is passed over, and asking
// outside a read changes nothing.
TEST(XMLReader, TextOnlyWhereItIsWanted) {
    struct Wanted {
        std::vector<std::string> texts;
    } wanted;
    auto start = [](const char* name, const char**, void*) { XMLReader::WantText(std::string(name) == "Note"); };
    auto end = [](const char*, void*) { XMLReader::WantText(false); };
    auto text = [](const char* t, int n, void* ctx) {
        static_cast<Wanted*>(ctx)->texts.emplace_back(t, static_cast<std::size_t>(n));
    };
    XMLReader::WantText(false);   // no read in progress
    const std::string doc = "<a>x<Note>keep &amp; this</Note>y<b>z<Note>and<c/>this</Note></b>w</a>";
    XMLReader reader;
    ASSERT_EQ(reader.ReadXMLText(doc.data(), doc.size(), start, end, text, &wanted), 1);
    EXPECT_EQ(wanted.texts, (std::vector<std::string>{"keep & this", "and"}));

    // Every read starts with text wanted.
    Log log;
    ASSERT_EQ(reader.ReadXMLText(kDocument, std::strlen(kDocument), OnStart, OnEnd, OnText, &log), 1);
    EXPECT_EQ(log.events, kExpected);
}

// A read started from a callback of another read: each start callback tells about its own tag,
// and a callback that is no start callback tells about the start callback it runs inside of.
const char* const kInnerDocument = "<i><e/></i>";

TEST(XMLReader, EmptyElementTagsOfReadsInsideReads) {
    // The inner read reports through its own handlers.
    struct Inner {
        static void Start(const char* name, const char**, void* ctx) {
            auto* seen = static_cast<std::vector<std::string>*>(ctx);
            seen->push_back(std::string("inner <") + name + (XMLReader::StartIsEmptyElement() ? " /" : ""));
        }
        static void End(const char* name, void* ctx) {
            auto* seen = static_cast<std::vector<std::string>*>(ctx);
            seen->push_back(std::string("inner >") + name + (XMLReader::StartIsEmptyElement() ? " (in /)" : ""));
        }
    };
    struct Outer {
        static void Start(const char* name, const char**, void* ctx) {
            auto* seen = static_cast<std::vector<std::string>*>(ctx);
            seen->push_back(std::string("<") + name + (XMLReader::StartIsEmptyElement() ? " /" : ""));
            if (std::strcmp(name, "o") == 0) {
                XMLReader reader;
                EXPECT_EQ(reader.ReadXMLText(kInnerDocument, std::strlen(kInnerDocument), Inner::Start, Inner::End, nullptr, ctx), 1);
                seen->push_back(std::string("back in <") + name + (XMLReader::StartIsEmptyElement() ? " /" : ""));
            }
        }
    };
    std::vector<std::string> seen;
    const char* const outer = "<r><o/><p></p></r>";
    XMLReader reader;
    ASSERT_EQ(reader.ReadXMLText(outer, std::strlen(outer), Outer::Start, nullptr, nullptr, &seen), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"<r", "<o /", "inner <i", "inner <e /", "inner >i (in /)", "back in <o /", "<p"}));
    EXPECT_EQ(XMLReader::StartIsEmptyElement(), 0);
}
