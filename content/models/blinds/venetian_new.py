# The newer line's external venetian blind: a head box, two guide rails and a bottom bar
# (one "Frame" mesh) around a stack of curved aluminium slats that tilt shut and open.
# At rest it is 0.8 m x 0.8 m, the catalogue's smallest size: the frame's "width" blend shape
# adds 1 m of width at weight 100 (both sides move out by 0.5 m) and its "height" shape raises
# the head box and the rails' tops by 1 m, so the weights are the centimetres above the
# minimum. The slat stack grows upwards from the bottom bar in 4.5 cm modules; each module is
# [closed pose, slat (with its own "width" shape), attachment point of the next module].
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import svmodel as sv  # noqa: E402

W, H = 0.8, 0.8                   # rest size = the catalogue item's minimum (metres)
MAX_W, MAX_H = 3.0, 3.0           # the item's maximum: weights run to (max - min) in cm
PITCH = 0.045                     # one slat module
SLAT_DEPTH, SLAT_T, CROWN = 0.08, 0.0016, 0.005
Y_SLATS = -0.075                  # the slats' plane, in front of the wall (the wall is y = 0)
RAIL_W, RAIL_D = 0.026, 0.04
HEAD_H, HEAD_D = 0.14, 0.15
BAR_H = 0.036
STACK_Z = 0.075                   # module 0, just above the bottom bar
CLOSED_TILT = -78.0               # degrees about the slat's length: the slats overlap


def slat_section():
    """A crowned C80 slat seen from its end: (across = up, depth = towards the wall)."""
    n = 10
    top, bottom = [], []
    for i in range(n + 1):
        y = -SLAT_DEPTH / 2 + SLAT_DEPTH * i / n
        z = CROWN * (1 - (2 * y / SLAT_DEPTH) ** 2)
        top.append((z + SLAT_T / 2, y))
        bottom.append((z - SLAT_T / 2, y))
    return top + list(reversed(bottom))


def module(suffix, parent, slat_material):
    """Children in the order the controller reads them: 0 closed pose, 1 slat, 2 the top,
    where the next module attaches (the exporter orders children by name)."""
    root = sv.empty("SlatModule" + suffix, parent=parent)
    sv.empty("Closed" + suffix, parent=root, rotation=(CLOSED_TILT, 0, 0))
    slat = sv.profile("Slat" + suffix, slat_section(), W - RAIL_W, axis="X", material=slat_material, parent=root)
    sv.stretch_key(slat, "width", "X", 0.5, pivot=0.0)
    sv.empty("Top" + suffix, parent=root, at=(0, 0, PITCH))
    return root


sv.begin()
frame_mat = sv.material("Frame", color=sv.rgb(0x383E42), metallic=0.55, roughness=0.4)
slat_mat = sv.material("Slat", color=sv.rgb(0xA1A1A0), metallic=0.7, roughness=0.32, double_sided=True)

root = sv.empty("VenetianBlind")

# Head box: a bevelled box across the top with a slightly set-back underside lip.
head = sv.profile("Head", sv.rounded_rect(HEAD_H, HEAD_D, 0.012), W + 0.01, axis="X",
                  at=(0, -HEAD_D / 2 - 0.002, H - HEAD_H / 2), material=frame_mat)
lip = sv.profile("HeadLip", sv.rounded_rect(0.012, HEAD_D - 0.03, 0.004), W - 0.02, axis="X",
                 at=(0, -HEAD_D / 2 + 0.01, H - HEAD_H - 0.004), material=frame_mat)
# Guide rails: U-channels the slat ends run in, from the floor of the blind to the head box.
rail_len = H - HEAD_H
rails = []
for name, x in (("LeftRail", -(W - RAIL_W) / 2), ("RightRail", (W - RAIL_W) / 2)):
    rails.append(sv.profile(name, sv.rounded_rect(RAIL_W, RAIL_D, 0.004), rail_len, axis="Z",
                            at=(x, Y_SLATS, rail_len / 2), material=frame_mat))
# Bottom bar: the heavier end rail between the guide rails.
bar = sv.profile("BottomBar", sv.rounded_rect(BAR_H, SLAT_DEPTH + 0.012, 0.01), W - RAIL_W, axis="X",
                 at=(0, Y_SLATS, 0.008 + BAR_H / 2), material=frame_mat)
frame = sv.join("Frame", [head, lip, bar] + rails, parent=root)
sv.stretch_key(frame, "width", "X", 0.5, pivot=0.0)
sv.stretch_key(frame, "height", "Z", 1.0, 0.0, pivot=H / 2)

stack = sv.empty("Slats", parent=root, at=(0, Y_SLATS, STACK_Z))
module("0", stack, slat_mat)

with sv.templates():
    module("", None, slat_mat)

weights_w = round((MAX_W - W) * 100, 4)
weights_h = round((MAX_H - H) * 100, 4)
frame_ref = sv.node("Frame", "BlendShapeRenderer")
sv.set_components(
    root,
    # Fields are in the app's space: x mirrored, y up, z out of the wall.
    sv.component("BoxCollider", isTrigger=False, center=[0.0, H / 2, HEAD_D / 2], size=[W, H, HEAD_D]),
    sv.component("ZsaluziaController",
                 baseWidth={"rnd": frame_ref, "blendIndex": 0, "min": 0.0, "max": weights_w},
                 baseHeight={"rnd": frame_ref, "blendIndex": 1, "min": 0.0, "max": weights_h},
                 prefabWidth={"blendIndex": 0, "min": 0.0, "max": weights_w},
                 Prefab=sv.template("SlatModule"),
                 prefabParent=sv.node("Slats"),
                 objectList=[sv.node("Slats/SlatModule0")]),
    # A frame colour paints the frame and the slats, as the line is sold in one colour.
    sv.color_setter(frame=["Frame", "Slat"]))

sv.export()
