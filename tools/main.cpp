// korvane: the command-line host of the library. Reads models, map files, cases and block
// diagrams, runs methods (also step by step) and trends values across cases.
#include "HostCaseFiles.h"
#include "HostCommands.h"
#include "HostSupport.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Parses the korvane command line and hands each command to its handler, returning the exit status
// that handler gives. main ignores SIGPIPE, installs the interrupt cleanup and then picks the
// command from the first argument. The model and map commands are parsed here: ParseArguments
// splits their arguments into at most one option and exactly one file before the host function
// runs. The other commands get the remaining arguments unparsed. Help texts are fixed strings that
// Help writes to standard output.
const char* const kMainHelp =
    "usage: korvane COMMAND [SUB-COMMAND] [OPTIONS] ARGUMENTS\n"
    "\n"
    "Commands:\n"
    "  model check FILE              load a model and its map file; print what they hold\n"
    "  model print FILE              write the loaded model as model text\n"
    "  model tree FILE [--dot]       show the inheritance of the model's classes\n"
    "  map print FILE [--text]       read a map file and write it as an XML map file\n"
    "  case check FILE               read a case; print how many items, classes, variables and\n"
    "                                relations it holds\n"
    "  case print FILE [--to FORM]   write a case as text, xml or reduced-xml\n"
    "  case convert IN OUT           write a case in the format of OUT's name\n"
    "  case query FILE PATTERN       every value a query reaches: path, value, units\n"
    "  case graph FILE [--dot|--svg] the flow sheet of a case\n"
    "  run --model M --case C ITEM METHOD [NAME=VALUE...]\n"
    "                                run a method on an item and show what it changed;\n"
    "                                --step runs it under the stepping debugger\n"
    "  trend PATH CASE...            a value across cases (or --scenario FILE), as a table or CSV\n"
    "  diagram FILE [--dot|--svg]    the block types, diagrams and walks of a block diagram\n"
    "\n"
    "Case files: .csl or .txt case text, .xml or .xml.gz XML case document, .kcase byte stream.\n"
    "Every command takes --help; korvane --version prints the version. Exit status: 0 on\n"
    "success, 1 on any failure; errors go to standard error as one line:\n"
    "FILE:LINE: error NNN: \"TOKEN\": expected WHAT.\n";

// Shown when --help or -h is the sub-command itself; the texts below are the per-sub-command helps
// that ParseArguments prints when --help appears among that sub-command's arguments.
const char* const kModelHelp =
    "usage: korvane model check|print|tree [OPTIONS] FILE\n"
    "\n"
    "  check FILE         load the model and its map file; print how many classes, phases and map\n"
    "                     sets they hold\n"
    "  print FILE         write the loaded model as model text to standard output\n"
    "  tree FILE [--dot]  the inheritance as an indented tree, or as a Graphviz DOT graph\n"
    "\n"
    "The map file of a model FILE sits beside it: plant.mdl has plant_mdl_map.xml. A model without\n"
    "one loads without map sets.\n";

const char* const kCheckHelp =
    "usage: korvane model check FILE\n"
    "\n"
    "Loads the model FILE and the map file beside it (plant.mdl: plant_mdl_map.xml) and prints one\n"
    "line: the file, how many classes and phases the model holds (and in how many phase groups),\n"
    "and how many map sets the map file holds. A missing, empty or malformed model or map file\n"
    "fails with one error line on standard error and exit status 1.\n";

const char* const kPrintHelp =
    "usage: korvane model print FILE\n"
    "\n"
    "Loads the model FILE (and its map file) and writes it as model text to standard output,\n"
    "exactly as the library writes a saved model: classes in byte order of their names, tab\n"
    "indentation, CR LF line ends, the phase list last. Printing that output again gives the same\n"
    "bytes, except that a report of type RT_GENERAL is written as RT_OUTPUT and read back among\n"
    "the Output reports, so the second print may list it in another place.\n";

const char* const kTreeHelp =
    "usage: korvane model tree FILE [--dot]\n"
    "\n"
    "Loads the model FILE (and its map file) and writes the inheritance of its classes:\n"
    "  without --dot  an indented tree: classes without bases start a tree, derived classes follow\n"
    "                 two spaces deeper; a class with several bases is written out under the first\n"
    "                 and named again under the others \"(see under BASE)\"; classes on a cycle\n"
    "                 come last\n"
    "  --dot          a Graphviz DOT digraph with an edge from every class to each of its bases\n";

// Map has only the print sub-command, so this one text serves both `map --help` and `map print
// --help`.
const char* const kMapHelp =
    "usage: korvane map print FILE [--text]\n"
    "\n"
    "Reads the XML map file FILE (with --text: a map file in the line-oriented text form) and\n"
    "writes the data map to standard output exactly as the library saves an XML map file. What the\n"
    "XML map file does not keep (internal names, special types, map-set attributes, references to\n"
    "other map files) is not written.\n";

// The flush makes a failed write show up here (SIGPIPE is ignored, so a closed pipe fails the
// write), and such a failure turns into exit status 1 rather than going unnoticed at exit.
int Help(const char* text) {
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Only a whole argument counts, so "--helpful" is not help and falls to the option check in
// ParseArguments.
bool IsHelp(const std::string& a) { return a == "--help" || a == "-h"; }

// The arguments after the sub-command: options and exactly one file. `flag` is the one option
// the sub-command knows (empty when none). Returns -1 when the arguments are fine, otherwise the
// exit status to leave with (help given or usage error reported).
int ParseArguments(const std::vector<std::string>& args, const std::string& flag, const char* help,
                   std::string& file, bool& flagSet) {
    flagSet = false;
    bool optionsEnd = false;
    std::vector<std::string> files;
    // The first pass looks for help before any error check, so `model tree a b --help` prints help
    // instead of reporting the second file; it stops at "--", so a file literally named --help can
    // still be given after it.
    for (const std::string& a : args) {
        if (a == "--") break;
        if (IsHelp(a)) return Help(help);
    }
    for (const std::string& a : args) {
        // Only the first "--" ends the options; a later "--" fails this test and is kept as a file
        // name.
        if (!optionsEnd && a == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && !flag.empty() && a == flag) {
            flagSet = true;
        } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
            // For `model tree --svg x` this reports "--svg" with "expected the option --dot or
            // --help"; for check and print, whose flag is empty, it expects "no option but
            // --help".
            return host::ReportUsage(a, flag.empty() ? std::string("no option but --help")
                                                     : "the option " + flag + " or --help");
        } else {
            files.push_back(a);
        }
    }
    // With no file there is no offending token, so the report carries an empty one.
    if (files.empty()) return host::ReportUsage("", "a FILE argument");
    // Extra files are reported by the second one, e.g. `model check a b c` names "b".
    if (files.size() > 1) return host::ReportUsage(files[1], "one FILE argument only");
    file = files.front();
    // Exit statuses are never negative, so -1 is free to mean that the arguments are fine and the
    // caller goes on.
    return -1;
}

// The sub-command must come first: help is recognised there directly, and everything after it is
// passed to ParseArguments with that sub-command's own option and help text.
int ModelCommand(const std::vector<std::string>& args) {
    if (args.empty()) return host::ReportUsage("", "a sub-command of model: check, print or tree");
    const std::string& sub = args.front();
    if (IsHelp(sub)) return Help(kModelHelp);
    std::vector<std::string> rest(args.begin() + 1, args.end());
    std::string file;
    bool flag = false;
    int status;
    if (sub == "check") {
        // An empty flag means check and print accept no option, so anything starting with '-'
        // other than --help is rejected.
        if ((status = ParseArguments(rest, "", kCheckHelp, file, flag)) >= 0) return status;
        return host::ModelCheck(file);
    }
    if (sub == "print") {
        if ((status = ParseArguments(rest, "", kPrintHelp, file, flag)) >= 0) return status;
        return host::ModelPrint(file);
    }
    if (sub == "tree") {
        if ((status = ParseArguments(rest, "--dot", kTreeHelp, file, flag)) >= 0) return status;
        return host::ModelTree(file, flag);
    }
    // An unknown sub-command is reported by its own text; an option such as "--dot" placed before
    // the sub-command also ends up here.
    return host::ReportUsage(sub, "a sub-command of model: check, print or tree");
}

int MapCommand(const std::vector<std::string>& args) {
    if (args.empty()) return host::ReportUsage("", "a sub-command of map: print");
    const std::string& sub = args.front();
    if (IsHelp(sub)) return Help(kMapHelp);
    // Anything other than help or print is rejected before the remaining arguments are looked at.
    if (sub != "print") return host::ReportUsage(sub, "a sub-command of map: print");
    std::vector<std::string> rest(args.begin() + 1, args.end());
    std::string file;
    bool text = false;
    // `text` stays false unless --text was given; ParseArguments resets it either way.
    int status = ParseArguments(rest, "--text", kMapHelp, file, text);
    if (status >= 0) return status;
    return host::MapPrint(file, text);
}

} // namespace

int main(int argc, char** argv) {
    // A reader that goes away early is a failed write (error 104, exit status 1), not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Interrupted, the program leaves no half-written file beside one it was replacing.
    host::InstallInterruptCleanup();
    // argv[0], the program name, is dropped, so args.front() is the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    const char* const commands = "a command: model, map, case, run, trend or diagram";
    if (args.empty()) return host::ReportUsage("", commands);
    const std::string& command = args.front();
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (IsHelp(command)) return Help(kMainHelp);
    // Version is checked only as the first argument; after a command it is an unknown option.
    if (command == "--version" || command == "-V") {
        std::string line = std::string("korvane ") + KORVANE_VERSION + "\n";
        host::Failure f;
        // A failed write, for example to a closed pipe, is reported through Report from the
        // Failure that WriteStdout filled in, rather than exiting silently.
        return host::WriteStdout(line, f) ? 0 : host::Report(f);
    }
    if (command == "model") return ModelCommand(rest);
    if (command == "map") return MapCommand(rest);
    // These handlers parse their own arguments, including --help, from `rest`.
    if (command == "case") return host::CaseCommand(rest);
    if (command == "run") return host::RunCommand(rest);
    if (command == "trend") return host::TrendCommand(rest);
    if (command == "diagram") return host::DiagramCommand(rest);
    // Any other first argument, including an unknown option, is a usage error that names it and
    // lists the commands.
    return host::ReportUsage(command, commands);
}
