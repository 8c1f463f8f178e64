#include <korvane/Exception.h>

#include <vector>

namespace korvane {

Exception::Exception(short code) : nException(code) { Compose(); }

Exception::Exception(short code, const char* text) : nException(code), strText(text ? text : "") { Compose(); }

Exception::Exception(short code, const std::string& text) : nException(code), strText(text) { Compose(); }

void Exception::Compose() {
    strWhat = "error " + std::to_string(nException);
    if (bHasToken) strWhat += ": \"" + strToken + "\"";
    if (!strText.empty()) strWhat += ": " + strText;
}

// Exception(short, const Token*, const char*) is defined with Token, in Scanner.cpp.

namespace {
// The texts of the contexts open on this thread: the first nOpen entries. The entries past them
// keep their storage for the next contexts.
struct OpenContexts {
    std::vector<std::string> texts;
    std::size_t nOpen = 0;
    // The storage for the next context's text, emptied; the context counts as open once its
    // text is in place (so that running out of memory leaves no context open).
    std::string& Next() {
        if (nOpen == texts.size()) texts.emplace_back();
        std::string& text = texts[nOpen];
        text.clear();
        return text;
    }
};
thread_local OpenContexts tlsContexts;
} // namespace

ExceptionContext::ExceptionContext(const char* text) {
    std::string& slot = tlsContexts.Next();
    if (text) slot = text;
    ++tlsContexts.nOpen;
}

ExceptionContext::ExceptionContext(std::initializer_list<std::string_view> pieces) {
    std::string& slot = tlsContexts.Next();
    for (std::string_view piece : pieces) slot += piece;
    ++tlsContexts.nOpen;
}

ExceptionContext::~ExceptionContext() { --tlsContexts.nOpen; }

std::string ExceptionContext::CurrentText() {
    std::string out;
    for (std::size_t i = 0; i < tlsContexts.nOpen; ++i) {
        const std::string& t = tlsContexts.texts[i];
        if (!out.empty()) out += " / ";
        out += t;
    }
    return out;
}

std::string ExceptionContext::InnermostText() {
    return tlsContexts.nOpen == 0 ? std::string() : tlsContexts.texts[tlsContexts.nOpen - 1];
}

} // namespace korvane
