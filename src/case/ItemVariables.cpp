/*
 * Keeps an item's variables as slots in a vector, each holding a shared name, a type, a lock
 * status and either plain data (a number or shared text) or a held KoValue. ValueAt turns a plain
 * slot into a held value on demand, and Settle turns a held value back into plain data once only
 * the slot refers to it. Lend copies a slot into a caller's value without holding it. Names and
 * texts come from SharedTexts; Clear releases names and data, ForgetValues releases only the
 * names.
 */
#include <korvane/ItemVariables.h>

#include <korvane/KoValue.h>
#include "base/internal/SharedTexts.h"

#include <new>

namespace korvane {

// Linear search by text, returning the index or -1; a slot without a name matches only the empty
// name.
long ItemVariables::Find(std::string_view name) const {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const KoString* n = slots[i].name;
        if (n ? n->str() == name : name.empty()) return static_cast<long>(i);
    }
    return -1;
}

// Pointers are compared first; the text comparison afterwards dereferences `sharedName`, so it
// must not be null.
long ItemVariables::Find(const KoString* sharedName) const {
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i].name == sharedName) return static_cast<long>(i);
    return Find(sharedName->str());
}

// Leaves the slot undefined with null data, so a second call releases nothing.
void ItemVariables::ReleaseData(Slot& s) noexcept {
    if (s.type == kHeld) {
        s.data.value->Release();
    } else if (s.type == kValString) {
        SharedTexts::Release(s.data.text);
    }
    s.type = kValUndefined;
    s.data.value = nullptr;
}

// An empty string is stored as a null text; a given text is shared, otherwise one is acquired from
// the scalar's text.
void ItemVariables::StoreScalar(Slot& s, const Scalar& scalar, const KoString* text) {
    if (scalar.type == kValString)
        s.data.text = scalar.text.empty() ? nullptr : text ? SharedTexts::Share(text) : SharedTexts::Acquire(scalar.text);
    else
        s.data.n = scalar.n;   // kValUndefined: unused
    s.type = scalar.type;
}

void ItemVariables::Apply(KoValue& v, const Scalar& scalar) {
    switch (scalar.type) {
    case kValChar: v.Set(scalar.n.c); break;
    case kValShort: v.Set(scalar.n.s); break;
    case kValLong: v.Set(scalar.n.l); break;
    case kValFloat: v.Set(scalar.n.f); break;
    case kValDouble: v.Set(scalar.n.d); break;
    case kValString: v.Set(std::string(scalar.text)); break;
    default: v.SetUndefined(); break;
    }
}

void ItemVariables::ApplySlot(KoValue& v, const Slot& s) {
    if (s.type == kValString) {
        // The shared text is set as it is (Apply would copy it first).
        if (s.data.text)
            v.Set(*s.data.text);
        else
            v.Set("");
    } else {
        Scalar scalar;
        scalar.type = s.type;
        scalar.n = s.data.n;
        Apply(v, scalar);
    }
    v._set_nLockStatus(s.lock);
}

// Capacity grows 0 to 8, 8 to 12, 12 to 18; reserving before push_back keeps push_back from
// reallocating.
void ItemVariables::Grow() {
    if (slots.size() < slots.capacity()) return;
    // Items mostly get their variables one after another as they are made or read: room for
    // 8 at first, then half as much again each time.
    const std::size_t n = slots.capacity();
    slots.reserve(n < 8 ? 8 : n + n / 2);
}

// The value is built fully before the slot's old data is released, so a throw leaves the slot as
// it was.
KoValue* ItemVariables::ValueAt(std::size_t i) {
    Slot& s = slots[i];
    if (s.type == kHeld) return s.data.value;
    KoValue* v = new KoValue();
    if (!v) throw std::bad_alloc();
    try {
        v->ShareName(s.name);
        ApplySlot(*v, s);
    } catch (...) {
        delete v;
        throw;
    }
    v->AddRef();
    ReleaseData(s);
    s.type = kHeld;
    s.data.value = v;
    return v;
}

// No AddRef: the slot keeps the reference the caller hands in, released later by ReleaseData.
void ItemVariables::AppendHeld(KoValue* value) {
    Grow();
    const KoString* shared = value->SharedName() ? SharedTexts::Share(value->SharedName()) : nullptr;
    Slot s{shared, {}, kHeld, 0};
    s.data.value = value;
    slots.push_back(s);   // cannot throw: room was made
}

// The name comes from `given` if set, else from a non-empty `name`, else stays null; it is
// released again if storing throws.
void ItemVariables::AppendScalar(const char* name, const Scalar& scalar, short lock, const KoString* given,
                                 const KoString* text) {
    Grow();
    const KoString* shared = given ? SharedTexts::Share(given) : *name ? SharedTexts::Acquire(name) : nullptr;
    Slot s{shared, {}, kValUndefined, lock};
    try {
        StoreScalar(s, scalar, text);
    } catch (...) {
        SharedTexts::Release(shared);
        throw;
    }
    slots.push_back(s);
}

// The lock status is kept.
void ItemVariables::Assign(std::size_t i, const Scalar& scalar, const KoString* text) {
    Slot fresh = slots[i];
    StoreScalar(fresh, scalar, text);   // may throw before anything changes
    ReleaseData(slots[i]);
    slots[i].data = fresh.data;
    slots[i].type = fresh.type;
}

// Later slots move down one index.
void ItemVariables::Erase(std::size_t i) noexcept {
    ReleaseData(slots[i]);
    SharedTexts::Release(slots[i].name);
    slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
}

// Fails without change unless the value is held, referenced only by the slot, still has the slot's
// name and reduces to plain data.
bool ItemVariables::Settle(std::size_t i) {
    Slot& s = slots[i];
    if (s.type != kHeld) return false;
    KoValue* v = s.data.value;
    Scalar scalar;
    short lock = 0;
    if (v->_get_nRefCount() != 1 || v->_get_strName() != NameAt(i) || !v->AsPlain(scalar, lock)) return false;
    Slot fresh = s;
    StoreScalar(fresh, scalar);   // may throw before anything changes
    s.data = fresh.data;
    s.type = fresh.type;
    s.lock = lock;
    v->Release();
    return true;
}

void ItemVariables::Lend(std::size_t i, KoValue& into) const {
    into.ShareName(slots[i].name);
    ApplySlot(into, slots[i]);
}

// Swapping with an empty vector frees the capacity too.
void ItemVariables::Clear() noexcept {
    for (Slot& s : slots) {
        ReleaseData(s);
        SharedTexts::Release(s.name);
    }
    decltype(slots)().swap(slots);
}

void ItemVariables::ForgetValues() noexcept {
    for (Slot& s : slots) SharedTexts::Release(s.name);
    decltype(slots)().swap(slots);
}

} // namespace korvane
