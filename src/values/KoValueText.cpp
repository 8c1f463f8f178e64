// KoValue: text and display forms, comparing, arithmetic.
#include "values/internal/KoValueInternal.h"

#include <algorithm>

namespace korvane {

using namespace value_detail;

// ---- text form

void KoValue::GetAsString(std::string& out, short) const {
    // The format argument is not read here, so every type has one text form. A char value of zero
    // gives an empty text rather than a text holding one zero byte. Undefined and collection
    // values give an empty text.
    switch (nDataType) {
    case kValChar: out = data.c ? std::string(1, data.c) : std::string(); break;
    case kValShort: out = std::to_string(data.s); break;
    case kValLong: out = std::to_string(data.l); break;
    case kValFloat: out = FormatFloat(data.f); break;
    case kValDouble: out = FormatDouble(data.d); break;
    // Copies TextSize() bytes, so a string that holds zero characters keeps all of them in the
    // result.
    case kValString: out.assign(TextChars(), TextSize()); break;
    default: out.clear(); break;
    }
}

std::string KoValue::GetAsString(short format) const {
    std::string s;
    GetAsString(s, format);
    return s;
}

void KoValue::GetAsString(KoString& out, short format) const { GetAsString(out.str(), format); }

short KoValue::GetAsString(char* buffer, short format) const {
    if (!buffer) return 0;
    std::string s = GetAsString(format);
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return 1;
}

// Writes at most size - 1 bytes and then a closing zero. Returns 1 only when the whole text
// fitted, and 0 when it was cut or the buffer is null or has no room. Example: the text "12345"
// with size 4 writes "123" and returns 0.
short KoValue::GetAsString(char* buffer, short format, std::size_t size) const {
    if (!buffer || size == 0) return 0;
    std::string s = GetAsString(format);
    std::size_t n = std::min(s.size(), size - 1);
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    return n == s.size() ? 1 : 0;
}

// The full text is built just to measure it, so a number's length is its formatted length.
std::size_t KoValue::GetTextLength() const { return GetAsString().size(); }

namespace {

// The limit is checked before each value and before each sub-value, not per character. So out can
// pass it by one scalar's text, its units or a closing brace, and callers cut the result
// afterwards.
void AppendDisplay(const KoValue& v, std::string& out, std::size_t limit) {
    if (out.size() > limit) return;
    if (v.IsCollection()) {
        out += '{';
        for (long i = 0; i < v.GetSubvalueCount() && out.size() <= limit; ++i) {
            const KoValue* c = v.GetSubvalueByIndex(i);
            if (i) out += ", ";
            // Only named entries show "name=", so a collection with one named entry a holding 1
            // and one unnamed entry holding 2 displays as {a=1, 2}.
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
    // Units follow after one space only when they are present and not empty, as in "3.5 mm".
    if (v._get_punstrUnits() && !v._get_punstrUnits()->IsEmpty()) {
        out += ' ';
        out += v._get_szUnits();
    }
}

} // namespace

std::string KoValue::GetDisplayString() const {
    std::string s;
    // A limit of max - 1 is in effect never passed, so the whole tree is rendered.
    AppendDisplay(*this, s, std::numeric_limits<std::size_t>::max() - 1);
    return s;
}

short KoValue::GetDisplayString(char* buffer, const char*) const {
    if (!buffer) return 0;
    std::string s;
    // The tree is walked only until the text passes kValDisplayWidth, then cut to that many
    // characters plus a closing zero, so the buffer needs kValDisplayWidth + 1 bytes. Returns 0
    // when the text was cut. The second argument is not read.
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
    // Undefined and collection values have no order with anything, so IsGreaterThan and IsLessThan
    // give 0 for them.
    short ta = a._get_nDataType(), tb = b._get_nDataType();
    if (ta == kValUndefined || tb == kValUndefined || ta == kValCollection || tb == kValCollection) return false;
    bool na = a.IsNumeric(), nb = b.IsNumeric();
    // Two strings compare by strcmp, so bytes after a string's first zero character are not seen.
    if (ta == kValString && tb == kValString) {
        int r = std::strcmp(a.FetchStringPointer(), b.FetchStringPointer());
        cmp = r < 0 ? -1 : (r > 0 ? 1 : 0);
        return true;
    }
    // A non-numeric side counts as a number only when GetAsDouble reports that it converted. A
    // numeric side is taken as convertible without asking.
    short oka = 1, okb = 1;
    if (!na) a.GetAsDouble(&oka);
    if (!nb) b.GetAsDouble(&okb);
    if (oka && okb) {
        // Two integer types compare as long, which keeps exact values that a double would round
        // above 2^53.
        if (IsIntegerType(ta) && IsIntegerType(tb)) {
            long x = a.GetAsLong(), y = b.GetAsLong();
            cmp = x < y ? -1 : (x > y ? 1 : 0);
            return true;
        }
        double x = a.GetAsDouble(), y = b.GetAsDouble();
        // A NaN on either side leaves the pair unordered, so all three comparisons return 0.
        if (std::isnan(x) || std::isnan(y)) return false;
        cmp = x < y ? -1 : (x > y ? 1 : 0);
        return true;
    }
    // When either side does not read as a number, both compare as text. For example, 10 against
    // "abc" compares "10" with "abc".
    int r = std::strcmp(a.GetAsString().c_str(), b.GetAsString().c_str());
    cmp = r < 0 ? -1 : (r > 0 ? 1 : 0);
    return true;
}

} // namespace

short KoValue::IsEquivalentTo(const KoValue& o) const {
    if (this == &o) return 1;
    if (nDataType == kValUndefined || o.nDataType == kValUndefined)
        return nDataType == o.nDataType ? 1 : 0;
    // Collections are equal only to collections with the same count whose entries, in list order,
    // have the same names and equivalent values. Settle compacts both lists so slot numbers line
    // up with positions.
    if (nDataType == kValCollection || o.nDataType == kValCollection) {
        if (nDataType != o.nDataType || GetSubvalueCount() != o.GetSubvalueCount()) return 0;
        Settle();
        o.Settle();
        const SlotList& mine = Slots();
        const SlotList& theirs = o.Slots();
        for (std::size_t i = 0; i < mine.size(); ++i) {
            if (mine[i]->_get_strName() != theirs[i]->_get_strName()) return 0;
            if (!mine[i]->IsEquivalentTo(*theirs[i])) return 0;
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

short KoValue::Match(const char* text) const {
    if (!text) return 0;
    // Strings and chars match only the exact text, with no numeric reading, so the text "1.0" does
    // not match a string holding "1".
    if (nDataType == kValString || nDataType == kValChar) return GetAsString() == text ? 1 : 0;
    if (IsNumeric()) {
        long l;
        // An integer value first tries the text as a long. Failing that, the text goes through
        // double, so "3.0" matches the integer 3.
        if (IsIntegerType(nDataType) && ParseLong(text, l)) return GetAsLong() == l ? 1 : 0;
        double d;
        if (ParseDouble(text, d)) return Match(d);
    }
    return 0;
}

short KoValue::Match(long n) const {
    if (IsIntegerType(nDataType)) return GetAsLong() == n ? 1 : 0;
    // A string that parses as a long matches as an integer. Any other string falls back to the
    // double comparison, which rests on the string's GetAsDouble.
    if (nDataType == kValString) {
        long l;
        if (ParseLong(TextChars(), l)) return l == n ? 1 : 0;
    }
    return Match(static_cast<double>(n));
}

short KoValue::Match(double x) const {
    // A float compares against x narrowed to float, so 0.1f matches 0.1 although the two doubles
    // differ.
    if (nDataType == kValFloat) return data.f == static_cast<float>(x) ? 1 : 0;
    short ok = 0;
    double d = GetAsDouble(&ok);
    // Values that do not convert never match, and neither do collections.
    if (!ok || nDataType == kValCollection) return 0;
    return d == x ? 1 : 0;
}

// ---- arithmetic

KoValue& KoValue::operator+=(const KoValue& o) {
    // Adding a collection adds each of its sub-values in turn. They are first taken into a vector
    // of Refs, so the loop does not walk o's list while values change.
    if (o.nDataType == kValCollection) {
        std::vector<Ref<KoValue>> subs;
        for (KoValue* c : o.Slots())
            if (c) subs.emplace_back(c);
        for (auto& c : subs) *this += *c;
        return *this;
    }
    TextEdit edit(this);
    // Adding an undefined value changes nothing, and a collection ignores any scalar added to it.
    if (o.nDataType == kValUndefined || nDataType == kValCollection) return *this;
    // An undefined value takes the other scalar as it is: undefined += 2.5f gives a float 2.5.
    if (nDataType == kValUndefined) {
        CopyScalar(o);
        return *this;
    }
    // A string appends the other value's text form, so "ab" += 12 gives "ab12". The text is copied
    // first because o may be this value.
    if (nDataType == kValString) {
        const std::string more = o.GetAsString();   // `o` may be this value
        if (more.empty()) return *this;
        TakeText(MakeText(TextChars(), TextSize(), more.data(), more.size()));
        return *this;
    }
    // This is a number.
    short otherType = o.nDataType;
    long ol = 0;
    double od = 0;
    // A string added to a number counts only when it parses, as a long first and then as a double.
    // "7" adds as a long, "7.5" as a double, and "x" leaves the value unchanged.
    if (otherType == kValString) {
        if (ParseLong(o.TextChars(), ol)) {
            otherType = kValLong;
            od = static_cast<double>(ol);
        } else if (ParseDouble(o.TextChars(), od)) {
            otherType = kValDouble;
        } else {
            return *this;
        }
    } else {
        ol = o.GetAsLong();
        od = o.GetAsDouble();
    }
    // The result takes whichever of the two types has the higher TypeRank.
    short result = TypeRank(otherType) > TypeRank(nDataType) ? otherType : nDataType;
    if (IsIntegerType(result)) {
        long sum;
        // On a long overflow the sum pins at LONG_MAX or LONG_MIN, chosen by the sign of the added
        // value. SaturateInt then narrows the long for a char or short result.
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
        // A float result is narrowed through SaturateFloat. A double takes the sum as it is.
        if (result == kValFloat) data.f = SaturateFloat(sum);
        else data.d = sum;
    }
    return *this;
}

} // namespace korvane
