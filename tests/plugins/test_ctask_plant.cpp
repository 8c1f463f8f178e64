// The example plant: examples/plant.mdl with the case examples/plant.csl, its methods carried out
// by the example plug-in korvane_plant (found through the default plug-in folder) and dispatched
// along the classes' ancestry: extends (base first), precedes (own first) and overrides, with
// parameters, results, map verification around each task, failures and step mode.
#include "TestSupport.h"

#include <korvane/CSLResource.h>
#include <korvane/Case.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/Parameter.h>
#include <korvane/ResourceManager.h>
#include <korvane/korplugin.h>
#include <korvane/kortask.h>
#include <korvane/model.h>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#ifdef KORVANE_PLANT_PLUGIN

namespace {

using namespace korvane;
using korvane_test::DiagnosticCapture;

const std::string kExamples = KORVANE_EXAMPLES;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Plant : public ::testing::Test {
protected:
    void SetUp() override {
        previousBox = Exceptions::_get_gexeptnsThe().SetWarningBoxHandler(
            [this](const char* title, const char* text) { boxes.push_back(std::string(title) + ": " + text); });
        // The example plug-in from the default folder (what else is there may load or not).
        std::string error;
        KorPlugins::LoadDefaults(&error);
        ASSERT_NE(KorPlugins::FindFunction(nullptr, "PumpSize"), nullptr) << error;
        model = Ref<Model>(new Model);
        model->LoadModel((kExamples + "/plant.mdl").c_str());
        ASSERT_NE(model->GetMetaItem("CentrifugalPump"), nullptr);
        plant = Ref<Case>(new Case);
        plant->_set_pmdlThis(model.get());
        Ref<CSLResource> text(new CSLResource);
        text->_set_pcaseThe(plant.get());
        ASSERT_NE(ResourceManager::_get_grmThe().ReadResource((kExamples + "/plant.csl").c_str(), 0, text.get()), nullptr)
            << text->_get_strError().str();
    }
    void TearDown() override { Exceptions::_get_gexeptnsThe().SetWarningBoxHandler(previousBox); }

    KoItem* Item(const char* name) {
        KoItem* it = plant->FindByName(name);
        EXPECT_NE(it, nullptr) << name;
        return it;
    }
    // Invokes a method with named numeric parameters; the result (or NaN) in *result.
    short Invoke(KoItem* item, const char* method, std::vector<std::pair<const char*, double>> params = {},
                 double* result = nullptr) {
        Ref<CrList> list(new CrList);
        std::vector<Ref<Parameter>> keep;
        for (auto& [name, x] : params) {
            Ref<KoValue> v(new KoValue);
            v->Set(x);
            keep.emplace_back(new Parameter(name, v.get()));
            list->Add(keep.back().get());
        }
        short r = model->InvokeMethod(item, method, nullptr, params.empty() ? nullptr : list.get());
        if (result) *result = model->_get_pvalReturn() ? model->_get_pvalReturn()->GetAsDouble() : NAN;
        return r;
    }
    double Number(KoItem* item, const char* variable, const char* sub = nullptr) {
        KoValue* v = item->GetVariable(variable);
        if (v && sub) v = v->GetSubvalue(sub);
        return v ? v->GetAsDouble() : NAN;
    }
    std::string Units(KoItem* item, const char* variable, const char* sub) {
        KoValue* v = item->GetVariable(variable);
        if (v && sub) v = v->GetSubvalue(sub);
        return v ? v->_get_szUnits() : "<absent>";
    }

    Ref<Model> model;
    Ref<Case> plant;
    std::vector<std::string> boxes;
    WarningBoxHandler previousBox;
};

TEST_F(Plant, TheCaseReadsWithItsUnitsAndEveryLinkNamesAnItemOfTheCase) {
    EXPECT_GE(plant->GetItemCount(), 18);
    EXPECT_EQ(Units(Item("P-101"), "Duty", "Flow"), "m3/h");
    EXPECT_EQ(Number(Item("P-101"), "Duty", "Head"), 65);
    EXPECT_STREQ(Item("T-101")->_get_szClassName(), "DistillationColumn");
    // Unit::Validate checks the links of each unit; it runs on every equipment item.
    for (const char* name : {"E-101", "T-101", "E-102", "D-100", "P-101", "E-103", "P-102"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Invoke(Item(name), "Validate"), 1);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Plant, PumpSizingRunsThePumpsPartBeforeTheCentrifugalPartAndIsVerifiedAgainstTheMap) {
    // P-102: 9.4 m3/h against 48 m of a 690 kg/m3 liquid at 62 % efficiency.
    KoItem* pump = Item("P-102");
    double result = 0;
    ASSERT_EQ(Invoke(pump, "Size", {}, &result), 1);
    EXPECT_NEAR(Number(pump, "Driver", "Power"), 1.3679, 1e-3);   // rho g Q H / eta, kW
    EXPECT_EQ(Units(pump, "Driver", "Power"), "kW");
    EXPECT_EQ(Number(pump, "Driver", "Rating"), 2.2);             // next standard motor above 115 %
    EXPECT_NEAR(Number(pump, "Impeller", "Diameter"), 198.6, 0.1);   // mm at 2950 rpm
    EXPECT_NEAR(result, 198.6, 0.1);   // the result of the last task, the centrifugal part
    EXPECT_EQ(pump->GetVariable("Result"), nullptr);
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    // The call's parameters take the place of the item's design point. A head above the map's
    // upper bound of 300 m is reported by the centrifugal part's input check; the run goes on.
    KoItem* reflux = Item("P-101");
    ASSERT_EQ(Invoke(reflux, "Size", {{"duty", 30}, {"head", 400}}, &result), 1);
    EXPECT_EQ(Number(reflux, "Duty", "Flow"), 30);
    EXPECT_EQ(reflux->GetVariable("duty"), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Method bounds violation: In CentrifugalPump::Size, Duty.Head: value of 400 higher than upper bound 300");

    // The shaft power of the rotating equipment class, from the call's parameters alone.
    ASSERT_EQ(Invoke(reflux, "Power", {{"flow", 30}, {"head", 70}, {"efficiency", 0.7}}, &result), 1);
    EXPECT_NEAR(result, 740 * 9.80665 * 30 / 3600 * 70 / 0.7 / 1000, 1e-9);
}

TEST_F(Plant, ExchangerMethodsUseTheLinkedStreamsExtendAndPrecedeTheirBases) {
    KoItem* preheater = Item("E-101");
    double result = 0;
    // HeatTransfer::Duty: 12000 kg/h of feed, cp 2.1 kJ/kgK, heated from 25 to 95 degC.
    ASSERT_EQ(Invoke(preheater, "Duty", {}, &result), 1);
    EXPECT_NEAR(result, 490, 1e-9);
    // HeatExchanger::Area, then ShellTubeExchanger::Area (extends): A = Q / (U LMTD), then tubes.
    ASSERT_EQ(Invoke(preheater, "Area", {}, &result), 1);
    EXPECT_NEAR(Number(preheater, "Area"), 490000.0 / (850 * 92), 1e-9);
    EXPECT_EQ(Number(preheater, "Tubes", "Count"), 18);
    // HeatTransfer::Validate precedes Unit::Validate.
    ASSERT_EQ(Invoke(preheater, "Validate"), 1);
    KoValue* checks = preheater->GetVariable("Checks");
    ASSERT_NE(checks, nullptr);
    ASSERT_EQ(checks->GetSubvalueCount(), 2);
    EXPECT_EQ(checks->GetSubvalueByIndex(0)->GetAsString(), "thermal");
    EXPECT_EQ(checks->GetSubvalueByIndex(1)->GetAsString(), "links");
    // The reboiler's Duty overrides the base's: latent duty of the boil-up.
    ASSERT_EQ(Invoke(Item("E-103"), "Duty", {{"boilUp", 24000}}, &result), 1);
    EXPECT_NEAR(result, 24000.0 / 3600 * 310, 1e-9);
}

TEST_F(Plant, VesselMethodsAndAFailingMethodReportTheReason) {
    KoItem* drum = Item("D-100");
    double result = 0;
    ASSERT_EQ(Invoke(drum, "Volume", {}, &result), 1);
    const double pi = 3.14159265358979323846;
    EXPECT_NEAR(result, pi * 1.4 * 1.4 * 4.2 / 4 + pi * 1.4 * 1.4 * 1.4 / 12, 1e-9);
    // Without parameters: five minutes of the condensate that enters the drum (21000 kg/h at
    // 740 kg/m3).
    ASSERT_EQ(Invoke(drum, "HoldUp", {}, &result), 1);
    EXPECT_NEAR(result, 21000.0 / 740 * 5 / 60, 1e-9);
    EXPECT_NEAR(Number(drum, "HoldUp", "Fraction"), result / Number(drum, "Geometry", "Volume"), 1e-9);

    // Parameters bind by position to the method's formal names (flow, minutes).
    DiagnosticCapture diags;
    EXPECT_EQ(Invoke(drum, "HoldUp", {{"flow", 28}, {"minutes", 30}}), 0);
    EXPECT_TRUE(Contains(diags.All(), "CTask function \"DrumHoldUp\" failed: Drum::HoldUp on D-100: the hold-up of 14 "
                                      "m3 does not fit the 7.18 m3 drum"))
        << diags.All();
    EXPECT_TRUE(Contains(diags.All(), "Error executing D-100::HoldUp -> korvane_plant:DrumHoldUp")) << diags.All();
    EXPECT_EQ(drum->GetVariable("minutes"), nullptr);
    EXPECT_EQ(drum->GetVariable("flow"), nullptr);
}

TEST_F(Plant, AHostStepsAPlantMethodAndWatchesWhatItChanges) {
    KoItem* pump = Item("P-102");
    Ref<KorTask> task(KorTask::CreateInstance("CTask"));
    task->_set_strID("T1");
    task->_set_szClassName("Pump");
    task->_set_szMethodName("Size");
    task->_set_szMethodSpecifier("korvane_plant:PumpSize");
    task->_set_pitTied2(pump);
    task->_set_pcaseThis(plant.get());
    task->_set_pmdlThe(model.get());
    task->_set_bInStepMode(1, 1);
    ASSERT_EQ(task->Initialize(), 1);
    task->SetWatch("Driver.Power");
    std::string watches;
    task->GetWatches(watches);
    EXPECT_EQ(watches, "Driver.Power: <empty>\r\n");

    EXPECT_EQ(task->Step(1), 2);
    task->GetWatches(watches);
    EXPECT_TRUE(Contains(watches, "Driver.Power: 1.367")) << watches;
    task->Uninitialize();
    ASSERT_NE(task->_get_pvalReturn(), nullptr);
    EXPECT_NEAR(task->_get_pvalReturn()->GetAsDouble(), 1.3679, 1e-3);
    task->_get_pvalReturn()->Release();   // the result's reference goes to whoever takes it
}

} // namespace

#endif
