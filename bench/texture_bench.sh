#!/usr/bin/env bash
# Texture reduction against the tools a user would reach for instead, on photo-like 4096x4096
# and 8192x4096 JPEG and PNG images at the default settings (MaxPiex 1024, Scale 0.5: both
# end at 1/8 of the size). Prints wall time (best of RUNS) and peak memory per command,
# then the PSNR of modes 2 and 4 against a reference reduction of the same filter kind.
# Needs scripts/setup-bench. Usage: bench/texture_bench.sh   (RUNS=3 by default; TOOL=PATH
# times another build of tavrin3d, e.g. the one before a change, against the same peers)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-3}
cd "$root"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j2 --target tavrin3d >/dev/null
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN3D_BUILD_BENCH=ON \
  -DTAVRIN3D_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j2 --target bench_texture >/dev/null
tool=${TOOL:-$root/build/release/tools/tavrin3d/tavrin3d}
helper=$root/build/bench/bench/bench_texture
# The packaged programs themselves, not wrappers that may sit earlier on PATH.
gm=/usr/bin/gm
im=/usr/bin/convert
vips=/usr/bin/vips
vipsthumbnail=/usr/bin/vipsthumbnail
python=/usr/bin/python3
timer=/usr/bin/time

work=${BENCH_DIR:-$(mktemp -d)}
mkdir -p "$work/out"
if [ ! -f "$work/photo_8192x4096.jpg" ]; then
  "$helper" generate "$work" >/dev/null
  for f in photo_4096x4096 photo_8192x4096; do "$im" "$work/$f.png" -quality 90 "$work/$f.jpg"; done
fi

# measure KIND LABEL SRC OUT_EXT COMMAND: best wall time and the peak memory of COMMAND,
# which reads $in and writes $out (our tool rewrites $in itself).
measure() {
  local kind=$1 label=$2 src=$3 ext=$4 cmd=$5 best="" rss=0
  for ((i = 0; i < runs; i++)); do
    in=$work/in.${src##*.}
    out=$work/out/result.$ext
    cp "$src" "$in"
    rm -f "$out"
    export in out W H F size
    if ! "$timer" -f "%e %M" -o "$work/time" bash -c "$cmd" >/dev/null 2>&1; then
      printf '%-6s %-44s failed\n' "$kind" "$label"
      return
    fi
    read -r t m <"$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    ((m > rss)) && rss=$m
  done
  printf '%-6s %-44s %6.2f s %8.1f MiB\n' "$kind" "$label" "$best" "$(awk "BEGIN{print $rss/1024}")"
}

ours() { echo "$tool optimize --mode $1 --max-pixels 1024 --scale 0.5 --jobs 1 \"\$in\""; }
pil() { echo "$python -c \"from PIL import Image; import os; im=Image.open(os.environ['in']); $1\""; }

for src in "$work"/photo_4096x4096.jpg "$work"/photo_4096x4096.png "$work"/photo_8192x4096.jpg \
  "$work"/photo_8192x4096.png; do
  name=$(basename "$src")
  size=${name#photo_}
  size=${size%.*}
  # The size the pass loop ends at: halve the width, the height follows it, until both
  # sides are below 1024.
  read -r W H F < <(awk -v w="${size%x*}" -v h="${size#*x}" 'BEGIN {
    sw = w; while (!(w < 1024 && h < 1024)) { nw = int(0.5 * w); h = int((h / w) * nw); w = nw }
    print w, h, w / sw }')
  ext=${src##*.}
  echo "== $name -> ${W}x${H}"
  if [ "$ext" = jpg ]; then
    measure floor "djpeg (decode only)" "$src" ppm 'djpeg "$in" >/dev/null'
    measure floor "djpeg -scale 1/8 | cjpeg" "$src" jpg 'djpeg -scale 1/8 "$in" | cjpeg >"$out"'
    measure floor "djpeg -scale 1/4 | cjpeg" "$src" jpg 'djpeg -scale 1/4 "$in" | cjpeg >"$out"'
  fi
  measure mode1 "tavrin3d optimize --mode 1" "$src" "$ext" "$(ours 1)"
  measure mode1 "gm convert -sample" "$src" "$ext" "$gm convert \"\$in\" -sample \${W}x\${H}! \"\$out\""
  measure mode1 "ImageMagick convert -sample" "$src" "$ext" "$im \"\$in\" -sample \${W}x\${H}! \"\$out\""
  measure mode1 "vips resize --kernel nearest" "$src" "$ext" "$vips resize \"\$in\" \"\$out\" \$F --kernel nearest"
  measure mode1 "Pillow resize NEAREST" "$src" "$ext" "$(pil "im.resize((int(os.environ['W']),int(os.environ['H'])),Image.NEAREST).save(os.environ['out'])")"

  measure mode2 "tavrin3d optimize --mode 2" "$src" "$ext" "$(ours 2)"
  measure mode2 "gm convert -scale" "$src" "$ext" "$gm convert \"\$in\" -scale \${W}x\${H}! \"\$out\""
  measure mode2 "gm convert -filter Box -resize" "$src" "$ext" "$gm convert \"\$in\" -filter Box -resize \${W}x\${H}! \"\$out\""
  measure mode2 "ImageMagick convert -scale" "$src" "$ext" "$im \"\$in\" -scale \${W}x\${H}! \"\$out\""
  measure mode2 "vips shrink N N" "$src" "$ext" "$vips shrink \"\$in\" \"\$out\" \$((\${size%x*} / W)) \$((\${size%x*} / W))"
  measure mode2 "Pillow reduce(N)" "$src" "$ext" "$(pil "im.reduce(im.width // int(os.environ['W'])).save(os.environ['out'])")"

  measure mode3 "tavrin3d optimize --mode 3" "$src" jpg "$(ours 3)"
  measure mode3 "gm convert -size + -thumbnail" "$src" jpg "$gm convert -size \${W}x\${H} \"\$in\" -thumbnail \${W}x\${H}! \"\$out\""
  measure mode3 "ImageMagick jpeg:size + -thumbnail" "$src" jpg "$im -define jpeg:size=\${W}x\${H} \"\$in\" -thumbnail \${W}x\${H}! \"\$out\""
  measure mode3 "vipsthumbnail" "$src" jpg "$vipsthumbnail \"\$in\" -s \${W}x\${H}! -o \"\$out\""
  measure mode3 "Pillow draft + thumbnail" "$src" jpg "$(pil "im.draft('RGB',(int(os.environ['W']),int(os.environ['H']))); im.thumbnail((int(os.environ['W']),int(os.environ['H']))); im.save(os.environ['out'])")"

  measure mode4 "tavrin3d optimize --mode 4" "$src" jpg "$(ours 4)"
  measure mode4 "gm convert -filter Catrom -resize" "$src" jpg "$gm convert \"\$in\" -filter Catrom -resize \${W}x\${H}! \"\$out\""
  measure mode4 "ImageMagick -filter Catrom -resize" "$src" jpg "$im \"\$in\" -filter Catrom -resize \${W}x\${H}! \"\$out\""
  measure mode4 "vips resize --kernel cubic" "$src" jpg "$vips resize \"\$in\" \"\$out\" \$F --kernel cubic"
  measure mode4 "Pillow resize BICUBIC" "$src" jpg "$(pil "im.resize((int(os.environ['W']),int(os.environ['H'])),Image.BICUBIC).save(os.environ['out'])")"
done

echo "== PSNR against a reference of the same filter kind (filter output, no JPEG loss)"
for src in "$work"/photo_4096x4096.png "$work"/photo_4096x4096.jpg; do
  name=$(basename "$src")
  o=$work/out
  "$helper" filter 2 "$src" "$o/m2.png"
  "$helper" filter 4 "$src" "$o/m4.png"
  "$vips" shrink "$src" "$o/ref_box.png" 8 8
  "$gm" convert "$src" -filter Box -resize 512x512! "$o/ref_gmbox.png"
  "$gm" convert "$src" -filter Catrom -resize 512x512! "$o/ref_catrom.png"
  "$vips" resize "$src" "$o/ref_cubic.png" 0.125 --kernel cubic
  cp "$src" "$o/file.${src##*.}" && "$tool" optimize --mode 4 --max-pixels 1024 --scale 0.5 "$o/file.${src##*.}" >/dev/null
  printf '%-22s mode 2 vs vips shrink %s dB, vs gm Box %s dB; mode 4 vs gm Catrom %s dB, vs vips cubic %s dB; mode 4 file (JPEG q75) vs gm Catrom %s dB\n' \
    "$name" "$("$helper" psnr "$o/m2.png" "$o/ref_box.png")" "$("$helper" psnr "$o/m2.png" "$o/ref_gmbox.png")" \
    "$("$helper" psnr "$o/m4.png" "$o/ref_catrom.png")" "$("$helper" psnr "$o/m4.png" "$o/ref_cubic.png")" \
    "$("$helper" psnr "$o/file.${src##*.}" "$o/ref_catrom.png")"
done
[ -n "${BENCH_DIR:-}" ] || rm -rf "$work"
