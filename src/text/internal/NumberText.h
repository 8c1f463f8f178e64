// Texts of numbers, as the writers write them. Independent of the locale; each text reads back
// (strtod, strtof, std::from_chars) to the very number it was made from.
#pragma once

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace korvane {

// Room for any text below, with its terminating zero.
constexpr std::size_t kNumberTextSize = 64;

// The fewest significant digits that read back to the number, written as "%g" writes them
// (plain decimals, or one digit, the rest after the point and an exponent of at least two
// digits with its sign: "1e-09", "1.5e+20"), or in plain decimals when those are shorter
// ("100", "1152921504606846976" for 2^60; never longer than 40 digits before the point).
// "inf" and "-inf" for infinities, "-0" for negative zero, "" for NaN. The digits are rounded
// to nearest, as printf rounds them. The text goes to `buffer` (kNumberTextSize characters),
// zero-terminated; the result is its end (the terminating zero).
char* FormatShortestNumber(char* buffer, double x);
char* FormatShortestNumber(char* buffer, float x);
std::string ShortestNumberText(double x);
std::string ShortestNumberText(float x);

// The shortest text that reads back to the number, in the form std::to_chars chooses (plain or
// scientific, whichever is shorter). The buffer holds kNumberTextSize characters; no
// terminating zero; the result is the end of the text.
char* RoundTripChars(char* buffer, double x);
char* RoundTripChars(char* buffer, float x);

// Six decimals ("%f") when they read back to the same number, else RoundTripChars (so 1e-09 is
// not written as 0.000000).
std::string FixedOrRoundTripText(double x);
std::string FixedOrRoundTripText(float x);

// Reads a real filling the whole text (white space at the ends aside) as a value of type double
// reads it when set from a text (KoValue::SetFromString): the same number, refused (false,
// `out` unchanged) where the value refuses it.
bool ReadDouble(const char* text, double& out);

// Reading numbers from texts, as values read them when set from a text.
namespace number_text {

// The text without white space at its ends, as a part of `text` (no copy).
inline std::string_view TrimmedView(const char* text) {
    if (!text) return std::string_view();
    const char* b = text;
    while (*b && std::isspace(static_cast<unsigned char>(*b))) ++b;
    const char* e = b + std::strlen(b);
    while (e > b && std::isspace(static_cast<unsigned char>(e[-1]))) --e;
    return std::string_view(b, static_cast<std::size_t>(e - b));
}

inline std::string Trim(const char* text) { return std::string(TrimmedView(text)); }

// A whole number filling the whole text (white space at the ends aside). Only white space
// follows the trimmed text, where strtol stops.
inline bool ParseLong(const char* text, long& out) {
    const std::string_view t = TrimmedView(text);
    if (t.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(t.data(), &end, 10);
    if (errno == ERANGE || end != t.data() + t.size()) return false;
    out = v;
    return true;
}

// A real number filling the whole text (white space at the ends aside); refused when it overflows.
// A plain decimal number is read with std::from_chars, which gives the same, correctly rounded
// number as the C library and takes a fraction of its time; anything else (a sign '+', a hexadecimal
// number, infinity, a number beyond the range) goes to `read`.
template <class T>
inline bool ParseReal(const char* text, T& out, T (*read)(const char*, char**)) {
    const std::string_view trimmed = TrimmedView(text);
    if (trimmed.empty()) return false;
    const char* b = trimmed.data();
    const char* e = b + trimmed.size();
    const char* digits = *b == '-' ? b + 1 : b;
    if (digits < e && ((*digits >= '0' && *digits <= '9') || *digits == '.')) {
        T v{};
        const auto r = std::from_chars(b, e, v);
        if (r.ec == std::errc() && r.ptr == e) {
            out = v;
            return true;
        }
    }
    const std::string t(trimmed);
    errno = 0;
    char* end = nullptr;
    T v = read(t.c_str(), &end);
    if (*end != '\0') return false;
    if (errno == ERANGE && std::isinf(v)) return false;
    out = v;
    return true;
}

inline bool ParseDouble(const char* text, double& out) { return ParseReal<double>(text, out, std::strtod); }
inline bool ParseFloat(const char* text, float& out) { return ParseReal<float>(text, out, std::strtof); }

} // namespace number_text

} // namespace korvane
