#!/usr/bin/env bash
# Builds the tool and runs the side-by-side comparisons of bench/compare.py with it; the
# arguments go to compare.py (--only, --scales, --runs, --big-runs). Needs scripts/setup-bench.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "${JOBS:-4}" --target tavrin3d >/dev/null
# The load's floors (a bare parse, a parse with its numbers) come from bench_model_load.
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN3D_BUILD_BENCH=ON \
  -DTAVRIN3D_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j "${JOBS:-4}" --target bench_model_load >/dev/null
exec /usr/bin/python3 bench/compare.py build/release/tools/tavrin3d/tavrin3d "$@"
