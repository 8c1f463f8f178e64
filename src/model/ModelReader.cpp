// The model text reader: the tokeniser settings, the grammar rules and what each builds in the
// model. The format and the decisions taken for it are written down in docs/model-text.md.
#include <korvane/model.h>

#include "model/internal/ClassRecipe.h"
#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/KoList.h>
#include <korvane/Parameter.h>
#include <korvane/ParameterRegistry.h>
#include <korvane/Scanner.h>
#include <korvane/Token.h>

#include <istream>
#include <memory>
#include <string>

namespace korvane {

namespace {

constexpr const char* kSource = "model";

// Widths of the texts the reader keeps (characters).
constexpr std::size_t kMethodNameWidth = 255;
constexpr std::size_t kMethodSpecWidth = 255;
constexpr std::size_t kMethodCommentWidth = 255;

// Error codes of the reader.
enum ModelTextError : short {
    kErrKeyword = 250,        // "Classes", "Phases", "type" or "base" missing
    kErrEquals = 260,         // "=" missing after an attribute name
    kErrParamName = 261,      // a parameter's name is not a word
    kErrCloseParen = 263,     // ")" missing after a parameter list
    kErrSemicolon = 264,      // ";" missing after a class, attribute, report or method
    kErrCloseBrace = 265,     // "}" missing at the end of a class
    kErrOpenBrace = 269,      // "{" missing after a class header
    kErrUnknownClass = 320,   // a base that no class declaration declared
    kErrTextEnded = 309,      // the text ended where "Classes" or "Phases" is expected
};

// Cuts `text` to at most `width` bytes, never inside a UTF-8 sequence. Returns true when cut.
bool CutTo(std::string& text, std::size_t width) {
    if (text.size() <= width)
        return false;
    std::size_t n = width;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    text.resize(n);
    return true;
}

// The text of a token (a string literal without its quotes), cut to `width` with a note.
std::string TextOf(const Token* tok, std::size_t width, const char* what) {
    std::string text;
    if (!tok)
        return text;
    tok->FetchAsString(text);
    if (CutTo(text, width)) {
        std::string note = std::string(what) + " longer than " + std::to_string(width) + " characters cut (line " +
                           std::to_string(tok->_get_nLine()) + ")";
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, note.c_str());
    }
    return text;
}

// Throws the reader's Exception. Without a token (the text has ended) the exception carries the
// line where the scanner stands, and the text says that the text has ended.
[[noreturn]] void Fail(short code, const Token* tok, const Scanner& scanner, std::string expected) {
    if (!tok)
        expected += ", but the text has ended";
    Exception e(code, tok, expected.c_str());
    if (!tok)
        e._set_nLine(scanner._get_nLine());
    throw e;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Report type keywords and their codes.
struct Keyword {
    const char* text;
    short code;
};
const Keyword kReportTypes[] = {{"RT_BASIS", 1024}, {"RT_SELECTION", 2048}, {"RT_SIZING", 4096},
                                {"RT_DESIGN", 8192}, {"RT_GENERAL", 16384}, {"RT_OUTPUT", 512}};
constexpr short kDefaultReportType = 512;

// Method type keywords and their codes; any other keyword gives a script.
const Keyword kMethodTypes[] = {{"table", 2}, {"CORBA", 4},  {"COM", 3},      {"script", 1},  {"Java", 5},
                                {"VB", 11},   {"Perl", 6},   {"Lisp", 7},     {"Python", 8},  {".NET", 14},
                                {"RuleSet", 13}, {"Excel", 9}, {"CTask", 10}, {"Function", 12}};

// Attribute names of the "attributes:" clause.
enum class Attribute { None, Summarizer, DefaultInstanceName, CreateDefaultInstance, DontSaveInCase, Comment };

Attribute AttributeOf(const Token* tok) {
    if (!tok)
        return Attribute::None;
    if (tok->Match("Summarizer"))
        return Attribute::Summarizer;
    if (tok->Match("DefaultInstanceName"))
        return Attribute::DefaultInstanceName;
    if (tok->Match("CreateDefaultInstance"))
        return Attribute::CreateDefaultInstance;
    if (tok->Match("DontSaveInCase"))
        return Attribute::DontSaveInCase;
    if (tok->Match("Comment"))
        return Attribute::Comment;
    return Attribute::None;
}

// Reads an optional override ("extends" | "precedes" | "overrides") "base". Leaves `result`
// unchanged when none follows.
void ReadOverride(Scanner& scanner, Token*& current, short& result, const char* where) {
    Token* tok = current = scanner.PeekTokenPtr();
    if (!tok)
        return;
    short code;
    if (tok->Match("extends"))
        code = kOverrideExtends;
    else if (tok->Match("precedes"))
        code = kOverridePrecedes;
    else if (tok->Match("overrides"))
        code = kOverrideOverrides;
    else
        return;
    std::string keyword = tok->FetchStringPointer();
    scanner.ConsumePeekedToken();
    tok = current = scanner.PeekTokenPtr();
    if (!tok || !tok->Match("base"))
        Fail(kErrKeyword, tok, scanner, "\"base\" expected after \"" + keyword + "\" in " + where);
    scanner.ConsumePeekedToken();
    result = code;
}

// The status keyword ENABLED (1) or DISABLED (0) when the token is one, else -1.
short StatusOf(const Token* tok) {
    if (tok && tok->Match("ENABLED"))
        return 1;
    if (tok && tok->Match("DISABLED"))
        return 0;
    return -1;
}

} // namespace

// ============================================================================ entry points

short Model::StreamIn(std::istream& in) {
    ClearModel();
    KoString text;
    text.ReadIStream(in);
    // A stream that broke off would leave a cut text, whose errors would mislead.
    if (in.bad())
        throw Exception(kScanReadError, "the input stream reported a read error");
    return ScanBuffer(&text);
}

char Model::ScanBuffer(KoString* text) {
    if (!text || text->IsEmpty())
        return 0;

    scnModel.Reset();
    // Paths, "attributes:"-style keywords, dotted and dashed names stay one word; a comma
    // always separates.
    scnModel.AugmentStringSpec("/:\\|.}-");
    scnModel.AugmentStringStartSpec(".{");
    scnModel.DiminishStringSpec(",");
    scnModel._set_bIgnoreComments(1);
    scnModel.SetInputBuffer(*text);

    // The scanner reads the caller's text in place: it lets go of it however the read ends. The
    // pending links give their storage back (a model of thousands of classes would keep it).
    struct Release {
        Model& m;
        ~Release() {
            m.scnModel.SetInputBuffer(nullptr);
            m.ptokCurrent = nullptr;
            std::vector<std::pair<std::string, std::string>>().swap(m.lstPendingInheritance);
            std::vector<int>().swap(m.lstPendingInheritanceLines);
        }
    } release{*this};

    try {
        ClassSection();
        PhaseList();
    } catch (...) {
        Exceptions::_get_gexeptnsThe().Comment(kSource, 3219, "Exception parsing .MDL file.");
        throw;
    }
    return 1;
}

// ============================================================================ classes

void Model::ClassSection() {
    ExceptionContext context("Class Section");
    Token* tok = ptokCurrent = scnModel.PeekTokenPtr();
    if (!tok)
        Fail(kErrTextEnded, nullptr, scnModel, "\"Classes\" expected at the start of the model text");
    if (!tok->Match("Classes"))
        Fail(kErrKeyword, tok, scnModel, "\"Classes\" expected at the start of the model text");
    scnModel.ConsumePeekedToken();

    lstPendingInheritance.clear();
    lstPendingInheritanceLines.clear();
    ClassDeclarations();

    // The links are made only now, in the order recorded, so that a base may be declared further
    // down the file. The first base that no class declaration declared ends the read; the links
    // made before it stay, as nothing of a failed read is rolled back.
    for (std::size_t i = 0; i < lstPendingInheritance.size(); ++i) {
        const std::string& base = lstPendingInheritance[i].first;
        if (!IsValidClassName(base.c_str())) {
            Token name(base, lstPendingInheritanceLines[i]);
            throw Exception(kErrUnknownClass, &name,
                            ("a declaration of class " + Quoted(base) + " expected: it is named as a base of " +
                             Quoted(lstPendingInheritance[i].second))
                                .c_str());
        }
        CreateInheritanceRelation(base.c_str(), lstPendingInheritance[i].second.c_str());
    }
    lstPendingInheritance.clear();
    lstPendingInheritanceLines.clear();
    if (pRecipes)
        for (auto& named : pRecipes->byName) named.second.Fit();
}

void Model::ClassDeclarations() {
    for (Token* tok = ptokCurrent = scnModel.PeekTokenPtr(); tok && tok->MatchToken(kTokIdClass);
         tok = ptokCurrent = scnModel.PeekTokenPtr())
        ClassDeclaration();
}

void Model::ClassDeclaration() {
    scnModel.ConsumePeekedToken();  // class
    ptokCurrent = nullptr;
    std::unique_ptr<Token> name = scnModel.TakeToken();
    if (!name)
        Fail(kErrOpenBrace, nullptr, scnModel, "a class name and \"{\" expected after \"class\"");
    std::string className = TextOf(name.get(), kCurrentClassWidth, "class name");
    className.copy(szCurrentClass, className.size());
    szCurrentClass[className.size()] = '\0';
    // The class is kept as the steps that make it until its meta-item is needed.
    DeclareClassFromText(szCurrentClass);

    const std::string where = "class " + Quoted(className);
    Token* tok = ptokCurrent = scnModel.PeekTokenPtr();
    if (tok && tok->Match(':')) {
        scnModel.ConsumePeekedToken();
        ClassAncestry();
        tok = ptokCurrent = scnModel.PeekTokenPtr();
    }
    if (!tok || !tok->Match('{'))
        Fail(kErrOpenBrace, tok, scnModel, "\"{\" expected after the header of " + where);
    scnModel.ConsumePeekedToken();

    ClassSpecification();

    tok = ptokCurrent = scnModel.PeekTokenPtr();
    if (!tok || !tok->Match('}'))
        Fail(kErrCloseBrace, tok, scnModel, "\"}\" expected at the end of " + where);
    scnModel.ConsumePeekedToken();
    tok = ptokCurrent = scnModel.PeekTokenPtr();
    if (!tok || !tok->Match(';'))
        Fail(kErrSemicolon, tok, scnModel, "\";\" expected after the \"}\" of " + where);
    scnModel.ConsumePeekedToken();
    ptokCurrent = nullptr;
}

void Model::ClassAncestry() {
    // Every base is introduced by its own "extends"; a "," leads to the next one.
    for (;;) {
        Token* tok = ptokCurrent = scnModel.PeekTokenPtr();
        if (!tok || !tok->Match("extends"))
            return;
        scnModel.ConsumePeekedToken();
        ptokCurrent = nullptr;
        std::unique_ptr<Token> base = scnModel.TakeToken();
        if (!base)
            Fail(kErrOpenBrace, nullptr, scnModel,
                 "a base class name and \"{\" expected after \"extends\" in the header of class " +
                     Quoted(szCurrentClass));
        lstPendingInheritance.emplace_back(TextOf(base.get(), kCurrentClassWidth, "base class name"),
                                           szCurrentClass);
        lstPendingInheritanceLines.push_back(base->_get_nLine());
        tok = ptokCurrent = scnModel.PeekTokenPtr();
        if (!tok || !tok->Match(','))
            return;
        scnModel.ConsumePeekedToken();
    }
}

void Model::ClassSpecification() {
    Attributes();
    Reports();
    Methods();
}

void Model::Attributes() {
    Token* tok = ptokCurrent = scnModel.PeekTokenPtr();
    if (tok && tok->Match("attributes:"))
        AttributeList();
}

void Model::Reports() {
    Token* tok = ptokCurrent = scnModel.PeekTokenPtr();
    if (tok && tok->Match("reports:"))
        ReportList();
}

void Model::Methods() {
    Token* tok = ptokCurrent = scnModel.PeekTokenPtr();
    if (tok && tok->Match("methods:"))
        MethodList();
}

// ============================================================================ attributes

void Model::AttributeList() {
    scnModel.ConsumePeekedToken();  // attributes:
    for (;;) {
        Token* tok = ptokCurrent = scnModel.PeekTokenPtr();
        const Attribute attribute = AttributeOf(tok);
        if (attribute == Attribute::None)
            return;
        const std::string name = tok->FetchStringPointer();
        scnModel.ConsumePeekedToken();

        tok = ptokCurrent = scnModel.PeekTokenPtr();
        if (!tok || !tok->Match('='))
            Fail(kErrEquals, tok, scnModel, "\"=\" expected after the attribute " + name + " of class " +
                                                Quoted(szCurrentClass));
        scnModel.ConsumePeekedToken();
        ptokCurrent = nullptr;
        std::unique_ptr<Token> value = scnModel.TakeToken();
        if (!value)
            Fail(kErrSemicolon, nullptr, scnModel, "a value and \";\" expected after \"" + name + " =\"");
        tok = ptokCurrent = scnModel.PeekTokenPtr();
        if (!tok || !tok->Match(';'))
            Fail(kErrSemicolon, tok, scnModel, "\";\" expected after the attribute " + name + " of class " +
                                                   Quoted(szCurrentClass));
        scnModel.ConsumePeekedToken();
        ptokCurrent = nullptr;

        std::string text;
        value->FetchStringLiteral(text);
        switch (attribute) {
        case Attribute::Summarizer: AddSummarizer(szCurrentClass, text.c_str()); break;
        case Attribute::DefaultInstanceName: SetDefaultInstanceName(szCurrentClass, text.c_str()); break;
        case Attribute::CreateDefaultInstance: SetCreateDefaultInstance(szCurrentClass, value->FetchShort()); break;
        case Attribute::DontSaveInCase: SetDontSaveInCase(szCurrentClass, value->FetchShort()); break;
        case Attribute::Comment:
            if (ClassRecipe* recipe = RecipeOf(szCurrentClass))
                recipe->AddComment(text);
            else
                AddClassComment(szCurrentClass, text.c_str());
            break;
        case Attribute::None: break;
        }
    }
}

// ============================================================================ reports

void Model::ReportList() {
    scnModel.ConsumePeekedToken();  // reports:
    const std::string where = "a report of class " + Quoted(szCurrentClass);
    // Into the class's recipe while it is one.
    auto AddReport = [this](KoString file, KoString description, short type, short overrideType, short status,
                            short tableSection) {
        if (ClassRecipe* recipe = RecipeOf(szCurrentClass))
            recipe->AddReport(file.str(), description.str(), type, overrideType, status, tableSection);
        else
            AddClassReport(szCurrentClass, &file, &description, type, overrideType, status, tableSection);
    };
    for (;;) {
        Token* tok = ptokCurrent = scnModel.PeekTokenPtr();
        if (!tok || tok->Match("methods:") || tok->Match('}'))
            return;

        // Every report starts afresh.
        ptokCurrent = nullptr;
        std::unique_ptr<Token> description = scnModel.TakeToken();
        short tableSection = -1;
        short overrideType = kOverrideOverrides;
        short status = 1;
        short type = kDefaultReportType;
        std::unique_ptr<Token> name;

        tok = ptokCurrent = scnModel.PeekTokenPtr();
        if (tok && tok->IsNumber()) {
            tableSection = tok->FetchShort();
            scnModel.ConsumePeekedToken();
        }
        ReadOverride(scnModel, ptokCurrent, overrideType, where.c_str());

        tok = ptokCurrent = scnModel.PeekTokenPtr();
        const short entryStatus = StatusOf(tok);
        if (entryStatus >= 0) {
            // An entry without a name: an inherited report switched on or off.
            status = entryStatus;
            scnModel.ConsumePeekedToken();
        } else {
            ptokCurrent = nullptr;
            name = scnModel.TakeToken();
            if (!name)
                Fail(kErrSemicolon, nullptr, scnModel, "a report name and \";\" expected in " + where);
            tok = ptokCurrent = scnModel.PeekTokenPtr();
            if (tok) {
                for (const Keyword& k : kReportTypes)
                    if (tok->Match(k.text)) {
                        type = k.code;
                        scnModel.ConsumePeekedToken();
                        break;
                    }
            }
            // A status keyword after a named report is accepted; it does not change the status.
            tok = ptokCurrent = scnModel.PeekTokenPtr();
            if (StatusOf(tok) >= 0)
                scnModel.ConsumePeekedToken();
        }

        tok = ptokCurrent = scnModel.PeekTokenPtr();
        if (!tok || !tok->Match(';'))
            Fail(kErrSemicolon, tok, scnModel, "\";\" expected at the end of " + where);
        scnModel.ConsumePeekedToken();
        ptokCurrent = nullptr;

        if (name) {
            KoString reportName(TextOf(name.get(), std::string::npos, "report name"));
            reportName.MassagePathSeparators(0);
            KoString reportDescription(TextOf(description.get(), std::string::npos, "report description"));
            AddReport(reportName, reportDescription, type, overrideType, status, tableSection);
        } else {
            AddReport(KoString("Unknown"), KoString("Unknown inherited report"), kDefaultReportType, overrideType,
                      status, tableSection);
        }
    }
}

// ============================================================================ methods

void Model::MethodList() {
    scnModel.ConsumePeekedToken();  // methods:
    for (;;) {
        Token* tok = ptokCurrent = scnModel.PeekTokenPtr();
        if (!tok || tok->Match('}'))
            return;

        // Every method starts afresh: nothing of one method carries over to the next.
        ptokCurrent = nullptr;
        std::unique_ptr<Token> nameTok = scnModel.TakeToken();
        const std::string name = TextOf(nameTok.get(), kMethodNameWidth, "method name");
        const std::string where = "method " + Quoted(name) + " of class " + Quoted(szCurrentClass);

        Ref<CrList> parameters;
        tok = ptokCurrent = scnModel.PeekTokenPtr();
        if (tok && tok->Match('(')) {
            scnModel.ConsumePeekedToken();
            parameters = new CrList;
            if (!parameters)
                Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "parameters");
            param_list(parameters.get(), 0);
            tok = ptokCurrent = scnModel.PeekTokenPtr();
            if (!tok || !tok->Match(')'))
                Fail(kErrCloseParen, tok, scnModel, "Parsing Model: \")\" expected at the end of the parameters of " + where);
            scnModel.ConsumePeekedToken();
        }

        short type = 0;
        std::string spec;
        short overrideType = kOverrideOverrides;
        short status = 1;

        tok = ptokCurrent = scnModel.PeekTokenPtr();
        const short bareStatus = StatusOf(tok);
        if (bareStatus >= 0) {
            status = bareStatus;
            scnModel.ConsumePeekedToken();
        } else {
            if (!tok || !tok->Match("type"))
                Fail(kErrKeyword, tok, scnModel, "\"type\" expected after the name of " + where);
            scnModel.ConsumePeekedToken();

            ptokCurrent = nullptr;
            std::unique_ptr<Token> typeTok = scnModel.TakeToken();
            if (!typeTok)
                Fail(kErrSemicolon, nullptr, scnModel, "a method type, a specification and \";\" expected in " + where);
            type = kMethodScript;
            for (const Keyword& k : kMethodTypes)
                if (typeTok->Match(k.text)) {
                    type = k.code;
                    break;
                }

            std::unique_ptr<Token> specTok = scnModel.TakeToken();
            if (!specTok)
                Fail(kErrSemicolon, nullptr, scnModel, "a specification and \";\" expected in " + where);
            KoString massaged(TextOf(specTok.get(), kMethodSpecWidth, "method specification"));
            massaged.MassagePathSeparators(0);
            spec = massaged.str();

            if (name == "Constructor")
                overrideType = kOverrideExtends;
            else if (name == "Destructor")
                overrideType = kOverridePrecedes;
            ReadOverride(scnModel, ptokCurrent, overrideType, where.c_str());

            tok = ptokCurrent = scnModel.PeekTokenPtr();
            const short explicitStatus = StatusOf(tok);
            if (explicitStatus >= 0) {
                status = explicitStatus;
                scnModel.ConsumePeekedToken();
            }
        }

        tok = ptokCurrent = scnModel.PeekTokenPtr();
        if (!tok || !tok->Match(';'))
            Fail(kErrSemicolon, tok, scnModel, "\";\" expected at the end of " + where);
        scnModel.ConsumePeekedToken();

        // "#" and the rest of the line: the method's comment.
        bool hasComment = false;
        std::string comment;
        tok = ptokCurrent = scnModel.PeekTokenPtr();
        if (tok && tok->Match('#')) {
            scnModel.ConsumePeekedToken();
            ptokCurrent = nullptr;
            std::unique_ptr<Token> rest(scnModel.Catenate2EOL());
            if (rest) {
                hasComment = true;
                comment = TextOf(rest.get(), kMethodCommentWidth, "method comment");
            }
        }
        ptokCurrent = nullptr;

        if (ClassRecipe* recipe = RecipeOf(szCurrentClass)) {
            // Registered now, as SpecifyMethod would, so that the handles come in the same order.
            const long handle = parameters ? ParameterRegistry::Register(parameters.get(), this, true) : 0;
            recipe->AddMethod(name, spec, type, overrideType, status, handle, hasComment ? comment.c_str() : nullptr);
        } else {
            SpecifyMethod(szCurrentClass, name.c_str(), spec.c_str(), type, overrideType, status, parameters.get(),
                          hasComment ? comment.c_str() : nullptr);
        }
    }
}

int Model::param_list(KoList* into, int flag) {
    CrList* counted = dynamic_cast<CrList*>(into);
    for (;;) {
        Parameter* raw = nullptr;
        if (!param(&raw, flag))
            break;
        if (counted) {
            counted->Add(raw);
            raw->Release();  // the list holds its own reference now
        } else if (into) {
            into->Add(raw);  // the list's holder gives the reference back
        } else {
            raw->Release();
        }
        Token* tok = ptokCurrent = scnModel.PeekTokenPtr();
        if (!tok || !tok->Match(','))
            break;
        scnModel.ConsumePeekedToken();
    }
    return 1;
}

int Model::param(Parameter** into, int) {
    if (into)
        *into = nullptr;
    Token* tok = ptokCurrent = scnModel.PeekTokenPtr();
    if (!tok || tok->Match(')'))
        return 0;

    Ref<Parameter> parameter(new Parameter);
    if (!parameter)
        Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, 4647, "*ppprmInto");

    // A type name (a word, not a quoted text) and the "*" after it.
    if (tok->IsWord()) {
        const short dataType = Token::MapStringToType(tok->FetchStringPointer());
        if (dataType) {
            parameter->_set_nDataType(dataType);
            scnModel.ConsumePeekedToken();
            short indirection = 0;
            for (tok = ptokCurrent = scnModel.PeekTokenPtr(); tok && tok->Match('*');
                 tok = ptokCurrent = scnModel.PeekTokenPtr()) {
                if (indirection < 32767)
                    ++indirection;
                scnModel.ConsumePeekedToken();
            }
            parameter->_set_nLevelOfIndirection(indirection);
        }
    }

    tok = ptokCurrent = scnModel.PeekTokenPtr();
    const bool var = tok && tok->Match("var");
    parameter->_set_bVarMode(var ? 1 : 0);
    if (var) {
        scnModel.ConsumePeekedToken();
        tok = ptokCurrent = scnModel.PeekTokenPtr();
    }

    if (!tok) {
        Exceptions::_get_gexeptnsThe().Message(var ? "Model::param: got null token" : "Model::param: null token");
        return 0;
    }
    if (!tok->IsText())
        Fail(kErrParamName, tok, scnModel,
             "a parameter name (a word or a quoted text) expected in a parameter list of class " +
                 Quoted(szCurrentClass));
    parameter->_set_szName(tok->FetchStringPointer());
    scnModel.ConsumePeekedToken();
    ptokCurrent = nullptr;
    if (into)
        *into = parameter.detach();
    return 1;
}

// ============================================================================ phases

void Model::PhaseList() {
    ExceptionContext context("Phase List");
    Token* tok = ptokCurrent = scnModel.PeekTokenPtr();
    if (!tok)
        Fail(kErrTextEnded, nullptr, scnModel, "\"Phases\" expected after the classes");
    if (!tok->Match("Phases"))
        Fail(kErrKeyword, tok, scnModel, "\"class\" or \"Phases\" expected after a class declaration");
    scnModel.ConsumePeekedToken();

    for (;;) {
        tok = ptokCurrent = scnModel.PeekTokenPtr();
        if (!tok)
            break;
        if (tok->Match('*')) {
            // The end of the phase list: nothing after it is read.
            scnModel.ConsumePeekedToken();
            break;
        }
        ptokCurrent = nullptr;
        std::unique_ptr<Token> name = scnModel.TakeToken();
        short group = -1;
        tok = ptokCurrent = scnModel.PeekTokenPtr();
        if (tok && tok->Match(',')) {
            scnModel.ConsumePeekedToken();
            ptokCurrent = nullptr;
            std::unique_ptr<Token> number = scnModel.TakeToken();
            if (number)
                group = number->FetchShort();
        }
        std::string text;
        name->FetchAsString(text);
        AddPhase(text.c_str(), group);
    }
    ptokCurrent = nullptr;
}

} // namespace korvane
