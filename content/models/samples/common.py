# The shared "common" bundle of the sample folder: parts several products use.
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import svmodel as sv  # noqa: E402

sv.begin()
steel = sv.material("Steel", color=sv.rgb(0xA5A8AB), metallic=0.8, roughness=0.3)

# A wall bracket: a bevelled plate with two screw bosses and a short arm that holds a bar.
plate = sv.box("Plate", (0.06, 0.006, 0.04), at=(0, -0.003, 0.02), bevel=0.004, bevel_axis="Y", material=steel)
arm = sv.box("Arm", (0.02, 0.03, 0.012), at=(0, -0.021, 0.034), bevel=0.003, bevel_axis="Y", material=steel)
bosses = [sv.cylinder("Boss" + str(i), 0.005, 0.004, axis="Y", at=(x, -0.008, 0.014), segments=12, material=steel)
          for i, x in enumerate((-0.02, 0.02))]
sv.join("Bracket", [plate, arm] + bosses)

sv.export()
