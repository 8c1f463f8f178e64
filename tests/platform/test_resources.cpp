/*
 * Checks the file and resource layer against real files in a temporary folder: path conversion,
 * whole-file writes in plain and gzip form, and streamed replacement files that only take the
 * place of the old file on a successful Commit. ResourceManager reads a specification, opens the
 * named file and hands its stream to the resource's StreamIn; a ParseableResource keeps the text
 * and then runs ScanBuffer on it. Writes go through StreamOut, and a failed or throwing writer
 * must leave the old file and no temporary entries behind. The manager is one shared object, so
 * its last error and last specification carry over from call to call. DiagnosticCapture collects
 * the diagnostic texts emitted while it lives.
 */
#include <korvane/DataResource.h>
#include <korvane/Exception.h>
#include <korvane/FileObject.h>
#include "resources/internal/FileReplacement.h"
#include <korvane/ParseableResource.h>
#include <korvane/ResourceManager.h>
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <istream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using korvane_test::DiagnosticCapture;
using korvane_test::TempFolder;

namespace {

// Holds a text; writing can be made to fail half-way, by result or by exception.
class TextResource : public DataResource {
public:
    // FailAfterWriting returns 0 and ThrowAfterWriting throws code 300, both only after the whole
    // text has been written, so the partly written new file must not replace the old one.
    enum class Out { Ok, FailAfterWriting, ThrowAfterWriting };
    TextResource() { SetResourceType("Text Resource"); }
    // Takes everything left in the stream and always reports success, even for an empty file.
    short StreamIn(std::istream& in) override {
        text.ReadIStream(in);
        return 1;
    }
    short StreamOut(std::ostream& out) override {
        out << text.str();
        if (mode == Out::FailAfterWriting) return 0;
        if (mode == Out::ThrowAfterWriting) throw Exception(300, "cannot write");
        return 1;
    }
    KoString text;
    Out mode = Out::Ok;
};

// Counts the lines of its text; an empty text or a line "bad" is a failed parse.
class LineResource : public ParseableResource {
public:
    int lines = 0;

private:
    // Resets the count on each scan, so a reused object never adds to an earlier result. An empty
    // text returns 0, and "bad" anywhere in the text, even inside a word, throws 250. Otherwise it
    // counts '\n' characters, so "MapSet Feed\n...1\n" gives 2.
    char ScanBuffer() override {
        lines = 0;
        if (strText.IsEmpty()) return 0;
        std::string s = strText.str();
        if (s.find("bad") != std::string::npos) throw Exception(250, "bad line");
        for (char c : s) lines += c == '\n';
        return 1;
    }
};

// Gives the backslash form of a path, e.g. "/tmp/x/plant.mdl" becomes "\tmp\x\plant.mdl", to check
// that such paths still reach the native file.
std::string Stored(std::string native) {
    for (char& c : native)
        if (c == '/') c = '\\';
    return native;
}

// Reads the error text of any ErrorContainer; it is used here with the shared ResourceManager.
std::string ErrorText(const ErrorContainer& e) { return e._get_strError(nullptr); }

} // namespace

TEST(NativePath, BackslashesBecomeSlashesAndNativePathsStay) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\data\\plant.mdl", "C:/data/plant.mdl"},
        {".\\models\\plant.mdl", "./models/plant.mdl"},
        {"/home/u/plant.mdl", "/home/u/plant.mdl"},
        {"plant.mdl", "plant.mdl"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NativePath(c.first), c.second) << c.first;
    // A null pointer gives an empty path rather than a crash.
    EXPECT_EQ(NativePath(nullptr), "");
}

TEST(NativePath, ModuleFileAndFolderAreThoseOfTheRunningProgram) {
    std::string exe = ModuleFilePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    // Relies on the test executable being named test_platform.
    EXPECT_EQ(std::filesystem::path(exe).filename(), "test_platform");
    std::string dir = ModuleDirectory();
    // The folder keeps its trailing slash: "/build/tests/test_platform" gives "/build/tests/".
    EXPECT_EQ(dir, exe.substr(0, exe.rfind('/') + 1));
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

TEST(FileObject, ExistsForFilesOnlyInEitherPathForm) {
    TempFolder tmp;
    std::string file = tmp.Write("plant_mdl_map.xml", "<a/>");
    EXPECT_EQ(FileObject::Exists(file.c_str()), 1);
    EXPECT_EQ(FileObject::Exists(Stored(file).c_str()), 1);
    EXPECT_EQ(FileObject::Exists(tmp.Path("missing.xml").c_str()), 0);
    // A folder counts as not existing: Exists answers for regular files only.
    EXPECT_EQ(FileObject::Exists(tmp.Dir().c_str()), 0);
    EXPECT_EQ(FileObject::Exists(""), 0);
    EXPECT_EQ(FileObject::Exists(nullptr), 0);
}

TEST(FileObject, MemoryStreamToPlainAndCompressedFile) {
    TempFolder tmp;
    FileObject fo;
    EXPECT_STREQ(fo.GetMemBuffer(), "");
    std::ostream* out = fo.GetMemStream();
    ASSERT_NE(out, nullptr);
    // Each call hands out the same stream until ReleaseMemStream is called.
    EXPECT_EQ(fo.GetMemStream(), out) << "one stream per object until released";
    *out << "<Document>\n" << 42 << "</Document>\n";
    EXPECT_STREQ(fo.GetMemBuffer(), "<Document>\n42</Document>\n");
    // 25 bytes are 11 for "<Document>\n", 2 for "42" and 12 for "</Document>\n".
    EXPECT_EQ(fo.GetMemLength(), 25u);

    std::string plain = tmp.Path("case.xml");
    std::string packed = tmp.Path("case.xml.gz");
    // The third argument picks plain (0) or gzip (1). A length of -1 writes the text up to its
    // terminating zero.
    EXPECT_EQ(FileObject::WriteBuffer(plain.c_str(), fo.GetMemBuffer(), 0, -1), 1);
    EXPECT_EQ(FileObject::WriteBuffer(packed.c_str(), fo.GetMemBuffer(), 1, -1), 1);
    EXPECT_EQ(TempFolder::Read(plain), "<Document>\n42</Document>\n");

    std::string packedBytes = TempFolder::Read(packed);
    ASSERT_GE(packedBytes.size(), 2u);
    // Every gzip file starts with the bytes 0x1f 0x8b.
    EXPECT_EQ(static_cast<unsigned char>(packedBytes[0]), 0x1f) << "gzip magic";
    EXPECT_EQ(static_cast<unsigned char>(packedBytes[1]), 0x8b);
    gzFile gz = gzopen(packed.c_str(), "rb");
    ASSERT_NE(gz, nullptr);
    char buf[100] = {};
    // 99 bytes are asked for, but only the 25 uncompressed bytes come back.
    EXPECT_EQ(gzread(gz, buf, sizeof buf - 1), 25);
    gzclose(gz);
    EXPECT_STREQ(buf, "<Document>\n42</Document>\n");

    // After the release the buffer is empty, and the next GetMemStream gives a fresh, good stream.
    fo.ReleaseMemStream();
    EXPECT_EQ(fo.GetMemLength(), 0u);
    EXPECT_STREQ(fo.GetMemBuffer(), "");
    EXPECT_TRUE(fo.GetMemStream()->good()) << "a new stream after release";
    EXPECT_EQ(fo.GetMemLength(), 0u);
}

TEST(FileObject, WriteBufferLengthsReplacementAndFailures) {
    TempFolder tmp;
    std::string path = tmp.Path("data.bin");
    const char bytes[] = {'a', '\0', 'b'};
    // With an explicit length of 3, the zero byte in the middle is written too.
    EXPECT_EQ(FileObject::WriteBuffer(Stored(path).c_str(), bytes, 0, 3), 1) << "explicit length keeps zero bytes";
    EXPECT_EQ(TempFolder::Read(path), std::string(bytes, 3));
    // A mode other than the default, so the check below can tell whether the replacement copied
    // the old file's permissions.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    EXPECT_EQ(FileObject::WriteBuffer(path.c_str(), "new", 0, -1), 1);
    EXPECT_EQ(TempFolder::Read(path), "new");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";

    std::string link = tmp.Path("link.bin");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    // Writing through a symbolic link replaces the target's content and leaves the link itself a
    // link.
    EXPECT_EQ(FileObject::WriteBuffer(link.c_str(), "via link", 0, -1), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(TempFolder::Read(path), "via link");

    DiagnosticCapture diag;
    EXPECT_EQ(FileObject::WriteBuffer(tmp.Path("no/such/folder/x.txt").c_str(), "x", 0, -1), 0);
    EXPECT_EQ(FileObject::WriteBuffer(tmp.Dir().c_str(), "x", 0, -1), 0);
    EXPECT_EQ(FileObject::WriteBuffer(nullptr, "x", 0, -1), 0);
    EXPECT_EQ(diag.texts.size(), 3u) << diag.All();
    EXPECT_NE(diag.All().find("no/such/folder/x.txt"), std::string::npos) << diag.All();
    EXPECT_NE(diag.All().find("it is a folder"), std::string::npos) << diag.All();
    // The two entries are data.bin and link.bin; a temporary file left by a failed write would
    // raise the count.
    EXPECT_EQ(tmp.Entries().size(), 2u) << "no temporary files left behind";
}

namespace {

// The whole text compressed in one call, as files were written before they were streamed.
std::string CompressedAtOnce(const TempFolder& tmp, const std::string& text) {
    // The file is removed again so that the folder's entry counts in the caller stay as expected.
    std::string path = tmp.Path("at-once.gz");
    gzFile gz = gzopen(path.c_str(), "wb");
    EXPECT_NE(gz, nullptr);
    if (!gz) return std::string();
    EXPECT_EQ(gzwrite(gz, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    EXPECT_EQ(gzclose(gz), Z_OK);
    std::string bytes = TempFolder::Read(path);
    std::filesystem::remove(path);
    return bytes;
}

} // namespace

TEST(FileReplacement, StreamedFileIsTheBufferWrittenAtOnce) {
    // Several blocks of the stream's buffer, in pieces of every size: plain and compressed, the
    // file holds exactly what WriteBuffer writes for the whole text, and the gzip bytes are those
    // of the whole text compressed in one call.
    TempFolder tmp;
    std::string text;
    // Well over 300000 bytes, so the text spans several blocks of the stream's buffer.
    for (int i = 0; text.size() < 300000; ++i) text += "<Value Name=\"v" + std::to_string(i) + "\" Val=\"" + std::to_string(i * 7) + "\" />\n";
    for (bool compressed : {false, true}) {
        std::string streamed = tmp.Path(compressed ? "streamed.gz" : "streamed");
        std::string whole = tmp.Path(compressed ? "whole.gz" : "whole");
        {
            FileReplacement file(streamed.c_str(), compressed);
            ASSERT_TRUE(file.IsOpen());
            std::size_t at = 0;
            // Piece sizes go 1, 4, 13, 40, 121, ... and wrap modulo 100003, so writes of very
            // different sizes cross block edges.
            for (std::size_t piece = 1; at < text.size(); piece = piece * 3 % 100003 + 1) {
                std::size_t n = std::min(piece, text.size() - at);
                file.Stream().write(text.data() + at, static_cast<std::streamsize>(n));
                at += n;
            }
            // In the plain round only the file in progress exists. In the compressed round the two
            // plain files from the first round are there as well, so exactly one entry is being
            // written either way.
            EXPECT_EQ(tmp.Entries().size(), compressed ? 3u : 1u) << "only the new file, beside the others";
            EXPECT_EQ(file.Commit(), 1);
        }
        ASSERT_EQ(FileObject::WriteBuffer(whole.c_str(), text.data(), compressed ? 1 : 0, static_cast<long>(text.size())), 1);
        EXPECT_TRUE(TempFolder::Read(streamed) == TempFolder::Read(whole)) << (compressed ? "compressed" : "plain");
        // Streaming must give the same gzip bytes as one gzwrite with gzopen's defaults, not just
        // the same text after decompression.
        EXPECT_TRUE(TempFolder::Read(streamed) == (compressed ? CompressedAtOnce(tmp, text) : text));
    }
    // The four files are streamed, whole, streamed.gz and whole.gz.
    EXPECT_EQ(tmp.Entries().size(), 4u) << "no temporary files left behind";
}

TEST(FileReplacement, TheOldFileStaysUnlessTheNewOneIsWholeAndCommitted) {
    TempFolder tmp;
    std::string path = tmp.Write("case.xml", "old");
    {
        // Left without Commit, so leaving the scope must keep "old" and remove the new text.
        FileReplacement abandoned(path.c_str(), false);
        abandoned.Stream() << "half of a new text";
    }
    EXPECT_EQ(TempFolder::Read(path), "old");
    EXPECT_EQ(tmp.Entries().size(), 1u);

    DiagnosticCapture diag;
    {
        FileReplacement failed(path.c_str(), true);
        failed.Stream() << "a text whose writer failed";
        // A bad stream stands for a writer that failed: Commit returns 0, reports "write failed"
        // and keeps the old file.
        failed.Stream().setstate(std::ios::badbit);
        EXPECT_EQ(failed.Commit(), 0);
    }
    EXPECT_EQ(TempFolder::Read(path), "old");
    EXPECT_EQ(tmp.Entries().size(), 1u);
    EXPECT_NE(diag.All().find("cannot write '" + path + "': write failed"), std::string::npos) << diag.All();

    // The folder does not exist: the stream still accepts output but is not good, and Commit
    // returns 0.
    FileReplacement nowhere(tmp.Path("no/such/folder/x.xml").c_str(), false);
    EXPECT_FALSE(nowhere.IsOpen());
    nowhere.Stream() << "x";
    EXPECT_FALSE(nowhere.Stream().good());
    EXPECT_EQ(nowhere.Commit(), 0);
}

TEST(ResourceManager, ReadsTextFilesByPrefixedBareAndStoredSpecification) {
    TempFolder tmp;
    std::string path = tmp.Write("plant.mdl", "class A\r\nclass B\n");
    std::filesystem::create_directory(tmp.Path("mdbfiles"));
    std::string inMdbFolder = tmp.Write("mdbfiles/plant.mdl", "in a folder named mdbfiles");
    ResourceManager& rm = ResourceManager::_get_grmThe();
    // Every call returns the same manager.
    EXPECT_EQ(&rm, &ResourceManager::_get_grmThe());

    // The cases cover a prefix with a space, a prefix without one plus a trailing CRLF, a bare
    // path, a backslash path, a folder named mdbfiles, and a name containing ".MDB" that still
    // reads as a text file.
    const std::pair<std::string, std::string> specs[] = {
        {"[flattext] " + path, "class A\r\nclass B\n"},
        {"[flattext]" + path + "\r\n", "class A\r\nclass B\n"},
        {path, "class A\r\nclass B\n"},
        {"[flattext] " + Stored(path), "class A\r\nclass B\n"},
        {inMdbFolder, "in a folder named mdbfiles"},
        {"[flattext] " + tmp.Path("PLANT.MDB.txt"), ""},
    };
    tmp.Write("PLANT.MDB.txt", "");
    for (const auto& s : specs) {
        TextResource res;
        EXPECT_EQ(rm.ReadResource(s.first.c_str(), 0, &res), &res) << s.first << ": " << ErrorText(rm);
        // The CRLF inside the file is kept: reading does not convert line ends.
        EXPECT_EQ(res.text, s.second.c_str()) << s.first;
        // The specification is stored exactly as given, prefix and CRLF included.
        EXPECT_EQ(rm._get_strLastSpecification(), s.first.c_str());
        EXPECT_STREQ(rm._get_strError(nullptr), "");
    }
}

TEST(ResourceManager, ReadFailuresGiveNullAndSayWhy) {
    TempFolder tmp;
    tmp.Write("plant.mdb", "a database");
    // A FIFO, which the manager must refuse instead of blocking on it.
    ASSERT_EQ(::mkfifo(tmp.Path("pipe.mdl").c_str(), 0600), 0);
    struct Case {
        std::string spec;
        const char* reason;
    };
    const Case cases[] = {
        {"[flattext] " + tmp.Path("missing.mdl"), "No such file or directory"},
        {tmp.Path("missing.mdl"), "No such file or directory"},
        {"[flattext] " + tmp.Path(""), "it is a folder"},
        {tmp.Path("pipe.mdl"), "it is not a regular file"},   // a FIFO would block the read
        {"/dev/null", "it is not a regular file"},           // a device
        {tmp.Path("plant.mdb"), "database resources are not supported"},
        {tmp.Path("Plant.MdB"), "database resources are not supported"},
        {"[odbc] " + tmp.Path("plant.mdl"), "unknown kind"},
        {"[flattext] ", "names no file"},
        {"", "names no file"},
    };
    ResourceManager& rm = ResourceManager::_get_grmThe();
    for (const Case& c : cases) {
        DiagnosticCapture diag;
        TextResource res;
        EXPECT_EQ(rm.ReadResource(c.spec.c_str(), 0, &res), nullptr) << c.spec;
        EXPECT_NE(ErrorText(rm).find(c.reason), std::string::npos) << c.spec << ": " << ErrorText(rm);
        // Each failure emits exactly one diagnostic, prefixed "ResourceManager: " and carrying the
        // same reason as the error text.
        ASSERT_EQ(diag.texts.size(), 1u) << diag.All();
        EXPECT_NE(diag.texts[0].find("ResourceManager: "), std::string::npos) << diag.texts[0];
        EXPECT_NE(diag.texts[0].find(c.reason), std::string::npos) << diag.texts[0];
    }
    DiagnosticCapture diag;
    EXPECT_EQ(rm.ReadResource(nullptr, 0, nullptr), nullptr);
    // The file exists and carries the flattext prefix, yet the error is about the missing resource
    // object.
    EXPECT_EQ(rm.ReadResource(("[flattext] " + tmp.Path("plant.mdb")).c_str(), 0, nullptr), nullptr);
    EXPECT_NE(ErrorText(rm).find("no resource to read into"), std::string::npos) << ErrorText(rm);

    // Root ignores file permissions, so the Permission denied case could not fail for root.
    if (::geteuid() != 0) { // root reads everything
        std::string locked = tmp.Write("locked.mdl", "x");
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        TextResource res;
        EXPECT_EQ(rm.ReadResource(locked.c_str(), 0, &res), nullptr);
        EXPECT_NE(ErrorText(rm).find("Permission denied"), std::string::npos) << ErrorText(rm);
    }
}

TEST(ResourceManager, ParseableResourcesScanTheFileText) {
    TempFolder tmp;
    ResourceManager& rm = ResourceManager::_get_grmThe();
    LineResource map;
    std::string good = tmp.Write("global.map", "MapSet Feed\n\"x\" \"X\" \"K\" \"K\" 1\n");
    // The second argument is 1 for parseable resources: the text is kept in strText and then
    // scanned.
    EXPECT_EQ(rm.ReadResource(good.c_str(), 1, &map), &map);
    EXPECT_EQ(map.lines, 2);
    EXPECT_EQ(map._get_strText(), "MapSet Feed\n\"x\" \"X\" \"K\" \"K\" 1\n");

    DiagnosticCapture diag;
    LineResource empty;
    empty.SetResourceType("Korvane2ExternalDataMap");
    std::string blank = tmp.Write("empty.map", "");
    // ScanBuffer returns 0 for the empty text, and the error names the resource type set just
    // above.
    EXPECT_EQ(rm.ReadResource(blank.c_str(), 1, &empty), nullptr) << "an empty text is a failed read";
    EXPECT_NE(ErrorText(rm).find("Korvane2ExternalDataMap"), std::string::npos) << ErrorText(rm);

    LineResource broken;
    std::string bad = tmp.Write("bad.map", "MapSet\nbad\n");
    try {
        // The parser's exception 250 passes through ReadResource; the text was already stored, as
        // checked after the catch.
        rm.ReadResource(bad.c_str(), 1, &broken);
        ADD_FAILURE() << "the parser's exception reaches the caller";
    } catch (const Exception& e) {
        EXPECT_EQ(e._get_nException(), 250);
    }
    EXPECT_EQ(broken._get_strText(), "MapSet\nbad\n");
}

TEST(ResourceManager, WritesAndReadsBackAndKeepsTheOldFileOnFailure) {
    TempFolder tmp;
    ResourceManager& rm = ResourceManager::_get_grmThe();
    std::string path = tmp.Path("plant.mdl");
    TextResource out;
    out.text = "class Pump\n  attributes: Flow\n";
    // Written through the backslash form of the path and read back through the native form.
    EXPECT_EQ(rm.WriteResource(("[flattext] " + Stored(path)).c_str(), &out), 1) << ErrorText(rm);
    TextResource in;
    EXPECT_EQ(rm.ReadResource(("[flattext] " + path).c_str(), 0, &in), &in);
    EXPECT_EQ(in.text, out.text);

    // Both modes fail after the text has been written; each must leave the old content and no
    // temporary files.
    for (TextResource::Out mode : {TextResource::Out::FailAfterWriting, TextResource::Out::ThrowAfterWriting}) {
        DiagnosticCapture diag;
        TextResource failing;
        failing.text = "half a model";
        failing.mode = mode;
        if (mode == TextResource::Out::ThrowAfterWriting) {
            EXPECT_THROW(rm.WriteResource(path.c_str(), &failing), Exception);
        } else {
            EXPECT_EQ(rm.WriteResource(path.c_str(), &failing), 0);
            EXPECT_NE(ErrorText(rm).find("left unchanged"), std::string::npos) << ErrorText(rm);
            EXPECT_EQ(diag.texts.size(), 1u) << diag.All();
        }
        EXPECT_EQ(TempFolder::Read(path), "class Pump\n  attributes: Flow\n");
        // Only plant.mdl remains, even when StreamOut threw.
        EXPECT_EQ(tmp.Entries(), std::vector<std::string>{"plant.mdl"});
    }

    DiagnosticCapture diag;
    // A database name, a missing folder, a null resource and a DataResource whose StreamOut
    // returns 0 are each refused, and the file keeps its earlier content.
    EXPECT_EQ(rm.WriteResource(tmp.Path("plant.mdb").c_str(), &out), 0);
    EXPECT_NE(ErrorText(rm).find("database resources are not supported"), std::string::npos);
    EXPECT_EQ(rm.WriteResource(("[flattext] " + tmp.Path("none/plant.mdl")).c_str(), &out), 0);
    EXPECT_NE(diag.All().find("none/plant.mdl"), std::string::npos) << diag.All();
    EXPECT_EQ(rm.WriteResource(path.c_str(), nullptr), 0);
    DataResource plain; // writes nothing by default
    EXPECT_EQ(rm.WriteResource(path.c_str(), &plain), 0);
    EXPECT_EQ(TempFolder::Read(path), "class Pump\n  attributes: Flow\n");
}

TEST(DataResource, DefaultsCloneReadAndWriteNothing) {
    DataResource res;
    res.SetResourceType("KorvaneCase");
    EXPECT_STREQ(res.GetResourceType(), "KorvaneCase");
    EXPECT_TRUE(res.IsResourceType("KorvaneCase"));
    EXPECT_FALSE(res.IsResourceType("Model"));
    // The base class clones nothing, and its StreamIn and StreamOut report failure without
    // touching the streams.
    EXPECT_EQ(res.Clone(nullptr), nullptr);
    std::istringstream in("text");
    std::ostringstream out;
    EXPECT_EQ(res.StreamIn(in), 0);
    EXPECT_EQ(res.StreamOut(out), 0);
    EXPECT_EQ(out.str(), "");
}

namespace {
// A stream that cannot tell its length (seeking fails) and hands out at most 1,000 bytes a call.
class TrickleBuffer : public std::streambuf {
public:
    explicit TrickleBuffer(std::string text) : text(std::move(text)) {}

protected:
    std::streamsize xsgetn(char* out, std::streamsize n) override {
        // Hands out at most 1000 bytes a call. seekoff is not overridden, so the standard default
        // reports failure and the length cannot be learned by seeking.
        const std::streamsize take = std::min<std::streamsize>({n, 1000, static_cast<std::streamsize>(text.size() - at)});
        std::copy_n(text.data() + at, take, out);
        at += static_cast<std::size_t>(take);
        return take;
    }
    // Shows the next character without taking it. No get area is set, so bulk reads go through
    // xsgetn.
    int_type underflow() override { return at < text.size() ? traits_type::to_int_type(text[at]) : traits_type::eof(); }

private:
    std::string text;
    std::size_t at = 0;
};
} // namespace

// A stream is read whole from where it stands: in pieces when it cannot tell its length, in one
// piece when it can; zero characters are kept.
TEST(KoString, ReadIStreamTakesEverythingLeft) {
    std::string big(200000, 'x');
    // Puts small control bytes, zeros among them (i = 0 gives 0), every 997 bytes to check that
    // ReadIStream does not stop at them.
    for (std::size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>(i % 7);   // zeros among them
    // Sizes of 0, 1, 65536 and 200000 bytes, so reads of 1000-byte pieces end both on and off a
    // piece boundary.
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(65536), big.size()}) {
        SCOPED_TRACE("text of " + std::to_string(size) + " bytes");
        const std::string text = big.substr(0, size);
        TrickleBuffer trickle(text);
        std::istream unseekable(&trickle);
        KoString read;
        // Returns the number of characters read.
        EXPECT_EQ(read.ReadIStream(unseekable), size);
        EXPECT_TRUE(read.str() == text) << "the text read differs";

        std::istringstream seekable("head" + text);
        char head[4];
        seekable.read(head, 4);
        // The four bytes of "head" were taken before, so the count must be size, not size + 4.
        EXPECT_EQ(read.ReadIStream(seekable), size) << "from where the stream stands";
        EXPECT_TRUE(read.str() == text) << "the text read differs";
    }
}
