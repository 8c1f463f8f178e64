// Loading and saving models with the map file beside them, resource specifications, map file
// names, messages and diagnostic contexts, and the path conversions of the model.
#include <korvane/model.h>

#include <korvane/Exception.h>
#include <korvane/DiagnosticCollector.h>
#include <korvane/Exceptions.h>
#include <korvane/MapRes.h>
#include <korvane/ModelFiles.h>
#include <korvane/ResourceManager.h>
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace korvane;
using korvane_test::DiagnosticCapture;
using korvane_test::TempFolder;

namespace {

// A model text with one base class whose Size method is a script, one class derived from it and
// one phase. It is written together with kSmallMap so that a load finds a map file beside it.
const char* const kSmallModel =
    "Classes\n"
    "class Pump\n{\n\tmethods:\n\t\tSize(double duty) type script \"methods\\pump_size.pst\";\n};\n"
    "class CentrifugalPump : extends Pump\n{\n};\n"
    "Phases\nBasis, 0\n*\n";

// The map file text has one map set, "Pump::Size.Input", holding a single mapping. Later tests
// expect a mapping count of 1 from this text, where the fixture gives 2.
const char* const kSmallMap =
    "<?xml version=\"1.0\"?>\n<Document><MapSet Name=\"Pump::Size.Input\">"
    "<Mapping KorName=\"Duty.Flow\" ExtName=\"FLOW\"/></MapSet></Document>\n";

// The folder name "files.v1" and the file name "pump.v2.mdl" both contain dots. The load test
// relies on this to show that only the file name's dots become underscores in the map file name.
std::string FixtureModel() {
    return std::string(KORVANE_TEST_DATA) + "/model/files.v1/pump.v2.mdl";
}

// Returns the specification string the resource manager was last handed. It is a reference into
// the singleton, so it shows the most recent call at the time it is read. The tests compare it
// with the path to see whether the "[flattext] " kind was put in front.
const std::string& LastSpecification() {
    return ResourceManager::_get_grmThe()._get_strLastSpecification().str();
}

// Returns true when any captured text contains `part`. An empty list always gives false.
bool Contains(const std::vector<std::string>& texts, const std::string& part) {
    for (const auto& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

// Collects every diagnostic with the diagnostic contexts open when it was reported.
class ContextCapture {
public:
    // The callback stores each diagnostic's text and context as a pair. `entries` is declared
    // before `collector`, so it is built before the collector can call back and is destroyed after
    // the collector.
    ContextCapture()
        : collector([this](const Diagnostic& d) { entries.push_back({d.text, d.context}); },
                    DiagnosticCollector::Keep::Nothing) {}
    // The context of the first diagnostic whose text contains `part`, or "(none)".
    std::string ContextOf(const std::string& part) const {
        // Entries are searched in the order they were reported, so an earlier match wins over a
        // later one.
        for (const auto& e : entries)
            if (e.first.find(part) != std::string::npos) return e.second;
        return "(none)";
    }

private:
    std::vector<std::pair<std::string, std::string>> entries;
    DiagnosticCollector collector;
};

} // namespace

// ============================================================================ names

TEST(ModelFileNames, MapFileNameReplacesTheDotsOfTheFileNameOnly) {
    // Each case pairs a model path with its expected map file name. For example,
    // "../models/plant.v2.mdl" keeps "../models/", turns "plant.v2.mdl" into "plant_v2_mdl" and
    // appends "_map.xml".
    struct Case {
        const char* model;
        const char* map;
    } const cases[] = {
        {"plant.mdl", "plant_mdl_map.xml"},
        {"../models/plant.v2.mdl", "../models/plant_v2_mdl_map.xml"},
        {"C:\\my.models\\v1.0\\plant.v2.mdl", "C:\\my.models\\v1.0\\plant_v2_mdl_map.xml"},
        {"/home/u/a.b/c.d.e", "/home/u/a.b/c_d_e_map.xml"},
        {"./plant.mdl", "./plant_mdl_map.xml"},
        {"plant", "plant_map.xml"},
        {".hidden", "_hidden_map.xml"},
        // A file name may begin with a bracket: it is a file name, not a resource kind.
        {"[draft] models.x/plant.mdl", "[draft] models.x/plant_mdl_map.xml"},
        {"", "_map.xml"},
    };
    // The model path is streamed into the failure message, so a failing case names its input.
    for (const Case& c : cases) EXPECT_EQ(ModelMapFileName(c.model), c.map) << c.model;
    // A null name gives the same result as the empty name, which is just "_map.xml".
    EXPECT_EQ(ModelMapFileName(nullptr), "_map.xml");
}

// In these cases a path gets the "[flattext] " kind unless it contains "mdb" in any letter case,
// either as an extension or inside a folder name. The empty path still gets the kind, followed by
// nothing.
TEST(ModelFileNames, ResourceSpecificationMarksTextModels) {
    struct Case {
        const char* model;
        const char* spec;
    } const cases[] = {
        {"plant.mdl", "[flattext] plant.mdl"},
        {"C:\\models\\plant.mdl", "[flattext] C:\\models\\plant.mdl"},
        {"plant.mdb", "plant.mdb"},
        {"plant.MdB", "plant.MdB"},
        {"mdbfiles/plant.mdl", "mdbfiles/plant.mdl"},
        {"", "[flattext] "},
    };
    for (const Case& c : cases) EXPECT_EQ(ModelResourceSpecification(c.model), c.spec) << c.model;
}

// ============================================================================ loading

TEST(ModelLoad, ReadsTheModelAndTheMapFileBesideIt) {
    Ref<Model> m(new Model);
    DiagnosticCapture diags;
    m->LoadModel(FixtureModel().c_str());
    // The loader hands the resource manager the path with the text kind in front.
    EXPECT_EQ(LastSpecification(), "[flattext] " + FixtureModel());
    EXPECT_EQ(m->IsValidClassName("CentrifugalPump"), 1);
    std::string phases;
    m->GetPhaseList(phases);
    EXPECT_NE(phases.find("Sizing"), std::string::npos);

    // The folder's dot stays; the file name's dots became underscores.
    Korvane2ExternalDataMap* map = m->_get_pdatamapThe();
    ASSERT_NE(map, nullptr);
    // The count of 1 shows that the model is the only holder of the data map it built.
    EXPECT_EQ(map->_get_nRefCount(), 1);
    EXPECT_STREQ(map->RetrieveItemMapping("PUMP"), "CentrifugalPump");
    ASSERT_NE(m->GetMapSet("Pump", "Size.Input"), nullptr);
    // The fixture's map set holds two mappings.
    EXPECT_EQ(m->GetMapSet("Pump", "Size.Input")->GetMappingCount(), 2);
    EXPECT_TRUE(diags.texts.empty()) << diags.All();
    // Loading records no path.
    EXPECT_STREQ(m->_get_strModelFilePath().GetBuffer(), "");
}

TEST(ModelLoad, ASecondLoadRebuildsTheSameDataMapAndAMissingMapFileReleasesIt) {
    TempFolder tmp;
    std::string model = tmp.Write("plant.mdl", kSmallModel);
    std::string mapFile = tmp.Write("plant_mdl_map.xml", kSmallMap);
    Ref<Model> m(new Model);
    m->LoadModel(model.c_str());
    // This Ref takes a second reference, so the map outlives the model's release of it and its
    // count can be checked after the third load.
    Ref<Korvane2ExternalDataMap> map(m->_get_pdatamapThe());
    ASSERT_TRUE(map);
    map->AddItemMapping("Added", "ByHand");

    m->LoadModel(model.c_str());
    // A second load reuses the same map object but rebuilds its contents from the file. The
    // hand-added mapping is therefore gone and only the file's single mapping remains.
    EXPECT_EQ(m->_get_pdatamapThe(), map.get());
    EXPECT_EQ(map->RetrieveItemMapping("Added"), nullptr);
    EXPECT_EQ(m->GetMapSet("Pump", "Size.Input")->GetMappingCount(), 1);
    EXPECT_EQ(map->_get_nRefCount(), 2);

    // With the map file removed, the next load drops the model's data map. It reports three texts:
    // the warning, the "in Model::Load" context and the path it looked for.
    std::filesystem::remove(mapFile);
    DiagnosticCapture diags;
    m->LoadModel(model.c_str());
    EXPECT_EQ(m->_get_pdatamapThe(), nullptr);
    EXPECT_EQ(map->_get_nRefCount(), 1);   // the model gave its reference back
    EXPECT_EQ(m->IsValidClassName("Pump"), 1);
    ASSERT_EQ(diags.texts.size(), 3u) << diags.All();
    EXPECT_NE(diags.texts[0].find("WARNING: could not find auto-named mapping file"), std::string::npos);
    EXPECT_NE(diags.texts[1].find("in Model::Load"), std::string::npos);
    EXPECT_NE(diags.texts[2].find(tmp.Path("plant_mdl_map.xml")), std::string::npos);
}

TEST(ModelLoad, WithoutAFileTheModelPathIsReadAsItStands) {
    TempFolder tmp;
    std::string model = tmp.Write("plant.v2.mdl", kSmallModel);
    tmp.Write("plant_v2_mdl_map.xml", kSmallMap);

    // With the text kind in front: read as text; the map file is found beside the model.
    Ref<Model> m(new Model);
    // A path stored with the text kind in front is what LoadModel(nullptr) falls back to.
    m->_set_strModelFilePath(("[flattext] " + model).c_str());
    DiagnosticCapture diags;
    m->LoadModel(nullptr);
    EXPECT_EQ(LastSpecification(), "[flattext] " + model);
    EXPECT_EQ(m->IsValidClassName("Pump"), 1);
    EXPECT_NE(m->_get_pdatamapThe(), nullptr);
    EXPECT_TRUE(diags.texts.empty()) << diags.All();

    // The bare path is handed over unchanged.
    Ref<Model> bare(new Model);
    // A bare stored path reaches the resource manager exactly as given, with no kind added.
    bare->_set_strModelFilePath(model.c_str());
    bare->LoadModel(nullptr);
    EXPECT_EQ(LastSpecification(), model);
    EXPECT_EQ(bare->IsValidClassName("CentrifugalPump"), 1);

    // Neither a file nor a path: nothing is read, and the map file of the empty name is looked for.
    Ref<Model> none(new Model);
    // The class added here shows that a load with neither file nor path still empties the model,
    // even though nothing is read.
    none->AddClass("Stale");
    DiagnosticCapture nothing;
    none->LoadModel(nullptr);
    EXPECT_EQ(none->IsValidClassName("Stale"), 0);
    ASSERT_EQ(nothing.texts.size(), 4u) << nothing.All();
    EXPECT_EQ(nothing.texts[0], "model: Error in Model::Load -- file not specified");
    // The fourth text names the map file derived from the empty model name, matching
    // ModelMapFileName("").
    EXPECT_NE(nothing.texts[3].find("_map.xml"), std::string::npos);
}

TEST(ModelLoad, AFileNameInBracketsFindsItsOwnMapFile) {
    TempFolder tmp;
    tmp.Write("[draft] plant.mdl", kSmallModel);
    tmp.Write("[draft] plant_mdl_map.xml", kSmallMap);
    // A map file of another model, which the bracketed name must not lead to.
    tmp.Write("plant_mdl_map.xml", "<Document><MapSet Name=\"Other::Set\"/></Document>");
    // The name as a host gives it, relative to the working folder.
    struct WorkingFolder {
        // The destructor restores the working folder even when an ASSERT leaves the test early.
        std::filesystem::path before = std::filesystem::current_path();
        ~WorkingFolder() { std::filesystem::current_path(before); }
    } restore;
    std::filesystem::current_path(tmp.Path(""));
    Ref<Model> m(new Model);
    // The bracketed name is relative to the working folder. The map file looked for must be
    // "[draft] plant_mdl_map.xml", not the unbracketed decoy.
    m->LoadModel("[draft] plant.mdl");
    EXPECT_EQ(m->IsValidClassName("Pump"), 1);
    ASSERT_NE(m->_get_pdatamapThe(), nullptr);
    EXPECT_NE(m->GetMapSet("Pump", "Size.Input"), nullptr);
    EXPECT_EQ(m->_get_pdatamapThe()->RetrieveMapSet("Other::Set"), nullptr);

    // Saved under such a name, the map file goes beside the model too.
    m->SaveModel("[v2] out.mdl");
    EXPECT_TRUE(std::filesystem::exists(tmp.Path("[v2] out_mdl_map.xml")));
    EXPECT_FALSE(std::filesystem::exists(tmp.Path("out_mdl_map.xml")));
}

TEST(ModelLoad, PathsWithMdbGoWithoutTheTextKind) {
    TempFolder tmp;
    std::filesystem::create_directory(tmp.Path("MDBfiles"));
    std::string model = tmp.Write("MDBfiles/plant.mdl", kSmallModel);
    Ref<Model> m(new Model);
    DiagnosticCapture diags;
    m->LoadModel(model.c_str());
    // The folder name contains "MDB", so the path goes to the resource manager bare.
    EXPECT_EQ(LastSpecification(), model);
    // The resource manager reads a bare path as text unless the file name says database.
    EXPECT_EQ(m->IsValidClassName("Pump"), 1);

    // The file holds model text but is named ".mdb". It is read as a database, so no class is read
    // and a diagnostic mentions the database.
    std::string db = tmp.Write("plant.mdb", kSmallModel);
    m->LoadModel(db.c_str());
    EXPECT_EQ(LastSpecification(), db);
    EXPECT_EQ(m->IsValidClassName("Pump"), 0);
    EXPECT_TRUE(Contains(diags.texts, "database")) << diags.All();
}

TEST(ModelLoad, SyntaxErrorsReachTheCallerBeforeTheMapFileIsLookedAt) {
    TempFolder tmp;
    std::string model = tmp.Write("bad.mdl", "Classes\nclass Pump\n{\n};\nclass Broken {\n");
    Ref<Model> m(new Model);
    // The map is given one extra reference, and the setter takes that reference over.
    auto* map = new Korvane2ExternalDataMap;
    map->AddRef();
    m->_set_pdatamapThe(map);
    DiagnosticCapture diags;
    // The parse exception propagates out of LoadModel before the map file is considered. As a
    // result no "auto-named" warning appears and the installed map stays in place.
    EXPECT_THROW(m->LoadModel(model.c_str()), Exception);
    EXPECT_TRUE(Contains(diags.texts, "Exception parsing .MDL file.")) << diags.All();
    EXPECT_FALSE(Contains(diags.texts, "auto-named")) << diags.All();
    // The data map was not touched.
    EXPECT_EQ(m->_get_pdatamapThe(), map);
}

TEST(ModelLoad, DiagnosticsNameTheFileBeingLoaded) {
    TempFolder tmp;
    std::string model = tmp.Path("absent.mdl");
    // A map file cut off partway through. Reading it still yields the map set that began before
    // the cut.
    tmp.Write("absent_mdl_map.xml", "<Document><MapSet Name=\"A\"><Mapping");   // cut short
    Ref<Model> m(new Model);
    ContextCapture diags;
    m->LoadModel(model.c_str());
    // Each diagnostic carries the context that was open when it was raised. Messages from the
    // model file carry the model file context, and messages from the map file carry the map file
    // context.
    EXPECT_EQ(diags.ContextOf("absent.mdl"), "Loading Model File [flattext] " + model);
    EXPECT_EQ(diags.ContextOf("absent_mdl_map.xml:"), "Loading Datamap File " + tmp.Path("absent_mdl_map.xml"));
    // The map file existed: the model has a data map, with what could be read.
    ASSERT_NE(m->_get_pdatamapThe(), nullptr);
    EXPECT_NE(m->_get_pdatamapThe()->RetrieveMapSet("A"), nullptr);
}

// ============================================================================ saving

TEST(ModelSave, WritesTheModelAndTheMapFileThatLoadReadsBack) {
    Ref<Model> m(new Model);
    m->LoadModel(FixtureModel().c_str());
    ASSERT_NE(m->_get_pdatamapThe(), nullptr);

    TempFolder tmp;
    std::filesystem::create_directory(tmp.Path("out.d"));
    std::string target = tmp.Path("out.d/pump.v3.mdl");
    DiagnosticCapture diags;
    // Saving must produce no diagnostics and pass the target with the text kind in front. The map
    // file name comes from the target's file name, "pump.v3.mdl" giving "pump_v3_mdl_map.xml".
    m->SaveModel(target.c_str());
    EXPECT_TRUE(diags.texts.empty()) << diags.All();
    EXPECT_EQ(LastSpecification(), "[flattext] " + target);
    ASSERT_TRUE(std::filesystem::exists(tmp.Path("out.d/pump_v3_mdl_map.xml")));
    // The map file on disk must be exactly the text the data map produces.
    EXPECT_EQ(TempFolder::Read(tmp.Path("out.d/pump_v3_mdl_map.xml")), m->_get_pdatamapThe()->MapFileText());

    Ref<Model> back(new Model);
    // Loading the saved files back must give the same classes, method and map text, which
    // completes a round trip.
    back->LoadModel(target.c_str());
    EXPECT_EQ(back->IsValidClassName("CentrifugalPump"), 1);
    MethodSpecification spec;
    EXPECT_EQ(back->GetMethodSpecification("Pump", "Size", &spec), 1);
    ASSERT_NE(back->_get_pdatamapThe(), nullptr);
    EXPECT_EQ(back->_get_pdatamapThe()->MapFileText(), m->_get_pdatamapThe()->MapFileText());
}

TEST(ModelSave, WithoutADataMapNoMapFileIsWritten) {
    TempFolder tmp;
    Ref<Model> m(new Model);
    m->AddClass("Pump");
    m->SaveModel(tmp.Path("plant.mdl").c_str());
    EXPECT_NE(TempFolder::Read(tmp.Path("plant.mdl")).find("Pump"), std::string::npos);
    // A model without a data map writes only the model file.
    EXPECT_EQ(tmp.Entries(), std::vector<std::string>{"plant.mdl"});

    // SaveMapFile does nothing without a data map either.
    m->SaveMapFile(tmp.Path("m.xml").c_str());
    EXPECT_EQ(tmp.Entries().size(), 1u);
}

TEST(ModelSave, AFailedWriteIsReportedAndTheMapFileStillSaved) {
    TempFolder tmp;
    // A folder at the model's path makes the model write fail. The map file beside it must still
    // be written.
    std::filesystem::create_directory(tmp.Path("plant.mdl"));   // a folder where the model should go
    Ref<Model> m(new Model);
    m->AddClass("Pump");
    auto* map = new Korvane2ExternalDataMap;
    map->AddRef();
    map->AddItemMapping("PUMP", "Pump");
    m->_set_pdatamapThe(map);
    DiagnosticCapture diags;
    m->SaveModel(tmp.Path("plant.mdl").c_str());
    EXPECT_TRUE(Contains(diags.texts, "model: Something went wrong saving the model..")) << diags.All();
    EXPECT_EQ(TempFolder::Read(tmp.Path("plant_mdl_map.xml")), map->MapFileText());
}

TEST(ModelSave, WithoutAFileTheModelPathIsUsed) {
    TempFolder tmp;
    Ref<Model> m(new Model);
    m->AddClass("Pump");
    auto* map = new Korvane2ExternalDataMap;
    map->AddRef();
    m->_set_pdatamapThe(map);

    DiagnosticCapture diags;
    // With no file and no stored path, saving reports "file not specified" and writes nothing.
    m->SaveModel(nullptr);
    EXPECT_TRUE(Contains(diags.texts, "file not specified")) << diags.All();
    EXPECT_TRUE(tmp.Entries().empty());

    // The stored path carries the text kind. The map file still lands at "plant_mdl_map.xml",
    // beside the model.
    m->_set_strModelFilePath(("[flattext] " + tmp.Path("plant.mdl")).c_str());
    m->SaveModel(nullptr);
    EXPECT_TRUE(std::filesystem::exists(tmp.Path("plant.mdl")));
    EXPECT_TRUE(std::filesystem::exists(tmp.Path("plant_mdl_map.xml")));

    // SaveMapFile writes to the file it is given.
    m->SaveMapFile(tmp.Path("other.xml").c_str());
    EXPECT_EQ(TempFolder::Read(tmp.Path("other.xml")), map->MapFileText());
}

// ============================================================================ paths

TEST(ModelPaths, RelativePathsConvertAgainstTheRootDataPath) {
    Ref<Model> m(new Model);
    // A leading ".\" or "./" is replaced by the root, and forward slashes become backslashes. A
    // path without the leading dot, or an empty path, comes back unchanged apart from the slashes.
    m->_set_strRootDataPath("C:\\data");
    struct Case {
        const char* in;
        const char* absolute;
    } const toAbsolute[] = {
        {".\\a\\b.pst", "C:\\data\\a\\b.pst"},
        {"./a/b.pst", "C:\\data\\a\\b.pst"},
        {"D:/other/b.pst", "D:\\other\\b.pst"},
        {"plain.pst", "plain.pst"},
        {"", ""},
    };
    for (const Case& c : toAbsolute) {
        std::string out;
        EXPECT_EQ(m->SubstituteAbsolutePathForRelativePath(c.in, out), 1);
        EXPECT_EQ(out, c.absolute) << c.in;
        // The char-buffer overload must give the same text as the string overload. Each expected
        // result here fits in 64 bytes.
        char buffer[64];
        m->SubstituteAbsolutePathForRelativePath(c.in, buffer);
        EXPECT_STREQ(buffer, c.absolute);
    }

    // Back: the root, as whole path components only, becomes ".".
    m->_set_strRootDataPath("C:/data/");
    struct Case2 {
        const char* in;
        const char* relative;
    } const toRelative[] = {
        {"C:\\data\\a\\b.pst", ".\\a\\b.pst"},
        {"C:/data/a/", ".\\a"},
        {"C:\\database\\x.pst", "C:\\database\\x.pst"},
        {"D:\\C:\\data2\\x", "D:\\C:\\data2\\x"},
        {"E:\\other\\x.pst", "E:\\other\\x.pst"},
    };
    // Only a leading root that ends at a component boundary becomes ".". "C:\database" and a root
    // appearing later in the path stay as they are, and a trailing separator is dropped.
    for (const Case2& c : toRelative) {
        std::string out;
        EXPECT_EQ(m->SubstituteRelativePathForAbsolutePath(c.in, out), 1);
        EXPECT_EQ(out, c.relative) << c.in;
    }
    // The root data path was brought into the path form in place.
    EXPECT_STREQ(m->_get_strRootDataPath().GetBuffer(), "C:\\data");

    // A round trip gives back the absolute path.
    std::string rel, abs;
    // Converting to relative and then back to absolute must give the original path.
    m->SubstituteRelativePathForAbsolutePath("C:\\data\\m\\x.pst", rel);
    m->SubstituteAbsolutePathForRelativePath(rel.c_str(), abs);
    EXPECT_EQ(abs, "C:\\data\\m\\x.pst");
}

TEST(ModelPaths, DataMapSetterTakesOverOneReference) {
    Ref<Model> m(new Model);
    Ref<Korvane2ExternalDataMap> first(new Korvane2ExternalDataMap);
    first->AddRef();   // handed to the model
    // The setter adopts the caller's extra reference rather than adding its own. The count of 2 is
    // the Ref plus the model.
    m->_set_pdatamapThe(first.get());
    EXPECT_EQ(first->_get_nRefCount(), 2);
    first->AddRef();   // the same map handed over again: still one reference for the model
    // Handing over the map the model already holds must not leave the model with two references,
    // so the count stays 2.
    m->_set_pdatamapThe(first.get());
    EXPECT_EQ(first->_get_nRefCount(), 2);
    // Setting null gives the model's reference back, leaving only the Ref.
    m->_set_pdatamapThe(nullptr);
    EXPECT_EQ(first->_get_nRefCount(), 1);
}
