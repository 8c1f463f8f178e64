#include "persist/internal/casebldr.h"

#include <korvane/Case.h>
#include <korvane/EdgeSpec.h>
#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/KoDictionary.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/Navigable.h>
#include "text/internal/NumberText.h"
#include "base/internal/SharedTexts.h"
#include <korvane/Token.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace korvane {

namespace {

const char* const kSource = "casebldr";

// Type code of a type text written by the case writers (see CaseBuilder::SetValue).
short TypeCodeOf(const char* type) {
    if (!type) return kValLong;
    if (type[0] == 'T') {
        struct LongName {
            const char* text;
            short code;
        };
        static const LongName kLongNames[] = {{"TY_CHAR", kValChar},     {"TY_INT", kValShort},
                                              {"TY_SHORT", kValShort},   {"TY_LONG", kValLong},
                                              {"TY_FLOAT", kValFloat},   {"TY_DOUBLE", kValDouble},
                                              {"TY_STRING", kValString}};
        for (const LongName& n : kLongNames)
            if (std::strcmp(type, n.text) == 0) return n.code;
        return kValLong;
    }
    switch (type[0]) {
    case 'C': return kValChar;
    case 'N': return kValShort;
    case 'L': return kValLong;
    case 'F': return kValFloat;
    case 'D': return kValDouble;
    case 'S': return kValString;
    default: break;
    }
    if (std::strcmp(type, "Undefined") == 0) return kValUndefined;
    return kValLong;
}

const char* TypeNameOf(short code) {
    switch (code) {
    case kValShort: return "short";
    case kValLong: return "long";
    case kValFloat: return "float";
    case kValDouble: return "double";
    default: return "number";
    }
}

// A value text that the numeric type `code` cannot hold.
[[noreturn]] void ThrowBadValueText(short code, const char* text) {
    Token token(text);
    short isNumber = 0;
    token.FetchDouble(&isNumber);
    std::string what = isNumber ? std::string("the number is out of the range of a ") + TypeNameOf(code)
                                : std::string("a number expected for a value of type ") + TypeNameOf(code);
    throw Exception(kErrValueText, &token, what.c_str());
}

// The text under which a collection's text index files a value: a string's own characters (up to
// a zero character), the text form of anything else.
std::string IndexTextOf(const KoValue& v) {
    if (v._get_nDataType() == kValString) return v.FetchStringPointer();
    return v.GetAsString();
}

void CollectUnnamed(void* subvalue, void* arg) {
    KoValue* v = static_cast<KoValue*>(subvalue);
    if (v->_get_szName()[0] == '\0') static_cast<std::vector<KoValue*>*>(arg)->push_back(v);
}

// Removes the unnamed sub-values of `list`, keeping the named ones.
void DropUnnamedEntries(KoValue* list) {
    std::vector<KoValue*> unnamed;
    list->ForEach(CollectUnnamed, &unnamed);
    if (static_cast<long>(unnamed.size()) == list->GetSubvalueCount()) {
        list->DeleteAllSubvalues();
        return;
    }
    for (KoValue* v : unnamed) list->DeleteValue(v);
}

} // namespace

CaseBuilder::CaseBuilder(Case* pcase) : pcaseThis(pcase) { stkValues.reserve(kMaxOpenValues); }

CaseBuilder::~CaseBuilder() {
    try {
        DropOpenValues();
    } catch (...) {
        // Out of memory while ending: the open variable is lost, nothing else.
    }
}

// ---------------------------------------------------------------- items

CaseBuilder::Mode CaseBuilder::CurrentMode() const {
    signed char p = static_cast<signed char>(pitCurrent->_get_nLoadPriority());
    signed char l = static_cast<signed char>(nCurrentLoadPriority);
    if (p < l) return Mode::Replace;
    if (p == l) return Mode::Merge;
    return Mode::Keep;
}

void CaseBuilder::FinishItem() {
    if (!pitCurrent || bItemFinished) return;
    bItemFinished = true;
    bNamesKnown = false;
    KoItem* item = pitCurrent.get();
    // A variable being made anew in place of a scalar goes to the item now, as it is, so that
    // the item ends as it would had it held the new variable from the start.
    if (!stkValues.empty() && stkValues.front().replacing && stkValues.front().value) {
        Frame& bottom = stkValues.front();
        const char* name = bottom.name->text.c_str();
        item->DeleteVariable(name);
        item->AddVariable(name, bottom.value.get());
        if (bottom.name->scratch.get() == bottom.value.get()) bottom.name->scratch.reset();
        bottom.scratch = bottom.replacing = false;
    }
    if (item->_get_nLoadPriority() == 0) item->_set_nLoadPriority(nCurrentLoadPriority);
    nLastItemVariables = static_cast<std::size_t>(item->ValCount());
    // Only an item the case still holds is linked in again.
    if (bReclassifyItems && pcaseThis && item->_get_pcaseThe() == pcaseThis) {
        std::string className = item->_get_szClassName();
        pcaseThis->ReClassifyItem(item, className.c_str());
    }
}

void CaseBuilder::DropOpenValues() {
    if (!stkValues.empty() && stkValues.front().scratch && stkValues.front().value && pitCurrent) {
        Frame bottom = std::move(stkValues.front());
        stkValues.clear();
        pvalCurrent.reset();
        pitCurrent->AddVariable(bottom.name->text.c_str(), bottom.value.get());
        if (bottom.name->scratch.get() == bottom.value.get()) bottom.name->scratch.reset();
        return;
    }
    stkValues.clear();
}

KoValue* CaseBuilder::OpenScratch(Frame& frame, VariableName& name, bool replacing, bool listed) {
    KoValue* opened = Scratch(name);
    NoteReplaced(name, listed);
    frame.fresh = true;
    frame.scratch = true;
    frame.replacing = replacing;
    frame.name = &name;
    frame.value = opened;
    stkValues.push_back(std::move(frame));
    ++nIndentationLevel;
    pvalCurrent = opened;
    return opened;
}

void CaseBuilder::StoreScratch(Frame& frame) {
    VariableName& name = *frame.name;
    KoValue* value = frame.value.get();
    if (frame.replacing) pitCurrent->DeleteVariable(name.text.c_str());
    if (pitCurrent->SetVariable(name.text.c_str(), *value)) return;
    pitCurrent->AddVariable(name.text.c_str(), value);
    if (name.scratch.get() == value) name.scratch.reset();   // the item has it now
}

void CaseBuilder::ClearOpenValues() {
    DropOpenValues();
    nIndentationLevel = pitCurrent ? 1 : 0;
}

KoItem* CaseBuilder::StartItem(const char* name, const char* className) {
    if (!pcaseThis) {
        KORVANE_ASSERT(kSource, pcaseThis !=0);
        return nullptr;
    }
    if (!name) {
        const char* szName = name;
        KORVANE_ASSERT(kSource, szName !=0);
        return nullptr;
    }
    FinishItem();
    DropOpenValues();
    pvalCurrent.reset();
    pitCurrent.reset();
    setReplaced.Clear();
    nIndentationLevel = 1;

    KoItem* found = nullptr;
    const std::size_t hash = SharedTexts::Hash(name);
    if (!SurelyNewItem(hash)) found = pcaseThis->GetItemByName(name, 0);
    if (found) {
        found->InitItem(name, className, 0);
        found->_set_pcaseThe(pcaseThis);
        pitCurrent = found;
    } else {
        // Room for as many variables as the item before got: readers make items alike.
        struct Room {
            Case* c;
            ~Room() { c->SetRoomForVariables(0); }
        } room{pcaseThis};
        pcaseThis->SetRoomForVariables(nLastItemVariables);
        pitCurrent = pcaseThis->AddNewItem(name, className, 1, bReclassifyItems);
        NoteNewItem(name, hash, pitCurrent.get());
        // A new item holds its "Name" and "ClassName" and nothing else, as scalars (and so no
        // dictionary); the builder then knows which variables it has (see bNamesKnown).
        KoItem* item = pitCurrent.get();
        bNamesKnown = item && item->ValCount() == 2 && item->HasVariable("Name") && item->HasVariable("ClassName") &&
                      item->KeepsScalar("Name");
    }
    bItemFinished = pitCurrent ? false : true;
    return pitCurrent.get();
}

void CaseBuilder::EndCase() { FinishItem(); }

void CaseBuilder::AbortItem() {
    if (!pitCurrent) return;
    stkValues.clear();
    pvalCurrent.reset();
    setReplaced.Clear();
    bNamesKnown = false;
    Ref<KoItem> item = std::move(pitCurrent);
    bItemFinished = true;
    nIndentationLevel = 0;
    // Deleted through the case, so that the case keeps nothing of it; the builder's reference
    // goes last.
    if (pcaseThis && item->_get_pcaseThe() == pcaseThis) pcaseThis->Delete(item.get());
}

void CaseBuilder::ReClassifyItem(const char* className) {
    bNamesKnown = false;   // linking may add relations
    if (pitCurrent && pcaseThis) pcaseThis->ReClassifyItem(pitCurrent.get(), className);
}

// ---------------------------------------------------------------- nested values

KoValue* CaseBuilder::ReplaceVariable(const std::string& name, std::size_t hash) {
    pitCurrent->DeleteVariable(name.c_str());
    KoValue* v = pitCurrent->AddVariable(name.c_str(), nullptr);
    setReplaced.Insert(name, hash);
    return v;
}

int CaseBuilder::SetScalarVariable(const char* name, const char* type, const char* text) {
    if (pitCurrent && stkValues.empty() && name && *name && text) {
        VariableName& var = NameOf(name);
        const Route route = RouteOf(var, name);
        if (route.way != Route::Other) {
            // BeginValue, SetValue and EndValue of a new variable, or of a scalar made anew,
            // without the open value.
            const bool replacing = route.way == Route::Replacing;
            pvalCurrent.reset();
            const short code = TypeCodeOf(type);
            // The variable is noted as this load's and, when replaced, the old one goes.
            auto enter = [&] {
                NoteReplaced(var, !replacing && route.listed);
                if (replacing) pitCurrent->DeleteVariable(var.text.c_str());
            };
            // A text needs no reading, and a real is read as a value reads it: the item takes
            // either as it would take the scalar of a value set to it.
            KoValue::Plain plain;
            plain.type = code;
            if (code == kValString) plain.text = text;
            if (code == kValString || (code == kValDouble && ReadDouble(text, plain.n.d))) {
                enter();
                pitCurrent->SetVariableByShared(var.shared, plain, 0);
                return 1;
            }
            KoValue* v = Scratch(var);
            v->_set_nDataType(code);
            if (code != kValUndefined && !v->SetFromString(text, 0, 0) && *text) {
                // As SetValue leaves it: open, undefined, given to the item as it is.
                Frame frame;
                frame.filled = true;
                OpenScratch(frame, var, replacing, !replacing && route.listed);
                v->SetUndefined();
                ThrowBadValueText(code, text);
            }
            enter();
            if (pitCurrent->SetVariable(var.text.c_str(), *v)) return 1;
            pitCurrent->AddVariable(var.text.c_str(), v);
            var.scratch.reset();   // the item has it now
            return 1;
        }
    }
    BeginValue(name);
    int result = SetValue(type, text, static_cast<KoString*>(nullptr));
    int ended = EndValue();
    return result && ended;
}

KoValue* CaseBuilder::BeginValue(const char* name) {
    if (!pitCurrent) return nullptr;
    if (stkValues.size() >= kMaxOpenValues) {
        std::string item = pitCurrent->_get_szName();
        if (item.size() > 64) {
            std::size_t n = 64;
            while (n > 0 && (static_cast<unsigned char>(item[n]) & 0xC0) == 0x80) --n;
            item = item.substr(0, n) + "...";
        }
        std::string text = "values nested deeper than " + std::to_string(kMaxOpenValues) + " levels in item \"" + item + "\"";
        throw Exception(kErrNestingTooDeep, text);
    }
    KORVANE_ASSERT(kSource, nIndentationLevel >= 1);
    pvalCurrent.reset();

    Frame frame;
    KoValue* opened = nullptr;
    if (stkValues.empty()) {
        // A variable of the item.
        if (name && *name) {
            VariableName& var = NameOf(name);
            const Route route = RouteOf(var, name);
            if (route.way == Route::New) return OpenScratch(frame, var, false, route.listed);
            if (route.way == Route::Replacing) return OpenScratch(frame, var, true, false);
            const bool keepsScalar = route.keepsScalar;
            // Found or made with one look-up for a new variable: the item's variable of that
            // name (nothing changed then), or a new one.
            bool made = false;
            // A variable the item keeps as a scalar has been seen by no one: its value is made
            // here, and handed back at its end like a new one.
            frame.settle = keepsScalar;
            KoValue* found = pitCurrent->InternVariable(name, &made);
            KoValue* existing = made ? nullptr : found;
            if (!existing) {
                opened = found;
                setReplaced.Insert(var.text, var.hash);
                frame.fresh = true;
            } else if (WasReplaced(var.text, var.hash)) {
                opened = existing;   // made by this load: merged into
            } else {
                switch (CurrentMode()) {
                case Mode::Keep: opened = nullptr; break;
                case Mode::Replace:
                    opened = ReplaceVariable(var.text, var.hash);
                    frame.fresh = true;
                    break;
                case Mode::Merge: opened = existing; break;
                }
            }
            if (opened) {
                if (var.relationList) opened->_set_nSelector(0, 0);
                if (var.relation) opened->_set_bRelationEncoder(1);
            }
        }
    } else {
        Frame& parentFrame = stkValues.back();
        KoValue* parent = parentFrame.value.get();
        if (parent) {
            parentFrame.filled = true;
            if (name) {
                opened = OpenNamedEntry(parentFrame, name, frame.fresh);
                // A named entry of a relation list is an entry like the unnamed ones: it is held
                // once by its target, as the writers write it (by target, without its name).
                if (opened && parent->_get_bRelationEncoder()) opened->_set_bRelationEncoder(1);
            } else {
                // The first unnamed entry opened inside a value replaces the value's former
                // unnamed entries; its named entries are merged by name and stay.
                if (!parentFrame.listCleared) {
                    parentFrame.listCleared = true;
                    DropUnnamedEntries(parent);
                }
                opened = parent->AddSubvalue(0.0, nullptr, 0);
                if (!opened) {
                    Exceptions::_get_gexeptnsThe().Message("**** AddSubValue returned NULL in CaseBuilder::BeginValue");
                } else {
                    opened->_set_bRelationEncoder(parent->_get_bRelationEncoder());
                    frame.fresh = true;
                }
            }
        }
    }

    frame.value = opened;
    stkValues.push_back(std::move(frame));
    ++nIndentationLevel;
    pvalCurrent = opened;
    return opened;
}

namespace {
using NamedEntries = std::unordered_map<std::string, std::vector<Ref<KoValue>>>;
void CollectNamed(void* subvalue, void* arg) {
    KoValue* v = static_cast<KoValue*>(subvalue);
    if (v->_get_szName()[0] != '\0') (*static_cast<NamedEntries*>(arg))[v->_get_szName()].emplace_back(v);
}
} // namespace

KoValue* CaseBuilder::OpenNamedEntry(Frame& parentFrame, const char* name, bool& fresh) {
    KoValue* parent = parentFrame.value.get();
    if (!parentFrame.namesOpened) {
        if (!vecSpareCounts.empty()) {
            parentFrame.namesOpened = std::move(vecSpareCounts.back());
            vecSpareCounts.pop_back();
        } else {
            parentFrame.namesOpened = std::make_unique<NameCounts>();
        }
    }
    std::size_t& nth = (*parentFrame.namesOpened)[name];
    KoValue* opened = nullptr;
    fresh = false;
    if (nth == 0) {
        // The first time: the value's entry of that name, updated in place, or a new one.
        bool wasList = parent->IsCollection() != 0;
        long before = parent->GetSubvalueCount();
        opened = parent->InternSubvalue(name);
        fresh = !wasList || parent->GetSubvalueCount() != before;
        if (fresh && opened && parentFrame.entries) (*parentFrame.entries)[name].emplace_back(opened);
    } else {
        // Again in the same block: entries written side by side under one name stay apart. The
        // value's next entry of that name takes it (a second read of the same text), or a new one.
        if (!parentFrame.entries) {
            parentFrame.entries = std::make_unique<EntriesByName>();
            parent->ForEach(CollectNamed, parentFrame.entries.get());
        }
        std::vector<Ref<KoValue>>& same = (*parentFrame.entries)[name];
        if (nth < same.size() && same[nth]->_get_pvalParent() == parent) {
            opened = same[nth].get();
        } else {
            opened = parent->AddEmptySubvalue(name);
            fresh = opened != nullptr;
            if (opened) {
                if (nth < same.size()) same[nth] = opened;
                else same.emplace_back(opened);
            }
        }
    }
    ++nth;
    return opened;
}

int CaseBuilder::EndValue() {
    if (!pitCurrent) return 0;
    if (stkValues.empty()) {
        Exceptions::_get_gexeptnsThe().Assert(kSource, __LINE__, "stkValues.Size()");
        return 0;
    }
    Frame frame = std::move(stkValues.back());
    stkValues.pop_back();
    --nIndentationLevel;
    // Its counts serve the next value that opens a name (a block of named entries per item).
    if (frame.namesOpened && vecSpareCounts.size() < kSpareCounts) {
        frame.namesOpened->clear();
        vecSpareCounts.push_back(std::move(frame.namesOpened));
    }
    // An empty block stands for a collection without entries.
    if (frame.value && frame.fresh && !frame.filled)
        frame.value->PromoteToCollection(0, frame.value->_get_nSelector());
    pvalCurrent = stkValues.empty() ? nullptr : stkValues.back().value.get();
    if (frame.scratch && frame.value) {
        StoreScratch(frame);
        return 1;
    }
    // A variable this load made or was first to ask for is complete: the item keeps it as its
    // scalar when it is one.
    if (stkValues.empty() && frame.value && (frame.fresh || frame.settle)) {
        KoValue* variable = frame.value.get();
        frame.value.reset();
        pitCurrent->SettleVariable(variable);
    }
    return 1;
}

KoValue* CaseBuilder::TopForSetting() {
    if (stkValues.empty()) return nullptr;
    Frame& top = stkValues.back();
    if (top.value) top.filled = true;
    return top.value.get();
}

int CaseBuilder::SetValue(const char* type, const char* value, const char* units) {
    if (units && *units) {
        Ref<KoString> unitString(new KoString(units));
        KORVANE_FAIL_IF_NIL(kSource, unitString.get());
        return SetValue(type, value, unitString.get());
    }
    return SetValue(type, value, static_cast<KoString*>(nullptr));
}

int CaseBuilder::SetValue(const char* type, const char* value, KoString* units) {
    if (!pitCurrent || !value) return 0;
    KORVANE_ASSERT(kSource, nIndentationLevel > 1);
    if (stkValues.empty()) {
        Exceptions::_get_gexeptnsThe().Message("Invalid stack configuration in CaseBuilder::SetValue");
        return 1;
    }
    KoValue* v = TopForSetting();
    if (!v) return 1;
    char encoder = v->_get_bRelationEncoder();
    // An entry of a relation list is held for the call: a duplicate is removed from its list
    // below.
    Ref<KoValue> held;
    if (encoder) held = v;
    short code = TypeCodeOf(type);
    v->_set_nDataType(code);
    if (code != kValUndefined && !v->SetFromString(value, 0, 0) && *value) {
        v->SetUndefined();
        ThrowBadValueText(code, value);
    }
    if (units && units->Length() > 0) v->_set_punstrUnits(units);
    v->_set_bRelationEncoder(encoder);
    // A relation list holds each entry once: an entry whose text an earlier entry has already
    // is dropped again.
    if (encoder) {
        if (KoValue* parent = v->_get_pvalParent()) {
            std::string text = IndexTextOf(*v);
            KoValue* first = parent->FindSubvalueByText(text.c_str());
            if (first && first != v) parent->DeleteValue(v);
        }
    }
    return 1;
}

int CaseBuilder::SetValue(double x, const char* units) {
    if (units && *units) {
        Ref<KoString> unitString(new KoString(units));
        KORVANE_FAIL_IF_NIL(kSource, unitString.get());
        return SetValue(x, unitString.get());
    }
    return SetValue(x, static_cast<KoString*>(nullptr));
}

int CaseBuilder::SetValue(double x, KoString* units) {
    if (!pitCurrent) return 0;
    KoValue* v = TopForSetting();
    if (!v) return 1;
    v->Set(x);
    if (units && units->Length() > 0) v->_set_punstrUnits(units);
    return 1;
}

int CaseBuilder::SetValue(const char* text) {
    if (!pitCurrent || !text) return 0;
    if (KoValue* v = TopForSetting()) v->Set(text);
    return 1;
}

int CaseBuilder::SetValueBool(char flag) {
    if (!pitCurrent) return 0;
    if (KoValue* v = TopForSetting()) v->SetBool(flag);
    return 1;
}

int CaseBuilder::SetSelector(unsigned short index) {
    if (!pitCurrent) return 0;
    if (stkValues.empty()) {
        Exceptions::_get_gexeptnsThe().Message("Invalid vstack configuration in CaseBuilder::SetSelector");
        return 1;
    }
    if (KoValue* v = TopForSetting()) v->_set_nSelector(static_cast<short>(index), 1);
    return 1;
}

KoValue* CaseBuilder::GetConstructedValue() const { return stkValues.empty() ? nullptr : stkValues.back().value.get(); }

// ---------------------------------------------------------------- relations

short CaseBuilder::AddRelationEntry(const char* listName, const char* target, const char* name) {
    if (!pitCurrent || !target) return 0;
    bNamesKnown = false;
    KoValue* list = pitCurrent->AddVariable(listName, nullptr);
    short selector = list->_get_nSelector();
    list->AddSubvalue(target, name, 0);
    if (selector == -1) list->_set_nSelector(0, 0);
    return 1;
}

short CaseBuilder::AddOutlet(const char* target, const char* name) { return AddRelationEntry("Outlets", target, name); }

short CaseBuilder::AddInlet(const char* target, const char* name) { return AddRelationEntry("Inlets", target, name); }

int CaseBuilder::SpecifyRelation(const char* target, const char* relationType, const char* supplemental) {
    if (!pitCurrent || !target || !relationType) return 0;
    short code = Navigable::ConvertString2Relation(relationType);
    if (code == 0) return 0;
    // By position: each relation is appended as an unnamed entry.
    EdgeSpec edge(code, kEdgeByPosition, nullptr, 0, supplemental);
    if (pvalCurrent) {
        pvalCurrent->_set_pnvgContext(static_cast<Navigable*>(pcaseThis));
        pvalCurrent->AddPseudoRelation(target, &edge);
    } else {
        bNamesKnown = false;
        // A relation the item holds already (the same document read twice) is not added again:
        // relation lists hold each entry once, as the text reader keeps them. An empty target
        // names no item: entries without one stay as many as were written, so that a list whose
        // entries differ only in what the document does not carry (their names) reads back whole.
        KoValue* holder = pitCurrent->GetVariable(KoItem::VariableNameToHoldRelation(&edge).c_str());
        if (holder && *target && holder->FindSubvalueByText(target)) return 1;
        pitCurrent->AddPseudoRelation(target, &edge);
    }
    return 1;
}

} // namespace korvane
