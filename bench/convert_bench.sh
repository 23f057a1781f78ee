#!/usr/bin/env bash
# Converts a generated SketchUp-style COLLADA model of about 1M triangles and compares the
# whole conversion with `assimp export MODEL out.assbin` on the same file, in one run:
# wall time and peak memory of each, the conversion's split per step and its write rate
# next to a plain sequential write of the same size.
# Usage: [JOBS=n] bench/convert_bench.sh [TRIANGLES]   (needs scripts/setup-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
triangles=${1:-1000000}
jobs=${JOBS:-2}
for kind in release bench; do
  opts=(-DCMAKE_BUILD_TYPE=Release)
  [ "$kind" = bench ] && opts+=(-DTAVRIN3D_BUILD_BENCH=ON -DTAVRIN3D_BUILD_TESTS=OFF)
  cmake -S . -B "build/$kind" -G Ninja "${opts[@]}" >/dev/null
  cmake --build "build/$kind" -j "$jobs" >/dev/null
done
work=build/bench/convert
rm -rf "$work" && mkdir -p "$work/tmp"
model="$work/model.dae"
python3 bench/gen_collada.py "$model" --triangles "$triangles" --seed 7
echo "model: $(du -h "$model" | cut -f1) $model"
export TMPDIR="$PWD/$work/tmp"

peak() {  # prints "seconds peak_MB" of a command, from GNU time
  sync  # every run starts without dirty pages of the runs before
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" ||
    { cat "$work/err.txt" >&2; return 1; }
  awk '{ printf "%.2f s, peak %.0f MB\n", $1, $2 / 1024 }' "$work/time.txt"
}

echo "tavrin3d convert:     $(peak build/release/tools/tavrin3d/tavrin3d convert "$model" --json)"
python3 - "$work/out.txt" <<'PY'
import json, sys
c = json.load(open(sys.argv[1]))["conversions"][0]
s = c["seconds"]
print("  split: load %.3f s, scene file %.3f s, read-back %.3f s, index file %.3f s"
      % (s["load"], s["scene_file"], s["read_back"], s["index_file"]))
print("  nodes %d, faces %d, triangles %d, materials %d, textures %d"
      % (c["nodes"], c["faces"], c["triangles"], c["materials"], c["textures_exported"]))
PY
echo "assimp export assbin: $(peak assimp export "$model" "$work/out.assbin")"
sync
TAVRIN3D_BENCH_MODEL="$model" build/bench/bench/bench_convert --benchmark_counters_tabular=true
