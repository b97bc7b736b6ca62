#!/usr/bin/python3
"""Our renderer against Blender Cycles on the same scenes: the same camera, key light and
studio environment, and the same exposure, tone mapper (Khronos PBR Neutral) and sRGB
applied to Cycles' linear picture as our shader applies. Prints the SSIM of each pair and
writes a side-by-side sheet per scene (ours | Cycles | difference x4) into OUT.

  fidelity.py BUILD_DIR [OUT] [--samples N] [--size N]    (BUILD_DIR: build/release)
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


def scenes(build):
    out = [("spheres", None, "0,0,1"), ("textured", TEXTURED, None)]
    # A product of the catalogue whose model carries its resting pieces (not one that builds
    # its modules when it starts, which Blender would show as exported: frame only).
    product = os.path.join(build, "models", "awnings", "arm_awning.glb")
    if os.path.exists(product):
        out.append(("arm_awning", product, None))
    return out


def sheet(ours, cycles, name, score):
    diff = np.clip(np.abs(ours.astype(int) - cycles.astype(int)) * 4, 0, 255).astype(np.uint8)
    h, w, _ = ours.shape
    pad = 18
    img = Image.new("RGB", (w * 3, h + pad), (255, 255, 255))
    labels = [f"{name}: shadeview", "Cycles", f"|difference| x4, SSIM {score:.3f}"]
    for i, (pic, label) in enumerate(zip([ours, cycles, diff], labels)):
        img.paste(Image.fromarray(pic), (i * w, pad))
        ImageDraw.Draw(img).text((i * w + 4, 3), label, fill=(0, 0, 0))
    return img


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("out", nargs="?")
    ap.add_argument("--samples", type=int, default=128)
    ap.add_argument("--size", type=int, default=256)
    a = ap.parse_args()
    out = a.out or os.path.join(a.build, "fidelity")
    os.makedirs(out, exist_ok=True)
    render = os.path.join(a.build, "tools", "fidelity", "fidelity-render")
    run = lambda *cmd: subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)

    env = os.path.join(out, "studio.hdr")
    run(render, "--environment", env)
    spheres = os.path.join(out, "spheres.glb")
    run(sys.executable, os.path.join(HERE, "spheres.py"), spheres)

    rows = []
    for name, model, view_from in scenes(a.build):
        model = model or spheres
        base = os.path.join(out, name)
        cmd = [render, "--model", model, "--out", base + "_ours.png", "--view", base + ".json", "--size", str(a.size)]
        if view_from:
            cmd += ["--from", view_from]
        run(*cmd)
        t = time.time()
        subprocess.run(["blender", "-b", "--factory-startup", "-noaudio", "-P", os.path.join(HERE, "cycles.py"), "--",
                        model, base + ".json", env, base + "_cycles.npy", str(a.samples)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = time.time() - t
        linear = np.load(base + "_cycles.npy")
        cycles = np.round(to_srgb(pbr_neutral(linear)) * 255).astype(np.uint8)
        Image.fromarray(cycles).save(base + "_cycles.png")
        ours = np.asarray(Image.open(base + "_ours.png").convert("RGB"))
        score = structural_similarity(ours, cycles, channel_axis=2, data_range=255)
        sheet(ours, cycles, name, score).save(base + "_sheet.png")
        rows.append((name, score, seconds))

    print(f"{'scene':<14} {'SSIM ours/Cycles':>17} {'Cycles s':>9}")
    for name, score, seconds in rows:
        print(f"{name:<14} {score:>17.3f} {seconds:>9.1f}")
    print(f"Cycles: {a.samples} samples a pixel, {a.size} x {a.size}, no denoiser; sheets in {out}")


if __name__ == "__main__":
    main()
