// The "Python" task type: a method specification FILE.py:FUNCTION runs the function of the file
// with the item and the call's parameters as keyword arguments; its return value becomes the
// method's result. The interpreter is started once per process (or found running when the
// plug-in is loaded inside a Python process that imported the korvane package).
#include "PyCore.h"

#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/FileObject.h>
#include <korvane/KoList.h>
#include <korvane/Parameter.h>
#include <korvane/ParameterRegistry.h>
#include <korvane/korevent.h>
#include <korvane/kortask.h>
#include <korvane/korplugin.h>
#include <korvane/model.h>

#include <pybind11/embed.h>

#include <climits>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>


namespace korvane::python {

namespace {

constexpr const char* kSource = "python";
constexpr const char* kTypeName = "Python";

// ---------------------------------------------------------------- the interpreter

std::string Folder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where the korvane package lies when the interpreter is started here: beside the build tree's
// plug-in folder, or in the site-packages folder of the prefix the plug-in is installed in.
std::vector<std::string> PackageFolders() {
    std::vector<std::string> out;
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&PackageFolders), &info) || !info.dli_fname) return out;
    char resolved[4096];
    const std::string self = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    const std::string plugins = Folder(self);
    for (const std::string& candidate :
         {plugins + "/" KORVANE_PYTHON_FROM_PLUGINS_BUILD, plugins + "/" KORVANE_PYTHON_FROM_PLUGINS_INSTALLED})
        if (IsDirectory(candidate + "/korvane")) out.push_back(candidate);
    return out;
}

// Starts the interpreter when none runs, makes sure the package imports, and gives the
// interpreter lock back, so events can take it on whatever thread they run.
bool StartInterpreter(std::string& error) {
    if (Py_IsInitialized()) return true;
    // Extension modules look the interpreter's symbols up globally; the plug-in was opened
    // locally, so its interpreter library is made global first.
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&Py_InitializeEx), &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD);
    py::initialize_interpreter(false);
    bool ok = true;
    try {
        py::list path = py::module_::import("sys").attr("path");
        for (const std::string& folder : PackageFolders())
            if (!path.contains(folder)) path.append(folder);
        py::module_::import("korvane._korvane");
        py::module_::import("korvane._methods");
    } catch (py::error_already_set& e) {
        error = std::string("korvane_python: the korvane Python package cannot be imported: ") + e.what();
        ok = false;
    }
    PyEval_SaveThread();
    return ok;
}

// The interpreter is started once per process, by the first Python task made (normally on the
// thread that dispatches the call), so a host that loads the plug-in but runs no Python method
// never starts it. An empty text when it runs, else why it could not be started.
const std::string& Interpreter() {
    static std::once_flag once;
    static std::string error;
    std::call_once(once, [] { StartInterpreter(error); });
    return error;
}

// ---------------------------------------------------------------- the task and its event

class PythonTask : public KorTask {
public:
    short Load(const char* path, short) override {
        spec = path ? path : "";
        return 1;
    }
    short vInitialize() override;
    // Runs the method on the item; 2 when it returned, 1 with the reason in `error`.
    short Run(KoItem* item, std::string& error);
    const std::string& Spec() const { return spec; }

private:
    std::string FileOf(const std::string& stored) const;
    std::string RawSpecification() const;
    py::dict Parameters(KoItem* item) const;

    std::string spec;
};

class PythonEvent : public KorEvent {
public:
    short vExecute() override {
        auto* task = dynamic_cast<PythonTask*>(ptskThis);
        if (!task || !pitTied2) {
            SetErrorMessage("the Python method has no task or no item to run on");
            return Fail(-1);
        }
        std::string error;
        if (task->Run(pitTied2, error) == kEventFinished) return Finish(1);
        SetErrorMessage(error.c_str());
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, error.c_str());
        return Fail(1);
    }
    void WhoAmI(KoString* out) override {
        if (out) *out = "PythonEvent";
    }
    void GetDescription(char* out) override {
        if (!out) return;
        auto* task = dynamic_cast<PythonTask*>(ptskThis);
        const std::string text = task ? "Python " + task->Spec() : std::string("Python");
        std::memcpy(out, text.c_str(), text.size() + 1);
    }
};

short PythonTask::vInitialize() {
    Ref<PythonEvent> event(new PythonEvent);
    if (!event) return 0;
    QueueEvent(event.get(), 1);
    return 1;
}

// The specification as the model holds it, before the model made its relative path absolute.
std::string PythonTask::RawSpecification() const {
    Model* model = pmdlThe;
    KoItem* cls = model ? model->GetMetaItem(const_cast<char*>(szClassName)) : nullptr;
    KoValue* method = cls ? Model::MITGetMethod(cls, szMethodName) : nullptr;
    if (!method) return spec.empty() ? szMethodSpecifier : spec;
    std::string raw;
    Model::METHGetSpecification(method, raw);
    return raw;
}

// A script path made absolute: an absolute path stays; a relative one (".\methods\x.py" or
// "methods\x.py") is taken from the model's root data path, or, without one, from the model
// file's folder, or else from the working folder.
std::string PythonTask::FileOf(const std::string& stored) const {
    std::string path = NativePath(stored);
    char resolved[PATH_MAX];
    if (!path.empty() && path[0] == '/') return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
    std::string base;
    if (pmdlThe && !pmdlThe->_get_strRootDataPath().IsEmpty()) {
        base = NativePath(pmdlThe->_get_strRootDataPath().GetBuffer());
    } else if (pmdlThe && !pmdlThe->_get_strModelFilePath().IsEmpty()) {
        base = Folder(NativePath(pmdlThe->_get_strModelFilePath().GetBuffer()));
    }
    if (base.empty()) {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) base = cwd;
    }
    path = base.empty() ? path : base + "/" + path;
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The call's parameters, named as the dispatch bound them on the item: by the method's formal
// names, past their end by the names of the values passed.
py::dict PythonTask::Parameters(KoItem* item) const {
    py::dict out;
    KoValue* handle = item->GetVariable("ParameterList");
    KoList* actual = handle ? ParameterRegistry::Find(handle->GetAsLong()) : nullptr;
    if (!actual) return out;
    KoList* formal = plstDefinitionParameters;
    for (long i = 0; i < actual->Length(); ++i) {
        auto* passed = static_cast<Parameter*>(actual->RetrieveIDX(i));
        auto* declared = formal && i < formal->Length() ? static_cast<Parameter*>(formal->RetrieveIDX(i)) : nullptr;
        std::string name = declared ? declared->_get_szName() : "";
        if (name.empty() && passed && passed->_get_pvalLiteral()) name = passed->_get_pvalLiteral()->_get_szName();
        if (name.empty()) continue;
        out[py::str(name)] = ToPython(item->GetVariable(name.c_str()));
    }
    return out;
}

short PythonTask::Run(KoItem* item, std::string& error) {
    const std::string who = std::string("Python method ") + szClassName + "::" + szMethodName + " on " +
                            item->_get_szName() + ": ";
    const std::string raw = RawSpecification();
    const std::size_t colon = raw.find_last_of(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == raw.size()) {
        error = who + "the specification \"" + raw + "\" is not FILE.py:FUNCTION";
        return kEventFailed;
    }
    if (!Interpreter().empty()) {
        error = who + Interpreter();
        return kEventFailed;
    }
    const std::string file = FileOf(raw.substr(0, colon));
    const std::string function = raw.substr(colon + 1);
    if (!FileObject::Exists(file.c_str())) {
        error = who + file + ": no such script file (specification \"" + raw + "\")";
        return kEventFailed;
    }

    py::gil_scoped_acquire gil;
    auto call = std::make_shared<CallState>();
    call->task = this;
    struct EndCall {
        std::shared_ptr<CallState> call;
        ~EndCall() { call->live = false; }
    } end{call};
    try {
        py::module_ methods = py::module_::import("korvane._methods");
        py::object fn = methods.attr("function")(file, function);
        py::dict kwargs = Parameters(item);
        if (kwargs.contains("item"))
            throw std::runtime_error("a parameter named item would hide the item; rename the parameter");
        kwargs["item"] = py::cast(ItemRef(item, call));
        py::object result = fn(**kwargs);
        if (!result.is_none()) {
            Ref<KoValue> value(new KoValue("Result"));
            if (!value) throw std::bad_alloc();
            FromPython(result, *value, "the return value of " + file + ":" + function);
            item->AddVariable("Result", value.get());
        }
        return kEventFinished;
    } catch (py::error_already_set& e) {
        std::string text;
        try {
            text = py::module_::import("korvane._methods").attr("describe")(e.value(), e.trace() ? e.trace() : py::none())
                       .cast<std::string>();
        } catch (py::error_already_set& again) {
            text = e.what();
        }
        error = who + text;
    } catch (const Exception& e) {
        error = who + e.what();
    } catch (const std::exception& e) {
        error = who + e.what();
    }
    return kEventFailed;
}

KorTask* MakePythonTask() {
    Interpreter();
    return new PythonTask;
}

short RegisterPython() {
    if (!KorTask::RegisterMakerFunction(kTypeName, &MakePythonTask)) {
        KorPlugins::SetEntryError("the task type Python is registered already");
        return 0;
    }
    return 1;
}

} // namespace

} // namespace korvane::python

using korvane::python::RegisterPython;
KORVANE_PLUGIN(RegisterPython)
