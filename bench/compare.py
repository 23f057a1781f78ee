#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Side-by-side timings of the tool against the programs a user would use instead.

Every comparison runs its commands interleaved (A B A B ...), each run from the same state
(outputs removed, dirty pages synced, inputs copied back), and takes the median wall time;
peak memory is the largest of the runs. Ratios are the peer's median time over ours, so a
ratio above 1 means we are faster.

  convert  tavrin3d convert vs assimp export .assbin at scales 0.25, 1, 4, 6 of the generated
           model (bench/gen_collada.py, 1M triangles at scale 1), with our step split and the
           cost exponent of each across the scales, the floor of writing the same bytes
           (buffered and O_DIRECT), and the same conversion with its outputs in memory (tmpfs),
           whose exponent is the conversion's own, without the disk's pace
  load     tavrin3d inspect vs assimp info -r, the scale-1 model
  textures tavrin3d convert of 24 faces with 24 own 4096x4096 JPEGs vs vipsthumbnail -s 512
           of the 24 images through xargs -P <cores>
  batch    40 different real-like models (bench/gen_real.py --batch), each converted once:
           tavrin3d convert of all of them, and the same through xargs -P <cores>, vs xargs
           -P <cores> assimp export, with the part of the work's processor time that zlib's
           inflate of their PNG textures takes alone
  png      tavrin3d optimize --mode 2 of a 4096x4096 PNG vs vips shrink 8 8

Usage: bench/compare.py TOOL [--before OLD_TOOL] [--only convert,load,...]
       [--scales 0.25,1,4,6] [--runs N] [--big-runs N] [--work DIR]
With --before, an earlier build runs interleaved with TOOL in every comparison.
"""

import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PY = "/usr/bin/python3"
CORES = os.cpu_count() or 1


def run_timed(cmd, stdout_path=None):
    """Wall seconds, peak resident MB and processor seconds (user and system) of `cmd` (a
    list, or a string run by bash) and of the processes it waited for."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    shell = isinstance(cmd, str)
    start = time.perf_counter()
    p = subprocess.Popen(["/bin/bash", "-c", cmd] if shell else cmd, stdout=out,
                         stderr=subprocess.PIPE)
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    seconds = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    if stdout_path:
        out.close()
    if p.returncode != 0:
        raise RuntimeError("failed (%d): %s\n%s" % (p.returncode, cmd, err.decode(errors="replace")))
    return seconds, usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime


class Entry:
    def __init__(self, label, cmd, prepare=None, stdout_path=None, after=None):
        self.label, self.cmd, self.prepare = label, cmd, prepare
        self.stdout_path, self.after = stdout_path, after
        self.times, self.peaks, self.cpus, self.extra = [], [], [], []

    @property
    def median(self):
        return statistics.median(self.times)

    @property
    def peak(self):
        return max(self.peaks)


def interleave(entries, runs):
    # A B C, then C B A: whoever runs first in a round pays for what the round before left
    # (dirty pages still being written back), so every entry takes each place in turn.
    for r in range(runs):
        for e in (entries if r % 2 == 0 else entries[::-1]):
            if e.prepare:
                e.prepare()
            subprocess.run(["sync"])
            t, m, c = run_timed(e.cmd, e.stdout_path)
            e.times.append(t)
            e.peaks.append(m)
            e.cpus.append(c)
            if e.after:
                e.extra.append(e.after())
    return entries


def fresh(*folders):
    def prepare():
        for f in folders:
            shutil.rmtree(f, ignore_errors=True)
            os.makedirs(f, exist_ok=True)
    return prepare


def line(e):
    spread = "%.3f-%.3f" % (min(e.times), max(e.times)) if len(e.times) > 1 else ""
    return "  %-44s %8.3f s  (%s)  peak %7.0f MB" % (e.label, e.median, spread, e.peak)


def ratio(peer, ours, label, target=None):
    r = peer.median / ours.median
    verdict = ""
    if target is not None:
        verdict = "  target >= %.2f: %s" % (target, "met" if r >= target else "NOT met")
    print("  ratio %-38s %6.2f x%s" % (label, r, verdict))
    return r


def exponent(scales, times):
    """Least-squares slope of log(time) over log(scale)."""
    xs = [math.log(s) for s in scales]
    ys = [math.log(t) for t in times]
    mx, my = statistics.mean(xs), statistics.mean(ys)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)


def json_steps(path):
    import json
    c = json.load(open(path))["conversions"][0]
    return c["seconds"]


def settings(tool, mode=4):
    """The tool reads its texture settings beside its build folder; the defaults, stated."""
    sys_dir = os.path.join(os.path.dirname(tool), "..", "..", "sys")
    os.makedirs(sys_dir, exist_ok=True)
    with open(os.path.join(sys_dir, "Tavrin3DFileSketchup.dll.ini"), "w") as f:
        f.write("[TextPerfectParam]\nMode=%d\nMaxPiex=1024\nScale=0.5\n" % mode)


def model_at(work, scale):
    path = os.path.join(work, "models", "gen_%g.dae" % scale)
    done = path + ".done"  # a generator run that was cut leaves no marker
    if not os.path.exists(done):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        print("generating %s ..." % path, flush=True)
        subprocess.run([PY, os.path.join(ROOT, "bench", "gen_collada.py"), path,
                        "--triangles", str(int(1_000_000 * scale)), "--seed", "7"], check=True,
                       stdout=subprocess.DEVNULL)
        open(done, "w").close()
    return path


def at_once(commands):
    """A bash command running `commands` side by side; it fails if any of them does (a bare
    `wait` would report success whatever they did)."""
    started = "".join("(%s) & p%d=$!; " % (c, k) for k, c in enumerate(commands))
    return started + " && ".join("wait $p%d" % k for k in range(len(commands)))


def beaten(ours, floor):
    """What to add to a bound when ours ran faster than its floor: the floors fill fresh page
    cache as the conversion does, at a pace that varies from run to run on virtual machines,
    and one that ours beat bounds nothing."""
    return " (ours ran faster: no bound in this run)" if ours.median < floor else ""


def io_floors(temp, work, runs):
    """Writing the bytes of the conversion's scene and index files as fresh files in 4 MB
    blocks: through the page cache, with O_DIRECT one file after the other, with O_DIRECT
    both at once (two writes in flight, as the conversion's two writers have), and both at
    once as the conversion writes them (the first 512 MiB of each cached, the rest direct):
    what the output alone costs, the fastest of them being the floor."""
    sizes = [os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(temp) for f in fs
             if f.endswith((".mod", ".pre"))]
    out = os.path.join(work, "floor")

    def dd(k, size, flag):
        return ("dd if=/dev/zero of=%s/f%d bs=4M count=%d%s status=none"
                % (out, k, max(1, size >> 22), flag))
    entries = []
    for label, flag in (("buffered", ""), ("O_DIRECT", " oflag=direct")):
        cmd = " && ".join(dd(k, size, flag) for k, size in enumerate(sizes))
        entries.append(Entry("floor: same bytes written %s" % label, cmd, fresh(out)))
    both = at_once([dd(k, size, " oflag=direct") for k, size in enumerate(sizes)])
    entries.append(Entry("floor: same bytes O_DIRECT, files at once", both, fresh(out)))
    # As the conversion writes them: each file's first 512 MiB through the page cache, the
    # rest around it, the files at once.
    cached = 512

    def pattern(k, size):
        mib = max(1, size >> 20)
        first = ("dd if=/dev/zero of=%s/f%d bs=1M count=%d status=none"
                 % (out, k, min(mib, cached)))
        if mib <= cached:
            return first
        return first + (" && dd if=/dev/zero of=%s/f%d bs=1M seek=%d count=%d oflag=direct"
                        " conv=notrunc status=none" % (out, k, cached, mib - cached))
    mixed = at_once([pattern(k, size) for k, size in enumerate(sizes)])
    entries.append(Entry("floor: same bytes as written, 512 MiB cached", mixed, fresh(out)))
    interleave(entries, runs)
    shutil.rmtree(out, ignore_errors=True)
    return entries


def memory_folder(written, peak_mb):
    """A folder on tmpfs with room for `written` bytes and, beside them, a conversion of
    `peak_mb`, or None with the reason."""
    shm = "/dev/shm"
    if not os.path.isdir(shm):
        return None, "no /dev/shm"
    st = os.statvfs(shm)
    available = 0
    with open("/proc/meminfo") as f:
        for text in f:
            if text.startswith("MemAvailable:"):
                available = int(text.split()[1]) * 1024
    margin = 1 << 30
    if st.f_bavail * st.f_frsize < written + margin or \
            available < written + peak_mb * 1e6 + margin:
        return None, "not enough memory for %.1f GB in /dev/shm" % (written / 1e9)
    return os.path.join(shm, "tavrin3d-bench-%d" % os.getpid()), ""


def steps_of(e, keys):
    return {k: statistics.median(x[k] for x in e.extra) for k in keys}


def paced_floor(e):
    """The median over the runs of each run's load plus the time the system took for the
    bytes of its slower output file (both reported by the tool), or None from a tool that
    does not report them. A file's bytes go to the system one write after another, and
    none before the model is loaded, so no run could be faster; being measured in the run
    itself, it moves with the storage's pace, which the floors measured apart do not."""
    if not e.extra or "index_file_writes" not in e.extra[0]:
        return None
    return statistics.median(x["load"] + max(x["scene_file_writes"], x["index_file_writes"])
                             for x in e.extra)


def bench_convert(tools, work, scales, runs, big_runs):
    print("== conversion vs assimp export .assbin")
    temp = os.path.join(work, "tmp")
    times = {tag: [] for tag, _ in tools}
    peer_t = []
    floor_t = []
    memory_t = []  # ours with the outputs in memory, at the scales where there was room
    paced_t = []  # the first tool's load and slower file's writes, as its runs reported them
    done = []
    for scale in scales:
        model = model_at(work, scale)
        size = os.path.getsize(model) / 1e6
        ours = []
        for tag, tool in tools:
            js = os.path.join(work, "convert%s.json" % tag.strip())
            ours.append(Entry("%stavrin3d convert (scale %g, %.0f MB)" % (tag, scale, size),
                              [tool, "convert", model, "--temp", temp, "--json"], fresh(temp), js,
                              lambda js=js: json_steps(js)))
        peer_out = os.path.join(work, "assbin")
        peer = Entry("assimp export .assbin (scale %g)" % scale,
                     ["assimp", "export", model, os.path.join(peer_out, "out.assbin")],
                     fresh(peer_out))
        try:
            interleave(ours + [peer], runs if scale <= 1 else big_runs)
        except RuntimeError as e:
            reason = ""
            js = ours[0].stdout_path
            if os.path.exists(js):
                import json
                reason = json.load(open(js))["conversions"][0].get("error", "")
            print("  scale %g left out: %s" % (scale, reason or e))
            continue
        # The output of the last run of the last tool stays for the floors.
        written = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(temp)
                      for f in fs)
        for e in ours:
            st = steps_of(e, ("load", "scene_file", "total"))
            print(line(e))
            # The index file is written beside the scene file; what is left of it after the
            # scene file is complete is the rest of the total.
            print("    split: load %.3f, scene file %.3f, after the scene file %.3f s"
                  % (st["load"], st["scene_file"], st["total"] - st["load"] - st["scene_file"]))
        print(line(peer))
        print("  %.0f MB written by the conversion" % (written / 1e6))
        floors = io_floors(temp, work, runs if scale <= 1 else big_runs)
        for e in floors:
            print(line(e))
        fastest_write = min(e.median for e in floors)
        # The same conversion writing to memory: what it costs where the storage keeps one
        # pace at every size.
        memory, why_not = memory_folder(written, ours[0].peak)
        if memory:
            tag, tool = tools[0]
            in_memory = Entry("%stavrin3d convert, outputs in memory (tmpfs)" % tag,
                              [tool, "convert", model, "--temp", memory], fresh(memory))
            try:
                interleave([in_memory], runs if scale <= 1 else big_runs)
                print(line(in_memory))
                memory_t.append(in_memory.median)
            except RuntimeError as e:
                print("  outputs in memory left out: %s" % e)
            shutil.rmtree(memory, ignore_errors=True)
        else:
            print("  outputs in memory left out: %s" % why_not)
        target = 2.0 if scale == 1 else 1.5 if scale >= 6 else None
        for (tag, _), e in zip(tools, ours):
            ratio(peer, e, "%sassimp / ours at scale %g" % (tag, scale), target)
            # Nothing is written before the model is loaded whole (the earlier output
            # stays until the new one is complete), so the load alone bounds the ratio.
            load = steps_of(e, ("load",))["load"]
            print("  %sbound by the load alone (%.3f s): at most %.2f x" %
                  (tag, load, peer.median / load))
            paced = paced_floor(e)
            if paced:
                print("  %sbound by the load and then the writes of its slower file, in the same"
                      " runs (%.3f s): at most %.2f x" % (tag, paced, peer.median / paced))
                if e is ours[0]:
                    paced_t.append(paced)
            print("  %speak memory ours %.0f MB vs assimp %.0f MB: %s" %
                  (tag, e.peak, peer.peak, "below" if e.peak < peer.peak else "NOT below"))
            times[tag].append(e.median)
        # Past the page cache's dirty limit the bytes have to reach the disk within the run,
        # and none is written before the model is loaded.
        print("  bound by writing the same bytes (the fastest floor, %.3f s): at most %.2f x%s" %
              (fastest_write, peer.median / fastest_write, beaten(ours[0], fastest_write)))
        load = steps_of(ours[0], ("load",))["load"]
        print("  bound by the load and then the same bytes (%.3f s): at most %.2f x%s" %
              (load + fastest_write, peer.median / (load + fastest_write),
               beaten(ours[0], load + fastest_write)))
        peer_t.append(peer.median)
        floor_t.append(load + fastest_write)
        done.append(scale)
    shutil.rmtree(temp, ignore_errors=True)
    if len(done) > 1:
        e_peer = exponent(done, peer_t)
        e_first = exponent(done, times[tools[0][0]])  # what the floors below are set against
        for tag, _ in tools:
            e_ours = exponent(done, times[tag])
            print("  %scost exponent across scales %s: ours %.2f, assimp %.2f  (target <= 1.10:"
                  " %s)" % (tag, ",".join("%g" % s for s in done), e_ours, e_peer,
                            "met" if e_ours <= 1.1 else "NOT met"))
        # The bytes grow with the model but their pace changes with the size (page cache
        # below the dirty limit, the disk above it). Not a bound on ours: a small conversion
        # whose bytes stay cached beats the floor, which raises our exponent above its.
        print("  the load and then the bytes' fastest floor grow with exponent %.2f"
              % exponent(done, floor_t))
        if len(memory_t) == len(done):
            # The disk's pace is not one pace: below the dirty limit the bytes stay in the
            # page cache, above it they wait for the disk. With the outputs in memory the
            # pace is one, and what is left is the conversion's own growth.
            e_memory = exponent(done, memory_t)
            print("  %scost exponent with the outputs in memory: %.2f (target <= 1.10: %s)"
                  % (tools[0][0], e_memory, "met" if e_memory <= 1.1 else "NOT met"))
            if e_memory <= 1.1 < e_first:
                print("  %swhat the exponent has above 1.10 comes from the disk's pace, not from"
                      " the conversion" % tools[0][0])
        if len(paced_t) == len(done):
            # On these virtual machines tmpfs is fresh memory too, whose pace changes with the
            # size as well; the storage's own report of the same runs says what it took.
            e_paced = exponent(done, paced_t)
            print("  %sthe load and then the writes of the slower file, in the same runs, grow"
                  " with exponent %.2f" % (tools[0][0], e_paced))
            if e_paced > 1.1 and e_first > 1.1:
                print("  %sthe storage's pace in these runs grows faster than the 1.10 allowed"
                      % tools[0][0])


def bench_load(tools, work, runs):
    print("== load: tavrin3d inspect vs assimp info -r (scale 1)")
    model = model_at(work, 1)
    ours = [Entry("%stavrin3d inspect" % tag, [tool, "inspect", model]) for tag, tool in tools]
    peer = Entry("assimp info -r", ["assimp", "info", model, "-r"])
    interleave(ours + [peer], runs)
    for e in ours + [peer]:
        print(line(e))
    for (tag, _), e in zip(tools, ours):
        ratio(peer, e, "%sassimp info -r / inspect" % tag, 3.0)
    floors = os.path.join(os.path.dirname(tools[0][1]), "..", "..", "..", "bench", "bench",
                          "bench_model_load")
    if os.path.exists(floors):
        # The loader in this process against a bare parse and a parse with every number
        # converted: what no loader of this text can go below.
        out = subprocess.run([floors, model, "--runs", str(max(3, runs // 2))], check=True,
                             capture_output=True, text=True).stdout
        print("  floors (bench_model_load, best of its runs):")
        for text in out.splitlines()[2:]:
            if text.strip():
                print("  " + text)
    else:
        print("  floors: build bench_model_load (scripts/build bench) to print them")


def bench_textures(tools, work, runs):
    print("== 24 faces, 24 own 4096x4096 JPEGs: conversion vs vipsthumbnail -s 512 "
          "through xargs -P %d" % CORES)
    folder = os.path.join(work, "models")
    os.makedirs(folder, exist_ok=True)
    model = os.path.join(folder, "textured24.dae")
    subprocess.run([PY, os.path.join(ROOT, "bench", "gen_textured.py"), model, "--faces", "24",
                    "--size", "4096", "--format", "jpg"], check=True)
    images = os.path.join(folder, "textured24")
    temp = os.path.join(work, "tmp")
    ours = []
    for tag, tool in tools:
        js = os.path.join(work, "textured%s.json" % tag.strip())
        ours.append(Entry("%stavrin3d convert (24 textures)" % tag,
                          [tool, "convert", model, "--temp", temp, "--json"], fresh(temp), js,
                          lambda js=js: json_steps(js)))
    thumbs = os.path.join(work, "thumbs")
    peer = Entry("xargs -P %d vipsthumbnail -s 512" % CORES,
                 "ls %s/*.jpg | xargs -P %d -n 1 vipsthumbnail -s 512 -o %s/%%s.jpg"
                 % (images, CORES, thumbs), fresh(thumbs))
    decode = Entry("floor: xargs -P %d djpeg -scale 1/8" % CORES,
                   "ls %s/*.jpg | xargs -P %d -I{} sh -c 'djpeg -scale 1/8 {} >/dev/null'"
                   % (images, CORES))
    serial = Entry("floor: djpeg -scale 1/8 one after another",
                   "for f in %s/*.jpg; do djpeg -scale 1/8 $f >/dev/null; done" % images)
    # The material colour is the image's 1/8-scale average and the reduction (mode 4 down
    # to 512 here) decodes at the scale that keeps twice its size, 1/4: the two decodes a
    # byte-identical conversion makes of every image, on every core.
    both = Entry("floor: xargs -P %d djpeg -scale 1/8 and 1/4" % CORES,
                 "ls %s/*.jpg | xargs -P %d -I{} sh -c 'djpeg -scale 1/8 {} >/dev/null; "
                 "djpeg -scale 1/4 {} >/dev/null'" % (images, CORES))
    interleave(ours + [peer, decode, both, serial], runs)
    for e in ours:
        st = steps_of(e, ("load", "scene_file"))
        print(line(e))
        print("    split: load %.3f s, scene file (exports, and reductions where they are not"
              " overlapped) %.3f s" % (st["load"], st["scene_file"]))
    for e in (peer, decode, both, serial):
        print(line(e))
    for (tag, _), e in zip(tools, ours):
        ratio(peer, e, "%svipsthumbnail / ours" % tag, 1.5)
    print("  bound by the two decodes of every image: at most %.2f x" % (peer.median / both.median))
    shutil.rmtree(temp, ignore_errors=True)


def bench_batch(tools, work, runs, count=40, seed=5):
    print("== batch of %d different real-like models, each converted once" % count)
    # Real exports are many small meshes in placed components, some with edges drawn and
    # most with textures (bench/gen_real.py); the generator keeps what it made before.
    folder = os.path.join(work, "real_batch_%d_%d" % (count, seed))
    subprocess.run([PY, os.path.join(ROOT, "bench", "gen_real.py"), "--batch", folder, "--count",
                    str(count), "--seed", str(seed)], check=True)
    listing = os.path.join(folder, "models.txt")
    models = open(listing).read().split()
    temp = os.path.join(work, "tmp")
    ours, floors = [], {}
    for tag, tool in tools:
        ours.append(Entry("%stavrin3d convert of all %d" % (tag, count),
                          [tool, "convert", *models, "--temp", temp], fresh(temp)))
        ours.append(Entry("%sxargs -P %d tavrin3d convert" % (tag, CORES),
                          "xargs -P %d -n 1 %s convert --temp %s < %s"
                          % (CORES, tool, temp, listing), fresh(temp)))
    # The batch ends when its longest conversion does (the model with the most bytes, its
    # images counted: each model has a folder of its own); processes cost their start.
    longest = max(models, key=lambda m: sum(os.path.getsize(os.path.join(d, f))
                                            for d, _, fs in os.walk(os.path.dirname(m))
                                            for f in fs))
    for tag, tool in tools:
        floors[tag] = {
            "alone": Entry("%sfloor: tavrin3d convert of the largest alone" % tag,
                           [tool, "convert", longest, "--temp", temp], fresh(temp)),
            "start": Entry("%sfloor: xargs -P %d tavrin3d --version" % (tag, CORES),
                           "xargs -P %d -n 1 sh -c '%s --version >/dev/null' < %s"
                           % (CORES, tool, listing)),
            # The loads alone: each decodes every texture image for its material's colour,
            # which the peer never reads.
            "loads": Entry("%sfloor: xargs -P %d tavrin3d inspect" % (tag, CORES),
                           "xargs -P %d -n 1 %s inspect < %s >/dev/null"
                           % (CORES, tool, listing)),
            # The work itself: every model converted in turn in one process, its processor
            # time (user and system) shared out evenly over the cores.
            "work": Entry("%sfloor: tavrin3d convert of all %d, --jobs 1" % (tag, count),
                          [tool, "convert", *models, "--temp", temp, "--jobs", "1"],
                          fresh(temp)),
        }
    out = os.path.join(work, "assbin")
    peer = Entry("xargs -P %d assimp export" % CORES,
                 "xargs -P %d -I{} sh -c 'assimp export {} %s/$(basename {}).assbin "
                 ">/dev/null' < %s" % (CORES, out, listing), fresh(out))
    every = ours + [e for f in floors.values() for e in f.values()] + [peer]
    interleave(every, runs)
    for e in every:
        print(line(e))
    for k, (tag, _) in enumerate(tools):
        ratio(peer, ours[2 * k], "%sassimp (xargs) / tavrin3d convert" % tag, 2.0)
        ratio(peer, ours[2 * k + 1], "%sassimp (xargs) / tavrin3d (xargs)" % tag, 2.0)
        f = floors[tag]
        print("  %sbound by the largest model alone: at most %.2f x" %
              (tag, peer.median / f["alone"].median))
        print("  %sbound by the loads alone (xargs, against xargs): at most %.2f x" %
              (tag, peer.median / f["loads"].median))
        work_cpu = statistics.median(f["work"].cpus)
        print("  %sbound by the processor time of the work (%.3f s over %d cores): at most "
              "%.2f x" % (tag, work_cpu, CORES, peer.median / (work_cpu / CORES)))
        if k == 0:
            # Why: each material's colour is its image's average, so every PNG texture is
            # decoded whole, and zlib's inflate alone is a part of the work no decoder saves.
            pngs = png_textures(models)
            inflate = sum(inflate_seconds(png, 3) for png in pngs)
            print("    of it, zlib's inflate of the %d PNG textures' data alone: %.3f s (%.0f %%),"
                  " which assimp export never reads; without it at most %.2f x"
                  % (len(pngs), inflate, 100 * inflate / work_cpu,
                     peer.median / (max(work_cpu - inflate, 1e-9) / CORES)))
    shutil.rmtree(temp, ignore_errors=True)


def png_textures(models):
    """The PNG images the models' documents name (<init_from>), each model's once."""
    import re
    found = []
    for model in models:
        text = open(model, encoding="utf-8", errors="replace").read()
        names = set(re.findall(r"<init_from>([^<]+\.png)</init_from>", text, re.IGNORECASE))
        for name in sorted(names):
            path = os.path.join(os.path.dirname(model), name.replace("%20", " "))
            if os.path.isfile(path):
                found.append(path)
    return found


def bench_png(tools, work, runs):
    print("== mode 2 on a 4096x4096 PNG vs vips shrink 8 8")
    folder = os.path.join(work, "models")
    model = os.path.join(folder, "png1.dae")
    subprocess.run([PY, os.path.join(ROOT, "bench", "gen_textured.py"), model, "--faces", "1",
                    "--size", "4096", "--format", "png"], check=True)
    source = os.path.join(folder, "png1", "photo_00.png")
    target = os.path.join(work, "in.png")
    out = os.path.join(work, "shrunk.png")
    ours = [Entry("%stavrin3d optimize --mode 2" % tag,
                  [tool, "optimize", "--mode", "2", "--max-pixels", "1024", "--scale", "0.5",
                   "--jobs", "1", target], lambda: shutil.copyfile(source, target))
            for tag, tool in tools]
    peer = Entry("vips shrink 8 8", ["vips", "shrink", source, out, "8", "8"],
                 lambda: os.path.exists(out) and os.remove(out))
    interleave(ours + [peer], runs)
    for e in ours + [peer]:
        print(line(e))
    for (tag, _), e in zip(tools, ours):
        ratio(peer, e, "%svips shrink / mode 2" % tag, 1.2)
    inflate = inflate_seconds(source, runs)
    print("  bound by inflating the image's data alone (zlib, which libpng decodes with, %.3f s):"
          " at most %.2f x" % (inflate, peer.median / inflate))


def inflate_seconds(png, runs):
    """The median time zlib takes to inflate the IDAT data of `png`: every PNG decoder built
    on zlib does at least that, whatever it does with the rows."""
    import struct
    import zlib
    data = open(png, "rb").read()
    idat, at = [], 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat.append(data[at + 8:at + 8 + length])
        at += 12 + length
    stream = b"".join(idat)
    times = []
    for _ in range(max(3, runs)):
        # Row by row in effect: pieces of 1 MiB, none kept, as a decoder does.
        start = time.perf_counter()
        d, rest = zlib.decompressobj(), stream
        while rest:
            d.decompress(rest, 1 << 20)
            rest = d.unconsumed_tail
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tool")
    ap.add_argument("--before", help="an earlier build of the tool, run interleaved with TOOL")
    ap.add_argument("--only", default="convert,load,textures,batch,png")
    # Scale 8 of the generator places 34M triangles, past the loader's bound on what a model
    # may expand to (2^25), and would write 10 GB, past the 8 GiB a conversion may write:
    # 6 (7.7 GB) is the largest whole scale a conversion takes; the scale-8 target applies.
    ap.add_argument("--scales", default="0.25,1,4,6")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--big-runs", type=int, default=3, help="runs at scales above 1")
    ap.add_argument("--work", default=os.path.join(ROOT, "build", "bench", "compare"))
    args = ap.parse_args()
    tools = [("", os.path.abspath(args.tool))]
    if args.before:
        tools.append(("before: ", os.path.abspath(args.before)))
    os.makedirs(args.work, exist_ok=True)
    for _, tool in tools:
        settings(tool)
    print("tool %s%s, %d cores, medians of %d interleaved runs (%d above scale 1)"
          % (tools[0][1], ", before: %s" % args.before if args.before else "", CORES, args.runs,
             args.big_runs), flush=True)
    only = args.only.split(",")
    if "convert" in only:
        bench_convert(tools, args.work, [float(s) for s in args.scales.split(",")], args.runs,
                      args.big_runs)
    if "load" in only:
        bench_load(tools, args.work, args.runs)
    if "textures" in only:
        bench_textures(tools, args.work, args.runs)
    if "batch" in only:
        bench_batch(tools, args.work, args.runs)
    if "png" in only:
        bench_png(tools, args.work, args.runs)


if __name__ == "__main__":
    main()
