#include "persist/internal/Parsecsl.h"

#include <korvane/Case.h>
#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/Token.h>
#include "persist/internal/casebldr.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <istream>
#include <string>
#include <vector>

namespace korvane {

namespace {

const char* const kSource = "Parsecsl";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A name as the error texts show it: quoted, and cut after 64 bytes (never inside a UTF-8
// sequence) with "..." when longer.
constexpr std::size_t kShownWidth = 64;
std::string Shown(const std::string& text) {
    if (text.size() <= kShownWidth) return Quoted(text);
    std::size_t n = kShownWidth;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return Quoted(text.substr(0, n) + "...");
}

// Token::Match for a keyword known at compile time: the token's text equals `word`, and it was
// not written in quotes.
template <std::size_t N>
bool Is(const Token& t, const char (&word)[N]) {
    const std::string& text = t._get_strText();
    return !t._get_bStringLiteral() && text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
}

// Token::MatchText for a text known at compile time (quoted or not).
template <std::size_t N>
bool HasText(const Token& t, const char (&word)[N]) {
    const std::string& text = t._get_strText();
    return text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
}

bool IsOpen(const Token& t) { return Is(t, "{") || Is(t, "begin"); }

// What a Take or a Peek expected: a text, or a function that composes it.
std::string ExpectedText(const char* text) { return text; }
template <class F>
std::string ExpectedText(const F& compose) {
    return compose();
}

// The text a reader keeps for an exception: what it says, followed by its line. The tokeniser's
// own errors say their line already.
// " (line N)" after the text of an error, but for the tokeniser's errors, whose texts say where.
std::string LineTextOf(const Exception& e) {
    short code = e._get_nException();
    bool scannerError = code >= kScanUnterminatedString && code <= kScanReadError;
    if (!scannerError && e._get_nLine() > 0) return " (line " + std::to_string(e._get_nLine()) + ")";
    return std::string();
}

std::string ErrorTextOf(const Exception& e) { return e.what() + LineTextOf(e); }

const char* const kItemStatements =
    "\"V\", \"Value\", \"RN\", \"AddFloat\", \"AddLong\", \"ValueName\", \"SupplementValueName\", "
    "\"Variable\", \"Units\", \"AddOutlet\", \"AddInlet\"";

} // namespace

// One value block being read: the parser's level before it opened, whether it is wrapped in
// "Translation_Data", and where it began and its name (for the error texts).
struct CSLParser::OpenValue {
    int nSavedIndentationLevel = 0;
    bool bTranslation = false;
    bool bUnnamed = false;
    // A variable's block whose value the builder has not opened yet: a block that holds one
    // plain setting goes to the builder in one call (CaseBuilder::SetScalarVariable) when it
    // closes right after; anything else opens it first (OpenDeferred).
    bool bDeferred = false;
    bool bDone = false;   // given to the builder whole: its end closes nothing there
    int nLine = 0;
    std::string strName;
    // The name as the error texts show it.
    std::string Shown() const { return bUnnamed ? std::string("UnNamed") : korvane::Shown(strName); }
};

CSLParser::CSLParser(Case* pcase) {
    pbldrThe = new CaseBuilder(pcase);
    KORVANE_FAIL_IF_NIL(kSource, pbldrThe);
    pbldrThe->AddRef();
}

CSLParser::~CSLParser() {
    if (pbldrThe) pbldrThe->Release();
}

KoString& CSLParser::_get_strTorvekMapFilePath() {
    static KoString strPath;
    return strPath;
}

void CSLParser::_set_strTorvekMapFilePath(KoString& path) { _get_strTorvekMapFilePath() = path; }

short CSLParser::SetStream(std::istream* stream) {
    std::istream* pisA = stream;
    KORVANE_ASSERT(kSource, pisA);
    this->pisA = stream;
    scnA.SetInputStream(stream);
    return stream ? 1 : 0;
}

// ---------------------------------------------------------------- helpers

std::string CSLParser::ItemText() const { return "item " + Shown(strItemName); }

void CSLParser::Fail(short code, const Token* token, const std::string& text) {
    Exception e(code, token, text.c_str());
    if (!token) e._set_nLine(scnA._get_nLine());
    throw e;
}

void CSLParser::FailAtLine(short code, int line, const std::string& text) {
    Exception e(code, text);
    e._set_nLine(line);
    throw e;
}

template <class What>
void CSLParser::FailTextEnded(const What& expected) {
    Fail(kCslTextEnded, nullptr, ExpectedText(expected) + " expected, but the text has ended");
}

template <class What>
Token& CSLParser::Take(Token& into, const What& expected) {
    if (!scnA.TakeTokenInto(into)) FailTextEnded(expected);
    return into;
}

template <class What>
Token* CSLParser::Peek(const What& expected) {
    Token* t = scnA.PeekTokenPtr();
    if (!t) FailTextEnded(expected);
    return t;
}

void CSLParser::RecordFailure(short code, const Token* token, const std::string& text) {
    Exception e(code, token, text.c_str());
    if (!token) e._set_nLine(scnA._get_nLine());
    nFailureCode = code;
    nFailureLine = e._get_nLine();
    strFailureToken = e.HasToken() ? e._get_strToken() : std::string();
    bFailureHasToken = e.HasToken();
    strFailure = ErrorTextOf(e);
    strFailureText = e._get_strText() + LineTextOf(e);
}

std::string CSLParser::RestOfLine() {
    std::unique_ptr<Token> rest(scnA.Catenate2EOL());
    std::string text;
    if (rest) rest->FetchAsString(text);
    return text;
}

// ---------------------------------------------------------------- the case

void CSLParser::ClearError() {
    strError.Clear();
    nErrorCode = 0;
    nErrorLine = 0;
    strErrorToken.clear();
    bErrorHasToken = false;
    strErrorText.clear();
}

short CSLParser::Failed(Exception& e) {
    if (e._get_nLine() == 0) e._set_nLine(scnA._get_nLine());
    nErrorCode = e._get_nException();
    nErrorLine = e._get_nLine();
    strErrorToken = e.HasToken() ? e._get_strToken() : std::string();
    bErrorHasToken = e.HasToken();
    strErrorText = e._get_strText();
    _set_strError(ErrorTextOf(e).c_str());
    return 0;
}

short CSLParser::Failed(const std::exception& e) {
    nErrorCode = 0;
    nErrorLine = scnA._get_nLine();
    strErrorToken.clear();
    bErrorHasToken = false;
    strErrorText = std::string("reading the case failed: ") + e.what();
    std::string text = strErrorText + " (line " + std::to_string(nErrorLine) + ")";
    _set_strError(text.c_str());
    return 0;
}

short CSLParser::ReadCaseFile() {
    if (!CSLReport()) return 0;
    try {
        Token* next = scnA.PeekTokenPtr();
        if (!next) return 1;
        if (next->Match("END")) {
            // The closing line, whatever the rest of it says; after it only white space.
            scnA.ConsumePeekedToken();
            scnA.Consume2EOL();
            next = scnA.PeekTokenPtr();
            if (!next) return 1;
            Fail(kCslAfterItems, next, "nothing but white space expected after the closing \"END\" line");
        }
        Fail(kCslAfterItems, next, "\"Item\" or a closing line starting with \"END\" expected after the last item");
    } catch (Exception& e) {
        return Failed(e);
    } catch (const std::exception& e) {
        return Failed(e);
    }
}

short CSLParser::CSLReport() {
    ClearError();
    nFailureCode = 0;
    strFailure.clear();
    pbldrThe->_set_nCurrentLoadPriority(nLoadPriority);
    pbldrThe->_set_bSoleWriter(1);

    scnA.Reset();
    scnA.AugmentStringSpec('/');
    scnA.AugmentStringSpec('-');
    scnA._set_bRecognizeStringLiterals(1);
    nIndentationLevel = 0;

    try {
        scnA.SkipByteOrderMark();
        if (scnA.Match("BEGIN")) scnA.Consume2EOL();
        Token* first = Peek("\"Item\" or \"Version\"");
        if (Is(*first, "Version")) {
            scnA.ConsumePeekedToken();
            Take(tokVersion, "a version number after \"Version\"");
        }

        bool failed = false;
        for (;;) {
            KORVANE_ASSERT(kSource, nIndentationLevel == 0);
            // The case is complete when the next token is no "Item"; what follows is not read.
            Token* item = scnA.PeekTokenPtr();
            if (!item || !Is(*item, "Item")) break;
            scnA.ConsumePeekedToken();
            Take(tokItemName, "an item name after \"Item\"").FetchStringLiteral(strItemName);

            Token* keyword = Peek([&] { return "\"Class\" after the name of " + ItemText(); });
            if (!Is(*keyword, "Class")) Fail(kCslKeywordExpected, keyword, "\"Class\" expected after the name of " + ItemText());
            scnA.ConsumePeekedToken();

            std::string& className = strClassName;
            className.clear();
            Token* cls = Peek([&] { return "a class name after \"Class\" in the header of " + ItemText(); });
            if (cls->_get_nDataType() & kTokString) {
                cls->FetchAsString(className);
                scnA.ConsumePeekedToken();
            }
            if (className.empty()) className = "UnknownClass";

            pbldrThe->StartItem(strItemName.c_str(), className.c_str());
            if (!ItemSpecBlock()) {
                pbldrThe->AbortItem();
                failed = true;
                break;
            }
        }
        pbldrThe->EndCase();
        if (failed) {
            // The item was given up: the read failed, and says why.
            nErrorCode = nFailureCode;
            nErrorLine = nFailureLine;
            strErrorToken = strFailureToken;
            bErrorHasToken = bFailureHasToken;
            strErrorText = strFailureText + "; " + ItemText() + " was not read";
            _set_strError((strFailure + "; " + ItemText() + " was not read").c_str());
            return 0;
        }
        return 1;
    } catch (Exception& e) {
        return Failed(e);
    } catch (const std::exception& e) {
        return Failed(e);
    }
}

// ---------------------------------------------------------------- item blocks

int CSLParser::ItemSpecBlock() {
    KORVANE_ASSERT(kSource, nIndentationLevel == 0);
    nIndentationLevel = 1;
    Token& open = Take(tokOpen, [&] { return "\"{\" or \"begin\" to open the block of " + ItemText(); });
    if (!IsOpen(open)) Fail(kCslOpenExpected, &open, "\"{\" or \"begin\" expected to open the block of " + ItemText());
    int openLine = open._get_nLine();

    bEndFlag = 0;
    while (!bEndFlag) {
        Token& tok = Take(tokStatement, [&] {
            return "\"}\" or \"end\" to close the block of " + ItemText() + " (opened on line " + std::to_string(openLine) + ")";
        });
        int result = 1;
        if (Is(tok, "V")) result = ValueSpecification();
        else if (Is(tok, "}")) bEndFlag = 1;
        else if (Is(tok, "Value")) result = ValueSpecification();
        else if (Is(tok, "RN")) result = RelationSpecification();
        else if (Is(tok, "AddFloat")) result = AddFloat();
        else if (Is(tok, "AddLong")) result = AddLong();
        else if (Is(tok, "ValueName")) result = ValueName();
        else if (Is(tok, "SupplementValueName")) result = SupplementValueName();
        else if (Is(tok, "Variable")) result = AddVariable();
        else if (Is(tok, "Units")) result = UnitSpec();
        else if (Is(tok, "AddOutlet")) result = Outlet();
        else if (Is(tok, "AddInlet")) result = Inlet();
        else if (Is(tok, "end")) bEndFlag = 1;
        else
            Fail(kCslBadStatement, &tok,
                 std::string("a statement (") + kItemStatements + ") or \"}\" expected in the block of " + ItemText());
        if (!result) return 0;
    }
    --nIndentationLevel;
    KORVANE_ASSERT(kSource, nIndentationLevel == 0);
    return 1;
}

// ---------------------------------------------------------------- value blocks

void CSLParser::OpenValueBlock() {
    Token& nameTok = Take(tokName, "a value name after \"V\"");
    // The name is read into the entry the block takes when it opens (kept from block to block).
    if (nOpenValues == vecOpenValues.size()) vecOpenValues.emplace_back();
    std::string& name = vecOpenValues[nOpenValues].strName;
    nameTok.FetchStringLiteral(name);
    // A value named like one of the translation texts is kept inside "Translation_Data".
    bool translation = HasText(nameTok, "Name") || HasText(nameTok, "Family") || HasText(nameTok, "Type");
    if (translation) name += "_CSL";
    // The word UnNamed (not the quoted text) stands for an unnamed entry.
    bool unnamed = Is(nameTok, "UnNamed");
    if (unnamed && nIndentationLevel == 1)
        Fail(kCslUnnamedVariable, &nameTok, "a variable name expected: an unnamed value cannot stand directly in the block of " + ItemText());

    Token& brace = Take(tokBrace, [&] { return "\"{\" or \"begin\" after the value name " + Shown(name); });
    if (!IsOpen(brace)) Fail(kCslOpenExpected, &brace, "\"{\" or \"begin\" expected to open the value block " + Shown(name));

    // The builder bounds the nesting of the values it opens; the reader bounds its own blocks
    // too, since a skipped item opens none.
    if (nOpenValues >= CaseBuilder::kMaxOpenValues)
        Fail(kErrNestingTooDeep, &nameTok,
             "values nested deeper than " + std::to_string(CaseBuilder::kMaxOpenValues) + " levels in " + ItemText());

    // A variable's block (the first of a value specification) waits for what it holds.
    const bool defer = nOpenValues == 0 && !translation && !unnamed;
    if (!defer) {
        if (translation) pbldrThe->BeginValue("Translation_Data");
        pbldrThe->BeginValue(unnamed ? nullptr : name.c_str());
    }
    OpenValue& block = vecOpenValues[nOpenValues++];
    block.nSavedIndentationLevel = nIndentationLevel;
    block.bTranslation = translation;
    block.bUnnamed = unnamed;
    block.bDeferred = defer;
    block.bDone = false;
    block.nLine = nameTok._get_nLine();
    ++nIndentationLevel;
}

void CSLParser::CloseValueBlock() {
    const OpenValue& block = vecOpenValues[nOpenValues - 1];
    int nSavedIndentationLevel = block.nSavedIndentationLevel;
    --nIndentationLevel;
    KORVANE_ASSERT(kSource, nIndentationLevel == nSavedIndentationLevel);
    OpenDeferred();
    if (!block.bDone) {
        pbldrThe->EndValue();
        if (block.bTranslation) pbldrThe->EndValue();
    }
    --nOpenValues;
}

void CSLParser::OpenDeferred() {
    if (nOpenValues == 0) return;
    OpenValue& block = vecOpenValues[0];
    if (!block.bDeferred) return;
    block.bDeferred = false;
    pbldrThe->BeginValue(block.strName.c_str());
}

int CSLParser::ValueSpecification() {
    KORVANE_ASSERT(kSource, nIndentationLevel >= 1);
    // The blocks open inside this one are kept on a list of their own, not on the call stack;
    // its entries and their storage serve every value specification of the file.
    nOpenValues = 0;
    OpenValueBlock();
    try {
        while (nOpenValues) {
            Token& tok = Take(tokValueStatement, [&] {
                const OpenValue& block = vecOpenValues[nOpenValues - 1];
                return "\"}\" or \"end\" to close the value block " + block.Shown() + " (opened on line " +
                       std::to_string(block.nLine) + ")";
            });
            const bool setting = Is(tok, "S") || Is(tok, "SetValue");
            // A variable's block that waits opens before anything but its setting.
            if (!setting) OpenDeferred();
            if (setting) SetValue();
            else if (Is(tok, "}")) CloseValueBlock();
            else if (Is(tok, "V")) OpenValueBlock();
            else if (Is(tok, "L")) SelectorSpecification();
            else if (Is(tok, "Value")) OpenValueBlock();
            else if (Is(tok, "end")) CloseValueBlock();
            // Any other token is passed over.
        }
    } catch (...) {
        // The builder holds what was read when the read stops, an opened block included.
        OpenDeferred();
        throw;
    }
    return 1;
}

int CSLParser::SetValue() {
    Token& type = Take(tokType, "a type after \"S\"");
    // The value text stands on the type's line; a line that ends after the type gives an empty
    // text (an undefined value written without one).
    const char* text = "";
    Token* next = scnA.PeekTokenPtr();
    if (next && !scnA._get_bHitLF()) {
        scnA.TakeTokenInto(tokValue);
        text = tokValue.FetchStringPointer();
        // "-inf" and "-nan" come as "-" and a word.
        if (Is(tokValue, "-")) {
            Token* word = scnA.PeekTokenPtr();
            if (word && !scnA._get_bHitLF() &&
                (word->Match("inf", 1) || word->Match("infinity", 1) || word->Match("nan", 1))) {
                strSignedText.assign(tokValue._get_strText());
                strSignedText += word->FetchStringPointer();
                text = strSignedText.c_str();
                scnA.ConsumePeekedToken();
            }
        }
    }

    const char* units = "";
    Token* peek = scnA.PeekTokenPtr();
    const bool hadUnits = peek && Is(*peek, "Units");
    if (hadUnits) {
        int unitsLine = peek->_get_nLine();
        scnA.ConsumePeekedToken();
        Token* u = Peek("a unit string after \"Units\"");
        if (scnA._get_bHitLF())
            Fail(kCslLineEnded, u, "Unit string expected after \"Units\" on line " + std::to_string(unitsLine));
        scnA.TakeTokenInto(tokUnits);
        units = tokUnits.FetchStringPointer();
    }
    // A variable's block that waits and closes right after its one plain setting goes to the
    // builder in one call. (`peek` is the token after the setting when it has no units: nothing
    // more is read for this.)
    OpenValue* waiting = nOpenValues == 1 && vecOpenValues[0].bDeferred ? &vecOpenValues[0] : nullptr;
    const bool whole = waiting && !hadUnits && peek && (Is(*peek, "}") || Is(*peek, "end"));
    if (!whole) OpenDeferred();
    try {
        if (whole) {
            waiting->bDeferred = false;
            waiting->bDone = true;
            pbldrThe->SetScalarVariable(waiting->strName.c_str(), type.FetchStringPointer(), text);
        } else {
            pbldrThe->SetValue(type.FetchStringPointer(), text, units);
        }
    } catch (Exception& e) {
        // A value text its type cannot hold: the error is on the line of the statement.
        if (e._get_nLine() == 0) e._set_nLine(type._get_nLine());
        throw;
    }
    return 1;
}

int CSLParser::SelectorSpecification() {
    Token& tok = Take(tokSelector, "a selector number after \"L\"");
    if (!tok.IsNumber()) Fail(kCslLineEnded, &tok, "a selector number expected after \"L\"");
    pbldrThe->SetSelector(static_cast<unsigned short>(tok.FetchShort(0)));
    return 1;
}

// ---------------------------------------------------------------- item statements

int CSLParser::RelationSpecification() {
    KORVANE_ASSERT(kSource, nIndentationLevel == 1);
    // Read and dropped: relations are not built from the text.
    Take(tokRelation, "a relation after \"RN\"");
    Take(tokRelation, "a relation after \"RN\"");
    Take(tokRelation, "a relation after \"RN\"");
    Token* next = Peek("a statement or \"}\" after the relation");
    if (Is(*next, ",")) {
        scnA.ConsumePeekedToken();
        Take(tokRelation, "a relation target after \",\"");
    }
    return 1;
}

int CSLParser::UnitSpec() {
    int unitsLine = scnA._get_nLine();
    Token* t = Peek("a unit string after \"Units\"");
    if (scnA._get_bHitLF()) Fail(kCslLineEnded, t, "Unit string expected after \"Units\" on line " + std::to_string(unitsLine));
    bool paren = false;
    if (Is(*t, "(")) {
        scnA.ConsumePeekedToken();
        paren = true;
        t = Peek("a unit string after \"Units (\"");
    }
    if (Is(*t, "%")) {
        scnA.ConsumePeekedToken();   // no units
    } else if (!(t->_get_nDataType() & kTokString)) {
        RecordFailure(kCslLineEnded, t, "Unit string (a word, a quoted text or \"%\") expected after \"Units\"");
        return 0;
    } else {
        pbldrThe->UnitString(t->FetchStringPointer());
        scnA.ConsumePeekedToken();
    }
    if (paren && !scnA.Match(')')) {
        RecordFailure(kCslLineEnded, scnA.PeekTokenPtr(), "\")\" expected after the unit string");
        return 0;
    }
    return 1;
}

double CSLParser::NumberAfter(const char* keyword, const char* what, bool allowEmpty, long* asLong) {
    int keywordLine = scnA._get_nLine();
    std::string after = std::string(" after ") + Quoted(keyword);
    Token* t = Peek([&] { return what + after; });
    if (scnA._get_bHitLF())
        Fail(kCslLineEnded, t, std::string(what) + " expected" + after + " on line " + std::to_string(keywordLine));

    if (allowEmpty && Is(*t, "<")) {
        scnA.ConsumePeekedToken();
        Token& empty = Take(tokEmpty, "\"EMPTY\" after \"<\"");
        if (!Is(empty, "EMPTY")) Fail(kCslKeywordExpected, &empty, "\"EMPTY\" expected after \"<\"");
        Token& close = Take(tokClose, "\">\" after \"<EMPTY\"");
        if (!Is(close, ">")) Fail(kCslKeywordExpected, &close, "\">\" expected after \"<EMPTY\"");
        if (asLong) *asLong = 0;
        return 0.0;
    }

    bool negative = false;
    if (Is(*t, "-")) {
        // A sign written apart from its number.
        Token& minus = Take(tokMinus, what);
        Token* n = scnA.PeekTokenPtr();
        if (!n || scnA._get_bHitLF() || !n->IsNumber())
            Fail(kCslLineEnded, n && !scnA._get_bHitLF() ? n : &minus, std::string(what) + " expected after \"-\"");
        negative = true;
    }
    Token& num = Take(tokNumber, [&] { return what + after; });
    short exact = 0;
    double x = num.FetchDouble(&exact);
    long l = num.FetchLong(asLong ? &exact : nullptr);
    if (!num.IsNumber() && !exact) Fail(kCslLineEnded, &num, std::string(what) + " expected" + after);
    // A number past the range of its type is refused, not saturated: a double beyond its range
    // scans as infinity, a long beyond its range as a double.
    if (asLong && !(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        Fail(kErrValueText, &num, "the number is out of the range of a long");
    if (!asLong && num.IsNumber() && std::isinf(x))
        Fail(kErrValueText, &num, "the number is out of the range of a double");
    if (negative) {
        x = -x;
        l = -l;
    }
    if (asLong) *asLong = l;
    return x;
}

int CSLParser::AddFloat() {
    double x = NumberAfter("AddFloat", "Floating point number", true, nullptr);
    pbldrThe->AddValue(x, nullptr);
    return 1;
}

int CSLParser::AddLong() {
    long n = 0;
    NumberAfter("AddLong", "Long integer", false, &n);
    pbldrThe->AddValue(n, nullptr);
    return 1;
}

int CSLParser::ValueName() {
    pbldrThe->ValueName(RestOfLine().c_str());
    return 1;
}

int CSLParser::SupplementValueName() {
    pbldrThe->SupplementValueName(RestOfLine().c_str());
    return 1;
}

int CSLParser::AddVariable() {
    int line = scnA._get_nLine();
    std::string text = RestOfLine();
    if (text.empty()) FailAtLine(kCslLineEnded, line, "a variable name expected after \"Variable\" on line " + std::to_string(line));
    pbldrThe->StartVariable(text.c_str());
    return 1;
}

int CSLParser::Outlet() {
    int line = scnA._get_nLine();
    std::string text = RestOfLine();
    if (text.empty()) FailAtLine(kCslLineEnded, line, "an item name expected after \"AddOutlet\" on line " + std::to_string(line));
    pbldrThe->AddOutlet(text.c_str(), nullptr);
    return 1;
}

int CSLParser::Inlet() {
    int line = scnA._get_nLine();
    std::string text = RestOfLine();
    if (text.empty()) FailAtLine(kCslLineEnded, line, "an item name expected after \"AddInlet\" on line " + std::to_string(line));
    pbldrThe->AddInlet(text.c_str(), nullptr);
    return 1;
}

int CSLParser::ItemName() {
    strItemName = RestOfLine();
    return 1;
}

int CSLParser::ItemBlock() { return 1; }

int CSLParser::Items() { return 1; }

} // namespace korvane
