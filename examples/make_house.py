#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the bundled sample model: a small house as a SketchUp-style COLLADA file.

house.dae (inches, Z up) holds a textured floor group, four brick wall groups, a roof
group, a door step at the top level and two instances of one "Window" component whose
pane is a transparent glass material. The two texture images are drawn here and written
as PNG files into house/. Run it again to regenerate the files byte for byte.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, width, height, pixel):
    rows = b"".join(
        b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def brick(x, y):
    row = y // 16
    offset = 16 if row % 2 else 0
    mortar = y % 16 < 2 or (x + offset) % 32 < 2
    if mortar:
        return (200, 196, 188)
    shade = ((x * 7 + y * 13 + row * 29) % 23) - 11
    return (150 + shade, 62 + shade // 2, 48 + shade // 2)


def planks(x, y):
    seam = x % 16 == 0 or (y + (x // 16) * 24) % 64 == 0
    if seam:
        return (92, 60, 34)
    grain = ((y * 3 + (x % 16) * 11) % 17) - 8
    return (176 + grain, 128 + grain, 78 + grain // 2)


class Mesh:
    """Faces of one geometry, grouped by material symbol (one <triangles> each)."""

    def __init__(self):
        self.positions, self.normals, self.uvs = [], [], []
        self.parts = {}  # symbol -> list of (vertex index, uv index) triples

    def quad(self, symbol, corners, normal, uv_size=None):
        base = len(self.positions)
        uv_base = len(self.uvs)
        for c in corners:
            self.positions.append(c)
            self.normals.append(normal)
        if uv_size:
            # Repeats along the face's two edges from its first corner.
            ax = [corners[1][i] - corners[0][i] for i in range(3)]
            ay = [corners[3][i] - corners[0][i] for i in range(3)]
            lx = sum(v * v for v in ax) ** 0.5
            ly = sum(v * v for v in ay) ** 0.5
            for u, v in ((0, 0), (1, 0), (1, 1), (0, 1)):
                self.uvs.append((u * lx / uv_size, v * ly / uv_size))
        tris = self.parts.setdefault(symbol, [])
        for a, b, c in ((0, 1, 2), (0, 2, 3)):
            tris.append([(base + k, uv_base + k if uv_size else None) for k in (a, b, c)])

    def box(self, symbol, lo, hi, uv_size=None):
        x0, y0, z0 = lo
        x1, y1, z1 = hi
        self.quad(symbol, [(x0, y0, z0), (x0, y1, z0), (x1, y1, z0), (x1, y0, z0)], (0, 0, -1), uv_size)
        self.quad(symbol, [(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)], (0, 0, 1), uv_size)
        self.quad(symbol, [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)], (0, -1, 0), uv_size)
        self.quad(symbol, [(x1, y1, z0), (x0, y1, z0), (x0, y1, z1), (x1, y1, z1)], (0, 1, 0), uv_size)
        self.quad(symbol, [(x0, y1, z0), (x0, y0, z0), (x0, y0, z1), (x0, y1, z1)], (-1, 0, 0), uv_size)
        self.quad(symbol, [(x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1)], (1, 0, 0), uv_size)


def fmt(values):
    return " ".join("%g" % v for v in values)


class Document:
    def __init__(self):
        self.next_id = 1
        self.geometries = []

    def new_id(self):
        self.next_id += 1
        return "ID%d" % self.next_id

    def geometry(self, mesh):
        gid = self.new_id()
        pid, nid, vid, tid = self.new_id(), self.new_id(), self.new_id(), self.new_id()
        flat_p = [c for p in mesh.positions for c in p]
        flat_n = [c for n in mesh.normals for c in n]
        flat_t = [c for t in mesh.uvs for c in t]
        out = ['<geometry id="%s">' % gid, "<mesh>"]
        out.append('<source id="%s"><float_array id="%s-array" count="%d">%s</float_array>'
                   '<technique_common><accessor source="#%s-array" count="%d" stride="3">'
                   '<param name="X" type="float" /><param name="Y" type="float" />'
                   '<param name="Z" type="float" /></accessor></technique_common></source>'
                   % (pid, pid, len(flat_p), fmt(flat_p), pid, len(mesh.positions)))
        out.append('<source id="%s"><float_array id="%s-array" count="%d">%s</float_array>'
                   '<technique_common><accessor source="#%s-array" count="%d" stride="3">'
                   '<param name="X" type="float" /><param name="Y" type="float" />'
                   '<param name="Z" type="float" /></accessor></technique_common></source>'
                   % (nid, nid, len(flat_n), fmt(flat_n), nid, len(mesh.normals)))
        if mesh.uvs:
            out.append('<source id="%s"><float_array id="%s-array" count="%d">%s</float_array>'
                       '<technique_common><accessor source="#%s-array" count="%d" stride="2">'
                       '<param name="S" type="float" /><param name="T" type="float" />'
                       '</accessor></technique_common></source>'
                       % (tid, tid, len(flat_t), fmt(flat_t), tid, len(mesh.uvs)))
        out.append('<vertices id="%s"><input semantic="POSITION" source="#%s" />'
                   '<input semantic="NORMAL" source="#%s" /></vertices>' % (vid, pid, nid))
        for symbol, tris in mesh.parts.items():
            textured = tris[0][0][1] is not None
            out.append('<triangles count="%d" material="%s">' % (len(tris), symbol))
            out.append('<input offset="0" semantic="VERTEX" source="#%s" />' % vid)
            if textured:
                out.append('<input offset="1" semantic="TEXCOORD" source="#%s" set="0" />' % tid)
            idx = []
            for tri in tris:
                for v, t in tri:
                    idx.append(v)
                    if textured:
                        idx.append(t)
            out.append("<p>%s</p></triangles>" % " ".join(map(str, idx)))
        out.append("</mesh></geometry>")
        self.geometries.append("\n".join(out))
        return gid


MATERIALS = [
    # symbol, material name, colour (r g b a) or texture image, transparent
    ("Material2", "Brick_Antique", None, "house/brick.png", False),
    ("Material3", "Wood_Floor", None, "house/floor.png", False),
    ("Material4", "Roof_Tiles", (0.372549, 0.184314, 0.145098, 1), None, False),
    ("Material5", "Glass_Transparent", (0.607843, 0.709804, 0.776471, 0.5), None, True),
    ("Material6", "Window_Frame", (0.94902, 0.94902, 0.94902, 1), None, False),
    ("Material7", "Stone", (0.627451, 0.611765, 0.580392, 1), None, False),
]


def bind(symbols):
    lines = ["<bind_material><technique_common>"]
    for s in symbols:
        mid = "mat_" + s
        lines.append('<instance_material symbol="%s" target="#%s">'
                     '<bind_vertex_input semantic="UVSET0" input_semantic="TEXCOORD" input_set="0" />'
                     "</instance_material>" % (s, mid))
    lines.append("</technique_common></bind_material>")
    return "".join(lines)


def matrix(tx, ty, tz, rot_z_90=False):
    if rot_z_90:
        m = [0, -1, 0, tx, 1, 0, 0, ty, 0, 0, 1, tz, 0, 0, 0, 1]
    else:
        m = [1, 0, 0, tx, 0, 1, 0, ty, 0, 0, 1, tz, 0, 0, 0, 1]
    return "<matrix>%s</matrix>" % fmt(m)


def main():
    os.makedirs(os.path.join(HERE, "house"), exist_ok=True)
    png(os.path.join(HERE, "house", "brick.png"), 64, 64, brick)
    png(os.path.join(HERE, "house", "floor.png"), 64, 64, planks)

    doc = Document()
    width, depth, height, wall = 240.0, 180.0, 108.0, 8.0

    floor = Mesh()
    floor.quad("Material3", [(0, 0, 0), (width, 0, 0), (width, depth, 0), (0, depth, 0)], (0, 0, 1), 48)
    floor_geo = doc.geometry(floor)

    def wall_geo(length):
        m = Mesh()
        m.box("Material2", (0, 0, 0), (length, wall, height), 36)
        return doc.geometry(m)

    long_wall = wall_geo(width)
    short_wall = wall_geo(depth - 2 * wall)

    roof = Mesh()
    roof.box("Material4", (-12, -12, 0), (width + 12, depth + 12, 6))
    roof_geo = doc.geometry(roof)

    step = Mesh()
    step.box("Material7", (100, -24, 0), (140, 0, 6))
    step_geo = doc.geometry(step)

    window = Mesh()
    window.box("Material6", (0, 0, 0), (36, 2, 3))
    window.box("Material6", (0, 0, 33), (36, 2, 36))
    window.box("Material6", (0, 0, 3), (3, 2, 33))
    window.box("Material6", (33, 0, 3), (36, 2, 33))
    window.quad("Material5", [(3, 1, 3), (33, 1, 3), (33, 1, 33), (3, 1, 33)], (0, -1, 0))
    window_geo = doc.geometry(window)

    def group(name, tx, ty, tz, geo, symbols, rot=False):
        return ('<node id="%s" name="%s">%s<instance_geometry url="#%s">%s</instance_geometry></node>'
                % (doc.new_id(), name, matrix(tx, ty, tz, rot), geo, bind(symbols)))

    window_def = doc.new_id()
    nodes = [
        '<instance_geometry url="#%s">%s</instance_geometry>' % (step_geo, bind(["Material7"])),
        group("Floor", 0, 0, 0, floor_geo, ["Material3"]),
        group("Wall South", 0, 0, 0, long_wall, ["Material2"]),
        group("Wall North", 0, depth - wall, 0, long_wall, ["Material2"]),
        group("Wall_West", wall, wall, 0, short_wall, ["Material2"], True),
        group("Wall_East", width, wall, 0, short_wall, ["Material2"], True),
        group("Roof", 0, 0, height, roof_geo, ["Material4"]),
    ]
    for i, x in enumerate((36.0, 168.0)):
        nodes.append('<node id="%s" name="instance_%d">%s<instance_node url="#%s" /></node>'
                     % (doc.new_id(), i, matrix(x, -1, 42), window_def))

    images, effects, materials = [], [], []
    for symbol, name, colour, image, transparent in MATERIALS:
        effect = "fx_" + symbol
        if image:
            img = "img_" + symbol
            images.append('<image id="%s"><init_from>%s</init_from></image>' % (img, image))
            diffuse = ('<diffuse><texture texture="%s-sampler" texcoord="UVSET0" /></diffuse>' % img)
            params = ('<newparam sid="%s-surface"><surface type="2D"><init_from>%s</init_from>'
                      '</surface></newparam><newparam sid="%s-sampler"><sampler2D>'
                      '<source>%s-surface</source></sampler2D></newparam>' % (img, img, img, img))
        else:
            diffuse = "<diffuse><color>%s</color></diffuse>" % fmt(colour)
            params = ""
        extra = ""
        if transparent:
            a = 1 - colour[3]
            extra = ('<transparent opaque="RGB_ZERO"><color>%s</color></transparent>'
                     "<transparency><float>1</float></transparency>" % fmt((a, a, a, a)))
        effects.append('<effect id="%s"><profile_COMMON>%s<technique sid="COMMON"><lambert>%s%s'
                       "</lambert></technique></profile_COMMON></effect>"
                       % (effect, params, diffuse, extra))
        materials.append('<material id="mat_%s" name="%s"><instance_effect url="#%s" /></material>'
                         % (symbol, name, effect))

    window_node = ('<node id="%s" name="Window"><instance_geometry url="#%s">%s'
                   "</instance_geometry></node>" % (window_def, window_geo,
                                                    bind(["Material5", "Material6"])))
    text = "\n".join([
        '<?xml version="1.0" encoding="utf-8"?>',
        '<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">',
        "<asset><contributor><authoring_tool>tavrin3d examples/make_house.py</authoring_tool>"
        "</contributor><created>2026-12-22T00:00:00Z</created><modified>2026-12-22T00:00:00Z"
        '</modified><unit meter="0.0254" name="inch" /><up_axis>Z_UP</up_axis></asset>',
        "<library_visual_scenes>",
        '<visual_scene id="ID1"><node name="SketchUp">',
        "\n".join(nodes),
        "</node></visual_scene>",
        "</library_visual_scenes>",
        "<library_nodes>", window_node, "</library_nodes>",
        "<library_geometries>", "\n".join(doc.geometries), "</library_geometries>",
        "<library_materials>", "\n".join(materials), "</library_materials>",
        "<library_effects>", "\n".join(effects), "</library_effects>",
        "<library_images>", "\n".join(images), "</library_images>",
        '<scene><instance_visual_scene url="#ID1" /></scene>',
        "</COLLADA>",
        "",
    ])
    with open(os.path.join(HERE, "house.dae"), "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
