# The bioclimatic pergola: four square aluminium posts under a box-beam frame, with a roof
# of aerofoil lamellae that turn about their length (flat and shut at 0 deg, open at -51).
# At rest it is 3 m wide and 3 m deep (the catalogue's smallest): the frame's "width" shape
# adds 1 m of width at weight 100 (both sides out by 0.5 m) and its "depth" shape moves the
# front beam 1 m out from the back. The lamella row grows from the back in 18.9 cm modules;
# each module is [blade (with its own "width" shape), attachment point of the next module].
# The posts sit under LegRig, turned so that a post's local y runs out from the back: the
# controller moves them along it with the depth and sideways with the width.
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import svmodel as sv  # noqa: E402

W, D, H = 3.0, 3.0, 2.5          # rest width, depth, clearance (metres)
MAX_W, MAX_D = 7.0, 6.0
POST = 0.15
BEAM_W, BEAM_H = 0.16, 0.24
PITCH = 0.189
BLADE_W, BLADE_T = 0.2, 0.028
ROOF_Z = H - 0.07
FIRST_Y = -(0.10 + PITCH / 2)
OPEN_TILT = 51.0                 # the app's -51 deg about its x is +51 about Blender's X


def blade_section():
    """An aerofoil blade seen from its end: (across = up, depth)."""
    n = 12
    top, bottom = [], []
    for i in range(n + 1):
        y = -BLADE_W / 2 + BLADE_W * i / n
        s = 1 - (2 * y / BLADE_W) ** 2
        top.append((BLADE_T * 0.6 * s + 0.003, y))
        bottom.append((-BLADE_T * 0.4 * s - 0.003, y))
    return top + list(reversed(bottom))


def module(suffix, parent, mat, at=(0, 0, 0)):
    """Children in the order the controller reads them: 0 the blade, 1 the next module's
    attachment point (the exporter orders children by name)."""
    root = sv.empty("Lamella" + suffix, parent=parent, at=at)
    blade = sv.profile("Blade" + suffix, blade_section(), W - 2 * BEAM_W, axis="X", material=mat, parent=root,
                       rotation=(OPEN_TILT, 0, 0))
    sv.stretch_key(blade, "width", "X", 0.5, pivot=0.0)
    sv.empty("Next" + suffix, parent=root, at=(0, -PITCH, 0))
    return root


sv.begin()
frame_mat = sv.material("Frame", color=sv.rgb(0x383E42), metallic=0.5, roughness=0.45)
lam_mat = sv.material("Lamella", color=sv.rgb(0xA5A8A6), metallic=0.45, roughness=0.35, double_sided=True)

root = sv.empty("Pergola")
body = sv.empty("Body", parent=root)

# Frame: back and front beams across, side beams out from the wall, a gutter lip inside.
beams = []
zb = H + BEAM_H / 2 - 0.1
beams.append(sv.profile("BackBeam", sv.rounded_rect(BEAM_H, BEAM_W, 0.01), W, axis="X", at=(0, -BEAM_W / 2, zb),
                        material=frame_mat))
beams.append(sv.profile("FrontBeam", sv.rounded_rect(BEAM_H, BEAM_W, 0.01), W, axis="X",
                        at=(0, -D + BEAM_W / 2, zb), material=frame_mat))
for name, x in (("LeftBeam", -W / 2 + BEAM_W / 2), ("RightBeam", W / 2 - BEAM_W / 2)):
    beams.append(sv.profile(name, sv.rounded_rect(BEAM_H, BEAM_W, 0.01), D - 2 * BEAM_W, axis="Y",
                            at=(x, -D / 2, zb), material=frame_mat))
frame = sv.join("Frame", beams, parent=body)
sv.stretch_key(frame, "width", "X", 0.5, pivot=0.0)
sv.stretch_key(frame, "depth", "Y", 0.0, -1.0, pivot=-D / 2)

# Posts: 0 back left, 1 back right, 2 front left, 3 front right (Blender x, y).
leg_rig = sv.empty("LegRig", parent=body, rotation=(90, 0, 0))
post_xy = [(-W / 2 + POST / 2 + 0.005, -POST / 2 - 0.005), (W / 2 - POST / 2 - 0.005, -POST / 2 - 0.005),
           (-W / 2 + POST / 2 + 0.005, -D + POST / 2 + 0.005), (W / 2 - POST / 2 - 0.005, -D + POST / 2 + 0.005)]
for i, (x, y) in enumerate(post_xy):
    # In LegRig's space Blender's up is +Y and out from the wall is +Z.
    post = sv.profile("PostBar%d" % i, sv.rounded_rect(POST, POST, 0.012), H, axis="Y", at=(0, H / 2, 0),
                      material=frame_mat)
    plate = sv.box("PostPlate%d" % i, (POST + 0.08, 0.012, POST + 0.08), at=(0, 0.006, 0), material=frame_mat)
    leg = sv.join("Leg%d" % i, [post, plate], parent=leg_rig, at=(x, 0, -y))
    # The angle control's leg shape: a wider foot plate for soft ground.
    sv.shape_key(leg, "foot", lambda px, py, pz: (px * (1.6 if py < 0.02 else 1.0), py, pz * (1.6 if py < 0.02 else 1.0)))

roof = sv.empty("Roof", parent=body, at=(0, FIRST_Y, ROOF_Z))
module("0", roof, lam_mat)
# What the catalogue picture shows at rest: the rest of the row the app builds from modules.
# It shrinks away as soon as the app runs; the modules take its place exactly.
rest_mods = int(((D * 100 - 20) // 18.9))
rest = [sv.profile("RestBlade%d" % i, blade_section(), W - 2 * BEAM_W, axis="X", material=lam_mat,
                   at=(0, -PITCH * i, 0), rotation=(OPEN_TILT, 0, 0)) for i in range(1, rest_mods + 1)]
rest_row = sv.join("RestLamellae", rest, parent=roof)

with sv.templates():
    module("", None, lam_mat)

frame_ref = sv.node("Body/Frame", "BlendShapeRenderer")
wmax = round((MAX_W - W) * 100, 4)
dmax = round((MAX_D - D) * 100, 4)
legs = []
for i, (x, y) in enumerate(post_xy):
    # The app's x is Blender's -X; along LegRig's out-from-the-wall axis a post sits at -y.
    legs.append({"Leg": sv.node("Body/LegRig/Leg%d" % i),
                 "minLength": -y, "maxLength": -y if i < 2 else -y + (MAX_D - D),
                 "minWidth": -x, "maxWidth": -(x + (MAX_W - W) / 2 * (1 if x > 0 else -1))})
# Wall variants in the app's space (x mirrored, z out of the wall): the back on the wall
# (front posts only), or turned a quarter either way with one side on the wall.
half_w, half_d = W / 2, D / 2
offsets = [
    {"posOffset": [0.0, 0.0, 0.0], "eulerOffset": [0.0, 0.0, 0.0], "minWidth": [0.0, 0.0, 0.0],
     "maxWidth": [0.0, 0.0, 0.0], "legsIndex": [2, 3]},
    {"posOffset": [-half_d, 0.0, half_w], "eulerOffset": [0.0, 90.0, 0.0], "minWidth": [-half_d, 0.0, half_w],
     "maxWidth": [-half_d, 0.0, MAX_W / 2], "legsIndex": [1, 3]},
    {"posOffset": [half_d, 0.0, half_w], "eulerOffset": [0.0, -90.0, 0.0], "minWidth": [half_d, 0.0, half_w],
     "maxWidth": [half_d, 0.0, MAX_W / 2], "legsIndex": [0, 2]},
]
sv.set_components(
    root,
    sv.component("CaldoreviaController",
                 baseWidth={"rnd": frame_ref, "blendIndex": 0, "min": 0.0, "max": wmax},
                 baseHeight={"rnd": frame_ref, "blendIndex": 1, "min": 0.0, "max": dmax},
                 prefabWidth={"blendIndex": 0, "min": 0.0, "max": wmax},
                 offsets=offsets, legs=legs,
                 Prefab=sv.template("Lamella"), prefabParent=sv.node("Body/Roof"),
                 objectList=[sv.node("Body/Roof/Lamella0")],
                 min=0.0, max=1.0, current=0.0, minBlendValue=0.0, maxBlendValue=100.0, minZPos=0.0, maxZPos=0.0),
    sv.color_setter(frame=["Frame"], inner=["Lamella"]))
sv.set_components(rest_row, sv.component("DeactivateAfterTime"))

sv.export()
