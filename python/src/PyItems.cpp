// The Python class korvane.Item: values by path, units, bounds, variables, related items.
#include "PyBindings.h"

#include <korvane/Navigable.h>
#include <korvane/kortask.h>

#include <pybind11/stl.h>

namespace korvane::python {

namespace {

// Gives "name (class)" for KeyError texts and for __repr__.
std::string Describe(const ItemRef& ref) {
    const KoItem& it = ref.Item();
    return std::string(it._get_szName()) + " (" + it._get_szClassName() + ")";
}

// Raises KeyError for a missing path, so indexing behaves like a dict, while get and __contains__
// use Resolve directly.
KoValue& Existing(const ItemRef& ref, const std::string& path) {
    KoValue* v = Resolve(ref, path, false);
    if (!v) RaiseKeyError(path + ": no such value in item " + Describe(ref));
    return *v;
}

py::object Read(const ItemRef& ref, const std::string& path) { return ToPython(&Existing(ref, path)); }

void Write(const ItemRef& ref, const std::string& path, py::handle object) {
    // The whole object is converted before anything in the item changes.
    Ref<KoValue> fresh(new KoValue);
    if (!fresh) throw std::bad_alloc();
    // Converting first means a bad object, such as a set or a too-large int, raises before any
    // variable is made.
    FromPython(object, *fresh, path);
    // Existence is checked before the creating lookup, because that lookup makes the value, after
    // which it could no longer be told apart from an older one.
    const bool existed = Resolve(ref, path, false) != nullptr;
    KoValue* target = Resolve(ref, path, true);
    if (!target) RaiseKeyError(path + ": cannot be made in item " + Describe(ref));
    // A value made for this write takes whatever it is given.
    if (!existed) target->SetUndefined();
    Assign(*target, *fresh, path);
}

void Remove(const ItemRef& ref, const std::string& path) {
    // A missing path raises KeyError before anything is deleted.
    KoValue& v = Existing(ref, path);
    if (KorTask* task = ref.Task()) {
        std::string full = path;
        KorvaneMoniker moniker;
        moniker.ScanPath(path);
        // Uses the same prefixing rule as Resolve, so the case deletes exactly the value that
        // reading the path would find.
        if (!moniker.ItemSpecified() && &ref.Item() != task->_get_pitTied2())
            full = QuoteName(ref.Item()._get_szName()) + ":" + path;
        task->_get_pcaseThis()->DeleteValue(task, full.c_str());
        return;
    }
    // On a host, an entry inside a collection is removed from its parent, and a top-level variable
    // is deleted from the item by name.
    if (KoValue* parent = v._get_pvalParent()) {
        parent->DeleteValue(&v);
    } else {
        ref.Item().DeleteVariable(v._get_szName());
    }
}

std::vector<ItemRef> Related(const ItemRef& ref, short code, const char* supplemental) {
    std::vector<ItemRef> out;
    KoItem& item = ref.Item();
    // Nodes that are not items are skipped. Each handle shares the caller's call state, so it
    // stops reaching the task when that call ends.
    for (Navigable* n = item.GetFirstRelatedNode(code, supplemental); n; n = item.GetNextRelatedNode())
        if (auto* other = dynamic_cast<KoItem*>(n)) out.emplace_back(other, ref.call);
    return out;
}

std::vector<ItemRef> RelatedByName(const ItemRef& ref, const std::string& relation) {
    const short code = Navigable::ConvertString2Relation(relation.c_str());
    // Contains and Reports are refused with KeyError. A code of 0 means the text is not a known
    // relation name, so it is looked up as a named relation.
    if (code == kRelContains || code == kRelReports)
        RaiseKeyError(relation + " does not lead to items; use variables() or the reports of the case");
    // Any other name is the name of a relation of type Relation_Out.
    if (code == 0) return Related(ref, kRelRelation, relation.c_str());
    return Related(ref, code, nullptr);
}

// An unset bound reads as None; a set one is converted like any value.
py::object Bound(const KoValue* bound) { return bound ? ToPython(bound) : py::object(py::none()); }

} // namespace

void DefineItems(py::module_& m) {
    py::class_<ItemRef>(m, "Item", "An item of a case: a named instance of a class, holding variables by path.")
        .def_property_readonly("name", [](const ItemRef& r) { return std::string(r.Item()._get_szName()); })
        .def_property_readonly("class_name", [](const ItemRef& r) { return std::string(r.Item()._get_szClassName()); })
        .def_property_readonly(
            "case",
            [](const ItemRef& r) -> py::object {
                Case* c = r.CaseOf();
                if (!c) return py::none();
                // The case handle shares the item's call state, so it also expires with the
                // running call.
                return py::cast(CaseRef{Ref<Case>(c), r.call});
            },
            "The case the item belongs to (None for an item outside any case).")
        .def("__getitem__", &Read, py::arg("path"),
             "The value at the path (\"Flow\", \"Feed.T\", \"Comp[2]\", \"P2:Flow\"); KeyError when there is none.")
        .def("__setitem__", &Write, py::arg("path"), py::arg("value"),
             "Writes a number, text, list or dict at the path, making the variable when it is missing.")
        .def("__delitem__", &Remove, py::arg("path"))
        .def("__contains__", [](const ItemRef& r, const std::string& path) { return Resolve(r, path, false) != nullptr; })
        .def(
            "get",
            [](const ItemRef& r, const std::string& path, py::object fallback) {
                KoValue* v = Resolve(r, path, false);
                // Gives the fallback, None unless one is passed, instead of raising for a missing
                // path.
                return v ? ToPython(v) : fallback;
            },
            py::arg("path"), py::arg("default") = py::none())
        .def(
            "units", [](const ItemRef& r, const std::string& path) { return std::string(Existing(r, path)._get_szUnits()); },
            py::arg("path"), "The units of the value at the path (\"\" when it has none).")
        .def(
            "set_units",
            [](const ItemRef& r, const std::string& path, const std::string& units) {
                // Units are set only on an existing value; a missing path raises KeyError rather
                // than making one.
                Existing(r, path).AssignUnits(units.c_str());
            },
            py::arg("path"), py::arg("units"))
        .def(
            "bounds",
            [](const ItemRef& r, const std::string& path) {
                KoValue& v = Existing(r, path);
                return py::make_tuple(Bound(v._get_pvalLowerBound()), Bound(v._get_pvalUpperBound()));
            },
            py::arg("path"), "The (lower, upper) bounds of the value at the path, each None when not set.")
        .def(
            "variables",
            [](const ItemRef& r) {
                std::vector<std::string> names;
                std::string name;
                KoItem& it = r.Item();
                // The same string is reused as the out-parameter; the loop stops when the first or
                // next call returns 0.
                for (short more = it.GetFirstVariableName(name); more; more = it.GetNextVariableName(name))
                    names.push_back(name);
                return names;
            },
            "The names of the item's variables, in the item's order.")
        .def_property_readonly("outlets", [](const ItemRef& r) { return Related(r, kRelOutlets, nullptr); })
        .def_property_readonly("inlets", [](const ItemRef& r) { return Related(r, kRelOutlets | kRelInbound, nullptr); })
        .def("related", &RelatedByName, py::arg("relation"),
             "The items related by a relation: \"Outlets\", \"Inlets\", \"Reference_Out\", ... or the name of a "
             "named relation.")
        .def(
            "invoke",
            [](const ItemRef& r, const std::string& method, py::kwargs params) {
                KoItem& it = r.Item();
                Case* c = r.CaseOf();
                Model* model = c ? c->_get_pmdlThis() : nullptr;
                // An item outside a case, or in a case without a model, raises 306 before the
                // keywords are converted.
                if (!model) RaiseError(306, std::string("item ") + Describe(r) + " has no case with a model");
                return InvokeMethod(*model, it, method, params);
            },
            py::arg("method"),
            "Runs a method of the model on the item with the keyword arguments as parameters; returns its result.")
        .def("__repr__", [](const ItemRef& r) { return "<korvane.Item " + Describe(r) + ">"; })
        .def("__eq__",
             [](const ItemRef& a, py::object b) {
                 // Two handles are equal when they hold the same item, whatever their call states.
                 // __hash__ hashes that same pointer, so equal handles hash alike.
                 return py::isinstance<ItemRef>(b) && a.item.get() == b.cast<const ItemRef&>().item.get();
             })
        .def("__hash__", [](const ItemRef& r) { return std::hash<const void*>()(r.item.get()); });
}

} // namespace korvane::python
