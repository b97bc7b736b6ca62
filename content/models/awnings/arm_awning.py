# The folding-arm awning: a wall cassette, a striped fabric rolling out of it onto a front
# bar, carried by two folding arms (three or four on wide awnings). At rest it is 2 m wide
# with 1.5 m arms at the first inclination step (the catalogue's smallest).
#
# Everything that tilts lives under Rig, a frame turned so that its local y (the app's) runs
# along the width: the shoulders (the controller's connectors) and the roller that carries
# the fabric turn about it to the inclination step, the shoulders slide along it with the
# width, and the front bar follows the arm ends in its other two axes. Each shoulder holds the
# six arm sets (150, 200, 250, 300, 325, 350 cm); an arm is an upper arm and a forearm with
# an elbow, and folds along the cassette when the awning closes (the shoulder's animator,
# triggers "In" / "Out"). The fabric's "projection" shape lengthens it by 1 m at weight 100
# (its blend limiter's table gives the weight per arm length, and the closed row rolls it up),
# "width" widens it by 1 m.
import math
import pathlib
import sys

import mathutils

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import svmodel as sv  # noqa: E402

W, MAX_W = 2.0, 6.0
STEPS = [1.5, 2.0, 2.5, 3.0, 3.25, 3.5]   # arm lengths (m)
DROPS = [10.0, 10.0, 17.0, 24.0, 31.0]    # inclination per angle step (0 unused), degrees
BOX_H, BOX_D = 0.22, 0.26
SHOULDER_Y, SHOULDER_Z = -0.1, -0.16     # world, below the cassette
ROLLER_Y, ROLLER_Z = -0.2, -0.04
FOLD_UPPER, FOLD_FORE = 80.0, 165.0
FABRIC0 = STEPS[0] + 0.02


def local(x, y, z):
    """World (Blender) position -> Rig's space (Rig is turned 90 deg about Y)."""
    return (-z, y, x)


def euler_of(cols):
    m = mathutils.Matrix(cols).transposed()
    return tuple(math.degrees(a) for a in m.to_euler("XYZ"))


# Sheets (fabric(): across X, length Z) laid out along Rig's axes.
SHEET_OUT = euler_of(((0, 0, 1), (-1, 0, 0), (0, -1, 0)))   # across -> width, length -> out
SHEET_DOWN = euler_of(((0, 0, 1), (0, 1, 0), (-1, 0, 0)))   # across -> width, length -> up

sv.begin()
frame_mat = sv.material("Frame", color=sv.rgb(0xE8E8E4), metallic=0.45, roughness=0.4)
arm_mat = sv.material("Arms", color=sv.rgb(0x9EA0A1), metallic=0.7, roughness=0.35)
cloth = sv.stripes("ArmAwningStripes", (64, 8), 8, [(0.75, 0.16, 0.14, 1), (0.95, 0.94, 0.9, 1)])
fabric_mat = sv.material("Fabric", color=(1, 1, 1, 1), roughness=0.85, texture=cloth, double_sided=True)
valance_mat = sv.material("Valance", color=(1, 1, 1, 1), roughness=0.85, texture=cloth, double_sided=True)

root = sv.empty("ArmAwning")
box = sv.profile("Cassette", sv.rounded_rect(BOX_H, BOX_D, 0.06), W, axis="X", at=(0, -BOX_D / 2, 0),
                 material=frame_mat, parent=root)
sv.stretch_key(box, "width", "X", 0.5, pivot=0.0)

rig = sv.empty("Rig", parent=root, rotation=(0, 90, 0))
rest = math.radians(DROPS[1])

# Roller with the fabric: the roller turns to the inclination, the fabric lies along it.
roller = sv.cylinder("Roller", 0.035, W - 0.1, axis="Z", at=local(0, ROLLER_Y, ROLLER_Z), material=frame_mat,
                     parent=rig, rotation=(0, 0, DROPS[1]))
sv.shape_key(roller, "spare", lambda x, y, z: (x, y, z))
sv.stretch_key(roller, "width", "Z", 0.5, pivot=0.0)
fab = sv.fabric("Fabric", W - 0.08, FABRIC0, segments=(1, 16), material=fabric_mat, parent=roller,
                rotation=SHEET_OUT)
sv.shape_key(fab, "projection", lambda x, y, z: (x, y, z * (1 + 1.0 / FABRIC0)))
sv.shape_key(fab, "spare", lambda x, y, z: (x, y, z))
sv.stretch_key(fab, "width", "X", 0.5, pivot=0.0)

# Shoulders: the two side arms, a middle one (third arm) and two quarter ones (four arms).
shoulders = [("L", -W / 2 + 0.14, 1), ("R", W / 2 - 0.14, -1), ("M", 0.0, 1), ("P", -W / 4, 1), ("Q", W / 4, -1)]
section = sv.rounded_rect(0.055, 0.04, 0.014)
ends = {}
fold_anims = []
for tag, x, inward in shoulders:
    sh = sv.empty("Shoulder" + tag, parent=rig, at=local(x, SHOULDER_Y, SHOULDER_Z), rotation=(0, 0, DROPS[1]))
    holder = sv.empty("Arms" + tag, parent=sh)
    sv.box("Bracket" + tag, (0.14, 0.1, 0.09), at=(0.0, 0.05, 0.0), material=arm_mat, parent=holder, bevel=0.01)
    curves_in, curves_out = [], []
    for k, p in enumerate(STEPS):
        # In the shoulder's space: out of the wall is -Y, the width is +Z, down is +X.
        elbow = (0.0, -p / 2, inward * 0.1)
        upper = sv.empty("Upper%s%d" % (tag, k), parent=holder)
        sv.bar("UpperBar%s%d" % (tag, k), section, (0, 0, 0), elbow, material=arm_mat, parent=upper)
        fore = sv.empty("Fore%s%d" % (tag, k), parent=upper, at=elbow)
        sv.cylinder("Elbow%s%d" % (tag, k), 0.038, 0.08, axis="X", material=arm_mat, parent=fore)
        tip = (0.0, -p / 2, -inward * 0.1)
        sv.bar("ForeBar%s%d" % (tag, k), sv.rounded_rect(0.045, 0.035, 0.012), (0, 0, 0), tip, material=arm_mat,
               parent=fore)
        sv.empty("End%s%d" % (tag, k), parent=fore, at=tip)
        ends[(tag, k)] = "Rig/Shoulder%s/Arms%s/Upper%s%d/Fore%s%d/End%s%d" % (tag, tag, tag, k, tag, k, tag, k)
        # At rest only the side arms of the shortest set show (the middle and quarter arms
        # join on wide awnings, shown by their holder's scale once an arm set is chosen).
        if k or tag not in ("L", "R"):
            sv.set_active(upper, False)
        # Folding: the upper arm swings in along the cassette, the forearm back onto it
        # (the app's rotation about x is Blender's about X).
        u = "Arms%s/Upper%s%d" % (tag, tag, k)
        f = u + "/Fore%s%d" % (tag, k)
        cu, cf = -inward * FOLD_UPPER, inward * FOLD_FORE
        curves_in += [{"path": u, "property": "rotation.x", "keys": [[0, 0], [1, cu]]},
                      {"path": f, "property": "rotation.x", "keys": [[0, 0], [1, cf]]}]
        curves_out += [{"path": u, "property": "rotation.x", "keys": [[0, cu], [1, 0]]},
                       {"path": f, "property": "rotation.x", "keys": [[0, cf], [1, 0]]}]
    sv.set_components(sh, sv.component(
        "Animator",
        states=[{"name": "Idle", "speed": 1.0},
                {"name": "Folding", "clip": {"name": "In" + tag, "length": 1, "curves": curves_in}},
                {"name": "Unfolding", "clip": {"name": "Out" + tag, "length": 1, "curves": curves_out}}],
        transitions=[{"from": "*", "to": "Folding", "trigger": "In"}, {"from": "*", "to": "Unfolding", "trigger": "Out"}],
        defaultState="Idle"))
    fold_anims.append(sv.node("Rig/Shoulder" + tag, "Animator"))

# Front bar at the shortest arms' ends at the first inclination, with its valance.
end0 = (0.0, SHOULDER_Y - STEPS[0] * math.cos(rest), SHOULDER_Z - STEPS[0] * math.sin(rest))
front = sv.empty("Front", parent=rig, at=local(*end0))
main = sv.empty("FrontMain", parent=front)
bar = sv.profile("FrontBar", sv.rounded_rect(0.1, 0.075, 0.025), W, axis="Z", material=frame_mat, parent=main)
sv.stretch_key(bar, "width", "Z", 0.5, pivot=0.0)
textile = sv.empty("FrontTextile", parent=front)
val = sv.fabric("Valance", W - 0.02, 0.2, segments=(1, 2), material=valance_mat, parent=textile,
                rotation=SHEET_DOWN, at=(0.24, -0.04, 0.0))
sv.stretch_key(val, "width", "X", 0.5, pivot=0.0)

wmax = round((MAX_W - W) * 100, 4)


def limiter(obj, **fields):
    sv.set_components(obj, sv.component("BlendLimiters", **fields))


for o in (box, bar, val):
    limiter(o, min=0.0, max=wmax)
limiter(roller, min=0.0, max=wmax)
rows = [{"id": "%d cm" % round(p * 100), "from": [round((p - FABRIC0 + 0.04) * 100, 3), 0.0],
         "to": [round((p - FABRIC0 + 0.04) * 100, 3), wmax]} for p in STEPS]
rows.append({"id": "closed", "from": [round(-FABRIC0 * 100 + 3, 3), 0.0], "to": [round(-FABRIC0 * 100 + 3, 3), wmax]})
limiter(fab, data=rows)


def app_vec(v):
    return [float(-v[0]), float(v[2]), float(-v[1])]


angles = []
for d in DROPS:
    angles.append({"connectorAngle": -d, "frontMainPartAngle": 0.0, "frontMainPartLocalPosition": [0.0, 0.0, 0.0],
                   "frontTextilePartAngle": [0.0, 0.0, 0.0],
                   "textileAngle": [{"id": "%d cm" % round(p * 100), "angle": -d, "blendOffset": [0.0, 0.0]}
                                    for p in STEPS]})

mesh = lambda path: sv.node(path, "BlendShapeRenderer")  # noqa: E731
arm_sets = []
for k, p in enumerate(STEPS):
    arm_sets.append({"id": "%d cm" % round(p * 100),
                     "arms": [sv.node("Rig/Shoulder%s/Arms%s/Upper%s%d" % (t, t, t, k)) for t, _, _ in shoulders],
                     "connectors": [sv.node(ends[("L", k)]), sv.node(ends[("R", k)])]})
sv.set_components(
    root,
    sv.component("BasicNew",
                 offsetData=[{"objTransfrom": sv.node("Rig/Shoulder" + t), "offset": abs(x) / (W / 2) * 0.5 if x else 0.0,
                              "dir": -1.0 if x < 0 else 1.0} for t, x, _ in shoulders],
                 armData=arm_sets,
                 toSetSize=[mesh("Cassette"), mesh("Rig/Front/FrontTextile/Valance"), mesh("Rig/Front/FrontMain/FrontBar")],
                 toSetSizeRev=[mesh("Rig/Roller")],
                 toSetSpecials=[mesh("Rig/Roller/Fabric")],
                 angles=angles,
                 connectors=[sv.node("Rig/Shoulder" + t) for t, _, _ in shoulders],
                 threeArm=sv.node("Rig/ShoulderM/ArmsM"),
                 fourArms=[sv.node("Rig/ShoulderP/ArmsP"), sv.node("Rig/ShoulderQ/ArmsQ")],
                 openCloseAnimators=fold_anims,
                 front=sv.node("Rig/Front"), frontMainPart=sv.node("Rig/Front/FrontMain"),
                 frontTextilePart=sv.node("Rig/Front/FrontTextile"),
                 leftConnectPoint=sv.node(ends[("L", 0)]), rightConnectPoint=sv.node(ends[("R", 0)]),
                 min=1.0, max=MAX_W / W),
    sv.color_setter(frame=["Frame"], fabric=["Fabric"]))

sv.export()
