// Scenarios: the case dictionary, trends and navigation.
#include <korvane/Scenario.h>

#include <korvane/Case.h>
#include <korvane/Exceptions.h>
#include <korvane/Moniker.h>

#include <climits>

namespace korvane {

namespace {

// The source name handed to KORVANE_FAIL_IF_NIL when Trend fails to get a value.
const char* const kSource = "scenario";

// Containment by name: the only relation a scenario holds.
bool IsCaseEdge(const EdgeSpec* edge) {
    // A null edge is refused. Only containment addressed by name qualifies, so every navigation
    // method below gives 0 or null for any other edge.
    return edge && edge->GetRelationType() == kRelContains && edge->IsByName();
}

// Only the low byte of the code is compared: 0x0101 & 0xFF is 1 and counts as containment, while
// 0x0102 does not.
bool IsContainment(short code) { return (code & 0xFF) == kRelContains; }

} // namespace

Scenario::Scenario() : dctCases(256) {}

Scenario::~Scenario() = default;   // the counted dictionary gives back every case

// ---------------------------------------------------------------- cases

short Scenario::AddCase(const char* name, Case* theCase) {
    // Null arguments are refused before the dictionary is touched, so no reference is taken for
    // them.
    if (!name || !theCase) return 0;
    // The counted dictionary takes the reference only when it stores the entry: a key in use is
    // refused and the case stored under it stays.
    return dctCases.AddKeyString(name, theCase) ? 1 : 0;
}

short Scenario::RemoveCase(const char* name) {
    if (!name) return 0;
    // The null argument goes on to DestroyKeyString. A key that is not stored gives 0.
    return dctCases.DestroyKeyString(name, nullptr) ? 1 : 0;
}

Case* Scenario::FetchCase(const char* name) const {
    if (!name) return nullptr;
    return AsCase(dctCases.FindKeyString(name));
}

Case* Scenario::FetchCaseAt(long position) const {
    // Out-of-range positions never reach RetrieveIDX: with 3 cases, positions -1 and 3 both give
    // null.
    if (position < 0 || position >= dctCases.Length()) return nullptr;
    // RetrieveIDX is reached through a non-const reference, hence the cast in this const method.
    return AsCase(const_cast<CrDictionary&>(dctCases).RetrieveIDX(position));
}

void Scenario::CaseList(char* buffer) const {
    if (buffer) dctCases.StringKeyList(buffer);
}

void Scenario::CaseList(std::string& out) const { dctCases.StringKeyList(out); }

std::size_t Scenario::CaseListLength() const { return dctCases.StringKeyListLength(); }

short Scenario::Length() const {
    const long n = dctCases.Length();
    // The count is clamped to fit a short: 40000 cases report 32767. GetRelatedNodeCount reports
    // the same clamped figure.
    return static_cast<short>(n > SHRT_MAX ? SHRT_MAX : n);
}

void Scenario::Clear() { dctCases.DestroyAll(nullptr); }

// ---------------------------------------------------------------- trend

KoValue* Scenario::Trend(const char* path) {
    KorvaneMoniker moniker;
    // A null path, or one the moniker cannot scan, skips the loop, so the result is an empty
    // collection rather than null.
    const bool scanned = path && moniker.ScanPath(path);

    KoValue* pvalOverall = new KoValue;
    KORVANE_FAIL_IF_NIL(kSource, pvalOverall);
    try {
        // The value is promoted before the loop, so even a result with no entries is a collection.
        pvalOverall->PromoteToCollection();
        if (scanned) {
            // Walk by position: the dictionary's cursor stays free for the host's walks.
            const long count = dctCases.Length();
            for (long i = 0; i < count; ++i) {
                // The association is fetched rather than the bare value because its key names each
                // sub-value.
                KoDictionaryAssociation* entry = dctCases.RetrieveDAIDX(i);
                Case* theCase = entry ? AsCase(entry->GetValue()) : nullptr;
                if (!theCase) continue;
                // A node the path reaches that is not a KoValue fails the cast and is skipped like
                // an unreachable path.
                KoValue* reached = dynamic_cast<KoValue*>(moniker.FollowPath(theCase, 0, 0));
                if (!reached) continue;
                Ref<KoValue> pvalSub(new KoValue(*reached));
                KORVANE_FAIL_IF_NIL(kSource, pvalSub);
                pvalOverall->AddSubvalue(pvalSub.get(), entry->_get_pstrKey()->GetBuffer(), 0);
            }
        }
    } catch (...) {
        // Any exception deletes the half-built collection and is rethrown, so the caller never
        // gets a partial result.
        delete pvalOverall;
        throw;
    }
    return pvalOverall;
}

short Scenario::SaveScenario(const char*) { return 0; }

short Scenario::LoadScenario(const char*) { return 0; }

// ---------------------------------------------------------------- navigation

short Scenario::AddRelation(Navigable* node, EdgeSpec* edge) {
    if (!IsCaseEdge(edge)) return 0;
    Case* theCase = dynamic_cast<Case*>(node);
    if (!theCase) return 0;
    return AddCase(edge->_get_szName(), theCase);
}

short Scenario::RemoveRelation(EdgeSpec* edge) {
    if (!IsCaseEdge(edge)) return 0;
    return RemoveCase(edge->_get_szName());
}

short Scenario::RemoveRelation(Navigable* node, EdgeSpec* edge) {
    if (!IsCaseEdge(edge) || !node) return 0;
    Case* stored = FetchCase(edge->_get_szName());
    // The case is removed only when the pointer stored under the edge's name is the given node
    // itself.
    if (!stored || static_cast<Navigable*>(stored) != node) return 0;
    return RemoveCase(edge->_get_szName());
}

Navigable* Scenario::TraverseRelation(EdgeSpec* edge) {
    if (!IsCaseEdge(edge)) return nullptr;
    Case* theCase = FetchCase(edge->_get_szName());
    return theCase ? static_cast<Navigable*>(theCase) : nullptr;
}

short Scenario::GetRelatedNodeCount(short code, const char*) {
    return IsContainment(code) ? Length() : 0;
}

Navigable* Scenario::GetFirstRelatedNode(short code, const char*) {
    // The code is stored before the check, so GetNextRelatedNode also stops for a walk that was
    // not containment.
    nWalkRelationCode = code;
    if (!IsContainment(code)) return nullptr;
    dctCases.GotoTop();
    Case* theCase = AsCase(dctCases.Retrieve());
    return theCase ? static_cast<Navigable*>(theCase) : nullptr;
}

Navigable* Scenario::GetNextRelatedNode() {
    if (!IsContainment(nWalkRelationCode)) return nullptr;
    // At the end of the walk the code is cleared, so later calls return null until
    // GetFirstRelatedNode starts a new walk.
    if (!dctCases.Next()) {
        nWalkRelationCode = 0;
        return nullptr;
    }
    Case* theCase = AsCase(dctCases.Retrieve());
    return theCase ? static_cast<Navigable*>(theCase) : nullptr;
}

Navigable* Scenario::CreateInstance() { return new Scenario; }

} // namespace korvane
