// Scenarios: named sets of cases, and trends of one value across them.
#pragma once

#include <korvane/Export.h>

#include <korvane/KoDictionary.h>
#include <korvane/KoValue.h>
#include <korvane/Navigable.h>

#include <string>

namespace korvane {

class Case;

// A named collection of cases, each stored under a key the caller chooses (independent of the
// case's own name). The scenario holds one reference to each case it stores and gives it back
// when the case is removed, on Clear and on destruction. Keys compare exactly and are held once:
// storing under a key already in use is refused and leaves the stored case as it was.
//
// Navigation: GetClass is 8 (kClassScenario). Containment (relation type 1), by name, leads to
// the cases; no other relation is held.
class KORVANE_API Scenario : public Navigable {
public:
    Scenario();
    ~Scenario() override;
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    // ---- cases
    // Stores the case under `name` and takes a reference to it. Returns 1; 0 (nothing stored, no
    // reference taken) for a null name or case, or when a case is already stored under `name`.
    short AddCase(const char* name, Case* theCase);
    // Removes the case stored under `name` and gives back the scenario's reference: 1; 0 when
    // no case is stored under the name.
    short RemoveCase(const char* name);
    // The case stored under `name`, or null.
    Case* FetchCase(const char* name) const;
    // The case at `position` (from 0) in the scenario's order, or null when there is none.
    Case* FetchCase(short position) const { return FetchCaseAt(position); }
    Case* FetchCase(int position) const { return FetchCaseAt(position); }   // so FetchCase(0) is a position
    Case* FetchCaseAt(long position) const;
    // Empties `buffer`, then writes each key followed by "\r\n" in the scenario's order. The
    // buffer must hold CaseListLength() bytes. Nothing happens for a null buffer.
    void CaseList(char* buffer) const;
    void CaseList(std::string& out) const;
    // Bytes CaseList(char*) writes, the terminating zero included.
    std::size_t CaseListLength() const;
    // The number of cases.
    short Length() const;
    // Removes every case, giving back each reference.
    void Clear();

    // The trend of `path` (docs/paths.md) across the cases: a new collection value holding, for
    // each case in the scenario's order whose path reaches a value, a copy of that value named
    // with the case's key. Cases where the path reaches nothing (or a node that is not a value)
    // contribute nothing, so the collection may be empty; a null or malformed path reaches
    // nothing. The result is new with the count 0: the caller owns it (hold it in a Ref).
    KoValue* Trend(const char* path);

    // Scenarios are not persisted: both return 0 and touch no file.
    short SaveScenario(const char* fileName);
    short LoadScenario(const char* fileName);

    // ---- Navigable
    // Containment by name: stores a Case under the edge's name (as AddCase).
    short AddRelation(Navigable* node, EdgeSpec* edge) override;
    // Containment by name: removes the case stored under the edge's name; the form with a node
    // only when that case is the node.
    short RemoveRelation(Navigable* node, EdgeSpec* edge) override;
    short RemoveRelation(EdgeSpec* edge) override;
    // Containment by name: the case stored under the edge's name, or null.
    Navigable* TraverseRelation(EdgeSpec* edge) override;
    // Code 1: the number of cases; any other code 0.
    short GetRelatedNodeCount(short code, const char* supplemental) override;
    // Code 1: walks the cases in the scenario's order (the dictionary's cursor); else null.
    Navigable* GetFirstRelatedNode(short code, const char* supplemental) override;
    Navigable* GetNextRelatedNode() override;
    short GetClass() override { return kClassScenario; }
    // A new empty scenario, or null when memory runs out.
    Navigable* CreateInstance() override;
    Navigable* GetRoot() override { return nullptr; }
    Navigable* TraverseStep(void*, EdgeSpec*) override { return nullptr; }
    Navigable* CreateNode(void*, EdgeSpec*) override { return nullptr; }
    void ReleaseNode(void*) override {}

    // The case dictionary (key -> Case*), for callers that walk or search it.
    const KoDictionary& _get_dctCases() const { return dctCases; }

private:
    static Case* AsCase(void* p) { return static_cast<Case*>(p); }

    CrDictionary dctCases;   // scenario key -> Case*, one reference each
};

} // namespace korvane
