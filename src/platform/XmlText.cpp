/*
 * Escapes text for XML attribute values. ASCII markup and white-space characters become entities,
 * other control bytes are dropped, and well-formed UTF-8 sequences are copied as they stand. Any
 * other byte is rewritten as the two-byte UTF-8 form of the Latin-1 character with that code.
 */
#include "XmlText.h"

namespace korvane {

void AppendXmlEscaped(std::string& out, const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        unsigned char c = *p;
        if (c < 0x80) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default:
                if (c >= 0x20) out += static_cast<char>(c);
                break;
            }
            ++p;
            continue;
        }
        // A well-formed UTF-8 sequence passes unchanged.
        std::size_t n = (c >= 0xc2 && c <= 0xdf) ? 2 : (c >= 0xe0 && c <= 0xef) ? 3 : (c >= 0xf0 && c <= 0xf4) ? 4 : 0;
        // n is the sequence length given by the lead byte. Continuation bytes, 0xc0, 0xc1 and 0xf5
        // and above give 0 and count as invalid.
        bool valid = n != 0;
        // The check stops at the first byte that is not 10xxxxxx, the terminating zero included,
        // so reading never goes past the text's end.
        for (std::size_t i = 1; valid && i < n; ++i) valid = (p[i] & 0xc0) == 0x80;
        if (valid && n == 3) {
            if (c == 0xe0 && p[1] < 0xa0) valid = false;          // overlong
            if (c == 0xed && p[1] >= 0xa0) valid = false;         // surrogate
        }
        if (valid && n == 4) {
            if (c == 0xf0 && p[1] < 0x90) valid = false;          // overlong
            if (c == 0xf4 && p[1] >= 0x90) valid = false;         // beyond U+10FFFF
        }
        if (valid) {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
        } else {
            // For example, a lone 0xe9 becomes 0xc3 0xa9, which is U+00E9 in UTF-8.
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
            ++p;
        }
    }
}

} // namespace korvane
