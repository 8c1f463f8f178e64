// The tokeniser over a stream or a text buffer. See docs/tokeniser.md for the token syntax, the
// settings and their defaults, and the error codes.
#pragma once

#include <korvane/Export.h>

#include <korvane/Token.h>

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

class KoString;

// Exception codes raised by the scanner on bad input.
enum ScannerError : short {
    kScanUnterminatedString = 280,  // end of input inside a string literal
    kScanUnterminatedComment = 281, // end of input inside a /* comment
    kScanNulByte = 282,             // a zero byte in the input
    kScanTooLong = 283,             // a token or a rest of line longer than the limit
    kScanReadError = 284,           // the input stream reported a read error
};

class KORVANE_API Scanner {
public:
    // Default limit on the length of one token or one rest of line: 16 MiB.
    static constexpr std::size_t kDefaultMaxTokenLength = std::size_t(16) << 20;
    // How many tokens ahead PeekAheadPtr can look.
    static constexpr std::size_t kMaxLookAhead = 16;

    Scanner();
    // Reads from the stream (not owned).
    explicit Scanner(std::istream* in);
    // Reads the text (not copied: it must outlive the scanning).
    Scanner(const char* text, std::size_t length);
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;
    ~Scanner();

    // ---- input. Each of these starts reading at line 1 and drops the look-ahead; the settings stay.
    // Reads from the stream, which is not owned; null means no input.
    void SetInputStream(std::istream* in);
    // Reads the text in place (not copied): it must stay unchanged while the scanner reads it.
    void SetInputBuffer(const char* text, std::size_t length);
    void SetInputBuffer(const char* text);  // up to the terminating zero; null is no input
    void SetInputBuffer(const KoString& text);
    // Reads a text that the scanner keeps.
    void SetInputText(std::string text);

    // Back to the state of a new scanner: default settings, no look-ahead. With a stream, reads
    // that stream from line 1. Without one the input stays: a text buffer is read again from its
    // start (line 1); a stream goes on from the first character not yet taken.
    void Reset(std::istream* in = nullptr);

    // ---- settings
    // Characters that may continue a word (each character of the text is added).
    void AugmentStringSpec(const char* chars);
    void AugmentStringSpec(char c);
    // Characters that may begin a word.
    void AugmentStringStartSpec(const char* chars);
    void AugmentStringStartSpec(char c);
    // Characters that may neither begin nor continue a word.
    void DiminishStringSpec(const char* chars);
    void DiminishStringSpec(char c);
    // Skip // and /* */ comments (default 0).
    void _set_bIgnoreComments(short b) { bIgnoreComments = b ? 1 : 0; }
    short _get_bIgnoreComments() const { return bIgnoreComments; }
    // Read "..." as one string literal token (default 1).
    void _set_bRecognizeStringLiterals(short b) { bRecognizeStringLiterals = b ? 1 : 0; }
    short _get_bRecognizeStringLiterals() const { return bRecognizeStringLiterals; }
    // Longest token or rest of line accepted (bytes); longer ones raise kScanTooLong.
    void _set_nMaxTokenLength(std::size_t n) { nMaxTokenLength = n ? n : 1; }
    std::size_t _get_nMaxTokenLength() const { return nMaxTokenLength; }

    // ---- tokens. Null stands for the end of input. Bad input raises Exception (ScannerError).
    // Takes the next token; the caller owns it and deletes it.
    Token* GetTokenPtr();
    // Takes the next token into `out`, whose storage is reused: GetTokenPtr without making a
    // token. False at the end of input (`out` is then left as it was).
    bool TakeTokenInto(Token& out);
    // The same, owned by the returned holder.
    std::unique_ptr<Token> TakeToken();
    // Shows the next token without taking it. The scanner owns it; the pointer stays valid until
    // the token is taken or consumed, or the scanner is reset, given new input, destroyed, or
    // reads a rest of line (Catenate2EOL, Consume2EOL).
    Token* PeekTokenPtr() { return PeekAheadPtr(0); }
    // Shows the token after the next one (two ahead).
    Token* PeekNextTokenPtr() { return PeekAheadPtr(1); }
    // Shows the token `n` places after the next one (0 is the next); null past the end of input
    // or for n >= kMaxLookAhead.
    Token* PeekAheadPtr(std::size_t n);
    // Drops the next token (the one peeked, or else the next in the input). 1 when one was dropped.
    short ConsumePeekedToken();
    // When the next token matches (Token::Match), drops it and returns 1; else leaves it and
    // returns 0.
    short Match(const char* text, short bIgnoreCase = 0);
    short Match(char c, short bIgnoreCase = 0);
    // The raw rest of the current line (from the end of the last token taken), white space removed
    // at both ends, as a word token (type 64) of that line; the line end is consumed. Null when
    // that text is empty. The caller owns the token.
    Token* Catenate2EOL();
    // Skips the rest of the current line and its line end. 1 when a line end was passed, 0 when
    // the input ended first.
    short Consume2EOL();
    // At the very start of the input (nothing taken or peeked yet), skips a UTF-8 byte order mark
    // (EF BB BF). 1 when one was skipped; the line count stays 1.
    short SkipByteOrderMark();
    // 1 when a line end lies before the next token (the one peeked, or the end of input that the
    // peek found). With nothing peeked, tells the same of the last token taken; after a rest of
    // line was read, 1 when its line end was passed.
    short _get_bHitLF() const;
    // The line where the scanner stands: that of the end of the last token taken (from 1).
    int _get_nLine() const { return logical.line; }
    // 1 when no token is left (peeks to find out).
    short AtEnd() { return PeekTokenPtr() ? 0 : 1; }

private:
    struct Position {
        std::size_t pos = 0;
        int line = 1;
        bool pendingLF = false;
    };

    void DefaultSettings();
    void Restart(std::size_t pos, int line);
    void ClearLookAhead();
    void Rewind();

    int At(std::size_t pos) {
        if (pos >= nWinBase && pos < nAvailEnd) return static_cast<unsigned char>(pWin[pos - nWinBase]);
        return AtSlow(pos);
    }
    int AtSlow(std::size_t pos);
    void Advance() { ++cur.pos; }
    // Scans the next token into `tok` (its text's storage reused); false at the end of input.
    bool ScanToken(Token& tok);
    // The look-ahead: a ring of kMaxLookAhead tokens kept from token to token (a place whose token
    // GetTokenPtr handed out gets a new one when it is next scanned into).
    std::unique_ptr<Token>& Place(std::size_t i) { return apLookAhead[(nAheadFirst + i) % kMaxLookAhead]; }
    Token& Ahead(std::size_t i) { return *Place(i); }
    const Token& Ahead(std::size_t i) const { return *apLookAhead[(nAheadFirst + i) % kMaxLookAhead]; }
    void DropFirstAhead() {
        nAheadFirst = (nAheadFirst + 1) % kMaxLookAhead;
        --nAhead;
    }
    // The bookkeeping of taking `tok`, the next token (peeked or just scanned).
    void Took(const Token& tok);
    void ScanLiteral(Token& tok);
    void ScanNumber(Token& tok);
    bool IsNumberStart(int c);
    [[noreturn]] void Fail(short code, const std::string& tokenText, int line, const std::string& text);
    void CheckLength(std::size_t n, int line);

    // settings
    bool abStart[256];
    bool abCont[256];
    short bIgnoreComments = 0;
    short bRecognizeStringLiterals = 1;
    std::size_t nMaxTokenLength = kDefaultMaxTokenLength;

    // input
    std::istream* pStream = nullptr;
    const char* pText = nullptr;  // text input (in place), or null
    std::size_t nTextLength = 0;
    std::string strOwnedText;
    std::vector<char> vecWin;      // stream window
    const char* pWin = nullptr;    // window data: the text, or vecWin
    std::size_t nWinBase = 0;      // input offset of pWin[0]
    std::size_t nAvailEnd = 0;     // input offset one past the last byte in the window
    bool bStreamEnded = false;

    // scanning state
    Position cur;      // where scanning stands (after the look-ahead)
    Position logical;  // after the last token taken
    std::unique_ptr<Token> apLookAhead[kMaxLookAhead];
    std::size_t nAheadFirst = 0;  // ring index of the next token
    std::size_t nAhead = 0;       // tokens in the look-ahead
    bool bAtEnd = false;         // the look-ahead reaches the end of input
    bool bEndAfterLF = false;    // a line end lies before the end of input
    bool bLastHitLF = false;     // _get_bHitLF when nothing is peeked
    bool bRawLost = false;       // the input behind the look-ahead is no longer held
};

} // namespace korvane
