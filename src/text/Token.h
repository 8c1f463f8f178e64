// One token of the tokeniser, also usable as a small typed scalar (a value of one of the type
// codes below with a text form). See docs/tokeniser.md.
#pragma once

#include <korvane/Export.h>

#include <korvane/SmallBlocks.h>

#include <cstddef>
#include <string>

namespace korvane {

class Scanner;

// Data type codes of a token. They are the value type codes of the library.
enum TokenDataType : short {
    kTokUndefined = 0,
    kTokChar = 1,     // one punctuation character; a char value
    kTokShort = 4,
    kTokLong = 8,     // an integer read by the scanner
    kTokFloat = 16,
    kTokDouble = 32,  // a real read by the scanner (fraction or exponent, or an integer too big for long)
    kTokString = 64,  // a word or a string literal; a text value
};

// Numeric ids of keywords, for Token::MatchToken.
enum TokenId : long {
    kTokIdClass = 31640,  // the word "class"
};

class KORVANE_API Token {
public:
    // An undefined token: type 0, empty text, line 0.
    Token();
    // A word token (type 64) with this text; null gives an empty text.
    explicit Token(const char* text, int line = 0);
    explicit Token(const std::string& text, int line = 0);
    Token(const Token&) = default;
    Token(Token&&) noexcept = default;
    Token& operator=(const Token&) = default;
    Token& operator=(Token&&) noexcept = default;
    virtual ~Token();

    // A text reader makes and drops a token per word: they come from the small-block pools.
    static void* operator new(std::size_t size) { return SmallBlocks::AllocateObject(size); }
    static void operator delete(void* p, std::size_t size) noexcept { SmallBlocks::FreeObject(p, size); }

    // ---- what the token is
    short _get_nDataType() const { return nDataType; }
    // Line of the token's first character, counted from 1 (0 for a token made by hand).
    int _get_nLine() const { return nLine; }
    void _set_nLine(int line) { nLine = line; }
    // 1 for a text that was written in double quotes in the input.
    short _get_bStringLiteral() const { return bStringLiteral; }
    // 1 when a line end lies between the token and the token before it (or the start of input).
    short _get_bAfterLF() const { return bAfterLF; }
    // A number: data type above 1 and below 64.
    bool IsNumber() const { return nDataType > kTokChar && nDataType < kTokString; }
    // A text: data type 64 (a word or a string literal).
    bool IsText() const { return nDataType == kTokString; }
    // A word: a text that was not written in quotes.
    bool IsWord() const { return nDataType == kTokString && !bStringLiteral; }

    // ---- comparing
    // Keyword comparison: 1 when the token's text equals `text` (ASCII case ignored when
    // `bIgnoreCase` is non-zero). A string literal never matches: a quoted "end" is a name, not
    // the keyword end. Null `text` never matches.
    short Match(const char* text, short bIgnoreCase = 0) const;
    short Match(const std::string& text, short bIgnoreCase = 0) const { return Match(text.c_str(), bIgnoreCase); }
    // 1 when the token is exactly the one character `c` (and not a string literal).
    short Match(char c, short bIgnoreCase = 0) const;
    // Value comparison: 1 when the token holds a number (or a character) equal to the argument.
    // A text token never matches a number.
    short Match(short n) const { return Match(static_cast<long>(n)); }
    short Match(int n) const { return Match(static_cast<long>(n)); }
    short Match(long n) const;
    short Match(float x) const;
    short Match(double x) const;
    // Text comparison for any kind of token, string literals included.
    short MatchText(const char* text, short bIgnoreCase = 0) const;
    // 1 when the token is the keyword with this id (TokenId); 0 for an unknown id.
    short MatchToken(long id) const;

    // ---- reading the value
    // Numeric readers. Numbers convert between one another (reals to integers truncate towards
    // zero and saturate at the limits of the type); a character gives its code; a text is read as
    // a number when the whole text (white space at the ends aside) is one, and a one-character text
    // that is not a digit gives that character to FetchChar. Anything else gives 0. When `pbOk` is
    // not null it receives 1 for an exact conversion and 0 when the value was missing or cut.
    char FetchChar(short* pbOk = nullptr) const;
    short FetchShort(short* pbOk = nullptr) const;
    long FetchLong(short* pbOk = nullptr) const;
    float FetchFloat(short* pbOk = nullptr) const;
    double FetchDouble(short* pbOk = nullptr) const;

    // The text form: a text's own content (a string literal without its quotes, doubled quotes
    // already made single), a character as itself, a number as read from the input or, after
    // SetValue, integers in decimal and reals in the shortest text that reads back to the same
    // value. `nFormat` is accepted for the callers' sake; every format gives this same text.
    // Buffer forms copy at most `nSize - 1` bytes and a terminating zero; they return 1 when the
    // whole text fitted and 0 when it was cut (or the buffer is null or of size 0).
    short FetchAsString(char* buffer, short nFormat, std::size_t nSize) const;
    template <std::size_t N>
    short FetchAsString(char (&buffer)[N], short nFormat = 6) const { return FetchAsString(buffer, nFormat, N); }
    void FetchAsString(std::string& out, short nFormat = 6) const;
    // The same text, named for readers that take a quoted string.
    short FetchStringLiteral(char* buffer, std::size_t nSize) const;
    template <std::size_t N>
    short FetchStringLiteral(char (&buffer)[N]) const { return FetchStringLiteral(buffer, N); }
    void FetchStringLiteral(std::string& out) const;
    // The text form, zero-terminated; valid until the token changes or is destroyed.
    const char* FetchStringPointer() const { return strText.c_str(); }
    const std::string& _get_strText() const { return strText; }

    // ---- setting the value (the type changes to the argument's; the text follows; the token is
    // no longer a string literal)
    void SetValue(char c);
    void SetValue(short n);
    void SetValue(int n);  // stored as a long (type 8)
    void SetValue(long n);
    void SetValue(float x);
    void SetValue(double x);
    void SetValue(const char* text);  // null gives an empty text
    void SetValue(const std::string& text);

    // Type code for a type name: "char" 1, "short" and "int" 4, "long" 8, "float" 16,
    // "double" 32, "string" 64, anything else (and null) 0. Case matters.
    static short MapStringToType(const char* name);

protected:
    short nDataType = kTokUndefined;
    short bStringLiteral = 0;
    short bAfterLF = 0;
    // A real read by the scanner whose value is not read from its text yet (Real() does).
    mutable short bRealPending = 0;
    int nLine = 0;
    long nValue = 0;              // char, short and long values
    mutable double dValue = 0.0;  // float and double values (see bRealPending)
    std::string strText;

    // dValue, read from the text first when it is pending.
    double Real() const {
        if (bRealPending) ReadPendingReal();
        return dValue;
    }

private:
    friend class Scanner;
    // Sets the value from the text, which the scanner found to be a number. A real's value is
    // read from the text when it is first asked for: a case reader hands the text on as it is.
    void SetScannedNumber();
    void ReadPendingReal() const;
    // Where the scanner found the token: absolute input offsets and the line of its last character.
    std::size_t nStartPos = 0;
    std::size_t nEndPos = 0;
    int nEndLine = 0;
};

} // namespace korvane
