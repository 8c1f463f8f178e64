// Texts written into XML documents.
#pragma once

#include <string>

namespace korvane {

// Escapes a text for an attribute value, so that any reader gives back the same text: the five
// markup characters as entities, tab and line ends as character references (a reader would
// otherwise turn them into spaces). Control characters that XML cannot carry (below 0x20) are left out, and a
// byte that is not part of valid UTF-8 is written as the Latin-1 character of that code, so the
// document stays readable.
void AppendXmlEscaped(std::string& out, const char* text);

} // namespace korvane
