// Plug-ins and trends across cases: korvane.load_plugin, load_plugins, plugins, trend.
#include "PyBindings.h"

#include <korvane/Scenario.h>

#include <pybind11/stl.h>

#include <korvane/korplugin.h>

namespace korvane::python {

namespace {


// Loads one plug-in and turns a failed load into error number 1 through RaiseError, with the
// loader's text or, when that text is empty, a fallback naming the path.
void LoadPlugin(const std::string& path) {
    std::string error;
    short ok = 0;
    {
        // A plug-in's entry point may start or use the interpreter.
        py::gil_scoped_release release;
        // The interpreter lock is released only around the load and is taken back when `release`
        // goes out of scope, before RaiseError runs.
        ok = KorPlugins::Load(path.c_str(), &error);
    }
    if (!ok) RaiseError(1, error.empty() ? path + ": the plug-in could not be loaded" : error);
}

// Loads the default plug-in folders in the same way as LoadPlugin, with its own fallback text when
// the loader gives none.
void LoadPlugins() {
    std::string error;
    short ok = 0;
    {
        py::gil_scoped_release release;
        ok = KorPlugins::LoadDefaults(&error);
    }
    if (!ok) RaiseError(1, error.empty() ? "the plug-in folders could not be loaded" : error);
}

// The trend of a path across cases: {case name: value}, in the cases' order, leaving out the
// cases where the path leads nowhere.
py::dict Trend(py::handle cases, const std::string& path) {
    CheckPath(path);
    Ref<Scenario> scenario(new Scenario);
    // The class-level operator new returns null instead of throwing when memory runs out, so this
    // check turns that null into std::bad_alloc.
    if (!scenario) throw std::bad_alloc();
    auto add = [&](const std::string& name, const CaseRef& ref) {
        // AddCase returning false is raised as a Python ValueError: the error is set first, and
        // error_already_set carries it out to pybind11.
        if (!scenario->AddCase(name.c_str(), &ref.Get()))
            PyErr_SetString(PyExc_ValueError, ("two cases of the trend have the name " + name).c_str()),
                throw py::error_already_set();
    };
    // With a dict, each key is passed through str(), so a key 3 names its case "3"; the dict's own
    // order is kept.
    if (py::isinstance<py::dict>(cases)) {
        for (auto entry : py::reinterpret_borrow<py::dict>(cases))
            add(py::str(entry.first).cast<std::string>(), entry.second.cast<const CaseRef&>());
    } else {
        long n = 0;
        for (py::handle entry : cases) {
            const CaseRef& ref = entry.cast<const CaseRef&>();
            std::string name = ref.Get()._get_szName();
            // n counts every entry, named or not, so an unnamed third entry becomes "case 3".
            if (name.empty()) name = "case " + std::to_string(n + 1);
            add(name, ref);
            ++n;
        }
    }
    Ref<KoValue> trend(scenario->Trend(path.c_str()));
    py::dict out;
    // A null trend gives an empty dict instead of an error.
    if (!trend) return out;
    for (long i = 0; i < trend->GetSubvalueCount(); ++i) {
        const KoValue* entry = trend->GetSubvalueByIndex(i);
        out[py::str(entry->_get_szName())] = ToPython(entry);
    }
    return out;
}

} // namespace

void DefinePlugins(py::module_& m) {
    m.def("load_plugin", &LoadPlugin, py::arg("path"),
          "Loads a plug-in library (its task types become available); loading one twice does nothing.");
    m.def("load_plugins", &LoadPlugins,
          "Loads the plug-ins of the folders in KORVANE_PLUGIN_PATH and of the installed plug-in folder.");
    m.def("plugins", &KorPlugins::Loaded, "The plug-in libraries loaded so far, in load order.");
    m.def("trend", &Trend, py::arg("cases"), py::arg("path"),
          "The value at the path in each case: {case name: value}. `cases` is a dict {name: Case} or a "
          "sequence of cases (named by their names).");
}

} // namespace korvane::python
