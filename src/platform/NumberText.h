// Texts of numbers, as the writers write them. Independent of the locale; each text reads back
// (strtod, strtof, std::from_chars) to the very number it was made from.
#pragma once

#include <cstddef>
#include <string>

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

} // namespace korvane
