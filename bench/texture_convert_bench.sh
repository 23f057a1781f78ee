#!/usr/bin/env bash
# Conversions of textured models: 24 faces each with its own 4096x4096 PNG, the same with
# JPEG, and one 2268x2268 PNG (a batch's longest model), at the default settings and in
# mode 3, against `assimp export` of the same files and `vipsthumbnail -s 512` of every image
# on all cores (what the textures alone cost a thumbnailer). Prints the best
# wall time of RUNS.
# Usage: bench/texture_convert_bench.sh [TOOL [OTHER_TOOL]]   (needs scripts/setup-bench)
# tool1 and tool2 in the output are TOOL and OTHER_TOOL.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-3}
tools=("$(realpath "${1:-$root/build/release/tools/tavrin3d/tavrin3d}")")
[ $# -ge 2 ] && tools+=("$(realpath "$2")")
work=${BENCH_DIR:-$(mktemp -d)}
python=/usr/bin/python3
cd "$work"
[ -f png24.dae ] || "$python" "$root/bench/gen_textured.py" png24.dae --faces 24 --format png --seed 1
[ -f jpg24.dae ] || "$python" "$root/bench/gen_textured.py" jpg24.dae --faces 24 --format jpg --seed 2
[ -f big1.dae ] || "$python" "$root/bench/gen_textured.py" big1.dae --faces 1 --size 2268 --format png --seed 3

best() {  # best wall seconds of RUNS runs of "$@"
  local b=""
  for ((i = 0; i < runs; i++)); do
    local s e
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
    e=$(date +%s.%N)
    b=$(echo "$s $e ${b:-1e9}" | awk '{d = $2 - $1; print (d < $3 ? d : $3)}')
  done
  printf '%.3f' "$b"
}

for mode in 4 3; do
  printf '[TextPerfectParam]\nMode=%s\nMaxPiex=1024\nScale=0.5\n' "$mode" >"$work/settings.ini"
  export TAVRIN3D_SETTINGS=$work/settings.ini
  for model in png24 jpg24 big1; do
    line="mode $mode  $model"
    for t in "${!tools[@]}"; do
      rm -rf "$work/out"
      line+="  tool$((t + 1)):$(best "${tools[$t]}" convert -o "$work/out" "$model.dae")"
    done
    if [ "$mode" = 4 ]; then
      line+="  assimp:$(best assimp export "$model.dae" "$work/peer.obj")"
      line+="  vipsthumbnail:$(best sh -c "ls $model/* | xargs -P$(nproc) -I{} /usr/bin/vipsthumbnail {} -s 512 -o $work/thumb_%s.jpg")"
    fi
    echo "$line"
  done
done
