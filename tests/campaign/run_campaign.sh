#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Damaged-input campaign: every sample model, the bundled house and the files they convert
# to, cut, flipped and bent in many ways (mutate.py), through the sanitizer build of the
# tool. A run fails on a crash, a sanitizer report, a hang, a memory peak over the limit,
# a failure without a "tavrin3d: ..." line, or a produced file that does not read back.
#
# Long (tens of minutes), so CI does not run it. Usage:
#   scripts/build sanitize
#   tests/campaign/run_campaign.sh [WORKDIR]
# Environment: TOOL (default build/sanitize/tools/tavrin3d/tavrin3d), SAMPLES (default
# /work/shared/samples, skipped when absent), COUNT (variants per kind, default 12),
# SEED (default 1), JOBS (parallel runs, default 2), MEM_LIMIT_MB (default 2048),
# ONLY (a substring: only inputs whose path holds it).
# Findings go to WORKDIR/failures.txt, one per line, with the command that shows them.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$(mktemp -d /tmp/tavrin3d-campaign.XXXXXX)}
tool=${TOOL:-$repo/build/sanitize/tools/tavrin3d/tavrin3d}
samples=${SAMPLES:-/work/shared/samples}
count=${COUNT:-12}
seed=${SEED:-1}
jobs=${JOBS:-2}
mem_limit_kb=$(( ${MEM_LIMIT_MB:-2048} * 1024 ))
only=${ONLY:-}
mutate="python3 $repo/tests/campaign/mutate.py"

[[ -x $tool ]] || { echo "no tool at $tool (scripts/build sanitize)" >&2; exit 2; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
# A private copy: rebuilding the tree during a long campaign must not pull the tool away.
cp "$tool" "$work/tavrin3d"
tool=$work/tavrin3d
failures=$work/failures.txt
: >"$failures"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TOOL=$tool MEM_LIMIT_KB=$mem_limit_kb FAILURES=$failures

# One run: "check.sh NAME CMD ARGS..." judges the exit, the output and the memory peak.
cat >"$work/check.sh" <<'EOF'
#!/usr/bin/env bash
name=$1; shift
log=$(mktemp "${TMPDIR:-/tmp}/campaign-run.XXXXXX")
timeout -k 5 20 /usr/bin/time -v -o "$log.time" "$@" >"$log.out" 2>"$log.err"
rc=$?
rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log.time" 2>/dev/null)
rss=${rss:-0}
# time(1) reports a killed child as "Command terminated by signal N" and exits 128+N.
grep -q "Command terminated by signal" "$log.time" 2>/dev/null && rc=139
verdict=""
if grep -qE "AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:" "$log.err"; then
  verdict="SANITIZER $(grep -m1 -E 'ERROR: |runtime error:' "$log.err" | cut -c1-200)"
elif [[ $rc -eq 124 || $rc -eq 137 ]]; then
  verdict="HANG (over 20 s)"
elif [[ $rc -ge 128 ]]; then
  verdict="CRASH (exit $rc)"
elif [[ $rss -gt $MEM_LIMIT_KB ]]; then
  verdict="MEMORY ${rss} kB"
elif [[ $rc -ne 0 ]] && ! grep -q "^tavrin3d: " "$log.err"; then
  verdict="NO MESSAGE (exit $rc): $(head -c 200 "$log.err" | tr '\n' ' ')"
fi
if [[ -n $verdict ]]; then
  printf '%s | %s | %s\n' "$verdict" "$name" "$*" >>"$FAILURES"
  mkdir -p "$(dirname "$FAILURES")/logs"
  cp "$log.err" "$(dirname "$FAILURES")/logs/$(basename "$name").err" 2>/dev/null
fi
rm -f "$log" "$log.out" "$log.err" "$log.time"
exit 0
EOF
chmod +x "$work/check.sh"
check="$work/check.sh"

# Runs a list of "NAME<TAB>CMD..." lines JOBS at a time.
run_list() {
  local list=$1
  [[ -s $list ]] || return 0
  echo "  $(wc -l <"$list") runs" >&2
  tr '\n' '\0' <"$list" | xargs -0 -P "$jobs" -I{} bash -c "$check {}"
}

# --- models -------------------------------------------------------------------------------
models=()
[[ -f $repo/examples/house.dae ]] && models+=("$repo/examples/house.dae")
if [[ -d $samples ]]; then
  while IFS= read -r f; do models+=("$f"); done < <(find "$samples" -type f \( -name '*.dae' -o -name '*.kmz' \) | sort)
fi

mkdir -p "$work/models" "$work/out"
for model in "${models[@]}"; do
  [[ -n $only && $model != *$only* ]] && continue
  # The variants live next to a copy of the model's folder, so relative image paths resolve.
  if [[ $model == "$samples"/* ]]; then
    rest=${model#"$samples"/}
    top=$samples/${rest%%/*}
  else
    top=$(dirname "$model")
  fi
  copy=$work/models/$(basename "$top")
  mkdir -p "$copy"
  cp -r "$top/." "$copy/"
  chmod -R u+w "$copy"
  base=$(basename "$model")
  rel=$base
  mdir=$copy/$(realpath --relative-to="$top" "$(dirname "$model")")
  echo "model $model" >&2
  kind=xml
  [[ $base == *.kmz ]] && kind=kmz
  # Next to the model, so its relative image paths still lead to the images.
  vdir=$work/variants/$base
  $mutate "$kind" "$model" "$vdir" --seed "$seed" --count "$count" >/dev/null
  for v in "$vdir"/*; do mv "$v" "$mdir/"; done
  list=$work/list.txt
  : >"$list"
  variants=("$mdir/$rel")
  while IFS= read -r v; do variants+=("$v"); done < <(find "$mdir" -maxdepth 1 -type f -name "${base%.*}.[0-9][0-9][0-9]-*" | sort)
  # The model again, with every image beside it cut short, then filled with junk.
  for damage in cut junk; do
    dcopy=$work/models/$(basename "$top")-$damage
    mkdir -p "$dcopy"
    cp -r "$top/." "$dcopy/"
    chmod -R u+w "$dcopy"
    find "$dcopy" -type f \( -iname '*.png' -o -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.gif' \
      -o -iname '*.tif' -o -iname '*.tiff' -o -iname '*.bmp' \) | while IFS= read -r img; do
      if [[ $damage == cut ]]; then
        truncate -s $(( $(stat -c %s "$img") / 2 )) "$img"
      else
        head -c 300 /dev/urandom >"$img"
      fi
    done
    dmodel=$dcopy/$(realpath --relative-to="$top" "$model")
    mv "$dmodel" "${dmodel%.*}.$damage-images.${base##*.}"
    variants+=("${dmodel%.*}.$damage-images.${base##*.}")
  done
  for v in "${variants[@]}"; do
    n=$(basename "$v")
    printf 'inspect:%s %q inspect %q\n' "$n" "$tool" "$v" >>"$list"
    printf 'convert:%s %q convert --preview --temp %q %q\n' "$n" "$tool" "$work/out/$n.d" "$v" >>"$list"
  done
  run_list "$list"
  rm -rf "$work/out"/*
done

# --- produced scene and index files -------------------------------------------------------
echo "scene and index files" >&2
mkdir -p "$work/produced"
for model in "${models[@]}"; do
  [[ -n $only && $model != *$only* ]] && continue
  n=$(basename "$model")
  out=$work/produced/$n.d
  mkdir -p "$out"
  if ! "$tool" convert --temp "$out" "$model" >/dev/null 2>&1; then
    echo "CONVERT FAILED | $n | $tool convert --temp $out $model" >>"$failures"
    continue
  fi
  list=$work/list.txt
  : >"$list"
  for f in "$out/$n/$n.mod" "$out/$n/$n.pre"; do
    # A whole produced file must read back; its damaged forms must not crash anything.
    if ! "$tool" dump "$f" >/dev/null 2>&1; then
      echo "PRODUCED FILE UNREADABLE | $(basename "$f") | $tool dump $f" >>"$failures"
    fi
    if [[ $f == *.mod ]]; then
      for c in "preview $f -o $f.png --size 320x240" "export $f -o $f.glb" "export $f -o $f.gltf"; do
        # shellcheck disable=SC2086
        "$tool" $c >/dev/null 2>&1 || echo "PRODUCED FILE UNREADABLE | $(basename "$f") | $tool $c" >>"$failures"
      done
    fi
    vdir=$work/produced/$(basename "$f").variants
    $mutate binary "$f" "$vdir" --seed "$seed" --count "$count" >/dev/null
    for v in "$vdir"/*; do
      vn=$(basename "$v")
      printf 'dump:%s %q dump %q\n' "$vn" "$tool" "$v" >>"$list"
      printf 'dumpjson:%s %q dump %q --json\n' "$vn" "$tool" "$v" >>"$list"
      if [[ $v == *.mod ]]; then
        printf 'index:%s %q index %q -o %q\n' "$vn" "$tool" "$v" "$v.pre" >>"$list"
        # Small pictures: the drawing is the same code at any size, and ASan is slow.
        printf 'preview:%s %q preview %q -o %q --size 160x120\n' "$vn" "$tool" "$v" "$v.png" >>"$list"
        printf 'exportglb:%s %q export %q -o %q\n' "$vn" "$tool" "$v" "$v.glb" >>"$list"
        mkdir -p "$v.gltf.d"
        printf 'exportgltf:%s %q export %q -o %q\n' "$vn" "$tool" "$v" "$v.gltf.d/out.gltf" >>"$list"
      fi
    done
  done
  run_list "$list"
done
if [[ -z $only && -f $repo/examples/sample.mod ]]; then
  list=$work/list.txt
  : >"$list"
  $mutate binary "$repo/examples/sample.mod" "$work/produced/sample.variants" --seed "$seed" --count "$count" >/dev/null
  for v in "$work/produced/sample.variants"/*; do
    vn=$(basename "$v")
    printf 'index:%s %q index %q -o %q\n' "$vn" "$tool" "$v" "$v.pre" >>"$list"
    printf 'preview:%s %q preview %q -o %q --size 160x120\n' "$vn" "$tool" "$v" "$v.png" >>"$list"
    printf 'exportglb:%s %q export %q -o %q\n' "$vn" "$tool" "$v" "$v.glb" >>"$list"
  done
  run_list "$list"
fi

# --- images -------------------------------------------------------------------------------
echo "images" >&2
idir=$work/images
mkdir -p "$idir/src"
if [[ -d $samples ]]; then
  find "$samples" -type f \( -iname '*.jpg' -o -iname '*.png' \) | sort | head -n 6 |
    while IFS= read -r f; do cp "$f" "$idir/src/$(echo "$f" | md5sum | cut -c1-6)-$(basename "$f")"; done
fi
find "$repo/examples" -type f \( -iname '*.jpg' -o -iname '*.png' \) | head -n 4 |
  while IFS= read -r f; do cp "$f" "$idir/src/house-$(basename "$f")"; done
first_png=$(ls "$idir/src"/*.png 2>/dev/null | head -n1)
if [[ -n $first_png ]] && command -v gm >/dev/null; then
  for ext in gif tif bmp jpg; do gm convert "$first_png" "$idir/src/made.$ext" 2>/dev/null; done
fi
list=$work/list.txt
: >"$list"
for img in "$idir/src"/*; do
  [[ -n $only && $img != *$only* ]] && continue
  vdir=$idir/$(basename "$img").variants
  $mutate image "$img" "$vdir" --seed "$seed" --count "$count" >/dev/null
  for v in "$vdir"/*; do
    vn=$(basename "$v")
    for mode in 1 2 4; do
      # optimize works in place: each mode on its own copy.
      c="$v.m$mode.${v##*.}"
      cp "$v" "$c"
      printf 'optimize%s:%s %q optimize %q --mode %s --max-pixels 64 --scale 0.5 --jobs 1\n' \
        "$mode" "$vn" "$tool" "$c" "$mode" >>"$list"
    done
  done
done
run_list "$list"

n=$(wc -l <"$failures")
echo "campaign done in $work: $n findings (see $failures)" >&2
[[ $n -eq 0 ]]
