// Shared by the files that make up KoValue: number and text helpers, the stream form's
// constants, and the bookkeeping classes of a value's sub-value list (name and text indexes,
// walks in progress, text edits). Not part of the interface.
#pragma once

#include <korvane/KoValue.h>

#include "base/internal/ChangeGeneration.h"
#include <korvane/Exceptions.h>
#include "text/internal/NumberText.h"

#include <cassert>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvane {
namespace value_detail {

// Number reading shared with the rest of the library (text/internal/NumberText.h).
using number_text::TrimmedView;
using number_text::Trim;
using number_text::ParseLong;
using number_text::ParseReal;
using number_text::ParseDouble;
using number_text::ParseFloat;


constexpr const char* kSource = "kovalue";
// Collections of at least this many sub-values keep hashed indexes (names, texts) beside the list;
// smaller ones are looked along.
constexpr std::size_t kIndexThreshold = 8;

// Stream form.
constexpr std::uint8_t kValueMarker = 0x56;   // 'V'
constexpr std::uint8_t kValueVersion = 1;
constexpr std::uint8_t kHasUnits = 1, kHasPurpose = 2, kHasLower = 4, kHasUpper = 8;
constexpr std::uint8_t kFlagRelationEncoder = 1, kFlagCannotAssumeUndefined = 2;

inline int TypeRank(short type) {
    switch (type) {
    case kValChar: return 1;
    case kValShort: return 2;
    case kValLong: return 3;
    case kValFloat: return 4;
    case kValDouble: return 5;
    default: return 0;
    }
}

inline bool IsIntegerType(short type) { return type == kValChar || type == kValShort || type == kValLong; }

// Text that looks like a plain decimal number (used to guess the type of an undefined value).
inline bool LooksNumeric(const char* text) {
    const std::string_view t = TrimmedView(text);
    if (t.empty()) return false;
    char c = t[0];
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
    return t.find_first_of("xXpP") == std::string_view::npos;
}

inline long SaturateLong(double d) {
    if (std::isnan(d)) return 0;
    if (d >= static_cast<double>(LONG_MAX)) return LONG_MAX;
    if (d <= static_cast<double>(LONG_MIN)) return LONG_MIN;
    return static_cast<long>(d);
}

template <class T>
inline T SaturateInt(long v) {
    if (v > static_cast<long>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    if (v < static_cast<long>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    return static_cast<T>(v);
}

inline float SaturateFloat(double d) {
    if (std::isnan(d) || std::isinf(d)) return static_cast<float>(d);
    if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// The shortest text that reads back to the same number: the fewest significant digits that
// read back, written in plain decimals or with an exponent, whichever is shorter (NumberText.h).
inline std::string FormatDouble(double d) { return ShortestNumberText(d); }
inline std::string FormatFloat(float f) { return ShortestNumberText(f); }


inline KoValue* NewValue() {
    KoValue* v = new KoValue();
    KORVANE_FAIL_IF_NIL(kSource, v);
    return v;
}

} // namespace value_detail

// ---- indexes, holdings and walks

// Keys (names, or texts) of the slots of a sub-value list. Each key lists its slots in order, so
// the first sub-value of a key is found at once; each slot knows its key's entry, so it is taken
// out without hashing. Slots are numbers in the list, stable until the list is compacted.
class KoValue::KeyIndex {
public:
    struct Bucket {
        std::size_t first = 0;
        std::unique_ptr<std::set<std::size_t>> more;   // the key's further slots
    };
    using Map = std::unordered_map<std::string, Bucket>;
    using Node = Map::value_type;

    // Files `slot` (not filed yet) under `key`. May throw on memory; the owner then drops the
    // index.
    void Insert(std::size_t slot, const std::string& key) {
        if (slotNode.size() <= slot) slotNode.resize(slot + 1, nullptr);
        auto [it, fresh] = map.try_emplace(key);
        Bucket& b = it->second;
        if (fresh) {
            b.first = slot;
        } else {
            if (!b.more) b.more = std::make_unique<std::set<std::size_t>>();
            if (slot < b.first) {
                b.more->insert(b.first);
                b.first = slot;
            } else {
                b.more->insert(slot);
            }
        }
        slotNode[slot] = &*it;
    }

    void Erase(std::size_t slot) noexcept {
        if (slot >= slotNode.size() || !slotNode[slot]) return;
        Node* n = slotNode[slot];
        slotNode[slot] = nullptr;
        Bucket& b = n->second;
        if (b.first != slot) {
            if (b.more) b.more->erase(slot);
        } else if (b.more && !b.more->empty()) {
            b.first = *b.more->begin();
            b.more->erase(b.more->begin());
        } else {
            map.erase(map.find(n->first));
        }
    }

    // The first slot filed under `key`, or -1.
    long First(const std::string& key) const {
        auto it = map.find(key);
        return it == map.end() ? -1 : static_cast<long>(it->second.first);
    }

    // After compaction: `before[slot]` is the new number of each slot that is kept.
    void Remap(const std::vector<std::size_t>& before, std::size_t newSize) {
        std::vector<Node*> nodes(newSize, nullptr);
        for (auto& entry : map) {
            Bucket& b = entry.second;
            if (b.more && !b.more->empty()) {
                std::set<std::size_t> moved;
                for (std::size_t x : *b.more) moved.insert(moved.end(), before[x]);
                b.more->swap(moved);
            }
            b.first = before[b.first];
        }
        for (std::size_t r = 0; r < slotNode.size(); ++r)
            if (slotNode[r]) nodes[before[r]] = slotNode[r];
        slotNode.swap(nodes);
    }

private:
    Map map;
    std::vector<Node*> slotNode;   // by slot; null for slots not filed (removed ones)
};

// A walk over a value's list in progress. It reads the list in place; before the list changes
// under entries it has still to visit, the value hands it a copy of those (DetachWalks,
// RemoveSlot), and the walk goes on over that copy without its owner.
struct KoValue::Walk {
    KoValue* owner;                      // null once the walk runs over `rest`
    std::size_t next = 0;                // next slot to look at
    std::size_t end;                     // slots from here on were added during the walk
    Walk* outer;                         // the walk listed before this one
    std::vector<Ref<KoValue>> rest;
    std::size_t restNext = 0;

    // A value without a list has nothing to walk: the walk starts over its (empty) copy.
    explicit Walk(KoValue* v) : owner(v->pList ? v : nullptr), end(v->Slots().size()),
                                outer(v->pList ? v->pList->pWalks : nullptr) {
        if (owner) owner->pList->pWalks = this;
    }
    ~Walk() {
        if (owner) owner->Unlist(this);
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    KoValue* Next() {
        if (!owner) return restNext < rest.size() ? rest[restNext++].get() : nullptr;
        const SlotList& list = owner->pList->slots;
        while (next < end && next < list.size())
            if (KoValue* c = list[next++]) return c;
        return nullptr;
    }

    // Takes the entries still to come and leaves the owner. Short of memory for the copy, the
    // walk ends here rather than read a list that is changing.
    void TakeRest() noexcept {
        KoValue* v = owner;
        try {
            const KoValue::SlotList& list = v->pList->slots;
            for (std::size_t r = next; r < end && r < list.size(); ++r)
                if (KoValue* c = list[r]) rest.emplace_back(c);
        } catch (...) {
            rest.clear();
        }
        v->Unlist(this);
        owner = nullptr;
    }
};

// Brackets a change of a value's type or data: when the outermost bracket closes, the value's
// text is filed anew in the text indexes of the collections that hold it.
class KoValue::TextEdit {
public:
    explicit TextEdit(KoValue* v) noexcept : v(v) {
        assert(v->nTextEdits < std::numeric_limits<unsigned char>::max());
        ++v->nTextEdits;
    }
    ~TextEdit() {
        // A value no list holds (no holder, no side record that could list more) has no index
        // to refile its text in: most values being read.
        if (--v->nTextEdits == 0 && (v->pFirstHolder || v->pAttributes)) v->RefileText();
    }
    TextEdit(const TextEdit&) = delete;
    TextEdit& operator=(const TextEdit&) = delete;

private:
    KoValue* v;
};

template <class F>
void KoValue::EachHolding(F f) {
    if (pFirstHolder) f(HoldingRef{pFirstHolder, nFirstSlot});
    if (pAttributes)
        for (Holding& h : pAttributes->moreHoldings) f(HoldingRef{h.holder, h.slot});
}

// A string value's text: its length, then its characters and a terminating zero, in one small
// block sized to the text (SmallBlocks.h). The length counts zero characters inside the text.
struct KoValue::Text {
    std::size_t size;
    char* Chars() noexcept { return reinterpret_cast<char*>(this + 1); }
    static std::size_t Bytes(std::size_t size) noexcept { return sizeof(Text) + size + 1; }
};

// A text of 1 to 6 characters is kept in the scalar itself: the byte that holds the lowest bits of
// a record's pointer holds the length times 2 plus 1 (a record is aligned, so a pointer to one
// never has that bit), and the other seven bytes the characters and their zero.
namespace value_detail {
constexpr int kTagByte = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 7;
constexpr int kShortFirst = kTagByte == 0 ? 1 : 0;
constexpr std::size_t kShortMost = 6;
} // namespace value_detail

inline bool KoValue::IsShortText(const Scalar& s) noexcept {
    return reinterpret_cast<const unsigned char*>(&s)[value_detail::kTagByte] & 1;
}

// A record that many values share (SharedText) is marked in the next bit of its pointer (records
// are aligned to at least 8 bytes): it is never freed and never written through.
inline bool KoValue::IsSharedText(const Scalar& s) noexcept {
    return (reinterpret_cast<std::uintptr_t>(s.text) & 3) == 2;
}

inline KoValue::Text* KoValue::RecordOf(const Scalar& s) noexcept {
    return reinterpret_cast<Text*>(reinterpret_cast<std::uintptr_t>(s.text) & ~std::uintptr_t{2});
}

inline void KoValue::FreeText(Scalar& s) noexcept {
    if (!IsShortText(s) && !IsSharedText(s) && s.text) SmallBlocks::FreeObject(s.text, Text::Bytes(s.text->size));
    s.text = nullptr;
}

inline const char* KoValue::TextChars() const noexcept {
    if (IsShortText(data)) return reinterpret_cast<const char*>(&data) + value_detail::kShortFirst;
    return data.text ? RecordOf(data)->Chars() : "";
}

inline std::size_t KoValue::TextSize() const noexcept {
    if (IsShortText(data)) return reinterpret_cast<const unsigned char*>(&data)[value_detail::kTagByte] >> 1;
    return data.text ? RecordOf(data)->size : 0;
}

} // namespace korvane
