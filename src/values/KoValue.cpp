// KoValue: construction, type, setting and reading the scalar, attributes, place in the tree.
#include "values/internal/KoValueInternal.h"

#include <korvane/Exception.h>
#include "base/internal/FixedPool.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

namespace korvane {

using namespace value_detail;

// ---- construction and destruction

namespace {
// Made on first use and kept to the end of the process: values may be freed during static
// destruction.
FixedPool& ValuePool() {
    static FixedPool* pool = new FixedPool(sizeof(KoValue), alignof(KoValue));
    return *pool;
}
} // namespace

void* KoValue::operator new(std::size_t size) noexcept { return ValuePool().Allocate(size); }

void KoValue::operator delete(void* p, std::size_t size) noexcept { ValuePool().Free(p, size); }

// The scalar is zeroed before anything can run ClearScalar on it; the type is already
// kValUndefined from its initializer, so nothing is read as a text record.
KoValue::KoValue() { data.d = 0; }

KoValue::KoValue(const char* name) : NamedObject(name) { data.d = 0; }

// NamedObject(o) has already copied the name, so CopyFrom runs with withName false. CopyFrom
// builds onto a value that starts empty.
KoValue::KoValue(const KoValue& o) : Createable(), NamedObject(o), Navigable(o) {
    data.d = 0;
    try {
        CopyFrom(o, false);
    } catch (...) {
        // A constructor that throws never reaches its destructor. So whatever CopyFrom had
        // attached (text, sub-values, units, purpose, bounds) is given back here before the
        // exception goes on.
        ClearScalar();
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
    // If copying throws, this value is untouched. After the swap, the old contents sit in `copy`
    // and are released when it leaves scope. SwapContents leaves the name, parent and context
    // where they are, so they stay with this value.
    KoValue copy(o);   // o may lie inside this tree
    TextEdit edit(this);
    SwapContents(copy);
    return *this;
}

KoValue::~KoValue() {
    ClearScalar();
    DropSubvalues();
    _set_punstrUnits(nullptr);
    _set_pstrPurpose(nullptr);
    _set_pvalLowerBound(nullptr);
    _set_pvalUpperBound(nullptr);
}

// operator new is noexcept, so running out of pool blocks gives null here instead of a throw.
// KORVANE_FAIL_IF_NIL reports that under kSource.
KoValue* KoValue::MakeCopy(const KoValue& o) {
    KoValue* copy = new KoValue(o);
    KORVANE_FAIL_IF_NIL(kSource, copy);
    return copy;
}

// Units, purpose and bounds are set only when `o` has them, and o's sub-values are appended. The
// result is an exact copy only when this value starts empty, as it does in the copy constructor.
// The parent and the navigation context are never copied.
void KoValue::CopyFrom(const KoValue& o, bool withName) {
    if (withName) _set_szName(o._get_szName());
    CopyScalar(o);
    if (KoString* units = o._get_punstrUnits()) {
        KoString* u = new KoString(*units);
        KORVANE_FAIL_IF_NIL(kSource, u);
        _set_punstrUnits(u);
    }
    if (KoString* purpose = o._get_pstrPurpose()) {
        KoString* p = new KoString(*purpose);
        KORVANE_FAIL_IF_NIL(kSource, p);
        _set_pstrPurpose(p);
    }
    if (KoValue* lower = o._get_pvalLowerBound()) _set_pvalLowerBound(MakeCopy(*lower));
    if (KoValue* upper = o._get_pvalUpperBound()) _set_pvalUpperBound(MakeCopy(*upper));
    nLockStatus = o.nLockStatus;
    nSelector = o.nSelector;
    bRelationEncoder = o.bRelationEncoder;
    bCannotAssumeUndefined = o.bCannotAssumeUndefined;
    // Relations are copied only when there are some, so a value without relations gains no
    // attributes record just for them.
    if (o.pAttributes && !o.pAttributes->relations.empty()) MakeAttributes().relations = o.pAttributes->relations;
    for (KoValue* child : o.Slots()) {
        if (!child) continue;
        // The Ref keeps the new copy from being lost if Adopt throws; Adopt gives this value its
        // own hold on the child.
        Ref<KoValue> c(MakeCopy(*child));
        Adopt(c.get());
    }
}

// Everything that can allocate (MakeAttributes) runs before the first swap, so once swapping
// starts nothing can throw. The name, parent, context, further holdings and model-data mark stay
// with each value. Only the type, scalar, list, attribute contents and status fields trade places.
void KoValue::SwapContents(KoValue& o) {
    // Both attribute records exist before anything is swapped, so the swap cannot fail halfway.
    if (pAttributes || o.pAttributes) {
        MakeAttributes();
        o.MakeAttributes();
    }
    // Only changes to model data move the change count that model caches watch, so the count is
    // bumped when either side is model data.
    if (bModelData || o.bModelData) ChangeGeneration::Bump();
    // Walks point into the two lists that are about to trade owners, so they are detached from
    // both first.
    DetachWalks();
    o.DetachWalks();
    std::swap(nDataType, o.nDataType);
    std::swap(data, o.data);   // a string's text goes with its type
    pList.swap(o.pList);   // no walks are under way on either list (detached above)
    const SlotList& subvalues = Slots();
    const SlotList& theirs = o.Slots();
    // The slots changed lists: their holdings follow, through a mark so that a value held by
    // both lists is not moved twice. The mark is only compared, never followed.
    static char markByte;
    KoValue* const mark = reinterpret_cast<KoValue*>(&markByte);
    for (std::size_t r = 0; r < subvalues.size(); ++r)
        if (KoValue* c = subvalues[r]) c->MoveHolding(&o, r, mark, r);
    for (std::size_t r = 0; r < theirs.size(); ++r)
        if (KoValue* c = theirs[r]) c->MoveHolding(this, r, &o, r);
    for (std::size_t r = 0; r < subvalues.size(); ++r)
        if (KoValue* c = subvalues[r]) c->MoveHolding(mark, r, this, r);
    // Parents follow the lists: a child now listed here whose parent is still the other value gets
    // this value as parent, and the reverse.
    for (KoValue* c : subvalues)
        if (c && c->Parent() == &o) c->SetParent(this);
    for (KoValue* c : theirs)
        if (c && c->Parent() == this) c->SetParent(&o);
    if (pAttributes) {
        Attributes& mine = *pAttributes;
        Attributes& other = *o.pAttributes;
        std::swap(mine.units, other.units);
        std::swap(mine.purpose, other.purpose);
        std::swap(mine.lower, other.lower);
        std::swap(mine.upper, other.upper);
        mine.relations.swap(other.relations);
        // The relations changed owner, so any relation walk in progress on either value is ended
        // (-1).
        mine.nRelationCursor = other.nRelationCursor = -1;
    }
    std::swap(nLockStatus, o.nLockStatus);
    std::swap(nSelector, o.nSelector);
    std::swap(bRelationEncoder, o.bRelationEncoder);
    std::swap(bCannotAssumeUndefined, o.bCannotAssumeUndefined);
    // nCursor is a slot number in the list that just moved, so both cursors start over.
    for (KoValue* v : {this, &o}) {
        if (!v->pList) continue;
        v->pList->nCursor = -1;
        v->pList->bCursorHole = false;
    }
}

// ---- type

short KoValue::IsValidType(short type) {
    // Only the eight single codes pass. A combination such as kValShort|kValLong (12) is refused,
    // though MatchType reads codes as bits.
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

short KoValue::MatchType(short mask) const {
    // For example, a mask of kValShort|kValLong (12) matches both a short and a long. Casting to
    // unsigned short keeps kValCollection's top bit (0x8000) comparable.
    if (mask == 0) return nDataType == kValUndefined ? 1 : 0;
    return (static_cast<unsigned short>(nDataType) & static_cast<unsigned short>(mask)) ? 1 : 0;
}

short KoValue::IsNumeric() const { return TypeRank(nDataType) > 0 ? 1 : 0; }

// ---- a string's text

KoValue::TextHold KoValue::MakeText(const char* chars, std::size_t size, const char* more, std::size_t nMore) {
    // The limit leaves room for the record header and the terminating zero, so Text::Bytes(total)
    // cannot overflow. The second test is written as a subtraction so that size + nMore is never
    // formed before it is known to fit.
    constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max() - sizeof(Text) - 1;
    if (size > kMost || nMore > kMost - size) throw std::length_error("text too long");
    TextHold t;
    const std::size_t total = size + nMore;
    // An empty text is the null scalar, which every reader takes as "".
    if (total == 0) return t;
    char* to;
    if (total <= kShortMost) {
        auto* bytes = reinterpret_cast<unsigned char*>(&t.bits);
        std::memset(bytes, 0, sizeof t.bits);   // the zero after the characters too
        bytes[kTagByte] = static_cast<unsigned char>(total << 1 | 1);
        to = reinterpret_cast<char*>(bytes + kShortFirst);
    } else {
        Text* record = static_cast<Text*>(SmallBlocks::AllocateObject(Text::Bytes(total)));
        assert(!(reinterpret_cast<std::uintptr_t>(record) & 1));   // told apart from a short text
        record->size = total;
        // The zero after the last character keeps Chars() usable as a C string, even though the
        // size, not the zero, marks the end.
        record->Chars()[total] = '\0';
        t.bits.text = record;
        to = record->Chars();
    }
    // `chars` or `more` may be null when their size is 0, and memcpy with a null pointer is
    // undefined even for zero bytes, so each copy is guarded.
    if (size) std::memcpy(to, chars, size);
    if (nMore) std::memcpy(to + size, more, nMore);
    return t;
}

KoValue::Scalar KoValue::SharedText(const char* text) {
    if (!text) text = "";
    const std::size_t size = std::strlen(text);
    // A short text fits in the scalar, so there is nothing to share.
    if (size <= kShortMost) return MakeText(text, size).Release();
    static std::mutex mutex;
    static auto* records = new std::unordered_map<std::string, Text*>;   // never freed
    std::lock_guard<std::mutex> lock(mutex);
    Text*& record = (*records)[std::string(text, size)];
    if (!record) record = RecordOf(MakeText(text, size).Release());
    Scalar s;
    s.text = reinterpret_cast<Text*>(reinterpret_cast<std::uintptr_t>(record) | 2);
    return s;
}

void KoValue::SetSharedText(const char* text) {
    TextEdit edit(this);
    // The shared scalar is made before SetType clears the current text, so a `text` that points
    // into this value's own characters is read while it still exists.
    const Scalar shared = SharedText(text);
    SetType(kValUndefined);
    ClearScalar();
    nDataType = kValString;
    data = shared;
}

void KoValue::TakeText(TextHold text) noexcept {
    // Neither step allocates. The record goes from the hold into `data` through Release, so the
    // hold's destructor frees nothing.
    ClearScalar();
    nDataType = kValString;
    data = text.Release();
}

// The only step that can throw is MakeText, and it runs before ClearScalar. A failed copy
// therefore leaves this value as it was.
void KoValue::CopyScalar(const KoValue& o) {
    if (o.nDataType == kValString) {
        if (IsSharedText(o.data)) {   // a shared record is shared by the copy too
            ClearScalar();
            nDataType = kValString;
            data = o.data;
            return;
        }
        TakeText(MakeText(o.TextChars(), o.TextSize()));
        return;
    }
    ClearScalar();
    nDataType = o.nDataType;
    data = o.data;
}

void KoValue::ClearScalar() noexcept {
    // The type is left as it is; every caller sets nDataType right after.
    if (nDataType == kValString) FreeText(data);
    data.d = 0;
}

void KoValue::SetUndefined() {
    TextEdit edit(this);
    // The selector is reset only for a collection. Units, purpose and bounds are not touched.
    if (nDataType == kValCollection) nSelector = -1;   // nothing left to select
    DropSubvalues();
    ClearScalar();
    nDataType = kValUndefined;
}

short KoValue::PromoteToCollection(short bKeepScalar, short selector) {
    TextEdit edit(this);
    if (nDataType != kValCollection) {
        Ref<KoValue> first;
        if (bKeepScalar && nDataType != kValUndefined) {
            first = new KoValue();
            KORVANE_FAIL_IF_NIL(kSource, first.get());
            first->nDataType = nDataType;   // the scalar moves, a text with it
            first->data = data;
            data.d = 0;
            nDataType = kValUndefined;
        }
        ClearScalar();
        nDataType = kValCollection;
        if (first) Adopt(first.get());
    }
    // A value that is already a collection keeps its sub-values, and only its selector changes.
    nSelector = selector;
    return 1;
}

// The cases are tried in order: an invalid code, the same type, to undefined, to collection, then
// from collection. A collection is first reset to undefined, so it then gets 0 or "" through the
// from-undefined branch. After that come to string, from string, and number to number.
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
        if (type == kValString) data.text = nullptr;   // ""
        return 1;
    }
    if (type == kValString) {
        // GetAsString reads the current number, and MakeText copies it before TakeText clears
        // anything. If allocation fails, the value keeps its number. For example, long 42 becomes
        // "42".
        TakeText(MakeText(GetAsString()));
        return 1;
    }
    if (from == kValString) {
        // The text is copied out first because ClearScalar frees it before it is parsed. A text
        // whose parse fails gives 0.
        std::string t = TextString();
        ClearScalar();
        nDataType = type;
        if (type == kValChar) {
            data.c = t.empty() ? '\0' : t[0];
        } else {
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
    // With bKeepType on a numeric value, the character converts as its unsigned code. For example,
    // 'A' stored into a double value gives 65.0.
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

short KoValue::Set(long n, short bKeepType) {
    TextEdit edit(this);
    // IsNumeric has let only numeric types through, so every numeric type not listed (double)
    // lands in default.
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
    // A float value with bKeepType falls through to store x directly. Other numeric types convert
    // through the double overload.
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

short KoValue::Set(const char* text) {
    if (!text) text = "";
    SetText(text, std::strlen(text));
    return 1;
}

short KoValue::Set(const std::string& text) {
    SetText(text.data(), text.size());
    return 1;
}

void KoValue::SetText(const char* chars, std::size_t size) {
    TextEdit edit(this);
    TextHold t = MakeText(chars, size);   // the text may belong to this value
    SetType(kValUndefined);
    // SetType has already dropped the sub-values and the old text, so TakeText only installs the
    // new one.
    TakeText(std::move(t));
}

short KoValue::Set(const KoValue& source) {
    if (&source == this) return 1;
    TextEdit edit(this);
    // Adopt(c) gives this value a hold on each child, and copy.DropSubvalues gives back the copy's
    // hold. Each child ends up held here. Its parent is switched by hand because Adopt keeps a
    // child's first parent.
    KoValue copy(source);   // the source may lie inside this tree
    DropSubvalues();
    ClearScalar();
    nDataType = copy.nDataType;
    data = copy.data;   // the copy's text moves here: the copy keeps ""
    if (copy.nDataType == kValString) copy.data.text = nullptr;
    for (KoValue* c : copy.Slots()) {
        if (!c) continue;
        Adopt(c);
        if (c->Parent() == &copy) c->SetParent(this);   // the copies belong here now
    }
    copy.DropSubvalues();
    nSelector = copy.nSelector;
    // Units are always taken, so a source without units removes them here. Purpose is taken only
    // when the source has one. Bounds, flags, lock status and relations are left alone.
    _set_punstrUnits(copy._get_punstrUnits());
    if (KoString* purpose = copy._get_pstrPurpose()) _set_pstrPurpose(purpose);
    return 1;
}

short KoValue::SetBool(char flag) { return Set(static_cast<short>(flag ? 1 : 0)); }

short KoValue::SetFromString(const char* text, short type, short bForce) {
    TextEdit edit(this);
    // The text is read before the value changes, but for a new type: a text of this value's own
    // (or of one of its sub-values) is kept apart before SetType drops it.
    std::string copy;
    const char* t = text ? text : "";
    if (type != 0) {
        copy = t;
        t = copy.c_str();
        // A failed SetType returns 0 before anything has changed.
        if (!SetType(type)) return 0;
    }
    auto asString = [&]() {
        Set(t);
        return static_cast<short>(1);
    };
    switch (nDataType) {
    case kValUndefined: {
        long l;
        double d;
        // An undefined value tries integer first: "12" becomes long 12, "1.5" double 1.5, and
        // "abc" a string.
        if (LooksNumeric(t) && ParseLong(t, l)) return Set(l);
        if (LooksNumeric(t) && ParseDouble(t, d)) return Set(d);
        return asString();
    }
    case kValCollection:
    case kValString: return asString();
    case kValChar:
        // An empty text stores the character '\0'.
        data.c = t[0];
        return 1;
    case kValShort: {
        long l;
        double d;
        // An integer text must fit a short. "40000" parses as a long but is out of range, and the
        // real-number branch is skipped because ParseLong succeeded. So "40000" sets nothing, or
        // becomes a string when bForce is set.
        if (ParseLong(t, l) && l >= SHRT_MIN && l <= SHRT_MAX) {
            data.s = static_cast<short>(l);
            return 1;
        }
        if (!ParseLong(t, l) && ParseDouble(t, d) && std::isfinite(d) && d >= SHRT_MIN - 1.0 &&
            d <= SHRT_MAX + 1.0 && SaturateLong(d) >= SHRT_MIN && SaturateLong(d) <= SHRT_MAX) {
            data.s = static_cast<short>(SaturateLong(d));
            return 1;
        }
        break;
    }
    case kValLong: {
        long l;
        double d;
        if (ParseLong(t, l)) {
            data.l = l;
            return 1;
        }
        // A real text goes into a long only when it is finite and strictly inside the long range,
        // where the cast is defined.
        if (ParseDouble(t, d) && std::isfinite(d) && d > static_cast<double>(LONG_MIN) &&
            d < static_cast<double>(LONG_MAX)) {
            data.l = static_cast<long>(d);
            return 1;
        }
        break;
    }
    case kValFloat: {
        float f;
        if (ParseFloat(t, f)) {
            data.f = f;
            return 1;
        }
        break;
    }
    case kValDouble: {
        double d;
        if (ParseDouble(t, d)) {
            data.d = d;
            return 1;
        }
        break;
    }
    default: break;
    }
    // Every numeric case whose text was refused breaks out to here.
    if (bForce) return asString();
    return 0;
}

// ---- getting

double KoValue::GetAsDouble(short* pbOk) const {
    short ok = 1;
    double d = 0;
    switch (nDataType) {
    // A char counts as its unsigned code, so chars 128 to 255 read as 128 to 255, not as negative
    // numbers.
    case kValChar: d = static_cast<unsigned char>(data.c); break;
    case kValShort: d = data.s; break;
    case kValLong: d = static_cast<double>(data.l); break;
    case kValFloat: d = data.f; break;
    case kValDouble: d = data.d; break;
    case kValString:
        if (!ParseDouble(TextChars(), d)) {
            d = 0;
            ok = 0;
        }
        break;
    // Undefined values and collections give 0 with ok 0.
    default: ok = 0; break;
    }
    if (pbOk) *pbOk = ok;
    return d;
}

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
        // The integer parse comes first, so a long text beyond double precision stays exact.
        // Otherwise a real text is read, so "2.7" gives 2.
        if (ParseLong(TextChars(), l)) break;
        if (ParseDouble(TextChars(), d)) l = SaturateLong(d);
        else ok = 0;
        break;
    }
    default: ok = 0; break;
    }
    if (pbOk) *pbOk = ok;
    return l;
}

// Saturation leaves pbOk as GetAsLong set it. A long of 70000 gives SHRT_MAX with ok 1.
short KoValue::GetAsShort(short* pbOk) const { return SaturateInt<short>(GetAsLong(pbOk)); }

char KoValue::GetAsChar(short* pbOk) const {
    if (nDataType == kValChar) {
        if (pbOk) *pbOk = 1;
        return data.c;
    }
    // A single non-digit character returns itself: "x" gives 'x'. "7" goes through GetAsLong and
    // gives the number 7, not the character '7'.
    if (nDataType == kValString && TextSize() == 1 && !std::isdigit(static_cast<unsigned char>(TextChars()[0]))) {
        if (pbOk) *pbOk = 1;
        return TextChars()[0];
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

char KoValue::GetAsBool() const {
    if (nDataType == kValString) {
        // The text is trimmed and lowercased, so " TRUE " gives 1. "no" fails the number parse and
        // gives 0, and "2.5" gives 1.
        std::string t = Trim(TextChars());
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (t == "true" || t == "yes") return 1;
        double d;
        return ParseDouble(t.c_str(), d) && d != 0 ? 1 : 0;
    }
    if (IsNumeric()) return GetAsDouble() != 0 ? 1 : 0;
    return 0;
}

const char* KoValue::FetchStringPointer() const { return nDataType == kValString ? TextChars() : ""; }

// ---- units, purpose, bounds

namespace {
// A bound of model data is model data; texts carry no mark.
void MarkAsAttributeOf(const KoValue& owner, KoValue* bound) {
    // SetAttribute picks this overload by the attribute's type. Bounds of model data become model
    // data, while units and purpose strings take no mark.
    if (owner._get_bModelData()) bound->MarkModelData();
}
void MarkAsAttributeOf(const KoValue&, KoString*) {}
} // namespace

template <class T>
void KoValue::SetAttribute(T* Attributes::*field, T* fresh) {
    // Clearing an attribute on a value with no record has nothing to do, and no record is made.
    if (!fresh && !pAttributes) return;
    // The Ref keeps `fresh` from being lost if MakeAttributes throws.
    Ref<T> hold(fresh);
    if (fresh) MarkAsAttributeOf(*this, fresh);
    T*& slot = MakeAttributes().*field;
    // The new object gains its hold before the old one is released. Setting the object the slot
    // already holds therefore never drops it to zero in between.
    if (fresh) fresh->AddRef();
    T* old = slot;
    slot = fresh;
    if (old) old->Release();
}

void KoValue::_set_punstrUnits(KoString* units) { SetAttribute(&Attributes::units, units); }

const char* KoValue::_get_szUnits() const {
    KoString* units = _get_punstrUnits();
    return units ? units->GetBuffer() : "";
}

short KoValue::AssignUnits(const char* text, short bKeepExisting, short bSubvalues) {
    if (!(bKeepExisting && _get_punstrUnits())) {
        if (!text || !*text) {
            _set_punstrUnits(nullptr);
        } else {
            KoString* u = new KoString(text);
            KORVANE_FAIL_IF_NIL(kSource, u);
            _set_punstrUnits(u);
        }
    }
    if (bSubvalues) {
        // The children are gathered into Refs first, skipping emptied (null) slots. They stay
        // alive during the recursion, and the loop runs over this snapshot, not over the live
        // slots.
        std::vector<Ref<KoValue>> subs;
        for (KoValue* c : Slots())
            if (c) subs.emplace_back(c);
        for (auto& c : subs) c->AssignUnits(text, bKeepExisting, bSubvalues);
    }
    return 1;
}

void KoValue::_set_pstrPurpose(KoString* purpose) { SetAttribute(&Attributes::purpose, purpose); }

const char* KoValue::_get_szPurpose() const {
    KoString* purpose = _get_pstrPurpose();
    return purpose ? purpose->GetBuffer() : "";
}

// Unlike AssignUnits, an empty text sets an empty purpose; only null removes it.
void KoValue::SetPurpose(const char* text) {
    if (!text) {
        _set_pstrPurpose(nullptr);
        return;
    }
    KoString* p = new KoString(text);
    KORVANE_FAIL_IF_NIL(kSource, p);
    _set_pstrPurpose(p);
}

void KoValue::_set_pvalLowerBound(KoValue* bound) { SetAttribute(&Attributes::lower, bound); }

void KoValue::_set_pvalUpperBound(KoValue* bound) { SetAttribute(&Attributes::upper, bound); }

// ---- selector

short KoValue::_set_nSelector(short selector, short bPromote) {
    // PromoteToCollection stores the selector too. The next line stores it in every other case.
    // Neither checks it against the number of sub-values.
    if (bPromote && nDataType != kValCollection) PromoteToCollection(0, selector);
    nSelector = selector;
    return 1;
}

KoValue* KoValue::GetSelection() {
    // The range check lives here because the setter does not make one.
    if (nDataType == kValCollection && nSelector >= 0 && nSelector < GetSubvalueCount())
        return GetSubvalueByIndex(nSelector);
    return this;
}

// ---- place in the tree

long KoValue::GetPosition() const {
    const KoValue* parent = Parent();
    return parent ? parent->IndexOf(this) : -1;
}

long KoValue::GetDepth() const {
    long d = 0;
    for (const KoValue* p = Parent(); p; p = p->Parent()) ++d;
    return d;
}

KoValue* KoValue::GetRootValue() {
    KoValue* v = this;
    while (KoValue* p = v->Parent()) v = p;
    return v;
}

std::string KoValue::GetPath() const {
    std::vector<const KoValue*> chain;
    // The chain is gathered leaf first, then reversed so the root comes first.
    for (const KoValue* v = this; v; v = v->Parent()) chain.push_back(v);
    std::reverse(chain.begin(), chain.end());
    std::string out;
    // A root without a name adds nothing, so the path starts with "." or "[".
    if (chain.front()->HasName()) EdgeSpec::AppendNameText(out, chain.front()->_get_szName());
    for (std::size_t i = 1; i < chain.size(); ++i) {
        const KoValue* parent = chain[i - 1];
        const KoValue* v = chain[i];
        // A name step is used only when a lookup by that name leads back to this child. A second
        // sub-value named "x" is written by position, for example "case[1]", because "case.x"
        // would find the first one.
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

Navigable* KoValue::_get_pnvgContext() const {
    // The nearest context up the parent chain wins.
    for (const KoValue* v = this; v; v = v->Parent())
        if (v->pAttributes && v->pAttributes->context) return v->pAttributes->context;
    return nullptr;
}

void KoValue::_set_pnvgContext(Navigable* context) {
    // Setting null on a value with no record makes no record.
    if (context || pAttributes) MakeAttributes().context = context;
}

// ---- model data

void KoValue::MarkModelData() {
    // An explicit stack replaces recursion, so a deep tree cannot exhaust the call stack. The
    // bModelData test stops values already marked, or held more than once, from being visited
    // again.
    std::vector<KoValue*> stack{this};
    while (!stack.empty()) {
        KoValue* v = stack.back();
        stack.pop_back();
        if (v->bModelData) continue;   // marked with everything below it
        v->bModelData = 1;
        for (KoValue* c : v->Slots())
            if (c) stack.push_back(c);
        if (KoValue* lower = v->_get_pvalLowerBound()) stack.push_back(lower);
        if (KoValue* upper = v->_get_pvalUpperBound()) stack.push_back(upper);
    }
}

// ---- plain scalars

bool KoValue::IsPlainScalar() const noexcept {
    // Any of these rule the value out: being a collection or held anywhere (pFirstHolder), an open
    // text edit, or a list with slots or walks. All three bounds are covered by the attribute
    // checks below.
    if (nDataType == kValCollection || nSelector != -1 || bRelationEncoder || bCannotAssumeUndefined || bModelData ||
        nTextEdits || pFirstHolder || (pList && (!pList->slots.empty() || pList->pWalks)))
        return false;
    // A record can exist with all of its fields empty, so each field is checked in turn.
    if (!pAttributes) return true;
    const Attributes& a = *pAttributes;
    return !a.units && !a.purpose && !a.lower && !a.upper && !a.context && a.moreHoldings.empty() &&
           a.relations.empty() && !a.bParentApart && !a.parent && a.nRelationCode == 0 &&
           a.strRelationSupplemental.empty();
}

bool KoValue::AsPlain(Plain& out, short& lock) const noexcept {
    if (!IsPlainScalar()) return false;
    // The result is built locally and copied out only on success; `out` is untouched when false is
    // returned.
    Plain plain;
    plain.type = nDataType;
    switch (nDataType) {
    case kValChar: plain.n.c = data.c; break;
    case kValShort: plain.n.s = data.s; break;
    case kValLong: plain.n.l = data.l; break;
    case kValFloat: plain.n.f = data.f; break;
    case kValDouble: plain.n.d = data.d; break;
    // The view points into this value's characters and is valid until the value changes.
    case kValString: plain.text = TextView(); break;
    default: break;
    }
    out = plain;
    lock = nLockStatus;
    return true;
}

std::string_view KoValue::TextView() const noexcept {
    return nDataType == kValString ? std::string_view(TextChars(), TextSize()) : std::string_view();
}

// ---- side records

const KoValue::SlotList KoValue::kNoSlots;

KoValue::List::List() = default;
KoValue::List::~List() = default;

KoValue::List& KoValue::MakeList() {
    // The list is made on first use, so values that never hold sub-values pay only a null pointer
    // for it.
    if (!pList) {
        pList = std::make_unique<List>();
    }
    return *pList;
}

KoValue::Attributes& KoValue::MakeAttributes() {
    if (!pAttributes) pAttributes = std::make_unique<Attributes>();
    return *pAttributes;
}

} // namespace korvane
