/*
 * Reads the case text language into a case through a CaseBuilder that the parser holds a reference
 * to. CSLReport resets the tokeniser, passes an optional BEGIN line and Version, then reads each
 * Item header and hands the item's block to ItemSpecBlock, which sends each statement to a handler
 * that calls the builder. Value blocks nest through an explicit stack of OpenValue records instead
 * of recursion. Most errors are thrown as Exception and caught in CSLReport or ReadCaseFile, which
 * keep code, line, token and text; UnitSpec instead records its failure and returns 0, so the item
 * is aborted and the read fails after the builder's EndCase. ReadCaseFile runs CSLReport and then
 * allows only an END line and white space.
 */
#include "Parsecsl.h"

#include "Case.h"
#include "Exception.h"
#include "Exceptions.h"
#include "Token.h"
#include "casebldr.h"

#include <cmath>
#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace korvane {

namespace {

// Source name of this parser's assertions.
const char* const kSource = "Parsecsl";

// Inner double quotes are not escaped; the result is only for error texts.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A name as the error texts show it: quoted, and cut after 64 bytes (never inside a UTF-8
// sequence) with "..." when longer.
constexpr std::size_t kShownWidth = 64;
// Example: for a 70-byte name whose byte 64 is a UTF-8 continuation byte (10xxxxxx), n steps back
// to the sequence's lead byte, so the whole sequence is dropped and never split.
std::string Shown(const std::string& text) {
    if (text.size() <= kShownWidth) return Quoted(text);
    std::size_t n = kShownWidth;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return Quoted(text.substr(0, n) + "...");
}

// A block opens with "{" or with the word "begin".
bool IsOpen(const Token& t) { return t.Match('{') || t.Match("begin"); }

// The text a reader keeps for an exception: what it says, followed by its line. The tokeniser's
// own errors say their line already.
std::string ErrorTextOf(const Exception& e) {
    std::string text = e.what();
    short code = e._get_nException();
    bool scannerError = code >= kScanUnterminatedString && code <= kScanReadError;
    if (!scannerError && e._get_nLine() > 0) text += " (line " + std::to_string(e._get_nLine()) + ")";
    return text;
}

// The statements ItemSpecBlock accepts besides "}" and "end", listed in its bad-statement error.
const char* const kItemStatements =
    "\"V\", \"Value\", \"RN\", \"AddFloat\", \"AddLong\", \"ValueName\", \"SupplementValueName\", "
    "\"Variable\", \"Units\", \"AddOutlet\", \"AddInlet\"";

} // namespace

// One value block being read: the parser's level before it opened, whether it is wrapped in
// "Translation_Data", and where it began (for the error texts).
struct CSLParser::OpenValue {
    // Checked against the level restored by CloseValueBlock.
    int nSavedIndentationLevel;
    // True when an extra "Translation_Data" value was opened around this one, so closing it must
    // close two builder values.
    bool bTranslation;
    // Line of the value's name token, shown as "opened on line" when the block is not closed.
    int nLine;
    std::string strShownName;   // as the error texts show it
};

// The parser holds one reference to its builder, given back in the destructor.
CSLParser::CSLParser(Case* pcase) {
    pbldrThe = new CaseBuilder(pcase);
    KORVANE_FAIL_IF_NIL(kSource, pbldrThe);
    pbldrThe->AddRef();
}

CSLParser::~CSLParser() {
    if (pbldrThe) pbldrThe->Release();
}

// A function-local static, so one path is shared by every parser; the setter copies into it.
KoString& CSLParser::_get_strTorvekMapFilePath() {
    static KoString strPath;
    return strPath;
}

void CSLParser::_set_strTorvekMapFilePath(KoString& path) { _get_strTorvekMapFilePath() = path; }

// A null stream is reported by the assertion but still stored and handed to the tokeniser; the
// result is 1 only with a stream.
short CSLParser::SetStream(std::istream* stream) {
    std::istream* pisA = stream;
    KORVANE_ASSERT(kSource, pisA);
    this->pisA = stream;
    scnA.SetInputStream(stream);
    return stream ? 1 : 0;
}

// ---------------------------------------------------------------- helpers

std::string CSLParser::ItemText() const { return "item " + Shown(strItemName); }

// Always throws; an error without a token takes the tokeniser's current line.
void CSLParser::Fail(short code, const Token* token, const std::string& text) {
    Exception e(code, token, text.c_str());
    if (!token) e._set_nLine(scnA._get_nLine());
    throw e;
}

// For statements that read the rest of a line: the tokeniser has already moved on, so the line
// saved before reading is given.
void CSLParser::FailAtLine(short code, int line, const std::string& text) {
    Exception e(code, text);
    e._set_nLine(line);
    throw e;
}

// The token is owned by the caller; running out of text is an error that says what was expected.
std::unique_ptr<Token> CSLParser::Take(const char* expected) {
    std::unique_ptr<Token> t(scnA.GetTokenPtr());
    if (!t) Fail(kCslTextEnded, nullptr, std::string(expected) + " expected, but the text has ended");
    return t;
}

// The expected text is built by the callable only on failure, so the usual path builds no error
// text.
std::unique_ptr<Token> CSLParser::Take(const Expected& expected) {
    std::unique_ptr<Token> t(scnA.GetTokenPtr());
    if (!t) Fail(kCslTextEnded, nullptr, expected() + " expected, but the text has ended");
    return t;
}

// The token stays in the tokeniser; the pointer is not owned, and ConsumePeekedToken takes the
// token.
Token* CSLParser::Peek(const char* expected) {
    Token* t = scnA.PeekTokenPtr();
    if (!t) Fail(kCslTextEnded, nullptr, std::string(expected) + " expected, but the text has ended");
    return t;
}

Token* CSLParser::Peek(const Expected& expected) {
    Token* t = scnA.PeekTokenPtr();
    if (!t) Fail(kCslTextEnded, nullptr, expected() + " expected, but the text has ended");
    return t;
}

// Builds the same code, line, token and text as Fail but keeps them in the failure fields instead
// of throwing, so CSLReport can abort the item and still finish the case.
void CSLParser::RecordFailure(short code, const Token* token, const std::string& text) {
    Exception e(code, token, text.c_str());
    if (!token) e._set_nLine(scnA._get_nLine());
    nFailureCode = code;
    nFailureLine = e._get_nLine();
    strFailureToken = e.HasToken() ? e._get_strToken() : std::string();
    strFailure = ErrorTextOf(e);
}

// The rest of the current line as one text; empty when the line has nothing more.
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
}

// A line missing from the exception is filled from the tokeniser; returns 0 so a caller can return
// its result directly.
short CSLParser::Failed(Exception& e) {
    if (e._get_nLine() == 0) e._set_nLine(scnA._get_nLine());
    nErrorCode = e._get_nException();
    nErrorLine = e._get_nLine();
    strErrorToken = e.HasToken() ? e._get_strToken() : std::string();
    _set_strError(ErrorTextOf(e).c_str());
    return 0;
}

// Errors outside the parser's own have no code or token, only the text and the tokeniser's line.
short CSLParser::Failed(const std::exception& e) {
    nErrorCode = 0;
    nErrorLine = scnA._get_nLine();
    strErrorToken.clear();
    std::string text = std::string("reading the case failed: ") + e.what() + " (line " + std::to_string(nErrorLine) + ")";
    _set_strError(text.c_str());
    return 0;
}

// Returns 1 when the text ends after the last item or after an END line followed only by white
// space; any other token after the items is an error, and a failed CSLReport returns 0 with its
// error already kept.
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
    // The load priority is given to the builder before any item is started.
    pbldrThe->_set_nCurrentLoadPriority(nLoadPriority);

    scnA.Reset();
    scnA.AugmentStringSpec('/');
    scnA.AugmentStringSpec('-');
    scnA._set_bRecognizeStringLiterals(1);
    nIndentationLevel = 0;

    try {
        scnA.SkipByteOrderMark();
        // An optional BEGIN line is dropped whole, whatever follows the word.
        if (scnA.Match("BEGIN")) scnA.Consume2EOL();
        // An empty text fails here, with "Item" or "Version" as the expected text.
        Token* first = Peek("\"Item\" or \"Version\"");
        if (first->Match("Version")) {
            scnA.ConsumePeekedToken();
            // The version number is read and dropped.
            Take("a version number after \"Version\"");
        }

        bool failed = false;
        for (;;) {
            KORVANE_ASSERT(kSource, nIndentationLevel == 0);
            if (!scnA.Match("Item")) break;   // the case is complete; what follows is not read
            std::unique_ptr<Token> name = Take("an item name after \"Item\"");
            name->FetchStringLiteral(strItemName);

            // "Class" is required, but a class name is not: when the next token is not a string
            // token it is left for ItemSpecBlock and the class becomes "UnknownClass", so "Item
            // "P1" Class {" reads as an item of class UnknownClass.
            Token* keyword = Peek([&] { return "\"Class\" after the name of " + ItemText(); });
            if (!keyword->Match("Class")) Fail(kCslKeywordExpected, keyword, "\"Class\" expected after the name of " + ItemText());
            scnA.ConsumePeekedToken();

            std::string className;
            Token* cls = Peek([&] { return "a class name after \"Class\" in the header of " + ItemText(); });
            if (cls->_get_nDataType() & kTokString) {
                cls->FetchAsString(className);
                scnA.ConsumePeekedToken();
            }
            if (className.empty()) className = "UnknownClass";

            pbldrThe->StartItem(strItemName.c_str(), className.c_str());
            // Only a recorded UnitSpec failure gives 0: the builder drops this item, reading
            // stops, and EndCase still finishes the items read before. A thrown error leaves
            // through the catch clauses without EndCase.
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
    // The level is 1 inside the block; bEndFlag stops the loop at "}" or "end". Each handler
    // returns 1 or throws, except UnitSpec, whose 0 is passed up.
    KORVANE_ASSERT(kSource, nIndentationLevel == 0);
    nIndentationLevel = 1;
    std::unique_ptr<Token> open = Take([&] { return "\"{\" or \"begin\" to open the block of " + ItemText(); });
    if (!IsOpen(*open)) Fail(kCslOpenExpected, open.get(), "\"{\" or \"begin\" expected to open the block of " + ItemText());
    int openLine = open->_get_nLine();

    bEndFlag = 0;
    while (!bEndFlag) {
        std::unique_ptr<Token> tok =
            Take([&] { return "\"}\" or \"end\" to close the block of " + ItemText() + " (opened on line " + std::to_string(openLine) + ")"; });
        int result = 1;
        if (tok->Match("V")) result = ValueSpecification();
        else if (tok->Match('}')) bEndFlag = 1;
        else if (tok->Match("Value")) result = ValueSpecification();
        else if (tok->Match("RN")) result = RelationSpecification();
        else if (tok->Match("AddFloat")) result = AddFloat();
        else if (tok->Match("AddLong")) result = AddLong();
        else if (tok->Match("ValueName")) result = ValueName();
        else if (tok->Match("SupplementValueName")) result = SupplementValueName();
        else if (tok->Match("Variable")) result = AddVariable();
        else if (tok->Match("Units")) result = UnitSpec();
        else if (tok->Match("AddOutlet")) result = Outlet();
        else if (tok->Match("AddInlet")) result = Inlet();
        else if (tok->Match("end")) bEndFlag = 1;
        else
            Fail(kCslBadStatement, tok.get(),
                 std::string("a statement (") + kItemStatements + ") or \"}\" expected in the block of " + ItemText());
        // On this return the level stays 1; CSLReport stops its item loop and resets the level at
        // its next read.
        if (!result) return 0;
    }
    --nIndentationLevel;
    KORVANE_ASSERT(kSource, nIndentationLevel == 0);
    return 1;
}

// ---------------------------------------------------------------- value blocks

void CSLParser::OpenValueBlock(std::vector<OpenValue>& open) {
    // "V" or "Value" has already been taken by the caller.
    std::unique_ptr<Token> nameTok = Take("a value name after \"V\"");
    std::string name;
    nameTok->FetchStringLiteral(name);
    // A value named like one of the translation texts is kept inside "Translation_Data".
    bool translation = nameTok->MatchText("Name") || nameTok->MatchText("Family") || nameTok->MatchText("Type");
    if (translation) name += "_CSL";
    // The word UnNamed (not the quoted text) stands for an unnamed entry.
    bool unnamed = nameTok->Match("UnNamed") != 0;
    // Unnamed entries are accepted only nested in a value, just as the writers open unnamed values
    // only below item level.
    if (unnamed && nIndentationLevel == 1)
        Fail(kCslUnnamedVariable, nameTok.get(), "a variable name expected: an unnamed value cannot stand directly in the block of " + ItemText());

    std::unique_ptr<Token> brace = Take([&] { return "\"{\" or \"begin\" after the value name " + Shown(name); });
    if (!IsOpen(*brace)) Fail(kCslOpenExpected, brace.get(), "\"{\" or \"begin\" expected to open the value block " + Shown(name));

    // The builder bounds the nesting of the values it opens; the reader bounds its own blocks
    // too, since a skipped item opens none.
    if (open.size() >= CaseBuilder::kMaxOpenValues)
        Fail(kErrNestingTooDeep, nameTok.get(),
             "values nested deeper than " + std::to_string(CaseBuilder::kMaxOpenValues) + " levels in " + ItemText());

    if (translation) pbldrThe->BeginValue("Translation_Data");
    pbldrThe->BeginValue(unnamed ? nullptr : name.c_str());
    open.push_back(OpenValue{nIndentationLevel, translation, nameTok->_get_nLine(), unnamed ? std::string("UnNamed") : Shown(name)});
    ++nIndentationLevel;
}

// Builder values close innermost first: the value, then its Translation_Data wrapper.
void CSLParser::CloseValueBlock(std::vector<OpenValue>& open) {
    const OpenValue& block = open.back();
    int nSavedIndentationLevel = block.nSavedIndentationLevel;
    --nIndentationLevel;
    KORVANE_ASSERT(kSource, nIndentationLevel == nSavedIndentationLevel);
    pbldrThe->EndValue();
    if (block.bTranslation) pbldrThe->EndValue();
    open.pop_back();
}

int CSLParser::ValueSpecification() {
    // Loops until the first block is closed. Example: V "A" { V "B" { S D 1 } } pushes A and B,
    // the first "}" pops B and the second pops A, which ends the loop.
    KORVANE_ASSERT(kSource, nIndentationLevel >= 1);
    // The blocks open inside this one are kept on a list of their own, not on the call stack;
    // its storage serves every value specification of the file.
    std::vector<OpenValue>& open = vecOpenValues;
    // A block left open by a thrown error would leave records behind; clearing starts each
    // specification empty.
    open.clear();
    OpenValueBlock(open);
    while (!open.empty()) {
        // The reference is read only inside Take's message callable, before the vector can change.
        const OpenValue& block = open.back();
        std::unique_ptr<Token> tok = Take([&] {
            return "\"}\" or \"end\" to close the value block " + block.strShownName + " (opened on line " +
                   std::to_string(block.nLine) + ")";
        });
        if (tok->Match("S")) SetValue();
        else if (tok->Match('}')) CloseValueBlock(open);
        else if (tok->Match("V")) OpenValueBlock(open);
        else if (tok->Match("L")) SelectorSpecification();
        else if (tok->Match("Value")) OpenValueBlock(open);
        else if (tok->Match("end")) CloseValueBlock(open);
        else if (tok->Match("SetValue")) SetValue();
        // Any other token is passed over.
    }
    return 1;
}

// Reached by "S" or "SetValue". Example: "S D 1.5 Units kg/h" gives type "D", text "1.5", units
// "kg/h"; "S D" at the end of its line gives an empty text.
int CSLParser::SetValue() {
    std::unique_ptr<Token> type = Take("a type after \"S\"");
    // The value text stands on the type's line; a line that ends after the type gives an empty
    // text (an undefined value written without one).
    std::string text;
    Token* next = scnA.PeekTokenPtr();
    // A line break before the peeked token means the value text is missing, not that the next
    // line's token is the value.
    if (next && !scnA._get_bHitLF()) {
        std::unique_ptr<Token> value(scnA.GetTokenPtr());
        value->FetchStringLiteral(text);
        // "-inf" and "-nan" come as "-" and a word.
        if (value->Match('-')) {
            Token* word = scnA.PeekTokenPtr();
            if (word && !scnA._get_bHitLF() &&
                (word->Match("inf", 1) || word->Match("infinity", 1) || word->Match("nan", 1))) {
                text += word->FetchStringPointer();
                scnA.ConsumePeekedToken();
            }
        }
    }

    std::string units;
    Token* peek = scnA.PeekTokenPtr();
    if (peek && peek->Match("Units")) {
        int unitsLine = peek->_get_nLine();
        scnA.ConsumePeekedToken();
        Token* u = Peek("a unit string after \"Units\"");
        // The unit string must stand on the same line as "Units".
        if (scnA._get_bHitLF())
            Fail(kCslLineEnded, u, "Unit string expected after \"Units\" on line " + std::to_string(unitsLine));
        u->FetchStringLiteral(units);
        scnA.ConsumePeekedToken();
    }
    // Errors from the builder without a line get the statement's line, then go on to the catch
    // clauses of CSLReport.
    try {
        pbldrThe->SetValue(type->FetchStringPointer(), text.c_str(), units.c_str());
    } catch (Exception& e) {
        // A value text its type cannot hold: the error is on the line of the statement.
        if (e._get_nLine() == 0) e._set_nLine(type->_get_nLine());
        throw;
    }
    return 1;
}

int CSLParser::SelectorSpecification() {
    std::unique_ptr<Token> tok = Take("a selector number after \"L\"");
    if (!tok->IsNumber()) Fail(kCslLineEnded, tok.get(), "a selector number expected after \"L\"");
    // The number is converted to unsigned short as the builder's selector.
    pbldrThe->SetSelector(static_cast<unsigned short>(tok->FetchShort(0)));
    return 1;
}

// ---------------------------------------------------------------- item statements

int CSLParser::RelationSpecification() {
    // Only at item level: three tokens and an optional "," with a target are consumed and nothing
    // is given to the builder.
    KORVANE_ASSERT(kSource, nIndentationLevel == 1);
    // Read and dropped: relations are not built from the text.
    Take("a relation after \"RN\"");
    Take("a relation after \"RN\"");
    Take("a relation after \"RN\"");
    Token* next = Peek("a statement or \"}\" after the relation");
    if (next->Match(',')) {
        scnA.ConsumePeekedToken();
        Take("a relation target after \",\"");
    }
    return 1;
}

// Accepts Units kg, Units "kg/h", Units % (no units), each optionally in parentheses; a bad form
// is recorded, not thrown, so the item is aborted.
int CSLParser::UnitSpec() {
    // Taken before the peek, while the tokeniser is still on the keyword's line, for the error
    // text.
    int unitsLine = scnA._get_nLine();
    Token* t = Peek("a unit string after \"Units\"");
    if (scnA._get_bHitLF()) Fail(kCslLineEnded, t, "Unit string expected after \"Units\" on line " + std::to_string(unitsLine));
    bool paren = false;
    if (t->Match('(')) {
        scnA.ConsumePeekedToken();
        paren = true;
        t = Peek("a unit string after \"Units (\"");
    }
    if (t->Match('%')) {
        scnA.ConsumePeekedToken();   // no units
    } else if (!(t->_get_nDataType() & kTokString)) {
        RecordFailure(kCslLineEnded, t, "Unit string (a word, a quoted text or \"%\") expected after \"Units\"");
        return 0;
    } else {
        std::string text;
        t->FetchAsString(text);
        pbldrThe->UnitString(text.c_str());
        scnA.ConsumePeekedToken();
    }
    if (paren && !scnA.Match(')')) {
        RecordFailure(kCslLineEnded, scnA.PeekTokenPtr(), "\")\" expected after the unit string");
        return 0;
    }
    return 1;
}

// Returns the number as a double and, when asLong is given, also as a long. Accepts "<EMPTY>" as 0
// when allowEmpty, and a sign written apart from the number. Example: "AddLong - 7" reads 7 and
// negates both forms to -7.
double CSLParser::NumberAfter(const char* keyword, const char* what, bool allowEmpty, long* asLong) {
    int keywordLine = scnA._get_nLine();
    std::string after = std::string(" after ") + Quoted(keyword);
    Token* t = Peek([&] { return what + after; });
    if (scnA._get_bHitLF())
        Fail(kCslLineEnded, t, std::string(what) + " expected" + after + " on line " + std::to_string(keywordLine));

    if (allowEmpty && t->Match('<')) {
        scnA.ConsumePeekedToken();
        std::unique_ptr<Token> empty = Take("\"EMPTY\" after \"<\"");
        if (!empty->Match("EMPTY")) Fail(kCslKeywordExpected, empty.get(), "\"EMPTY\" expected after \"<\"");
        std::unique_ptr<Token> close = Take("\">\" after \"<EMPTY\"");
        if (!close->Match('>')) Fail(kCslKeywordExpected, close.get(), "\">\" expected after \"<EMPTY\"");
        if (asLong) *asLong = 0;
        return 0.0;
    }

    bool negative = false;
    std::unique_ptr<Token> minus;
    if (t->Match('-')) {
        // A sign written apart from its number.
        minus = Take(what);
        Token* n = scnA.PeekTokenPtr();
        if (!n || scnA._get_bHitLF() || !n->IsNumber())
            Fail(kCslLineEnded, n && !scnA._get_bHitLF() ? n : minus.get(), std::string(what) + " expected after \"-\"");
        negative = true;
    }
    std::unique_ptr<Token> num = Take([&] { return what + after; });
    short exact = 0;
    double x = num->FetchDouble(&exact);
    long l = num->FetchLong(asLong ? &exact : nullptr);
    if (!num->IsNumber() && !exact) Fail(kCslLineEnded, num.get(), std::string(what) + " expected" + after);
    // A number past the range of its type is refused, not saturated: a double beyond its range
    // scans as infinity, a long beyond its range as a double.
    if (asLong && !(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        Fail(kErrValueText, num.get(), "the number is out of the range of a long");
    if (!asLong && num->IsNumber() && std::isinf(x))
        Fail(kErrValueText, num.get(), "the number is out of the range of a double");
    if (negative) {
        x = -x;
        l = -l;
    }
    if (asLong) *asLong = l;
    return x;
}

// AddFloat accepts "<EMPTY>", added as 0.0.
int CSLParser::AddFloat() {
    double x = NumberAfter("AddFloat", "Floating point number", true, nullptr);
    pbldrThe->AddValue(x, nullptr);
    return 1;
}

// AddLong does not accept "<EMPTY>".
int CSLParser::AddLong() {
    long n = 0;
    NumberAfter("AddLong", "Long integer", false, &n);
    pbldrThe->AddValue(n, nullptr);
    return 1;
}

// The rest of the line goes to the builder as it is, even when empty.
int CSLParser::ValueName() {
    pbldrThe->ValueName(RestOfLine().c_str());
    return 1;
}

int CSLParser::SupplementValueName() {
    pbldrThe->SupplementValueName(RestOfLine().c_str());
    return 1;
}

// The line is saved first, since reading the rest of the line moves the tokeniser on; an empty
// name fails at that line.
int CSLParser::AddVariable() {
    int line = scnA._get_nLine();
    std::string text = RestOfLine();
    if (text.empty()) FailAtLine(kCslLineEnded, line, "a variable name expected after \"Variable\" on line " + std::to_string(line));
    pbldrThe->StartVariable(text.c_str());
    return 1;
}

// Same form as AddVariable; the builder gets null as its second argument.
int CSLParser::Outlet() {
    int line = scnA._get_nLine();
    std::string text = RestOfLine();
    if (text.empty()) FailAtLine(kCslLineEnded, line, "an item name expected after \"AddOutlet\" on line " + std::to_string(line));
    pbldrThe->AddOutlet(text.c_str(), nullptr);
    return 1;
}

// Same form as Outlet, for an inlet.
int CSLParser::Inlet() {
    int line = scnA._get_nLine();
    std::string text = RestOfLine();
    if (text.empty()) FailAtLine(kCslLineEnded, line, "an item name expected after \"AddInlet\" on line " + std::to_string(line));
    pbldrThe->AddInlet(text.c_str(), nullptr);
    return 1;
}

// Replaces the item name that later error texts show with the rest of the line.
int CSLParser::ItemName() {
    strItemName = RestOfLine();
    return 1;
}

// Reads nothing and returns 1.
int CSLParser::ItemBlock() { return 1; }

int CSLParser::Items() { return 1; }

} // namespace korvane
