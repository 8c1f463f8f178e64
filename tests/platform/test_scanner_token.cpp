/*
 * Tests how scanned tokens match keywords, characters and numbers, how they convert to numbers and
 * text, how type names map to codes, and how an exception keeps a token's text and line. Each
 * check scans a fresh input with the First helper and looks at only its first token. Tokens built
 * by hand with SetValue are checked the same way.
 */
#include <korvane/Exception.h>
#include <korvane/Scanner.h>
#include <korvane/Token.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

using namespace korvane;

namespace {
// The first token of `text`.
std::unique_ptr<Token> First(const char* text) {
    // TakeToken hands the token to the caller, so it stays valid after this scanner is destroyed
    // at return.
    Scanner s;
    s.SetInputText(text);
    std::unique_ptr<Token> t = s.TakeToken();
    // This records a non-fatal failure that names the input, and still returns the empty pointer.
    if (!t) ADD_FAILURE() << "no token in " << text;
    return t;
}
} // namespace

TEST(Token, KeywordMatching) {
    std::unique_ptr<Token> word = First("Item");
    EXPECT_EQ(word->Match("Item"), 1);
    EXPECT_EQ(word->Match("item"), 0);
    // The second argument makes the comparison ignore letter case, so "item" matches the scanned
    // "Item".
    EXPECT_EQ(word->Match("item", 1), 1);
    EXPECT_EQ(word->Match("Ite"), 0);
    EXPECT_EQ(word->Match(static_cast<const char*>(nullptr)), 0);
    // A quoted text is a name, never a keyword, though its text can still be compared.
    std::unique_ptr<Token> quoted = First("\"end\"");
    EXPECT_EQ(quoted->Match("end"), 0);
    EXPECT_EQ(quoted->MatchText("end"), 1);
    // A quoted brace is a name, not a punctuation character.
    EXPECT_EQ(First("\"{\"")->Match('{', 0), 0);
    // One punctuation character.
    std::unique_ptr<Token> brace = First("{");
    EXPECT_EQ(brace->_get_nDataType(), kTokChar);
    EXPECT_EQ(brace->Match('{', 0), 1);
    EXPECT_EQ(brace->Match('}', 0), 0);
    EXPECT_EQ(brace->Match("{"), 1);
    // Punctuation is scanned one character per token, so "{{" yields a single '{' first.
    EXPECT_EQ(First("{{")->Match('{', 0), 1);
    EXPECT_EQ(First("x")->Match('X', 1), 1);
    // "xy" is one two-letter word, so it never equals the single character 'x'.
    EXPECT_EQ(First("xy")->Match('x', 0), 0);
    // The numeric keyword id of "class".
    EXPECT_EQ(First("class")->MatchToken(kTokIdClass), 1);
    // The literal id gives the same answer as kTokIdClass, and the match is case-sensitive (next
    // line).
    EXPECT_EQ(First("class")->MatchToken(31640), 1);
    EXPECT_EQ(First("Class")->MatchToken(31640), 0);
    EXPECT_EQ(First("\"class\"")->MatchToken(31640), 0);
    EXPECT_EQ(First("class")->MatchToken(1), 0);
}

TEST(Token, ValueMatching) {
    EXPECT_EQ(First("5")->Match(5), 1);
    EXPECT_EQ(First("5")->Match(5L), 1);
    EXPECT_EQ(First("5")->Match(5.0), 1);
    EXPECT_EQ(First("5")->Match(6), 0);
    EXPECT_EQ(First("1.5")->Match(1.5), 1);
    EXPECT_EQ(First("1.5")->Match(1.5f), 1);
    EXPECT_EQ(First("0.1")->Match(0.1f), 1);  // compared at float precision
    // Widening 0.1f to double keeps the float's rounding error, so it differs from the 0.1 read at
    // double precision.
    EXPECT_EQ(First("0.1")->Match(static_cast<double>(0.1f)), 0);
    EXPECT_EQ(First("\"5\"")->Match(5), 0);  // text never equals a number
    EXPECT_EQ(First("five")->Match(5.0), 0);
    // A default token has no value and matches nothing, not even zero.
    Token t;
    EXPECT_EQ(t.Match(0), 0);  // undefined
    t.SetValue(static_cast<short>(7));
    EXPECT_EQ(t.Match(7), 1);
    // A numeric value also matches its decimal text.
    EXPECT_EQ(t.Match("7"), 1);
}

TEST(Token, NumericReaders) {
    struct Case {
        const char* in;
        long asLong;
        short longOk;
        short asShort;
        short shortOk;
        double asDouble;
        short doubleOk;
    } cases[] = {
        {"42", 42, 1, 42, 1, 42.0, 1},
        {"-7", -7, 1, -7, 1, -7.0, 1},
        {"3.75", 3, 0, 3, 0, 3.75, 1},
        {"-3.75", -3, 0, -3, 0, -3.75, 1},
        {"70000", 70000, 1, 32767, 0, 70000.0, 1},
        {"-70000", -70000, 1, -32768, 0, -70000.0, 1},
        {"1e300", std::numeric_limits<long>::max(), 0, 32767, 0, 1e300, 1},
        {"99999999999999999999", std::numeric_limits<long>::max(), 0, 32767, 0, 1e20, 1},
        {"\"12\"", 12, 1, 12, 1, 12.0, 1},     // a text that is a number
        {"\" -2.5 \"", -2, 0, -2, 0, -2.5, 1}, // white space at the ends aside
        {"\"12kg\"", 0, 0, 0, 0, 0.0, 0},
        {"abc", 0, 0, 0, 0, 0.0, 0},
        {"-", '-', 1, '-', 1, '-', 1},         // a character gives its code
    };
    // Every reader runs on a fresh token per case. For example, "70000" reads as a long with the
    // flag set, but as a short it is clamped to 32767 with the flag cleared.
    for (const Case& c : cases) {
        std::unique_ptr<Token> t = First(c.in);
        // The flag starts at -1, so a reader that never writes it fails the check.
        short ok = -1;
        EXPECT_EQ(t->FetchLong(&ok), c.asLong) << c.in;
        EXPECT_EQ(ok, c.longOk) << c.in;
        EXPECT_EQ(t->FetchShort(&ok), c.asShort) << c.in;
        EXPECT_EQ(ok, c.shortOk) << c.in;
        EXPECT_DOUBLE_EQ(t->FetchDouble(&ok), c.asDouble) << c.in;
        EXPECT_EQ(ok, c.doubleOk) << c.in;
        EXPECT_FLOAT_EQ(t->FetchFloat(), static_cast<float>(c.asDouble)) << c.in;
        // A null flag pointer is accepted and the value is still returned.
        EXPECT_EQ(t->FetchShort(0), c.asShort);  // the callers' form, without a flag
    }
    short ok = 1;
    EXPECT_TRUE(std::isinf(First("1e300")->FetchFloat(&ok)));
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(First("1e999")->FetchDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(First("-1e999")->FetchDouble(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(First("1e-999")->FetchDouble(), 0.0);
    // FetchChar: a number, a digit text read as a number, another single character as itself.
    EXPECT_EQ(First("1")->FetchChar(0), 1);
    EXPECT_EQ(First("\"0\"")->FetchChar(0), 0);
    EXPECT_EQ(First("Y")->FetchChar(0), 'Y');
    // 300 does not fit a char, so it is clamped to 127 and the flag is cleared.
    EXPECT_EQ(First("300")->FetchChar(&ok), 127);
    EXPECT_EQ(ok, 0);
    // An empty text gives 0 with the flag cleared, unlike "0" above.
    EXPECT_EQ(First("\"\"")->FetchChar(&ok), 0);
    EXPECT_EQ(ok, 0);
}

TEST(Token, TextForms) {
    std::unique_ptr<Token> lit = First("\"say \"\"hi\"\"\"");
    char big[64];
    EXPECT_EQ(lit->FetchStringLiteral(big), 1);
    EXPECT_STREQ(big, "say \"hi\"");
    char small[5];
    EXPECT_EQ(lit->FetchAsString(small, 6), 0);  // cut, but terminated
    EXPECT_STREQ(small, "say ");
    char* heap = new char[4];
    EXPECT_EQ(lit->FetchStringLiteral(heap, 4), 0);
    EXPECT_STREQ(heap, "say");
    EXPECT_EQ(lit->FetchAsString(heap, 6, 0), 0);
    delete[] heap;
    std::string s;
    lit->FetchAsString(s);
    EXPECT_EQ(s, "say \"hi\"");
    // A number keeps its text exactly as written, with its trailing zero.
    EXPECT_STREQ(First("-0.50")->FetchStringPointer(), "-0.50");  // a number as written

    // Values set by hand: integers in decimal, reals in the shortest text that reads back.
    Token t;
    // A default token has an empty text, not a null pointer.
    EXPECT_STREQ(t.FetchStringPointer(), "");
    struct Case {
        void (*set)(Token&);
        short type;
        const char* text;
    } cases[] = {
        {[](Token& x) { x.SetValue(350.0); }, kTokDouble, "350"},
        {[](Token& x) { x.SetValue(1.5); }, kTokDouble, "1.5"},
        {[](Token& x) { x.SetValue(1e-9); }, kTokDouble, "1e-09"},
        {[](Token& x) { x.SetValue(0.1f); }, kTokFloat, "0.1"},
        {[](Token& x) { x.SetValue(-7L); }, kTokLong, "-7"},
        {[](Token& x) { x.SetValue(0); }, kTokLong, "0"},
        {[](Token& x) { x.SetValue(static_cast<short>(12)); }, kTokShort, "12"},
        {[](Token& x) { x.SetValue('x'); }, kTokChar, "x"},
        {[](Token& x) { x.SetValue("text"); }, kTokString, "text"},
        {[](Token& x) { x.SetValue(static_cast<const char*>(nullptr)); }, kTokString, ""},
    };
    for (const Case& c : cases) {
        // Each case starts from a copy of the quoted literal, so the check below shows that
        // SetValue clears the literal mark.
        Token v = *lit;
        c.set(v);
        EXPECT_EQ(v._get_nDataType(), c.type) << c.text;
        EXPECT_STREQ(v.FetchStringPointer(), c.text);
        EXPECT_EQ(v._get_bStringLiteral(), 0) << c.text;
    }
    Token d;
    d.SetValue(0.1);
    // The shortest text for 0.1 reads back as exactly the same double.
    EXPECT_EQ(std::stod(d.FetchStringPointer()), 0.1);
    // A text set by hand is a word again: it matches as a keyword.
    Token w = *lit;
    w.SetValue("end");
    EXPECT_EQ(w.Match("end"), 1);
}

TEST(Token, MapStringToType) {
    struct Case {
        const char* name;
        short type;
    } cases[] = {
        {"char", 1}, {"short", 4}, {"int", 4}, {"long", 8}, {"float", 16}, {"double", 32}, {"string", 64},
        {"Int", 0},  {"var", 0},   {"", 0},    {nullptr, 0},
    };
    // A null name maps to 0, and the failure message prints "null" for it.
    for (const Case& c : cases) EXPECT_EQ(Token::MapStringToType(c.name), c.type) << (c.name ? c.name : "null");
}

TEST(Token, ExceptionKeepsTheTokensTextAndLine) {
    Scanner s;
    s.SetInputText("a\n\n  Bad");
    // The first token, "a", is taken and dropped, so the next TakeToken yields "Bad".
    delete s.GetTokenPtr();
    std::unique_ptr<Token> bad = s.TakeToken();
    Exception e(272, bad.get(), nullptr);
    EXPECT_EQ(e._get_nException(), 272);
    EXPECT_TRUE(e.HasToken());
    EXPECT_EQ(e._get_strToken(), "Bad");
    // "Bad" sits on the third line because the input has two line breaks before it.
    EXPECT_EQ(e._get_nLine(), 3);
    // With a token, what() quotes the token's text after the number.
    EXPECT_STREQ(e.what(), "error 272: \"Bad\"");
    // Without a token, the text argument is used in what() and the line is 0.
    Exception f(293, nullptr, "Unit string");
    EXPECT_FALSE(f.HasToken());
    EXPECT_EQ(f._get_nLine(), 0);
    EXPECT_STREQ(f.what(), "error 293: Unit string");
    // This builds a token directly from a text and a line number, here 9.
    Token huge(std::string(10000, 'h'), 9);
    Exception g(250, &huge, "x");
    // The exception keeps only the first 256 characters of the token's text and appends "...".
    EXPECT_EQ(g._get_strToken(), std::string(256, 'h') + "...");
    EXPECT_EQ(g._get_nLine(), 9);
}
