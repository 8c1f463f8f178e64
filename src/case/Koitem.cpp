/*
 * Keeps an item's variables, reports and relations. While pdctVariables is null the variables live
 * in `vars`, with nNameBits as a 64-bit hint that lets most misses skip the name scan; past
 * kMaxSlots, or when anyone asks for the dictionary, they all move into a KoDictionary and every
 * variable path takes its branch. Relations other than containment are stored as holder variables
 * ("Owns", "Relation_Out_…") whose entries name the related items, resolved through the case or,
 * for meta-items, the model. A relation walk keeps pvalRelationCursor, nWalkRelationCode and
 * nReportCursor between calls, so removing the cursor's variable must clear it. Meta-items bump
 * ChangeGeneration and mark model data when their variables change.
 */
#include <korvane/Koitem.h>

#include "case/internal/ItemRecord.h"

#include "base/internal/ByteStream.h"
#include <korvane/Case.h>
#include "base/internal/ChangeGeneration.h"
#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include "base/internal/SharedTexts.h"
#include <korvane/model.h>

#include <cassert>
#include <climits>
#include <cstring>
#include <istream>
#include <ostream>

namespace korvane {

namespace {

// Source tag handed to the exception reporter with each failure raised in this file.
const char* const kSource = "Koitem";

// Release callback for the variables dictionary.
void itKillVal(void* value) {
    // Drops the dictionary's reference to each value it destroys; a null entry is skipped.
    if (value) static_cast<KoValue*>(value)->Release();
}

// Dictionary entries are stored as void*, and every one stored in this file is a KoValue.
KoValue* AsValue(void* p) { return static_cast<KoValue*>(p); }

// Relation-holding variable names, tested in this order by IsRelationEncoder.
struct FixedEncoder {
    const char* name;
    short code;
};
// Whole-name matches. Each pair round-trips through VariableNameToHoldRelation: "Inlets" with 260
// (0x104) has low byte 4 and a high-byte bit, which maps back to "Inlets", while 4 alone maps to
// "Outlets".
const FixedEncoder kFixedEncoders[] = {
    {"Outlets", 4},   {"Inlets", 260},  {"Summary", 8}, {"Summarizer", 264},
    {"Creation", 2},  {"Creator", 258}, {"Owns", 64},   {"Owner", 320},
};
struct PrefixEncoder {
    const char* prefix;
    short code;
};
// Prefix matches, tried only after no whole name matched. Whatever follows the prefix is returned
// as the supplemental text.
const PrefixEncoder kPrefixEncoders[] = {
    {"Relation_In_", 384}, {"Relation_Out_", 128}, {"Reference_In_", 288}, {"Reference_Out_", 32},
};

// Removes the first entry of a relation holder that names `text`: a string entry by its text, any
// other by its text form (KoValue::FindSubvalueByText, hashed in larger holders).
short DeleteFirstWithText(KoValue* holder, const char* text) {
    // A null text is looked for as "". Returns DeleteValue's result, or 0 when no entry matched.
    KoValue* hit = holder->FindSubvalueByText(text ? text : "");
    return hit ? holder->DeleteValue(hit) : 0;
}

// `value` (a new one when null) named `name` and handed to `add`. When that throws (out of memory)
// nothing was added and no reference taken, and a value made here goes again.
template <class Add>
KoValue* NamedAndAdded(KoValue* value, const char* name, Add add) {
    // Only a value made here is ever deleted. A caller's own value is left alone when naming or
    // adding fails.
    const bool fresh = !value;
    if (fresh) {
        value = new KoValue();
        if (!value) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pvalNew");
    }
    try {
        // Naming comes before adding because AppendHeld names its slot after the value it stores.
        value->_set_szName(name);
        add(value);
    } catch (...) {
        // delete rather than Release: no reference has been taken on a fresh value yet.
        if (fresh) delete value;
        throw;
    }
    return value;
}

// Paths that name an item, followed from an item, find that item among its case's items.
Navigable* CaseOfItem(Navigable* node) {
    // A node that is not a KoItem, or an item not in a case, gives null.
    KoItem* item = dynamic_cast<KoItem*>(node);
    Case* c = item ? item->_get_pcaseThe() : nullptr;
    return c ? static_cast<Navigable*>(c) : nullptr;
}
// Registers the resolver during static initialisation of this file; the bool exists only so the
// call runs.
const bool kItemHolderInstalled = (Moniker::SetItemHolderResolver(CaseOfItem), true);

// A count as the short that the navigation interface returns: a larger one is given as the largest
// short, never as a negative number.
short CountAsShort(long n) { return static_cast<short>(n > SHRT_MAX ? SHRT_MAX : n); }

} // namespace

// ---------------------------------------------------------------- construction and identity

KoItem::KoItem(const char* name, const char* className) : KoItem(name, className, 0) {}

// Reserving first lets the Name and ClassName scalars that InitItem stores go straight into the
// reserved room.
KoItem::KoItem(const char* name, const char* className, std::size_t variables) {
    try {
        // A new item has no variables to drop: the room made stays.
        vars.Reserve(variables);
        // killValues 0 skips DropVariables, so a new item neither drops anything nor bumps
        // ChangeGeneration.
        InitItem(name, className, 0);
    } catch (...) {
        // Out of memory half-way: the destructor does not run, so give back what was made.
        DropVariables();
        if (pdctVariables) pdctVariables->Release();
        pdctVariables = nullptr;
        // pstrClassName may already hold a text that _set_szClassName acquired before the failure.
        SharedTexts::Release(pstrClassName);
        throw;
    }
}

// Releases the variables, the dictionary and the class-name text in the same order as the
// constructor's failure path. The Refs in lstReports drop their reports when cleared.
KoItem::~KoItem() {
    DropVariables();
    if (pdctVariables) {
        pdctVariables->Release();
        pdctVariables = nullptr;
    }
    pvalRelationCursor = nullptr;
    lstReports.clear();
    SharedTexts::Release(pstrClassName);
}

// Empties the variables but keeps the dictionary object itself, so an item that has moved to its
// dictionary keeps using it. The cursor is cleared first because it may point at a value about to
// be released. nNameBits goes to 0 so a stale hint never sends a look-up into an empty slot list.
void KoItem::DropVariables() {
    // A meta-item's variables feed its model, so dropping them counts as a change.
    if (bIsMetaItem) ChangeGeneration::Bump();
    pvalRelationCursor = nullptr;
    if (pdctVariables) pdctVariables->DestroyAll(itKillVal);
    vars.Clear();
    nNameBits = 0;
}

// With killValues 0 the old variables stay, and the new Name and ClassName are written over or
// beside them.
void KoItem::InitItem(const char* name, const char* className, short killValues) {
    if (killValues) DropVariables();
    // A null name becomes "". _set_szName then stores no "Name" variable.
    _set_szName(name ? name : "");
    _set_szClassName(className);
    pcaseThe = nullptr;
    pmdlMetaData = nullptr;
    bIsMetaItem = 0;
    bIsTemporary = 0;
    ResetRelationWalk();
}

namespace {

// The names of the two variables every item has, shared for the process's life.
const KoString* NameText() {
    // Acquired once and never released. Slots compare a shared name by its record first, so
    // reusing this record makes those look-ups cheap.
    static const KoString* const text = SharedTexts::Acquire("Name");
    return text;
}

const KoString* ClassNameText() {
    static const KoString* const text = SharedTexts::Acquire("ClassName");
    return text;
}

} // namespace

// An empty or null name changes only the NamedObject name and leaves any earlier "Name" variable
// as it was.
void KoItem::_set_szName(const char* name) {
    NamedObject::_set_szName(name);
    if (!name || !*name) return;
    // The "Name" variable and the item's own name share one text.
    const KoString* own = SharedName();
    // Lock 1 for the Name variable. The item's own shared record is reused as the text only when
    // its characters equal `name`; otherwise PutScalar acquires its own.
    PutScalar("Name", ScalarOf(name), 1, NameText(), own && own->str() == name ? own : nullptr);
}

void KoItem::_set_szClassName(const char* className) {
    if (!className) {
        SharedTexts::Release(pstrClassName);
        pstrClassName = nullptr;
        return;
    }
    // A class name longer than the field is cut to its width.
    std::size_t n = std::strlen(className);
    // The view is cut, so pstrClassName and the ClassName variable hold only the first
    // kClassNameWidth characters.
    if (n > kClassNameWidth) n = kClassNameWidth;
    const std::string_view text(className, n);
    // A new record is acquired only when the characters differ. Acquire runs before Release, so
    // pstrClassName still names a live record if Acquire throws.
    if (!pstrClassName || text != pstrClassName->str()) {
        const KoString* fresh = SharedTexts::Acquire(text);
        SharedTexts::Release(pstrClassName);
        pstrClassName = fresh;
    }
    // The ClassName variable shares both its name record and its text record with pstrClassName.
    PutScalar("ClassName", ScalarOf(pstrClassName->GetBuffer()), 1, ClassNameText(), pstrClassName);
}

// Gives "" when no class name is set. With a buffer it also copies the name there, so the buffer
// must fit the name and its terminator.
const char* KoItem::_get_szClassName(char* buffer) const {
    const char* name = pstrClassName ? pstrClassName->GetBuffer() : "";
    if (buffer) std::strcpy(buffer, name);
    return name;
}

// Items whose class the case's model marks as not saved in the case become temporary. Setting a
// case never clears bIsTemporary back to 0.
void KoItem::_set_pcaseThe(Case* c) {
    pcaseThe = c;
    if (c) {
        Model* m = c->_get_pmdlThis();
        if (m && m->GetDontSaveInCase(_get_szClassName())) bIsTemporary = 1;
    }
}

// Packs up to the first four class-name characters with the first in the low byte. "Ab" gives
// 0x6241: 'A' (0x41) in byte 0 and 'b' (0x62) in byte 1. A shorter name stops at its terminator.
long KoItem::GetSubClass() {
    unsigned long v = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned char c = static_cast<unsigned char>(_get_szClassName()[i]);
        if (c == 0) break;
        v |= static_cast<unsigned long>(c) << (8 * i);
    }
    return static_cast<long>(v);
}

void KoItem::WhoAmI(KoString* out) {
    if (out) out->Copy(_get_szName(), 0, 0);
}

// Factory for the navigation layer. The item has an empty name and no class name, so neither a
// Name nor a ClassName variable is stored.
Navigable* KoItem::CreateInstance() { return new KoItem(nullptr, nullptr); }

// ---------------------------------------------------------------- variables

namespace {

// The name hint's bit, from the length and three characters of the name: enough to tell apart
// the few dozen names an item holds, in a few instructions. Most look-ups that ask find nothing
// (a call asks its item for names it does not have), and a wrong hint costs only a scan.
std::uint64_t BitOf(const char* p, std::size_t n) {
    // The empty name maps to bit 0, value 1.
    if (n == 0) return 1;
    const auto at = [p](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
    std::uint32_t h = static_cast<std::uint32_t>(n) * 0x9E3779B1u;
    h = (h ^ at(0)) * 0x85EBCA77u;
    h = (h ^ at(n - 1)) * 0xC2B2AE3Du;
    h = (h ^ at(n / 2)) * 0x27D4EB2Fu;
    // The top 6 bits of the 32-bit mix pick one of 64 bits, matching nNameBits. A name of length 4
    // mixes its characters at 0, 3 and 2.
    return std::uint64_t(1) << (h >> 26);
}

} // namespace

// Both overloads hash the same characters, so a name gets the same bit whether it is given as text
// or as a shared record.
std::uint64_t KoItem::NameBit(const char* name) { return BitOf(name, std::strlen(name)); }

std::uint64_t KoItem::NameBit(const KoString* sharedName) {
    const std::string& text = sharedName->str();
    return BitOf(text.data(), text.size());
}

// A null or empty shared name gives null, which sends callers down the plain "" path. A record
// with an embedded NUL would hash differently from its C-string form, hence the assert.
const KoString* KoItem::UsableShared(const KoString* sharedName) {
    if (!sharedName || sharedName->str().empty()) return nullptr;
    assert(sharedName->str().find('\0') == std::string::npos);
    return sharedName;
}

// A clear bit proves the name absent; a set bit may be a collision, and the scan decides.
long KoItem::SlotOf(const KoString* sharedName) const {
    return (nNameBits & NameBit(sharedName)) ? vars.Find(sharedName) : -1;
}

// With a null value, gives the existing variable or a new empty one. With a value, enters it under
// `name` and moves any earlier variable of that name to the end. The store holds the one reference
// taken; the caller gets none.
KoValue* KoItem::AddVariable(const char* name, KoValue* value) {
    if (!name) name = "";
    if (!pdctVariables) {
        const long i = SlotOf(name);
        if (i < 0) {
            // With 32 slots filled, a 33rd new name moves everything into the dictionary. The
            // retry then runs once on the dictionary branch.
            if (vars.Size() >= ItemVariables::kMaxSlots) {
                MakeDictionary();
                return AddVariable(name, value);
            }
            // The slot stores the value without a reference; Entered takes it once the append has
            // returned, as AppendHeld requires.
            value = NamedAndAdded(value, name, [this](KoValue* v) { vars.AppendHeld(v); });
            return Entered(value, name);
        }
        const std::size_t at = static_cast<std::size_t>(i);
        // ValueAt turns a scalar slot into a held value from then on, so the pointer stays valid.
        if (!value) return vars.ValueAt(at);
        KoValue* old = vars.HeldAt(at);
        // The same value given again keeps its position and references; only its name is
        // refreshed.
        if (old == value) {
            value->_set_szName(name);
            return value;
        }
        // As in the dictionary, the variable given anew goes to the end. Its reference is taken
        // first, in case the old value holds it.
        value->AddRef();
        // No ChangeGeneration bump on this branch: _set_bIsMetaItem and BecomeMetaItemBuiltApart
        // both make the dictionary before setting bIsMetaItem. The cursor must not outlive the
        // value Erase releases.
        if (old && pvalRelationCursor == old) pvalRelationCursor = nullptr;
        vars.Erase(at);
        try {
            value->_set_szName(name);
            vars.AppendHeld(value);
        } catch (...) {
            // The reference taken above is dropped again before rethrowing.
            value->Release();
            throw;
        }
        return value;
    }
    // When MayHaveVariable rules the name out, the find is skipped. MakeVariable still copes with
    // a name that turns out to be there.
    if (!value && !MayHaveVariable(name)) return MakeVariable(name, nullptr);
    // One look-up finds an existing variable (the record tells a null value from a missing key).
    KoDictionaryAssociation* entry = nullptr;
    KoValue* old = AsValue(pdctVariables->FindKeyString(name, &entry));
    if (entry) {
        if (!value) return old;
        if (old == value) {
            value->_set_szName(name);
            return value;
        }
        // Keep the given value alive while the old entry goes, in case the old value holds it.
        if (bIsMetaItem) ChangeGeneration::Bump();
        value->AddRef();
        if (pvalRelationCursor == old) pvalRelationCursor = nullptr;
        pdctVariables->DestroyKeyString(name, itKillVal);
        value->_set_szName(name);
        pdctVariables->AddKeyString(name, static_cast<void*>(value));
        nNameBits |= NameBit(name);
        // Each value entering a meta-item is marked as model data.
        if (bIsMetaItem) value->MarkModelData();
        return value;
    }
    value = NamedAndAdded(value, name, [this, name](KoValue* v) { pdctVariables->AddKeyString(name, static_cast<void*>(v)); });
    return Entered(value, name);
}

// Common tail for every new variable: sets its hint bit, takes the store's one reference, and for
// a meta-item counts a change and marks the value.
KoValue* KoItem::Entered(KoValue* value, const char* name) {
    nNameBits |= NameBit(name);
    value->AddRef();
    if (bIsMetaItem) {
        ChangeGeneration::Bump();
        value->MarkModelData();
    }
    return value;
}

// Gives the variable named `name`, making an empty one when absent; `made` says which happened.
// Unlike AddVariable with a value, it never replaces an existing variable.
KoValue* KoItem::InternVariable(const char* name, bool* made) {
    if (!name) name = "";
    if (!pdctVariables) {
        const long i = SlotOf(name);
        if (made) *made = i < 0;
        // AddVariable with a null value handles a name past kMaxSlots by moving to the dictionary.
        return i < 0 ? AddVariable(name, nullptr) : vars.ValueAt(static_cast<std::size_t>(i));
    }
    if (!MayHaveVariable(name)) return MakeVariable(name, made);
    KoDictionaryAssociation* entry = nullptr;
    KoValue* found = AsValue(pdctVariables->FindKeyString(name, &entry));
    // Set to false before MakeVariable, which sets it again from the dictionary's answer.
    if (made) *made = false;
    return entry ? found : MakeVariable(name, made);
}

// Reached only once the dictionary exists.
KoValue* KoItem::MakeVariable(const char* name, bool* made) {
    // The variable is made first and offered to the dictionary, whose add refuses a name it
    // holds: one look-up for a new variable; for a name the item has after all (one entered
    // past the item, or a hint that was wrong) the value made goes again and the name is found.
    KoValue* value = new KoValue();
    if (!value) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pvalNew");
    short added = 0;
    try {
        value->_set_szName(name);
        added = pdctVariables->AddKeyString(name, static_cast<void*>(value));
    } catch (...) {
        delete value;
        throw;
    }
    if (made) *made = added != 0;
    // The dictionary refused the name, so the value made here, never referenced, is deleted. The
    // held one is returned without Entered.
    if (!added) {
        delete value;
        return AsValue(pdctVariables->FindKeyString(name));
    }
    return Entered(value, name);
}

// Copies `value` into the variable `name` as a scalar; `value` itself is not stored. A value
// AsPlain refuses gives 0 and changes nothing. The value's shared name record is reused only when
// it spells `name`.
short KoItem::SetVariable(const char* name, const KoValue& value) {
    KoValue::Plain plain;
    short lock = 0;
    if (!value.AsPlain(plain, lock)) return 0;
    if (!name) name = "";
    const KoString* shared = value.SharedName();
    return PutScalar(name, plain, lock, shared && shared->str() == name ? shared : nullptr);
}

// Three outcomes: a scalar slot of that name is assigned in place; a new name is appended as a
// scalar while there is room; otherwise the scalar is applied to a held value, one found or made
// by AddVariable (which may build the dictionary). Lock -1 keeps the current lock, or 0 for a new
// slot.
short KoItem::PutScalar(const char* name, const ItemVariables::Scalar& scalar, short lock, const KoString* shared,
                        const KoString* text) {
    if (!name) name = "";
    // Under the dictionary the bit is 0, so the test below gives -1 without scanning:
    // MakeDictionary has already emptied the slots.
    const std::uint64_t bit = pdctVariables ? 0 : shared ? NameBit(shared) : NameBit(name);
    const long i = !(nNameBits & bit) ? -1 : shared ? vars.Find(shared) : vars.Find(name);
    KoValue* v = i >= 0 ? vars.HeldAt(static_cast<std::size_t>(i)) : nullptr;
    if (i >= 0 && !v) {
        vars.Assign(static_cast<std::size_t>(i), scalar, text);
        if (lock != -1) vars.SetLock(static_cast<std::size_t>(i), lock);
        return 1;
    }
    // Appends only while under kMaxSlots; a 33rd variable falls through to AddVariable, which
    // builds the dictionary.
    if (i < 0 && !pdctVariables && vars.Size() < ItemVariables::kMaxSlots) {
        vars.AppendScalar(name, scalar, lock != -1 ? lock : 0, shared, text);
        nNameBits |= bit;
        return 1;
    }
    if (!v) v = AddVariable(name, nullptr);
    // Apply leaves the value's units and other fields untouched.
    ItemVariables::Apply(*v, scalar);
    if (lock != -1) v->_set_nLockStatus(lock);
    return 1;
}

// A null or empty shared name is stored under "" without a shared record.
short KoItem::SetVariableByShared(const KoString* sharedName, const KoValue::Plain& scalar, short lock) {
    if (const KoString* shared = UsableShared(sharedName)) return PutScalar(shared->GetBuffer(), scalar, lock, shared);
    return PutScalar("", scalar, lock);
}

// Reports 1 even for a name stored with a null value, because presence is read from the
// association.
short KoItem::HasVariable(const char* name) const {
    if (!name) name = "";
    if (!pdctVariables) return SlotOf(name) >= 0 ? 1 : 0;
    KoDictionaryAssociation* entry = nullptr;
    pdctVariables->FindKeyString(name, &entry);
    return entry ? 1 : 0;
}

namespace {

// Whether the slot `i` (-1: none yet) keeps its variable as a scalar, or would keep a new one so.
bool KeepsAt(const ItemVariables& vars, long i) {
    // With 32 slots in use, a name not yet present gives false: it would go to the dictionary as a
    // value.
    return i >= 0 ? !vars.HeldAt(static_cast<std::size_t>(i)) : vars.Size() < ItemVariables::kMaxSlots;
}

} // namespace

// Whether setting `name` now would keep a scalar rather than a value. False whenever the
// dictionary exists.
bool KoItem::KeepsScalar(const char* name) const {
    if (pdctVariables) return false;
    return KeepsAt(vars, SlotOf(name ? name : ""));
}

bool KoItem::KeepsScalarByShared(const KoString* sharedName) const {
    const KoString* shared = UsableShared(sharedName);
    if (!shared) return KeepsScalar("");
    return !pdctVariables && KeepsAt(vars, SlotOf(shared));
}

// Gives 0 without change for a dictionary item, and for the relation cursor's value, which must
// stay a value while a walk points at it.
short KoItem::SettleVariable(KoValue* value) {
    if (!value || pdctVariables || value == pvalRelationCursor) return 0;
    // Readers settle the variable they have just made, mostly the last one.
    for (std::size_t i = vars.Size(); i-- > 0;)
        if (vars.HeldAt(i) == value) return vars.Settle(i) ? 1 : 0;
    return 0;
}

// Runs from const getters, so it changes only storage, not the variables' names or values.
void KoItem::MakeDictionary() const {
    // Every variable becomes a value first (nothing is lost if memory runs out there), then the
    // dictionary takes over the slots' references.
    for (std::size_t i = 0; i < vars.Size(); ++i) vars.ValueAt(i);
    KoDictionary* d = new KoDictionary(256);
    if (!d) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pdctVariables");
    d->AddRef();
    try {
        for (std::size_t i = 0; i < vars.Size(); ++i) d->AddKeyString(vars.NameAt(i), static_cast<void*>(vars.HeldAt(i)));
    } catch (...) {
        // No callback: the slots still own the values' references, so the dictionary must not
        // release them.
        d->DestroyAll(nullptr);
        d->Release();
        throw;
    }
    // From here the dictionary owns each value's single reference; the slots give back only their
    // names.
    vars.ForgetValues();
    pdctVariables = d;
}

// Once this has made the dictionary, every variable path takes its branch. A reader that only
// looks can use GetVariable or ForEachVariable instead.
KoDictionary* KoItem::_get_pdctVariables() const {
    if (!pdctVariables) MakeDictionary();
    return pdctVariables;
}

// Under the dictionary every variable is passed and `scalars` is ignored. Under slots, scalar
// variables are skipped when `scalars` is false, or else shown through one lent KoValue reused for
// each, so fn must not keep that pointer past its call.
void KoItem::ForEachVariable(VariableFn fn, void* arg, bool scalars) const {
    if (pdctVariables) {
        for (long i = 0, n = pdctVariables->Length(); i < n; ++i) {
            KoDictionaryAssociation* a = pdctVariables->RetrieveDAIDX(i);
            if (a) fn(AsValue(a->GetValue()), a->_get_pstrKey()->GetBuffer(), arg);
        }
        return;
    }
    Ref<KoValue> lent;
    for (std::size_t i = 0; i < vars.Size(); ++i) {
        KoValue* v = vars.HeldAt(i);
        if (!v) {
            if (!scalars) continue;
            if (!lent) {
                lent = Ref<KoValue>(new KoValue());
                // The lent value is made only when the first scalar slot is reached.
                if (!lent) throw std::bad_alloc();
            }
            vars.Lend(i, *lent);
            v = lent.get();
        }
        fn(v, vars.NameAt(i), arg);
    }
}

void KoItem::_set_bIsMetaItem(char flag) {
    const bool becomes = flag && !bIsMetaItem;   // the model asks again on every look-up
    // The dictionary must exist before bIsMetaItem is set, since meta-item changes are tracked
    // only on the dictionary branch.
    if (becomes && !pdctVariables) MakeDictionary();
    bIsMetaItem = flag;
    if (!becomes) return;
    ChangeGeneration::Bump();
    // Existing values are marked once, on becoming meta; later ones are marked as they enter.
    for (long i = 0, n = pdctVariables->Length(); i < n; ++i)
        if (KoValue* v = AsValue(pdctVariables->RetrieveIDX(i))) v->MarkModelData();
}

// Unlike _set_bIsMetaItem, this neither bumps ChangeGeneration nor checks the earlier flag, and it
// sets the model pointer directly.
void KoItem::BecomeMetaItemBuiltApart(Model* model) {
    if (!pdctVariables) MakeDictionary();
    for (long i = 0, n = pdctVariables->Length(); i < n; ++i)
        if (KoValue* v = AsValue(pdctVariables->RetrieveIDX(i))) v->MarkModelData();
    bIsMetaItem = 1;
    pmdlMetaData = model;
}

// A null name gives null here, while other calls treat it as "". Under slots a scalar is turned
// into a held value so the pointer stays valid.
KoValue* KoItem::GetVariable(const char* name) const {
    if (!name) return nullptr;
    if (!pdctVariables) {
        const long i = SlotOf(name);
        return i < 0 ? nullptr : vars.ValueAt(static_cast<std::size_t>(i));
    }
    return AsValue(pdctVariables->FindKeyString(name));
}

// Returns 1 on every path, whether or not the name existed.
short KoItem::DeleteVariable(const char* name) {
    if (!name) return 1;
    if (!pdctVariables) {
        const long i = SlotOf(name);
        if (i >= 0) {
            KoValue* v = vars.HeldAt(static_cast<std::size_t>(i));
            if (v && pvalRelationCursor == v) pvalRelationCursor = nullptr;
            vars.Erase(static_cast<std::size_t>(i));
        }
        return 1;
    }
    KoValue* v = AsValue(pdctVariables->FindKeyString(name));
    if (v && pvalRelationCursor == v) pvalRelationCursor = nullptr;
    if (v && bIsMetaItem) ChangeGeneration::Bump();
    pdctVariables->DestroyKeyString(name, itKillVal);
    return 1;
}

// Forces the dictionary and moves its own cursor, which GetFirstValue, GetNextValue and a
// containment walk move as well.
short KoItem::GetFirstVariableName(std::string& out) {
    out.clear();
    KoDictionary* d = _get_pdctVariables();
    d->GotoTop();
    KoDictionaryAssociation* a = d->RetrieveInternalContainer();
    if (!a) return 0;
    a->GetKeyString(out);
    return 1;
}

short KoItem::GetNextVariableName(std::string& out) {
    out.clear();
    KoDictionary* d = _get_pdctVariables();
    if (!d->Next()) return 0;
    KoDictionaryAssociation* a = d->RetrieveInternalContainer();
    if (!a) return 0;
    a->GetKeyString(out);
    return 1;
}

// The buffer must fit the longest name; it gets "" when there is none.
short KoItem::GetFirstVariableName(char* buffer) {
    std::string s;
    short r = GetFirstVariableName(s);
    if (buffer) std::strcpy(buffer, s.c_str());
    return r;
}

short KoItem::GetNextVariableName(char* buffer) {
    std::string s;
    short r = GetNextVariableName(s);
    if (buffer) std::strcpy(buffer, s.c_str());
    return r;
}

KoValue* KoItem::GetFirstValue() {
    KoDictionary* d = _get_pdctVariables();
    d->GotoTop();
    return AsValue(d->Retrieve());
}

KoValue* KoItem::GetNextValue() {
    KoDictionary* d = _get_pdctVariables();
    if (!d->Next()) return nullptr;
    return AsValue(d->Retrieve());
}

long KoItem::ValCount() const { return pdctVariables ? pdctVariables->Length() : static_cast<long>(vars.Size()); }

// Under slots an out-of-range index gives null; under the dictionary RetrieveIDX decides.
KoValue* KoItem::VariableAt(long index) const {
    if (pdctVariables) return AsValue(pdctVariables->RetrieveIDX(index));
    if (index < 0 || static_cast<std::size_t>(index) >= vars.Size()) return nullptr;
    return vars.ValueAt(static_cast<std::size_t>(index));
}

KoValue* KoItem::GetValByIndex(short index) const { return VariableAt(index); }

void KoItem::ValueList(char* buffer) const {
    if (buffer) _get_pdctVariables()->StringKeyList(buffer);
}

void KoItem::ValueList(std::string& out) const { _get_pdctVariables()->StringKeyList(out); }

// ---------------------------------------------------------------- reports

void KoItem::AddReport(KoString* name, KoString* title, short type) {
    // Types outside ItemReport's item-report set are ignored.
    if (!ItemReport::IsItemReportType(type)) return;
    Ref<ItemReport> report(new ItemReport);
    if (!report) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pirptA");
    report->_set_szName(name ? name->GetBuffer() : "");
    report->_set_strTableTitle(title ? *title : KoString());
    report->_set_nReportType(type);
    // A report with the same type and table title is replaced: the earlier one leaves the list and
    // the new one goes to the end.
    for (auto it = lstReports.begin(); it != lstReports.end(); ++it) {
        if ((*it)->_get_nReportType() == type && (*it)->_get_strTableTitle() == report->_get_strTableTitle()) {
            lstReports.erase(it);
            break;
        }
    }
    lstReports.push_back(std::move(report));
}

void KoItem::RemoveReports() {
    lstReports.clear();
    nReportCursor = 0;
}

long KoItem::ReportCount() const { return static_cast<long>(lstReports.size()); }

ItemReport* KoItem::GetReportByIndex(long index) const {
    if (index < 0 || index >= ReportCount()) return nullptr;
    return lstReports[static_cast<std::size_t>(index)].get();
}

// The cursor moves past every report it looks at, matching or not, so the next call resumes after
// the one returned.
Navigable* KoItem::NextMatchingReport(bool first) {
    if (first) nReportCursor = 0;
    while (nReportCursor >= 0 && nReportCursor < ReportCount()) {
        ItemReport* r = lstReports[static_cast<std::size_t>(nReportCursor++)].get();
        if (r->MatchesFilter(nWalkRelationCode)) return r;
    }
    return nullptr;
}

// ---------------------------------------------------------------- relations

std::string KoItem::VariableNameToHoldRelation(const EdgeSpec* edge) {
    // The low byte picks the family and any high-byte bit the reverse name: 260 (0x104) gives 4
    // plus a high bit, so "Inlets", while 4 alone gives "Outlets". Types 32 and 128 use
    // kRelInbound instead and append the supplemental text. A null edge gives "UnknownRelation".
    short code = edge ? edge->_get_nRelationType() : 0;
    int type = code & 0xFF;
    bool anyHigh = (code & 0xFF00) != 0;
    bool inbound = (code & kRelInbound) != 0;
    std::string supplemental = edge ? edge->_get_szSupplemental() : "";
    switch (type) {
    case 2: return anyHigh ? "Creator" : "Creation";
    case 4: return anyHigh ? "Inlets" : "Outlets";
    case 8: return anyHigh ? "Summarizer" : "Summary";
    case 64: return anyHigh ? "Owner" : "Owns";
    case 32: return (inbound ? "Reference_In_" : "Reference_Out_") + supplemental;
    case 128: return (inbound ? "Relation_In_" : "Relation_Out_") + supplemental;
    default: return "UnknownRelation";
    }
}

// The outputs are cleared first, so a miss leaves them empty. "Relation_Out_Parts" gives code 128
// and supplemental "Parts"; "Owner" gives 320 and "".
short KoItem::IsRelationEncoder(const char* name, short* code, char* supplemental, char* relationText) {
    if (code) *code = 0;
    if (supplemental) *supplemental = '\0';
    if (relationText) *relationText = '\0';
    if (!name) return 0;
    // Every relation-holding name starts with one of these letters; the rest are told at once
    // (loaders ask this of every variable they make).
    switch (*name) {
    case 'O': case 'I': case 'S': case 'C': case 'R': break;
    default: return 0;
    }
    short found = 0;
    const char* rest = "";
    for (const FixedEncoder& e : kFixedEncoders) {
        if (std::strcmp(name, e.name) == 0) {
            found = e.code;
            break;
        }
    }
    if (!found) {
        for (const PrefixEncoder& e : kPrefixEncoders) {
            std::size_t n = std::strlen(e.prefix);
            if (std::strncmp(name, e.prefix, n) == 0) {
                found = e.code;
                rest = name + n;
                break;
            }
        }
    }
    if (!found) return 0;
    if (code) *code = found;
    if (supplemental) {
        // The supplemental buffer holds 256 bytes; a longer name is cut.
        std::size_t n = std::strlen(rest);
        if (n > 255) n = 255;
        std::memcpy(supplemental, rest, n);
        supplemental[n] = '\0';
    }
    // The relation text comes from the matched code, not from the name.
    if (relationText) Navigable::ConvertRelation2String(found, relationText);
    return 1;
}

// Containment edges are refused with 0. The holder's encoder flag and lock 1 are set again on
// every call.
short KoItem::AddPseudoRelation(const char* targetName, EdgeSpec* edge) {
    if (!edge || edge->GetRelationType() == kRelContains) return 0;
    if (!targetName) targetName = "";
    KoValue* holder = AddVariable(VariableNameToHoldRelation(edge).c_str(), nullptr);
    holder->_set_bRelationEncoder(1);
    holder->_set_nLockStatus(1);
    if (edge->IsByName()) {
        // The entry named like the target goes (entries are named after their edges, so this
        // matters where callers name them after their targets). A nameless target matches no
        // entry: it would otherwise take an unnamed entry of another target with it.
        if (*targetName) holder->DeleteNamedValue(targetName);
        holder->AddSubvalue(targetName, edge->_get_szName(), 0);
    } else {
        // For a summary relation an earlier entry of the same target goes first, so each target
        // appears once.
        if (edge->GetRelationType() == kRelSummary) DeleteFirstWithText(holder, targetName);
        holder->AddSubvalue(targetName, nullptr, 0);
    }
    return 1;
}

// Containment stores the target value itself as a variable, replacing one of that name; other
// kinds record only the target's name.
short KoItem::AddRelation(Navigable* target, EdgeSpec* edge) {
    if (!edge) return 0;
    if (edge->GetRelationType() == kRelContains) {
        KoValue* value = dynamic_cast<KoValue*>(target);
        if (!value) return 0;
        // The positional branch copies the name into a std::string because AddVariable renames
        // `value`, which can change the buffer _get_szName points into.
        if (edge->IsByName())
            AddVariable(edge->_get_szName(), value);
        else
            AddVariable(std::string(value->_get_szName()).c_str(), value);
        return 1;
    }
    return AddPseudoRelation(target ? target->_get_szName() : "", edge);
}

// A null holder with result 1 means containment was handled; with result 0, the edge was null or
// no holder exists.
KoValue* KoItem::RelationHolderForRemoval(EdgeSpec* edge, short* result) {
    *result = 0;
    if (!edge) return nullptr;
    if (edge->GetRelationType() == kRelContains) {
        // Containment: a by-name edge removes the variable it names.
        if (edge->IsByName()) DeleteVariable(edge->_get_szName());
        *result = 1;
        return nullptr;
    }
    return GetVariable(VariableNameToHoldRelation(edge).c_str());
}

short KoItem::RemoveRelation(Navigable* target, EdgeSpec* edge) {
    short result;
    KoValue* holder = RelationHolderForRemoval(edge, &result);
    if (!holder) return result;
    return DeleteFirstWithText(holder, target ? target->_get_szName() : "");
}

short KoItem::RemoveRelation(EdgeSpec* edge) {
    short result;
    KoValue* holder = RelationHolderForRemoval(edge, &result);
    if (!holder) return result;
    // A by-name edge deletes the entry of that name; a positional one deletes the first entry
    // whose text is the edge's name.
    if (edge->IsByName())
        holder->DeleteNamedValue(edge->_get_szName());
    else
        DeleteFirstWithText(holder, edge->_get_szName());
    return 1;
}

// String entries give their text; others give their text form, so a number entry resolves to its
// printed form.
std::string KoItem::RelatedName(KoValue* entry) {
    if (!entry) return std::string();
    if (entry->MatchType(kValString)) {
        const char* s = entry->FetchStringPointer();
        return s ? s : "";
    }
    return entry->GetAsString(kValFormatText);
}

// Containment gives the variable itself. Other kinds look up the holder entry and give the case's
// item of that name, or null without a case.
Navigable* KoItem::TraverseRelation(EdgeSpec* edge) {
    if (!edge) return nullptr;
    if (edge->GetRelationType() == kRelContains) {
        if (edge->IsByName()) return GetVariable(edge->_get_szName());
        return VariableAt(edge->_get_nDX());
    }
    KoValue* holder = GetVariable(VariableNameToHoldRelation(edge).c_str());
    if (!holder) return nullptr;
    KoValue* entry = edge->IsByName() ? holder->GetSubvalueByName(edge->_get_szName())
                                      : holder->GetSubvalueByIndex(edge->_get_nDX());
    if (!entry || !pcaseThe) return nullptr;
    std::string name = RelatedName(entry);
    return pcaseThe->GetItemByName(name.c_str(), 0);
}

// Relation type with supplemental "Model" counts the case's model as its one related node; an
// empty supplemental gives 0.
short KoItem::GetRelatedNodeCount(short code, const char* supplemental) {
    int type = code & 0xFF;
    if (type == kRelContains) return CountAsShort(ValCount());
    if (type == kRelReports) {
        short n = 0;
        for (const Ref<ItemReport>& r : lstReports)
            if (r->MatchesFilter(code)) ++n;
        return n;
    }
    EdgeSpec edge(code, kEdgeByPosition, nullptr, 0, nullptr);
    if (type == kRelRelation) {
        if (!supplemental || !*supplemental) return 0;
        if (std::strcmp(supplemental, "Model") == 0) return (pcaseThe && pcaseThe->_get_pmdlThis()) ? 1 : 0;
        edge._set_szSupplemental(supplemental);
    }
    KoValue* holder = GetVariable(VariableNameToHoldRelation(&edge).c_str());
    return holder ? CountAsShort(holder->GetSubvalueCount()) : 0;
}

void KoItem::ResetRelationWalk() {
    pvalRelationCursor = nullptr;
    nWalkRelationCode = 0;
    nReportCursor = 0;
}

// &name[0] hands GetMetaItem a writable buffer holding the name.
Navigable* KoItem::ResolveRelatedName(KoValue* entry, bool viaModel, const char* noCaseComment, int line) {
    if (!entry) return nullptr;
    std::string name = RelatedName(entry);
    if (viaModel) {
        if (!pmdlMetaData) return nullptr;
        return pmdlMetaData->GetMetaItem(&name[0]);
    }
    if (!pcaseThe) {
        if (noCaseComment) Exceptions::_get_gexeptnsThe().Comment(kSource, line, noCaseComment);
        return nullptr;
    }
    return pcaseThe->FindByName(name.c_str());
}

// Starts a walk that GetNextRelatedNode continues. The code is remembered, and for holder
// relations pvalRelationCursor keeps the holder.
Navigable* KoItem::GetFirstRelatedNode(short code, const char* supplemental) {
    nWalkRelationCode = code;
    pvalRelationCursor = nullptr;
    int type = code & 0xFF;
    Navigable* result = nullptr;
    if (type == kRelContains) {
        KoDictionary* d = _get_pdctVariables();
        d->GotoTop();
        result = AsValue(d->Retrieve());
    } else if (type == kRelReports) {
        result = NextMatchingReport(true);
    } else {
        EdgeSpec edge(code, kEdgeByPosition, nullptr, 0, nullptr);
        bool model128 = false;
        if (type == kRelRelation) {
            if (!supplemental || !*supplemental) return nullptr;
            // The "Model" supplemental gives the model itself and keeps no cursor, so the next
            // step finds nothing.
            if (std::strcmp(supplemental, "Model") == 0) {
                model128 = true;
                Model* m = pcaseThe ? pcaseThe->_get_pmdlThis() : nullptr;
                result = m ? static_cast<Navigable*>(m) : nullptr;
            }
            edge._set_szSupplemental(supplemental);
        }
        if (!model128) {
            pvalRelationCursor = GetVariable(VariableNameToHoldRelation(&edge).c_str());
            if (pvalRelationCursor) {
                KoValue* first = static_cast<KoValue*>(pvalRelationCursor->GetFirstRelatedNode(kRelContains, nullptr));
                // Meta-items resolve related names through their model (classes), other items
                // through their case.
                bool viaModel = bIsMetaItem != 0;
                // Only types other than the relation type report a missing case at the first step.
                const char* comment = type == kRelRelation ? nullptr : "Error: Case::GetFirstRelatedNode has null case ptr";
                result = ResolveRelatedName(first, viaModel, comment, __LINE__);
            }
        }
    }
    // A start that finds nothing keeps no cursor.
    if (!result) pvalRelationCursor = nullptr;
    return result;
}

// When the walk yields null, ResetRelationWalk clears all walk state.
Navigable* KoItem::GetNextRelatedNode() {
    int type = nWalkRelationCode & 0xFF;
    Navigable* result = nullptr;
    if (type == kRelContains) {
        KoDictionary* d = _get_pdctVariables();
        if (d->Next()) result = AsValue(d->Retrieve());
    } else if (type == kRelReports) {
        result = NextMatchingReport(false);
    } else if (pvalRelationCursor) {
        KoValue* next = static_cast<KoValue*>(pvalRelationCursor->GetNextRelatedNode());
        const char* comment = type == kRelRelation ? "Null case pointer in KoItem::GetNextRelatedNode" : nullptr;
        result = ResolveRelatedName(next, bIsMetaItem != 0, next ? comment : nullptr, __LINE__);
    }
    if (!result) ResetRelationWalk();
    return result;
}

Navigable* KoItem::TraverseStep(void*, EdgeSpec* edge) {
    if (!edge) return nullptr;
    if (edge->IsByName()) return GetVariable(edge->_get_szName());
    // A position beyond the range of a short leads nowhere (it would wrap to another variable).
    const long position = edge->_get_nDX();
    if (position < 0 || position > SHRT_MAX) return nullptr;
    return GetValByIndex(static_cast<short>(position));
}

// Only by-name edges create; an existing variable is returned unchanged.
Navigable* KoItem::CreateNode(void*, EdgeSpec* edge) {
    if (!edge || !edge->IsByName()) return nullptr;
    return InternVariable(edge->_get_szName());
}

// Containment makes a value that AddRelation enters as a variable. Other kinds make an unnamed
// item and record its empty name in the holder.
Navigable* KoItem::CreateRelatedNode(EdgeSpec* edge) {
    if (!edge) return nullptr;
    Navigable* node = nullptr;
    if (edge->GetRelationType() == kRelContains)
        node = new KoValue();
    else
        node = new KoItem(nullptr, nullptr);
    if (!node) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pnvgNew");
    AddRelation(node, edge);
    return node;
}

// ---------------------------------------------------------------- item record

// The record is defined once, in ItemRecord.cpp; these run it over a stream of their own.
std::ostream& operator<<(std::ostream& out, KoItem& item) {
    bytestream::Writer writer(out);
    try {
        item_record::Write(writer, item);
    } catch (...) {
        writer.Flush();   // a variable too deep to write: the record as far as its key
        throw;
    }
    // Flushing on both paths gets whatever the Writer buffered into `out`.
    writer.Flush();
    return out;
}

std::istream& operator>>(std::istream& in, KoItem& item) {
    bytestream::Reader reader(in);
    // Reads the same record format that item_record::Write produces.
    item_record::Read(reader, item);
    return in;
}

} // namespace korvane
