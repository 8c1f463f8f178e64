// The library exception for malformed input, and diagnostic contexts.
#pragma once

#include <korvane/Export.h>

#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

namespace korvane {

class Token;

// Thrown by value when input is malformed: a number (see the error numbers in docs/errors.md),
// optionally the offending token, and a text. Readers catch it at their top and keep its text.
class KORVANE_API Exception : public std::exception {
public:
    explicit Exception(short code = 0);
    Exception(short code, const char* text);
    Exception(short code, const std::string& text);
    // With the offending token: its text and line are kept. A null token counts as none.
    Exception(short code, const Token* token, const char* text = nullptr);

    short _get_nException() const { return nException; }
    const std::string& _get_strText() const { return strText; }
    bool HasToken() const { return bHasToken; }
    const std::string& _get_strToken() const { return strToken; }
    // Line of the token (from 1), or 0 when unknown.
    int _get_nLine() const { return nLine; }
    void _set_nLine(int line) { nLine = line; Compose(); }

    // "error NNN", then ": \"TOKEN\"" when there is a token, then ": TEXT" when there is a text.
    const char* what() const noexcept override { return strWhat.c_str(); }

private:
    void Compose();

    short nException;
    bool bHasToken = false;
    std::string strToken;
    std::string strText;
    int nLine = 0;
    std::string strWhat;
};

// While it lives, its text is attached to every diagnostic reported on this thread. Contexts nest.
class KORVANE_API ExceptionContext {
public:
    explicit ExceptionContext(const char* text);
    explicit ExceptionContext(const std::string& text) : ExceptionContext(text.c_str()) {}
    // The text is the pieces joined. Building it costs no allocation once contexts as long have
    // been open on this thread before (the texts' storage is kept from one context to the next).
    explicit ExceptionContext(std::initializer_list<std::string_view> pieces);
    ~ExceptionContext();
    ExceptionContext(const ExceptionContext&) = delete;
    ExceptionContext& operator=(const ExceptionContext&) = delete;

    // The texts of the contexts open on this thread, outermost first, joined by " / ".
    static std::string CurrentText();
    // The text of the innermost context open on this thread, or empty.
    static std::string InnermostText();
};

} // namespace korvane
