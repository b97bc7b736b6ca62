#!/usr/bin/env node
// Compares two pictures of the same step (the desktop's and the browser's) pixel by pixel.
//
//   node tools/browser/compare.js A.png B.png [--mean MAX] [--share MAX] [--over LEVEL]
//
// Passes when the mean difference per channel is at most --mean (0..255, default 2) and
// the share of pixels where some channel differs by more than --over (default 24) is at
// most --share (default 0.01). Prints one JSON line with the figures.
'use strict';
const fs = require('fs');
const zlib = require('zlib');

// 8-bit RGB or RGBA, not interlaced: what engine/gfx's PNG writer and Chromium write.
function readPng(file) {
  const b = fs.readFileSync(file);
  if (b.readUInt32BE(0) !== 0x89504e47) throw new Error(file + ': not a PNG');
  let off = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (off < b.length) {
    const len = b.readUInt32BE(off), tag = b.toString('latin1', off + 4, off + 8), body = b.subarray(off + 8, off + 8 + len);
    if (tag === 'IHDR') {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4); type = body[9];
      if (body[8] !== 8 || (type !== 2 && type !== 6) || body[12] !== 0) throw new Error(file + ': only 8-bit RGB(A), not interlaced');
    } else if (tag === 'IDAT') idat.push(body);
    else if (tag === 'IEND') break;
    off += 12 + len;
  }
  const bpp = type === 6 ? 4 : 3, stride = width * bpp;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const out = Buffer.alloc(width * height * 4);
  let prev = Buffer.alloc(stride), line = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const f = raw[y * (stride + 1)], src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= bpp ? line[x - bpp] : 0, up = prev[x], c = x >= bpp ? prev[x - bpp] : 0;
      let p = 0;
      if (f === 1) p = a; else if (f === 2) p = up; else if (f === 3) p = (a + up) >> 1;
      else if (f === 4) { const q = a + up - c, pa = Math.abs(q - a), pb = Math.abs(q - up), pc = Math.abs(q - c); p = pa <= pb && pa <= pc ? a : pb <= pc ? up : c; }
      line[x] = (src[x] + p) & 255;
    }
    for (let x = 0; x < width; ++x) {
      const o = (y * width + x) * 4;
      out[o] = line[x * bpp]; out[o + 1] = line[x * bpp + 1]; out[o + 2] = line[x * bpp + 2]; out[o + 3] = bpp === 4 ? line[x * bpp + 3] : 255;
    }
    [prev, line] = [line, prev];
  }
  return { width, height, data: out };
}

function compare(a, b, over) {
  if (a.width !== b.width || a.height !== b.height) return { sizes: [a.width, a.height, b.width, b.height] };
  let sum = 0, max = 0, differing = 0;
  const n = a.width * a.height;
  for (let i = 0; i < n; ++i) {
    let worst = 0;
    for (let c = 0; c < 3; ++c) {
      const d = Math.abs(a.data[i * 4 + c] - b.data[i * 4 + c]);
      sum += d;
      if (d > worst) worst = d;
    }
    if (worst > max) max = worst;
    if (worst > over) ++differing;
  }
  return { mean: sum / (n * 3), share: differing / n, max };
}

if (require.main === module) {
  const a = process.argv.slice(2);
  const opt = { mean: 2, share: 0.01, over: 24 };
  const files = [];
  for (let i = 0; i < a.length; ++i) if (a[i].startsWith('--')) opt[a[i].slice(2)] = Number(a[++i]); else files.push(a[i]);
  const r = compare(readPng(files[0]), readPng(files[1]), opt.over);
  r.ok = r.mean !== undefined && r.mean <= opt.mean && r.share <= opt.share;
  r.limits = opt;
  console.log(JSON.stringify(r));
  process.exit(r.ok ? 0 : 1);
}
module.exports = { readPng, compare };
