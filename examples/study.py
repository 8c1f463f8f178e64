#!/usr/bin/env python3
"""A small study with the korvane Python package: the reflux pump P-101 of the example plant at
three duty flows. Each case is sized by the model's Size method (C++, in the example plug-in),
its available NPSH computed by the NPSH method (Python, examples/methods/pumps.py), and the
driver power trended across the cases.

    PYTHONPATH=build/release/python python3 examples/study.py
    python3 examples/study.py low.csl design.xml high.kcase   # cases of your own

Without case files the three cases are made from examples/plant.csl.
"""

import argparse
import os
import sys

import korvane

HERE = os.path.dirname(os.path.abspath(__file__))
PUMP = "P-101"
FLOWS = (("low", 20.0), ("design", 28.4), ("high", 36.0))   # m3/h


def make_cases(model):
    cases = []
    for name, flow in FLOWS:
        case = korvane.Case.load(os.path.join(HERE, "plant.csl"), model)
        case.name = name
        case[PUMP]["Duty.Flow"] = flow
        cases.append(case)
    return cases


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cases", nargs="*", help="case files (.csl, .txt, .xml, .xml.gz, .kcase)")
    parser.add_argument("--model", default=os.path.join(HERE, "plant.mdl"), help="the model file")
    args = parser.parse_args()

    korvane.load_plugins()
    model = korvane.Model.load(args.model)
    cases = [korvane.Case.load(f, model) for f in args.cases] if args.cases else make_cases(model)

    for case in cases:
        pump = case[PUMP]
        pump.invoke("Size")                                        # C++
        npsh = pump.invoke("NPSH", suctionPressure=1.9, vapourPressure=1.1)   # Python
        print("%-8s flow %6.1f %s  head %5.1f %s  NPSHa %5.2f m" % (
            case.name, pump["Duty.Flow"], pump.units("Duty.Flow"), pump["Duty.Head"],
            pump.units("Duty.Head"), npsh["available"]))

    print()
    print("Driver power of %s across the cases:" % PUMP)
    for name, power in korvane.trend(cases, PUMP + ":Driver.Power").items():
        print("  %-8s %7.2f kW  %s" % (name, power, "#" * int(round(power))))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (korvane.Error, OSError, KeyError) as e:
        print("study.py: %s" % e, file=sys.stderr)
        sys.exit(1)
