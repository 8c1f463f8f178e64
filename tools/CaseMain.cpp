// "korvane case ...": arguments and help of the case sub-commands.
#include "CaseCommands.h"
#include "CommandLine.h"
#include "HostCommands.h"
#include "HostSupport.h"

namespace host {

namespace {

// Shown by "korvane case --help" (or -h) before any sub-command is parsed. Each sub-command has
// its own text below, which is passed to ParseCommandLine.
const char* const kCaseHelp =
    "usage: korvane case check|print|convert|query|graph [OPTIONS] FILE ...\n"
    "\n"
    "  check FILE                   read the case; print how many items, classes, variables and\n"
    "                               relations it holds\n"
    "  print FILE [--to FORM]       write the case to standard output as text (default), xml or\n"
    "                               reduced-xml, byte for byte as the library writes it\n"
    "  convert IN OUT               read IN and write OUT in the format of OUT's name\n"
    "  query FILE PATTERN           every value the query reaches: path, value, units\n"
    "  graph FILE [--dot|--svg]     the flow sheet: items and their inlet and outlet links\n"
    "\n"
    "The format of a case file comes from its name: .csl or .txt case text, .xml or .xml.gz XML\n"
    "case document, .kcase case byte stream. Options of every case command:\n"
    "  --model M     read the case into a case of the model M (with its map file); without it\n"
    "                the case has no model\n"
    "  --format F    read FILE (IN) as csl, xml, xml.gz or kcase whatever its name\n";

const char* const kCheckHelp =
    "usage: korvane case check [--model M] [--format F] FILE\n"
    "\n"
    "Reads the case FILE and prints one line: the file, how many items it holds (and how many of\n"
    "them the model made: summary items), how many classes they belong to, how many variables\n"
    "they hold (Name and ClassName not counted) and how many relations link them (inlets,\n"
    "outlets, references: each link once, summary links not counted).\n"
    "\n"
    "Fails with one error line (FILE:LINE: error NNN: \"TOKEN\": expected WHAT) and exit status 1\n"
    "on any read error, and when a case text holds anything after its last item but white space\n"
    "and the closing END line (error 274).\n";

const char* const kPrintHelp =
    "usage: korvane case print [--model M] [--format F] [--to text|xml|reduced-xml] FILE\n"
    "\n"
    "Reads the case FILE and writes it to standard output exactly as the library writes it:\n"
    "  text         the case text language (CSLResource), the default\n"
    "  xml          the XML case document (XMLResource: relations, bounds, purposes; temporary\n"
    "               items left out)\n"
    "  reduced-xml  the reduced XML form of XMLSpecifier\n";

const char* const kConvertHelp =
    "usage: korvane case convert [--model M] [--format F] IN OUT\n"
    "\n"
    "Reads the case IN and writes it to OUT in the format of OUT's name (.csl, .txt, .xml,\n"
    "\".xml.gz\", .kcase) through the library's own writers. OUT is replaced only once the whole\n"
    "case was written; on any failure an existing OUT stays as it was and no partial file is left.\n";

const char* const kQueryHelp =
    "usage: korvane case query [--model M] [--format F] FILE PATTERN\n"
    "\n"
    "Runs the query PATTERN over the case and prints every value it reaches, one line each: the\n"
    "path of the value, its text and its units. Patterns are paths whose names may hold the\n"
    "wildcards * (the rest of a name) and ? (one character):\n"
    "  *:Flow          the Flow of every item\n"
    "  P?:Ports.*      every entry of Ports of every item named P and one more character\n"
    "  Feed:*          every variable of the item Feed\n"
    "A pattern that does not parse fails with error 310.\n";

const char* const kGraphHelp =
    "usage: korvane case graph [--model M] [--format F] [--dot|--svg] FILE\n"
    "\n"
    "The flow sheet of the case: every item with its class, and its outlet links (the Outlets of\n"
    "A naming B and the Inlets of B naming A are one link A -> B).\n"
    "  without option  one line per item, NAME (CLASS), then \"  -> TARGET\" per outlet link\n"
    "  --dot           a Graphviz DOT digraph: items as boxes labelled with name and class,\n"
    "                  links as edges (an item named by a link but not in the case is dashed)\n"
    "  --svg           the same drawn as SVG by the Graphviz program dot, when it is installed\n";

// The options shared by every sub-command. ArgsOf reads both from whichever line was parsed.
const std::vector<OptionSpec> kCaseOptions{{"--model", true, false}, {"--format", true, false}};

// Puts the shared options in front of a sub-command's own, so print accepts --to as well as
// --model and --format.
std::vector<OptionSpec> With(std::vector<OptionSpec> more) {
    more.insert(more.begin(), kCaseOptions.begin(), kCaseOptions.end());
    return more;
}

// Takes the first positional argument as the case file. front() needs at least one, and every call
// below parses with a positional count of at least 1 first.
CaseArgs ArgsOf(const CommandLine& line) {
    CaseArgs a;
    a.file = line.positional.front();
    a.model = line.Value("--model");
    a.format = line.Value("--format");
    return a;
}

} // namespace

// Dispatches on the first argument and passes the rest to ParseCommandLine with that sub-command's
// options, help and positional counts. A non-negative status from the parse (help shown or a usage
// error) is returned as the exit status; only a negative one lets the command run.
int CaseCommand(const std::vector<std::string>& args) {
    const std::string subs = "a sub-command of case: check, print, convert, query or graph";
    // No arguments at all is a usage error naming the sub-commands.
    if (args.empty()) return ReportUsage("", subs);
    const std::string& sub = args.front();
    // Help is checked only as the first word. A "--help" after a sub-command goes to
    // ParseCommandLine with that sub-command's help.
    if (sub == "--help" || sub == "-h") return Help(kCaseHelp);
    std::vector<std::string> rest(args.begin() + 1, args.end());
    CommandLine line;
    int status;
    if (sub == "check") {
        // The counts 1, 1 and the message ask for exactly one positional argument, FILE.
        if ((status = ParseCommandLine(rest, kCaseOptions, kCheckHelp, 1, 1, "a FILE argument", line)) >= 0) return status;
        return CaseCheck(ArgsOf(line));
    }
    if (sub == "print") {
        if ((status = ParseCommandLine(rest, With({{"--to", true, false}}), kPrintHelp, 1, 1, "a FILE argument", line)) >= 0)
            return status;
        return CasePrint(ArgsOf(line), line.Value("--to"));
    }
    if (sub == "convert") {
        if ((status = ParseCommandLine(rest, kCaseOptions, kConvertHelp, 2, 2, "the arguments IN and OUT", line)) >= 0)
            return status;
        // The second positional argument is OUT, and its name picks the written format; --format
        // applies only to reading IN.
        return CaseConvert(ArgsOf(line), line.positional[1]);
    }
    if (sub == "query") {
        if ((status = ParseCommandLine(rest, kCaseOptions, kQueryHelp, 2, 2, "the arguments FILE and PATTERN", line)) >= 0)
            return status;
        // PATTERN is positional[1]; the case file is positional[0], taken by ArgsOf.
        return CaseQuery(ArgsOf(line), line.positional[1]);
    }
    if (sub == "graph") {
        if ((status = ParseCommandLine(rest, With({{"--dot", false, false}, {"--svg", false, false}}), kGraphHelp, 1, 1,
                                       "a FILE argument", line)) >= 0)
            return status;
        // --dot and --svg exclude each other, so giving both is a usage error pointing at --svg.
        if (line.Has("--dot") && line.Has("--svg")) return ReportUsage("--svg", "either --dot or --svg");
        // Without either flag the graph is text; --svg is tested first, though both flags cannot
        // reach this line.
        return CaseGraph(ArgsOf(line), line.Has("--svg") ? GraphForm::Svg : line.Has("--dot") ? GraphForm::Dot : GraphForm::Text);
    }
    // Any other first word is a usage error.
    return ReportUsage(sub, subs);
}

} // namespace host
