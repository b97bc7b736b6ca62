# A door canopy: a glass roof in an aluminium frame over a door, on a wall rail, held by two
# diagonal brackets from the wall; 1.2 m wide and 0.9 m out from the wall at rest. The
# "width" blend shape adds 1 m across at weight 100, "depth" 0.6 m of projection (the wall
# rail and the brackets' wall ends stay where they are fixed).
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import svmodel as sv  # noqa: E402

W, D = 1.2, 0.9          # width, projection from the wall (metres)
ROOF = 0.06              # the roof's height above the rail's foot
DROP = 0.32              # how far below the roof the brackets meet the wall
WALL_LINE = -0.05        # what lies nearer the wall than this stays put as the projection grows

sv.begin()
frame = sv.material("Frame", color=sv.rgb(0x383E42), metallic=0.5, roughness=0.4)
glass = sv.material("Glass", color=(0.78, 0.86, 0.9, 0.45), roughness=0.05, double_sided=True)

root = sv.empty("DoorCanopy")

# The frame: the wall rail, two side profiles and the front gutter around the glass, two
# diagonal brackets with their wall plates.
rail = sv.profile("Rail", sv.rounded_rect(0.08, 0.04, 0.006), W, axis="X", at=(0, -0.02, 0.04), material=frame)
sides = [sv.box(name, (0.035, D - 0.04, 0.045), at=(x, -(D + 0.04) / 2, ROOF), bevel=0.006, bevel_axis="Y",
                material=frame)
         for name, x in (("SideL", -(W - 0.035) / 2), ("SideR", (W - 0.035) / 2))]
gutter = sv.profile("Gutter", sv.rounded_rect(0.06, 0.05, 0.012), W, axis="X", at=(0, -D + 0.025, ROOF - 0.005),
                    material=frame)
brackets, plates = [], []
for name, x in (("L", -(W / 2 - 0.14)), ("R", W / 2 - 0.14)):
    brackets.append(sv.bar("Bracket" + name, sv.rounded_rect(0.028, 0.02, 0.005), (x, -0.012, -DROP),
                           (x, -D + 0.09, ROOF - 0.03), material=frame))
    plates.append(sv.box("Plate" + name, (0.07, 0.01, 0.12), at=(x, -0.005, -DROP + 0.02), bevel=0.004,
                         bevel_axis="Y", material=frame))
frame_node = sv.join("Frame", [rail, gutter] + sides + brackets + plates, parent=root)
sv.stretch_key(frame_node, "width", "X", 0.5)
sv.stretch_key(frame_node, "depth", "Y", 0.0, -0.6, pivot=WALL_LINE)

# The glass pane sits in the frame, a little below its top edges.
pane = sv.box("Glass", (W - 0.06, D - 0.07, 0.01), at=(0, -(D - 0.07) / 2 - 0.04, ROOF + 0.012), material=glass,
              parent=root)
sv.stretch_key(pane, "width", "X", 0.5)
sv.stretch_key(pane, "depth", "Y", 0.0, -0.6, pivot=WALL_LINE)

# Components: fields are in the app's space (x mirrored, y up, z out of the wall).
shapes = [sv.node(n, "BlendShapeRenderer") for n in ("Frame", "Glass")]
sv.set_components(root,
                  sv.component("BoxCollider", isTrigger=False, center=[0.0, (ROOF - DROP) / 2, D / 2],
                               size=[W, ROOF + DROP + 0.05, D]),
                  sv.component("CanopyController",
                               widthObjects=[{"rnd": s, "blendIndex": 0, "min": 0.0, "max": 100.0} for s in shapes],
                               depthObjects=[{"rnd": s, "blendIndex": 1, "min": 0.0, "max": 100.0} for s in shapes]),
                  # Frame colours paint the frame; the glass keeps its own.
                  sv.color_setter(frame=["Frame"]))

sv.export()
