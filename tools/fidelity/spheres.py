#!/usr/bin/env python3
"""Writes the 5 x 5 sphere grid as a glb: metallic from 0 (left) to 1 (right), roughness
from 0 (top) to 1 (bottom), one base colour, each sphere its own node and material.

  spheres.py OUT.glb
"""
import json
import math
import struct
import sys

N = 5
BASE_COLOUR = [0.9, 0.55, 0.35, 1.0]  # warm, so metal tints its reflections and plastic does not
SPACING = 2.4  # sphere radius 1


def uv_sphere(rings=32, segments=64):
    pos, nrm, idx = [], [], []
    for r in range(rings + 1):
        theta = math.pi * r / rings
        for s in range(segments + 1):
            phi = 2 * math.pi * s / segments
            n = (math.sin(theta) * math.cos(phi), math.cos(theta), math.sin(theta) * math.sin(phi))
            pos.extend(n)
            nrm.extend(n)
    for r in range(rings):
        for s in range(segments):
            a = r * (segments + 1) + s
            b = a + segments + 1
            # counter-clockwise seen from outside
            idx.extend((a, a + 1, b, a + 1, b + 1, b))
    return pos, nrm, idx


def build():
    pos, nrm, idx = uv_sphere()
    count = len(pos) // 3
    blob = struct.pack(f"<{len(pos)}f", *pos) + struct.pack(f"<{len(nrm)}f", *nrm)
    index_offset = len(blob)
    blob += struct.pack(f"<{len(idx)}H", *idx)
    while len(blob) % 4:
        blob += b"\0"
    gltf = {
        "asset": {"version": "2.0", "generator": "shadeview tools/fidelity/spheres.py"},
        "scene": 0,
        "scenes": [{"name": "spheres", "nodes": [0]}],
        "nodes": [{"name": "SphereGrid", "children": list(range(1, N * N + 1))}],
        "buffers": [{"byteLength": len(blob)}],
        "bufferViews": [
            {"buffer": 0, "byteOffset": 0, "byteLength": index_offset, "byteStride": 12, "target": 34962},
            {"buffer": 0, "byteOffset": index_offset, "byteLength": len(idx) * 2, "target": 34963},
        ],
        "accessors": [
            {"bufferView": 0, "byteOffset": 0, "componentType": 5126, "count": count, "type": "VEC3",
             "min": [-1, -1, -1], "max": [1, 1, 1]},
            {"bufferView": 0, "byteOffset": count * 12, "componentType": 5126, "count": count, "type": "VEC3"},
            {"bufferView": 1, "componentType": 5123, "count": len(idx), "type": "SCALAR"},
        ],
        "meshes": [],
        "materials": [],
    }
    for row in range(N):  # top to bottom: smooth to rough
        for col in range(N):  # left to right: dielectric to metal
            k = row * N + col
            metallic, roughness = col / (N - 1), row / (N - 1)
            gltf["materials"].append({
                "name": f"m{metallic:.2f}_r{roughness:.2f}",
                "pbrMetallicRoughness": {"baseColorFactor": BASE_COLOUR, "metallicFactor": metallic,
                                         "roughnessFactor": roughness},
            })
            gltf["meshes"].append({"name": f"sphere_{row}_{col}",
                                   "primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2,
                                                   "material": k}]})
            # seen from the front (+Z), glTF's +X is on the right
            x = (col - N // 2) * SPACING
            y = (N // 2 - row) * SPACING
            gltf["nodes"].append({"name": f"sphere_{row}_{col}", "mesh": k, "translation": [x, y, 0]})
    return gltf, blob


def glb(gltf, blob):
    text = json.dumps(gltf, separators=(",", ":")).encode()
    while len(text) % 4:
        text += b" "
    chunks = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(blob), 0x004E4942) + blob
    return struct.pack("<III", 0x46546C67, 2, 12 + len(chunks)) + chunks


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as f:
        f.write(glb(*build()))
