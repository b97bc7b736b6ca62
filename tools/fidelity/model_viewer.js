#!/usr/bin/env node
// The web's standard model viewer's half of the fidelity comparison: draws each scene with
// @google/model-viewer in Debian's Chromium (headless, WebGL 2 through SwiftShader) at the
// camera of fidelity-render's view file, lit by an environment that holds the studio and the
// key light (model-viewer has no light of its own: the light is a small disc in the picture),
// and saves the element's picture.
//
//   node model_viewer.js SCENES.json      [{"model": F.glb, "view": F.json, "environment": F.hdr,
//                                           "out": F.png}, ...]
//
// A loopback server hands the page the viewer's script and the scene's files; nothing else is
// reachable through it. SV_VIEWER_LOG=1 passes the page's console on.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const puppeteer = require('puppeteer-core');

const VIEWER = path.join(__dirname, 'node_modules', '@google', 'model-viewer', 'dist', 'model-viewer.min.js');

function chromium() {
  for (const c of [process.env.SV_CHROMIUM, 'chromium', 'chromium-browser'].filter(Boolean)) {
    try {
      return c.includes('/') ? c : execFileSync('sh', ['-c', 'command -v ' + c]).toString().trim();
    } catch (e) { /* next */ }
  }
  throw new Error('no chromium found (install Debian\'s chromium, or set SV_CHROMIUM)');
}

// Serves /viewer.js and /file/<n>/<name> (the n-th file handed in: the viewer tells an .hdr from
// a .jpg by its name), nothing else.
function serve(files) {
  const server = http.createServer((req, res) => {
    let file = null, type = 'application/octet-stream';
    if (req.url === '/viewer.js') [file, type] = [VIEWER, 'text/javascript'];
    const m = /^\/file\/(\d+)\/[^/]*$/.exec(req.url);
    if (m && Number(m[1]) < files.length) file = files[Number(m[1])];
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Engine space mirrors glTF's X; model-viewer works in glTF's own.
const gltf = (v) => [-v[0], v[1], v[2]];

function page(view, model, environment) {
  const eye = gltf(view.eye), target = gltf(view.target);
  const d = eye.map((e, i) => e - target[i]);
  const r = Math.hypot(...d);
  const theta = Math.atan2(d[0], d[2]) * 180 / Math.PI;
  const phi = Math.acos(d[1] / r) * 180 / Math.PI;
  const bg = view.background_srgb.map((c) => Math.round(c * 255)).join(',');
  const size = view.size;
  return `<!doctype html><html><head><style>
  html, body { margin: 0; background: rgb(${bg}); }
  model-viewer { width: ${size}px; height: ${size}px; background-color: rgb(${bg}); --poster-color: transparent; }
</style><script type="module" src="/viewer.js"></script></head><body>
<model-viewer id="mv" src="${model}" environment-image="${environment}" exposure="${view.exposure}"
  tone-mapping="neutral" shadow-intensity="0" interaction-prompt="none" loading="eager" reveal="auto"
  camera-target="${target.map((t) => t + 'm').join(' ')}" camera-orbit="${theta}deg ${phi}deg ${r}m"
  min-camera-orbit="-Infinity 0deg ${r / 2}m" max-camera-orbit="Infinity 180deg ${r * 2}m"
  field-of-view="${view.fov_y_degrees}deg" min-field-of-view="1deg" max-field-of-view="179deg"
  interpolation-decay="0"><div slot="progress-bar"></div></model-viewer>
</body></html>`;
}

async function main() {
  const scenes = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
  const files = [];
  const url = (f) => { files.push(f); return '/file/' + (files.length - 1) + '/' + encodeURIComponent(path.basename(f)); };
  const pages = scenes.map((s) => ({ ...s, view: JSON.parse(fs.readFileSync(s.view, 'utf8')) }))
    .map((s) => ({ ...s, html: page(s.view, url(s.model), url(s.environment)) }));
  const server = await serve(files);
  const base = `http://127.0.0.1:${server.address().port}`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'sv-fidelity-'));
  const flags = ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
    '--no-first-run', '--no-default-browser-check', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-extensions', '--disable-dev-shm-usage', '--user-data-dir=' + profile];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium(), args: flags, headless: true });
  try {
    for (const s of pages) {
      const tab = await browser.newPage();
      tab.on('console', (m) => process.env.SV_VIEWER_LOG && console.error('page: ' + m.text()));
      tab.on('pageerror', (e) => console.error('page error: ' + e.message));
      await tab.setViewport({ width: s.view.size, height: s.view.size, deviceScaleFactor: 1 });
      // The page comes from the loopback server so the viewer may fetch the scene's files.
      await tab.setRequestInterception(true);
      tab.on('request', (req) => (req.url() === base + '/scene.html'
        ? req.respond({ status: 200, contentType: 'text/html', body: s.html }) : req.continue()));
      await tab.goto(base + '/scene.html');
      await tab.waitForFunction(() => customElements.get('model-viewer'), { timeout: 60000 });
      // Full resolution always: the viewer otherwise lowers it when frames come slowly.
      await tab.evaluate(() => { customElements.get('model-viewer').minimumRenderScale = 1; });
      await tab.waitForFunction(() => {
        const mv = document.getElementById('mv');
        return mv && mv.loaded && mv.modelIsVisible;
      }, { timeout: 120000 });
      // The environment is prefiltered after the model loads; let a few frames settle.
      await tab.evaluate(() => new Promise((done) => {
        let n = 0;
        const step = () => (++n >= 30 ? done() : requestAnimationFrame(step));
        requestAnimationFrame(step);
      }));
      const element = await tab.$('#mv');
      await element.screenshot({ path: s.out });
      await tab.close();
    }
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error('model_viewer.js: ' + (e && e.stack || e));
  process.exit(1);
});
