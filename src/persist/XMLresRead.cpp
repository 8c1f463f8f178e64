// The XML resource's reader: the element callbacks of XMLReader driving a CaseBuilder.
#include <korvane/XMLres.h>

#include <korvane/Case.h>
#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include "text/internal/XMLReader.h"
#include "persist/internal/CaseDocument.h"
#include "persist/internal/casebldr.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>

namespace korvane {

namespace {

constexpr const char* kSource = "XMLres";
// The load priority of a new resource, which the case file service reads with.
constexpr short kNewResourcePriority = 100;

bool Same(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// Whether `a` is the text `b`, a literal: compared in line, up to the first difference.
template <std::size_t N>
inline bool Is(const char* a, const char (&b)[N]) {
    if (!a) return false;
    for (std::size_t i = 0; i < N; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The attributes of a start tag: name and value texts in document order.
class Attributes {
public:
    explicit Attributes(const char** atts) : atts(atts) {
        if (atts)
            while (atts[2 * count]) ++count;
    }
    int Count() const { return count; }
    const char* Name(int i) const { return i < count ? atts[2 * i] : nullptr; }
    const char* Value(int i) const { return i < count && atts[2 * i + 1] ? atts[2 * i + 1] : ""; }
    // The value of the attribute at position `i` when it carries the name `name`, else "".
    const char* ValueIfNamed(int i, const char* name) const { return Same(Name(i), name) ? Value(i) : ""; }
    bool Has(const char* name) const {
        for (int i = 0; i < count; ++i)
            if (Same(Name(i), name)) return true;
        return false;
    }

private:
    const char** atts;
    int count = 0;
};

// A selector text: a decimal number from 0 to the largest short. False for anything else.
bool ReadSelector(const char* text, unsigned short& out) {
    if (!text) return false;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
    if (errno != 0 || !end || *end || n < 0 || n > SHRT_MAX) return false;
    out = static_cast<unsigned short>(n);
    return true;
}

// A bound as the writer writes it: the bound's text, followed by " |UNITS|" when it has units.
// A number becomes a double, an empty text an undefined bound, any other text a string.
KoValue* MakeBound(const std::string& written) {
    std::string text = written;
    std::string units;
    if (!text.empty() && text.back() == '|') {
        std::size_t open = text.find(" |");
        // " |" must open the units before the closing "|".
        if (open != std::string::npos && open + 2 < text.size()) {
            units = text.substr(open + 2, text.size() - 1 - (open + 2));
            text.erase(open);
        }
    }
    auto* bound = new KoValue();
    KORVANE_FAIL_IF_NIL(kSource, bound);
    if (!text.empty()) {
        bound->SetType(kValDouble);
        if (!bound->SetFromString(text.c_str(), 0, 0)) bound->Set(text);
    }
    if (!units.empty()) bound->AssignUnits(units.c_str(), 0, 0);
    return bound;
}

// The state of one load.
struct DocumentLoad {
    CaseBuilder* builder = nullptr;
    bool inItem = false;
    bool singleItem = false;
    // Character data of a Selector element being read, and whether one is open.
    bool inSelector = false;
    std::string selectorText;
    // Whether the parser hands out the document's text (it does as a read starts).
    bool textWanted = true;
    XMLReader reader;

    const char* ItemName() const {
        KoItem* item = builder->_get_pitCurrent();
        return item ? item->_get_szName() : "";
    }

    [[noreturn]] void Fail(const std::string& what) const {
        throw Exception(0, what + " (item \"" + ItemName() + "\")");
    }

    void StartItem(const Attributes& a) {
        if (singleItem) return;
        const char* name = a.ValueIfNamed(0, "Name");
        const char* className = a.ValueIfNamed(1, "Class");
        if (!inItem && XMLResource::IsSummaryClass(className)) return;   // passed over with all it holds
        if (!Is(a.Name(0), "Name")) {
            // An element without a Name attribute names no item: it and its content are passed
            // over. An empty name (Name="") is an item's name like any other, as in the text form.
            Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, "an Item element without a Name is passed over");
            inItem = false;
            return;
        }
        inItem = true;
        builder->StartItem(name, className);
    }

    void Relation(const Attributes& a) {
        if (!inItem) return;
        const char* type = a.ValueIfNamed(0, "RelType");
        const char* target = a.ValueIfNamed(1, "Target");
        const char* supplemental = a.ValueIfNamed(2, "Supplemental");
        if (!builder->SpecifyRelation(target, type, supplemental)) {
            std::string text = std::string("a Relation of the unknown type \"") + type + "\" to \"" + target +
                               "\" is passed over (item \"" + ItemName() + "\")";
            Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, text.c_str());
        }
    }

    void Value(const Attributes& a) {
        if (!inItem) return;
        // The common variable, <Value Name="N" Type="T" Val="V" />, goes in one call.
        if (a.Count() == 3 && builder->GetOpenValueCount() == 0 && Is(a.Name(0), "Name") && Is(a.Name(1), "Type") &&
            Is(a.Name(2), "Val")) {
            const char* type = a.Value(1);
            const char* text = a.Value(2);
            if (!Is(type, "COLLECTION") && !(Is(type, "S") && text[0] == '"')) {
                builder->SetScalarVariable(a.Value(0), type, text);
                return;
            }
        }
        int next = 0;
        if (Is(a.Name(0), "Name")) {
            const char* name = a.Value(0);
            // "UnNamed" alone stands for an unnamed entry; a value really named so carries the
            // attribute Named (after its name or its type). At item level every value is named.
            bool unnamed = Is(name, "UnNamed") && builder->GetOpenValueCount() > 0 && !a.Has("Named");
            builder->BeginValue(unnamed ? nullptr : name);
            next = 1;
            if (Is(a.Name(next), "Named")) ++next;
        } else {
            builder->BeginValue(nullptr);
        }
        if (next >= a.Count()) {
            // A value without type stays open until its end tag; as an empty-element tag
            // (<Value Name="x"/>, an empty list) it has none, so it ends here.
            if (XMLReader::StartIsEmptyElement()) builder->EndValue();
            return;
        }
        const char* type = "N";
        if (Is(a.Name(next), "Type")) type = a.Value(next++);

        const char* text = "";
        const char* units = "";
        const char* purpose = nullptr;
        const char* lower = nullptr;
        const char* upper = nullptr;
        bool cannotAssumeUndefined = false;
        bool hasSelector = false;
        unsigned short selector = 0;
        for (int i = next; i < a.Count(); ++i) {
            const char* n = a.Name(i);
            if (Is(n, "Val")) text = a.Value(i);
            else if (Is(n, "Units")) units = a.Value(i);
            else if (Is(n, "Purpose")) purpose = a.Value(i);
            else if (Is(n, "LowerBound")) lower = a.Value(i);
            else if (Is(n, "UpperBound")) upper = a.Value(i);
            else if (Is(n, "CannotAssumeUndefinedState")) cannotAssumeUndefined = true;
            else if (Is(n, "Selector")) hasSelector = ReadSelector(a.Value(i), selector);
        }

        KoValue* value = builder->GetConstructedValue();
        if (Is(type, "COLLECTION")) {
            if (hasSelector) {
                if (value) value->PromoteToCollection(0, -1);
                builder->SetSelector(selector);
            }
            if (XMLReader::StartIsEmptyElement()) builder->EndValue();   // no end tag follows
            return;
        }
        if (Is(type, "S") && text[0] == '"') {
            // One pair of enclosing double quotes is dropped (the writer adds them to a string
            // that starts with one).
            std::string s = text;
            s = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
            // A string keeps its units, as the writer writes them.
            builder->SetValue("S", s.c_str(), units);
        } else {
            builder->SetValue(type, text, units);
        }
        if (value) {
            if (cannotAssumeUndefined) value->_set_bCannotAssumeUndefinedState(1);
            if (purpose) value->SetPurpose(purpose);
            if (lower) {
                Ref<KoValue> bound(MakeBound(lower));
                value->_set_pvalLowerBound(bound.get());
            }
            if (upper) {
                Ref<KoValue> bound(MakeBound(upper));
                value->_set_pvalUpperBound(bound.get());
            }
        }
        builder->EndValue();
    }

    void EndValue() {
        if (!inItem) return;
        if (builder->GetOpenValueCount() == 0)
            Fail("a </Value> end tag closes no open value; a value that is no collection is written as an "
                 "empty-element tag <Value .../>");
        builder->EndValue();
    }

    void EndItem() {
        // Values still open at the end of an Item element lacked their end tag: they end with the
        // element that holds them.
        if (inItem)
            while (builder->GetOpenValueCount() > 0) builder->EndValue();
        if (!singleItem) inItem = false;
    }

    void EndSelector() {
        if (!inSelector) return;
        inSelector = false;
        unsigned short selector = 0;
        if (inItem && builder->GetOpenValueCount() > 0 && ReadSelector(selectorText.c_str(), selector))
            builder->SetSelector(selector);
        selectorText.clear();
    }

    static void OnStart(const char* name, const char** atts, void* context) {
        auto* load = static_cast<DocumentLoad*>(context);
        Attributes a(atts);
        if (Is(name, "Value")) load->Value(a);
        else if (Is(name, "Item")) load->StartItem(a);
        else if (Is(name, "Relation")) load->Relation(a);
        else if (Is(name, "Selector")) {
            load->inSelector = load->inItem;
            load->selectorText.clear();
        }
        // Only a selector's text is read: the parser passes over the rest.
        load->WantText();
    }

    // Tells the parser, when it changes, whether the text from here on is wanted: inside a
    // Selector element only.
    void WantText() {
        if (textWanted == inSelector) return;
        textWanted = inSelector;
        XMLReader::WantText(textWanted);
    }

    static void OnEnd(const char* name, void* context) {
        auto* load = static_cast<DocumentLoad*>(context);
        if (Is(name, "Value")) load->EndValue();
        else if (Is(name, "Item")) load->EndItem();
        else if (Is(name, "Selector")) load->EndSelector();
        load->WantText();
    }

    static void OnText(const char* text, int length, void* context) {
        auto* load = static_cast<DocumentLoad*>(context);
        // A selector is a short number; anything longer is not one.
        if (load->inSelector && load->selectorText.size() < 64)
            load->selectorText.append(text, static_cast<std::size_t>(length < 64 ? length : 64));
    }
};

// How a load ended: the result and, after a failure, its parts, from which the resource's error
// text and the case file service's error are made.
struct LoadOutcome {
    short result = 0;
    bool byReader = false;   // the XML reader failed: its own error text says where
    short code = 0;
    int line = 0;
    bool hasToken = false;
    std::string token;
    std::string text;        // what is wrong, without the place, number and token
    std::string said;        // what the error text says after "WHERE: "
};

// Reads a document through `read` (which runs the load's reader) into the case, with a builder of
// its own; fills `out`. Items built before a failure stay in the case, and the builder still
// ends the case.
void RunLoad(DocumentLoad& load, Case* pcase, short priority, const char* itemName, const char* className,
             const std::function<short(DocumentLoad&)>& read, LoadOutcome& out) {
    Ref<CaseBuilder> builder;
    short result = 0;
    try {
        builder = Ref<CaseBuilder>(new CaseBuilder(pcase));
        CaseBuilder* pbldrThe = builder.get();
        KORVANE_FAIL_IF_NIL(kSource, pbldrThe);
        load.builder = pbldrThe;
        pbldrThe->_set_nCurrentLoadPriority(static_cast<char>(priority & 0xff));
        pbldrThe->_set_bReclassifyItems(1);
        pbldrThe->_set_bSoleWriter(1);
        if (itemName && *itemName) {
            pbldrThe->StartItem(itemName, className);
            load.inItem = load.singleItem = true;
        }
        result = read(load);
        if (!result) {
            out.byReader = true;
            out.line = load.reader._get_nErrorLine();
            out.text = load.reader._get_strReason();
            out.said = (out.line > 0 ? "line " + std::to_string(out.line) + ", column " +
                                           std::to_string(load.reader._get_nErrorColumn()) + ": "
                                     : std::string()) +
                       out.text;
        }
    } catch (const Exception& e) {
        out.code = e._get_nException();
        out.line = load.reader._get_nErrorLine();
        out.hasToken = e.HasToken();
        out.token = e._get_strToken();
        out.text = e._get_strText();
        // "error NNN: TEXT", or the text alone for the reader's own errors (code 0), after the
        // place where it was found.
        std::string place;
        if (out.line > 0)
            place = "line " + std::to_string(out.line) + ", column " + std::to_string(load.reader._get_nErrorColumn()) + ": ";
        out.said = place + (out.code || out.text.empty() ? e.what() : out.text);
        result = 0;
    } catch (const std::exception& e) {
        out.text = out.said = std::string("reading the case failed: ") + e.what();
        result = 0;
    }
    load.inItem = load.singleItem = false;
    try {
        if (builder) builder->EndCase();
    } catch (const std::exception& e) {
        if (result) out.text = out.said = std::string("finishing the case failed: ") + e.what();
        result = 0;
    }
    out.result = result;
}

} // namespace

struct XMLResource::Load : DocumentLoad {};

short XMLResource::BuildCaseFromFile(const char* file, short flag, const char* itemName, const char* className) {
    std::string where = file ? file : "";
    return BuildCase(where.c_str(), itemName, className, [&](Load& load) {
        return load.reader.ReadXMLFile(file, flag, &Load::OnStart, &Load::OnEnd, &Load::OnText,
                                       static_cast<DocumentLoad*>(&load));
    });
}

short XMLResource::BuildCaseFromText(const char* text, std::size_t length, const char* itemName,
                                     const char* className) {
    return BuildCase("XML text", itemName, className, [&](Load& load) {
        return load.reader.ReadXMLText(text, length, &Load::OnStart, &Load::OnEnd, &Load::OnText,
                                       static_cast<DocumentLoad*>(&load));
    });
}

short XMLResource::BuildCase(const char* where, const char* itemName, const char* className,
                             const std::function<short(Load&)>& read) {
    ClearError();
    if (!pcaseThe) {
        strError = std::string(where) + ": no case to read into";
        return 0;
    }
    Load load;
    LoadOutcome out;
    RunLoad(load, pcaseThe.get(), nLoadPriority, itemName, className,
            [&](DocumentLoad&) { return read(load); }, out);
    if (out.result) return 1;
    nErrorCode = out.code;
    nErrorLine = out.line;
    strError = out.byReader ? std::string(load.reader._get_strError(nullptr)) : std::string(where) + ": " + out.said;
    Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, strError.GetBuffer());
    return 0;
}

short ReadCaseDocument(Case* pcase, int fd, const std::string& where, CaseFileError& error) {
    DocumentLoad load;
    LoadOutcome out;
    RunLoad(load, pcase, kNewResourcePriority, nullptr, nullptr,
            [&](DocumentLoad& l) {
                return l.reader.ReadXMLDescriptor(fd, where.c_str(), &DocumentLoad::OnStart, &DocumentLoad::OnEnd,
                                                  &DocumentLoad::OnText, &l);
            },
            out);
    if (out.result) return 1;
    error.number = out.code;
    error.line = out.line;
    error.hasToken = out.hasToken;
    error.token = out.token;
    error.text = out.text;
    error.readerText = out.said;
    Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, (where + ": " + out.said).c_str());
    return 0;
}

} // namespace korvane
