/*
 * Converts between the library's UTF-8 texts and BSTR, whose content is UTF-16 with a length
 * prefix. ToBSTR decodes the UTF-8 with Decode and writes code points above U+FFFF as surrogate
 * pairs. FromBSTR joins surrogate pairs back and encodes each code point with AppendUtf8. A byte
 * that starts no valid sequence becomes the code point of its own value, so it goes over as one
 * UTF-16 unit.
 */
#include "datamap/internal/W32String.h"

#include <cstring>
#include <limits>

namespace korvane {

namespace {

// Decodes one character at `p` (before `end`); `len` receives the bytes it takes. A byte that
// does not begin a valid UTF-8 sequence (overlong forms and surrogates included) is taken alone,
// as the character of its own code.
char32_t Decode(const unsigned char* p, const unsigned char* end, std::size_t& len) {
    unsigned char c = p[0];
    len = 1;
    if (c < 0x80) return c;
    std::size_t n = 0;
    char32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; min = 0x10000; }
    else return c;
    // A lead byte whose sequence would run past `end` is taken alone.
    if (static_cast<std::size_t>(end - p) < n) return c;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return c;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms fail the minimum: C0 80 builds 0, below 0x80, so 0xC0 is taken alone and 0x80
    // is decoded next as a byte of its own.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return c;
    len = n;
    return cp;
}

// Encodes one code point in one to four bytes; both callers give at most 0x10FFFF. U+00E9 gives
// 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

W32String::W32String(const OLECHAR* bstr) : KoString(FromBSTR(bstr)) {}

BSTR W32String::GetAsBSTR() const { return ToBSTR(GetBuffer()); }

BSTR W32String::ToBSTR(const char* utf8) {
    std::u16string wide;
    if (utf8) {
        const auto* p = reinterpret_cast<const unsigned char*>(utf8);
        const auto* end = p + std::strlen(utf8);
        // UTF-16 units never outnumber UTF-8 bytes (a four-byte sequence gives two units), so this
        // reserve is enough.
        wide.reserve(static_cast<std::size_t>(end - p));
        while (p < end) {
            std::size_t len = 0;
            char32_t cp = Decode(p, end, len);
            p += len;
            // U+1F600: cp becomes 0xF600, giving the units 0xD83D and 0xDE00.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                wide += static_cast<char16_t>(0xD800 + (cp >> 10));
                wide += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                wide += static_cast<char16_t>(cp);
            }
        }
    }
    // A BSTR carries a 32-bit length; a longer text gives null, as a failed allocation does.
    if (wide.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    return SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
}

std::string W32String::FromBSTR(const OLECHAR* bstr) {
    std::string out;
    if (!bstr) return out;
    // The length prefix counts, so a BSTR may hold zero characters inside.
    std::uint32_t n = SysStringLen(const_cast<BSTR>(bstr));
    for (std::uint32_t i = 0; i < n; ++i) {
        char32_t c = bstr[i];
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && bstr[i + 1] >= 0xDC00 && bstr[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (bstr[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;   // an unpaired surrogate has no UTF-8 form
        }
        AppendUtf8(out, c);
    }
    return out;
}

} // namespace korvane
