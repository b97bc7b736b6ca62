# A zebra roller blind: a slim cassette at the top, a fabric of alternating opaque and sheer
# bands, and a weighted bottom rail. The root carries Savrolo, which stacks band pairs (the
# "Band" template: one opaque, one sheer stripe) down from the cassette; the bottom rail
# follows the height through OffsetHeight and the width through SetWidth, the cassette the
# width through SetSizeBasic (which writes the size label); the hem round the rail follows it
# through ClothDeform.
# 40 x 50 cm at rest, up to 200 x 250 cm.
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import svmodel as sv  # noqa: E402

W0, W1 = 0.40, 2.00
H0, H1 = 0.50, 2.50
CAS_H, CAS_D = 0.085, 0.09
FABRIC_Y = -0.05
OPAQUE, SHEER = 0.055, 0.045   # band heights: one pair is one piece
RAIL_H = 0.03

sv.begin()
frame = sv.material("Frame", color=sv.rgb(0xF1F0EA), metallic=0.2, roughness=0.5)
fabric = sv.material("Fabric", color=sv.rgb(0xD9CFBF), roughness=0.95)
sheer = sv.material("Sheer", color=(*sv.rgb(0xE8E2D6)[:3], 0.45), roughness=0.95)

root = sv.empty("ZebraBlind")
cas = sv.box("Cassette", (W0 + 0.03, CAS_D, CAS_H), at=(0, -CAS_D / 2, -CAS_H / 2), bevel=0.03, bevel_axis="X",
             material=frame, parent=root)
sv.stretch_key(cas, "width", "X", (W1 - W0) / 2)

# The weighted bottom rail hangs at the foot of the fabric; OffsetHeight lowers it.
rail = sv.box("BottomRail", (W0 - 0.01, 0.022, RAIL_H), at=(0, 0, 0), bevel=0.01, bevel_axis="X",
              material=frame)
sv.stretch_key(rail, "width", "X", (W1 - W0) / 2)
rail_node = sv.empty("Rail", at=(0, FABRIC_Y, -H0 + RAIL_H / 2), parent=root)
# Savrolo lifts the rail with the fabric when the blind opens: through this empty, so the
# height's own offset on "Rail" and the roll's rise on "RailLift" never overwrite each other.
lift = sv.empty("RailLift", parent=rail_node)
rail.parent = lift

with sv.templates():
    op = sv.fabric("BandOpaque", W0 - 0.012, OPAQUE, segments=(1, 1), bottom=(SHEER - OPAQUE) / 2,
                   material=fabric, thickness=0.0015)
    sh = sv.fabric("BandSheer", W0 - 0.012, SHEER, segments=(1, 1), bottom=-(OPAQUE + SHEER) / 2,
                   material=sheer, thickness=0.001)
    band = sv.join("Band", [op, sh])
    sv.stretch_key(band, "width", "X", (W1 - W0) / 2)

# What the catalogue picture shows before the builder runs: the resting fabric, in one node
# tagged as a piece, so the first rebuild replaces it.
pair = OPAQUE + SHEER
preview = []
for i in range(int((H0 - CAS_H - RAIL_H) / pair) + 1):
    z = -H0 + RAIL_H + pair * i
    preview.append(sv.fabric("PreviewSheer%02d" % i, W0 - 0.012, SHEER, segments=(1, 1), at=(0, FABRIC_Y, z),
                             material=sheer, thickness=0.001))
    preview.append(sv.fabric("PreviewOpaque%02d" % i, W0 - 0.012, OPAQUE, segments=(1, 1),
                             at=(0, FABRIC_Y, z + SHEER), material=fabric, thickness=0.0015))
sv.set_tag(sv.join("Preview", preview, parent=root), "REDONY_ITEM")

# The fabric's hem wraps round the front of the bottom rail. It is not a child of the rail:
# ClothDeform keeps it on the line through the rail's two ends, so it goes down and up with
# the rail while it stays a mesh of the blind itself.
ends = [sv.empty(n, at=(x * (W0 - 0.01) / 2, 0, 0), parent=lift) for n, x in (("EndL", -1), ("EndR", 1))]
# It covers the rail's upper two thirds, so the rail's aluminium edge still shows below it.
HEM_H = RAIL_H * 0.65 + 0.01
hem = sv.fabric("Hem", W0 - 0.006, HEM_H, segments=(1, 2), at=(0, FABRIC_Y - 0.0125, -H0 + RAIL_H / 2),
                bottom=RAIL_H / 2 + 0.01 - HEM_H, material=fabric, thickness=0.0015, parent=root)
sv.stretch_key(hem, "width", "X", (W1 - W0) / 2)
sv.set_components(hem, sv.component("SetWidth"),
                  sv.component("ClothDeform", rnd=sv.node("Hem", "BlendShapeRenderer"), a=sv.node("Rail/RailLift/EndL"),
                               b=sv.node("Rail/RailLift/EndR"), animCurve={"keys": [[0.0, 0.0], [1.0, 1.0]]}))
sv.set_components(rail, sv.component("SetWidth"))
sv.set_components(rail_node, sv.component("OffsetHeight", scale=-0.01))
sv.set_components(
    root,
    sv.component("Savrolo", topPadding=CAS_H, leftPadding=0.0, rightPadding=0.0, bottomPadding=RAIL_H,
                 backPadding=-FABRIC_Y, shutterPrefab=sv.template("Band"), itemPadding=0.0, yOffset=0.0,
                 speed=0.3, lecOffset=0.0, bottomBar=sv.node("Rail/RailLift")),
    # The cassette's width, and the size label for both sliders.
    sv.component("SetSizeBasic",
                 widthObjects=[{"rnd": sv.node("Cassette", "BlendShapeRenderer"), "blendIndex": 0, "min": 0.0,
                                "max": 100.0}],
                 heightObjects=[]),
    sv.component("ColorSetter",
                 firstMaterial=[{"material": sv.material_ref("Frame"), "parameter": "_Color"}],
                 thirdMaterial=[{"material": sv.material_ref("Fabric"), "parameter": "_MainTex"}]),
    sv.component("BoxCollider", isTrigger=False, center=[0.0, -H0 / 2, CAS_D / 2], size=[W0, H0, CAS_D]),
)

sv.export()
