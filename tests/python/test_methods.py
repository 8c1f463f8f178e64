"""Methods written in Python, run from a Python host: dispatch along the ancestry, parameters,
results, nested calls, writes seen by the caller, failures and step mode."""

import os
import shutil
import tempfile
import threading
import time
import unittest

import korvane
import korvane._methods

DATA = os.environ.get("KORVANE_TEST_DATA", os.path.join(os.path.dirname(__file__), "data"))
PLUGIN = os.environ.get("KORVANE_PYTHON_PLUGIN")


def setUpModule():
    if not PLUGIN:
        raise unittest.SkipTest("KORVANE_PYTHON_PLUGIN names no plug-in")
    korvane.load_plugin(PLUGIN)
    korvane.load_plugin(PLUGIN)   # a second load does nothing


class MethodsTest(unittest.TestCase):
    def setUp(self):
        self.model = korvane.Model.load(os.path.join(DATA, "pumps.mdl"))
        self.case = korvane.Case.load(os.path.join(DATA, "pumps.xml"), self.model)
        self.pump = self.case["P1"]

    def test_extends_runs_the_base_first_and_the_last_result_counts(self):
        result = self.pump.invoke("Size", duty=10.0, head=20.0)
        self.assertEqual(result, {"power": 2.0, "stages": 3, "duty": 10.0})
        self.assertEqual(self.pump["Trace"], ["Unit", "Pump"])
        self.assertEqual(self.pump["Power"], 2.0)
        self.assertNotIn("Result", self.pump)
        self.assertNotIn("duty", self.pump)   # parameters are bound for the call only

    def test_precedes_runs_the_class_first(self):
        self.assertEqual(self.case.invoke("P1", "Order"), "unit")
        self.assertEqual(self.pump["Trace"], ["Pump", "Unit"])

    def test_parameters_of_every_kind_and_no_result(self):
        params = dict(n=3, x=1.5, s="text", l=[1, 2], d={"a": 1}, u=None)
        self.assertEqual(self.model.invoke(self.pump, "Echo", **params), params)
        self.assertIsNone(self.pump.invoke("Nothing"))

    def test_nested_calls_and_writes_seen_by_the_caller_and_later_tasks(self):
        self.assertEqual(self.pump.invoke("Nested"), 10.0)
        self.assertEqual(self.pump.invoke("WriteThenRead"), [350.0, "written"])
        self.assertEqual(self.pump["Feed.T"], 350.0)
        self.assertEqual(self.pump.invoke("Where"), 8.0)
        self.assertEqual(self.case["P2"]["Flow"], 8.0)

    def test_what_a_method_sees_of_its_item_and_case(self):
        seen = self.pump.invoke("Look")
        self.assertEqual(seen["name"], "P1")
        self.assertEqual(seen["class"], "Pump")
        self.assertEqual(seen["units"], "m3/h")
        self.assertEqual(seen["bounds"], [0.0, 100.0])
        self.assertEqual(seen["inlets"], ["F1"])
        self.assertEqual(seen["outlets"], ["F2"])
        self.assertEqual(seen["feed_T"], 300.0)
        self.assertEqual(seen["others"], ["P1", "P2"])
        self.assertEqual(seen["flows"], [12.5, 7.0])

    def test_failures_raise_with_number_text_and_place_and_leave_everything_usable(self):
        cases = {
            "Fails": "pumps.py:58: ZeroDivisionError",
            "NestedFails": "pumps.py:58: ZeroDivisionError",
            "NoFile": "no such script file",
            "NoFunction": "has no function no_such_function",
            "Syntax": "broken.py:1: SyntaxError",
            "BadReturn": "a Python set cannot become a value",
            "BadWrite": "pumps.py:78: TypeError",
            "BadPath": "error 310",
            "MissingValue": "pumps.py:90: KeyError",
        }
        for method, text in cases.items():
            with self.subTest(method=method):
                with self.assertRaises(korvane.Error) as caught:
                    self.pump.invoke(method)
                self.assertEqual(caught.exception.number, 2000)
                self.assertIn(text, caught.exception.text)
                self.assertIn("Error executing P1::" + method, caught.exception.text)
                self.assertEqual(self.pump["Flow"], 12.5)
                self.assertEqual(self.pump.invoke("Order"), "unit")
        with self.assertRaises(korvane.Error) as caught:
            self.pump.invoke("WrongParameters", duty=1.0)
        self.assertIn("unexpected keyword argument 'duty'", caught.exception.text)
        with self.assertRaises(korvane.Error) as caught:
            self.pump.invoke("NoSuchMethod")
        self.assertEqual(caught.exception.number, 306)
        with self.assertRaises(TypeError):
            self.pump.invoke("Echo", bad=object())

    def test_a_changed_file_is_loaded_again_and_kept_items_end_with_their_call(self):
        folder = tempfile.mkdtemp()
        try:
            shutil.copy(os.path.join(DATA, "pumps.mdl"), folder)
            os.mkdir(os.path.join(folder, "methods"))
            with open(os.path.join(folder, "methods", "edited.py"), "w") as f:
                f.write("KEPT = []\ndef version(item):\n    KEPT.append(item)\n    return 1\n")
            model = korvane.Model.load(os.path.join(folder, "pumps.mdl"))
            case = korvane.Case.load(os.path.join(DATA, "pumps.xml"), model)
            self.assertEqual(case["P1"].invoke("Edited"), 1)
            script = os.path.join(folder, "methods", "edited.py")
            kept = korvane._methods.load(script).KEPT[0]
            with self.assertRaises(korvane.Error) as caught:
                kept["Flow"]
            self.assertIn("has ended", caught.exception.text)
            self.assertEqual(kept.name, "P1")
            time.sleep(0.01)
            # The module is loaded again when its file changes.
            with open(os.path.join(folder, "methods", "edited.py"), "w") as f:
                f.write("def version(item):\n    return 22\n")
            self.assertEqual(case["P1"].invoke("Edited"), 22)
            self.assertEqual(case["P1"].invoke("Edited"), 22)
        finally:
            shutil.rmtree(folder)

    def test_step_mode_runs_the_method_on_a_worker_thread(self):
        task = korvane.Task(self.pump, "Stepped")
        task.step_mode = True
        self.assertTrue(task.step_mode)
        self.assertEqual(task.pending, 1)
        self.assertEqual(task.step(), 2)
        self.assertEqual(task.pending, 0)
        self.assertEqual(task.finish(), "stepped")
        self.assertNotEqual(self.pump["Thread"], threading.get_ident())
        # A failing method in step mode reports its status and text.
        task = korvane.Task(self.pump, "Fails")
        task.step_mode = True
        self.assertEqual(task.step(), 1)
        self.assertIn("ZeroDivisionError", task.error)
        self.assertIsNone(task.finish())
        with self.assertRaises(korvane.Error):
            task.step()

    def test_methods_run_from_several_host_threads_one_at_a_time(self):
        results = []
        lock = threading.Lock()

        def run():
            with lock:   # the library is driven by one thread at a time
                results.append(self.pump.invoke("Order"))

        threads = [threading.Thread(target=run) for _ in range(3)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        self.assertEqual(results, ["unit"] * 3)


if __name__ == "__main__":
    unittest.main()
