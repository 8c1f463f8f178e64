// Running methods from Python: korvane's dispatch with keyword parameters, and korvane.Task for
// single-stepping one method.
#include "PyBindings.h"

#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/KoList.h>
#include <korvane/Parameter.h>
#include <korvane/kortask.h>

#include <vector>

namespace korvane::python {

namespace {

// Reported on every call of a model without a data map.
constexpr const char* kNoDataMap = "Warning: could not find model's internal datamap";

// The number a failed dispatch stands for: 2000 when a task ran and failed, 306 when no task
// could be made or loaded.
int FailureNumber(const std::string& texts) {
    if (texts.find("Error executing") != std::string::npos) return 2000;
    if (texts.find("Error: no") != std::string::npos || texts.find("Error loading") != std::string::npos ||
        texts.find("cannot get meta-item") != std::string::npos)
        return 306;
    return 2000;
}

// Parameters from keywords: each becomes a Parameter whose value is named like it.
Ref<CrList> Parameters(const py::dict& params, std::vector<Ref<Createable>>& keep) {
    Ref<CrList> list(new CrList);
    if (!list) throw std::bad_alloc();
    for (auto entry : params) {
        const std::string name = py::str(entry.first).cast<std::string>();
        Ref<KoValue> value(new KoValue(name.c_str()));
        if (!value) throw std::bad_alloc();
        FromPython(entry.second, *value, "parameter " + name);
        Ref<Parameter> p(new Parameter(name.c_str(), value.get()));
        if (!p) throw std::bad_alloc();
        list->Add(p.get());
        keep.emplace_back(value.get());
        keep.emplace_back(p.get());
    }
    return list;
}

void ShowWarnings(const std::vector<std::string>& warnings) {
    if (warnings.empty()) return;
    py::object warn = py::module_::import("warnings").attr("warn");
    for (const std::string& w : warnings) warn(w, py::module_::import("builtins").attr("RuntimeWarning"), 2);
}

// The class that runs the method for the item: the item's own class or its nearest ancestor
// that specifies it.
std::string SpecifyingClass(Model& model, KoItem& item, const std::string& method) {
    MethodSpecification record;
    if (model.GetMethodSpecification(item._get_szClassName(), method.c_str(), &record)) return item._get_szClassName();
    struct Search {
        Model* model;
        const std::string* method;
        std::string found;
    } search{&model, &method, ""};
    model.FirstAncestorThat(
        &item,
        [](void* meta, void* arg) -> int {
            auto* s = static_cast<Search*>(arg);
            auto* cls = static_cast<KoItem*>(meta);
            MethodSpecification r;
            if (!s->model->GetMethodSpecification(cls->_get_szName(), s->method->c_str(), &r)) return 0;
            s->found = cls->_get_szName();
            return 1;
        },
        &search, 1);
    return search.found;
}

// One method run by hand, for hosts that step it.
class TaskRun {
public:
    TaskRun(const ItemRef& item, const std::string& method) : item(item) {
        Case* c = item.CaseOf();
        model = c ? c->_get_pmdlThis() : nullptr;
        if (!model) RaiseError(306, std::string("item ") + item.Item()._get_szName() + " has no case with a model");
        const std::string cls = SpecifyingClass(*model, item.Item(), method);
        if (cls.empty())
            RaiseError(306, "Error: no method specification in model for " + std::string(item.Item()._get_szClassName()) +
                                "::" + method);
        MethodSpecification record;
        model->GetMethodSpecification(cls.c_str(), method.c_str(), &record);
        std::string diagnostics;
        try {
            WithDiagnostics(diagnostics, [&] { task = model->InstantiateTask(cls.c_str(), method.c_str()); });
        } catch (const Exception& e) {
            RaiseError(e._get_nException(), e._get_strText());
        }
        task->_set_pitTied2(&item.Item());
        task->_set_pevtTopParent(nullptr);
        task->_set_szMethodSpecifier(record.szMethodSpec);
        task->_set_pcaseThis(c);
        task->_set_pmdlThe(model);
        WithDiagnostics(diagnostics, [&] { task->Initialize(nullptr); });
    }
    ~TaskRun() {
        if (!task) return;
        // Letting the task go may end a parked worker, whose Python body then needs the lock.
        py::gil_scoped_release release;
        if (task->_get_bIsActive()) {
            std::string diagnostics;
            WithDiagnostics(diagnostics, [&] { task->Uninitialize(); });
            if (KoValue* result = task->_get_pvalReturn()) result->Release();
            task->_set_pvalReturn(nullptr);
        }
        task.reset();
    }
    TaskRun(const TaskRun&) = delete;
    TaskRun& operator=(const TaskRun&) = delete;

    void SetStepMode(bool on) { Active()._set_bInStepMode(on ? 1 : 0, 1); }
    bool StepMode() const { return task && task->IsInStepMode(); }
    short Step() { return Run([&] { return Active().Step(1); }); }
    short Execute() { return Run([&] { return Active().Execute(); }); }
    long Pending() const { return task ? task->GetQueueCount() : 0; }
    std::string Error() const { return task ? std::string(task->_get_strError(nullptr)) : std::string(); }

    // Ends the run and gives its result.
    py::object Finish() {
        KorTask& t = Active();
        std::string diagnostics;
        WithDiagnostics(diagnostics, [&] { t.Uninitialize(); });
        KoValue* result = t._get_pvalReturn();
        t._set_pvalReturn(nullptr);
        py::object out = ToPython(result);
        if (result) result->Release();
        return out;
    }

private:
    KorTask& Active() {
        if (!task || !task->_get_bIsActive()) RaiseError(2000, "the task has finished");
        return *task;
    }
    template <class F> short Run(F body) {
        Active();
        short status = 1;
        std::string diagnostics;
        {
            py::gil_scoped_release release;
            WithDiagnostics(diagnostics, [&] { status = body(); });
        }
        return status;
    }

    ItemRef item;
    Model* model = nullptr;
    Ref<KorTask> task;
};

} // namespace

void WithDiagnostics(std::string& collected, const std::function<void()>& body) {
    Exceptions& diagnostics = Exceptions::_get_gexeptnsThe();
    DiagnosticSink before = diagnostics.SetSink([&collected](const Diagnostic& d) {
        if (!collected.empty()) collected += "\n";
        collected += d.text ? d.text : "";
    });
    struct Restore {
        Exceptions& d;
        DiagnosticSink& s;
        ~Restore() { d.SetSink(std::move(s)); }
    } restore{diagnostics, before};
    body();
}

py::object InvokeMethod(Model& model, KoItem& item, const std::string& method, const py::dict& params) {
    std::vector<Ref<Createable>> keep;
    Ref<CrList> list = Parameters(params, keep);
    if (!model.QueryMethod(&item, method.c_str(), nullptr))
        RaiseError(306, std::string("Error: no method specification in model for ") + item._get_szClassName() + "::" +
                            method + " (item " + item._get_szName() + ")");
    Ref<KoItem> hold(&item);
    std::string texts;
    std::vector<std::string> warnings;
    short ok = 0;
    {
        py::gil_scoped_release release;
        Exceptions& diagnostics = Exceptions::_get_gexeptnsThe();
        DiagnosticSink before = diagnostics.SetSink([&](const Diagnostic& d) {
            const std::string text = d.text ? d.text : "";
            if (d.kind == DiagnosticKind::Warning) {
                warnings.push_back(text);
                return;
            }
            // Neither says why a call failed.
            if (text == "Exception in Model::InvokeMethod" || text.rfind(kNoDataMap, 0) == 0) return;
            if (!texts.empty()) texts += "\n";
            texts += text;
        });
        try {
            ok = model.InvokeMethod(&item, method.c_str(), nullptr, list->IsEmpty() ? nullptr : list.get());
        } catch (...) {
            diagnostics.SetSink(std::move(before));
            throw;
        }
        diagnostics.SetSink(std::move(before));
    }
    ShowWarnings(warnings);
    if (!ok) RaiseError(FailureNumber(texts), texts.empty() ? "the method " + method + " failed" : texts);
    return ToPython(model._get_pvalReturn());
}

void DefineInvoke(py::module_& m) {
    py::class_<TaskRun>(m, "Task",
                        "One method on one item, run by hand: step it event by event (step mode runs each event on "
                        "a worker thread) or run it, then finish() gives its result.")
        .def(py::init<const ItemRef&, const std::string&>(), py::arg("item"), py::arg("method"))
        .def_property("step_mode", &TaskRun::StepMode, &TaskRun::SetStepMode)
        .def("step", &TaskRun::Step, "Runs the next event; its status (2 finished, 1 failed, 5 paused, ...).")
        .def("run", &TaskRun::Execute, "Runs the queued events; the status of the run.")
        .def_property_readonly("pending", &TaskRun::Pending, "The number of events still queued.")
        .def_property_readonly("error", &TaskRun::Error, "The task's error text.")
        .def("finish", &TaskRun::Finish, "Ends the run and gives the method's result (None when it gave none).");
}

} // namespace korvane::python
