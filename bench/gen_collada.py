#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a large COLLADA 1.4.1 file laid out the way SketchUp 8+ exports models.

The layout follows real exports: one root node "SketchUp", definitions in
<library_nodes> (some nesting further instances), instances as nodes with one
<matrix> and one <instance_node>, nested inline groups with their own matrix,
one <triangles> per material per geometry with normals inside <vertices> and
texture coordinates in repeats, two-sided faces written twice (a back copy
with negated normals and reversed winding bound to a back material), hundreds
of lambert materials, some textured through the surface/sampler chain, some
translucent (diffuse alpha with RGB_ZERO transparency).

Usage: gen_collada.py OUT.dae [--triangles N] [--seed S]
Textures go into a folder named after the file, beside it (as SketchUp does).
The triangle count written (front and back copies together) is printed.
"""

import argparse
import math
import os
import random
import struct
import zlib


def png_bytes(width, height, rgb):
    """A small solid-colour RGB PNG with a light checker so it is not flat."""
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            k = 24 if (x // 4 + y // 4) % 2 else 0
            row += bytes(min(255, c + k) for c in rgb)
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


def fmt(v):
    # SketchUp writes integers bare and other values with many digits.
    if v == int(v):
        return str(int(v))
    return "%.6g" % v


class Ids:
    def __init__(self):
        self.n = 0

    def next(self):
        self.n += 1
        return "ID%d" % self.n


class Mesh:
    """Faces of one material: vertex records per face (positions, normals, uvs)."""

    def __init__(self):
        self.pos, self.nrm, self.uv = [], [], []
        self.tris = []  # (vertex index triples)
        self.back_tris = []  # the back copies, with their own vertex records

    def face(self, pts, normal, uvs, tris, two_sided):
        base = len(self.pos)
        for p, t in zip(pts, uvs):
            self.pos.append(p)
            self.nrm.append(normal)
            self.uv.append(t)
        self.tris += [(base + a, base + b, base + c) for a, b, c in tris]
        if two_sided:
            base = len(self.pos)
            back = tuple(-c for c in normal)
            for p, t in zip(pts, uvs):
                self.pos.append(p)
                self.nrm.append(back)
                self.uv.append(t)
            self.back_tris += [(base + a, base + c, base + b) for a, b, c in tris]


def cylinder(mesh, rng, cx, cy, cz, radius, height, sides, two_sided):
    ring = [(cx + radius * math.cos(2 * math.pi * i / sides),
             cy + radius * math.sin(2 * math.pi * i / sides)) for i in range(sides)]
    fan = [(0, i, i + 1) for i in range(1, sides - 1)]
    top = [(x, y, cz + height) for x, y in ring]
    mesh.face(top, (0, 0, 1), [(p[0] / 40, p[1] / 40) for p in top], fan, two_sided)
    bottom = [(x, y, cz) for x, y in reversed(ring)]
    mesh.face(bottom, (0, 0, -1), [(p[0] / 40, p[1] / 40) for p in bottom], fan, two_sided)
    for i in range(sides):
        (x0, y0), (x1, y1) = ring[i], ring[(i + 1) % sides]
        a = 2 * math.pi * (i + 0.5) / sides
        n = (math.cos(a), math.sin(a), 0.0)
        quad = [(x0, y0, cz), (x1, y1, cz), (x1, y1, cz + height), (x0, y0, cz + height)]
        s0, s1 = i / sides * 6, (i + 1) / sides * 6
        uvs = [(s0, 0), (s1, 0), (s1, height / 40), (s0, height / 40)]
        mesh.face(quad, n, uvs, [(0, 1, 2), (0, 2, 3)], two_sided)


def tiles(mesh, rng, ox, oy, nx, ny, size, two_sided, k=4):
    """A floor of tiles at alternating heights: each tile one face, a k x k grid of quads."""
    grid = []
    for b in range(k):
        for a in range(k):
            v = b * (k + 1) + a
            grid += [(v, v + 1, v + k + 2), (v, v + k + 2, v + k + 1)]
    for j in range(ny):
        for i in range(nx):
            z = 0.5 * ((i + j) % 3)
            x0, y0 = round(ox + i * size, 2), round(oy + j * size, 2)
            pts = [(x0 + a * size / k, y0 + b * size / k, z)
                   for b in range(k + 1) for a in range(k + 1)]
            uvs = [(p[0] / 24, p[1] / 24) for p in pts]
            mesh.face(pts, (0, 0, 1), uvs, grid, two_sided)


def floats(values):
    return " ".join(fmt(v) for v in values)


def source(sid, values, count, stride, names):
    params = "".join('<param name="%s" type="float" />' % n for n in names)
    return ('<source id="%s"><float_array id="%s" count="%d">%s</float_array><technique_common>'
            '<accessor count="%d" source="#%s" stride="%d">%s</accessor></technique_common>'
            '</source>' % (sid, sid + "a", count * stride, floats(values), count, sid + "a", stride,
                           params))


def write_geometry(out, ids, gid, meshes):
    """meshes: list of (symbol, Mesh, back_symbol or None, textured); one <vertices> in all."""
    pid, nid, uid, vid = ids.next(), ids.next(), ids.next(), ids.next()
    pos = [c for _, m, _, _ in meshes for p in m.pos for c in p]
    nrm = [c for _, m, _, _ in meshes for p in m.nrm for c in p]
    any_uv = any(t for _, _, _, t in meshes)
    n = len(pos) // 3
    out.append('<geometry id="%s"><mesh>' % gid)
    out.append(source(pid, pos, n, 3, "XYZ"))
    out.append(source(nid, nrm, n, 3, "XYZ"))
    if any_uv:
        out.append(source(uid, [c for _, m, _, _ in meshes for p in m.uv for c in p], n, 2, "ST"))
    out.append('<vertices id="%s"><input semantic="POSITION" source="#%s" />'
               '<input semantic="NORMAL" source="#%s" /></vertices>' % (vid, pid, nid))
    base = 0
    total = 0
    for symbol, mesh, back_symbol, textured in meshes:
        prims = [(symbol, mesh.tris, textured)]
        if back_symbol and mesh.back_tris:
            prims.append((back_symbol, mesh.back_tris, False))
        for sym, tris, uv in prims:
            total += len(tris)
            if uv:
                p = " ".join("%d %d" % (base + i, base + i) for t in tris for i in t)
                out.append('<triangles count="%d" material="%s"><input offset="0" '
                           'semantic="VERTEX" source="#%s" /><input offset="1" semantic="TEXCOORD" '
                           'source="#%s" /><p>%s</p></triangles>' % (len(tris), sym, vid, uid, p))
            else:
                p = " ".join(str(base + i) for t in tris for i in t)
                out.append('<triangles count="%d" material="%s"><input offset="0" '
                           'semantic="VERTEX" source="#%s" /><p>%s</p></triangles>'
                           % (len(tris), sym, vid, p))
        base += len(mesh.pos)
    out.append("</mesh></geometry>")
    return total


def instance_geometry(gid, bindings):
    parts = ['<instance_geometry url="#%s"><bind_material><technique_common>' % gid]
    for symbol, material in bindings:
        parts.append('<instance_material symbol="%s" target="#%s"><bind_vertex_input '
                     'semantic="UVSET0" input_semantic="TEXCOORD" input_set="0" />'
                     '</instance_material>' % (symbol, material))
    parts.append("</technique_common></bind_material></instance_geometry>")
    return "".join(parts)


def matrix(rng, spread, mirror=False, scale=1.0):
    a = rng.uniform(0, 2 * math.pi)
    c, s = math.cos(a) * scale, math.sin(a) * scale
    sx = -1 if mirror else 1
    m = [sx * c, -s, 0, rng.uniform(-spread, spread),
         sx * s, c, 0, rng.uniform(-spread, spread),
         0, 0, scale, rng.uniform(0, spread / 10), 0, 0, 0, 1]
    return "<matrix>%s</matrix>" % floats(m)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--triangles", type=int, default=1_000_000)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--definitions", type=int, default=36)
    ap.add_argument("--instances", type=int, default=300)
    ap.add_argument("--materials", type=int, default=320)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    ids = Ids()
    base = os.path.splitext(os.path.basename(args.out))[0]
    tex_dir = os.path.join(os.path.dirname(os.path.abspath(args.out)), base)
    os.makedirs(tex_dir, exist_ok=True)

    # Materials: every fifth textured, every 23rd translucent; the last one is the back colour.
    materials, effects, images = [], [], []
    mat_ids = []
    for i in range(args.materials):
        mid, eid = ids.next(), ids.next()
        mat_ids.append(mid)
        name = "Material_%d" % i if i % 7 else "__auto_%d" % i
        materials.append('<material id="%s" name="%s"><instance_effect url="#%s" /></material>'
                         % (mid, name, eid))
        rgb = [rng.random() for _ in range(3)]
        if i % 5 == 1:
            iid, surf, samp = ids.next(), ids.next(), ids.next()
            fname = "texture_%d.png" % i
            with open(os.path.join(tex_dir, fname), "wb") as f:
                f.write(png_bytes(16, 16, [int(c * 200) for c in rgb]))
            images.append('<image id="%s"><init_from>%s/%s</init_from></image>' % (iid, base, fname))
            effects.append('<effect id="%s"><profile_COMMON><newparam sid="%s"><surface type="2D">'
                           '<init_from>%s</init_from></surface></newparam><newparam sid="%s">'
                           '<sampler2D><source>%s</source></sampler2D></newparam>'
                           '<technique sid="COMMON"><lambert><diffuse><texture texture="%s" '
                           'texcoord="UVSET0" /></diffuse></lambert></technique></profile_COMMON>'
                           '</effect>' % (eid, surf, iid, samp, surf, samp))
        elif i % 23 == 5:
            a = 0.5
            effects.append('<effect id="%s"><profile_COMMON><technique sid="COMMON"><lambert>'
                           '<diffuse><color>%s %s</color></diffuse><transparent opaque="RGB_ZERO">'
                           '<color>%s</color></transparent><transparency><float>1</float>'
                           '</transparency></lambert></technique></profile_COMMON></effect>'
                           % (eid, floats(rgb), fmt(a), floats([1 - a] * 4)))
        else:
            effects.append('<effect id="%s"><profile_COMMON><technique sid="COMMON"><lambert>'
                           '<diffuse><color>%s 1</color></diffuse></lambert></technique>'
                           '</profile_COMMON></effect>' % (eid, floats(rgb)))
    back_material = mat_ids[-1]

    def make_geometry(budget):
        """One geometry of about `budget` triangles over two or three materials."""
        gid = ids.next()
        meshes, bindings = [], []
        count = rng.choice((1, 2, 3))
        for k in range(count):
            mesh = Mesh()
            two_sided = rng.random() < 0.3
            share = budget // count // (2 if two_sided else 1)
            made = 0
            while made < share:
                if rng.random() < 0.5:
                    sides = rng.choice((24, 32, 48))
                    cylinder(mesh, rng, rng.uniform(-200, 200), rng.uniform(-200, 200),
                             rng.uniform(0, 50), rng.uniform(2, 20), rng.uniform(5, 80), sides,
                             two_sided)
                    made += 4 * sides - 4
                else:
                    n = rng.choice((2, 3, 4))
                    tiles(mesh, rng, rng.uniform(-300, 300), rng.uniform(-300, 300), n, n,
                          rng.uniform(3, 12), two_sided)
                    made += 32 * n * n
            symbol = "Material%d" % (2 * k + 2)
            back = "Material%d" % (2 * k + 3) if two_sided else None
            front = rng.randrange(len(mat_ids) - 1)
            meshes.append((symbol, mesh, back, front % 5 == 1))
            bindings.append((symbol, mat_ids[front]))
            if back:
                bindings.append((back, back_material))
        return gid, meshes, bindings

    geometries = []
    total = 0

    def geometry_xml(budget):
        nonlocal total
        gid, meshes, bindings = make_geometry(budget)
        total += write_geometry(geometries, ids, gid, meshes)
        return instance_geometry(gid, bindings)

    # Definitions: 40 % of the triangles; some nest an instance of an earlier definition.
    def_budget = int(args.triangles * 0.4) // args.definitions
    def_ids, library = [], []
    for d in range(args.definitions):
        did = ids.next()
        body = [geometry_xml(def_budget)]
        if d > 0 and d % 4 == 0:
            body.append('<node id="%s" name="instance_nested_%d">%s<instance_node url="#%s" />'
                        '</node>' % (ids.next(), d, matrix(rng, 40), rng.choice(def_ids)))
        library.append('<node id="%s" name="Component_%d">%s</node>' % (did, d, "".join(body)))
        def_ids.append(did)

    # Scene: loose geometry, then nested groups holding instances and their own geometry.
    group_budget = int(args.triangles * 0.6)
    n_groups = 60
    per_group = group_budget // (n_groups + 1)
    inst_left = args.instances
    counter = [0]

    def instance_nodes(n):
        parts = []
        for _ in range(n):
            parts.append('<node id="%s" name="instance_%d">%s<instance_node url="#%s" /></node>'
                         % (ids.next(), counter[0], matrix(rng, 600, rng.random() < 0.1,
                                                           rng.choice((1.0, 1.0, 1.5))),
                            rng.choice(def_ids)))
            counter[0] += 1
        return "".join(parts)

    scene = ['<node name="SketchUp">', geometry_xml(per_group)]
    g = 0
    while g < n_groups:
        # A group with two nested groups below it (three levels).
        outer = []
        for level in range(3):
            if g >= n_groups:
                break
            k = min(inst_left, args.instances // n_groups + 1)
            inst_left -= k
            outer.append(('<node id="%s" name="group_%d">%s%s%s' %
                          (ids.next(), g, matrix(rng, 300), geometry_xml(per_group),
                           instance_nodes(k))))
            g += 1
        scene.append("".join(outer) + "</node>" * len(outer))
    scene.append(instance_nodes(inst_left))
    scene.append("</node>")

    with open(args.out, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n'
                '<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">\n'
                '<asset><contributor><authoring_tool>SketchUp 18.0.16975</authoring_tool>'
                '</contributor><created>2024-01-01T00:00:00Z</created>'
                '<modified>2024-01-01T00:00:00Z</modified><unit meter="0.0254" name="inch" />'
                '<up_axis>Z_UP</up_axis></asset>\n')
        f.write('<library_visual_scenes><visual_scene id="ID0">')
        f.write("\n".join(scene))
        f.write("</visual_scene></library_visual_scenes>\n<library_nodes>\n")
        f.write("\n".join(library))
        f.write("\n</library_nodes>\n<library_geometries>\n")
        f.write("\n".join(geometries))
        f.write("\n</library_geometries>\n<library_materials>\n")
        f.write("\n".join(materials))
        f.write("\n</library_materials>\n<library_effects>\n")
        f.write("\n".join(effects))
        f.write("\n</library_effects>\n<library_images>\n")
        f.write("\n".join(images))
        f.write("\n</library_images>\n<scene><instance_visual_scene url=\"#%s\" /></scene>\n"
                "</COLLADA>\n" % "ID0")
    print(total)


if __name__ == "__main__":
    main()
