/*
 * Implements what a token can do once scanned or set: compare itself with text or numbers, convert
 * its value to another type, and take a new value. A token keeps a type tag, an integer nValue, a
 * real dValue and its text strText. Each Fetch reader works from whichever of these the type
 * selects; string tokens are parsed with ParseNumber. Results are clamped to the target range, and
 * *pbOk is set to 0 when a value was clamped, truncated or unreadable. SetValue and
 * SetScannedNumber reset every value field, so a reused token carries nothing over from its last
 * use.
 */
#include <korvane/Token.h>

#include "text/internal/NumberText.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace korvane {

namespace {

// Compares the whole text; folding maps only ASCII A-Z, so other bytes must match exactly. With
// bIgnoreCase, "Class" equals "class", but "Class" never equals "clas".
bool EqualText(const std::string& a, const char* b, short bIgnoreCase) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    if (!bIgnoreCase) return std::memcmp(a.data(), b, n) == 0;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Reads the whole of [first, last) as a number, in the scanner's number syntax or the C one.
// Integers go to `integer` (isInteger true) when they fit a long; everything else to `real`.
bool ParseNumber(const char* first, const char* last, bool& isInteger, long& integer, double& real) {
    while (first < last && IsBlank(*first)) ++first;
    while (last > first && IsBlank(last[-1])) --last;
    // Text that is empty or all white space is not a number.
    if (first == last) return false;
    const char* p = first;
    // "+12" reads as 12; a lone "+" fails on the next line.
    if (*p == '+') ++p;  // from_chars takes no '+'
    if (p == last) return false;
    bool plainInteger = true;
    for (const char* q = (*p == '-' ? p + 1 : p); q < last; ++q)
        if (*q < '0' || *q > '9') { plainInteger = false; break; }
    // The second test rejects a lone "-". For "-42", from_chars gives the integer -42. For
    // "99999999999999999999", from_chars reports overflow, so the text falls through to the double
    // reading below.
    if (plainInteger && (*p != '-' || p + 1 < last)) {
        auto r = std::from_chars(p, last, integer);
        if (r.ec == std::errc() && r.ptr == last) {
            isInteger = true;
            return true;
        }
    }
    isInteger = false;
    // A leading '.' (".5", "-.5") is not taken by from_chars: give it a zero.
    std::string fixed;
    const char* s = p;
    const char* e = last;
    const char* digits = (*p == '-') ? p + 1 : p;
    // Rewrites ".5" as "0.5" and "-.5" as "-0.5" into a local copy, and s and e are moved to that
    // copy.
    if (digits < last && *digits == '.') {
        fixed.assign(p, digits);
        fixed += '0';
        fixed.append(digits, last);
        s = fixed.data();
        e = fixed.data() + fixed.size();
    }
    double v = 0.0;
    auto r = std::from_chars(s, e, v);
    // Trailing characters such as those in "1.5x" make the whole text no number.
    if (r.ptr != e) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero, with the sign.
        bool negative = *s == '-';
        const char* ex = s;
        while (ex < e && *ex != 'e' && *ex != 'E') ++ex;
        // The sign of the exponent decides the result: "1e400" gives infinity, "-1e400" gives
        // minus infinity, and "1e-400" gives 0.
        bool tiny = ex < e && ex + 1 < e && ex[1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (negative) v = -v;
    } else if (r.ec != std::errc()) {
        return false;
    }
    real = v;
    return true;
}

// Clamps to T's range and clears *pbOk when it clamps. For short, 40000 gives 32767 with *pbOk 0,
// and 12 gives 12 with *pbOk 1.
template <class T>
T SaturateFromLong(long v, short* pbOk) {
    if (v < static_cast<long>(std::numeric_limits<T>::min())) {
        if (pbOk) *pbOk = 0;
        return std::numeric_limits<T>::min();
    }
    if (v > static_cast<long>(std::numeric_limits<T>::max())) {
        if (pbOk) *pbOk = 0;
        return std::numeric_limits<T>::max();
    }
    if (pbOk) *pbOk = 1;
    return static_cast<T>(v);
}

template <class T>
T SaturateFromDouble(double d, short* pbOk) {
    if (std::isnan(d)) {
        if (pbOk) *pbOk = 0;
        return 0;
    }
    // Truncates toward zero, so for short 2.7 gives 2 with *pbOk 0 (see the check below). NaN
    // gives 0 with *pbOk 0.
    double t = std::trunc(d);
    // The bounds as doubles; max of long rounds up to 2^63, so compare with >=.
    if (t < static_cast<double>(std::numeric_limits<T>::min())) {
        if (pbOk) *pbOk = 0;
        return std::numeric_limits<T>::min();
    }
    // For long, the max rounds up to 2^63 as a double, which does not fit, so any t reaching it
    // clamps. For narrower types the max is exact as a double and may be returned as is.
    if (t >= static_cast<double>(std::numeric_limits<T>::max()) &&
        !(t == static_cast<double>(std::numeric_limits<T>::max()) && sizeof(T) < sizeof(long))) {
        if (pbOk) *pbOk = 0;
        return std::numeric_limits<T>::max();
    }
    // *pbOk stays 1 only when the value had no fraction.
    if (pbOk) *pbOk = (t == d) ? 1 : 0;
    return static_cast<T>(t);
}

template <class F>
std::string ShortestText(F x) {
    char buf[kNumberTextSize];
    return std::string(buf, RoundTripChars(buf, x));
}

// Writes at most nSize-1 bytes and always adds a terminating zero. It returns 1 only when the
// whole text fit: "hello" into 4 bytes gives "hel" and returns 0. A null buffer or zero size
// writes nothing and returns 0.
short CopyOut(const std::string& text, char* buffer, std::size_t nSize) {
    if (!buffer || nSize == 0) return 0;
    std::size_t n = text.size() < nSize - 1 ? text.size() : nSize - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n == text.size() ? 1 : 0;
}

struct KeywordId {
    long id;
    const char* text;
};
// The ids MatchToken knows; any id not listed matches nothing.
const KeywordId kKeywordIds[] = {
    {kTokIdClass, "class"},
};

} // namespace

Token::Token() = default;

Token::Token(const char* text, int line) : nDataType(kTokString), nLine(line), strText(text ? text : "") {}

Token::Token(const std::string& text, int line) : nDataType(kTokString), nLine(line), strText(text) {}

Token::~Token() = default;

short Token::Match(const char* text, short bIgnoreCase) const {
    // String literal tokens never match by text here; MatchText compares them too.
    if (!text || bStringLiteral) return 0;
    return EqualText(strText, text, bIgnoreCase) ? 1 : 0;
}

short Token::Match(char c, short bIgnoreCase) const {
    // Only a one-character token that is not a string literal can match a character.
    if (bStringLiteral || strText.size() != 1) return 0;
    char s[2] = {c, '\0'};
    return EqualText(strText, s, bIgnoreCase) ? 1 : 0;
}

short Token::Match(long n) const {
    // Integer types compare exactly and real types compare as doubles. String tokens give 0 even
    // when their text is a number.
    switch (nDataType) {
    case kTokChar:
    case kTokShort:
    case kTokLong: return nValue == n ? 1 : 0;
    case kTokFloat:
    case kTokDouble: return Real() == static_cast<double>(n) ? 1 : 0;
    default: return 0;
    }
}

short Token::Match(float x) const {
    switch (nDataType) {
    case kTokChar:
    case kTokShort:
    // A large long may round when converted to float, so it can equal a nearby float.
    case kTokLong: return static_cast<float>(nValue) == x ? 1 : 0;
    case kTokFloat:
    case kTokDouble: return static_cast<float>(Real()) == x ? 1 : 0;
    default: return 0;
    }
}

short Token::Match(double x) const {
    switch (nDataType) {
    case kTokChar:
    case kTokShort:
    case kTokLong: return static_cast<double>(nValue) == x ? 1 : 0;
    case kTokFloat:
    case kTokDouble: return Real() == x ? 1 : 0;
    default: return 0;
    }
}

short Token::MatchText(const char* text, short bIgnoreCase) const {
    if (!text) return 0;
    return EqualText(strText, text, bIgnoreCase) ? 1 : 0;
}

short Token::MatchToken(long id) const {
    for (const KeywordId& k : kKeywordIds)
        if (k.id == id) return Match(k.text);
    return 0;
}

char Token::FetchChar(short* pbOk) const {
    // The text is tried as a number first, so "7" gives the value 7, not the character '7'. A
    // one-character text that is not a number, such as "x", gives its byte.
    if (nDataType == kTokString) {
        bool isInteger = false;
        long n = 0;
        double d = 0.0;
        const char* b = strText.data();
        if (ParseNumber(b, b + strText.size(), isInteger, n, d))
            return isInteger ? SaturateFromLong<char>(n, pbOk) : SaturateFromDouble<char>(d, pbOk);
        if (strText.size() == 1) {
            if (pbOk) *pbOk = 1;
            return strText[0];
        }
        if (pbOk) *pbOk = 0;
        return 0;
    }
    if (nDataType == kTokFloat || nDataType == kTokDouble) return SaturateFromDouble<char>(Real(), pbOk);
    if (nDataType == kTokUndefined) {
        if (pbOk) *pbOk = 0;
        return 0;
    }
    return SaturateFromLong<char>(nValue, pbOk);
}

namespace {
// Shared by the integer readers: the token's value as a long or a double.
template <class T>
T FetchInteger(short type, long nValue, double dValue, const std::string& text, short* pbOk) {
    switch (type) {
    case kTokChar:
    case kTokShort:
    case kTokLong: return SaturateFromLong<T>(nValue, pbOk);
    case kTokFloat:
    case kTokDouble: return SaturateFromDouble<T>(dValue, pbOk);
    case kTokString: {
        bool isInteger = false;
        long n = 0;
        double d = 0.0;
        if (ParseNumber(text.data(), text.data() + text.size(), isInteger, n, d))
            return isInteger ? SaturateFromLong<T>(n, pbOk) : SaturateFromDouble<T>(d, pbOk);
        break;
    }
    default: break;
    }
    if (pbOk) *pbOk = 0;
    return 0;
}

// For numeric types this always succeeds; only unreadable text or an undefined type clears *pbOk.
double FetchReal(short type, long nValue, double dValue, const std::string& text, short* pbOk) {
    switch (type) {
    case kTokChar:
    case kTokShort:
    case kTokLong:
        if (pbOk) *pbOk = 1;
        return static_cast<double>(nValue);
    case kTokFloat:
    case kTokDouble:
        if (pbOk) *pbOk = 1;
        return dValue;
    case kTokString: {
        bool isInteger = false;
        long n = 0;
        double d = 0.0;
        if (ParseNumber(text.data(), text.data() + text.size(), isInteger, n, d)) {
            if (pbOk) *pbOk = 1;
            return isInteger ? static_cast<double>(n) : d;
        }
        break;
    }
    default: break;
    }
    if (pbOk) *pbOk = 0;
    return 0.0;
}
} // namespace

short Token::FetchShort(short* pbOk) const { return FetchInteger<short>(nDataType, nValue, Real(), strText, pbOk); }

long Token::FetchLong(short* pbOk) const { return FetchInteger<long>(nDataType, nValue, Real(), strText, pbOk); }

float Token::FetchFloat(short* pbOk) const {
    double d = FetchReal(nDataType, nValue, Real(), strText, pbOk);
    // Finite values beyond float's range become plus or minus infinity with *pbOk 0. Infinite
    // values pass through with the *pbOk that FetchReal set.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
        if (pbOk) *pbOk = 0;  // too large for a float: infinity
        return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(d);
}

double Token::FetchDouble(short* pbOk) const { return FetchReal(nDataType, nValue, Real(), strText, pbOk); }

// The unnamed short argument is not used by either overload.
short Token::FetchAsString(char* buffer, short, std::size_t nSize) const { return CopyOut(strText, buffer, nSize); }

void Token::FetchAsString(std::string& out, short) const { out = strText; }

short Token::FetchStringLiteral(char* buffer, std::size_t nSize) const { return CopyOut(strText, buffer, nSize); }

void Token::FetchStringLiteral(std::string& out) const { out = strText; }

void Token::SetValue(char c) {
    bRealPending = 0;
    nDataType = kTokChar;
    bStringLiteral = 0;
    nValue = c;
    dValue = 0.0;
    // The character 0 gives empty text, while nValue stays 0.
    strText.assign(c ? 1 : 0, c);
}

void Token::SetValue(short n) {
    bRealPending = 0;
    nDataType = kTokShort;
    bStringLiteral = 0;
    nValue = n;
    dValue = 0.0;
    strText = std::to_string(n);
}

void Token::SetValue(int n) { SetValue(static_cast<long>(n)); }

void Token::SetValue(long n) {
    bRealPending = 0;
    nDataType = kTokLong;
    bStringLiteral = 0;
    nValue = n;
    dValue = 0.0;
    strText = std::to_string(n);
}

void Token::SetValue(float x) {
    bRealPending = 0;
    nDataType = kTokFloat;
    bStringLiteral = 0;
    nValue = 0;
    dValue = x;
    strText = ShortestText(x);
}

void Token::SetValue(double x) {
    bRealPending = 0;
    nDataType = kTokDouble;
    bStringLiteral = 0;
    nValue = 0;
    dValue = x;
    strText = ShortestText(x);
}

void Token::SetValue(const char* text) {
    bRealPending = 0;
    nDataType = kTokString;
    bStringLiteral = 0;
    nValue = 0;
    dValue = 0.0;
    strText = text ? text : "";
}

void Token::SetValue(const std::string& text) {
    // Goes through the const char* overload so the reset of every field is done in one place, then
    // sets the text.
    SetValue(static_cast<const char*>(nullptr));
    strText = text;
}

// Classifies the text already scanned into the token. "123" becomes a long at once. "1.5", a lone
// "-", or an integer overflowing long, such as "99999999999999999999", becomes a double marked
// pending, to be read later.
void Token::SetScannedNumber() {
    bStringLiteral = 0;
    nValue = 0;
    dValue = 0.0;
    bRealPending = 0;
    // An integer that fits a long is read now; anything else is a real, read when asked for.
    const char* b = strText.data();
    const char* e = b + strText.size();
    const char* digits = (b < e && *b == '-') ? b + 1 : b;
    bool plainInteger = digits < e;
    for (const char* q = digits; q < e && plainInteger; ++q) plainInteger = *q >= '0' && *q <= '9';
    if (plainInteger) {
        long n = 0;
        auto r = std::from_chars(b, e, n);
        if (r.ec == std::errc() && r.ptr == e) {
            nDataType = kTokLong;
            nValue = n;
            return;
        }
    }
    nDataType = kTokDouble;
    bRealPending = 1;
}

// Being const, this changes dValue and bRealPending, which the shown code requires to be mutable.
// If the text does not parse, dValue keeps its earlier value, which SetScannedNumber set to 0. The
// pending flag is cleared either way, so the text is parsed at most once.
void Token::ReadPendingReal() const {
    bool isInteger = false;
    long n = 0;
    double d = 0.0;
    // The scanner's number syntax always reads (too large or too small gives infinity or 0).
    if (ParseNumber(strText.data(), strText.data() + strText.size(), isInteger, n, d))
        dValue = isInteger ? static_cast<double>(n) : d;
    bRealPending = 0;
}

// Case-sensitive lookup: "int" maps to kTokShort, while unknown names or null give kTokUndefined.
short Token::MapStringToType(const char* name) {
    if (!name) return kTokUndefined;
    struct Entry {
        const char* name;
        short type;
    };
    static const Entry entries[] = {
        {"char", kTokChar},    {"short", kTokShort},   {"int", kTokShort},     {"long", kTokLong},
        {"float", kTokFloat},  {"double", kTokDouble}, {"string", kTokString},
    };
    for (const Entry& e : entries)
        if (std::strcmp(name, e.name) == 0) return e.type;
    return kTokUndefined;
}

} // namespace korvane
