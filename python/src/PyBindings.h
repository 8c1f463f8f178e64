// The extension module's own pieces: handles on models and cases, and the functions that
// register each group of Python classes.
#pragma once

#include "PyCore.h"

#include <string>

namespace korvane::python {

// A model as Python holds it.
struct ModelRef {
    Ref<Model> model;
};

// A case as Python holds it. With a call state (a case reached from a running method's item)
// the items it hands out read and write through that call's task.
struct CaseRef {
    Ref<Case> c;
    std::shared_ptr<CallState> call;

    Case& Get() const;
};

// The class groups: items and values; models, cases and files; methods and tasks; plug-ins
// and scenarios.
void DefineItems(py::module_& m);
void DefineCases(py::module_& m);
void DefineInvoke(py::module_& m);
void DefinePlugins(py::module_& m);

// Runs `body` with every diagnostic of the library collected instead of reaching the sink that
// was installed before; the texts, one per line, go to `collected`.
void WithDiagnostics(std::string& collected, const std::function<void()>& body);

} // namespace korvane::python
