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
// either: the caches read the model's lists, never those.) Nor does a class's meta-item that the
// model builds apart from its store and publishes whole (docs/model.md, "Classes made when first
// needed"): until it is published it is no model data, and publishing it changes no answer.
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
