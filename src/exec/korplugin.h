// Plug-in libraries: shared libraries that register task makers, loaded by path, by folder or
// from the default folders. Hosts write #include <korvane/korplugin.h>; docs/plugins.md says how
// plug-ins are found, loaded and refused.
#pragma once

#include <korvane/Export.h>

#include <string>
#include <vector>

// The interface version a plug-in is built for. A plug-in built for another version is refused
// with a message instead of being called.
#define KORVANE_PLUGIN_INTERFACE_VERSION 1
// The name of the one function every plug-in library exports.
#define KORVANE_PLUGIN_ENTRY_SYMBOL "korvane_plugin_entry"

namespace korvane {

// The entry point every plug-in library exports:
//   extern "C" short korvane_plugin_entry(long hostInterfaceVersion);
// It returns 1 when it registered its task makers, 0 when it failed (it may set an error text
// through KorPlugins::SetEntryError(const char*)), and -N when it was built for interface
// version N != the host's. KORVANE_PLUGIN (below) writes it.
typedef short (*KorPluginEntry)(long hostInterfaceVersion);

// The plug-in loader. Libraries are opened with dlopen(RTLD_NOW | RTLD_LOCAL) and never closed
// while the process runs. Every call is safe to make from any thread (one lock guards the
// loader's lists); each error is one line naming the library and the reason.
class KORVANE_API KorPlugins {
public:
    // Loads one plug-in library by path and calls its entry point. 1 on success (also when that
    // library was loaded before: nothing is registered twice), 0 on failure with a one-line
    // reason in *error when error is non-null: file missing, not a shared object (dlerror text),
    // no entry point, other interface version, entry failed (or threw). Task makers an entry
    // point registered before it failed are taken back, so the registry stays as it was.
    static short Load(const char* path, std::string* error = nullptr);
    // Loads every "*.so" file of a folder in name order; 1 when all loaded, 0 when any failed
    // (the reasons, one line each, in *error); a missing folder is an error.
    static short LoadFolder(const char* folder, std::string* error = nullptr);
    // Loads the folders of KORVANE_PLUGIN_PATH (':'-separated; missing folders are passed over)
    // and the installed folder <libdir>/korvane/plugins beside libkorvane.so (found through
    // dladdr; passed over when missing). 1 when everything found loaded, else 0 with the reasons.
    static short LoadDefaults(std::string* error = nullptr);
    // Finds an exported function: in the named library (loaded first when needed; the name is a
    // path in the stored form with backslashes, converted through NativePath; a name without a
    // '/' is looked up in the plug-in folders and then as dlopen does; ".so" is tried after a
    // name that lacks it) or, with library null or empty, in every library loaded so far, in
    // load order. A named library that exports the entry point is loaded as a plug-in (Load);
    // one without it is opened as a plain function library. Null with the reason in *error.
    static void* FindFunction(const char* library, const char* symbol, std::string* error = nullptr);
    // Paths (canonical) of the plug-in libraries loaded so far, in load order.
    static std::vector<std::string> Loaded();
    // The plug-in folders searched for a library named without a '/': the folders of
    // KORVANE_PLUGIN_PATH, then the installed folder (only folders that exist).
    static std::vector<std::string> Folders();
    // The installed plug-in folder beside the library: <libdir>/korvane/plugins ("" when the
    // library's own path cannot be found out). It need not exist.
    static std::string InstalledFolder();
    // For entry points: the reason of a failure, reported with "entry point failed".
    static void SetEntryError(const char* text);
};

} // namespace korvane

// Marks a function a plug-in exports for CTask methods (and anything else looked up by name):
//   KORVANE_EXPORT short PumpPower(korvane::KorTask* task, korvane::KoItem* item) { ... }
#define KORVANE_EXPORT extern "C" __attribute__((visibility("default")))

// Convenience for plug-in authors: defines the entry point with the version check.
//   static short RegisterMine() { KorTask::RegisterMakerFunction("Mine", &MakeMine); return 1; }
//   KORVANE_PLUGIN(RegisterMine)
#define KORVANE_PLUGIN(fn)                                                                              \
    extern "C" __attribute__((visibility("default"))) short korvane_plugin_entry(long v) {             \
        return v != KORVANE_PLUGIN_INTERFACE_VERSION ? (short)-KORVANE_PLUGIN_INTERFACE_VERSION : fn(); \
    }
