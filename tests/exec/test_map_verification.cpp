// Verification of a method's variables against the model's data map around a run: missing
// variables, bounds on either side, the switches, and where the model and its data map come from.
#include "ExecTestSupport.h"

#include <korvane/KoValue.h>
#include <korvane/MapRes.h>
#include <korvane/model.h>

#include <string>
#include <vector>

using namespace exec_test;

namespace {

// One mapping row: a path into the tied item plus its lower and upper bound texts; as the cases
// show, an empty text leaves that side unbounded.
struct Bound {
    const char* path;
    const char* lower;
    const char* upper;
};

// The task T1 (Pump::Run on P1) with a model whose data map holds map sets for Pump::Run.
class MapVerificationTest : public EngineTest {
protected:
    // Runs before each test: takes the case's model, requires that it has a data map, and captures
    // warning boxes as "title | text" while keeping the old handler.
    void SetUp() override {
        EngineTest::SetUp();
        model = c->_get_pmdlThis();
        ASSERT_NE(model->_get_pdatamapThe(), nullptr);
        previousHandler = Exceptions::_get_gexeptnsThe().SetWarningBoxHandler(
            [this](const char* title, const char* text) { boxes.push_back(std::string(title) + " | " + text); });
    }
    // Puts the old handler back and turns both verify switches on again, because the switches are
    // static on KorTask and would carry into later tests. The case and model are released only
    // after the base teardown.
    void TearDown() override {
        Exceptions::_get_gexeptnsThe().SetWarningBoxHandler(previousHandler);
        KorTask::_set_bVerifyInputMap(1);
        KorTask::_set_bVerifyOutputMap(1);
        EngineTest::TearDown();
        c.reset();
        model.reset();
    }

    // Adds a Pump map set named "Run." plus the direction ("Input" or "Output"); each Bound
    // becomes one mapping in the order given.
    void MapSetFor(const char* direction, std::initializer_list<Bound> bounds) {
        MapSet* set = model->AddMapSet("Pump", (std::string("Run.") + direction).c_str());
        ASSERT_NE(set, nullptr);
        for (const Bound& b : bounds) {
            VariableMapping* m = Model::MAPSETAddMapping(set);
            VariableMapping::SetField(m->szKorvaneName, b.path);
            VariableMapping::SetField(m->szLowerBound, b.lower);
            VariableMapping::SetField(m->szUpperBound, b.upper);
        }
    }
    // Keeps only Message-kind diagnostics, so asserts and comments do not count here.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& e : reports.entries)
            if (e.kind == DiagnosticKind::Message) out.push_back(e.text);
        return out;
    }

    Ref<Model> model;
    std::vector<std::string> boxes;
    WarningBoxHandler previousHandler;
};

using Boxes = std::vector<std::string>;

} // namespace

// Each side is checked on its own, and the message quotes the bound text exactly as written.
TEST_F(MapVerificationTest, BoundsAreComparedOnEachSideWithTheValuesText) {
    struct BoundCase {
        const char* name;
        KoValue value;
        const char* lower;
        const char* upper;
        Boxes expected;
    };
    auto number = [](double x) {
        KoValue v;
        v.Set(x);
        return v;
    };
    KoValue text;
    text.Set("7");
    const std::vector<BoundCase> cases = {
        {"below the lower bound", number(5), "10", "", {"Method bounds violation | In Pump::Run, Feed.T: value of 5 lower than lower bound 10"}},
        {"above the upper bound", number(20), "", "15",
         {"Method bounds violation | In Pump::Run, Feed.T: value of 20 higher than upper bound 15"}},
        {"equal to both bounds", number(10), "10", "10", {}},
        {"inside", number(12.5), "10", "15", {}},
        {"no bounds", number(-1e9), "", "", {}},
        {"crossed bounds: lower first", number(5), "10", "1",
         {"Method bounds violation | In Pump::Run, Feed.T: value of 5 lower than lower bound 10",
          "Method bounds violation | In Pump::Run, Feed.T: value of 5 higher than upper bound 1"}},
        {"bound texts are kept as written", number(2.5), "1e1", "", {"Method bounds violation | In Pump::Run, Feed.T: value of 2.5 lower than lower bound 1e1"}},
        {"a bound that is no number bounds nothing", number(5), "ten", "zero", {}},
        {"a text value compares as its number", text, "", "6", {"Method bounds violation | In Pump::Run, Feed.T: value of 7 higher than upper bound 6"}},
    };
    // Every case deletes and rebuilds the input set so that Feed.T has just one mapping, and
    // clears the boxes. VerifyMap(1) returns 1 even when it reports violations. For example, 5
    // against lower "10" and upper "1" fails on both sides, and the lower message comes first.
    for (const BoundCase& k : cases) {
        SCOPED_TRACE(k.name);
        model->DeleteMapSet("Pump", "Run.Input");
        MapSetFor("Input", {{"Feed.T", k.lower, k.upper}});
        item->AddVariable("Feed", nullptr)->InternSubvalue("T")->Set(k.value);
        boxes.clear();
        EXPECT_EQ(task->VerifyMap(1), 1);
        EXPECT_EQ(boxes, k.expected);
    }
}

// Initialize checks the input set and Uninitialize the output set. Boxes follow the order of the
// mappings, and neither missing variables nor violations stop the run.
TEST_F(MapVerificationTest, MissingVariablesAreShownAndTheMethodRunsAnyway) {
    MapSetFor("Input", {{"Feed.T", "", ""}, {"Flow", "0", ""}, {"Absent", "", ""}});
    MapSetFor("Output", {{"Result", "", ""}, {"Flow", "", "100"}});
    item->AddVariable("Flow", nullptr)->Set(-3.0);
    item->AddVariable("Feed", nullptr);   // Feed without T

    // Gives the task one event that finishes, so that Execute after Initialize returns 2.
    task->prepared.push_back(Ref<KorEvent>(MakeEvent("E", Finishes()).get()));
    EXPECT_EQ(task->Initialize(nullptr), 1);
    EXPECT_EQ(boxes, (Boxes{"Data Boundaries Warning | Input variable Feed.T not present in item P1 at beginning of method Pump::Run!",
                            "Method bounds violation | In Pump::Run, Flow: value of -3 lower than lower bound 0",
                            "Data Boundaries Warning | Input variable Absent not present in item P1 at beginning of method Pump::Run!"}));
    EXPECT_EQ(task->Execute(), 2);
    boxes.clear();
    // Flow becomes 250 before Uninitialize, which breaks the output upper bound of 100 while
    // Result is still absent.
    item->AddVariable("Flow", nullptr)->Set(250.0);
    EXPECT_EQ(task->Uninitialize(), 7);
    EXPECT_EQ(boxes, (Boxes{"Data Boundaries Warning | Output variable Result not present in item P1 at end of method Pump::Run!",
                            "Method bounds violation | In Pump::Run, Flow: value of 250 higher than upper bound 100"}));
}

// With input checking off, Initialize shows nothing, yet Uninitialize still reports the missing
// output variable, as one box.
TEST_F(MapVerificationTest, SwitchesTurnEachDirectionOff) {
    MapSetFor("Input", {{"Absent", "", ""}});
    MapSetFor("Output", {{"Absent", "", ""}});
    KorTask::_set_bVerifyInputMap(0);
    EXPECT_EQ(KorTask::_get_bVerifyInputMap(), 0);
    task->Initialize(nullptr);
    EXPECT_TRUE(boxes.empty());
    task->Uninitialize();
    EXPECT_EQ(boxes.size(), 1u);

    // The reverse setting: only the input warning appears, and Uninitialize stays silent.
    KorTask::_set_bVerifyInputMap(1);
    KorTask::_set_bVerifyOutputMap(0);
    boxes.clear();
    task->Initialize(nullptr);
    task->Uninitialize();
    EXPECT_EQ(boxes, (Boxes{"Data Boundaries Warning | Input variable Absent not present in item P1 at beginning of method Pump::Run!"}));
}

// The task's own model is used first, then its case's model. With neither there is nothing to
// check, and a missing data map gives one message per call.
TEST_F(MapVerificationTest, WhereTheModelAndItsDataMapComeFrom) {
    MapSetFor("Input", {{"Absent", "", ""}});
    const std::string missing = "Data Boundaries Warning | Input variable Absent not present in item P1 at beginning of method Pump::Run!";

    // Another method has no set: nothing to check.
    task->_set_szMethodName("Stop");
    // The method is "Stop" while only "Run" sets exist, so nothing is checked; the name goes back
    // to "Run" afterwards.
    EXPECT_EQ(task->VerifyMap(1), 1);
    EXPECT_TRUE(boxes.empty());
    task->_set_szMethodName("Run");

    // Without a model of its own the task uses its case's model.
    task->_set_pmdlThe(nullptr);
    // With its own model cleared, the task falls back to the case's model and finds the missing
    // input again.
    EXPECT_EQ(task->VerifyMap(1), 1);
    EXPECT_EQ(boxes, Boxes{missing});

    // Without model and case: nothing, not even a message.
    boxes.clear();
    // A task built bare has no case and no model, so VerifyMap returns 1 without a box or a
    // message.
    Ref<TestTask> bare(new TestTask);
    bare->_set_szClassName("Pump");
    bare->_set_szMethodName("Run");
    bare->_set_pitTied2(item);
    EXPECT_EQ(bare->VerifyMap(1), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Messages().empty());

    // A case without a model, or a model without a data map: one message per call.
    Ref<Case> modelless(new Case);
    bare->_set_pcaseThis(modelless.get());
    EXPECT_EQ(bare->VerifyMap(1), 1);
    Ref<Model> mapless(new Model);
    bare->_set_pmdlThe(mapless.get());
    // The model without a data map gives the same message as the case without a model, and it does
    // so with the direction argument set to 0 as well.
    EXPECT_EQ(bare->VerifyMap(0), 1);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Warning: could not find model's internal datamap in kortask:2779",
                                                    "Warning: could not find model's internal datamap in kortask:2779"}));
    EXPECT_TRUE(boxes.empty());
    bare->_set_pcaseThis(nullptr);

    // Without a tied item the mappings are skipped.
    task->_set_pmdlThe(model.get());
    // Restoring the model but dropping the tied item makes VerifyMap skip every mapping, so Absent
    // is not reported.
    task->_set_pitTied2(nullptr);
    EXPECT_EQ(task->VerifyMap(1), 1);
    EXPECT_TRUE(boxes.empty());
}
