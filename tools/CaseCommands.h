// The sub-commands of "korvane case" (CaseCommands.cpp). Each returns the exit status: 0 on
// success, 1 on any failure (reported on standard error as one line).
#pragma once

#include <string>

namespace host {

// The case file and the options every case command takes: --model M (read the case into a case
// of that model, with its map file) and --format F (csl, xml, xml.gz or kcase instead of the
// format the file name asks for).
struct CaseArgs {
    std::string file;
    std::string model;
    std::string format;
};

enum class GraphForm { Text, Dot, Svg };

// One line: items, classes, variables, relations.
int CaseCheck(const CaseArgs& args);
// The case as the library writes it: "text" (default), "xml" or "reduced-xml".
int CasePrint(const CaseArgs& args, const std::string& to);
// Writes the case to `out` in the format of that name.
int CaseConvert(const CaseArgs& args, const std::string& out);
// Every value the query reaches: path, value text, units.
int CaseQuery(const CaseArgs& args, const std::string& pattern);
// The flow sheet: items and their inlet and outlet links.
int CaseGraph(const CaseArgs& args, GraphForm form);

} // namespace host
