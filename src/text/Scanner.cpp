/*
 * Splits text into tokens taken from a caller's buffer, an owned string or a stream. Stream input
 * goes through a sliding window (vecWin, which starts at stream offset nWinBase); AtSlow fills it
 * in 64 KiB reads and trims data behind the earliest position still needed. ScanToken skips blanks
 * and, when enabled, comments, then reads a string literal, a number, a word or a single
 * character. Taken tokens move `logical` to their end, and peeked tokens wait in a queue of
 * nAhead. Rewind and the line methods go back to `logical`.
 */
#include <korvane/Scanner.h>

#include <korvane/Exception.h>
#include <korvane/KoString.h>

#include <cstring>
#include <istream>

namespace korvane {

namespace {

// The size of each stream read, and the least amount of dead data worth erasing from the window's
// front.
constexpr std::size_t kChunk = 64 * 1024;
// How much of a bad token an error keeps.
constexpr std::size_t kErrorTokenPrefix = 32;
// Texts up to this length are copied from the look-ahead into a token taken; longer ones swapped.
constexpr std::size_t kCopiedTextLength = 256;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Blanks the scanner passes in bulk: 1 for a space, tab or CR, 2 for a line end, 0 otherwise.
struct BlankTable {
    unsigned char kind[256] = {};
    constexpr BlankTable() {
        kind[static_cast<unsigned char>(' ')] = 1;
        kind[static_cast<unsigned char>('\t')] = 1;
        kind[static_cast<unsigned char>('\r')] = 1;
        kind[static_cast<unsigned char>('\n')] = 2;
    }
};
// One lookup per byte lets the blank loop in ScanToken skip blanks and count line ends. \v and \f
// map to 0 and are handled by IsSpace.
constexpr BlankTable kBlanks;
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// For error messages: a 40-byte text becomes its first 32 bytes plus "...".
std::string Prefix(const std::string& text) {
    return text.size() > kErrorTokenPrefix ? text.substr(0, kErrorTokenPrefix) + "..." : text;
}

} // namespace

// The library exception with the offending token: keeps its text (cut after 256 bytes) and line.
Exception::Exception(short code, const Token* token, const char* text) : nException(code), strText(text ? text : "") {
    // With a token, a 300-byte text is kept as its first 256 bytes plus "...".
    if (token) {
        const std::string& t = token->_get_strText();
        bHasToken = true;
        strToken = t.size() > 256 ? t.substr(0, 256) + "..." : t;
        nLine = token->_get_nLine();
    }
    Compose();
}

Scanner::Scanner() {
    DefaultSettings();
    SetInputBuffer(nullptr, 0);
}

Scanner::Scanner(std::istream* in) : Scanner() { SetInputStream(in); }

Scanner::Scanner(const char* text, std::size_t length) : Scanner() { SetInputBuffer(text, length); }

Scanner::~Scanner() = default;

void Scanner::DefaultSettings() {
    for (int c = 0; c < 256; ++c) {
        // Letters, underscore and every byte from 0x80 up may start a word; digits may only
        // continue one.
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        abStart[c] = letter;
        abCont[c] = letter || IsDigit(c);
    }
    bIgnoreComments = 0;
    bRecognizeStringLiterals = 1;
    nMaxTokenLength = kDefaultMaxTokenLength;
}

// ---- input

void Scanner::SetInputStream(std::istream* in) {
    // Positions count from the start of the stream. A null stream counts as already ended, so the
    // first scan finds the end.
    pStream = in;
    pText = nullptr;
    nTextLength = 0;
    strOwnedText.clear();
    vecWin.clear();
    pWin = nullptr;
    nWinBase = 0;
    nAvailEnd = 0;
    bStreamEnded = (in == nullptr);
    Restart(0, 1);
}

void Scanner::SetInputBuffer(const char* text, std::size_t length) {
    // SetInputText passes its own string's buffer and keeps it; any other buffer drops the owned
    // copy. A caller's text is only pointed to, so it must outlive the scanning.
    if (text != strOwnedText.data()) strOwnedText.clear();
    pStream = nullptr;
    vecWin.clear();
    pText = text;
    nTextLength = text ? length : 0;
    pWin = pText;
    nWinBase = 0;
    nAvailEnd = nTextLength;
    bStreamEnded = true;
    Restart(0, 1);
}

void Scanner::SetInputBuffer(const char* text) { SetInputBuffer(text, text ? std::strlen(text) : 0); }

void Scanner::SetInputBuffer(const KoString& text) { SetInputBuffer(text.GetBuffer(), text.Length()); }

void Scanner::SetInputText(std::string text) {
    strOwnedText = std::move(text);
    SetInputBuffer(strOwnedText.data(), strOwnedText.size());
}

void Scanner::Restart(std::size_t pos, int line) {
    // Drops the look-ahead and puts both the scan position and the end of the last token taken at
    // `pos`, line `line`.
    nAhead = 0;
    cur = Position{pos, line, false};
    logical = cur;
    bAtEnd = false;
    bEndAfterLF = false;
    bLastHitLF = false;
    bRawLost = false;
}

void Scanner::Reset(std::istream* in) {
    DefaultSettings();
    if (in) {
        SetInputStream(in);
    } else if (pStream) {
        // Go on from the first character not yet taken; the look-ahead is scanned anew.
        nAhead = 0;
        if (!bRawLost) cur = logical;
        logical = cur;
        bAtEnd = false;
        bEndAfterLF = false;
        bLastHitLF = false;
        bRawLost = false;
    } else {
        Restart(0, 1);
    }
}

// Brings the window up to `pos` (stream input). Data before the last token taken is dropped as
// the window moves on; so is look-ahead data once it grows past twice the token limit.
int Scanner::AtSlow(std::size_t pos) {
    // Data before the window is gone, so it gives -1, just as the end of input does.
    if (!pStream || pos < nWinBase) return -1;
    while (pos >= nAvailEnd) {
        if (bStreamEnded) return -1;
        // Once the look-ahead spans more than twice the token limit (a gap of 2001 bytes with a
        // limit of 1000), only cur is kept, and the data back to logical may be erased.
        if (!bRawLost && cur.pos - logical.pos > 2 * nMaxTokenLength) bRawLost = true;
        // Otherwise the earlier of logical and cur is kept, so Rewind can return to the last token
        // taken.
        std::size_t keep = bRawLost ? cur.pos : (logical.pos < cur.pos ? logical.pos : cur.pos);
        std::size_t drop = keep > nWinBase ? keep - nWinBase : 0;
        // An erase moves no more bytes than it frees and needs at least one whole chunk of dead
        // data, so erasing stays rare.
        if (drop >= kChunk && drop >= vecWin.size() / 2) {
            vecWin.erase(vecWin.begin(), vecWin.begin() + static_cast<std::ptrdiff_t>(drop));
            nWinBase += drop;
        }
        std::size_t old = vecWin.size();
        // Grows by a chunk, reads into the new tail, then shrinks to what arrived. pWin is
        // reloaded because the vector may have moved.
        vecWin.resize(old + kChunk);
        pStream->read(vecWin.data() + old, static_cast<std::streamsize>(kChunk));
        std::size_t got = static_cast<std::size_t>(pStream->gcount());
        vecWin.resize(old + got);
        pWin = vecWin.data();
        nAvailEnd = nWinBase + vecWin.size();
        if (pStream->bad()) {
            bStreamEnded = true;
            Fail(kScanReadError, "", cur.line, "the input could not be read");
        }
        // A short read means the stream has ended or failed, so no further read is tried.
        if (got < kChunk) bStreamEnded = true;
    }
    return static_cast<unsigned char>(pWin[pos - nWinBase]);
}

// Never returns: " (line N)" is appended to the message, and a token built from tokenText carries
// the same line.
void Scanner::Fail(short code, const std::string& tokenText, int line, const std::string& text) {
    Token tok(tokenText, line);
    std::string full = text + " (line " + std::to_string(line) + ")";
    throw Exception(code, &tok, full.c_str());
}

void Scanner::CheckLength(std::size_t n, int line) {
    if (n > nMaxTokenLength)
        Fail(kScanTooLong, "", line, "token or line longer than " + std::to_string(nMaxTokenLength) + " bytes");
}

// ---- settings

void Scanner::AugmentStringSpec(const char* chars) {
    for (const char* p = chars; p && *p; ++p) AugmentStringSpec(*p);
}

void Scanner::AugmentStringSpec(char c) {
    // Zero, line ends and spaces are refused, so a blank always ends a word.
    int u = static_cast<unsigned char>(c);
    if (u == 0 || u == '\n' || IsSpace(u)) return;
    abCont[u] = true;
}

void Scanner::AugmentStringStartSpec(const char* chars) {
    for (const char* p = chars; p && *p; ++p) AugmentStringStartSpec(*p);
}

void Scanner::AugmentStringStartSpec(char c) {
    int u = static_cast<unsigned char>(c);
    if (u == 0 || u == '\n' || IsSpace(u)) return;
    abStart[u] = true;
}

void Scanner::DiminishStringSpec(const char* chars) {
    for (const char* p = chars; p && *p; ++p) DiminishStringSpec(*p);
}

void Scanner::DiminishStringSpec(char c) {
    int u = static_cast<unsigned char>(c);
    abStart[u] = false;
    abCont[u] = false;
}

// ---- scanning

bool Scanner::IsNumberStart(int c) {
    if (IsDigit(c)) return true;
    // A minus counts only before a digit, or before '.' and a digit: "-5" and "-.5" are numbers,
    // while "-x" is a one-character token.
    if (c == '-') {
        int d = At(cur.pos + 1);
        return IsDigit(d) || (d == '.' && IsDigit(At(cur.pos + 2)));
    }
    if (c == '.') return IsDigit(At(cur.pos + 1));
    return false;
}

// Scans one token at cur into `tok` and reuses its text's storage; returns false at the end. A
// line end passed here, or one left pending by the line methods, sets bAfterLF.
bool Scanner::ScanToken(Token& tok) {
    if (bAtEnd) return false;
    bool lf = cur.pendingLF;
    cur.pendingLF = false;
    // White space and comments.
    for (;;) {
        // Blanks and line ends in the window, without a bounds check per character.
        if (cur.pos >= nWinBase) {
            const char* w = pWin;
            std::size_t p = cur.pos - nWinBase, n = nAvailEnd - nWinBase;
            for (; p < n; ++p) {
                unsigned char kind = kBlanks.kind[static_cast<unsigned char>(w[p])];
                if (kind == 1) continue;
                if (kind == 0) break;
                lf = true;
                ++cur.line;
            }
            cur.pos = nWinBase + p;
        }
        // At reads more of a stream when the fast loop reached the window's end; \v, \f and the
        // first byte of the token are handled here.
        int c = At(cur.pos);
        if (c < 0) {
            bAtEnd = true;
            bEndAfterLF = lf;
            return false;
        }
        if (c == '\n') {
            lf = true;
            ++cur.line;
            ++cur.pos;
            continue;
        }
        if (IsSpace(c)) {
            ++cur.pos;
            continue;
        }
        if (c == 0) Fail(kScanNulByte, "", cur.line, "zero byte in the input");
        if (bIgnoreComments && c == '/') {
            int c2 = At(cur.pos + 1);
            if (c2 == '/') {
                cur.pos += 2;
                // Stops before the line end, which the loop then counts and marks.
                for (int d = At(cur.pos); d >= 0 && d != '\n'; d = At(++cur.pos))
                    if (d == 0) Fail(kScanNulByte, "", cur.line, "zero byte in the input");
                continue;
            }
            if (c2 == '*') {
                // Kept so that an unterminated comment is reported at the line where it opened.
                int startLine = cur.line;
                cur.pos += 2;
                for (;;) {
                    int d = At(cur.pos);
                    if (d < 0) Fail(kScanUnterminatedComment, "/*", startLine, "unterminated comment");
                    if (d == 0) Fail(kScanNulByte, "", cur.line, "zero byte in the input");
                    if (d == '*' && At(cur.pos + 1) == '/') {
                        cur.pos += 2;
                        break;
                    }
                    if (d == '\n') {
                        lf = true;
                        ++cur.line;
                    }
                    ++cur.pos;
                }
                continue;
            }
        }
        break;
    }

    // The token as a new one would be, its text's storage kept.
    tok.nDataType = kTokUndefined;
    tok.bStringLiteral = 0;
    tok.bRealPending = 0;
    tok.nValue = 0;
    tok.dValue = 0.0;
    tok.strText.clear();
    tok.bAfterLF = lf ? 1 : 0;
    tok.nLine = cur.line;
    tok.nStartPos = cur.pos;
    int c = At(cur.pos);
    std::string& text = tok.strText;
    // The order matters: a quote opens a literal only while literals are recognised, and digits
    // and a number-starting '-' or '.' win over the word tables.
    if (c == '"' && bRecognizeStringLiterals) {
        ScanLiteral(tok);
    } else if (IsDigit(c) || ((c == '-' || c == '.') && IsNumberStart(c))) {
        ScanNumber(tok);
    } else if (abStart[c]) {
        tok.nDataType = kTokString;
        // The word is taken in runs: as far as the window reaches, then on after the window
        // has moved on (the characters taken are in the text by then).
        std::size_t from = cur.pos;
        std::size_t p = cur.pos + 1;
        for (;;) {
            const char* w = pWin;
            std::size_t base = nWinBase, end = nAvailEnd;
            while (p < end && abCont[static_cast<unsigned char>(w[p - base])]) ++p;
            text.append(w + (from - base), p - from);
            cur.pos = p;
            // Checked once per run, so the word may go up to a window's length past the limit
            // before the throw.
            if (text.size() > nMaxTokenLength) {
                text.resize(nMaxTokenLength + 1);
                Fail(kScanTooLong, Prefix(text), tok.nLine, "word longer than the limit");
            }
            // A run that stopped inside the window met a non-word byte; only a run that reached
            // the window's end may go on.
            if (p < end) break;
            int d = At(p);  // brings more of a stream into the window
            if (d < 0 || !abCont[d]) break;
            from = p;
        }
    } else {
        tok.nDataType = kTokChar;
        tok.nValue = static_cast<char>(c);
        text.push_back(static_cast<char>(c));
        ++cur.pos;
    }
    tok.nEndPos = cur.pos;
    tok.nEndLine = cur.line;
    return true;
}

void Scanner::ScanLiteral(Token& tok) {
    tok.nDataType = kTokString;
    tok.bStringLiteral = 1;
    std::string& text = tok.strText;
    ++cur.pos;  // the opening quote
    for (;;) {
        // A run of plain characters in the window, taken at once.
        if (cur.pos >= nWinBase && cur.pos < nAvailEnd) {
            const char* w = pWin;
            std::size_t from = cur.pos - nWinBase, p = from, n = nAvailEnd - nWinBase;
            while (p < n && w[p] != '"' && w[p] != '\n' && w[p] != '\0') ++p;
            text.append(w + from, p - from);
            cur.pos = nWinBase + p;
            if (text.size() > nMaxTokenLength) {
                text.resize(nMaxTokenLength + 1);
                Fail(kScanTooLong, "\"" + Prefix(text), tok.nLine, "string literal longer than the limit");
            }
        }
        int d = At(cur.pos);
        if (d < 0)
            Fail(kScanUnterminatedString, "\"" + Prefix(text), tok.nLine, "unterminated string literal");
        if (d == 0) Fail(kScanNulByte, "\"" + Prefix(text), cur.line, "zero byte in the input");
        // "a""b" gives a"b: a doubled quote adds one quote, and a single quote ends the literal.
        if (d == '"') {
            if (At(cur.pos + 1) != '"') {
                ++cur.pos;
                return;
            }
            ++cur.pos;  // a doubled quote stands for one
        } else if (d == '\n') {
            ++cur.line;
        }
        text.push_back(static_cast<char>(d));
        ++cur.pos;
        if (text.size() > nMaxTokenLength)
            Fail(kScanTooLong, "\"" + Prefix(text), tok.nLine, "string literal longer than the limit");
    }
}

void Scanner::ScanNumber(Token& tok) {
    std::string& text = tok.strText;
    // A number that lies whole in the window (and short of the limit) is measured there and
    // copied at once; any other goes character by character below.
    if (cur.pos >= nWinBase && cur.pos < nAvailEnd) {
        const char* w = pWin + (cur.pos - nWinBase);
        const std::size_t n = nAvailEnd - cur.pos;
        bool unknown = false;  // a character past the window was needed, and the input goes on
        auto at = [&](std::size_t i) -> int {
            if (i < n) return static_cast<unsigned char>(w[i]);
            if (!bStreamEnded) unknown = true;
            return -1;
        };
        // i may reach cap + 1, so a number one byte over the limit falls to the slow path, which
        // throws.
        const std::size_t cap = nMaxTokenLength;
        std::size_t i = 0;
        // Traced on "-12.5e+3": the minus makes i 1, the digits 3, the fraction 5, and "e+3" 8, so
        // the text is all eight bytes.
        if (at(0) == '-') ++i;
        while (i <= cap && IsDigit(at(i))) ++i;
        // A point needs a digit after it: in "1.x", "1" is the number and the point becomes its
        // own token.
        if (at(i) == '.' && IsDigit(at(i + 1))) {
            ++i;
            while (i <= cap && IsDigit(at(i))) ++i;
        }
        int e = at(i);
        // An exponent needs digits after an optional sign; "2e+" stops at 2 and leaves the letter
        // to the next token.
        if (e == 'e' || e == 'E') {
            int s = at(i + 1);
            if (IsDigit(s) || ((s == '+' || s == '-') && IsDigit(at(i + 2)))) {
                i += IsDigit(s) ? 1 : 2;
                while (i <= cap && IsDigit(at(i))) ++i;
            }
        }
        if (!unknown && i <= cap) {
            text.assign(w, i);
            cur.pos += i;
            tok.SetScannedNumber();
            return;
        }
    }
    // The same grammar read through At, which may read more of the stream, with the limit checked
    // at every byte.
    auto take = [&]() {
        text.push_back(static_cast<char>(At(cur.pos)));
        ++cur.pos;
        if (text.size() > nMaxTokenLength) Fail(kScanTooLong, Prefix(text), tok.nLine, "number longer than the limit");
    };
    auto digits = [&]() {
        while (IsDigit(At(cur.pos))) take();
    };
    if (At(cur.pos) == '-') take();
    digits();
    if (At(cur.pos) == '.' && IsDigit(At(cur.pos + 1))) {
        take();
        digits();
    }
    int e = At(cur.pos);
    if (e == 'e' || e == 'E') {
        int s = At(cur.pos + 1);
        if (IsDigit(s) || ((s == '+' || s == '-') && IsDigit(At(cur.pos + 2)))) {
            take();
            if (!IsDigit(s)) take();
            digits();
        }
    }
    tok.SetScannedNumber();
}

// ---- tokens

// Defined here, inline, for the takes below: one call fewer per token.
inline void Scanner::Took(const Token& tok) {
    // Rewind and the line methods return to this end. The flag is what _get_bHitLF reports when
    // nothing is peeked.
    logical = Position{tok.nEndPos, tok.nEndLine, false};
    bLastHitLF = tok.bAfterLF != 0;
    // Back inside the window, the data from logical on is kept again, so rewinding works once
    // more.
    if (bRawLost && logical.pos >= nWinBase) bRawLost = false;
}

Token* Scanner::GetTokenPtr() {
    if (nAhead) {
        // The peeked token itself goes to the caller.
        Token* tok = Place(0).release();
        Took(*tok);
        DropFirstAhead();
        return tok;
    }
    if (!bAtEnd) {
        std::unique_ptr<Token> tok(new Token);
        if (ScanToken(*tok)) {
            Took(*tok);
            return tok.release();
        }
    }
    bLastHitLF = bEndAfterLF;
    return nullptr;
}

// Fills `out` and allocates nothing; returns false at the end. A peeked token is copied into `out`
// field by field rather than handed over.
bool Scanner::TakeTokenInto(Token& out) {
    if (!nAhead) {
        // Nothing peeked: the token is scanned straight into `out`.
        if (!ScanToken(out)) {
            bLastHitLF = bEndAfterLF;
            return false;
        }
        Took(out);
        return true;
    }
    Token& first = Ahead(0);
    Took(first);
    out.nDataType = first.nDataType;
    out.bStringLiteral = first.bStringLiteral;
    out.bAfterLF = first.bAfterLF;
    out.bRealPending = first.bRealPending;
    out.nLine = first.nLine;
    out.nValue = first.nValue;
    out.dValue = first.dValue;
    // A short text is copied, a long one traded: both tokens keep storage for the tokens to come.
    if (first.strText.size() <= kCopiedTextLength) out.strText.assign(first.strText);
    else out.strText.swap(first.strText);
    out.nStartPos = first.nStartPos;
    out.nEndPos = first.nEndPos;
    out.nEndLine = first.nEndLine;
    DropFirstAhead();
    return true;
}

std::unique_ptr<Token> Scanner::TakeToken() { return std::unique_ptr<Token>(GetTokenPtr()); }

// Scans until token n (0 is the next one) is queued, reusing token objects already in place. Gives
// null at the end, or when n is kMaxLookAhead or more.
Token* Scanner::PeekAheadPtr(std::size_t n) {
    if (n >= kMaxLookAhead) return nullptr;
    while (nAhead <= n) {
        std::unique_ptr<Token>& place = Place(nAhead);
        if (!place) place.reset(new Token);
        if (!ScanToken(*place)) return nullptr;
        ++nAhead;
    }
    return &Ahead(n);
}

short Scanner::ConsumePeekedToken() {
    if (!PeekAheadPtr(0)) {
        bLastHitLF = bEndAfterLF;
        return 0;
    }
    Took(Ahead(0));
    DropFirstAhead();
    return 1;
}

// Takes the token only when it matches, so a failed Match leaves the input where it was.
short Scanner::Match(const char* text, short bIgnoreCase) {
    Token* tok = PeekTokenPtr();
    if (!tok || !tok->Match(text, bIgnoreCase)) return 0;
    ConsumePeekedToken();
    return 1;
}

short Scanner::Match(char c, short bIgnoreCase) {
    Token* tok = PeekTokenPtr();
    if (!tok || !tok->Match(c, bIgnoreCase)) return 0;
    ConsumePeekedToken();
    return 1;
}

// A peeked token's flag comes first, since the next take returns that token; then the end of
// input; then the token taken last.
short Scanner::_get_bHitLF() const {
    if (nAhead) return Ahead(0).bAfterLF;
    if (bAtEnd) return bEndAfterLF ? 1 : 0;
    return bLastHitLF ? 1 : 0;
}

// Puts the scanner back after the last token taken, dropping the look-ahead.
void Scanner::Rewind() {
    // With logical's data possibly erased, peeked tokens cannot be read again, so that case
    // throws.
    if (bRawLost) {
        if (nAhead)
            Fail(kScanTooLong, "", logical.line, "look-ahead too long to read the rest of the line");
        // Only white space and comments were passed: go on from where scanning stands.
    } else {
        cur = logical;
    }
    nAhead = 0;
    bAtEnd = false;
}

// Returns the raw rest of the line after the last token taken, comments included and blanks
// trimmed at both ends. It is a new token on the line where it began, or null when the rest is
// blank.
Token* Scanner::Catenate2EOL() {
    Rewind();
    int line = cur.line;
    std::string raw;
    bool passed = false;
    for (int c = At(cur.pos); c >= 0; c = At(cur.pos)) {
        // The line end is passed but left out of the text; pendingLF marks the next token as
        // coming after a line end.
        if (c == '\n') {
            ++cur.pos;
            ++cur.line;
            passed = true;
            break;
        }
        if (c == 0) Fail(kScanNulByte, Prefix(raw), cur.line, "zero byte in the input");
        raw.push_back(static_cast<char>(c));
        ++cur.pos;
        if (raw.size() > nMaxTokenLength) Fail(kScanTooLong, Prefix(raw), line, "line longer than the limit");
    }
    if (passed) cur.pendingLF = true;
    logical = cur;
    bLastHitLF = passed;
    bRawLost = false;

    std::size_t b = 0, e = raw.size();
    while (b < e && IsSpace(static_cast<unsigned char>(raw[b]))) ++b;
    while (e > b && IsSpace(static_cast<unsigned char>(raw[e - 1]))) --e;
    if (b == e) return nullptr;
    Token* tok = new Token(raw.substr(b, e - b), line);
    return tok;
}

// Only at the very start, before any take or peek: passes the UTF-8 byte order mark EF BB BF and
// returns 1. The line stays 1.
short Scanner::SkipByteOrderMark() {
    if (cur.pos != 0 || logical.pos != 0 || nAhead) return 0;
    if (At(0) != 0xEF || At(1) != 0xBB || At(2) != 0xBF) return 0;
    cur.pos = logical.pos = 3;
    return 1;
}

// Drops the rest of the line, its line end included, with no length limit and no zero-byte check.
// Returns 1 when a line end was passed, or 0 when the input ended first.
short Scanner::Consume2EOL() {
    Rewind();
    bool passed = false;
    for (int c = At(cur.pos); c >= 0; c = At(cur.pos)) {
        ++cur.pos;
        if (c == '\n') {
            ++cur.line;
            passed = true;
            break;
        }
    }
    if (passed) cur.pendingLF = true;
    logical = cur;
    bLastHitLF = passed;
    bRawLost = false;
    return passed ? 1 : 0;
}

} // namespace korvane
