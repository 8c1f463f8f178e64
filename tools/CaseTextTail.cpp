// The check that a case text holds nothing after its last item but white space and the END line.
#include "CaseFiles.h"

#include "Scanner.h"
#include "Token.h"

#include <memory>

namespace host {

using korvane::Scanner;
using korvane::Token;

namespace {

bool IsOpen(const Token& t) { return t.Match('{') || t.Match("begin"); }
bool IsClose(const Token& t) { return t.Match('}') || t.Match("end"); }

// Takes the next token; false at the end of the input.
bool Skip(Scanner& s) {
    std::unique_ptr<Token> t(s.GetTokenPtr());
    return t != nullptr;
}

// The rest of "S TYPE [TEXT] [Units UNITS]": the text only on the type's line.
void SkipSetting(Scanner& s) {
    if (!Skip(s)) return;
    Token* next = s.PeekTokenPtr();
    if (next && !s._get_bHitLF()) {
        std::unique_ptr<Token> value(s.GetTokenPtr());
        if (value->Match('-')) {
            Token* word = s.PeekTokenPtr();
            if (word && !s._get_bHitLF() && (word->Match("inf", 1) || word->Match("infinity", 1) || word->Match("nan", 1)))
                s.ConsumePeekedToken();
        }
    }
    Token* peek = s.PeekTokenPtr();
    if (peek && peek->Match("Units")) {
        s.ConsumePeekedToken();
        Skip(s);
    }
}

// After "V NAME": the opening brace and everything to the matching close.
void SkipValueBlock(Scanner& s) {
    if (!Skip(s) || !Skip(s)) return;   // the name and "{"
    long depth = 1;
    while (depth > 0) {
        std::unique_ptr<Token> t(s.GetTokenPtr());
        if (!t) return;
        if (t->Match("S") || t->Match("SetValue")) SkipSetting(s);
        else if (t->Match("V") || t->Match("Value")) {
            if (!Skip(s) || !Skip(s)) return;
            ++depth;
        } else if (t->Match("L")) Skip(s);
        else if (IsClose(*t)) --depth;
    }
}

// A number statement: "<" EMPTY ">", "-" NUMBER or NUMBER.
void SkipNumber(Scanner& s) {
    Token* t = s.PeekTokenPtr();
    if (!t) return;
    if (t->Match('<')) {
        Skip(s), Skip(s), Skip(s);
    } else if (t->Match('-')) {
        Skip(s), Skip(s);
    } else {
        Skip(s);
    }
}

// After "Units" at item level: ["("] UNITS [")"].
void SkipUnits(Scanner& s) {
    Token* t = s.PeekTokenPtr();
    if (t && t->Match('(')) {
        s.ConsumePeekedToken();
        Skip(s);
        s.Match(")");
    } else {
        Skip(s);
    }
}

// The item block, from its opening brace to its close.
void SkipItemBlock(Scanner& s) {
    {
        std::unique_ptr<Token> open(s.GetTokenPtr());
        if (!open || !IsOpen(*open)) return;
    }
    for (;;) {
        std::unique_ptr<Token> t(s.GetTokenPtr());
        if (!t || IsClose(*t)) return;
        if (t->Match("V") || t->Match("Value")) SkipValueBlock(s);
        else if (t->Match("RN")) {
            Skip(s), Skip(s), Skip(s);
            if (s.Match(",")) Skip(s);
        } else if (t->Match("AddFloat") || t->Match("AddLong")) SkipNumber(s);
        else if (t->Match("Units")) SkipUnits(s);
        else s.Consume2EOL();   // ValueName, SupplementValueName, Variable, AddOutlet, AddInlet
    }
}

} // namespace

bool TextAfterLastItem(const std::string& text, int& line, std::string& token) {
    Scanner s;
    s.SetInputText(text);
    s.AugmentStringSpec('/');
    s.AugmentStringSpec('-');
    s._set_bRecognizeStringLiterals(1);
    if (s.Match("BEGIN")) s.Consume2EOL();
    Token* first = s.PeekTokenPtr();
    // Whether any token came before the one the check ends at (the first token starts a line).
    bool sawToken = first && !first->Match("END");
    if (first && first->Match("Version")) {
        s.ConsumePeekedToken();
        Skip(s);
    }
    while (s.Match("Item")) {
        Skip(s);   // the name
        s.Match("Class");
        Token* cls = s.PeekTokenPtr();
        if (cls && (cls->_get_nDataType() & korvane::kTokString)) s.ConsumePeekedToken();
        SkipItemBlock(s);
    }
    Token* after = s.PeekTokenPtr();
    if (!after) return false;
    // The closing line starts with END: a line end (or nothing) stands before it.
    bool startsLine = s._get_bHitLF() || !sawToken;
    if (startsLine && after->IsWord() && after->Match("END")) {
        // The closing line: whatever stands on it, nothing after it.
        s.ConsumePeekedToken();
        s.Consume2EOL();
        after = s.PeekTokenPtr();
        if (!after) return false;
    }
    line = after->_get_nLine();
    token = after->FetchStringPointer();
    return true;
}

} // namespace host
