// Variables an item keeps as scalars until their values are asked for, against the same
// operations on an item that keeps them in its dictionary.
#include "base/internal/ByteStream.h"
#include "CaseTestSupport.h"
#include "case/internal/ItemRecord.h"
#include <korvane/Koitem.h>
#include <korvane/KoValue.h>
#include "base/internal/SharedTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

using namespace korvane;
using case_test::Record;

namespace {

// Names, keys and text forms of every variable, in order, through the walk the writers use.
std::string Listing(const KoItem& item) {
    std::string out;
    item.ForEachVariable([&out](KoValue* v, const char* key) {
        out += std::string(key) + "=" + v->GetAsString() + "/" + std::to_string(v->_get_nDataType()) + "/" +
               std::to_string(v->_get_nLockStatus()) + "/" + v->_get_szName() + ";";
    });
    return out;
}

} // namespace

// Each step runs on an item that keeps scalars and on one made to keep its dictionary from the
// start; both must look the same from outside after every step.
TEST(ItemVariables, ScalarsAndTheDictionaryGiveTheSameItem) {
    using Step = std::function<void(KoItem&)>;
    const std::vector<std::pair<const char*, Step>> steps = {
        {"set scalars", [](KoItem& it) {
             it.SetVariable("d", 2.5);
             it.SetVariable("n", 7);
             it.SetVariable("s", "stainless steel");
             it.SetVariable("short", "ab");
             it.SetVariable("empty", "");
             it.SetVariable("", -1L);
         }},
        {"set again in place", [](KoItem& it) {
             it.SetVariable("d", "now text");
             it.SetVariable("s", 1.0e300);
         }},
        {"ask for one and change it", [](KoItem& it) {
             KoValue* v = it.GetVariable("n");
             v->Set(static_cast<short>(3));
             v->AssignUnits("kg/h");
         }},
        {"a set keeps the units of a value handed out", [](KoItem& it) { it.SetVariable("n", 4.5); }},
        {"intern a new one", [](KoItem& it) { it.InternVariable("fresh")->Set('x'); }},
        {"a given value goes to the end", [](KoItem& it) {
             Ref<KoValue> v(new KoValue("other"));
             v->Set(9.0f);
             it.AddVariable("d", v.get());
         }},
        {"a scalar replaced by a given value goes to the end", [](KoItem& it) {
             Ref<KoValue> v(new KoValue());
             v->Set(10L);
             it.AddVariable("short", v.get());
         }},
        {"delete", [](KoItem& it) {
             it.DeleteVariable("s");
             it.DeleteVariable("missing");
         }},
        {"the name and class", [](KoItem& it) {
             it._set_szName("P2");
             it._set_szClassName("Valve");
         }},
        {"a scalar after deletes", [](KoItem& it) { it.SetVariable("s", "back"); }},
        {"by position", [](KoItem& it) {
             ASSERT_NE(it.GetValByIndex(0), nullptr);
             EXPECT_EQ(it.GetValByIndex(-1), nullptr);
             EXPECT_EQ(it.GetValByIndex(static_cast<short>(it.ValCount())), nullptr);
         }},
    };
    Ref<KoItem> scalars(new KoItem("P1", "Pump"));
    Ref<KoItem> dictionary(new KoItem("P1", "Pump"));
    ASSERT_NE(dictionary->_get_pdctVariables(), nullptr);
    for (const auto& step : steps) {
        step.second(*scalars);
        step.second(*dictionary);
        EXPECT_EQ(Listing(*scalars), Listing(*dictionary)) << step.first;
        EXPECT_EQ(Record(*scalars), Record(*dictionary)) << step.first;
        EXPECT_EQ(scalars->ValCount(), dictionary->ValCount()) << step.first;
    }
    std::string a, b;
    scalars->ValueList(a);   // makes the dictionary of the first item too
    dictionary->ValueList(b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, "Name\r\nClassName\r\nn\r\nempty\r\n\r\nfresh\r\nd\r\nshort\r\ns\r\n");
}

TEST(ItemVariables, AValueHandedOutStaysTheVariable) {
    Ref<KoItem> item(new KoItem("P1", "Pump"));
    item->SetVariable("T", 350.0);
    KoValue* t = item->GetVariable("T");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->_get_nRefCount(), 1);
    EXPECT_STREQ(t->_get_szName(), "T");
    EXPECT_DOUBLE_EQ(t->GetAsDouble(), 350.0);
    EXPECT_EQ(item->GetVariable("T"), t);
    EXPECT_EQ(item->InternVariable("T"), t);

    // Setting through the item changes the value handed out.
    item->SetVariable("T", 360.0);
    EXPECT_DOUBLE_EQ(t->GetAsDouble(), 360.0);

    // The dictionary, once made, holds the same values, and the item keeps it.
    KoDictionary* d = item->_get_pdctVariables();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(static_cast<KoValue*>(d->FindKeyString("T")), t);
    EXPECT_EQ(t->_get_nRefCount(), 1);
    EXPECT_EQ(item->_get_pdctVariables(), d);
    item->SetVariable("P", 2.0);
    EXPECT_NE(d->FindKeyString("P"), nullptr);
}

TEST(ItemVariables, SettleKeepsOnlyPlainScalarsNoOneElseHolds) {
    Ref<KoItem> item(new KoItem("P1", "Pump"));
    auto made = [&](const char* name) {
        bool fresh = false;
        KoValue* v = item->InternVariable(name, &fresh);
        EXPECT_TRUE(fresh) << name;
        return v;
    };
    KoValue* plain = made("plain");
    plain->Set("text of some length");
    plain->_set_nLockStatus(2);
    EXPECT_EQ(item->SettleVariable(plain), 1);
    KoValue* again = item->GetVariable("plain");
    EXPECT_EQ(again->GetAsString(), "text of some length");
    EXPECT_EQ(again->_get_nLockStatus(), 2);

    KoValue* units = made("units");
    units->Set(1.0);
    units->AssignUnits("m");
    KoValue* list = made("list");
    list->AddSubvalue(1L, "a", 0);
    KoValue* selector = made("selector");
    selector->_set_nSelector(0, 0);
    KoValue* renamed = made("renamed");
    renamed->_set_szName("other");
    KoValue* held = made("held");
    Ref<KoValue> elsewhere(held);
    for (KoValue* v : {units, list, selector, renamed, held}) EXPECT_EQ(item->SettleVariable(v), 0) << v->_get_szName();
    EXPECT_EQ(item->SettleVariable(nullptr), 0);
    Ref<KoValue> stranger(new KoValue("plain"));
    EXPECT_EQ(item->SettleVariable(stranger.get()), 0);
    EXPECT_EQ(item->GetVariable("units"), units);
    EXPECT_EQ(item->GetVariable("held"), held);
    EXPECT_EQ(held->_get_nRefCount(), 2);
}

TEST(ItemVariables, BeyondTheSlotsTheItemKeepsItsDictionary) {
    Ref<KoItem> item(new KoItem("P1", "Pump"));
    const std::size_t n = ItemVariables::kMaxSlots + 8;
    for (std::size_t i = 0; i < n; ++i) item->SetVariable(("v" + std::to_string(i)).c_str(), static_cast<long>(i));
    EXPECT_EQ(item->ValCount(), static_cast<long>(n + 2));
    for (std::size_t i = 0; i < n; ++i) {
        KoValue* v = item->GetValByIndex(static_cast<short>(i + 2));
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(v->_get_szName(), ("v" + std::to_string(i)).c_str());
        EXPECT_EQ(v->GetAsLong(), static_cast<long>(i));
    }
}

TEST(ItemVariables, WritersSeeScalarsLentAndOnlyHeldValuesWhenAsked) {
    Ref<KoItem> item(new KoItem("P1", "Pump"));
    item->SetVariable("a", 1.5);
    KoValue* b = item->InternVariable("b");
    b->AddSubvalue(2L, "x", 0);
    std::vector<std::string> all, held;
    item->ForEachVariable([&all](KoValue* v, const char* key) { all.push_back(std::string(key) + ":" + v->_get_szName()); });
    item->ForEachVariable([&held, b](KoValue* v, const char* key) {
        EXPECT_EQ(v, b);
        held.push_back(key);
    }, false);
    EXPECT_EQ(all, (std::vector<std::string>{"Name:Name", "ClassName:ClassName", "a:a", "b:b"}));
    EXPECT_EQ(held, std::vector<std::string>{"b"});

    // Lending makes no value of the item: the scalar is still set through the item alone, and a
    // value asked for afterwards is a new one.
    item->SetVariable("a", 2.5);
    EXPECT_DOUBLE_EQ(item->GetVariable("a")->GetAsDouble(), 2.5);
}

TEST(ItemVariables, ItemsGiveBackTheirTexts) {
    Ref<KoItem> first(new KoItem("first", "Pump"));   // the names every item has stay for the process
    SharedTexts::ForgetRecent();
    const std::size_t before = SharedTexts::Count();
    {
        Ref<KoItem> item(new KoItem("a unique item name", "a unique class name"));
        item->SetVariable("a unique variable name", "a unique text");
        item->SetVariable("a second unique name", 1.0);
        item->DeleteVariable("a second unique name");
        EXPECT_GT(SharedTexts::Count(), before);
    }
    SharedTexts::ForgetRecent();
    EXPECT_EQ(SharedTexts::Count(), before);
}

namespace {

// A stream buffer over bytes that hands out at most `piece` bytes a read, so that records lie
// across the ends of what the stream has read ahead.
class Trickle : public std::streambuf {
public:
    Trickle(const std::string& bytes, std::size_t piece) : bytes(bytes), piece(piece) {}

protected:
    int_type underflow() override {
        if (at >= bytes.size()) return traits_type::eof();
        const std::size_t n = std::min(piece, bytes.size() - at);
        char* p = const_cast<char*>(bytes.data()) + at;
        setg(p, p, p + n);
        at += n;
        return traits_type::to_int_type(*p);
    }

private:
    const std::string& bytes;
    std::size_t piece;
    std::size_t at = 0;
};

} // namespace

// Plain scalars of every type are read from an item record straight into slots, and everything
// else as values; either way, and however the stream hands out its bytes, the item read gives the
// same record and the same variables as the one written.
TEST(ItemVariables, RecordsReadIntoSlotsGiveTheSameItem) {
    Ref<KoItem> item(new KoItem("P1", "Pump"));
    item->SetVariable("d", 2.5);
    item->SetVariable("n", 7L);
    item->SetVariable("s", "stainless steel");
    item->SetVariable("e", "");
    KoValue::Plain c;
    c.type = kValChar;
    c.n.c = 'x';
    item->SetVariable("c", c, 3);
    KoValue::Plain f;
    f.type = kValFloat;
    f.n.f = 0.1f;
    item->SetVariable("f", f);
    KoValue::Plain undefined;
    item->SetVariable("u", undefined);
    item->InternVariable("zero")->Set(std::string("a\0b", 3));
    KoValue* units = item->InternVariable("units");
    units->Set(1.0);
    units->AssignUnits("m");
    item->InternVariable("list")->AddSubvalue(1L, "a", 0);
    const std::string bytes = Record(*item);
    const std::string listing = Listing(*item);

    for (std::size_t piece : {std::size_t(1) << 20, std::size_t(7), std::size_t(1)}) {
        SCOPED_TRACE(piece);
        Trickle buffer(bytes, piece);
        std::istream in(&buffer);
        Ref<KoItem> read(new KoItem("P1", "Pump"));   // as a case makes it for the record
        in >> *read;
        EXPECT_EQ(Record(*read), bytes);
        EXPECT_EQ(Listing(*read), listing);
        EXPECT_EQ(read->GetVariable("c")->_get_nLockStatus(), 3);
        EXPECT_EQ(read->GetVariable("zero")->GetAsString(), std::string("a\0b", 3));
        EXPECT_STREQ(read->GetVariable("units")->_get_szUnits(), "m");
    }
}

// A reader of many records compares each variable name with the one met at its place before and
// hands the item that shared text. Records whose names move, repeat, collide in the item's name
// hint, are empty or pass the slots read the same as without the comparison.
TEST(ItemVariables, RecordsReadWithTheNamesBeforeGiveTheSameItems) {
    std::vector<Ref<KoItem>> items;
    auto add = [&items](const char* name) {
        items.emplace_back(new KoItem(name, "Pump"));
        return items.back().get();
    };
    KoItem* a = add("A");
    a->SetVariable("d", 1.5);
    a->SetVariable("n", 2L);
    a->SetVariable("s", "pump");
    a->InternVariable("list")->AddSubvalue(1L, "x", 0);
    KoItem* b = add("B");   // the same names at other places, one held value among them
    b->SetVariable("n", 3L);
    b->SetVariable("s", "valve");
    b->InternVariable("d")->AssignUnits("m");
    b->SetVariable("list", 4.0);
    KoItem* c = add("C");   // many names: their hint bits collide, and the slots run out
    for (int i = 0; i < 40; ++i) c->SetVariable(("v" + std::to_string(i)).c_str(), static_cast<long>(i));
    KoItem* d = add("D");   // the empty name, and a held value where a scalar stood before
    d->SetVariable("", 5L);
    d->SetVariable("d", 6.5);
    d->InternVariable("list")->Set(1.0);
    std::string bytes;
    for (const auto& item : items) bytes += Record(*item);

    auto readAll = [&bytes](bool withNames) {
        std::istringstream in(bytes);
        bytestream::Reader reader(in);
        item_record::RecordNames names;
        std::vector<std::string> out;
        for (const char* name : {"A", "B", "C", "D"}) {
            Ref<KoItem> read(new KoItem(name, "Pump"));
            if (withNames)
                item_record::Read(reader, *read, true, names);
            else
                item_record::Read(reader, *read, true);
            out.push_back(Listing(*read) + "|" + Record(*read));
        }
        return out;
    };
    const std::vector<std::string> plain = readAll(false);
    const std::vector<std::string> shared = readAll(true);
    ASSERT_EQ(plain.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(shared[i], plain[i]) << i;
        EXPECT_EQ(plain[i], Listing(*items[i]) + "|" + Record(*items[i])) << i;
    }
}

// The shared-name forms find, keep and replace the same variables as the forms by text.
TEST(ItemVariables, SharedNamesNameTheSameVariables) {
    Ref<KoItem> byText(new KoItem("P1", "Pump"));
    Ref<KoItem> byShared(new KoItem("P1", "Pump"));
    const KoString* d = SharedTexts::Acquire("d");
    const KoString* empty = SharedTexts::Acquire("");
    KoValue::Plain x;
    x.type = kValDouble;
    x.n.d = 1.25;
    byText->SetVariable("d", x, 2);
    EXPECT_TRUE(byShared->KeepsScalarByShared(d));
    byShared->SetVariableByShared(d, x, 2);
    byText->SetVariable("", x);
    byShared->SetVariableByShared(empty, x);
    byShared->SetVariableByShared(nullptr, x);   // the empty name again
    byText->SetVariable("", x);
    byText->GetVariable("d")->Set(2L);   // held from now on
    byShared->GetVariable("d")->Set(2L);
    EXPECT_FALSE(byShared->KeepsScalarByShared(d));
    x.n.d = 3.5;
    byText->SetVariable("d", x);
    byShared->SetVariableByShared(d, x);
    EXPECT_EQ(Listing(*byShared), Listing(*byText));
    EXPECT_EQ(byShared->ValCount(), 4);
    SharedTexts::Release(d);
    SharedTexts::Release(empty);
}
