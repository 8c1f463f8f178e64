"""Runs the comparison workload in CLIPS and in korvane, alternating, and prints a table of medians
and ratios. Called by bench/compare_clips.sh, which builds korvane_workload first."""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(cmd, quiet=False):
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL if quiet else None, text=True)
    values = {}
    for line in out.stdout.splitlines():
        parts = line.split()
        if len(parts) == 2:
            if parts[0] == "error":
                raise SystemExit("workload error: " + line)
            try:
                values[parts[0]] = float(parts[1])
            except ValueError:
                pass
    if "error" in out.stdout:
        raise SystemExit("workload error:\n" + out.stdout)
    return values


def clips(source, step, workdir):
    script = os.path.join(workdir, "step.clp")
    with open(script, "w") as f:
        f.write('(load* "%s")\n%s\n(exit)\n' % (source, step))
    return run(["clips", "-f2", script])


def timed(cmd):
    t = time.monotonic()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - t


# (label, peer key, korvane key, must reach, kind): kind "ratio" compares korvane with the peer,
# "bytes" is an absolute bound.
FIGURES = [
    ("one method call through 3 levels (us)", "clips.call_us", "kor.call_us", 1.0, "ratio"),
    ("resident memory per scalar variable (bytes)", "clips.bytes_per_variable", "kor.bytes_per_variable", 100, "bytes"),
    ("make N items (s)", "clips.make_s", "kor.make_s", 0.5, "ratio"),
    ("save case XML vs CLIPS save-instances (s)", "clips.save_text_s", "kor.save_xml_s", 0.5, "ratio"),
    ("save byte stream vs bsave-instances (s)", "clips.save_bytes_s", "kor.save_bytes_s", 0.5, "ratio"),
    ("load byte stream vs bload-instances (s)", "clips.load_bytes_s", "kor.load_bytes_s", 0.5, "ratio"),
    ("load case text vs wc -w of the file (s)", "wc_s", "kor.load_text_s", 4.0, "ratio"),
    ("load case XML vs expat alone on the file (s)", "expat_s", "kor.load_xml_s", 2.0, "ratio"),
    ("memory per class of a loaded model (bytes)", None, "kor.bytes_per_class", 2000, "bytes"),
    ("memory per class, every class made into its meta-item (bytes)", None, "kor.bytes_per_class_made", None,
     "bytes"),
    ("memory per variable, every value asked for (bytes)", "clips.bytes_per_variable",
     "kor.bytes_per_variable_values", None, "bytes"),
    ("save case text vs save-instances (s)", "clips.save_text_s", "kor.save_text_s", 0.5, "ratio"),
    ("load case text vs load-instances (s)", "clips.load_text_s", "kor.load_text_s", 0.7, "ratio"),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--korvane", required=True)
    ap.add_argument("--clips-source", required=True)
    ap.add_argument("--items", type=int, default=100000)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--classes", type=int, default=2000)
    ap.add_argument("--workdir")
    ap.add_argument("--skip-loads", action="store_true",
                    help="only make, call and save (the loads take most of the run's time)")
    args = ap.parse_args()

    workdir = args.workdir or tempfile.mkdtemp(prefix="korvane-compare-")
    os.makedirs(workdir, exist_ok=True)
    samples = {}

    def add(prefix, values):
        for k, v in values.items():
            samples.setdefault(prefix + k, []).append(v)

    kor = args.korvane
    n = args.items
    try:
        for r in range(args.rounds):
            print("round %d of %d" % (r + 1, args.rounds), file=sys.stderr)
            # Alternate which side goes first, so neither always meets the same load.
            order = [0, 1] if r % 2 == 0 else [1, 0]
            for side in order:
                if side == 0:
                    add("clips.", clips(args.clips_source, '(step-make %d "%s")' % (n, workdir), workdir))
                    if not args.skip_loads:
                        add("clips.", clips(args.clips_source, '(step-load-text "%s")' % workdir, workdir))
                        add("clips.", clips(args.clips_source, '(step-load-bytes "%s")' % workdir, workdir))
                else:
                    add("kor.", run([kor, "make", str(n), workdir]))
                    add("kor.", run([kor, "make-values", str(n)]))
                    if args.skip_loads:
                        continue
                    for step in ("load-xml", "load-text", "load-bytes"):
                        add("kor.", run([kor, step, workdir]))
                    add("", run([kor, "expat", os.path.join(workdir, "case.xml")]))
                    samples.setdefault("wc_s", []).append(timed(["wc", "-w", os.path.join(workdir, "case.csl")]))
                    add("kor.", run([kor, "model-mem", str(args.classes), workdir], quiet=True))
    finally:
        if not args.workdir:
            shutil.rmtree(workdir, ignore_errors=True)

    med = {k: statistics.median(v) for k, v in samples.items()}
    print("korvane against CLIPS: %d items of ten variables, %d rounds, medians" % (n, args.rounds))
    print("machine: %s, %d cores, %s; %s" % (platform.node(), os.cpu_count(), platform.platform(),
                                               time.strftime("%Y-%m-%d %H:%M %Z")))
    print()
    print("| Figure | peer | korvane | ratio | must reach | met |")
    print("|---|---|---|---|---|---|")
    for label, peer, ours, target, kind in FIGURES:
        p = med.get(peer) if peer else None
        k = med.get(ours)
        if k is None or (peer and p is None):
            continue
        if kind == "ratio":
            ratio = k / p
            met = ratio <= target
            print("| %s | %.4g | %.4g | %.2fx | <= %.1fx | %s |" % (label, p, k, ratio, target, "yes" if met else "no"))
        else:
            ratio = "%.2fx" % (k / p) if p else ""
            bound = "<= %d" % target if target else "-"
            met = ("yes" if k <= target else "no") if target else "-"
            print("| %s | %s | %.0f | %s | %s | %s |" % (label, "%.0f" % p if p else "-", k, ratio, bound, met))
    print()
    print("samples:", {k: [round(x, 4) for x in v] for k, v in sorted(samples.items())})


if __name__ == "__main__":
    main()
