// The Python classes korvane.Model and korvane.Case: loading, saving, items and queries.
#include "PyBindings.h"

#include <korvane/CSLResource.h>
#include <korvane/Exception.h>
#include <korvane/FileObject.h>
#include <korvane/Moniker.h>
#include <korvane/NamePattern.h>
#include <korvane/ResourceManager.h>
#include <korvane/XMLres.h>

#include <pybind11/stl.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace korvane::python {

namespace {

enum class CaseFormat { Text, Xml, XmlGz, Stream };

bool EndsWith(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

CaseFormat FormatOf(const std::string& path) {
    if (EndsWith(path, ".csl") || EndsWith(path, ".txt")) return CaseFormat::Text;
    if (EndsWith(path, ".xml.gz")) return CaseFormat::XmlGz;
    if (EndsWith(path, ".xml")) return CaseFormat::Xml;
    if (EndsWith(path, ".kcase")) return CaseFormat::Stream;
    PyErr_SetString(PyExc_ValueError,
                    (path + ": unknown case file format; the name must end in .csl, .txt, .xml, .xml.gz or .kcase").c_str());
    throw py::error_already_set();
}

// A file that must exist and be a regular file: FileNotFoundError or IsADirectoryError otherwise.
void RequireFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        const int err = errno;
        PyErr_SetObject(err == ENOENT ? PyExc_FileNotFoundError : PyExc_OSError,
                        py::make_tuple(err, std::strerror(err), path).ptr());
        throw py::error_already_set();
    }
    if (S_ISDIR(st.st_mode)) {
        PyErr_SetObject(PyExc_IsADirectoryError, py::make_tuple(EISDIR, std::strerror(EISDIR), path).ptr());
        throw py::error_already_set();
    }
}

std::string Stem(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    for (const char* ext : {".xml.gz", ".csl", ".txt", ".xml", ".kcase", ".mdl"})
        if (EndsWith(name, ext)) return name.substr(0, name.size() - std::strlen(ext));
    return name;
}

std::string Located(const std::string& file, int line, const std::string& text) {
    return file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + text;
}

ModelRef LoadModel(const std::string& path) {
    RequireFile(path);
    Ref<Model> model(new Model);
    if (!model) throw std::bad_alloc();
    std::string diagnostics;
    try {
        WithDiagnostics(diagnostics, [&] { model->LoadModel(path.c_str()); });
    } catch (const Exception& e) {
        RaiseError(e._get_nException(),
                   Located(path, e._get_nLine(), (e.HasToken() ? "\"" + e._get_strToken() + "\": " : "") + e._get_strText()));
    }
    const std::string failure = ResourceManager::_get_grmThe()._get_strError(nullptr);
    if (!failure.empty()) RaiseError(101, failure);
    model->_set_strModelFilePath(path.c_str());
    return ModelRef{model};
}

Ref<Case> NewCase(Model* model) {
    Ref<Case> c(Case::MakerFunction());
    if (!c) throw std::bad_alloc();
    if (model) c->_set_pmdlThis(model);
    return c;
}

CaseRef LoadCase(const std::string& path, const ModelRef* model) {
    const CaseFormat format = FormatOf(path);
    RequireFile(path);
    Ref<Case> c = NewCase(model ? model->model.get() : nullptr);
    c->_set_szName(Stem(path));
    std::string diagnostics;
    try {
        switch (format) {
        case CaseFormat::Text: {
            Ref<CSLResource> res(new CSLResource);
            res->_set_pcaseThe(c.get());
            DataResource* read = nullptr;
            WithDiagnostics(diagnostics, [&] {
                read = ResourceManager::_get_grmThe().ReadResource(("[flattext] " + path).c_str(), 0, res.get());
            });
            if (!read) {
                if (!res->_get_strError().IsEmpty())
                    RaiseError(res->_get_nErrorCode(), Located(path, res->_get_nErrorLine(), res->_get_strError().GetBuffer()));
                RaiseError(101, ResourceManager::_get_grmThe()._get_strError(nullptr));
            }
            break;
        }
        case CaseFormat::Xml:
        case CaseFormat::XmlGz: {
            Ref<XMLResource> res(new XMLResource(c.get()));
            short ok = 0;
            WithDiagnostics(diagnostics, [&] {
                ok = res->BuildCaseFromFile(path.c_str(), format == CaseFormat::XmlGz ? 1 : 0, nullptr, nullptr);
            });
            if (!ok) RaiseError(res->_get_nErrorCode(), res->_get_strError().GetBuffer());
            break;
        }
        case CaseFormat::Stream: {
            std::ifstream in(path, std::ios::binary);
            short ok = 0;
            WithDiagnostics(diagnostics, [&] { ok = c->StreamIn(in); });
            if (!ok) RaiseError(402, path + ": not a case byte stream");
            break;
        }
        }
    } catch (const Exception& e) {
        RaiseError(e._get_nException(), Located(path, e._get_nLine(), e._get_strText().empty() ? e.what() : e._get_strText()));
    }
    return CaseRef{c, nullptr};
}

void SaveCase(const CaseRef& ref, const std::string& path) {
    const CaseFormat format = FormatOf(path);
    Case& c = ref.Get();
    std::string diagnostics;
    short ok = 0;
    std::string reason;
    WithDiagnostics(diagnostics, [&] {
        switch (format) {
        case CaseFormat::Text: {
            Ref<CSLResource> res(new CSLResource);
            res->_set_pcaseThe(&c);
            ok = ResourceManager::_get_grmThe().WriteResource(("[flattext] " + path).c_str(), res.get());
            if (!ok) reason = ResourceManager::_get_grmThe()._get_strError(nullptr);
            break;
        }
        case CaseFormat::Xml:
        case CaseFormat::XmlGz: {
            Ref<XMLResource> res(new XMLResource(&c));
            ok = res->SaveCaseToFile(path.c_str(), format == CaseFormat::XmlGz ? 1 : 0);
            break;
        }
        case CaseFormat::Stream: {
            std::ostringstream out(std::ios::binary);
            if (c.StreamOut(out)) {
                const std::string bytes = out.str();
                ok = FileObject::WriteBuffer(path.c_str(), bytes.data(), 0, static_cast<long>(bytes.size()));
            }
            break;
        }
        }
    });
    if (!ok) RaiseError(104, path + ": the case could not be written" + (reason.empty() ? "" : ": " + reason) +
                                 (diagnostics.empty() ? "" : "\n" + diagnostics));
}

ItemRef ItemByName(const CaseRef& ref, const std::string& name) {
    KoItem* it = ref.Get().FindByName(name.c_str());
    if (!it) RaiseKeyError(name + ": no such item in the case");
    return ItemRef(it, ref.call);
}

std::vector<ItemRef> Items(const CaseRef& ref, const std::string& pattern) {
    std::vector<ItemRef> out;
    std::vector<KoItem*> all;
    ref.Get().ForEach([](void* item, void* arg) { static_cast<std::vector<KoItem*>*>(arg)->push_back(static_cast<KoItem*>(item)); },
                      &all);
    for (KoItem* it : all)
        if (pattern == "*" || MatchesClassNamePattern(it->_get_szName(), pattern.c_str())) out.emplace_back(it, ref.call);
    return out;
}

struct QueryHits {
    std::vector<std::pair<std::string, Navigable*>> hits;
};

py::list Query(const CaseRef& ref, const std::string& text) {
    QueryMoniker query;
    QueryHits hits;
    try {
        query.Scan(text.c_str());
        query.Query(
            &ref.Get(),
            [](void* node, KorvaneMoniker* path, void* arg) {
                static_cast<QueryHits*>(arg)->hits.emplace_back(path->BuildMonikerString(), static_cast<Navigable*>(node));
            },
            &hits, 0);
    } catch (const Exception& e) {
        RaiseError(e._get_nException(), e._get_strText().empty() ? e.what() : e._get_strText());
    }
    py::list out;
    for (auto& [path, node] : hits.hits) {
        if (auto* item = dynamic_cast<KoItem*>(node)) {
            out.append(py::make_tuple(path, ItemRef(item, ref.call)));
        } else if (auto* value = dynamic_cast<KoValue*>(node)) {
            out.append(py::make_tuple(path, ToPython(value)));
        }
    }
    return out;
}

KoItem& ItemArgument(const CaseRef& ref, py::handle item) {
    if (py::isinstance<py::str>(item)) return ItemByName(ref, item.cast<std::string>()).Item();
    return *item.cast<ItemRef&>().item;
}

} // namespace

Case& CaseRef::Get() const {
    if (!c) RaiseError(320, "the case handle holds no case");
    return *c;
}

void DefineCases(py::module_& m) {
    py::class_<ModelRef>(m, "Model", "A class model: classes, their inheritance, attributes and methods.")
        .def(py::init([] {
            Ref<Model> model(new Model);
            if (!model) throw std::bad_alloc();
            return ModelRef{model};
        }))
        .def_static("load", &LoadModel, py::arg("path"),
                    "Loads a model text file and the map file named after it when there is one.")
        .def_property_readonly("file", [](ModelRef& r) { return std::string(r.model->_get_strModelFilePath().GetBuffer()); })
        .def_property(
            "root_data_path", [](ModelRef& r) { return std::string(r.model->_get_strRootDataPath().GetBuffer()); },
            [](ModelRef& r, const std::string& path) { r.model->_set_strRootDataPath(path.c_str()); },
            "The folder that relative paths of method specifications (\".\\\\...\") stand for.")
        .def("classes",
             [](ModelRef& r) {
                 std::string list;
                 r.model->GetClassList(list);
                 std::vector<std::string> out;
                 std::istringstream in(list);
                 for (std::string line; std::getline(in, line);) {
                     if (!line.empty() && line.back() == '\r') line.pop_back();
                     if (!line.empty() && line != "GeneralModelData") out.push_back(line);
                 }
                 return out;
             })
        .def(
            "has_method",
            [](ModelRef& r, const ItemRef& item, const std::string& method) {
                return r.model->QueryMethod(&item.Item(), method.c_str(), nullptr) != 0;
            },
            py::arg("item"), py::arg("method"))
        .def("new_case", [](ModelRef& r) { return CaseRef{NewCase(r.model.get()), nullptr}; })
        .def(
            "invoke",
            [](ModelRef& r, const ItemRef& item, const std::string& method, py::kwargs params) {
                return InvokeMethod(*r.model, item.Item(), method, params);
            },
            py::arg("item"), py::arg("method"));

    py::class_<CaseRef>(m, "Case", "A case: uniquely named items of the classes of a model.")
        .def(py::init([](const ModelRef* model) { return CaseRef{NewCase(model ? model->model.get() : nullptr), nullptr}; }),
             py::arg("model") = nullptr)
        .def_static("load", &LoadCase, py::arg("path"), py::arg("model") = nullptr,
                    "Loads a case file: case text (.csl, .txt), XML (.xml, .xml.gz) or byte stream (.kcase).")
        .def("save", &SaveCase, py::arg("path"), "Saves the case in the format its file name says.")
        .def_property(
            "name", [](const CaseRef& r) { return std::string(r.Get()._get_szName()); },
            [](const CaseRef& r, const std::string& name) { r.Get()._set_szName(name); })
        .def_property_readonly("model",
                               [](const CaseRef& r) -> py::object {
                                   Model* model = r.Get()._get_pmdlThis();
                                   return model ? py::cast(ModelRef{Ref<Model>(model)}) : py::none();
                               })
        .def("__getitem__", &ItemByName, py::arg("name"))
        .def("__contains__", [](const CaseRef& r, const std::string& name) { return r.Get().FindByName(name.c_str()) != nullptr; })
        .def("__len__", [](const CaseRef& r) { return r.Get().GetItemCount(); })
        .def("__iter__", [](const CaseRef& r) { return py::iter(py::cast(Items(r, "*"))); })
        .def("items", &Items, py::arg("pattern") = "*",
             "The items whose names match the pattern (\"?\" any one character, \"*\" the rest of the name).")
        .def(
            "add",
            [](const CaseRef& r, const std::string& name, const std::string& className) {
                if (name.empty()) PyErr_SetString(PyExc_ValueError, "an item needs a name"), throw py::error_already_set();
                KoItem* it = r.Get().AddItem(name.c_str(), className.c_str(), 1);
                if (!it) throw std::bad_alloc();
                return ItemRef(it, r.call);
            },
            py::arg("name"), py::arg("class_name"), "The item of that name, made with the class when it is new.")
        .def(
            "remove",
            [](const CaseRef& r, const std::string& name) {
                if (!r.Get().FindByName(name.c_str())) RaiseKeyError(name + ": no such item in the case");
                r.Get().Delete(name.c_str());
            },
            py::arg("name"))
        .def("query", &Query, py::arg("query"),
             "Runs a query (\"*:Flow\", \"P?:Ports.*\") and gives (path, value) pairs; items for item queries.")
        .def(
            "invoke",
            [](const CaseRef& r, py::object item, const std::string& method, py::kwargs params) {
                Model* model = r.Get()._get_pmdlThis();
                if (!model) RaiseError(306, "the case has no model");
                return InvokeMethod(*model, ItemArgument(r, item), method, params);
            },
            py::arg("item"), py::arg("method"), "Runs a method on an item (an Item or an item name).")
        .def("__repr__", [](const CaseRef& r) {
            return "<korvane.Case " + std::string(r.Get()._get_szName()) + " of " + std::to_string(r.Get().GetItemCount()) +
                   " items>";
        });
}

} // namespace korvane::python
