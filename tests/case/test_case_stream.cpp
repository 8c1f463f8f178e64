// The case's byte-stream record: layout, round trip, version 0, cut and bad records.
#include "base/internal/ByteStream.h"
#include <korvane/Case.h>
#include "CaseTestSupport.h"
#include <korvane/Exception.h>
#include "TrickleStream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace korvane;
using case_test::Names;

namespace {

std::string CaseBytes(Case& c) {
    std::ostringstream out;
    EXPECT_EQ(c.StreamOut(out), 1);
    return out.str();
}

std::string ItemBytes(KoItem& item) {
    std::ostringstream out;
    out << item;
    return out.str();
}

std::string Text(const std::string& s) {
    std::ostringstream out;
    bytestream::WriteText(out, s);
    return out.str();
}

std::string U32(std::uint32_t n) {
    std::ostringstream out;
    bytestream::WriteU32(out, n);
    return out.str();
}

// A case "Plant" with three items: variables of several types and a relation.
Ref<Case> Sample() {
    Ref<Case> c(new Case);
    c->_set_szName("Plant");
    KoItem* p1 = c->AddItem("P1", "Pump");
    p1->InternVariable("Flow")->Set(12.5);
    p1->InternVariable("Tag")->Set("abc");
    KoValue* ports = p1->InternVariable("Ports");
    ports->AddSubvalue(3L, "In");
    ports->AddSubvalue("x", "Out");
    KoItem* s1 = c->AddItem("S1", "Stream");
    p1->AddRelatedNode(s1, kRelOutlets);
    c->AddItem("Bare", "");
    return c;
}

// Reads `bytes` into `c`; the code of the Exception raised, or 0.
short ReadInto(Case& c, const std::string& bytes) {
    std::istringstream in(bytes);
    try {
        c.StreamIn(in);
    } catch (const Exception& e) {
        return e._get_nException();
    }
    return 0;
}

// The value record of a value holding `x`.
template <class T>
std::string ValueRecord(T x) {
    KoValue v;
    v.Set(x);
    std::ostringstream out;
    v.WriteTo(out);
    return out.str();
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

} // namespace

// The record of Sample() as stored .kcase files hold it: the writer must keep these bytes.
TEST(CaseStream, WritesTheStoredBytes) {
    const std::string stored = FromHex(
        "ff0105000000506c616e74030000000200000050310400000050756d70ff010400000050756d70020000005031060000"
        "00040000004e616d6556014000020000005031040000004e616d65000100ffff00000000000000000009000000436c61"
        "73734e616d65560140000400000050756d7009000000436c6173734e616d65000100ffff000000000000000000040000"
        "00466c6f7756012000000000000000294004000000466c6f77000000ffff000000000000000000030000005461675601"
        "40000300000061626303000000546167000000ffff00000000000000000005000000506f727473560100800500000050"
        "6f727473000000ffff0000000000020000000800030000000000000002000000496e000000ffff000000000000000000"
        "40000100000078030000004f7574000000ffff000000000000000000070000004f75746c65747356010080070000004f"
        "75746c657473000100ffff010000000001000000400002000000533100000000000000ffff0000000000000000000200"
        "000053310600000053747265616dff010600000053747265616d02000000533103000000040000004e616d6556014000"
        "020000005331040000004e616d65000100ffff00000000000000000009000000436c6173734e616d6556014000060000"
        "0053747265616d09000000436c6173734e616d65000100ffff00000000000000000006000000496e6c65747356010080"
        "06000000496e6c657473000100ffff010000000001000000400002000000503100000000000000ffff00000000000000"
        "0000040000004261726500000000ff0100000000040000004261726502000000040000004e616d655601400004000000"
        "42617265040000004e616d65000100ffff00000000000000000009000000436c6173734e616d65560140000000000009"
        "000000436c6173734e616d65000100ffff000000000000000000");
    Ref<Case> original = Sample();
    EXPECT_EQ(CaseBytes(*original), stored);
    Ref<Case> copy(new Case);
    ASSERT_EQ(ReadInto(*copy, stored), 0);
    EXPECT_EQ(CaseBytes(*copy), stored);
}

// Streams that read ahead a few bytes at a time, or not at all, read as a whole string does,
// and what follows the record stays in the stream.
TEST(CaseStream, ReadsAlikeWhateverTheStreamReadsAhead) {
    const std::string bytes = CaseBytes(*Sample());
    for (std::size_t chunk : {0, 3, 50, 100000}) {
        SCOPED_TRACE("read ahead " + std::to_string(chunk));
        korvane_test::TrickleStream in(bytes + "after", chunk);
        Ref<Case> c(new Case);
        ASSERT_EQ(c->StreamIn(in), 1);
        EXPECT_EQ(CaseBytes(*c), bytes);
        std::string rest;
        in >> rest;
        EXPECT_EQ(rest, "after");
    }
}

// A record far longer than the writer's buffer is still each item's record in turn.
TEST(CaseStream, ALongRecordIsItsItemRecordsInTurn) {
    Ref<Case> c(new Case);
    c->_set_szName("Long");
    for (int i = 0; i < 3000; ++i) {
        KoItem* item = c->AddItem(("I" + std::to_string(i)).c_str(), "Pump");
        item->InternVariable("Flow")->Set(0.5 * i);
        item->InternVariable("Tag")->Set("tag " + std::to_string(i));
    }
    std::string expected = std::string("\xFF\x01", 2) + Text("Long") + U32(3000);
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "I" + std::to_string(i);
        expected += Text(name) + Text("Pump") + ItemBytes(*c->FindByName(name.c_str()));
    }
    ASSERT_GT(expected.size(), 128u * 1024u);
    EXPECT_EQ(CaseBytes(*c), expected);
}

// A variable nested too deep to be read back is refused with 402; the stream then holds what
// was written before that variable's value record, as far as its key.
TEST(CaseStream, AVariableTooDeepRaises402AndTheStreamStopsAtItsKey) {
    Ref<Case> c = Sample();
    KoValue* v = c->FindByName("S1")->InternVariable("Deep");
    for (int level = 1; level < 255; ++level) v = v->AddEmptySubvalue("n");
    const std::string whole = CaseBytes(*c);   // 255 levels are written
    v->AddEmptySubvalue("n");
    std::ostringstream out;
    try {
        c->StreamOut(out);
        ADD_FAILURE() << "a variable 256 levels deep was written";
    } catch (const Exception& e) {
        EXPECT_EQ(e._get_nException(), 402);
    }
    const std::size_t key = whole.find(Text("Deep"));
    ASSERT_NE(key, std::string::npos);
    EXPECT_EQ(out.str(), whole.substr(0, key + Text("Deep").size()));
}

TEST(CaseStream, RecordLayoutAndRoundTrip) {
    Ref<Case> original = Sample();
    std::string expected = std::string("\xFF\x01", 2) + Text("Plant") + U32(3);
    for (const char* name : {"P1", "S1", "Bare"}) {
        KoItem* item = original->FindByName(name);
        expected += Text(name) + Text(item->_get_szClassName()) + ItemBytes(*item);
    }
    const std::string bytes = CaseBytes(*original);
    ASSERT_EQ(bytes, expected);

    Ref<Case> copy(new Case);
    ASSERT_EQ(ReadInto(*copy, bytes), 0);
    EXPECT_STREQ(copy->_get_szName(), "Plant");
    EXPECT_EQ(copy->_get_nXACT(), 1);
    EXPECT_EQ(Names(*copy), (std::vector<std::string>{"P1", "S1", "Bare"}));
    for (const char* name : {"P1", "S1", "Bare"}) {
        SCOPED_TRACE(name);
        KoItem* item = copy->FindByName(name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->_get_pcaseThe(), copy.get());
        // Same class, name and variables: the item records agree byte for byte.
        EXPECT_EQ(ItemBytes(*item), ItemBytes(*original->FindByName(name)));
    }
    // The relation read back leads to the copy's own item.
    EXPECT_EQ(copy->FindByName("P1")->GetFirstRelatedNode(kRelOutlets, nullptr), copy->FindByName("S1"));
    EXPECT_EQ(CaseBytes(*copy), bytes);
}

TEST(CaseStream, ReadingIntoAHeldNameReinitialisesThatItemAndKeepsTheOthers) {
    const std::string bytes = CaseBytes(*Sample());
    Ref<Case> target(new Case);
    KoItem* p1 = target->AddItem("P1", "Valve");
    p1->InternVariable("Old")->Set(1L);
    KoItem* keep = target->AddItem("Keep", "X");
    target->Touch();

    ASSERT_EQ(ReadInto(*target, bytes), 0);
    EXPECT_EQ(target->_get_nXACT(), 2);
    EXPECT_EQ(target->FindByName("P1"), p1);   // the same item, filled anew
    EXPECT_EQ(p1->GetVariable("Old"), nullptr);
    EXPECT_STREQ(p1->_get_szClassName(), "Pump");
    EXPECT_DOUBLE_EQ(p1->GetVariable("Flow")->GetAsDouble(), 12.5);
    EXPECT_EQ(p1->_get_pcaseThe(), target.get());
    EXPECT_EQ(target->FindByName("Keep"), keep);
    EXPECT_EQ(target->GetItemCount(), 4);
}

TEST(CaseStream, VersionZeroSkipsTwoNumbersAndTakesTheClassFromTheItemRecord) {
    Ref<KoItem> a(new KoItem("A", "Pump"));
    a->InternVariable("Flow")->Set(2L);
    Ref<KoItem> b(new KoItem("B", "Valve"));
    const std::string bytes = std::string("\xFF\x00", 2) + Text("Old") + U32(2) +          //
                              U32(7) + U32(9) + Text("A") + ItemBytes(*a) +               //
                              U32(0xFFFFFFFF) + U32(0) + Text("B") + ItemBytes(*b);
    Ref<Case> c(new Case);
    ASSERT_EQ(ReadInto(*c, bytes), 0);
    EXPECT_STREQ(c->_get_szName(), "Old");
    EXPECT_EQ(Names(*c), (std::vector<std::string>{"A", "B"}));
    EXPECT_STREQ(c->FindByName("A")->_get_szClassName(), "Pump");
    EXPECT_STREQ(c->FindByName("B")->_get_szClassName(), "Valve");
    EXPECT_EQ(c->FindByName("A")->GetVariable("Flow")->GetAsLong(), 2);
    EXPECT_EQ(c->_get_nXACT(), 1);
}

TEST(CaseStream, ARecordCutAnywhereRaises402AndKeepsTheItemsReadBefore) {
    Ref<Case> original = Sample();
    const std::string bytes = CaseBytes(*original);
    // An item joins the case once its key and class name are read, before its item record.
    std::vector<std::size_t> joinsAt;
    std::size_t offset = 2 + Text("Plant").size() + 4;
    for (const char* name : {"P1", "S1", "Bare"}) {
        KoItem* item = original->FindByName(name);
        offset += Text(name).size() + Text(item->_get_szClassName()).size();
        joinsAt.push_back(offset);
        offset += ItemBytes(*item).size();
    }
    ASSERT_EQ(offset, bytes.size());

    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Ref<Case> c(new Case);
        ASSERT_EQ(ReadInto(*c, bytes.substr(0, cut)), 402);
        long expectedItems = 0;
        for (std::size_t at : joinsAt) expectedItems += at <= cut ? 1 : 0;
        EXPECT_EQ(c->GetItemCount(), expectedItems);
        EXPECT_EQ(c->_get_nXACT(), 0);
    }
}

TEST(CaseStream, BadRecords) {
    struct Row {
        const char* what;
        std::string bytes;
        short code;
    } rows[] = {
        {"empty", "", 402},
        {"wrong marker", std::string("\xFE\x01", 2) + Text("x") + U32(0), 402},
        {"version 2", std::string("\xFF\x02", 2) + Text("x") + U32(0), 401},
        {"version 255", std::string("\xFF\xFF", 2) + Text("x") + U32(0), 401},
        // Counts and lengths far beyond the stream end the read, they allocate nothing.
        {"absurd count", std::string("\xFF\x01", 2) + Text("x") + U32(0xFFFFFFFF), 402},
        {"absurd name length", std::string("\xFF\x01", 2) + U32(0x7FFFFFFF) + "ab", 402},
        {"absurd key length", std::string("\xFF\x01", 2) + Text("x") + U32(1) + U32(0xFFFFFFF0), 402},
        {"bad item record", std::string("\xFF\x01", 2) + Text("x") + U32(1) + Text("A") + Text("C") + "\x01", 402},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Ref<Case> c(new Case);
        EXPECT_EQ(ReadInto(*c, row.bytes), row.code);
        EXPECT_EQ(c->_get_nXACT(), 0);
    }
}

TEST(CaseStream, AnItemRecordNamingAnotherItemKeepsTheNameItIsHeldUnder) {
    Ref<KoItem> z(new KoItem("Z", "X"));
    const std::string bytes =
        std::string("\xFF\x01", 2) + Text("c") + U32(1) + Text("A") + Text("X") + ItemBytes(*z);
    Ref<Case> c(new Case);
    ASSERT_EQ(ReadInto(*c, bytes), 0);
    KoItem* a = c->FindByName("A");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->_get_szName(), "A");
    EXPECT_EQ(c->FindByName("Z"), nullptr);
    c->Delete(a);
    EXPECT_EQ(c->GetItemCount(), 0);
}

// The case reads each item record into an item it has just made; what it makes must be what the
// item's own stream operator makes of the same record read into a new item of those names,
// whatever the record holds: its names out of order, a variable twice, names unlike the key.
TEST(CaseStream, AnItemReadIntoTheCaseIsTheItemTheRecordDescribes) {
    Ref<KoItem> full(new KoItem("A", "Pump"));
    full->InternVariable("Flow")->Set(2.5);
    full->InternVariable("Tag")->Set("stainless steel, grade 316");
    full->InternVariable("Ports")->AddSubvalue(3L, "In");
    Ref<KoItem> other(new KoItem("Z", "Valve"));   // names of its own, unlike the key's
    other->InternVariable("Flow")->Set(1L);
    Ref<KoItem> bare(new KoItem("", ""));
    // A record in which the names come last and a variable comes twice (the second wins).
    const std::string twice = std::string("\xFF\x01", 2) + Text("Pump") + Text("A") + U32(4) +   //
                              Text("Flow") + ValueRecord(1.0) + Text("Flow") + ValueRecord("x") +   //
                              Text("ClassName") + ValueRecord("Pump") + Text("Name") + ValueRecord("A");
    struct Row {
        const char* what;
        const char* key;
        const char* className;
        std::string record;
    } rows[] = {
        {"names first, then the variables", "A", "Pump", ItemBytes(*full)},
        {"the record names another item and class", "A", "Pump", ItemBytes(*other)},
        {"names last, a variable twice", "A", "Pump", twice},
        {"no names at all", "", "", ItemBytes(*bare)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Ref<KoItem> alone(new KoItem(row.key, row.className));
        std::istringstream in(row.record);
        in >> *alone;
        if (alone->_get_strName() != row.key) alone->_set_szName(row.key);

        Ref<Case> c(new Case);
        const std::string bytes =
            std::string("\xFF\x01", 2) + Text("c") + U32(1) + Text(row.key) + Text(row.className) + row.record;
        ASSERT_EQ(ReadInto(*c, bytes), 0);
        KoItem* read = c->FindByName(row.key);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(ItemBytes(*read), ItemBytes(*alone));
        for (const char* locked : {"Name", "ClassName"}) {
            KoValue* a = alone->GetVariable(locked);
            KoValue* b = read->GetVariable(locked);
            ASSERT_EQ(a == nullptr, b == nullptr) << locked;
            if (a) {
                EXPECT_EQ(b->_get_nLockStatus(), a->_get_nLockStatus()) << locked;
            }
        }
    }
}
