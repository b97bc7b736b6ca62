# The older line's external venetian blind: a head box with two side guide rails around a
# curtain of curved aluminium slats and a heavier bottom bar. The root carries Zsaluzia, which
# lays the slats out from the templates below for every size; the frame stretches through
# SetSizeBasic ("width" and "height" blend shapes). 60 x 60 cm at rest, up to 300 x 250 cm.
# The root's origin is the top middle of the head box, on the wall; the blind hangs below it.
import math
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import svmodel as sv  # noqa: E402

W0, W1 = 0.60, 3.00   # width at raw 0 and 1 (metres)
H0, H1 = 0.60, 2.50   # height at raw 0 and 1
HEAD_H, HEAD_D = 0.12, 0.11
RAIL_W, RAIL_D = 0.026, 0.045
SLAT_Y = -0.055       # the slats' plane, in front of the wall (Blender y)
GAP = 0.012           # between two slats: the wall shows through a little

sv.begin()
frame = sv.material("Frame", color=sv.rgb(0x6C7073), metallic=0.55, roughness=0.4)
slat_mat = sv.material("Slat", color=sv.rgb(0x8F9295), metallic=0.6, roughness=0.35, double_sided=True)
rubber = sv.material("Rubber", color=sv.rgb(0x202224), roughness=0.8)

root = sv.empty("ClassicVenetian")

# Head box across the width, two guide rails below it down to the floor of the opening.
head = sv.box("Head", (W0, HEAD_D, HEAD_H), at=(0, -HEAD_D / 2, -HEAD_H / 2), bevel=0.008, bevel_axis="X",
              material=frame)
lip = sv.box("HeadLip", (W0, 0.012, 0.018), at=(0, -HEAD_D + 0.004, -HEAD_H + 0.009), bevel=0.003,
             bevel_axis="X", material=frame)
rail_len = H0 - HEAD_H
rails = []
for name, x in (("LeftRail", -(W0 - RAIL_W) / 2), ("RightRail", (W0 - RAIL_W) / 2)):
    # A U channel seen from the front: two cheeks and a web at the wall side.
    cheek_front = sv.box(name + "Front", (RAIL_W, 0.006, rail_len), at=(x, SLAT_Y - 0.02, -HEAD_H - rail_len / 2),
                         bevel=0.002, bevel_axis="Z", material=frame)
    cheek_back = sv.box(name + "Back", (RAIL_W, 0.006, rail_len), at=(x, SLAT_Y + 0.02, -HEAD_H - rail_len / 2),
                        bevel=0.002, bevel_axis="Z", material=frame)
    web = sv.box(name + "Web", (0.006, RAIL_D, rail_len),
                 at=(x + (RAIL_W / 2 - 0.003) * (1 if x > 0 else -1), SLAT_Y, -HEAD_H - rail_len / 2),
                 material=frame)
    rails += [cheek_front, cheek_back, web]
frame_node = sv.join("Frame", [head, lip] + rails, parent=root)
sv.stretch_key(frame_node, "width", "X", (W1 - W0) / 2)
sv.stretch_key(frame_node, "height", "Z", 0.0, -(H1 - H0), pivot=-HEAD_H - 0.01)

# Hider and shower: the two marker nodes the builder records at start.
sv.empty("Hider", at=(0, SLAT_Y, -HEAD_H), parent=root)
sv.empty("Shower", at=(0, SLAT_Y, -H0), parent=root)


def slat_section(chord, tilt_deg, camber, thickness, steps=8):
    """A curved slat seen end on, its chord tilted `tilt_deg` from vertical (the slats
    nearly closed), as (across = up, depth) points around the outline."""
    t = math.radians(tilt_deg)
    up, out = (math.cos(t), math.sin(t)), (-math.sin(t), math.cos(t))
    top, bottom = [], []
    for i in range(steps + 1):
        u = -chord / 2 + chord * i / steps
        sag = camber * (1 - (2 * u / chord) ** 2)
        for side, lst in ((thickness / 2, top), (-thickness / 2, bottom)):
            a = u * up[0] + (sag + side) * out[0]
            b = u * up[1] + (sag + side) * out[1]
            lst.append((a, b))
    return top + bottom[::-1]


slat_len = W0 - 2 * RAIL_W + 0.01
with sv.templates():
    slat = sv.profile("Slat", slat_section(0.08, 40.0, 0.007, 0.0012), slat_len, axis="X", material=slat_mat)
    sv.stretch_key(slat, "width", "X", (W1 - W0) / 2)
    bar_body = sv.box("EndBarBody", (slat_len, 0.03, 0.03), bevel=0.008, bevel_axis="X", material=slat_mat)
    bar_seal = sv.box("EndBarSeal", (slat_len, 0.012, 0.008), at=(0, 0, -0.018), bevel=0.003, bevel_axis="X",
                      material=rubber)
    bar = sv.join("EndBar", [bar_body, bar_seal])
    sv.stretch_key(bar, "width", "X", (W1 - W0) / 2)

# What the catalogue picture shows before the builder runs: the slats of the resting size, in
# one node tagged as a piece, so the first rebuild replaces it.
pitch = 0.08 * math.cos(math.radians(40.0)) + 0.012 + GAP
preview = [sv.profile("PreviewSlat%02d" % i, slat_section(0.08, 40.0, 0.007, 0.0012), slat_len, axis="X",
                      at=(0, SLAT_Y, -H0 + 0.03 + pitch * (i + 0.5)), material=slat_mat)
           for i in range(int((H0 - HEAD_H - 0.03) / pitch))]
preview.append(sv.box("PreviewBar", (slat_len, 0.03, 0.03), at=(0, SLAT_Y, -H0 + 0.015), bevel=0.008,
                      bevel_axis="X", material=slat_mat))
sv.set_tag(sv.join("Preview", preview, parent=root), "REDONY_ITEM")

# Components: fields are in the app's space (x mirrored, y up, z out of the wall).
frame_shapes = sv.node("Frame", "BlendShapeRenderer")
sv.set_components(
    root,
    sv.component("Zsaluzia", topPadding=HEAD_H, leftPadding=0.0, rightPadding=0.0, bottomPadding=0.0,
                 backPadding=-SLAT_Y, material=sv.material_ref("Slat"), shutterPrefab=sv.template("Slat"),
                 endPrefab=sv.template("EndBar"), itemPadding=GAP, yOffset=0.0, speed=0.6,
                 hider=sv.node("Hider"), shower=sv.node("Shower"), lecOffset=0.0),
    sv.component("SetSizeBasic",
                 widthObjects=[{"rnd": frame_shapes, "blendIndex": 0, "min": 0.0, "max": 100.0}],
                 heightObjects=[{"rnd": frame_shapes, "blendIndex": 1, "min": 0.0, "max": 100.0}]),
    sv.component("ColorSetter",
                 firstMaterial=[{"material": sv.material_ref("Frame"), "parameter": "_Color"},
                                {"material": sv.material_ref("Slat"), "parameter": "_Color"}]),
    sv.component("BoxCollider", isTrigger=False, center=[0.0, -H0 / 2, HEAD_D / 2], size=[W0, H0, HEAD_D]),
)

sv.export()
