// The byte-stream form of values: round trips, and bad records that must raise 401 or 402.
#include "base/internal/ByteStream.h"
#include <korvane/Exception.h>
#include <korvane/KoValue.h>
#include "TrickleStream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace korvane;

namespace {

// A nested value using every attribute the stream form carries.
Ref<KoValue> Sample() {
    // Sample() is the fixture for NestedRoundTrip, WritesTheStoredBytes and the cut-record tests,
    // so each attribute set below is one that the byte form has to carry and restore.
    Ref<KoValue> v(new KoValue("Feed"));
    // T alone has units, a purpose, both bounds and the undefined-state flag, so a single subvalue
    // fills each optional attribute slot.
    KoValue* t = v->AddSubvalue(350.0, "T");
    t->AssignUnits("K");
    t->SetPurpose("design");
    // The two bounds differ on purpose: lo is a double with units, hi is a long without units.
    Ref<KoValue> lo(new KoValue), hi(new KoValue);
    lo->Set(250.0);
    lo->AssignUnits("K");
    hi->Set(600L);
    t->_set_pvalLowerBound(lo.get());
    t->_set_pvalUpperBound(hi.get());
    t->_set_bCannotAssumeUndefinedState(1);
    // Inlets sets the collection-level attributes: selector, relation-encoder flag and lock
    // status.
    KoValue* ports = v->AddEmptySubvalue("Inlets");
    ports->AddSubvalue("F1");
    ports->AddSubvalue("F2", "second");
    ports->_set_nSelector(1);
    ports->_set_bRelationEncoder(1);
    ports->_set_nLockStatus(1);
    // These add one subvalue per scalar kind: char, short, a long wider than 32 bits, float,
    // undefined and text.
    v->AddSubvalue('c', "ch");
    v->AddSubvalue(static_cast<short>(-3), "sh");
    v->AddSubvalue(-9000000000L, "lg");
    v->AddSubvalue(0.1f, "fl");
    v->AddEmptySubvalue("undef");
    // Only a pointer is passed here, so no length comes with it, and the text read from it ends at
    // the embedded zero.
    v->AddSubvalue(std::string("with\0zero", 9).c_str(), "text");
    // The pseudo relation makes the relation count nonzero; NestedRoundTrip reads it back as
    // GetPseudoRelationCount() == 1.
    EdgeSpec out(kRelOutlets, kEdgeByName, "o1");
    v->AddPseudoRelation("S1", &out);
    return v;
}

// Returns the whole record the writer produces, so tests can compare it byte for byte.
std::string Bytes(const KoValue& v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// Returns the code of the Exception a failed read raises, or 0 when the read succeeds; exceptions
// of any other type pass through.
short ReadCode(std::istream& in, KoValue& v) {
    try {
        in >> v;
    } catch (const Exception& e) {
        return e._get_nException();
    }
    return 0;
}

// Reads into a fresh KoValue, for cases where only the code matters.
short ReadCode(const std::string& bytes) {
    std::istringstream in(bytes);
    KoValue v;
    return ReadCode(in, v);
}

// Appends a value body by hand (see docs/values.md): type, data, name, attributes, counts.
void Body(std::string& s, std::uint16_t type, const std::string& name, std::uint32_t nSubs) {
    // Nothing is written between the type and the name, which suits only types without data, such
    // as the undefined and collection codes these tests use.
    std::ostringstream o;
    bytestream::WriteU16(o, type);
    bytestream::WriteText(o, name);
    bytestream::WriteU8(o, 0);       // no units, purpose, bounds
    bytestream::WriteU16(o, 0);      // lock
    // The selector is 16 bits wide, so 0xFFFF reads back as -1.
    bytestream::WriteU16(o, 0xFFFF); // selector -1
    bytestream::WriteU8(o, 0);       // flags
    bytestream::WriteU32(o, 0);      // relations
    bytestream::WriteU32(o, nSubs);
    s += o.str();
}

// The first byte works as a marker (changing it gives 402) and the second as a version (changing
// it gives 401), as BadRecordsRaise401Or402 checks.
std::string Header() { return std::string("\x56\x01", 2); }

std::string FromHex(const std::string& hex) {
    std::string bytes;
    // Takes two hex digits per byte; a trailing odd digit is dropped because the loop needs i + 1
    // < size.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// A collection of `n` strings: a record of some kilobytes.
Ref<KoValue> Long(int n) {
    Ref<KoValue> v(new KoValue("long"));
    // Three hundred entries make a record of several kilobytes, longer than most of the read-ahead
    // chunk sizes tried below.
    for (int i = 0; i < n; ++i) v->AddSubvalue(("entry " + std::to_string(i)).c_str(), ("e" + std::to_string(i)).c_str());
    return v;
}

} // namespace

TEST(KoValueStream, NestedRoundTrip) {
    Ref<KoValue> v = Sample();
    std::string bytes = Bytes(*v);

    // back starts with another name and a stale subvalue, which shows that reading replaces the
    // whole value instead of merging into it.
    Ref<KoValue> back(new KoValue("old name"));
    back->AddSubvalue(1L, "stale");   // replaced by what is read
    std::istringstream in(bytes);
    in >> *back;
    // Writing the same bytes again checks every attribute at once; the checks that follow pin a
    // few down by name.
    EXPECT_EQ(Bytes(*back), bytes);   // writes the same record again
    EXPECT_STREQ(back->_get_szName(), "Feed");
    EXPECT_EQ(back->IsEquivalentTo(*v), 1);
    EXPECT_EQ(back->GetSubvalueByName("stale"), nullptr);

    KoValue* t = back->GetSubvalueByName("T");
    ASSERT_NE(t, nullptr);
    // Subvalues that are read get the value read into as their parent.
    EXPECT_EQ(t->_get_pvalParent(), back.get());
    EXPECT_STREQ(t->_get_szUnits(), "K");
    EXPECT_STREQ(t->_get_szPurpose(), "design");
    ASSERT_NE(t->_get_pvalLowerBound(), nullptr);
    EXPECT_DOUBLE_EQ(t->_get_pvalLowerBound()->GetAsDouble(), 250.0);
    EXPECT_STREQ(t->_get_pvalLowerBound()->_get_szUnits(), "K");
    EXPECT_EQ(t->_get_pvalUpperBound()->GetAsLong(), 600);
    EXPECT_EQ(t->_get_bCannotAssumeUndefinedState(), 1);
    KoValue* inlets = back->GetSubvalueByName("Inlets");
    EXPECT_EQ(inlets->_get_nSelector(), 1);
    EXPECT_EQ(inlets->_get_bRelationEncoder(), 1);
    EXPECT_EQ(inlets->_get_nLockStatus(), 1);
    EXPECT_STREQ(inlets->GetSubvalueByIndex(1)->_get_szName(), "second");
    EXPECT_EQ(back->GetSubvalueByName("ch")->GetAsChar(), 'c');
    EXPECT_EQ(back->GetSubvalueByName("sh")->GetAsShort(), -3);
    EXPECT_EQ(back->GetSubvalueByName("lg")->GetAsLong(), -9000000000L);
    EXPECT_EQ(back->GetSubvalueByName("fl")->GetAsFloat(), 0.1f);
    EXPECT_EQ(back->GetSubvalueByName("undef")->_get_nDataType(), kValUndefined);
    EXPECT_EQ(back->GetPseudoRelationCount(), 1);

    // Two records in a row read back one after the other.
    std::istringstream two(bytes + bytes);
    // Each >> takes exactly one record, so b begins where a ended.
    KoValue a, b;
    two >> a >> b;
    EXPECT_EQ(b.IsEquivalentTo(*v), 1);
}

// The record of Sample() as stored files hold it: writers must keep these bytes.
TEST(KoValueStream, WritesTheStoredBytes) {
    // The stored record is compared whole: any change to the writer that alters a byte fails here,
    // and reading it then writing it again must give it back unchanged.
    const std::string stored = FromHex(
        "560100800400000046656564000000ffff0001000000040000000000020000006f310200000053310800000020000000"
        "000000e0754001000000540f010000004b0600000064657369676e20000000000000406f400000000001010000004b00"
        "00ffff0000000000000000000800580200000000000000000000000000ffff0000000000000000000000ffff02000000"
        "0000000000008006000000496e6c6574730001000100010000000002000000400002000000463100000000000000ffff"
        "0000000000000000004000020000004632060000007365636f6e64000000ffff00000000000000000008006300000000"
        "000000020000006368000000ffff0000000000000000000400fdff020000007368000000ffff00000000000000000008"
        "0000e68ee7fdffffff020000006c67000000ffff0000000000000000001000cdcccc3d02000000666c000000ffff0000"
        "00000000000000000005000000756e646566000000ffff00000000000000000040000400000077697468040000007465"
        "7874000000ffff000000000000000000");
    EXPECT_EQ(Bytes(*Sample()), stored);
    KoValue back;
    std::istringstream in(stored);
    in >> back;
    EXPECT_EQ(Bytes(back), stored);
}

TEST(KoValueStream, EveryCutOfARecordRaises402AndChangesNothing) {
    std::string bytes = Bytes(*Sample());
    // Tries every prefix length, from the empty stream up to one byte short of the full record.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::istringstream in(bytes.substr(0, n));
        KoValue v("keep");
        v.Set(1.5);
        try {
            in >> v;
            // Reaching this line means a cut record was read without an error.
            ADD_FAILURE() << "no exception for a record cut at " << n;
        } catch (const Exception& e) {
            EXPECT_EQ(e._get_nException(), 402) << "cut at " << n;
        }
        // After a failed read the target keeps its old name and value, so reading is all or
        // nothing.
        EXPECT_STREQ(v._get_szName(), "keep");
        EXPECT_DOUBLE_EQ(v.GetAsDouble(), 1.5);
    }
}

// Streams that read ahead a few bytes at a time, or not at all, must read as a whole string
// does: the same values, the same faults, and the bytes after a record left in the stream.
TEST(KoValueStream, ReadsAlikeWhateverTheStreamReadsAhead) {
    for (const Ref<KoValue>& sample : {Sample(), Long(300)}) {
        const std::string bytes = Bytes(*sample);
        for (std::size_t chunk : {0, 1, 7, 64, 1500, 5000, 100000}) {
            SCOPED_TRACE("read ahead " + std::to_string(chunk) + ", record of " + std::to_string(bytes.size()));
            // The "tail" after the two records checks that the reader leaves the bytes that follow
            // a record in the stream.
            korvane_test::TrickleStream in(bytes + bytes + "tail", chunk);
            KoValue a, b;
            in >> a >> b;
            EXPECT_EQ(Bytes(a), bytes);
            EXPECT_EQ(Bytes(b), bytes);
            std::string rest;
            in >> rest;
            EXPECT_EQ(rest, "tail");

            // Samples about 97 cut points instead of every one: a 5000-byte record gives a step of
            // 5000/97+1 = 52, so cuts fall at 0, 52, … 4992, which is 97 cuts.
            for (std::size_t n = 0; n < bytes.size(); n += bytes.size() / 97 + 1) {
                SCOPED_TRACE("cut at " + std::to_string(n));
                korvane_test::TrickleStream cut(bytes.substr(0, n), chunk);
                KoValue v("keep");
                v.Set(1.5);
                EXPECT_EQ(ReadCode(cut, v), 402);
                EXPECT_STREQ(v._get_szName(), "keep");
                EXPECT_DOUBLE_EQ(v.GetAsDouble(), 1.5);
            }
        }
    }
}

TEST(KoValueStream, AFaultFarIntoALongRecordChangesNothingWhateverTheStreamReadsAhead) {
    // The collection claims 300 entries and 299 valid ones follow, then a body with code 12, so
    // the fault comes only after most of the record has been read.
    std::string bad = Header();
    Body(bad, kValCollection, "x", 300);
    for (int i = 0; i < 299; ++i) Body(bad, kValUndefined, "entry " + std::to_string(i), 0);
    Body(bad, 12, "last", 0);   // not a type code
    for (std::size_t chunk : {0, 7, 1500, 100000}) {
        SCOPED_TRACE("read ahead " + std::to_string(chunk));
        korvane_test::TrickleStream in(bad, chunk);
        KoValue v("keep");
        v.Set(1.5);
        EXPECT_EQ(ReadCode(in, v), 402);
        EXPECT_STREQ(v._get_szName(), "keep");
        EXPECT_DOUBLE_EQ(v.GetAsDouble(), 1.5);
        // No partly read subvalues are left in the target.
        EXPECT_EQ(v.GetSubvalueCount(), 0);
    }
}

TEST(KoValueStream, BadRecordsRaise401Or402) {
    std::string good = Header();
    Body(good, kValCollection, "x", 0);
    // An empty collection is the smallest accepted record, and the cases below alter copies of it.
    EXPECT_EQ(ReadCode(good), 0);

    std::string marker = good;
    marker[0] = '\x57';
    EXPECT_EQ(ReadCode(marker), 402);
    std::string version = good;
    version[1] = '\x02';
    EXPECT_EQ(ReadCode(version), 401);

    std::string type = Header();
    Body(type, 12, "x", 0);   // not a type code
    EXPECT_EQ(ReadCode(type), 402);
    {
        // The stream is taken as far as the fault, the bad type code included.
        std::istringstream in(type);
        KoValue v;
        EXPECT_EQ(ReadCode(in, v), 402);
        // Position 4 is the two header bytes plus the two-byte type code: the reader stopped right
        // after the bad type.
        EXPECT_EQ(in.tellg(), 4);
    }

    std::string scalarWithChildren = Header();
    // The undefined value claims one subvalue, and that claim alone makes the record fail, even
    // though a valid body follows.
    Body(scalarWithChildren, kValUndefined, "x", 1);
    Body(scalarWithChildren, kValUndefined, "y", 0);
    EXPECT_EQ(ReadCode(scalarWithChildren), 402);

    // Absurd counts and lengths: read only as far as the stream goes, then 402.
    std::string count = Header();
    // The count claims 4294967295 subvalues but only one follows, so the stream ends long before
    // the count is met.
    Body(count, kValCollection, "x", 0xFFFFFFFFu);
    Body(count, kValUndefined, "only one", 0);
    EXPECT_EQ(ReadCode(count), 402);

    std::string length = Header();
    // This record is built by hand, not by Body: an undefined type code, then a name length field
    // of 0xFFFFFFFF with only three bytes after it.
    length += std::string("\x00\x00", 2);                 // undefined
    length += std::string("\xFF\xFF\xFF\xFF", 4) + "abc"; // name length 4 GiB, 3 bytes there
    EXPECT_EQ(ReadCode(length), 402);

    std::string flags = Header();
    Body(flags, kValUndefined, "x", 0);
    // Offset 9 is two header bytes, two type bytes, the four-byte length and one byte of the name
    // "x", which lands on the attribute byte that Body writes as 0.
    flags[2 + 2 + 4 + 1] = '\x40';   // unknown attribute bit
    EXPECT_EQ(ReadCode(flags), 402);
}

TEST(KoValueStream, NestingIsBoundedAt255Levels) {
    // Every body except the last has one subvalue, so the record is a chain exactly `levels` deep.
    auto nested = [](int levels) {
        std::string s = Header();
        for (int i = 0; i < levels; ++i) Body(s, kValCollection, "n", i + 1 < levels ? 1 : 0);
        return s;
    };
    EXPECT_EQ(ReadCode(nested(255)), 0);
    EXPECT_EQ(ReadCode(nested(256)), 402);
    EXPECT_EQ(ReadCode(nested(300)), 402);

    // The writer refuses a tree the reader would refuse, before writing anything.
    Ref<KoValue> root(new KoValue("r"));
    KoValue* v = root.get();
    // The root plus 254 added levels gives 255, which is accepted; the next add makes 256.
    for (int i = 1; i < 255; ++i) v = v->AddEmptySubvalue("n");
    EXPECT_EQ(ReadCode(Bytes(*root)), 0);
    v->AddEmptySubvalue("n");
    std::ostringstream out;
    try {
        out << *root;
        ADD_FAILURE() << "a tree 256 levels deep was written";
    } catch (const Exception& e) {
        EXPECT_EQ(e._get_nException(), 402);
    }
    // Empty output shows that the depth check runs before any byte is written.
    EXPECT_TRUE(out.str().empty());
}
