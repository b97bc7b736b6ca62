# A vertical strip blind: a head rail with the carriers, and a row of 89 mm fabric strips
# hanging from it, each with its weight at the foot. The root carries Szalagfuggony, which
# rebuilds the row for every width from the "Strip" template; each strip stretches itself
# to the height through its own SetHeight. The head rail follows the width (SetWidth).
# 60 x 60 cm at rest, up to 400 x 250 cm.
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import svmodel as sv  # noqa: E402

W0, W1 = 0.60, 4.00
H0, H1 = 0.60, 2.50
RAIL_H, RAIL_D = 0.045, 0.06
STRIP_W = 0.089
TURN = 20.0      # the strips stand a little turned, as a drawn vertical blind does
GAP = -0.006     # so neighbours overlap like a saw tooth and no wall shows between them
ROW_Y = -0.035   # the strips' plane (Blender y)
CURVE = 0.007    # how far the middle of a strip bows out of its plane: the stiffened fabric's curve


def bow(obj):
    """Bows a strip across its width (a parabola, edges back, middle forward), so light runs
    across each strip from edge to edge and the row reads as separate strips, not a sheet."""
    for v in obj.data.vertices:
        t = 2 * v.co.x / STRIP_W
        v.co.y -= CURVE * (1 - t * t)
    obj.data.update()
    return obj


sv.begin()
frame = sv.material("Frame", color=sv.rgb(0xF4F4F0), metallic=0.2, roughness=0.5)
fabric = sv.material("Fabric", color=sv.rgb(0xCFC6B4), roughness=0.95)
weight = sv.material("Weight", color=sv.rgb(0xB9B4A8), roughness=0.6)

root = sv.empty("StripBlind")
rail = sv.box("HeadRail", (W0 + 0.02, RAIL_D, RAIL_H), at=(0, -RAIL_D / 2, -RAIL_H / 2), bevel=0.008,
              bevel_axis="X", material=frame, parent=root)
sv.stretch_key(rail, "width", "X", (W1 - W0) / 2)

with sv.templates():
    # A strip hangs from its carrier at the origin; it is a little curved across, as the
    # stiffened fabric is, and its weight sits in a pocket at the foot.
    length = H0 - RAIL_H - 0.01
    cloth = bow(sv.fabric("StripCloth", STRIP_W, length, segments=(8, 1), bottom=-RAIL_H - 0.005 - length,
                          material=fabric, thickness=0.0012, rotation=(0, 0, TURN)))
    hook = sv.box("StripHook", (0.012, 0.006, 0.012), at=(0, 0, -RAIL_H - 0.002), material=frame)
    foot = sv.box("StripWeight", (STRIP_W - 0.004, 0.006, 0.022), at=(0, 0, -RAIL_H - 0.005 - length + 0.012),
                  rotation=(0, 0, TURN), bevel=0.002, bevel_axis="X", material=weight)
    strip = sv.join("Strip", [cloth, hook, foot])
    sv.stretch_key(strip, "height", "Z", 0.0, -(H1 - H0), pivot=-RAIL_H - 0.006)
    sv.set_components(strip, sv.component("SetHeight", toSetHeightSize=[sv.node("", "BlendShapeRenderer")]))

# What the catalogue picture shows before the builder runs: the strips of the resting width, in
# one node tagged as a piece, so the first rebuild replaces it.
import math  # noqa: E402
step = STRIP_W * math.cos(math.radians(TURN)) + GAP
count = int(W0 / step)
preview = []
length = H0 - RAIL_H - 0.01
for i in range(count):
    x = -W0 / 2 + step * (i + 0.5)
    preview.append(bow(sv.fabric("PreviewStrip%02d" % i, STRIP_W, length, segments=(8, 1),
                                 bottom=-RAIL_H - 0.005 - length, at=(x, ROW_Y, 0), rotation=(0, 0, TURN),
                                 material=fabric, thickness=0.0012)))
sv.set_tag(sv.join("Preview", preview, parent=root), "REDONY_ITEM")

sv.set_components(rail, sv.component("SetWidth"))
sv.set_components(
    root,
    sv.component("Szalagfuggony", item=sv.template("Strip"), leftPadding=0.0, rightPadding=0.0, topPadding=0.0,
                 backPadding=-ROW_Y, itemPadding=GAP, lecOffset=0.0),
    sv.component("ColorSetter",
                 firstMaterial=[{"material": sv.material_ref("Frame"), "parameter": "_Color"}],
                 thirdMaterial=[{"material": sv.material_ref("Fabric"), "parameter": "_MainTex"}]),
    sv.component("BoxCollider", isTrigger=False, center=[0.0, -H0 / 2, RAIL_D / 2], size=[W0, H0, RAIL_D]),
)

sv.export()
