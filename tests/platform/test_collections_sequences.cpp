/*
 * Tests the list, stack, queue and tree collections and their typed and reference-counting
 * wrappers. ByPosition, ByCursor and ByWalk read any KoCollection in three ways, and ExpectOrder
 * requires them to agree with each other, with Length and with an expected list; a stack reads
 * from the top down. V and N convert between integers and pointers, so expected orders are written
 * as plain numbers. Probe and Evt count instances or carry ids, so the reference tests can check
 * that every object is freed and that typed containers return the object's own address. Many tests
 * remove or add entries inside ForEach, VisitAll or a cursor walk and check which entries the walk
 * still reaches.
 */
#include <korvane/KoList.h>
#include <korvane/KoQueue.h>
#include <korvane/KoStack.h>
#include <korvane/TypedCollections.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace korvane;

namespace {

// V and N convert both ways between integers and pointers, so V(5) read back through N gives 5.
void* V(std::intptr_t n) { return reinterpret_cast<void*>(n); }
std::intptr_t N(void* p) { return reinterpret_cast<std::intptr_t>(p); }

std::vector<std::intptr_t> ByPosition(KoCollection& c) {
    std::vector<std::intptr_t> out;
    // Reading stops at the first null; since Add refuses null, a null marks the end.
    for (long i = 0; void* e = c.RetrieveIDX(i); ++i)
        out.push_back(N(e));
    return out;
}

std::vector<std::intptr_t> ByCursor(KoCollection& c) {
    std::vector<std::intptr_t> out;
    c.GotoTop();
    for (void* e = c.Retrieve(); e; e = c.Next() ? c.Retrieve() : nullptr)
        out.push_back(N(e));
    return out;
}

std::vector<std::intptr_t> ByWalk(KoCollection& c) {
    std::vector<std::intptr_t> out;
    c.ForEach([](void* e, void* arg) { static_cast<std::vector<std::intptr_t>*>(arg)->push_back(N(e)); }, &out);
    return out;
}

// This works for any KoCollection; for a KoStack the expected list runs from the top down.
void ExpectOrder(KoCollection& c, const std::vector<std::intptr_t>& expected) {
    EXPECT_EQ(c.Length(), static_cast<long>(expected.size()));
    EXPECT_EQ(ByPosition(c), expected);
    EXPECT_EQ(ByCursor(c), expected);
    EXPECT_EQ(ByWalk(c), expected);
}

struct Probe : Createable {
    static int alive;
    std::string name;
    explicit Probe(const char* n = "") : name(n) { ++alive; }
    ~Probe() override { --alive; }
};
int Probe::alive = 0;

} // namespace

TEST(KoList, AddInternAndMembership) {
    KoList l;
    EXPECT_EQ(l.Add(V(1)), 1);
    EXPECT_EQ(l.Add(V(2)), 1);
    // Add appends even when the element is already held; Intern adds only when it is absent.
    EXPECT_EQ(l.Add(V(1)), 1) << "Add appends even when held";
    EXPECT_EQ(l.Intern(V(2)), 0);
    EXPECT_EQ(l.Intern(V(3)), 1);
    // Both Add and Intern refuse null and add nothing.
    EXPECT_EQ(l.Add(nullptr), 0);
    EXPECT_EQ(l.Intern(nullptr), 0);
    ExpectOrder(l, {1, 2, 1, 3});

    // FindBucket returns the element itself when held and null otherwise.
    EXPECT_EQ(l.FindBucket(V(3)), V(3));
    EXPECT_EQ(l.FindBucket(V(4)), nullptr);
    // IndexOf gives the first position of the element.
    EXPECT_EQ(l.IndexOf(V(3)), 3);

    // Detach removes the first entry of a duplicated element; membership follows the count.
    EXPECT_EQ(l.Detach(V(1)), V(1));
    ExpectOrder(l, {2, 1, 3});
    EXPECT_EQ(l.FindBucket(V(1)), V(1));
    EXPECT_EQ(l.IndexOf(V(1)), 1);
    EXPECT_EQ(l.Detach(V(1)), V(1));
    EXPECT_EQ(l.FindBucket(V(1)), nullptr);
    // Once both copies are gone, Detach finds nothing and returns null.
    EXPECT_EQ(l.Detach(V(1)), nullptr);
    EXPECT_EQ(l.Intern(V(1)), 1);
    ExpectOrder(l, {2, 3, 1});

    EXPECT_EQ(l.DetachIDX(1), V(3));
    // Indexes past the end and negative indexes give null.
    EXPECT_EQ(l.DetachIDX(5), nullptr);
    EXPECT_EQ(l.RetrieveIDX(-1), nullptr);
    ExpectOrder(l, {2, 1});
}

// Random operations checked against a std::vector model, across many compactions.
TEST(KoList, RandomOperationsMatchAVectorModel) {
    KoList l;
    std::vector<std::intptr_t> model;
    std::mt19937 rng(777);
    for (int step = 0; step < 6000; ++step) {
        // Values run from 1 to 200, so none is null.
        std::intptr_t v = 1 + static_cast<std::intptr_t>(rng() % 200);
        // Cases 0 and 1 add, 2 interns, 3 detaches by value and the default case detaches by
        // index.
        switch (rng() % 5) {
        case 0:
        case 1:
            l.Add(V(v));
            model.push_back(v);
            break;
        case 2: {
            bool held = std::find(model.begin(), model.end(), v) != model.end();
            EXPECT_EQ(l.Intern(V(v)), held ? 0 : 1);
            if (!held)
                model.push_back(v);
            break;
        }
        case 3: {
            auto it = std::find(model.begin(), model.end(), v);
            EXPECT_EQ(l.Detach(V(v)), it == model.end() ? nullptr : V(v));
            if (it != model.end())
                model.erase(it);
            break;
        }
        default:
            if (!model.empty()) {
                long i = static_cast<long>(rng() % model.size());
                EXPECT_EQ(l.DetachIDX(i), V(model[static_cast<std::size_t>(i)]));
                model.erase(model.begin() + i);
            }
        }
        ASSERT_EQ(l.Length(), static_cast<long>(model.size()));
        if (!model.empty()) {
            std::size_t i = rng() % model.size();
            ASSERT_EQ(l.RetrieveIDX(static_cast<long>(i)), V(model[i])) << "step " << step;
            // IndexOf must give the first position of the value in the model: for the model
            // {4,7,4}, IndexOf(4) is 0.
            auto first = std::find(model.begin(), model.end(), model[i]) - model.begin();
            ASSERT_EQ(l.IndexOf(V(model[i])), first) << "step " << step;
        }
        if (step % 211 == 0) {
            ASSERT_EQ(ByCursor(l), model) << "step " << step;
        }
    }
    ExpectOrder(l, model);
}

TEST(KoList, RemovalDuringWalks) {
    struct Ctx {
        KoList* l;
        std::vector<std::intptr_t> seen;
    };
    KoList l;
    for (std::intptr_t i = 1; i <= 80; ++i)
        l.Add(V(i));

    // The callback removes its own element and the next one; added elements are not visited.
    Ctx ctx{&l, {}};
    // Each callback destroys its element, detaches the next and appends 1000 plus its value.
    // Visits run 1, 3, ..., 79, and the appended elements are never visited.
    l.ForEach(
        [](void* e, void* arg) {
            auto* c = static_cast<Ctx*>(arg);
            c->seen.push_back(N(e));
            EXPECT_EQ(c->l->Destroy(e, nullptr), 1);
            c->l->Detach(V(N(e) + 1));
            c->l->Add(V(1000 + N(e)));
        },
        &ctx);
    ASSERT_EQ(ctx.seen.size(), 40u);
    EXPECT_EQ(ctx.seen.back(), 79);
    EXPECT_EQ(l.Length(), 40);
    // All 80 originals are gone; the 40 appended elements remain, with 1001 first.
    EXPECT_EQ(l.RetrieveIDX(0), V(1001));

    // A cursor walk that removes the current entry moves on to the next survivor.
    l.DetachAll();
    for (std::intptr_t i = 1; i <= 6; ++i)
        l.Add(V(i));
    l.GotoTop();
    l.Next();
    EXPECT_EQ(l.Detach(V(2)), V(2));
    // After the current element 2 is removed, reads give null until Next.
    EXPECT_EQ(l.Retrieve(), nullptr);
    EXPECT_EQ(l.Next(), 1);
    EXPECT_EQ(l.Retrieve(), V(3));
    l.Add(V(7));
    std::vector<std::intptr_t> rest;
    while (l.Next())
        rest.push_back(N(l.Retrieve()));
    // 7 was appended after the cursor had started, yet the cursor still reaches it.
    EXPECT_EQ(rest, (std::vector<std::intptr_t>{4, 5, 6, 7})) << "entries appended during a cursor walk are reached";

    // FirstThat may remove what it tests.
    KoCondFn takeEven = [](void* e, void* arg) {
        if (N(e) % 2)
            return 0;
        static_cast<KoList*>(arg)->Detach(e);
        return 1;
    };
    EXPECT_EQ(l.FirstThat(takeEven, &l), V(4));
    ExpectOrder(l, {1, 3, 5, 6, 7});
}

TEST(KoList, SortIsStableAndMovesTheCursorToTheTop) {
    struct Rec {
        std::string key;
        int seq;
    };
    // Keys repeat so that stability can be seen through seq; "B" sorts before the lowercase keys
    // in byte order.
    std::vector<Rec> recs = {{"b", 0}, {"a", 1}, {"c", 2}, {"a", 3}, {"B", 4}, {"b", 5}};
    KoList l;
    for (Rec& r : recs)
        l.Add(&r);
    // The removed "c" record must not return through the sort.
    l.Detach(&recs[2]);   // a removed entry must not come back through the sort
    KoCompareFn byKey = [](void* a, void* b) {
        return static_cast<Rec*>(a)->key.compare(static_cast<Rec*>(b)->key);
    };
    l.GotoTop();
    l.Next();
    l.Next();
    // The cursor was moved on before the sort; after the sort, reading starts with Retrieve at the
    // top.
    ASSERT_EQ(l.Sort(byKey), 1);
    std::vector<int> order;
    for (void* e = l.Retrieve(); e; e = l.Next() ? l.Retrieve() : nullptr)
        order.push_back(static_cast<Rec*>(e)->seq);
    // B(4) comes first, then a(1) before a(3) and b(0) before b(5), each tie kept in insertion
    // order.
    EXPECT_EQ(order, (std::vector<int>{4, 1, 3, 0, 5}));
    EXPECT_EQ(l.IndexOf(&recs[0]), 3);

    // Not allowed from inside a walk of the same list.
    struct Ctx {
        KoList* l;
        KoCompareFn cmp;
        short result;
    } ctx{&l, byKey, 9};
    // result starts at 9 so that the 0 returned by the refused Sort can be seen.
    l.ForEach([](void*, void* arg) { auto* c = static_cast<Ctx*>(arg); c->result = c->l->Sort(c->cmp); }, &ctx);
    EXPECT_EQ(ctx.result, 0);
    // A null comparator is refused.
    EXPECT_EQ(l.Sort(nullptr), 0);
}

TEST(CrList, ReferencesBalanceOnEveryPath) {
    Probe::alive = 0;
    {
        Ref<Probe> a(new Probe("a")), b(new Probe("b"));
        CrList l;
        EXPECT_EQ(l.Add(a.get()), 1);
        EXPECT_EQ(l.Intern(a.get()), 0);
        // a is held by its Ref and by the list, once.
        EXPECT_EQ(a->_get_nRefCount(), 2) << "an Intern that adds nothing takes no reference";
        EXPECT_EQ(l.Intern(b.get()), 1);
        // The new Probe is in no Ref, so the list holds its only reference.
        l.Add(new Probe("owned"));   // only the list holds it
        EXPECT_EQ(Probe::alive, 3);

        void* got = l.Detach(b.get());
        EXPECT_EQ(b->_get_nRefCount(), 2) << "Detach hands the reference to the caller";
        static_cast<Probe*>(got)->Release();

        // After b is detached the list is {a, owned}, so index 1 destroys "owned" and frees it.
        EXPECT_EQ(l.DestroyIDX(1, nullptr), 1);
        EXPECT_EQ(Probe::alive, 2) << "the last reference went with the entry";

        KoList plain;
        plain.Add(b.get());
        plain.Add(a.get());
        // CopyFrom replaces the contents with {b, a}, each taking a list reference, so both counts
        // are 2.
        EXPECT_EQ(l.CopyFrom(plain), 1);
        EXPECT_EQ(a->_get_nRefCount(), 2);
        EXPECT_EQ(b->_get_nRefCount(), 2);
        ExpectOrder(l, {N(b.get()), N(a.get())});

        l.DestroyAll(nullptr);
        EXPECT_EQ(a->_get_nRefCount(), 1);
        l.Add(a.get());
        l.Add(a.get());
        // Each Add takes its own reference, even for a duplicate: Ref plus two list entries make
        // 3.
        EXPECT_EQ(a->_get_nRefCount(), 3);
        l.RemoveAll();
        EXPECT_EQ(a->_get_nRefCount(), 1);
        l.Add(b.get());
        // These are left for the list's destructor to release.
        l.Add(new Probe("last"));
    }
    EXPECT_EQ(Probe::alive, 0);
}

TEST(CrList, CopyFromKeepsAliveWhatOnlyTheTargetHeld) {
    Probe::alive = 0;
    {
        CrList target;
        auto* p = new Probe("only");
        target.Add(p);
        KoList source;
        source.Add(p);
        // The source holds p without a reference; copying must not free p when the target drops
        // its old entry, so p ends with one reference.
        EXPECT_EQ(target.CopyFrom(source), 1);
        EXPECT_EQ(Probe::alive, 1);
        EXPECT_EQ(p->_get_nRefCount(), 1);
        EXPECT_EQ(static_cast<Probe*>(target.RetrieveIDX(0))->name, "only");
    }
    EXPECT_EQ(Probe::alive, 0);
}

TEST(KoStack, CapacityOrderAndPositionsFromTheTop) {
    // The capacity is 3 elements.
    KoStack s(3);
    EXPECT_EQ(s.Top(), nullptr);
    EXPECT_EQ(s.Pop(), nullptr);
    EXPECT_EQ(s.Push(V(1)), 1);
    EXPECT_EQ(s.Push(V(2)), 1);
    // Null is refused and does not use a slot.
    EXPECT_EQ(s.Push(nullptr), 0);
    EXPECT_EQ(s.Push(V(3)), 1);
    EXPECT_EQ(s.Push(V(4)), 0) << "full";
    EXPECT_EQ(s.IsFull(), 1);
    ExpectOrder(s, {3, 2, 1});
    // Peek counts from the top, so Peek(0) is the top and Peek(3) is out of range.
    EXPECT_EQ(s.Peek(0), V(3));
    EXPECT_EQ(s.Peek(2), V(1));
    EXPECT_EQ(s.Peek(3), nullptr);
    EXPECT_EQ(s.Pop(), V(3));
    EXPECT_EQ(s.Top(), V(2));
    EXPECT_EQ(s.Size(), 2);

    KoStack big(256);
    // A capacity of 256 accepts exactly 256 pushes.
    for (std::intptr_t i = 1; i <= 256; ++i)
        ASSERT_EQ(big.Push(V(i)), 1);
    EXPECT_EQ(big.Push(V(257)), 0);

    KoStack copy(10);
    EXPECT_EQ(copy.CopyFrom(s), 1);
    // The copy keeps the top-first order of {2, 1}.
    ExpectOrder(copy, {2, 1});
}

TEST(KoStack, RemovalDuringWalks) {
    KoStack s(16);
    for (std::intptr_t i = 1; i <= 6; ++i)
        s.Push(V(i));

    // Walk top to bottom; each callback pops (its own element) or removes the one below it.
    struct Ctx {
        KoStack* s;
        std::vector<std::intptr_t> seen;
    } ctx{&s, {}};
    // Walking down from 6: 6 pops itself, 5 detaches 4 below it, and 3 pushes 9 on top, which is
    // never visited.
    s.ForEach(
        [](void* e, void* arg) {
            auto* c = static_cast<Ctx*>(arg);
            c->seen.push_back(N(e));
            if (N(e) == 6) {
                EXPECT_EQ(c->s->Pop(), e);
            }
            if (N(e) == 5)
                c->s->Detach(V(4));
            if (N(e) == 3)
                c->s->Push(V(9));
        },
        &ctx);
    EXPECT_EQ(ctx.seen, (std::vector<std::intptr_t>{6, 5, 3, 2, 1}));
    ExpectOrder(s, {9, 5, 3, 2, 1});

    // Cursor: removing the current entry, then moving on.
    s.GotoTop();
    s.Next();
    // The top is now 9, so after GotoTop and one Next the cursor is on 5.
    EXPECT_EQ(s.Retrieve(), V(5));
    s.Detach(V(5));
    EXPECT_EQ(s.Retrieve(), nullptr);
    EXPECT_EQ(s.Next(), 1);
    EXPECT_EQ(s.Retrieve(), V(3));
    // Popping 9 above the cursor leaves the cursor on 3.
    s.Pop();   // above the cursor
    EXPECT_EQ(s.Retrieve(), V(3));
    EXPECT_EQ(s.Next(), 1);
    EXPECT_EQ(s.Next(), 1);
    EXPECT_EQ(s.Retrieve(), V(1));
    EXPECT_EQ(s.Next(), 0);
    EXPECT_EQ(s.Retrieve(), nullptr);

    static std::vector<std::intptr_t> destroyed;
    destroyed.clear();
    s.DestroyAll([](void* e) { destroyed.push_back(N(e)); });
    // DestroyAll runs from top to bottom over the remaining 3, 2, 1.
    EXPECT_EQ(destroyed, (std::vector<std::intptr_t>{3, 2, 1}));
    EXPECT_EQ(s.Size(), 0);
}

TEST(KoQueue, FirstInFirstOutWithMembership) {
    KoQueue q;
    EXPECT_EQ(q.DetachTop(), nullptr);
    EXPECT_EQ(q.Top(), nullptr);
    q.Add(V(1));
    q.Add(V(2));
    // The same element can be queued twice, and membership lasts until both copies are taken off.
    q.Add(V(1));   // queued twice
    EXPECT_EQ(q.Find(V(1)), V(1));
    EXPECT_EQ(q.Find(V(3)), nullptr);
    EXPECT_EQ(q.Top(), V(1));
    EXPECT_EQ(q.DetachTop(), V(1));
    EXPECT_EQ(q.Find(V(1)), V(1)) << "still queued once";
    EXPECT_EQ(q.DetachTop(), V(2));
    EXPECT_EQ(q.DetachTop(), V(1));
    EXPECT_EQ(q.Find(V(1)), nullptr);
    EXPECT_EQ(q.DetachTop(), nullptr);

    // A long run of take-front and put-back (an event pausing and requeuing) keeps the order.
    for (std::intptr_t i = 1; i <= 50; ++i)
        q.Add(V(i));
    for (int round = 0; round < 1000; ++round) {
        void* e = q.DetachTop();
        // The 50 entries rotate, so round r takes 1 + r % 50; round 50 gives 1 again.
        ASSERT_EQ(e, V(1 + round % 50));
        q.Add(e);
    }
    EXPECT_EQ(q.Length(), 50);
    // 1000 rounds are 20 full turns, so the order is back to where it started.
    EXPECT_EQ(q.RetrieveIDX(0), V(1));
    EXPECT_EQ(q.RetrieveIDX(49), V(50));

    KoTree t;
    t.Add(V(5));
    // The tree is checked for add, find and destroy by value.
    EXPECT_EQ(t.Find(V(5)), V(5));
    EXPECT_EQ(t.Destroy(V(5), nullptr), 1);
    EXPECT_EQ(t.Find(V(5)), nullptr);
}

namespace {
// Like the engine's events: a class whose counted base is virtual, so that its address and that
// of its Createable part differ.
struct Named {
    virtual ~Named() = default;
    int id = 0;
};
// Evt inherits Createable virtually, as Holder does in the dictionary tests, so an Evt and its
// Createable part have different addresses.
struct Evt : Named, virtual Createable {
    explicit Evt(int i) { id = i; }
};
} // namespace

TEST(TypedCollections, ListQueueAndStackKeepTheObjectsAddresses) {
    Ref<Evt> a(new Evt(1)), b(new Evt(2)), c(new Evt(3));
    {
        TList<Evt> list;   // holds one reference to each distinct element
        EXPECT_EQ(list.Intern(a.get()), 1);
        EXPECT_EQ(list.Intern(b.get()), 1);
        EXPECT_EQ(list.Intern(a.get()), 0);
        EXPECT_EQ(list.Length(), 2);
        // a is held by its Ref and by the list, once, despite two Intern calls.
        EXPECT_EQ(a->_get_nRefCount(), 2);
        EXPECT_EQ(list.Contains(b.get()), 1);
        EXPECT_EQ(list.Contains(c.get()), 0);
        std::vector<int> ids;
        // VisitAll passes typed pointers in insertion order.
        list.VisitAll([&ids](Evt* e) { ids.push_back(e->id); });
        EXPECT_EQ(ids, (std::vector<int>{1, 2}));
        EXPECT_EQ(list.Remove(b.get()), 1);
        EXPECT_EQ(b->_get_nRefCount(), 1);
    }
    EXPECT_EQ(a->_get_nRefCount(), 1);   // the list gave its reference back

    TTreeQueue<Evt> queue;   // holds no references
    queue.Append(c.get());
    queue.Append(a.get());
    EXPECT_EQ(queue.Contains(a.get()), 1);
    EXPECT_EQ(queue.Contains(b.get()), 0);
    // At(1) is the second element appended.
    EXPECT_EQ(queue.At(1), a.get());
    EXPECT_EQ(queue.DetachTop(), c.get());
    // DetachTop returns a typed pointer, here a, whose id is 1.
    EXPECT_EQ(queue.DetachTop()->id, 1);
    EXPECT_EQ(queue.DetachTop(), nullptr);

    // The second template argument is the capacity, 2.
    TStack<Evt, 2> stack;
    EXPECT_EQ(stack.Push(a.get()), 1);
    EXPECT_EQ(stack.Push(b.get()), 1);
    EXPECT_EQ(stack.Push(c.get()), 0);   // full
    EXPECT_EQ(stack.Top(), b.get());
    EXPECT_EQ(stack.Peek(1), a.get());
    EXPECT_EQ(stack.Pop()->id, 2);
    EXPECT_EQ(stack.Size(), 1);
}

// The typed queue and list past the entries they hold in place and past the size at which they
// hash: order, duplicates, membership, references and walks that take entries off.
TEST(TypedCollections, QueueAndListStayInOrderWhenTheyGrowAndShrink) {
    std::vector<Ref<Evt>> evts;
    // ids run from 0 to 39, matching each element's index in evts.
    for (int i = 0; i < 40; ++i) evts.emplace_back(new Evt(i));

    TTreeQueue<Evt> queue;
    for (int round = 0; round < 2; ++round) {   // the second round reuses the emptied storage
        for (auto& e : evts) queue.Append(e.get());
        queue.Append(evts[5].get());   // held twice
        EXPECT_EQ(queue.Length(), 41);
        EXPECT_EQ(queue.At(40), evts[5].get());
        // The first six come off in order; evts[5] stays queued through its second entry at the
        // end.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(queue.DetachTop(), evts[i].get());
        EXPECT_EQ(queue.Contains(evts[5].get()), 1);   // its second entry
        EXPECT_EQ(queue.Contains(evts[4].get()), 0);
        EXPECT_EQ(queue.Top(), evts[6].get());
        // A walk that takes entries off the front skips them.
        std::vector<int> seen;
        queue.VisitAll([&](Evt* e) {
            seen.push_back(e->id);
            if (e->id == 6) {
                queue.DetachTop();   // 6 itself
                queue.DetachTop();   // 7, not reached yet
            }
            // An element appended during the walk is not visited.
            if (e->id == 39) queue.Append(evts[0].get());   // not visited
        });
        EXPECT_EQ(seen.size(), 34u);   // 6, then 8..39, then the second 5
        EXPECT_EQ(seen[1], 8);
        EXPECT_EQ(seen.back(), 5);
        // 41 entries minus six taken off before the walk and two during it leave 33, plus the
        // appended evts[0], for 34.
        EXPECT_EQ(queue.Length(), 34);
        while (queue.Length() > 1) queue.DetachTop();
        // The last entry is the evts[0] appended during the walk.
        EXPECT_EQ(queue.DetachTop(), evts[0].get());
        EXPECT_EQ(queue.DetachTop(), nullptr);
        EXPECT_EQ(queue.IsEmpty(), 1);
    }

    {
        TList<Evt> list;
        for (auto& e : evts) EXPECT_EQ(list.Intern(e.get()), 1);
        EXPECT_EQ(list.Intern(evts[30].get()), 0);
        // The refused Intern took no reference: the Ref and the list make 2.
        EXPECT_EQ(evts[30]->_get_nRefCount(), 2);
        // Every entry but 1, 5, 9, ..., 37 goes: the removed ones are squeezed out on the way.
        for (int i = 0; i < 40; ++i) {
            // The kept ids are 1, 5, 9, ..., 37, ten in all.
            if (i % 4 != 1) {
                EXPECT_EQ(list.Remove(evts[i].get()), 1);
            }
        }
        EXPECT_EQ(list.Remove(evts[0].get()), 0);
        EXPECT_EQ(evts[0]->_get_nRefCount(), 1);
        EXPECT_EQ(list.Length(), 10);
        EXPECT_EQ(list.Contains(evts[33].get()), 1);
        // 30 is among the removed ids.
        EXPECT_EQ(list.Contains(evts[30].get()), 0);
        EXPECT_EQ(list.Intern(evts[33].get()), 0);
        std::vector<int> seen;
        list.VisitAll([&](Evt* e) {
            seen.push_back(e->id);
            // Removing 5 before the walk reaches it means 5 is never visited.
            if (e->id == 1) list.Remove(evts[5].get());   // not reached yet: skipped
        });
        EXPECT_EQ(seen, (std::vector<int>{1, 9, 13, 17, 21, 25, 29, 33, 37}));
    }
    for (auto& e : evts) EXPECT_EQ(e->_get_nRefCount(), 1);   // the list gave every reference back
}
