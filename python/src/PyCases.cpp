// The Python classes korvane.Model and korvane.Case: loading, saving, items and queries.
#include "PyBindings.h"

#include <korvane/CaseFiles.h>
#include <korvane/Exception.h>
#include <korvane/FileObject.h>
#include <korvane/Moniker.h>
#include <korvane/NamePattern.h>
#include <korvane/ResourceManager.h>

#include <pybind11/stl.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace korvane::python {

namespace {

// Compares the end of `s` with `tail` without regard to case, but only the characters of `s` are
// lowered, so `tail` must be given in lower case: "Plant.XML" ends in ".xml", while "plant.xml"
// does not end in ".XML".
bool EndsWith(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

// The library maps the file name to a format. An unknown name becomes a Python ValueError, thrown
// as error_already_set so pybind11 hands that exception to Python unchanged.
CaseFileFormat FormatOf(const std::string& path) {
    CaseFileFormat format;
    if (CaseFileFormatFromName(path.c_str(), &format)) return format;
    PyErr_SetString(PyExc_ValueError,
                    (path + ": unknown case file format; the name must end in .csl, .txt, .xml, .xml.gz or .kcase").c_str());
    throw py::error_already_set();
}

// A file that must exist and be a regular file: FileNotFoundError or IsADirectoryError otherwise.
void RequireFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // errno is saved before the tuple and message are built, since those calls may overwrite
        // it. The (errno, text, path) tuple fills in the errno, strerror and filename of the
        // Python exception.
        const int err = errno;
        PyErr_SetObject(err == ENOENT ? PyExc_FileNotFoundError : PyExc_OSError,
                        py::make_tuple(err, std::strerror(err), path).ptr());
        throw py::error_already_set();
    }
    // stat follows links, so a link to a folder also counts as a folder here.
    if (S_ISDIR(st.st_mode)) {
        PyErr_SetObject(PyExc_IsADirectoryError, py::make_tuple(EISDIR, std::strerror(EISDIR), path).ptr());
        throw py::error_already_set();
    }
}

std::string Stem(const std::string& path) {
    // With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    // ".xml.gz" comes first so that both parts go: "/d/Plant.XML.gz" gives "Plant".
    std::string name = path.substr(path.find_last_of('/') + 1);
    for (const char* ext : {".xml.gz", ".csl", ".txt", ".xml", ".kcase", ".mdl"})
        if (EndsWith(name, ext)) return name.substr(0, name.size() - std::strlen(ext));
    return name;
}

std::string Located(const std::string& file, int line, const std::string& text) {
    // A line of 0 or less leaves the number out: ("a.csl", 7, "x") gives "a.csl:7: x", and
    // ("a.csl", 0, "x") gives "a.csl: x".
    return file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + text;
}

ModelRef LoadModel(const std::string& path) {
    // The file is checked first, so a missing or folder path raises the OSError kind before any
    // model is made.
    RequireFile(path);
    Ref<Model> model(new Model);
    if (!model) throw std::bad_alloc();
    std::string diagnostics;
    try {
        // The library's diagnostics go to a local text that is not used afterwards. Errors arrive
        // as Exception, and are raised with their number, the file, the line and any token.
        WithDiagnostics(diagnostics, [&] { model->LoadModel(path.c_str()); });
    } catch (const Exception& e) {
        RaiseError(e._get_nException(),
                   Located(path, e._get_nLine(), (e.HasToken() ? "\"" + e._get_strToken() + "\": " : "") + e._get_strText()));
    }
    // A load can also fail without throwing. The resource manager's error text, when it is not
    // empty, is raised as error 101.
    const std::string failure = ResourceManager::_get_grmThe()._get_strError(nullptr);
    if (!failure.empty()) RaiseError(101, failure);
    // The path is stored only after a successful load. PythonTask::FileOf falls back on this
    // path's folder when a relative script path has no root data path to resolve against.
    model->_set_strModelFilePath(path.c_str());
    return ModelRef{model};
}

Ref<Case> NewCase(Model* model) {
    // A null maker result becomes MemoryError through std::bad_alloc. The model is optional, but a
    // case without one cannot run `invoke` (error 306).
    Ref<Case> c(Case::MakerFunction());
    if (!c) throw std::bad_alloc();
    if (model) c->_set_pmdlThis(model);
    return c;
}

// A failure of the library itself, raised as it was before the reading and writing moved into
// the library: the exception it threw (MemoryError, RuntimeError).
[[noreturn]] void RaiseLibraryFailure(const CaseFileError& e) {
    // The library's "out of memory" text becomes MemoryError. Any other library failure text
    // becomes RuntimeError.
    if (e.text == "out of memory") throw std::bad_alloc();
    throw std::runtime_error(e.text);
}

// A read's failure as korvane.Error, in the words of the reader of the format: the case text
// resource and the byte stream "FILE[:LINE]: ERROR TEXT", the XML reader "FILE: ERROR TEXT"
// (with its number, 0 when the document could not be read).
[[noreturn]] void RaiseReadError(const CaseFileError& e, CaseFileFormat format, const std::string& path) {
    // The cases are tried in order: library failure, then an unreadable file, then the reader's
    // own error. For an unreadable file, XML formats use number 0 and "PATH: cannot open the file:
    // ...", while the others use 101 and "cannot read 'PATH': ...". XML errors never carry a line.
    const bool xml = format == CaseFileFormat::Xml || format == CaseFileFormat::XmlGz;
    if (e.number == CaseFileError::kLibraryFailure) RaiseLibraryFailure(e);
    if (e.number == CaseFileError::kCannotRead) {
        if (xml) RaiseError(0, NativePath(path) + ": cannot open the file: " + e.text);
        RaiseError(101, "cannot read '" + NativePath(path) + "': " + e.text);
    }
    if (xml) RaiseError(e.number, path + ": " + e.readerText);
    RaiseError(e.number, Located(path, e.line, e.readerText));
}

CaseRef LoadCase(const std::string& path, const ModelRef* model) {
    // The format is checked before the file exists, so a bad extension gives ValueError even for a
    // missing file.
    const CaseFileFormat format = FormatOf(path);
    RequireFile(path);
    Ref<Case> c = NewCase(model ? model->model.get() : nullptr);
    // The case takes its name from the file's stem, for example "Plant" for "Plant.csl".
    c->_set_szName(Stem(path));
    std::string diagnostics;
    CaseFileError error;
    short ok = 0;
    // `ok` is set inside the lambda. The read's diagnostics are dropped, because the error text
    // comes from the CaseFileError instead.
    WithDiagnostics(diagnostics, [&] { ok = ReadCaseFile(path.c_str(), format, c.get(), &error); });
    if (!ok) RaiseReadError(error, format, path);
    // The loaded case carries no call state, so its items are not tied to a running method.
    return CaseRef{c, nullptr};
}

void SaveCase(const CaseRef& ref, const std::string& path) {
    const CaseFileFormat format = FormatOf(path);
    Case& c = ref.Get();
    std::string diagnostics;
    CaseFileError error;
    short ok = 0;
    // Unlike reading, writing keeps the diagnostics, because they hold the reason the write
    // failed.
    WithDiagnostics(diagnostics, [&] { ok = WriteCaseFile(&c, path.c_str(), format, &error); });
    if (ok) return;
    if (error.number == CaseFileError::kLibraryFailure) RaiseLibraryFailure(error);
    // The case text names the file it could not write once more, as it always has; what went
    // wrong is in the library's reports.
    const std::string reason = format == CaseFileFormat::Text ? "cannot write '" + NativePath(path) + "'" : "";
    // For the text format this gives, e.g., "out.csl: the case could not be written: cannot write
    // 'out.csl'", followed by the collected reports on new lines.
    RaiseError(104, path + ": the case could not be written" + (reason.empty() ? "" : ": " + reason) +
                        (diagnostics.empty() ? "" : "\n" + diagnostics));
}

ItemRef ItemByName(const CaseRef& ref, const std::string& name) {
    KoItem* it = ref.Get().FindByName(name.c_str());
    // A missing name raises KeyError, so `case["x"]` behaves like a dict lookup. The item shares
    // the case handle's call state.
    if (!it) RaiseKeyError(name + ": no such item in the case");
    return ItemRef(it, ref.call);
}

std::vector<ItemRef> Items(const CaseRef& ref, const std::string& pattern) {
    std::vector<ItemRef> out;
    std::vector<KoItem*> all;
    // The callback has no captures and receives the vector through its void pointer argument. All
    // items are gathered first and filtered afterwards.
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
        // The query text is parsed first, and each hit is stored with its path. A library
        // Exception is raised with its own text, or with what() when that text is empty.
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
    // Hits become Python objects only after the walk. Items become Item handles with the case's
    // call state, values are converted by ToPython, and any other kind of node is dropped.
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
    // A str is looked up by name, raising KeyError when absent. Any other object must be an Item,
    // or the cast fails.
    if (py::isinstance<py::str>(item)) return ItemByName(ref, item.cast<std::string>()).Item();
    return *item.cast<ItemRef&>().item;
}

} // namespace

Case& CaseRef::Get() const {
    // An empty handle raises error 320 instead of dereferencing null.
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
                 // GetClassList gives one name per line. A trailing "\r" is cut, and empty lines
                 // and GeneralModelData are skipped: "Pump\r\nGeneralModelData\r\n" gives
                 // ["Pump"].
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
                // Any nonzero answer from QueryMethod counts as true.
                return r.model->QueryMethod(&item.Item(), method.c_str(), nullptr) != 0;
            },
            py::arg("item"), py::arg("method"))
        .def("new_case", [](ModelRef& r) { return CaseRef{NewCase(r.model.get()), nullptr}; })
        .def(
            "invoke",
            [](ModelRef& r, const ItemRef& item, const std::string& method, py::kwargs params) {
                // The keyword arguments are passed on to the method as its parameters.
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
                                   // Each access wraps the case's model in a new ModelRef. A case
                                   // without a model gives None.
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
                // The comma expression sets ValueError and throws within one statement.
                if (name.empty()) PyErr_SetString(PyExc_ValueError, "an item needs a name"), throw py::error_already_set();
                // An existing name gives back the existing item. A new name makes the item with
                // the class.
                KoItem* it = r.Get().AddItem(name.c_str(), className.c_str(), 1);
                if (!it) throw std::bad_alloc();
                return ItemRef(it, r.call);
            },
            py::arg("name"), py::arg("class_name"), "The item of that name, made with the class when it is new.")
        .def(
            "remove",
            [](const CaseRef& r, const std::string& name) {
                // The check comes first so that an absent name raises KeyError before Delete is
                // called.
                if (!r.Get().FindByName(name.c_str())) RaiseKeyError(name + ": no such item in the case");
                r.Get().Delete(name.c_str());
            },
            py::arg("name"))
        .def("query", &Query, py::arg("query"),
             "Runs a query (\"*:Flow\", \"P?:Ports.*\") and gives (path, value) pairs; items for item queries.")
        .def(
            "invoke",
            [](const CaseRef& r, py::object item, const std::string& method, py::kwargs params) {
                // Methods are found through the case's model, so a case without a model raises
                // error 306.
                Model* model = r.Get()._get_pmdlThis();
                if (!model) RaiseError(306, "the case has no model");
                return InvokeMethod(*model, ItemArgument(r, item), method, params);
            },
            py::arg("item"), py::arg("method"), "Runs a method on an item (an Item or an item name).")
        .def("__repr__", [](const CaseRef& r) {
            // For example, "<korvane.Case Plant of 3 items>".
            return "<korvane.Case " + std::string(r.Get()._get_szName()) + " of " + std::to_string(r.Get().GetItemCount()) +
                   " items>";
        });
}

} // namespace korvane::python
