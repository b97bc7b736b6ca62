# The folding-arm awning: a wall cassette, a striped fabric rolling out of it onto a front
# bar, carried by two folding arms (three or four on wide awnings). At rest it is 2 m wide
# with 1.5 m arms at the first inclination step (the catalogue's smallest).
#
# Everything that tilts lives under Rig, a frame turned so that its local y (the app's) runs
# along the width: the shoulders (the controller's connectors) and the roller that carries
# the fabric turn about it to the inclination step, the shoulders slide along it with the
# width, and the front bar follows the arm ends in its other two axes. Each shoulder holds the
# six arm sets (150, 200, 250, 300, 325, 350 cm); an arm is an upper arm and a forearm with
# an elbow. The fabric's "projection" shape lengthens it by 1 m at weight 100 (its blend
# limiter's table gives the weight per arm length, and the closed row rolls it up), "width"
# widens it by 1 m.
#
# Rig's animator holds the awning's step states: "0out".."4out" with the arms out and
# "0in".."4in" with them folded along the cassette and the fabric furled onto its roller, the
# step (0 highest .. 4 lowest) pitching arms and roller together on top of the inclination the
# angle control sets. It writes only nodes nothing else moves: a Tilt pivot under every
# shoulder and above the roller, the arm joints, and the furl under the fabric. The triggers
# "Nin" / "Nout" (the in/out buttons) and "In" / "Out" (closing and opening) fold and unfold
# the arms over a second at the current step.
import math
import pathlib
import sys

import bpy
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
FOLD_UPPER = 80.0
# The fabric ends on the front bar's upper half, this far over the arms' ends (the bar is 10 cm
# high), so that the forearms, which meet the bar at its middle, stay under the fabric.
FABRIC_ABOVE_ARMS = 0.035
CLOSED_FURL = 0.065   # folded, the fabric's length of its open length (the front bar under the cassette's lip)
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
arm_mat = frame_mat   # the arms take the frame colour with the cassette and the front bar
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
# The step pitch turns the roller about the shoulders' line (its pivot stands there), as it
# turns the arms, so fabric and front bar pitch as one and the fabric still meets the bar.
roller_tilt = sv.empty("RollerTilt", parent=rig, at=local(0, SHOULDER_Y, SHOULDER_Z))
roller = sv.cylinder("Roller", 0.035, W - 0.1, axis="Z", material=frame_mat, parent=roller_tilt,
                     at=(SHOULDER_Z - ROLLER_Z, ROLLER_Y - SHOULDER_Y, 0.0), rotation=(0, 0, DROPS[1]))
sv.shape_key(roller, "spare", lambda x, y, z: (x, y, z))
sv.stretch_key(roller, "width", "Z", 0.5, pivot=0.0)
furl = sv.empty("Furl", parent=roller, rotation=SHEET_OUT)   # its length axis is the app's y
fab = sv.fabric("Fabric", W - 0.08, FABRIC0, segments=(1, 16), material=fabric_mat, parent=furl)
sv.shape_key(fab, "projection", lambda x, y, z: (x, y, z * (1 + 1.0 / FABRIC0)))
sv.shape_key(fab, "spare", lambda x, y, z: (x, y, z))
sv.stretch_key(fab, "width", "X", 0.5, pivot=0.0)

# Shoulders: the two side arms, a middle one (third arm) and two quarter ones (four arms).
shoulders = [("L", -W / 2 + 0.14, 1), ("R", W / 2 - 0.14, -1), ("M", 0.0, 1), ("P", -W / 4, 1), ("Q", W / 4, -1)]
section = sv.rounded_rect(0.055, 0.04, 0.014)
ends = {}
end_objs = {}
joints = []   # (pivot, folded angle in degrees about its Z) of every arm joint
fores = []    # (pivot, inward, arm set) of every forearm: their fold is found below
tilts = [roller_tilt]   # the pivots every step pitches
for tag, x, inward in shoulders:
    sh = sv.empty("Shoulder" + tag, parent=rig, at=local(x, SHOULDER_Y, SHOULDER_Z), rotation=(0, 0, DROPS[1]))
    tilt = sv.empty("Tilt" + tag, parent=sh)
    tilts.append(tilt)
    # The arms' own frame is turned so that the fold axis (the shoulder's down, +X) is its Z,
    # the app's y: the joints fold past 90 degrees, which only the app's y angle can say
    # (its Euler x reads back within +-90). In this frame the width is -X, out is -Y.
    holder = sv.empty("Arms" + tag, parent=tilt, rotation=(0, 90, 0))
    sv.box("Bracket" + tag, (0.09, 0.1, 0.14), at=(0.0, 0.05, 0.0), material=arm_mat, parent=holder, bevel=0.01)
    # Every set's upper arm turns about the shoulder: one swing pivot folds them all.
    swing = sv.empty("Swing" + tag, parent=holder)
    base = "Shoulder%s/Tilt%s/Arms%s/Swing%s" % (tag, tag, tag, tag)
    joints.append((swing, -inward * FOLD_UPPER))
    for k, p in enumerate(STEPS):
        elbow = (-inward * 0.1, -p / 2, 0.0)
        upper = sv.empty("Upper%s%d" % (tag, k), parent=swing)
        sv.bar("UpperBar%s%d" % (tag, k), section, (0, 0, 0), elbow, material=arm_mat, parent=upper)
        fore = sv.empty("Fore%s%d" % (tag, k), parent=upper, at=elbow)
        sv.cylinder("Elbow%s%d" % (tag, k), 0.038, 0.08, axis="Z", material=arm_mat, parent=fore)
        tip = (inward * 0.1, -p / 2, 0.0)
        sv.bar("ForeBar%s%d" % (tag, k), sv.rounded_rect(0.045, 0.035, 0.012), (0, 0, 0), tip, material=arm_mat,
               parent=fore)
        end_objs[(tag, k)] = sv.empty("End%s%d" % (tag, k), parent=fore, at=tip)
        f = base + "/Upper%s%d/Fore%s%d" % (tag, k, tag, k)
        ends[(tag, k)] = "Rig/" + f + "/End%s%d" % (tag, k)
        # At rest only the side arms of the shortest set show (the middle and quarter arms
        # join on wide awnings, shown by their holder's scale once an arm set is chosen).
        if k or tag not in ("L", "R"):
            sv.set_active(upper, False)
        # Folded: the upper arm swings in along the cassette, the forearm back onto it.
        fores.append((fore, inward, k))



def folded_pose(k, f, fore_fold, fn):
    """fn() with the left arm of set k folded by the fraction f (0 out, 1 in), its forearm by
    fore_fold degrees when whole, in world space; the pose is put back after."""
    swing = bpy.data.objects["SwingL"]
    fore = bpy.data.objects["ForeL%d" % k]
    kept = [(o, tuple(o.rotation_euler)) for o in (swing, fore)]
    swing.rotation_euler = (0.0, 0.0, math.radians(-FOLD_UPPER * f))
    fore.rotation_euler = (0.0, 0.0, math.radians(fore_fold * f))
    bpy.context.view_layer.update()
    try:
        return fn()
    finally:
        for o, r in kept:
            o.rotation_euler = r
        bpy.context.view_layer.update()


def end_world(k):
    return end_objs[("L", k)].matrix_world.translation.copy()


def sheet_end(k):
    """Where the fabric should end for arm set k as posed: on the front bar's upper half,
    FABRIC_ABOVE_ARMS over the arm's end, square to the arms' plane (the fold keeps to it)."""
    e = end_world(k)
    # The arms' plane's up, from the shoulder's own frame (the fold moves the end within it).
    up = bpy.data.objects["ShoulderL"].matrix_world.to_3x3() @ mathutils.Vector((-1.0, 0.0, 0.0))
    return mathutils.Vector((e.y + FABRIC_ABOVE_ARMS * up.y, e.z + FABRIC_ABOVE_ARMS * up.z))


def reach(k, f, fore):
    """The roller-to-sheet-end distance of set k folded by f with its forearm's fold `fore`."""
    def measure():
        r = roller.matrix_world.translation
        return (sheet_end(k) - mathutils.Vector((r.y, r.z))).length
    return folded_pose(k, f, fore, measure)


def fore_fold(k):
    """The forearm's folded angle that leaves set k's front bar, folded, where the furled
    fabric ends: CLOSED_FURL of the open length from the roller (one furl serves every set, so
    each set's bar stops at the same fraction of its reach), or as near as the arm comes in
    front of the shoulders. Whole quarter degrees, folding in from a straight forearm: the
    first that comes near enough (folded further, the end would swing back behind the roller
    and out again)."""
    want = CLOSED_FURL * reach(k, 0.0, 0.0)
    angles = [FOLD_UPPER + i / 4 for i in range(int((179.0 - FOLD_UPPER) * 4) + 1)]
    in_front = [a for a in angles if folded_pose(k, 1.0, a, lambda: end_world(k).y) < SHOULDER_Y]
    for a in in_front:
        if reach(k, 1.0, a) <= want:
            return a
    return min(in_front, key=lambda a: (reach(k, 1.0, a), a))


FORE_FOLD = [fore_fold(k) for k in range(len(STEPS))]
for pivot, inward, k in fores:
    joints.append((pivot, inward * FORE_FOLD[k]))

# The step states. A step's pitch is added below every shoulder and about the same line above
# the roller, so arms and fabric pitch as one; folding furls the fabric onto the roller as the
# arms come in.
STEP_PITCH = [-5.0, 0.0, 5.0, 10.0, 15.0]   # step 0 (highest) .. 4 (lowest), degrees of extra drop
FURL_SET = 2   # the furl is shared: on the way in it follows the middle arm set's front bar


def furl_length(f):
    """The fabric keeps up with the front bar while the arms fold: its length goes as the
    distance from the roller to the folding arm's end, of the whole when out."""
    return round(reach(FURL_SET, f, FORE_FOLD[FURL_SET]) / reach(FURL_SET, 0.0, 0.0), 4)


FURL = {i / 8: furl_length(i / 8) for i in range(9)}
FURL.update({0: FURL[0.0], 1: FURL[1.0]})


def step_clip(name, step, fold_from, fold_to):
    """One state's clip over a second: the step's pitch held on every tilt pivot, and the fold
    going from fold_from to fold_to (0 out, 1 in), or held when both are equal. Every clip
    keys the same nodes, so entering any state sets the whole pose."""
    # More drop is the app's negative turn about y, which is Blender's positive turn about Z.
    pitch = STEP_PITCH[step]
    parts = [(tilt, [(0, {"rotation": (0, 0, pitch)}), (1, {"rotation": (0, 0, pitch)})]) for tilt in tilts]
    # Keys every 1/8 s (three frames): the furl's length is not linear in the fold.
    times = [0.0, 1.0] if fold_from == fold_to else [i / 8 for i in range(9)]
    fold = lambda t: fold_from + (fold_to - fold_from) * t  # noqa: E731
    parts.append((furl, [(t, {"scale": (1, 1, FURL[fold(t)])}) for t in times]))
    for pivot, folded in joints:
        parts.append((pivot, [(t, {"rotation": (0, 0, folded * fold(t))}) for t in times]))
    sv.clip(name, parts)


states, transitions = [], []
for n in range(len(STEP_PITCH)):
    out, inn, fold, unfold = "%dout" % n, "%din" % n, "%dfolding" % n, "%dunfolding" % n
    for state, fold_from, fold_to in ((out, 0, 0), (inn, 1, 1), (fold, 0, 1), (unfold, 1, 0)):
        step_clip("Step" + state, n, fold_from, fold_to)
        states.append({"name": state, "clip": "Step" + state})
    for trig in (inn, "In"):
        transitions += [{"from": out, "to": fold, "trigger": trig}, {"from": unfold, "to": fold, "trigger": trig},
                        {"from": inn, "to": inn, "trigger": trig}]   # already in: the trigger is spent
    for trig in (out, "Out"):
        transitions += [{"from": inn, "to": unfold, "trigger": trig}, {"from": fold, "to": unfold, "trigger": trig},
                        {"from": out, "to": out, "trigger": trig}]
    transitions += [{"from": fold, "to": inn, "hasExitTime": True, "exitTime": 1.0},
                    {"from": unfold, "to": out, "hasExitTime": True, "exitTime": 1.0}]
sv.set_components(rig, sv.component("Animator", states=states, transitions=transitions, defaultState="1out"))
step_animator = sv.node("Rig", "Animator")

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
# Closing, the step clips furl the fabric with the arms: the closed row is not jumped to.
limiter(fab, data=rows, closedByAnimation=True)


def app_vec(v):
    return [float(-v[0]), float(v[2]), float(-v[1])]


def posed(drop, fn):
    """fn() with every shoulder at inclination `drop` (degrees), in world space; the pose is
    put back after."""
    kept = [(o, tuple(o.rotation_euler)) for o in rig.children if o.name.startswith("Shoulder")]
    for o, _ in kept:
        o.rotation_euler = (0.0, 0.0, math.radians(drop))
    bpy.context.view_layer.update()
    try:
        return fn()
    finally:
        for o, r in kept:
            o.rotation_euler = r
        bpy.context.view_layer.update()


def yz(v):
    return mathutils.Vector((v.y, v.z))


def fabric_line(drop, k):
    """The roller turn (Blender degrees about its axis) and the fabric length (m) that take the
    fabric from the roller's axis onto the front bar of set k (see sheet_end)."""
    def measure():
        e = sheet_end(k)
        r = roller.matrix_world.translation
        # The sheet's length runs along the furl's z; its direction at the roller's rest turn.
        along = yz(furl.matrix_world.to_3x3() @ mathutils.Vector((0.0, 0.0, 1.0)))
        want = e - yz(r)
        turn = math.degrees(math.atan2(along.x * want.y - along.y * want.x, along.dot(want)))
        return turn, want.length
    turn, length = posed(drop, measure)
    # A positive turn about the roller's axis turns the sheet the way the arms drop.
    return DROPS[1] + TURN_SIGN * turn, length


def turn_sign():
    """+1 when turning the roller by a positive angle turns the sheet as measured above."""
    def direction():
        return yz(furl.matrix_world.to_3x3() @ mathutils.Vector((0.0, 0.0, 1.0)))
    bpy.context.view_layer.update()
    a = direction()
    kept = tuple(roller.rotation_euler)
    roller.rotation_euler = (kept[0], kept[1], kept[2] + math.radians(1.0))
    bpy.context.view_layer.update()
    b = direction()
    roller.rotation_euler = kept
    bpy.context.view_layer.update()
    return 1.0 if a.x * b.y - a.y * b.x > 0 else -1.0


TURN_SIGN = turn_sign()
angles = []
for d in DROPS:
    lines = [fabric_line(d, k) for k in range(len(STEPS))]
    # The app's turn is the negative of Blender's about this axis; the length beyond the arm
    # set's table row rides in the offset.
    angles.append({"connectorAngle": -d, "frontMainPartAngle": 0.0, "frontMainPartLocalPosition": [0.0, 0.0, 0.0],
                   "frontTextilePartAngle": [0.0, 0.0, 0.0],
                   "textileAngle": [{"id": "%d cm" % round(p * 100), "angle": round(-turn, 3),
                                     "blendOffset": [round((length - (p + 0.04)) * 100, 3), 0.0]}
                                    for (turn, length), p in zip(lines, STEPS)]})

mesh = lambda path: sv.node(path, "BlendShapeRenderer")  # noqa: E731
arm_sets = []
for k, p in enumerate(STEPS):
    arm_sets.append({"id": "%d cm" % round(p * 100),
                     "arms": [sv.node("Rig/Shoulder%s/Tilt%s/Arms%s/Swing%s/Upper%s%d" % (t, t, t, t, t, k))
                              for t, _, _ in shoulders],
                     "connectors": [sv.node(ends[("L", k)]), sv.node(ends[("R", k)])]})
sv.set_components(
    root,
    sv.component("BasicNew",
                 offsetData=[{"objTransfrom": sv.node("Rig/Shoulder" + t), "offset": abs(x) / (W / 2) * 0.5 if x else 0.0,
                              "dir": -1.0 if x < 0 else 1.0} for t, x, _ in shoulders],
                 armData=arm_sets,
                 toSetSize=[mesh("Cassette"), mesh("Rig/Front/FrontTextile/Valance"), mesh("Rig/Front/FrontMain/FrontBar")],
                 toSetSizeRev=[mesh("Rig/RollerTilt/Roller")],
                 toSetSpecials=[mesh("Rig/RollerTilt/Roller/Furl/Fabric")],
                 angles=angles,
                 connectors=[sv.node("Rig/Shoulder" + t) for t, _, _ in shoulders],
                 threeArm=sv.node("Rig/ShoulderM/TiltM/ArmsM"),
                 fourArms=[sv.node("Rig/ShoulderP/TiltP/ArmsP"), sv.node("Rig/ShoulderQ/TiltQ/ArmsQ")],
                 animator=step_animator, openCloseAnimators=[step_animator],
                 front=sv.node("Rig/Front"), frontMainPart=sv.node("Rig/Front/FrontMain"),
                 frontTextilePart=sv.node("Rig/Front/FrontTextile"),
                 leftConnectPoint=sv.node(ends[("L", 0)]), rightConnectPoint=sv.node(ends[("R", 0)]),
                 min=1.0, max=MAX_W / W),
    sv.color_setter(frame=["Frame"], fabric=["Fabric"]))

sv.export()
