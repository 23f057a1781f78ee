#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Side-by-side timings on models shaped like real exports (bench/gen_real.py), against the
program a user would run instead, in one run: medians of interleaved runs, ratios as the
peer's median time over ours (above 1: we are faster).

  batch    COUNT different generated models, each converted once (compare.py's batch): one
           `tavrin3d convert` of all of them, and the same through xargs -P <cores>, vs
           xargs -P <cores> assimp export, with its floors
  small    one small model converted 40 times in a row, one process each (start-up and
           per-model costs), and the bundled house the same way, vs assimp export; with
           `tavrin3d -V` 40 times in a row as the floor of starting
  reallike one large real-like model (4000 small components placed 2-12 times, 1-3
           materials per mesh, edges round some faces, a texture) vs assimp export

Usage: bench/real_bench.py TOOL [--before OLD_TOOL] [--only batch,small,reallike]
       [--count 40] [--seed 5] [--runs N] [--work DIR]
"""

import argparse
import os
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import (CORES, PY, ROOT, Entry, bench_batch, fresh, interleave, line,  # noqa: E402
                     ratio)

GEN = os.path.join(ROOT, "bench", "gen_real.py")


def generate(args, model):
    """Writes `model` with gen_real.py `args` unless a run with the same arguments and the same
    generator made it before (a run that was cut leaves no marker)."""
    with open(GEN, "rb") as f:
        key = zlib.crc32(repr(args).encode() + f.read())
    done = "%s.%08x.done" % (model, key)
    if not os.path.exists(done):
        print("generating %s ..." % " ".join(args), flush=True)
        subprocess.run([PY, GEN, *args], check=True)
        open(done, "w").close()


def in_a_row(cmd, times=40):
    return "for i in $(seq %d); do %s >/dev/null || exit 1; done" % (times, cmd)


def bench_small(tools, work, runs):
    print("== one small model, 40 processes in a row; the bundled house the same")
    sample = os.path.join(os.path.dirname(ROOT), "shared", "samples", "su15-big-box", "meshes",
                          "big_box.dae")
    small = os.path.join(work, "small", "small.dae")
    generate([small, "--meshes", "1", "--components", "0", "--textures", "1", "--lines", "0",
              "--max-side", "256", "--seed", "3"], small)
    models = [("generated small", small), ("house", os.path.join(ROOT, "examples", "house.dae"))]
    if os.path.exists(sample):
        models.insert(0, ("sample big_box", sample))
    temp, out = os.path.join(work, "tmp"), os.path.join(work, "assbin")
    for label, model in models:
        ours = [Entry("%s%s: tavrin3d convert x40" % (tag, label),
                      in_a_row("%s convert %s --temp %s -q" % (tool, model, temp)), fresh(temp))
                for tag, tool in tools]
        start = [Entry("%sfloor: tavrin3d -V x40" % tag, in_a_row("%s -V" % tool))
                 for tag, tool in tools]
        peer = Entry("%s: assimp export x40" % label,
                     in_a_row("assimp export %s %s/x.assbin" % (model, out)), fresh(out))
        every = ours + start + [peer]
        interleave(every, runs)
        for e in every:
            print(line(e))
        for k, (tag, _) in enumerate(tools):
            ratio(peer, ours[k], "%s%s: assimp / tavrin3d" % (tag, label), 1.2)


def bench_reallike(tools, work, runs):
    print("== one large real-like model: 4000 components placed 2-12 times")
    model = os.path.join(work, "reallike", "reallike.dae")
    generate([model, "--meshes", "5300", "--components", "0.755", "--lines", "0.04",
              "--textures", "1", "--max-materials", "3", "--seed", "11"], model)
    temp, out = os.path.join(work, "tmp"), os.path.join(work, "assbin")
    ours = [Entry("%stavrin3d convert" % tag, [tool, "convert", model, "--temp", temp, "-q"],
                  fresh(temp)) for tag, tool in tools]
    peer = Entry("assimp export", ["assimp", "export", model, os.path.join(out, "x.assbin")],
                 fresh(out))
    every = ours + [peer]
    interleave(every, runs)
    for e in every:
        print(line(e))
    for k, (tag, _) in enumerate(tools):
        ratio(peer, ours[k], "%sassimp / tavrin3d" % tag, 2.0)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tool")
    ap.add_argument("--before")
    ap.add_argument("--only", default="batch,small,reallike")
    ap.add_argument("--count", type=int, default=40)
    ap.add_argument("--seed", type=int, default=5)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--work", default=os.path.join(ROOT, "build", "bench", "real"))
    args = ap.parse_args()
    tools = [("", os.path.abspath(args.tool))]
    if args.before:
        tools.append(("before: ", os.path.abspath(args.before)))
    os.makedirs(args.work, exist_ok=True)
    # The texture settings of every tool compared, stated (the defaults), in the work folder.
    ini = os.path.join(args.work, "settings.ini")
    with open(ini, "w") as f:
        f.write("[TextPerfectParam]\nMode=4\nMaxPiex=1024\nScale=0.5\n")
    os.environ["TAVRIN3D_SETTINGS"] = ini
    print("tool %s%s, %d cores, medians of %d interleaved runs"
          % (tools[0][1], ", before: %s" % args.before if args.before else "", CORES, args.runs),
          flush=True)
    only = args.only.split(",")
    if "batch" in only:
        bench_batch(tools, args.work, args.runs, args.count, args.seed)
    if "small" in only:
        bench_small(tools, args.work, args.runs)
    if "reallike" in only:
        bench_reallike(tools, args.work, args.runs)


if __name__ == "__main__":
    main()
