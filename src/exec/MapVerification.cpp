// Verification of a method's variables against the model's data map, around each run.
//
// Initialize calls VerifyMap(1) before a method runs and Uninitialize calls VerifyMap(0) after
// it. Every variable that the method's ".Input" (".Output") map set lists must be present in the
// tied item and lie within the bounds the mapping gives; each problem is shown as a warning box
// and verification goes on. Verification never stops a method: the result is always 1.
#include <korvane/kortask.h>

#include <korvane/Case.h>
#include <korvane/Exceptions.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/MapRes.h>
#include <korvane/model.h>

#include <string>
#include <vector>

namespace korvane {

namespace {

constexpr const char* kSource = "kortask";
constexpr const char* kMissingTitle = "Data Boundaries Warning";
constexpr const char* kBoundsTitle = "Method bounds violation";

// The bound as a double value. False for an empty text (no bound on that side) and for a text
// that is no number, which cannot bound anything and is reported as a comment instead.
bool ReadBound(const char* text, KoValue& bound, const std::string& mapSetName, const char* path) {
    if (!text || !*text) return false;
    bound.SetType(kValDouble);
    if (bound.SetFromString(text, 0, 0)) return true;
    std::string comment = "Bound ";
    comment += text;
    comment += " of ";
    comment += path;
    comment += " in map set ";
    comment += mapSetName;
    comment += " is not a number; that side is not checked";
    Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, comment.c_str());
    return false;
}

} // namespace

short KorTask::VerifyMap(short input) {
    const short enabled = input ? bVerifyInputMap : bVerifyOutputMap;
    if (!enabled) return 1;

    Model* model = pmdlThe;
    if (!model) {
        if (!pcaseThis) return 1;
        model = pcaseThis->_get_pmdlThis();
    }
    Korvane2ExternalDataMap* dataMap = model ? model->_get_pdatamapThe() : nullptr;
    if (!dataMap) {
        Exceptions::_get_gexeptnsThe().Message("Warning: could not find model's internal datamap in kortask:2779");
        return 1;
    }
    if (dataMap->_get_crdDataMappings().IsEmpty() || !pitTied2) return 1;   // no map set to verify against
    const std::string mapSetName = std::string(szClassName) + "::" + szMethodName + (input ? ".Input" : ".Output");
    MapSet* mapSet = dataMap->RetrieveMapSet(mapSetName.c_str());
    if (!mapSet || !pitTied2) return 1;

    // The mappings are gathered first and held, so that whatever the warning handler does, the
    // walk goes through the set as it was.
    std::vector<Ref<VariableMapping>> mappings;
    mapSet->_get_plstMappings()->ForEach(
        [](void* m, void* out) {
            static_cast<std::vector<Ref<VariableMapping>>*>(out)->emplace_back(static_cast<VariableMapping*>(m));
        },
        &mappings);

    Exceptions& diagnostics = Exceptions::_get_gexeptnsThe();
    for (const Ref<VariableMapping>& mapping : mappings) {
        KoItem* item = pitTied2;   // a warning handler may delete the item
        if (!item) break;
        const char* path = mapping->szKorvaneName;
        Navigable* found = item->FollowPath(path, 0, 0);
        if (!found) {
            std::string text = input ? "Input variable " : "Output variable ";
            text += path;
            text += " not present in item ";
            text += item->_get_szName();
            text += input ? " at beginning of method " : " at end of method ";
            text += szClassName;
            text += "::";
            text += szMethodName;
            text += "!";
            diagnostics.WarningBox(kMissingTitle, text.c_str());
            continue;
        }
        KoValue* value = dynamic_cast<KoValue*>(found);
        if (!value) continue;   // a path to something that is no value has nothing to compare

        // The value's text and the start of the message, shared by both sides.
        const std::string head =
            std::string("In ") + szClassName + "::" + szMethodName + ", " + path + ": value of " + value->GetAsString(kValFormatText);
        KoValue lower;
        if (ReadBound(mapping->szLowerBound, lower, mapSetName, path) && lower.IsGreaterThan(*value)) {
            const std::string text = head + " lower than lower bound " + mapping->szLowerBound;
            diagnostics.WarningBox(kBoundsTitle, text.c_str());
        }
        KoValue upper;
        if (ReadBound(mapping->szUpperBound, upper, mapSetName, path) && value->IsGreaterThan(upper)) {
            const std::string text = head + " higher than upper bound " + mapping->szUpperBound;
            diagnostics.WarningBox(kBoundsTitle, text.c_str());
        }
    }
    return 1;
}

} // namespace korvane
