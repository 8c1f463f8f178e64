"""The example plant's methods written in Python (examples/methods) and the example study."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

import korvane

EXAMPLES = os.environ.get("KORVANE_EXAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "examples"))


def setUpModule():
    korvane.load_plugins()   # the build tree's plug-ins: the example plug-in and Python


class PlantMethodsTest(unittest.TestCase):
    def setUp(self):
        self.model = korvane.Model.load(os.path.join(EXAMPLES, "plant.mdl"))
        self.case = korvane.Case.load(os.path.join(EXAMPLES, "plant.csl"), self.model)
        self.pump = self.case["P-101"]

    def test_npsh_from_the_pumps_own_density(self):
        # (1.9 - 1.1) bar over 740 kg/m3: 11.02 m.
        self.assertEqual(self.pump.invoke("NPSH", suctionPressure=1.9, vapourPressure=1.1), {"available": 11.02})
        self.assertEqual(self.pump["NPSH.Available"], 11.02)
        self.assertEqual(self.pump.units("NPSH.Available"), "m")
        with self.assertRaises(korvane.Error) as caught:
            self.pump.invoke("NPSH", suctionPressure=1.0, vapourPressure=1.1)
        self.assertIn("pumps.py:", caught.exception.text)
        self.assertIn("ValueError: the suction pressure (1 bar) must lie above", caught.exception.text)

    def test_curve_through_the_duty_point(self):
        points = self.pump.invoke("Curve", count=3)
        self.assertEqual(points, [[0.0, 78.0], [18.46, 72.51], [36.92, 56.03]])
        self.assertEqual(self.pump["Curve"], points)
        with self.assertRaises(korvane.Error):
            self.pump.invoke("Curve", count=1)

    def test_totals_walk_the_case_after_the_cpp_sizing(self):
        powers = []
        for name in ("P-101", "P-102"):
            self.case[name].invoke("Size")   # C++: writes Driver.Power
            powers.append(self.case[name]["Driver.Power"])
        totals = self.case["Plant"].invoke("Totals")
        self.assertAlmostEqual(totals["power"], sum(powers))
        self.assertEqual(totals["classes"]["CentrifugalPump"], 2)
        self.assertEqual(self.case["Plant"].units("Power"), "kW")


class StudyTest(unittest.TestCase):
    def test_the_study_runs_three_cases_and_trends_them(self):
        run = subprocess.run([sys.executable, os.path.join(EXAMPLES, "study.py")],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines()
        trend = lines[lines.index("Driver power of P-101 across the cases:") + 1:]
        self.assertEqual([line.split()[0] for line in trend], ["low", "design", "high"])
        powers = [float(line.split()[1]) for line in trend]
        self.assertEqual(powers, sorted(powers))


class GuideTest(unittest.TestCase):
    def test_the_guides_python_host_runs_as_shown(self):
        guide = os.path.join(EXAMPLES, "..", "docs", "guide.md")
        with open(guide) as f:
            blocks = re.findall(r"```python\n(.*?)```", f.read(), re.S)
        host = [b for b in blocks if "korvane.load_plugins()" in b]
        self.assertEqual(len(host), 1)
        with tempfile.TemporaryDirectory() as folder:
            os.symlink(os.path.abspath(EXAMPLES), os.path.join(folder, "examples"))
            run = subprocess.run([sys.executable, "-c", host[0]], cwd=folder, capture_output=True, text=True,
                                 timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr)
            words = run.stdout.split()
            self.assertAlmostEqual(float(words[0]), 231.16, places=2)   # the impeller, mm
            self.assertAlmostEqual(float(words[1]), 5.93, places=2)     # the driver, kW
            self.assertEqual(words[2:4], ["kW", "{'available':"])
            self.assertIn("{'plant': 28.4, 'high': 36.0}", run.stdout)
            self.assertTrue(os.path.exists(os.path.join(folder, "plant-high.xml")))


if __name__ == "__main__":
    unittest.main()
