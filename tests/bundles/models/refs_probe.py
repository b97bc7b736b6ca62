# Test model: what a modeller writes in Blender's custom-properties panel, references by name
# and path, and an action with the animator's states in the animated node's extras.
import pathlib
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "content" / "models"))
import svmodel as sv  # noqa: E402

sv.begin()
frame = sv.material("Frame", color=sv.rgb(0x383E42), roughness=0.4)
cloth = sv.material("Cloth", color=(0.9, 0.9, 0.8, 1))

root = sv.empty("Probe")
frame_node = sv.empty("Frame", parent=root)
sv.box("LeftBar", (0.05, 0.05, 1.0), at=(-0.5, 0, 0.5), material=frame, parent=frame_node)
sv.box("RightBar", (0.05, 0.05, 1.0), at=(0.5, 0, 0.5), material=frame, parent=frame_node)
arm = sv.box("Arm", (1.0, 0.05, 0.05), at=(0, 0, 1.0), material=cloth, parent=root)
sv.action(arm, "ArmOut", [(0.0, {"location": (0, 0, 1.0)}), (1.0, {"location": (0, -0.5, 1.0)})])
sv.action(arm, "ArmIn", [(0.0, {"location": (0, -0.5, 1.0)}), (1.0, {"location": (0, 0, 1.0)})])

sv.set_components(root,
                  sv.component("RefProbe", target=sv.node("Frame/LeftBar"),
                               targets=[sv.node("Frame/RightBar"), sv.node("Arm")],
                               slat=sv.template("Slat"), material=sv.material_ref("Frame"),
                               collider=sv.node("", "BoxCollider")),
                  sv.component("BoxCollider", isTrigger=False, center=[0.0, 0.5, 0.0], size=[1.0, 1.0, 0.05]),
                  sv.component("Animator", defaultState="0in", speed=1.0,
                               states=[{"name": "0in", "clip": {"clip": "ArmIn"}},
                                       {"name": "1out", "clip": {"clip": "ArmOut"}}],
                               transitions=[{"from": "0in", "to": "1out", "trigger": "Out"},
                                            {"from": "1out", "to": "0in", "trigger": "In"}]))

with sv.templates():
    sv.box("Slat", (0.9, 0.08, 0.01), material=frame)

sv.export()
