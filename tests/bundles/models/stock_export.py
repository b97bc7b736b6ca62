# Test model: what Blender's own glTF exporter writes for a modeller who does not use our
# helpers (svmodel.py): custom properties as the panel stores them (booleans become 0 and 1)
# and a texture turned by a Mapping node (KHR_texture_transform with a rotation).
#   blender -b --factory-startup --python stock_export.py -- --out FILE
import sys

import bpy

out = sys.argv[sys.argv.index("--") + 1:][1]

bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene

# The fabric: a small generated image through UV -> Mapping (turned 0.5 rad about z, moved
# by (0.1, 0.2)) -> Image Texture -> base colour.
image = bpy.data.images.new("Stripes", 4, 4)
image.pixels = [c for i in range(16) for c in ((1.0, 0.2, 0.2, 1.0) if i % 2 else (0.9, 0.9, 0.9, 1.0))]
image.pack()
fabric = bpy.data.materials.new("Fabric")
fabric.use_nodes = True
nodes, links = fabric.node_tree.nodes, fabric.node_tree.links
bsdf = nodes["Principled BSDF"]
coords = nodes.new("ShaderNodeTexCoord")
mapping = nodes.new("ShaderNodeMapping")
mapping.vector_type = "POINT"
mapping.inputs["Location"].default_value = (0.1, 0.2, 0.0)
mapping.inputs["Rotation"].default_value = (0.0, 0.0, 0.5)
tex = nodes.new("ShaderNodeTexImage")
tex.image = image
links.new(coords.outputs["UV"], mapping.inputs["Vector"])
links.new(mapping.outputs["Vector"], tex.inputs["Vector"])
links.new(tex.outputs["Color"], bsdf.inputs["Base Color"])

root = bpy.data.objects.new("Probe", None)
scene.collection.objects.link(root)

# Blender's default plane: 2 x 2 m on the ground, UV (0, 0) at its (-1, -1) corner.
bpy.ops.mesh.primitive_plane_add(size=2)
awning = bpy.context.active_object
awning.name = "Awning"
awning.data.materials.append(fabric)
awning.parent = root

bpy.ops.mesh.primitive_cube_add(size=0.2, location=(0, 0, 1))
hidden = bpy.context.active_object
hidden.name = "Hidden"
hidden.parent = root
hidden["active"] = False

shown = bpy.data.objects.new("Shown", None)
scene.collection.objects.link(shown)
shown.parent = root
shown["active"] = True

root["components"] = [
    {"type": "BoxCollider", "enabled": False, "fields": {"isTrigger": True, "size": [1.0, 1.0, 1.0]}},
    {"type": "BoxCollider", "enabled": True, "fields": {"isTrigger": False}},
]

bpy.ops.export_scene.gltf(filepath=out, export_format="GLB", export_extras=True, export_yup=True,
                          export_image_format="AUTO")
