#include "text/internal/XmlText.h"

#include <cstring>

namespace korvane {

namespace {

// The length of the character at `p` when XML carries it as it is (1 to 4 bytes), or 0 for a
// byte that it cannot carry: a control character, a byte that is not part of valid UTF-8, the
// first byte of U+FFFE or U+FFFF.
std::size_t CarriedLength(const unsigned char* p) {
    unsigned char c = *p;
    if (c < 0x80) return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
    std::size_t n = (c >= 0xc2 && c <= 0xdf) ? 2 : (c >= 0xe0 && c <= 0xef) ? 3 : (c >= 0xf0 && c <= 0xf4) ? 4 : 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((p[i] & 0xc0) != 0x80) return 0;
    if (n == 3) {
        if (c == 0xe0 && p[1] < 0xa0) return 0;                          // overlong
        if (c == 0xed && p[1] >= 0xa0) return 0;                         // surrogate
        if (c == 0xef && p[1] == 0xbf && p[2] >= 0xbe) return 0;         // U+FFFE, U+FFFF
    }
    if (n == 4) {
        if (c == 0xf0 && p[1] < 0x90) return 0;                          // overlong
        if (c == 0xf4 && p[1] >= 0x90) return 0;                         // beyond U+10FFFF
    }
    return n;
}

void AppendAscii(std::string& out, char c) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&apos;"; break;
    case '\t': out += "&#9;"; break;
    case '\n': out += "&#10;"; break;
    case '\r': out += "&#13;"; break;
    default: out += c; break;
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A byte that stands for itself in an attribute value: printable ASCII but the markup
// characters.
bool IsPlain(unsigned char c) {
    return c >= 0x20 && c < 0x7f && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
}

// The escaped text (AppendXmlEscaped); true when XML carries every byte of it.
bool AppendEscaped(std::string& out, const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    bool carried = true;
    while (*p) {
        // Plain characters, the most of any text, go in runs.
        const unsigned char* run = p;
        while (IsPlain(*p)) ++p;
        if (p != run) out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (!*p) break;
        std::size_t n = CarriedLength(p);
        if (n == 0) carried = false;
        if (n == 1) {
            AppendAscii(out, static_cast<char>(*p));
        } else if (n > 1) {
            out.append(reinterpret_cast<const char*>(p), n);
        } else if (*p < 0x80) {
            // A control character: left out.
        } else if (p[0] == 0xef && p[1] == 0xbf && (p[2] == 0xbe || p[2] == 0xbf)) {
            out += "\xef\xbf\xbd";   // U+FFFE, U+FFFF: the replacement character
            n = 3;
        } else {
            out += static_cast<char>(0xc0 | (*p >> 6));   // the Latin-1 character of the byte
            out += static_cast<char>(0x80 | (*p & 0x3f));
        }
        p += n ? n : 1;
    }
    return carried;
}

} // namespace

void AppendXmlEscaped(std::string& out, const char* text) { AppendEscaped(out, text); }

bool XmlCarries(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        std::size_t n = CarriedLength(p);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

void AppendXmlAttribute(std::string& out, const char* name, const char* text) {
    out += name;
    out += "=\"";
    const bool carried = AppendEscaped(out, text);
    out += '"';
    if (carried) return;
    static const char kHex[] = "0123456789ABCDEF";
    out += ' ';
    out += name;
    out += kXmlBytesSuffix;
    out += "=\"";
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        std::size_t n = CarriedLength(p);
        if (n == 1 && *p != '%') {
            AppendAscii(out, static_cast<char>(*p));
        } else if (n > 1) {
            out.append(reinterpret_cast<const char*>(p), n);
        } else {
            out += '%';
            out += kHex[*p >> 4];
            out += kHex[*p & 0x0f];
            n = 1;
        }
        p += n;
    }
    out += '"';
}

std::string DecodeXmlBytes(const char* value) {
    std::string out;
    if (!value) return out;
    std::size_t len = std::strlen(value);
    out.reserve(len);
    for (std::size_t i = 0; i < len; ++i) {
        if (value[i] == '%' && i + 2 < len && HexValue(value[i + 1]) >= 0 && HexValue(value[i + 2]) >= 0) {
            char byte = static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
            if (byte != '\0') {
                out += byte;
                i += 2;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

} // namespace korvane
