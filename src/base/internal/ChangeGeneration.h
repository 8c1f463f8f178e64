// A process-wide count of changes to the data that caches built from class models read, so that
// such a cache can tell in one comparison whether it may still answer.
#pragma once

namespace korvane {

// Bumped by every change of model data (a value a class model holds: a meta-item's variables
// and everything below them, see KoValue::MarkModelData): a sub-value's text, type or name;
// sub-values added, removed or swapped in; by every change of the variables of a meta-item and by
// every change of a model's class store. A cache notes the count when it is filled and empties
// itself when the count has moved on. The count only grows; it says nothing about what changed.
// The data of cases does not move it, so loading a case or running methods that write into
// items' lists keeps the caches. (A scalar variable of a meta-item set in place does not move it
// either: the caches read the model's lists, never those.)
//
// Like the rest of the library, it is driven from one thread at a time (step-mode workers hand
// over through events, which order their memory).
class ChangeGeneration {
public:
    static unsigned long Current() { return n; }
    static void Bump() { ++n; }

    // While one lives, the count ends where it started: for work that makes data every cache
    // reads the same before and after, such as a class's meta-item made from what the model text
    // said of it. No cache may be filled meanwhile.
    class Unmoved {
    public:
        Unmoved() : nAt(n) {}
        ~Unmoved() { n = nAt; }
        Unmoved(const Unmoved&) = delete;
        Unmoved& operator=(const Unmoved&) = delete;

    private:
        unsigned long nAt;
    };

private:
    static unsigned long n;
};

} // namespace korvane
