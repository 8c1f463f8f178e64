// Trees and queues of untyped pointers.
#pragma once

#include <korvane/Export.h>

#include <korvane/KoCollection.h>

namespace korvane {

// A collection with a hashed membership test. Add appends (an element may be held more than
// once); walks follow insertion order.
class KORVANE_API KoTree : public KoFlatCollection {
public:
    KoTree() = default;
    ~KoTree() override;

    // Non-null (the element itself) when the tree holds the element, else null. O(1) on average.
    void* Find(void* element) const;
};

// First-in first-out queue: Add appends at the back, DetachTop removes the front.
class KORVANE_API KoQueue : public KoTree {
public:
    KoQueue() = default;
    ~KoQueue() override;

    // Removes and returns the front element, or null when the queue is empty.
    void* DetachTop();
    // The front element without removing it, or null when empty.
    void* Top();
};

} // namespace korvane
