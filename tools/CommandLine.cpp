/*
 * Turns a sub-command's arguments into a CommandLine of option values and positional arguments,
 * checked against a list of OptionSpec. ParseCommandLine first scans for --help or -h up to "--",
 * so help wins over any error. It then walks the arguments once, splitting "--name=value",
 * matching each name to its spec and collecting the values. Value and Values read the result back.
 * Each usage error returns the status from ReportUsage, and -1 tells the caller to carry on.
 */
#include "CommandLine.h"

#include "HostSupport.h"

#include <cstdio>

namespace host {

// "--name=" stores an empty string, so it gives "" rather than the fallback; with a repeatable
// option the last value given wins.
std::string CommandLine::Value(const std::string& name, const std::string& fallback) const {
    auto it = options.find(name);
    return it == options.end() || it->second.empty() ? fallback : it->second.back();
}

// The static empty vector lets an absent option return a reference without adding an entry to the
// map.
const std::vector<std::string>& CommandLine::Values(const std::string& name) const {
    static const std::vector<std::string> none;
    auto it = options.find(name);
    return it == options.end() ? none : it->second;
}

int Help(const char* text) {
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

namespace {

// Builds the "expected" text of an unknown-option error: --dot and --svg give "one of the options
// --dot or --svg, or --help"; no specs give "no option but --help".
std::string KnownOptions(const std::vector<OptionSpec>& specs) {
    if (specs.empty()) return "no option but --help";
    std::string out = specs.size() == 1 ? "the option " : "one of the options ";
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (i) out += i + 1 == specs.size() ? " or " : ", ";
        out += specs[i].name;
    }
    return out + (specs.size() == 1 ? " or --help" : ", or --help");
}

} // namespace

int ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs, const char* help,
                     std::size_t minPositional, std::size_t maxPositional, const std::string& positionalWhat,
                     CommandLine& out) {
    // Reset first, so a reused CommandLine keeps nothing from an earlier parse.
    out = CommandLine();
    // Help is looked for before anything is checked, so "--bogus --help" prints help instead of an
    // error; a "--help" after "--" is positional.
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a == "--help" || a == "-h") return Help(help);
    }
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsEnd && a == "--") {
            optionsEnd = true;
            continue;
        }
        // A lone "-" and anything not starting with a dash is positional; a single-dash word such
        // as "-x" is looked up as an option name.
        if (optionsEnd || a.size() < 2 || a[0] != '-') {
            out.positional.push_back(a);
            continue;
        }
        std::string name = a, value;
        bool inlineValue = false;
        std::size_t eq = a.find('=');
        // Only double-dash arguments split at '=': "--out=a=b" gives the name "--out" and the
        // value "a=b".
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inlineValue = true;
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& s : specs)
            if (s.name == name) spec = &s;
        if (!spec) return ReportUsage(name, KnownOptions(specs));
        // The next argument is taken as the value even when it starts with a dash: "--out --dot"
        // gives --out the value "--dot".
        if (spec->takesValue && !inlineValue) {
            if (i + 1 >= args.size()) return ReportUsage(name, "a value after " + name);
            value = args[++i];
        } else if (!spec->takesValue && inlineValue) {
            return ReportUsage(a, "no value after " + name);
        }
        // The map entry is created here, and a flag stores an empty string, so Has is true for
        // flags too.
        std::vector<std::string>& values = out.options[name];
        if (!values.empty() && !spec->repeatable) return ReportUsage(name, name + " once only");
        values.push_back(value);
    }
    if (out.positional.size() < minPositional) return ReportUsage("", positionalWhat);
    // The argument reported is the first one past the limit: with at most 1 and "a b c", it is
    // "b".
    if (out.positional.size() > maxPositional)
        return ReportUsage(out.positional[maxPositional],
                           maxPositional == 0 ? std::string("no further argument") : positionalWhat + " only");
    return -1;
}

} // namespace host
