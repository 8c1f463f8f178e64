// The sub-commands of the command-line host. Each returns the exit status: 0 on success, 1 on
// any failure (reported on standard error as one line).
#pragma once

#include <string>
#include <vector>

namespace host {

// model check FILE: loads the model and its map file, prints how many classes, phases and map
// sets they hold.
int ModelCheck(const std::string& file);
// model print FILE: writes the loaded model as model text, byte for byte, to standard output.
int ModelPrint(const std::string& file);
// model tree FILE [--dot]: the inheritance as an indented tree, or as a Graphviz DOT graph.
int ModelTree(const std::string& file, bool dot);
// map print FILE [--text]: reads a map file (XML, or the line-oriented text form) and writes it
// as an XML map file to standard output.
int MapPrint(const std::string& file, bool textForm);

// The commands whose sub-commands and options parse themselves: the arguments after the command
// word.
int CaseCommand(const std::vector<std::string>& args);     // CaseMain.cpp
int TrendCommand(const std::vector<std::string>& args);    // TrendCommand.cpp
int DiagramCommand(const std::vector<std::string>& args);  // DiagramCommand.cpp
int RunCommand(const std::vector<std::string>& args);      // RunCommand.cpp

} // namespace host
