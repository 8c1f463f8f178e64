// Hashed lookups of sub-values (by name, by text) and positions of known sub-values: whatever
// happens to a collection and to the values it holds, they must give what a walk along the
// list in order would give.
#include <korvane/KoValue.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace korvane;

namespace {

// The text a lookup by text compares: a string up to its first zero character, any other value
// its text form.
std::string TextOf(const KoValue* v) {
    if (v->_get_nDataType() == kValString) return v->FetchStringPointer();
    return v->GetAsString();
}

template <class Match>
KoValue* FirstAlongTheList(const KoValue& list, Match match) {
    for (long i = 0; i < list.GetSubvalueCount(); ++i) {
        KoValue* c = list.GetSubvalueByIndex(i);
        if (match(c)) return c;
    }
    return nullptr;
}

// Lookups by each key, and the position of each entry, agree with a walk along the list.
void ExpectLookupsAgree(const KoValue& list, const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
        SCOPED_TRACE("key \"" + k + "\"");
        EXPECT_EQ(list.GetSubvalueByName(k.c_str()),
                  FirstAlongTheList(list, [&](KoValue* c) { return c->_get_strName() == k; }));
        EXPECT_EQ(list.FindSubvalueByText(k.c_str()), FirstAlongTheList(list, [&](KoValue* c) { return TextOf(c) == k; }));
    }
    // A value held twice is at its first place.
    for (long i = 0; i < list.GetSubvalueCount(); ++i) {
        KoValue* c = list.GetSubvalueByIndex(i);
        ASSERT_NE(c, nullptr);
        long first = 0;
        while (list.GetSubvalueByIndex(first) != c) ++first;
        if (c->_get_pvalParent() == &list) {
            EXPECT_EQ(c->GetPosition(), first);
        }
    }
}

const std::vector<std::string> kKeys = {"", "a", "b", "c", "d", "e", "f", "1", "1.5", "2", "missing"};

std::vector<std::string> Texts(const KoValue& list) {
    std::vector<std::string> out;
    for (long i = 0; i < list.GetSubvalueCount(); ++i) out.push_back(TextOf(list.GetSubvalueByIndex(i)));
    return out;
}

} // namespace

// A long seeded run of every kind of change, checked after each step. Keys repeat a lot, so
// "the first of that key" is exercised; a second collection holds some of the same values, so a
// change to a value must reach every collection that holds it.
TEST(KoValueIndex, LookupsFollowEveryChange) {
    std::mt19937 rng(20240611);
    auto pick = [&](std::size_t n) { return static_cast<long>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng)); };
    auto key = [&]() { return kKeys[static_cast<std::size_t>(pick(kKeys.size() - 1))]; };   // never "missing"

    Ref<KoValue> list(new KoValue("list")), other(new KoValue("other"));
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        long n = list->GetSubvalueCount();
        KoValue* some = n ? list->GetSubvalueByIndex(pick(static_cast<std::size_t>(n))) : nullptr;
        int op = static_cast<int>(pick(16));
        if (n > 60 && op < 3) op = 6;   // keep the list from growing without bound
        if (!some && op > 1 && op != 7) op = 0;
        switch (op) {
        case 0: list->AddSubvalue(key().c_str(), key().c_str()); break;
        case 1: list->AddSubvalue(pick(2) ? 1.5 : 2.0, key().c_str()); break;
        case 2: some->_set_szName(key().c_str()); break;
        case 3: some->Set(key().c_str()); break;
        case 4: some->Set(1L); break;
        case 5: pick(2) ? some->SetUndefined() : static_cast<void>(some->PromoteToCollection(1)); break;
        case 6: EXPECT_EQ(list->DeleteValue(some), 1); break;
        case 7: list->DeleteNamedValue(key().c_str()); break;
        case 8: list->DeleteSubvalueByIndex(pick(static_cast<std::size_t>(n))); break;
        case 9: {
            KoValue* hit = list->FindSubvalueByText(key().c_str());
            if (hit) {
                EXPECT_EQ(list->DeleteValue(hit), 1);
            }
            break;
        }
        case 10: list->AddSubvalue(some); break;    // the same value in a second slot
        case 11: other->AddSubvalue(some); break;   // and in another collection
        case 12: {
            KoValue source;
            source.Set(key().c_str());
            *some = source;
            break;
        }
        case 13: some->SetFromString("1.5", 0, 1); break;
        case 14: {
            KoValue suffix;
            suffix.Set("5");
            *some += suffix;   // "1" + "5" or 1 + 5: the text changes either way
            break;
        }
        default: {
            std::stringstream s;
            KoValue source;
            source.Set(key().c_str());
            s << source;
            s >> *some;
            break;
        }
        }
        ExpectLookupsAgree(*list, kKeys);
        ExpectLookupsAgree(*other, kKeys);
        if (HasFailure()) return;
    }
}

TEST(KoValueIndex, CopiesAndReadBackValuesLookUpTheirOwnEntries) {
    Ref<KoValue> list(new KoValue("list"));
    for (int i = 0; i < 40; ++i) list->AddSubvalue(kKeys[static_cast<std::size_t>(i % 7)].c_str(), kKeys[static_cast<std::size_t>(i % 5)].c_str());
    for (int i = 0; i < 6; ++i) list->DeleteNamedValue("b");   // leaves removed slots behind
    list->FindSubvalueByText("a");                                         // builds both indexes
    list->GetSubvalueByName("a");

    Ref<KoValue> copy(KoValue::MakeCopy(*list));
    KoValue assigned;
    assigned = *list;
    KoValue set;
    set.Set(*list);
    std::stringstream s;
    s << *list;
    KoValue read;
    s >> read;
    for (KoValue* v : {copy.get(), &assigned, &set, &read}) {
        EXPECT_EQ(Texts(*v), Texts(*list));
        ExpectLookupsAgree(*v, kKeys);
        // Each looks up its own entries, and a change there leaves the original alone.
        KoValue* first = v->FindSubvalueByText("a");
        ASSERT_NE(first, nullptr);
        EXPECT_NE(first, list->FindSubvalueByText("a"));
        first->Set("changed");
        first->_set_szName("renamed");
        EXPECT_EQ(v->FindSubvalueByText("changed"), first);
        EXPECT_EQ(v->GetSubvalueByName("renamed"), first);
        EXPECT_EQ(list->FindSubvalueByText("changed"), nullptr);
        EXPECT_EQ(list->GetSubvalueByName("renamed"), nullptr);
        ExpectLookupsAgree(*v, kKeys);
    }
    ExpectLookupsAgree(*list, kKeys);

    // Reading a record into a value that is held replaces its text in its holder's index.
    KoValue* entry = list->FindSubvalueByText("b");
    ASSERT_NE(entry, nullptr);
    std::stringstream one;
    KoValue source("kept?");
    source.Set("from the stream");
    one << source;
    one >> *entry;
    EXPECT_EQ(list->FindSubvalueByText("from the stream"), entry);
    EXPECT_EQ(list->GetSubvalueByName("kept?"), entry);
    ExpectLookupsAgree(*list, kKeys);

    // Emptied and filled again.
    list->DeleteAllSubvalues();
    EXPECT_EQ(list->FindSubvalueByText("a"), nullptr);
    for (int i = 0; i < 10; ++i) list->AddSubvalue(kKeys[static_cast<std::size_t>(i % 4)].c_str(), "n");
    ExpectLookupsAgree(*list, kKeys);
}

TEST(KoValueIndex, TextOfEveryKindOfValue) {
    // The same cases in a small list (looked along) and a large one (indexed).
    for (int filler : {0, 20}) {
        SCOPED_TRACE(filler ? "indexed" : "small");
        KoValue list;
        for (int i = 0; i < filler; ++i) list.AddSubvalue("filler");
        KoValue* number = list.AddSubvalue(1.5);
        KoValue* integer = list.AddSubvalue(42L);
        KoValue* letter = list.AddSubvalue("x");
        letter->Set('x');
        KoValue* undefined = list.AddEmptySubvalue();
        KoValue* zeroed = list.AddEmptySubvalue();
        zeroed->Set(std::string("ab\0cd", 5));
        EXPECT_EQ(list.FindSubvalueByText("1.5"), number);
        EXPECT_EQ(list.FindSubvalueByText("42"), integer);
        EXPECT_EQ(list.FindSubvalueByText("x"), letter);
        EXPECT_EQ(list.FindSubvalueByText(""), undefined);   // the first value with no text
        EXPECT_EQ(list.FindSubvalueByText("ab"), zeroed);    // a string's text ends at a zero
        EXPECT_EQ(list.FindSubvalueByText(nullptr), nullptr);
        undefined->Set(7.0);
        EXPECT_EQ(list.FindSubvalueByText("7"), undefined);
        EXPECT_EQ(list.FindSubvalueByText(""), nullptr);
        number->SetType(kValLong);
        EXPECT_EQ(list.FindSubvalueByText("1"), number);
        EXPECT_EQ(list.FindSubvalueByText("1.5"), nullptr);
        integer->AddSubvalue("inside");                      // a collection has no text
        EXPECT_EQ(list.FindSubvalueByText(""), integer);
    }
}

TEST(KoValueIndex, PositionsSelectorAndCursorAcrossManyRemovals) {
    KoValue list;
    std::vector<KoValue*> entries;
    for (long i = 0; i < 200; ++i) entries.push_back(list.AddSubvalue(i));
    std::vector<long> seen;
    long removed = 0;
    for (KoValue* s = list.GetFirstSubvalue(); s; s = list.GetNextSubvalue()) {
        long n = s->GetAsLong();
        seen.push_back(n);
        // Removes the current entry and one behind the cursor, so that the list is compacted
        // under the cursor.
        if (n % 3 == 0) {
            EXPECT_EQ(list.DeleteValue(s), 1);
            ++removed;
        }
        if (n % 3 == 1 && n > 1 && list.DeleteValue(entries[static_cast<std::size_t>(n - 2)])) ++removed;
    }
    std::vector<long> all(200);
    for (long i = 0; i < 200; ++i) all[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(seen, all);
    EXPECT_EQ(list.GetSubvalueCount(), 200 - removed);
    for (long i = 0; i < list.GetSubvalueCount(); ++i) {
        KoValue* c = list.GetSubvalueByIndex(i);
        EXPECT_EQ(c->GetPosition(), i);
        EXPECT_NE(c->GetAsLong() % 3, 0);
    }
    // The selector stays on its entry while entries before and after it go.
    KoValue tracked;
    entries.clear();
    for (long i = 0; i < 100; ++i) entries.push_back(tracked.AddSubvalue(i));
    tracked._set_nSelector(80);
    for (long i = 0; i < 30; ++i) tracked.DeleteValue(entries[static_cast<std::size_t>(i)]);
    for (long i = 60; i < 70; ++i) tracked.DeleteValue(entries[static_cast<std::size_t>(i)]);
    for (long i = 85; i < 100; ++i) tracked.DeleteValue(entries[static_cast<std::size_t>(i)]);
    EXPECT_EQ(tracked._get_nSelector(), 40);
    EXPECT_EQ(tracked.GetSelection(), entries[80]);
    EXPECT_EQ(entries[80]->GetPosition(), 40);
}

TEST(KoValueIndex, WalksVisitTheEntriesHeldWhenTheyStart) {
    struct Ctx {
        KoValue* list;
        std::vector<std::string> seen;
        int action;
    };
    // 0: removes the entries still to come, 1: empties the list, 2: adds entries, 3: removes
    // the current entry (which the list compacts around).
    for (int action = 0; action < 4; ++action) {
        SCOPED_TRACE("action " + std::to_string(action));
        Ref<KoValue> list(new KoValue);
        std::vector<std::string> expected;
        for (int i = 0; i < 40; ++i) {
            expected.push_back("e" + std::to_string(i));
            list->AddSubvalue(expected.back().c_str());
        }
        Ctx ctx{list.get(), {}, action};
        list->ForEach(
            [](void* s, void* arg) {
                auto* c = static_cast<Ctx*>(arg);
                auto* v = static_cast<KoValue*>(s);
                c->seen.push_back(v->GetAsString());
                if (c->action == 0 && c->seen.size() == 5)
                    while (c->list->GetSubvalueCount() > 5) c->list->DeleteSubvalueByIndex(5);
                if (c->action == 1 && c->seen.size() == 10) c->list->DeleteAllSubvalues();
                if (c->action == 2) c->list->AddSubvalue("added");
                if (c->action == 3) c->list->DeleteValue(v);
            },
            &ctx);
        EXPECT_EQ(ctx.seen, expected);
    }

    // A search whose condition removes the first hit before reaching it still finds that hit:
    // it was held when the search started.
    Ref<KoValue> list(new KoValue);
    for (int i = 0; i < 30; ++i) list->AddSubvalue(i % 10 == 9 ? "hit" : "miss");
    Ref<KoValue> firstHit(list->GetSubvalueByIndex(9));
    KoValue* found = list->FirstSubvalueThat(
        [](void* s, void* arg) {
            auto* l = static_cast<KoValue*>(arg);
            if (l->GetSubvalueCount() == 30) l->DeleteSubvalueByIndex(9);
            return static_cast<int>(static_cast<KoValue*>(s)->Match("hit"));
        },
        list.get());
    EXPECT_EQ(found, firstHit.get());
    EXPECT_EQ(list->FindSubvalueByText("hit"), list->GetSubvalueByIndex(18));

    // A value whose last holder lets go of it during its own walk: the walk ends safely.
    struct Owner {
        Ref<KoValue> value;
        int calls = 0;
    } owner{new KoValue, 0};
    for (int i = 0; i < 12; ++i) owner.value->AddSubvalue(static_cast<long>(i));
    KoValue* walked = owner.value.get();
    walked->ForEach(
        [](void*, void* arg) {
            auto* o = static_cast<Owner*>(arg);
            if (++o->calls == 3) o->value.reset();
        },
        &owner);
    EXPECT_EQ(owner.calls, 12);
}
