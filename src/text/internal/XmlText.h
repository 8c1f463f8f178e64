// Texts written into XML documents.
#pragma once

#include <string>

namespace korvane {

// Escapes a text for an attribute value, so that any reader gives back the same text: the five
// markup characters as entities, tab and line ends as character references (a reader would
// otherwise turn them into spaces). What XML 1.0 cannot carry is replaced, so the document stays
// readable: control characters (below 0x20) are left out, a byte that is not part of valid UTF-8
// is written as the Latin-1 character of that code, and U+FFFE and U+FFFF as U+FFFD. Such a text
// does not read back the same: AppendXmlAttribute adds what it takes.
void AppendXmlEscaped(std::string& out, const char* text);

// 1 when AppendXmlEscaped gives back the text's own bytes, that is when it holds nothing that XML
// cannot carry.
bool XmlCarries(const char* text);

// Writes the attribute `NAME="TEXT"` (escaped). When XML cannot carry the text as it is (bytes of a
// Windows code page, control characters, U+FFFE, U+FFFF), a second attribute follows that holds
// its exact bytes: ` NAME.bytes="..."`, the text with every byte XML cannot carry, and every '%',
// written as '%' and two upper-case hexadecimal digits (`Val="Zürich" Val.bytes="Z%FCrich"`).
// XMLReader puts those bytes in place of the value of NAME, so every reader gets the text back.
void AppendXmlAttribute(std::string& out, const char* name, const char* text);

// The suffix of the attribute that carries a text's exact bytes.
constexpr const char* kXmlBytesSuffix = ".bytes";

// Decodes the value of a NAME.bytes attribute: "%XX" gives the byte XX (except 00), anything else
// stands for itself.
std::string DecodeXmlBytes(const char* value);

} // namespace korvane
