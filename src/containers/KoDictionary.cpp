/*
 * Implements a dictionary keyed by text or by integer, whose entries are KoDictionaryAssociation
 * records held in insertion order in the slot sequence `seq`. Each record carries its key, value,
 * optional counted reference and its own slot number. Text keys are shared strings from
 * SharedTexts, so keys already present compare by address. Once more than kScanUpTo entries are
 * live, an open-addressed table of cells (slot+1, 0 for empty, kGoneCell for removed) indexes them
 * by key hash with linear probing; smaller dictionaries are searched along the slots. Removal
 * unindexes and kills the slot but keeps the record until MaybeCompact deletes it, renumbers the
 * slots and rebuilds the table.
 */
#include <korvane/KoDictionary.h>

#include "base/internal/FixedPool.h"
#include "base/internal/SharedTexts.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace korvane {

namespace {

// Dictionaries of up to this many entries compare along their slots instead of keeping an index.
constexpr std::size_t kScanUpTo = 8;
// A cell holding this value had an entry that was removed: probes go on past it, and PlaceCell may
// reuse it.
constexpr std::uint32_t kGoneCell = 0xFFFFFFFFu;
// The index never has fewer cells; its size stays a power of two so that `& mask` replaces a
// modulo.
constexpr std::size_t kMinCells = 16;

// The shared texts' hash, so that a text key's string carries the hash its cells are placed by.
std::size_t HashText(std::string_view text) { return SharedTexts::Hash(text); }

// Numbers used as keys are often addresses: mixed, so that aligned ones spread over the cells.
std::size_t HashNum(std::intptr_t key) {
    // Only the low bits pick a cell, so the high bits are folded down: without this, keys aligned
    // to 8 would have their three low bits zero and, with 16 cells, land on only 2 of them.
    std::uint64_t h = static_cast<std::uint64_t>(key);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
}

// Hash of a record's own key, the same one AddEntry and Lookup compute from the raw key, so a
// rebuilt or removed cell is found on the same probe path.
std::size_t HashOf(const KoDictionaryAssociation* a) {
    return a->IsNumericKey() ? HashNum(a->_get_nKey()) : SharedTexts::HashOf(a->_get_pstrKey());
}

// A numeric key in decimal, as its text.
struct NumberText {
    // The longest 64-bit value with its sign takes 20 characters, which leaves room for the
    // terminator.
    char text[24];
    std::size_t length;
    explicit NumberText(std::intptr_t n) {
        length = static_cast<std::size_t>(std::to_chars(text, text + sizeof text, n).ptr - text);
        text[length] = '\0';
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// KoDictionaryAssociation

namespace {
FixedPool& AssociationPool() {
    // The pool is created once and never destroyed, so records deleted during static destruction
    // still find it.
    static FixedPool* pool = new FixedPool(sizeof(KoDictionaryAssociation), alignof(KoDictionaryAssociation));
    return *pool;
}
} // namespace

// The pool reports failure with null; it is turned into bad_alloc so that `new` keeps its usual
// contract.
void* KoDictionaryAssociation::operator new(std::size_t size) {
    if (void* p = AssociationPool().Allocate(size)) return p;
    throw std::bad_alloc();
}

void KoDictionaryAssociation::operator delete(void* p, std::size_t size) noexcept { AssociationPool().Free(p, size); }

// A numeric key has no text until someone asks for it, so pKey may be null here.
KoDictionaryAssociation::~KoDictionaryAssociation() {
    const KoString* key = pKey.load(std::memory_order_acquire);
    if (!key)
        return;
    // A numeric key's text belongs to this record alone; a text key's string is shared and goes
    // back to SharedTexts.
    if (bNumeric)
        const_cast<KoString*>(key)->Release();   // made for this entry alone
    else
        SharedTexts::Release(key);
}

// A text key always has its string stored by AddEntry; only a numeric key reaches the lazy path
// below.
const KoString* KoDictionaryAssociation::_get_pstrKey() const {
    if (const KoString* key = pKey.load(std::memory_order_acquire))
        return key;
    return MakeNumericKeyText();
}

// Two threads may ask at once: the first string stored wins, the other is given back.
const KoString* KoDictionaryAssociation::MakeNumericKeyText() const {
    // Made outside any lock: several threads may each build a string, and all but one are given
    // back.
    const NumberText n(nKey);
    KoString* made = new KoString(n.text, n.length);
    if (!made)
        throw std::bad_alloc();
    // The reference the record keeps; it is dropped by the destructor above.
    made->AddRef();
    const KoString* expected = nullptr;
    // On failure compare_exchange_strong writes the stored pointer into `expected`, which is
    // returned in place of our copy.
    if (pKey.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        return made;
    }
    made->Release();
    return expected;
}

std::size_t KoDictionaryAssociation::KeyLength() const {
    // A numeric key's length is counted without making its string.
    return bNumeric ? NumberText(nKey).length : KeyText().size();
}

// The buffer must hold KeyLength() + 1 characters; the result is always terminated.
char* KoDictionaryAssociation::GetKeyString(char* buffer) const {
    if (!buffer)
        return buffer;
    if (bNumeric) {
        const NumberText n(nKey);
        std::memcpy(buffer, n.text, n.length + 1);
    } else {
        const std::string_view k = KeyText();
        std::memcpy(buffer, k.data(), k.size());
        buffer[k.size()] = '\0';
    }
    return buffer;
}

void KoDictionaryAssociation::AppendKey(std::string& out) const {
    if (bNumeric) {
        const NumberText n(nKey);
        out.append(n.text, n.length);
    } else {
        out.append(KeyText());
    }
}

const std::string& KoDictionaryAssociation::GetKeyString(std::string& out) const {
    out.clear();
    AppendKey(out);
    return out;
}

// ---------------------------------------------------------------------------------------------
// KoDictionary

// The hint is not used to pre-size: most dictionaries (an item's variables) stay small, and the
// index grows by doubling.
KoDictionary::KoDictionary(long) {}

// DetachAll releases the references and, outside a walk, deletes the records; FreeAll deletes any
// records that are still in the slots.
KoDictionary::~KoDictionary() {
    DetachAll();
    FreeAll();
}

KoDictionaryAssociation* KoDictionary::AssocAt(std::size_t slot) const {
    return static_cast<KoDictionaryAssociation*>(seq.At(slot).element);
}

// Fills only a record whose value is still null, and takes a reference of its own on `ref`.
void KoDictionary::FillEntry(KoDictionaryAssociation* a, void* value, Createable* ref) {
    if (!a || a->pValue) return;
    a->pValue = value;
    a->pRef = ref;
    if (ref) ref->AddRef();
}

short KoDictionary::AddEntry(const char* textKey, std::intptr_t numKey, bool numeric, void* value,
                             Createable* ref, KoDictionaryAssociation** association) {
    if (association)
        *association = nullptr;
    // A text entry with a null key is refused before anything is taken.
    if (!numeric && !textKey)
        return 0;
    // For a numeric key the text stays empty; its hash mixes the number instead.
    const std::string_view text = numeric ? std::string_view() : std::string_view(textKey);
    const std::size_t hash = numeric ? HashNum(numKey) : HashText(text);
    // A text key's shared string is taken first: every text key is one, so the keys present
    // compare by address. It is given back when the entry is refused or cannot be made.
    struct KeyHold {
        const KoString* key;
        ~KeyHold() { SharedTexts::Release(key); }
    } hold{numeric ? nullptr : SharedTexts::Acquire(text, hash)};
    // A duplicate key is refused; `hold` then gives the shared string back. With `hold.key`
    // passed, text keys are matched by address.
    if (Lookup(numeric, text, numKey, hash, hold.key))
        return 0;
    // Each step that can run out of memory comes before anything is counted, and is undone when a
    // later one fails, so the dictionary stays as it was.
    std::unique_ptr<KoDictionaryAssociation> record(new KoDictionaryAssociation);
    KoDictionaryAssociation* a = record.get();
    a->bNumeric = numeric;
    if (numeric) {
        a->nKey = numKey;
    } else {
        a->pKey.store(hold.key, std::memory_order_release);   // the record gives it back now
        hold.key = nullptr;
    }
    a->pValue = value;
    a->pRef = ref;
    // Cells store slot + 1 in 32 bits with kGoneCell reserved, so a slot must stay below kGoneCell
    // - 1. Throwing here deletes the record, which gives back the text key it now holds.
    if (seq.Slots() >= kGoneCell - 1)
        throw std::length_error("dictionary full");
    a->nSlot = static_cast<std::uint32_t>(seq.Append(a, nullptr));
    // From here on nothing throws: the sequence owns the record, IndexSlot is noexcept, and the
    // reference is counted last so that no earlier failure leaves it raised.
    record.release();
    IndexSlot(a->nSlot);
    if (ref)
        ref->AddRef();
    if (association)
        *association = a;
    return 1;
}

// A null key finds nothing.
KoDictionaryAssociation* KoDictionary::FindText(const char* key) const {
    return key ? Lookup(false, std::string_view(key), 0) : nullptr;
}

KoDictionaryAssociation* KoDictionary::FindNum(std::intptr_t key) const { return Lookup(true, std::string_view(), key); }

KoDictionaryAssociation* KoDictionary::Lookup(bool numeric, std::string_view text, std::intptr_t num) const {
    // Without an index the hash is not needed, so it is not computed.
    return Lookup(numeric, text, num, cells.empty() ? 0 : (numeric ? HashNum(num) : HashText(text)));
}

KoDictionaryAssociation* KoDictionary::Lookup(bool numeric, std::string_view text, std::intptr_t num,
                                              std::size_t hash, const KoString* shared) const {
    auto matches = [&](const KoDictionaryAssociation* a) {
        if (a->bNumeric != numeric)
            return false;
        if (numeric)
            return a->nKey == num;
        // A record's key type must match first, so the number 5 and the text "5" are different
        // keys.
        return shared ? a->pKey.load(std::memory_order_relaxed) == shared : a->KeyText() == text;
    };
    // No index: every live slot is compared in insertion order.
    if (cells.empty()) {
        for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos; i = seq.NextLive(i + 1))
            if (matches(AssocAt(i)))
                return AssocAt(i);
        return nullptr;
    }
    const std::size_t mask = cells.size() - 1;
    // Linear probing from the hash's cell; it stops at an empty cell, which IndexSlot keeps at
    // least half the cells as.
    for (std::size_t c = hash & mask;; c = (c + 1) & mask) {
        const std::uint32_t cell = cells[c];
        if (cell == 0)
            return nullptr;
        // Removed cells are stepped over, since the key may sit further along the same path.
        if (cell != kGoneCell && matches(AssocAt(cell - 1)))
            return AssocAt(cell - 1);
    }
}

// The first removed cell on the probe path is reused, so the removed count drops by one.
void KoDictionary::PlaceCell(std::size_t slot) noexcept {
    const std::size_t mask = cells.size() - 1;
    std::size_t c = HashOf(AssocAt(slot)) & mask;
    while (cells[c] != 0 && cells[c] != kGoneCell)
        c = (c + 1) & mask;
    if (cells[c] == kGoneCell)
        --nGoneCells;
    cells[c] = static_cast<std::uint32_t>(slot + 1);
}

void KoDictionary::DropIndex() noexcept {
    CellVector().swap(cells);
    nGoneCells = 0;
}

// Eight live entries or fewer drop the index. Otherwise the size is the smallest power of two from
// 16 that is at least 2*live+2: 9 live gives 20, so 32 cells.
void KoDictionary::RebuildIndex() noexcept {
    const std::size_t live = seq.Live();
    if (live <= kScanUpTo) {
        DropIndex();
        return;
    }
    std::size_t size = kMinCells;
    while (size < 2 * live + 2)
        size *= 2;
    // When the table cannot be allocated, the dictionary keeps working unindexed, since Lookup and
    // UnindexSlot handle an empty table.
    try {
        CellVector fresh(size, 0);
        cells.swap(fresh);
    } catch (...) {
        DropIndex();   // compared along the slots until the next rebuild
        return;
    }
    nGoneCells = 0;
    // Every live slot is entered again and removed cells are forgotten, so this also clears the
    // index of tombstones.
    for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos; i = seq.NextLive(i + 1))
        PlaceCell(i);
}

// The slot must already be appended and counted in seq.Live(). When live plus removed cells would
// pass half the table, the whole index is rebuilt, this slot included; otherwise it is placed
// alone.
void KoDictionary::IndexSlot(std::size_t slot) noexcept {
    // At most half the cells are in use (live or gone), so a probe ends at an empty cell soon.
    if (cells.empty() || 2 * (seq.Live() + nGoneCells) > cells.size())
        RebuildIndex();   // enters every live slot, this one too
    else
        PlaceCell(slot);
}

// Follows the record's probe path to the cell holding its slot + 1 and marks it removed, since
// emptying it would cut off keys placed further along. nSlot must be current, which MaybeCompact
// ensures by renumbering.
void KoDictionary::UnindexSlot(const KoDictionaryAssociation* a) noexcept {
    if (cells.empty())
        return;
    const std::size_t mask = cells.size() - 1;
    const std::uint32_t mine = static_cast<std::uint32_t>(a->nSlot + 1);
    for (std::size_t c = HashOf(a) & mask; cells[c] != 0; c = (c + 1) & mask) {
        if (cells[c] == mine) {
            cells[c] = kGoneCell;
            ++nGoneCells;
            return;
        }
    }
}

// Searches by value along the slots, never through the index, so the first match in insertion
// order wins.
KoDictionaryAssociation* KoDictionary::FindValue(void* value) const {
    for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos; i = seq.NextLive(i + 1)) {
        KoDictionaryAssociation* a = AssocAt(i);
        if (a->pValue == value)
            return a;
    }
    return nullptr;
}

// The record stays in its dead slot until compaction, so a walk or a caller still holding the
// association can read it meanwhile.
void KoDictionary::Unlink(KoDictionaryAssociation* a) {
    UnindexSlot(a);
    seq.Kill(a->nSlot);
}

// Compaction deletes the dead records it drops, renumbers every remaining record, since slots
// shift down, and rebuilds the index, whose cells name slots.
void KoDictionary::MaybeCompact() {
    if (!seq.WantsCompaction())
        return;
    for (const detail::Slot& s : seq.Compact())
        delete static_cast<KoDictionaryAssociation*>(s.element);
    for (std::size_t i = 0; i < seq.Slots(); ++i)
        AssocAt(i)->nSlot = static_cast<std::uint32_t>(i);
    RebuildIndex();
}

// Deletes live and dead records without releasing any reference; callers deal with references
// first.
void KoDictionary::FreeAll() {
    for (std::size_t i = 0; i < seq.Slots(); ++i)
        delete AssocAt(i);
    seq.Clear();
    DropIndex();
}

// Text keys ------------------------------------------------------------------------------------

short KoDictionary::AddKeyString(const char* key, void* value, KoDictionaryAssociation** association) {
    // For a null value no reference is taken. In the counted dictionary the value itself becomes
    // the reference.
    return AddEntry(key, 0, false, value, value ? UntypedRef(value) : nullptr, association);
}

void* KoDictionary::FindKeyString(const char* key, KoDictionaryAssociation** association) const {
    KoDictionaryAssociation* a = FindText(key);
    if (association)
        *association = a;
    return a ? a->pValue : nullptr;
}

short KoDictionary::ExistsKeyString(const char* key) const { return FindText(key) ? 1 : 0; }

void* KoDictionary::DetachAssociation(KoDictionaryAssociation* a) {
    if (!a)
        return nullptr;
    void* value = a->pValue;
    // The reference is not released: it passes to the caller with the value.
    a->pRef = nullptr;   // the reference goes to the caller
    Unlink(a);
    MaybeCompact();
    return value;
}

// The reference is cleared and the entry unlinked before `fn` runs, so `fn` and the release see a
// dictionary without this entry.
short KoDictionary::DestroyAssociation(KoDictionaryAssociation* a, KoDestroyFn fn) {
    if (!a)
        return 0;
    void* value = a->pValue;
    Createable* ref = a->pRef;
    a->pRef = nullptr;
    Unlink(a);
    if (fn)
        fn(value);
    if (ref)
        ref->Release();
    MaybeCompact();
    return 1;
}

void* KoDictionary::DetachKeyString(const char* key) { return DetachAssociation(FindText(key)); }

short KoDictionary::DestroyKeyString(const char* key, KoDestroyFn fn) { return DestroyAssociation(FindText(key), fn); }

// Numeric keys ---------------------------------------------------------------------------------

short KoDictionary::AddKeyNum(std::intptr_t key, void* value, KoDictionaryAssociation** association) {
    return AddEntry(nullptr, key, true, value, value ? UntypedRef(value) : nullptr, association);
}

void* KoDictionary::FindKeyNum(std::intptr_t key, KoDictionaryAssociation** association) const {
    KoDictionaryAssociation* a = FindNum(key);
    if (association)
        *association = a;
    return a ? a->pValue : nullptr;
}

short KoDictionary::ExistsKeyNum(std::intptr_t key) const { return FindNum(key) ? 1 : 0; }

void* KoDictionary::DetachKeyNum(std::intptr_t key) { return DetachAssociation(FindNum(key)); }

short KoDictionary::DestroyKeyNum(std::intptr_t key, KoDestroyFn fn) { return DestroyAssociation(FindNum(key), fn); }

// Association records ----------------------------------------------------------------------------

KoDictionaryAssociation* KoDictionary::RetrieveDAIDX(long index) {
    if (index < 0)
        return nullptr;
    // Select counts only live slots: with slots [A, dead, B], index 1 gives slot 2, B.
    std::size_t slot = seq.Select(static_cast<std::size_t>(index));
    return slot == detail::SlotSequence::npos ? nullptr : AssocAt(slot);
}

// Null when the cursor is past the end or its entry was removed.
KoDictionaryAssociation* KoDictionary::RetrieveInternalContainer() {
    detail::Slot* s = seq.Current();
    return s ? static_cast<KoDictionaryAssociation*>(s->element) : nullptr;
}

void KoDictionary::ForEachInternalContainer(KoIterFn fn, void* arg) {
    if (!fn)
        return;
    {
        detail::WalkGuard guard(seq);
        // Entries appended by the callback land at or beyond `end` and are not visited; entries it
        // removes are dead and skipped by NextLive.
        std::size_t end = seq.Slots();
        for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos && i < end; i = seq.NextLive(i + 1))
            fn(AssocAt(i), arg);
    }
    // Compaction comes after the guard ends, and only if no outer walk is still under way.
    MaybeCompact();
}

void KoDictionary::ForEach(KoAssocIterFn fn, void* arg) {
    if (!fn)
        return;
    {
        detail::WalkGuard guard(seq);
        std::size_t end = seq.Slots();
        for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos && i < end; i = seq.NextLive(i + 1)) {
            KoDictionaryAssociation* a = AssocAt(i);
            fn(a->pValue, arg, a);
        }
    }
    MaybeCompact();
}

// Key lists --------------------------------------------------------------------------------------

long KoDictionary::StringKeyList(std::string& out) const {
    // Each key is followed by CR LF; the count of keys is returned.
    out.clear();
    out.reserve(StringKeyListLength());
    long n = 0;
    for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos; i = seq.NextLive(i + 1)) {
        AssocAt(i)->AppendKey(out);
        out += "\r\n";
        ++n;
    }
    return n;
}

// The buffer must hold StringKeyListLength() characters. Keys "ab" and 7 give "ab\r\n7\r\n" plus
// the terminator, 8 in all.
long KoDictionary::StringKeyList(char* buffer) const {
    if (!buffer)
        return 0;
    char* p = buffer;
    long n = 0;
    for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos; i = seq.NextLive(i + 1)) {
        const KoDictionaryAssociation* a = AssocAt(i);
        a->GetKeyString(p);
        p += a->KeyLength();
        *p++ = '\r';
        *p++ = '\n';
        ++n;
    }
    *p = '\0';
    return n;
}

std::size_t KoDictionary::StringKeyListLength() const {
    // Starts at 1 for the terminator; each key adds its length plus 2 for CR LF.
    std::size_t total = 1;
    for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos; i = seq.NextLive(i + 1))
        total += AssocAt(i)->KeyLength() + 2;
    return total;
}

// KoCollection -----------------------------------------------------------------------------------

long KoDictionary::Length() const { return static_cast<long>(seq.Live()); }

// The element's address serves as its own numeric key, so adding the same element twice is
// refused.
short KoDictionary::Add(void* element) {
    return AddEntry(nullptr, reinterpret_cast<std::intptr_t>(element), true, element,
                    element ? UntypedRef(element) : nullptr, nullptr);
}

void KoDictionary::ForEach(KoIterFn fn, void* arg) {
    if (!fn)
        return;
    {
        detail::WalkGuard guard(seq);
        std::size_t end = seq.Slots();
        for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos && i < end; i = seq.NextLive(i + 1))
            fn(AssocAt(i)->pValue, arg);
    }
    MaybeCompact();
}

void* KoDictionary::FirstThat(KoCondFn cond, void* arg) {
    if (!cond)
        return nullptr;
    void* found = nullptr;
    {
        detail::WalkGuard guard(seq);
        std::size_t end = seq.Slots();
        for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos && i < end; i = seq.NextLive(i + 1)) {
            void* v = AssocAt(i)->pValue;
            if (cond(v, arg)) {
                found = v;
                break;
            }
        }
    }
    MaybeCompact();
    return found;
}

// Removes the first entry, in insertion order, whose value is `element`, whatever its key.
void* KoDictionary::Detach(void* element) { return DetachAssociation(FindValue(element)); }

short KoDictionary::Destroy(void* element, KoDestroyFn fn) { return DestroyAssociation(FindValue(element), fn); }

void KoDictionary::DestroyAll(KoDestroyFn fn) {
    if (!seq.Walking()) {
        // The records are taken out first, without allocating (destructors empty dictionaries
        // when memory may have run out), so whatever `fn` or a release reaches sees an empty
        // dictionary; then each one is handed on in order.
        detail::SlotVector slots = seq.TakeSlots();
        // Outside a walk: once the slots are taken, any `fn` or release that reaches this
        // dictionary sees it empty. Records are deleted first; dead ones hold no reference to hand
        // on, so they are skipped.
        DropIndex();
        for (const detail::Slot& s : slots) {
            auto* a = static_cast<KoDictionaryAssociation*>(s.element);
            void* value = a->pValue;
            Createable* ref = a->pRef;
            delete a;
            if (!s.Live())
                continue;
            if (fn)
                fn(value);
            if (ref)
                ref->Release();
        }
        return;
    }
    // Inside a walk, values and references are copied out first, since the records must stay
    // readable to the walk.
    struct Taken {
        void* value;
        Createable* ref;
    };
    std::vector<Taken> taken;
    taken.reserve(seq.Live());
    for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos; i = seq.NextLive(i + 1)) {
        KoDictionaryAssociation* a = AssocAt(i);
        taken.push_back(Taken{a->pValue, a->pRef});
        // Cleared so that the reference is released only once, by the loop below.
        a->pRef = nullptr;
    }
    if (seq.Walking()) {
        // The walk under way still looks at the records: only mark them removed.
        for (std::size_t i = 0; i < seq.Slots(); ++i)
            seq.Kill(i);
        // The cursor goes past the end and lookups find nothing; the walk's own MaybeCompact later
        // deletes the dead records.
        seq.SetEnd();
        DropIndex();
    } else {
        FreeAll();
    }
    // Called in insertion order, after the dictionary is already empty.
    for (const Taken& t : taken) {
        if (fn)
            fn(t.value);
        if (t.ref)
            t.ref->Release();
    }
}

// Releases the references without calling anything on the values.
void KoDictionary::DetachAll() { DestroyAll(nullptr); }

void KoDictionary::GotoTop() { seq.GotoTop(); }

short KoDictionary::Next() { return seq.Next(); }

void* KoDictionary::Retrieve() {
    detail::Slot* s = seq.Current();
    return s ? static_cast<KoDictionaryAssociation*>(s->element)->pValue : nullptr;
}

void* KoDictionary::RetrieveIDX(long index) {
    KoDictionaryAssociation* a = RetrieveDAIDX(index);
    return a ? a->pValue : nullptr;
}

// The association goes along so that a copy into another dictionary keeps the keys.
void KoDictionary::Snapshot(std::vector<Entry>& out) {
    out.reserve(seq.Live());
    for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos; i = seq.NextLive(i + 1)) {
        KoDictionaryAssociation* a = AssocAt(i);
        out.push_back(Entry{a->pValue, a->pRef, a});
    }
}

short KoDictionary::AddCopied(const Entry& entry) {
    Createable* ref = nullptr;
    // A counted copy takes the source's reference, or the element itself when the source held
    // none; AddEntry then raises its count, so both collections hold one.
    if (IsCounting() && entry.element)
        ref = entry.ref ? entry.ref : UntypedRef(entry.element);
    const KoDictionaryAssociation* a = entry.association;
    // An entry from a collection that is not a dictionary is keyed by its element's address, as
    // Add does.
    if (!a)
        return AddEntry(nullptr, reinterpret_cast<std::intptr_t>(entry.element), true, entry.element, ref, nullptr);
    if (a->bNumeric)
        return AddEntry(nullptr, a->nKey, true, entry.element, ref, nullptr);
    return AddEntry(a->_get_pstrKey()->GetBuffer(), 0, false, entry.element, ref, nullptr);
}

// ---------------------------------------------------------------------------------------------
// CrDictionary

CrDictionary::~CrDictionary() = default;

// The counted dictionary treats every element it is handed untyped as a Createable.
Createable* CrDictionary::UntypedRef(void* element) const { return static_cast<Createable*>(element); }

} // namespace korvane
