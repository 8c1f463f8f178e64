#include "casebldr.h"

#include "Case.h"
#include "EdgeSpec.h"
#include "Exception.h"
#include "Exceptions.h"
#include "KoDictionary.h"
#include "KoValue.h"
#include "Koitem.h"
#include "Navigable.h"
#include "Token.h"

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

bool CaseBuilder::NameSet::Has(const std::string& name) const {
    if (!many.empty()) return many.count(name) != 0;
    for (const std::string& n : few)
        if (n == name) return true;
    return false;
}

void CaseBuilder::NameSet::Insert(const std::string& name) {
    if (!many.empty()) {
        many.insert(name);
        return;
    }
    if (Has(name)) return;
    if (few.size() < kFew) {
        few.push_back(name);
        return;
    }
    many.insert(few.begin(), few.end());
    many.insert(name);
    few.clear();
}

void CaseBuilder::NameSet::Clear() {
    few.clear();
    if (!many.empty()) many.clear();
}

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
    KoItem* item = pitCurrent.get();
    if (item->_get_nLoadPriority() == 0) item->_set_nLoadPriority(nCurrentLoadPriority);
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
        pitCurrent->AddVariable(bottom.variable.c_str(), bottom.value.get());
        pvalScratch.reset();
        return;
    }
    stkValues.clear();
}

KoValue* CaseBuilder::Scratch(const char* name) {
    // A value that ended as a plain scalar differs from a new one only in its scalar and lock
    // status; any other was given to the item (or dropped with its item) and is not used again.
    if (pvalScratch && pvalScratch->_get_nRefCount() == 1 && pvalScratch->IsPlainScalar()) {
        pvalScratch->SetUndefined();
        pvalScratch->_set_nLockStatus(0);
    } else {
        pvalScratch = Ref<KoValue>(new KoValue());
        KORVANE_FAIL_IF_NIL(kSource, pvalScratch.get());
    }
    pvalScratch->_set_szName(name);
    return pvalScratch.get();
}

void CaseBuilder::StoreScratch(const std::string& name, KoValue* value) {
    if (pitCurrent->SetVariable(name.c_str(), *value)) return;
    pitCurrent->AddVariable(name.c_str(), value);
    pvalScratch.reset();   // the item has it now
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

    if (KoItem* found = pcaseThis->GetItemByName(name, 0)) {
        found->InitItem(name, className, 0);
        found->_set_pcaseThe(pcaseThis);
        pitCurrent = found;
    } else {
        pitCurrent = pcaseThis->AddNewItem(name, className, 1, bReclassifyItems);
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
    Ref<KoItem> item = std::move(pitCurrent);
    bItemFinished = true;
    nIndentationLevel = 0;
    // Deleted through the case, so that the case keeps nothing of it; the builder's reference
    // goes last.
    if (pcaseThis && item->_get_pcaseThe() == pcaseThis) pcaseThis->Delete(item.get());
}

void CaseBuilder::ReClassifyItem(const char* className) {
    if (pitCurrent && pcaseThis) pcaseThis->ReClassifyItem(pitCurrent.get(), className);
}

// ---------------------------------------------------------------- nested values

KoValue* CaseBuilder::ReplaceVariable(const std::string& name) {
    pitCurrent->DeleteVariable(name.c_str());
    KoValue* v = pitCurrent->AddVariable(name.c_str(), nullptr);
    setReplaced.Insert(name);
    return v;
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
            std::string varName = name;
            // A new variable of the kind the item keeps as a scalar (not a relation holder) is
            // built in the builder's own value and given to the item at its end: most are
            // plain scalars, which then never become values of their own.
            // ("Inlets" and "Outlets" are relation holders too.)
            if (!KoItem::IsRelationEncoder(name, nullptr, nullptr, nullptr) && pitCurrent->KeepsScalar(name) &&
                !pitCurrent->HasVariable(name)) {
                opened = Scratch(name);
                setReplaced.Insert(varName);
                frame.fresh = true;
                frame.scratch = true;
                frame.variable = std::move(varName);
                frame.value = opened;
                stkValues.push_back(std::move(frame));
                ++nIndentationLevel;
                pvalCurrent = opened;
                return opened;
            }
            // Found or made with one look-up for a new variable: the item's variable of that
            // name (nothing changed then), or a new one.
            bool made = false;
            // A variable the item keeps as a scalar has been seen by no one: its value is made
            // here, and handed back at its end like a new one.
            frame.settle = pitCurrent->KeepsScalar(name);
            KoValue* found = pitCurrent->InternVariable(name, &made);
            KoValue* existing = made ? nullptr : found;
            if (!existing) {
                opened = found;
                setReplaced.Insert(varName);
                frame.fresh = true;
            } else if (WasReplaced(varName)) {
                opened = existing;   // made by this load: merged into
            } else {
                switch (CurrentMode()) {
                case Mode::Keep: opened = nullptr; break;
                case Mode::Replace:
                    opened = ReplaceVariable(varName);
                    frame.fresh = true;
                    break;
                case Mode::Merge: opened = existing; break;
                }
            }
            if (opened) {
                if (varName == "Inlets" || varName == "Outlets") opened->_set_nSelector(0, 0);
                if (KoItem::IsRelationEncoder(name, nullptr, nullptr, nullptr)) opened->_set_bRelationEncoder(1);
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
    std::size_t& nth = parentFrame.namesOpened[name];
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
    // An empty block stands for a collection without entries.
    if (frame.value && frame.fresh && !frame.filled)
        frame.value->PromoteToCollection(0, frame.value->_get_nSelector());
    pvalCurrent = stkValues.empty() ? nullptr : stkValues.back().value.get();
    if (frame.scratch && frame.value) {
        KoValue* variable = frame.value.get();
        StoreScratch(frame.variable, variable);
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
    // Held for the call: a duplicate entry is removed from its list below.
    Ref<KoValue> v(TopForSetting());
    if (!v) return 1;
    char encoder = v->_get_bRelationEncoder();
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
            if (first && first != v.get()) parent->DeleteValue(v.get());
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

// ---------------------------------------------------------------- flat variables

void CaseBuilder::CopyPending(char* dest, const char* text, std::size_t offset) {
    if (offset > kPendingWidth) offset = kPendingWidth;
    std::size_t room = kPendingWidth - offset;
    std::size_t n = text ? std::strlen(text) : 0;
    if (n > room) {
        // Cut, never inside a UTF-8 sequence.
        n = room;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, "text longer than 255 characters cut");
    }
    if (n) std::memcpy(dest + offset, text, n);
    dest[offset + n] = '\0';
}

KoValue* CaseBuilder::StartVariable(const char* name) {
    if (!pitCurrent) return nullptr;
    szPendingValueName[0] = '\0';
    szPendingUnits[0] = '\0';
    szPendingPurpose[0] = '\0';
    pvalCurrent.reset();
    if (!name || !*name) return nullptr;

    std::string varName = name;
    if (varName == "Summary" || varName == "Summarizer") varName += "_CSL";
    KoValue* v = nullptr;
    if (WasReplaced(varName)) {
        v = pitCurrent->AddVariable(varName.c_str(), nullptr);
    } else {
        switch (CurrentMode()) {
        case Mode::Replace:
            v = ReplaceVariable(varName);
            v->Set(static_cast<short>(0), 0);
            break;
        case Mode::Merge:
            if (!pitCurrent->GetVariable(varName.c_str())) setReplaced.Insert(varName);
            v = pitCurrent->AddVariable(varName.c_str(), nullptr);
            break;
        case Mode::Keep: break;
        }
    }
    pvalCurrent = v;
    return v;
}

short CaseBuilder::ValueName(const char* text) {
    if (!pitCurrent || !pvalCurrent) return 0;
    CopyPending(szPendingValueName, text, 0);
    return 1;
}

short CaseBuilder::SupplementValueName(const char* text) {
    if (!pitCurrent || !pvalCurrent) return 0;
    CopyPending(szPendingValueName, text, std::strlen(szPendingValueName));
    return 1;
}

short CaseBuilder::UnitString(const char* text) {
    if (!pitCurrent || !pvalCurrent) return 0;
    if (KoValue* top = GetConstructedValue()) {
        top->_set_punstrUnits(nullptr);
        top->AssignUnits(text, 0, 0);
    } else {
        CopyPending(szPendingUnits, text, 0);
    }
    return 1;
}

short CaseBuilder::Purpose(const char* text) {
    if (!pitCurrent || !pvalCurrent) return 0;
    if (KoValue* top = GetConstructedValue()) {
        Ref<KoString> purpose(new KoString(text));
        KORVANE_FAIL_IF_NIL(kSource, purpose.get());
        top->_set_pstrPurpose(purpose.get());
    } else {
        CopyPending(szPendingPurpose, text, 0);
    }
    return 1;
}

template <class Number>
KoValue* CaseBuilder::AddNumber(Number x, const char* name) {
    if (!pitCurrent || !pvalCurrent) return nullptr;
    if (name) CopyPending(szPendingValueName, name, 0);
    KoValue* target = pvalCurrent.get();
    KoValue* sub = target->AddSubvalue(x, szPendingValueName[0] ? szPendingValueName : nullptr, 0);
    if (!sub) return nullptr;
    target->_set_nSelector(0, 0);
    if (szPendingUnits[0]) {
        sub->AssignUnits(szPendingUnits, 0, 0);
        szPendingUnits[0] = '\0';
    } else if (target->_get_punstrUnits() && target->_get_punstrUnits()->Length() > 0) {
        sub->_set_punstrUnits(target->_get_punstrUnits());
    }
    if (szPendingPurpose[0]) sub->SetPurpose(szPendingPurpose);
    return sub;
}

KoValue* CaseBuilder::AddValue(double x, const char* name) { return AddNumber(x, name); }

KoValue* CaseBuilder::AddValue(long n, const char* name) { return AddNumber(n, name); }

// ---------------------------------------------------------------- relations

short CaseBuilder::AddRelationEntry(const char* listName, const char* target, const char* name) {
    if (!pitCurrent || !target) return 0;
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
