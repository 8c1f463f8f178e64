#!/usr/bin/env bash
# Runs the workload of bench/workload in the peer (CLIPS, Debian package "clips") and in korvane,
# alternating, for a number of rounds, and prints the medians and ratios of every figure.
#
#   bench/compare_clips.sh [--items N] [--rounds R] [--classes K] [--workdir DIR] [--skip-loads]
#
# Defaults: 100,000 items, 3 rounds, a model of 2,000 classes for the memory per class. Builds
# korvane in build/release-bench (Release, benchmarks on, tests off). The case files (about 200 MB
# at 100,000 items) go to a temporary folder that is removed afterwards unless --workdir is given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/lib/deps.sh"
ensure_packages clips cmake ninja-build g++ libexpat1-dev zlib1g-dev libbenchmark-dev python3

build="$root/build/release-bench"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_BENCH=ON \
  -DKORVANE_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target korvane_workload >/dev/null

exec python3 "$root/bench/workload/compare_clips.py" --korvane "$build/bench/korvane_workload" \
  --clips-source "$root/bench/workload/clips_workload.clp" "$@"
