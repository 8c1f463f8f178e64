// Paths into the data: an optional item part, the variable, and the steps below it; their text
// form, following them from a node, and queries with wildcards. docs/paths.md describes the
// syntax, the steps, quoting, the wildcard rules, the order of query hits and the errors.
#pragma once

#include <korvane/Export.h>

#include <korvane/Createable.h>
#include <korvane/EdgeSpec.h>

#include <cstddef>
#include <string>
#include <vector>

namespace korvane {

class KoString;
class Navigable;
class KorvaneMoniker;

// Error number of a malformed path or query text (Exception code).
constexpr short kMonikerSyntaxError = 310;
// Most steps a path text may have (item and variable steps included).
constexpr long kMonikerMaxSteps = 4096;

// Flags of Moniker::ScanBuffer.
enum MonikerScanFlags : short {
    kMonikerScanThrow = 1,   // throw Exception kMonikerSyntaxError for a malformed text
};

// A path as a list of steps: the item step (by name; its name is empty when the path names no
// item), the variable step, then one step per sub-value level. The head name is the variable
// step's name. An item part may be indirect: then the item's name is the text of the value that
// the item part names.
class KORVANE_API Moniker : public Createable {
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
    // Replaces the steps and the indirection flag (and forgets a failed scan).
    void SetSteps(std::vector<EdgeSpec> newSteps, short indirect = 0);

    // ---- text form:  [ITEM ":"] VARIABLE {"." NAME | "[" INDEX "]"}
    // ITEM is a name, or "$" and a name for an indirect item part; "ITEM:" alone names the item
    // itself. A name is a run of letters, digits and the characters _ - ( ) or a text in double
    // quotes (a doubled quote inside stands for one quote); INDEX is a position from 0. White
    // space at both ends of the text is ignored.
    // Reads the text into this path, replacing what it held. Returns 1; for a malformed text
    // (empty, unbalanced quotes or brackets, empty names, characters out of place, more than
    // kMonikerMaxSteps steps) the path is left empty, the reason kept (_get_szScanError) and 0
    // returned, or, with kMonikerScanThrow in `flags`, Exception kMonikerSyntaxError thrown.
    short ScanBuffer(const char* text, short flags = 0);
    short ScanBuffer(const std::string& text, short flags = 0) { return ScanBuffer(text.c_str(), flags); }
    // ScanBuffer(text, 0).
    short ScanPath(const char* text) { return ScanBuffer(text, 0); }
    short ScanPath(const std::string& text) { return ScanBuffer(text.c_str(), 0); }
    // Why the last scan failed, "" after a successful one.
    const char* _get_szScanError() const { return strScanError.c_str(); }

    // Writes the path as text that ScanBuffer reads back into the same path. Returns 1, or 0
    // when the path cannot be written so (no steps; an empty name other than the variable of an
    // item-only path; a step along another relation than containment; a negative position): the
    // text written is then only the nearest approximation.
    short BuildMonikerString(std::string& out) const;
    std::string BuildMonikerString() const;
    short BuildMonikerString(KoString* out) const;
    // Writes at most size - 1 characters and the zero; 1 when the whole text fitted and
    // describes the path, else 0.
    short BuildMonikerString(char* buffer, std::size_t size) const;

    // ---- following
    // The node this path leads to from `start`, or null. Without an item part the variable step
    // and the steps below it are taken from `start` along containment: from an item they lead to
    // its variables, from a value to its sub-values, from a case to its items. With an item part
    // the item is taken from the case `start` belongs to (`start` itself when it is a case, the
    // one the item-holder resolver gives, its root when that is a case, or a value's navigation
    // context); a node outside any case
    // resolves only an item part that names the node itself. An indirect item part `$NAME`
    // takes the item's name from the text of the value NAME leads to from `start` (its current
    // selection). With `create` non-zero a missing node is made (Navigable::CreateNode).
    // `reserved` has no effect. A path whose last scan failed leads nowhere.
    Navigable* FollowPath(Navigable* start, short create = 0, short reserved = 0) const;

    // How a node outside the case finds the case that holds its items (an item its case, say),
    // for item parts followed from it: `fn(node)` returns that case or null. Process-wide; the
    // module that defines items installs it once. Null removes it. Returns the one it replaces.
    using ItemHolderFn = Navigable* (*)(Navigable* node);
    static ItemHolderFn SetItemHolderResolver(ItemHolderFn fn);

    // The item part as a path of its own: its name as the variable, no item part. The case uses
    // it to resolve an indirect item part through its scopes.
    void GetItemPartPath(Moniker& out) const;

protected:
    // Makes `text` a query text: names may hold the wildcards * and ?.
    void AllowWildcards() { bAllowWildcards = true; }
    bool WildcardsAllowed() const { return bAllowWildcards; }
    // The case that holds the items an item part names, seen from `start`, or null.
    static Navigable* ItemHolder(Navigable* start);
    // The item that the item part names, seen from `start` (no wildcards), or null.
    Navigable* ResolveItem(Navigable* start, short create) const;

private:
    void EnsureHead();

    std::vector<EdgeSpec> steps;
    short bItemIndirection = 0;
    std::string strScanError;
    bool bAllowWildcards = false;
};

// The path form that tasks resolve through a case's scopes.
class KORVANE_API KorvaneMoniker : public Moniker {
public:
    KorvaneMoniker() = default;
};

// Collectors of a query. `node` is the hit (a Navigable*); `path` the hit's path, valid for the
// call only (copy it to keep it); `arg` the caller's argument.
using QueryPathFn = void (*)(void* node, KorvaneMoniker* path, void* arg);
using QueryValueFn = void (*)(void* node, void* arg);

// A query: a path whose names may hold the wildcards * and ? with the class-name pattern rules
// (NamePattern.h). `*:Flow` is the Flow of every item, `P?:Ports.*` every sub-value of Ports of
// every item whose name is P and one more character. In a query a quoted name is a pattern too.
//
// Hits are reported depth first in the order of the path's steps: for each matching item in its
// case's order, each matching variable in the item's order, each matching sub-value by position.
// Each node is taken at most once per step of the path, so a node reachable along several routes
// is reported once (under the first path in that order), and a query over shared or cyclic
// structures ends after work bounded by nodes times steps. A query lists a node's related nodes
// before it descends, moving that node's relation cursor. Collectors must not remove nodes of
// the structure being queried.
class KORVANE_API QueryMoniker : public Moniker {
public:
    QueryMoniker() { AllowWildcards(); }
    QueryMoniker(const QueryMoniker& o) : Moniker(o) { AllowWildcards(); }
    QueryMoniker& operator=(const QueryMoniker& o) { Moniker::operator=(o); return *this; }

    // Reads a query text; throws Exception kMonikerSyntaxError when it is malformed. Returns 1.
    short Scan(const char* text) { return ScanBuffer(text, kMonikerScanThrow); }
    short Scan(const std::string& text) { return ScanBuffer(text.c_str(), kMonikerScanThrow); }
    // 1 when the query names an item (it then runs from the item's case), else 0.
    short _get_bItemDefined() const { return ItemSpecified(); }
    // 1 when a name of the query holds a wildcard.
    short HasWildcards() const;

    // Runs the query from `start` and reports each hit with its path (its item part the hit's
    // actual item) to `fn`. With `bValuesOnly` non-zero only hits that are values are reported.
    // Returns the number of hits reported (0 for a null start or collector).
    // A query whose last scan failed, or that names neither item nor variable, throws Exception
    // kMonikerSyntaxError (every form).
    long Query(Navigable* start, QueryPathFn fn, void* arg, short bValuesOnly = 0) const;
    // The same without paths. `bFollowSelection` non-zero hands a value hit's current selection
    // (KoValue::GetSelection) instead of the value; `bFirstOnly` non-zero ends the query after
    // the first hit.
    long Query(Navigable* start, QueryValueFn fn, void* arg, short bFollowSelection, short bFirstOnly,
               short bValuesOnly) const;
    // Values only, no paths: Query(start, fn, arg, bFollowSelection, 0, 1).
    long FastQuery(Navigable* start, QueryValueFn fn, void* arg, short bFollowSelection = 0) const;

private:
    struct Options;
    long Run(Navigable* start, const Options& o) const;
};

} // namespace korvane
