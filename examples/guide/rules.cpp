// A plug-in with a task type of its own: "RuleSet" methods whose specification is a list of
// rules such as "Duty.Head < 300; Fluid.Density > 500". The task queues one event per rule; an
// event checks its rule on the item and finishes, or fails with the broken rule as the error.
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/korevent.h>
#include <korvane/korplugin.h>
#include <korvane/kortask.h>

#include <sstream>
#include <string>
#include <vector>

using namespace korvane;

namespace {

struct Rule {
    std::string path;   // a variable path of the item, "Duty.Head"
    char op;            // '<' or '>'
    double limit;
};

// One rule, run as one event.
class RuleEvent : public KorEvent {
public:
    explicit RuleEvent(Rule r) : rule(std::move(r)) {}

    short vExecute() override {
        KoItem* item = _get_pitTied2();
        KoValue* v = item ? dynamic_cast<KoValue*>(item->FollowPath(rule.path.c_str(), 0, 0)) : nullptr;
        if (!v) return Broken("has no " + rule.path);
        double x = v->GetAsDouble();
        bool holds = rule.op == '<' ? x < rule.limit : x > rule.limit;
        if (!holds) return Broken(rule.path + " is " + v->GetAsString());
        return Finish(-1);
    }
    void WhoAmI(KoString* out) override { *out = ("Rule " + rule.path + " " + rule.op).c_str(); }

private:
    short Broken(const std::string& why) {
        KoString text("rule broken: " + why);
        SetErrorMessage(text);   // the task's error text
        return Fail(-1);
    }
    Rule rule;
};

class RuleSetTask : public KorTask {
public:
    static KorTask* Make() { return new RuleSetTask; }

    // The specification: rules "PATH < NUMBER" or "PATH > NUMBER", separated by ';'.
    short Load(const char* spec, short) override {
        rules.clear();
        std::stringstream in(spec ? spec : "");
        for (std::string text; std::getline(in, text, ';');) {
            std::stringstream words(text);
            Rule r;
            if (!(words >> r.path >> r.op >> r.limit) || (r.op != '<' && r.op != '>')) return 0;
            rules.push_back(r);
        }
        return rules.empty() ? 0 : 1;
    }
    // Queues one event per rule; the task holds each event from here on.
    short vInitialize() override {
        for (const Rule& r : rules) {
            Ref<RuleEvent> e(new RuleEvent(r));
            QueueEvent(e.get(), 1);
        }
        return 1;
    }

private:
    std::vector<Rule> rules;
};

short RegisterRuleSet() { return KorTask::RegisterMakerFunction("RuleSet", &RuleSetTask::Make); }

} // namespace

// The entry point: checks the interface version, then registers the task maker.
KORVANE_PLUGIN(RegisterRuleSet)

// The C function form: a CTask method names it as "guide_rules:HeadMargin".
KORVANE_EXPORT short HeadMargin(KorTask* task, KoItem* item) {
    KoValue* head = dynamic_cast<KoValue*>(item->FollowPath("Duty.Head", 0, 0));
    if (!head) {
        task->_set_strErrorMessage("no Duty.Head");
        return 1;   // failed
    }
    item->InternVariable("Result")->Set(head->GetAsDouble() * 1.1);   // 10 % margin
    return 2;       // finished
}
