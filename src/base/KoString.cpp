/*
 * Implements KoString's text operations on its std::string member `s`: copying from C strings,
 * case changes, searching and replacing, trimming and path filtering, formatted construction, and
 * reading a whole stream. Searches that take a flag share the Find helper, which can ignore letter
 * case as std::tolower sees it. Most editing methods return *this so that calls can chain; the
 * search methods return 0 or 1, or a count. The stream operators go through bytestream's text
 * encoding, not plain characters.
 */
#include <korvane/KoString.h>

#include "base/internal/ByteStream.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <istream>
#include <iterator>
#include <ostream>

namespace korvane {

namespace {

// Without kSearchIgnoreCase this is std::string::find. With it, an empty needle matches at `from`
// when `from` is at most the size, and a `from` past the end is clamped so the search yields npos.
std::size_t Find(const std::string& hay, const char* needle, std::size_t from, int flag) {
    std::size_t n = std::strlen(needle);
    if (!(flag & kSearchIgnoreCase)) return hay.find(needle, from, n);
    if (n == 0) return from <= hay.size() ? from : std::string::npos;
    auto it = std::search(hay.begin() + static_cast<std::ptrdiff_t>(std::min(from, hay.size())), hay.end(), needle, needle + n,
                          [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                          });
    return it == hay.end() ? std::string::npos : static_cast<std::size_t>(it - hay.begin());
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

} // namespace

// Length 0 means up to the end of `text`. With "abcdef": start 2 and length 3 give "cde", start 2
// and length 0 give "cdef", and start 6 gives an empty string.
KoString& KoString::Copy(const char* text, std::size_t start, std::size_t length) {
    if (!text) {
        s.clear();
        return *this;
    }
    std::size_t n = std::strlen(text);
    if (start >= n) {
        s.clear();
        return *this;
    }
    std::size_t take = n - start;
    if (length != 0 && length < take) take = length;
    s.assign(text + start, take);
    return *this;
}

KoString& KoString::UpperCase() {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

KoString& KoString::LowerCase() {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}

// Copies at most `limit` characters and then writes the terminator at dest[n], so `dest` must hold
// limit + 1 bytes.
char* KoString::StrCpy(char* dest, std::size_t limit) const {
    if (!dest) return dest;
    std::size_t n = std::min(limit, s.size());
    std::memcpy(dest, s.data(), n);
    dest[n] = '\0';
    return dest;
}

// `position` is written only on a match.
int KoString::ContainsSubString(const char* text, int* position, int flag) const {
    if (!text) return 0;
    std::size_t at = Find(s, text, 0, flag);
    if (at == std::string::npos) return 0;
    if (position) *position = static_cast<int>(at);
    return 1;
}

// An empty `oldText` returns 0. Scanning resumes after each match, so inserted text is never
// searched again: replacing "aa" by "b" in "aaa" gives "ba" with a count of 1. `s` is left
// untouched when nothing matched.
int KoString::ReplaceSubString(const char* oldText, const char* newText, int flag) {
    if (!oldText || !*oldText) return 0;
    std::size_t oldLen = std::strlen(oldText);
    std::string repl = newText ? newText : "";
    std::string out;
    int count = 0;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = Find(s, oldText, from, flag);
        if (at == std::string::npos) break;
        out.append(s, from, at - from);
        out += repl;
        from = at + oldLen;
        ++count;
    }
    if (count) {
        out.append(s, from, std::string::npos);
        s.swap(out);
    }
    return count;
}

// Replaces only the first match, and always compares letter case exactly.
int KoString::Substitute(const char* text, const char* replacement) {
    if (!text || !*text) return 0;
    std::size_t at = s.find(text);
    if (at == std::string::npos) return 0;
    s.replace(at, std::strlen(text), replacement ? replacement : "");
    return 1;
}

// The steps run in a fixed order: trim left, trim right, unquote, then path. With every flag set,
// `  "a/b/"  ` becomes `"a/b/"`, then `a/b/`, then `a\b\`, then `a\b`. A lone `\` is kept.
KoString& KoString::Filter(int flags) {
    if (flags & kFilterTrimLeft) {
        std::size_t i = 0;
        while (i < s.size() && IsSpace(s[i])) ++i;
        s.erase(0, i);
    }
    if (flags & kFilterTrimRight) {
        while (!s.empty() && IsSpace(s.back())) s.pop_back();
    }
    if ((flags & kFilterUnquote) && s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    if (flags & kFilterPath) {
        MassagePathSeparators(0);
        while (s.size() > 1 && s.back() == '\\') s.pop_back();
    }
    return *this;
}

// The argument is not used; every '/' becomes '\'.
KoString& KoString::MassagePathSeparators(int) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return *this;
}

// Reads straight from the stream's buffer in large pieces. A stream that can tell how much is
// left (a file) is read into a string of that size, so a large file is neither copied while the
// string grows nor leaves the grown-out buffers behind.
std::size_t KoString::ReadIStream(std::istream& in) {
    s.clear();
    std::streambuf* buf = in.rdbuf();
    if (!buf)
        return 0;
    // 64 KiB is the piece size for streams that cannot seek, such as pipes.
    std::size_t piece = 64 * 1024;
    // Probes the remaining length by seeking to the end, then seeks back to where the stream was,
    // so nothing is skipped.
    const std::streampos here = buf->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (here != std::streampos(-1)) {
        const std::streampos end = buf->pubseekoff(0, std::ios_base::end, std::ios_base::in);
        buf->pubseekpos(here, std::ios_base::in);
        // With 100 bytes left, the piece is 101: one pass reads 100, fewer than the 101 asked for,
        // and the loop ends without a second read.
        if (end != std::streampos(-1) && end > here)
            piece = static_cast<std::size_t>(end - here) + 1;   // one more to see the end
    }
    // A buffer may hand out less than asked before its end (a pipe): only nothing read is the end.
    for (;;) {
        const std::size_t had = s.size();
        // Each pass grows the string by one piece and trims it back to what was read. A piece
        // filled completely may not be the end, so another 64 KiB pass follows.
        s.resize(had + piece);
        std::size_t filled = 0;
        while (filled < piece) {
            const std::streamsize got = buf->sgetn(&s[had + filled], static_cast<std::streamsize>(piece - filled));
            if (got <= 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        s.resize(had + filled);
        if (filled < piece)
            break;
        piece = 64 * 1024;
    }
    return s.size();
}

// The first vsnprintf only measures the output, and `ap2` is a copy because measuring uses up
// `ap`. The buffer is one byte larger for the terminator and is trimmed afterwards. A result of n
// ≤ 0, from empty output or a format error, gives an empty string.
KoString KoString::Printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(&out[0], out.size(), format, ap2);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(ap2);
    return KoString(std::move(out));
}

void KoString::WriteTo(std::ostream& out) const { bytestream::WriteText(out, s); }

void KoString::ReadFrom(std::istream& in) { s = bytestream::ReadText(in); }

std::ostream& operator<<(std::ostream& out, const KoString& s) {
    s.WriteTo(out);
    return out;
}

std::istream& operator>>(std::istream& in, KoString& s) {
    s.ReadFrom(in);
    return in;
}

} // namespace korvane
