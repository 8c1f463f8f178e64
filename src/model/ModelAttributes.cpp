// Class attributes (summarizers, default instances, saving, comments), class reports, the phase
// list and its iteration, and the map-set operations of methods.
#include <korvane/model.h>

#include "model/internal/ClassBuilder.h"
#include <korvane/Exceptions.h>
#include <korvane/Koitem.h>
#include <korvane/KoValue.h>
#include <korvane/MapRes.h>

#include <cstring>
#include <string>

namespace korvane {

namespace {

// Reads and writes class attributes, class reports, the phase list and the map sets of methods,
// all kept as variables and subvalues of the model's meta items. Summarizers, default instances,
// saving flags and comments live on each class's own meta item, reports under its "Reports"
// variable, and phases under "PhaseList" on the "GeneralModelData" meta item. Phase iteration is a
// cursor held in the model (nPhaseIterGroup, nPhaseIterIndex) that ResetPhaseIteration sets,
// NextPhase moves and nPhaseGroup steers. Map sets are filed in the model's data map under a
// "class::method" key, and the MAP* accessors reach mapping fields through validated handles. The
// char* overloads build a std::string and copy all of it out.
constexpr const char* kSource = "model";

constexpr const char* kSummaryNames = "SummaryNames";
constexpr const char* kDefaultInstanceName = "DefaultInstanceName";
constexpr const char* kCreateDefaultInstance = "CreateDefaultInstance";
constexpr const char* kDontSaveInCase = "DontSaveInCase";
constexpr const char* kComment = "Comment";
constexpr const char* kReports = "Reports";
constexpr const char* kGeneralModelData = "GeneralModelData";
constexpr const char* kPhaseList = "PhaseList";

// Copies the whole text and its terminating zero, so `out` must hold text.size() + 1 bytes; a null
// `out` is skipped and the text is dropped.
void CopyOut(const std::string& text, char* out) {
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
}

// The word that names the kind of a report type within "Reports".
const char* ReportKindWord(short type) {
    // Reports are grouped by this word, so every type outside these five, 0 included, lands in the
    // shared "Unknown" group.
    switch (type) {
    case 512: return "Output";
    case 1024: return "Basis";
    case 2048: return "Selection";
    case 4096: return "Sizing";
    case 8192: return "Design";
    default: return "Unknown";
    }
}

// Only -1 and 1 are told apart; every other value, 0 included, is stored as the overrides text.
const char* OverrideText(long overrideType) {
    if (overrideType == kOverridePrecedes)
        return MethodSpecification::kTextPrecedes;
    if (overrideType == kOverrideExtends)
        return MethodSpecification::kTextExtends;
    return MethodSpecification::kTextOverrides;
}

// A stored path brought into the stored form, with a relative path (one holding ".\") made
// absolute: its first "." becomes the root data path.
void ResolveStoredPath(KoString& path, const KoString& rootDataPath) {
    path.MassagePathSeparators(0);
    // The test is for ".\", not for a dot alone: "a.rpt" stays as it is, while ".\a.rpt" gets the
    // root data path in place of its first ".".
    if (path.ContainsSubString(".\\"))
        path.Substitute(".", rootDataPath);
}

// Predicate for FirstAncestorThat: 1 when the meta item has a "SummaryNames" variable at all, even
// an empty one; a null item gives 0. The second argument is not used.
int HasSummaryNames(void* metaItem, void*) {
    return metaItem && static_cast<KoItem*>(metaItem)->GetVariable(kSummaryNames) ? 1 : 0;
}

// The text of a summarizer entry, or null for no entry.
const char* SummarizerText(KoValue* entry) {
    if (!entry)
        return nullptr;
    // Entries are strings; anything else is given its text form once, so that a text can be
    // handed out.
    if (!entry->MatchType(kValString) && !entry->IsUndefined())
        entry->SetType(kValString);
    return entry->FetchStringPointer();
}

} // namespace

// ============================================================================ summarizers

void Model::AddSummarizer(const char* className, const char* summarizer) {
    // Unlike most setters below, which give up on an unknown class through GetMetaItem, this one
    // goes through InternMetaItem.
    KoItem* mi = InternMetaItem(className);
    if (!mi || !summarizer)
        return;
    // The summarizer is appended as a new subvalue of the class's own "SummaryNames", which
    // AddVariable makes when it is missing.
    mi->AddVariable(kSummaryNames, nullptr)->AddSubvalue(summarizer);
}

void Model::DeleteSummarizer(const char* className, const char* summarizer) {
    KoItem* mi = InternMetaItem(className);
    if (!mi)
        return;
    // The variable is fetched, or made, before the null check, so even a call with a null
    // summarizer leaves the class with its own "SummaryNames". From then on HasSummaryNames stops
    // lookups at this class instead of reaching an ancestor's list.
    KoValue* names = mi->AddVariable(kSummaryNames, nullptr);
    if (!summarizer)
        return;
    // Only the first entry whose text equals the summarizer is removed; a second, equal entry
    // stays.
    KoValue* entry = names->FirstSubvalueThat(
        [](void* sub, void* text) -> int {
            auto* v = static_cast<KoValue*>(sub);
            return v->GetAsString() == static_cast<const char*>(text) ? 1 : 0;
        },
        const_cast<char*>(summarizer));
    if (entry)
        names->DeleteValue(entry);
}

namespace {
// The "SummaryNames" that a lookup from `mi` reaches: the class's own, or else that of the
// nearest ancestor that has one (found by `nearest`).
template <class FindNearest>
KoValue* ReachedSummaryNames(KoItem* mi, FindNearest nearest) {
    if (!mi)
        return nullptr;
    // A class's own list, even an empty one, hides every ancestor's list. `nearest` runs only when
    // the class has none.
    if (KoValue* own = mi->GetVariable(kSummaryNames))
        return own;
    KoItem* ancestor = nearest();
    return ancestor ? ancestor->GetVariable(kSummaryNames) : nullptr;
}
} // namespace

const char* Model::GetSummaryItemName(const char* className) {
    // The class's own variable is looked up by name, the ancestor by FirstAncestorThat starting
    // from the same name.
    KoValue* names = ReachedSummaryNames(GetMetaItem(className), [&] {
        return FirstAncestorThat(className, HasSummaryNames, nullptr, 1);
    });
    return names ? SummarizerText(names->GetFirstSubvalue()) : nullptr;
}

const char* Model::GetSummaryItemName(KoItem* item) {
    if (!item)
        return nullptr;
    // For an item the own list comes from the meta item of its class name, while the ancestor
    // search starts from the item itself.
    KoValue* names = ReachedSummaryNames(GetMetaItem(static_cast<const char*>(item->_get_szClassName())), [&] {
        return FirstAncestorThat(item, HasSummaryNames, nullptr, 1);
    });
    return names ? SummarizerText(names->GetFirstSubvalue()) : nullptr;
}

// No position is passed: the entry returned is whatever follows the last
// GetFirstSubvalue/GetNextSubvalue call on the list reached. A walk must therefore start with
// GetSummaryItemName on the same class, with no other walk over that list in between.
const char* Model::GetNextSummaryItemName(const char* className) {
    KoValue* names = ReachedSummaryNames(GetMetaItem(className), [&] {
        return FirstAncestorThat(className, HasSummaryNames, nullptr, 1);
    });
    return names ? SummarizerText(names->GetNextSubvalue()) : nullptr;
}

const char* Model::GetNextSummaryItemName(KoItem* item) {
    if (!item)
        return nullptr;
    KoValue* names = ReachedSummaryNames(GetMetaItem(static_cast<const char*>(item->_get_szClassName())), [&] {
        return FirstAncestorThat(item, HasSummaryNames, nullptr, 1);
    });
    return names ? SummarizerText(names->GetNextSubvalue()) : nullptr;
}

void Model::GetSummarizers(const char* className, std::string& out) {
    out.clear();
    // Joins the names with ", ", e.g. "A, B" for two entries; `out` stays empty when the class
    // reaches no list or the list has no entries.
    for (const char* name = GetSummaryItemName(className); name; name = GetNextSummaryItemName(className)) {
        if (!out.empty())
            out += ", ";
        out += name;
    }
}

void Model::GetSummarizers(const char* className, char* out) {
    std::string text;
    GetSummarizers(className, text);
    CopyOut(text, out);
}

// ============================================================================ default instance, saving

void Model::SetDefaultInstanceName(const char* className, const char* name) {
    if (KoItem* mi = GetMetaItem(className))
        mi->AddVariable(kDefaultInstanceName, nullptr)->Set(name);
}

const char* Model::GetDefaultInstanceName(const char* className) {
    KoItem* mi = GetMetaItem(className);
    if (!mi)
        return nullptr;
    // Reading makes the variable when it is missing, so a lookup adds an undefined
    // "DefaultInstanceName" to the meta item.
    KoValue* v = mi->AddVariable(kDefaultInstanceName, nullptr);
    if (v->IsUndefined())
        return className;
    if (!v->MatchType(kValString))
        v->SetType(kValString);
    const char* text = v->FetchStringPointer();
    // An undefined value or an empty text falls back to the class name; a non-string value is
    // turned into its text form in place first.
    return *text ? text : className;
}

void Model::SetCreateDefaultInstance(const char* className, short on) {
    KoItem* mi = GetMetaItem(className);
    if (!mi)
        return;
    // The flag is the variable's presence: switching off deletes it, and the stored value is never
    // read back.
    if (on)
        mi->AddVariable(kCreateDefaultInstance, nullptr)->Set(static_cast<short>(1));
    else
        mi->DeleteVariable(kCreateDefaultInstance);
}

short Model::GetCreateDefaultInstance(const char* className) {
    KoItem* mi = GetMetaItem(className);
    // With no meta item the answer is 1 for any non-null class name, 0 for null. A known class
    // without the variable reads 0.
    if (!mi)
        return className ? 1 : 0;
    return mi->GetVariable(kCreateDefaultInstance) ? 1 : 0;
}

void Model::SetDontSaveInCase(const char* className, short on) {
    KoItem* mi = GetMetaItem(className);
    if (!mi)
        return;
    if (on)
        mi->AddVariable(kDontSaveInCase, nullptr)->Set(static_cast<short>(1));
    else
        mi->DeleteVariable(kDontSaveInCase);
}

short Model::GetDontSaveInCase(const char* className) {
    KoItem* mi = GetMetaItem(className);
    // Unknown classes and classes without the variable both read 0.
    return mi && mi->GetVariable(kDontSaveInCase) ? 1 : 0;
}

// ============================================================================ comments

void Model::AddClassComment(const char* className, const char* comment) {
    if (KoItem* mi = InternMetaItem(className))
        MetaItemBuilder(*mi).Comment(comment);
}

void Model::MITSetComment(KoItem* metaItem, const char* comment) {
    if (metaItem)
        MetaItemBuilder(*metaItem).Comment(comment);
}

void Model::MITGetComment(KoItem* metaItem, std::string& out) {
    out.clear();
    KoValue* v = metaItem ? metaItem->GetVariable(kComment) : nullptr;
    // Only a string comment is read out; any other kind of value leaves `out` empty.
    if (v && v->MatchType(kValString))
        v->GetAsString(out, kValFormatText);
}

void Model::MITGetComment(KoItem* metaItem, char* out) {
    std::string text;
    MITGetComment(metaItem, text);
    CopyOut(text, out);
}

// ============================================================================ class reports

short Model::AddClassReport(const char* className, KoString* name, KoString* description, short type,
                            short overrideType, short status, short tableSection) {
    // 0 only for an unknown class; once the meta item exists the report is always recorded and the
    // result is 1.
    KoItem* mi = GetMetaItem(className);
    if (!mi)
        return 0;
    ReportStep step;
    // Null name or description texts are stored as empty texts.
    step.name = name ? name->GetBuffer() : "";
    step.description = description ? description->GetBuffer() : "";
    step.type = type;
    step.overrideType = overrideType;
    step.status = status;
    step.tableSection = tableSection;
    MetaItemBuilder(*mi).Report(step);
    return 1;
}

void MetaItemBuilder::Report(const ReportStep& step) {
    Step();
    KoValue* reports = mi.AddVariable(kReports, nullptr);
    // Reports are filed as Reports / kind word / description. Two reports of the same kind and
    // description therefore share one entry, and the later call overwrites its fields.
    KoValue* report = reports->InternSubvalue(ReportKindWord(step.type))->InternSubvalue(step.description);

    KoValue* vName = report->InternSubvalue("Name");
    KoValue* vDescription = report->InternSubvalue("Description");
    KoValue* vType = report->InternSubvalue("ReportType");
    KoValue* vOverride = report->InternSubvalue("OverrideType");
    KoValue* vStatus = report->InternSubvalue("Status");
    KoValue* vTable = report->InternSubvalue("TableSection");
    vName->Set(step.name);
    vDescription->Set(step.description);
    vType->Set(step.type);
    // Override and status are stored as the shared texts of MethodSpecification, not as numbers,
    // so GetClassReport does not read them back.
    vOverride->SetSharedText(OverrideText(step.overrideType));
    vStatus->SetSharedText(step.status ? MethodSpecification::kTextEnabled : MethodSpecification::kTextDisabled);
    vTable->Set(step.tableSection);
}

short Model::GetClassReportCount(const char* className) {
    KoItem* mi = GetMetaItem(className);
    KoValue* reports = mi ? mi->GetVariable(kReports) : nullptr;
    if (!reports)
        return 0;
    long total = 0;
    // Counts the reports of every kind group together; the sum is capped at 32767 to fit the short
    // result.
    for (long k = 0; k < reports->GetSubvalueCount(); ++k)
        total += reports->GetSubvalueByIndex(k)->GetSubvalueCount();
    return static_cast<short>(total > 32767 ? 32767 : total);
}

short Model::GetClassReport(const char* className, short index, KoString* name, KoString* description,
                            short* type, short* /*overrideType*/, short* /*status*/, short* tableSection) {
    KoItem* mi = GetMetaItem(className);
    if (!mi)
        return 0;
    KoValue* reports = mi->GetVariable(kReports);
    // An unknown class gives 0. A class without reports, a negative index or an index past the
    // last report gives 1 and leaves every output untouched.
    if (!reports || index < 0)
        return 1;

    KoValue* report = nullptr;
    long before = 0;
    // The index runs through the kind groups in their stored order. With "Output" holding 2
    // reports and "Basis" 3, index 3 is past the first 2 and picks the Basis group's report 3 - 2
    // = 1.
    for (long k = 0; k < reports->GetSubvalueCount() && !report; ++k) {
        KoValue* kind = reports->GetSubvalueByIndex(k);
        long count = kind->GetSubvalueCount();
        if (before + count > index)
            report = kind->GetSubvalueByIndex(index - before);
        before += count;
    }
    if (!report)
        return 1;

    if (name) {
        KoValue* v = report->GetSubvalueByName("Name");
        KoString text(v ? v->GetAsString(kValFormatText) : std::string());
        // The stored name goes through ResolveStoredPath, so a relative ".\" name comes back
        // absolute.
        ResolveStoredPath(text, strRootDataPath);
        *name = text;
    }
    if (description) {
        KoValue* v = report->GetSubvalueByName("Description");
        *description = v ? v->GetAsString(kValFormatText) : std::string();
    }
    if (type) {
        // A missing "ReportType" reads as 0, whereas a missing "TableSection" leaves *tableSection
        // as the caller set it.
        KoValue* v = report->GetSubvalueByName("ReportType");
        *type = v ? v->GetAsShort() : 0;
    }
    if (tableSection) {
        if (KoValue* v = report->GetSubvalueByName("TableSection"))
            *tableSection = v->GetAsShort();
    }
    return 1;
}

short Model::FindOutputReport(const char* className, const char* description, std::string& outName) {
    outName.clear();
    KoItem* mi = GetMetaItem(className);
    KoValue* reports = mi ? mi->GetVariable(kReports) : nullptr;
    KoValue* outputs = reports ? reports->GetSubvalueByName("Output") : nullptr;
    // 0 only when the class has no "Output" group. Once the group exists the result is 1, even
    // when no report matches the description; outName is then empty.
    if (!outputs)
        return 0;
    KoValue* report = description ? outputs->GetSubvalueByName(description) : nullptr;
    KoValue* v = report ? report->GetSubvalueByName("Name") : nullptr;
    if (v)
        v->GetAsString(outName, kValFormatText);
    return 1;
}

short Model::FindOutputReport(const char* className, const char* description, char* outName) {
    std::string text;
    short r = FindOutputReport(className, description, text);
    CopyOut(text, outName);
    return r;
}

// ============================================================================ phases

void Model::AddPhase(const char* phase, short group) {
    KoItem* general = InternMetaItem(kGeneralModelData);
    // "PhaseList" is made on "GeneralModelData" before the group check, so even a negative group
    // leaves the list in place.
    KoValue* list = general->AddVariable(kPhaseList, nullptr);
    // A negative group names no group: nothing is recorded.
    if (group < 0)
        return;
    const long wanted = static_cast<long>(group) + 1;
    long count = list->GetSubvalueCount();
    KoValue* target = nullptr;
    // Group g sits at index g. Missing groups are filled in with empty-text subvalues, and the
    // last one made is group g itself: on an empty list, group 2 adds three groups and the phase
    // goes into the third.
    if (count < wanted) {
        for (; count < wanted; ++count)
            target = list->AddSubvalue("");
    } else {
        target = list->GetSubvalueByIndex(group);
    }
    // A null phase is stored as an empty text.
    target->AddSubvalue(phase ? phase : "");
}

void Model::DeletePhase(const char*) {}

void Model::MovePhase(const char*, short) {}

int Model::GetPhaseList(std::string& out) {
    out.clear();
    KoItem* general = GetMetaItem(kGeneralModelData);
    KoValue* list = general ? general->GetVariable(kPhaseList) : nullptr;
    if (!list)
        return 1;
    // Flattens every group in order, one phase per line ended by CR LF. Group boundaries are not
    // marked and empty groups add no line. The result is always 1.
    for (long g = 0; g < list->GetSubvalueCount(); ++g) {
        KoValue* group = list->GetSubvalueByIndex(g);
        for (long p = 0; p < group->GetSubvalueCount(); ++p) {
            out += group->GetSubvalueByIndex(p)->GetAsString(kValFormatText);
            out += "\r\n";
        }
    }
    return 1;
}

int Model::GetPhaseList(char* out) {
    std::string text;
    GetPhaseList(text);
    CopyOut(text, out);
    return 1;
}

void Model::_set_nPhaseGroup(short group) {
    nPhaseGroup = group;
}

short Model::_get_nPhaseGroup() {
    return nPhaseGroup;
}

int Model::ResetPhaseIteration() {
    // nPhaseGroup -1 means "walk all groups in turn", starting at group 0. Any other value pins
    // the walk to that group.
    nPhaseIterGroup = nPhaseGroup == -1 ? 0 : nPhaseGroup;
    nPhaseIterIndex = 0;
    return 1;
}

int Model::NextPhase(std::string& out, short advance) {
    out.clear();
    // Unlike the other phase readers this goes through InternMetaItem, so a call can add the
    // "GeneralModelData" meta item; without a "PhaseList" the result is 0.
    KoValue* list = InternMetaItem(kGeneralModelData)->GetVariable(kPhaseList);
    if (!list)
        return 0;
    // When the pinned group has changed since the cursor was set, the walk restarts at the first
    // phase of the new group.
    if (nPhaseGroup != -1 && nPhaseGroup != nPhaseIterGroup) {
        nPhaseIterGroup = nPhaseGroup;
        nPhaseIterIndex = 0;
    }
    KoValue* group = nPhaseIterGroup >= 0 ? list->GetSubvalueByIndex(nPhaseIterGroup) : nullptr;
    // 0 once the cursor is past the last group or the last phase of its group; `out` is then
    // empty.
    if (!group)
        return 0;
    KoValue* phase = nPhaseIterIndex >= 0 ? group->GetSubvalueByIndex(nPhaseIterIndex) : nullptr;
    if (!phase)
        return 0;
    phase->GetAsString(out, kValFormatText);
    // Without `advance` the same phase is returned again. When walking all groups, stepping past a
    // group's end moves to phase 0 of the next group. A pinned group keeps counting up, so later
    // calls return 0 until ResetPhaseIteration.
    if (advance) {
        ++nPhaseIterIndex;
        if (nPhaseIterIndex >= group->GetSubvalueCount() && nPhaseGroup == -1) {
            ++nPhaseIterGroup;
            nPhaseIterIndex = 0;
        }
    }
    return 1;
}

int Model::NextPhase(char* out, short advance) {
    std::string text;
    int r = NextPhase(text, advance);
    CopyOut(text, out);
    return r;
}

short Model::PhaseGroupsRemain() {
    KoItem* general = GetMetaItem(kGeneralModelData);
    KoValue* list = general ? general->GetVariable(kPhaseList) : nullptr;
    if (!list)
        return 0;
    // With a pinned group the cursor is set to it first. The test checks only that the group index
    // lies inside the list, not that unread phases remain in it.
    if (nPhaseGroup != -1)
        nPhaseIterGroup = nPhaseGroup;
    return nPhaseIterGroup >= 0 && nPhaseIterGroup < list->GetSubvalueCount() ? 1 : 0;
}

// ============================================================================ map sets of methods

namespace {
// Builds the data map key, e.g. "Pump" and "Size" give "Pump::Size"; a null part counts as empty,
// so (null, "Size") gives "::Size".
std::string MapSetKey(const char* className, const char* methodName) {
    std::string key = className ? className : "";
    key += "::";
    key += methodName ? methodName : "";
    return key;
}
} // namespace

MapSet* Model::GetMapSet(const char* className, const char* methodName) {
    if (!pdatamapThe)
        return nullptr;
    return pdatamapThe->RetrieveMapSet(MapSetKey(className, methodName).c_str());
}

MapSet* Model::AddMapSet(const char* className, const char* methodName) {
    if (!pdatamapThe)
        return nullptr;
    MapSet* pmapsetThe = new MapSet;
    if (!pmapsetThe)
        Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, 5257, "pmapsetThe");
    // The local reference keeps the new set alive while StoreMapSet files it under the key.
    Ref<MapSet> hold(pmapsetThe);
    pdatamapThe->StoreMapSet(MapSetKey(className, methodName).c_str(), pmapsetThe);
    return pmapsetThe;   // the data map holds it now
}

short Model::DeleteMapSet(const char* className, const char* methodName) {
    if (!pdatamapThe)
        return 0;
    return pdatamapThe->RemoveMapSet(MapSetKey(className, methodName).c_str());
}

short Model::MAPSETGetMappingCount(MapSet* mapSet) {
    // A handle at which no map set lives gives 0, as does a null handle.
    MapSet* set = MapSet::FromHandle(mapSet);
    if (!set)
        return 0;
    long n = set->_get_plstMappings()->Length();
    // Capped at 32767 to fit the short result.
    return static_cast<short>(n > 32767 ? 32767 : n);
}

VariableMapping* Model::MAPSETGetMapping(MapSet* mapSet, short index) {
    MapSet* set = MapSet::FromHandle(mapSet);
    return set ? set->GetMapping(index) : nullptr;
}

VariableMapping* Model::MAPSETAddMapping(MapSet* mapSet) {
    MapSet* set = MapSet::FromHandle(mapSet);
    if (!set)
        return nullptr;
    // The mapping is handed to the set through AddDataMapping and also returned for the caller to
    // fill in.
    VariableMapping* pmappingThe = new VariableMapping;
    if (!pmappingThe)
        Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, 5829, "pmappingThe");
    set->AddDataMapping(pmappingThe);
    return pmappingThe;
}

short Model::MAPSETDeleteMapping(MapSet* mapSet, short index) {
    if (MapSet* set = MapSet::FromHandle(mapSet))
        set->DeleteDataMapping(index);
    return 0;
}

namespace {
// Mapping field access for the getters and setters below; a handle at which no mapping lives
// is ignored.
template <std::size_t N>
void GetField(VariableMapping* mapping, char (VariableMapping::*field)[N], char* out) {
    if (!out)
        return;
    // `out` is cleared first, so a handle without a mapping yields an empty text. Otherwise the
    // whole field and its terminating zero are copied, so `out` must hold the field's full text.
    out[0] = '\0';
    if (VariableMapping* m = VariableMapping::FromHandle(mapping))
        std::memcpy(out, m->*field, std::strlen(m->*field) + 1);
}

template <std::size_t N>
void SetField(VariableMapping* mapping, char (VariableMapping::*field)[N], const char* text) {
    // Writing goes through VariableMapping::SetField, which receives the field buffer and the
    // text; a handle without a mapping changes nothing.
    if (VariableMapping* m = VariableMapping::FromHandle(mapping))
        VariableMapping::SetField(m->*field, text);
}
} // namespace

void Model::MAPGetInternalName(VariableMapping* m, char* out) { GetField(m, &VariableMapping::szInternalName, out); }
void Model::MAPSetInternalName(VariableMapping* m, const char* t) { SetField(m, &VariableMapping::szInternalName, t); }
void Model::MAPGetExternalName(VariableMapping* m, char* out) { GetField(m, &VariableMapping::szExternalName, out); }
void Model::MAPSetExternalName(VariableMapping* m, const char* t) { SetField(m, &VariableMapping::szExternalName, t); }
void Model::MAPGetUnits(VariableMapping* m, char* out) { GetField(m, &VariableMapping::szUnits, out); }
void Model::MAPSetUnits(VariableMapping* m, const char* t) { SetField(m, &VariableMapping::szUnits, t); }
void Model::MAPGetExternalUnits(VariableMapping* m, char* out) { GetField(m, &VariableMapping::szExternalUnits, out); }
void Model::MAPSetExternalUnits(VariableMapping* m, const char* t) { SetField(m, &VariableMapping::szExternalUnits, t); }
void Model::MAPGetHardValue(VariableMapping* m, char* out) { GetField(m, &VariableMapping::szHardValue, out); }
void Model::MAPSetHardValue(VariableMapping* m, const char* t) { SetField(m, &VariableMapping::szHardValue, t); }
void Model::MAPGetDataType(VariableMapping* m, char* out) { GetField(m, &VariableMapping::szDataType, out); }
void Model::MAPSetDataType(VariableMapping* m, const char* t) { SetField(m, &VariableMapping::szDataType, t); }
void Model::MAPGetPurpose(VariableMapping* m, char* out) { GetField(m, &VariableMapping::szPurpose, out); }
void Model::MAPSetPurpose(VariableMapping* m, const char* t) { SetField(m, &VariableMapping::szPurpose, t); }
void Model::MAPGetLowerBound(VariableMapping* m, char* out) { GetField(m, &VariableMapping::szLowerBound, out); }
void Model::MAPSetLowerBound(VariableMapping* m, const char* t) { SetField(m, &VariableMapping::szLowerBound, t); }
void Model::MAPGetUpperBound(VariableMapping* m, char* out) { GetField(m, &VariableMapping::szUpperBound, out); }
void Model::MAPSetUpperBound(VariableMapping* m, const char* t) { SetField(m, &VariableMapping::szUpperBound, t); }

void Model::MAPGetDirection(VariableMapping* mapping, char* out) {
    if (!out)
        return;
    out[0] = '\0';
    // `out` gets DirectionText's text for the stored code, or stays empty for a handle without a
    // mapping.
    if (VariableMapping* m = VariableMapping::FromHandle(mapping))
        std::strcpy(out, VariableMapping::DirectionText(m->cDirection));
}

void Model::MAPSetDirection(VariableMapping* mapping, const char* text) {
    VariableMapping* m = VariableMapping::FromHandle(mapping);
    if (!m)
        return;
    // The texts are matched exactly and case-sensitively; any other text, null included, stores 2.
    if (text && std::strcmp(text, "In") == 0)
        m->cDirection = VariableMapping::kInput;
    else if (text && std::strcmp(text, "Out") == 0)
        m->cDirection = VariableMapping::kOutput;
    else
        m->cDirection = 2;
}

} // namespace korvane
