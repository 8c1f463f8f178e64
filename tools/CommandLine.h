// The arguments of a sub-command: options (with or without a value) and positional arguments.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace host {

// One option a sub-command knows: "--name" alone, or "--name VALUE" / "--name=VALUE".
struct OptionSpec {
    std::string name;         // with the leading dashes
    bool takesValue = false;
    bool repeatable = false;  // may be given more than once (each value is kept)
};

struct CommandLine {
    std::unordered_map<std::string, std::vector<std::string>> options;
    std::vector<std::string> positional;

    bool Has(const std::string& name) const { return options.count(name) > 0; }
    // The (last) value of an option, or `fallback` when it was not given.
    std::string Value(const std::string& name, const std::string& fallback = "") const;
    const std::vector<std::string>& Values(const std::string& name) const;
};

// Parses `args`: --help / -h anywhere (before "--") writes `help` and gives exit status 0; an
// unknown option, a missing value, an option given twice that is not repeatable, or a number of
// positional arguments outside [minPositional, maxPositional] is a usage error (exit status 1).
// `positionalWhat` names the positional arguments for the usage error ("a FILE argument").
// Returns -1 when the arguments are fine, otherwise the exit status to leave with.
int ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs, const char* help,
                     std::size_t minPositional, std::size_t maxPositional, const std::string& positionalWhat,
                     CommandLine& out);

// Writes the help text to standard output; 0, or 1 when it could not be written.
int Help(const char* text);

} // namespace host
