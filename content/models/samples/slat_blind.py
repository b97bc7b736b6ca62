# The model authors' guide's example (content/models/README.md shows this file whole; a test
# checks that it does, another builds and places it): a slat blind of 60 x 60 cm at rest, up
# to 200 x 200 cm. Zsaluzia lays the slats out from the templates at every size; SetSizeBasic
# stretches the frame (without it the frame keeps its smallest size while the slats grow).
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import svmodel as sv  # noqa: E402

W0, W1, H0, H1 = 0.60, 2.00, 0.60, 2.00   # width and height at raw 0 and 1 (metres)
HEAD_H, HEAD_D, RAIL_W = 0.10, 0.10, 0.03
SLAT_Y, SLAT_H, GAP = -0.05, 0.06, 0.01   # the slats' plane (Blender y), a slat's height, the gap

sv.begin()
alu = sv.material("Frame", color=sv.rgb(0x383E42), metallic=0.5, roughness=0.45)
slat_mat = sv.material("Slat", color=sv.rgb(0x9A9C9E), metallic=0.6, roughness=0.4, double_sided=True)
root = sv.empty("SlatBlind")                # the asset: a root of the default scene

# The frame: a head box and two rails, one mesh; "width" and "height" stretch it.
head = sv.box("Head", (W0, HEAD_D, HEAD_H), at=(0, -HEAD_D / 2, -HEAD_H / 2), bevel=0.01, bevel_axis="X",
              material=alu)
rails = [sv.box(n, (RAIL_W, 0.04, H0 - HEAD_H), at=(x, SLAT_Y, -HEAD_H - (H0 - HEAD_H) / 2), material=alu)
         for n, x in (("LeftRail", -(W0 - RAIL_W) / 2), ("RightRail", (W0 - RAIL_W) / 2))]
frame = sv.join("Frame", [head] + rails, parent=root)
sv.stretch_key(frame, "width", "X", (W1 - W0) / 2)
sv.stretch_key(frame, "height", "Z", 0.0, -(H1 - H0), pivot=-HEAD_H - 0.01)
# Where the slat area starts (under the head box) and ends (the foot), for Zsaluzia.
sv.empty("Hider", at=(0, SLAT_Y, -HEAD_H), parent=root)
sv.empty("Shower", at=(0, SLAT_Y, -H0), parent=root)

slat_len = W0 - 2 * RAIL_W
with sv.templates():                        # the "templates" scene: what Zsaluzia copies
    slat = sv.box("Slat", (slat_len, 0.004, SLAT_H), bevel=0.0015, bevel_axis="X", material=slat_mat)
    sv.stretch_key(slat, "width", "X", (W1 - W0) / 2)   # its shape 0: the slat's width
    bar = sv.box("EndBar", (slat_len, 0.02, 0.03), bevel=0.006, bevel_axis="X", material=alu)
    sv.stretch_key(bar, "width", "X", (W1 - W0) / 2)

# The catalogue's picture shows the rest size before Zsaluzia runs: slats in one node tagged
# REDONY_ITEM, Zsaluzia's tag for its pieces, so its first layout replaces them.
count = int((H0 - HEAD_H - 0.03) / (SLAT_H + GAP))
preview = [sv.box("PreviewSlat%d" % i, (slat_len, 0.004, SLAT_H), at=(0, SLAT_Y, -H0 + 0.03 + (SLAT_H + GAP) * (i + 0.5)),
                  material=slat_mat) for i in range(count)]
sv.set_tag(sv.join("Preview", preview, parent=root), "REDONY_ITEM")

# Components, fields in the app's space (x mirrored, y up, z out of the wall):
# `shadeview fields Zsaluzia` lists each one's fields.
frame_shapes = sv.node("Frame", "BlendShapeRenderer")
sv.set_components(
    root,
    sv.component("Zsaluzia", topPadding=HEAD_H, backPadding=-SLAT_Y, material=sv.material_ref("Slat"),
                 shutterPrefab=sv.template("Slat"), endPrefab=sv.template("EndBar"), itemPadding=GAP,
                 speed=0.6, hider=sv.node("Hider"), shower=sv.node("Shower")),
    sv.component("SetSizeBasic",
                 widthObjects=[{"rnd": frame_shapes, "blendIndex": 0, "min": 0.0, "max": 100.0}],
                 heightObjects=[{"rnd": frame_shapes, "blendIndex": 1, "min": 0.0, "max": 100.0}]),
    sv.color_setter(frame=["Frame", "Slat"]),
    sv.component("BoxCollider", isTrigger=False, center=[0.0, -H0 / 2, HEAD_D / 2], size=[W0, H0, HEAD_D]),
)
sv.export()
