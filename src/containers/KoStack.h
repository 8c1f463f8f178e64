// Bounded stack of untyped pointers.
#pragma once

#include <korvane/Export.h>

#include <korvane/KoCollection.h>

#include <vector>

namespace korvane {

// A stack that holds at most `capacity` elements. Walks (cursor, ForEach, RetrieveIDX) go from
// the top (position 0) to the bottom.
class KORVANE_API KoStack : public KoCollection {
public:
    explicit KoStack(long capacity = 255);
    ~KoStack() override;

    // Pushes a non-null element: 1, or 0 when the stack is full or the element is null.
    short Push(void* element);
    // Removes and returns the top element, or null when empty.
    void* Pop();
    // The top element, or null when empty.
    void* Top() const;
    // The element `depth` places below the top (0 = top), or null when the depth is not below Size().
    void* Peek(long depth) const;
    long Size() const { return static_cast<long>(items.size()); }
    long Capacity() const { return nCapacity; }
    short IsFull() const { return static_cast<long>(items.size()) >= nCapacity ? 1 : 0; }

    long Length() const override { return Size(); }
    short Add(void* element) override { return Push(element); }
    void ForEach(KoIterFn fn, void* arg) override;
    void* FirstThat(KoCondFn cond, void* arg) override;
    using KoCollection::FirstThat;
    // Removes the topmost entry holding the element.
    void* Detach(void* element) override;
    short Destroy(void* element, KoDestroyFn fn) override;
    void DestroyAll(KoDestroyFn fn) override;
    void DetachAll() override;
    void GotoTop() override;
    short Next() override;
    void* Retrieve() override;
    void* RetrieveIDX(long index) override { return Peek(index); }

protected:
    void Snapshot(std::vector<Entry>& out) override;
    short AddCopied(const Entry& entry) override;

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    void EraseAt(std::size_t i);   // index from the bottom

    std::vector<void*> items;               // bottom first
    long nCapacity;
    std::size_t nCursor = npos;             // index from the bottom
    bool bHole = false;                     // the current entry was removed
    std::vector<std::size_t*> walkers;      // positions of walks under way, kept in step on removal
};

} // namespace korvane
