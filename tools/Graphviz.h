// Pictures through the Graphviz program dot, when it is installed.
#pragma once

#include "HostSupport.h"

#include <string>

namespace host {

// The path of the program dot found along PATH, or "" when there is none.
std::string FindDot();
// Runs dot -Tsvg on the graph; false with the failure (109 when dot is not installed) otherwise.
bool DotToSvg(const std::string& dot, std::string& svg, Failure& f);

} // namespace host
