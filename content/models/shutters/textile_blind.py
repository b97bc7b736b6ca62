# A textile (ZIP) screen: a cassette at the top, two zip guide rails, a sill with a floor stop,
# and a fabric made of 38 cm modules welded one under the other, ending in a bottom bar. The
# root carries SetSize: the module chain grows and shrinks with the height (the "Module"
# template, each module a TextilAnimation that rolls it in and out), the frame and the bar
# follow the width and height through blend shapes, the bar moves down as the leg, and
# opening / closing rolls the modules out / in one after another. A Test on the frame keeps
# the floor stop on the sill. 100 x 205 cm at rest, up to 300 x 242 cm.
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import svmodel as sv  # noqa: E402

W0, W1 = 1.00, 3.00
H0, H1 = 2.05, 2.42   # 2.42 m: the fabric ends on a whole module at the top size
CAS_H, CAS_D = 0.12, 0.13
RAIL_W, RAIL_D = 0.045, 0.06
FAB_Y = -0.065          # the fabric's plane (Blender y)
MODULE = 0.38           # one module, metres
BAR_H = 0.02            # the fabric's bottom bar; with the cassette the 14 cm no module covers
SILL_H = 0.015

sv.begin()
frame = sv.material("Frame", color=sv.rgb(0x383E42), metallic=0.5, roughness=0.45)
cloth = sv.stripes("Screen", (32, 32), 2, [(0.36, 0.35, 0.33, 1), (0.31, 0.30, 0.29, 1)])
fabric = sv.material("Fabric", color=(1, 1, 1, 1), roughness=0.9, texture=cloth, texture_scale=(20, 20))
weld = sv.material("Weld", color=sv.rgb(0x2A2C2E), roughness=0.8)

root = sv.empty("TextileBlind")

cas = sv.box("Cassette", (W0, CAS_D, CAS_H), at=(0, -CAS_D / 2, -CAS_H / 2), bevel=0.02, bevel_axis="X",
             material=frame)
rail_len = H0 - CAS_H
rails = [sv.box(n, (RAIL_W, RAIL_D, rail_len), at=(x, FAB_Y, -CAS_H - rail_len / 2), bevel=0.004, bevel_axis="Z",
                material=frame)
         for n, x in (("LeftRail", -(W0 - RAIL_W) / 2), ("RightRail", (W0 - RAIL_W) / 2))]
# The sill in two halves that meet on the middle line: the width moves only their outer ends
# (the middle's vertices stay), so they stretch and never part, and the floor stop, kept on
# the sill's vertex nearest to it, stays on the middle.
sills = [sv.box(n, (W0 / 2 - RAIL_W, 0.03, SILL_H), at=(s * (W0 / 4 - RAIL_W / 2), -0.022, -H0 + SILL_H / 2),
                material=frame)
         for n, s in (("SillL", -1), ("SillR", 1))]
frame_node = sv.join("Frame", [cas] + rails + sills, parent=root)
sv.stretch_key(frame_node, "width", "X", (W1 - W0) / 2)
sv.stretch_key(frame_node, "height", "Z", 0.0, -(H1 - H0), pivot=-CAS_H - 0.01)
stop = sv.box("FloorStop", (0.05, 0.018, 0.02), at=(0, -0.046, -H0 + SILL_H / 2), bevel=0.004, bevel_axis="Y",
              material=weld, parent=frame_node)

# The fabric hangs from a hinge under the cassette; the first module comes with the model.
hinge = sv.empty("Fabric", at=(0, FAB_Y, -CAS_H), parent=root)


def module(name, suffix, parent=None):
    m = sv.fabric(name, W0 - 2 * RAIL_W + 0.03, MODULE, segments=(1, 4), bottom=-MODULE, material=fabric,
                  thickness=0.0015, parent=parent, uv_scale=1.0)
    sv.stretch_key(m, "width", "X", (W1 - W0) / 2)
    # Rolled in, the module shrinks to nothing at its foot (where the next one hangs). Flat,
    # it has no normals of its own: the module keeps its rest normals while it rolls.
    sv.shape_key(m, "roll", lambda x, y, z: (x, y, -MODULE))
    sv.shapes_without_normals(m)
    # Child 0 gives the rolled-in point, child 1 is where the next module hangs.
    sv.empty("Closed" + suffix, at=(0, 0, MODULE), parent=m)
    sv.empty("Next" + suffix, at=(0, 0, -MODULE), parent=m)
    return m


first = module("Module0", "0", hinge)
sv.set_components(first, sv.component("TextilAnimation", closedPoint=sv.node("Fabric/Module0/Closed0"),
                                      blendIndex=1, useStartPoint=False))
with sv.templates():
    tmpl = module("Module", "")
    sv.set_components(tmpl, sv.component("TextilAnimation", closedPoint=sv.node("Closed"), blendIndex=1,
                                         useStartPoint=False))

leg = sv.empty("Leg", at=(0, FAB_Y, -H0 + BAR_H / 2 + SILL_H), parent=root)
bar = sv.box("BottomBar", (W0 - 2 * RAIL_W + 0.03, 0.024, BAR_H), bevel=0.008, bevel_axis="X", material=frame,
             parent=leg)
sv.stretch_key(bar, "width", "X", (W1 - W0) / 2)

frame_shapes = sv.node("Frame", "BlendShapeRenderer")
bar_shapes = sv.node("Leg/BottomBar", "BlendShapeRenderer")
sv.set_components(frame_node, sv.component("Test", rend=frame_shapes, Pivot=sv.node("Frame/FloorStop")))
sv.set_components(
    root,
    sv.component("SetSize",
                 widthObjects=[{"rnd": frame_shapes, "blendIndex": 0, "min": 0.0, "max": 100.0},
                               {"rnd": bar_shapes, "blendIndex": 0, "min": 0.0, "max": 100.0}],
                 heightObjects=[{"rnd": frame_shapes, "blendIndex": 1, "min": 0.0, "max": 100.0}],
                 textilPrefab=sv.template("Module"),
                 textilData={"blendIndex": 0, "min": 0.0, "max": 100.0},
                 textilList=[sv.node("Fabric/Module0")],
                 animCurve={"keys": [[0.0, 0.0], [1.0, 1.0]]},
                 angleMin=0.0, angleMax=0.0,
                 endPos=[0.0, -H1 + BAR_H / 2 + SILL_H, -FAB_Y],
                 angleObject=sv.node("Fabric"), legObject=sv.node("Leg")),
    sv.component("ColorSetter",
                 firstMaterial=[{"material": sv.material_ref("Frame"), "parameter": "_Color"}],
                 thirdMaterial=[{"material": sv.material_ref("Fabric"), "parameter": "_MainTex"}]),
    sv.component("BoxCollider", isTrigger=False, center=[0.0, -H0 / 2, CAS_D / 2], size=[W0, H0, CAS_D]),
)

sv.export()
