// The korvane side of bench/compare_clips.sh: the workload that the peer runs in its own object
// system, timed from inside one process per step so that process start-up is not counted.
//
//   korvane_workload make N DIR      classes A <- B <- C, each with the method "Touch" (EXTENDS, so
//                                    all three run, A first); N items of class C with ten
//                                    variables (six doubles, four strings); one call of Touch on
//                                    every item; the case saved as XML, text and byte stream in DIR
//   korvane_workload make-values N   the same items with every variable's value asked for and set
//                                    (memory only)
//   korvane_workload load-xml DIR    the case read back from DIR/case.xml (also load-text,
//                                    load-bytes)
//   korvane_workload expat FILE      FILE parsed by expat alone, with handlers that do nothing
//   korvane_workload model-mem N DIR a model text of N classes written to DIR/model.mdl, then
//                                    loaded in this process; then every class made into its
//                                    meta-item (bytes_per_class_made)
//
// Each step prints "name value" lines: seconds for times, microseconds for the call, bytes of
// resident memory for the memory figures (the growth of the process's resident set divided by the
// number of variables or classes).
#include "Workload.h"

#include <korvane/CSLResource.h>
#include <korvane/Case.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/MapRes.h>
#include <korvane/XMLres.h>
#include <korvane/korevent.h>
#include <korvane/kortask.h>
#include <korvane/model.h>

#include <expat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace korvane;
using namespace korvane_workload;

namespace {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Print(const char* name, double value) { std::printf("%s %.6g\n", name, value); }

int Make(long n, const std::string& dir) {
    Ref<Model> model = WorkloadModel();
    Ref<Case> c = EmptyCase(model.get());
    const long rss0 = ResidentBytes();
    double t = Now();
    MakeItems(c.get(), n);
    Print("make_s", Now() - t);
    Print("bytes_per_variable", static_cast<double>(ResidentBytes() - rss0) / (10.0 * static_cast<double>(n)));

    std::vector<KoItem*> items;
    for (KoItem* it = c->GetFirstItem(); it; it = c->GetNextItem()) items.push_back(it);
    gTouched = 0;
    t = Now();
    long ok = 0;
    for (KoItem* it : items) ok += model->InvokeMethod(it, kMethod, nullptr, nullptr);
    const double calls = Now() - t;
    if (ok != n || gTouched != 3 * n) {
        std::fprintf(stderr, "korvane_workload: %ld of %ld calls succeeded, %ld events ran\n", ok, n, gTouched);
        return 1;
    }
    Print("call_us", calls * 1e6 / static_cast<double>(n));

    t = Now();
    {
        Ref<XMLResource> r(new XMLResource(c.get()));
        if (!r->SaveCaseToFile((dir + "/case.xml").c_str(), 0)) return 1;
    }
    Print("save_xml_s", Now() - t);
    t = Now();
    {
        Ref<CSLResource> r(new CSLResource);
        r->_set_pcaseThe(c.get());
        std::ofstream out(dir + "/case.csl", std::ios::binary);
        if (!r->StreamOut(out)) return 1;
    }
    Print("save_text_s", Now() - t);
    t = Now();
    {
        std::ofstream out(dir + "/case.kcase", std::ios::binary);
        if (!c->StreamOut(out)) return 1;
    }
    Print("save_bytes_s", Now() - t);
    return 0;
}

// The memory of the same items when every variable's value is asked for and set.
int MakeValues(long n) {
    Ref<Model> model = WorkloadModel();
    Ref<Case> c = EmptyCase(model.get());
    const long rss0 = ResidentBytes();
    MakeItems(c.get(), n, true);
    Print("bytes_per_variable_values", static_cast<double>(ResidentBytes() - rss0) / (10.0 * static_cast<double>(n)));
    return 0;
}

int Load(const std::string& how, const std::string& dir) {
    Ref<Model> model = WorkloadModel();
    Ref<Case> c = EmptyCase(model.get());
    short ok = 0;
    const double t = Now();
    if (how == "xml") {
        Ref<XMLResource> r(new XMLResource(c.get()));
        ok = r->BuildCaseFromFile((dir + "/case.xml").c_str(), 0, nullptr, nullptr);
    } else if (how == "text") {
        Ref<CSLResource> r(new CSLResource);
        r->_set_pcaseThe(c.get());
        std::ifstream in(dir + "/case.csl", std::ios::binary);
        ok = r->StreamIn(in);
    } else {
        std::ifstream in(dir + "/case.kcase", std::ios::binary);
        ok = c->StreamIn(in);
    }
    const double took = Now() - t;
    if (!ok || c->GetItemCount() == 0) {
        std::fprintf(stderr, "korvane_workload: loading the %s case failed\n", how.c_str());
        return 1;
    }
    Print(("load_" + how + "_s").c_str(), took);
    return 0;
}

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}

int Expat(const std::string& file) {
    const double t = Now();
    std::ifstream in(file, std::ios::binary);
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetElementHandler(p, NoStart, NoEnd);
    std::vector<char> buf(1 << 16);
    bool good = true;
    while (good) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto got = in.gcount();
        const bool last = got < static_cast<std::streamsize>(buf.size());
        good = XML_Parse(p, buf.data(), static_cast<int>(got), last) == XML_STATUS_OK && !last;
        if (last) break;
    }
    XML_ParserFree(p);
    Print("expat_s", Now() - t);
    return 0;
}

int ModelMemory(long n, const std::string& dir) {
    const std::string path = dir + "/model.mdl";
    {
        std::ofstream out(path);
        out << PlantLikeModelText(n);
    }
    Ref<Model> model(new Model);
    const long rss0 = ResidentBytes();
    const double t = Now();
    model->LoadModel(path.c_str());
    const double took = Now() - t;
    if (!model->GetMetaItem(("K" + std::to_string(n - 1)).c_str())) {
        std::fprintf(stderr, "korvane_workload: the model did not load\n");
        return 1;
    }
    Print("load_model_s", took);
    Print("bytes_per_class", static_cast<double>(ResidentBytes() - rss0) / static_cast<double>(n));
    // Classes are made into meta-items when first needed: the same with every one of them made.
    long made = 0;
    for (KoItem* mi = model->GetFirstMetaItem(); mi; mi = model->GetNextMetaItem()) ++made;
    Print("bytes_per_class_made", static_cast<double>(ResidentBytes() - rss0) / static_cast<double>(n));
    return made > n ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: korvane_workload make N DIR | make-values N | load-xml DIR | load-text DIR | load-bytes DIR | expat FILE | "
                 "model-mem N DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string step = argv[1];
    if (step == "make" && argc == 4) return Make(std::atol(argv[2]), argv[3]);
    if (step == "make-values" && argc == 3) return MakeValues(std::atol(argv[2]));
    if (step == "load-xml") return Load("xml", argv[2]);
    if (step == "load-text") return Load("text", argv[2]);
    if (step == "load-bytes") return Load("bytes", argv[2]);
    if (step == "expat") return Expat(argv[2]);
    if (step == "model-mem" && argc == 4) return ModelMemory(std::atol(argv[2]), argv[3]);
    return Usage();
}
