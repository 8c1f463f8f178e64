/*
 * Implements a tree of values, each one undefined, a scalar (char, short, long, float, double or
 * text) or a collection of counted sub-values, with optional units, purpose, bounds and relations
 * to other nodes that are named rather than held. A removed sub-value leaves an empty slot until
 * compaction, and each child records the slots that hold it, so removal and position need no
 * search. Lists of eight or more sub-values build name and text indexes on the first lookup, and
 * children refile themselves there when their name or text changes. Walks under way get a copy
 * before their list changes. Tree changes bump ChangeGeneration, and values read and write a
 * versioned little-endian record.
 */
#include "KoValue.h"

#include "ChangeGeneration.h"

#include "ByteStream.h"
#include "Exception.h"
#include "Exceptions.h"
#include "Moniker.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <new>
#include <ostream>
#include <set>
#include <unordered_map>

namespace korvane {

namespace {

constexpr const char* kSource = "kovalue";
// Collections of at least this many sub-values keep hashed indexes (names, texts) beside the list;
// smaller ones are looked along.
constexpr std::size_t kIndexThreshold = 8;

// Stream form.
constexpr std::uint8_t kValueMarker = 0x56;   // 'V'
constexpr std::uint8_t kValueVersion = 1;
// Bits of the record byte that says which optional attributes follow, and of the byte that holds
// the two booleans.
constexpr std::uint8_t kHasUnits = 1, kHasPurpose = 2, kHasLower = 4, kHasUpper = 8;
constexpr std::uint8_t kFlagRelationEncoder = 1, kFlagCannotAssumeUndefined = 2;

// Numeric types in widening order, used to pick the wider type of a sum. Text, undefined values
// and collections rank 0, which IsNumeric reads as not a number.
int TypeRank(short type) {
    switch (type) {
    case kValChar: return 1;
    case kValShort: return 2;
    case kValLong: return 3;
    case kValFloat: return 4;
    case kValDouble: return 5;
    default: return 0;
    }
}

bool IsIntegerType(short type) { return type == kValChar || type == kValShort || type == kValLong; }

// Strips white space at both ends; null gives an empty string.
std::string Trim(const char* text) {
    if (!text) return std::string();
    const char* b = text;
    while (*b && std::isspace(static_cast<unsigned char>(*b))) ++b;
    const char* e = b + std::strlen(b);
    while (e > b && std::isspace(static_cast<unsigned char>(e[-1]))) --e;
    return std::string(b, e);
}

// Accepts only a whole decimal integer after trimming, e.g. ' 42 ' gives 42. '42x', '4.2' and
// values beyond the range of long give false and leave `out` untouched.
bool ParseLong(const char* text, long& out) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(t.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0') return false;
    out = v;
    return true;
}

// Trailing characters and overflow to infinity are refused, but underflow toward zero (ERANGE with
// a finite result) is accepted. strtod also takes 'inf', 'nan' and hex forms.
bool ParseDouble(const char* text, double& out) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (*end != '\0') return false;
    if (errno == ERANGE && std::isinf(v)) return false;
    out = v;
    return true;
}

// Works as ParseDouble does, at float precision, so '1e39' overflows and is refused.
bool ParseFloat(const char* text, float& out) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    errno = 0;
    char* end = nullptr;
    float v = std::strtof(t.c_str(), &end);
    if (*end != '\0') return false;
    if (errno == ERANGE && std::isinf(v)) return false;
    out = v;
    return true;
}

// Text that looks like a plain decimal number (used to guess the type of an undefined value).
bool LooksNumeric(const char* text) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    char c = t[0];
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
    return t.find_first_of("xXpP") == std::string::npos;
}

// NaN gives 0, and values at or beyond the range of long give its ends; others truncate toward
// zero, e.g. -2.7 gives -2.
long SaturateLong(double d) {
    if (std::isnan(d)) return 0;
    if (d >= static_cast<double>(LONG_MAX)) return LONG_MAX;
    if (d <= static_cast<double>(LONG_MIN)) return LONG_MIN;
    return static_cast<long>(d);
}

// Clamps a long to the range of T, e.g. 70000 as a short gives 32767.
template <class T>
T SaturateInt(long v) {
    if (v > static_cast<long>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    if (v < static_cast<long>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    return static_cast<T>(v);
}

// Finite doubles beyond the float range become infinities of their sign instead of going through
// an out-of-range conversion; NaN and infinities pass through.
float SaturateFloat(double d) {
    if (std::isnan(d) || std::isinf(d)) return static_cast<float>(d);
    if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// The shortest text that reads back to the same number: the fewest significant digits that
// read back, written in plain decimals or with an exponent, whichever is shorter.
template <class T, class Read>
std::string FormatShortest(T x, int maxDigits, Read read) {
    char g[64], e[64];
    std::string best;
    // Tries 1, 2, ... significant digits with %g until the text reads back to x, e.g. 0.1 reads
    // back at 1 digit. That precision's %e exponent gives the decimals a fixed form needs, e.g.
    // 1e20 needs 0 decimals. The fixed form wins only when it also reads back and is shorter, and
    // it is only tried for exponents and decimals under 40, so it fits the 128-byte buffer.
    for (int p = 1; p <= maxDigits; ++p) {
        std::snprintf(g, sizeof g, "%.*g", p, static_cast<double>(x));
        if (read(g) != x) continue;
        best = g;
        if (!std::isfinite(static_cast<double>(x))) break;
        std::snprintf(e, sizeof e, "%.*e", p - 1, static_cast<double>(x));
        const char* ep = std::strchr(e, 'e');
        int exponent = ep ? std::atoi(ep + 1) : 0;
        int decimals = p - 1 - exponent;
        if (decimals < 0) decimals = 0;
        if (exponent < 40 && decimals < 40) {
            char f[128];
            std::snprintf(f, sizeof f, "%.*f", decimals, static_cast<double>(x));
            if (read(f) == x && std::strlen(f) < best.size()) best = f;
        }
        break;
    }
    // An x that never reads back equal to itself, such as NaN, leaves `best` empty.
    return best;
}

// 17 significant digits are enough for any double to read back, and 9 for any float.
std::string FormatDouble(double d) {
    return FormatShortest(d, 17, [](const char* t) { return std::strtod(t, nullptr); });
}

std::string FormatFloat(float f) {
    return FormatShortest(f, 9, [](const char* t) { return std::strtof(t, nullptr); });
}

} // namespace

// ---- indexes, holdings and walks

// Keys (names, or texts) of the slots of a sub-value list. Each key lists its slots in order, so
// the first sub-value of a key is found at once; each slot knows its key's entry, so it is taken
// out without hashing. Slots are numbers in the list, stable until the list is compacted.
class KoValue::KeyIndex {
public:
    // A key's smallest slot is kept apart so that First answers without touching the set; the set
    // exists only for keys that were filed more than once.
    struct Bucket {
        std::size_t first = 0;
        std::unique_ptr<std::set<std::size_t>> more;   // the key's further slots
    };
    using Map = std::unordered_map<std::string, Bucket>;
    using Node = Map::value_type;

    // Files `slot` (not filed yet) under `key`. May throw on memory; the owner then drops the
    // index.
    void Insert(std::size_t slot, const std::string& key) {
        // slotNode grows to cover the slot. The stored node pointers stay valid across rehashing,
        // since unordered_map never moves its nodes.
        if (slotNode.size() <= slot) slotNode.resize(slot + 1, nullptr);
        auto [it, fresh] = map.try_emplace(key);
        Bucket& b = it->second;
        if (fresh) {
            b.first = slot;
        } else {
            if (!b.more) b.more = std::make_unique<std::set<std::size_t>>();
            // A slot below the current first takes its place, and the old first moves into the
            // set, e.g. first 5 plus slot 2 gives first 2 and the set {5}.
            if (slot < b.first) {
                b.more->insert(b.first);
                b.first = slot;
            } else {
                b.more->insert(slot);
            }
        }
        slotNode[slot] = &*it;
    }

    // Slots that were never filed are ignored. Erasing the first slot promotes the smallest of the
    // others, and a key with no slots left leaves the map.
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
        // Renumbers every bucket and rebuilds slotNode at the compacted size. `before` never
        // decreases, so the renumbered sets come out sorted and each insert at the end is cheap.
        // Removed slots were already erased, so no dead slot is looked up here.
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

    // Constructing a walk pushes it onto the owner's list of walks. `end` is the list size at that
    // moment, so entries appended later are not visited.
    explicit Walk(KoValue* v) : owner(v), end(v->subvalues.size()), outer(v->pWalks) { v->pWalks = this; }
    ~Walk() {
        if (owner) owner->Unlist(this);
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // Empty slots are passed over. Once detached, the walk returns the copied entries in order,
    // and the references in `rest` keep them alive.
    KoValue* Next() {
        if (!owner) return restNext < rest.size() ? rest[restNext++].get() : nullptr;
        const std::vector<KoValue*>& list = owner->subvalues;
        while (next < end && next < list.size())
            if (KoValue* c = list[next++]) return c;
        return nullptr;
    }

    // Takes the entries still to come and leaves the owner. Short of memory for the copy, the
    // walk ends here rather than read a list that is changing.
    void TakeRest() noexcept {
        KoValue* v = owner;
        try {
            for (std::size_t r = next; r < end && r < v->subvalues.size(); ++r)
                if (KoValue* c = v->subvalues[r]) rest.emplace_back(c);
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
    explicit TextEdit(KoValue* v) noexcept : v(v) { ++v->nTextEdits; }
    // Brackets nest, as when a Set calls SetType, and only the outermost close refiles, once.
    ~TextEdit() {
        if (--v->nTextEdits == 0) v->RefileText();
    }
    TextEdit(const TextEdit&) = delete;
    TextEdit& operator=(const TextEdit&) = delete;

private:
    KoValue* v;
};

template <class F>
void KoValue::EachHolding(F f) {
    if (firstHolding.holder) f(firstHolding);
    if (moreHoldings)
        for (Holding& h : *moreHoldings) f(h);
}

// The first holding sits inline, and only further holdings allocate the vector. A value held by
// two lists, or twice by one list, has one holding per slot.
void KoValue::AddHolding(KoValue* holder, std::size_t slot) {
    if (!firstHolding.holder) {
        firstHolding = {holder, slot};
        return;
    }
    if (!moreHoldings) moreHoldings = std::make_unique<std::vector<Holding>>();
    moreHoldings->push_back({holder, slot});
}

// Order is not kept: the last holding fills the gap, so FirstSlotIn scans them all for the
// smallest.
void KoValue::DropHolding(const KoValue* holder, std::size_t slot) noexcept {
    if (firstHolding.holder == holder && firstHolding.slot == slot) {
        if (moreHoldings && !moreHoldings->empty()) {
            firstHolding = moreHoldings->back();
            moreHoldings->pop_back();
        } else {
            firstHolding = {nullptr, 0};
        }
        return;
    }
    if (!moreHoldings) return;
    for (Holding& h : *moreHoldings) {
        if (h.holder == holder && h.slot == slot) {
            h = moreHoldings->back();
            moreHoldings->pop_back();
            return;
        }
    }
}

// Rewrites at most one holding, the first whose holder and slot match; when none matches, nothing
// changes.
void KoValue::MoveHolding(const KoValue* holder, std::size_t from, KoValue* toHolder, std::size_t to) noexcept {
    bool done = false;
    EachHolding([&](Holding& h) {
        if (!done && h.holder == holder && h.slot == from) {
            h = {toHolder, to};
            done = true;
        }
    });
}

// The lowest slot among the holdings for `holder`, or -1, e.g. a value held at slots 7 and 3 of
// one list gives 3.
long KoValue::FirstSlotIn(const KoValue* holder) const {
    long first = -1;
    auto consider = [&](const Holding& h) {
        if (h.holder == holder && (first < 0 || static_cast<long>(h.slot) < first)) first = static_cast<long>(h.slot);
    };
    if (firstHolding.holder) consider(firstHolding);
    if (moreHoldings)
        for (const Holding& h : *moreHoldings) consider(h);
    return first;
}

// The key under which the text index files a sub-value: a string's own text, or the text form of
// any other type, which is empty for undefined values and collections.
std::string KoValue::IndexText() const {
    if (nDataType == kValString) return std::string(strText.c_str());
    return GetAsString(kValFormatText);
}

// Compares the same key that IndexText would file, so looking along the list and looking in an
// index agree.
bool KoValue::HasText(const char* text) const {
    if (nDataType == kValString) return std::strcmp(strText.c_str(), text) == 0;
    return GetAsString(kValFormatText) == text;
}

// Runs when the outermost TextEdit closes. The generation moves only when the value is held by
// some list, and the value is refiled only in holders that have a text index. If the key cannot be
// built, or filing runs out of memory, that holder's index is dropped instead of left stale, and
// the next SlotByText builds it again.
void KoValue::RefileText() noexcept {
    if (firstHolding.holder) ChangeGeneration::Bump();   // a sub-value's text or type changed
    bool indexed = false;
    EachHolding([&](Holding& h) { indexed = indexed || h.holder->textIndex; });
    if (!indexed) return;
    std::string key;
    bool haveKey = true;
    try {
        key = IndexText();
    } catch (...) {
        haveKey = false;
    }
    EachHolding([&](Holding& h) {
        KeyIndex* index = h.holder->textIndex.get();
        if (!index) return;
        index->Erase(h.slot);
        try {
            if (!haveKey) throw std::bad_alloc();
            index->Insert(h.slot, key);
        } catch (...) {
            h.holder->textIndex.reset();   // built again by the next lookup
        }
    });
}

// Refiles the name in each holder's name index in the same way; an index that cannot take the new
// name is dropped.
void KoValue::NameChanged(const std::string&) {
    if (firstHolding.holder) ChangeGeneration::Bump();
    EachHolding([&](Holding& h) {
        KeyIndex* index = h.holder->nameIndex.get();
        if (!index) return;
        index->Erase(h.slot);
        try {
            index->Insert(h.slot, _get_strName());
        } catch (...) {
            h.holder->nameIndex.reset();
        }
    });
}

// Walks form a singly linked list through `outer`; a walk that is not on the list is left alone.
void KoValue::Unlist(Walk* walk) noexcept {
    for (Walk** p = &pWalks; *p; p = &(*p)->outer) {
        if (*p == walk) {
            *p = walk->outer;
            return;
        }
    }
}

// TakeRest unlists the walk it runs on, so the loop ends once every walk runs over its own copy.
void KoValue::DetachWalks() noexcept {
    while (pWalks) pWalks->TakeRest();
}

// ---- construction and destruction

KoValue::KoValue() { data.d = 0; }

KoValue::KoValue(const char* name) : NamedObject(name) { data.d = 0; }

// The name comes from the NamedObject copy, so CopyFrom skips it. If copying throws, the
// sub-values and attributes made so far are released here before the exception goes on, because no
// destructor runs for a constructor that throws.
KoValue::KoValue(const KoValue& o) : Createable(), NamedObject(o), Navigable(o) {
    data.d = 0;
    try {
        CopyFrom(o, false);
    } catch (...) {
        DropSubvalues();
        _set_punstrUnits(nullptr);
        _set_pstrPurpose(nullptr);
        _set_pvalLowerBound(nullptr);
        _set_pvalUpperBound(nullptr);
        throw;
    }
}

KoValue& KoValue::operator=(const KoValue& o) {
    if (this == &o) return *this;
    // Copying first keeps `o` intact when it lies inside this tree, and leaves this value
    // unchanged when the copy fails. SwapContents leaves names alone, so this value keeps its own
    // name.
    KoValue copy(o);   // o may lie inside this tree
    TextEdit edit(this);
    SwapContents(copy);
    return *this;
}

KoValue::~KoValue() {
    DropSubvalues();
    _set_punstrUnits(nullptr);
    _set_pstrPurpose(nullptr);
    _set_pvalLowerBound(nullptr);
    _set_pvalUpperBound(nullptr);
}

// KORVANE_FAIL_IF_NIL deals with the null that Createable's non-throwing operator new returns when
// memory runs out.
KoValue* KoValue::MakeCopy(const KoValue& o) {
    KoValue* copy = new KoValue(o);
    KORVANE_FAIL_IF_NIL(kSource, copy);
    return copy;
}

// Units and purpose strings are copied rather than shared, bounds and sub-values are deep-copied,
// and relations are copied as values, so the copy and `o` can change apart.
void KoValue::CopyFrom(const KoValue& o, bool withName) {
    if (withName) _set_szName(o._get_szName());
    nDataType = o.nDataType;
    data = o.data;
    strText = o.strText;
    if (o.punstrUnits) {
        KoString* u = new KoString(*o.punstrUnits);
        KORVANE_FAIL_IF_NIL(kSource, u);
        _set_punstrUnits(u);
    }
    if (o.pstrPurpose) {
        KoString* p = new KoString(*o.pstrPurpose);
        KORVANE_FAIL_IF_NIL(kSource, p);
        _set_pstrPurpose(p);
    }
    if (o.pvalLowerBound) _set_pvalLowerBound(MakeCopy(*o.pvalLowerBound));
    if (o.pvalUpperBound) _set_pvalUpperBound(MakeCopy(*o.pvalUpperBound));
    nLockStatus = o.nLockStatus;
    nSelector = o.nSelector;
    bRelationEncoder = o.bRelationEncoder;
    bCannotAssumeUndefined = o.bCannotAssumeUndefined;
    relations = o.relations;
    for (KoValue* child : o.subvalues) {
        if (!child) continue;
        Ref<KoValue> c(MakeCopy(*child));
        Adopt(c.get());
    }
}

// Exchanges type, data, sub-value lists with their indexes and hole counts, attributes and
// relations. Names, parent links and the holdings that place each value in its own holders' lists
// are not exchanged. Walks of both values are detached first, since their lists change hands, and
// both cursors are reset.
void KoValue::SwapContents(KoValue& o) {
    ChangeGeneration::Bump();
    DetachWalks();
    o.DetachWalks();
    std::swap(nDataType, o.nDataType);
    std::swap(data, o.data);
    strText.swap(o.strText);
    subvalues.swap(o.subvalues);
    std::swap(nHoles, o.nHoles);
    nameIndex.swap(o.nameIndex);
    textIndex.swap(o.textIndex);
    // The slots changed lists: their holdings follow, through a mark so that a value held by
    // both lists is not moved twice. The mark is only compared, never followed.
    static char markByte;
    KoValue* const mark = reinterpret_cast<KoValue*>(&markByte);
    // Three passes keep a child held by both lists from being moved twice: its holding (o, r)
    // first becomes (mark, r), so the second pass, which turns (this, r) into (o, r), cannot touch
    // it, and the third pass turns (mark, r) into (this, r).
    for (std::size_t r = 0; r < subvalues.size(); ++r)
        if (KoValue* c = subvalues[r]) c->MoveHolding(&o, r, mark, r);
    for (std::size_t r = 0; r < o.subvalues.size(); ++r)
        if (KoValue* c = o.subvalues[r]) c->MoveHolding(this, r, &o, r);
    for (std::size_t r = 0; r < subvalues.size(); ++r)
        if (KoValue* c = subvalues[r]) c->MoveHolding(mark, r, this, r);
    // Parents follow too, but only where the child pointed at the value whose list it left; a
    // child whose parent is a third value keeps it.
    for (KoValue* c : subvalues)
        if (c && c->pvalParent == &o) c->pvalParent = this;
    for (KoValue* c : o.subvalues)
        if (c && c->pvalParent == this) c->pvalParent = &o;
    std::swap(punstrUnits, o.punstrUnits);
    std::swap(pstrPurpose, o.pstrPurpose);
    std::swap(pvalLowerBound, o.pvalLowerBound);
    std::swap(pvalUpperBound, o.pvalUpperBound);
    std::swap(nLockStatus, o.nLockStatus);
    std::swap(nSelector, o.nSelector);
    std::swap(bRelationEncoder, o.bRelationEncoder);
    std::swap(bCannotAssumeUndefined, o.bCannotAssumeUndefined);
    relations.swap(o.relations);
    nCursor = o.nCursor = -1;
    bCursorHole = o.bCursorHole = false;
    nRelationCursor = o.nRelationCursor = -1;
}

// ---- type

short KoValue::IsValidType(short type) {
    switch (type) {
    case kValUndefined:
    case kValChar:
    case kValShort:
    case kValLong:
    case kValFloat:
    case kValDouble:
    case kValString:
    case kValCollection: return 1;
    default: return 0;
    }
}

// A mask of 0 asks for undefined; any other mask is tested bitwise against the type code.
short KoValue::MatchType(short mask) const {
    if (mask == 0) return nDataType == kValUndefined ? 1 : 0;
    return (static_cast<unsigned short>(nDataType) & static_cast<unsigned short>(mask)) ? 1 : 0;
}

short KoValue::IsNumeric() const { return TypeRank(nDataType) > 0 ? 1 : 0; }

void KoValue::ClearScalar() {
    data.d = 0;
    strText.clear();
}

// Both the sub-values and the scalar data go; units, purpose, bounds and relations stay.
void KoValue::SetUndefined() {
    TextEdit edit(this);
    if (nDataType == kValCollection) nSelector = -1;   // nothing left to select
    DropSubvalues();
    ClearScalar();
    nDataType = kValUndefined;
}

// A scalar can keep its old data as the first, unnamed sub-value, e.g. a long 5 becomes {5}; an
// undefined value gives an empty collection. A value that is already a collection keeps its
// sub-values and only takes the new selector.
short KoValue::PromoteToCollection(short bKeepScalar, short selector) {
    TextEdit edit(this);
    if (nDataType != kValCollection) {
        Ref<KoValue> first;
        if (bKeepScalar && nDataType != kValUndefined) {
            first = new KoValue();
            KORVANE_FAIL_IF_NIL(kSource, first.get());
            first->nDataType = nDataType;
            first->data = data;
            first->strText = strText;
        }
        ClearScalar();
        nDataType = kValCollection;
        if (first) Adopt(first.get());
    }
    nSelector = selector;
    return 1;
}

// To undefined, everything is dropped; to a collection, only the scalar is cleared; from a
// collection, the sub-values go and the conversion goes on as from undefined, where the new type
// starts at zero. To text takes the text form, from text parses it, and number to number converts
// with saturation, e.g. long 70000 to short gives 32767 and double 2.9 to long gives 2.
short KoValue::SetType(short type) {
    TextEdit edit(this);
    if (!IsValidType(type)) return 0;
    if (type == nDataType) return 1;
    if (type == kValUndefined) {
        SetUndefined();
        return 1;
    }
    if (type == kValCollection) {
        ClearScalar();
        nDataType = kValCollection;
        return 1;
    }
    if (nDataType == kValCollection) {
        DropSubvalues();
        nSelector = -1;
        ClearScalar();
        nDataType = kValUndefined;
    }
    short from = nDataType;
    if (from == kValUndefined) {
        ClearScalar();
        nDataType = type;
        return 1;
    }
    if (type == kValString) {
        std::string t = GetAsString();
        ClearScalar();
        strText = t;
        nDataType = kValString;
        return 1;
    }
    if (from == kValString) {
        std::string t = strText;
        ClearScalar();
        nDataType = type;
        if (type == kValChar) {
            // A char takes the first character of the text; an empty text gives a zero char.
            data.c = t.empty() ? '\0' : t[0];
        } else {
            // Integer types use a whole-number parse when the text has one, so a long keeps every
            // digit of '9007199254740993', and otherwise fall back to the truncated double, e.g.
            // '2.9' as a long gives 2. Text that parses as neither gives 0.
            double d = 0;
            if (!ParseDouble(t.c_str(), d)) d = 0;
            long l = 0;
            if (IsIntegerType(type) && ParseLong(t.c_str(), l)) d = static_cast<double>(l);
            if (type == kValShort) data.s = SaturateInt<short>(IsIntegerType(type) && ParseLong(t.c_str(), l) ? l : SaturateLong(d));
            else if (type == kValLong) data.l = ParseLong(t.c_str(), l) ? l : SaturateLong(d);
            else if (type == kValFloat) data.f = SaturateFloat(d);
            else data.d = d;
        }
        return 1;
    }
    // Number to number.
    long l = GetAsLong();
    double d = GetAsDouble();
    ClearScalar();
    nDataType = type;
    switch (type) {
    case kValChar: data.c = SaturateInt<char>(IsIntegerType(from) ? l : SaturateLong(d)); break;
    case kValShort: data.s = SaturateInt<short>(IsIntegerType(from) ? l : SaturateLong(d)); break;
    case kValLong: data.l = IsIntegerType(from) ? l : SaturateLong(d); break;
    case kValFloat: data.f = SaturateFloat(d); break;
    default: data.d = d; break;
    }
    return 1;
}

// ---- setting

short KoValue::Set(char c, short bKeepType) {
    TextEdit edit(this);
    // With bKeepType on a number, the char's code, read unsigned so that 200 stays 200, is stored
    // in the current numeric type; otherwise the value becomes a char.
    if (bKeepType && IsNumeric()) return Set(static_cast<long>(static_cast<unsigned char>(c)), 1);
    SetType(kValUndefined);
    nDataType = kValChar;
    data.c = c;
    return 1;
}

short KoValue::Set(short n, short bKeepType) {
    TextEdit edit(this);
    if (bKeepType && IsNumeric()) return Set(static_cast<long>(n), 1);
    SetType(kValUndefined);
    nDataType = kValShort;
    data.s = n;
    return 1;
}

short KoValue::Set(int n, short bKeepType) { return Set(static_cast<long>(n), bKeepType); }

// With bKeepType on a number, n is stored in the current type, clamped for char and short.
// Otherwise SetType(kValUndefined) clears everything first, so a collection loses its sub-values.
short KoValue::Set(long n, short bKeepType) {
    TextEdit edit(this);
    if (bKeepType && IsNumeric()) {
        switch (nDataType) {
        case kValChar: data.c = SaturateInt<char>(n); break;
        case kValShort: data.s = SaturateInt<short>(n); break;
        case kValLong: data.l = n; break;
        case kValFloat: data.f = static_cast<float>(n); break;
        default: data.d = static_cast<double>(n); break;
        }
        return 1;
    }
    SetType(kValUndefined);
    nDataType = kValLong;
    data.l = n;
    return 1;
}

short KoValue::Set(float x, short bKeepType) {
    TextEdit edit(this);
    // A float value takes the float as it is, and other numeric types take it through the double
    // path.
    if (bKeepType && IsNumeric() && nDataType != kValFloat) return Set(static_cast<double>(x), 1);
    SetType(kValUndefined);
    nDataType = kValFloat;
    data.f = x;
    return 1;
}

short KoValue::Set(double x, short bKeepType) {
    TextEdit edit(this);
    if (bKeepType && IsNumeric()) {
        switch (nDataType) {
        case kValChar: data.c = SaturateInt<char>(SaturateLong(x)); break;
        case kValShort: data.s = SaturateInt<short>(SaturateLong(x)); break;
        case kValLong: data.l = SaturateLong(x); break;
        case kValFloat: data.f = SaturateFloat(x); break;
        default: data.d = x; break;
        }
        return 1;
    }
    SetType(kValUndefined);
    nDataType = kValDouble;
    data.d = x;
    return 1;
}

short KoValue::Set(const char* text) { return Set(std::string(text ? text : "")); }

short KoValue::Set(const std::string& text) {
    TextEdit edit(this);
    std::string t = text;   // the text may belong to this value
    SetType(kValUndefined);
    nDataType = kValString;
    strText = std::move(t);
    return 1;
}

// Copies the source first, for the same reason as operator=, then takes over its type, data, text,
// sub-values and selector. The units are taken, or cleared when the source has none, and the
// purpose is taken only when the source has one. The copies' parent links are cleared so that
// Adopt makes this value their parent. This value's name, bounds, relations and lock status stay.
short KoValue::Set(const KoValue& source) {
    if (&source == this) return 1;
    TextEdit edit(this);
    KoValue copy(source);   // the source may lie inside this tree
    DropSubvalues();
    ClearScalar();
    nDataType = copy.nDataType;
    data = copy.data;
    strText.swap(copy.strText);
    for (KoValue* c : copy.subvalues) {
        if (!c) continue;
        if (c->pvalParent == &copy) c->pvalParent = nullptr;   // the copies belong here now
        Adopt(c);
    }
    // Dropping the copy's list leaves each child with only its holding in this value's list.
    copy.DropSubvalues();
    nSelector = copy.nSelector;
    if (copy.punstrUnits) _set_punstrUnits(copy.punstrUnits);
    else _set_punstrUnits(nullptr);
    if (copy.pstrPurpose) _set_pstrPurpose(copy.pstrPurpose);
    return 1;
}

short KoValue::SetBool(char flag) { return Set(static_cast<short>(flag ? 1 : 0)); }

// A nonzero `type` first converts to that type, and an invalid one gives 0. An undefined value
// guesses: '12' becomes a long, '1.5' a double, and '0x10' or 'abc' text. Collections and strings
// become text. Numeric types parse into their own type; text that does not fit leaves the data as
// it was and returns 0, unless bForce turns the value into text.
short KoValue::SetFromString(const char* text, short type, short bForce) {
    TextEdit edit(this);
    std::string t = text ? text : "";
    if (type != 0 && !SetType(type)) return 0;
    auto asString = [&]() {
        Set(t);
        return static_cast<short>(1);
    };
    switch (nDataType) {
    case kValUndefined: {
        long l;
        double d;
        if (LooksNumeric(t.c_str()) && ParseLong(t.c_str(), l)) return Set(l);
        if (LooksNumeric(t.c_str()) && ParseDouble(t.c_str(), d)) return Set(d);
        return asString();
    }
    case kValCollection:
    case kValString: return asString();
    case kValChar:
        data.c = t.empty() ? '\0' : t[0];
        return 1;
    case kValShort: {
        long l;
        double d;
        // A short takes a whole number inside its range, or a decimal text that is not a whole
        // number and truncates into the range, e.g. '12.7' gives 12; '40000' and '40000.5' are
        // refused.
        if (ParseLong(t.c_str(), l) && l >= SHRT_MIN && l <= SHRT_MAX) {
            data.s = static_cast<short>(l);
            return 1;
        }
        if (!ParseLong(t.c_str(), l) && ParseDouble(t.c_str(), d) && std::isfinite(d) && d >= SHRT_MIN - 1.0 &&
            d <= SHRT_MAX + 1.0 && SaturateLong(d) >= SHRT_MIN && SaturateLong(d) <= SHRT_MAX) {
            data.s = static_cast<short>(SaturateLong(d));
            return 1;
        }
        break;
    }
    case kValLong: {
        long l;
        double d;
        if (ParseLong(t.c_str(), l)) {
            data.l = l;
            return 1;
        }
        // The fallback takes a finite decimal strictly inside the range of long and truncates it,
        // e.g. '1e3' gives 1000.
        if (ParseDouble(t.c_str(), d) && std::isfinite(d) && d > static_cast<double>(LONG_MIN) &&
            d < static_cast<double>(LONG_MAX)) {
            data.l = static_cast<long>(d);
            return 1;
        }
        break;
    }
    case kValFloat: {
        float f;
        if (ParseFloat(t.c_str(), f)) {
            data.f = f;
            return 1;
        }
        break;
    }
    case kValDouble: {
        double d;
        if (ParseDouble(t.c_str(), d)) {
            data.d = d;
            return 1;
        }
        break;
    }
    default: break;
    }
    if (bForce) return asString();
    return 0;
}

// ---- getting

double KoValue::GetAsDouble(short* pbOk) const {
    // Chars read as unsigned codes and text is parsed. Unparsable text, undefined values and
    // collections give 0 with *pbOk set to 0.
    short ok = 1;
    double d = 0;
    switch (nDataType) {
    case kValChar: d = static_cast<unsigned char>(data.c); break;
    case kValShort: d = data.s; break;
    case kValLong: d = static_cast<double>(data.l); break;
    case kValFloat: d = data.f; break;
    case kValDouble: d = data.d; break;
    case kValString:
        if (!ParseDouble(strText.c_str(), d)) {
            d = 0;
            ok = 0;
        }
        break;
    default: ok = 0; break;
    }
    if (pbOk) *pbOk = ok;
    return d;
}

// Text tries a whole number first, then a decimal truncated with saturation, e.g. '3.9' gives 3
// and '1e30' gives LONG_MAX.
long KoValue::GetAsLong(short* pbOk) const {
    short ok = 1;
    long l = 0;
    switch (nDataType) {
    case kValChar: l = static_cast<unsigned char>(data.c); break;
    case kValShort: l = data.s; break;
    case kValLong: l = data.l; break;
    case kValFloat: l = SaturateLong(data.f); break;
    case kValDouble: l = SaturateLong(data.d); break;
    case kValString: {
        double d;
        if (ParseLong(strText.c_str(), l)) break;
        if (ParseDouble(strText.c_str(), d)) l = SaturateLong(d);
        else ok = 0;
        break;
    }
    default: ok = 0; break;
    }
    if (pbOk) *pbOk = ok;
    return l;
}

short KoValue::GetAsShort(short* pbOk) const { return SaturateInt<short>(GetAsLong(pbOk)); }

// Text of one non-digit character gives that character. Other text, e.g. '7', goes through
// GetAsLong and gives the char with code 7, clamped.
char KoValue::GetAsChar(short* pbOk) const {
    if (nDataType == kValChar) {
        if (pbOk) *pbOk = 1;
        return data.c;
    }
    if (nDataType == kValString && strText.size() == 1 && !std::isdigit(static_cast<unsigned char>(strText[0]))) {
        if (pbOk) *pbOk = 1;
        return strText[0];
    }
    return SaturateInt<char>(GetAsLong(pbOk));
}

float KoValue::GetAsFloat(short* pbOk) const {
    if (nDataType == kValFloat) {
        if (pbOk) *pbOk = 1;
        return data.f;
    }
    return SaturateFloat(GetAsDouble(pbOk));
}

// 'true' and 'yes' in any case, or text that parses as a nonzero number, count as true; undefined
// values and collections are false.
char KoValue::GetAsBool() const {
    if (nDataType == kValString) {
        std::string t = Trim(strText.c_str());
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (t == "true" || t == "yes") return 1;
        double d;
        return ParseDouble(t.c_str(), d) && d != 0 ? 1 : 0;
    }
    if (IsNumeric()) return GetAsDouble() != 0 ? 1 : 0;
    return 0;
}

const char* KoValue::FetchStringPointer() const { return nDataType == kValString ? strText.c_str() : ""; }

// ---- text form

void KoValue::GetAsString(std::string& out, short) const {
    switch (nDataType) {
    case kValChar: out = data.c ? std::string(1, data.c) : std::string(); break;
    case kValShort: out = std::to_string(data.s); break;
    case kValLong: out = std::to_string(data.l); break;
    case kValFloat: out = FormatFloat(data.f); break;
    case kValDouble: out = FormatDouble(data.d); break;
    case kValString: out = strText; break;
    default: out.clear(); break;
    }
}

std::string KoValue::GetAsString(short format) const {
    std::string s;
    GetAsString(s, format);
    return s;
}

void KoValue::GetAsString(KoString& out, short format) const { GetAsString(out.str(), format); }

// The buffer must be large enough for the whole text and its null; GetTextLength gives the length
// without the null.
short KoValue::GetAsString(char* buffer, short format) const {
    if (!buffer) return 0;
    std::string s = GetAsString(format);
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return 1;
}

// Copies at most size - 1 characters and always terminates the buffer; 0 means the text was cut,
// e.g. 'hello' into 4 bytes gives 'hel' and 0.
short KoValue::GetAsString(char* buffer, short format, std::size_t size) const {
    if (!buffer || size == 0) return 0;
    std::string s = GetAsString(format);
    std::size_t n = std::min(s.size(), size - 1);
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    return n == s.size() ? 1 : 0;
}

std::size_t KoValue::GetTextLength() const { return GetAsString().size(); }

namespace {

// Collections show as {name=value, ...}, with unnamed sub-values shown by value alone. Once the
// text passes `limit`, no further sub-value is started, and the caller cuts the text to its width.
// Units follow a scalar after a space, e.g. 2.5 with units 'm' shows '2.5 m'.
void AppendDisplay(const KoValue& v, std::string& out, std::size_t limit) {
    if (out.size() > limit) return;
    if (v.IsCollection()) {
        out += '{';
        for (long i = 0; i < v.GetSubvalueCount() && out.size() <= limit; ++i) {
            const KoValue* c = v.GetSubvalueByIndex(i);
            if (i) out += ", ";
            if (c->HasName()) {
                out += c->_get_strName();
                out += '=';
            }
            AppendDisplay(*c, out, limit);
        }
        out += '}';
        return;
    }
    if (v.IsUndefined()) {
        out += "<undefined>";
        return;
    }
    out += v.GetAsString();
    if (v._get_punstrUnits() && !v._get_punstrUnits()->IsEmpty()) {
        out += ' ';
        out += v._get_szUnits();
    }
}

} // namespace

std::string KoValue::GetDisplayString() const {
    std::string s;
    AppendDisplay(*this, s, std::numeric_limits<std::size_t>::max() - 1);
    return s;
}

// The second argument is not read. The text is cut to kValDisplayWidth characters, so the buffer
// needs kValDisplayWidth + 1 bytes; 0 means the text was cut.
short KoValue::GetDisplayString(char* buffer, const char*) const {
    if (!buffer) return 0;
    std::string s;
    AppendDisplay(*this, s, kValDisplayWidth);
    std::size_t n = std::min(s.size(), kValDisplayWidth);
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    return n == s.size() ? 1 : 0;
}

// ---- comparing

namespace {

// Compares two scalars. Returns false when they cannot be ordered; `cmp` < 0, 0, > 0 otherwise.
bool CompareScalars(const KoValue& a, const KoValue& b, int& cmp) {
    short ta = a._get_nDataType(), tb = b._get_nDataType();
    if (ta == kValUndefined || tb == kValUndefined || ta == kValCollection || tb == kValCollection) return false;
    // Two texts compare bytewise. Otherwise, when each side is a number or a text that parses as
    // one, two integer types compare as longs and anything else as doubles, where NaN cannot be
    // ordered. Failing that, both text forms compare bytewise, e.g. 10 against 'abc' compares '10'
    // with 'abc'.
    bool na = a.IsNumeric(), nb = b.IsNumeric();
    if (ta == kValString && tb == kValString) {
        int r = std::strcmp(a.FetchStringPointer(), b.FetchStringPointer());
        cmp = r < 0 ? -1 : (r > 0 ? 1 : 0);
        return true;
    }
    short oka = 1, okb = 1;
    if (!na) a.GetAsDouble(&oka);
    if (!nb) b.GetAsDouble(&okb);
    if (oka && okb) {
        if (IsIntegerType(ta) && IsIntegerType(tb)) {
            long x = a.GetAsLong(), y = b.GetAsLong();
            cmp = x < y ? -1 : (x > y ? 1 : 0);
            return true;
        }
        double x = a.GetAsDouble(), y = b.GetAsDouble();
        if (std::isnan(x) || std::isnan(y)) return false;
        cmp = x < y ? -1 : (x > y ? 1 : 0);
        return true;
    }
    int r = std::strcmp(a.GetAsString().c_str(), b.GetAsString().c_str());
    cmp = r < 0 ? -1 : (r > 0 ? 1 : 0);
    return true;
}

} // namespace

// Undefined equals only undefined. Collections are equal when their sub-values match in order, by
// name and by value, checked recursively; both lists are compacted first so that slot i is
// position i in each. Scalars are equal when CompareScalars gives 0, so a long 5 equals the text
// '5' and the double 5.0.
short KoValue::IsEquivalentTo(const KoValue& o) const {
    if (this == &o) return 1;
    if (nDataType == kValUndefined || o.nDataType == kValUndefined)
        return nDataType == o.nDataType ? 1 : 0;
    if (nDataType == kValCollection || o.nDataType == kValCollection) {
        if (nDataType != o.nDataType || GetSubvalueCount() != o.GetSubvalueCount()) return 0;
        Settle();
        o.Settle();
        for (std::size_t i = 0; i < subvalues.size(); ++i) {
            if (subvalues[i]->_get_strName() != o.subvalues[i]->_get_strName()) return 0;
            if (!subvalues[i]->IsEquivalentTo(*o.subvalues[i])) return 0;
        }
        return 1;
    }
    int cmp;
    return CompareScalars(*this, o, cmp) && cmp == 0 ? 1 : 0;
}

short KoValue::IsGreaterThan(const KoValue& o) const {
    int cmp;
    return CompareScalars(*this, o, cmp) && cmp > 0 ? 1 : 0;
}

short KoValue::IsLessThan(const KoValue& o) const {
    int cmp;
    return CompareScalars(*this, o, cmp) && cmp < 0 ? 1 : 0;
}

// Texts and chars compare text forms exactly. Integer types try a whole-number parse and then a
// decimal one, so a long 5 matches '5', ' 5 ' and '5.0'; undefined values and collections never
// match.
short KoValue::Match(const char* text) const {
    if (!text) return 0;
    if (nDataType == kValString || nDataType == kValChar) return GetAsString() == text ? 1 : 0;
    if (IsNumeric()) {
        long l;
        if (IsIntegerType(nDataType) && ParseLong(text, l)) return GetAsLong() == l ? 1 : 0;
        double d;
        if (ParseDouble(text, d)) return Match(d);
    }
    return 0;
}

// Integers compare exactly as longs, and whole-number text as its parse; everything else goes
// through Match(double).
short KoValue::Match(long n) const {
    if (IsIntegerType(nDataType)) return GetAsLong() == n ? 1 : 0;
    if (nDataType == kValString) {
        long l;
        if (ParseLong(strText.c_str(), l)) return l == n ? 1 : 0;
    }
    return Match(static_cast<double>(n));
}

// A float compares against x rounded to float, so a float 0.1f matches 0.1.
short KoValue::Match(double x) const {
    if (nDataType == kValFloat) return data.f == static_cast<float>(x) ? 1 : 0;
    short ok = 0;
    double d = GetAsDouble(&ok);
    if (!ok || nDataType == kValCollection) return 0;
    return d == x ? 1 : 0;
}

// ---- arithmetic

KoValue& KoValue::operator+=(const KoValue& o) {
    // Adding a collection adds each of its sub-values in turn; the loop holds them by Ref, so it
    // survives changes to either list, even when `o` is this value. An undefined left side takes
    // the right side's scalar, and text appends the right side's text form. A collection on the
    // left, or an undefined or unparsable right side, leaves this value alone. Numbers take the
    // wider type by TypeRank and saturate, e.g. short 30000 plus long 5000 gives long 35000, and
    // LONG_MAX plus 1 stays LONG_MAX.
    if (o.nDataType == kValCollection) {
        std::vector<Ref<KoValue>> subs;
        for (KoValue* c : o.subvalues)
            if (c) subs.emplace_back(c);
        for (auto& c : subs) *this += *c;
        return *this;
    }
    TextEdit edit(this);
    if (o.nDataType == kValUndefined || nDataType == kValCollection) return *this;
    if (nDataType == kValUndefined) {
        nDataType = o.nDataType;
        data = o.data;
        strText = o.strText;
        return *this;
    }
    if (nDataType == kValString) {
        strText += o.GetAsString();
        return *this;
    }
    // This is a number.
    short otherType = o.nDataType;
    long ol = 0;
    double od = 0;
    if (otherType == kValString) {
        if (ParseLong(o.strText.c_str(), ol)) {
            otherType = kValLong;
            od = static_cast<double>(ol);
        } else if (ParseDouble(o.strText.c_str(), od)) {
            otherType = kValDouble;
        } else {
            return *this;
        }
    } else {
        ol = o.GetAsLong();
        od = o.GetAsDouble();
    }
    short result = TypeRank(otherType) > TypeRank(nDataType) ? otherType : nDataType;
    if (IsIntegerType(result)) {
        long sum;
        if (__builtin_add_overflow(GetAsLong(), ol, &sum)) sum = ol > 0 ? LONG_MAX : LONG_MIN;
        ClearScalar();
        nDataType = result;
        if (result == kValChar) data.c = SaturateInt<char>(sum);
        else if (result == kValShort) data.s = SaturateInt<short>(sum);
        else data.l = sum;
    } else {
        double sum = GetAsDouble() + od;
        ClearScalar();
        nDataType = result;
        if (result == kValFloat) data.f = SaturateFloat(sum);
        else data.d = sum;
    }
    return *this;
}

// ---- units, purpose, bounds

void KoValue::_set_punstrUnits(KoString* units) {
    // The new string is taken before the old one is released, so setting the current one keeps it
    // alive; null clears the units. The purpose and bound setters below follow the same order.
    if (units) units->AddRef();
    KoString* old = punstrUnits;
    punstrUnits = units;
    if (old) old->Release();
}

const char* KoValue::_get_szUnits() const { return punstrUnits ? punstrUnits->GetBuffer() : ""; }

// With bKeepExisting, units already set are kept; a null or empty text clears them. With
// bSubvalues, the same rule runs down the whole tree.
short KoValue::AssignUnits(const char* text, short bKeepExisting, short bSubvalues) {
    if (!(bKeepExisting && punstrUnits)) {
        if (!text || !*text) {
            _set_punstrUnits(nullptr);
        } else {
            KoString* u = new KoString(text);
            KORVANE_FAIL_IF_NIL(kSource, u);
            _set_punstrUnits(u);
        }
    }
    if (bSubvalues) {
        std::vector<Ref<KoValue>> subs;
        for (KoValue* c : subvalues)
            if (c) subs.emplace_back(c);
        for (auto& c : subs) c->AssignUnits(text, bKeepExisting, bSubvalues);
    }
    return 1;
}

void KoValue::_set_pstrPurpose(KoString* purpose) {
    if (purpose) purpose->AddRef();
    KoString* old = pstrPurpose;
    pstrPurpose = purpose;
    if (old) old->Release();
}

const char* KoValue::_get_szPurpose() const { return pstrPurpose ? pstrPurpose->GetBuffer() : ""; }

// A null text clears the purpose; an empty text sets an empty string.
void KoValue::SetPurpose(const char* text) {
    if (!text) {
        _set_pstrPurpose(nullptr);
        return;
    }
    KoString* p = new KoString(text);
    KORVANE_FAIL_IF_NIL(kSource, p);
    _set_pstrPurpose(p);
}

void KoValue::_set_pvalLowerBound(KoValue* bound) {
    if (bound) bound->AddRef();
    KoValue* old = pvalLowerBound;
    pvalLowerBound = bound;
    if (old) old->Release();
}

void KoValue::_set_pvalUpperBound(KoValue* bound) {
    if (bound) bound->AddRef();
    KoValue* old = pvalUpperBound;
    pvalUpperBound = bound;
    if (old) old->Release();
}

// ---- selector

short KoValue::_set_nSelector(short selector, short bPromote) {
    // With bPromote, a scalar first becomes an empty collection and its data is dropped. The
    // selector is stored with no range check; GetSelection checks the range.
    if (bPromote && nDataType != kValCollection) PromoteToCollection(0, selector);
    nSelector = selector;
    return 1;
}

// Gives the selected sub-value when the selector is inside the list, and otherwise this value
// itself, e.g. a collection of 3 with selector 5 gives itself.
KoValue* KoValue::GetSelection() {
    if (nDataType == kValCollection && nSelector >= 0 && nSelector < GetSubvalueCount())
        return GetSubvalueByIndex(nSelector);
    return this;
}

// ---- place in the tree

long KoValue::GetPosition() const { return pvalParent ? pvalParent->IndexOf(this) : -1; }

long KoValue::GetDepth() const {
    long d = 0;
    for (const KoValue* p = pvalParent; p; p = p->pvalParent) ++d;
    return d;
}

KoValue* KoValue::GetRootValue() {
    KoValue* v = this;
    while (v->pvalParent) v = v->pvalParent;
    return v;
}

// Builds the path from the root down. A step whose name finds this very value in its parent is
// written '.name', and any other step '[position]', e.g. 'root.items[2].x', with names written by
// EdgeSpec::AppendNameText. A named root starts the path with no leading dot.
std::string KoValue::GetPath() const {
    std::vector<const KoValue*> chain;
    for (const KoValue* v = this; v; v = v->pvalParent) chain.push_back(v);
    std::reverse(chain.begin(), chain.end());
    std::string out;
    if (chain.front()->HasName()) EdgeSpec::AppendNameText(out, chain.front()->_get_szName());
    for (std::size_t i = 1; i < chain.size(); ++i) {
        const KoValue* parent = chain[i - 1];
        const KoValue* v = chain[i];
        if (v->HasName() && parent->GetSubvalueByName(v->_get_szName()) == v) {
            out += '.';
            EdgeSpec::AppendNameText(out, v->_get_szName());
        } else {
            out += '[';
            out += std::to_string(parent->IndexOf(v));
            out += ']';
        }
    }
    return out;
}

void KoValue::GetPath(KoString* out) const {
    if (out) *out = GetPath();
}

// Gives the nearest context set on this value or on an ancestor, or null when none has one.
Navigable* KoValue::_get_pnvgContext() const {
    for (const KoValue* v = this; v; v = v->pvalParent)
        if (v->pnvgContext) return v->pnvgContext;
    return nullptr;
}

// ---- sub-values: bookkeeping

void KoValue::Adopt(KoValue* child) {
    // The holding is recorded before the push, so a failed push can undo it, and only then is the
    // reference taken. The first holder becomes the parent; a value that already has a parent
    // keeps it while it also sits in this list.
    ChangeGeneration::Bump();
    const std::size_t slot = subvalues.size();
    child->AddHolding(this, slot);
    try {
        subvalues.push_back(child);
    } catch (...) {
        child->DropHolding(this, slot);
        throw;
    }
    child->AddRef();
    if (!child->pvalParent) child->pvalParent = this;
    FileSlot(slot);
}

// Files a new slot in whichever indexes exist. An index that cannot take it is dropped rather than
// left incomplete, and the next lookup rebuilds it.
void KoValue::FileSlot(std::size_t slot) noexcept {
    KoValue* c = subvalues[slot];
    if (nameIndex) {
        try {
            nameIndex->Insert(slot, c->_get_strName());
        } catch (...) {
            nameIndex.reset();
        }
    }
    if (textIndex) {
        try {
            textIndex->Insert(slot, c->IndexText());
        } catch (...) {
            textIndex.reset();
        }
    }
}

// Leaves an empty slot, a hole, so that other slot numbers, holdings and walks stay valid. Walks
// that still have the slot ahead copy their rest first; walks already past it keep reading in
// place.
void KoValue::RemoveSlot(std::size_t slot) {
    ChangeGeneration::Bump();
    KoValue* child = subvalues[slot];
    // Walks that have this entry still to come take their copy of the list first.
    for (Walk* w = pWalks; w;) {
        Walk* outer = w->outer;
        if (w->next <= slot && slot < w->end) w->TakeRest();
        w = outer;
    }
    // E.g. with selector 3, removing position 1 makes it 2, while removing position 3 itself
    // leaves 3, which is then the entry that followed.
    if (nSelector >= 0 && nDataType == kValCollection) {
        // Keep the selector on the entry it selected.
        if (static_cast<long>(PositionOfSlot(slot)) < nSelector) --nSelector;
    }
    if (nameIndex) nameIndex->Erase(slot);
    if (textIndex) textIndex->Erase(slot);
    subvalues[slot] = nullptr;
    ++nHoles;
    // The cursor needs nothing: it passes over empty slots.
    child->DropHolding(this, slot);
    if (child->pvalParent == this) child->pvalParent = nullptr;
    // The parent link is cleared before the release, which may destroy the child.
    child->Release();
    // Compacting once half the slots are empty keeps removal O(1) amortized.
    if (nHoles >= 16 && nHoles * 2 > subvalues.size()) {
        // E.g. 16 holes among 30 slots start a compaction, but 16 among 40 do not.
        try {
            Compact();
        } catch (...) {
            // Left for a later compaction.
        }
    }
}

// Moves the live entries down in order and renumbers everything that names a slot: index entries,
// holdings, the cursor and every walk. The indexes are remapped first, while the old slot numbers
// still hold.
void KoValue::Compact() {
    if (!nHoles) return;
    const std::size_t size = subvalues.size();
    // before[r]: the live slots before slot r, which is the new number of a live slot r.
    std::vector<std::size_t> before(size + 1);
    // E.g. slots [a, -, b, -, c] give before = 0, 1, 1, 2, 2 and 3 at the end, so b moves from 2
    // to 1 and c from 4 to 2.
    std::size_t live = 0;
    for (std::size_t r = 0; r < size; ++r) {
        before[r] = live;
        if (subvalues[r]) ++live;
    }
    before[size] = live;
    for (std::unique_ptr<KeyIndex>* index : {&nameIndex, &textIndex}) {
        if (!*index) continue;
        try {
            (*index)->Remap(before, live);
        } catch (...) {
            index->reset();
        }
    }
    // A cursor on a hole has already passed its entry; bCursorHole tells GetNextSubvalue to give
    // the entry now at its position instead of skipping it.
    bool cursorOnHole = nCursor >= 0 && static_cast<std::size_t>(nCursor) < size && !subvalues[static_cast<std::size_t>(nCursor)];
    std::size_t w = 0;
    for (std::size_t r = 0; r < size; ++r) {
        KoValue* c = subvalues[r];
        if (!c) continue;
        if (w != r) {
            c->MoveHolding(this, r, this, w);
            subvalues[w] = c;
        }
        ++w;
    }
    subvalues.resize(w);
    nHoles = 0;
    if (nCursor >= 0) {
        // The cursor's entry gone, the entry now at its position is the next one to give.
        nCursor = static_cast<long>(before[std::min(static_cast<std::size_t>(nCursor), size)]);
        if (cursorOnHole) bCursorHole = true;
    }
    // Each walk's `next` and `end` map to the number of live slots before them, so the same
    // entries stay ahead of each walk.
    for (Walk* walk = pWalks; walk; walk = walk->outer) {
        walk->next = before[std::min(walk->next, size)];
        walk->end = before[std::min(walk->end, size)];
    }
}

void KoValue::Settle() const {
    // Logically const: compaction changes slot numbers, not positions or contents.
    if (nHoles) const_cast<KoValue*>(this)->Compact();
}

std::size_t KoValue::PositionOfSlot(std::size_t slot) const {
    if (!nHoles) return slot;
    std::size_t position = 0;
    for (std::size_t r = 0; r < slot; ++r)
        if (subvalues[r]) ++position;
    return position;
}

// Walks, indexes and the cursor are cleared before any child is released, so code reached by a
// release finds an empty list.
void KoValue::DropSubvalues() noexcept {
    if (!subvalues.empty()) ChangeGeneration::Bump();
    DetachWalks();
    std::vector<KoValue*> old;
    old.swap(subvalues);
    nHoles = 0;
    nameIndex.reset();
    textIndex.reset();
    nCursor = -1;
    bCursorHole = false;
    for (std::size_t r = 0; r < old.size(); ++r) {
        KoValue* c = old[r];
        if (!c) continue;
        c->DropHolding(this, r);
        if (c->pvalParent == this) c->pvalParent = nullptr;
        c->Release();
    }
}

// Compacts first, so the slot a holding gives is also the position.
long KoValue::IndexOf(const KoValue* child) const {
    if (!child) return -1;
    Settle();
    return child->FirstSlotIn(this);
}

// True when `v` is this value or lies anywhere below it.
bool KoValue::Holds(const KoValue* v) const {
    // Searches depth-first through sub-values only, not bounds; `seen` keeps a shared sub-tree
    // from being searched twice.
    std::vector<const KoValue*> stack{this};
    std::unordered_map<const KoValue*, bool> seen;
    while (!stack.empty()) {
        const KoValue* x = stack.back();
        stack.pop_back();
        if (x == v) return true;
        if (!seen.emplace(x, true).second) continue;
        for (const KoValue* c : x->subvalues)
            if (c) stack.push_back(c);
    }
    return false;
}

// ---- sub-values: lookup

KoValue* KoValue::GetSubvalueByIndex(long i) const {
    // Positions count live entries, and compacting makes each position its slot.
    if (i < 0 || i >= GetSubvalueCount()) return nullptr;
    Settle();
    return subvalues[static_cast<std::size_t>(i)];
}

// From kIndexThreshold sub-values on, the first name lookup builds the name index, and later adds,
// removals and renames keep it up to date. Below that, or when memory runs short, the list is
// searched in order; either way the earliest slot with the name is found.
long KoValue::SlotByName(const char* name) const {
    if (!name) return -1;
    if (!nameIndex && static_cast<std::size_t>(GetSubvalueCount()) >= kIndexThreshold) {
        try {
            auto index = std::make_unique<KeyIndex>();
            for (std::size_t r = 0; r < subvalues.size(); ++r)
                if (subvalues[r]) index->Insert(r, subvalues[r]->_get_strName());
            nameIndex = std::move(index);
        } catch (...) {
            // Short of memory: look along the list.
        }
    }
    if (nameIndex) return nameIndex->First(name);
    for (std::size_t r = 0; r < subvalues.size(); ++r)
        if (subvalues[r] && subvalues[r]->_get_strName() == name) return static_cast<long>(r);
    return -1;
}

// The text index is built the same way from IndexText, so a number is found by its text form, e.g.
// FindSubvalueByText('5') finds a long 5.
long KoValue::SlotByText(const char* text) const {
    if (!text) return -1;
    if (!textIndex && static_cast<std::size_t>(GetSubvalueCount()) >= kIndexThreshold) {
        try {
            auto index = std::make_unique<KeyIndex>();
            for (std::size_t r = 0; r < subvalues.size(); ++r)
                if (subvalues[r]) index->Insert(r, subvalues[r]->IndexText());
            textIndex = std::move(index);
        } catch (...) {
            // Short of memory: look along the list.
        }
    }
    if (textIndex) return textIndex->First(text);
    for (std::size_t r = 0; r < subvalues.size(); ++r)
        if (subvalues[r] && subvalues[r]->HasText(text)) return static_cast<long>(r);
    return -1;
}

KoValue* KoValue::GetSubvalueByName(const char* name) const {
    long slot = SlotByName(name);
    return slot < 0 ? nullptr : subvalues[static_cast<std::size_t>(slot)];
}

KoValue* KoValue::FindSubvalueByText(const char* text) const {
    long slot = SlotByText(text);
    return slot < 0 ? nullptr : subvalues[static_cast<std::size_t>(slot)];
}

// Follows the steps from `first` on, each by name or by position, and gives null at the first step
// that finds nothing.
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
    return GetSubvalue(path->Steps(), 2);
}

KoValue* KoValue::GetSubvalue(const char* subPath) const {
    std::vector<EdgeSpec> steps;
    if (!subPath || !EdgeSpec::ScanSteps(subPath, steps)) return nullptr;
    return GetSubvalue(steps, 0);
}

// ---- sub-values: adding

KoValue* KoValue::AddOwned(KoValue* fresh, const char* name, short bReplace) {
    // The Ref keeps `fresh` alive through the replacement and the adoption. A scalar holder
    // becomes a collection and loses its data, e.g. adding to a long 5 leaves a collection holding
    // only the new sub-value.
    Ref<KoValue> hold(fresh);
    if (name) {
        if (bReplace) DeleteNamedValue(name);
        fresh->_set_szName(name);
    }
    if (nDataType != kValCollection) {
        TextEdit edit(this);
        ClearScalar();
        nDataType = kValCollection;
    }
    Adopt(fresh);
    return fresh;
}

// Refuses null, this value itself and any value that holds this one, so the tree never gets a
// cycle. A value already held elsewhere stays there too and is shared.
KoValue* KoValue::AddSubvalue(KoValue* value, const char* name, short bReplace) {
    if (!value || value == this) return nullptr;
    if (!value->subvalues.empty() && value->Holds(this)) return nullptr;
    if (name && bReplace) {
        KoValue* old = GetSubvalueByName(name);
        if (old == value) return value;   // already there under that name
    }
    return AddOwned(value, name, bReplace);
}

namespace {
KoValue* NewValue() {
    KoValue* v = new KoValue();
    KORVANE_FAIL_IF_NIL("kovalue", v);
    return v;
}
} // namespace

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

// Gives the earliest sub-value of that name, or adds an empty one when there is none.
KoValue* KoValue::InternSubvalue(const char* name) {
    if (!name) return nullptr;
    if (KoValue* v = GetSubvalueByName(name)) return v;
    return AddEmptySubvalue(name);
}

// Works as GetSubvalue does, but creates what is missing: a missing name is added empty, and a
// position equal to the count appends an empty sub-value. A position further out gives null, and a
// scalar on the way becomes a collection.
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
    if (slot < 0) return 0;
    RemoveSlot(static_cast<std::size_t>(slot));
    return 1;
}

// Removes only the earliest sub-value of that name.
short KoValue::DeleteNamedValue(const char* name) {
    long slot = SlotByName(name);
    if (slot < 0) return 0;
    RemoveSlot(static_cast<std::size_t>(slot));
    return 1;
}

short KoValue::DeleteSubvalueByIndex(long i) {
    if (i < 0 || i >= GetSubvalueCount()) return 0;
    Settle();
    RemoveSlot(static_cast<std::size_t>(i));
    return 1;
}

namespace {

// Finds the holder through every step but the last, then deletes by the last step's name or
// position; with no steps from `first` on, the result is 0.
short DeleteAlong(KoValue* start, const std::vector<EdgeSpec>& steps, std::size_t first) {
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
    // The walk sees the entries present when it starts, in order. The callback may add or remove
    // sub-values, and each entry is held for the length of its call.
    if (!fn) return;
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
        Ref<KoValue> hold(c);
        if (cond(c, arg)) return c;
    }
    return nullptr;
}

namespace {

// The first live slot from `slot` on, or -1.
long LiveSlotFrom(const std::vector<KoValue*>& list, std::size_t slot) {
    while (slot < list.size() && !list[slot]) ++slot;
    return slot < list.size() ? static_cast<long>(slot) : -1;
}

} // namespace

// The cursor is a slot number, and empty slots are skipped; a compaction in between is followed
// through bCursorHole.
KoValue* KoValue::GetFirstSubvalue() {
    bCursorHole = false;
    nCursor = LiveSlotFrom(subvalues, 0);
    return nCursor < 0 ? nullptr : subvalues[static_cast<std::size_t>(nCursor)];
}

KoValue* KoValue::GetNextSubvalue() {
    if (nCursor < 0) return nullptr;
    // When a compaction left the cursor on the entry that followed a removed one, that entry is
    // given now instead of being skipped.
    std::size_t from = static_cast<std::size_t>(nCursor) + (bCursorHole ? 0 : 1);
    bCursorHole = false;
    nCursor = LiveSlotFrom(subvalues, from);
    return nCursor < 0 ? nullptr : subvalues[static_cast<std::size_t>(nCursor)];
}

// ---- relations other than containment

bool KoValue::RelationMatches(const Relation& r, short code, const char* supplemental) const {
    // The codes must be equal. Reference and relation types, read from the low byte, also need the
    // same supplemental text, with null read as empty.
    if (r.code != code) return false;
    short type = static_cast<short>(code & 0xFF);
    if (type == kRelReference || type == kRelRelation) return r.supplemental == (supplemental ? supplemental : "");
    return true;
}

// Contains edges are refused. A named edge replaces an earlier relation with the same code,
// supplemental text and name, and a positional summary edge replaces one with the same target;
// other edges just append. Any relation walk starts over.
short KoValue::AddPseudoRelation(const char* targetName, EdgeSpec* edge) {
    if (!edge || !targetName || edge->GetRelationType() == kRelContains) return 0;
    short code = edge->_get_nRelationType();
    const char* supp = edge->_get_szSupplemental();
    if (edge->IsByName()) {
        for (auto it = relations.begin(); it != relations.end(); ++it) {
            if (RelationMatches(*it, code, supp) && it->name == edge->_get_szName()) {
                relations.erase(it);
                break;
            }
        }
    } else if (edge->GetRelationType() == kRelSummary) {
        for (auto it = relations.begin(); it != relations.end(); ++it) {
            if (RelationMatches(*it, code, supp) && it->target == targetName) {
                relations.erase(it);
                break;
            }
        }
    }
    relations.push_back({code, supp, edge->IsByName() ? edge->_get_szName() : "", targetName});
    nRelationCursor = -1;
    return 1;
}

// Relations store target names, which are resolved through the context by a named step each time;
// a target that cannot be found gives null.
Navigable* KoValue::ResolveTarget(const std::string& name) {
    Navigable* ctx = _get_pnvgContext();
    if (!ctx) return nullptr;
    EdgeSpec e = EdgeSpec::ByName(name.c_str());
    return ctx->TraverseRelation(&e);
}

// ---- navigation

short KoValue::AddRelation(Navigable* target, EdgeSpec* edge) {
    // A contains edge adds the target as a sub-value, named when the edge has a non-empty name,
    // and needs the target to be a KoValue. Other edges store a relation to the target's name.
    if (!target || !edge) return 0;
    if (edge->GetRelationType() == kRelContains) {
        KoValue* v = dynamic_cast<KoValue*>(target);
        if (!v) return 0;
        const char* name = edge->IsByName() && *edge->_get_szName() ? edge->_get_szName() : nullptr;
        return AddSubvalue(v, name, 0) ? 1 : 0;
    }
    return AddPseudoRelation(target->_get_szName(), edge);
}

// Contains edges remove the target's earliest slot; other edges remove the first relation that
// matches code, supplemental text and target name.
short KoValue::RemoveRelation(Navigable* target, EdgeSpec* edge) {
    if (!target || !edge) return 0;
    if (edge->GetRelationType() == kRelContains) {
        KoValue* v = dynamic_cast<KoValue*>(target);
        return v ? DeleteValue(v) : 0;
    }
    for (auto it = relations.begin(); it != relations.end(); ++it) {
        if (RelationMatches(*it, edge->_get_nRelationType(), edge->_get_szSupplemental()) &&
            it->target == target->_get_strName()) {
            relations.erase(it);
            nRelationCursor = -1;
            return 1;
        }
    }
    return 0;
}

// Named edges match a relation's name, and positional ones match its target against the edge's
// name.
short KoValue::RemoveRelation(EdgeSpec* edge) {
    if (!edge) return 0;
    if (edge->GetRelationType() == kRelContains)
        return edge->IsByName() ? DeleteNamedValue(edge->_get_szName()) : DeleteSubvalueByIndex(edge->_get_nDX());
    for (auto it = relations.begin(); it != relations.end(); ++it) {
        if (!RelationMatches(*it, edge->_get_nRelationType(), edge->_get_szSupplemental())) continue;
        if ((edge->IsByName() && it->name == edge->_get_szName()) || (!edge->IsByName() && it->target == edge->_get_szName())) {
            relations.erase(it);
            nRelationCursor = -1;
            return 1;
        }
    }
    return 0;
}

// A positional edge counts only the relations that match its code and supplemental text, e.g.
// position 1 is the second matching relation.
Navigable* KoValue::TraverseRelation(EdgeSpec* edge) {
    if (!edge) return nullptr;
    if (edge->GetRelationType() == kRelContains)
        return edge->IsByName() ? GetSubvalueByName(edge->_get_szName()) : GetSubvalueByIndex(edge->_get_nDX());
    long position = 0;
    for (const Relation& r : relations) {
        if (!RelationMatches(r, edge->_get_nRelationType(), edge->_get_szSupplemental())) continue;
        if (edge->IsByName() ? r.name == edge->_get_szName() : position == edge->_get_nDX()) return ResolveTarget(r.target);
        ++position;
    }
    return nullptr;
}

// Containment counts sub-values, and other codes count the matching relations; the count is
// clamped to SHRT_MAX.
short KoValue::GetRelatedNodeCount(short code, const char* supplemental) {
    long n = 0;
    if ((code & 0xFF) == kRelContains) n = GetSubvalueCount();
    else
        for (const Relation& r : relations)
            if (RelationMatches(r, code, supplemental)) ++n;
    return static_cast<short>(std::min<long>(n, SHRT_MAX));
}

// Starts the walk that GetNextRelatedNode continues. A contains code walks the sub-value cursor;
// any other code walks the relations, with the code and supplemental text kept for the next calls.
Navigable* KoValue::GetFirstRelatedNode(short code, const char* supplemental) {
    nWalkRelationCode = code;
    if ((code & 0xFF) == kRelContains) return GetFirstSubvalue();
    nRelationCode = code;
    strRelationSupplemental = supplemental ? supplemental : "";
    nRelationCursor = -1;
    return GetNextRelatedNode();
}

Navigable* KoValue::GetNextRelatedNode() {
    if ((nWalkRelationCode & 0xFF) == kRelContains) return GetNextSubvalue();
    // Unresolved targets are passed over.
    for (long i = nRelationCursor + 1; i < static_cast<long>(relations.size()); ++i) {
        const Relation& r = relations[static_cast<std::size_t>(i)];
        if (!RelationMatches(r, nRelationCode, strRelationSupplemental.c_str())) continue;
        nRelationCursor = i;
        if (Navigable* n = ResolveTarget(r.target)) return n;
    }
    // At the end the cursor rests past the last relation, so further calls keep giving null.
    nRelationCursor = static_cast<long>(relations.size());
    return nullptr;
}

Navigable* KoValue::CreateInstance() { return new KoValue(); }

Navigable* KoValue::TraverseStep(void*, EdgeSpec* edge) { return TraverseRelation(edge); }

// Only contains edges create nodes. By name this gives the earliest sub-value or a new one; by
// position it gives an existing one or appends a new one at the end; other positions give null.
Navigable* KoValue::CreateNode(void*, EdgeSpec* edge) {
    if (!edge || edge->GetRelationType() != kRelContains) return nullptr;
    if (edge->IsByName()) return InternSubvalue(edge->_get_szName());
    long dx = edge->_get_nDX();
    if (dx >= 0 && dx < GetSubvalueCount()) return GetSubvalueByIndex(dx);
    if (dx == GetSubvalueCount()) return AddEmptySubvalue();
    return nullptr;
}

// ---- byte-stream form

long KoValue::MaxDepthBelow(long limit) const {
    // Levels of this tree (this value is level 1), counting bounds as a level below their value;
    // stops counting past `limit`.
    long deepest = 0;
    // Iterative, so measuring a deep tree cannot overflow the call stack.
    std::vector<std::pair<const KoValue*, long>> stack{{this, 1}};
    while (!stack.empty()) {
        auto [v, level] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, level);
        if (deepest > limit) return deepest;
        for (const KoValue* c : v->subvalues)
            if (c) stack.push_back({c, level + 1});
        if (v->pvalLowerBound) stack.push_back({v->pvalLowerBound, level + 1});
        if (v->pvalUpperBound) stack.push_back({v->pvalUpperBound, level + 1});
    }
    return deepest;
}

// The field order is type, scalar data, name, the byte of present attributes, units, purpose,
// lower and upper bound bodies, lock status, selector, the flag byte, relations (count, then code,
// supplemental text, name and target), and sub-values (count, then each live one's body). ReadBody
// reads the same order. A long always takes 8 bytes, and the selector -1 goes out as 0xFFFF and
// reads back as -1.
void KoValue::WriteBody(std::ostream& out, int depth) const {
    using namespace bytestream;
    WriteU16(out, static_cast<std::uint16_t>(nDataType));
    switch (nDataType) {
    case kValChar: WriteU8(out, static_cast<std::uint8_t>(data.c)); break;
    case kValShort: WriteU16(out, static_cast<std::uint16_t>(data.s)); break;
    case kValLong: WriteU64(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(data.l))); break;
    case kValFloat: WriteF32(out, data.f); break;
    case kValDouble: WriteF64(out, data.d); break;
    case kValString: WriteText(out, strText); break;
    default: break;
    }
    WriteText(out, _get_strName());
    std::uint8_t present = (punstrUnits ? kHasUnits : 0) | (pstrPurpose ? kHasPurpose : 0) |
                           (pvalLowerBound ? kHasLower : 0) | (pvalUpperBound ? kHasUpper : 0);
    WriteU8(out, present);
    if (punstrUnits) WriteText(out, punstrUnits->str());
    if (pstrPurpose) WriteText(out, pstrPurpose->str());
    if (pvalLowerBound) pvalLowerBound->WriteBody(out, depth + 1);
    if (pvalUpperBound) pvalUpperBound->WriteBody(out, depth + 1);
    WriteU16(out, static_cast<std::uint16_t>(nLockStatus));
    WriteU16(out, static_cast<std::uint16_t>(nSelector));
    WriteU8(out, static_cast<std::uint8_t>((bRelationEncoder ? kFlagRelationEncoder : 0) |
                                           (bCannotAssumeUndefined ? kFlagCannotAssumeUndefined : 0)));
    WriteU32(out, static_cast<std::uint32_t>(relations.size()));
    for (const Relation& r : relations) {
        WriteU16(out, static_cast<std::uint16_t>(r.code));
        WriteText(out, r.supplemental);
        WriteText(out, r.name);
        WriteText(out, r.target);
    }
    WriteU32(out, static_cast<std::uint32_t>(GetSubvalueCount()));
    for (const KoValue* c : subvalues)
        if (c) c->WriteBody(out, depth + 1);
}

// The depth is checked before anything is written, so a refused value leaves the stream untouched;
// the limit matches the one ReadBody enforces.
void KoValue::WriteTo(std::ostream& out) const {
    if (MaxDepthBelow(bytestream::kMaxDepth) > bytestream::kMaxDepth)
        throw Exception(bytestream::kBadRecord, "value nested deeper than 255 levels cannot be written");
    bytestream::WriteU8(out, kValueMarker);
    bytestream::WriteU8(out, kValueVersion);
    WriteBody(out, 1);
}

void KoValue::ReadBody(std::istream& in, int depth) {
    using namespace bytestream;
    // Depth counts as it was written: the top body is 1, and each bound or sub-value is one more.
    if (depth > kMaxDepth) throw Exception(kBadRecord, "value record nested deeper than 255 levels");
    short type = static_cast<short>(ReadU16(in));
    if (!IsValidType(type)) throw Exception(kBadRecord, "value record has an unknown type code");
    nDataType = type;
    switch (type) {
    case kValChar: data.c = static_cast<char>(ReadU8(in)); break;
    case kValShort: data.s = static_cast<short>(ReadU16(in)); break;
    // The 8 bytes are read as a signed 64-bit number, so negative longs keep their sign.
    case kValLong: data.l = static_cast<long>(static_cast<std::int64_t>(ReadU64(in))); break;
    case kValFloat: data.f = ReadF32(in); break;
    case kValDouble: data.d = ReadF64(in); break;
    case kValString: strText = ReadText(in); break;
    default: break;
    }
    _set_szName(ReadText(in));
    std::uint8_t present = ReadU8(in);
    // Unknown bits are refused rather than skipped, because the fields they stand for could not be
    // read past.
    if (present & ~(kHasUnits | kHasPurpose | kHasLower | kHasUpper))
        throw Exception(kBadRecord, "value record has unknown attribute bits");
    if (present & kHasUnits) {
        KoString* u = new KoString(ReadText(in));
        KORVANE_FAIL_IF_NIL(kSource, u);
        _set_punstrUnits(u);
    }
    if (present & kHasPurpose) {
        KoString* p = new KoString(ReadText(in));
        KORVANE_FAIL_IF_NIL(kSource, p);
        _set_pstrPurpose(p);
    }
    if (present & kHasLower) {
        Ref<KoValue> b(NewValue());
        b->ReadBody(in, depth + 1);
        _set_pvalLowerBound(b.get());
    }
    if (present & kHasUpper) {
        Ref<KoValue> b(NewValue());
        b->ReadBody(in, depth + 1);
        _set_pvalUpperBound(b.get());
    }
    nLockStatus = static_cast<short>(ReadU16(in));
    nSelector = static_cast<short>(ReadU16(in));
    std::uint8_t flags = ReadU8(in);
    if (flags & ~(kFlagRelationEncoder | kFlagCannotAssumeUndefined))
        throw Exception(kBadRecord, "value record has unknown flag bits");
    bRelationEncoder = (flags & kFlagRelationEncoder) ? 1 : 0;
    bCannotAssumeUndefined = (flags & kFlagCannotAssumeUndefined) ? 1 : 0;
    // Counts are not trusted: each entry is read from the stream, which ends the loop with
    // Exception 402 when it runs dry, and nothing is reserved ahead.
    std::uint32_t nRelations = ReadU32(in);
    for (std::uint32_t i = 0; i < nRelations; ++i) {
        Relation r;
        r.code = static_cast<short>(ReadU16(in));
        r.supplemental = ReadText(in);
        r.name = ReadText(in);
        r.target = ReadText(in);
        relations.push_back(std::move(r));
    }
    std::uint32_t nSubs = ReadU32(in);
    if (nSubs > 0 && type != kValCollection) throw Exception(kBadRecord, "value record: sub-values under a scalar");
    for (std::uint32_t i = 0; i < nSubs; ++i) {
        Ref<KoValue> c(NewValue());
        c->ReadBody(in, depth + 1);
        Adopt(c.get());
    }
}

// The body is read into a fresh value, so a record that fails part way throws and leaves this
// value as it was. Only a complete record is swapped in, and then the name read is set, since
// SwapContents leaves names alone.
void KoValue::ReadFrom(std::istream& in) {
    std::uint8_t marker = bytestream::ReadU8(in);
    if (marker != kValueMarker) throw Exception(bytestream::kBadRecord, "not a value record");
    std::uint8_t version = bytestream::ReadU8(in);
    if (version != kValueVersion) throw Exception(bytestream::kBadVersion, "value record version not understood");
    Ref<KoValue> fresh(NewValue());
    fresh->ReadBody(in, 1);
    TextEdit edit(this);
    SwapContents(*fresh);
    _set_szName(fresh->_get_szName());
}

// The stream operators write and read the binary record, not text.
std::ostream& operator<<(std::ostream& out, const KoValue& value) {
    value.WriteTo(out);
    return out;
}

std::istream& operator>>(std::istream& in, KoValue& value) {
    value.ReadFrom(in);
    return in;
}

} // namespace korvane
