/*
 * Implements a dictionary of association records, each keyed either by text or by number. The
 * records live in a slot sequence that gives insertion order, positional access and a cursor, and
 * two hash maps lead from key to record. Removing an entry marks its slot dead, and the dead slots
 * are compacted later, so a walk under way can keep reading while entries go; each walk ends with
 * MaybeCompact. A record may hold a counted reference, taken when the entry is added and released
 * when it is destroyed, or handed to the caller when it is detached.
 */
#include "KoDictionary.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace korvane {

namespace {
// Many small dictionaries are created with a large hint; pre-size only this far.
constexpr long kMaxPresize = 64;
} // namespace

// ---------------------------------------------------------------------------------------------
// KoDictionaryAssociation

char* KoDictionaryAssociation::GetKeyString(char* buffer) const {
    // The buffer must hold the key and its terminating null; a null buffer copies nothing and null
    // is returned.
    if (buffer)
        std::memcpy(buffer, strKey.GetBuffer(), strKey.Length() + 1);
    return buffer;
}

const std::string& KoDictionaryAssociation::GetKeyString(std::string& out) const {
    out = strKey.str();
    return out;
}

// ---------------------------------------------------------------------------------------------
// KoDictionary

KoDictionary::KoDictionary(long sizeHint) {
    // A larger hint still reserves room for only 64 text keys; a zero or negative hint reserves
    // nothing.
    if (sizeHint > 0)
        byText.reserve(static_cast<std::size_t>(std::min(sizeHint, kMaxPresize)));
}

KoDictionary::~KoDictionary() {
    DetachAll();
    FreeAll();
}

KoDictionaryAssociation* KoDictionary::AssocAt(std::size_t slot) const {
    return static_cast<KoDictionaryAssociation*>(seq.At(slot).element);
}

// A duplicate key, or a null text key, is refused with 0 before anything is allocated. A numeric
// key also gets its decimal text, e.g. 42 becomes '42', for the key lists. The text map's key is a
// view into the record's own string, so the record is built before it is filed, and Unlink erases
// the map entry before compaction can delete the record.
short KoDictionary::AddEntry(const char* textKey, std::intptr_t numKey, bool numeric, void* value,
                             Createable* ref, KoDictionaryAssociation** association) {
    if (association)
        *association = nullptr;
    if (numeric) {
        if (byNum.count(numKey))
            return 0;
    } else {
        if (!textKey || byText.count(std::string_view(textKey)))
            return 0;
    }
    // Each step that can run out of memory comes before anything is counted, and is undone when a
    // later one fails, so the dictionary stays as it was.
    std::unique_ptr<KoDictionaryAssociation> record(new KoDictionaryAssociation);
    KoDictionaryAssociation* a = record.get();
    a->bNumeric = numeric;
    if (numeric) {
        a->nKey = numKey;
        a->strKey = std::to_string(numKey);
    } else {
        a->strKey = textKey;
    }
    a->pValue = value;
    a->pRef = ref;
    const std::string_view view(a->strKey.str());   // the view lives in the record
    if (numeric)
        byNum.emplace(numKey, a);
    else
        byText.emplace(view, a);
    try {
        a->nSlot = seq.Append(a, nullptr);
    } catch (...) {
        if (numeric)
            byNum.erase(numKey);
        else
            byText.erase(view);
        throw;
    }
    record.release();
    // The reference is taken only once nothing can fail, so a failed add leaves the count as it
    // was.
    if (ref)
        ref->AddRef();
    if (association)
        *association = a;
    return 1;
}

KoDictionaryAssociation* KoDictionary::FindText(const char* key) const {
    if (!key)
        return nullptr;
    // Only the key's bucket is searched: the library's find scans every entry of a small table,
    // which for a cold table (an item's variables) is a cache miss per entry.
    const std::string_view k(key);
    if (byText.empty()) return nullptr;
    const std::size_t b = byText.bucket(k);
    for (auto it = byText.begin(b); it != byText.end(b); ++it)
        if (it->first == k) return it->second;
    return nullptr;
}

KoDictionaryAssociation* KoDictionary::FindNum(std::intptr_t key) const {
    auto it = byNum.find(key);
    return it == byNum.end() ? nullptr : it->second;
}

// Looks along every live entry; when several hold the same value, the earliest is found.
KoDictionaryAssociation* KoDictionary::FindValue(void* value) const {
    for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos; i = seq.NextLive(i + 1)) {
        KoDictionaryAssociation* a = AssocAt(i);
        if (a->pValue == value)
            return a;
    }
    return nullptr;
}

// Unlink only marks the slot dead, and the record stays in the sequence until a compaction deletes
// it, so a walk that holds its slot number still finds a valid record.
void KoDictionary::Unlink(KoDictionaryAssociation* a) {
    if (a->bNumeric)
        byNum.erase(a->nKey);
    else
        byText.erase(std::string_view(a->strKey.str()));
    seq.Kill(a->nSlot);
}

// The dead slots that compaction hands back have their records deleted here, and each kept record
// learns its new slot number, which Unlink relies on.
void KoDictionary::MaybeCompact() {
    if (!seq.WantsCompaction())
        return;
    for (const detail::Slot& s : seq.Compact())
        delete static_cast<KoDictionaryAssociation*>(s.element);
    for (std::size_t i = 0; i < seq.Slots(); ++i)
        AssocAt(i)->nSlot = i;
}

// Deletes live and dead records alike and empties both maps. References are not released here: the
// destructor runs DetachAll first for that.
void KoDictionary::FreeAll() {
    for (std::size_t i = 0; i < seq.Slots(); ++i)
        delete AssocAt(i);
    seq.Clear();
    byText.clear();
    byNum.clear();
}

// Text keys ------------------------------------------------------------------------------------

short KoDictionary::AddKeyString(const char* key, void* value, KoDictionaryAssociation** association) {
    return AddEntry(key, 0, false, value, value ? UntypedRef(value) : nullptr, association);
}

void* KoDictionary::FindKeyString(const char* key, KoDictionaryAssociation** association) const {
    KoDictionaryAssociation* a = FindText(key);
    if (association)
        *association = a;
    return a ? a->pValue : nullptr;
}

short KoDictionary::ExistsKeyString(const char* key) const { return FindText(key) ? 1 : 0; }

// The counted reference goes to the caller instead of being released. The value is returned, or
// null for a null record.
void* KoDictionary::DetachAssociation(KoDictionaryAssociation* a) {
    if (!a)
        return nullptr;
    void* value = a->pValue;
    a->pRef = nullptr;   // the reference goes to the caller
    Unlink(a);
    MaybeCompact();
    return value;
}

// The record is unlinked before `fn` and the release run, so whatever they reach no longer finds
// the entry; `fn` sees the value first, and then the reference is released. A null record gives 0.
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
    // A negative index gives null without asking the sequence.
    if (index < 0)
        return nullptr;
    std::size_t slot = seq.Select(static_cast<std::size_t>(index));
    return slot == detail::SlotSequence::npos ? nullptr : AssocAt(slot);
}

KoDictionaryAssociation* KoDictionary::RetrieveInternalContainer() {
    detail::Slot* s = seq.Current();
    return s ? static_cast<KoDictionaryAssociation*>(s->element) : nullptr;
}

// The end is fixed before the first call, so entries that the callback adds are not visited on
// this pass; MaybeCompact runs only after the guard's scope has closed.
void KoDictionary::ForEachInternalContainer(KoIterFn fn, void* arg) {
    if (!fn)
        return;
    {
        detail::WalkGuard guard(seq);
        std::size_t end = seq.Slots();
        for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos && i < end; i = seq.NextLive(i + 1))
            fn(AssocAt(i), arg);
    }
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
    // Each key is followed by CR LF, e.g. keys 'a' and 'bc' give 'a', CR LF, 'bc', CR LF. Returns
    // the number of keys.
    out.clear();
    out.reserve(StringKeyListLength());
    long n = 0;
    for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos; i = seq.NextLive(i + 1)) {
        out += AssocAt(i)->strKey.str();
        out += "\r\n";
        ++n;
    }
    return n;
}

// The buffer must hold StringKeyListLength() bytes; it ends with a null even when the dictionary
// is empty.
long KoDictionary::StringKeyList(char* buffer) const {
    if (!buffer)
        return 0;
    char* p = buffer;
    long n = 0;
    for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos; i = seq.NextLive(i + 1)) {
        const std::string& k = AssocAt(i)->strKey.str();
        std::memcpy(p, k.data(), k.size());
        p += k.size();
        *p++ = '\r';
        *p++ = '\n';
        ++n;
    }
    *p = '\0';
    return n;
}

// One byte for the final null, plus each key's length and 2 for its CR LF: keys 'a' and 'bc' need
// 1 + 3 + 4 = 8.
std::size_t KoDictionary::StringKeyListLength() const {
    std::size_t total = 1;
    for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos; i = seq.NextLive(i + 1))
        total += AssocAt(i)->strKey.Length() + 2;
    return total;
}

// KoCollection -----------------------------------------------------------------------------------

long KoDictionary::Length() const { return static_cast<long>(seq.Live()); }

// The element's address is its numeric key, so adding the same element twice fails with 0.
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

void* KoDictionary::Detach(void* element) { return DetachAssociation(FindValue(element)); }

short KoDictionary::Destroy(void* element, KoDestroyFn fn) { return DestroyAssociation(FindValue(element), fn); }

// There are two paths. Outside any walk, the records are taken out of the sequence at once; during
// a walk they are only marked dead, because the walk still reads them.
void KoDictionary::DestroyAll(KoDestroyFn fn) {
    if (!seq.Walking()) {
        // The records are taken out first, without allocating (destructors empty dictionaries
        // when memory may have run out), so whatever `fn` or a release reaches sees an empty
        // dictionary; then each one is handed on in order.
        std::vector<detail::Slot> slots = seq.TakeSlots();
        byText.clear();
        byNum.clear();
        // Dead slots are deleted too, but their values get neither `fn` nor a release, since
        // removing them already cleared or released their references.
        for (const detail::Slot& s : slots) {
            auto* a = static_cast<KoDictionaryAssociation*>(s.element);
            void* value = a->pValue;
            Createable* ref = a->pRef;
            delete a;
            if (!s.live)
                continue;
            if (fn)
                fn(value);
            if (ref)
                ref->Release();
        }
        return;
    }
    struct Taken {
        void* value;
        Createable* ref;
    };
    // Values and references are copied out first, and each record's reference is cleared, so
    // nothing is released twice; the callbacks run only after the dictionary has been emptied.
    std::vector<Taken> taken;
    taken.reserve(seq.Live());
    for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos; i = seq.NextLive(i + 1)) {
        KoDictionaryAssociation* a = AssocAt(i);
        taken.push_back(Taken{a->pValue, a->pRef});
        a->pRef = nullptr;
    }
    if (seq.Walking()) {
        // The walk under way still looks at the records: only mark them removed.
        for (std::size_t i = 0; i < seq.Slots(); ++i)
            seq.Kill(i);
        seq.SetEnd();
        byText.clear();
        byNum.clear();
    } else {
        FreeAll();
    }
    for (const Taken& t : taken) {
        if (fn)
            fn(t.value);
        if (t.ref)
            t.ref->Release();
    }
}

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

// Appends to `out` without clearing it; the references are listed, not taken.
void KoDictionary::Snapshot(std::vector<Entry>& out) {
    out.reserve(seq.Live());
    for (std::size_t i = seq.FirstLive(); i != detail::SlotSequence::npos; i = seq.NextLive(i + 1)) {
        KoDictionaryAssociation* a = AssocAt(i);
        out.push_back(Entry{a->pValue, a->pRef, a});
    }
}

// When IsCounting() is true, the entry's own reference is reused, or a fresh one is derived from
// the element; AddEntry takes it only on success. An entry with no record is keyed by its address,
// and the others keep their text or numeric key.
short KoDictionary::AddCopied(const Entry& entry) {
    Createable* ref = nullptr;
    if (IsCounting() && entry.element)
        ref = entry.ref ? entry.ref : UntypedRef(entry.element);
    const KoDictionaryAssociation* a = entry.association;
    if (!a)
        return AddEntry(nullptr, reinterpret_cast<std::intptr_t>(entry.element), true, entry.element, ref, nullptr);
    if (a->bNumeric)
        return AddEntry(nullptr, a->nKey, true, entry.element, ref, nullptr);
    return AddEntry(a->strKey.GetBuffer(), 0, false, entry.element, ref, nullptr);
}

// ---------------------------------------------------------------------------------------------
// CrDictionary

CrDictionary::~CrDictionary() = default;

// Every element of this dictionary is taken to be a Createable, so its address serves as its
// reference.
Createable* CrDictionary::UntypedRef(void* element) const { return static_cast<Createable*>(element); }

} // namespace korvane
