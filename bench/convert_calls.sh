#!/usr/bin/env bash
# The system calls a conversion makes per node: converts one model with each tool given
# (say, a build of the previous commit and this one) under `strace -f -c`, and prints the
# calls that grow with the nodes (small writes, read-ahead advice, random bytes, waits)
# beside the wall time and the seconds the conversion gives its index file. The model is
# shaped like a real export: many small meshes in components placed many times, edges
# drawn round some faces (bench/gen_real.py where present, else bench/gen_collada.py).
# Usage: bench/convert_calls.sh TOOL... [-- GENERATOR OPTIONS]   (needs strace, python3-pil)
set -euo pipefail
cd "$(dirname "$0")/.."
tools=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do tools+=("$(realpath "$1")"); shift; done
[ $# -gt 0 ] && shift
[ ${#tools[@]} -gt 0 ] || { echo "usage: $0 TOOL... [-- GENERATOR OPTIONS]" >&2; exit 2; }
work=build/bench/calls
mkdir -p "$work/out"
model="$work/model.dae"
if [ -f bench/gen_real.py ]; then
  /usr/bin/python3 bench/gen_real.py "$model" --meshes 4000 --textures 3 --seed 7 "$@"
else
  /usr/bin/python3 bench/gen_collada.py "$model" --seed 7 "$@"
fi
for tool in "${tools[@]}"; do
  rm -rf "$work/out"/*
  sync
  start=$(date +%s%N)
  "$tool" convert --json -o "$work/out" "$model" >"$work/run.json"
  end=$(date +%s%N)
  index=$(/usr/bin/python3 -c 'import json,sys; print("%.3f" % json.load(open(sys.argv[1]))["conversions"][0]["seconds"]["index_file"])' "$work/run.json")
  rm -rf "$work/out"/*
  sync
  strace -f -c -o "$work/calls.txt" "$tool" -q convert -o "$work/out" "$model"
  calls=$(awk '$NF ~ /^(pwrite64|fadvise64|getrandom|futex)$/ { printf "%s %s  ", $NF, $4 }' \
    "$work/calls.txt")
  printf '%s\n  %d ms, index file %s s; calls: %s\n' "$tool" $(((end - start) / 1000000)) "$index" \
    "$calls"
done
