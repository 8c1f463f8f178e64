/*
 * Holds a path as a vector of EdgeSpec steps: index 0 is the item step and index 1 the variable
 * step, with sub-value steps after them. The item and variable setters and the sub-value appenders
 * first call EnsureHead, so those two positions exist before any write. The getters never pad and
 * read "" when a position is missing. Copies take the steps, the indirection flag and the last
 * scan error. SetSteps is the single bulk replacement and forgets a failed scan.
 */
#include <korvane/Moniker.h>

#include <utility>

namespace korvane {

Moniker::Moniker(const Moniker& o)
    : Createable(), steps(o.steps), bItemIndirection(o.bItemIndirection), strScanError(o.strScanError) {}

// Whether names may hold wildcards belongs to the kind of path, not to its contents: it is not
// copied.
Moniker& Moniker::operator=(const Moniker& o) {
    steps = o.steps;
    bItemIndirection = o.bItemIndirection;
    strScanError = o.strScanError;
    return *this;
}

Moniker::~Moniker() = default;

// Pads with empty by-name steps up to two. A fresh path given AppendSubvalueIndex(3) becomes item
// "", variable "", [3], so the new step lands below the variable and not in the item slot.
void Moniker::EnsureHead() {
    while (steps.size() < 2) steps.push_back(EdgeSpec::ByName(""));
}

// Guards the empty vector instead of padding, so reading a name never changes the path.
const char* Moniker::_get_szItemName() const { return steps.empty() ? "" : steps[0]._get_szName(); }

void Moniker::_set_szItemName(const char* name) {
    EnsureHead();
    steps[0]._set_szName(name);
}

short Moniker::ItemSpecified() const { return *_get_szItemName() ? 1 : 0; }

const char* Moniker::_get_szParentName() const { return steps.size() < 2 ? "" : steps[1]._get_szName(); }

void Moniker::_set_szParentName(const char* name) {
    EnsureHead();
    steps[1]._set_szName(name);
}

EdgeSpec* Moniker::GetStep(long index) {
    return index >= 0 && index < static_cast<long>(steps.size()) ? &steps[static_cast<std::size_t>(index)] : nullptr;
}

const EdgeSpec* Moniker::GetStep(long index) const {
    return index >= 0 && index < static_cast<long>(steps.size()) ? &steps[static_cast<std::size_t>(index)] : nullptr;
}

void Moniker::AppendStep(const EdgeSpec& step) { steps.push_back(step); }

void Moniker::AppendSubvalueName(const char* name) {
    EnsureHead();
    steps.push_back(EdgeSpec::ByName(name));
}

void Moniker::AppendSubvalueIndex(long index) {
    EnsureHead();
    steps.push_back(EdgeSpec::ByPosition(index));
}

void Moniker::RemoveLastStep() {
    if (!steps.empty()) steps.pop_back();
}

// strScanError is left as it is; ScanBuffer calls Clear on failure and then writes the new reason.
void Moniker::Clear() {
    steps.clear();
    bItemIndirection = 0;
}

void Moniker::SetSteps(std::vector<EdgeSpec> newSteps, short indirect) {
    steps = std::move(newSteps);
    bItemIndirection = indirect;
    strScanError.clear();
}

} // namespace korvane
