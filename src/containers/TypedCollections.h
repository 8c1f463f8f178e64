// Typed collections for holders that keep objects of one class: a task's queue of pending events,
// the list of every event it has queued (both small vectors that allocate only when used, since
// every method call makes a task), the stack of running events (over a KoStack).
#pragma once

#include <korvane/Export.h>

#include <korvane/Createable.h>
#include <korvane/KoList.h>
#include <korvane/KoQueue.h>
#include <korvane/KoStack.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

namespace korvane {

namespace detail {
// Slots past which the typed queue and list keep a hashed index of their elements; below it
// they are searched in place, which spares the table's allocations for the many that hold a
// handful of entries (a task's queue most often holds one event).
constexpr std::size_t kTypedIndexFrom = 8;

// A growable array of T pointers that holds its first two in place, so that the one or two
// entries a task's queue and list mostly hold cost no allocation. Emptying keeps the storage.
template <class T>
class PtrBuffer {
public:
    PtrBuffer() = default;
    PtrBuffer(PtrBuffer&& other) noexcept : heap(other.heap), n(other.n), cap(other.cap) {
        if (!heap) std::copy(other.inl, other.inl + n, inl);
        other.heap = nullptr;
        other.n = 0;
        other.cap = kInPlace;
    }
    PtrBuffer(const PtrBuffer&) = delete;
    PtrBuffer& operator=(const PtrBuffer&) = delete;
    PtrBuffer& operator=(PtrBuffer&&) = delete;
    ~PtrBuffer() { delete[] heap; }

    std::size_t size() const { return n; }
    bool empty() const { return n == 0; }
    T** begin() { return Data(); }
    T** end() { return Data() + n; }
    T* const* begin() const { return Data(); }
    T* const* end() const { return Data() + n; }
    T*& operator[](std::size_t i) { return Data()[i]; }
    T* operator[](std::size_t i) const { return Data()[i]; }
    void push_back(T* element) {
        if (n == cap) Grow();
        Data()[n++] = element;
    }
    void pop_back() { --n; }
    void clear() { n = 0; }
    // Keeps the first `count` entries.
    void resize_down(std::size_t count) { n = count < n ? count : n; }
    // Drops the first `count` entries.
    void erase_front(std::size_t count) {
        std::copy(begin() + count, end(), begin());
        n -= count;
    }

private:
    static constexpr std::size_t kInPlace = 2;
    T** Data() { return heap ? heap : inl; }
    T* const* Data() const { return heap ? heap : inl; }
    void Grow() {
        const std::size_t bigger = cap * 2;
        T** fresh = new T*[bigger];
        std::copy(begin(), end(), fresh);
        delete[] heap;
        heap = fresh;
        cap = bigger;
    }

    T* inl[kInPlace] = {};
    T** heap = nullptr;
    std::size_t n = 0;
    std::size_t cap = kInPlace;
};

// Ends a walk of a typed collection whatever way the callback leaves.
struct KORVANE_API TypedWalk {
    int& n;
    explicit TypedWalk(int& walking) : n(walking) { ++n; }
    ~TypedWalk() { --n; }
    TypedWalk(const TypedWalk&) = delete;
    TypedWalk& operator=(const TypedWalk&) = delete;
};
} // namespace detail

// First-in first-out queue of T pointers. Holds no references. An element may be held more
// than once; membership is hashed once the queue is longer than a few entries. Nothing is
// allocated until the first element is appended, and a queue that empties keeps its storage.
template <class T>
class TTreeQueue : public Createable {
public:
    TTreeQueue() = default;
    TTreeQueue(const TTreeQueue&) = delete;
    TTreeQueue& operator=(const TTreeQueue&) = delete;

    long Length() const { return static_cast<long>(items.size() - nHead); }
    short IsEmpty() const { return items.size() == nHead ? 1 : 0; }
    short Contains(const T* element) const {
        if (!element) return 0;
        if (index) return index->count(element) ? 1 : 0;
        return std::find(items.begin() + nHead, items.end(), element) != items.end() ? 1 : 0;
    }
    // Adds at the back; 0 for null.
    short Append(T* element) {
        if (!element) return 0;
        items.push_back(element);
        if (index) {
            try {
                ++(*index)[element];
            } catch (...) {
                items.pop_back();
                throw;
            }
        } else if (items.size() - nHead > detail::kTypedIndexFrom) {
            BuildIndex();
        }
        return 1;
    }
    // Removes and returns the front element, or null when empty.
    T* DetachTop() {
        if (items.size() == nHead) return nullptr;
        T* element = items[nHead++];
        if (index) {
            auto it = index->find(element);
            if (it != index->end() && --it->second == 0) index->erase(it);
        }
        Settle();
        return element;
    }
    T* Top() { return IsEmpty() ? nullptr : items[nHead]; }
    // The element at that position from the front (0 is the front), or null.
    T* At(long index) { return index >= 0 && index < Length() ? items[nHead + static_cast<std::size_t>(index)] : nullptr; }
    // Empties the queue; nothing is released.
    void DetachAll() {
        items.clear();
        nHead = 0;
        index.reset();
        ++nEmptied;
    }
    // Calls fn(T*) for each entry, front to back. Entries the callback removes and has not
    // reached yet are skipped; entries it adds are not visited.
    template <class Fn>
    void VisitAll(Fn&& fn) {
        detail::TypedWalk walk(nWalking);
        const unsigned long emptied = nEmptied;
        const std::size_t end = items.size();
        for (std::size_t i = nHead; emptied == nEmptied; ++i) {
            if (i < nHead) i = nHead;   // the callback took entries off the front
            if (i >= end) break;
            fn(items[i]);
        }
    }

private:
    void BuildIndex() {
        auto fresh = std::make_unique<std::unordered_map<const T*, std::size_t>>();
        for (std::size_t i = nHead; i < items.size(); ++i) ++(*fresh)[items[i]];
        index = std::move(fresh);
    }
    // Drops the entries taken off the front once they are the larger part (never during a walk).
    void Settle() {
        if (nWalking) return;
        if (nHead == items.size()) {
            items.clear();
            nHead = 0;
            index.reset();
        } else if (nHead >= 64 && nHead * 2 >= items.size()) {
            items.erase_front(nHead);
            nHead = 0;
        }
    }

    detail::PtrBuffer<T> items;   // the queue is items[nHead..]
    std::size_t nHead = 0;
    std::unique_ptr<std::unordered_map<const T*, std::size_t>> index;   // element -> entries
    int nWalking = 0;
    unsigned long nEmptied = 0;   // counts DetachAll, which ends a walk under way
};

// List of distinct T pointers with one counted reference each (T derives from Createable), in
// the order they were added. Membership is hashed once the list is longer than a few entries.
// Nothing is allocated until the first element is added.
template <class T>
class TList : public Createable {
public:
    TList() = default;
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;
    ~TList() override { RemoveAll(); }

    long Length() const { return static_cast<long>(nLive); }
    short Contains(const T* element) const { return element && SlotOf(element) != npos ? 1 : 0; }
    // Adds the element when it is not held yet and takes a reference: 1 when added, 0 when it
    // was held already or is null.
    short Intern(T* element) {
        if (!element || SlotOf(element) != npos) return 0;
        items.push_back(element);
        if (index) {
            try {
                index->emplace(element, items.size() - 1);
            } catch (...) {
                items.pop_back();
                throw;
            }
        } else if (items.size() > detail::kTypedIndexFrom) {
            BuildIndex();
        }
        ++nLive;
        static_cast<Createable*>(element)->AddRef();
        return 1;
    }
    // Removes the element and gives its reference back: 1 when it was held.
    short Remove(T* element) {
        const std::size_t slot = element ? SlotOf(element) : npos;
        if (slot == npos) return 0;
        items[slot] = nullptr;
        if (index) index->erase(element);
        --nLive;
        Settle();
        static_cast<Createable*>(element)->Release();
        return 1;
    }
    // Removes every element and gives the references back, in the order they were added.
    void RemoveAll() {
        if (items.empty()) return;
        detail::PtrBuffer<T> taken(std::move(items));
        nLive = 0;
        index.reset();
        ++nEmptied;
        for (T* element : taken)
            if (element) static_cast<Createable*>(element)->Release();
    }
    // Calls fn(T*) for each element in the order they were added. Elements the callback removes
    // and has not reached yet are skipped; elements it adds are not visited.
    template <class Fn>
    void VisitAll(Fn&& fn) {
        detail::TypedWalk walk(nWalking);
        const unsigned long emptied = nEmptied;
        const std::size_t end = items.size();
        for (std::size_t i = 0; i < end && emptied == nEmptied; ++i)
            if (T* element = items[i]) fn(element);
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t SlotOf(const T* element) const {
        if (index) {
            auto it = index->find(element);
            return it == index->end() ? npos : it->second;
        }
        T* const* it = std::find(items.begin(), items.end(), element);
        return it == items.end() ? npos : static_cast<std::size_t>(it - items.begin());
    }
    void BuildIndex() {
        auto fresh = std::make_unique<std::unordered_map<const T*, std::size_t>>();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i]) fresh->emplace(items[i], i);
        index = std::move(fresh);
    }
    // Squeezes out removed slots once they outnumber the elements (never during a walk).
    void Settle() {
        if (nWalking) return;
        if (nLive == 0) {
            items.clear();
            index.reset();
            return;
        }
        const std::size_t dead = items.size() - nLive;
        if (dead <= detail::kTypedIndexFrom || dead <= nLive) return;
        items.resize_down(static_cast<std::size_t>(std::remove(items.begin(), items.end(), nullptr) - items.begin()));
        if (index) BuildIndex();
    }

    detail::PtrBuffer<T> items;   // null: a removed element's slot
    std::size_t nLive = 0;
    std::unique_ptr<std::unordered_map<const T*, std::size_t>> index;   // element -> slot
    int nWalking = 0;
    unsigned long nEmptied = 0;   // counts RemoveAll, which ends a walk under way
};

// Stack of at most N T pointers; holds no references.
template <class T, long N>
class TStack : public Createable {
public:
    TStack() : stk(N) {}
    static constexpr long Capacity() { return N; }
    // 1 when pushed, 0 when the stack is full (or the element is null).
    short Push(T* element) { return stk.Push(static_cast<void*>(element)); }
    // Removes and returns the top entry, or null when empty.
    T* Pop() { return static_cast<T*>(stk.Pop()); }
    T* Top() const { return static_cast<T*>(stk.Top()); }
    long Size() const { return stk.Size(); }
    // The entry `depth` places below the top (0 is the top), or null past the bottom.
    T* Peek(long depth) const { return static_cast<T*>(stk.Peek(depth)); }

private:
    KoStack stk;
};

} // namespace korvane
