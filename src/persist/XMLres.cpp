// The XML resource: construction, settings and the summary classes. Writing is in
// XMLresWrite.cpp, reading in XMLresRead.cpp.
#include <korvane/XMLres.h>

#include <korvane/Case.h>

#include <string>
#include <unordered_set>

namespace korvane {

namespace {

// Items of these classes are summary items, which a case makes itself; the reader passes them
// over.
const std::unordered_set<std::string>& SummaryClasses() {
    static const std::unordered_set<std::string> classes = {
        "summarizedByCase",
        "summarizedByCaseWithDirectCosts",
        "summarizedByPlantAreaItems",
        "summarizedByProcessEquipment",
        "summarizedByElectricalSubStations",
        "summarizedByPlantControlCentres",
        "summarizedByColumns",
        "summarizedByHeatTransferEquipment",
        "summarizedByReactors",
        "summarizedByRotatingEquipment",
        "summarizedBySolidsHandlingEquipment",
        "summarizedByVessels",
        "summarizedByShortcutColumns",
        "summarizedByStreams",
        "summarizedByMiscellaneousItems",
        "summarizedByBasisItems",
        "summarizedByLogicalOperations",
        "summarizedByPipingOperations",
        "summarizedBySubFlowsheets",
        "summarizedByUtilities",
        "summarizedByProjectReports",
    };
    return classes;
}

// Filled when the library is loaded.
const bool kSummaryClassesReady = (SummaryClasses(), true);

} // namespace

XMLResource::XMLResource() { SetResourceType(kResourceType); }

XMLResource::XMLResource(Case* pcase) : XMLResource() { _set_pcaseThe(pcase); }

XMLResource::~XMLResource() = default;

DataResource* XMLResource::Clone(DataResource*) { return nullptr; }

short XMLResource::StreamIn(std::istream&) { return 0; }

void XMLResource::_set_pcaseThe(Case* pcase) { pcaseThe = pcase; }

const char* XMLResource::_get_strError(KoString* out) const {
    if (out) *out = strError;
    return strError.GetBuffer();
}

void XMLResource::ClearError() {
    strError.Clear();
    nErrorCode = 0;
    nErrorLine = 0;
}

short XMLResource::IsSummaryClass(const char* className) {
    (void)kSummaryClassesReady;
    return className && SummaryClasses().count(className) ? 1 : 0;
}

} // namespace korvane
