#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a large scene file (.mod) straight from its byte layout, for measuring the
commands that read one (dump, index, preview, export) on files of any size.

Usage: bench/gen_scene_file.py OUT.mod [--groups N] [--faces F] [--vertices V] [--distinct]

The top node holds N groups, each placed by a translation and holding one node of F faces
of V vertices (a fan of V - 2 triangles), the fronts in two named materials, the backs
without material. With --distinct every group's vertices differ (so that an export cannot
share meshes); otherwise the groups repeat one node's bytes, as placed components do.
"""

import argparse
import struct
import sys


def string(text):
    payload = (text[::-1] + "\0").encode("utf-16-le")
    return struct.pack("<BI", 1, len(payload)) + payload


def translation(x, y, z):
    return struct.pack("<16d", 1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1)


def material(name, rgb):
    return (struct.pack("<Bq", 1, 7) + string(name) + struct.pack("<4f", *rgb, 1.0) +
            struct.pack("<B", 0) + struct.pack("<f", 1.0))


def face(vertices, shift, material_block):
    out = [material_block, b"\0", struct.pack("<II", vertices, vertices - 2)]
    for k in range(vertices):
        x, y = float(k % 7) + shift, float(k // 7)
        out.append(struct.pack("<10d", x, y, 0.0, x / 7, y / 7, x / 7, y / 7, 0.0, 0.0, 1.0))
    for k in range(1, vertices - 1):
        out.append(struct.pack("<6I", 0, k, k + 1, 0, k, k + 1))
    return b"".join(out)


def node_bytes(index, faces, vertices, shift):
    blocks = [material("Red", (0.8, 0.1, 0.1)), material("Blue", (0.1, 0.2, 0.8))]
    body = b"".join(face(vertices, shift, blocks[f % 2]) for f in range(faces))
    return string("G%d" % index) + struct.pack("<I", faces) + body + struct.pack("<II", 0, 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--groups", type=int, default=1000)
    parser.add_argument("--faces", type=int, default=20)
    parser.add_argument("--vertices", type=int, default=200)
    parser.add_argument("--distinct", action="store_true")
    a = parser.parse_args()
    if a.vertices < 3:
        sys.exit("--vertices must be 3 or more")
    with open(a.out, "wb") as f:
        f.write(struct.pack("<II3dI", 102, 20140314, 0, 0, 0, a.groups + 1))
        f.write(string("CustomModel_generated") + translation(0, 0, 0))
        f.write(string("Ent") + struct.pack("<II", 0, a.groups))
        same = None if a.distinct else node_bytes(0, a.faces, a.vertices, 0.0)
        for g in range(a.groups):
            f.write(translation(100.0 * (g % 100), 100.0 * (g // 100), 0))
            f.write(node_bytes(g, a.faces, a.vertices, float(g)) if a.distinct else same)
        f.write(struct.pack("<I", 0))


if __name__ == "__main__":
    main()
