# An add-on roller shutter (Roletta): a box at the top, the closed curtain of lamellas below
# it and two guide rails at the sides. Basic sizes it from the metric width event: the rails
# move outward by the added width, and the box and curtain materials take it as
# "_SideOffsetX", so the shader moves their sides out with the rails. 80 cm wide at rest,
# 120 cm tall; the width slider adds up to 120 cm. Open gathers the curtain into the box,
# Close lets it down again.
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import svmodel as sv  # noqa: E402

W, H = 0.80, 1.20
BOX_H, BOX_D = 0.165, 0.165
RAIL_W, RAIL_D = 0.045, 0.06
CUR_Y = -0.09
LAM = 0.039

sv.begin()
frame = sv.material("Frame", color=sv.rgb(0xF1F0EA), metallic=0.2, roughness=0.45, floats={"_SideOffsetX": 0.0})
curtain_mat = sv.material("Curtain", color=sv.rgb(0xF1F0EA), metallic=0.2, roughness=0.4,
                          floats={"_SideOffsetX": 0.0})
joint = sv.material("Joint", color=sv.rgb(0x8A8C86), roughness=0.6, floats={"_SideOffsetX": 0.0})
rail_mat = sv.material("Rail", color=sv.rgb(0xF1F0EA), metallic=0.2, roughness=0.45)

root = sv.empty("RollerShutter")
# The box is the root's first mesh: its width is the model's own width.
sv.box("Box", (W, BOX_D, BOX_H), at=(0, -BOX_D / 2, -BOX_H / 2), bevel=0.012, bevel_axis="X", material=frame,
       parent=root)
parts = []
n = int((H - BOX_H) / LAM)
for i in range(n):
    z = -BOX_H - (i + 0.5) * LAM
    parts.append(sv.box("Lam%02d" % i, (W - 2 * RAIL_W + 0.02, 0.012, LAM - 0.004), at=(0, CUR_Y, z),
                        bevel=0.003, bevel_axis="X", material=curtain_mat))
    parts.append(sv.box("Joint%02d" % i, (W - 2 * RAIL_W + 0.02, 0.006, 0.004), at=(0, CUR_Y - 0.002, z - LAM / 2),
                        material=joint))
sv.join("Curtain", parts, parent=root)
for name, x in (("LeftRail", -(W - RAIL_W) / 2), ("RightRail", (W - RAIL_W) / 2)):
    side = sv.empty(name, at=(x, CUR_Y, -BOX_H), parent=root)
    sv.box(name + "Profile", (RAIL_W, RAIL_D, H - BOX_H), at=(0, 0, -(H - BOX_H) / 2), bevel=0.004,
           bevel_axis="Z", material=rail_mat, parent=side)

# Components: fields are in the app's space (x mirrored, y up, z out of the wall), so the
# Blender left rail is the app's right one.
sv.set_components(
    root,
    sv.component("Roletta"),
    sv.component("Basic", toSetSize=[sv.material_ref("Frame"), sv.material_ref("Curtain"), sv.material_ref("Joint")],
                 left=sv.node("RightRail"), right=sv.node("LeftRail"), curtain=sv.node("Curtain")),
    sv.component("ColorSetter",
                 firstMaterial=[{"material": sv.material_ref("Frame"), "parameter": "_Color"},
                                {"material": sv.material_ref("Curtain"), "parameter": "_Color"},
                                {"material": sv.material_ref("Rail"), "parameter": "_Color"}]),
    sv.component("BoxCollider", isTrigger=False, center=[0.0, -H / 2, BOX_D / 2], size=[W, H, BOX_D]),
)

sv.export()
