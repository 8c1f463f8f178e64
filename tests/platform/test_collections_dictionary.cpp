/*
 * Tests the keyed dictionary and its reference-counting form, CrDictionary, by reading the same
 * entries in four ways: by position, with the shared cursor, with the callback walk and through
 * the CR LF key list. The helpers in the anonymous namespace each gather keys from one of these
 * walks, and ExpectOrder requires all four to agree with an expected list and with Length. Probe
 * and Holder count their live instances in static counters, so a reference test that resets the
 * counter can prove every object it made was freed. V turns small integers into pointer values so
 * that stored values can be compared as numbers.
 */
#include <korvane/KoDictionary.h>
#include <korvane/KoList.h>
#include "base/internal/SharedTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace korvane;

namespace {

// Keys in walking order as seen through each of the dictionary's walks.
std::vector<std::string> KeysByPosition(KoDictionary& d) {
    // Reads entries by index until RetrieveDAIDX returns null. A null before the real end would
    // cut the list short, and the comparison with the expected keys would show it.
    std::vector<std::string> out;
    for (long i = 0; KoDictionaryAssociation* a = d.RetrieveDAIDX(i); ++i)
        out.push_back(a->_get_pstrKey()->GetBuffer());
    return out;
}

std::vector<std::string> KeysByCursor(KoDictionary& d) {
    std::vector<std::string> out;
    d.GotoTop();
    // GotoTop places the cursor on the first entry. Next returns 0 once it moves past the last
    // entry, and the loop then stops on nullptr.
    for (KoDictionaryAssociation* a = d.RetrieveInternalContainer(); a; a = d.Next() ? d.RetrieveInternalContainer() : nullptr) {
        std::string k;
        // GetKeyString fills k and returns the text, so a numeric key comes out in decimal: key 42
        // gives "42".
        out.push_back(a->GetKeyString(k));
    }
    return out;
}

std::vector<std::string> KeysByWalk(KoDictionary& d) {
    std::vector<std::string> out;
    // This walk passes each association record rather than the value; the vector comes back
    // through the void* argument.
    d.ForEachInternalContainer(
        [](void* a, void* arg) {
            static_cast<std::vector<std::string>*>(arg)->push_back(
                static_cast<KoDictionaryAssociation*>(a)->_get_pstrKey()->GetBuffer());
        },
        &out);
    return out;
}

std::vector<std::string> KeysByList(KoDictionary& d) {
    std::string text;
    // Every key is followed by CR LF, so splitting on that pair gives an empty key as an empty
    // element: "Pump\r\n\r\n" gives {"Pump", ""}.
    d.StringKeyList(text);
    std::vector<std::string> out;
    std::size_t start = 0, end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    // If the text did not end in CR LF, a piece would remain after the last split and start would
    // stop short of the size.
    EXPECT_EQ(start, text.size()) << "every key ends with CR LF";
    return out;
}

void ExpectOrder(KoDictionary& d, const std::vector<std::string>& expected) {
    EXPECT_EQ(d.Length(), static_cast<long>(expected.size()));
    EXPECT_EQ(KeysByPosition(d), expected);
    EXPECT_EQ(KeysByCursor(d), expected);
    EXPECT_EQ(KeysByWalk(d), expected);
    EXPECT_EQ(KeysByList(d), expected);
    // The index one past the last key must read null, so positional value access ends where the
    // key walks end.
    EXPECT_EQ(d.RetrieveIDX(static_cast<long>(expected.size())), nullptr);
}

// alive is raised in the constructor and lowered in the destructor, so it counts Probes that still
// exist.
struct Probe : Createable {
    static int alive;
    int id;
    explicit Probe(int i = 0) : id(i) { ++alive; }
    ~Probe() override { --alive; }
};
int Probe::alive = 0;

// Createable reached through a virtual base: its address differs from the object's.
struct Named : virtual Createable {
    std::string name = "n";
};
// Holder inherits Createable virtually through Named, so a pointer to it and a pointer to its
// Createable part have different addresses.
struct Holder : Named {
    static int alive;
    Holder() { ++alive; }
    ~Holder() override { --alive; }
};
int Holder::alive = 0;

// Turns a number into a pointer value; V(3) compares equal to a stored V(3).
void* V(std::intptr_t n) { return reinterpret_cast<void*>(n); }

} // namespace

TEST(KoDictionary, InsertionOrderIsSharedByAllWalksAndSurvivesRemoval) {
    KoDictionary d(256);
    // "feed" and "Feed" differ only in case, "" is the empty key and "a b" holds a space; each is
    // a separate key and keeps its own place.
    const char* keys[] = {"Pump", "feed", "Feed", "", "a b", "P1"};
    for (std::intptr_t i = 0; i < 6; ++i)
        EXPECT_EQ(d.AddKeyString(keys[i], V(i + 1)), 1);
    ExpectOrder(d, {"Pump", "feed", "Feed", "", "a b", "P1"});

    // DetachKeyString returns the stored value, V(2), while DestroyKeyString reports 1; with a
    // null callback it only drops the entry.
    EXPECT_EQ(d.DetachKeyString("feed"), V(2));
    EXPECT_EQ(d.DestroyKeyString("", nullptr), 1);
    ExpectOrder(d, {"Pump", "Feed", "a b", "P1"});

    // Re-adding a removed key puts it at the end.
    EXPECT_EQ(d.AddKeyString("feed", V(9)), 1);
    ExpectOrder(d, {"Pump", "Feed", "a b", "P1", "feed"});
    // Index 4 is the fifth entry, the re-added "feed", so positional access follows the same order
    // as the key walks.
    EXPECT_EQ(d.RetrieveIDX(4), V(9));
}

TEST(KoDictionary, KeysCompareExactlyAndDuplicatesAreRefused) {
    KoDictionary d;
    ASSERT_EQ(d.AddKeyString("Flow", V(1)), 1);
    // Lookups match exactly: a case change, a trailing space and a prefix all miss.
    EXPECT_EQ(d.FindKeyString("flow"), nullptr);
    EXPECT_EQ(d.FindKeyString("Flow "), nullptr);
    EXPECT_EQ(d.FindKeyString("Flo"), nullptr);
    EXPECT_EQ(d.FindKeyString("Flow"), V(1));

    // a is preset to a non-null value so the test can see the refused add clear it to null.
    KoDictionaryAssociation* a = reinterpret_cast<KoDictionaryAssociation*>(V(1));
    EXPECT_EQ(d.AddKeyString("Flow", V(2), &a), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(d.FindKeyString("Flow"), V(1)) << "a refused add leaves the entry as it was";
    EXPECT_EQ(d.Length(), 1);

    // A null key is refused when adding and is never found or reported as existing.
    EXPECT_EQ(d.AddKeyString(nullptr, V(3)), 0);
    EXPECT_EQ(d.FindKeyString(nullptr), nullptr);
    EXPECT_EQ(d.ExistsKeyString(nullptr), 0);

    // A null value is stored and told apart from a missing key.
    EXPECT_EQ(d.AddKeyString("Empty", nullptr), 1);
    EXPECT_EQ(d.ExistsKeyString("Empty"), 1);
    EXPECT_EQ(d.ExistsKeyString("Missing"), 0);

    // Small numbers as values (dictionaries used as sets).
    EXPECT_EQ(d.AddKeyString("Seen", 1), 1);
    EXPECT_EQ(d.FindKeyString("Seen"), V(1));
}

TEST(KoDictionary, NumericKeysHoldPointersAndAreSeparateFromTextKeys) {
    KoDictionary d;
    int task1 = 0, task2 = 0;
    // The addresses of two locals serve as numeric keys.
    auto k1 = reinterpret_cast<std::intptr_t>(&task1);
    auto k2 = reinterpret_cast<std::intptr_t>(&task2);
    EXPECT_EQ(d.AddKeyNum(k1, V(10)), 1);
    EXPECT_EQ(d.AddKeyNum(k2, V(20)), 1);
    // Adding a key that is already held is refused, even with a new value.
    EXPECT_EQ(d.AddKeyNum(k1, V(30)), 0);
    EXPECT_EQ(d.AddKeyNum(-5, V(40)), 1);
    // -5 as a number and "-5" as text are separate entries.
    EXPECT_EQ(d.AddKeyString("-5", V(50)), 1) << "text and numeric keys do not collide";

    EXPECT_EQ(d.FindKeyNum(k1), V(10));
    EXPECT_EQ(d.FindKeyNum(-5), V(40));
    EXPECT_EQ(d.FindKeyString("-5"), V(50));
    EXPECT_EQ(d.ExistsKeyNum(12345), 0);

    KoDictionaryAssociation* a = nullptr;
    // FindKeyNum also fills its out parameter with the association record.
    EXPECT_EQ(d.FindKeyNum(-5, &a), V(40));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->IsNumericKey(), 1);
    EXPECT_EQ(a->_get_nKey(), -5);
    char buf[32];
    EXPECT_STREQ(a->GetKeyString(buf), "-5");

    EXPECT_EQ(d.DetachKeyNum(k2), V(20));
    EXPECT_EQ(d.FindKeyNum(k2), nullptr);
    EXPECT_EQ(d.DestroyKeyNum(k1, nullptr), 1);
    // A second destroy of the same key finds nothing and returns 0.
    EXPECT_EQ(d.DestroyKeyNum(k1, nullptr), 0);
    // Of the five entries, k1 and k2 are gone; the numeric -5 and the text "-5" remain.
    EXPECT_EQ(d.Length(), 2);
}

// Text keys are kept once per distinct text and shared among dictionaries; the last entry of a
// text gives it up. A numeric key's text is made only when asked for, and only once.
TEST(KoDictionary, TextKeysAreSharedAndNumericKeyTextsMadeOnDemand) {
    // ForgetRecent runs before the baseline count and again before the final count, so both counts
    // are taken in the same state.
    SharedTexts::ForgetRecent();
    const std::size_t before = SharedTexts::Count();
    {
        KoDictionary d1, d2;
        KoDictionaryAssociation *a1 = nullptr, *a2 = nullptr, *b = nullptr;
        ASSERT_EQ(d1.AddKeyString("shared key text", V(1), &a1), 1);
        ASSERT_EQ(d2.AddKeyString("shared key text", V(2), &a2), 1);
        ASSERT_EQ(d2.AddKeyString("other", V(3), &b), 1);
        EXPECT_EQ(d2.AddKeyString("shared key text", V(9)), 0) << "refused: the key is held";
        EXPECT_EQ(d2.FindKeyString("shared key text"), V(2));
        EXPECT_EQ(a1->_get_pstrKey(), a2->_get_pstrKey());
        EXPECT_NE(a1->_get_pstrKey(), b->_get_pstrKey());
        // There are only two distinct texts, "shared key text" and "other", so three text-keyed
        // entries add two to the count.
        EXPECT_EQ(SharedTexts::Count(), before + 2);
        EXPECT_EQ(d1.DestroyKeyString("shared key text", nullptr), 1);
        EXPECT_EQ(SharedTexts::Count(), before + 2) << "d2 still holds the text";
        EXPECT_STREQ(a2->_get_pstrKey()->GetBuffer(), "shared key text");
        EXPECT_EQ(d2.FindKeyString("shared key text"), V(2));

        // Numeric keys: every form of the key's text agrees, made or not.
        KoDictionaryAssociation* n = nullptr;
        // INTPTR_MIN has the longest decimal text, minus sign included (20 characters with 64-bit
        // pointers), so KeyLength is checked at its extreme.
        const std::intptr_t big = INTPTR_MIN;
        ASSERT_EQ(d1.AddKeyNum(big, V(4), &n), 1);
        std::string text;
        EXPECT_EQ(n->GetKeyString(text), std::to_string(big));
        EXPECT_EQ(n->KeyLength(), text.size());
        // Asking a numeric key for its text object gives the same text as GetKeyString, and a
        // second request returns the same pointer.
        const KoString* made = n->_get_pstrKey();
        EXPECT_EQ(made->str(), text);
        EXPECT_EQ(n->_get_pstrKey(), made) << "made once";
        EXPECT_EQ(SharedTexts::Count(), before + 2) << "numeric key texts are not shared";
    }
    SharedTexts::ForgetRecent();
    // Both dictionaries are gone by now, so every shared text they held has been given up.
    EXPECT_EQ(SharedTexts::Count(), before);
}

TEST(KoDictionary, StringKeyListFormatAndLength) {
    KoDictionary d;
    char buf[64] = "stale";
    // An empty dictionary reports 0 keys and overwrites the old buffer with an empty string.
    EXPECT_EQ(d.StringKeyList(buf), 0);
    EXPECT_STREQ(buf, "");
    // The length includes the terminating null, so it is 1 even with no keys.
    EXPECT_EQ(d.StringKeyListLength(), 1u);

    d.AddKeyString("Feed", V(1));
    d.AddKeyString("P1", V(2));
    d.AddKeyNum(7, V(3));
    EXPECT_EQ(d.StringKeyList(buf), 3);
    EXPECT_STREQ(buf, "Feed\r\nP1\r\n7\r\n");
    // "Feed\r\nP1\r\n7\r\n" is 13 characters, so the length with its terminator is 14.
    EXPECT_EQ(d.StringKeyListLength(), std::string("Feed\r\nP1\r\n7\r\n").size() + 1);
}

// Random adds and removals checked against a plain ordered model: order, positional access and
// lookups must agree after every step, across many compactions.
// Key ranges around the size where a dictionary starts to keep a key index (a few entries are
// compared along the slots), and well past it, so that the index is built, grown, thinned by
// removals and rebuilt after compaction.
TEST(KoDictionary, RandomOperationsMatchAnOrderedModel) {
    for (unsigned range : {12u, 300u}) {
        SCOPED_TRACE("keys from a range of " + std::to_string(range));
        KoDictionary d;
        std::vector<std::string> model;
        // A fixed seed repeats the same sequence of operations on every run.
        std::mt19937 rng(12345);
        for (int step = 0; step < 4000; ++step) {
            std::string key = "k" + std::to_string(rng() % range);
            auto it = std::find(model.begin(), model.end(), key);
            // Two steps in three add a key and one in three removes one.
            if (rng() % 3 != 0) {
                // The value comes from the key's hash with the low bit set, so it is never null
                // and can be worked out again at check time.
                short added = d.AddKeyString(key.c_str(), V(static_cast<std::intptr_t>(std::hash<std::string>()(key) | 1)));
                EXPECT_EQ(added, it == model.end() ? 1 : 0);
                if (it == model.end())
                    model.push_back(key);
            } else {
                EXPECT_EQ(d.DestroyKeyString(key.c_str(), nullptr), it == model.end() ? 0 : 1);
                if (it != model.end())
                    model.erase(it);
            }
            // The full walk and lookup checks run every 97 steps, starting with step 0; the
            // positional check below runs on every step.
            if (step % 97 == 0) {
                ASSERT_EQ(KeysByPosition(d), model) << "step " << step;
                ASSERT_EQ(KeysByCursor(d), model) << "step " << step;
                for (const std::string& k : model)
                    ASSERT_EQ(d.FindKeyString(k.c_str()), V(static_cast<std::intptr_t>(std::hash<std::string>()(k) | 1))) << k;
            }
            if (!model.empty()) {
                // A random position is checked against the model after each step, so RetrieveDAIDX
                // must stay in order through compactions.
                long i = static_cast<long>(rng() % model.size());
                KoDictionaryAssociation* a = d.RetrieveDAIDX(i);
                ASSERT_NE(a, nullptr);
                ASSERT_EQ(std::string(a->_get_pstrKey()->GetBuffer()), model[static_cast<std::size_t>(i)]);
            }
        }
        ExpectOrder(d, model);
    }
}

// Numbers that are addresses (aligned, close together) as keys of a large dictionary, beside text
// keys that read like the same numbers.
TEST(KoDictionary, ManyAlignedNumericKeysStayApartFromTextKeys) {
    KoDictionary d;
    // Every second element of a static array gives keys 16 bytes apart; the decimal text of each
    // address is also added as a text key.
    static std::uint64_t block[4096];
    for (std::size_t i = 0; i < 4096; i += 2) {
        const auto key = reinterpret_cast<std::intptr_t>(&block[i]);
        ASSERT_EQ(d.AddKeyNum(key, V(static_cast<std::intptr_t>(i + 1))), 1);
        ASSERT_EQ(d.AddKeyString(std::to_string(key).c_str(), V(static_cast<std::intptr_t>(i + 2))), 1);
    }
    // Only keys at multiples of 4 are destroyed, so the numeric keys that remain are interleaved
    // with those removed.
    for (std::size_t i = 0; i < 4096; i += 4)
        ASSERT_EQ(d.DestroyKeyNum(reinterpret_cast<std::intptr_t>(&block[i]), nullptr), 1);
    for (std::size_t i = 0; i < 4096; i += 2) {
        const auto key = reinterpret_cast<std::intptr_t>(&block[i]);
        EXPECT_EQ(d.FindKeyNum(key), i % 4 ? V(static_cast<std::intptr_t>(i + 1)) : nullptr) << i;
        EXPECT_EQ(d.FindKeyString(std::to_string(key).c_str()), V(static_cast<std::intptr_t>(i + 2))) << i;
    }
    // 2048 text keys stay, plus half of the 2048 numeric keys.
    EXPECT_EQ(d.Length(), 2048 + 1024);
}

TEST(KoDictionary, CursorAfterRemovingTheCurrentEntry) {
    KoDictionary d;
    for (std::intptr_t i = 1; i <= 5; ++i)
        d.AddKeyString(("k" + std::to_string(i)).c_str(), V(i));
    d.GotoTop();
    // After GotoTop and one Next, the cursor is on k2.
    ASSERT_EQ(d.Next(), 1);
    EXPECT_EQ(d.Retrieve(), V(2));
    d.DestroyKeyString("k2", nullptr);
    // Once the current entry is removed, reads give null until the cursor moves on.
    EXPECT_EQ(d.Retrieve(), nullptr);
    EXPECT_EQ(d.RetrieveInternalContainer(), nullptr);
    d.DetachKeyString("k4");   // an entry ahead of the cursor
    // Next moves from the removed k2 to k3 without skipping it.
    ASSERT_EQ(d.Next(), 1);
    EXPECT_EQ(d.Retrieve(), V(3));
    ASSERT_EQ(d.Next(), 1);
    // k4 was removed ahead of the cursor, so Next goes from k3 straight to k5.
    EXPECT_EQ(d.Retrieve(), V(5));
    EXPECT_EQ(d.Next(), 0);
    EXPECT_EQ(d.Retrieve(), nullptr);
    d.AddKeyString("late", V(6));
    // Once past the end, the cursor does not reach entries added later.
    EXPECT_EQ(d.Retrieve(), nullptr) << "past the end stays past the end";
    EXPECT_EQ(d.Next(), 0);
}

// Removing every entry during a cursor walk forces compactions under the cursor.
TEST(KoDictionary, CursorWalkThatRemovesEveryEntryVisitsEachOnce) {
    KoDictionary d;
    const int n = 500;
    // Each value is its key plus 1, so key 0 maps to V(1) and no value is null.
    for (std::intptr_t i = 0; i < n; ++i)
        d.AddKeyNum(i, V(i + 1));
    std::vector<std::intptr_t> seen;
    d.GotoTop();
    for (KoDictionaryAssociation* a = d.RetrieveInternalContainer(); a;) {
        std::intptr_t k = a->_get_nKey();
        seen.push_back(k);
        // Multiples of 5 are kept and every other key is detached while it is the current entry;
        // Next must still move to the next key in order.
        if (k % 5 != 0) {
            EXPECT_EQ(d.DetachKeyNum(k), V(k + 1));
        }
        a = d.Next() ? d.RetrieveInternalContainer() : nullptr;
    }
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(n));
    for (std::intptr_t i = 0; i < n; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    // The 100 multiples of 5 remain.
    EXPECT_EQ(d.Length(), n / 5);
    // Index 1 holds key 5, so its value is V(6).
    EXPECT_EQ(d.RetrieveIDX(1), V(6));
}

TEST(KoDictionary, ForEachToleratesRemovalByTheCallback) {
    struct Ctx {
        KoDictionary* d;
        std::vector<std::intptr_t> seen;
    };
    KoDictionary d;
    for (std::intptr_t i = 1; i <= 100; ++i)
        d.AddKeyNum(i, V(i));

    // Each callback removes the entry it is given and the one after it.
    Ctx ctx{&d, {}};
    // Each callback removes its own entry and the next, so only odd keys are visited; key 99
    // removes 100 and the walk ends after 50 calls.
    d.ForEach(
        [](void* v, void* arg) {
            auto* c = static_cast<Ctx*>(arg);
            auto k = reinterpret_cast<std::intptr_t>(v);
            c->seen.push_back(k);
            EXPECT_EQ(c->d->DestroyKeyNum(k, nullptr), 1);
            c->d->DetachKeyNum(k + 1);
        },
        &ctx);
    ASSERT_EQ(ctx.seen.size(), 50u);
    for (std::size_t i = 0; i < ctx.seen.size(); ++i)
        EXPECT_EQ(ctx.seen[i], static_cast<std::intptr_t>(2 * i + 1));
    EXPECT_EQ(d.Length(), 0);

    // A callback that empties the dictionary ends the walk; a later add is walked normally.
    for (std::intptr_t i = 1; i <= 10; ++i)
        d.AddKeyNum(i, V(i));
    ctx.seen.clear();
    d.ForEach(
        [](void* v, void* arg) {
            auto* c = static_cast<Ctx*>(arg);
            c->seen.push_back(reinterpret_cast<std::intptr_t>(v));
            // Emptying the dictionary inside the callback stops the walk after the first call.
            c->d->DetachAll();
        },
        &ctx);
    EXPECT_EQ(ctx.seen, std::vector<std::intptr_t>{1});
    EXPECT_EQ(d.Length(), 0);
    d.AddKeyString("again", V(3));
    EXPECT_EQ(KeysByWalk(d), std::vector<std::string>{"again"});

    // Association records stay readable for the callback that removed their entry.
    d.ForEachInternalContainer(
        [](void* a, void* arg) {
            auto* assoc = static_cast<KoDictionaryAssociation*>(a);
            // The record's key and value are read after the callback has destroyed its entry.
            static_cast<KoDictionary*>(arg)->DestroyKeyString(assoc->_get_pstrKey()->GetBuffer(), nullptr);
            EXPECT_STREQ(assoc->_get_pstrKey()->GetBuffer(), "again");
            EXPECT_EQ(assoc->GetValue(), V(3));
        },
        &d);
    EXPECT_EQ(d.Length(), 0);
}

TEST(KoDictionary, FirstThatAndDestroyCallbacks) {
    KoDictionary d;
    for (std::intptr_t i = 1; i <= 6; ++i)
        d.AddKeyNum(i * 10, V(i));
    // Keys 10 to 60 hold values 1 to 6; the test looks at the value's parity.
    KoCondFn even = [](void* v, void*) { return static_cast<int>(reinterpret_cast<std::intptr_t>(v) % 2 == 0); };
    EXPECT_EQ(d.FirstThat(even, nullptr), V(2));
    // The same test passed as an untyped pointer gives the same result.
    EXPECT_EQ(d.FirstThat(reinterpret_cast<void*>(even), nullptr), V(2));
    KoCondFn none = [](void*, void*) { return 0; };
    EXPECT_EQ(d.FirstThat(none, nullptr), nullptr);

    static std::vector<std::intptr_t> destroyed;
    destroyed.clear();
    KoDestroyFn record = [](void* v) { destroyed.push_back(reinterpret_cast<std::intptr_t>(v)); };
    // Destroy finds the entry by value and calls the callback; a second call finds nothing.
    EXPECT_EQ(d.Destroy(V(3), record), 1);
    EXPECT_EQ(d.Destroy(V(3), record), 0);
    d.DestroyAll(record);
    // 3 was destroyed on its own first, and DestroyAll then visits the rest in insertion order.
    EXPECT_EQ(destroyed, (std::vector<std::intptr_t>{3, 1, 2, 4, 5, 6}));
    EXPECT_EQ(d.Length(), 0);
    d.GotoTop();
    // After DestroyAll, the cursor has nothing to read.
    EXPECT_EQ(d.Retrieve(), nullptr);
}

TEST(CrDictionary, ReferencesBalanceOnEveryPath) {
    Probe::alive = 0;
    {
        Ref<Probe> a(new Probe(1)), b(new Probe(2)), c(new Probe(3)), e(new Probe(5));
        Probe* d = new Probe(4);   // held by the dictionary alone
        CrDictionary dict;
        EXPECT_EQ(dict.AddKeyString("a", a.get()), 1);
        EXPECT_EQ(dict.AddKeyString("b", b.get()), 1);
        EXPECT_EQ(dict.AddKeyNum(3, c.get()), 1);
        EXPECT_EQ(dict.AddKeyString("d", d), 1);
        // a is held by its Ref and by the dictionary.
        EXPECT_EQ(a->_get_nRefCount(), 2);
        // d is in no Ref, so the dictionary holds its only reference.
        EXPECT_EQ(d->_get_nRefCount(), 1);

        EXPECT_EQ(dict.AddKeyString("a", e.get()), 0);
        // The refused add leaves e with only its Ref's reference.
        EXPECT_EQ(e->_get_nRefCount(), 1) << "a refused add takes no reference";

        // Detach hands the reference to the caller.
        void* got = dict.DetachKeyString("b");
        EXPECT_EQ(got, b.get());
        EXPECT_EQ(b->_get_nRefCount(), 2);
        // The caller now owns the reference that Detach handed back and must release it.
        static_cast<Probe*>(got)->Release();

        // Destroy calls the callback while the object is alive, then releases.
        static int seenId;
        seenId = 0;
        EXPECT_EQ(dict.DestroyKeyString("d", [](void* p) { seenId = static_cast<Probe*>(p)->id; }), 1);
        EXPECT_EQ(seenId, 4);
        // Five Probes were made; d went with its entry, so four remain.
        EXPECT_EQ(Probe::alive, 4) << "the dictionary held the last reference to d";

        EXPECT_EQ(dict.DestroyKeyNum(3, nullptr), 1);
        EXPECT_EQ(c->_get_nRefCount(), 1);

        dict.AddKeyString("c", c.get());
        dict.AddKeyString("e", e.get());
        // RemoveAll gives back the dictionary's reference for every entry, which returns each
        // count to 1.
        dict.RemoveAll();
        EXPECT_EQ(c->_get_nRefCount(), 1);
        EXPECT_EQ(e->_get_nRefCount(), 1);
        EXPECT_EQ(a->_get_nRefCount(), 1);

        dict.AddKeyString("a", a.get());
        // Add with no key stores the object under its Createable address as a numeric key.
        dict.Add(static_cast<Createable*>(e.get()));   // untyped path: keyed by address
        EXPECT_EQ(e->_get_nRefCount(), 2);
        EXPECT_EQ(dict.FindKeyNum(reinterpret_cast<std::intptr_t>(static_cast<Createable*>(e.get()))), e.get());
    }   // the dictionary goes first and gives back its references, then the Refs
    EXPECT_EQ(Probe::alive, 0);
}

TEST(CrDictionary, TypedAddReachesTheCreateablePartThroughAVirtualBase) {
    Holder::alive = 0;
    {
        CrDictionary dict;
        auto* h = new Holder;
        // The addresses must differ, or the test would not exercise the virtual base.
        ASSERT_NE(static_cast<void*>(h), static_cast<void*>(static_cast<Createable*>(h)));
        EXPECT_EQ(dict.AddKeyString("h", h), 1);
        // Only the dictionary holds h, so the count is 1.
        EXPECT_EQ(h->_get_nRefCount(), 1);
        EXPECT_EQ(dict.FindKeyString("h"), static_cast<void*>(h)) << "the value is the pointer given";
        // RetrieveIDX gives back the Holder address, which can be read as a Holder.
        EXPECT_EQ(static_cast<Holder*>(dict.RetrieveIDX(0))->name, "n");

        CrList list;
        // Copying into a CrList takes one more reference per entry, so h's count rises to 2.
        list.CopyFrom(dict);
        EXPECT_EQ(h->_get_nRefCount(), 2);
        EXPECT_EQ(list.RetrieveIDX(0), static_cast<void*>(h));
    }
    EXPECT_EQ(Holder::alive, 0);
}

TEST(KoDictionary, CopyFromKeepsOrderAndKeys) {
    KoDictionary src;
    src.AddKeyString("x", V(1));
    src.AddKeyNum(42, V(2));
    src.AddKeyString("y", V(3));

    KoDictionary dst;
    dst.AddKeyString("old", V(9));
    // CopyFrom replaces the target's contents, so "old" is gone afterwards.
    EXPECT_EQ(dst.CopyFrom(src), 1);
    ExpectOrder(dst, {"x", "42", "y"});
    EXPECT_EQ(dst.FindKeyNum(42), V(2));
    EXPECT_EQ(dst.FindKeyString("old"), nullptr);

    KoList list;
    // A list copies only the values, in the dictionary's order.
    EXPECT_EQ(list.CopyFrom(&src), 1);
    ASSERT_EQ(list.Length(), 3);
    EXPECT_EQ(list.RetrieveIDX(0), V(1));
    EXPECT_EQ(list.RetrieveIDX(2), V(3));

    // Copying a dictionary onto itself succeeds and keeps all three entries.
    EXPECT_EQ(dst.CopyFrom(dst), 1);
    EXPECT_EQ(dst.Length(), 3);
    // A null source is refused.
    EXPECT_EQ(dst.CopyFrom(nullptr), 0);
}
