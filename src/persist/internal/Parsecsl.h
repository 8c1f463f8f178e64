// The case text reader: reads the case text language from a byte stream into a case.
#pragma once

#include <korvane/ErrorContainer.h>
#include <korvane/KoString.h>
#include <korvane/Scanner.h>

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

class Case;
class CaseBuilder;
class Exception;
class Token;

// Syntax error codes of the case text reader (each carries the offending token, when there is
// one, its line, and a text that says what was expected). Tokeniser errors (280 to 284) and the
// builder's nesting error (348) pass through with their own codes.
enum CaseTextError : short {
    kCslTextEnded = 214,         // the input ended where a token was needed
    kCslKeywordExpected = 250,   // "Class" after an item name; "EMPTY" and ">" after "<"
    kCslOpenExpected = 272,      // "{" or "begin" to open an item or value block
    kCslBadStatement = 273,      // a statement of an item block that is none of its keywords
    kCslAfterItems = 274,        // a case file goes on after its items with something else than an END line
    kCslLineEnded = 293,         // units, a number or a name missing on the line of its keyword
    kCslUnnamedVariable = 303,   // an unnamed value directly in an item block
};

// Reads a case written in the case text language (docs/case-text.md) and drives a CaseBuilder
// that fills the case given at construction:
//
//   [BEGIN ...rest of line]  [Version TOKEN]
//   { Item NAME Class CLASS ("{" | begin) { statement } ("}" | end) }
//
// Made for one case, given a stream (not owned) and optionally a load priority, then run with
// CSLReport; it may be run again on a new stream. Errors are caught at the top: CSLReport then
// returns 0 and the error text (ErrorContainer::_get_strError), code and line say what went wrong.
// Items read before an error stay in the case, the item being read as far as it was built.
//
// Every production works in a loop: neither long lists nor deep nesting make it recurse.
class CSLParser : public ErrorContainer {
public:
    explicit CSLParser(Case* pcase);
    ~CSLParser() override;
    CSLParser(const CSLParser&) = delete;
    CSLParser& operator=(const CSLParser&) = delete;

    // Stores the stream (not owned) and hands it to the scanner. 0 for a null stream (reported as
    // an assertion), else 1.
    short SetStream(std::istream* stream);
    // Priority handed to the builder at the start of CSLReport (64 after construction).
    void _set_nLoadPriority(char priority) { nLoadPriority = priority; }
    char _get_nLoadPriority() const { return nLoadPriority; }
    // Kept for the callers' sake: the grammar read is the same whatever its value.
    void _set_bBinaryMode(short flag) { bBinaryMode = flag; }
    short _get_bBinaryMode() const { return bBinaryMode; }

    // Reads the case: the items, as long as the next word is "Item". What follows them is left
    // in the stream (a stream may go on with other data). A UTF-8 byte order mark at the start of
    // the stream is skipped. 1 on success; 0 after an error, whose text is then the error text.
    short CSLReport();
    // Reads the stream as a whole case file: CSLReport, then after the last item only white space
    // and one closing line that starts with the word END (the writer's "END CASE ---...") may
    // follow. Anything else fails with kCslAfterItems (274), the first token that is out of place
    // and its line: a lower-case "item", a stray "}", a second item after the END line, random
    // bytes. Items read before stay in the case, as for every error. 1 on success, else 0.
    short ReadCaseFile();
    // The code and line of the error of the last CSLReport (0 when it succeeded; the code is 0
    // for a failure that was not a syntax error, such as memory running out).
    short _get_nErrorCode() const { return nErrorCode; }
    int _get_nErrorLine() const { return nErrorLine; }
    // The text of the token the error names ("" when it names none), cut after 256 bytes.
    const std::string& _get_strErrorToken() const { return strErrorToken; }
    // Whether the error names a token (whose text may be empty: an empty string literal).
    bool _get_bErrorHasToken() const { return bErrorHasToken; }
    // What the error text says after its number and token and before its closing " (line N)":
    // what is wrong, in the reader's words.
    const std::string& _get_strErrorText() const { return strErrorText; }

    // The builder the parser drives (one reference held by the parser).
    CaseBuilder* _get_pbldrThe() const { return pbldrThe; }

    // The path of the simulator map file: a process-wide text that hosts keep here. Created
    // empty on first use; the parser itself never reads it.
    static KoString& _get_strTorvekMapFilePath();
    static void _set_strTorvekMapFilePath(KoString& path);

protected:
    // The productions: non-zero to go on, 0 when the item being read has failed.
    int ItemSpecBlock();
    int ValueSpecification();
    int SetValue();
    int SelectorSpecification();
    int RelationSpecification();
    int UnitSpec();
    int AddFloat();
    int AddLong();
    int ValueName();
    int SupplementValueName();
    int AddVariable();
    int Outlet();
    int Inlet();
    // Not used by CSLReport: ItemName reads a rest of line as the item name; ItemBlock and
    // Items read nothing.
    int ItemName();
    int ItemBlock();
    int Items();

private:
    struct OpenValue;

    // Takes the next token into `into` (one of the parser's own tokens, whose storage serves
    // token after token) / peeks at it; at the end of input throws 214 saying what was expected.
    // `expected` is a text, or a function that composes it only when it is needed.
    template <class What>
    Token& Take(Token& into, const What& expected);
    template <class What>
    Token* Peek(const What& expected);
    template <class What>
    [[noreturn]] void FailTextEnded(const What& expected);
    [[noreturn]] void Fail(short code, const Token* token, const std::string& text);
    [[noreturn]] void FailAtLine(short code, int line, const std::string& text);
    // Keeps an error that ended the reading; always 0.
    short Failed(Exception& e);
    short Failed(const std::exception& e);
    void ClearError();
    // Records why a production returns 0 (reported when the item is given up).
    void RecordFailure(short code, const Token* token, const std::string& text);
    // The rest of the current line, white space at both ends removed ("" when none).
    std::string RestOfLine();
    // Opens a value block after "V" / "Value"; closes the innermost one.
    void OpenValueBlock();
    void CloseValueBlock();
    // Opens in the builder the variable's block that waits for what it holds (OpenValue).
    void OpenDeferred();
    // A number statement (AddFloat, AddLong): the number, with "<EMPTY>" for 0 when allowed.
    double NumberAfter(const char* keyword, const char* what, bool allowEmpty, long* asLong);
    std::string ItemText() const;

    std::istream* pisA = nullptr;
    Scanner scnA;
    CaseBuilder* pbldrThe = nullptr;
    std::string strItemName;
    char nLoadPriority = 64;
    int bEndFlag = 0;
    int nIndentationLevel = 0;
    short bBinaryMode = 0;
    short nErrorCode = 0;
    int nErrorLine = 0;
    std::string strErrorToken;
    bool bErrorHasToken = false;
    std::string strErrorText;
    // Why the last production returned 0.
    short nFailureCode = 0;
    int nFailureLine = 0;
    std::string strFailureToken;
    bool bFailureHasToken = false;
    std::string strFailure;
    std::string strFailureText;
    // The value blocks open in the value specification being read: the first nOpenValues
    // entries, kept with their storage from one specification to the next.
    std::vector<OpenValue> vecOpenValues;
    std::size_t nOpenValues = 0;
    // The tokens the productions take, one per use, so that reading makes no token per word.
    Token tokVersion, tokItemName, tokOpen, tokStatement, tokValueStatement, tokName, tokBrace;
    Token tokType, tokValue, tokUnits, tokSelector, tokRelation, tokEmpty, tokClose, tokMinus, tokNumber;
    std::string strClassName;
    std::string strSignedText;
};

} // namespace korvane
