// The extension module korvane._korvane: the classes the package korvane re-exports.
#include "PyBindings.h"

#include <pybind11/eval.h>

namespace py = pybind11;

PYBIND11_MODULE(_korvane, m) {
    m.doc() = "Bindings of the korvane library; import the package korvane instead.";
    // The library's error: its number and text.
    py::dict scope;
    scope["__name__"] = "korvane";
    py::exec(R"(
class Error(Exception):
    """An error of the korvane library: `number` is the library's error number, `text` its text."""
    def __init__(self, number, text):
        super().__init__(number, text)
        self.number = number
        self.text = text
    def __str__(self):
        return "error %d: %s" % (self.number, self.text)
)",
             scope);
    m.attr("Error") = scope["Error"];

    korvane::python::DefineItems(m);
    korvane::python::DefineCases(m);
    korvane::python::DefineInvoke(m);
    korvane::python::DefinePlugins(m);
}
