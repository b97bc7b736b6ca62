# A framed blind: a bevelled aluminium frame around a striped fabric panel with a bottom rail,
# 1.0 m x 1.2 m at rest; the "width" and "height" blend shapes add 1 m each at weight 100.
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import svmodel as sv  # noqa: E402

W, H, D = 1.0, 1.2, 0.06  # width, height, depth (metres)
MID = H / 2

sv.begin(dependencies=["common"])
frame = sv.material("Frame", color=sv.rgb(0x383E42), metallic=0.5, roughness=0.45)
cloth = sv.stripes("Fabric", (64, 64), 8, [(0.93, 0.91, 0.85, 1), (0.78, 0.76, 0.70, 1)])
fabric = sv.material("Fabric", color=(1, 1, 1, 1), roughness=0.9, texture=cloth, texture_scale=(1.5, 1.5),
                     double_sided=True)

root = sv.empty("FramedProduct")

# The frame: a head box with a rounded front across the full width, a sill, and two side
# channels between them, each an extruded aluminium profile with rounded edges.
HEAD, SILL, POST = 0.085, 0.045, 0.045  # heights of the head box and sill, width of a channel
head = sv.profile("Head", sv.offset(sv.rounded_rect(HEAD, D, 0.018), 0, 0), W, axis="X", at=(0, 0, H - HEAD / 2),
                  material=frame)
sill = sv.profile("Sill", sv.rounded_rect(SILL, D, 0.008), W, axis="X", at=(0, 0, SILL / 2), material=frame)
posts = [sv.profile(name, sv.rounded_rect(POST, D * 0.85, 0.006), H - HEAD - SILL, axis="Z",
                    at=(x, 0, SILL + (H - HEAD - SILL) / 2), material=frame)
         for name, x in (("LeftPost", -(W - POST) / 2), ("RightPost", (W - POST) / 2))]
# End caps of the head box, rounder than it, as the real product's plastic caps.
caps = [sv.profile(name, sv.rounded_rect(HEAD, D, 0.024), 0.008, axis="X", at=(x, 0, H - HEAD / 2),
                   material=frame)
        for name, x in (("CapL", -(W / 2 - 0.004)), ("CapR", W / 2 - 0.004))]
parts = [head, sill] + posts + caps
frame_node = sv.join("Frame", parts, parent=root)
sv.stretch_key(frame_node, "width", "X", 0.5)
sv.stretch_key(frame_node, "height", "Z", 1.0, 0.0, pivot=MID)

# The fabric hangs in the middle of the depth, inside the channels.
panel = sv.fabric("Panel", W - 2 * POST + 0.02, H - HEAD - SILL + 0.02, segments=(1, 12), bottom=SILL - 0.01,
                  thickness=0.002, material=fabric, parent=root, uv_scale=0.5)
sv.stretch_key(panel, "width", "X", 0.5)
sv.stretch_key(panel, "height", "Z", 1.0, 0.0, pivot=MID)

# The weighted bottom rail of the fabric, in front of it.
rail = sv.profile("BottomRail", sv.rounded_rect(0.03, 0.016, 0.007), W - 2 * POST - 0.004, axis="X",
                  at=(0, -0.01, SILL + 0.03), material=frame, parent=root)
sv.stretch_key(rail, "width", "X", 0.5)

# Components: fields are in the app's space (x mirrored, y up, z out of the wall).
sv.set_components(root,
                  sv.component("BoxCollider", isTrigger=False, center=[0.0, MID, 0.0], size=[W, H, D]),
                  sv.component("SimpleSizedProduct"),
                  # Frame colours paint the frame and the bottom rail; fabrics go on the panel.
                  sv.color_setter(frame=["Frame"], fabric=["Fabric"]))

with sv.templates():
    sv.profile("Slat", sv.rounded_rect(0.08, 0.01, 0.004), W - 2 * POST, axis="X", material=frame)

sv.export()
