#!/usr/bin/env node
// Opens the web app in Debian's Chromium (headless, WebGL 2 through SwiftShader), waits for
// its script to finish and saves what it captured; prints one JSON line of measurements.
//
//   node tools/browser/run-page.js --url URL [--snapshot NAME --out FILE] [--profile DIR]
//                                  [--timeout SECONDS] [--chromium PATH] [--lose-context SECONDS]
//                                  [--reload-after SECONDS] [--threads 0]
//                                  [--width CSS_PX --height CSS_PX --dpr RATIO]
//
// The page is opened with ?snapshot=NAME so the app ends its script with `snapshot NAME`;
// the picture is read out of the app's data folder. --profile keeps the browser's storage
// between runs (a warm start); without it every run starts from a fresh profile.
// --lose-context loses the WebGL context that long after the workspace opened (and restores it
// half a second later). --reload-after reloads the page that long into a slowed first load.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const puppeteer = require('puppeteer-core');

function args() {
  const out = { timeout: 600 };
  const a = process.argv.slice(2);
  for (let i = 0; i < a.length; i += 2) out[a[i].replace(/^--/, '')] = a[i + 1];
  if (!out.url) throw new Error('--url is required');
  return out;
}

function findChromium(given) {
  const candidates = [given, process.env.SV_CHROMIUM, 'chromium', 'chromium-browser'].filter(Boolean);
  for (const c of candidates) {
    try {
      return c.includes('/') ? (fs.accessSync(c, fs.constants.X_OK), c) : execFileSync('sh', ['-c', 'command -v ' + c]).toString().trim();
    } catch (e) { /* next */ }
  }
  throw new Error('no chromium found (install Debian\'s chromium, or set SV_CHROMIUM)');
}

async function main() {
  const o = args();
  const profile = o.profile || fs.mkdtempSync(path.join(os.tmpdir(), 'sv-chromium-'));
  const flags = [
    '--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
    '--disable-quic', '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-extensions', '--disable-dev-shm-usage',
    // The data service's certificate comes from its own local CA.
    '--ignore-certificate-errors', '--window-size=1280,720',
    '--user-data-dir=' + profile,
  ];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: findChromium(o.chromium), args: flags, headless: true,
                                           defaultViewport: { width: Number(o.width || 1280), height: Number(o.height || 720), deviceScaleFactor: Number(o.dpr || 1) } });
  const result = { ok: false };
  try {
    const page = await browser.newPage();
    const cdp = await page.target().createCDPSession();
    await cdp.send('Network.enable');
    // What went over the network (the browser's own cache answers without it): per request
    // its address and the bytes received for it, headers included.
    const requests = {};
    cdp.on('Network.requestWillBeSent', (e) => { requests[e.requestId] = { url: e.request.url, bytes: 0 }; });
    cdp.on('Network.requestServedFromCache', (e) => { if (requests[e.requestId]) requests[e.requestId].cached = true; });
    cdp.on('Network.loadingFinished', (e) => { if (requests[e.requestId]) requests[e.requestId].bytes = e.encodedDataLength; });
    const console_ = [];
    page.on('console', (m) => console_.push(m.text()));
    page.on('pageerror', (e) => console_.push('page error: ' + e.message));
    const url = new URL(o.url);
    if (o.snapshot) url.searchParams.set('snapshot', o.snapshot);
    if (o.script) url.searchParams.set('script', o.script);
    if (o.speed) url.searchParams.set('speed', o.speed);
    if (o.threads) url.searchParams.set('threads', o.threads);
    const t0 = Date.now();
    if (o['reload-after']) {
      // A tab closed in the middle of the downloads: the first load runs on a slow line
      // (300 KB/s) and is reloaded that long after it began; the reload runs at full speed.
      await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 20, downloadThroughput: 300 * 1024, uploadThroughput: 300 * 1024 });
      await page.goto(url.toString(), { waitUntil: 'load', timeout: 120000 });
      await new Promise((r) => setTimeout(r, Number(o['reload-after']) * 1000));
      result.reloaded_in = await page.evaluate(() => window.shadeview.state);
      result.bundles_before_reload = Object.values(requests).filter((r) => /\/v7\/data\/.*\/Android\/(?!Android$)/.test(new URL(r.url).pathname) && r.bytes > 0).length;
      await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
      for (const k of Object.keys(requests)) delete requests[k];
      await page.reload({ waitUntil: 'load', timeout: 120000 });
    } else {
      await page.goto(url.toString(), { waitUntil: 'load', timeout: 120000 });
    }
    const done = o.script === 'none' ? ['workspace', 'failed'] : ['script-done', 'failed'];
    if (o['lose-context']) {
      // In the middle of the script: the context is lost for half a second, then restored.
      await page.waitForFunction(() => window.shadeview && window.shadeview.state === 'workspace', { timeout: o.timeout * 1000 });
      await new Promise((r) => setTimeout(r, Number(o['lose-context']) * 1000));
      await page.evaluate(() => new Promise((r) => {
        const ext = document.getElementById('canvas').getContext('webgl2').getExtension('WEBGL_lose_context');
        ext.loseContext();
        setTimeout(() => { ext.restoreContext(); r(); }, 500);
      }));
      result.context_lost_in = await page.evaluate(() => window.shadeview.state);
    }
    await page.waitForFunction((d) => window.shadeview && d.includes(window.shadeview.state), { timeout: o.timeout * 1000, polling: 200 }, done);
    const s = await page.evaluate(() => ({
      state: window.shadeview.state, detail: window.shadeview.detail, times: window.shadeview.times,
      heap: Module.HEAP8 ? Module.HEAP8.length : 0,
      canvas: [Module.canvas.width, Module.canvas.height],
      memory: performance.memory ? performance.memory.usedJSHeapSize : 0,
      isolated: window.crossOriginIsolated, threads: window.shadeview.threads,
    }));
    const list = Object.values(requests).filter((r) => !r.cached && r.url.startsWith(url.origin));
    const sum = (f) => list.filter(f).reduce((n, r) => n + r.bytes, 0);
    const isData = (r) => new URL(r.url).pathname.startsWith('/v7/');
    Object.assign(result, s, {
      wall_ms: Date.now() - t0, app_bytes: sum((r) => !isData(r)), data_bytes: sum(isData),
      data_requests: list.filter(isData).map((r) => new URL(r.url).pathname + ' ' + r.bytes),
    });
    if (s.state !== 'failed' && o.snapshot && o.out) {
      const b64 = await page.evaluate((name) => {
        const data = Module.FS.readFile('/data/shadeview/' + name);
        let text = '';
        for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
        return btoa(text);
      }, o.snapshot);
      fs.writeFileSync(o.out, Buffer.from(b64, 'base64'));
    }
    // Let the storage write back before the browser closes (a warm start reads it).
    await page.evaluate(() => new Promise((r) => { if (Module.svStore) Module.svStore(); setTimeout(r, 1500); }));
    result.ok = s.state !== 'failed';
    if (!result.ok) result.console = console_.slice(-30);
  } finally {
    await browser.close();
    if (!o.profile) fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(JSON.stringify(result));
  process.exit(result.ok ? 0 : 1);
}

main().catch((e) => { console.error(e.stack || String(e)); process.exit(2); });
