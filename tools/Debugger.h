// The stepping debugger of "korvane run --step".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace korvane {
class Case;
class KoItem;
class KoList;
class Model;
} // namespace korvane

namespace host {

struct DebugOutcome {
    bool finished = false;   // the call ran to its end (not aborted)
    short invokeResult = 0;  // Model::InvokeMethod's result when it finished
};

// Runs the method on the item in step mode: the call itself is the one event of a task of the
// host's own, run on a step-mode worker, and every method it invokes pauses before each of its
// events. At each pause the debugger shows the event about to run and the call stack, then
// reads commands, one a line, from `in` (a terminal or a pipe): step, into, continue, abort,
// watch PATH, watches, stack, queue, vars, help (s, i, c, a, w, ws, bt, q, v, h). The end of
// the input means continue. The transcript goes to standard output; commands read from
// something other than a terminal are echoed into it.
DebugOutcome RunStepped(korvane::Model& model, korvane::Case& c, korvane::KoItem& item, const std::string& method,
                        korvane::KoList* parameters, std::FILE* in);

} // namespace host
