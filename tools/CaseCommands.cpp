// case check, case print, case convert, case query, case graph.
#include "CaseCommands.h"

#include "HostCaseFiles.h"
#include "CaseWalk.h"
#include "Graphviz.h"
#include "HostSupport.h"

#include <korvane/Case.h>
#include <korvane/Exception.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/model.h>

#include <set>

namespace host {

using korvane::Case;
using korvane::Model;
using korvane::Ref;

namespace {

// For example, (1,"item","items") gives "1 item" and (0,"item","items") gives "0 items".
std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Every command ends here: it returns 0 when standard output took the text, else the exit code
// `Report` gives for the failure.
int Write(const std::string& text) {
    Failure f;
    return WriteStdout(text, f) ? 0 : Report(f);
}

// Wraps the text in double quotes, puts a backslash before each quote or backslash and turns a
// newline into the two characters \n. For example, a"b becomes "a\"b".
std::string DotQuote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

} // namespace

// Prints one summary line. For example: "p.xml: 3 items (1 made by the model), 2 classes, 7
// variables, 1 relation". The item count comes from `GetItemCount`, while the other counts come
// from the walk.
int CaseCheck(const CaseArgs& args) {
    Ref<Model> model;
    Ref<Case> c;
    if (!OpenCase(args.file, args.model, args.format, model, c)) return 1;
    std::size_t temporary = 0, variables = 0;
    std::set<std::string> classes;
    for (korvane::KoItem* item : ItemsOf(*c)) {
        if (item->_get_bIsTemporary()) ++temporary;
        classes.insert(item->_get_szClassName());
        variables += VariablesOf(*item).size();
    }
    std::string line = args.file + ": " + Plural(static_cast<std::size_t>(c->GetItemCount()), "item", "items");
    // The parenthesis appears only when at least one item is temporary.
    if (temporary) line += " (" + std::to_string(temporary) + " made by the model)";
    line += ", " + Plural(classes.size(), "class", "classes") + ", " + Plural(variables, "variable", "variables") +
            ", " + Plural(LinksOf(*c).size(), "relation", "relations") + "\n";
    return Write(line);
}

// The form is checked before the case is opened, so a bad --to reads no file. An empty form,
// "text" and "csl" all fall through to the text format.
int CasePrint(const CaseArgs& args, const std::string& to) {
    CaseFormat format = CaseFormat::Text;
    bool reduced = to == "reduced-xml";
    if (!reduced && !to.empty() && to != "text" && to != "csl" && to != "xml")
        return ReportUsage(to, "a form after --to: text, xml or reduced-xml");
    if (to == "xml") format = CaseFormat::Xml;
    Ref<Model> model;
    Ref<Case> c;
    if (!OpenCase(args.file, args.model, args.format, model, c)) return 1;
    std::string bytes;
    Failure f;
    if (!(reduced ? ReducedXmlBytes(*c, bytes, f) : CaseBytes(*c, format, bytes, f))) return Report(f);
    return Write(bytes);
}

int CaseConvert(const CaseArgs& args, const std::string& out) {
    CaseFormat target;
    // The target format is chosen from the output name before the case is opened. If that fails,
    // the command returns 1 and reads nothing.
    if (!ChooseFormat(out, "", target)) return 1;
    Ref<Model> model;
    Ref<Case> c;
    if (!OpenCase(args.file, args.model, args.format, model, c)) return 1;
    return WriteCaseFile(*c, out, target) ? 0 : 1;
}

int CaseQuery(const CaseArgs& args, const std::string& pattern) {
    Ref<Model> model;
    Ref<Case> c;
    if (!OpenCase(args.file, args.model, args.format, model, c)) return 1;
    Ref<korvane::KoValue> result(new korvane::KoValue);
    DiagnosticCapture capture;
    // A false result is reported as an internal failure. A `korvane::Exception` becomes a failure
    // with its code, the pattern as token and its text. Other exceptions pass on to the caller.
    try {
        if (!c->Query(pattern.c_str(), result.get(), 0)) {
            Failure f;
            f.file = args.file;
            f.code = kInternal;
            f.expected = "the query to run";
            return Report(f);
        }
    } catch (const korvane::Exception& e) {
        Failure f;
        f.file = args.file;
        f.code = e._get_nException();
        f.hasToken = true;
        f.token = pattern;
        f.expected = "a query path such as *:Flow or P?:Ports.*";
        f.detail = e._get_strText();
        return Report(f);
    }
    std::vector<std::vector<std::string>> rows;
    // Each hit that has both a Moniker and a Value gives one row (path, value text, units). A hit
    // lacking either is passed over.
    for (long i = 0; i < result->GetSubvalueCount(); ++i) {
        korvane::KoValue* hit = result->GetSubvalueByIndex(i);
        korvane::KoValue* path = hit ? hit->GetSubvalueByName("Moniker") : nullptr;
        korvane::KoValue* value = hit ? hit->GetSubvalueByName("Value") : nullptr;
        if (!path || !value) continue;
        rows.push_back({path->GetAsString(), ValueText(*value), UnitsOf(*value)});
    }
    return Write(FormatTable(rows));
}

int CaseGraph(const CaseArgs& args, GraphForm form) {
    Ref<Model> model;
    Ref<Case> c;
    if (!OpenCase(args.file, args.model, args.format, model, c)) return 1;
    std::vector<korvane::KoItem*> items = ItemsOf(*c);
    std::vector<Link> links;
    // Only links whose type is 4 are kept for either form.
    for (const Link& l : LinksOf(*c))
        if (l.type == 4) links.push_back(l);
    // In text form, each item line is followed by one "  -> name" line per kept link from it. A
    // link whose source names no item is not printed.
    if (form == GraphForm::Text) {
        std::string out;
        for (korvane::KoItem* item : items) {
            out += std::string(item->_get_szName()) + " (" + item->_get_szClassName() + ")\n";
            for (const Link& l : links)
                if (l.from == item->_get_szName()) out += "  -> " + l.to + "\n";
        }
        return Write(out);
    }
    std::string dot = "digraph flowsheet {\n\trankdir=LR;\n\tnode [shape=box];\n";
    // `known` starts with every item name. `insert().second` is true only the first time, so each
    // link end that names no item is declared once, as a dashed node.
    std::set<std::string> known;
    for (korvane::KoItem* item : items) {
        known.insert(item->_get_szName());
        dot += "\t" + DotQuote(item->_get_szName()) + " [label=" +
               DotQuote(std::string(item->_get_szName()) + "\n" + item->_get_szClassName()) + "];\n";
    }
    for (const Link& l : links) {
        // A link to an item the case does not hold is drawn to a dashed node.
        for (const std::string* end : {&l.from, &l.to})
            if (known.insert(*end).second) dot += "\t" + DotQuote(*end) + " [style=dashed];\n";
        dot += "\t" + DotQuote(l.from) + " -> " + DotQuote(l.to) + ";\n";
    }
    dot += "}\n";
    // Dot form writes the text as built; any other form is turned into SVG first.
    if (form == GraphForm::Dot) return Write(dot);
    std::string svg;
    Failure f;
    if (!DotToSvg(dot, svg, f)) return Report(f);
    return Write(svg);
}

} // namespace host
