# Test model: one clip across two assets. Each root is keyed on a track of the same name,
# which the exporter joins into one glTF animation whose channels move two roots (both at the
# path "" of their own tree); each root's animator plays the clip.
import pathlib
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "content" / "models"))
import svmodel as sv  # noqa: E402

sv.begin()
frame = sv.material("Frame", color=sv.rgb(0x383E42))
left = sv.empty("Left")
sv.box("LeftPost", (0.05, 0.05, 1.0), at=(0, 0, 0.5), material=frame, parent=left)
right = sv.empty("Right", at=(2, 0, 0))
sv.box("RightPost", (0.05, 0.05, 1.0), at=(0, 0, 0.5), material=frame, parent=right)
sv.clip("Slide", [(left, [(0.0, {"location": (0, 0, 0)}), (1.0, {"location": (0, 0, 1)})]),
                  (right, [(0.0, {"location": (2, 0, 0)}), (1.0, {"location": (2, 0, 3)})])])
for root in (left, right):
    sv.set_components(root, sv.component("Animator", states=[{"name": "up", "clip": {"clip": "Slide"}}]))
sv.export()
