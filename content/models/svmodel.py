"""Shared helpers for the product model scripts in content/models/<directory>/<Bundle>.py.

A model script builds its bundle in an empty Blender file and exports it:

    import sys, pathlib; sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
    sys.dont_write_bytecode = True
    import svmodel as sv

    sv.begin(dependencies=["common"])
    frame = sv.material("Frame", color=sv.rgb(0x383E42), metallic=0.6, roughness=0.35)
    root = sv.empty("MyProduct")
    bar = sv.profile("Top", sv.rounded_rect(0.06, 0.05, 0.006), length=1.0, axis="X",
                     at=(0, 0, 1.2), material=frame, parent=root)
    sv.stretch_key(bar, "width", axis="X", positive=0.5)
    sv.set_components(root, sv.component("SimpleSizedProduct"))
    sv.export()

Blender's axes are used throughout: X to the right, Y away from the viewer, Z up. A product's
front faces -Y (Blender's front view looks at it); the exporter turns this into glTF's Y-up
space. Lengths are metres. See content/models/README.md for the bundle format.
"""

import json
import math
import os
import struct
import sys

import bmesh
import bpy

_AXES = {"X": 0, "Y": 1, "Z": 2}
# Sharp where faces meet at more than this; bevel steps and round profiles stay smooth.
_SMOOTH_ANGLE = math.radians(40.0)


class ModelError(Exception):
    pass


# ---- file --------------------------------------------------------------------------------

def bundle_name():
    """The bundle's name: the running script's file name without extension."""
    script = _script_path()
    return os.path.splitext(os.path.basename(script))[0] if script else "bundle"


def _script_path():
    for i, a in enumerate(sys.argv):
        if a == "--python" and i + 1 < len(sys.argv):
            return sys.argv[i + 1]
    return ""


def _args():
    """Options after Blender's "--": --out FILE, and --pose SHAPE=VALUE (repeatable) to export
    a preview with blend shape SHAPE at slider VALUE (1.0 = weight 100) instead of at rest."""
    out = {"pose": {}}
    if "--" in sys.argv:
        rest = sys.argv[sys.argv.index("--") + 1:]
        i = 0
        while i < len(rest):
            if rest[i] == "--out" and i + 1 < len(rest):
                out["out"] = rest[i + 1]
                i += 2
            elif rest[i] == "--pose" and i + 1 < len(rest) and "=" in rest[i + 1]:
                name, value = rest[i + 1].split("=", 1)
                out["pose"][name] = float(value)
                i += 2
            else:
                raise ModelError("unknown option " + rest[i] + " (expected --out FILE or --pose SHAPE=VALUE)")
    return out


def begin(dependencies=()):
    """Starts from an empty file. `dependencies` names bundles of the same folder whose
    materials and templates this one references ({"bundle": "common", ...})."""
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.name = "Scene"
    scene.render.fps = 24
    scene.frame_start = 0
    scene.frame_end = 0
    scene.frame_current = 0
    for d in dependencies:
        if not isinstance(d, str) or not d:
            raise ModelError("dependencies are bundle names")
    if dependencies:
        scene["dependencies"] = list(dependencies)
    return scene


def main_scene():
    return bpy.data.scenes["Scene"]


def templates_scene():
    """The scene named "templates": its root objects are the bundle's templates."""
    s = bpy.data.scenes.get("templates")
    if s is None:
        s = bpy.data.scenes.new("templates")
    return s


class _TemplatesContext:
    def __enter__(self):
        global _target_scene
        self._previous = _target_scene
        _target_scene = templates_scene()
        return _target_scene

    def __exit__(self, *exc):
        global _target_scene
        _target_scene = self._previous
        return False


def templates():
    """`with sv.templates(): sv.box(...)` puts what is made inside into the templates scene."""
    return _TemplatesContext()


_target_scene = None


def _scene():
    return _target_scene if _target_scene is not None else main_scene()


# ---- colours and materials ---------------------------------------------------------------

def srgb_to_linear(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def linear_to_srgb(c):
    return c * 12.92 if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055


def rgb(hex_value, alpha=1.0):
    """0xRRGGBB (sRGB, as RAL cards give it) -> a linear RGBA tuple for base colours."""
    r = (hex_value >> 16) & 255
    g = (hex_value >> 8) & 255
    b = hex_value & 255
    return (srgb_to_linear(r / 255.0), srgb_to_linear(g / 255.0), srgb_to_linear(b / 255.0), alpha)


def image(name, width, height, pixel, repeat=True):
    """A texture image made from a function pixel(x, y) -> (r, g, b, a), each 0-1, with y = 0
    the top row. Kept inside the file and exported as PNG."""
    if bpy.data.images.get(name) is not None:
        raise ModelError("a second image named " + name)
    img = bpy.data.images.new(name, width, height, alpha=True)
    px = []
    for y in range(height - 1, -1, -1):  # Blender stores the bottom row first
        for x in range(width):
            r, g, b, a = pixel(x, y)
            # Quantised to bytes here, so what Blender writes does not depend on rounding.
            px.extend((round(r * 255) / 255.0, round(g * 255) / 255.0, round(b * 255) / 255.0, round(a * 255) / 255.0))
    img.pixels = px
    img.pack()
    img["repeat"] = 1 if repeat else 0
    return img


def stripes(name, size, stripe, colors, vertical=True, repeat=True):
    """Stripes of `stripe` pixels cycling through `colors` (sRGB 0-1 tuples)."""
    def pixel(x, y):
        k = (x if vertical else y) // stripe
        return colors[k % len(colors)]
    return image(name, size[0], size[1], pixel, repeat)


def material(name, color=(0.8, 0.8, 0.8, 1.0), metallic=0.0, roughness=0.5, texture=None,
             texture_scale=(1.0, 1.0), double_sided=False, shader="Standard", floats=None):
    """A Principled BSDF material. `color` is linear RGBA (see rgb()); `texture` an image()
    multiplied with it, repeated `texture_scale` times per unit of uv. The engine's shader and
    float properties ride in the material's extras."""
    if bpy.data.materials.get(name) is not None:
        raise ModelError("a second material named " + name)
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    m.use_backface_culling = not double_sided
    nodes = m.node_tree.nodes
    bsdf = nodes["Principled BSDF"]
    bsdf.inputs["Base Color"].default_value = tuple(color)
    bsdf.inputs["Metallic"].default_value = metallic
    bsdf.inputs["Roughness"].default_value = roughness
    if len(color) == 4 and color[3] < 1.0:
        bsdf.inputs["Alpha"].default_value = color[3]
        m.blend_method = "BLEND"
    if texture is not None:
        tex = nodes.new("ShaderNodeTexImage")
        tex.image = texture
        tex.extension = "REPEAT" if texture.get("repeat", 1) else "EXTEND"
        links = m.node_tree.links
        if tuple(texture_scale) != (1.0, 1.0):
            coord = nodes.new("ShaderNodeTexCoord")
            mapping = nodes.new("ShaderNodeMapping")
            mapping.inputs["Scale"].default_value = (texture_scale[0], texture_scale[1], 1.0)
            links.new(coord.outputs["UV"], mapping.inputs["Vector"])
            links.new(mapping.outputs["Vector"], tex.inputs["Vector"])
        if tuple(color[:3]) != (1.0, 1.0, 1.0):
            mix = nodes.new("ShaderNodeMixRGB")
            mix.blend_type = "MULTIPLY"
            mix.inputs["Fac"].default_value = 1.0
            mix.inputs["Color2"].default_value = tuple(color)
            links.new(tex.outputs["Color"], mix.inputs["Color1"])
            links.new(mix.outputs["Color"], bsdf.inputs["Base Color"])
        else:
            links.new(tex.outputs["Color"], bsdf.inputs["Base Color"])
    m["shader"] = shader
    # glTF's base colour is linear (what Blender stores); the app paints and draws in display
    # colours (RAL cards, sRGB), so the display value rides along for it.
    m["vectors"] = {"_Color": [round(linear_to_srgb(c), 6) for c in color[:3]] + [float(color[3]) if len(color) > 3 else 1.0]}
    f = {"_Glossiness": round(1.0 - roughness, 4), "_Metallic": metallic}
    f.update(floats or {})
    m["floats"] = f
    return m


# ---- profiles ----------------------------------------------------------------------------

def rounded_rect(width, depth, radius=0.0, segments=4):
    """A rectangle `width` x `depth` centred on 0 with corners rounded by `radius`,
    counter-clockwise, as (across, depth) points."""
    hw, hd = width / 2.0, depth / 2.0
    r = max(0.0, min(radius, hw - 1e-4, hd - 1e-4))
    if r <= 0.0:
        return [(-hw, -hd), (hw, -hd), (hw, hd), (-hw, hd)]
    pts = []
    corners = [((hw - r, -hd + r), -90.0), ((hw - r, hd - r), 0.0), ((-hw + r, hd - r), 90.0),
               ((-hw + r, -hd + r), 180.0)]
    for (cx, cy), start in corners:
        for i in range(segments + 1):
            a = math.radians(start + 90.0 * i / segments)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def circle(radius, segments=24):
    """A circle, counter-clockwise, as (across, depth) points."""
    return [(radius * math.cos(2 * math.pi * i / segments), radius * math.sin(2 * math.pi * i / segments))
            for i in range(segments)]


def offset(points, dx=0.0, dy=0.0):
    return [(x + dx, y + dy) for x, y in points]


def _map(axis, a, b, s):
    """(across, depth, along) -> Blender xyz for a bar running along `axis`."""
    if axis == "X":
        return (s, b, a)   # across is height (Z), depth is Y
    if axis == "Z":
        return (a, b, s)   # across is width (X), depth is Y
    if axis == "Y":
        return (a, s, b)   # across is X, depth is Z
    raise ModelError("axis must be X, Y or Z")


def _new_object(name, verts, faces, uvs, material, parent, at, rotation, smooth_angle=_SMOOTH_ANGLE):
    me = bpy.data.meshes.new(name)
    me.from_pydata([tuple(v) for v in verts], [], [tuple(f) for f in faces])
    me.validate(clean_customdata=False)
    uv_layer = me.uv_layers.new(name="UVMap")
    for poly in me.polygons:
        face_uv = uvs[poly.index]
        for li in poly.loop_indices:
            uv_layer.data[li].uv = face_uv[me.loops[li].vertex_index]
    for poly in me.polygons:
        poly.use_smooth = True
    me.use_auto_smooth = True
    me.auto_smooth_angle = smooth_angle
    if material is not None:
        me.materials.append(material)
    return _link(bpy.data.objects.new(name, me), name, parent, at, rotation)


def _link(obj, name, parent, at, rotation):
    if obj.name != name:
        raise ModelError("the name " + name + " is taken: node names are unique in a model file")
    _scene().collection.objects.link(obj)
    if parent is not None:
        obj.parent = parent
    obj.location = tuple(at)
    obj.rotation_mode = "XYZ"
    obj.rotation_euler = tuple(math.radians(a) for a in rotation)
    return obj


def _orient(faces, verts, outward):
    """Flips each face whose normal does not point along outward(face) (a vector)."""
    out = []
    for f in faces:
        a, b, c = (verts[f[0]], verts[f[1]], verts[f[2]])
        u = [b[i] - a[i] for i in range(3)]
        v = [c[i] - a[i] for i in range(3)]
        n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
        o = outward(f)
        out.append(tuple(f) if n[0] * o[0] + n[1] * o[1] + n[2] * o[2] >= 0 else tuple(reversed(f)))
    return out


def _area(points):
    return 0.5 * sum(points[i][0] * points[(i + 1) % len(points)][1] - points[(i + 1) % len(points)][0] * points[i][1]
                     for i in range(len(points)))


def profile(name, points, length, axis="X", at=(0, 0, 0), rotation=(0, 0, 0), material=None, parent=None,
            centered=True, caps=True, uv_scale=1.0):
    """A bar: the closed 2-D `points` (across, depth) swept `length` metres along `axis`.
    For a bar along X or Z "across" is the other axis of the product's face (Z or X) and
    "depth" is Y; centred on `at` along the axis unless centered=False (then it starts there).
    Texture u runs along the bar, v around it, both in metres / uv_scale."""
    pts = list(points)
    if _area(pts) < 0:
        pts.reverse()
    n = len(pts)
    s0 = -length / 2.0 if centered else 0.0
    s1 = s0 + length
    verts = [_map(axis, a, b, s0) for a, b in pts] + [_map(axis, a, b, s1) for a, b in pts]
    perim = [0.0]
    for i in range(n):
        a, b = pts[i], pts[(i + 1) % n]
        perim.append(perim[-1] + math.hypot(b[0] - a[0], b[1] - a[1]))
    faces, uvs, outward = [], [], []
    cx = sum(p[0] for p in pts) / n
    cy = sum(p[1] for p in pts) / n
    for i in range(n):
        j = (i + 1) % n
        faces.append((i, j, n + j, n + i))
        uvs.append({i: (s0 / uv_scale, perim[i] / uv_scale), j: (s0 / uv_scale, perim[i + 1] / uv_scale),
                    n + j: (s1 / uv_scale, perim[i + 1] / uv_scale), n + i: (s1 / uv_scale, perim[i] / uv_scale)})
        mid = ((pts[i][0] + pts[j][0]) / 2 - cx, (pts[i][1] + pts[j][1]) / 2 - cy)
        outward.append(_map(axis, mid[0], mid[1], 0.0))
    if caps:
        for ring, s, sign in ((0, s0, -1.0), (n, s1, 1.0)):
            faces.append(tuple(ring + i for i in range(n)))
            uvs.append({ring + i: (pts[i][0] / uv_scale, pts[i][1] / uv_scale) for i in range(n)})
            outward.append(_map(axis, 0.0, 0.0, sign))
    lookup = {tuple(sorted(f)): o for f, o in zip(faces, outward)}
    faces = _orient(faces, verts, lambda f: lookup[tuple(sorted(f))])
    return _new_object(name, verts, faces, uvs, material, parent, at, rotation)


def bar(name, points, start, end, material=None, parent=None, uv_scale=1.0):
    """A profile swept in a straight line from `start` to `end` (any direction): arms, struts,
    braces. The profile's "across" axis ends up horizontal where it can."""
    import mathutils
    a, b = mathutils.Vector(start), mathutils.Vector(end)
    d = b - a
    if d.length < 1e-6:
        raise ModelError(name + ": a bar needs two different ends")
    obj = profile(name, points, d.length, axis="X", at=tuple((a + b) / 2), material=material, parent=parent,
                  uv_scale=uv_scale)
    # X onto the bar's direction with the least roll: turn about Z first, then tilt.
    yaw = math.atan2(d.y, d.x)
    pitch = math.atan2(d.z, math.hypot(d.x, d.y))
    obj.rotation_mode = "XYZ"
    rot = mathutils.Matrix.Rotation(yaw, 3, "Z") @ mathutils.Matrix.Rotation(-pitch, 3, "Y")
    obj.rotation_euler = rot.to_euler("XYZ")
    return obj


def box(name, size, at=(0, 0, 0), rotation=(0, 0, 0), material=None, parent=None, bevel=0.0, bevel_axis="Z",
        uv_scale=1.0):
    """A box of `size` (x, y, z) centred on `at`; with `bevel`, its edges along `bevel_axis`
    are rounded."""
    i = _AXES[bevel_axis]
    length = size[i]
    if bevel_axis == "X":
        across, depth = size[2], size[1]
    elif bevel_axis == "Z":
        across, depth = size[0], size[1]
    else:
        across, depth = size[0], size[2]
    return profile(name, rounded_rect(across, depth, bevel), length, axis=bevel_axis, at=at, rotation=rotation,
                   material=material, parent=parent, uv_scale=uv_scale)


def cylinder(name, radius, length, axis="Z", at=(0, 0, 0), rotation=(0, 0, 0), material=None, parent=None,
             segments=24, centered=True, uv_scale=1.0):
    return profile(name, circle(radius, segments), length, axis=axis, at=at, rotation=rotation, material=material,
                   parent=parent, centered=centered, uv_scale=uv_scale)


def tube(name, outer_radius, inner_radius, length, axis="Z", at=(0, 0, 0), rotation=(0, 0, 0), material=None,
         parent=None, segments=24, centered=True, uv_scale=1.0):
    """A hollow cylinder: outer and inner walls and two ring-shaped ends."""
    if not 0 < inner_radius < outer_radius:
        raise ModelError(name + ": a tube needs 0 < inner radius < outer radius")
    n = segments
    s0 = -length / 2.0 if centered else 0.0
    s1 = s0 + length
    outer, inner = circle(outer_radius, n), circle(inner_radius, n)
    verts = []
    for ring, s in ((outer, s0), (outer, s1), (inner, s0), (inner, s1)):
        verts += [_map(axis, a, b, s) for a, b in ring]
    faces, uvs, outward = [], [], []
    circ = 2 * math.pi
    for i in range(n):
        j = (i + 1) % n
        tj = (i + 1) / n
        ti = i / n
        for base, r, sign in ((0, outer_radius, 1.0), (2 * n, inner_radius, -1.0)):
            faces.append((base + i, base + j, base + n + j, base + n + i))
            uvs.append({base + i: (s0 / uv_scale, ti * circ * r / uv_scale), base + j: (s0 / uv_scale, tj * circ * r / uv_scale),
                        base + n + j: (s1 / uv_scale, tj * circ * r / uv_scale),
                        base + n + i: (s1 / uv_scale, ti * circ * r / uv_scale)})
            a = math.pi * 2 * (i + 0.5) / n
            outward.append(_map(axis, sign * math.cos(a), sign * math.sin(a), 0.0))
        for o, inn, s, sign in ((0, 2 * n, s0, -1.0), (n, 3 * n, s1, 1.0)):
            faces.append((o + i, o + j, inn + j, inn + i))
            pts = {o + i: outer[i], o + j: outer[j], inn + j: inner[j], inn + i: inner[i]}
            uvs.append({k: (p[0] / uv_scale, p[1] / uv_scale) for k, p in pts.items()})
            outward.append(_map(axis, 0.0, 0.0, sign))
    lookup = {tuple(sorted(f)): o for f, o in zip(faces, outward)}
    faces = _orient(faces, verts, lambda f: lookup[tuple(sorted(f))])
    return _new_object(name, verts, faces, uvs, material, parent, at, rotation)


def fabric(name, width, height, segments=(1, 24), at=(0, 0, 0), rotation=(0, 0, 0), material=None, parent=None,
           bottom=0.0, uv_scale=1.0, thickness=0.0):
    """A sheet in the product's face plane (X across, Z up), facing -Y, `segments` (across,
    up) quads so shape keys can bend it; it stands on z = bottom, centred on x = 0.
    With `thickness` it is a thin slab (front and back faces and edges), else one face
    (give it a double-sided material)."""
    nx, nz = segments
    verts, faces, uvs = [], [], []
    def grid(y):
        base = len(verts)
        for k in range(nz + 1):
            for i in range(nx + 1):
                verts.append((-width / 2 + width * i / nx, y, bottom + height * k / nz))
        return base
    f0 = grid(-thickness / 2 if thickness else 0.0)
    quads = []
    for k in range(nz):
        for i in range(nx):
            a = f0 + k * (nx + 1) + i
            quads.append((a, a + 1, a + nx + 2, a + nx + 1))
    outward = []
    for q in quads:
        faces.append(q)
        outward.append((0, -1, 0))
    if thickness:
        b0 = grid(thickness / 2)
        for q in quads:
            faces.append(tuple(v - f0 + b0 for v in q))
            outward.append((0, 1, 0))
        # Edges all round.
        ring = [f0 + i for i in range(nx + 1)] + [f0 + k * (nx + 1) + nx for k in range(1, nz + 1)] + \
               [f0 + nz * (nx + 1) + i for i in range(nx - 1, -1, -1)] + [f0 + k * (nx + 1) for k in range(nz - 1, 0, -1)]
        cx = 0.0
        cz = bottom + height / 2
        for idx in range(len(ring)):
            a, b = ring[idx], ring[(idx + 1) % len(ring)]
            faces.append((a, b, b - f0 + b0, a - f0 + b0))
            mx = (verts[a][0] + verts[b][0]) / 2 - cx
            mz = (verts[a][2] + verts[b][2]) / 2 - cz
            outward.append((mx, 0, mz))
    for f in faces:
        uvs.append({v: ((verts[v][0] + width / 2) / uv_scale, (verts[v][2] - bottom) / uv_scale) for v in f})
    faces = [_orient([f], verts, lambda _f, o=o: o)[0] for f, o in zip(faces, outward)]
    return _new_object(name, verts, faces, uvs, material, parent, at, rotation, smooth_angle=math.radians(60.0))


def empty(name, at=(0, 0, 0), rotation=(0, 0, 0), parent=None):
    """A node without a mesh (an asset's root, a pivot, a group)."""
    return _link(bpy.data.objects.new(name, None), name, parent, at, rotation)


def join(name, parts, parent=None, at=(0, 0, 0), rotation=(0, 0, 0)):
    """Merges objects made by the functions above into one mesh object named `name` (one
    draw call per material instead of one per part). The parts' own transforms are kept."""
    if not parts:
        raise ModelError(name + ": nothing to join")
    bm = bmesh.new()
    mats = []
    for p in parts:
        me = p.data
        m = p.matrix_basis.copy()
        tmp = bmesh.new()
        tmp.from_mesh(me)
        tmp.transform(m)
        slot = {}
        for k, mat in enumerate(me.materials):
            if mat not in mats:
                mats.append(mat)
            slot[k] = mats.index(mat)
        for f in tmp.faces:
            f.material_index = slot.get(f.material_index, 0)
        tmp_mesh = bpy.data.meshes.new("_join_tmp")
        tmp.to_mesh(tmp_mesh)
        tmp.free()
        bm.from_mesh(tmp_mesh)
        bpy.data.meshes.remove(tmp_mesh)
    for p in parts:
        me = p.data
        bpy.data.objects.remove(p)
        bpy.data.meshes.remove(me)
    me = bpy.data.meshes.new(name)
    bm.to_mesh(me)
    bm.free()
    for mat in mats:
        me.materials.append(mat)
    me.use_auto_smooth = True
    me.auto_smooth_angle = _SMOOTH_ANGLE
    return _link(bpy.data.objects.new(name, me), name, parent, at, rotation)


# ---- shape keys (blend shapes) -----------------------------------------------------------

def _basis(obj):
    if obj.data.shape_keys is None:
        obj.shape_key_add(name="Basis", from_mix=False)
    return obj.data.shape_keys.key_blocks["Basis"]


def shape_key(obj, name, move):
    """A blend shape named `name`: move(x, y, z) -> the vertex's new (x, y, z) at weight 100
    (the slider at 1 in Blender), in the object's own space."""
    if obj.type != "MESH":
        raise ModelError(obj.name + ": only meshes have blend shapes")
    basis = _basis(obj)
    if name in obj.data.shape_keys.key_blocks:
        raise ModelError(obj.name + ": a second blend shape named " + name)
    key = obj.shape_key_add(name=name, from_mix=False)
    key.slider_min = 0.0
    key.slider_max = 1.0
    key.value = 0.0
    for i, v in enumerate(basis.data):
        key.data[i].co = tuple(move(*v.co))
    return key


_NO_MORPH_NORMALS = set()   # names of the meshes whose blend shapes carry no normals


def shapes_without_normals(obj):
    """`obj`'s blend shapes move its vertices only; its normals stay as at rest. For shapes
    that fold a part flat (a fabric module rolled to a line): the normals Blender works out
    for the flattened shape are meaningless, and blended part way they would light the part
    wrongly."""
    if obj.type != "MESH":
        raise ModelError(obj.name + ": only meshes have blend shapes")
    _NO_MORPH_NORMALS.add(obj.data.name)


def _drop_morph_normals(j):
    """Removes the normal deltas of the blend shapes of the meshes shapes_without_normals
    named; the data nothing names any more leaves the buffer afterwards."""
    for m in j.get("meshes", []):
        if m.get("name") in _NO_MORPH_NORMALS:
            for prim in m.get("primitives", []):
                for t in prim.get("targets", []):
                    t.pop("NORMAL", None)


def stretch_key(obj, name, axis="X", positive=0.5, negative=None, pivot=None):
    """A blend shape that stretches `obj` along `axis`: every vertex above `pivot` (in the
    object's space; default: the middle of its bounds) moves by `positive` metres, every one
    below by `negative` (default -positive). So stretch_key(o, "width", "X", 0.5) widens it by
    1 m at weight 100 and stretch_key(o, "height", "Z", 1.0, 0.0, pivot=0.6) raises its top
    by 1 m while its foot stays."""
    i = _AXES[axis]
    basis = _basis(obj)
    coords = [v.co[i] for v in basis.data]
    if pivot is None:
        pivot = (min(coords) + max(coords)) / 2.0
    neg = -positive if negative is None else negative

    def move(x, y, z):
        p = [x, y, z]
        t = p[i] - pivot
        if t > 1e-6:
            p[i] += positive
        elif t < -1e-6:
            p[i] += neg
        return p
    return shape_key(obj, name, move)


def stretch_x(obj, name="width", amount=1.0, pivot=None):
    """Widens symmetrically by `amount` metres at weight 100."""
    return stretch_key(obj, name, "X", amount / 2.0, pivot=pivot)


def stretch_z(obj, name="height", amount=1.0, pivot=None):
    """Raises everything above `pivot` by `amount` metres at weight 100; the rest stays."""
    return stretch_key(obj, name, "Z", amount, 0.0, pivot=pivot)


# ---- components and references -----------------------------------------------------------

def node(path, component=None):
    """A reference to a node by its path from the asset's root ("Frame/LeftBar"), or to one
    of its components by type."""
    r = {"node": path}
    if component:
        r["component"] = component
    return r


def template(name, bundle=None):
    r = {"template": name}
    if bundle:
        r = {"bundle": bundle, "template": name}
    return r


def material_ref(name, bundle=None):
    return {"bundle": bundle, "material": name} if bundle else {"material": name}


def mesh_ref(name, bundle=None):
    return {"bundle": bundle, "mesh": name} if bundle else {"mesh": name}


def texture_ref(name, bundle=None):
    return {"bundle": bundle, "texture": name} if bundle else {"texture": name}


def _check_value(v, where):
    if v is None:
        raise ModelError(where + ": null cannot be stored in a custom property; leave the field out")
    if isinstance(v, bool):
        return v
    if isinstance(v, (int, float, str)):
        if isinstance(v, float) and not math.isfinite(v):
            raise ModelError(where + ": not a finite number")
        return v
    if isinstance(v, (list, tuple)):
        items = [_check_value(x, where + "[" + str(k) + "]") for k, x in enumerate(v)]
        kinds = {("num" if isinstance(x, (int, float)) and not isinstance(x, bool) else type(x).__name__) for x in items}
        if len(kinds) > 1:
            raise ModelError(where + ": a list holds one kind of value (numbers, texts, lists or objects)")
        if kinds == {"num"} and any(isinstance(x, float) for x in items):
            items = [float(x) for x in items]
        return items
    if isinstance(v, dict):
        return {str(k): _check_value(x, where + "." + str(k)) for k, x in v.items()}
    raise ModelError(where + ": cannot store a " + type(v).__name__)


def component(type_name, enabled=True, **fields):
    """One component: its registered type name and its authored fields."""
    c = {"type": type_name, "fields": _check_value(fields, type_name)}
    if not enabled:
        c["enabled"] = False
    return c


def color_setter(frame=(), inner=(), fabric=(), color_property="_Color", texture_property="_MainTex"):
    """The ColorSetter component that lets the workspace's pickers paint this model: the
    materials (by name) that a frame RAL colour paints (slot 1), that an inner RAL colour paints
    (slot 2), and that receive the picked fabric texture (slot 3). Put it on the asset's root,
    beside the product component; a slot left empty ignores its picks."""
    def bindings(names, prop):
        return [{"material": material_ref(n), "parameter": prop} for n in names]
    fields = {}
    for key, names, prop in (("firstMaterial", frame, color_property), ("secondMaterial", inner, color_property),
                             ("thirdMaterial", fabric, texture_property)):
        if names:
            fields[key] = bindings(names, prop)
    return component("ColorSetter", **fields)


def texture_setter(inner=(), texture_property="_MainTex"):
    """The TextureSetter component: the materials (by name) that receive a picked inner
    texture, for items whose inner slot offers textures (innerTexture in the catalogue)."""
    return component("TextureSetter",
                     thirdMaterial=[{"material": material_ref(n), "parameter": texture_property} for n in inner])


def set_components(obj, *components):
    """The node's components, as the custom property "components" (a list of
    {"type", "fields"}) that the exporter writes into the node's extras."""
    for c in components:
        if not isinstance(c, dict) or "type" not in c:
            raise ModelError(obj.name + ": components are made with sv.component(...)")
    obj["components"] = [dict(c) for c in components]


def set_tag(obj, tag):
    obj["tag"] = tag


def set_active(obj, active):
    obj["active"] = bool(active)


# ---- animations --------------------------------------------------------------------------

def action(obj, name, keys, interpolation="LINEAR"):
    """An animation clip named `name` on `obj`: keys is a list of (seconds, values) with values
    {"location": (x, y, z), "rotation": (degrees about x, y, z), "scale": (x, y, z)} for the
    node, or {"<blend shape>": weight 0-100} for its blend shapes (one clip animates either the
    node or its blend shapes). Each action becomes one glTF animation of that name."""
    fps = _scene().render.fps
    act = bpy.data.actions.new(name)
    act.use_fake_user = True
    curves = {}
    owner = None
    for t, values in keys:
        for prop, v in values.items():
            if prop in ("location", "rotation", "scale"):
                kind = "node"
                path = {"location": "location", "rotation": "rotation_euler", "scale": "scale"}[prop]
                vals = [math.radians(a) for a in v] if prop == "rotation" else list(v)
            else:
                kind = "shapes"
                sk = obj.data.shape_keys if obj.type == "MESH" else None
                if sk is None or prop not in sk.key_blocks:
                    raise ModelError(obj.name + ": no blend shape " + prop + " to animate")
                path, vals = 'key_blocks["' + prop + '"].value', [v / 100.0]
            if owner not in (None, kind):
                raise ModelError(name + ": a clip animates the node or its blend shapes, not both")
            owner = kind
            for idx, x in enumerate(vals):
                fc = curves.get((path, idx))
                if fc is None:
                    fc = curves[(path, idx)] = act.fcurves.new(path, index=idx)
                kp = fc.keyframe_points.insert(t * fps, x, options={"FAST"})
                kp.interpolation = interpolation
    target = obj if owner == "node" else obj.data.shape_keys
    if target.animation_data is None:
        target.animation_data_create()
    # One NLA track per clip: that is how the exporter finds every clip, not just the active one.
    track = target.animation_data.nla_tracks.new()
    track.name = name
    track.strips.new(name, 0, act)
    # Muted, so the clips do not pose the exported scene: the exporter reads every track's
    # strip all the same, with the action on its own.
    track.mute = True
    end = max(t for t, _ in keys) * fps
    _scene().frame_end = max(_scene().frame_end, int(math.ceil(end)))
    return act


def clip(name, parts, interpolation="LINEAR"):
    """One clip across several nodes: parts is a list of (obj, keys) as action() takes them.
    Each object gets its own action on a track named `name`; the exporter joins same-named
    tracks into one glTF animation with a channel for every node the clip moves."""
    if not parts:
        raise ModelError(name + ": a clip moves at least one node")
    seen = set()
    for obj, _ in parts:
        if obj.name in seen:
            raise ModelError(name + ": " + obj.name + " is keyed twice in one clip")
        seen.add(obj.name)
    return [action(obj, name, keys, interpolation) for obj, keys in parts]


# ---- export ------------------------------------------------------------------------------

def _rest_pose(pose=None):
    """Every blend shape at 0, except those a preview names (see _args)."""
    pose = pose or {}
    for me in bpy.data.meshes:
        if me.shape_keys:
            for k in me.shape_keys.key_blocks:
                if k.name != "Basis":
                    v = pose.get(k.name, 0.0)
                    k.slider_min = min(k.slider_min, v)
                    k.slider_max = max(k.slider_max, v)
                    k.value = v
    for s in bpy.data.scenes:
        s.frame_current = 0


def _drop_image_notes(j):
    for im in j.get("images", []):
        im.pop("extras", None)  # the "repeat" note is ours; the sampler says it


def _share_animation_data(j, binary):
    """The exporter writes every channel its own sampler and keys, even where many nodes move
    alike (a clip folding every arm of a side). Samplers whose keys are the same bytes become
    one sampler of their animation, keys one accessor; data nothing uses any more leaves the
    buffer. Returns the new binary chunk's data."""
    accessors, views = j.get("accessors", []), j.get("bufferViews", [])
    if not j.get("animations"):
        return _prune(j, binary)
    if len(j.get("buffers", [])) != 1:
        return binary

    def content(a):
        acc = accessors[a]
        v = views[acc["bufferView"]]
        start = v.get("byteOffset", 0) + acc.get("byteOffset", 0)
        fields = json.dumps({k: x for k, x in acc.items() if k not in ("bufferView", "byteOffset", "name")},
                            sort_keys=True)
        return fields, v.get("byteStride", 0), binary[start:start + v["byteLength"] - acc.get("byteOffset", 0)]

    same = {}
    def shared(a):
        return same.setdefault(content(a), a)
    for anim in j["animations"]:
        samplers, index = [], {}
        remap = []
        for sm in anim["samplers"]:
            sm["input"], sm["output"] = shared(sm["input"]), shared(sm["output"])
            key = (sm["input"], sm["output"], sm.get("interpolation", "LINEAR"))
            if key not in index:
                index[key] = len(samplers)
                samplers.append(sm)
            remap.append(index[key])
        for ch in anim["channels"]:
            ch["sampler"] = remap[ch["sampler"]]
        anim["samplers"] = samplers
    return _prune(j, binary)


def _prune(j, binary):
    """Keeps only the accessors something names, then only their views, in their old order;
    returns the new binary chunk's data."""
    accessors, views = j.get("accessors", []), j.get("bufferViews", [])
    if len(j.get("buffers", [])) != 1:
        return binary
    used = set()
    for m in j.get("meshes", []):
        for prim in m.get("primitives", []):
            used.update(prim.get("attributes", {}).values())
            if "indices" in prim:
                used.add(prim["indices"])
            for t in prim.get("targets", []):
                used.update(t.values())
    for sk in j.get("skins", []):
        if "inverseBindMatrices" in sk:
            used.add(sk["inverseBindMatrices"])
    for anim in j.get("animations", []):
        for sm in anim["samplers"]:
            used.update((sm["input"], sm["output"]))
    if any("sparse" in a for a in accessors):
        return binary   # not written by our models; left as the exporter made it
    new_acc = {a: i for i, a in enumerate(sorted(used))}
    used_views = sorted({accessors[a]["bufferView"] for a in used if "bufferView" in accessors[a]} |
                        {im["bufferView"] for im in j.get("images", []) if "bufferView" in im})
    new_view, out = {}, bytearray()
    for v in used_views:
        view = views[v]
        out += b"\0" * ((4 - len(out) % 4) % 4)
        start = view.get("byteOffset", 0)
        chunk = binary[start:start + view["byteLength"]]
        view["byteOffset"] = len(out)
        out += chunk
        new_view[v] = len(new_view)
    out += b"\0" * ((4 - len(out) % 4) % 4)
    j["bufferViews"] = [views[v] for v in used_views]
    j["accessors"] = [accessors[a] for a in sorted(used)]
    for acc in j["accessors"]:
        if "bufferView" in acc:
            acc["bufferView"] = new_view[acc["bufferView"]]
    for im in j.get("images", []):
        if "bufferView" in im:
            im["bufferView"] = new_view[im["bufferView"]]
    for m in j.get("meshes", []):
        for prim in m.get("primitives", []):
            prim["attributes"] = {k: new_acc[a] for k, a in prim.get("attributes", {}).items()}
            if "indices" in prim:
                prim["indices"] = new_acc[prim["indices"]]
            if "targets" in prim:
                prim["targets"] = [{k: new_acc[a] for k, a in t.items()} for t in prim["targets"]]
    for sk in j.get("skins", []):
        if "inverseBindMatrices" in sk:
            sk["inverseBindMatrices"] = new_acc[sk["inverseBindMatrices"]]
    for anim in j.get("animations", []):
        for sm in anim["samplers"]:
            sm["input"], sm["output"] = new_acc[sm["input"]], new_acc[sm["output"]]
    j["buffers"][0]["byteLength"] = len(out)
    return bytes(out)


def _rewrite_glb(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, version, _length = struct.unpack_from("<III", data, 0)
    if magic != 0x46546C67 or version != 2:
        raise ModelError(path + " is not a glb")
    json_len, json_type = struct.unpack_from("<II", data, 12)
    j = json.loads(data[20:20 + json_len].decode("utf-8"))
    rest = data[20 + json_len:]
    if len(rest) >= 8:
        bin_len, bin_type = struct.unpack_from("<II", rest, 0)
        if bin_type == 0x004E4942:
            _drop_morph_normals(j)
            binary = _share_animation_data(j, rest[8:8 + bin_len])
            rest = struct.pack("<II", len(binary), 0x004E4942) + binary + rest[8 + bin_len:]
    _drop_image_notes(j)
    text = json.dumps(j, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
    text += b" " * ((4 - len(text) % 4) % 4)
    out = struct.pack("<III", 0x46546C67, 2, 12 + 8 + len(text) + len(rest))
    out += struct.pack("<II", len(text), 0x4E4F534A) + text + rest
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(out)
    os.replace(tmp, path)


def export(path=None):
    """Writes the bundle as GLB to `path`, or to --out FILE given after Blender's "--"
    (the build passes it), or to <bundle>.glb in the current folder. Blend shapes are at rest
    (weight 0) unless --pose SHAPE=VALUE asks for a preview."""
    args = _args()
    if path is None:
        path = args.get("out") or (bundle_name() + ".glb")
    path = os.path.abspath(path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    _rest_pose(args["pose"])
    # Only the active scene is evaluated on its own: without this the templates scene's
    # children would export without their poses.
    for s in bpy.data.scenes:
        for layer in s.view_layers:
            layer.update()
    if bpy.context.window is not None:
        bpy.context.window.scene = main_scene()
    bpy.ops.export_scene.gltf(
        filepath=path, export_format="GLB", use_selection=False, use_visible=False, use_renderable=False,
        use_active_collection=False, use_active_scene=False, export_extras=True, export_yup=True,
        export_apply=False, export_texcoords=True, export_normals=True, export_tangents=False,
        export_materials="EXPORT", export_colors=False, export_cameras=False, export_lights=False,
        export_animations=True, export_frame_range=False, export_force_sampling=True,
        export_nla_strips=True, export_optimize_animation_size=True, export_def_bones=False, export_current_frame=False, export_skins=False,
        export_morph=True, export_morph_normal=True, export_morph_tangent=False, export_image_format="AUTO")
    _rewrite_glb(path)
    print("svmodel: wrote " + path)
    return path
