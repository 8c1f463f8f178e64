#include "Debugger.h"

#include "CaseWalk.h"

#include <korvane/Case.h>
#include <korvane/KoList.h>
#include <korvane/KoString.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/korevent.h>
#include <korvane/kortask.h>
#include <korvane/model.h>

#include <unistd.h>

namespace host {

using korvane::KoItem;
using korvane::KorEvent;
using korvane::KorTask;
using korvane::Ref;

namespace {

const char* const kCommands =
    "commands (short forms in brackets):\n"
    "  step [s]        run the next event; methods it invokes run through without pausing\n"
    "  into [i]        run the next event and pause inside the methods it invokes\n"
    "  continue [c]    run to the end without pausing (also at the end of the input)\n"
    "  abort [a]       break the run off; nothing is saved\n"
    "  watch PATH [w]  watch a value (PATH from the run's item, or ITEM:PATH)\n"
    "  watches [ws]    the watched values\n"
    "  stack [bt]      the running tasks, innermost first\n"
    "  queue [q]       the events waiting in the innermost task's queue\n"
    "  vars [v]        the variables of the innermost task's item\n"
    "  help [h]        this list\n";

// The host's own task: it runs the one call event; the debugger drives it with Step.
class DebugTask : public KorTask {};

// The call of the method, run as the one event of the host's task. Its body is the whole
// dispatch: the tasks the model makes for the method's specifications run inside it.
class CallEvent : public KorEvent {
public:
    CallEvent(korvane::Model& m, KoItem& i, std::string name, korvane::KoList* params)
        : model(m), item(i), method(std::move(name)), parameters(params) {}
    short vExecute() override {
        result = model.InvokeMethod(&item, method.c_str(), nullptr, parameters);
        ran = true;
        return result ? Finish(-1) : Fail(-1);
    }
    void WhoAmI(korvane::KoString* out) override {
        if (out) *out = "Call";
    }
    // The parked body goes on to its end without pausing again.
    void RunFree() { bInStepMode = 0; }

    bool ran = false;
    short result = 0;

private:
    korvane::Model& model;
    KoItem& item;
    std::string method;
    korvane::KoList* parameters;
};

void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string Lines(const std::string& listing, const char* indent) {
    std::string out;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out += indent + line + "\n";
        start = end + 1;
    }
    return out;
}

// "ITEM CLASS::METHOD": the class whose specification the task carries out (the item's class
// when the task does not say).
std::string TaskName(KorTask& task) {
    KoItem* item = task._get_pitTied2();
    std::string cls = task._get_szClassName();
    if (cls.empty() && item) cls = item->_get_szClassName();
    return std::string(item ? item->_get_szName() : "?") + " " + cls + "::" + task._get_szMethodName();
}

std::string FirstLine(const std::string& listing) {
    std::string line = listing.substr(0, listing.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

class Session {
public:
    Session(DebugTask& t, KoItem& i, std::FILE* input) : top(t), item(i), in(input), echo(!::isatty(::fileno(input))) {}

    // The bottom task while paused (a task the dispatch made), or null.
    KorTask* Innermost() {
        KorTask* bottom = KorTask::_get_ptskBottom();
        return bottom && bottom != &top ? bottom : nullptr;
    }

    // Keeps the chain of running method tasks up to date at a pause. The dispatch records no
    // enclosing task for the tasks it makes, so the debugger keeps one itself: every task seen
    // as the innermost at a pause is held (so it is never read after it went) until it is no
    // longer active; the tasks still active form the chain, outermost first.
    void Track() {
        std::vector<Ref<KorTask>> still;
        for (Ref<KorTask>& t : chain)
            if (t->_get_bIsActive() > 0) still.push_back(t);
        chain.swap(still);
        KorTask* inner = Innermost();
        if (!inner) return;
        for (const Ref<KorTask>& t : chain)
            if (t.get() == inner) return;
        chain.emplace_back(inner);
    }

    // The call stack, innermost first: the method tasks, then the host's own run.
    std::string Stack(const char* indent) const {
        std::string out;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) out += indent + TaskName(**it) + "\n";
        return out + indent + "korvane run\n";
    }

    // Gives back the tasks held.
    void Release() { chain.clear(); }

    void ShowPause() {
        Track();
        KorTask* inner = Innermost();
        std::string queue;
        top.get_QueueContents(queue);
        std::string next = FirstLine(queue);
        std::string where = inner ? TaskName(*inner) : std::string("the call");
        long queued = inner ? inner->GetQueueCount() : 0;
        Print("paused before " + (next.empty() ? std::string("the next event") : next) + " in " + where + " (" +
              std::to_string(queued) + " queued)\n");
        Print(Stack("  at "));
    }

    // Reads one command line; false at the end of the input.
    bool Read(std::string& line) {
        if (!echo) Print("(korvane) ");
        line.clear();
        int ch;
        while ((ch = std::fgetc(in)) != EOF && ch != '\n') line += static_cast<char>(ch);
        if (ch == EOF && line.empty()) return false;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        std::size_t start = line.find_first_not_of(" \t");
        line = start == std::string::npos ? std::string() : line.substr(start);
        if (echo) Print("> " + line + "\n");
        return true;
    }

    // What to do next: 's' step, 'i' into, 'c' continue, 'a' abort.
    char Command() {
        std::string line;
        for (;;) {
            if (!Read(line)) {
                Print("(end of input: continue)\n");
                return 'c';
            }
            if (line.empty()) continue;
            std::size_t space = line.find_first_of(" \t");
            std::string word = line.substr(0, space);
            std::string arg = space == std::string::npos ? std::string() : line.substr(line.find_first_not_of(" \t", space));
            if (word == "step" || word == "s") return 's';
            if (word == "into" || word == "i") return 'i';
            if (word == "continue" || word == "c") return 'c';
            if (word == "abort" || word == "a") return 'a';
            if (word == "watch" || word == "w") {
                if (arg.empty()) {
                    Print("watch needs a PATH\n");
                    continue;
                }
                top.SetWatch(arg.c_str());
                Print("watching " + arg + "\n");
            } else if (word == "watches" || word == "ws") {
                std::string text;
                top.GetWatches(text);
                Print(text.empty() ? std::string("  (no watches)\n") : Lines(text, "  "));
            } else if (word == "stack" || word == "bt") {
                Print(Stack("  "));
            } else if (word == "queue" || word == "q") {
                std::string text;
                top.get_QueueContents(text);
                Print(text.empty() ? std::string("  (empty)\n") : Lines(text, "  "));
            } else if (word == "vars" || word == "v") {
                KorTask* inner = Innermost();
                KoItem* of = inner && inner->_get_pitTied2() ? inner->_get_pitTied2() : &item;
                std::vector<Leaf> leaves;
                for (korvane::KoValue* var : VariablesOf(*of))
                    // The call's parameter list is a handle of the dispatch, no value of the item.
                    if (std::string(var->_get_szName()) != "ParameterList") LeavesOf(*var, PathName(var->_get_szName()), leaves);
                std::vector<std::vector<std::string>> rows;
                for (const Leaf& l : leaves) rows.push_back({"  " + l.path, l.text, l.units});
                Print(std::string("variables of ") + of->_get_szName() + ":\n" + FormatTable(rows));
            } else if (word == "help" || word == "h") {
                Print(kCommands);
            } else {
                Print("unknown command \"" + word + "\"; help lists the commands\n");
            }
        }
    }

private:
    DebugTask& top;
    KoItem& item;
    std::FILE* in;
    bool echo;
    std::vector<Ref<KorTask>> chain;   // running method tasks seen at pauses, outermost first
};

} // namespace

DebugOutcome RunStepped(korvane::Model& model, korvane::Case& c, KoItem& item, const std::string& method,
                        korvane::KoList* parameters, std::FILE* in) {
    DebugOutcome outcome;
    Ref<DebugTask> top(new DebugTask);
    Ref<CallEvent> call(new CallEvent(model, item, method, parameters));
    top->_set_pitTied2(&item);
    top->_set_pcaseThis(&c);
    top->_set_szMethodName("korvane run");
    top->_set_strID("korvane run");
    top->_set_bInStepMode(1, 1);
    top->SetAsPrimaryTask();
    top->Initialize(call.get());

    Session session(*top, item, in);
    Print(std::string("stepping ") + item._get_szName() + " " + item._get_szClassName() + "::" + method +
          " (help lists the commands)\n");
    short status = top->Step(1);
    bool aborted = false;
    while (status == korvane::kEventPaused) {
        session.ShowPause();
        char command = session.Command();
        if (command == 'a') {
            // Ends the parked worker: the nested runs are broken off at their pause.
            top->ClearQueue();
            aborted = true;
            break;
        }
        if (command == 'c') call->RunFree();
        status = top->Step(command == 'i' ? 1 : 0);
    }
    if (aborted) {
        Print("aborted\n");
    } else {
        outcome.finished = call->ran;
        outcome.invokeResult = call->result;
        Print(std::string("finished: ") + (call->ran && call->result ? "succeeded" : "failed") + "\n");
    }
    session.Release();
    top->_set_pitTied2(nullptr);
    return outcome;
}

} // namespace host
