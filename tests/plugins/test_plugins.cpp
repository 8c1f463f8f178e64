// The plug-in loader: loading by path, by folder and from the default folders, refusing what is
// no plug-in (or a plug-in for another interface version, or one whose entry point fails) with
// one clear line and the task-maker registry as it was, loading a library once, and finding the
// functions CTask methods name.
#include "TestSupport.h"

#include <korvane/korplugin.h>
#include <korvane/kortask.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace korvane;
using korvane_test::TempFolder;

namespace {

const std::string kPlugins = KORVANE_TEST_PLUGINS;

std::string Plugin(const char* kind) { return kPlugins + "/testplugin_" + kind + ".so"; }

std::string MakerNames() {
    std::string out;
    KorTask::GetMakerNames(out);
    return out;
}

// How many times the entry point of the good plug-in ran.
int GoodEntryCalls(const std::string& path = Plugin("good")) {
    void* f = KorPlugins::FindFunction(path.c_str(), "test_plugin_entry_calls");
    return f ? reinterpret_cast<int (*)()>(f)() : -1;
}

// Whether a maker is registered under the type name (the task it makes is released).
bool Makes(const char* type) {
    Ref<KorTask> task(KorTask::CreateInstance(type));
    return task.get() != nullptr;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The environment variable set for one test and put back after it.
class PluginPath {
public:
    explicit PluginPath(const std::string& value) {
        if (const char* old = std::getenv("KORVANE_PLUGIN_PATH")) previous = old, had = true;
        ::setenv("KORVANE_PLUGIN_PATH", value.c_str(), 1);
    }
    ~PluginPath() {
        if (had) ::setenv("KORVANE_PLUGIN_PATH", previous.c_str(), 1);
        else ::unsetenv("KORVANE_PLUGIN_PATH");
    }

private:
    std::string previous;
    bool had = false;
};

} // namespace

TEST(Plugins, WhatIsNoUsablePluginIsRefusedWithOneLineAndChangesNothing) {
    TempFolder tmp;
    const std::string text = tmp.Write("notes.so", "not a library\n");
    struct Row {
        std::string path;
        std::string expected;
    } rows[] = {
        {tmp.Path("missing.so"), "missing.so: no such file"},
        {"", "no plug-in path given"},
        {tmp.Dir().string(), "is a folder"},
        {text, "notes.so: not a loadable shared library: "},
        {Plugin("noentry"), "no entry point korvane_plugin_entry (not a korvane plug-in)"},
        {Plugin("wrongversion"), "built for plug-in interface version 2, this library has version 1"},
        {Plugin("failing"), "its entry point failed: licence file plant.lic missing"},
        {Plugin("throwing"), "its entry point threw: cannot read configuration"},
    };
    const std::string before = MakerNames();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        std::string error;
        EXPECT_EQ(KorPlugins::Load(row.path.c_str(), &error), 0);
        EXPECT_TRUE(Contains(error, row.expected)) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(KorPlugins::Load(row.path.c_str()), 0);   // without an error text to fill
    }
    // The makers the failing and the throwing entry points registered were taken back.
    EXPECT_EQ(MakerNames(), before);
    EXPECT_FALSE(Makes("HalfRegisteredTask"));
    EXPECT_TRUE(KorPlugins::Loaded().empty());
    EXPECT_EQ(KorPlugins::Load(nullptr), 0);
}

TEST(Plugins, ALibraryIsLoadedOnceWhicheverPathNamesIt) {
    TempFolder tmp;
    std::filesystem::create_symlink(Plugin("good"), tmp.Path("alias.so"));
    EXPECT_FALSE(Makes("GoodPluginTask"));

    std::string error;
    ASSERT_EQ(KorPlugins::Load(Plugin("good").c_str(), &error), 1) << error;
    Ref<KorTask> task(KorTask::CreateInstance("GoodPluginTask"));
    EXPECT_NE(task.get(), nullptr);
    const std::string names = MakerNames();

    EXPECT_EQ(KorPlugins::Load(Plugin("good").c_str()), 1);
    EXPECT_EQ(KorPlugins::Load(tmp.Path("alias.so").c_str()), 1);
    EXPECT_EQ(KorPlugins::Load((kPlugins + "/../plugins/testplugin_good.so").c_str()), 1);
    EXPECT_EQ(GoodEntryCalls(), 1);
    EXPECT_EQ(MakerNames(), names);
    ASSERT_EQ(KorPlugins::Loaded().size(), 1u);
    EXPECT_EQ(KorPlugins::Loaded()[0], std::filesystem::canonical(Plugin("good")).string());
}

TEST(Plugins, AFolderLoadsInNameOrderAndReportsEachFailureOnItsLine) {
    std::string error;
    EXPECT_EQ(KorPlugins::LoadFolder(kPlugins.c_str(), &error), 0);
    // Every library of the folder was tried: the good one is in, the four others are refused.
    EXPECT_TRUE(Makes("GoodPluginTask"));
    std::vector<std::string> lines;
    std::stringstream in(error);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << error;
    EXPECT_TRUE(Contains(lines[0], "testplugin_failing.so: its entry point failed"));
    EXPECT_TRUE(Contains(lines[1], "testplugin_noentry.so: no entry point"));
    EXPECT_TRUE(Contains(lines[2], "testplugin_throwing.so: its entry point threw"));
    EXPECT_TRUE(Contains(lines[3], "testplugin_wrongversion.so: built for plug-in interface version 2"));
    EXPECT_EQ(KorPlugins::Loaded().size(), 1u);

    TempFolder tmp;
    EXPECT_EQ(KorPlugins::LoadFolder(tmp.Path("nowhere").c_str(), &error), 0);
    EXPECT_TRUE(Contains(error, "nowhere: no such folder")) << error;
    EXPECT_EQ(KorPlugins::LoadFolder(tmp.Dir().c_str(), &error), 1);   // an empty folder loads nothing
}

TEST(Plugins, DefaultsAreThePluginPathFoldersAndTheFolderBesideTheLibrary) {
    TempFolder tmp;
    std::filesystem::create_directory(tmp.Path("mine"));
    std::filesystem::copy_file(Plugin("good"), tmp.Path("mine/good.so"));
    // Missing folders and empty entries are passed over.
    PluginPath env(tmp.Path("absent") + "::" + tmp.Path("mine"));

    // (Other project plug-ins beside the example may load or fail here; only these two count.)
    std::string error;
    KorPlugins::LoadDefaults(&error);
    EXPECT_TRUE(Makes("GoodPluginTask")) << error;
    EXPECT_FALSE(Contains(error, "absent")) << error;
    // The build tree puts the project's plug-ins where an installed library finds them.
    EXPECT_TRUE(Contains(KorPlugins::InstalledFolder(), "/lib/korvane/plugins"));
    const std::vector<std::string> loaded = KorPlugins::Loaded();
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(loaded[0], std::filesystem::canonical(tmp.Path("mine/good.so")).string());
#ifdef KORVANE_PLANT_PLUGIN
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), std::filesystem::canonical(KORVANE_PLANT_PLUGIN).string()),
              loaded.end())
        << error;
#endif
    EXPECT_EQ(KorPlugins::Folders().front(), tmp.Path("mine"));
    // Loading the defaults again loads nothing twice.
    const std::size_t count = KorPlugins::Loaded().size();
    KorPlugins::LoadDefaults(&error);
    EXPECT_EQ(KorPlugins::Loaded().size(), count);
    EXPECT_EQ(GoodEntryCalls(tmp.Path("mine/good.so")), 1);
}

TEST(Plugins, FunctionsAreFoundByLibraryPathByNameInThePluginFoldersOrInWhatIsLoaded) {
    std::string error;
    // Nothing loaded yet: a function alone is not found.
    EXPECT_EQ(KorPlugins::FindFunction(nullptr, "twice_x", &error), nullptr);
    EXPECT_TRUE(Contains(error, "no function \"twice_x\" in the plug-ins loaded so far")) << error;

    // A stored path with backslashes is turned into the native one.
    std::string stored = Plugin("noentry");
    for (char& c : stored)
        if (c == '/') c = '\\';
    EXPECT_NE(KorPlugins::FindFunction(stored.c_str(), "lonely_function", &error), nullptr) << error;
    // A library without entry point serves functions but is no plug-in.
    EXPECT_TRUE(KorPlugins::Loaded().empty());

    // A bare name, with or without ".so", is looked up in the plug-in folders; a plug-in found
    // that way is loaded as one (its entry point runs).
    PluginPath env(kPlugins);
    EXPECT_NE(KorPlugins::FindFunction("testplugin_good", "twice_x", &error), nullptr) << error;
    EXPECT_TRUE(Makes("GoodPluginTask"));
    EXPECT_NE(KorPlugins::FindFunction("testplugin_good.so", "twice_x"), nullptr);
    EXPECT_EQ(GoodEntryCalls(), 1);
    EXPECT_NE(KorPlugins::FindFunction("", "twice_x"), nullptr);
    EXPECT_NE(KorPlugins::FindFunction(nullptr, "lonely_function"), nullptr);

    struct Row {
        const char* library;
        const char* symbol;
        const char* expected;
    } rows[] = {
        {"testplugin_good", "no_such_function", "no function \"no_such_function\" in library \""},
        {"no_such_library", "twice_x", "cannot load library \"no_such_library\": no such library"},
        {"testplugin_failing", "test_plugin_entry_calls", "its entry point failed"},
        {"testplugin_good", "", "no function name given"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.library);
        EXPECT_EQ(KorPlugins::FindFunction(row.library, row.symbol, &error), nullptr);
        EXPECT_TRUE(Contains(error, row.expected)) << error;
    }
    EXPECT_EQ(KorPlugins::Loaded().size(), 1u);
}

// A function found in a named library is remembered, but only for the search it came from: with
// other plug-in folders, or another working folder for a relative name, the name can stand for
// another library, which is then searched for afresh.
TEST(Plugins, AFoundFunctionIsSearchedAgainWhenThePluginFoldersOrTheWorkingFolderChange) {
    TempFolder tmp;
    namespace fs = std::filesystem;
    for (const char* folder : {"a", "b"}) {
        fs::create_directories(tmp.Path(folder));
        // Two copies of one library are two libraries: each has its own functions.
        fs::copy_file(Plugin("noentry"), tmp.Path(folder) + "/funcs.so");
    }
    const std::string inA = tmp.Path("a") + "/funcs.so";
    const std::string inB = tmp.Path("b") + "/funcs.so";
    void* fromA = KorPlugins::FindFunction(inA.c_str(), "test_plugin_entry_calls");
    void* fromB = KorPlugins::FindFunction(inB.c_str(), "test_plugin_entry_calls");
    ASSERT_NE(fromA, nullptr);
    ASSERT_NE(fromB, nullptr);
    ASSERT_NE(fromA, fromB);

    {
        PluginPath env(tmp.Path("a"));
        EXPECT_EQ(KorPlugins::FindFunction("funcs", "test_plugin_entry_calls"), fromA);
        EXPECT_EQ(KorPlugins::FindFunction("funcs", "test_plugin_entry_calls"), fromA);
    }
    {
        PluginPath env(tmp.Path("b"));
        EXPECT_EQ(KorPlugins::FindFunction("funcs", "test_plugin_entry_calls"), fromB);
        // A function that is not there is reported every time, never remembered.
        std::string error;
        EXPECT_EQ(KorPlugins::FindFunction("funcs", "no_such_function", &error), nullptr);
        EXPECT_TRUE(Contains(error, "no function \"no_such_function\"")) << error;
    }

    const fs::path before = fs::current_path();
    fs::current_path(tmp.Path("a"));
    void* relativeInA = KorPlugins::FindFunction("./funcs.so", "test_plugin_entry_calls");
    fs::current_path(tmp.Path("b"));
    void* relativeInB = KorPlugins::FindFunction("./funcs.so", "test_plugin_entry_calls");
    fs::current_path(before);
    EXPECT_EQ(relativeInA, fromA);
    EXPECT_EQ(relativeInB, fromB);
}
