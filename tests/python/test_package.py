"""The korvane package as a host uses it: models, cases in every file format, items and values by
path, queries, trends and the errors each raises."""

import os
import shutil
import tempfile
import unittest

import korvane

DATA = os.environ.get("KORVANE_TEST_DATA", os.path.join(os.path.dirname(__file__), "data"))


def load():
    model = korvane.Model.load(os.path.join(DATA, "pumps.mdl"))
    return model, korvane.Case.load(os.path.join(DATA, "pumps.xml"), model)


class ReadingTest(unittest.TestCase):
    def setUp(self):
        self.model, self.case = load()
        self.pump = self.case["P1"]

    def test_model_and_case_load_with_their_items(self):
        self.assertEqual(self.model.classes(), ["Unit", "Stream", "Pump"])
        self.assertEqual(self.case.name, "pumps")
        self.assertEqual([i.name for i in self.case], ["F1", "P1", "P2", "F2"])
        self.assertEqual(len(self.case), 4)
        self.assertIn("P2", self.case)
        self.assertNotIn("P9", self.case)
        self.assertEqual(self.pump.class_name, "Pump")
        self.assertEqual(self.pump.case.name, "pumps")

    def test_values_by_path_with_their_types_units_and_bounds(self):
        p = self.pump
        self.assertEqual(p["Flow"], 12.5)
        self.assertIsInstance(p["Stages"], int)
        self.assertEqual(p["Service"], "feed pump")
        self.assertEqual(p["Feed"], {"T": 300.0, "P": 1.5})
        self.assertEqual(p["Feed.P"], 1.5)
        self.assertEqual(p["Curve"], [1.0, 2.0, 4.0])
        self.assertEqual(p["Curve[2]"], 4.0)
        self.assertEqual(p["P2:Flow"], 7.0)
        self.assertEqual(p.units("Flow"), "m3/h")
        self.assertEqual(p.units("Stages"), "")
        self.assertEqual(p.bounds("Flow"), (0.0, 100.0))
        self.assertEqual(p.bounds("Stages"), (None, None))
        self.assertEqual(p.variables()[-5:], ["Flow", "Stages", "Service", "Feed", "Curve"])
        self.assertEqual(p.get("Nothing", "fallback"), "fallback")

    def test_related_items(self):
        p = self.pump
        self.assertEqual([i.name for i in p.inlets], ["F1"])
        self.assertEqual([i.name for i in p.outlets], ["F2"])
        self.assertEqual([i.name for i in p.related("Outlets")], ["F2"])
        self.assertEqual(p.related("NoSuchRelation"), [])
        self.assertEqual(self.case["F1"].outlets, [p])
        self.assertNotEqual(p, "P1")
        self.assertEqual(len({p, self.case["P1"], self.case["P2"]}), 2)

    def test_queries_and_item_patterns(self):
        self.assertEqual(self.case.query("P?:Flow"), [("P1:Flow", 12.5), ("P2:Flow", 7.0)])
        self.assertEqual(self.case.query("P1:Feed.*"), [("P1:Feed.T", 300.0), ("P1:Feed.P", 1.5)])
        self.assertEqual([i.name for i in self.case.items("F*")], ["F1", "F2"])
        with self.assertRaises(korvane.Error) as caught:
            self.case.query("P1:[*]")
        self.assertEqual(caught.exception.number, 310)

    def test_missing_values_and_bad_paths(self):
        with self.assertRaises(KeyError):
            self.pump["NoSuch"]
        with self.assertRaises(KeyError):
            self.pump.units("Feed.Q")
        with self.assertRaises(KeyError):
            self.case["P9"]
        with self.assertRaises(korvane.Error) as caught:
            self.pump["a..b"]
        self.assertEqual(caught.exception.number, 310)
        self.assertIn("bad path", caught.exception.text)


class WritingTest(unittest.TestCase):
    def setUp(self):
        self.model, self.case = load()
        self.pump = self.case["P1"]

    def test_writes_keep_types_units_and_make_missing_variables(self):
        p = self.pump
        p["Flow"] = 20
        self.assertEqual(p["Flow"], 20.0)
        self.assertIsInstance(p["Flow"], float)
        self.assertEqual(p.units("Flow"), "m3/h")
        p["Stages"] = 2.5          # a real into an integer is not cut off
        self.assertEqual(p["Stages"], 2.5)
        p["Feed.T"] = 350.0
        self.assertEqual(p["Feed"], {"T": 350.0, "P": 1.5})
        p["Design"] = {"speed": 2900, "seals": ["a", "b"], "spare": None}
        self.assertEqual(p["Design"], {"speed": 2900, "seals": ["a", "b"], "spare": None})
        p["Flag"] = True
        self.assertEqual(p["Flag"], 1)
        del p["Design"]
        self.assertNotIn("Design", p)

    def test_wrong_types_raise_and_change_nothing(self):
        p = self.pump
        for bad in (object(), {1, 2}, b"bytes", 1j, [1, object()], {1: "a"}, 2 ** 80):
            with self.subTest(bad=repr(bad)):
                with self.assertRaises(TypeError):
                    p["Flow"] = bad
                self.assertEqual(p["Flow"], 12.5)
        with self.assertRaises(TypeError) as caught:
            p["Flow"] = "fast"
        self.assertIn("Flow holds a number", str(caught.exception))
        with self.assertRaises(TypeError):
            p["Service"] = 3
        self.assertEqual(p["Service"], "feed pump")

    def test_items_are_added_and_removed(self):
        new = self.case.add("P3", "Pump")
        new["Flow"] = 1.0
        self.assertEqual(self.case["P3"]["Flow"], 1.0)
        self.case.remove("P3")
        self.assertNotIn("P3", self.case)
        with self.assertRaises(KeyError):
            self.case.remove("P3")


class FilesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.model, self.case = load()
        self.case["P1"]["Design"] = {"speed": 2900, "seals": ["a", "b"]}

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_every_format_reads_back_what_was_saved(self):
        for name in ("copy.csl", "copy.txt", "copy.xml", "copy.xml.gz", "copy.kcase"):
            with self.subTest(format=name):
                path = os.path.join(self.dir, name)
                self.case.save(path)
                back = korvane.Case.load(path, self.model)
                p = back["P1"]
                self.assertEqual(p["Flow"], 12.5)
                self.assertEqual(p.units("Flow"), "m3/h")
                self.assertEqual(p["Feed"], {"T": 300.0, "P": 1.5})
                self.assertEqual(p["Design"], {"speed": 2900, "seals": ["a", "b"]})
                self.assertEqual([i.name for i in p.outlets], ["F2"])
        with open(os.path.join(self.dir, "copy.xml.gz"), "rb") as f:
            self.assertEqual(f.read(2), b"\x1f\x8b")

    def test_names_in_capitals_and_what_a_save_keeps(self):
        path = os.path.join(self.dir, "COPY.XML")
        self.case.save(path)
        self.assertEqual(korvane.Case.load(path, self.model)["P1"]["Flow"], 12.5)
        # A replaced file keeps its mode; a symbolic link stays one and its file is replaced.
        target = os.path.join(self.dir, "kept.csl")
        with open(target, "w") as f:
            f.write("old")
        os.chmod(target, 0o640)
        link = os.path.join(self.dir, "link.csl")
        os.symlink("kept.csl", link)
        self.case.save(link)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.stat(target).st_mode & 0o777, 0o640)
        self.assertEqual(korvane.Case.load(target, self.model)["P1"]["Flow"], 12.5)
        self.assertEqual(sorted(os.listdir(self.dir)), ["COPY.XML", "kept.csl", "link.csl"])

    def test_a_byte_stream_with_bytes_after_its_record(self):
        path = os.path.join(self.dir, "longer.kcase")
        self.case.save(path)
        with open(path, "ab") as f:
            f.write(b"xy")
        with self.assertRaises(korvane.Error) as caught:
            korvane.Case.load(path, self.model)
        self.assertEqual(caught.exception.number, 107)
        self.assertEqual(caught.exception.text,
                         path + ": the end of the file expected after the case record; 2 bytes follow it")

    def test_load_and_save_errors(self):
        with self.assertRaises(FileNotFoundError):
            korvane.Model.load(os.path.join(self.dir, "none.mdl"))
        with self.assertRaises(FileNotFoundError):
            korvane.Case.load(os.path.join(self.dir, "none.csl"), self.model)
        with self.assertRaises(ValueError):
            korvane.Case.load(os.path.join(DATA, "pumps.mdl"), self.model)
        with self.assertRaises(ValueError):
            self.case.save(os.path.join(self.dir, "copy.doc"))
        bad = os.path.join(self.dir, "bad.mdl")
        with open(bad, "w") as f:
            f.write("Classes\nclass A\n{\n\tmethods:\n\t\tM type;\n};\n")
        with self.assertRaises(korvane.Error) as caught:
            korvane.Model.load(bad)
        self.assertTrue(200 <= caught.exception.number < 400, caught.exception.number)
        self.assertIn("bad.mdl:", caught.exception.text)
        broken = os.path.join(self.dir, "broken.xml")
        with open(broken, "w") as f:
            f.write("<Document><Flowsheet><Item Name='P1'>")
        with self.assertRaises(korvane.Error) as caught:
            korvane.Case.load(broken, self.model)
        self.assertIn("broken.xml", caught.exception.text)
        with self.assertRaises(korvane.Error) as caught:
            self.case.save(os.path.join(self.dir, "no", "such", "folder.xml"))
        self.assertEqual(caught.exception.number, 104)


class TrendTest(unittest.TestCase):
    def test_a_path_across_cases(self):
        model, first = load()
        cases = []
        for i, flow in enumerate((10.0, 20.0, 30.0)):
            c = korvane.Case.load(os.path.join(DATA, "pumps.xml"), model)
            c.name = "case%d" % (i + 1)
            c["P1"]["Flow"] = flow
            cases.append(c)
        del cases[1]["P1"]["Flow"]
        self.assertEqual(korvane.trend(cases, "P1:Flow"), {"case1": 10.0, "case3": 30.0})
        self.assertEqual(list(korvane.trend({"b": cases[2], "a": cases[0]}, "P1:Flow")), ["b", "a"])
        with self.assertRaises(ValueError):
            korvane.trend([cases[0], cases[0]], "P1:Flow")
        with self.assertRaises(korvane.Error):
            korvane.trend(cases, "P1:a..b")


class PluginTest(unittest.TestCase):
    def test_a_file_that_is_no_plugin(self):
        with self.assertRaises(korvane.Error) as caught:
            korvane.load_plugin(os.path.join(DATA, "pumps.mdl"))
        self.assertIn("pumps.mdl", caught.exception.text)
        self.assertIsInstance(caught.exception, Exception)
        self.assertIn("error", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
