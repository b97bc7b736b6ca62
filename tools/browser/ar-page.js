#!/usr/bin/env node
// The web app in AR without a phone: Debian's Chromium (headless, SwiftShader) with the WebXR
// emulator iwer installed over the browser's own WebXR, playing a headset with one view that
// offers hit-test, anchors and plane-detection, in a room captured by a real device
// (@iwer/sem: walls, floor, window frames, the room's mesh as the camera picture).
//
//   node tools/browser/ar-page.js --url URL --room living_room --out DIR [--walk SECONDS] [--profile DIR]
//   node tools/browser/ar-page.js --url URL --room none --out DIR   (no emulator: no AR offered)
//
// In the room: the venetian blind is picked in the 3D room view, "View on your wall" starts
// AR, the blind follows the hit test to the first wall and then to the wall under a window
// frame, the floor is found by the hit test, the controller's select presses the size mode's
// toggle (the blind is fixed and anchored), the blind is sized to the window and closed and
// opened; the viewer walks round the room and the blind must keep its pose in the room within
// 1 cm; a capture is taken; the arm awning goes on another wall, sized to its widest,
// closed and opened; the session ends and the 3D room view comes back. A picture of each step
// (the page as shown: camera picture and drawing) goes to DIR. Prints one JSON line of
// measurements; exits 1 on a failed check.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const puppeteer = require('puppeteer-core');

function args() {
  const out = { room: 'living_room', walk: 30, timeout: 300 };
  const a = process.argv.slice(2);
  for (let i = 0; i < a.length; i += 2) out[a[i].replace(/^--/, '')] = a[i + 1];
  if (!out.url || !out.out) throw new Error('--url and --out are required');
  out.walk = Number(out.walk);
  return out;
}

function findChromium() {
  for (const c of [process.env.SV_CHROMIUM, 'chromium', 'chromium-browser'].filter(Boolean)) {
    try {
      return c.includes('/') ? (fs.accessSync(c, fs.constants.X_OK), c) : execFileSync('sh', ['-c', 'command -v ' + c]).toString().trim();
    } catch (e) { /* next */ }
  }
  throw new Error('no chromium found (install Debian\'s chromium, or set SV_CHROMIUM)');
}

// Runs in the page before its own scripts: the emulated device and its room.
function emulator(room) {
  const dev = new IWER.XRDevice(Object.assign({}, IWER.metaQuest3, {
    supportedFeatures: ['viewer', 'local', 'hit-test', 'anchors', 'plane-detection'],
  }), { stereoEnabled: false });
  // Chromium has WebXR of its own (with no device behind it): iwer must take its place.
  dev.installRuntime({ forceInstall: true });
  window.svDevice = dev;
  document.addEventListener('DOMContentLoaded', () => {
    dev.installSEM(IWER_SEM.SyntheticEnvironmentModule);
    dev.sem.loadEnvironment(JSON.parse(room));
  });
}

class Failed extends Error {}
const check = (ok, what) => { if (!ok) throw new Failed(what); };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const len = (a) => Math.hypot(a[0], a[1], a[2]);
const norm = (a) => { const l = len(a); return [a[0] / l, a[1] / l, a[2] / l]; };

async function main() {
  const o = args();
  fs.mkdirSync(o.out, { recursive: true });
  const modules = path.join(__dirname, 'node_modules');
  const iwer = fs.readFileSync(path.join(modules, 'iwer/build/iwer.min.js'), 'utf8');
  const sem = fs.readFileSync(path.join(modules, '@iwer/sem/build/iwer-sem.min.js'), 'utf8');
  // --room none: no emulator, the browser's own WebXR (which offers no AR here).
  const room = o.room === 'none' ? '' : fs.readFileSync(path.join(modules, '@iwer/sem/captures', o.room + '.json'), 'utf8');
  // --profile keeps the browser's storage (the app's downloads) from one room to the next.
  const profile = o.profile || fs.mkdtempSync(path.join(os.tmpdir(), 'sv-ar-'));
  const flags = ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
    '--disable-quic', '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-extensions', '--disable-dev-shm-usage',
    '--ignore-certificate-errors', '--window-size=960,540', '--user-data-dir=' + profile];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: findChromium(), args: flags, headless: true,
                                           defaultViewport: { width: 960, height: 540, deviceScaleFactor: 1 } });
  const result = { room: o.room, ok: false, steps: [] };
  const console_ = [];
  let page;
  const state = () => page.evaluate(() => ({ s: window.shadeview.state, xr: window.shadeview.xr || null,
                                              ms: window.shadeview.frame_ms, ar: window.shadeview.ar || null }));
  const xr = async () => (await state()).xr;
  const until = async (what, f, seconds = 60) => {
    const end = Date.now() + seconds * 1000;
    for (;;) {
      const s = await state();
      if (s.s === 'failed') throw new Failed('the page stopped while waiting for ' + what + ': ' + (await page.evaluate(() => window.shadeview.detail)));
      const v = f(s);
      if (v) return v;
      if (Date.now() > end) throw new Failed('timed out waiting for ' + what + '; xr: ' + JSON.stringify(s.xr && Object.assign({}, s.xr, { plane_list: undefined })));
      await sleep(100);
    }
  };
  const frames = async (n) => { const f0 = (await xr()).frames; await until(n + ' frames', (s) => s.xr.frames >= f0 + n); };
  let shot = 0;
  const picture = async (name) => {
    const file = path.join(o.out, o.room + '_' + String(++shot).padStart(2, '0') + '_' + name + '.png');
    await page.screenshot({ path: file });
    result.steps.push(path.basename(file));
  };
  // Script lines through the app's runner, as the desktop's scripts run them.
  const run = async (lines) => {
    await page.evaluate((l) => { window.shadeview.state = 'running'; Module._sv_page_run(Module.allocateUTF8(l)); }, lines);
    await until('script: ' + lines.split('\n')[0], (s) => s.s === 'script-done', 120);
  };
  // The viewer at `eye` looking at `target` (room coordinates, WebXR's: -Z ahead). The room's
  // coordinates are the session's local space: the device's pose when it started (upright).
  let origin = [0, 0, 0];
  const look = async (eye, target) => {
    const d = norm(sub(target, eye));
    const yaw = Math.atan2(-d[0], -d[2]), pitch = Math.asin(d[1]);
    await page.evaluate((e, yaw, pitch, o) => {
      const cy = Math.cos(yaw / 2), sy = Math.sin(yaw / 2), cp = Math.cos(pitch / 2), sp = Math.sin(pitch / 2);
      svDevice.position.set(e[0] + o[0], e[1] + o[1], e[2] + o[2]);
      svDevice.quaternion.set(cy * sp, sy * cp, -sy * sp, cy * cp);  // yaw about Y, then pitch about X
    }, eye, yaw, pitch, origin);
  };
  // Where a wall plane's viewer stands: `back` metres out along its normal, at eye height.
  const standBefore = (target, n, back, height) => [target[0] + n[0] * back, height, target[2] + n[2] * back];
  // The controller's ray from the viewer through a node's middle on the screen, and its select.
  const selectNode = async (nodePath) => {
    const hit = await page.evaluate((p) => {
      Module._sv_page_node_point(Module.allocateUTF8(p));
      const at = window.shadeview.point;
      if (!at) return null;
      const c = document.getElementById('canvas');
      const m = svDevice.activeSession && svDevice.fovy;
      // Ray through the pixel, in viewer space (one view, the device's vertical field of view).
      const w = c.width, h = c.height, t = Math.tan(svDevice.fovy / 2);
      const d = [(at[0] / w * 2 - 1) * t * w / h, (at[1] / h * 2 - 1) * t, -1];
      const l = Math.hypot(d[0], d[1], d[2]);
      const dir = [d[0] / l, d[1] / l, d[2] / l];
      // Into the room: the viewer's orientation turns the direction.
      const q = svDevice.quaternion, v = dir;
      const ix = q.w * v[0] + q.y * v[2] - q.z * v[1], iy = q.w * v[1] + q.z * v[0] - q.x * v[2];
      const iz = q.w * v[2] + q.x * v[1] - q.y * v[0], iw = -q.x * v[0] - q.y * v[1] - q.z * v[2];
      const world = [ix * q.w + iw * -q.x + iy * -q.z - iz * -q.y, iy * q.w + iw * -q.y + iz * -q.x - ix * -q.z,
                     iz * q.w + iw * -q.z + ix * -q.y - iy * -q.x];
      const ctl = svDevice.controllers.right;
      ctl.position.set(svDevice.position.x, svDevice.position.y, svDevice.position.z);  // both global
      const yaw = Math.atan2(-world[0], -world[2]), pitch = Math.asin(world[1]);
      const cy = Math.cos(yaw / 2), sy = Math.sin(yaw / 2), cp = Math.cos(pitch / 2), sp = Math.sin(pitch / 2);
      ctl.quaternion.set(cy * sp, sy * cp, -sy * sp, cy * cp);
      return at;
    }, nodePath);
    check(hit, 'no ' + nodePath + ' on the screen');
    await frames(2);
    await page.evaluate(() => svDevice.controllers.right.updateButtonValue('trigger', 1));
    await frames(3);
    await page.evaluate(() => svDevice.controllers.right.updateButtonValue('trigger', 0));
    await frames(4);
  };
  const planesOf = (s, f) => s.xr.plane_list.filter(f);
  const centre = (p) => [(p.lo[0] + p.hi[0]) / 2, (p.lo[1] + p.hi[1]) / 2, (p.lo[2] + p.hi[2]) / 2];
  const product = async () => (await xr()).product;
  // The page's frame time: the median of six of its half-second means (the machine is shared).
  const frameMs = async () => {
    const m = [];
    for (let i = 0; i < 6; i++) { await sleep(500); m.push((await state()).ms); }
    return m.sort((a, b) => a - b)[3];
  };

  try {
    steps: {
    page = await browser.newPage();
    page.on('console', (m) => console_.push(m.args().map((a) => a.remoteObject().description || a.remoteObject().value).join(' ') || m.text()));
    page.on('pageerror', (e) => console_.push('page error: ' + e.message));
    if (o.room !== 'none') {
      await page.evaluateOnNewDocument(iwer + '\n' + sem);
      await page.evaluateOnNewDocument(emulator, room);
    }
    const url = new URL(o.url);
    url.searchParams.set('script', 'none');
    await page.goto(url.toString(), { waitUntil: 'load', timeout: 120000 });
    await until('the workspace', (s) => s.s === 'workspace' && s.ar, o.timeout);
    const offer = (await state()).ar;
    if (o.room === 'none') {
      // Chromium's own WebXR with no device: no AR, the 3D room view, and one line saying why.
      const line = await page.$eval('#ar-note', (n) => n.textContent);
      result.note = line;
      check(!offer.offered && /^3D room view: .+\.$/.test(line) && !line.includes('\n'), 'the line without AR: "' + line + '"');
      check(await page.$eval('#ar-button', (b) => b.hidden), '"View on your wall" offered without AR');
      await picture('no_ar');
      result.ok = true;
      break steps;
    }
    check(offer.offered, 'AR is not offered: ' + offer.why);
    check(await page.$eval('#ar-button', (b) => !b.hidden && b.textContent === 'View on your wall'), 'no "View on your wall" button');

    // The venetian blind, picked in the 3D room view.
    await run('tap Canvas/MainMenu/CatalogueButton\nwait 0.5\ntap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[1]\n' +
              'wait 0.5\ntap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[0]\nwait 2');
    const room3d = await frameMs();
    await picture('3d_room_view');

    // "View on your wall", where the emulated device stands (upright, in the room).
    origin = await page.evaluate(() => [svDevice.position.x, svDevice.position.y, svDevice.position.z]);
    await page.evaluate(() => svDevice.quaternion.set(0, 0, 0, 1));
    const t0 = Date.now();
    await page.click('#ar-button');
    await until('the AR session', (s) => s.xr && s.xr.active, 30);
    const started = await xr();
    result.features = started.features;
    check(['hit-test', 'anchors', 'plane-detection'].every((f) => started.features.includes(f)), 'features: ' + started.features);
    const placed = await until('the first placed product', (s) => s.xr.placed_frame >= 0 && s.xr.placed_frame, 60);
    result.frames_to_first_placed = placed;
    result.ms_to_first_placed = Date.now() - t0;
    await picture('first_placed');

    // Planes with their alignment; the window frame on its wall.
    let s = await state();
    result.planes = s.xr.plane_list.length;
    const floors = planesOf(s, (p) => p.alignment === 'HorizontalUp' && /floor/.test(p.label));
    const walls = planesOf(s, (p) => p.alignment === 'Vertical' && /wall/.test(p.label) && !/art/.test(p.label));
    const windows = planesOf(s, (p) => /window/.test(p.label));
    check(floors.length === 1 && walls.length >= 3 && windows.length >= 1,
          'planes: ' + s.xr.plane_list.map((p) => p.label + ' ' + p.alignment).join(', '));
    check(walls.some((w) => w.regions > 0), 'no wall has its window frame as a region');
    const floorY = floors[0].lo[1];

    // The floor by hit test: looking down at a free spot of it (no table over it).
    const f = floors[0], tops = planesOf(s, (p) => p.alignment === 'HorizontalUp' && p !== f && !/floor/.test(p.label));
    const free = [];
    for (let x = f.lo[0] + 0.3; x <= f.hi[0] - 0.3; x += 0.2)
      for (let z = f.lo[2] + 0.3; z <= f.hi[2] - 0.3; z += 0.2)
        if (!tops.some((t) => x > t.lo[0] - 0.3 && x < t.hi[0] + 0.3 && z > t.lo[2] - 0.3 && z < t.hi[2] + 0.3)) free.push([x, floorY, z]);
    check(free.length, 'no free spot on the floor');
    // The room's mesh (chairs, boxes) is hit too: the nearest free spots in turn.
    free.sort((a, b) => len(sub(a, centre(f))) - len(sub(b, centre(f))));
    const hits = [];
    for (const spot of free.slice(0, 12)) {
      await look([spot[0], floorY + 1.5, spot[2] + 0.3], spot);
      await frames(3);
      s = await state();
      hits.push(s.xr.hit);
      if (s.xr.hit && s.xr.hit.alignment === 'HorizontalUp' && /floor/.test(s.xr.hit.label) && Math.abs(s.xr.hit.p[1] - floorY) < 0.05) break;
    }
    check(/floor/.test(s.xr.hit && s.xr.hit.label), 'no floor hit: ' + JSON.stringify(hits));
    await picture('floor_found');

    // The window wall: under the largest window frame, 10 cm below it.
    const win = windows.sort((a, b) => len(sub(b.hi, b.lo)) - len(sub(a.hi, a.lo)))[0];
    const under = [centre(win)[0], win.lo[1] - 0.1, centre(win)[2]];
    await look(standBefore(under, win.n, 1.6, floorY + 1.5), under);
    await frames(4);
    s = await state();
    check(s.xr.hit && s.xr.hit.alignment === 'Vertical', 'the wall hit under the window: ' + JSON.stringify(s.xr.hit));
    const p = s.xr.product.p;
    check(Math.abs(p[1] - under[1]) < 0.05 && len(sub([p[0], 0, p[2]], [under[0], 0, under[2]])) < 0.2,
          'the blind is not under the window: ' + JSON.stringify(p) + ' for ' + JSON.stringify(under));
    await picture('blind_under_window');

    // The size mode's toggle, by the controller's select: the blind is fixed and anchored.
    await selectNode('Canvas/ARMenu/ModePanel/SizeToggle');
    await until('the blind fixed by the select', (st) => st.xr.positioned && st.xr.anchored, 20);
    await run('tap Canvas/ARMenu/SizePanel/FitWindow/FitButton\nwait 1.5');
    await picture('blind_fitted');
    await run('tap Canvas/ARMenu/AnimPanel/CloseButton\nwait 2');
    await picture('blind_closed');
    await run('tap Canvas/ARMenu/AnimPanel/OpenButton\nwait 2');
    await picture('blind_open');

    // The walk: round the room's middle, looking at the blind, for `walk` seconds.
    const held = (await product());
    let drift = 0;
    const walkEnd = Date.now() + o.walk * 1000;
    let k = 0;
    while (Date.now() < walkEnd) {
      const a = (k++ / 40) * 2 * Math.PI;
      const eye = [Math.cos(a) * 0.6, floorY + 1.4 + 0.2 * Math.sin(3 * a), Math.sin(a) * 0.6];
      await look(eye, held.p);
      await sleep(100);
      const now = await product();
      drift = Math.max(drift, len(sub(now.p, held.p)));
      const dq = Math.abs(now.q[0] * held.q[0] + now.q[1] * held.q[1] + now.q[2] * held.q[2] + now.q[3] * held.q[3]);
      drift = Math.max(drift, 0);
      result.turn_deg = Math.max(result.turn_deg || 0, 2 * Math.acos(Math.min(1, dq)) * 180 / Math.PI);
    }
    result.walk_s = o.walk;
    result.walk_steps = k;
    result.drift_m = drift;
    check(drift <= 0.01, 'the blind moved ' + (drift * 100).toFixed(2) + ' cm during the walk');
    check(result.turn_deg <= 0.5, 'the blind turned ' + result.turn_deg.toFixed(2) + ' degrees during the walk');
    await picture('after_walk');

    // The capture: the app's own button, as the salesperson presses it.
    await run('tap Canvas/ARMenu/ModePanel/FinishButton\nwait 0.5\ntap Canvas/ARMenu/SharePanel/ShareButton\nwait 2');
    await picture('after_capture');
    const note = await page.$eval('#ar-note', (n) => n.textContent);
    result.capture_note = note;
    check(/does not let the page read the camera/.test(note), 'the capture did not say what it saved: "' + note + '"');
    const saved = await page.evaluate(() => {
      const dir = '/data/shadeview';
      const find = (d) => Module.FS.readdir(d).filter((n) => n !== '.' && n !== '..').flatMap((n) => {
        const p = d + '/' + n;
        return Module.FS.isDir(Module.FS.stat(p).mode) ? find(p) : [p];
      });
      const pngs = find(dir).filter((p) => /\.png$/.test(p) && !/cache/.test(p));
      if (!pngs.length) return null;
      const data = Module.FS.readFile(pngs[pngs.length - 1]);
      let text = '';
      for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      return { name: pngs[pngs.length - 1], b64: btoa(text) };
    });
    check(saved, 'the capture saved no picture');
    const file = path.join(o.out, o.room + '_' + String(++shot).padStart(2, '0') + '_capture_saved.png');
    fs.writeFileSync(file, Buffer.from(saved.b64, 'base64'));
    result.steps.push(path.basename(file));
    result.capture = saved.name;

    await run('tap Canvas/ARMenu/SharePanel/EditButton\nwait 0.5');


    // The arm awning on another wall: the one behind the viewer at the start.
    await run('tap Canvas/ARMenu/TopBar/BackButton\nwait 0.5\ntap Canvas/CategoriesMenu/Header/BackButton\nwait 0.5\n' +
              'tap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[2]\nwait 0.5\n' +
              'tap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[0]\nwait 1');
    const wall = walls.filter((w) => Math.abs(w.n[0] * win.n[0] + w.n[2] * win.n[2]) < 0.5 || w.regions === 0)
      .sort((a, b) => len(sub(b.hi, b.lo)) - len(sub(a.hi, a.lo)))[0];
    const on = [centre(wall)[0], floorY + 2.1, centre(wall)[2]];
    await look(standBefore(on, wall.n, 1.5, floorY + 1.6), on);
    await until('the awning on the wall', (st) => st.xr.product && /wning/i.test(st.xr.product.name) && st.xr.hit &&
                st.xr.hit.alignment === 'Vertical', 30);
    await frames(4);
    await picture('awning_on_wall');
    await run('tap Canvas/ARMenu/ModePanel/SizeToggle\nwait 0.3\nslide Canvas/ARMenu/SizePanel/WidthSlider/Slider 1\n' +
              'slide Canvas/ARMenu/SizePanel/HeightSlider/Slider 1\nwait 1');
    check((await xr()).anchored, 'the awning is not anchored');
    // As far back as the room lets the viewer stand.
    const depth = Math.min(...walls.filter((w) => w.n[0] * wall.n[0] + w.n[2] * wall.n[2] < -0.9)
      .map((w) => Math.abs((centre(w)[0] - on[0]) * wall.n[0] + (centre(w)[2] - on[2]) * wall.n[2])), 3);
    await look(standBefore(on, wall.n, depth - 0.3, floorY + 1.5), [on[0], on[1] - 0.4, on[2]]);
    await frames(4);
    await picture('awning_widest');
    result.ar_frame_ms = await frameMs();
    await run('tap Canvas/ARMenu/AnimPanel/CloseButton\nwait 3');
    await picture('awning_closed');
    await run('tap Canvas/ARMenu/AnimPanel/OpenButton\nwait 3');
    await picture('awning_open');

    // The session's end: the 3D room view again, with the same product.
    await page.evaluate(() => Module.svEndAr());
    await until('the 3D room view', (st) => st.xr && !st.xr.active, 30);
    check(await page.$eval('#ar-button', (b) => !b.hidden), 'no "View on your wall" after the session');
    result.room_frame_ms_after = await frameMs();
    result.room_frame_ms = room3d;
    result.ar_to_room_ratio = result.ar_frame_ms / result.room_frame_ms_after;
    await picture('3d_room_view_again');
    result.ok = true;
    }
  } catch (e) {
    result.error = e instanceof Failed ? e.message : String(e.stack || e);
    result.console = console_.filter((l, i, all) => all.indexOf(l) === i).slice(-25);
    if (page) result.ar_note = await page.$eval('#ar-note', (n) => n.textContent).catch(() => '');
    if (page) await picture('failed').catch(() => {});
  } finally {
    // Let the storage write back before the browser closes (the next room starts warm).
    if (page) await page.evaluate(() => new Promise((r) => { if (Module.svStore) Module.svStore(); setTimeout(r, 1000); })).catch(() => {});
    await browser.close();
    if (!o.profile) fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(JSON.stringify(result));
  process.exit(result.ok ? 0 : 1);
}

main().catch((e) => { console.error(e.stack || String(e)); process.exit(2); });
