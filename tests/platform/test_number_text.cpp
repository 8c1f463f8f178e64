// Number texts: the shortest form written by the value texts and the XML writer must stay the
// form stored files have always had, so it is compared with the search it replaced (the fewest
// "%.*g" digits that read back, or "%.*f" when shorter) over thousands of numbers of every kind.
#include "text/internal/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace korvane;

namespace {

// The former formatter, kept as the reference for the form of the texts.
template <class T, class Read>
std::string SearchedText(T x, int maxDigits, Read read) {
    char g[64], e[64];
    std::string best;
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
    return best;
}

std::string Searched(double x) { return SearchedText(x, 17, [](const char* t) { return std::strtod(t, nullptr); }); }
std::string Searched(float x) { return SearchedText(x, 9, [](const char* t) { return std::strtof(t, nullptr); }); }

template <class T, class Bits>
std::vector<T> Numbers(std::uint64_t seed) {
    using Limits = std::numeric_limits<T>;
    std::vector<T> out = {T(0), -T(0), Limits::infinity(), -Limits::infinity(), Limits::quiet_NaN(), Limits::max(),
                          Limits::lowest(), Limits::min(), Limits::denorm_min(), -Limits::denorm_min(),
                          Limits::epsilon(), T(1), T(-1), T(0.1), T(1) / T(3), T(100000), T(1e-9), T(1e20),
                          T(123456789), T(0.5), T(2.5), T(1e15), T(1e16), T(1e17), T(9.5), T(0.00001), T(0.0001)};
    // Every power of two (the rounding interval is lopsided there) and of ten, both signs.
    for (int e = Limits::min_exponent - Limits::digits; e <= Limits::max_exponent; ++e) {
        out.push_back(std::ldexp(T(1), e));
        out.push_back(-std::ldexp(T(1), e));
        out.push_back(std::nextafter(std::ldexp(T(1), e), T(0)));
    }
    for (int e = Limits::min_exponent10 - 5; e <= Limits::max_exponent10; ++e) out.push_back(std::pow(T(10), T(e)));
    std::mt19937_64 random(seed);
    // Any bit pattern: every exponent, denormals included.
    for (int i = 0; i < 4000; ++i) {
        Bits bits = static_cast<Bits>(random());
        T x;
        std::memcpy(&x, &bits, sizeof x);
        out.push_back(x);
    }
    // Numbers as people write them: a few digits times a power of ten, whole numbers, and the
    // results of arithmetic on them.
    std::uniform_int_distribution<int> digits(1, 999999), power(-25, 25);
    for (int i = 0; i < 3000; ++i) {
        T a = static_cast<T>(digits(random)) * std::pow(T(10), static_cast<T>(power(random)));
        out.push_back(a);
        out.push_back(static_cast<T>(digits(random)) * T(1000) + static_cast<T>(digits(random)));
        out.push_back(a / T(7) + T(0.25));
        out.push_back(std::nextafter(a, Limits::infinity()));
    }
    // Large whole numbers around the length where plain decimals stop being the shorter form.
    for (int e = 0; e < 30; ++e)
        for (T lead : {T(1), T(1.5), T(123), T(98765), T(4503599627370497.0), T(1152921504606846976.0)})
            out.push_back(lead * std::pow(T(10), T(e)));
    return out;
}

template <class T>
void ExpectSameTexts(const std::vector<T>& numbers) {
    int differing = 0;
    for (T x : numbers) {
        const std::string expected = Searched(x);
        char buffer[kNumberTextSize];
        char* end = FormatShortestNumber(buffer, x);
        ASSERT_EQ(*end, '\0');
        const std::string text(buffer, end);
        if (text != expected && ++differing <= 10)
            ADD_FAILURE() << "bits of " << expected << ": new text \"" << text << "\", former \"" << expected << '"';
        EXPECT_EQ(ShortestNumberText(x), text);
    }
    EXPECT_EQ(differing, 0) << "of " << numbers.size() << " numbers";
}

} // namespace

TEST(NumberText, ShortestDoubleTextsAreTheFormerTexts) {
    ExpectSameTexts(Numbers<double, std::uint64_t>(20261214));
}

TEST(NumberText, ShortestFloatTextsAreTheFormerTexts) {
    ExpectSameTexts(Numbers<float, std::uint32_t>(1214));
}

TEST(NumberText, ShortestFormByExample) {
    // The forms the files hold: the exponent with its sign and two digits, plain decimals when
    // they are shorter, and the special values.
    struct Case {
        double x;
        const char* text;
    };
    const Case cases[] = {{1e-9, "1e-09"},  {1e20, "1e+20"},      {100000, "1e+05"},  {100, "100"},
                          {0.0001, "0.0001"}, {0.00001, "1e-05"}, {-0.0, "-0"},       {1.5, "1.5"},
                          {std::ldexp(1.0, 60), "1152921504606846976"}, {1e300, "1e+300"},
                          {-std::numeric_limits<double>::infinity(), "-inf"},
                          {std::numeric_limits<double>::quiet_NaN(), ""}};
    for (const Case& c : cases) EXPECT_EQ(ShortestNumberText(c.x), c.text) << c.text;
    EXPECT_EQ(ShortestNumberText(0.1f), "0.1");
    EXPECT_EQ(ShortestNumberText(std::numeric_limits<float>::denorm_min()), "1e-45");
}

TEST(NumberText, FixedOrRoundTrip) {
    EXPECT_EQ(FixedOrRoundTripText(1.5), "1.500000");
    EXPECT_EQ(FixedOrRoundTripText(1e-9), "1e-09");
    EXPECT_EQ(FixedOrRoundTripText(0.1), "0.100000");
    EXPECT_EQ(FixedOrRoundTripText(0.1f), "0.100000");
    EXPECT_EQ(FixedOrRoundTripText(1.0 / 3.0), "0.3333333333333333");
}
