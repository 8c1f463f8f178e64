// The reports attached to items: one per report of the item's class and its ancestor classes.
#pragma once

#include <korvane/Export.h>

#include <korvane/KoString.h>
#include <korvane/Navigable.h>

namespace korvane {

// Report types accepted on items (the model text keywords RT_OUTPUT ... RT_DESIGN). The model
// also knows RT_GENERAL (16384), which is never attached to an item.
enum ItemReportType : short {
    kReportOutput = 512,
    kReportBasis = 1024,
    kReportSelection = 2048,
    kReportSizing = 4096,
    kReportDesign = 8192,
    kReportGeneral = 16384,
};

// One report of an item: a name (as a rule the path of its template file), the title of its table
// and its type. It has no relations of its own.
class KORVANE_API ItemReport : public Navigable, public virtual Createable {
public:
    ItemReport();
    ~ItemReport() override;

    KoString& _get_strTableTitle() { return strTableTitle; }
    const KoString& _get_strTableTitle() const { return strTableTitle; }
    void _set_strTableTitle(const KoString& title) { strTableTitle = title; }
    short _get_nReportType() const { return nReportType; }
    void _set_nReportType(short type) { nReportType = type; }

    // 1 for the types that items accept (512, 1024, 2048, 4096, 8192).
    static short IsItemReportType(short type);
    // With `mask` as filter: the type shares a bit with the mask; the mask 0 matches types below 256.
    short MatchesFilter(short mask) const;

    // Navigable: a report answers "none" to every relation operation.
    short AddRelation(Navigable* target, EdgeSpec* edge) override;
    short RemoveRelation(Navigable* target, EdgeSpec* edge) override;
    short RemoveRelation(EdgeSpec* edge) override;
    Navigable* TraverseRelation(EdgeSpec* edge) override;
    short GetRelatedNodeCount(short code, const char* supplemental) override;
    Navigable* GetFirstRelatedNode(short code, const char* supplemental) override;
    Navigable* GetNextRelatedNode() override;
    // The title, " | " and the name ("NoName" when it has none); only the name when the title is empty.
    void WhoAmI(KoString* out) override;
    short GetClass() override { return kClassReport; }
    long GetSubClass() override { return 0; }
    Navigable* CreateInstance() override;
    Navigable* CreateRelatedNode(EdgeSpec* edge) override;
    Navigable* GetRoot() override;
    Navigable* TraverseStep(void* node, EdgeSpec* edge) override;
    Navigable* CreateNode(void* node, EdgeSpec* edge) override;
    void ReleaseNode(void* node) override;

private:
    KoString strTableTitle;
    short nReportType = 0;
};

} // namespace korvane
