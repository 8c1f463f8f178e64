// Paths into the data: an optional item part, the variable, and the steps below it.
//
// This header holds the data of a path. Reading a path from text, writing it as text, following
// it from a node and running queries belong here as well and are added beside the data part.
#pragma once

#include "Createable.h"
#include "EdgeSpec.h"

#include <string>
#include <vector>

namespace korvane {

// A path as a list of steps: the item step (by name; its name is empty when the path names no
// item), the variable step, then one step per sub-value level. The head name is the variable
// step's name. An item part may be indirect: then the item's name is the text of the value that
// the item part names.
class Moniker : public Createable {
public:
    Moniker() = default;
    Moniker(const Moniker& o);
    Moniker& operator=(const Moniker& o);
    ~Moniker() override;

    // ---- item part
    // The item part's text ("" when the path names no item).
    const char* _get_szItemName() const;
    void _set_szItemName(const char* name);
    // 1 when the path names an item (a non-empty item part).
    short ItemSpecified() const;
    short _get_bItemIndirection() const { return bItemIndirection; }
    void _set_bItemIndirection(short indirect) { bItemIndirection = indirect; }

    // ---- head name (the variable)
    const char* _get_szParentName() const;
    void _set_szParentName(const char* name);

    // ---- steps
    // 1 when the path goes below its variable (more than two steps).
    short HasSubvalues() const { return steps.size() > 2 ? 1 : 0; }
    long GetStepCount() const { return static_cast<long>(steps.size()); }
    // The step at `index` (from 0), or null.
    EdgeSpec* GetStep(long index);
    const EdgeSpec* GetStep(long index) const;
    // Appends a copy of the step: the first step of a path is its item step, the second its
    // variable step, the others go below the variable.
    void AppendStep(const EdgeSpec& step);
    // Appends a sub-value step by name or by position (empty item and variable steps are put in
    // front first when they are missing).
    void AppendSubvalueName(const char* name);
    void AppendSubvalueIndex(long index);
    // Removes the last step (nothing when there is none).
    void RemoveLastStep();
    // Back to an empty path: no steps, no item, not indirect.
    void Clear();
    const std::vector<EdgeSpec>& Steps() const { return steps; }

private:
    void EnsureHead();

    std::vector<EdgeSpec> steps;
    short bItemIndirection = 0;
};

// The path form that tasks resolve through a case's scopes.
class KorvaneMoniker : public Moniker {
public:
    KorvaneMoniker() = default;
};

// Query paths (names may hold wildcards).
class QueryMoniker;

} // namespace korvane
