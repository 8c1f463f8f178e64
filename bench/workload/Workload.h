// The comparison workload shared by korvane_workload (bench/compare_clips.sh) and the Google
// Benchmark programs: classes A <- B <- C, each with the method "Touch" that EXTENDS its base's, so
// a call runs all three, A first; a task type whose one event counts and finishes; items of class
// C with ten variables (six doubles, four strings).
#pragma once

#include <korvane/Case.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/MapRes.h>
#include <korvane/korevent.h>
#include <korvane/kortask.h>
#include <korvane/model.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace korvane_workload {

using namespace korvane;

// The task type of the workload's methods: one event that counts and finishes.
constexpr const char* kTaskType = "Lisp";
constexpr int kMethodType = 7;   // "Lisp"
constexpr int kExtends = 1;
constexpr const char* kMethod = "Touch";

inline long gTouched = 0;

class TouchEvent : public KorEvent {
public:
    short vExecute() override {
        ++gTouched;
        return Finish(-1);
    }
};

class TouchTask : public KorTask {
public:
    static KorTask* Make() { return new TouchTask; }
    short Load(const char*, short) override { return 1; }
    short vInitialize() override {
        QueueEvent(new TouchEvent, 1);   // the task holds the only reference
        return 1;
    }
};

// The process's resident set in bytes.
inline long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

inline Ref<Model> WorkloadModel() {
    static const short registered = KorTask::RegisterMakerFunction(kTaskType, &TouchTask::Make);
    if (!registered) {
        std::fprintf(stderr, "korvane_workload: cannot register the task type %s\n", kTaskType);
        std::exit(2);
    }
    Ref<Model> model(new Model);
    auto* dataMap = new Korvane2ExternalDataMap;
    dataMap->AddRef();   // the model adopts this reference
    model->_set_pdatamapThe(dataMap);
    for (const char* cls : {"A", "B", "C"}) {
        model->AddClass(cls);
        const std::string spec = std::string(cls) + "_touch.lsp";
        model->SpecifyMethod(cls, kMethod, spec.c_str(), kMethodType, kExtends, 1, nullptr, nullptr);
    }
    model->CreateInheritanceRelation("A", "B");
    model->CreateInheritanceRelation("B", "C");
    return model;
}

inline Ref<Case> EmptyCase(Model* model) {
    Ref<Case> c(new Case);
    c->_set_pmdlThis(model);
    return c;
}

// Item i: d1..d6 doubles, s1..s4 strings, the same values the peer's instances get. The item
// sets its scalars itself (KoItem::SetVariable), as a host does that has no use for the values;
// with `asValues` each variable's value is asked for and set (KoItem::AddVariable), as a host
// does that keeps or changes them.
inline void MakeItems(Case* c, long n, bool asValues = false) {
    static const char* kDoubles[] = {"d1", "d2", "d3", "d4", "d5", "d6"};
    static const char* kStrings[] = {"s1", "s2", "s3", "s4"};
    char name[32];
    for (long i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "i%ld", i);
        KoItem* it = c->AddItem(name, "C");
        const char* texts[] = {name, "pump", "stainless steel", "kg/h"};
        if (asValues) {
            for (int k = 0; k < 6; ++k) it->AddVariable(kDoubles[k], nullptr)->Set(static_cast<double>(i) + 0.25 * (k + 1));
            for (int k = 0; k < 4; ++k) it->AddVariable(kStrings[k], nullptr)->Set(texts[k]);
        } else {
            for (int k = 0; k < 6; ++k) it->SetVariable(kDoubles[k], static_cast<double>(i) + 0.25 * (k + 1));
            for (int k = 0; k < 4; ++k) it->SetVariable(kStrings[k], texts[k]);
        }
    }
}

// A model text shaped like the classes of a real plant model: a comment, a report and three
// methods per class, each class extending one of the classes before it.
inline std::string PlantLikeModelText(long n) {
    std::string out = "Classes\n\n";
    for (long i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        out += "class K" + k;
        if (i > 0) out += " : extends K" + std::to_string((i - 1) / 4);
        out += "\n{\n\tattributes:\n\t\tComment = \"Equipment kind " + k + "\";\n";
        out += "\treports:\n\t\t\"Data sheet\" \"reports\\sheet" + k + ".rpt\" RT_DESIGN;\n";
        out += "\tmethods:\n\t\tConstructor type script \"methods\\create" + k + ".pst\" extends base;\n";
        out += "\t\tCost(string basis, int year) type table \"tables\\cost" + k + ".tbl\";\n";
        out += "\t\tValidate type RuleSet \"rules\\check" + k + ".rul\" ENABLED;\n};\n\n";
    }
    out += "Phases\nBasis, 0\nSizing, 1\n*\n";
    return out;
}

} // namespace korvane_workload
