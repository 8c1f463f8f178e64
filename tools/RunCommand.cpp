// korvane run: placeholder until the plug-in loader is in.
#include "HostCommands.h"
#include "HostSupport.h"

namespace host {
int RunCommand(const std::vector<std::string>&) { return ReportUsage("run", "a command of this build"); }
} // namespace host
