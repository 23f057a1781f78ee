#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a COLLADA model of N square faces, each under its own textured material whose image
is a photo-like picture of its own (JPEG or PNG), as SketchUp exports textured models.

Usage: gen_textured.py OUT.dae [--faces 24] [--size 4096] [--format jpg|png] [--seed S]
The images go into a folder named after the file, beside it; an image already there with
the right name is kept, so a second run with the same arguments only rewrites the .dae.
Needs Pillow (python3-pil).
"""

import argparse
import os
import random

from PIL import Image, ImageChops


def picture(size, rng):
    """Smooth colour fields with fine grain: decodes and compresses like a photograph."""
    coarse = Image.new("RGB", (24, 24))
    coarse.putdata([tuple(rng.randrange(256) for _ in range(3)) for _ in range(24 * 24)])
    field = coarse.resize((size, size), Image.BICUBIC)
    grain = Image.effect_noise((size, size), 8).convert("RGB")
    return ImageChops.add(ImageChops.multiply(field, Image.new("RGB", (size, size), (230,) * 3)),
                          grain, scale=1.0, offset=-100)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--faces", type=int, default=24)
    ap.add_argument("--size", type=int, default=4096)
    ap.add_argument("--format", choices=("jpg", "png"), default="jpg")
    ap.add_argument("--seed", type=int, default=11)
    args = ap.parse_args()
    base = os.path.splitext(os.path.basename(args.out))[0]
    folder = os.path.join(os.path.dirname(os.path.abspath(args.out)), base)
    os.makedirs(folder, exist_ok=True)

    images, effects, materials, prims, bindings = [], [], [], [], []
    positions, uvs = [], []
    for i in range(args.faces):
        name = "photo_%02d.%s" % (i, args.format)
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            img = picture(args.size, random.Random(args.seed * 1000 + i))
            if args.format == "jpg":
                img.save(path, quality=90)
            else:
                img.save(path, compress_level=6)
        images.append('<image id="img%d"><init_from>%s/%s</init_from></image>' % (i, base, name))
        effects.append(
            '<effect id="eff%d"><profile_COMMON><newparam sid="surf%d"><surface type="2D">'
            '<init_from>img%d</init_from></surface></newparam><newparam sid="samp%d"><sampler2D>'
            '<source>surf%d</source></sampler2D></newparam><technique sid="COMMON"><lambert>'
            '<diffuse><texture texture="samp%d" texcoord="UVSET0" /></diffuse></lambert>'
            '</technique></profile_COMMON></effect>' % (i, i, i, i, i, i))
        materials.append('<material id="mat%d" name="Photo_%02d"><instance_effect url="#eff%d" />'
                         '</material>' % (i, i, i))
        x = 50 * i
        positions += [x, 0, 0, x + 40, 0, 0, x + 40, 40, 0, x, 40, 0]
        uvs += [0, 0, 1, 0, 1, 1, 0, 1]
        v = 4 * i
        prims.append('<triangles count="2" material="m%d"><input offset="0" semantic="VERTEX" '
                     'source="#verts" /><input offset="1" semantic="TEXCOORD" source="#uv" />'
                     '<p>%d %d %d %d %d %d %d %d %d %d %d %d</p></triangles>'
                     % (i, v, v, v + 1, v + 1, v + 2, v + 2, v, v, v + 2, v + 2, v + 3, v + 3))
        bindings.append('<instance_material symbol="m%d" target="#mat%d"><bind_vertex_input '
                        'semantic="UVSET0" input_semantic="TEXCOORD" input_set="0" />'
                        '</instance_material>' % (i, i))
    n = 4 * args.faces
    normals = [0, 0, 1] * n

    def source(sid, values, stride, names):
        params = "".join('<param name="%s" type="float" />' % c for c in names)
        return ('<source id="%s"><float_array id="%sa" count="%d">%s</float_array>'
                '<technique_common><accessor count="%d" source="#%sa" stride="%d">%s</accessor>'
                '</technique_common></source>'
                % (sid, sid, len(values), " ".join(str(v) for v in values),
                   len(values) // stride, sid, stride, params))

    with open(args.out, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n'
                '<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">\n'
                '<asset><contributor><authoring_tool>SketchUp 18.0.16975</authoring_tool>'
                '</contributor><unit meter="0.0254" name="inch" /><up_axis>Z_UP</up_axis>'
                '</asset>\n<library_visual_scenes><visual_scene id="scene"><node name="SketchUp">'
                '<instance_geometry url="#geo"><bind_material><technique_common>%s'
                '</technique_common></bind_material></instance_geometry></node></visual_scene>'
                '</library_visual_scenes>\n<library_geometries><geometry id="geo"><mesh>%s%s%s'
                '<vertices id="verts"><input semantic="POSITION" source="#pos" />'
                '<input semantic="NORMAL" source="#nrm" /></vertices>%s</mesh></geometry>'
                '</library_geometries>\n<library_materials>%s</library_materials>\n'
                '<library_effects>%s</library_effects>\n<library_images>%s</library_images>\n'
                '<scene><instance_visual_scene url="#scene" /></scene>\n</COLLADA>\n'
                % ("".join(bindings), source("pos", positions, 3, "XYZ"),
                   source("nrm", normals, 3, "XYZ"), source("uv", uvs, 2, "ST"), "".join(prims),
                   "".join(materials), "".join(effects), "".join(images)))


if __name__ == "__main__":
    main()
