// korvane run: a method of the model on an item of a case, and what it changed.
#include "HostCaseFiles.h"
#include "CaseWalk.h"
#include "CommandLine.h"
#include "Debugger.h"
#include "HostCommands.h"
#include "HostSupport.h"

#include <korvane/Case.h>
#include <korvane/DispatchRecord.h>
#include <korvane/KoList.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/Parameter.h>
#include <korvane/korplugin.h>
#include <korvane/model.h>


#include <cstdio>
#include <unordered_map>

namespace host {

using korvane::Case;
using korvane::KoItem;
using korvane::Model;
using korvane::Ref;

namespace {

const char* const kRunHelp =
    "usage: korvane run --model M --case C [OPTIONS] ITEM METHOD [NAME=VALUE...]\n"
    "\n"
    "Loads the plug-ins, the model M (with its map file) and the case C, runs the method METHOD\n"
    "on the item ITEM with the parameters NAME=VALUE (a whole number is passed as a long, another\n"
    "number as a double, anything else as a string), and prints the outcome, the method's result\n"
    "and every value the run changed: path, old value, new value, units (<none> for a value that\n"
    "came or went). Exit status 1 when the method does not exist or fails, with the task's error\n"
    "text in the error line.\n"
    "\n"
    "Options:\n"
    "  --plugin LIB   load this plug-in library as well (may be given more than once); the\n"
    "                 plug-ins of the folders in KORVANE_PLUGIN_PATH (':'-separated) and of the\n"
    "                 installed plug-in folder are always loaded\n"
    "  --save OUT     after a run that succeeded, write the case to OUT (format from the name)\n"
    "  --format F     read C as csl, xml, xml.gz or kcase whatever its name\n"
    "  --step         run under the stepping debugger: it pauses before each event of the\n"
    "                 method's tasks and reads commands from standard input, one a line:\n"
    "                   step (s)  into (i)  continue (c)  abort (a)  watch PATH (w)  watches (ws)\n"
    "                   stack (bt)  queue (q)  vars (v)  help (h)\n"
    "                 The end of the input means continue, so a pipe of commands works too.\n";

// Loads the default plug-in folders, then each named library in order, stopping at the first that
// fails; that failure is reported with kPluginLoad and the result is false.
bool LoadPlugins(const std::vector<std::string>& named) {
    std::string error;
    if (!korvane::KorPlugins::LoadDefaults(&error)) {
        Failure f;
        f.file = "KORVANE_PLUGIN_PATH";
        f.code = kPluginLoad;
        f.expected = "plug-in folders whose libraries load";
        f.detail = error;
        return Report(f), false;
    }
    for (const std::string& lib : named) {
        // Cleared for each library so the reported detail is only this library's error.
        error.clear();
        if (!korvane::KorPlugins::Load(lib.c_str(), &error)) {
            Failure f;
            f.file = lib;
            f.code = kPluginLoad;
            f.expected = "a plug-in library that loads";
            f.detail = error;
            return Report(f), false;
        }
    }
    return true;
}

// NAME=VALUE as a parameter: a whole number is a long, another number a double, the rest a string.
Ref<korvane::Parameter> MakeParameter(const std::string& name, const std::string& text) {
    Ref<korvane::KoValue> value(new korvane::KoValue(name.c_str()));
    value->SetFromString(text.c_str(), 0, 1);
    return Ref<korvane::Parameter>(new korvane::Parameter(name.c_str(), value.get()));
}

// The changes between two snapshots: changed and new values in the order of the later one, then
// the values that went, in the order of the earlier one.
std::vector<std::vector<std::string>> Changes(const std::vector<Leaf>& before, const std::vector<Leaf>& after) {
    // Leaves are indexed by path for lookups in both directions; where a path repeats within a
    // snapshot, emplace keeps the first leaf.
    std::unordered_map<std::string, const Leaf*> old, now;
    for (const Leaf& l : before) old.emplace(l.path, &l);
    for (const Leaf& l : after) now.emplace(l.path, &l);
    std::vector<std::vector<std::string>> rows;
    for (const Leaf& l : after) {
        auto it = old.find(l.path);
        if (it == old.end()) rows.push_back({"  " + l.path, "<none>", "->", l.text, l.units});
        else if (it->second->text != l.text || it->second->units != l.units)
            rows.push_back({"  " + l.path, it->second->text, "->", l.text, l.units});
    }
    for (const Leaf& l : before)
        if (!now.count(l.path)) rows.push_back({"  " + l.path, l.text, "->", "<none>", l.units});
    return rows;
}

// The dispatch's account of a failed call, from its record: the texts of the failures the call
// reported (those of nested calls first), and the number of the last one when it is the
// dispatch's own (2000, 306).
std::string FailureText(int& code) {
    std::string text;
    for (const korvane::DispatchFailure& f : korvane::DispatchRecord::Failures()) text += (text.empty() ? "" : "; ") + f.strText;
    if (const korvane::DispatchFailure* last = korvane::DispatchRecord::LastFailure())
        if (last->nNumber == 2000 || last->nNumber == 306) code = last->nNumber;
    // The task's own reason follows the dispatch's text on a line of its own.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, ": ");
    return text;
}

} // namespace

int RunCommand(const std::vector<std::string>& args) {
    CommandLine line;
    // ITEM and METHOD are the two required positionals with no upper limit; --plugin alone may
    // repeat and --step alone takes no value. A status of 0 or more means the parser has finished
    // the command itself, and it is returned as is.
    int status = ParseCommandLine(args,
                                  {{"--model", true, false}, {"--case", true, false}, {"--plugin", true, true},
                                   {"--save", true, false}, {"--format", true, false}, {"--step", false, false}},
                                  kRunHelp, 2, static_cast<std::size_t>(-1), "the arguments ITEM and METHOD", line);
    if (status >= 0) return status;
    // Both --model and --case are required; the first one missing is reported as a usage error.
    if (!line.Has("--model")) return ReportUsage("", "--model M: the model of the case");
    if (!line.Has("--case")) return ReportUsage("", "--case C: the case to run on");
    const std::string itemName = line.positional[0], method = line.positional[1];
    const std::string caseFile = line.Value("--case");

    Ref<korvane::KoList> parameters(new korvane::CrList);
    std::vector<Ref<korvane::Parameter>> held;
    // Each parameter needs an '=' past its first character, so "x" and "=5" are refused while "x="
    // gives an empty value. held keeps a Ref to every Parameter for the whole command, since the
    // list is handed only the raw pointer.
    for (std::size_t i = 2; i < line.positional.size(); ++i) {
        const std::string& p = line.positional[i];
        std::size_t eq = p.find('=');
        if (eq == std::string::npos || eq == 0) return ReportUsage(p, "a parameter NAME=VALUE");
        held.push_back(MakeParameter(p.substr(0, eq), p.substr(eq + 1)));
        parameters->Add(held.back().get());
    }
    CaseFormat saveFormat = CaseFormat::Text;
    // The save format is chosen before plug-ins, model and case are loaded, so a bad --save name
    // fails before that work.
    if (line.Has("--save") && !ChooseFormat(line.Value("--save"), "", saveFormat)) return 1;

    if (!LoadPlugins(line.Values("--plugin"))) return 1;
    Ref<Model> model;
    Ref<Case> c;
    if (!OpenCase(caseFile, line.Value("--model"), line.Value("--format"), model, c)) return 1;

    KoItem* item = c->FindByName(itemName.c_str());
    if (!item) {
        Failure f;
        f.file = caseFile;
        f.code = 320;
        f.hasToken = true;
        f.token = itemName;
        f.expected = "an item of the case";
        f.detail = "it holds " + std::to_string(c->GetItemCount()) + " items";
        return Report(f);
    }
    // The method may delete the item: it is held, and its class read, before the run.
    Ref<KoItem> keep(item);
    const std::string className = item->_get_szClassName();
    const std::string call = itemName + " " + className + "::" + method;
    // Checked before the snapshot and the run, so a method that does not exist ends with 306 and
    // nothing is invoked.
    if (!model->QueryMethod(item, method.c_str(), nullptr)) {
        Failure f;
        f.file = line.Value("--model");
        f.code = 306;
        f.hasToken = true;
        f.token = method;
        f.expected = "a method of class \"" + className + "\" or of its ancestors";
        return Report(f);
    }

    // The snapshots on either side of the run feed Changes; the later one is taken after the
    // capture has ended.
    std::vector<Leaf> before = LeavesOf(*c);
    bool succeeded = false, aborted = false;
    {
        // The library's messages about the failure are not for standard error: its record says it.
        DiagnosticCapture capture;
        if (line.Has("--step")) {
            // In stepped mode an abort counts as not finished; success needs both a finished run
            // and a true result from the invoke.
            DebugOutcome outcome = RunStepped(*model, *c, *item, method, parameters.get(), stdin);
            aborted = !outcome.finished;
            succeeded = outcome.finished && outcome.invokeResult;
        } else {
            succeeded = model->InvokeMethod(item, method.c_str(), nullptr, parameters.get()) != 0;
        }
    }
    std::vector<Leaf> after = LeavesOf(*c);

    std::string out = call + ": " + (aborted ? "aborted" : succeeded ? "succeeded" : "failed") + "\n";
    // The return value is read only after a success; a failed or aborted run prints "(none)".
    korvane::KoValue* result = succeeded ? model->_get_pvalReturn() : nullptr;
    out += "result: " + (result ? ValueText(*result) + (UnitsOf(*result).empty() ? "" : " " + UnitsOf(*result)) : std::string("(none)")) + "\n";
    std::vector<std::vector<std::string>> rows = Changes(before, after);
    out += rows.empty() ? std::string("changed: nothing\n") : "changed: " + std::to_string(rows.size()) + (rows.size() == 1 ? " value\n" : " values\n") + FormatTable(rows);
    Failure f;
    // The outcome and the changes are written before the failure is reported, so they are shown
    // even when the method failed.
    if (!WriteStdout(out, f)) return Report(f);

    if (!succeeded) {
        int code = kMethodFailed;
        // An abort keeps kMethodFailed; otherwise FailureText may swap the code for 2000 or 306
        // and supplies the detail.
        std::string why = aborted ? std::string("the run was aborted") : FailureText(code);
        f = Failure();
        f.file = caseFile;
        f.code = code;
        f.hasToken = true;
        f.token = itemName;
        f.expected = className + "::" + method + " to succeed";
        f.detail = why;
        return Report(f);
    }
    // The case is saved only after a success; a failed write gives status 1.
    if (line.Has("--save") && !WriteCaseFile(*c, line.Value("--save"), saveFormat)) return 1;
    return 0;
}

} // namespace host
