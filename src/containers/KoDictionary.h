// Hashed dictionaries of untyped pointers keyed by text or by number, plain and counted.
#pragma once

#include <korvane/Export.h>

#include <korvane/KoCollection.h>
#include <korvane/KoString.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace korvane {

class KoDictionary;

// One entry of a dictionary: its key (text or number) and its value. A record stays valid while
// its entry is in the dictionary, and at least until the walk that handed it out has returned.
class KORVANE_API KoDictionaryAssociation {
public:
    KoDictionaryAssociation(const KoDictionaryAssociation&) = delete;
    KoDictionaryAssociation& operator=(const KoDictionaryAssociation&) = delete;
    ~KoDictionaryAssociation();

    // Copies the key's text (a numeric key in decimal) into `buffer`, which must hold
    // KeyLength() + 1 bytes, and returns `buffer`.
    char* GetKeyString(char* buffer) const;
    // The key's text (a numeric key in decimal).
    const std::string& GetKeyString(std::string& out) const;
    std::size_t KeyLength() const;
    // The key's text as a string object (a numeric key in decimal); never null. The string of a
    // text key is shared with every other entry of the same key (docs/collections.md): it must
    // not be changed, and it lives as long as this entry. A numeric key's text is made on the
    // first call (std::bad_alloc when memory runs out).
    const KoString* _get_pstrKey() const;
    // The numeric key (0 for a text key).
    std::intptr_t _get_nKey() const { return nKey; }
    short IsNumericKey() const { return bNumeric ? 1 : 0; }
    void* GetValue() const { return pValue; }

    // Records come from a pool of equal blocks.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

private:
    friend class KoDictionary;
    KoDictionaryAssociation() = default;
    const KoString* MakeNumericKeyText() const;
    // Appends the key's text (a numeric key in decimal) to `out`.
    void AppendKey(std::string& out) const;
    // The key's text without making a string: the shared string's for a text key.
    std::string_view KeyText() const { return std::string_view(pKey.load(std::memory_order_acquire)->str()); }

    // A text key: the shared string of its text. A numeric key: null until its text is asked for.
    mutable std::atomic<const KoString*> pKey{nullptr};
    std::intptr_t nKey = 0;
    void* pValue = nullptr;
    Createable* pRef = nullptr;
    std::uint32_t nSlot = 0;    // a dictionary holds fewer slots than its 32-bit index cells can name
    bool bNumeric = false;
};

using KoAssocIterFn = void (*)(void* value, void* arg, void* association);

// Associations keyed by text or by number. Lookups hash (add, find, remove O(1) on average);
// walks (cursor, RetrieveIDX, RetrieveDAIDX, ForEach, StringKeyList) follow insertion order.
// Keys compare exactly (byte by byte, case-sensitive). A key already present is refused: the
// add returns 0 and the existing entry stays as it was. Text and numeric keys live side by side.
// Values may be null (ExistsKeyString tells a null value from a missing key).
class KORVANE_API KoDictionary : public KoCollection {
public:
    // The size hint is the number of entries expected; the tables grow beyond it as needed.
    explicit KoDictionary(long sizeHint = 16);
    ~KoDictionary() override;

    // Text keys. A null key is refused (add 0, find null). `association`, when not null,
    // receives the entry's record (null when nothing was added or found).
    short AddKeyString(const char* key, void* value, KoDictionaryAssociation** association = nullptr);
    // Stores a small number as the value (for dictionaries used as sets or flags).
    template <class I, class = std::enable_if_t<std::is_integral<I>::value>>
    short AddKeyString(const char* key, I number, KoDictionaryAssociation** association = nullptr) {
        return AddKeyString(key, reinterpret_cast<void*>(static_cast<std::intptr_t>(number)), association);
    }
    void* FindKeyString(const char* key, KoDictionaryAssociation** association = nullptr) const;
    short ExistsKeyString(const char* key) const;
    // Removes the entry and returns its value (null when absent); the counted variant hands its
    // reference over to the caller.
    void* DetachKeyString(const char* key);
    // Removes the entry and calls fn(value) (fn may be null); the counted variant then releases
    // its reference. 1 when removed, 0 when absent.
    short DestroyKeyString(const char* key, KoDestroyFn fn);

    // Numeric keys (wide enough for a pointer).
    short AddKeyNum(std::intptr_t key, void* value, KoDictionaryAssociation** association = nullptr);
    void* FindKeyNum(std::intptr_t key, KoDictionaryAssociation** association = nullptr) const;
    short ExistsKeyNum(std::intptr_t key) const;
    void* DetachKeyNum(std::intptr_t key);
    short DestroyKeyNum(std::intptr_t key, KoDestroyFn fn);

    // Association records: by position (from 0), at the cursor, or for each entry in order.
    KoDictionaryAssociation* RetrieveDAIDX(long index);
    KoDictionaryAssociation* RetrieveInternalContainer();
    // Calls fn(association, arg) for each entry; same safety as ForEach.
    void ForEachInternalContainer(KoIterFn fn, void* arg);
    // Calls fn(value, arg, association) for each entry.
    void ForEach(KoAssocIterFn fn, void* arg);

    // Writes every key followed by "\r\n" into `buffer`, in walking order, after emptying it.
    // The caller must supply StringKeyListLength() bytes. Returns the number of keys.
    long StringKeyList(char* buffer) const;
    long StringKeyList(std::string& out) const;
    // Bytes StringKeyList(char*) writes, the terminating zero included.
    std::size_t StringKeyListLength() const;

    // KoCollection. Add stores the element under its own address as a numeric key; Detach and
    // Destroy by element remove the first entry (in walking order) holding that value.
    long Length() const override;
    short Add(void* element) override;
    void ForEach(KoIterFn fn, void* arg) override;
    void* FirstThat(KoCondFn cond, void* arg) override;
    using KoCollection::FirstThat;
    void* Detach(void* element) override;
    short Destroy(void* element, KoDestroyFn fn) override;
    void DestroyAll(KoDestroyFn fn) override;
    void DetachAll() override;
    void GotoTop() override;
    short Next() override;
    void* Retrieve() override;
    void* RetrieveIDX(long index) override;

protected:
    short AddEntry(const char* textKey, std::intptr_t numKey, bool numeric, void* value, Createable* ref,
                   KoDictionaryAssociation** association);
    void Snapshot(std::vector<Entry>& out) override;
    short AddCopied(const Entry& entry) override;
    // Gives the entry `a` of this dictionary, which holds null, a value in its place; a counted
    // dictionary takes a reference through `ref`.
    void FillEntry(KoDictionaryAssociation* a, void* value, Createable* ref);

private:
    KoDictionaryAssociation* AssocAt(std::size_t slot) const;
    // Remove one entry: Detach hands its value (and a counted reference) to the caller; Destroy
    // calls fn on it and gives the reference back. Null: nothing (null, 0).
    void* DetachAssociation(KoDictionaryAssociation* a);
    short DestroyAssociation(KoDictionaryAssociation* a, KoDestroyFn fn);
    // Takes the entry out of the tables; the record is freed at the next compaction.
    void Unlink(KoDictionaryAssociation* a);
    KoDictionaryAssociation* FindText(const char* key) const;
    KoDictionaryAssociation* FindNum(std::intptr_t key) const;
    KoDictionaryAssociation* Lookup(bool numeric, std::string_view text, std::intptr_t num) const;
    // The same with the key's hash computed by the caller (used only when the index exists) and,
    // for a text key, its shared string when the caller holds it (keys then compare by address).
    KoDictionaryAssociation* Lookup(bool numeric, std::string_view text, std::intptr_t num, std::size_t hash,
                                    const KoString* shared = nullptr) const;
    // The key index: entered, taken out and rebuilt without ever failing (short of memory, the
    // dictionary drops its index and compares along its slots until the next rebuild).
    void IndexSlot(std::size_t slot) noexcept;
    void UnindexSlot(const KoDictionaryAssociation* a) noexcept;
    void RebuildIndex() noexcept;
    void PlaceCell(std::size_t slot) noexcept;
    void DropIndex() noexcept;
    KoDictionaryAssociation* FindValue(void* value) const;
    void MaybeCompact();
    void FreeAll();

    detail::SlotSequence seq;   // slots point at association records
    // Open-addressed index of the live entries by key (text and numeric keys alike): each cell
    // holds a slot number + 1, 0 for a cell never used, kGoneCell for an entry taken out. A
    // dictionary of a few entries keeps no index and compares along its slots.
    using CellVector = std::vector<std::uint32_t, SmallBlockAllocator<std::uint32_t>>;
    CellVector cells;
    std::size_t nGoneCells = 0;
};

// A dictionary that holds one counted reference to each value: taken on add, given back on
// every removal (DestroyKeyString, DestroyKeyNum, Destroy, DestroyAll, DetachAll, RemoveAll,
// destruction). DetachKeyString, DetachKeyNum and Detach hand the reference over to the caller.
// Values should be added through the typed overloads (any class derived from Createable); a
// value that arrives untyped is taken to be the address of its Createable part. Null values are
// stored without a reference.
class KORVANE_API CrDictionary : public KoDictionary {
public:
    explicit CrDictionary(long sizeHint = 16) : KoDictionary(sizeHint) {}
    ~CrDictionary() override;

    short AddKeyString(const char* key, void* value, KoDictionaryAssociation** association = nullptr) {
        return KoDictionary::AddKeyString(key, value, association);
    }
    template <class T, class = std::enable_if_t<std::is_base_of<Createable, T>::value>>
    short AddKeyString(const char* key, T* object, KoDictionaryAssociation** association = nullptr) {
        if (!key)
            return 0;
        return AddEntry(key, 0, false, static_cast<void*>(object), static_cast<Createable*>(object), association);
    }
    short AddKeyNum(std::intptr_t key, void* value, KoDictionaryAssociation** association = nullptr) {
        return KoDictionary::AddKeyNum(key, value, association);
    }
    template <class T, class = std::enable_if_t<std::is_base_of<Createable, T>::value>>
    short AddKeyNum(std::intptr_t key, T* object, KoDictionaryAssociation** association = nullptr) {
        return AddEntry(nullptr, key, true, static_cast<void*>(object), static_cast<Createable*>(object), association);
    }

    // Removes every entry and gives back the references.
    void RemoveAll() { DetachAll(); }
    // Gives an entry that holds null the object, keeping the entry's place in the walking order,
    // and takes a reference to it.
    template <class T, class = std::enable_if_t<std::is_base_of<Createable, T>::value>>
    void FillNullEntry(KoDictionaryAssociation* a, T* object) {
        FillEntry(a, static_cast<void*>(object), static_cast<Createable*>(object));
    }

protected:
    Createable* UntypedRef(void* element) const override;
    bool IsCounting() const override { return true; }
};

} // namespace korvane
