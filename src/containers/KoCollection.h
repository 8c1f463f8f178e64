// Collections of untyped pointers: the common base and the flat (sequence) collections.
//
// Every collection holds `void*` elements and owns nothing unless told to destroy them; the
// counted variants (CrList, CrDictionary) hold one reference to each element. The rules that all
// collections share (walking order, the cursor, removal during a walk) are written down in
// docs/collections.md.
#pragma once

#include <korvane/Export.h>

#include <korvane/Createable.h>
#include <korvane/SmallBlocks.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace korvane {

// Callbacks. Every callback gets the element and the caller's argument.
using KoIterFn = void (*)(void* element, void* arg);
using KoCondFn = int (*)(void* element, void* arg);   // non-zero: this is the one
using KoDestroyFn = void (*)(void* element);           // may be null where accepted
using KoCompareFn = int (*)(void* a, void* b);         // <0, 0, >0 like strcmp, on the elements

class KoDictionaryAssociation;

namespace detail {

// One place of a sequence. Ref() is the counted reference the collection holds for the element
// (null in the plain collections); a dead slot is a removed entry waiting for compaction. The dead
// mark is the low bit of the reference's address (counted objects are aligned to at least 8
// bytes), so that a slot takes two words.
struct KORVANE_API Slot {
    void* element;
    std::uintptr_t nRefAndDead;

    static Slot Made(void* element, Createable* ref) { return Slot{element, reinterpret_cast<std::uintptr_t>(ref)}; }
    Createable* Ref() const { return reinterpret_cast<Createable*>(nRefAndDead & ~std::uintptr_t(1)); }
    bool Live() const { return (nRefAndDead & 1) == 0; }
    void Kill() { nRefAndDead |= 1; }
};
static_assert(sizeof(Slot) == 2 * sizeof(void*), "a slot takes two words");

using SlotVector = std::vector<Slot, SmallBlockAllocator<Slot>>;

// Insertion-ordered slots with tombstones, an index tree for positional access and one cursor.
// Removal marks a slot dead (O(log n)); the owner compacts when dead slots outnumber live ones
// and no walk is under way, so walking and positional access never become quadratic.
class KORVANE_API SlotSequence {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t Append(void* element, Createable* ref);
    void Kill(std::size_t i);
    void Clear();
    // Hands over every slot (dead ones too) and empties the sequence without allocating, so that
    // a collection can be emptied (in its destructor, say) when memory has run out.
    SlotVector TakeSlots();

    std::size_t Live() const { return nLive; }
    std::size_t Slots() const { return slots.size(); }
    Slot& At(std::size_t i) { return slots[i]; }
    const Slot& At(std::size_t i) const { return slots[i]; }
    // Slot index of the live entry at position `rank` (from 0), or npos.
    std::size_t Select(std::size_t rank) const;
    // First live slot at or after `from`, or npos.
    std::size_t NextLive(std::size_t from) const;
    std::size_t FirstLive() const { return NextLive(nHead); }
    // Number of live slots before slot `i`.
    std::size_t Rank(std::size_t i) const { return static_cast<std::size_t>(Prefix(i)); }

    bool Walking() const { return nWalking > 0; }
    void BeginWalk() { ++nWalking; }
    void EndWalk() { --nWalking; }
    bool WantsCompaction() const;
    // Drops dead slots, keeping the order of the live ones and the cursor's place. Returns the
    // dead slots that were dropped (the owner may have to free what they point at).
    SlotVector Compact();
    // Reorders the live slots (dead ones are dropped first); the cursor goes back to the top.
    void StableSort(KoCompareFn compare);

    // The cursor.
    void GotoTop();
    short Next();
    Slot* Current();
    void SetEnd() { nCursor = npos; bHole = false; }

private:
    long Prefix(std::size_t k) const;   // live slots among the first k
    void Rebuild();

    SlotVector slots;
    std::vector<long> fen;             // Fenwick tree over liveness, 1-based; empty while no slot is dead
    std::size_t nLive = 0;
    std::size_t nHead = 0;             // no live slot before this index
    std::size_t nCursor = npos;
    bool bHole = false;                // the cursor's place holds the next entry, not the current one
    int nWalking = 0;
};

} // namespace detail

// Common base of all collections. Elements are walked in the collection's one order (insertion
// order for lists, dictionaries, trees and queues; top to bottom for a stack).
class KORVANE_API KoCollection : public Createable {
public:
    KoCollection() = default;
    KoCollection(const KoCollection&) = delete;
    KoCollection& operator=(const KoCollection&) = delete;
    ~KoCollection() override;


    // Number of entries.
    virtual long Length() const = 0;
    short IsEmpty() const { return Length() == 0 ? 1 : 0; }
    // Adds an element at the collection's natural place; 1 on success, 0 when refused.
    virtual short Add(void* element) = 0;

    // Calls fn(element, arg) for each entry in order. Safe when the callback removes the element
    // it is given or any other entry (removed entries not yet visited are skipped); entries added
    // by the callback are not visited by this walk.
    virtual void ForEach(KoIterFn fn, void* arg) = 0;
    // The first element for which cond is non-zero, or null. Same safety as ForEach.
    virtual void* FirstThat(KoCondFn cond, void* arg) = 0;
    // The same with the condition passed as an untyped pointer to a KoCondFn.
    void* FirstThat(void* cond, void* arg);

    // Removes the first entry holding `element` and returns it; null when not held. The
    // counted variants hand their reference over to the caller.
    virtual void* Detach(void* element) = 0;
    // Removes the first entry holding `element` and calls fn(element) (fn may be null); the
    // counted variants then release their reference. 1 when removed, 0 when not held.
    virtual short Destroy(void* element, KoDestroyFn fn) = 0;
    // Removes every entry, then calls fn on each element in order (fn may be null); the counted
    // variants then release their references.
    virtual void DestroyAll(KoDestroyFn fn) = 0;
    // Removes every entry without calling anything; the counted variants release their
    // references (there is no element to hand back).
    virtual void DetachAll() = 0;

    // The one cursor: GotoTop moves to the first entry; Next moves on and returns 1, or 0 past
    // the last entry; Retrieve gives the current element, or null (past the end, or the current
    // entry was removed: the following Next then moves to the entry after it). A new
    // collection's cursor is past the end.
    virtual void GotoTop() = 0;
    virtual short Next() = 0;
    virtual void* Retrieve() = 0;

    // The element at that position (from 0) in walking order, or null beyond the end.
    virtual void* RetrieveIDX(long index) = 0;

    // Replaces the contents with the elements of `source`, in its walking order (1; 0 when some
    // element was refused). Copying a collection into itself changes nothing.
    short CopyFrom(KoCollection& source);
    short CopyFrom(KoCollection* source) { return source ? CopyFrom(*source) : 0; }

protected:
    // One entry as CopyFrom sees it: the element, the reference its collection holds (or null)
    // and, for dictionaries, the association carrying its key.
    struct Entry {
        void* element;
        Createable* ref;
        const KoDictionaryAssociation* association;
    };
    virtual void Snapshot(std::vector<Entry>& out) = 0;
    // Appends one copied entry (the contents have been emptied first). 1 on success.
    virtual short AddCopied(const Entry& entry) = 0;
    // The reference a counted collection takes for an element that arrives untyped: null in the
    // plain collections, the element itself taken as a Createable in the counted ones.
    virtual Createable* UntypedRef(void* element) const;
    virtual bool IsCounting() const { return false; }
};

// Sequence collections: insertion-ordered, with positional removal and sorting. Membership is
// hashed (element -> count) once the collection has more than kIndexFrom slots, so membership
// tests and removal by element are O(1) on average; a smaller one is searched in place, which
// spares the hash table's allocations for the many collections that hold a handful of entries.
class KORVANE_API KoFlatCollection : public KoCollection {
public:
    ~KoFlatCollection() override;

    long Length() const override;
    short Add(void* element) override;   // appends; null elements are refused
    void ForEach(KoIterFn fn, void* arg) override;
    void* FirstThat(KoCondFn cond, void* arg) override;
    using KoCollection::FirstThat;
    void* Detach(void* element) override;
    short Destroy(void* element, KoDestroyFn fn) override;
    void DestroyAll(KoDestroyFn fn) override;
    void DetachAll() override;
    void GotoTop() override;
    short Next() override;
    void* Retrieve() override;
    void* RetrieveIDX(long index) override;

    // Removes the entry at that position and returns its element (null beyond the end); the
    // counted variants hand their reference to the caller.
    void* DetachIDX(long index);
    // Removes the entry at that position and calls fn on it, then releases (counted variants).
    short DestroyIDX(long index, KoDestroyFn fn);
    // Position (from 0) of the first entry holding `element`, or -1.
    long IndexOf(void* element) const;

    // Sorts the entries by `compare` applied to the elements, keeping the order of equal ones;
    // the cursor goes back to the top. Returns 0 (and changes nothing) when called from inside
    // a walk of this collection or without a compare function.
    short Sort(KoCompareFn compare);

protected:
    KoFlatCollection() = default;
    short Append(void* element, Createable* ref);
    // Number of entries holding `element`.
    std::size_t CountOf(void* element) const;
    // Removes the slot and updates the membership; returns the slot as it was.
    detail::Slot RemoveSlot(std::size_t slot);
    void MaybeCompact();
    void RebuildMembers();

    void Snapshot(std::vector<Entry>& out) override;
    short AddCopied(const Entry& entry) override;

    detail::SlotSequence seq;

private:
    static constexpr std::size_t kIndexFrom = 8;
    // Slot of the first live entry holding `element`, or SlotSequence::npos.
    std::size_t FirstSlotOf(void* element) const;

    struct Member {
        std::size_t count;
        std::size_t first;   // slot of the first entry holding the element
    };
    // Element -> its count and first slot; made only for a collection of more than kIndexFrom
    // slots (most lists stay smaller and pay one pointer for it). Null: not indexed.
    std::unique_ptr<std::unordered_map<void*, Member>> members;
};

// Walk guard used by the collections' ForEach implementations.
namespace detail {
class KORVANE_API WalkGuard {
public:
    explicit WalkGuard(SlotSequence& s) : seq(s) { seq.BeginWalk(); }
    ~WalkGuard() { seq.EndWalk(); }
    WalkGuard(const WalkGuard&) = delete;
    WalkGuard& operator=(const WalkGuard&) = delete;

private:
    SlotSequence& seq;
};
} // namespace detail

} // namespace korvane
