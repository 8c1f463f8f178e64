// A process-wide count of changes to the data that caches built from class models read, so that
// such a cache can tell in one comparison whether it may still answer.
#pragma once

namespace korvane {

// Bumped by every change of a value that sits inside a value tree (a sub-value's text, type or
// name; sub-values added, removed or swapped in), by every change of the variables of a
// meta-item and by every change of a model's class store. A cache notes the count when it is
// filled and empties itself when the count has moved on. The count only grows; it says nothing
// about what changed, so changes elsewhere (an item's collection written by a running task)
// also empty the caches: that costs a refill, never a wrong answer.
//
// Like the rest of the library, it is driven from one thread at a time (step-mode workers hand
// over through events, which order their memory).
class ChangeGeneration {
public:
    static unsigned long Current() { return n; }
    static void Bump() { ++n; }

private:
    static unsigned long n;
};

} // namespace korvane
