# The full-cassette awning: a closed aluminium cassette on the wall, the striped fabric
# running out of its mouth to a front bar held by two folding arms (a third in the middle
# for wide awnings). At rest it is 2 m wide with 1.5 m arms (the catalogue's smallest).
# Every part across the width has a "width" shape (+1 m at weight 100; the side arms move
# out by 0.5 m each). The fabric's "projection" shape lengthens it along its slope: the
# controller gives it a weight per arm length, and -94 rolls it into the cassette. The arms
# come in four sets (150, 200, 250, 300 cm); the one of the chosen length is shown.
import math
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import svmodel as sv  # noqa: E402

W, MAX_W = 2.0, 5.5
STEPS = [1.5, 2.0, 2.5, 3.0]       # arm projections (m)
SLOPE = math.radians(14)           # fabric and arm inclination
BOX_H, BOX_D = 0.2, 0.26
MOUTH = (-0.22, -0.12)             # where the fabric leaves the cassette (y, z)
SHOULDER = (-0.12, -0.16)
ARM_INSET = 0.12
FORE_BELOW = 0.035                 # the forearm's end under the front bar's middle


def arm_end(p):
    return (-p, -p * math.tan(SLOPE) - 0.06)


sv.begin()
frame_mat = sv.material("Frame", color=sv.rgb(0xE8E8E4), metallic=0.45, roughness=0.4)
arm_mat = frame_mat   # the arms take the frame colour with the cassette and the front bar
cloth = sv.stripes("AwningStripes", (64, 8), 8, [(0.12, 0.28, 0.55, 1), (0.93, 0.93, 0.9, 1)])
fabric_mat = sv.material("Fabric", color=(1, 1, 1, 1), roughness=0.85, texture=cloth, double_sided=True)
# The valance draws its own material: the controller scales its stripes to the width and
# hands it the fabric picks, as it does the fabric's.
valance_mat = sv.material("Valance", color=(1, 1, 1, 1), roughness=0.85, texture=cloth, double_sided=True)

root = sv.empty("CassetteAwning")

# Cassette: a rounded box on the wall with a lighter rear cover that the angle control tilts.
box = sv.profile("Cassette", sv.rounded_rect(BOX_H, BOX_D, 0.05), W, axis="X", at=(0, -BOX_D / 2, 0),
                 material=frame_mat, parent=root)
sv.stretch_key(box, "width", "X", 0.5, pivot=0.0)
# The rear cover tilts about the width: Rear turns about its own y (the app's), which
# RearRig lays along the cassette.
rear_rig = sv.empty("RearRig", parent=root, at=(0, -0.02, BOX_H / 2), rotation=(0, 90, 0))
rear = sv.empty("Rear", parent=rear_rig)
cover = sv.profile("RearCover", sv.rounded_rect(0.02, 0.12, 0.008), W, axis="Z", at=(0.0, -0.06, 0.0),
                   material=frame_mat, parent=rear)
sv.stretch_key(cover, "width", "Z", 0.5, pivot=0.0)

# Fabric: a sheet from the cassette's mouth to the front bar of the shortest arms, with
# rows along its length so it can lengthen evenly.
y0, z0 = MOUTH
y1, z1 = arm_end(STEPS[0])
length0 = math.hypot(y1 - y0, z1 - z0)
fab = sv.fabric("Fabric", W - 0.06, length0, segments=(1, 12), material=fabric_mat, parent=root,
                at=(0, y0, z0), rotation=(90 + math.degrees(SLOPE), 0, 0))
sv.stretch_key(fab, "width", "X", 0.5, pivot=0.0)
# +100 adds length0 / 0.94: at -94 nothing is left out of the cassette.
per100 = length0 / 0.94
sv.shape_key(fab, "projection", lambda x, y, z: (x, y, z * (1 + per100 / length0)))
# The sheet stands on z = 0 in its own space (the fabric's "up" runs out along the slope).

# Front bar, with a hanging valance.
front = sv.empty("Front", parent=root, at=(0, y1, z1))
bar = sv.profile("FrontProfile", sv.rounded_rect(0.09, 0.07, 0.02), W, axis="X", material=frame_mat)
val = sv.fabric("FrontValance", W - 0.02, 0.18, segments=(1, 2), material=valance_mat, at=(0, -0.036, -0.22))
bar = sv.join("FrontBar", [bar], parent=front)
sv.stretch_key(bar, "width", "X", 0.5, pivot=0.0)
val.parent = front
sv.stretch_key(val, "width", "X", 0.5, pivot=0.0)

# Arms: upper arm from the shoulder to an elbow set in towards the middle, forearm to the
# front bar. Side arms move out with the width; the middle ones form the third arm.
arms_root = sv.empty("Arms", parent=root)
third = sv.empty("ThirdArm", parent=arms_root)
sets = []
section = sv.rounded_rect(0.05, 0.035, 0.012)


def arm(name, x_side, p, inward, parent):
    sy, sz = SHOULDER
    ey, ez = arm_end(p)
    elbow = (x_side + inward * 0.28 * p, (sy + ey) / 2, (sz + ez) / 2 - 0.02)
    upper = sv.bar(name + "Upper", section, (x_side, sy, sz), elbow, material=arm_mat)
    # The forearm meets the front bar below its middle, where the fabric ends: it stays under
    # the fabric all the way.
    fore = sv.bar(name + "Fore", sv.rounded_rect(0.04, 0.03, 0.01), elbow, (x_side + inward * 0.04, ey, ez - FORE_BELOW),
                  material=arm_mat)
    joint = sv.cylinder(name + "Joint", 0.032, 0.07, axis="Z", at=elbow, material=arm_mat)
    shoulder = sv.box(name + "Bracket", (0.09, 0.1, 0.14), at=(x_side, sy + 0.04, sz), material=arm_mat, bevel=0.01)
    return sv.join(name, [upper, fore, joint, shoulder], parent=parent)


widths = []
for k, p in enumerate(STEPS):
    grp = sv.empty("ArmSet%d" % k, parent=arms_root)
    left = arm("ArmL%d" % k, -W / 2 + ARM_INSET, p, 1, grp)
    right = arm("ArmR%d" % k, W / 2 - ARM_INSET, p, -1, grp)
    sv.shape_key(left, "width", lambda x, y, z: (x - 0.5, y, z))
    sv.shape_key(right, "width", lambda x, y, z: (x + 0.5, y, z))
    mid = arm("ArmM%d" % k, 0.0, p, 1, third)
    sets.append(grp)
    widths += ["Arms/ArmSet%d/ArmL%d" % (k, k), "Arms/ArmSet%d/ArmR%d" % (k, k)]
    if k:
        sv.set_active(grp, False)
        sv.set_active(mid, False)

wmax = round((MAX_W - W) * 100, 4)


def size(path):
    return {"rnd": sv.node(path, "BlendShapeRenderer"), "blendIndex": 0, "min": 0.0, "max": wmax}


def app_vec(x, y, z):
    return [float(-x), float(z), float(-y)]  # Blender -> the app's space


# Closing rolls the fabric in and brings the front bar to the cassette's mouth at once; the
# arms go in with them (the open/close triggers "In" and "Out" on this animator), so a closed
# awning shows no arms reaching out to nothing.
FOLDED = 0.001  # not zero: a zero scale has no normal matrix
sv.clip("ArmsOut", [(arms_root, [(0.0, {"scale": (1, 1, 1)}), (0.25, {"scale": (1, 1, 1)})])])
sv.clip("ArmsIn", [(arms_root, [(0.0, {"scale": (FOLDED,) * 3}), (0.25, {"scale": (FOLDED,) * 3})])])
sv.set_components(arms_root, sv.component(
    "Animator", states=[{"name": "Out", "clip": "ArmsOut"}, {"name": "In", "clip": "ArmsIn"}],
    transitions=[{"from": "Out", "to": "In", "trigger": "In"}, {"from": "In", "to": "Out", "trigger": "Out"},
                 {"from": "In", "to": "In", "trigger": "In"}, {"from": "Out", "to": "Out", "trigger": "Out"}],
    defaultState="Out"))

weights = [round((p - STEPS[0]) / math.cos(SLOPE) / per100 * 100, 4) for p in STEPS]
sv.set_components(
    root,
    sv.component("FullCasetteController",
                 widthObjects=[size(n) for n in ["Cassette", "RearRig/Rear/RearCover", "Fabric", "Front/FrontBar",
                                                 "Front/FrontValance"] + widths],
                 armData=[{"id": "%d cm" % round(p * 100),
                           "arms": [sv.node("Arms/ArmSet%d" % k), sv.node("Arms/ThirdArm/ArmM%d" % k)]}
                          for k, p in enumerate(STEPS)],
                 textileBlending=weights,
                 threeArm=sv.node("Arms/ThirdArm"),
                 openCloseAnimators=[sv.node("Arms", "Animator")],
                 front=sv.node("Front"),
                 closedFrontPartPos=app_vec(0, MOUTH[0] - 0.02, MOUTH[1] - 0.02),
                 frontPositions=[app_vec(0, *arm_end(p)) for p in STEPS],
                 textile=sv.node("Fabric", "BlendShapeRenderer"),
                 valance=sv.node("Front/FrontValance", "BlendShapeRenderer"),
                 minAngle=0.0, maxAngle=25.0,
                 backRotator=sv.node("RearRig/Rear"),
                 minScale=1.0, maxScale=MAX_W / W),
    sv.color_setter(frame=["Frame"], fabric=["Fabric"]))

sv.export()
