// The case file service: formats by name and word, reads and their errors as data, writes through
// the file replacement, and the new files a signal leaves behind.
#include <korvane/Case.h>
#include <korvane/CaseFiles.h>
#include <korvane/Exception.h>
#include <korvane/FileObject.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include "resources/internal/FileReplacement.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvane;
using korvane_test::DiagnosticCapture;
using korvane_test::TempFolder;

namespace {

// Short names for the four formats, used in the tables and loops below.
constexpr CaseFileFormat kText = CaseFileFormat::Text, kXml = CaseFileFormat::Xml, kXmlGz = CaseFileFormat::XmlGz,
                         kStream = CaseFileFormat::Stream;

// Builds a case with two items; the Tag string holds double quotes and angle brackets so that each
// format must escape them and read them back unchanged.
Ref<Case> Sample() {
    Ref<Case> c(new Case);
    KoItem* p1 = c->AddItem("P1", "Pump", 0);
    KoValue* flow = p1->InternVariable("Flow");
    flow->Set(12.5);
    flow->AssignUnits("m3/h");
    p1->InternVariable("Tag")->Set("a \"quoted\" <tag>");
    c->AddItem("F1", "Stream", 0)->InternVariable("T")->Set(300.0);
    return c;
}

// Writes the case to memory in the given format; the text and stream tests compare a file on disk
// with this string byte for byte. EXPECT rather than ASSERT lets the calling test go on and report
// every difference.
std::string Bytes(Case& c, CaseFileFormat format) {
    std::ostringstream out;
    CaseFileError e;
    EXPECT_EQ(WriteCase(&c, format, out, &e), 1) << e.text;
    return out.str();
}

// The folder's entries but `keep`, sorted: what a write left behind.
std::vector<std::string> Others(const TempFolder& tmp, const std::vector<std::string>& keep) {
    // Goes over every entry of the folder once and keeps those not named in `keep`, so an empty
    // result means a write left no temporary file behind.
    std::vector<std::string> out;
    for (const std::string& name : tmp.Entries())
        if (std::find(keep.begin(), keep.end(), name) == keep.end()) out.push_back(name);
    return out;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits, so the result can be compared directly with values such as 0640.
    return st.st_mode & 07777;
}

} // namespace

TEST(CaseFiles, FormatsByNameInEitherLetterCaseAndByWord) {
    struct Row {
        const char* text;
        bool known;
        CaseFileFormat format;
    };
    // Rows with known false give kText only to fill the field; it is never compared. Only whole
    // suffixes count: "p.gz", "p.xmlgz" and "p.csl.bak" are refused, while ".csl" with an empty
    // stem is accepted.
    const Row names[] = {
        {"plant.csl", true, kText},     {"PLANT.CSL", true, kText},      {"dir/p.Txt", true, kText},
        {"p.xml", true, kXml},          {"p.XmL", true, kXml},           {"p.xml.gz", true, kXmlGz},
        {"P.XML.GZ", true, kXmlGz},     {"c.kcase", true, kStream},      {"c.KCase", true, kStream},
        {".csl", true, kText},          {"p.gz", false, kText},          {"p.xmlgz", false, kText},
        {"p.csl.bak", false, kText},    {"csl", false, kText},           {"p.csl/x", false, kText},
        {"", false, kText},             {"p.mdl", false, kText},
    };
    for (const Row& row : names) {
        SCOPED_TRACE(row.text);
        // Starting from kStream, a value no known row expects, shows both that a match writes the
        // output and that a refusal leaves it untouched.
        CaseFileFormat out = kStream;
        if (row.known) {
            EXPECT_EQ(CaseFileFormatFromName(row.text, &out), 1);
            EXPECT_EQ(out, row.format);
        } else {
            EXPECT_EQ(CaseFileFormatFromName(row.text, &out), 0);
            EXPECT_EQ(out, kStream) << "unchanged";
        }
    }
    // Words are bare format names with no leading dot: "GZ" selects XmlGz, while ".csl" and
    // "xmlgz" are refused.
    const Row words[] = {
        {"csl", true, kText},      {"text", true, kText},   {"TXT", true, kText},    {"xml", true, kXml},
        {"xml.gz", true, kXmlGz},  {"GZ", true, kXmlGz},    {"kcase", true, kStream}, {"yaml", false, kText},
        {".csl", false, kText},    {"", false, kText},      {"xmlgz", false, kText},
    };
    for (const Row& row : words) {
        SCOPED_TRACE(row.text);
        CaseFileFormat out = kStream;
        EXPECT_EQ(CaseFileFormatFromWord(row.text, &out), row.known ? 1 : 0);
        if (row.known) {
            EXPECT_EQ(out, row.format);
        }
    }
    CaseFileFormat out = kText;
    // A null name or word is refused with 0.
    EXPECT_EQ(CaseFileFormatFromName(nullptr, &out), 0);
    EXPECT_EQ(CaseFileFormatFromWord(nullptr, &out), 0);
    // Each format's name is a word for it.
    for (CaseFileFormat f : {kText, kXml, kXmlGz, kStream}) {
        // Round trip: the name each format reports must be accepted as a word and map back to that
        // same format.
        ASSERT_EQ(CaseFileFormatFromWord(CaseFileFormatName(f), &out), 1) << CaseFileFormatName(f);
        EXPECT_EQ(out, f);
    }
}

TEST(CaseFiles, EveryFormatReadsBackWhatWasWrittenAndTheFileHoldsTheWritersBytes) {
    TempFolder tmp;
    Ref<Case> original = Sample();
    // Both "c.csl" and "c.txt" choose the text format, so that format is written and read twice.
    for (const char* name : {"c.csl", "c.txt", "c.xml", "c.xml.gz", "c.kcase"}) {
        SCOPED_TRACE(name);
        CaseFileFormat format;
        ASSERT_EQ(CaseFileFormatFromName(name, &format), 1);
        const std::string path = tmp.Path(name);
        CaseFileError e;
        ASSERT_EQ(WriteCaseFile(original.get(), path.c_str(), format, &e), 1) << e.text;
        const std::string written = TempFolder::Read(path);
        if (format == kXmlGz) {
            // Compressed output is not compared byte for byte; the file only has to begin with the
            // two gzip magic bytes.
            EXPECT_EQ(written.substr(0, 2), "\x1f\x8b");
        } else {
            EXPECT_EQ(written, Bytes(*original, format));
        }

        Ref<Case> back(new Case);
        CaseFileProgress progress;
        ASSERT_EQ(ReadCaseFile(path.c_str(), format, back.get(), &e, &progress), 1) << e.readerText;
        // The progress record's size must equal the file's length. Only the text and stream
        // readers are also expected to report every byte as done.
        EXPECT_EQ(progress.size.load(), written.size());
        if (format == kText || format == kStream) {
            EXPECT_EQ(progress.done.load(), written.size());
        }
        ASSERT_EQ(back->GetItemCount(), 2);
        KoValue* flow = back->FindByName("P1")->GetVariable("Flow");
        ASSERT_NE(flow, nullptr);
        EXPECT_EQ(flow->GetAsDouble(), 12.5);
        EXPECT_STREQ(flow->_get_punstrUnits() ? flow->_get_punstrUnits()->GetBuffer() : "", "m3/h");
        EXPECT_EQ(back->FindByName("P1")->GetVariable("Tag")->GetAsString(), "a \"quoted\" <tag>");
    }
    // The compressed form is the XML document, compressed.
    std::ostringstream out;
    CaseFileError e;
    // Writing the compressed format to a memory stream is refused with kLibraryFailure; only the
    // file writer above produces it.
    EXPECT_EQ(WriteCase(original.get(), kXmlGz, out, &e), 0);
    EXPECT_EQ(e.number, CaseFileError::kLibraryFailure);
}

// Reads that fail say so as data: the number, the line, the token and the reader's words apart,
// and the whole text as the reader keeps it.
TEST(CaseFiles, ReadErrorsAreData) {
    TempFolder tmp;
    std::string deep = "<Document><Flowsheet><Item Name=\"A\" Class=\"B\">";
    for (int i = 0; i < 300; ++i) deep += "<Value Name=\"v\">";
    deep += "</Item></Flowsheet></Document>";
    // A valid stream record: its first 40 bytes cut it short, and appending "xy" leaves two bytes
    // after it.
    std::string record = Bytes(*Sample(), kStream);
    struct Row {
        const char* name;
        std::string bytes;
        // A row sets number to -1 only where the exact number is not checked; the empty-token case
        // is checked after the loop.
        int number;   // -1: not compared (below)
        int line;
        bool hasToken;
        const char* token;
        std::string text;
        std::string readerText;   // "" when not compared
    };
    const Row rows[] = {
        {"after.csl", "Item \"A\" Class B\n{\n}\nItme \"B\"\n", 274, 4, true, "Itme",
         "\"Item\" or a closing line starting with \"END\" expected after the last item",
         "error 274: \"Itme\": \"Item\" or a closing line starting with \"END\" expected after the last item (line 4)"},
        {"cut.csl", "Item \"A\" Class B {\n V \"x\" { S D 1 }\n", 214, 2, false, "",
         "\"}\" or \"end\" to close the block of item \"A\" (opened on line 1) expected, but the text has ended", ""},
        // The item is given up: its error says which, after the line of the failure.
        {"units.csl", "Item \"A\" Class B\n{\n Variable X\n Units 5\n}\n", 293, 4, true, "5",
         "Unit string (a word, a quoted text or \"%\") expected after \"Units\" (line 4); item \"A\" was not read",
         "error 293: \"5\": Unit string (a word, a quoted text or \"%\") expected after \"Units\" (line 4); item \"A\" was "
         "not read"},
        // An empty string literal is a token all the same.
        {"empty_token.csl", "Item \"A\" Class B\n{\n \"\"\n}\n", -1, 3, true, "", "", ""},
        {"broken.xml", "<Document><Flowsheet><Item Name='P1'>", 0, 1, false, "", "no element found",
         "line 1, column 38: no element found"},
        {"deep.xml", deep, 348, 1, false, "", "", ""},
        {"short.kcase", record.substr(0, 40), 402, 0, false, "", "byte stream ends early", "byte stream ends early"},
        {"text.kcase", "Item \"A\" Class B { }\n", 402, 0, false, "", "case record: no 0xFF marker", ""},
        {"longer.kcase", record + "xy", CaseFileError::kBytesAfterRecord, 0, false, "",
         "the end of the file expected after the case record; 2 bytes follow it", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = tmp.Write(row.name, row.bytes);
        CaseFileFormat format;
        ASSERT_EQ(CaseFileFormatFromName(row.name, &format), 1);
        Ref<Case> c(new Case);
        CaseFileError e;
        // Captures the reader's reports for the duration of the read.
        DiagnosticCapture quiet;
        ASSERT_EQ(ReadCaseFile(path.c_str(), format, c.get(), &e), 0);
        EXPECT_EQ(e.file, path);
        if (row.number >= 0) {
            EXPECT_EQ(e.number, row.number);
        }
        EXPECT_EQ(e.line, row.line);
        EXPECT_EQ(e.hasToken, row.hasToken);
        EXPECT_EQ(e.token, row.token);
        if (!row.text.empty()) {
            EXPECT_EQ(e.text, row.text);
        } else {
            // Where a row gives no expected text, the error must still carry wording in at least
            // one of its two text fields.
            EXPECT_FALSE(e.text.empty() && e.readerText.empty());
        }
        if (!row.readerText.empty()) {
            EXPECT_EQ(e.readerText, row.readerText);
        }
    }
    // The empty literal's error: a statement expected where it stands.
    {
        Ref<Case> c(new Case);
        CaseFileError e;
        // Reads the empty-token file again to learn the number it reports. The reader's text must
        // begin with that number and an empty quoted token.
        ReadCaseFile(tmp.Path("empty_token.csl").c_str(), kText, c.get(), &e);
        EXPECT_GT(e.number, 0);
        EXPECT_EQ(e.readerText.find("error " + std::to_string(e.number) + ": \"\": "), 0u) << e.readerText;
    }
    // What cannot be opened is refused before anything is read; a pipe does not block the read.
    ASSERT_EQ(::mkfifo(tmp.Path("pipe.csl").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(tmp.Path("folder.xml").c_str(), 0700), 0);
    const struct {
        const char* name;
        CaseFileFormat format;
        std::string text;
    } unreadable[] = {
        {"missing.csl", kText, std::strerror(ENOENT)},
        {"folder.xml", kXml, "it is a folder"},
        {"pipe.csl", kText, "it is not a regular file (a pipe, a socket or a device)"},
        {"pipe.csl", kStream, "it is not a regular file (a pipe, a socket or a device)"},
    };
    for (const auto& row : unreadable) {
        SCOPED_TRACE(row.name);
        Ref<Case> c(new Case);
        CaseFileError e;
        EXPECT_EQ(ReadCaseFile(tmp.Path(row.name).c_str(), row.format, c.get(), &e), 0);
        EXPECT_EQ(e.number, CaseFileError::kCannotRead);
        EXPECT_EQ(e.line, 0);
        EXPECT_EQ(e.text, row.text);
    }
    CaseFileError e;
    // A null case is a library failure and an empty path cannot be read. A null error record is
    // allowed, and the read still returns 0.
    EXPECT_EQ(ReadCaseFile(tmp.Path("x.csl").c_str(), kText, nullptr, &e), 0);
    EXPECT_EQ(e.number, CaseFileError::kLibraryFailure);
    Ref<Case> c(new Case);
    EXPECT_EQ(ReadCaseFile("", kText, c.get(), &e), 0);
    EXPECT_EQ(e.number, CaseFileError::kCannotRead);
    EXPECT_EQ(ReadCaseFile(nullptr, kText, c.get(), nullptr), 0) << "no error record asked for";
}

TEST(CaseFiles, AWriteKeepsTheTargetsModeAndWritesThroughASymbolicLink) {
    TempFolder tmp;
    Ref<Case> c = Sample();
    const std::string target = tmp.Write("kept.csl", "old");
    // A mode other than the usual default, so keeping 0640 after the write shows that the
    // replacement copied the target's mode.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    CaseFileError e;
    ASSERT_EQ(WriteCaseFile(c.get(), target.c_str(), kText, &e), 1) << e.text;
    EXPECT_EQ(TempFolder::Read(target), Bytes(*c, kText));
    EXPECT_EQ(ModeOf(target), 0640u);

    const std::string real = tmp.Write("real.kcase", "old"), link = tmp.Path("link.kcase");
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    // The link's target is relative and is resolved in the link's own folder.
    ASSERT_EQ(::symlink("real.kcase", link.c_str()), 0);
    ASSERT_EQ(WriteCaseFile(c.get(), link.c_str(), kStream, &e), 1) << e.text;
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    // lstat inspects the link itself; the new bytes must go into real.kcase, not replace the link
    // with a regular file.
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(TempFolder::Read(real), Bytes(*c, kStream));
    EXPECT_EQ(ModeOf(real), 0600u);
    // Neither write may leave a temporary file in the folder.
    EXPECT_EQ(Others(tmp, {"kept.csl", "real.kcase", "link.kcase"}), std::vector<std::string>());
}

TEST(CaseFiles, AFailedWriteLeavesTheTargetAsItWasAndNoNewFile) {
    TempFolder tmp;
    Ref<Case> c = Sample();
    const std::string target = tmp.Write("keep.kcase", "old");
    // The byte stream refuses a value nested deeper than its reader reads, half-way through.
    KoValue* v = c->FindByName("P1")->InternVariable("Deep");
    // Builds 256 nested levels under one variable, which the stream writer refuses after it has
    // started writing. The failure's text carries error 402, the number the stream reader also
    // uses.
    for (int level = 0; level < 256; ++level) v = v->AddEmptySubvalue("n");
    CaseFileError e;
    EXPECT_EQ(WriteCaseFile(c.get(), target.c_str(), kStream, &e), 0);
    EXPECT_EQ(e.number, CaseFileError::kLibraryFailure);
    EXPECT_NE(e.text.find("error 402"), std::string::npos) << e.text;
    // The target keeps its old bytes, and the partly written new file is gone.
    EXPECT_EQ(TempFolder::Read(target), "old");
    EXPECT_EQ(Others(tmp, {"keep.kcase"}), std::vector<std::string>());

    // A file that cannot be made, or a folder in the target's place: the reason as the system
    // gives it, and the library's report of it.
    DiagnosticCapture reports;
    // Missing parent folders give the system's ENOENT text, and a folder in the target's place
    // gives EISDIR. The library's own report adds "it is a folder".
    EXPECT_EQ(WriteCaseFile(c.get(), tmp.Path("no/such/x.csl").c_str(), kText, &e), 0);
    EXPECT_EQ(e.number, CaseFileError::kCannotWrite);
    EXPECT_EQ(e.text, std::strerror(ENOENT));
    ASSERT_EQ(::mkdir(tmp.Path("folder.xml").c_str(), 0700), 0);
    EXPECT_EQ(WriteCaseFile(c.get(), tmp.Path("folder.xml").c_str(), kXml, &e), 0);
    EXPECT_EQ(e.number, CaseFileError::kCannotWrite);
    EXPECT_EQ(e.text, std::strerror(EISDIR));
    EXPECT_NE(reports.All().find("it is a folder"), std::string::npos) << reports.All();
    EXPECT_EQ(Others(tmp, {"keep.kcase", "folder.xml"}), std::vector<std::string>());
    // A null case is refused as a library failure before any file is touched.
    EXPECT_EQ(WriteCaseFile(nullptr, target.c_str(), kText, &e), 0);
    EXPECT_EQ(e.number, CaseFileError::kLibraryFailure);
}

namespace {

// Removes pending replacement files, then raises the same signal again. SA_RESETHAND has already
// restored the default action, so the process ends by that signal and the parent can see it.
extern "C" void RemoveAndEnd(int signal) {
    FileObject::RemovePendingFiles();
    ::raise(signal);
}

} // namespace

// A program ended by a signal while it writes leaves no new file behind when its handler calls
// RemovePendingFiles (as the host's does): the child stops half-way through a write and tells
// the parent, which ends it.
TEST(CaseFiles, ASignalDuringAWriteRemovesTheNewFileAndLeavesTheTarget) {
    TempFolder tmp;
    const std::string target = tmp.Write("target.csl", "old");
    // Each pass reuses target.csl, which must still read "old" at the end of every pass.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // The ready pipe tells the parent the child's data is written. Nothing is ever written to
        // the never pipe, so the child's read waits until the signal arrives.
        int ready[2], never[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(never), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct sigaction action {};
            action.sa_handler = RemoveAndEnd;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND;
            ::sigaction(signal, &action, nullptr);
            FileReplacement file(target.c_str(), false);
            file.Stream() << std::string(1 << 17, 'x');   // more than one block: on the disk
            char byte = 'r';
            // Exit code 2 marks a setup failure in the child; the parent then sees a normal exit
            // instead of the signal and the status check fails.
            if (!file.IsOpen() || ::write(ready[1], &byte, 1) != 1) ::_exit(2);
            ::read(never[0], &byte, 1);   // until the signal
            ::_exit(3);
        }
        ::close(ready[1]);
        ::close(never[0]);
        char byte = 0;
        // Waits for the child's byte, so the kill comes only after the new file exists and holds
        // data.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        std::vector<std::string> during = Others(tmp, {"target.csl"});
        // Exactly one entry besides the target: the replacement file of the write still in
        // progress.
        EXPECT_EQ(during.size(), 1u) << "the new file is there while the write goes on";
        ASSERT_EQ(::kill(child, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The status must show death by the same signal, proving the handler ran and then handed
        // the signal back to the default action.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        ::close(ready[0]);
        ::close(never[1]);
        // After the child dies, no new file remains and the target is unchanged.
        EXPECT_EQ(Others(tmp, {"target.csl"}), std::vector<std::string>());
        EXPECT_EQ(TempFolder::Read(target), "old");
    }
    // Outside a signal it removes the file of a write in progress, which then fails.
    FileReplacement file(target.c_str(), false);
    file.Stream() << "new";
    // Removes the new file of the write that is still open, so the later Commit has nothing to put
    // in place.
    FileObject::RemovePendingFiles();
    EXPECT_EQ(Others(tmp, {"target.csl"}), std::vector<std::string>());
    // Captures the failure report of the Commit that follows, which returns 0 and leaves the
    // target with its old bytes.
    DiagnosticCapture reports;
    EXPECT_EQ(file.Commit(), 0);
    EXPECT_EQ(TempFolder::Read(target), "old");
}
