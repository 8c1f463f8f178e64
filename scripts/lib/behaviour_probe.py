"""The Python package's answers, printed for scripts/compare-behaviour.

    behaviour_probe.py --list        the sections, one a line
    behaviour_probe.py SECTION       runs one section and prints what the package answered

Run from the source folder with the build's package on PYTHONPATH; files are written under
$BEHAVIOUR_SCRATCH (a folder of their own per section), the host test plug-in is
$BEHAVIOUR_TEST_PLUGIN. Everything printed must be the same from run to run: no addresses, no
times, no thread ids, dicts in their own (insertion) order. Exceptions are printed as their type
and message (korvane.Error with its number and text); warnings the package raises are printed
where they were raised.
"""

import os
import sys
import warnings

import korvane

SCRATCH = os.environ.get("BEHAVIOUR_SCRATCH", "")
TEST_PLUGIN = os.environ.get("BEHAVIOUR_TEST_PLUGIN", "")

PLANT_MDL = "examples/plant.mdl"
PLANT_CSL = "examples/plant.csl"
PUMPS_MDL = "tests/python/data/pumps.mdl"
PUMPS_XML = "tests/python/data/pumps.xml"
HOST = "tests/data/host"


# ---------------------------------------------------------------- printing

def show(value):
    """A value as text: repr for what the package gives back, names for items and cases."""
    if isinstance(value, korvane.Item):
        return "<Item %s (%s)>" % (value.name, value.class_name)
    if isinstance(value, korvane.Case):
        return "<Case %s of %d items>" % (value.name, len(value))
    if isinstance(value, korvane.Model):
        return "<Model %s>" % value.file
    if isinstance(value, korvane.Task):
        return "<Task>"
    if isinstance(value, tuple):
        return "(" + ", ".join(show(v) for v in value) + ("," if len(value) == 1 else "") + ")"
    if isinstance(value, list):
        return "[" + ", ".join(show(v) for v in value) + "]"
    if isinstance(value, dict):
        return "{" + ", ".join("%r: %s" % (k, show(v)) for k, v in value.items()) + "}"
    return repr(value)


def failure(e):
    if isinstance(e, korvane.Error):
        return "raises korvane.Error number=%r text=%r str=%r" % (e.number, e.text, str(e))
    if isinstance(e, OSError):
        return "raises %s errno=%r strerror=%r filename=%r" % (type(e).__name__, e.errno, e.strerror, e.filename)
    return "raises %s: %s" % (type(e).__name__, e)


def attempt(label, fn, *args, **kwargs):
    """Calls fn, prints what it gave or raised (and any warnings), and gives its result (None
    when it raised)."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            result = fn(*args, **kwargs)
        except Exception as e:  # every failure is an answer to record
            print("%s: %s" % (label, failure(e)))
            result = None
        else:
            print("%s: %s" % (label, show(result)))
    for w in caught:
        print("  warning %s: %s" % (w.category.__name__, w.message))
    return result


def dump_value(item, path, value, indent):
    units = attempt_quiet(item.units, path)
    bounds = attempt_quiet(item.bounds, path)
    extra = ""
    if units:
        extra += " units=%r" % units
    if bounds not in ((None, None), None):
        extra += " bounds=%s" % show(bounds)
    if isinstance(value, dict):
        print("%s%s: dict%s" % (indent, path, extra))
        for key, sub in value.items():
            dump_value(item, "%s[%d]" % (path, key) if isinstance(key, int) else "%s.%s" % (path, key), sub, indent)
    elif isinstance(value, list):
        print("%s%s: list of %d%s" % (indent, path, len(value), extra))
        for i, sub in enumerate(value):
            dump_value(item, "%s[%d]" % (path, i), sub, indent)
    else:
        print("%s%s = %r%s" % (indent, path, value, extra))


def attempt_quiet(fn, *args):
    """fn's result, or the failure as text."""
    try:
        return fn(*args)
    except Exception as e:
        return failure(e)


def dump_item(item, indent="  "):
    print("%sitem %s class %s" % (indent, item.name, item.class_name))
    for name in item.variables():
        try:
            value = item[name]
        except Exception as e:
            print("%s  %s: %s" % (indent, name, failure(e)))
            continue
        dump_value(item, name, value, indent + "  ")
    for what in ("inlets", "outlets"):
        related = getattr(item, what)
        if related:
            print("%s  %s: %s" % (indent, what, [i.name for i in related]))


def dump_case(case, indent=""):
    model = case.model
    print("%scase %r: %d items, model %s" % (indent, case.name, len(case), model.file if model else None))
    for item in case:
        dump_item(item, indent + "  ")


def scratch(name):
    return os.path.join(SCRATCH, name)


# ---------------------------------------------------------------- sections

def section_api():
    """What the package offers: its names, the classes' members and their documentation."""
    print("korvane.__all__ = %r" % (korvane.__all__,))
    print("korvane.__doc__:")
    print(korvane.__doc__)
    print("korvane._korvane.__doc__ = %r" % (korvane._korvane.__doc__,))
    for name in korvane.__all__:
        obj = getattr(korvane, name)
        kind = "class" if isinstance(obj, type) else type(obj).__name__
        print("== %s (%s, %s.%s)" % (name, kind, getattr(obj, "__module__", "?"), getattr(obj, "__qualname__", "?")))
        print("   doc: %r" % (obj.__doc__,))
        if isinstance(obj, type):
            print("   bases: %r" % ([b.__module__ + "." + b.__qualname__ for b in obj.__mro__[1:]],))
            for member in sorted(vars(obj)):
                if member.startswith("_") and member not in (
                        "__init__", "__getitem__", "__setitem__", "__delitem__", "__contains__", "__len__",
                        "__iter__", "__repr__", "__str__", "__eq__", "__hash__"):
                    continue
                # The documentation of a static method is its function's.
                kind = type(vars(obj)[member]).__name__
                print("   .%s (%s): %r" % (member, kind, getattr(getattr(obj, member), "__doc__", None)))
    print("korvane.Error is a subclass of Exception: %r" % issubclass(korvane.Error, Exception))
    e = korvane.Error(42, "a text")
    print("korvane.Error(42, 'a text'): args=%r number=%r text=%r str=%r" % (e.args, e.number, e.text, str(e)))


def section_model():
    """Models: the example, the test models, and every way a load fails."""
    for path in (PLANT_MDL, PUMPS_MDL, HOST + "/diamond.mdl", HOST + "/cycle.mdl", HOST + "/run.mdl",
                 "tests/data/model/reader_features.mdl", "tests/data/model/files.v1/pump.v2.mdl"):
        model = attempt("Model.load(%r)" % path, korvane.Model.load, path)
        if model:
            print("  file=%r root_data_path=%r" % (model.file, model.root_data_path))
            print("  classes=%r" % model.classes())
    for path in (HOST + "/blank.mdl", HOST + "/broken_map.mdl", HOST + "/missing_semicolon.mdl",
                 HOST + "/two_bases_without_extends.mdl", HOST + "/undeclared_base.mdl", "no/such/model.mdl",
                 "examples", PLANT_CSL):
        attempt("Model.load(%r)" % path, korvane.Model.load, path)
    empty = korvane.Model()
    print("Model(): file=%r root_data_path=%r classes=%r" % (empty.file, empty.root_data_path, empty.classes()))
    empty.root_data_path = "/some/folder"
    print("root_data_path set: %r" % empty.root_data_path)
    attempt("Model(): new_case()", empty.new_case)
    model = korvane.Model.load(PLANT_MDL)
    case = model.new_case()
    print("new_case(): %s model=%s" % (show(case), show(case.model)))
    case = korvane.Case.load(PLANT_CSL, model)
    for name, method in (("P-101", "Size"), ("P-101", "NPSH"), ("P-101", "Nothing"), ("D-100", "HoldUp"),
                         ("F1", "Flash"), ("F1", "Size")):
        attempt("has_method(%s, %s)" % (name, method), model.has_method, case[name], method)


CASE_FILES = (
    (PLANT_CSL, PLANT_MDL),
    ("examples/plant_b.csl", PLANT_MDL),
    ("examples/plant_c.csl", None),
    (PUMPS_XML, PUMPS_MDL),
    (HOST + "/small.csl", PLANT_MDL),
    (HOST + "/small.csl", None),
    (HOST + "/run.csl", HOST + "/run.mdl"),
    ("tests/data/persist/plant_case.txt", None),
    ("tests/data/persist/writer_example.txt", None),
    ("tests/data/persist/writer_example.xml", None),
    ("tests/data/persist/line_statements.txt", None),
)


def section_cases():
    """Every case fixture read, with and without its model, and what each item holds."""
    models = {}
    for path, model_path in CASE_FILES:
        model = None
        if model_path:
            model = models.get(model_path) or korvane.Model.load(model_path)
            models[model_path] = model
        case = attempt("Case.load(%r, %r)" % (path, model_path), korvane.Case.load, path, model)
        if case is not None:
            print("  repr: %r" % case)
            dump_case(case, "  ")
    for path in (HOST + "/garbage_after_items.csl", "no/such/case.csl", "examples", PLANT_MDL, "examples/plant.bd",
                 HOST + "/small_map.xml", HOST + "/mismatched.xml", "tests/data/templates/set_t.tpl"):
        attempt("Case.load(%r)" % path, korvane.Case.load, path)
    empty = korvane.Case()
    print("Case(): %s name=%r model=%r" % (show(empty), empty.name, empty.model))


def section_save():
    """A case saved in every format and read back; the errors of saving and loading."""
    model = korvane.Model.load(PUMPS_MDL)
    case = korvane.Case.load(PUMPS_XML, model)
    case["P1"]["Design"] = {"speed": 2900, "seals": ["a", "b"], "spare": None}
    case["F1"]["Comment"] = 'quoted "text" with\ttab'
    for name in ("copy.csl", "copy.txt", "copy.xml", "copy.xml.gz", "copy.kcase", "COPY.XML"):
        path = scratch(name)
        attempt("save(%r)" % name, case.save, path)
        back = attempt("Case.load(%r)" % name, korvane.Case.load, path, model)
        if back is not None:
            dump_case(back, "  ")
    plant = korvane.Case.load(PLANT_CSL, korvane.Model.load(PLANT_MDL))
    for name in ("plant.csl", "plant.xml", "plant.kcase"):
        attempt("plant save(%r)" % name, plant.save, scratch(name))
        back = attempt("plant load(%r)" % name, korvane.Case.load, scratch(name))
        if back is not None:
            print("  %d items: %r" % (len(back), [i.name for i in back]))
    attempt("save('copy.doc')", case.save, scratch("copy.doc"))
    attempt("save into a missing folder", case.save, scratch("no/such/folder.xml"))
    attempt("save('')", case.save, "")
    with open(scratch("broken.xml"), "w") as f:
        f.write("<Document><Flowsheet><Item Name='P1'>")
    attempt("load broken.xml", korvane.Case.load, scratch("broken.xml"), model)
    with open(scratch("bad.mdl"), "w") as f:
        f.write("Classes\nclass A\n{\n\tmethods:\n\t\tM type;\n};\n")
    attempt("Model.load bad.mdl", korvane.Model.load, scratch("bad.mdl"))
    with open(scratch("short.kcase"), "wb") as f:
        f.write(b"\x00\x01\x02")
    attempt("load short.kcase", korvane.Case.load, scratch("short.kcase"))
    with open(scratch("text.kcase"), "w") as f:
        f.write("Item \"A\" Class B { }\n")
    attempt("load text.kcase", korvane.Case.load, scratch("text.kcase"))


def section_values():
    """Reading and writing values by path: types, units, bounds, what raises and what stays."""
    model = korvane.Model.load(PUMPS_MDL)
    case = korvane.Case.load(PUMPS_XML, model)
    p = case["P1"]
    print("case %r, item %r, item.case %s" % (case, p, show(p.case)))
    for path in ("Flow", "Stages", "Service", "Feed", "Feed.P", "Curve", "Curve[2]", "P2:Flow", "NoSuch",
                 "Feed.Q", "a..b", "", "Curve[9]", "F1:T"):
        attempt("p[%r]" % path, lambda: p[path])
        attempt("  units(%r)" % path, p.units, path)
        attempt("  bounds(%r)" % path, p.bounds, path)
        attempt("  %r in p" % path, lambda: path in p)
    attempt("get('Nothing', 'fallback')", p.get, "Nothing", "fallback")
    attempt("get('Flow')", p.get, "Flow")
    attempt("variables()", p.variables)
    # (path, value, label): the label stands for values whose repr holds an address.
    writes = (
        ("Flow", 20, None), ("Flow", 21.5, None), ("Stages", 4, None), ("Stages", 2.5, None),
        ("Feed.T", 350.0, None), ("Service", "spare", None),
        ("Design", {"speed": 2900, "seals": ["a", "b"], "spare": None}, None), ("Flag", True, None),
        ("Empty", [], None), ("Nested", [[1, 2], {"k": "v"}], None), ("Undefined", None, None),
        ("New.Deep.Path", 1, None), ("Char", "x", None), ("Big", 2 ** 62, None),
        ("Flow", "fast", None), ("Service", 3, None), ("Flow", object(), "object()"), ("Flow", {1, 2}, None),
        ("Flow", b"bytes", None), ("Flow", 1j, None), ("Flow", [1, object()], "[1, object()]"),
        ("Flow", {1: "a"}, None), ("Flow", {"": 1}, None), ("Flow", 2 ** 80, None), ("a..b", 1, None),
        ("P2:Flow", 8.0, None), ("P9:Flow", 1.0, None),
    )
    for path, value, label in writes:
        def write(path=path, value=value):
            p[path] = value
            return p[path]
        attempt("p[%r] = %s" % (path, label or show(value)), write)
    attempt("set_units('Flow', 'kg/h')", p.set_units, "Flow", "kg/h")
    attempt("units('Flow')", p.units, "Flow")
    attempt("set_units('NoSuch', 'm')", p.set_units, "NoSuch", "m")

    def delete(path):
        del p[path]
        return path in p
    for path in ("Design", "Feed.T", "Curve[0]", "NoSuch"):
        attempt("del p[%r]" % path, delete, path)
    print("after the writes:")
    dump_item(p)
    dump_item(case["P2"])


def section_query():
    """Queries, item patterns, relations, adding and removing items."""
    model = korvane.Model.load(PUMPS_MDL)
    case = korvane.Case.load(PUMPS_XML, model)
    for q in ("P?:Flow", "P1:Feed.*", "*:*", "*", "F*", "P1", "Nothing:*", "P1:[*]", "a..b", "*:Curve[*]"):
        attempt("query(%r)" % q, case.query, q)
    for pattern in ("*", "F*", "P?", "?1", "X*", ""):
        attempt("items(%r)" % pattern, lambda: [i.name for i in case.items(pattern)])
    attempt("iteration", lambda: [i.name for i in case])
    attempt("len", len, case)
    for name in ("P1", "P9", ""):
        attempt("%r in case" % name, lambda: name in case)
        attempt("case[%r]" % name, lambda: case[name])
    p = case["P1"]
    for relation in ("Outlets", "Inlets", "Reference_Out", "Contains", "Reports", "NoSuchRelation"):
        attempt("related(%r)" % relation, lambda: [i.name for i in p.related(relation)])
    attempt("inlets", lambda: [i.name for i in p.inlets])
    attempt("outlets", lambda: [i.name for i in p.outlets])
    attempt("F1 outlets == [P1]", lambda: case["F1"].outlets == [p])
    attempt("p == 'P1'", lambda: p == "P1")
    attempt("distinct items", lambda: len({p, case["P1"], case["P2"]}))
    attempt("add('P3', 'Pump')", case.add, "P3", "Pump")
    attempt("add('P3', 'Stream') again", case.add, "P3", "Stream")
    attempt("add('', 'Pump')", case.add, "", "Pump")
    attempt("add('X1', 'NoClass')", case.add, "X1", "NoClass")
    dump_item(case["P3"])
    attempt("remove('P3')", case.remove, "P3")
    attempt("remove('P3') again", case.remove, "P3")
    attempt("names now", lambda: [i.name for i in case])
    case.name = "renamed"
    attempt("renamed", lambda: (case.name, repr(case)))
    plant = korvane.Case.load(PLANT_CSL, korvane.Model.load(PLANT_MDL))
    for q in ("P-101:Duty.*", "*:Driver.Power", "*:Flow", "E-1??:*", "Plant:*"):
        attempt("plant query(%r)" % q, plant.query, q)
    attempt("plant items('P-*')", lambda: [i.name for i in plant.items("P-*")])
    attempt("plant names", lambda: [(i.name, i.class_name) for i in plant])


def section_invoke():
    """Methods of the example plant: C++ and Python, with and without parameters, and failures."""
    attempt("plugins() before", lambda: [os.path.basename(p) for p in korvane.plugins()])
    attempt("load_plugins()", korvane.load_plugins)
    attempt("plugins()", korvane.plugins)
    attempt("load_plugins() again", korvane.load_plugins)
    attempt("plugins() again", korvane.plugins)
    model = korvane.Model.load(PLANT_MDL)
    case = korvane.Case.load(PLANT_CSL, model)
    pump = case["P-101"]
    calls = (
        ("P-101", "Size", {}),
        ("P-101", "Size", {"duty": 30.0, "head": 40.0}),
        ("P-102", "Size", {}),
        ("P-101", "NPSH", {"suctionPressure": 1.9, "vapourPressure": 1.1}),
        ("P-101", "NPSH", {"suctionPressure": 1.0, "vapourPressure": 1.1}),
        ("P-101", "NPSH", {}),
        ("P-101", "Curve", {"count": 3}),
        ("P-101", "Curve", {"count": 1}),
        ("P-101", "Curve", {}),
        ("Plant", "Totals", {}),
        ("D-100", "HoldUp", {"minutes": 600}),
        ("D-100", "HoldUp", {"minutes": 5}),
        ("D-100", "Volume", {"diameter": 1.2, "length": 3.0}),
        ("E-101", "Area", {"duty": 500.0, "u": 0.8, "lmtd": 20.0}),
        ("E-101", "Duty", {}),
        ("E-103", "Duty", {"boilUp": 2.0, "latentHeat": 300.0}),
        ("E-101", "Validate", {}),
        ("T-101", "Stages", {"refluxRatio": 1.5, "recovery": 0.99}),
        ("F1", "Flash", {"pressure": 1.0, "temperature": 300.0}),
        ("P-101", "NoSuchMethod", {}),
        ("P-101", "Power", {"flow": 10.0, "head": 20.0, "efficiency": 0.7}),
    )
    for name, method, params in calls:
        attempt("%s.invoke(%r, %s)" % (name, method, show(params)), case[name].invoke, method, **params)
    attempt("invoke with a bad parameter", pump.invoke, "Size", bad=object())
    attempt("model.invoke(P-101, Curve)", model.invoke, pump, "Curve", count=2)
    attempt("case.invoke('P-102', Curve)", case.invoke, "P-102", "Curve", count=2)
    attempt("case.invoke(item, Curve)", case.invoke, case["P-102"], "Curve", count=2)
    attempt("case.invoke('P-999', Curve)", case.invoke, "P-999", "Curve")
    bare = korvane.Case.load(PLANT_CSL)
    attempt("invoke without a model", bare["P-101"].invoke, "Size")
    attempt("case.invoke without a model", bare.invoke, "P-101", "Size")
    print("P-101 after the calls:")
    dump_item(pump)
    if "Plant" in case:
        print("Plant after the calls:")
        dump_item(case["Plant"])


def section_methods():
    """Methods written in Python (the tests' pumps model): dispatch, parameters, results, failures."""
    attempt("load_plugins()", korvane.load_plugins)
    model = korvane.Model.load(PUMPS_MDL)
    case = korvane.Case.load(PUMPS_XML, model)
    p = case["P1"]
    for method, params in (
        ("Size", {"duty": 10.0, "head": 20.0}), ("Order", {}), ("Nested", {}), ("WriteThenRead", {}),
        ("Where", {}), ("Look", {}), ("Echo", {"n": 3, "x": 1.5, "s": "text", "l": [1, 2], "d": {"a": 1}, "u": None}),
        ("Nothing", {}), ("Fails", {}), ("NestedFails", {}), ("NoFile", {}), ("NoFunction", {}), ("Syntax", {}),
        ("BadReturn", {}), ("BadWrite", {}), ("TextIntoNumber", {}), ("BadPath", {}), ("MissingValue", {}),
        ("WrongParameters", {"duty": 1.0}), ("NotASpec", {}), ("NoSuchMethod", {}), ("Edited", {}),
    ):
        attempt("P1.invoke(%r, %s)" % (method, show(params)), p.invoke, method, **params)
    attempt("case.invoke('P1', 'Order')", case.invoke, "P1", "Order")
    attempt("model.invoke(P1, 'Echo', a=1)", model.invoke, p, "Echo", a=1)
    print("P1 after the calls:")
    dump_item(p)
    dump_item(case["P2"])


def section_task():
    """Methods run by hand with korvane.Task: run, step, step mode, failures."""
    attempt("load_plugins()", korvane.load_plugins)
    model = korvane.Model.load(PUMPS_MDL)
    case = korvane.Case.load(PUMPS_XML, model)
    p = case["P1"]
    task = attempt("Task(P1, 'Order')", korvane.Task, p, "Order")
    if task is not None:
        attempt("  step_mode", lambda: task.step_mode)
        attempt("  pending", lambda: task.pending)
        attempt("  run()", task.run)
        attempt("  pending", lambda: task.pending)
        attempt("  error", lambda: task.error)
        attempt("  finish()", task.finish)
        attempt("  run() after finish", task.run)
        attempt("  pending after finish", lambda: task.pending)
    for method in ("Stepped", "Fails", "Size"):
        task = attempt("Task(P1, %r) in step mode" % method, korvane.Task, p, method)
        if task is None:
            continue
        task.step_mode = True
        attempt("  step_mode", lambda: task.step_mode)
        attempt("  pending", lambda: task.pending)
        for i in range(4):
            attempt("  step() %d" % (i + 1), task.step)
            attempt("  pending", lambda: task.pending)
        attempt("  error", lambda: task.error)
        attempt("  finish()", task.finish)
        attempt("  step() after finish", task.step)
    attempt("Task(P1, 'NoSuchMethod')", korvane.Task, p, "NoSuchMethod")
    attempt("Task of an item without a model", korvane.Task, korvane.Case.load(PUMPS_XML)["P1"], "Order")
    attempt("P1 Trace", lambda: p.get("Trace"))
    attempt("P1 Power", lambda: p.get("Power"))
    attempt("P1 has Thread", lambda: "Thread" in p)


def section_testplugin():
    """The host test plug-in loaded by name: its C functions run from Python, and plug-ins that
    do not load."""
    attempt("load_plugin(missing)", korvane.load_plugin, scratch("none.so"))
    attempt("load_plugin(a model file)", korvane.load_plugin, PUMPS_MDL)
    with open(scratch("fake.so"), "w") as f:
        f.write("not a library")
    attempt("load_plugin(fake.so)", korvane.load_plugin, scratch("fake.so"))
    attempt("load_plugin(test plug-in)", korvane.load_plugin, TEST_PLUGIN)
    attempt("load_plugin(test plug-in) again", korvane.load_plugin, TEST_PLUGIN)
    attempt("plugins()", korvane.plugins)
    model = korvane.Model.load(HOST + "/run.mdl")
    case = korvane.Case.load(HOST + "/run.csl", model)
    for name, method, params in (("P1", "Scale", {"factor": 3}), ("Feed", "Scale", {"factor": 1.5}),
                                 ("Feed", "Scale", {"factor": "x2"}), ("Feed", "Scale", {}), ("Feed", "Chain", {}),
                                 ("Feed", "Broken", {}), ("P1", "Size", {})):
        attempt("%s.invoke(%r, %s)" % (name, method, show(params)), case[name].invoke, method, **params)
    dump_case(case)
    task = korvane.Task(case["Feed"], "Chain")
    task.step_mode = True
    for i in range(3):
        attempt("Chain step() %d" % (i + 1), task.step)
    attempt("Chain finish()", task.finish)
    dump_case(case)


def section_trend():
    """Trends across cases given as a list or a dict, and their errors."""
    model = korvane.Model.load(PUMPS_MDL)
    cases = []
    for i, flow in enumerate((10.0, 20.0, 30.0)):
        c = korvane.Case.load(PUMPS_XML, model)
        c.name = "case%d" % (i + 1)
        c["P1"]["Flow"] = flow
        cases.append(c)
    del cases[1]["P1"]["Flow"]
    attempt("trend(list, 'P1:Flow')", korvane.trend, cases, "P1:Flow")
    attempt("trend(dict, 'P1:Flow')", korvane.trend, {"b": cases[2], "a": cases[0]}, "P1:Flow")
    attempt("trend(list, 'P1:Feed')", korvane.trend, cases, "P1:Feed")
    attempt("trend(list, 'P9:Flow')", korvane.trend, cases, "P9:Flow")
    attempt("trend(twice the same)", korvane.trend, [cases[0], cases[0]], "P1:Flow")
    attempt("trend(bad path)", korvane.trend, cases, "P1:a..b")
    attempt("trend([])", korvane.trend, [], "P1:Flow")
    attempt("trend(not cases)", korvane.trend, [1, 2], "P1:Flow")
    unnamed = [korvane.Case(model), korvane.Case(model)]
    for c in unnamed:
        c.add("P1", "Pump")["Flow"] = 1.0
    attempt("trend(unnamed)", korvane.trend, unnamed, "P1:Flow")
    plant = [korvane.Case.load(p) for p in ("examples/plant.csl", "examples/plant_b.csl", "examples/plant_c.csl")]
    for path in ("F1:Flow", "P-101:Duty.Flow", "P-101:Duty", "F1:Flow.Nothing"):
        attempt("plant trend(%r)" % path, korvane.trend, plant, path)


def section_guide():
    """The Python host of the guide and the README, as a user runs it."""
    korvane.load_plugins()
    model = korvane.Model.load("examples/plant.mdl")
    case = korvane.Case.load("examples/plant.csl", model)
    print(case["P-101"].invoke("NPSH", suctionPressure=1.9, vapourPressure=1.1))
    case = korvane.Case.load("examples/plant.csl", model)
    pump = case["P-101"]
    print(pump.invoke("Size"))
    print(pump["Driver.Power"], pump.units("Driver.Power"))
    print(pump.invoke("NPSH", suctionPressure=1.9, vapourPressure=1.1))
    high = korvane.Case.load("examples/plant.csl", model)
    high.name = "high"
    high["P-101"]["Duty.Flow"] = 36.0
    print(high["P-101"]["Duty.Flow"], high["P-101"].units("Duty.Flow"))
    high.save(scratch("plant-high.xml"))
    print(korvane.trend([case, high], "P-101:Duty.Flow"))
    back = korvane.Case.load(scratch("plant-high.xml"), model)
    print(back.name, back["P-101"]["Duty.Flow"])


SECTIONS = {name[len("section_"):]: fn for name, fn in globals().items() if name.startswith("section_")}


def main(argv):
    if argv[1:] == ["--list"]:
        for name in SECTIONS:
            print(name)
        return 0
    if len(argv) != 2 or argv[1] not in SECTIONS:
        print("usage: behaviour_probe.py --list | SECTION (one of: %s)" % ", ".join(SECTIONS), file=sys.stderr)
        return 2
    SECTIONS[argv[1]]()
    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
