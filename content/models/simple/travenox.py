# A freestanding shade canopy (travenox): four posts, a frame of beams and a fabric roof.
# travenox sizes it from the metric width event through "_SideOffsetX": the shader moves the
# posts and the beam ends outward by the added width; TravenoxControll lifts the roof with the
# angle control (2.2 to 2.8 m) and lengthens the posts' blend shape 1 with it. 2 m wide at
# rest; the width slider adds up to 2 m.
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import svmodel as sv  # noqa: E402

W, D = 2.00, 2.40
H0, H1 = 2.20, 2.80
POST = 0.10

sv.begin()
frame = sv.material("Frame", color=sv.rgb(0x383E42), metallic=0.5, roughness=0.4, floats={"_SideOffsetX": 0.0})
cloth = sv.stripes("Canopy", (32, 32), 4, [(0.92, 0.90, 0.84, 1), (0.86, 0.83, 0.76, 1)])
fabric = sv.material("Fabric", color=(1, 1, 1, 1), roughness=0.9, texture=cloth, texture_scale=(6, 6),
                     double_sided=True, floats={"_SideOffsetX": 0.0})

root = sv.empty("Travenox")
# The roof's beams are the first static mesh: their width is the model's own width.
roof = sv.empty("Roof", at=(0, 0, H0), parent=root)
beams = [sv.box("BeamFront", (W, POST, 0.14), at=(0, -D / 2, -0.07), bevel=0.01, bevel_axis="X", material=frame),
         sv.box("BeamBack", (W, POST, 0.14), at=(0, D / 2, -0.07), bevel=0.01, bevel_axis="X", material=frame)]
beams += [sv.box("Side" + s, (POST, D, 0.14), at=(x, 0, -0.07), bevel=0.01, bevel_axis="Y", material=frame)
          for s, x in (("L", -(W - POST) / 2), ("R", (W - POST) / 2))]
sv.join("Beams", beams, parent=roof)  # first below the roof: the measured width
sv.fabric("RoofFabric", W - 2 * POST, D - 2 * POST, segments=(1, 1), rotation=(90, 0, 0), at=(0, (D - 2 * POST) / 2, -0.03),
          material=fabric, parent=roof)
# A valance hangs from the front and the side beams, scalloped at the foot: seen from under
# or in front of the canopy, where the roof itself lies edge on above the eye, it is what says
# "fabric canopy". It takes the roof fabric's material, so it widens with the width.
VAL = 0.24


def valance(name, length, side):
    """side 0: the front beam's; -1/+1: the left/right beam's, turned to run along the depth.
    The turn and the place are baked into the vertices, so every vertex of a side valance has
    the x of its side: "_SideOffsetX" then moves it out whole with its beam."""
    nx = max(2, int(length / 0.25)) * 2
    v = sv.fabric(name, length, VAL, segments=(nx, 1), bottom=-0.14 - VAL, material=fabric, thickness=0.002,
                  parent=roof)
    foot = -0.14 - VAL
    for vert in v.data.vertices:
        x, y, z = vert.co
        # Every other foot vertex rises a little: the scallops.
        if z < foot + 1e-4 and round((x + length / 2) / (length / nx)) % 2:
            z += 0.05
        if side == 0:
            vert.co = (x, y - D / 2 - POST / 2 - 0.004, z)
        else:  # a quarter turn about the vertical: across the sheet becomes the depth
            vert.co = (side * (W / 2 + 0.004) - y * side, x * side, z)
    v.data.update()
    return v


valance("ValanceFront", W, 0)
for s_, side in (("L", -1), ("R", 1)):
    valance("Valance" + s_, D, side)
posts = [sv.box("Post%d" % i, (POST, POST, H0 - 0.14), at=(x, y, (H0 - 0.14) / 2), bevel=0.01, bevel_axis="Z",
                material=frame)
         for i, (x, y) in enumerate([(-(W - POST) / 2, -(D - POST) / 2), ((W - POST) / 2, -(D - POST) / 2),
                                     (-(W - POST) / 2, (D - POST) / 2), ((W - POST) / 2, (D - POST) / 2)])]
legs = sv.join("Posts", posts, parent=root)
sv.shape_key(legs, "rest", lambda x, y, z: (x, y, z))
sv.stretch_key(legs, "height", "Z", H1 - H0, 0.0, pivot=0.05)

sv.set_components(
    root,
    sv.component("travenox", toSetSize=[sv.material_ref("Frame"), sv.material_ref("Fabric")]),
    sv.component("TravenoxControll", target=sv.node("Roof"), leg=sv.node("Posts", "BlendShapeRenderer"),
                 minBlend=0.0, maxBlend=100.0, minHeight=H0, maxHeight=H1),
    sv.component("ColorSetter",
                 firstMaterial=[{"material": sv.material_ref("Frame"), "parameter": "_Color"}],
                 thirdMaterial=[{"material": sv.material_ref("Fabric"), "parameter": "_MainTex"}]),
    sv.component("BoxCollider", isTrigger=False, center=[0.0, H0 / 2, 0.0], size=[W, H0, D]),
)

sv.export()
