"""Blender Cycles' half of the fidelity comparison: imports the glb, stands the camera, the sun
and the environment where fidelity-render's view file says (engine space), renders and saves
the linear picture as a float32 .npy (rows top to bottom, RGB) for compare.py to tone map as
ours does.

  blender -b --factory-startup -noaudio -P cycles.py -- MODEL.glb VIEW.json ENV.hdr OUT.npy SAMPLES
"""
import json
import sys

import bpy
import numpy as np
from mathutils import Vector

model, view_file, env_file, out_file, samples = sys.argv[sys.argv.index("--") + 1:]
view = json.load(open(view_file))


def blender(v):
    # The engine mirrors glTF's X and Blender's importer takes glTF (x, y, z) to (x, -z, y).
    return Vector((-v[0], -v[2], v[1]))


# Debian's Blender 3.4 glTF importer still says np.bool, which NumPy 1.24 removed.
if not hasattr(np, "bool"):
    np.bool = bool

bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
bpy.ops.import_scene.gltf(filepath=model)

eye, target = blender(view["eye"]), blender(view["target"])
cam_data = bpy.data.cameras.new("camera")
cam_data.sensor_fit = "VERTICAL"
cam_data.angle_y = np.radians(view["fov_y_degrees"])
cam_data.clip_start, cam_data.clip_end = view["near"], view["far"]
cam = bpy.data.objects.new("camera", cam_data)
cam.location = eye
cam.rotation_mode = "QUATERNION"
cam.rotation_quaternion = (target - eye).to_track_quat("-Z", "Y")
scene.collection.objects.link(cam)
scene.camera = cam

sun_data = bpy.data.lights.new("key", "SUN")
sun_data.energy = view["light_irradiance"]  # a sun's strength is its irradiance
sun_data.color = view["light_color"]
sun_data.angle = np.radians(0.5)  # near hard, as a shadow map draws it
sun = bpy.data.objects.new("key", sun_data)
sun.rotation_mode = "QUATERNION"
sun.rotation_quaternion = blender(view["light_direction"]).to_track_quat("-Z", "Y")
scene.collection.objects.link(sun)

# The studio lights the model; the camera sees the background colour, in the linear value
# the tone mapper turns into it (PBR Neutral takes 0.04 off dark-to-mid colours).
world = bpy.data.worlds.new("studio")
scene.world = world
world.use_nodes = True
nodes, links = world.node_tree.nodes, world.node_tree.links
nodes.clear()
env = nodes.new("ShaderNodeTexEnvironment")
env.image = bpy.data.images.load(env_file)
lit = nodes.new("ShaderNodeBackground")
lit.inputs["Strength"].default_value = view["environment_strength"]
links.new(env.outputs["Color"], lit.inputs["Color"])
seen = nodes.new("ShaderNodeBackground")


def srgb_to_linear(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


bg = [srgb_to_linear(c) + 0.04 for c in view["background_srgb"]]
seen.inputs["Color"].default_value = (*bg, 1.0)
seen.inputs["Strength"].default_value = 1.0 / view["exposure"]
path = nodes.new("ShaderNodeLightPath")
mix = nodes.new("ShaderNodeMixShader")
links.new(path.outputs["Is Camera Ray"], mix.inputs["Fac"])
links.new(lit.outputs["Background"], mix.inputs[1])
links.new(seen.outputs["Background"], mix.inputs[2])
out = nodes.new("ShaderNodeOutputWorld")
links.new(mix.outputs["Shader"], out.inputs["Surface"])

scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = int(samples)
scene.cycles.use_adaptive_sampling = False
scene.cycles.max_bounces = 4
# Denoised when the build has OpenImageDenoise: a few samples then look like many.
scene.cycles.use_denoising = bool(getattr(bpy.app.build_options, "openimagedenoise", False))
if scene.cycles.use_denoising:
    scene.cycles.denoiser = "OPENIMAGEDENOISE"
print("fidelity: cycles samples", scene.cycles.samples, "denoise", scene.cycles.use_denoising)
scene.render.resolution_x = scene.render.resolution_y = view["size"]
scene.render.resolution_percentage = 100
scene.render.film_transparent = False
scene.render.filter_size = 1.0
scene.view_settings.view_transform = "Standard"
scene.view_settings.look = "None"
scene.view_settings.exposure = 0.0
scene.view_settings.gamma = 1.0
scene.render.image_settings.file_format = "OPEN_EXR"
scene.render.image_settings.color_depth = "32"
exr = out_file + ".exr"
scene.render.filepath = exr
bpy.ops.render.render(write_still=True)

img = bpy.data.images.load(exr)
w, h = img.size
px = np.array(img.pixels[:], dtype=np.float32).reshape(h, w, img.channels)[::-1, :, :3]
np.save(out_file, np.ascontiguousarray(px) * view["exposure"])
