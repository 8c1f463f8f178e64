#include <korvane/KoCollection.h>

#include <algorithm>
#include <new>

namespace korvane {

namespace detail {

namespace {
// Dead slots tolerated before compaction is considered at all.
constexpr std::size_t kMinDeadForCompaction = 32;
// Up to this many slots, ranks are counted along the slots and no index tree is kept: an item's
// variable replaced during a load then costs no tree.
constexpr std::size_t kTreeFrom = 32;

inline std::size_t LowBit(std::size_t k) { return k & (~k + 1); }
} // namespace

std::size_t SlotSequence::Append(void* element, Createable* ref) {
    std::size_t i = slots.size();
    std::size_t k = i + 1;
    // The tree exists only once a slot has died; until then a slot's rank is its index.
    if (!fen.empty())
        fen.push_back(1 + Prefix(k - 1) - Prefix(k - LowBit(k)));   // covers (k - lowbit(k), k]
    // When memory runs out the sequence stays as it was.
    try {
        slots.push_back(Slot::Made(element, ref));
    } catch (...) {
        if (!fen.empty())
            fen.pop_back();
        throw;
    }
    ++nLive;
    if (fen.empty() && nLive != slots.size() && slots.size() > kTreeFrom) {
        try {
            Rebuild();
        } catch (...) {
            fen.clear();   // ranks are counted along until the next rebuild
        }
    }
    return i;
}

void SlotSequence::Kill(std::size_t i) {
    if (i >= slots.size() || !slots[i].Live())
        return;
    if (fen.empty() && slots.size() > kTreeFrom) {
        // The first dead slot of a longer sequence: the tree is built now (short of memory, ranks
        // are counted along the slots instead until the next rebuild).
        try {
            Rebuild();
        } catch (...) {
            fen.clear();
        }
    }
    slots[i].Kill();
    for (std::size_t k = i + 1; k < fen.size(); k += LowBit(k))
        --fen[k];
    --nLive;
    if (i == nHead)
        while (nHead < slots.size() && !slots[nHead].Live())
            ++nHead;
}

void SlotSequence::Clear() {
    slots.clear();
    fen.clear();   // no slot is dead: no tree
    nLive = 0;
    nHead = 0;
    SetEnd();
}

SlotVector SlotSequence::TakeSlots() {
    SlotVector out;
    out.swap(slots);
    fen.clear();
    nLive = 0;
    nHead = 0;
    SetEnd();
    return out;
}

long SlotSequence::Prefix(std::size_t k) const {
    if (fen.empty()) {
        if (nLive == slots.size())
            return static_cast<long>(k);
        long live = 0;   // no tree (a short sequence, or short of memory): counted along
        for (std::size_t i = 0; i < k && i < slots.size(); ++i)
            live += slots[i].Live() ? 1 : 0;
        return live;
    }
    long sum = 0;
    for (; k > 0; k -= LowBit(k))
        sum += fen[k];
    return sum;
}

std::size_t SlotSequence::Select(std::size_t rank) const {
    if (rank >= nLive)
        return npos;
    if (nLive == slots.size())
        return rank;
    if (fen.empty()) {
        for (std::size_t i = 0; i < slots.size(); ++i)   // no tree: counted along
            if (slots[i].Live() && rank-- == 0)
                return i;
        return npos;
    }
    std::size_t n = slots.size();
    std::size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    std::size_t pos = 0;
    long rem = static_cast<long>(rank) + 1;
    for (; step; step /= 2) {
        if (pos + step <= n && fen[pos + step] < rem) {
            pos += step;
            rem -= fen[pos];
        }
    }
    return pos;   // 1-based pos + 1 is the slot, so the 0-based slot index is pos
}

std::size_t SlotSequence::NextLive(std::size_t from) const {
    std::size_t i = std::max(from, nHead);
    while (i < slots.size() && !slots[i].Live())
        ++i;
    return i < slots.size() ? i : npos;
}

bool SlotSequence::WantsCompaction() const {
    std::size_t dead = slots.size() - nLive;
    return nWalking == 0 && dead > kMinDeadForCompaction && dead > nLive;
}

SlotVector SlotSequence::Compact() {
    SlotVector dropped;
    std::size_t w = 0;
    std::size_t newCursor = npos;
    bool newHole = false;
    for (std::size_t r = 0; r < slots.size(); ++r) {
        if (r == nCursor) {
            newCursor = w;
            newHole = bHole || !slots[r].Live();
        }
        if (slots[r].Live())
            slots[w++] = slots[r];
        else
            dropped.push_back(slots[r]);
    }
    slots.resize(w);
    nCursor = newCursor;
    bHole = newHole;
    nHead = 0;
    nLive = w;
    fen.clear();   // every slot is live again
    return dropped;
}

void SlotSequence::StableSort(KoCompareFn compare) {
    Compact();
    std::stable_sort(slots.begin(), slots.end(),
                     [compare](const Slot& a, const Slot& b) { return compare(a.element, b.element) < 0; });
    GotoTop();
}

void SlotSequence::Rebuild() {
    std::size_t n = slots.size();
    fen.assign(n + 1, 0);
    nLive = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (slots[i].Live()) {
            fen[i + 1] += 1;
            ++nLive;
        }
    }
    for (std::size_t k = 1; k <= n; ++k) {
        std::size_t parent = k + LowBit(k);
        if (parent <= n)
            fen[parent] += fen[k];
    }
}

void SlotSequence::GotoTop() {
    nCursor = FirstLive();
    bHole = false;
}

short SlotSequence::Next() {
    if (nCursor == npos)
        return 0;
    nCursor = NextLive(bHole ? nCursor : nCursor + 1);
    bHole = false;
    return nCursor != npos ? 1 : 0;
}

Slot* SlotSequence::Current() {
    if (nCursor == npos || bHole || nCursor >= slots.size() || !slots[nCursor].Live())
        return nullptr;
    return &slots[nCursor];
}

} // namespace detail

// ---------------------------------------------------------------------------------------------
// KoCollection

KoCollection::~KoCollection() = default;

void* KoCollection::FirstThat(void* cond, void* arg) {
    if (!cond)
        return nullptr;
    return FirstThat(reinterpret_cast<KoCondFn>(cond), arg);
}

Createable* KoCollection::UntypedRef(void*) const { return nullptr; }

short KoCollection::CopyFrom(KoCollection& source) {
    if (&source == this)
        return 1;
    std::vector<Entry> entries;
    source.Snapshot(entries);
    // Keep every object alive while the old contents are let go: the target may hold the last
    // reference to an object that the source also lists.
    std::vector<Ref<Createable>> keep;
    if (IsCounting()) {
        keep.reserve(entries.size());
        for (const Entry& e : entries)
            keep.emplace_back(e.ref ? e.ref : (e.element ? UntypedRef(e.element) : nullptr));
    }
    DetachAll();
    short ok = 1;
    for (const Entry& e : entries)
        if (!AddCopied(e))
            ok = 0;
    return ok;
}

// ---------------------------------------------------------------------------------------------
// KoFlatCollection

KoFlatCollection::~KoFlatCollection() { DetachAll(); }

long KoFlatCollection::Length() const { return static_cast<long>(seq.Live()); }

short KoFlatCollection::Add(void* element) { return Append(element, element ? UntypedRef(element) : nullptr); }

short KoFlatCollection::Append(void* element, Createable* ref) {
    if (!element)
        return 0;
    // What can run out of memory comes first and is undone when a later step fails; the
    // reference is taken last, so a failed add leaves the collection and the count as they were.
    if (members) {
        auto placed = members->try_emplace(element, Member{0, seq.Slots()});
        try {
            seq.Append(element, ref);
        } catch (...) {
            if (placed.second)
                members->erase(placed.first);
            throw;
        }
        ++placed.first->second.count;
    } else {
        seq.Append(element, ref);
        if (seq.Slots() > kIndexFrom)
            RebuildMembers();
    }
    if (ref)
        ref->AddRef();
    return 1;
}

std::size_t KoFlatCollection::FirstSlotOf(void* element) const {
    if (members) {
        auto it = members->find(element);
        return it == members->end() ? detail::SlotSequence::npos : it->second.first;
    }
    for (std::size_t i = 0; i < seq.Slots(); ++i) {
        const detail::Slot& s = seq.At(i);
        if (s.Live() && s.element == element)
            return i;
    }
    return detail::SlotSequence::npos;
}

std::size_t KoFlatCollection::CountOf(void* element) const {
    if (!members) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < seq.Slots(); ++i) {
            const detail::Slot& s = seq.At(i);
            if (s.Live() && s.element == element)
                ++n;
        }
        return n;
    }
    auto it = members->find(element);
    return it == members->end() ? 0 : it->second.count;
}

detail::Slot KoFlatCollection::RemoveSlot(std::size_t slot) {
    detail::Slot s = seq.At(slot);
    seq.Kill(slot);
    if (!members)
        return s;
    auto it = members->find(s.element);
    if (it != members->end()) {
        if (--it->second.count == 0) {
            members->erase(it);
        } else if (it->second.first == slot) {
            for (std::size_t j = slot + 1; j < seq.Slots(); ++j) {
                const detail::Slot& o = seq.At(j);
                if (o.Live() && o.element == s.element) {
                    it->second.first = j;
                    break;
                }
            }
        }
    }
    return s;
}

void KoFlatCollection::MaybeCompact() {
    if (seq.WantsCompaction()) {
        seq.Compact();
        RebuildMembers();
    }
}

void KoFlatCollection::RebuildMembers() {
    members.reset();
    if (seq.Slots() <= kIndexFrom)
        return;
    // The index only speeds look-ups up: when memory runs out while it is built, the collection
    // stays without it and scans, and a later add tries again.
    try {
        auto fresh = std::make_unique<std::unordered_map<void*, Member>>();
        fresh->reserve(seq.Live());
        for (std::size_t i = 0; i < seq.Slots(); ++i) {
            const detail::Slot& s = seq.At(i);
            if (!s.Live())
                continue;
            auto it = fresh->try_emplace(s.element, Member{0, i}).first;
            ++it->second.count;
        }
        members = std::move(fresh);
    } catch (const std::bad_alloc&) {
    }
}

void KoFlatCollection::ForEach(KoIterFn fn, void* arg) {
    if (!fn)
        return;
    {
        detail::WalkGuard guard(seq);
        std::size_t end = seq.Slots();
        for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos && i < end; i = seq.NextLive(i + 1))
            fn(seq.At(i).element, arg);
    }
    MaybeCompact();
}

void* KoFlatCollection::FirstThat(KoCondFn cond, void* arg) {
    if (!cond)
        return nullptr;
    void* found = nullptr;
    {
        detail::WalkGuard guard(seq);
        std::size_t end = seq.Slots();
        for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos && i < end; i = seq.NextLive(i + 1)) {
            void* e = seq.At(i).element;
            if (cond(e, arg)) {
                found = e;
                break;
            }
        }
    }
    MaybeCompact();
    return found;
}

void* KoFlatCollection::Detach(void* element) {
    const std::size_t slot = FirstSlotOf(element);
    if (slot == detail::SlotSequence::npos)
        return nullptr;
    RemoveSlot(slot);
    MaybeCompact();
    return element;
}

short KoFlatCollection::Destroy(void* element, KoDestroyFn fn) {
    const std::size_t slot = FirstSlotOf(element);
    if (slot == detail::SlotSequence::npos)
        return 0;
    detail::Slot s = RemoveSlot(slot);
    if (fn)
        fn(s.element);
    if (s.Ref())
        s.Ref()->Release();
    MaybeCompact();
    return 1;
}

namespace {
// Takes every entry out of a sequence (dead ones, if any, are passed over by the caller). During
// a walk the slots are only marked dead, so that the walk under way sees them removed; otherwise
// the sequence is emptied without allocating, so destructors never run out of memory here.
detail::SlotVector TakeAllSlots(detail::SlotSequence& seq) {
    if (!seq.Walking())
        return seq.TakeSlots();
    detail::SlotVector taken;
    taken.reserve(seq.Live());
    for (std::size_t i = 0; i < seq.Slots(); ++i)
        if (seq.At(i).Live())
            taken.push_back(seq.At(i));
    for (std::size_t i = 0; i < seq.Slots(); ++i)
        seq.Kill(i);
    seq.SetEnd();
    return taken;
}
} // namespace

void KoFlatCollection::DestroyAll(KoDestroyFn fn) {
    if (seq.Slots() == 0) {   // nothing held (the common case of a task's unused collections)
        members.reset();
        seq.SetEnd();
        return;
    }
    detail::SlotVector taken = TakeAllSlots(seq);
    members.reset();
    for (const detail::Slot& s : taken) {
        if (!s.Live())
            continue;
        if (fn)
            fn(s.element);
        if (s.Ref())
            s.Ref()->Release();
    }
}

void KoFlatCollection::DetachAll() { DestroyAll(nullptr); }

void KoFlatCollection::GotoTop() { seq.GotoTop(); }

short KoFlatCollection::Next() { return seq.Next(); }

void* KoFlatCollection::Retrieve() {
    detail::Slot* s = seq.Current();
    return s ? s->element : nullptr;
}

void* KoFlatCollection::RetrieveIDX(long index) {
    if (index < 0)
        return nullptr;
    std::size_t slot = seq.Select(static_cast<std::size_t>(index));
    return slot == detail::SlotSequence::npos ? nullptr : seq.At(slot).element;
}

void* KoFlatCollection::DetachIDX(long index) {
    if (index < 0)
        return nullptr;
    std::size_t slot = seq.Select(static_cast<std::size_t>(index));
    if (slot == detail::SlotSequence::npos)
        return nullptr;
    detail::Slot s = RemoveSlot(slot);
    MaybeCompact();
    return s.element;
}

short KoFlatCollection::DestroyIDX(long index, KoDestroyFn fn) {
    if (index < 0)
        return 0;
    std::size_t slot = seq.Select(static_cast<std::size_t>(index));
    if (slot == detail::SlotSequence::npos)
        return 0;
    detail::Slot s = RemoveSlot(slot);
    if (fn)
        fn(s.element);
    if (s.Ref())
        s.Ref()->Release();
    MaybeCompact();
    return 1;
}

long KoFlatCollection::IndexOf(void* element) const {
    const std::size_t slot = FirstSlotOf(element);
    if (slot == detail::SlotSequence::npos)
        return -1;
    return static_cast<long>(seq.Rank(slot));
}

short KoFlatCollection::Sort(KoCompareFn compare) {
    if (!compare || seq.Walking())
        return 0;
    seq.StableSort(compare);
    RebuildMembers();
    return 1;
}

void KoFlatCollection::Snapshot(std::vector<Entry>& out) {
    out.reserve(seq.Live());
    for (std::size_t i = 0; i < seq.Slots(); ++i) {
        const detail::Slot& s = seq.At(i);
        if (s.Live())
            out.push_back(Entry{s.element, s.Ref(), nullptr});
    }
}

short KoFlatCollection::AddCopied(const Entry& entry) {
    Createable* ref = nullptr;
    if (IsCounting() && entry.element)
        ref = entry.ref ? entry.ref : UntypedRef(entry.element);
    return Append(entry.element, ref);
}

} // namespace korvane
