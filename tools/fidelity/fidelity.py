#!/usr/bin/python3
"""Our renderer and the web's standard model viewer against Blender Cycles on the same scenes:
the same camera, key light and studio environment, and the same exposure, tone mapper
(Khronos PBR Neutral) and sRGB applied to Cycles' linear picture as our shader applies.
model-viewer (@google/model-viewer in Debian's Chromium) has no light of its own: it sees the
key light as a small bright disc in its environment picture, where the light stands. Prints
the SSIM of each against Cycles and writes a side-by-side sheet per scene
(ours | model-viewer | Cycles) into OUT.

  fidelity.py BUILD_DIR [OUT] [--samples N] [--size N] [--reuse-cycles] [--no-viewer]
  (BUILD_DIR: build/release; the viewer needs `npm install` in tools/fidelity)
"""
import argparse
import glob
import json
import os
import subprocess
import sys
import time

import numpy as np
from PIL import Image, ImageDraw
from skimage.metrics import structural_similarity

HERE = os.path.dirname(os.path.abspath(__file__))
TEXTURED = "/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb"


def pbr_neutral(c):
    """Khronos PBR Neutral, as engine/gfx's shader has it (per pixel, RGB last)."""
    start, desat = 0.8 - 0.04, 0.15
    x = c.min(axis=-1, keepdims=True)
    offset = np.where(x < 0.08, x - 6.25 * x * x, 0.04)
    c = c - offset
    peak = c.max(axis=-1, keepdims=True)
    d = 1.0 - start
    new_peak = 1.0 - d * d / (peak + d - start)
    scaled = c * (new_peak / np.maximum(peak, 1e-9))
    g = 1.0 - 1.0 / (desat * (peak - new_peak) + 1.0)
    mapped = scaled * (1 - g) + new_peak * g
    return np.where(peak < start, c, mapped)


def to_srgb(c):
    c = np.clip(c, 0.0, 1.0)
    return np.where(c <= 0.0031308, c * 12.92, 1.055 * np.power(c, 1 / 2.4) - 0.055)


def read_hdr(path):
    """A flat (not run-length coded) Radiance picture, as fidelity-render writes it."""
    data = open(path, "rb").read()
    head, _, rest = data.partition(b"\n\n")
    size, _, pixels = rest.partition(b"\n")
    _, h, _, w = size.split()
    rgbe = np.frombuffer(pixels, np.uint8).reshape(int(h), int(w), 4).astype(np.float64)
    scale = np.where(rgbe[..., 3:] > 0, np.ldexp(1.0, rgbe[..., 3:].astype(int) - 136), 0.0)
    return (rgbe[..., :3] + 0.5) * scale


def write_hdr(path, img):
    m = img.max(axis=-1, keepdims=True)
    mant, exp = np.frexp(m)
    scale = np.where(m > 1e-32, mant * 256.0 / np.maximum(m, 1e-32), 0.0)
    rgbe = np.concatenate([np.clip(img * scale, 0, 255), np.where(m > 1e-32, exp + 128, 0)], axis=-1)
    h, w, _ = img.shape
    with open(path, "wb") as f:
        f.write(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + f"-Y {h} +X {w}\n".encode())
        f.write(rgbe.astype(np.uint8).tobytes())


def viewer_environment(studio, view, path, radius_deg=1.5):
    """The studio at the scene's environment strength, with the key light in it as a disc of
    the light's irradiance where it stands (the mapping is Blender's and three.js' alike)."""
    env = read_hdr(studio) * view["environment_strength"]
    h, w, _ = env.shape
    # Towards the light, engine space (which mirrors glTF's X), then glTF.
    d = -np.asarray(view["light_direction"], float)
    g = np.array([-d[0], d[1], d[2]]) / np.linalg.norm(d)
    rows, cols = np.mgrid[0:h, 0:w]
    u, v = (cols + 0.5) / w, 1.0 - (rows + 0.5) / h
    phi, theta = (u - 0.5) * 2 * np.pi, (v - 0.5) * np.pi
    dirs = np.stack([np.cos(theta) * np.cos(phi), np.sin(theta), np.cos(theta) * np.sin(phi)], axis=-1)
    inside = dirs @ g >= np.cos(np.radians(radius_deg))
    # The disc's radiance is the irradiance over its solid angle, as the picture samples it.
    solid = (2 * np.pi / w) * (np.pi / h) * np.cos(theta)
    covered = solid[inside].sum()
    env[inside] += np.asarray(view["light_color"], float) * view["light_irradiance"] / covered
    write_hdr(path, env)


def scenes(build):
    out = [("spheres", None, "0,0,1"), ("textured", TEXTURED, None)]
    # A product of the catalogue whose model carries its resting pieces (not one that builds
    # its modules when it starts, which Blender would show as exported: frame only).
    product = os.path.join(build, "models", "awnings", "arm_awning.glb")
    if os.path.exists(product):
        out.append(("arm_awning", product, None))
    return out


def sheet(name, columns):
    """Pictures side by side, each under its label: [(label, picture)]."""
    h, w, _ = columns[0][1].shape
    pad = 18
    img = Image.new("RGB", (w * len(columns), h + pad), (255, 255, 255))
    for i, (label, pic) in enumerate(columns):
        img.paste(Image.fromarray(pic), (i * w, pad))
        ImageDraw.Draw(img).text((i * w + 4, 3), label if i else f"{name}: {label}", fill=(0, 0, 0))
    return img


def ssim(a, b):
    return structural_similarity(a, b, channel_axis=2, data_range=255)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("out", nargs="?")
    ap.add_argument("--samples", type=int, default=128)
    ap.add_argument("--size", type=int, default=256)
    ap.add_argument("--reuse-cycles", action="store_true", help="keep Cycles' pictures of an earlier run")
    ap.add_argument("--no-viewer", action="store_true", help="leave model-viewer out")
    a = ap.parse_args()
    out = os.path.abspath(a.out or os.path.join(a.build, "fidelity"))
    os.makedirs(out, exist_ok=True)
    render = os.path.join(a.build, "tools", "fidelity", "fidelity-render")
    run = lambda *cmd: subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    viewer = not a.no_viewer and os.path.isdir(os.path.join(HERE, "node_modules", "@google", "model-viewer"))
    if not viewer and not a.no_viewer:
        print("model-viewer is not installed (npm install in tools/fidelity): its column is left out")

    env = os.path.join(out, "studio.hdr")
    run(render, "--environment", env)
    spheres = os.path.join(out, "spheres.glb")
    run(sys.executable, os.path.join(HERE, "spheres.py"), spheres)

    rows, todo = [], []
    for name, model, view_from in scenes(a.build):
        model = model or spheres
        base = os.path.join(out, name)
        cmd = [render, "--model", model, "--out", base + "_ours.png", "--view", base + ".json", "--size", str(a.size)]
        if view_from:
            cmd += ["--from", view_from]
        run(*cmd)
        t = time.time()
        if not (a.reuse_cycles and os.path.exists(base + "_cycles.npy")):
            subprocess.run(["blender", "-b", "--factory-startup", "-noaudio", "-P", os.path.join(HERE, "cycles.py"), "--",
                            model, base + ".json", env, base + "_cycles.npy", str(a.samples)],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = time.time() - t
        if viewer:
            view = json.load(open(base + ".json"))
            viewer_environment(env, view, base + "_viewer.hdr")
            todo.append({"model": model, "view": base + ".json", "environment": base + "_viewer.hdr",
                         "out": base + "_viewer.png"})
        rows.append([name, base, seconds])
    if todo:
        jobs = os.path.join(out, "viewer_scenes.json")
        json.dump(todo, open(jobs, "w"), indent=1)
        subprocess.run(["node", os.path.join(HERE, "model_viewer.js"), jobs], check=True)

    table = []
    for name, base, seconds in rows:
        linear = np.load(base + "_cycles.npy")
        cycles = np.round(to_srgb(pbr_neutral(linear)) * 255).astype(np.uint8)
        Image.fromarray(cycles).save(base + "_cycles.png")
        ours = np.asarray(Image.open(base + "_ours.png").convert("RGB"))
        columns = [("shadeview", ours)]
        score_ours, score_viewer = ssim(ours, cycles), None
        if viewer:
            seen = np.asarray(Image.open(base + "_viewer.png").convert("RGB"))
            score_viewer = ssim(seen, cycles)
            columns.append(("model-viewer", seen))
        columns.append(("Cycles", cycles))
        sheet(name, [(f"{label} {ssim(pic, cycles):.3f}" if label != "Cycles" else label, pic)
                     for label, pic in columns]).save(base + "_sheet.png")
        table.append((name, score_ours, score_viewer, seconds))

    print(f"{'scene':<14} {'SSIM ours':>10} {'model-viewer':>13} {'Cycles s':>9}")
    for name, ours, seen, seconds in table:
        seen_text = f"{seen:>13.3f}" if seen is not None else f"{'-':>13}"
        print(f"{name:<14} {ours:>10.3f} {seen_text} {seconds:>9.1f}")
    print(f"SSIM against Cycles: {a.samples} samples a pixel, {a.size} x {a.size}, no denoiser; sheets in {out}")


if __name__ == "__main__":
    main()
