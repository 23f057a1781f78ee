#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes COLLADA models shaped like real SketchUp 8+ exports, one or a batch of different ones.

Real exports are many small meshes, not one dense one: a median of about 40 triangles per
<geometry> (boxes, prisms, extruded outlines: faces of a few coplanar triangles), most of the
geometry in component definitions placed 2 to 12 times (some nested), the rest in groups; one to
nine materials per mesh, a third of the meshes two-sided (back copies bound to a back colour);
edges (<lines>, in a geometry of their own beside the faces, bound to an edge_color material)
drawn round some faces, about 0.04 lines per triangle over a batch and none in half of the
models; photo-like JPEG and PNG textures up to a few megapixels as real files beside the model,
and one large PNG (2268x1699) on some models.

  gen_real.py OUT.dae [--seed S] [--meshes N] [--components 0.75] [--lines RATIO]
                      [--textures T] [--large-png] [--max-side PX] [--max-materials M]
                      [--images DIR]
  gen_real.py --batch DIR [--count 40] [--seed S]

One model: N meshes (default 60), the share of them that are component definitions, lines per
triangle in the model (default 0.08; 0 for none), T textured materials (default 4). Textures go
into a folder named after the file, beside it, as SketchUp writes them. Prints the triangles in
the file and as placed (instances expanded).
--batch: COUNT different models, their sizes, textures and lines drawn from the seed, each in a
folder of its own under DIR, and DIR/models.txt listing them (one path a line); an existing
model of the same seed is kept. Images are drawn once per size and kind into --images (default:
DIR/.images or beside OUT) and copied, so a batch is quick to make again.
Needs Pillow (python3-pil).
"""

import argparse
import math
import os
import random
import shutil
import zlib

from PIL import Image, ImageChops

from gen_collada import Ids, floats, fmt, instance_geometry

VERSION = 2  # of the models written: a batch made by an earlier one is made again
LARGE_PNG = (2268, 1699)
# Texture sizes as seen in exports: mostly small tiles, a few photographs.
SIZES = [(128, 128)] * 5 + [(256, 256)] * 6 + [(512, 512)] * 4 + [(512, 256)] * 2 + \
    [(1024, 1024), (1024, 768), (2048, 1536)]
MATERIALS_PER_MESH = [1] * 35 + [2] * 25 + [3] * 15 + [4] * 8 + [5] * 6 + [6] * 4 + [7] * 3 + \
    [8] * 2 + [9] * 2


# --- images ------------------------------------------------------------------------------

def picture(width, height, rng):
    """Smooth colour fields with fine grain: decodes and compresses like a photograph."""
    coarse = Image.new("RGB", (16, 12))
    coarse.putdata([tuple(rng.randrange(256) for _ in range(3)) for _ in range(16 * 12)])
    field = coarse.resize((width, height), Image.BICUBIC)
    grain = Image.effect_noise((width, height), 8).convert("RGB")
    return ImageChops.add(ImageChops.multiply(field, Image.new("RGB", (width, height), (230,) * 3)),
                          grain, scale=1.0, offset=-100)


def cached_image(cache, size, kind, variant):
    """The path of a drawn image of that size, kind and variant, drawn on first use."""
    os.makedirs(cache, exist_ok=True)
    path = os.path.join(cache, "%dx%d_%d.%s" % (size[0], size[1], variant, kind))
    if not os.path.exists(path):
        img = picture(size[0], size[1], random.Random(size[0] * 7919 + size[1] * 31 + variant))
        part = path + ".part"
        if kind == "jpg":
            img.save(part, "JPEG", quality=88)
        else:
            img.save(part, "PNG", compress_level=6)
        os.replace(part, path)
    return path


# --- shapes: faces as (points, normal, triangles, outline) --------------------------------

def polygon_face(pts, normal, tris):
    return (pts, normal, tris, list(range(len(pts))))


def extrude(outline, tris, height, lift):
    """A prism over a convex or star-shaped outline (counter-clockwise), with its two caps."""
    n = len(outline)
    top = [(x, y, lift + height) for x, y in outline]
    bottom = [(x, y, lift) for x, y in reversed(outline)]
    faces = [polygon_face(top, (0, 0, 1), tris),
             polygon_face(bottom, (0, 0, -1), [(a, c, b) for a, b, c in tris])]
    for i in range(n):
        (x0, y0), (x1, y1) = outline[i], outline[(i + 1) % n]
        length = math.hypot(x1 - x0, y1 - y0) or 1.0
        normal = ((y1 - y0) / length, -(x1 - x0) / length, 0.0)
        quad = [(x0, y0, lift), (x1, y1, lift), (x1, y1, lift + height), (x0, y0, lift + height)]
        faces.append(polygon_face(quad, normal, [(0, 1, 2), (0, 2, 3)]))
    return faces


def fan(n):
    return [(0, i, i + 1) for i in range(1, n - 1)]


def shape(rng):
    """One part of a mesh: a box, a prism of 6 to 24 sides, an L outline or a flat panel."""
    x, y = rng.uniform(-60, 60), rng.uniform(-60, 60)
    lift, height = rng.choice((0, 0, rng.uniform(0, 40))), rng.uniform(0.75, 48)
    kind = rng.random()
    if kind < 0.4:
        w, d = rng.uniform(1, 48), rng.uniform(1, 48)
        outline = [(x, y), (x + w, y), (x + w, y + d), (x, y + d)]
        return extrude(outline, fan(4), height, lift)
    if kind < 0.65:
        sides = rng.choice((6, 8, 12, 16, 24))
        r = rng.uniform(0.5, 12)
        outline = [(x + r * math.cos(2 * math.pi * i / sides), y + r * math.sin(2 * math.pi * i /
                    sides)) for i in range(sides)]
        return extrude(outline, fan(sides), height, lift)
    if kind < 0.85:
        a, d = rng.uniform(8, 60), rng.uniform(8, 60)
        c, b = a * rng.uniform(0.2, 0.7), d * rng.uniform(0.2, 0.7)
        outline = [(x, y), (x + a, y), (x + a, y + b), (x + c, y + b), (x + c, y + d), (x, y + d)]
        return extrude(outline, fan(6), height, lift)
    w, d = rng.uniform(6, 96), rng.uniform(6, 96)
    pts = [(x, y, lift), (x + w, y, lift), (x + w, y + d, lift), (x, y + d, lift)]
    return [polygon_face(pts, (0, 0, 1), fan(4))]


def face_triangles(face):
    return len(face[2])


# --- one model ---------------------------------------------------------------------------

class Palette:
    """The model's materials: solid colours, textured ones, a back colour, an edge colour."""

    def __init__(self, rng, ids, count, textures, base, tex_dir, images):
        self.rng, self.ids = rng, ids
        self.materials, self.effects, self.image_xml = [], [], []
        self.front = []  # (material id, texture size in inches or None)
        for i in range(count):
            textured = i < len(textures)
            self.front.append((self.add(rng, "Material_%d" % i if i % 3 else "__auto_%d" % i,
                                        textures[i] if textured else None, base, tex_dir,
                                        images), rng.uniform(24, 120) if textured else None))
        self.back = self.add(rng, "material_back", None, base, tex_dir, images)
        mid, eid = ids.next(), ids.next()
        self.materials.append('<material id="%s" name="edge_color000255"><instance_effect '
                              'url="#%s" /></material>' % (mid, eid))
        self.effects.append('<effect id="%s"><profile_COMMON><technique sid="COMMON"><constant>'
                            '<transparent opaque="A_ONE"><color>0 0 0 1</color></transparent>'
                            '<transparency><float>1</float></transparency></constant>'
                            '</technique></profile_COMMON></effect>' % eid)
        self.edge = mid

    def add(self, rng, name, texture, base, tex_dir, images):
        mid, eid = self.ids.next(), self.ids.next()
        self.materials.append('<material id="%s" name="%s"><instance_effect url="#%s" />'
                              '</material>' % (mid, name, eid))
        if texture is None:
            rgb = floats([round(rng.random(), 7) for _ in range(3)])
            self.effects.append('<effect id="%s"><profile_COMMON><technique sid="COMMON">'
                                '<lambert><diffuse><color>%s 1</color></diffuse></lambert>'
                                '</technique></profile_COMMON></effect>' % (eid, rgb))
            return mid
        size, kind, variant = texture
        fname = "%s.%s" % (name, kind)
        shutil.copyfile(cached_image(images, size, kind, variant), os.path.join(tex_dir, fname))
        iid, surf, samp = self.ids.next(), self.ids.next(), self.ids.next()
        self.image_xml.append('<image id="%s"><init_from>%s/%s</init_from></image>'
                              % (iid, base, fname))
        self.effects.append('<effect id="%s"><profile_COMMON><newparam sid="%s"><surface '
                            'type="2D"><init_from>%s</init_from></surface></newparam><newparam '
                            'sid="%s"><sampler2D><source>%s</source></sampler2D></newparam>'
                            '<technique sid="COMMON"><lambert><diffuse><texture texture="%s" '
                            'texcoord="UVSET0" /></diffuse></lambert></technique>'
                            '</profile_COMMON></effect>' % (eid, surf, iid, samp, surf, samp))
        return mid


def source(sid, values, stride, names):
    params = "".join('<param name="%s" type="float" />' % n for n in names)
    return ('<source id="%s"><float_array id="%sa" count="%d">%s</float_array><technique_common>'
            '<accessor count="%d" source="#%sa" stride="%d">%s</accessor></technique_common>'
            '</source>' % (sid, sid, len(values), " ".join(values), len(values) // stride, sid,
                           stride, params))


class Writer:
    """Writes meshes as <geometry> elements and hands back the instance that places each."""

    def __init__(self, rng, ids, palette, line_ratio, max_materials):
        self.rng, self.ids, self.palette, self.line_ratio = rng, ids, palette, line_ratio
        self.choices = [m for m in MATERIALS_PER_MESH if m <= max_materials]
        self.geometries = []
        self.triangles = 0
        self.lines = 0

    def mesh(self, target):
        """A mesh of about `target` triangles over 1-9 materials; its instance elements."""
        parts = []
        made = 0
        while made < target:
            faces = shape(self.rng)
            parts.append(faces)
            made += sum(face_triangles(f) for f in faces)
        count = min(self.rng.choice(self.choices), len(self.palette.front), len(parts))
        chosen = self.rng.sample(range(len(self.palette.front)), count)
        two_sided = self.rng.random() < 0.33
        groups = [[] for _ in chosen]
        for k, faces in enumerate(parts):
            groups[k % count if k < count else self.rng.randrange(count)] += faces
        return self.geometry(chosen, groups, two_sided)

    def geometry(self, chosen, groups, two_sided):
        ids = self.ids
        gid, pid, nid, uid, vid = (ids.next() for _ in range(5))
        pos, nrm, uv, prims, bindings, edges = [], [], [], [], [], []
        for k, (m, faces) in enumerate(zip(chosen, groups)):
            material, inches = self.palette.front[m]
            sides = [(False, "Material%d" % (2 * k + 2))]
            if two_sided:
                sides.append((True, "Material%d" % (2 * k + 3)))
            for back, symbol in sides:
                corners = []
                for pts, normal, tris, outline in faces:
                    base = len(pos) // 3
                    text = [tuple(fmt(c) for c in p) for p in pts]
                    for p, t in zip(pts, text):
                        pos += t
                        nrm += [fmt(-c if back else c) for c in normal]
                        if inches:
                            u, v = (p[0], p[1]) if abs(normal[2]) > 0.5 else (p[0] + p[1], p[2])
                            uv += [fmt(round(u / inches, 6)), fmt(round(v / inches, 6))]
                    for a, b, c in tris:
                        corners += [base + a, base + c, base + b] if back else \
                            [base + a, base + b, base + c]
                    if not back:
                        self.edges_of(text, outline, len(tris), edges)
                with_uv = inches is not None and not back
                idx = " ".join("%d %d" % (i, i) if with_uv else str(i) for i in corners)
                uv_input = ('<input offset="1" semantic="TEXCOORD" source="#%s" />' % uid
                            if with_uv else "")
                prims.append('<triangles count="%d" material="%s"><input offset="0" '
                             'semantic="VERTEX" source="#%s" />%s<p>%s</p></triangles>'
                             % (len(corners) // 3, symbol, vid, uv_input, idx))
                self.triangles += len(corners) // 3
                bindings.append((symbol, self.palette.back if back else material))
        if len(uv) < 2 * (len(pos) // 3):  # every vertex record has a texture coordinate
            uv += ["0"] * (2 * (len(pos) // 3) - len(uv))
        parts = ['<geometry id="%s"><mesh>' % gid, source(pid, pos, 3, "XYZ"),
                 source(nid, nrm, 3, "XYZ")]
        if any(self.palette.front[m][1] for m in chosen):
            parts.append(source(uid, uv, 2, "ST"))
        parts.append('<vertices id="%s"><input semantic="POSITION" source="#%s" /><input '
                     'semantic="NORMAL" source="#%s" /></vertices>' % (vid, pid, nid))
        self.geometries.append("".join(parts + prims + ["</mesh></geometry>"]))
        placed = [instance_geometry(gid, bindings)]
        if edges:
            placed.append(self.line_geometry(edges))
        return "".join(placed)

    def edges_of(self, text, outline, tris, edges):
        """The outline of a face, drawn with the chance that gives the model's line ratio."""
        if self.line_ratio <= 0:
            return
        if self.rng.random() < min(1.0, self.line_ratio * tris / len(outline)):
            for i in range(len(outline)):
                edges.append((text[outline[i]], text[outline[(i + 1) % len(outline)]]))

    def line_geometry(self, edges):
        gid, pid, vid = self.ids.next(), self.ids.next(), self.ids.next()
        index, pos, idx = {}, [], []
        for a, b in edges:
            for p in (a, b):
                if p not in index:
                    index[p] = len(index)
                    pos += p
                idx.append(index[p])
        self.lines += len(edges)
        self.geometries.append(
            '<geometry id="%s"><mesh>%s<vertices id="%s"><input semantic="POSITION" '
            'source="#%s" /></vertices><lines count="%d" material="Material2"><input offset="0" '
            'semantic="VERTEX" source="#%s" /><p>%s</p></lines></mesh></geometry>'
            % (gid, source(pid, pos, 3, "XYZ"), vid, pid, len(edges), vid,
               " ".join(map(str, idx))))
        return instance_geometry(gid, [("Material2", self.palette.edge)])


def matrix(rng, spread):
    a = rng.choice((0, 0, math.pi / 2, math.pi, rng.uniform(0, 2 * math.pi)))
    scale = rng.choice((1, 1, 1, 1, rng.uniform(0.5, 2)))
    mirror = -1 if rng.random() < 0.08 else 1
    c, s = round(math.cos(a) * scale, 7), round(math.sin(a) * scale, 7)
    m = [mirror * c, -s, 0, round(rng.uniform(-spread, spread), 4),
         mirror * s, c, 0, round(rng.uniform(-spread, spread), 4),
         0, 0, scale, round(rng.choice((0, 0, rng.uniform(0, spread / 8))), 4), 0, 0, 0, 1]
    return "<matrix>%s</matrix>" % floats(m)


def mesh_size(rng):
    """Triangles of one mesh: log-normal about a median of 40."""
    return max(2, min(4000, int(round(math.exp(rng.gauss(math.log(40), 1.0))))))


def write_model(out, seed, meshes, component_share, line_ratio, textures, large_png, max_side,
                images, max_materials=9):
    rng = random.Random(seed)
    ids = Ids()
    base = os.path.splitext(os.path.basename(out))[0]
    tex_dir = os.path.join(os.path.dirname(os.path.abspath(out)), base)
    os.makedirs(tex_dir, exist_ok=True)
    chosen = []
    for k in range(textures):
        size = rng.choice([s for s in SIZES if max(s) <= max_side] or [SIZES[0]])
        chosen.append((size, "jpg" if rng.random() < 0.65 else "png", rng.randrange(3)))
    if large_png:
        chosen.append((LARGE_PNG, "png", 0))
    colours = max(3, min(40, meshes // 4 + 2))
    palette = Palette(rng, ids, colours + len(chosen), chosen, base, tex_dir, images)
    writer = Writer(rng, ids, palette, line_ratio, max_materials)

    # Component definitions, each placed 2-12 times; a tenth placed inside another definition.
    n_defs = int(round(meshes * component_share))
    definitions, library, placements = [], [], []
    for d in range(n_defs):
        did = ids.next()
        body = writer.mesh(mesh_size(rng))
        times = rng.randint(2, 12)
        if placements and rng.random() < 0.1:
            # Inside a definition the scene places (one level deep), a few times.
            host = rng.choice(placements)[0]
            next(n for d, n in definitions if d == host).append((did, rng.randint(1, 4)))
        else:
            placements.append((did, times))
        definitions.append((did, []))
        library.append((did, "Component_%d" % d if d % 4 else "skp%X" % (0x300 + d), body))
    library_xml = []
    for (did, nested), (_, name, body) in zip(definitions, library):
        inner = "".join(instance_node(ids, rng, child, 40) for child, t in nested
                        for _ in range(t))
        library_xml.append('<node id="%s" name="%s">%s%s</node>' % (did, name, body, inner))

    # Groups hold the other meshes, nested up to three deep; instances go among them.
    scene_items = [instance_node(ids, rng, did, 600) for did, t in placements for _ in range(t)]
    rng.shuffle(scene_items)
    loose = writer.mesh(mesh_size(rng)) if meshes > n_defs else ""
    groups = []
    for g in range(max(0, meshes - n_defs - 1)):
        depth = rng.choice((1, 1, 2, 3))
        take = [scene_items.pop() for _ in range(min(len(scene_items), rng.randint(0, 3)))]
        inner = writer.mesh(mesh_size(rng)) + "".join(take)
        node = '<node id="%s" name="group_%d">%s%s</node>' % (ids.next(), g, matrix(rng, 300),
                                                             inner)
        for _ in range(depth - 1):
            node = '<node id="%s" name="group_%d_">%s%s</node>' % (ids.next(), g,
                                                                   matrix(rng, 50), node)
        groups.append(node)
    scene = '<node name="SketchUp">%s%s%s</node>' % (loose, "".join(groups), "".join(scene_items))

    placed = count_placed(writer, library_xml, scene)
    with open(out + ".part", "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n'
                '<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">\n'
                '<asset><contributor><authoring_tool>SketchUp 17.2.2555</authoring_tool>'
                '</contributor><created>2024-01-01T00:00:00Z</created>'
                '<modified>2024-01-01T00:00:00Z</modified><unit meter="0.0254" name="inch" />'
                '<up_axis>Z_UP</up_axis></asset>\n<library_visual_scenes><visual_scene id="ID0">')
        f.write(scene)
        f.write("</visual_scene></library_visual_scenes>\n<library_nodes>\n")
        f.write("\n".join(library_xml))
        f.write("\n</library_nodes>\n<library_geometries>\n")
        f.write("\n".join(writer.geometries))
        f.write("\n</library_geometries>\n<library_materials>\n")
        f.write("\n".join(palette.materials))
        f.write("\n</library_materials>\n<library_effects>\n")
        f.write("\n".join(palette.effects))
        f.write("\n</library_effects>\n<library_images>\n")
        f.write("\n".join(palette.image_xml))
        f.write('\n</library_images>\n<scene><instance_visual_scene url="#ID0" /></scene>\n'
                "</COLLADA>\n")
    os.replace(out + ".part", out)
    return writer.triangles, placed, writer.lines


def instance_node(ids, rng, did, spread):
    return '<node id="%s" name="instance_%s">%s<instance_node url="#%s" /></node>' % (
        ids.next(), ids.n, matrix(rng, spread), did)


def count_placed(writer, library_xml, scene):
    """Triangles as placed: each geometry's count times the times its node is reached."""
    import re
    tri = {}
    for g in writer.geometries:
        gid = re.match(r'<geometry id="([^"]+)"', g).group(1)
        tri[gid] = sum(int(c) for c in re.findall(r'<triangles count="(\d+)"', g))
    defs = {}
    for node in library_xml:
        did = re.match(r'<node id="([^"]+)"', node).group(1)
        defs[did] = (re.findall(r'<instance_geometry url="#([^"]+)"', node),
                     re.findall(r'<instance_node url="#([^"]+)"', node))
    memo = {}

    def of_def(did):
        if did not in memo:
            geos, nodes = defs[did]
            memo[did] = sum(tri[g] for g in geos) + sum(of_def(n) for n in nodes)
        return memo[did]
    return (sum(tri[g] for g in re.findall(r'<instance_geometry url="#([^"]+)"', scene))
            + sum(of_def(n) for n in re.findall(r'<instance_node url="#([^"]+)"', scene)))


# --- a batch -----------------------------------------------------------------------------

def batch_plan(rng, k):
    """One model of a batch: sizes from a few meshes to a few hundred, textures on most,
    lines on half (about 0.08 per triangle there, 0.04 over the batch), a large PNG on some."""
    meshes = max(1, int(round(math.exp(rng.gauss(math.log(20), 1.0)))))
    return dict(seed=rng.randrange(1 << 30), meshes=min(meshes, 400),
                component_share=rng.uniform(0.55, 0.9),
                line_ratio=0.0 if k % 2 else rng.uniform(0.04, 0.12),
                textures=0 if rng.random() < 0.2 else rng.randint(1, 5),
                large_png=rng.random() < 0.1, max_side=2048)


def write_batch(folder, count, seed, images):
    rng = random.Random(seed)
    listing = []
    totals = [0, 0, 0]
    for k in range(count):
        plan = batch_plan(rng, k)
        model_dir = os.path.join(folder, "m%02d" % k)
        out = os.path.join(model_dir, "model_%02d.dae" % k)
        # The marker names the plan and this file's version: a model made otherwise is made
        # again.
        key = repr((VERSION, sorted(plan.items()))).encode()
        done = out + ".%08x.done" % zlib.crc32(key)
        if not os.path.exists(done):
            shutil.rmtree(model_dir, ignore_errors=True)
            os.makedirs(model_dir)
            figures = write_model(out, images=images, **plan)
            with open(done, "w") as f:
                f.write("%d %d %d\n" % figures)
        with open(done) as f:
            figures = [int(v) for v in f.read().split()]
        totals = [a + b for a, b in zip(totals, figures)]
        listing.append(os.path.abspath(out))
    with open(os.path.join(folder, "models.txt"), "w") as f:
        f.write("\n".join(listing) + "\n")
    print("%d models: %d triangles in the files, %d placed, %d lines (%.3f per triangle)"
          % (count, totals[0], totals[1], totals[2], totals[2] / max(1, totals[0])))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out", nargs="?")
    ap.add_argument("--batch", metavar="DIR")
    ap.add_argument("--count", type=int, default=40)
    ap.add_argument("--seed", type=int, default=5)
    ap.add_argument("--meshes", type=int, default=60)
    ap.add_argument("--components", type=float, default=0.75)
    ap.add_argument("--lines", type=float, default=0.08)
    ap.add_argument("--textures", type=int, default=4)
    ap.add_argument("--large-png", action="store_true")
    ap.add_argument("--max-side", type=int, default=2048)
    ap.add_argument("--max-materials", type=int, default=9, help="per mesh (1 to 9)")
    ap.add_argument("--images")
    args = ap.parse_args()
    if args.batch:
        os.makedirs(args.batch, exist_ok=True)
        write_batch(args.batch, args.count, args.seed,
                    args.images or os.path.join(args.batch, ".images"))
        return
    if not args.out:
        ap.error("give OUT.dae or --batch DIR")
    images = args.images or os.path.join(os.path.dirname(os.path.abspath(args.out)), ".images")
    tris, placed, lines = write_model(args.out, args.seed, args.meshes, args.components,
                                      args.lines, args.textures, args.large_png, args.max_side,
                                      images, args.max_materials)
    print("%d triangles in the file, %d placed, %d lines" % (tris, placed, lines))


if __name__ == "__main__":
    main()
