// Step mode: a host debugger runs a RuleSet method event by event, showing the queue, the
// watched variables and each event's result.
//   step MODEL CASE
#include <korvane/CSLResource.h>
#include <korvane/Case.h>
#include <korvane/Exception.h>
#include <korvane/Koitem.h>
#include <korvane/MethodSpecification.h>
#include <korvane/ResourceManager.h>
#include <korvane/korplugin.h>
#include <korvane/kortask.h>
#include <korvane/model.h>

#include <cstdio>
#include <string>

using namespace korvane;

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::string error;
    if (!KorPlugins::LoadDefaults(&error)) std::fprintf(stderr, "warning: %s\n", error.c_str());
    Ref<Model> model(new Model);
    model->LoadModel(argv[1]);
    Ref<Case> plant(new Case);
    plant->_set_pmdlThis(model.get());
    Ref<CSLResource> text(new CSLResource);
    text->_set_pcaseThe(plant.get());
    if (!ResourceManager::_get_grmThe().ReadResource(argv[2], 0, text.get())) return 1;
    KoItem* pump = plant->FindByName("P-101");
    if (!pump) return 1;

    // A method of the rule-set type, added to the model here (a model file would say
    // Check type RuleSet "Duty.Flow > 0; Duty.Head < 300; Fluid.Density > 500";).
    model->SpecifyMethod("Pump", "Check", "Duty.Flow > 0; Duty.Head < 300; Fluid.Density > 500", kMethodRuleSet, 0,
                         1, nullptr, nullptr);

    // The task as dispatch makes it (loaded and named; it throws when it cannot), configured and
    // driven by the host.
    Ref<KorTask> task;
    try {
        task = Ref<KorTask>(model->InstantiateTask("Pump", "Check"));
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    task->_set_strID("Check#1");
    task->_set_pitTied2(pump);
    task->_set_pcaseThis(plant.get());
    task->_set_pmdlThe(model.get());
    task->_set_bInStepMode(1, 1);   // each event runs on a worker thread, one per Step
    task->Initialize();
    task->SetWatch("Duty.Head");

    std::string queue, watches;
    short status = 2;
    while (task->GetQueueCount() > 0) {
        task->get_QueueContents(queue);
        std::printf("next: %s", queue.substr(0, queue.find("\r\n") + 2).c_str());
        status = task->Step(1);   // one event; 2 finished, 1 failed, 5 paused
        task->GetWatches(watches);
        std::printf("  -> %d, %s", status, watches.c_str());
        if (status != 2) std::printf("  error: %s\n", task->_get_strError(nullptr));
    }
    task->Uninitialize();

    // The plug-in's C function, as a CTask method dispatched like any other.
    model->SpecifyMethod("Pump", "Margin", "guide_rules:HeadMargin", kMethodCTask, 0, 1, nullptr, nullptr);
    if (!model->InvokeMethod(pump, "Margin", nullptr, nullptr)) return 1;
    std::printf("Margin of P-101: %.1f\n", model->_get_pvalReturn()->GetAsDouble());
    return status == 2 ? 0 : 1;
}
