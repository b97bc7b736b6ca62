# A roller garage door: a deep drum box over the opening, two guide rails and a curtain of
# double-walled aluminium lamellas ending in a bottom bar with its rubber seal. The root
# carries Garazskapu: the lamellas stand on their running edges, two more than fit so the
# curtain reaches into the drum. 200 x 180 cm at rest, up to 500 x 250 cm.
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import svmodel as sv  # noqa: E402

W0, W1 = 2.00, 5.00
H0, H1 = 1.80, 2.50
BOX_H, BOX_D = 0.30, 0.32
RAIL_W, RAIL_D = 0.07, 0.09
CURTAIN_Y = -0.16   # the curtain's plane (Blender y), under the middle of the drum box
LAM_H = 0.077       # one lamella, front view
END_H = 0.09

sv.begin()
frame = sv.material("Frame", color=sv.rgb(0xE7EBDA), metallic=0.3, roughness=0.5)
lam_mat = sv.material("Lamella", color=sv.rgb(0xE7EBDA), metallic=0.3, roughness=0.45)
rubber = sv.material("Rubber", color=sv.rgb(0x1E1F21), roughness=0.85)
groove = sv.material("Groove", color=sv.rgb(0x55584F), roughness=0.7)

root = sv.empty("GarageDoor")

box = sv.box("Box", (W0 + 2 * RAIL_W, BOX_D, BOX_H), at=(0, -BOX_D / 2, -BOX_H / 2), bevel=0.01, bevel_axis="X",
             material=frame)
cap_l = sv.box("CapL", (0.01, BOX_D + 0.004, BOX_H + 0.004), at=(-(W0 / 2 + RAIL_W) - 0.004, -BOX_D / 2, -BOX_H / 2),
               material=frame)
cap_r = sv.box("CapR", (0.01, BOX_D + 0.004, BOX_H + 0.004), at=((W0 / 2 + RAIL_W) + 0.004, -BOX_D / 2, -BOX_H / 2),
               material=frame)
rail_len = H0 - BOX_H
rails = [sv.box(n, (RAIL_W, RAIL_D, rail_len), at=(x, CURTAIN_Y, -BOX_H - rail_len / 2), bevel=0.006,
                bevel_axis="Z", material=frame)
         for n, x in (("LeftRail", -(W0 + RAIL_W) / 2), ("RightRail", (W0 + RAIL_W) / 2))]
frame_node = sv.join("Frame", [box, cap_l, cap_r] + rails, parent=root)
sv.stretch_key(frame_node, "width", "X", (W1 - W0) / 2)
sv.stretch_key(frame_node, "height", "Z", 0.0, -(H1 - H0), pivot=-BOX_H - 0.01)


def lamella_section(h, d):
    """A double-walled lamella end on, origin at its lower edge: a convex face, a bead in the
    middle and the hinge groove along its top edge (steep facets, so they catch the light)."""
    f = -d / 2
    return [(0.0, f), (h * 0.2, f - 0.003), (h * 0.42, f - 0.004), (h * 0.47, f + 0.002), (h * 0.53, f + 0.002),
            (h * 0.58, f - 0.004), (h * 0.78, f - 0.003), (h * 0.86, f + 0.006), (h * 0.93, f + 0.006), (h, f - 0.001),
            (h, d / 2), (0.0, d / 2)]


lam_len = W0 + RAIL_W * 0.8
with sv.templates():
    face = sv.profile("LamellaFace", lamella_section(LAM_H, 0.019), lam_len, axis="X", material=lam_mat)
    # The joint between two lamellas shows as a dark line; a bead in the middle catches light.
    joint = sv.box("LamellaJoint", (lam_len, 0.004, 0.012), at=(0, -0.0150, LAM_H - 0.006), material=groove)
    bead = sv.box("LamellaBead", (lam_len, 0.003, 0.004), at=(0, -0.0150, LAM_H * 0.45), material=groove)
    lam = sv.join("Lamella", [face, joint, bead])
    sv.stretch_key(lam, "width", "X", (W1 - W0) / 2)
    body = sv.profile("EndBody", lamella_section(END_H - 0.015, 0.03), lam_len, axis="X", at=(0, 0, 0.015),
                      material=lam_mat)
    seal = sv.box("EndSeal", (lam_len - 0.02, 0.02, 0.015), at=(0, 0, 0.0075), bevel=0.004, bevel_axis="X",
                  material=rubber)
    end = sv.join("EndBar", [body, seal])
    sv.stretch_key(end, "width", "X", (W1 - W0) / 2)

# What the catalogue picture shows before the builder runs: the resting curtain, in one node
# tagged as a piece, so the first rebuild replaces it.
preview = [sv.profile("PreviewLam%02d" % i, lamella_section(LAM_H, 0.019), lam_len, axis="X",
                      at=(0, CURTAIN_Y, -H0 + END_H + LAM_H * i), material=lam_mat)
           for i in range(int((H0 - BOX_H - END_H) / LAM_H) + 1)]
preview.append(sv.profile("PreviewEnd", lamella_section(END_H, 0.03), lam_len, axis="X", at=(0, CURTAIN_Y, -H0),
                          material=lam_mat))
sv.set_tag(sv.join("Preview", preview, parent=root), "REDONY_ITEM")

frame_shapes = sv.node("Frame", "BlendShapeRenderer")
sv.set_components(
    root,
    sv.component("Garazskapu", topPadding=BOX_H, leftPadding=RAIL_W, rightPadding=RAIL_W, bottomPadding=0.0,
                 backPadding=-CURTAIN_Y, material=sv.material_ref("Lamella"), shutterPrefab=sv.template("Lamella"),
                 endPrefab=sv.template("EndBar"), itemPadding=0.0, yOffset=0.0, speed=0.4, lecOffset=0.0),
    sv.component("SetSizeBasic",
                 widthObjects=[{"rnd": frame_shapes, "blendIndex": 0, "min": 0.0, "max": 100.0}],
                 heightObjects=[{"rnd": frame_shapes, "blendIndex": 1, "min": 0.0, "max": 100.0}]),
    sv.component("ColorSetter",
                 firstMaterial=[{"material": sv.material_ref("Frame"), "parameter": "_Color"},
                                {"material": sv.material_ref("Lamella"), "parameter": "_Color"}]),
    sv.component("BoxCollider", isTrigger=False, center=[0.0, -H0 / 2, BOX_D / 2], size=[W0, H0, BOX_D]),
)

sv.export()
