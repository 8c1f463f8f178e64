// KoValue: the sub-value list, its indexes and holdings, lookups, walks and the cursor.
#include "values/internal/KoValueInternal.h"

#include <korvane/Moniker.h>

#include <algorithm>

namespace korvane {

using namespace value_detail;

// Every (holder, slot) pair that holds this value is recorded. The first pair is kept inline and
// the rest go in the attributes' moreHoldings, so a value held by several lists, or twice by one
// list, is tracked without searching those lists.
void KoValue::AddHolding(KoValue* holder, std::uint32_t slot) {
    if (!pFirstHolder) {
        pFirstHolder = holder;
        nFirstSlot = slot;
        return;
    }
    MakeAttributes().moreHoldings.push_back({holder, slot});
}

// Removes one (holder, slot) pair. When the inline pair goes, the last extra pair moves inline, so
// the inline pair is filled whenever any holding remains. With bLeaveParent, a parent equal to
// this holder is dropped, and SetParent then records the value as having none.
void KoValue::DropHolding(const KoValue* holder, std::size_t slot, bool bLeaveParent) noexcept {
    KoValue* parent = Parent();
    if (bLeaveParent && parent == holder) parent = nullptr;
    if (pFirstHolder == holder && nFirstSlot == slot) {
        if (pAttributes && !pAttributes->moreHoldings.empty()) {
            pFirstHolder = pAttributes->moreHoldings.back().holder;
            nFirstSlot = pAttributes->moreHoldings.back().slot;
            pAttributes->moreHoldings.pop_back();
        } else {
            pFirstHolder = nullptr;
            nFirstSlot = 0;
        }
    } else if (pAttributes) {
        std::vector<Holding>& more = pAttributes->moreHoldings;
        for (Holding& h : more) {
            if (h.holder == holder && h.slot == slot) {
                h = more.back();
                more.pop_back();
                break;
            }
        }
    }
    SetParent(parent);
}

// The parent is implied by the first holder while the two agree. Only a different parent,
// including none while other holdings remain, is stored apart in the attributes.
void KoValue::SetParent(KoValue* parent) noexcept {
    if (parent == pFirstHolder) {
        if (pAttributes) pAttributes->bParentApart = false;
        return;
    }
    // Apart from the first holder the parent is none or a later holder, and the attributes, which
    // list the later holdings, exist already.
    try {
        MakeAttributes();
    } catch (...) {
        assert(false);
        return;
    }
    pAttributes->parent = parent;
    pAttributes->bParentApart = true;
}

// Renumbers the first matching pair only, so a value held twice by one list moves just the named
// slot. The parent follows the pair when it was the old holder.
void KoValue::MoveHolding(const KoValue* holder, std::size_t from, KoValue* toHolder, std::size_t to) noexcept {
    KoValue* const parent = Parent();
    bool done = false;
    EachHolding([&](HoldingRef h) {
        if (!done && h.holder == holder && h.slot == from) {
            h.holder = toHolder;
            h.slot = static_cast<std::uint32_t>(to);   // a slot of a list: below 2^32 (Adopt)
            done = true;
        }
    });
    if (done) SetParent(parent == holder ? toHolder : parent);
}

// Extra holdings are unordered because DropHolding swaps from the back, so all of them are
// scanned. A value held twice in one list reports its lower slot, and -1 means it is not held by
// holder.
long KoValue::FirstSlotIn(const KoValue* holder) const {
    long first = -1;
    auto consider = [&](const Holding& h) {
        if (h.holder == holder && (first < 0 || static_cast<long>(h.slot) < first)) first = static_cast<long>(h.slot);
    };
    if (pFirstHolder) consider(Holding{pFirstHolder, nFirstSlot});
    if (pAttributes)
        for (const Holding& h : pAttributes->moreHoldings) consider(h);
    return first;
}

// This is the key for the text index. A string gives its characters up to the first zero, and any
// other type gives its text form.
std::string KoValue::IndexText() const {
    if (nDataType == kValString) return std::string(TextChars());
    return GetAsString(kValFormatText);
}

// Tests against the same key form as IndexText, so a search along the list agrees with an index
// lookup.
bool KoValue::HasText(const char* text) const {
    if (nDataType == kValString) return std::strcmp(TextChars(), text) == 0;
    return GetAsString(kValFormatText) == text;
}

// For each list holding this value that has a text index, moves this value's entry to its new key.
// When the key cannot be built or inserted, that list's index is dropped rather than left stale.
void KoValue::RefileText() noexcept {
    if (pFirstHolder && bModelData) ChangeGeneration::Bump();   // a sub-value's text or type changed
    bool indexed = false;
    // This first pass only avoids building the key when no holding list has a text index.
    EachHolding([&](HoldingRef h) { indexed = indexed || h.holder->pList->textIndex; });
    if (!indexed) return;
    std::string key;
    bool haveKey = true;
    try {
        key = IndexText();
    } catch (...) {
        haveKey = false;
    }
    EachHolding([&](HoldingRef h) {
        KeyIndex* index = h.holder->pList->textIndex.get();
        if (!index) return;
        index->Erase(h.slot);
        try {
            // A key that could not be built takes the same path as a failed insert.
            if (!haveKey) throw std::bad_alloc();
            index->Insert(h.slot, key);
        } catch (...) {
            h.holder->pList->textIndex.reset();   // built again by the next lookup
        }
    });
}

// The argument is not read. The value is filed again under its current name in every holding
// list's name index.
void KoValue::NameChanged(const std::string&) {
    if (pFirstHolder && bModelData) ChangeGeneration::Bump();
    EachHolding([&](HoldingRef h) {
        KeyIndex* index = h.holder->pList->nameIndex.get();
        if (!index) return;
        index->Erase(h.slot);
        try {
            index->Insert(h.slot, _get_strName());
        } catch (...) {
            h.holder->pList->nameIndex.reset();
        }
    });
}

// Walks are chained through outer from pList->pWalks. A walk not found in the chain leaves the
// chain unchanged.
void KoValue::Unlist(Walk* walk) noexcept {
    if (!pList) return;
    for (Walk** p = &pList->pWalks; *p; p = &(*p)->outer) {
        if (*p == walk) {
            *p = walk->outer;
            return;
        }
    }
}

// The loop runs until the chain is empty, so it relies on TakeRest taking each walk off
// pList->pWalks.
void KoValue::DetachWalks() noexcept {
    while (pList && pList->pWalks) pList->pWalks->TakeRest();
}

// ---- sub-values: bookkeeping

void KoValue::Adopt(KoValue* child) {
    // A sub-value added under model data is marked as model data too.
    if (bModelData) {
        ChangeGeneration::Bump();
        child->MarkModelData();
    }
    List& list = MakeList();
    // Slots are numbered in 32 bits (Holding): a list stops short of 2^32 of them.
    if (list.slots.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("value list full");
    const auto slot = static_cast<std::uint32_t>(list.slots.size());
    // The parent is noted first so that a failed push_back can undo the holding and still keep a
    // parent that was already this value.
    KoValue* const parentBefore = child->Parent();
    child->AddHolding(this, slot);   // a value held nowhere before has this one as its parent now
    try {
        list.slots.push_back(child);
    } catch (...) {
        child->DropHolding(this, slot, parentBefore != this);
        throw;
    }
    // The list holds one reference per slot. RemoveSlot and DropSubvalues each Release once per
    // slot to balance it.
    child->AddRef();
    // A value that already has a parent keeps it. Only a value with none takes this one.
    if (!child->Parent()) child->SetParent(this);
    FileSlot(slot);
}

// The new slot joins whichever indexes exist. An index that fails to take it is dropped, and
// SlotByKey builds it again on a later lookup of a large enough list.
void KoValue::FileSlot(std::size_t slot) noexcept {
    List& L = *pList;
    KoValue* c = L.slots[slot];
    if (L.nameIndex) {
        try {
            L.nameIndex->Insert(slot, c->_get_strName());
        } catch (...) {
            L.nameIndex.reset();
        }
    }
    if (L.textIndex) {
        try {
            L.textIndex->Insert(slot, c->IndexText());
        } catch (...) {
            L.textIndex.reset();
        }
    }
}

void KoValue::RemoveSlot(std::size_t slot) {
    List& L = *pList;
    if (bModelData) ChangeGeneration::Bump();
    KoValue* child = L.slots[slot];
    // Walks that have this entry still to come take their copy of the list first.
    for (Walk* w = L.pWalks; w;) {
        Walk* outer = w->outer;
        // Only walks whose remaining range [next, end) covers this slot need their own copy.
        if (w->next <= slot && slot < w->end) w->TakeRest();
        w = outer;
    }
    // The selector is a position, so it drops by one when an earlier entry goes: with the selector
    // at 3, removing position 1 leaves it at 2. Removing the selected entry itself leaves the
    // selector on the entry that follows it.
    if (nSelector >= 0 && nDataType == kValCollection) {
        // Keep the selector on the entry it selected.
        if (static_cast<long>(PositionOfSlot(slot)) < nSelector) --nSelector;
    }
    if (L.nameIndex) L.nameIndex->Erase(slot);
    if (L.textIndex) L.textIndex->Erase(slot);
    // The slot becomes a hole instead of being erased, so the slot numbers held by indexes, walks,
    // holdings and the cursor stay valid until Compact.
    L.slots[slot] = nullptr;
    ++L.nHoles;
    // The cursor needs nothing: it passes over empty slots.
    child->DropHolding(this, slot, true);
    child->Release();
    // Compacting once half the slots are empty keeps removal O(1) amortized.
    if (L.nHoles >= 16 && std::size_t{L.nHoles} * 2 > L.slots.size()) {
        try {
            Compact();
        } catch (...) {
            // Left for a later compaction.
        }
    }
}

// Closes every hole, giving each live slot its position as its new number. Everything that records
// slot numbers is then remapped: indexes, holdings, the cursor and walks.
void KoValue::Compact() {
    if (!pList) return;
    List& L = *pList;
    if (!L.nHoles) return;
    const std::size_t size = L.slots.size();
    // before[r]: the live slots before slot r, which is the new number of a live slot r.
    std::vector<std::size_t> before(size + 1);
    std::size_t live = 0;
    // Example: the slots [A, _, B, _, C] give before = [0, 1, 1, 2, 2, 3], so B moves from 2 to 1,
    // C moves from 4 to 2, and live is 3.
    for (std::size_t r = 0; r < size; ++r) {
        before[r] = live;
        if (L.slots[r]) ++live;
    }
    before[size] = live;
    for (std::unique_ptr<KeyIndex>* index : {&L.nameIndex, &L.textIndex}) {
        if (!*index) continue;
        // An index that cannot be remapped is dropped, to be rebuilt on a later lookup.
        try {
            (*index)->Remap(before, live);
        } catch (...) {
            index->reset();
        }
    }
    // Checked before moving, while the hole at the cursor can still be seen.
    bool cursorOnHole = L.nCursor >= 0 && static_cast<std::size_t>(L.nCursor) < size && !L.slots[static_cast<std::size_t>(L.nCursor)];
    std::size_t w = 0;
    for (std::size_t r = 0; r < size; ++r) {
        KoValue* c = L.slots[r];
        if (!c) continue;
        if (w != r) {
            // Since w < r, a live value only ever moves down into a slot that has already been
            // read.
            c->MoveHolding(this, r, this, w);
            L.slots[w] = c;
        }
        ++w;
    }
    L.slots.resize(w);
    L.nHoles = 0;
    if (L.nCursor >= 0) {
        // The cursor's entry gone, the entry now at its position is the next one to give.
        L.nCursor = static_cast<long>(before[std::min(static_cast<std::size_t>(L.nCursor), size)]);
        if (cursorOnHole) L.bCursorHole = true;
    }
    for (Walk* walk = L.pWalks; walk; walk = walk->outer) {
        // Walk bounds are remapped the same way, and a bound past the end clamps to the count of
        // live slots.
        walk->next = before[std::min(walk->next, size)];
        walk->end = before[std::min(walk->end, size)];
    }
}

void KoValue::Settle() const {
    // Logically const: compaction changes slot numbers, not positions or contents.
    if (Holes()) const_cast<KoValue*>(this)->Compact();
}

// With no holes, slot numbers are positions. Otherwise this counts the live slots before slot,
// which costs time in proportion to slot.
std::size_t KoValue::PositionOfSlot(std::size_t slot) const {
    if (!pList) return slot;
    const List& L = *pList;
    if (!L.nHoles) return slot;
    std::size_t position = 0;
    for (std::size_t r = 0; r < slot; ++r)
        if (L.slots[r]) ++position;
    return position;
}

void KoValue::DropSubvalues() noexcept {
    if (!pList) return;
    if (!pList->slots.empty() && bModelData) ChangeGeneration::Bump();
    // Walks are detached before the list goes, so none of them goes on reading the released slots.
    DetachWalks();
    // The list goes with its sub-values: a value that is no collection keeps no list.
    std::unique_ptr<List> gone(std::move(pList));
    SlotList& old = gone->slots;
    for (std::size_t r = 0; r < old.size(); ++r) {
        KoValue* c = old[r];
        if (!c) continue;
        // Each slot is dropped on its own, so a value held twice here is released twice, matching
        // the two references Adopt took.
        c->DropHolding(this, r, true);
        c->Release();
    }
}

long KoValue::IndexOf(const KoValue* child) const {
    if (!child) return -1;
    // After Settle the slot returned is also the position.
    Settle();
    return child->FirstSlotIn(this);
}

// True when `v` is this value or lies anywhere below it.
bool KoValue::Holds(const KoValue* v) const {
    // An iterative depth-first search. The seen set makes a value reached through several lists
    // expand only once.
    std::vector<const KoValue*> stack{this};
    std::unordered_map<const KoValue*, bool> seen;
    while (!stack.empty()) {
        const KoValue* x = stack.back();
        stack.pop_back();
        if (x == v) return true;
        if (!seen.emplace(x, true).second) continue;
        for (const KoValue* c : x->Slots())
            if (c) stack.push_back(c);
    }
    return false;
}

// ---- sub-values: lookup

KoValue* KoValue::GetSubvalueByIndex(long i) const {
    if (i < 0 || i >= GetSubvalueCount()) return nullptr;
    // Settle first, so position i is slot i.
    Settle();
    return pList->slots[static_cast<std::size_t>(i)];
}

// The first slot whose key (name or text) is `key`: through the list's index for that key, which
// a larger list builds on its first lookup, else along the slots.
template <class KeyOf, class Matches>
long KoValue::SlotByKey(std::unique_ptr<KeyIndex> List::*which, const char* key, KeyOf keyOf, Matches matches) const {
    // An index is built on a lookup only for lists of at least kIndexThreshold entries. Smaller
    // lists, and any list whose index could not be built, are searched along the slots, and that
    // search returns the lowest matching slot.
    if (!pList || !key) return -1;
    List& L = *pList;   // the indexes are built on a const lookup
    std::unique_ptr<KeyIndex>& index = L.*which;
    if (!index && static_cast<std::size_t>(GetSubvalueCount()) >= kIndexThreshold) {
        try {
            auto fresh = std::make_unique<KeyIndex>();
            for (std::size_t r = 0; r < L.slots.size(); ++r)
                if (L.slots[r]) fresh->Insert(r, keyOf(*L.slots[r]));
            index = std::move(fresh);
        } catch (...) {
            // Short of memory: look along the list.
        }
    }
    if (index) return index->First(key);
    for (std::size_t r = 0; r < L.slots.size(); ++r)
        if (L.slots[r] && matches(*L.slots[r], key)) return static_cast<long>(r);
    return -1;
}

long KoValue::SlotByName(const char* name) const {
    return SlotByKey(
        &List::nameIndex, name, [](const KoValue& v) -> const std::string& { return v._get_strName(); },
        [](const KoValue& v, const char* key) { return v._get_strName() == key; });
}

long KoValue::SlotByText(const char* text) const {
    return SlotByKey(
        &List::textIndex, text, [](const KoValue& v) { return v.IndexText(); },
        [](const KoValue& v, const char* key) { return v.HasText(key); });
}

KoValue* KoValue::GetSubvalueByName(const char* name) const {
    long slot = SlotByName(name);
    return slot < 0 ? nullptr : pList->slots[static_cast<std::size_t>(slot)];
}

KoValue* KoValue::FindSubvalueByText(const char* text) const {
    long slot = SlotByText(text);
    return slot < 0 ? nullptr : pList->slots[static_cast<std::size_t>(slot)];
}

// Each step goes by name or by position. The first step that finds nothing makes the result
// nullptr.
KoValue* KoValue::GetSubvalue(const std::vector<EdgeSpec>& steps, std::size_t first) const {
    const KoValue* v = this;
    for (std::size_t i = first; i < steps.size() && v; ++i) {
        const EdgeSpec& s = steps[i];
        v = s.IsByName() ? v->GetSubvalueByName(s._get_szName()) : v->GetSubvalueByIndex(s._get_nDX());
    }
    return const_cast<KoValue*>(v);
}

KoValue* KoValue::GetSubvalue(const Moniker* path) const {
    if (!path) return nullptr;
    // The moniker's first two steps are skipped, and the walk starts at its third step.
    return GetSubvalue(path->Steps(), 2);
}

KoValue* KoValue::GetSubvalue(const char* subPath) const {
    std::vector<EdgeSpec> steps;
    if (!subPath || !EdgeSpec::ScanSteps(subPath, steps)) return nullptr;
    return GetSubvalue(steps, 0);
}

// ---- sub-values: adding

KoValue* KoValue::AddOwned(KoValue* fresh, const char* name, short bReplace) {
    // The Ref keeps the value alive across the replace and Adopt, so a value created by the caller
    // is freed if Adopt throws.
    Ref<KoValue> hold(fresh);
    if (name) {
        // With bReplace, an existing entry of that name is removed before the new one is named and
        // added.
        if (bReplace) DeleteNamedValue(name);
        fresh->_set_szName(name);
    }
    // Adding to a scalar turns it into a collection and drops its scalar data.
    if (nDataType != kValCollection) {
        TextEdit edit(this);
        ClearScalar();
        nDataType = kValCollection;
    }
    Adopt(fresh);
    return fresh;
}

KoValue* KoValue::AddSubvalue(KoValue* value, const char* name, short bReplace) {
    // Refuses adding a value to itself, and adding a value that holds this one, which would close
    // a cycle. A value with no sub-values cannot hold this one, so Holds is skipped for it.
    if (!value || value == this) return nullptr;
    if (!value->Slots().empty() && value->Holds(this)) return nullptr;
    if (name && bReplace) {
        KoValue* old = GetSubvalueByName(name);
        // With bReplace set, a value already present under that name is left in place rather than
        // removed and added again.
        if (old == value) return value;   // already there under that name
    }
    return AddOwned(value, name, bReplace);
}

KoValue* KoValue::AddSubvalue(const char* text, const char* name, short bReplace) {
    Ref<KoValue> v(NewValue());
    v->Set(text);
    return AddOwned(v.get(), name, bReplace);
}

KoValue* KoValue::AddSubvalue(double x, const char* name, short bReplace) {
    Ref<KoValue> v(NewValue());
    v->Set(x);
    return AddOwned(v.get(), name, bReplace);
}

KoValue* KoValue::AddSubvalue(float x, const char* name, short bReplace) {
    Ref<KoValue> v(NewValue());
    v->Set(x);
    return AddOwned(v.get(), name, bReplace);
}

KoValue* KoValue::AddSubvalue(long n, const char* name, short bReplace) {
    Ref<KoValue> v(NewValue());
    v->Set(n);
    return AddOwned(v.get(), name, bReplace);
}

KoValue* KoValue::AddSubvalue(int n, const char* name, short bReplace) {
    return AddSubvalue(static_cast<long>(n), name, bReplace);
}

KoValue* KoValue::AddSubvalue(short n, const char* name, short bReplace) {
    Ref<KoValue> v(NewValue());
    v->Set(n);
    return AddOwned(v.get(), name, bReplace);
}

KoValue* KoValue::AddEmptySubvalue(const char* name) {
    Ref<KoValue> v(NewValue());
    return AddOwned(v.get(), name, 0);
}

// Returns the first sub-value with that name, and adds an empty one only when there is none.
KoValue* KoValue::InternSubvalue(const char* name) {
    if (!name) return nullptr;
    if (KoValue* v = GetSubvalueByName(name)) return v;
    return AddEmptySubvalue(name);
}

// Named steps are created when missing. A position step may only append: an index equal to the
// count adds an empty sub-value, and one beyond it gives nullptr. A list of 3 accepts index 3 and
// refuses 4.
KoValue* KoValue::InternSubvalue(const std::vector<EdgeSpec>& steps, std::size_t first) {
    KoValue* v = this;
    for (std::size_t i = first; i < steps.size() && v; ++i) {
        const EdgeSpec& s = steps[i];
        if (s.IsByName()) {
            v = v->InternSubvalue(s._get_szName());
        } else {
            long dx = s._get_nDX();
            if (dx >= 0 && dx < v->GetSubvalueCount()) v = v->GetSubvalueByIndex(dx);
            else if (dx == v->GetSubvalueCount()) v = v->AddEmptySubvalue();
            else v = nullptr;
        }
    }
    return v;
}

KoValue* KoValue::InternSubvalue(const Moniker* path) {
    if (!path) return nullptr;
    return InternSubvalue(path->Steps(), 2);
}

KoValue* KoValue::InternSubvalueByPath(const char* subPath) {
    std::vector<EdgeSpec> steps;
    if (!subPath || !EdgeSpec::ScanSteps(subPath, steps)) return nullptr;
    return InternSubvalue(steps, 0);
}

// ---- sub-values: removing

short KoValue::DeleteValue(KoValue* subvalue) {
    // The sub-value knows the slots that hold it: no search along the list.
    long slot = subvalue ? subvalue->FirstSlotIn(this) : -1;
    // Only the first slot is removed, so a value held twice by this list stays there once.
    if (slot < 0) return 0;
    RemoveSlot(static_cast<std::size_t>(slot));
    return 1;
}

short KoValue::DeleteNamedValue(const char* name) {
    long slot = SlotByName(name);
    if (slot < 0) return 0;
    RemoveSlot(static_cast<std::size_t>(slot));
    return 1;
}

short KoValue::DeleteSubvalueByIndex(long i) {
    if (i < 0 || i >= GetSubvalueCount()) return 0;
    // Settle turns position i into slot i for RemoveSlot.
    Settle();
    RemoveSlot(static_cast<std::size_t>(i));
    return 1;
}

namespace {

short DeleteAlong(KoValue* start, const std::vector<EdgeSpec>& steps, std::size_t first) {
    // All steps but the last find the holder, and the last step names the entry to delete from it.
    if (steps.size() <= first) return 0;
    std::vector<EdgeSpec> head(steps.begin(), steps.end() - 1);
    KoValue* holder = start->GetSubvalue(head, first);
    if (!holder) return 0;
    const EdgeSpec& last = steps.back();
    return last.IsByName() ? holder->DeleteNamedValue(last._get_szName()) : holder->DeleteSubvalueByIndex(last._get_nDX());
}

} // namespace

short KoValue::DeleteSubvalue(const Moniker* path) {
    if (!path) return 0;
    return DeleteAlong(this, path->Steps(), 2);
}

short KoValue::DeleteSubvalue(const char* subPath) {
    std::vector<EdgeSpec> steps;
    if (!subPath || !EdgeSpec::ScanSteps(subPath, steps)) return 0;
    return DeleteAlong(this, steps, 0);
}

void KoValue::DeleteAllSubvalues() { DropSubvalues(); }

// ---- walks and cursor

void KoValue::ForEach(KoValueIterFn fn, void* arg) {
    if (!fn) return;
    // Through a Walk, a callback may remove entries: RemoveSlot first gives any walk that still
    // has the entry to come its own copy of the list.
    Walk walk(this);
    while (KoValue* c = walk.Next()) {
        Ref<KoValue> hold(c);   // the callback may remove it
        fn(c, arg);
    }
}

KoValue* KoValue::FirstSubvalueThat(KoValueCondFn cond, void* arg) {
    if (!cond) return nullptr;
    Walk walk(this);
    while (KoValue* c = walk.Next()) {
        // Held while cond runs, for the same reason as in ForEach.
        Ref<KoValue> hold(c);
        if (cond(c, arg)) return c;
    }
    return nullptr;
}

namespace {

// The first live slot from `slot` on, or -1.
template <class SlotList>
long LiveSlotFrom(const SlotList& list, std::size_t slot) {
    while (slot < list.size() && !list[slot]) ++slot;
    return slot < list.size() ? static_cast<long>(slot) : -1;
}

} // namespace

// Each list has one cursor, so starting it again restarts any pass already using it.
KoValue* KoValue::GetFirstSubvalue() {
    if (!pList) return nullptr;
    List& L = *pList;
    L.bCursorHole = false;
    L.nCursor = LiveSlotFrom(L.slots, 0);
    return L.nCursor < 0 ? nullptr : L.slots[static_cast<std::size_t>(L.nCursor)];
}

KoValue* KoValue::GetNextSubvalue() {
    if (!pList) return nullptr;
    List& L = *pList;
    if (L.nCursor < 0) return nullptr;
    // After Compact has moved the cursor off a removed entry, the flag makes this call return the
    // entry at the cursor itself rather than the one after it.
    std::size_t from = static_cast<std::size_t>(L.nCursor) + (L.bCursorHole ? 0 : 1);
    L.bCursorHole = false;
    L.nCursor = LiveSlotFrom(L.slots, from);
    return L.nCursor < 0 ? nullptr : L.slots[static_cast<std::size_t>(L.nCursor)];
}

} // namespace korvane
