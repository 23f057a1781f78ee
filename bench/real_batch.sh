#!/usr/bin/env bash
# Builds the tool and runs the comparisons on real-like models of bench/real_bench.py: a batch
# of many different generated models converted once each, one small model in 40 processes in
# a row, and one large real-like model, each against assimp export in the same run. The
# arguments go to real_bench.py (--before OLD_TOOL, --only, --count, --seed, --runs).
# Needs scripts/setup-bench.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "${JOBS:-4}" --target tavrin3d >/dev/null
exec /usr/bin/python3 bench/real_bench.py build/release/tools/tavrin3d/tavrin3d "$@"
