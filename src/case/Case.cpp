// The case's item registry: construction, model and selection, adding, removing, renaming,
// reclassifying, finding and walking items, linking items to their summary items and reports,
// and the case's byte-stream record.
#include <korvane/Case.h>

#include "base/internal/ByteStream.h"
#include "base/internal/ChangeGeneration.h"
#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include "case/internal/ItemRecord.h"
#include <korvane/model.h>

#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace korvane {

namespace {

const char* const kSource = "Case";
constexpr std::uint8_t kCaseRecordMarker = 0xFF;
constexpr std::uint8_t kCaseRecordVersion = 1;
// Class name given to the items of a version-0 case record (their item records carry their own).
const char* const kUnknownType = "UnknownType";
// The variable in which an item lists the summary items that summarise it.
const char* const kSummarizerVariable = "Summarizer";

KoItem* AsItem(void* p) { return static_cast<KoItem*>(p); }


// The text of one entry of a relation-holding variable: the related item's name.
std::string EntryText(const KoValue* entry) {
    if (entry->MatchType(kValString)) {
        const char* s = entry->FetchStringPointer();
        return s ? s : "";
    }
    return entry->GetAsString(kValFormatText);
}

struct ReportLink {
    Model* model;
    KoItem* item;
};

// ForEachAncestor callback: attaches the reports of one class (a meta-item) to the item.
void AttachClassReports(void* metaItem, void* arg) {
    auto* link = static_cast<ReportLink*>(arg);
    const std::string className = AsItem(metaItem)->_get_szName();
    const short count = link->model->GetClassReportCount(className.c_str());
    for (short i = 0; i < count; ++i) {
        KoString name, title;
        short type = 0;
        if (link->model->GetClassReport(className.c_str(), i, &name, &title, &type, nullptr, nullptr, nullptr))
            link->item->AddReport(&name, &title, type);
    }
}

} // namespace

short Case::bChangePropagationEnabled = 0;

// ---------------------------------------------------------------- construction

Case::Case() {
    SetResourceType("KorvaneCase");
    Ref<KoDictionary> stacks(new KoDictionary(256));
    Ref<KoDictionary> owners(new KoDictionary(256));
    Ref<CrDictionary> items(new CrDictionary(256));
    if (!stacks || !owners || !items) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pdctItems");
    pdctStacks = stacks.detach();
    pdctStackOwners = owners.detach();
    pdctItems = items.detach();
}

Case::~Case() {
    // Default instances are not created here only to be dropped again: the items go, listeners
    // are told once.
    RemoveAllItems();
    _set_pitSelected(nullptr);
    if (pdctStacks->Length() != 0) {
        Exceptions::_get_gexeptnsThe().Assert(kSource, __LINE__, "dctStacks.Length() ==0");
        // Scopes left behind are still given back, so that no table or value is lost.
        for (long guard = 2 * pdctStacks->Length(); pdctStacks->Length() != 0 && guard > 0; --guard) {
            KoDictionaryAssociation* a = pdctStacks->RetrieveDAIDX(0);
            CleanScope(reinterpret_cast<KorTask*>(a->_get_nKey()));
        }
    }
    _set_pmdlThis(nullptr);
    pdctItems->Release();
    pdctStackOwners->Release();
    pdctStacks->Release();
}

Case* Case::MakerFunction() {
    try {
        return new Case;
    } catch (const NullPointerFailure&) {
        return nullptr;
    }
}

Navigable* Case::CreateInstance() { return MakerFunction(); }

DataResource* Case::Clone(DataResource*) { return nullptr; }

// ---------------------------------------------------------------- model and selection

void Case::_set_pmdlThis(Model* model) {
    mapLinkPlans.clear();   // plans read from the model this case had
    if (model) model->AddRef();
    Model* old = pmdlThis;
    pmdlThis = model;
    if (old) old->Release();
}

void Case::_set_pitSelected(KoItem* item) {
    if (item) item->AddRef();
    KoItem* old = pitSelected;
    pitSelected = item;
    if (old) old->Release();
}

KoItem* Case::_get_pitSelected() {
    if (pitSelected) return pitSelected;
    pdctItems->GotoTop();
    return AsItem(pdctItems->Retrieve());
}

// ---------------------------------------------------------------- adding

KoItem* Case::AddItem(const char* name, const char* className, short bumpCounter, short skipLink) {
    if (KoItem* existing = FindByName(name)) return existing;
    return AddNewItem(name, className, bumpCounter, skipLink);
}

KoItem* Case::AddNewItem(const char* name, const char* className, short bumpCounter, short skipLink) {
    KoItem* pitWorking = new KoItem(name, className, nRoomForVariables);
    if (!pitWorking) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pitWorking");
    Ref<KoItem> hold(pitWorking);
    if (bumpCounter) ++nXACT;
    if (!Add(pitWorking, skipLink)) return nullptr;
    return pitWorking;   // the case holds it now
}

char Case::Add(KoItem* item, short skipLink) {
    if (!item) return 0;
    char stored = AddSilently(item, skipLink);
    Notify(kNotifyContentsChanged);
    return stored;
}

char Case::AddSilently(KoItem* item, short skipLink) {
    Ref<KoItem> hold(item);   // survives the removals a name collision may cause
    // An item the case holds under an older name (renamed behind the case's back) leaves that
    // entry first, so that no item is ever held twice.
    if (item->_get_pcaseThe() == this && pdctItems->FindKeyString(item->_get_szName()) != item) {
        if (KoItem* taken = TakeEntry(item)) taken->Release();
    }

    // An item the case does not hold is entered with one look-up when its name is free (the
    // common case: a new item); a refusal means the name is taken, and the rules below apply.
    if (item->_get_pcaseThe() != this && pdctItems->AddKeyString(item->_get_szName(), item)) {
        item->_set_pcaseThe(this);
        if (!skipLink) LinkInItem(item);
        return 1;
    }

    bool held = false;
    void* holder = pdctItems->FindKeyString(item->_get_szName());
    if (holder == item) {
        held = true;   // added again: only re-linked
    } else if (holder) {
        if (item->_get_szClassName()[0] == '\0') {
            DropEntry(item->_get_szName());
        } else {
            const std::string renamed =
                std::string(item->_get_szName()) + "(" + item->_get_szClassName() + ")";
            item->_set_szName(renamed.c_str());
            void* other = pdctItems->FindKeyString(renamed.c_str());
            if (other == item)
                held = true;
            else if (other)
                DropEntry(renamed.c_str());
        }
    }
    if (!held && !pdctItems->AddKeyString(item->_get_szName(), item)) return 0;

    // Entering the case marks the item temporary when its class is not saved in a case.
    item->_set_pcaseThe(this);
    if (!skipLink) LinkInItem(item);
    return 1;
}

// ---------------------------------------------------------------- removing

KoItem* Case::TakeEntry(KoItem* item) {
    if (!item) return nullptr;
    if (pdctItems->FindKeyString(item->_get_szName()) == item) {
        pdctItems->DetachKeyString(item->_get_szName());
    } else if (item->_get_pcaseThe() == this) {
        // Held under an older name: found by value (a scan, only for items renamed directly).
        if (!pdctItems->Detach(static_cast<void*>(item))) return nullptr;
    } else {
        return nullptr;
    }
    if (item->_get_pcaseThe() == this) item->_set_pcaseThe(nullptr);
    return item;
}

short Case::DropEntry(const char* name) {
    if (!name) return 0;
    KoItem* item = AsItem(pdctItems->FindKeyString(name));
    if (!item) return 0;
    pdctItems->DetachKeyString(name);
    if (item->_get_pcaseThe() == this) item->_set_pcaseThe(nullptr);
    item->Release();
    return 1;
}

short Case::Delete(KoItem* item) {
    if (KoItem* taken = TakeEntry(item)) taken->Release();
    Notify(kNotifyContentsChanged);
    return 1;
}

short Case::Delete(const char* name) {
    DropEntry(name);
    Notify(kNotifyContentsChanged);
    return 1;
}

short Case::DeleteItem(const char* name) {
    ++nXACT;
    return Delete(name);
}

short Case::Detach(KoItem* item) {
    KoItem* taken = TakeEntry(item);
    if (item) item->_set_pcaseThe(nullptr);
    Notify(kNotifyContentsChanged);
    return taken ? 1 : 0;
}

namespace {
// The case RemoveAllItems is emptying on this thread (a release may empty another case).
thread_local Case* tlsEmptying = nullptr;

void LeaveEmptiedCase(void* element) {
    KoItem* item = static_cast<KoItem*>(element);
    if (item->_get_pcaseThe() == tlsEmptying) item->_set_pcaseThe(nullptr);
}
} // namespace

void Case::RemoveAllItems() {
    // The dictionary is emptied before any item can go, so that nothing released reaches a
    // half-emptied case; it allocates nothing, so the destructor works when memory has run out.
    Case* outer = tlsEmptying;
    tlsEmptying = this;
    try {
        pdctItems->DestroyAll(LeaveEmptiedCase);
    } catch (...) {
        tlsEmptying = outer;
        throw;
    }
    tlsEmptying = outer;
    Notify(kNotifyContentsChanged);
}

void Case::DestroyAll() { RemoveAllItems(); }

void Case::Clear(bool bumpCounter) {
    RemoveAllItems();
    if (pmdlThis) {
        // Read the model's list first: adding items walks the model too.
        std::vector<std::string> classes;
        pmdlThis->DefaultInstanceClasses(classes);
        for (const std::string& className : classes) {
            const char* defaultName = pmdlThis->GetDefaultInstanceName(className.c_str());
            if (!defaultName) continue;
            const std::string name = defaultName;
            // Already there (made as the summary item of an earlier default instance): one is enough.
            KoItem* existing = FindByName(name.c_str());
            if (existing && className == existing->_get_szClassName()) continue;
            KoItem* pitWorking = new KoItem(name.c_str(), className.c_str());
            if (!pitWorking) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pitWorking");
            Ref<KoItem> hold(pitWorking);
            Add(pitWorking, 0);
        }
    }
    if (bumpCounter) ++nXACT;
}

// ---------------------------------------------------------------- renaming and reclassifying

void Case::RenameItem(KoItem* item, KoString* newName) {
    if (!item || !newName) return;
    if (pdctItems->FindKeyString(item->_get_szName()) != item) return;
    Ref<KoItem> hold(item);
    UnlinkItem(item);
    if (KoItem* taken = TakeEntry(item)) taken->Release();
    item->_set_szName(newName->GetBuffer());
    AddSilently(item, 0);
    Notify(kNotifyContentsChanged);
}

short Case::ReClassifyItem(KoItem* item, const char* className) {
    if (!item) return 0;
    UnlinkItem(item);
    item->_set_szClassName(className);
    LinkInItem(item);
    return 1;
}

// ---------------------------------------------------------------- links to summary items and reports

std::shared_ptr<const Case::LinkPlan> Case::PlanFor(KoItem* item) {
    const std::string className = item->_get_szClassName();
    const unsigned long generation = ChangeGeneration::Current();
    const std::string& root = pmdlThis->_get_strRootDataPath().str();
    auto found = mapLinkPlans.find(className);
    if (found != mapLinkPlans.end() && found->second->nGeneration == generation && found->second->strRoot == root)
        return found->second;
    auto plan = std::make_shared<LinkPlan>();
    plan->nGeneration = generation;
    plan->strRoot = root;
    plan->summaryClasses = SummaryClassesOf(item);
    struct Notes {
        Model* model;
        std::vector<LinkPlan::Report>* out;
    } notes{pmdlThis, &plan->reports};
    pmdlThis->ForEachAncestor(
        item,
        [](void* metaItem, void* arg) {
            auto* n = static_cast<Notes*>(arg);
            const std::string name = AsItem(metaItem)->_get_szName();
            const short count = n->model->GetClassReportCount(name.c_str());
            for (short i = 0; i < count; ++i) {
                LinkPlan::Report r{KoString(), KoString(), 0};
                if (n->model->GetClassReport(name.c_str(), i, &r.name, &r.title, &r.type, nullptr, nullptr, nullptr))
                    n->out->push_back(std::move(r));
            }
        },
        &notes, 1, 1);
    mapLinkPlans[className] = plan;
    return plan;
}

short Case::LinkInItem(KoItem* item) {
    if (!item) return 0;
    if (pmdlThis && !item->GetVariable("ExcludedAncestors")) {
        // The plan is held while summary items are made, which may replace it in the map.
        const std::shared_ptr<const LinkPlan> plan = PlanFor(item);
        for (const std::string& summaryClass : plan->summaryClasses) {
            KoItem* summary = SummaryItemForClass(summaryClass.c_str());
            if (summary && summary != item) summary->AddRelatedNode(item, kRelSummary);
        }
        for (const LinkPlan::Report& r : plan->reports) {
            KoString name(r.name), title(r.title);
            item->AddReport(&name, &title, r.type);
        }
        return 1;
    }
    // Every summary class of the item's class, including those after one whose item cannot be
    // had (a summary class without a default instance name).
    for (const std::string& summaryClass : SummaryClassesOf(item)) {
        KoItem* summary = SummaryItemForClass(summaryClass.c_str());
        if (!summary || summary == item) continue;
        // One Summary entry per item: a Summary relation added by position first drops an
        // entry naming the same item, at both ends, so no separate unlink (a second scan of
        // the summary's list) is needed.
        summary->AddRelatedNode(item, kRelSummary);
    }
    if (pmdlThis) {
        ReportLink link{pmdlThis, item};
        pmdlThis->ForEachAncestor(item, AttachClassReports, &link, 1, 1);
    }
    return 1;
}

void Case::UnlinkSummaries(KoItem* item) {
    KoValue* summarizers = item->GetVariable(kSummarizerVariable);
    if (!summarizers) return;
    // Read the names first: unlinking edits the variable.
    std::vector<std::string> names;
    for (long i = 0, n = summarizers->GetSubvalueCount(); i < n; ++i)
        if (KoValue* entry = summarizers->GetSubvalueByIndex(i)) names.push_back(EntryText(entry));
    for (const std::string& name : names)
        if (KoItem* summary = FindByName(name.c_str())) summary->UnlinkRelatedNode(item, kRelSummary);
}

short Case::UnlinkItem(KoItem* item) {
    if (!item) return 0;
    item->RemoveReports();
    UnlinkSummaries(item);
    return 1;
}

// ---------------------------------------------------------------- finding

KoItem* Case::FindByName(const char* name) const {
    if (!name) return nullptr;
    return AsItem(pdctItems->FindKeyString(name));
}

KoItem* Case::GetItemByName(const char* name, short allowPrefix) {
    if (!name) return nullptr;
    if (KoItem* item = FindByName(name)) return item;
    if (!allowPrefix) return nullptr;
    const std::size_t length = std::strlen(name);
    for (long i = 0, n = pdctItems->Length(); i < n; ++i) {
        KoDictionaryAssociation* entry = pdctItems->RetrieveDAIDX(i);
        if (entry && entry->_get_pstrKey()->str().compare(0, length, name) == 0) return AsItem(entry->GetValue());
    }
    return nullptr;
}

KoItem* Case::GetItemByName(KoString* name, short allowPrefix) {
    return name ? GetItemByName(name->GetBuffer(), allowPrefix) : nullptr;
}

KoItem* Case::GetItemByIndex(short index) const {
    if (index < 0) return nullptr;
    return AsItem(pdctItems->RetrieveIDX(index));
}

short Case::GetItemNameByIndex(short index, char* buffer) const {
    if (buffer) buffer[0] = '\0';
    KoDictionaryAssociation* entry = index < 0 ? nullptr : pdctItems->RetrieveDAIDX(index);
    if (!entry) return 0;
    if (buffer) entry->GetKeyString(buffer);
    return 1;
}

short Case::GetItemNameByIndex(short index, std::string& out) const {
    out.clear();
    KoDictionaryAssociation* entry = index < 0 ? nullptr : pdctItems->RetrieveDAIDX(index);
    if (!entry) return 0;
    entry->GetKeyString(out);
    return 1;
}

long Case::GetItemCount() const { return pdctItems->Length(); }

// ---------------------------------------------------------------- walking

void Case::ResetCase() { pdctItems->GotoTop(); }

KoItem* Case::GetFirstItem() {
    pdctItems->GotoTop();
    return AsItem(pdctItems->Retrieve());
}

KoItem* Case::GetNextItem() {
    pdctItems->Next();
    return AsItem(pdctItems->Retrieve());
}

short Case::NextItem(char* buffer) {
    if (buffer) buffer[0] = '\0';
    KoDictionaryAssociation* entry = pdctItems->RetrieveInternalContainer();
    if (!entry) return 0;
    if (buffer) entry->GetKeyString(buffer);
    pdctItems->Next();
    return 1;
}

short Case::NextItem(std::string& out) {
    out.clear();
    KoDictionaryAssociation* entry = pdctItems->RetrieveInternalContainer();
    if (!entry) return 0;
    entry->GetKeyString(out);
    pdctItems->Next();
    return 1;
}

void Case::ForEach(void (*fn)(void* item, void* arg), void* arg) {
    if (fn) pdctItems->ForEach(static_cast<KoIterFn>(fn), arg);
}

void Case::ForEachInternalContainer(void (*fn)(void* association, void* arg), void* arg) {
    if (fn) pdctItems->ForEachInternalContainer(fn, arg);
}

KoItem* Case::FirstThat(int (*cond)(void* item, void* arg), void* arg) {
    return cond ? AsItem(pdctItems->FirstThat(static_cast<KoCondFn>(cond), arg)) : nullptr;
}

KoItem* Case::FirstThat(void* cond, void* arg) {
    return cond ? AsItem(pdctItems->FirstThat(cond, arg)) : nullptr;
}

short Case::IList(KoString* out) {
    if (!out) return 0;
    out->Clear();
    pdctItems->StringKeyList(out->str());
    return 0;
}

// ---------------------------------------------------------------- byte stream

short Case::StreamOut(std::ostream& out) {
    // One writer for the whole record: the stream is called per 64 KiB, not per field.
    bytestream::Writer w(out);
    try {
        w.U8(kCaseRecordMarker);
        w.U8(kCaseRecordVersion);
        w.Text(_get_strName());
        w.U32(static_cast<std::uint32_t>(pdctItems->Length()));
        for (long i = 0, n = pdctItems->Length(); i < n; ++i) {
            KoDictionaryAssociation* entry = pdctItems->RetrieveDAIDX(i);
            KoItem* item = AsItem(entry->GetValue());
            w.Text(entry->_get_pstrKey()->str());
            const char* className = item->_get_szClassName();
            w.Text(className, std::strlen(className));
            item_record::Write(w, *item);
            w.FlushIfFull();
        }
    } catch (...) {
        // What was written before the fault reaches the stream, as it would field by field.
        w.Flush();
        throw;
    }
    w.Flush();
    return out ? 1 : 0;
}

short Case::StreamIn(std::istream& in) {
    using namespace bytestream;
    Reader r(in);
    if (r.U8() != kCaseRecordMarker) throw Exception(kBadRecord, "case record: no 0xFF marker");
    const unsigned version = r.U8();
    if (version > 1) throw Exception(kBadVersion, "case record: unknown version " + std::to_string(version));
    NamedObject::_set_szName(r.Text());
    // The count is not trusted: each entry is read as it comes, and a record cut short ends
    // with Exception 402, the items read before it staying in the case.
    const std::uint32_t count = r.U32();
    std::string name, className;
    item_record::RecordNames names;
    // Each new item gets room for as many variables as the one before it got.
    struct Room {
        Case& c;
        ~Room() { c.SetRoomForVariables(0); }
    } room{*this};
    for (std::uint32_t i = 0; i < count; ++i) {
        if (version == 0) {
            r.U32();
            r.U32();
        }
        r.Text(name);
        if (version == 0) className = kUnknownType;
        else r.Text(className);
        KoItem* pitA = FindByName(name.c_str());
        if (pitA) {
            pitA->InitItem(name.c_str(), className.c_str(), 1);
            pitA->_set_pcaseThe(this);
        } else {
            pitA = AddNewItem(name.c_str(), className.c_str(), 0, 0);
        }
        if (!pitA) {
            Exceptions::_get_gexeptnsThe().Assert(kSource, __LINE__, "pitA");
            return 0;
        }
        item_record::Read(r, *pitA, true, names);
        SetRoomForVariables(static_cast<std::size_t>(pitA->ValCount()));
        // The item record carries a name of its own; the item keeps the one it is held under.
        if (pitA->_get_strName() != name) pitA->_set_szName(name.c_str());
    }
    ++nXACT;
    return 1;
}
} // namespace korvane
