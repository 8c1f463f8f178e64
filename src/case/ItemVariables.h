// The variables an item keeps itself, before anything asks for its dictionary.
#pragma once

#include <korvane/Export.h>

#include <korvane/KoString.h>
#include <korvane/KoValue.h>
#include <korvane/SmallBlocks.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace korvane {

// An item's variables in the order they were added, one slot of 24 bytes each. Most variables of
// a case are plain scalars (a name, a type and a number or a text, a lock status): a slot keeps
// such a variable as its scalar, with its name and a string's text shared (SharedTexts). A slot
// keeps any other variable as its value, with one reference; and a scalar becomes a value, for
// good, the first time someone asks for it (ValueAt), so that every value handed out stays what
// it was. Settle turns a value that only the slot holds back into a scalar.
//
// Look-ups scan the names: KoItem keeps at most kMaxSlots variables here and moves to its
// dictionary beyond that (docs/case.md).
class KORVANE_API ItemVariables {
public:
    static constexpr std::size_t kMaxSlots = 32;

    // A scalar to store: a value type code that is no collection, and its number or text.
    using Scalar = KoValue::Plain;

    ItemVariables() = default;
    ~ItemVariables() { Clear(); }
    ItemVariables(const ItemVariables&) = delete;
    ItemVariables& operator=(const ItemVariables&) = delete;

    std::size_t Size() const { return slots.size(); }
    // Room for `n` variables (at most kMaxSlots) before any is added.
    void Reserve(std::size_t n) {
        if (n > kMaxSlots) n = kMaxSlots;
        if (n > slots.capacity()) slots.reserve(n);
    }
    // The position of the variable named `name`, or -1.
    long Find(std::string_view name) const;
    // The same for a name SharedTexts handed out: the slots share their names, so the text's own
    // record is looked for first, then its characters.
    long Find(const KoString* sharedName) const;
    // The name of the variable at `i` ("" for the empty name).
    const char* NameAt(std::size_t i) const { return slots[i].name ? slots[i].name->GetBuffer() : ""; }
    // The value kept at `i`, or null when the slot keeps a scalar.
    KoValue* HeldAt(std::size_t i) const { return slots[i].type == kHeld ? slots[i].data.value : nullptr; }
    // The value of the variable at `i`, made from its scalar where the slot keeps one (the slot
    // then holds it). Throws std::bad_alloc when memory runs out (nothing changes then).
    KoValue* ValueAt(std::size_t i);

    // A new variable at the end. AppendHeld stores `value`, named after the variable, without
    // taking a reference: the caller hands one in once the append has returned. Both throw
    // std::bad_alloc when memory runs out (nothing changes then).
    void AppendHeld(KoValue* value);
    // `shared`, when not null, is a string SharedTexts handed out for `name`; `text` one for
    // the scalar's text, when it is a string.
    void AppendScalar(const char* name, const Scalar& scalar, short lock, const KoString* shared = nullptr,
                      const KoString* text = nullptr);
    // Sets the scalar of a slot that keeps one (its lock status stays); throws std::bad_alloc
    // for a text when memory runs out (nothing changes then). `text` as for AppendScalar.
    void Assign(std::size_t i, const Scalar& scalar, const KoString* text = nullptr);
    void SetLock(std::size_t i, short lock) { slots[i].lock = lock; }
    void Erase(std::size_t i) noexcept;
    // Keeps the value at `i` as its scalar when it is a plain scalar that only the slot holds and
    // is still named like the variable; the value goes then. True when it did.
    bool Settle(std::size_t i);
    // Gives `into` the name, type, data and lock status of the scalar at `i` (a value lent to a
    // writer; it must hold nothing else).
    void Lend(std::size_t i, KoValue& into) const;
    // Gives back everything the slots hold.
    void Clear() noexcept;
    // Empties the slots for a caller that has taken over the reference of every value (each slot
    // must keep a value): only the names are given back.
    void ForgetValues() noexcept;

    // Makes `v` hold the scalar (its units and the rest untouched).
    static void Apply(KoValue& v, const Scalar& scalar);

private:
    static constexpr short kHeld = -1;   // the slot keeps `data.value`
    struct Slot {
        const KoString* name;   // shared; null for the empty name
        union {
            Scalar::Number n;
            const KoString* text;   // shared; null for ""
            KoValue* value;
        } data;
        short type;   // a value type code, or kHeld
        short lock;
    };
    static void ReleaseData(Slot& s) noexcept;
    // The slot's data for a scalar: a text shared, `text` when given (throws std::bad_alloc).
    static void StoreScalar(Slot& s, const Scalar& scalar, const KoString* text = nullptr);
    static void ApplySlot(KoValue& v, const Slot& s);
    void Grow();

    std::vector<Slot, SmallBlockAllocator<Slot>> slots;
};

} // namespace korvane
