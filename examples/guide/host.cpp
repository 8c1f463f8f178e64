// A host program: loads the plant model and a case of it, loads the plug-ins, sizes a pump with
// parameters, reads the result and the variables the method changed, and saves the case.
//   host MODEL CASE OUTPUT
#include <korvane/CSLResource.h>
#include <korvane/Case.h>
#include <korvane/KoList.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/Parameter.h>
#include <korvane/ResourceManager.h>
#include <korvane/korplugin.h>
#include <korvane/model.h>

#include <cstdio>
#include <string>

using namespace korvane;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: host MODEL CASE OUTPUT\n");
        return 2;
    }
    // The plug-ins: the folders of KORVANE_PLUGIN_PATH and the project's own folder.
    std::string error;
    if (!KorPlugins::LoadDefaults(&error)) std::fprintf(stderr, "warning: %s\n", error.c_str());

    // The class model, with the map file beside it.
    Ref<Model> model(new Model);
    model->LoadModel(argv[1]);
    if (!model->GetMetaItem("Pump")) {
        std::fprintf(stderr, "%s: no class Pump\n", argv[1]);
        return 1;
    }

    // The case: read through the case text resource into a case that knows its model.
    Ref<Case> plant(new Case);
    plant->_set_pmdlThis(model.get());
    Ref<CSLResource> text(new CSLResource);
    text->_set_pcaseThe(plant.get());
    if (!ResourceManager::_get_grmThe().ReadResource(argv[2], 0, text.get())) {
        std::fprintf(stderr, "%s: %s\n", argv[2], text->_get_strError().GetBuffer());
        return 1;
    }

    // Size(double duty, double head) on the pump P-101: the parameters bind, in order, to the
    // method's formal names and are the item's variables while the method runs.
    KoItem* pump = plant->FindByName("P-101");
    if (!pump) return 1;
    Ref<KoValue> duty(new KoValue), head(new KoValue);
    duty->Set(30.0);   // m3/h
    head->Set(70.0);   // m
    Ref<Parameter> p1(new Parameter("duty", duty.get())), p2(new Parameter("head", head.get()));
    Ref<CrList> parameters(new CrList);
    parameters->Add(p1.get());
    parameters->Add(p2.get());
    if (!model->InvokeMethod(pump, "Size", nullptr, parameters.get())) {
        std::fprintf(stderr, "P-101: Size failed\n");
        return 1;
    }

    // The result of the call, and what the method wrote into the item.
    KoValue* result = model->_get_pvalReturn();
    std::printf("Size of P-101: %.1f %s\n", result->GetAsDouble(), result->_get_szUnits());
    for (const char* path : {"Duty.Flow", "Duty.Head", "Efficiency", "Driver.Power", "Driver.Rating"}) {
        KoValue* v = dynamic_cast<KoValue*>(pump->FollowPath(path, 0, 0));
        if (v) std::printf("  %-13s %8.3f %s\n", path, v->GetAsDouble(), v->_get_szUnits());
    }

    // Saving: written to a new file that replaces OUTPUT only after a whole, successful write.
    if (!ResourceManager::_get_grmThe().WriteResource(argv[3], text.get())) {
        std::fprintf(stderr, "%s: not written\n", argv[3]);
        return 1;
    }
    return 0;
}
