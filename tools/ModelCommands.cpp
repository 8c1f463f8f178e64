// model check, model print, model tree.
#include "HostCommands.h"
#include "HostSupport.h"
#include "HostCaseFiles.h"

#include <korvane/Createable.h>
#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/MapRes.h>
#include <korvane/ModelFiles.h>
#include <korvane/model.h>

#include <new>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace host {

using korvane::Model;
using korvane::Ref;

namespace {

// The reserved meta-item that holds the phase list; it is no class of the user's.
const char* const kGeneralModelData = "GeneralModelData";

// The entries of a list of names, one a line, each ended by "\r\n".
std::vector<std::string> SplitLines(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find("\r\n", start);
        if (end == std::string::npos) end = list.size();
        if (end > start) out.push_back(list.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

Failure InternalFailure(const std::string& file, const std::string& what) {
    Failure f;
    f.file = file;
    f.code = kInternal;
    f.expected = "the library to finish the read";
    f.detail = what;
    return f;
}

// Loads `file` as Model::LoadModel does, its map file included. Every failure (the model text,
// the map file, the file itself) is reported; the result is false then.
bool Load(const std::string& file, Ref<Model>& model) {
    std::string text;
    Failure f;
    if (!ReadWholeFile(file, text, f)) return Report(f), false;
    if (text.empty()) {
        // The reader reads nothing from an empty text; for the user it ended before "Classes".
        f = Failure();
        f.file = file;
        f.line = 1;
        f.code = 309;
        f.expected = "\"Classes\" at the start of the model text, but the file is empty";
        return Report(f), false;
    }
    model = new Model; // class-level new gives null when memory runs out
    if (!model) return Report(InternalFailure(file, "out of memory")), false;

    DiagnosticCapture capture;
    try {
        model->LoadModel(file.c_str());
    } catch (const korvane::Exception& e) {
        return Report(FromException(e, Format::Model, file, text)), false;
    } catch (const korvane::NullPointerFailure& e) {
        if (!capture.FirstFailure(f)) f = InternalFailure(file, e.what());
        return Report(f), false;
    } catch (const std::bad_alloc&) {
        return Report(InternalFailure(file, "out of memory")), false;
    } catch (const std::exception& e) {
        return Report(InternalFailure(file, e.what())), false;
    }
    if (capture.FirstFailure(f)) {
        if (f.code == kCannotRead && f.file == "korvane") f.file = file;
        return Report(f), false;
    }
    // Task types that take files relative to the model (Python scripts) find them beside it.
    model->_set_strModelFilePath(file.c_str());
    return true;
}

std::vector<std::string> DeclaredClasses(Model& model) {
    std::string list;
    model.GetClassList(list);
    std::vector<std::string> out;
    for (std::string& name : SplitLines(list))
        if (name != kGeneralModelData) out.push_back(std::move(name));
    return out;
}

// ---------------------------------------------------------------- the inheritance graph

struct Graph {
    std::vector<std::string> classes;                                   // store order
    std::unordered_map<std::string, std::vector<std::string>> bases;    // link order
    std::unordered_map<std::string, std::vector<std::string>> derived;  // link order
};

Graph BuildGraph(Model& model) {
    Graph g;
    g.classes = DeclaredClasses(model);
    std::unordered_set<std::string> known(g.classes.begin(), g.classes.end());
    for (const std::string& name : g.classes) {
        korvane::KoItem* meta = model.GetMetaItem(name.c_str());
        std::string list;
        model.GetBaseClassList(meta, 0, list);
        for (std::string& base : SplitLines(list))
            if (known.count(base)) g.bases[name].push_back(std::move(base));
        model.GetDerivedClassList(meta, 0, list);
        for (std::string& sub : SplitLines(list))
            if (known.count(sub)) g.derived[name].push_back(std::move(sub));
    }
    return g;
}

std::string JoinExcept(const std::vector<std::string>& names, const std::string& leaveOut) {
    std::string out;
    for (const std::string& n : names) {
        if (n == leaveOut) continue;
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

// Indented tree: every class without bases is a root; the derived classes follow, two spaces
// deeper, in link order. A class with several bases is written out in full under the first base
// the walk meets and named again under the others. Classes on a cycle (which have no root) are
// written after the trees, starting at the first of them in store order.
std::string Tree(const Graph& g) {
    std::ostringstream out;
    std::unordered_map<std::string, std::string> shownUnder;  // class -> parent it was expanded under
    std::unordered_set<std::string> onPath;

    struct Frame {
        std::string name;
        std::size_t next;  // index of the next derived class to visit
    };
    auto walk = [&](const std::string& root) {
        std::vector<Frame> stack;
        auto visit = [&](const std::string& name, const std::string& parent, std::size_t depth) {
            out << std::string(2 * depth, ' ') << name;
            auto shown = shownUnder.find(name);
            if (onPath.count(name)) {
                out << " (cycle)\n";
                return;
            }
            if (shown != shownUnder.end()) {
                out << " (see " << (shown->second.empty() ? std::string("above") : "under " + shown->second)
                    << ")\n";
                return;
            }
            auto b = g.bases.find(name);
            if (b != g.bases.end() && b->second.size() > (parent.empty() ? 0u : 1u)) {
                std::string others = JoinExcept(b->second, parent);
                out << (parent.empty() ? " (bases: " : " (also under ") << others << ")";
            }
            out << "\n";
            shownUnder[name] = parent;
            onPath.insert(name);
            stack.push_back(Frame{name, 0});
        };
        visit(root, "", 0);
        while (!stack.empty()) {
            Frame& top = stack.back();
            auto d = g.derived.find(top.name);
            if (d == g.derived.end() || top.next >= d->second.size()) {
                onPath.erase(top.name);
                stack.pop_back();
                continue;
            }
            const std::string child = d->second[top.next++];
            const std::string parent = top.name;
            visit(child, parent, stack.size());
        }
    };

    for (const std::string& name : g.classes)
        if (g.bases.find(name) == g.bases.end()) walk(name);
    for (const std::string& name : g.classes)
        if (!shownUnder.count(name)) walk(name);
    return out.str();
}

std::string DotQuote(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Graphviz DOT: one node per class in store order, one edge from each class to each of its bases.
std::string Dot(const Graph& g) {
    std::string out = "digraph inheritance {\n\trankdir=BT;\n\tnode [shape=box];\n";
    for (const std::string& name : g.classes) out += "\t" + DotQuote(name) + ";\n";
    for (const std::string& name : g.classes) {
        auto b = g.bases.find(name);
        if (b == g.bases.end()) continue;
        for (const std::string& base : b->second) out += "\t" + DotQuote(name) + " -> " + DotQuote(base) + ";\n";
    }
    return out + "}\n";
}

std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

bool LoadModelFile(const std::string& file, Ref<Model>& model) { return Load(file, model); }

int ModelCheck(const std::string& file) {
    Ref<Model> model;
    if (!Load(file, model)) return 1;

    std::size_t classes = DeclaredClasses(*model).size();
    std::size_t phases = 0, groups = 0;
    korvane::KoItem* general = model->GetMetaItem(kGeneralModelData);
    korvane::KoValue* list = general ? general->GetVariable("PhaseList") : nullptr;
    if (list) {
        for (long i = 0; i < list->GetSubvalueCount(); ++i) {
            long n = list->GetSubvalueByIndex(i)->GetSubvalueCount();
            phases += static_cast<std::size_t>(n);
            if (n > 0) ++groups;
        }
    }
    korvane::Korvane2ExternalDataMap* map = model->_get_pdatamapThe();
    std::size_t sets = map ? static_cast<std::size_t>(map->_get_crdDataMappings().Length()) : 0;

    std::string line = file + ": " + Plural(classes, "class", "classes") + ", " + Plural(phases, "phase", "phases") +
                       " in " + Plural(groups, "group", "groups") + ", " + Plural(sets, "map set", "map sets");
    line += map ? " from " + korvane::ModelMapFileName(file.c_str()) : std::string(" (no map file)");
    line += "\n";
    Failure f;
    return WriteStdout(line, f) ? 0 : Report(f);
}

int ModelPrint(const std::string& file) {
    Ref<Model> model;
    if (!Load(file, model)) return 1;
    std::ostringstream text(std::ios::out | std::ios::binary);
    DiagnosticCapture capture;
    Failure f;
    try {
        if (!model->StreamOut(text)) {
            if (!capture.FirstFailure(f)) f = InternalFailure(file, "the model could not be written as text");
            return Report(f);
        }
    } catch (const std::exception& e) {
        return Report(InternalFailure(file, e.what()));
    }
    return WriteStdout(text.str(), f) ? 0 : Report(f);
}

int ModelTree(const std::string& file, bool dot) {
    Ref<Model> model;
    if (!Load(file, model)) return 1;
    Graph g = BuildGraph(*model);
    Failure f;
    return WriteStdout(dot ? Dot(g) : Tree(g), f) ? 0 : Report(f);
}

} // namespace host
