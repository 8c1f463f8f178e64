#include "text/internal/NumberText.h"


#include <charconv>
#include <cmath>
#include <cstring>

namespace korvane {

namespace {

// A number in scientific form: sign, significant digits (no point) and decimal exponent.
struct Scientific {
    bool negative = false;
    char digits[32];
    int count = 0;
    int exponent = 0;
};

// Splits a text written by to_chars in scientific form ("-1.25e-07").
void Split(const char* first, const char* last, Scientific& out) {
    const char* p = first;
    out.negative = *p == '-';
    if (out.negative) ++p;
    out.count = 0;
    for (; p < last && *p != 'e'; ++p)
        if (*p != '.' && out.count < static_cast<int>(sizeof out.digits)) out.digits[out.count++] = *p;
    out.exponent = 0;
    if (p < last) std::from_chars(p + 1 + (p[1] == '+'), last, out.exponent);
}

// The fewest significant digits that read back to x, rounded to nearest as printf rounds them.
// The shortest text of to_chars has the fewest digits; among the texts of that many digits it
// takes the one nearest to x, which is the correctly rounded one unless the rounding interval
// is lopsided (x a power of two) and the correctly rounded text falls outside it, or x lies
// halfway between two such texts (possible only with 15 digits or more). In those cases the
// correctly rounded texts are tried from that many digits on until one reads back.
template <class T>
void FewestDigits(T x, Scientific& out) {
    char text[kNumberTextSize];
    auto shortest = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
    Split(text, shortest.ptr, out);
    int exponent2 = 0;
    if (x == 0) return;
    if (out.count < 15 && std::frexp(std::fabs(x), &exponent2) != static_cast<T>(0.5)) return;
    for (int digits = out.count;; ++digits) {
        auto rounded = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, digits - 1);
        T back{};
        auto read = std::from_chars(text, rounded.ptr, back);
        if (read.ec == std::errc() && back == x) {
            Split(text, rounded.ptr, out);
            return;
        }
    }
}

char* PutExponent(char* p, int exponent) {
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    if (magnitude < 10) *p++ = '0';
    return std::to_chars(p, p + 8, magnitude).ptr;
}

template <class T>
char* FormatShortest(char* buffer, T x) {
    char* p = buffer;
    if (std::isnan(x)) {
        *p = '\0';
        return p;
    }
    if (std::isinf(x)) {
        if (x < 0) *p++ = '-';
        std::memcpy(p, "inf", 4);
        return p + 3;
    }
    Scientific s;
    FewestDigits(x, s);
    const int n = s.count;
    const int e = s.exponent;
    if (s.negative) *p++ = '-';
    if (e >= -4 && e < n) {
        // Plain decimals: every digit is significant, so "%g" and "%f" agree.
        if (e < 0) {
            *p++ = '0';
            *p++ = '.';
            for (int i = -1; i > e; --i) *p++ = '0';
            std::memcpy(p, s.digits, static_cast<std::size_t>(n));
            p += n;
        } else {
            std::memcpy(p, s.digits, static_cast<std::size_t>(e + 1));
            p += e + 1;
            if (n > e + 1) {
                *p++ = '.';
                std::memcpy(p, s.digits + e + 1, static_cast<std::size_t>(n - e - 1));
                p += n - e - 1;
            }
        }
        *p = '\0';
        return p;
    }
    // The exponent form; a large whole number may be shorter in plain decimals (its exact
    // digits, as "%.0f" writes them). Small numbers never are: "0.0000" and the digits take
    // more room than the exponent.
    const int exponentLength = (e <= -100 || e >= 100) ? 5 : 4;
    const int scientificLength = n + (n > 1 ? 1 : 0) + exponentLength;
    if (e >= n && e < 40 && e + 1 < scientificLength) {
        auto whole = std::to_chars(p, buffer + kNumberTextSize - 1, std::fabs(x), std::chars_format::fixed, 0);
        *whole.ptr = '\0';
        return whole.ptr;
    }
    *p++ = s.digits[0];
    if (n > 1) {
        *p++ = '.';
        std::memcpy(p, s.digits + 1, static_cast<std::size_t>(n - 1));
        p += n - 1;
    }
    p = PutExponent(p, e);
    *p = '\0';
    return p;
}

template <class T>
std::string FixedOrRoundTrip(T x) {
    // Six decimals of the largest double take 317 characters.
    char buf[400];
    auto fixed = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 6);
    T back{};
    auto read = std::from_chars(buf, fixed.ptr, back);
    bool same = read.ec == std::errc() && read.ptr == fixed.ptr && (back == x || (std::isnan(back) && std::isnan(x)));
    if (same) return std::string(buf, fixed.ptr);
    return std::string(buf, RoundTripChars(buf, x));
}

} // namespace

char* FormatShortestNumber(char* buffer, double x) { return FormatShortest(buffer, x); }
char* FormatShortestNumber(char* buffer, float x) { return FormatShortest(buffer, x); }

std::string ShortestNumberText(double x) {
    char buffer[kNumberTextSize];
    return std::string(buffer, FormatShortestNumber(buffer, x));
}

std::string ShortestNumberText(float x) {
    char buffer[kNumberTextSize];
    return std::string(buffer, FormatShortestNumber(buffer, x));
}

char* RoundTripChars(char* buffer, double x) { return std::to_chars(buffer, buffer + kNumberTextSize, x).ptr; }
char* RoundTripChars(char* buffer, float x) { return std::to_chars(buffer, buffer + kNumberTextSize, x).ptr; }

std::string FixedOrRoundTripText(double x) { return FixedOrRoundTrip(x); }
std::string FixedOrRoundTripText(float x) { return FixedOrRoundTrip(x); }

bool ReadDouble(const char* text, double& out) { return number_text::ParseDouble(text ? text : "", out); }

} // namespace korvane
