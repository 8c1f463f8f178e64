// Running methods from Python: korvane's dispatch with keyword parameters, and korvane.Task for
// single-stepping one method.
#include "PyBindings.h"

#include <korvane/DiagnosticCollector.h>
#include <korvane/DispatchRecord.h>
#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/KoList.h>
#include <korvane/Parameter.h>
#include <korvane/TaskRun.h>
#include <korvane/kortask.h>

#include <vector>

namespace korvane::python {

namespace {

// Reported on every call of a model without a data map.
constexpr const char* kNoDataMap = "Warning: could not find model's internal datamap";

// The number a failed call stands for, from the dispatch's record of the failures reported
// since `mark`: 306 when the last one is that no task could be made or loaded, else 2000 (a task
// ran and failed, or the call failed without saying why).
int FailureNumber(unsigned long mark) {
    const DispatchFailure* last = DispatchRecord::LastFailureSince(mark);
    return last && last->nNumber == 306 ? 306 : 2000;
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
class ManualRun {
public:
    ManualRun(const ItemRef& item, const std::string& method) : item(item) {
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
        Ref<KorTask> made;
        try {
            WithDiagnostics(diagnostics, [&] { made = model->InstantiateTask(cls.c_str(), method.c_str()); });
        } catch (const Exception& e) {
            RaiseError(e._get_nException(), e._get_strText());
        }
        run = std::make_unique<TaskRun>(made.get());
        run->Tie(&item.Item(), model, record.szMethodSpec);
        WithDiagnostics(diagnostics, [&] { run->Start(); });
    }
    ~ManualRun() {
        if (!run) return;
        // Letting the task go may end a parked worker, whose Python body then needs the lock.
        py::gil_scoped_release release;
        if (run->Task()._get_bIsActive()) {
            std::string diagnostics;
            WithDiagnostics(diagnostics, [&] { run->Finish(); });
        }
        run.reset();
    }
    ManualRun(const ManualRun&) = delete;
    ManualRun& operator=(const ManualRun&) = delete;

    void SetStepMode(bool on) { Active()._set_bInStepMode(on ? 1 : 0, 1); }
    bool StepMode() const { return run && run->Task().IsInStepMode(); }
    short Step() { return Run([&] { return Active().Step(1); }); }
    short Execute() { return Run([&] { return Active().Execute(); }); }
    long Pending() const { return run ? run->Task().GetQueueCount() : 0; }
    std::string Error() const { return run ? std::string(run->Task()._get_strError(nullptr)) : std::string(); }

    // Ends the run and gives its result.
    py::object Finish() {
        Active();
        std::string diagnostics;
        WithDiagnostics(diagnostics, [&] { run->Finish(); });
        Ref<KoValue> result = run->TakeResult();
        return ToPython(result.get());
    }

private:
    KorTask& Active() {
        if (!run || !run->Task()._get_bIsActive()) RaiseError(2000, "the task has finished");
        return run->Task();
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
    std::unique_ptr<TaskRun> run;
};

} // namespace

void WithDiagnostics(std::string& collected, const std::function<void()>& body) {
    DiagnosticCollector collector(
        [&collected](const Diagnostic& d) {
            if (!collected.empty()) collected += "\n";
            collected += d.text ? d.text : "";
        },
        DiagnosticCollector::Keep::Nothing);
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
    // A call from inside a running method is not top-level: only what it reports counts.
    const unsigned long mark = DispatchRecord::Mark();
    {
        py::gil_scoped_release release;
        DiagnosticCollector collector(
            [&](const Diagnostic& d) {
                const std::string text = d.text ? d.text : "";
                if (d.kind == DiagnosticKind::Warning) {
                    warnings.push_back(text);
                    return;
                }
                // Neither says why a call failed.
                if (text == "Exception in Model::InvokeMethod" || text.rfind(kNoDataMap, 0) == 0) return;
                if (!texts.empty()) texts += "\n";
                texts += text;
            },
            DiagnosticCollector::Keep::Nothing);
        ok = model.InvokeMethod(&item, method.c_str(), nullptr, list->IsEmpty() ? nullptr : list.get());
    }
    ShowWarnings(warnings);
    if (!ok) RaiseError(FailureNumber(mark), texts.empty() ? "the method " + method + " failed" : texts);
    return ToPython(model._get_pvalReturn());
}

void DefineInvoke(py::module_& m) {
    py::class_<ManualRun>(m, "Task",
                        "One method on one item, run by hand: step it event by event (step mode runs each event on "
                        "a worker thread) or run it, then finish() gives its result.")
        .def(py::init<const ItemRef&, const std::string&>(), py::arg("item"), py::arg("method"))
        .def_property("step_mode", &ManualRun::StepMode, &ManualRun::SetStepMode)
        .def("step", &ManualRun::Step, "Runs the next event; its status (2 finished, 1 failed, 5 paused, ...).")
        .def("run", &ManualRun::Execute, "Runs the queued events; the status of the run.")
        .def_property_readonly("pending", &ManualRun::Pending, "The number of events still queued.")
        .def_property_readonly("error", &ManualRun::Error, "The task's error text.")
        .def("finish", &ManualRun::Finish, "Ends the run and gives the method's result (None when it gave none).");
}

} // namespace korvane::python
