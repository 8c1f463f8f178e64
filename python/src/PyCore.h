// What the Python package and the "Python" task type share: the handle Python code holds on an
// item, the conversions between values and Python objects, and the library's error as a Python
// exception. Compiled into both the extension module and the task-type plug-in; the Python
// classes themselves are registered once, by the extension module (the plug-in imports it).
#pragma once

#include <korvane/Case.h>
#include <korvane/Createable.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/model.h>

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

namespace korvane {
class KorTask;
}

namespace korvane::python {

namespace py = pybind11;

// One running Python method: the task whose scoped access its item handles use. `live` goes
// false when the method returns, so a handle kept past the call no longer reaches the task.
struct CallState {
    KorTask* task = nullptr;
    bool live = true;
};

// An item as Python code sees it. Without a call state reads and writes follow the item's own
// variables (a host); with one they go through the running task's scopes of the case.
struct ItemRef {
    Ref<KoItem> item;
    Ref<Case> holder;                   // the item's case, kept alive with the handle
    std::shared_ptr<CallState> call;    // null for a host

    ItemRef() = default;
    ItemRef(KoItem* it, std::shared_ptr<CallState> state);
    KoItem& Item() const;
    // The running task, or null for a host handle; raises when the call has ended.
    KorTask* Task() const;
    Case* CaseOf() const { return item ? item->_get_pcaseThe() : nullptr; }
};

// Errors. The Python class korvane.Error carries `number` and `text`; these raise it (or the
// standard exceptions named) as a pending Python error and throw py::error_already_set.
[[noreturn]] void RaiseError(int number, const std::string& text);
[[noreturn]] void RaiseKeyError(const std::string& text);
[[noreturn]] void RaiseTypeError(const std::string& text);
// The Python class korvane.Error (defined by the extension module).
py::object ErrorClass();

// ---- values
// A value as a Python object: None for undefined, int, float or str for scalars, a list for a
// collection of unnamed entries, a dict (name -> entry) when any entry is named (an unnamed one
// then appears under its position; of several entries of one name the first is kept).
py::object ToPython(const KoValue* value);
// Builds `out` (a fresh value) from a Python object: None, bool (a short 0 or 1), int (a long),
// float (a double), str, list or tuple (unnamed entries), dict with str keys (named entries),
// nested to any depth the library allows. Anything else raises TypeError naming the type and,
// when given, `what` (the path or the return value being converted).
void FromPython(py::handle object, KoValue& out, const std::string& what);
// Stores a fresh value into an existing one: numbers keep the target's numeric type where that
// loses nothing, units and purpose stay. A text into a number or a number into a text raises
// TypeError (an undefined target takes anything).
void Assign(KoValue& target, const KoValue& fresh, const std::string& path);

// ---- paths
// Checks a path text; raises korvane.Error 310 with the scanner's reason when it does not scan.
void CheckPath(const std::string& path);
// The value a path leads to from the item (through the task's scopes when the handle has a
// running call), made when `create` is set; null when it leads nowhere.
KoValue* Resolve(const ItemRef& ref, const std::string& path, bool create);
// Quotes an item name for a path when it needs quotes.
std::string QuoteName(const std::string& name);

// ---- running methods
// Runs a method through the model's dispatch with the parameters given as Python keywords, with
// the interpreter lock released while it runs. Returns the method's result as a Python object;
// raises korvane.Error carrying the failure's number and the texts the library reported.
py::object InvokeMethod(Model& model, KoItem& item, const std::string& method, const py::dict& params);

} // namespace korvane::python
