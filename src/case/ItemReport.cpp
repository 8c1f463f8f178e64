/*
 * Implements the item report: a check of a type against the five types items accept, a bit filter
 * on the stored type, a label built from the table title and the name, and Navigable relation
 * operations of which each returns 0 or null, with ReleaseNode doing nothing.
 */
#include <korvane/ItemReport.h>

namespace korvane {

ItemReport::ItemReport() = default;
ItemReport::~ItemReport() = default;

short ItemReport::IsItemReportType(short type) {
    switch (type) {
    case kReportOutput:
    case kReportBasis:
    case kReportSelection:
    case kReportSizing:
    case kReportDesign:
        return 1;
    default:
        return 0;
    }
}

short ItemReport::MatchesFilter(short mask) const {
    // Every accepted item type is 512 or more, so the mask 0 never matches one: type 512 gives 0,
    // while 512 with mask 1536 gives 1.
    if (mask == 0) return nReportType < 256 ? 1 : 0;
    return (nReportType & mask) != 0 ? 1 : 0;
}

short ItemReport::AddRelation(Navigable*, EdgeSpec*) { return 0; }
short ItemReport::RemoveRelation(Navigable*, EdgeSpec*) { return 0; }
short ItemReport::RemoveRelation(EdgeSpec*) { return 0; }
Navigable* ItemReport::TraverseRelation(EdgeSpec*) { return nullptr; }
short ItemReport::GetRelatedNodeCount(short, const char*) { return 0; }
Navigable* ItemReport::GetFirstRelatedNode(short, const char*) { return nullptr; }
Navigable* ItemReport::GetNextRelatedNode() { return nullptr; }
Navigable* ItemReport::CreateRelatedNode(EdgeSpec*) { return nullptr; }
Navigable* ItemReport::GetRoot() { return nullptr; }
Navigable* ItemReport::TraverseStep(void*, EdgeSpec*) { return nullptr; }
Navigable* ItemReport::CreateNode(void*, EdgeSpec*) { return nullptr; }
void ItemReport::ReleaseNode(void*) {}

void ItemReport::WhoAmI(KoString* out) {
    if (!out) return;
    if (strTableTitle.IsEmpty()) {
        *out = _get_szName();
        return;
    }
    *out = strTableTitle;
    *out += " | ";
    *out += HasName() ? _get_szName() : "NoName";
}

// The new report has an empty title and type 0.
Navigable* ItemReport::CreateInstance() { return new ItemReport; }

} // namespace korvane
