/*
 * Builds exception messages from a code, an optional quoted token and a text, and keeps a
 * per-thread stack of context labels that scoped guards push and pop. The stack can be read joined
 * or innermost only.
 */
#include "Exception.h"

#include <vector>

namespace korvane {

Exception::Exception(short code) : nException(code) { Compose(); }

Exception::Exception(short code, const char* text) : nException(code), strText(text ? text : "") { Compose(); }

Exception::Exception(short code, const std::string& text) : nException(code), strText(text) { Compose(); }

// The message is 'error <code>', then ': "token"' when a token is set, then ': text' when the text
// is not empty; e.g. code 402 with text 'bad' gives 'error 402: bad'.
void Exception::Compose() {
    strWhat = "error " + std::to_string(nException);
    if (bHasToken) strWhat += ": \"" + strToken + "\"";
    if (!strText.empty()) strWhat += ": " + strText;
}

// Exception(short, const Token*, const char*) is defined with Token, in Scanner.cpp.

namespace {
thread_local std::vector<std::string> tlsContexts;
}

ExceptionContext::ExceptionContext(const char* text) { tlsContexts.emplace_back(text ? text : ""); }

ExceptionContext::~ExceptionContext() { tlsContexts.pop_back(); }

// Joins the labels from outer to inner with ' / ', e.g. 'load' then 'item' gives 'load / item';
// with no guard alive the text is empty.
std::string ExceptionContext::CurrentText() {
    std::string out;
    for (const std::string& t : tlsContexts) {
        if (!out.empty()) out += " / ";
        out += t;
    }
    return out;
}

std::string ExceptionContext::InnermostText() { return tlsContexts.empty() ? std::string() : tlsContexts.back(); }

} // namespace korvane
