// The model text writer: the whole model in the fixed layout that the reader reads back
// (docs/model-text.md).
#include <korvane/model.h>

#include <korvane/EdgeSpec.h>
#include <korvane/KoDictionary.h>
#include <korvane/KoList.h>
#include <korvane/Koitem.h>
#include <korvane/KoValue.h>
#include <korvane/Parameter.h>
#include <korvane/ParameterRegistry.h>
#include <korvane/Token.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace korvane {

namespace {

constexpr const char* kInheritance = "Inheritance";
constexpr const char* kGeneralModelData = "GeneralModelData";
constexpr const char* kPhaseList = "PhaseList";

// Text written is handed to the stream in pieces of about this size.
constexpr std::size_t kFlushSize = std::size_t(1) << 16;

// Characters that may begin (continue) a word under the reader's tokeniser settings.
bool IsWordStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80 || c == '.' || c == '{';
}

bool IsWordContinue(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80)
        return true;
    return std::strchr("/:\\|.}-", c) != nullptr && c != '\0';
}

// True when the reader reads `text` back as one word token of that same text.
bool IsPlainWord(const std::string& text) {
    if (text.empty() || !IsWordStart(static_cast<unsigned char>(text[0])))
        return false;
    // ".5" is a number, not a word.
    if (text[0] == '.' && text.size() > 1 && text[1] >= '0' && text[1] <= '9')
        return false;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (!IsWordContinue(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// A text in double quotes; a double quote inside is doubled.
void AppendQuoted(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// A name as one token: as it is when it reads back as that word, otherwise in quotes. A
// parameter's name must also not read as a type name or as "var".
void AppendName(std::string& out, const std::string& name, bool parameterName = false) {
    bool plain = IsPlainWord(name);
    if (plain && parameterName && (name == "var" || Token::MapStringToType(name.c_str()) != 0))
        plain = false;
    if (plain)
        out += name;
    else
        AppendQuoted(out, name);
}

std::string TextOf(const KoValue* v) { return v ? v->GetAsString(kValFormatText) : std::string(); }

// A stored path in the form written.
std::string PathText(const KoValue* v) {
    KoString path(TextOf(v));
    path.MassagePathSeparators(1);
    return path.str();
}

int CompareNames(void* a, void* b) {
    return std::strcmp(static_cast<KoItem*>(a)->_get_szName(), static_cast<KoItem*>(b)->_get_szName());
}

const char* ReportTypeKeyword(const KoValue* type) {
    // A report without a type is written with the default type of the reader.
    switch (type ? type->GetAsShort() : 0) {
    case 1024: return "RT_BASIS";
    case 2048: return "RT_SELECTION";
    case 4096: return "RT_SIZING";
    case 8192: return "RT_DESIGN";
    default: return "RT_OUTPUT";
    }
}

void WriteAttributes(std::string& out, KoItem* mi) {
    KoValue* summary = mi->GetVariable("SummaryNames");
    KoValue* comment = mi->GetVariable("Comment");
    KoValue* defaultName = mi->GetVariable("DefaultInstanceName");
    KoValue* createDefault = mi->GetVariable("CreateDefaultInstance");
    KoValue* dontSave = mi->GetVariable("DontSaveInCase");
    if (!summary && !comment && !defaultName && !createDefault && !dontSave)
        return;
    out += "\tattributes:\r\n";
    if (summary)
        for (long i = 0; i < summary->GetSubvalueCount(); ++i) {
            out += "\t\tSummarizer = ";
            AppendQuoted(out, TextOf(summary->GetSubvalueByIndex(i)));
            out += ";\r\n";
        }
    if (comment) {
        out += "\t\tComment = ";
        AppendQuoted(out, TextOf(comment));
        out += ";\r\n";
    }
    if (defaultName) {
        out += "\t\tDefaultInstanceName = ";
        AppendQuoted(out, TextOf(defaultName));
        out += ";\r\n";
    }
    if (createDefault)
        out += "\t\tCreateDefaultInstance = 1;\r\n";
    if (dontSave)
        out += "\t\tDontSaveInCase = 1;\r\n";
}

void WriteReports(std::string& out, KoItem* mi) {
    KoValue* reports = mi->GetVariable("Reports");
    if (!reports)
        return;
    out += "\treports:\r\n";
    for (long k = 0; k < reports->GetSubvalueCount(); ++k) {
        KoValue* kind = reports->GetSubvalueByIndex(k);
        for (long r = 0; r < kind->GetSubvalueCount(); ++r) {
            KoValue* report = kind->GetSubvalueByIndex(r);
            out += "\t\t";
            AppendQuoted(out, TextOf(report->GetSubvalueByName("Description")));
            out += ' ';
            AppendQuoted(out, PathText(report->GetSubvalueByName("Name")));
            out += ' ';
            out += ReportTypeKeyword(report->GetSubvalueByName("ReportType"));
            out += ";\r\n";
        }
    }
}

void WriteMethods(std::string& out, KoItem* mi, const void* owner) {
    KoValue* methods = mi->GetVariable("Methods");
    if (!methods)
        return;
    out += "\tmethods:\r\n";
    for (long i = 0; i < methods->GetSubvalueCount(); ++i) {
        KoValue* method = methods->GetSubvalueByIndex(i);
        KoValue* spec = method->InternSubvalue("MethodSpec");
        KoValue* type = method->InternSubvalue("MethodType");
        KoValue* overrideType = method->InternSubvalue("OverrideType");
        method->InternSubvalue("Status");
        KoValue* parameters = method->InternSubvalue("ParameterList");

        out += "\t\t";
        AppendName(out, method->_get_szName());
        // Only a list that this model's registry knows is a list: any other number leads nowhere.
        if (KoList* list = ParameterRegistry::Find(parameters->GetAsLong(), owner)) {
            out += '(';
            for (long p = 0; p < list->Length(); ++p) {
                if (p)
                    out += ", ";
                const Parameter* parameter = static_cast<const Parameter*>(list->RetrieveIDX(p));
                AppendName(out, parameter ? parameter->_get_szName() : "", true);
            }
            out += ')';
        }
        out += " type ";
        AppendName(out, TextOf(type));
        out += ' ';
        AppendQuoted(out, PathText(spec));
        const std::string overrideText = TextOf(overrideType);
        if (overrideText == MethodSpecification::kTextExtends)
            out += " extends base";
        else if (overrideText == MethodSpecification::kTextPrecedes)
            out += " precedes base";
        else if (overrideText == MethodSpecification::kTextOverrides)
            out += " overrides base";
        out += ';';
        if (KoValue* comment = method->GetSubvalueByName("Comment")) {
            // The comment is the rest of its line: a line break inside it becomes a space.
            std::string text = TextOf(comment);
            for (char& c : text)
                if (c == '\r' || c == '\n')
                    c = ' ';
            out += "\t# ";
            out += text;
        }
        out += "\r\n";
    }
}

} // namespace

short Model::StreamOut(std::ostream& out) {
    std::string text;
    auto flush = [&](bool always) {
        if (always || text.size() >= kFlushSize) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    };

    // The classes in byte order of their names. The temporary list holds no references; the
    // meta-items stay in the store.
    KoList sorted;
    MakeEveryMetaItem();
    sorted.CopyFrom(*pdctMetaItems);
    sorted.Sort(CompareNames);

    text += "Classes\r\n";
    std::vector<std::string> bases;
    for (long i = 0; i < sorted.Length(); ++i) {
        KoItem* mi = static_cast<KoItem*>(sorted.RetrieveIDX(i));
        // Every class of the store is written, the reserved "GeneralModelData" (the holder of
        // the phases) included, in its sorted place.
        if (!mi)
            continue;

        text += "class ";
        AppendName(text, mi->_get_szName());
        bases.clear();
        for (Navigable* n = mi->GetFirstRelatedNode(kRelRelation | kRelInbound, kInheritance); n;
             n = mi->GetNextRelatedNode())
            bases.emplace_back(n->_get_szName());
        if (bases.empty()) {
            text += " {\r\n";
        } else {
            text += " :";
            for (std::size_t b = 0; b < bases.size(); ++b) {
                if (b)
                    text += "\t\t, ";
                text += " extends ";
                AppendName(text, bases[b]);
                text += "\r\n";
            }
            text += "{\r\n";
        }
        WriteAttributes(text, mi);
        WriteReports(text, mi);
        WriteMethods(text, mi, this);
        text += "};\r\n\r\n";
        flush(false);
    }
    sorted.DetachAll();

    text += "Phases\r\n";
    KoValue* phases = InternMetaItem(kGeneralModelData)->GetVariable(kPhaseList);
    if (phases)
        for (long g = 0; g < phases->GetSubvalueCount(); ++g) {
            KoValue* group = phases->GetSubvalueByIndex(g);
            for (long p = 0; p < group->GetSubvalueCount(); ++p) {
                AppendName(text, TextOf(group->GetSubvalueByIndex(p)));
                text += ", ";
                text += std::to_string(g);
                text += "\r\n";
            }
            flush(false);
        }
    text += "*";
    flush(true);
    out.flush();
    return out ? 1 : 0;
}

} // namespace korvane
