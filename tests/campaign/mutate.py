#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Damaged variants of one input file, written into a folder, for run_campaign.sh.

    mutate.py xml    SRC OUTDIR [--seed N] [--count N]   COLLADA text (.dae)
    mutate.py kmz    SRC OUTDIR [--seed N] [--count N]   zip archives (.kmz)
    mutate.py binary SRC OUTDIR [--seed N] [--count N]   any file: cuts, flips, big words
    mutate.py image  SRC OUTDIR [--seed N] [--count N]   binary + lying image headers

Every variant keeps SRC's extension, so the tool picks the same reader. The same seed
always gives the same files, so a failure in the log can be made again.
"""
import argparse
import os
import random
import re
import struct
import zipfile
import zlib

HUGE_WORDS = [0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x40000000, 0x01000000]
BAD_NUMBERS = ["nan", "-nan", "inf", "-inf", "1e999", "-1e999", "1.7976931348623157e308",
               "4294967295", "-2147483649", "99999999999999999999", "0x10", "1,5", "--1"]
BAD_COUNTS = ["4294967295", "4294967296", "2147483648", "-1", "0", "nan", "1e10",
              "99999999999999999999", "1000000000", "", "abc"]
# Elements whose loss, doubling or damage changes what the loader must cope with.
ELEMENTS = ["source", "float_array", "accessor", "input", "p", "vcount", "triangles",
            "polylist", "polygons", "lines", "vertices", "mesh", "geometry", "node",
            "instance_geometry", "instance_node", "instance_material", "bind_material",
            "material", "effect", "image", "init_from", "texture", "newparam", "surface",
            "sampler2D", "matrix", "translate", "rotate", "scale", "unit", "up_axis",
            "visual_scene", "instance_visual_scene", "scene", "library_nodes",
            "library_geometries", "library_images", "transparency", "transparent", "diffuse"]


class Writer:
    def __init__(self, src, outdir):
        self.stem = os.path.splitext(os.path.basename(src))[0]
        self.ext = os.path.splitext(src)[1]
        self.outdir = outdir
        self.n = 0
        os.makedirs(outdir, exist_ok=True)

    def put(self, kind, data):
        if isinstance(data, str):
            data = data.encode("utf-8", "surrogateescape")
        self.n += 1
        name = "%s.%03d-%s%s" % (self.stem, self.n, kind, self.ext)
        with open(os.path.join(self.outdir, name), "wb") as f:
            f.write(data)


def cut_offsets(size, count, rng):
    offs = {0, 1, 2, 3, 4, 5, 8, 16, 32, 64, size // 2, size - 1, size - 2}
    for i in range(1, count + 1):
        offs.add(size * i // (count + 1))
    for _ in range(count // 2):
        offs.add(rng.randrange(size)) if size else None
    return sorted(o for o in offs if 0 <= o < size)


def binary_variants(w, data, rng, count):
    for off in cut_offsets(len(data), count, rng):
        w.put("cut%d" % off, data[:off])
    for i in range(count):
        b = bytearray(data)
        for _ in range(rng.choice([1, 1, 2, 4, 16, 64])):
            if b:
                b[rng.randrange(len(b))] ^= rng.randrange(1, 256)
        w.put("flip%d" % i, bytes(b))
    for i in range(count):
        b = bytearray(data)
        if len(b) >= 4:
            pos = rng.randrange(len(b) - 3)
            b[pos:pos + 4] = struct.pack("<I", rng.choice(HUGE_WORDS))
        w.put("word%d" % i, bytes(b))
    if data:
        w.put("doubled", data + data)
        w.put("tail", data + os.urandom(0) + bytes(rng.randrange(256) for _ in range(64)))


# --- COLLADA text ------------------------------------------------------------------------

def element_spans(text, name):
    """(start, end) of every <name ...>...</name> or <name .../>, nesting counted."""
    opener = re.compile(r"<%s(?=[\s/>])" % re.escape(name))
    token = re.compile(r"<%s(?=[\s/>])[^>]*?(/?)>|</%s\s*>" % (re.escape(name), re.escape(name)))
    spans = []
    for m in opener.finditer(text):
        depth = 0
        for t in token.finditer(text, m.start()):
            if t.group(0).startswith("</"):
                depth -= 1
            elif t.group(1) != "/":
                depth += 1
            if depth == 0:
                spans.append((m.start(), t.end()))
                break
        if len(spans) > 200:
            break
    return spans


def xml_variants(w, text, rng, count):
    data = text.encode("utf-8", "surrogateescape")
    for off in cut_offsets(len(data), count, rng):
        w.put("cut%d" % off, data[:off])
    for i in range(count):
        b = bytearray(data)
        for _ in range(rng.choice([1, 2, 8, 32])):
            b[rng.randrange(len(b))] ^= rng.randrange(1, 256)
        w.put("flip%d" % i, bytes(b))
    # Whole elements removed and doubled.
    for name in ELEMENTS:
        spans = element_spans(text, name)
        if not spans:
            continue
        for pick in {0, len(spans) - 1, rng.randrange(len(spans))}:
            s, e = spans[pick]
            w.put("drop-%s%d" % (name, pick), text[:s] + text[e:])
            w.put("dup-%s%d" % (name, pick), text[:e] + text[s:e] + text[e:])
        # Every element of the kind removed at once.
        out, last = [], 0
        for s, e in spans:
            if s >= last:
                out.append(text[last:s])
                last = e
        out.append(text[last:])
        w.put("dropall-%s" % name, "".join(out))
    # Bad numbers inside number lists, matrices and index lists.
    for tag in ["float_array", "p", "vcount", "matrix", "translate", "rotate", "scale",
                "color", "float"]:
        spans = element_spans(text, tag)
        for k in range(min(3, len(spans))):
            s, e = spans[rng.randrange(len(spans))]
            body = text[s:e]
            gt = body.find(">") + 1
            lt = body.rfind("<")
            if gt <= 0 or lt < gt:
                continue
            nums = body[gt:lt].split()
            if not nums:
                continue
            bad = rng.choice(BAD_NUMBERS + (["4294967295", "-1", "2147483648"] if tag in
                                            ("p", "vcount") else []))
            mode = rng.randrange(3)
            if mode == 0:
                nums[rng.randrange(len(nums))] = bad
            elif mode == 1:
                nums = [bad] * len(nums)
            else:
                nums = nums[: rng.randrange(len(nums))]  # too few values
            w.put("num-%s%d" % (tag, k), text[:s] + body[:gt] + " ".join(nums) + body[lt:] + text[e:])
    # Lying counts, strides, offsets and sets.
    attrs = list(re.finditer(r'\b(count|stride|offset|set|meter|idx)="([^"]*)"', text))
    for i in range(min(count * 2, len(attrs))):
        m = attrs[rng.randrange(len(attrs))]
        bad = rng.choice(BAD_COUNTS)
        w.put("attr-%s%d" % (m.group(1), i), text[:m.start(2)] + bad + text[m.end(2):])
    # Dangling and cyclic references.
    refs = list(re.finditer(r'\b(url|source|target|symbol|material|texture|instance_effect)="#?([^"]*)"', text))
    for i in range(min(count, len(refs))):
        m = refs[rng.randrange(len(refs))]
        w.put("dangle-%s%d" % (m.group(1), i),
              text[:m.start(2)] + rng.choice(["#nowhere", "", "#", "nowhere"]) + text[m.end(2):])
    ids = re.findall(r'<node\b[^>]*\bid="([^"]+)"', text)
    if ids:
        # A node that instances itself, and every instance aimed at the first node.
        nid = ids[0]
        m = re.search(r'<node\b[^>]*\bid="%s"[^>]*>' % re.escape(nid), text)
        w.put("selfloop", text[:m.end()] + '<instance_node url="#%s"/>' % nid + text[m.end():])
        w.put("allnodes", re.sub(r'(<instance_node\s+url=")#[^"]*"', r'\1#%s"' % nid, text))
    geoms = re.findall(r'<geometry\b[^>]*\bid="([^"]+)"', text)
    if ids and geoms:
        w.put("geom-as-node", re.sub(r'(<instance_node\s+url=")#[^"]*"', r'\1#%s"' % geoms[0], text))
        w.put("node-as-geom", re.sub(r'(<instance_geometry\s+url=")#[^"]*"', r'\1#%s"' % ids[0], text))
    # Image paths that lead out of the folder or nowhere.
    for i, bad in enumerate(["../../../../../../etc/passwd", "/etc/passwd", "/dev/zero", ".",
                             "", "missing.png", "/", "C:\\evil\\x.jpg", "%ZZ.png",
                             "a" * 5000 + ".png", "file:///dev/urandom"]):
        if "<init_from>" in text:
            w.put("image%d" % i, re.sub(r"<init_from>[^<]*</init_from>",
                                        lambda _m, b=bad: "<init_from>%s</init_from>" % b,
                                        text, count=1))
    # Deep nesting and a node wall, against recursion and quadratic walks.
    m = re.search(r"<visual_scene\b[^>]*>", text)
    if m:
        deep = 20000
        w.put("deep", text[:m.end()] + "<node>" * deep + "</node>" * deep + text[m.end():])
        w.put("wide", text[:m.end()] + "<node/>" * 200000 + text[m.end():])
    # A float_array that claims a billion values.
    m = re.search(r'(<float_array\b[^>]*count=")(\d+)(")', text)
    if m:
        w.put("claim", text[:m.start(2)] + "1000000000" + text[m.end(2):])
    # Encodings and entities.
    w.put("bom16", "\ufeff".encode("utf-16-le") + text.encode("utf-16-le", "surrogateescape"))
    w.put("entities", text.replace("<COLLADA", '<!DOCTYPE x [<!ENTITY a "aaaaaaaaaa">'
                                   '<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">'
                                   '<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">'
                                   '<!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]><COLLADA', 1)
            .replace("<asset>", "<asset>&d;&d;&d;&d;", 1))
    w.put("nul", text.replace(">", ">\0", 5))


# --- KMZ (zip) ---------------------------------------------------------------------------

def zip_bytes(entries, method=zipfile.ZIP_DEFLATED):
    import io
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as z:
        for name, data in entries:
            z.writestr(name, data)
    return buf.getvalue()


def patch_all(data, sig, field_offset, fmt, value):
    b = bytearray(data)
    pos = b.find(sig)
    while pos >= 0:
        if pos + field_offset + struct.calcsize(fmt) <= len(b):
            struct.pack_into(fmt, b, pos + field_offset, value)
        pos = b.find(sig, pos + 4)
    return bytes(b)


def kmz_variants(w, data, rng, count):
    binary_variants(w, data, rng, count)
    import io
    z = zipfile.ZipFile(io.BytesIO(data))
    entries = [(i.filename, z.read(i.filename)) for i in z.infolist()]
    daes = [n for n, _ in entries if n.lower().endswith(".dae")]
    local, central = b"PK\x03\x04", b"PK\x01\x02"
    # Lying sizes, methods and checksums in the local and central headers.
    for value in [0, 1, 0xFFFFFFFF, 0x7FFFFFFF]:
        w.put("csize%x" % value, patch_all(data, central, 20, "<I", value))
        w.put("usize%x" % value, patch_all(data, central, 24, "<I", value))
        w.put("lsize%x" % value, patch_all(data, local, 18, "<I", value))
        w.put("lusize%x" % value, patch_all(data, local, 22, "<I", value))
    w.put("method99", patch_all(patch_all(data, central, 10, "<H", 99), local, 8, "<H", 99))
    w.put("crc", patch_all(data, central, 16, "<I", 0x12345678))
    w.put("nameLen", patch_all(data, central, 28, "<H", 0xFFFF))
    w.put("offset", patch_all(data, central, 42, "<I", 0x7FFFFFF0))
    w.put("encrypted", patch_all(patch_all(data, central, 8, "<H", 1), local, 6, "<H", 1))
    # Archives rebuilt with entries missing, doubled, renamed, damaged.
    w.put("empty", zip_bytes([]))
    w.put("nodoc", zip_bytes([e for e in entries if e[0] != "doc.kml"]))
    w.put("nodae", zip_bytes([e for e in entries if e[0] not in daes]))
    w.put("noimages", zip_bytes([e for e in entries if e[0] in daes or e[0].endswith(".kml")]))
    w.put("stored", zip_bytes(entries, zipfile.ZIP_STORED))
    w.put("twice", zip_bytes(entries + entries))
    w.put("traversal", zip_bytes([("../" * 8 + "tmp/evil.dae" if n in daes else n, d)
                                  for n, d in entries]))
    w.put("absolute", zip_bytes([("/" + n, d) for n, d in entries]))
    w.put("baddoc", zip_bytes([(n, b"<kml><Document><Placemark><Model><Link><href>"
                                b"../../etc/passwd</href></Link></Model></Placemark>"
                                b"</Document></kml>" if n == "doc.kml" else d)
                               for n, d in entries]))
    w.put("cutdoc", zip_bytes([(n, d[: len(d) // 2] if n == "doc.kml" else d) for n, d in entries]))
    for dae in daes:
        text = dict(entries)[dae]
        w.put("cutdae", zip_bytes([(n, d[: len(d) // 3] if n == dae else d) for n, d in entries]))
        w.put("deepdae", zip_bytes([(n, d.replace(b"<visual_scene", b"<!--" + b" " * 10 + b"-->"
                                                  b"<visual_scene", 1) if n == dae else d)
                                    for n, d in entries]))
        # A model entry that inflates to far more than the archive's size.
        bomb = text.replace(b"<asset>", b"<asset><!--" + b" " * (300 << 20) + b"-->", 1)
        w.put("bomb", zip_bytes([(n, bomb if n == dae else d) for n, d in entries]))
        del bomb
    images = [n for n, _ in entries if re.search(r"\.(png|jpe?g|gif|bmp|tiff?)$", n, re.I)]
    if images:
        w.put("badimages", zip_bytes([(n, d[: len(d) // 2] if n in images else d)
                                      for n, d in entries]))
        w.put("junkimages", zip_bytes([(n, os.urandom(200) if n in images else d)
                                       for n, d in entries]))


# --- images -----------------------------------------------------------------------------

def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def image_variants(w, data, rng, count):
    binary_variants(w, data, rng, count)
    ext = w.ext.lower()
    if ext == ".png" and data.startswith(b"\x89PNG"):
        for width, height in [(0x7FFFFFFF, 1), (100000, 100000), (0, 5), (65535, 65535)]:
            ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
            idat = zlib.compress(b"\0" * 64)
            w.put("png%dx%d" % (width, height), b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr)
                  + png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b""))
    if ext in (".jpg", ".jpeg") and data.startswith(b"\xff\xd8"):
        b = bytearray(data)
        for marker in (b"\xff\xc0", b"\xff\xc2", b"\xff\xc1"):
            pos = b.find(marker)
            if pos >= 0:
                struct.pack_into(">HH", b, pos + 5, 65500, 65500)  # height, width
                w.put("jpeg-huge", bytes(b))
                struct.pack_into(">HH", b, pos + 5, 0, 0)
                w.put("jpeg-zero", bytes(b))
                break
    if ext == ".gif" and data[:3] == b"GIF":
        b = bytearray(data)
        struct.pack_into("<HH", b, 6, 65535, 65535)
        w.put("gif-huge", bytes(b))
        pos = b.find(b"\x2c")
        if pos > 0:
            struct.pack_into("<HHHH", b, pos + 1, 60000, 60000, 65535, 65535)
            w.put("gif-frame", bytes(b))
    if ext == ".bmp" and data[:2] == b"BM":
        for width, height in [(0x7FFFFFFF, 1), (50000, -50000), (-5, 5), (1, 0x7FFFFFFF)]:
            b = bytearray(data)
            struct.pack_into("<ii", b, 18, width, height)
            w.put("bmp%dx%d" % (width, height), bytes(b))
    if ext in (".tif", ".tiff"):
        # Every short/long that equals a small dimension made huge.
        for i in range(min(count, 8)):
            b = bytearray(data)
            pos = rng.randrange(8, max(9, len(b) - 4))
            struct.pack_into("<I", b, pos, rng.choice(HUGE_WORDS))
            w.put("tiffword%d" % i, bytes(b))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kind", choices=["xml", "kmz", "binary", "image"])
    ap.add_argument("src")
    ap.add_argument("outdir")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=12)
    a = ap.parse_args()
    rng = random.Random("%s:%d" % (os.path.basename(a.src), a.seed))
    w = Writer(a.src, a.outdir)
    with open(a.src, "rb") as f:
        data = f.read()
    if a.kind == "xml":
        xml_variants(w, data.decode("utf-8", "surrogateescape"), rng, a.count)
    elif a.kind == "kmz":
        kmz_variants(w, data, rng, a.count)
    elif a.kind == "image":
        image_variants(w, data, rng, a.count)
    else:
        binary_variants(w, data, rng, a.count)
    print(w.n)


if __name__ == "__main__":
    main()
