// The model text reader: the tokeniser settings, the grammar rules and what each builds in the
// model. The format and the decisions taken for it are written down in docs/model-text.md.
#include "model/internal/ModelTextReader.h"

#include "model/internal/ClassBuilder.h"
#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/KoList.h>
#include <korvane/Parameter.h>
#include <korvane/ParameterRegistry.h>
#include <korvane/Scanner.h>
#include <korvane/Token.h>
#include <korvane/model.h>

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

// ============================================================================ reading

ModelTextReader::ModelTextReader(Model& model) : model(model) {}

ModelTextReader::~ModelTextReader() = default;

ClassBuilder& ModelTextReader::CurrentClass() {
    // A rule run on its own, before any class header, builds into the class named as the class
    // being read ("" at first), as the model's own operations would.
    if (!pCurrentClass)
        pCurrentClass = model.ClassBuilderOf(strCurrentClass.c_str());
    return *pCurrentClass;
}

char ModelTextReader::Read(const KoString* text) {
    if (!text || text->IsEmpty())
        return 0;

    scanner.Reset();
    // Paths, "attributes:"-style keywords, dotted and dashed names stay one word; a comma
    // always separates.
    scanner.AugmentStringSpec("/:\\|.}-");
    scanner.AugmentStringStartSpec(".{");
    scanner.DiminishStringSpec(",");
    scanner._set_bIgnoreComments(1);
    scanner.SetInputBuffer(*text);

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

void ModelTextReader::ClassSection() {
    ExceptionContext context("Class Section");
    Token* tok = ptokCurrent = scanner.PeekTokenPtr();
    if (!tok)
        Fail(kErrTextEnded, nullptr, scanner, "\"Classes\" expected at the start of the model text");
    if (!tok->Match("Classes"))
        Fail(kErrKeyword, tok, scanner, "\"Classes\" expected at the start of the model text");
    scanner.ConsumePeekedToken();

    lstPendingInheritance.clear();
    lstPendingInheritanceLines.clear();
    ClassDeclarations();

    // The links are made only now, in the order recorded, so that a base may be declared further
    // down the file. The first base that no class declaration declared ends the read; the links
    // made before it stay, as nothing of a failed read is rolled back.
    for (std::size_t i = 0; i < lstPendingInheritance.size(); ++i) {
        const std::string& base = lstPendingInheritance[i].first;
        if (!model.IsValidClassName(base.c_str())) {
            Token name(base, lstPendingInheritanceLines[i]);
            throw Exception(kErrUnknownClass, &name,
                            ("a declaration of class " + Quoted(base) + " expected: it is named as a base of " +
                             Quoted(lstPendingInheritance[i].second))
                                .c_str());
        }
        model.CreateInheritanceRelation(base.c_str(), lstPendingInheritance[i].second.c_str());
    }
    // The pending links give their storage back (a model of thousands of classes would keep it).
    std::vector<std::pair<std::string, std::string>>().swap(lstPendingInheritance);
    std::vector<int>().swap(lstPendingInheritanceLines);
}

void ModelTextReader::ClassDeclarations() {
    for (Token* tok = ptokCurrent = scanner.PeekTokenPtr(); tok && tok->MatchToken(kTokIdClass);
         tok = ptokCurrent = scanner.PeekTokenPtr())
        ClassDeclaration();
}

void ModelTextReader::ClassDeclaration() {
    scanner.ConsumePeekedToken();  // class
    ptokCurrent = nullptr;
    std::unique_ptr<Token> name = scanner.TakeToken();
    if (!name)
        Fail(kErrOpenBrace, nullptr, scanner, "a class name and \"{\" expected after \"class\"");
    strCurrentClass = TextOf(name.get(), Model::kCurrentClassWidth, "class name");
    // The model decides where the class's steps go (kept as a recipe until its meta-item is
    // needed, or onto a meta-item that exists).
    pCurrentClass = model.DeclareClassFromText(strCurrentClass.c_str());

    const std::string where = "class " + Quoted(strCurrentClass);
    Token* tok = ptokCurrent = scanner.PeekTokenPtr();
    if (tok && tok->Match(':')) {
        scanner.ConsumePeekedToken();
        ClassAncestry();
        tok = ptokCurrent = scanner.PeekTokenPtr();
    }
    if (!tok || !tok->Match('{'))
        Fail(kErrOpenBrace, tok, scanner, "\"{\" expected after the header of " + where);
    scanner.ConsumePeekedToken();

    ClassSpecification();

    tok = ptokCurrent = scanner.PeekTokenPtr();
    if (!tok || !tok->Match('}'))
        Fail(kErrCloseBrace, tok, scanner, "\"}\" expected at the end of " + where);
    scanner.ConsumePeekedToken();
    tok = ptokCurrent = scanner.PeekTokenPtr();
    if (!tok || !tok->Match(';'))
        Fail(kErrSemicolon, tok, scanner, "\";\" expected after the \"}\" of " + where);
    scanner.ConsumePeekedToken();
    ptokCurrent = nullptr;
}

void ModelTextReader::ClassAncestry() {
    // Every base is introduced by its own "extends"; a "," leads to the next one.
    for (;;) {
        Token* tok = ptokCurrent = scanner.PeekTokenPtr();
        if (!tok || !tok->Match("extends"))
            return;
        scanner.ConsumePeekedToken();
        ptokCurrent = nullptr;
        std::unique_ptr<Token> base = scanner.TakeToken();
        if (!base)
            Fail(kErrOpenBrace, nullptr, scanner,
                 "a base class name and \"{\" expected after \"extends\" in the header of class " +
                     Quoted(strCurrentClass));
        lstPendingInheritance.emplace_back(TextOf(base.get(), Model::kCurrentClassWidth, "base class name"),
                                           strCurrentClass);
        lstPendingInheritanceLines.push_back(base->_get_nLine());
        tok = ptokCurrent = scanner.PeekTokenPtr();
        if (!tok || !tok->Match(','))
            return;
        scanner.ConsumePeekedToken();
    }
}

void ModelTextReader::ClassSpecification() {
    Attributes();
    Reports();
    Methods();
}

void ModelTextReader::Attributes() {
    Token* tok = ptokCurrent = scanner.PeekTokenPtr();
    if (tok && tok->Match("attributes:"))
        AttributeList();
}

void ModelTextReader::Reports() {
    Token* tok = ptokCurrent = scanner.PeekTokenPtr();
    if (tok && tok->Match("reports:"))
        ReportList();
}

void ModelTextReader::Methods() {
    Token* tok = ptokCurrent = scanner.PeekTokenPtr();
    if (tok && tok->Match("methods:"))
        MethodList();
}

// ============================================================================ attributes

void ModelTextReader::AttributeList() {
    scanner.ConsumePeekedToken();  // attributes:
    for (;;) {
        Token* tok = ptokCurrent = scanner.PeekTokenPtr();
        const Attribute attribute = AttributeOf(tok);
        if (attribute == Attribute::None)
            return;
        const std::string name = tok->FetchStringPointer();
        scanner.ConsumePeekedToken();

        tok = ptokCurrent = scanner.PeekTokenPtr();
        if (!tok || !tok->Match('='))
            Fail(kErrEquals, tok, scanner, "\"=\" expected after the attribute " + name + " of class " +
                                                Quoted(strCurrentClass));
        scanner.ConsumePeekedToken();
        ptokCurrent = nullptr;
        std::unique_ptr<Token> value = scanner.TakeToken();
        if (!value)
            Fail(kErrSemicolon, nullptr, scanner, "a value and \";\" expected after \"" + name + " =\"");
        tok = ptokCurrent = scanner.PeekTokenPtr();
        if (!tok || !tok->Match(';'))
            Fail(kErrSemicolon, tok, scanner, "\";\" expected after the attribute " + name + " of class " +
                                                   Quoted(strCurrentClass));
        scanner.ConsumePeekedToken();
        ptokCurrent = nullptr;

        std::string text;
        value->FetchStringLiteral(text);
        const char* cls = strCurrentClass.c_str();
        switch (attribute) {
        case Attribute::Summarizer: model.AddSummarizer(cls, text.c_str()); break;
        case Attribute::DefaultInstanceName: model.SetDefaultInstanceName(cls, text.c_str()); break;
        case Attribute::CreateDefaultInstance: model.SetCreateDefaultInstance(cls, value->FetchShort()); break;
        case Attribute::DontSaveInCase: model.SetDontSaveInCase(cls, value->FetchShort()); break;
        case Attribute::Comment: CurrentClass().Comment(text.c_str()); break;
        case Attribute::None: break;
        }
    }
}

// ============================================================================ reports

void ModelTextReader::ReportList() {
    scanner.ConsumePeekedToken();  // reports:
    const std::string where = "a report of class " + Quoted(strCurrentClass);
    for (;;) {
        Token* tok = ptokCurrent = scanner.PeekTokenPtr();
        if (!tok || tok->Match("methods:") || tok->Match('}'))
            return;

        // Every report starts afresh.
        ptokCurrent = nullptr;
        std::unique_ptr<Token> description = scanner.TakeToken();
        short tableSection = -1;
        short overrideType = kOverrideOverrides;
        short status = 1;
        short type = kDefaultReportType;
        std::unique_ptr<Token> name;

        tok = ptokCurrent = scanner.PeekTokenPtr();
        if (tok && tok->IsNumber()) {
            tableSection = tok->FetchShort();
            scanner.ConsumePeekedToken();
        }
        ReadOverride(scanner, ptokCurrent, overrideType, where.c_str());

        tok = ptokCurrent = scanner.PeekTokenPtr();
        const short entryStatus = StatusOf(tok);
        if (entryStatus >= 0) {
            // An entry without a name: an inherited report switched on or off.
            status = entryStatus;
            scanner.ConsumePeekedToken();
        } else {
            ptokCurrent = nullptr;
            name = scanner.TakeToken();
            if (!name)
                Fail(kErrSemicolon, nullptr, scanner, "a report name and \";\" expected in " + where);
            tok = ptokCurrent = scanner.PeekTokenPtr();
            if (tok) {
                for (const Keyword& k : kReportTypes)
                    if (tok->Match(k.text)) {
                        type = k.code;
                        scanner.ConsumePeekedToken();
                        break;
                    }
            }
            // A status keyword after a named report is accepted; it does not change the status.
            tok = ptokCurrent = scanner.PeekTokenPtr();
            if (StatusOf(tok) >= 0)
                scanner.ConsumePeekedToken();
        }

        tok = ptokCurrent = scanner.PeekTokenPtr();
        if (!tok || !tok->Match(';'))
            Fail(kErrSemicolon, tok, scanner, "\";\" expected at the end of " + where);
        scanner.ConsumePeekedToken();
        ptokCurrent = nullptr;

        // A report without a name is an inherited report switched on or off.
        const bool named = name != nullptr;
        KoString reportName(named ? TextOf(name.get(), std::string::npos, "report name") : std::string("Unknown"));
        if (named)
            reportName.MassagePathSeparators(0);
        KoString reportDescription(named ? TextOf(description.get(), std::string::npos, "report description")
                                         : std::string("Unknown inherited report"));
        ReportStep step;
        step.name = reportName.GetBuffer();
        step.description = reportDescription.GetBuffer();
        step.type = named ? type : kDefaultReportType;
        step.overrideType = overrideType;
        step.status = status;
        step.tableSection = tableSection;
        CurrentClass().Report(step);
    }
}

// ============================================================================ methods

void ModelTextReader::MethodList() {
    scanner.ConsumePeekedToken();  // methods:
    for (;;) {
        Token* tok = ptokCurrent = scanner.PeekTokenPtr();
        if (!tok || tok->Match('}'))
            return;

        // Every method starts afresh: nothing of one method carries over to the next.
        ptokCurrent = nullptr;
        std::unique_ptr<Token> nameTok = scanner.TakeToken();
        const std::string name = TextOf(nameTok.get(), kMethodNameWidth, "method name");
        const std::string where = "method " + Quoted(name) + " of class " + Quoted(strCurrentClass);

        Ref<CrList> parameters;
        tok = ptokCurrent = scanner.PeekTokenPtr();
        if (tok && tok->Match('(')) {
            scanner.ConsumePeekedToken();
            parameters = new CrList;
            if (!parameters)
                Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "parameters");
            param_list(parameters.get(), 0);
            tok = ptokCurrent = scanner.PeekTokenPtr();
            if (!tok || !tok->Match(')'))
                Fail(kErrCloseParen, tok, scanner, "Parsing Model: \")\" expected at the end of the parameters of " + where);
            scanner.ConsumePeekedToken();
        }

        short type = 0;
        std::string spec;
        short overrideType = kOverrideOverrides;
        short status = 1;

        tok = ptokCurrent = scanner.PeekTokenPtr();
        const short bareStatus = StatusOf(tok);
        if (bareStatus >= 0) {
            status = bareStatus;
            scanner.ConsumePeekedToken();
        } else {
            if (!tok || !tok->Match("type"))
                Fail(kErrKeyword, tok, scanner, "\"type\" expected after the name of " + where);
            scanner.ConsumePeekedToken();

            ptokCurrent = nullptr;
            std::unique_ptr<Token> typeTok = scanner.TakeToken();
            if (!typeTok)
                Fail(kErrSemicolon, nullptr, scanner, "a method type, a specification and \";\" expected in " + where);
            type = kMethodScript;
            for (const Keyword& k : kMethodTypes)
                if (typeTok->Match(k.text)) {
                    type = k.code;
                    break;
                }

            std::unique_ptr<Token> specTok = scanner.TakeToken();
            if (!specTok)
                Fail(kErrSemicolon, nullptr, scanner, "a specification and \";\" expected in " + where);
            KoString massaged(TextOf(specTok.get(), kMethodSpecWidth, "method specification"));
            massaged.MassagePathSeparators(0);
            spec = massaged.str();

            if (name == "Constructor")
                overrideType = kOverrideExtends;
            else if (name == "Destructor")
                overrideType = kOverridePrecedes;
            ReadOverride(scanner, ptokCurrent, overrideType, where.c_str());

            tok = ptokCurrent = scanner.PeekTokenPtr();
            const short explicitStatus = StatusOf(tok);
            if (explicitStatus >= 0) {
                status = explicitStatus;
                scanner.ConsumePeekedToken();
            }
        }

        tok = ptokCurrent = scanner.PeekTokenPtr();
        if (!tok || !tok->Match(';'))
            Fail(kErrSemicolon, tok, scanner, "\";\" expected at the end of " + where);
        scanner.ConsumePeekedToken();

        // "#" and the rest of the line: the method's comment.
        bool hasComment = false;
        std::string comment;
        tok = ptokCurrent = scanner.PeekTokenPtr();
        if (tok && tok->Match('#')) {
            scanner.ConsumePeekedToken();
            ptokCurrent = nullptr;
            std::unique_ptr<Token> rest(scanner.Catenate2EOL());
            if (rest) {
                hasComment = true;
                comment = TextOf(rest.get(), kMethodCommentWidth, "method comment");
            }
        }
        ptokCurrent = nullptr;

        // The formal parameters are kept as a handle of the registry, which holds the list for as
        // long as the model holds its classes.
        MethodStep step;
        step.parameterHandle = parameters ? ParameterRegistry::Register(parameters.get(), &model, true) : 0;
        step.name = name.c_str();
        step.spec = spec.c_str();
        step.type = type;
        step.overrideType = overrideType;
        step.status = status;
        step.comment = hasComment ? comment.c_str() : nullptr;
        CurrentClass().Method(step);
    }
}

int ModelTextReader::param_list(KoList* into, int flag) {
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
        Token* tok = ptokCurrent = scanner.PeekTokenPtr();
        if (!tok || !tok->Match(','))
            break;
        scanner.ConsumePeekedToken();
    }
    return 1;
}

int ModelTextReader::param(Parameter** into, int) {
    if (into)
        *into = nullptr;
    Token* tok = ptokCurrent = scanner.PeekTokenPtr();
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
            scanner.ConsumePeekedToken();
            short indirection = 0;
            for (tok = ptokCurrent = scanner.PeekTokenPtr(); tok && tok->Match('*');
                 tok = ptokCurrent = scanner.PeekTokenPtr()) {
                if (indirection < 32767)
                    ++indirection;
                scanner.ConsumePeekedToken();
            }
            parameter->_set_nLevelOfIndirection(indirection);
        }
    }

    tok = ptokCurrent = scanner.PeekTokenPtr();
    const bool var = tok && tok->Match("var");
    parameter->_set_bVarMode(var ? 1 : 0);
    if (var) {
        scanner.ConsumePeekedToken();
        tok = ptokCurrent = scanner.PeekTokenPtr();
    }

    if (!tok) {
        Exceptions::_get_gexeptnsThe().Message(var ? "ModelTextReader::param: got null token" : "ModelTextReader::param: null token");
        return 0;
    }
    if (!tok->IsText())
        Fail(kErrParamName, tok, scanner,
             "a parameter name (a word or a quoted text) expected in a parameter list of class " +
                 Quoted(strCurrentClass));
    parameter->_set_szName(tok->FetchStringPointer());
    scanner.ConsumePeekedToken();
    ptokCurrent = nullptr;
    if (into)
        *into = parameter.detach();
    return 1;
}

// ============================================================================ phases

void ModelTextReader::PhaseList() {
    ExceptionContext context("Phase List");
    Token* tok = ptokCurrent = scanner.PeekTokenPtr();
    if (!tok)
        Fail(kErrTextEnded, nullptr, scanner, "\"Phases\" expected after the classes");
    if (!tok->Match("Phases"))
        Fail(kErrKeyword, tok, scanner, "\"class\" or \"Phases\" expected after a class declaration");
    scanner.ConsumePeekedToken();

    for (;;) {
        tok = ptokCurrent = scanner.PeekTokenPtr();
        if (!tok)
            break;
        if (tok->Match('*')) {
            // The end of the phase list: nothing after it is read.
            scanner.ConsumePeekedToken();
            break;
        }
        ptokCurrent = nullptr;
        std::unique_ptr<Token> name = scanner.TakeToken();
        short group = -1;
        tok = ptokCurrent = scanner.PeekTokenPtr();
        if (tok && tok->Match(',')) {
            scanner.ConsumePeekedToken();
            ptokCurrent = nullptr;
            std::unique_ptr<Token> number = scanner.TakeToken();
            if (number)
                group = number->FetchShort();
        }
        std::string text;
        name->FetchAsString(text);
        model.AddPhase(text.c_str(), group);
    }
    ptokCurrent = nullptr;
}

} // namespace korvane
