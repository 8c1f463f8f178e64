#include <korvane/korplugin.h>

#include <korvane/FileObject.h>
#include <korvane/kortask.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace korvane {

namespace {

namespace fs = std::filesystem;

// What the loader holds: the plug-ins loaded (canonical path and handle, in load order) and the
// plain function libraries opened for CTask methods. Handles are never closed.
struct Library {
    std::string path;
    void* handle;
};

struct LoaderState {
    std::recursive_mutex lock;   // an entry point may itself load a plug-in
    std::vector<Library> plugins;
    std::vector<Library> functionLibraries;
    std::unordered_map<std::string, void*> byPath;   // canonical path -> handle, both kinds
    std::unordered_set<void*> pluginHandles;
    std::string entryError;
    // Functions found before, by library name and function name (FindFunction).
    struct Found {
        void* function;
        bool bFolders = false;        // the name was searched for in the plug-in folders
        bool bPluginPath = false;     // KORVANE_PLUGIN_PATH was set
        std::string pluginPath;       // and held this
        bool bRelative = false;       // the library was found through a relative path
        std::string workingFolder;    // against this working folder
    };
    std::unordered_map<std::string, Found> found;
};

LoaderState& State() {
    static LoaderState* state = new LoaderState;   // outlives every static destructor
    return *state;
}

short Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return 0;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string DlError() {
    const char* e = dlerror();
    return e ? e : "unknown reason";
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The folders of KORVANE_PLUGIN_PATH in order (empty entries dropped).
std::vector<std::string> PathFolders() {
    std::vector<std::string> out;
    const char* env = std::getenv("KORVANE_PLUGIN_PATH");
    if (!env) return out;
    std::stringstream in(env);
    std::string folder;
    while (std::getline(in, folder, ':'))
        if (!folder.empty()) out.push_back(folder);
    return out;
}

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The loaded plug-in (or function library) opened from this canonical path, or null.
void* KnownHandle(const std::string& canonical) {
    auto it = State().byPath.find(canonical);
    return it == State().byPath.end() ? nullptr : it->second;
}

// Takes back the makers registered since `before` (names, one per line).
void RollBackMakers(const std::string& before) {
    std::set<std::string> old;
    std::stringstream in(before);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        old.insert(line);
    }
    std::string now;
    KorTask::GetMakerNames(now);
    std::stringstream after(now);
    while (std::getline(after, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!old.count(line)) KorTask::UnregisterMakerFunction(line.c_str());
    }
}

// Calls the entry point of a freshly opened plug-in. 1, or 0 with the reason.
short CallEntry(const std::string& path, KorPluginEntry entry, std::string* error) {
    LoaderState& st = State();
    st.entryError.clear();
    std::string before;
    KorTask::GetMakerNames(before);
    short result = 0;
    std::string reason;
    try {
        result = entry(KORVANE_PLUGIN_INTERFACE_VERSION);
    } catch (const std::exception& e) {
        reason = std::string("its entry point threw: ") + e.what();
    } catch (...) {
        reason = "its entry point threw an exception";
    }
    if (reason.empty() && result == 1) return 1;
    if (reason.empty()) {
        if (result < 0)
            reason = "built for plug-in interface version " + std::to_string(-result) + ", this library has version " +
                     std::to_string(KORVANE_PLUGIN_INTERFACE_VERSION);
        else if (result == 0)
            reason = "its entry point failed: " + (st.entryError.empty() ? std::string("no reason given") : st.entryError);
        else
            reason = "its entry point returned " + std::to_string(result) + " (1 or 0 expected)";
    }
    RollBackMakers(before);
    return Fail(error, path + ": " + reason);
}

// Opens a library file for Load or FindFunction; null with the reason.
void* Open(const std::string& path, std::string* error) {
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) Fail(error, path + ": not a loadable shared library: " + DlError());
    return handle;
}

// Loads the plug-in at an existing canonical path (the lock held). 1 or 0 with the reason.
short LoadCanonical(const std::string& canonical, std::string* error) {
    LoaderState& st = State();
    if (void* known = KnownHandle(canonical)) {
        if (st.pluginHandles.count(known)) return 1;
    }
    void* handle = Open(canonical, error);
    if (!handle) return 0;
    if (st.pluginHandles.count(handle)) {   // the same library under another path
        st.byPath[canonical] = handle;
        return 1;
    }
    dlerror();
    void* sym = dlsym(handle, KORVANE_PLUGIN_ENTRY_SYMBOL);
    if (!sym)
        return Fail(error, canonical + ": no entry point " KORVANE_PLUGIN_ENTRY_SYMBOL " (not a korvane plug-in)");
    if (!CallEntry(canonical, reinterpret_cast<KorPluginEntry>(sym), error)) return 0;
    st.plugins.push_back({canonical, handle});
    st.pluginHandles.insert(handle);
    st.byPath[canonical] = handle;
    return 1;
}

// The canonical path of an existing file, or "" with the reason.
std::string ExistingFile(const std::string& path, std::string* error) {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        Fail(error, path + ": no such file");
        return "";
    }
    if (fs::is_directory(status)) {
        Fail(error, path + ": is a folder, not a library");
        return "";
    }
    std::string canonical = fs::canonical(path, ec).string();
    if (ec) {
        Fail(error, path + ": " + ec.message());
        return "";
    }
    return canonical;
}

// Opens a named library for FindFunction: a plug-in goes through LoadCanonical, any other
// library is kept as a function library. Null with the reason (the lock held).
void* OpenLibrary(const std::string& canonical, std::string* error) {
    LoaderState& st = State();
    if (void* known = KnownHandle(canonical)) return known;
    void* handle = Open(canonical, error);
    if (!handle) return nullptr;
    if (st.pluginHandles.count(handle)) return handle;
    dlerror();
    if (dlsym(handle, KORVANE_PLUGIN_ENTRY_SYMBOL)) {
        if (!LoadCanonical(canonical, error)) return nullptr;
        return handle;
    }
    bool seen = std::any_of(st.functionLibraries.begin(), st.functionLibraries.end(),
                            [&](const Library& l) { return l.handle == handle; });
    if (!seen) st.functionLibraries.push_back({canonical, handle});
    st.byPath[canonical] = handle;
    return handle;
}

// The candidate files for a library name: the name itself and, without ".so", the name with it;
// a name without '/' in each plug-in folder first.
std::vector<std::string> Candidates(const std::string& native) {
    std::vector<std::string> names{native};
    if (!EndsWith(native, ".so") && native.find(".so.") == std::string::npos) names.push_back(native + ".so");
    if (native.find('/') != std::string::npos) return names;
    std::vector<std::string> out;
    for (const std::string& folder : KorPlugins::Folders())
        for (const std::string& n : names) out.push_back((fs::path(folder) / n).string());
    for (const std::string& n : names) out.push_back(n);
    return out;
}

} // namespace

short KorPlugins::Load(const char* path, std::string* error) {
    if (!path || !*path) return Fail(error, "no plug-in path given");
    std::lock_guard<std::recursive_mutex> hold(State().lock);
    std::string canonical = ExistingFile(path, error);
    if (canonical.empty()) return 0;
    return LoadCanonical(canonical, error);
}

short KorPlugins::LoadFolder(const char* folder, std::string* error) {
    if (!folder || !*folder) return Fail(error, "no plug-in folder given");
    if (!IsFolder(folder)) return Fail(error, std::string(folder) + ": no such folder");
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (EndsWith(name, ".so") && !entry.is_directory(ec)) files.push_back(entry.path().string());
    }
    if (ec) return Fail(error, std::string(folder) + ": " + ec.message());
    std::sort(files.begin(), files.end());
    std::string reasons;
    for (const std::string& f : files) {
        std::string why;
        if (!Load(f.c_str(), &why)) reasons += (reasons.empty() ? "" : "\n") + why;
    }
    if (reasons.empty()) return 1;
    return Fail(error, reasons);
}

short KorPlugins::LoadDefaults(std::string* error) {
    std::vector<std::string> folders = PathFolders();
    folders.push_back(InstalledFolder());
    std::set<std::string> done;
    std::string reasons;
    for (const std::string& folder : folders) {
        if (folder.empty() || !IsFolder(folder)) continue;
        std::error_code ec;
        std::string canonical = fs::canonical(folder, ec).string();
        if (ec || !done.insert(canonical).second) continue;
        std::string why;
        if (!LoadFolder(folder.c_str(), &why)) reasons += (reasons.empty() ? "" : "\n") + why;
    }
    if (reasons.empty()) return 1;
    return Fail(error, reasons);
}

namespace {

std::string WorkingFolder() {
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    return ec ? std::string() : here.string();
}

// What the search for a named library depends on besides the files themselves: the plug-in
// folders and the working folder (relative names).
bool SameSearch(const LoaderState::Found& f) {
    if (f.bFolders) {
        const char* env = std::getenv("KORVANE_PLUGIN_PATH");
        if ((env != nullptr) != f.bPluginPath || (env && f.pluginPath != env)) return false;
    }
    return !f.bRelative || f.workingFolder == WorkingFolder();
}

// `relative` tells whether the named library was found through a path relative to the working
// folder (or by dlopen's own search, after the working folder had nothing).
void* FindFunctionUncached(const char* library, const char* symbol, std::string* error, bool* relative);

} // namespace

void* KorPlugins::FindFunction(const char* library, const char* symbol, std::string* error) {
    if (!symbol || !*symbol) {
        Fail(error, "no function name given");
        return nullptr;
    }
    LoaderState& st = State();
    std::lock_guard<std::recursive_mutex> hold(st.lock);
    // A function once found stays (libraries are never unloaded). Searching all libraries loaded
    // so far finds it again first: later ones come after it. A named library is found again as
    // long as what its search went by is the same: the plug-in folders for a name without '/',
    // the working folder when a relative path led to it.
    const bool named = library && *library;
    std::string key = named ? library : "";
    key += '\0';
    key += symbol;
    auto hit = st.found.find(key);
    if (hit != st.found.end()) {
        if (!named || SameSearch(hit->second)) return hit->second.function;
        st.found.erase(hit);
    }
    bool relative = false;
    void* f = FindFunctionUncached(library, symbol, error, &relative);
    if (f) {
        LoaderState::Found entry;
        entry.function = f;
        if (named) {
            entry.bFolders = NativePath(library).find('/') == std::string::npos;
            const char* env = std::getenv("KORVANE_PLUGIN_PATH");
            entry.bPluginPath = env != nullptr;
            if (env) entry.pluginPath = env;
            entry.bRelative = relative;
            if (relative) entry.workingFolder = WorkingFolder();
        }
        st.found.emplace(std::move(key), std::move(entry));
    }
    return f;
}

namespace {

// FindFunction's search (the lock held).
void* FindFunctionUncached(const char* library, const char* symbol, std::string* error, bool* relative) {
    LoaderState& st = State();
    if (!library || !*library) {
        for (const auto* list : {&st.plugins, &st.functionLibraries})
            for (const Library& lib : *list) {
                dlerror();
                if (void* f = dlsym(lib.handle, symbol)) return f;
            }
        Fail(error, "no function " + Quoted(symbol) + " in the plug-ins loaded so far (" +
                        std::to_string(st.plugins.size() + st.functionLibraries.size()) + " loaded)");
        return nullptr;
    }
    const std::string native = NativePath(library);
    std::string firstReason;
    void* handle = nullptr;
    std::string opened;
    for (const std::string& candidate : Candidates(native)) {
        std::string why;
        std::string canonical = ExistingFile(candidate, &why);
        if (!canonical.empty()) {
            handle = OpenLibrary(canonical, &why);
            if (handle) {
                opened = canonical;
                *relative = candidate.empty() || candidate[0] != '/';
                break;
            }
            if (firstReason.empty()) firstReason = why;
        }
    }
    if (!handle && native.find('/') == std::string::npos && firstReason.empty()) {
        // Neither in the plug-in folders nor here: let dlopen search as it does.
        for (const std::string& name : {native, native + ".so"}) {
            dlerror();
            if (void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                handle = h;
                opened = name;
                *relative = true;   // the working folder had nothing when it was searched
                bool seen = st.pluginHandles.count(h) ||
                            std::any_of(st.functionLibraries.begin(), st.functionLibraries.end(),
                                        [&](const Library& l) { return l.handle == h; });
                if (!seen) st.functionLibraries.push_back({name, h});
                break;
            }
        }
    }
    if (!handle) {
        Fail(error, "cannot load library " + Quoted(library) + ": " +
                        (firstReason.empty() ? std::string("no such library in the plug-in folders or the library path")
                                             : firstReason));
        return nullptr;
    }
    dlerror();
    void* f = dlsym(handle, symbol);
    if (!f) Fail(error, "no function " + Quoted(symbol) + " in library " + Quoted(opened));
    return f;
}

} // namespace

std::vector<std::string> KorPlugins::Loaded() {
    std::lock_guard<std::recursive_mutex> hold(State().lock);
    std::vector<std::string> out;
    for (const Library& lib : State().plugins) out.push_back(lib.path);
    return out;
}

std::vector<std::string> KorPlugins::Folders() {
    std::vector<std::string> out;
    for (const std::string& folder : PathFolders())
        if (IsFolder(folder)) out.push_back(folder);
    std::string installed = InstalledFolder();
    if (!installed.empty() && IsFolder(installed)) out.push_back(installed);
    return out;
}

std::string KorPlugins::InstalledFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&KorPlugins::InstalledFolder), &info) || !info.dli_fname) return "";
    std::error_code ec;
    fs::path lib = fs::canonical(info.dli_fname, ec);
    if (ec) return "";
    return (lib.parent_path() / "korvane" / "plugins").string();
}

void KorPlugins::SetEntryError(const char* text) { State().entryError = text ? text : ""; }

} // namespace korvane
