// korvane diagram FILE [--dot|--svg]: block diagrams.
#include "CommandLine.h"
#include "CaseWalk.h"
#include "Graphviz.h"
#include "HostCommands.h"
#include "HostSupport.h"

#include <korvane/Exception.h>
#include <korvane/KoDictionary.h>
#include <korvane/KoString.h>
#include <korvane/blockdiag.h>

#include <sstream>

namespace host {

using korvane::BlockDiagram;
using korvane::BlockDiagramDescriptor;
using korvane::KorBlock;

namespace {

const char* const kDiagramHelp =
    "usage: korvane diagram [--dot|--svg] FILE\n"
    "\n"
    "Reads the block diagram text FILE and shows what it holds:\n"
    "  without option  the block types (name, kind, specification), then each diagram with its\n"
    "                  type and start block, its blocks with their outlets, and the walk from the\n"
    "                  start block along the outlets (each block once)\n"
    "  --dot           one Graphviz DOT digraph per diagram: blocks as boxes labelled with name,\n"
    "                  kind and specification (the start block drawn bold), outlets as edges\n"
    "                  labelled with the outlet's name\n"
    "  --svg           all diagrams drawn as one SVG picture by the Graphviz program dot, when it\n"
    "                  is installed\n"
    "A syntax error fails with one error line: FILE:LINE: error NNN: \"TOKEN\": expected WHAT.\n";

// Codes not listed here, such as 7 or 12, also come out as "Script", the same as 0.
const char* KindWord(short code) {
    switch (code) {
    case 0: return "Script";
    case 1: return "Method";
    case 2: return "Worksheet";
    case 3: return "KorCORBATask";
    case 4: return "KorCOMTask";
    case 5: return "KorJavaTask";
    case 6: return "KorCDLLPlugin";
    case 10: return "BlockDiagram";
    case 11: return "BlockDiagramFromFile";
    }
    return "Script";
}

// desc points at data reached through the BlockDiagram, so a Diagram is used only while that
// BlockDiagram lives.
struct Diagram {
    std::string name;
    BlockDiagramDescriptor* desc;
};

// Main comes first, and only when it has blocks or a start block; the named diagrams follow in
// dictionary index order, each named by its key, and empty slots are skipped.
std::vector<Diagram> DiagramsOf(BlockDiagram& bd) {
    std::vector<Diagram> out;
    if (bd._get_bddescMain().dctBlocks.Length() > 0 || bd._get_bddescMain().pblkStart) out.push_back({"Main", &bd._get_bddescMain()});
    auto& others = const_cast<korvane::KoDictionary&>(bd._get_dctDiagrams());
    for (long i = 0; i < others.Length(); ++i) {
        auto* a = others.RetrieveDAIDX(i);
        if (!a) continue;
        std::string key;
        a->GetKeyString(key);
        out.push_back({key, static_cast<BlockDiagramDescriptor*>(a->GetValue())});
    }
    return out;
}

std::vector<KorBlock*> BlocksOf(BlockDiagramDescriptor& d) {
    std::vector<KorBlock*> out;
    for (long i = 0; i < d.dctBlocks.Length(); ++i)
        if (auto* a = d.dctBlocks.RetrieveDAIDX(i)) out.push_back(static_cast<KorBlock*>(a->GetValue()));
    return out;
}

// Quotes a text for two outputs: with '"' a quote is doubled (a"b becomes "a""b") and nothing else
// changes; with '\\' for DOT, quotes and backslashes get a backslash and a newline becomes \n (a"b
// becomes "a\"b").
std::string Quote(const std::string& text, char escapeWith) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += escapeWith;
        if (c == '\\' && escapeWith == '\\') out += '\\';
        if (c == '\n' && escapeWith == '\\') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Builds the plain listing: a table of block types, then for each diagram a heading line, a table
// of its blocks and the walk from the start block.
std::string Listing(BlockDiagram& bd) {
    std::string out = "block types:\n";
    std::vector<std::vector<std::string>> rows;
    auto& types = const_cast<korvane::KoDictionary&>(bd._get_dctBlockTypes());
    for (long i = 0; i < types.Length(); ++i) {
        auto* a = types.RetrieveDAIDX(i);
        if (!a) continue;
        std::string key;
        a->GetKeyString(key);
        auto* meta = static_cast<KorBlock*>(a->GetValue());
        rows.push_back({"  " + key, KindWord(meta->_get_nBlockType()), Quote(meta->_get_szSpecification(), '"')});
    }
    out += rows.empty() ? "  (none)\n" : FormatTable(rows);
    for (const Diagram& d : DiagramsOf(bd)) {
        KorBlock* start = d.desc->pblkStart;
        // A diagram type of 0 is shown as "case diagram", and every other value as "other
        // diagram".
        out += "\ndiagram " + d.name + ": " + (d.desc->nDiagramType == 0 ? "case diagram" : "other diagram") +
               ", start " + (start ? start->_get_szBlockName() : "(none)") + "\n";
        rows.clear();
        for (KorBlock* b : BlocksOf(*d.desc)) {
            std::string outlets;
            for (long i = 0; i < b->CountOfDownstreamPaths(); ++i) {
                if (i) outlets += ", ";
                std::string outlet = b->GetOutletName(i) ? b->GetOutletName(i) : "";
                std::string target = b->GetDownstreamBlockNameAt(i) ? b->GetDownstreamBlockNameAt(i) : "";
                // An outlet reads "NAME -> TARGET", and the name is left out when it is "Unnamed"
                // (giving "-> B"); a null name or target becomes "".
                outlets += (outlet == "Unnamed" ? std::string() : outlet + " ") + "-> " + target;
                // Marks an outlet whose target name does not resolve to a block.
                if (!b->GetDownstreamBlockAt(i)) outlets += " (missing)";
            }
            rows.push_back({"  " + std::string(b->_get_szBlockName()), KindWord(b->_get_nBlockType()),
                            Quote(b->_get_szSpecification(), '"'), outlets.empty() ? "(end)" : outlets});
        }
        out += rows.empty() ? "  (no blocks)\n" : FormatTable(rows);
        if (start) {
            std::vector<std::string> walk;
            // The names are collected through the void* argument in the order ForEachReachable
            // visits the blocks; the callback returns 1 for each one.
            KorBlock::ForEachReachable(
                start,
                [](KorBlock* b, void* arg) -> short {
                    static_cast<std::vector<std::string>*>(arg)->push_back(b->_get_szBlockName());
                    return 1;
                },
                &walk);
            std::string joined;
            for (const std::string& n : walk) joined += (joined.empty() ? "" : ", ") + n;
            out += "  walk: " + joined + "\n";
        }
    }
    return out;
}

// One digraph per diagram, or (combined) one digraph with a cluster per diagram.
std::string Dot(BlockDiagram& bd, bool combined) {
    std::string out;
    if (combined) out = "digraph diagrams {\n\tnode [shape=box];\n";
    int n = 0;
    for (const Diagram& d : DiagramsOf(bd)) {
        std::string indent = combined ? "\t\t" : "\t";
        // In the combined graph, node ids carry the diagram's name, so a block A in both Main and
        // Sub becomes the two nodes "Main/A" and "Sub/A".
        std::string prefix = combined ? d.name + "/" : "";
        // Graphviz draws a subgraph as a framed cluster only when its name begins with "cluster",
        // hence cluster_0, cluster_1, ... numbered in diagram order.
        if (combined) out += "\tsubgraph " + Quote("cluster_" + std::to_string(n++), '\\') + " {\n\t\tlabel=" + Quote(d.name, '\\') + ";\n";
        else out += "digraph " + Quote(d.name, '\\') + " {\n\tnode [shape=box];\n";
        for (KorBlock* b : BlocksOf(*d.desc)) {
            // The newline becomes \n through Quote, which Graphviz shows as a line break: the name
            // on top, then "KIND: SPEC".
            std::string label = std::string(b->_get_szBlockName()) + "\n" + KindWord(b->_get_nBlockType()) + ": " + b->_get_szSpecification();
            out += indent + Quote(prefix + b->_get_szBlockName(), '\\') + " [label=" + Quote(label, '\\') +
                   (b == d.desc->pblkStart ? ", style=bold" : "") + "];\n";
        }
        // Edges come after all nodes; a target that names no block still gets an edge, and
        // Graphviz then draws it as a plain node labelled with its id.
        for (KorBlock* b : BlocksOf(*d.desc))
            for (long i = 0; i < b->CountOfDownstreamPaths(); ++i) {
                std::string outlet = b->GetOutletName(i) ? b->GetOutletName(i) : "";
                std::string target = b->GetDownstreamBlockNameAt(i) ? b->GetDownstreamBlockNameAt(i) : "";
                out += indent + Quote(prefix + b->_get_szBlockName(), '\\') + " -> " + Quote(prefix + target, '\\');
                if (outlet != "Unnamed") out += " [label=" + Quote(outlet, '\\') + "]";
                out += ";\n";
            }
        out += combined ? "\t}\n" : "}\n";
    }
    if (combined) out += "}\n";
    return out;
}

} // namespace

int DiagramCommand(const std::vector<std::string>& args) {
    CommandLine line;
    // Exactly one FILE; both options are plain flags that may be given once.
    int status = ParseCommandLine(args, {{"--dot", false, false}, {"--svg", false, false}}, kDiagramHelp, 1, 1,
                                  "a FILE argument", line);
    if (status >= 0) return status;
    // --dot and --svg together are a usage error, reported against --svg.
    if (line.Has("--dot") && line.Has("--svg")) return ReportUsage("--svg", "either --dot or --svg");
    const std::string& file = line.positional.front();
    std::string text;
    Failure f;
    if (!ReadWholeFile(file, text, f)) return Report(f);
    korvane::Ref<BlockDiagram> bd(new BlockDiagram);
    DiagnosticCapture capture;
    try {
        std::istringstream in(text, std::ios::in | std::ios::binary);
        bd->StreamIn(in);
    } catch (const korvane::Exception& e) {
        return Report(FromException(e, Format::Diagram, file, text));
    } catch (const std::exception& e) {
        f.file = file;
        f.code = kInternal;
        f.expected = "the library to finish the read";
        f.detail = e.what();
        return Report(f);
    }
    std::string out;
    if (line.Has("--svg")) {
        // --svg passes dot one combined digraph, so that the picture comes out as a single SVG.
        if (!DotToSvg(Dot(*bd, true), out, f)) return Report(f);
    } else {
        out = line.Has("--dot") ? Dot(*bd, false) : Listing(*bd);
    }
    // Exit status 0 only when the whole output reached standard output.
    return WriteStdout(out, f) ? 0 : Report(f);
}

} // namespace host
