// Texts handed over as automation strings (BSTR, OleAutomation.h).
#pragma once

#include <korvane/KoString.h>
#include "datamap/internal/OleAutomation.h"

#include <string>

namespace korvane {

// A KoString that converts to and from BSTR. The library's texts are UTF-8; a byte that does not
// begin a valid UTF-8 sequence is taken as the character of the same code (as in ISO-8859-1), so
// no text is lost on the way.
class W32String : public KoString {
public:
    W32String() = default;
    W32String(const char* text) : KoString(text) {}
    W32String(const std::string& text) : KoString(text) {}
    W32String(const KoString& text) : KoString(text) {}
    // The text of a BSTR (null: empty), in UTF-8.
    explicit W32String(const OLECHAR* bstr);

    // A new BSTR with the text; the caller owns it (SysFreeString). Null when memory runs out.
    BSTR GetAsBSTR() const;

    static BSTR ToBSTR(const char* utf8);
    static std::string FromBSTR(const OLECHAR* bstr);
};

} // namespace korvane
