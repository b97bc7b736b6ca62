#!/usr/bin/env node
// Drives the web app in headless Chromium beyond its packaged script: feeds it more script
// lines, goes back through the page's history, watches its share sheet, its location and its
// service worker, times its frames and samples its memory. Prints one JSON line.
//
//   node tools/browser/drive-page.js --url URL [--profile DIR] [--timeout SECONDS]
//       [--script NAME] [--speed N]     the packaged script the page runs first (default: none)
//       [--steps FILE]                  then these script lines, run by the app's script runner
//       [--back-by-history]             ... where a line `key back` is the page's back instead
//                                       (puppeteer's page.goBack(), the phone's back gesture)
//       [--share spy|absent]            navigator.share and canShare replaced by a spy that keeps
//                                       what was shared ("shared"), or taken away: then what the
//                                       page downloads is kept ("downloads")
//       [--geolocation LAT,LON]         the location the browser gives (else it is not allowed)
//       [--time-frames N]               after the steps: N frames, each drawn and read back
//                                       ("frame_ms", milliseconds a frame)
//       [--sample-memory]               peaks of the wasm heap and the JS heap, sampled every
//                                       100 ms from the start ("peak")
//       [--worker]                      waits for the service worker to control the page; lists
//                                       the caches ("caches")
//       [--expect-cache NAME]           ... and for the worker's caches to be NAME alone
//       [--offline-reload]              then reloads offline: the app's files come from the
//                                       worker ("offline": state reached, files from the worker)
//
// Exit status 0 when every step ran and the app did not fail.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launch } = require('./chromium');

function args() {
  const flags = new Set(['back-by-history', 'sample-memory', 'worker', 'offline-reload']);
  const out = { timeout: 300, script: 'none' };
  const a = process.argv.slice(2);
  for (let i = 0; i < a.length; ++i) {
    const k = a[i].replace(/^--/, '');
    out[k] = flags.has(k) ? true : a[++i];
  }
  if (!out.url) throw new Error('--url is required');
  return out;
}

// The script's lines in runs: a `key back` between them when the page's back takes its place.
function chunks(text, backByHistory) {
  const out = [[]];
  for (const line of text.split('\n')) {
    if (backByHistory && /^\s*key\s+back\s*$/.test(line)) out.push('back', []);
    else out[out.length - 1].push(line);
  }
  return out.map((c) => (c === 'back' ? c : c.join('\n'))).filter((c) => c === 'back' || c.trim());
}

const waitState = (page, states, timeout) =>
  page.waitForFunction((s) => window.shadeview && s.includes(window.shadeview.state), { timeout, polling: 100 }, states);

async function spyOnShare(page, mode) {
  await page.evaluateOnNewDocument((m) => {
    const b64 = (buf) => {
      const bytes = new Uint8Array(buf);
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(s);
    };
    const keep = async (f) => ({ name: f.name, type: f.type, base64: b64(await f.arrayBuffer()) });
    window.__shared = [];
    window.__downloads = [];
    if (m === 'spy') {
      Object.defineProperty(Navigator.prototype, 'canShare', { configurable: true, value: (d) => !!d && Array.isArray(d.files) && d.files.every((f) => f instanceof File) });
      Object.defineProperty(Navigator.prototype, 'share', { configurable: true, value: (d) => {
        const kept = Promise.all((d.files || []).map(keep)).then((files) => ({ title: d.title, text: d.text, files }));
        window.__shared.push(kept);
        return kept.then(() => undefined);
      } });
    } else {
      delete Navigator.prototype.share;
      delete Navigator.prototype.canShare;
      // A download is an anchor with a download name clicked on a blob: kept as the browser
      // would save it.
      const click = HTMLAnchorElement.prototype.click;
      HTMLAnchorElement.prototype.click = function () {
        if (this.download && this.href.startsWith('blob:')) {
          const name = this.download;
          window.__downloads.push(fetch(this.href).then((r) => r.blob()).then((blob) => keep(new File([blob], name, { type: blob.type }))));
          return undefined;
        }
        return click.call(this);
      };
    }
  }, mode);
}

async function main() {
  const o = args();
  const timeout = Number(o.timeout) * 1000;
  const { browser, close } = await launch({ profile: o.profile, protocolTimeout: timeout + 60000 });
  const result = { ok: false };
  const log = [];
  try {
    const page = await browser.newPage();
    page.on('console', (m) => log.push(m.text()));
    page.on('pageerror', (e) => log.push('page error: ' + e.message));
    const url = new URL(o.url);
    url.searchParams.set('script', o.script);
    if (o.speed) url.searchParams.set('speed', o.speed);

    if (o.share) await spyOnShare(page, o.share);
    // Without it the page has no permission for the location (headless Chromium refuses).
    if (o.geolocation) {
      const [latitude, longitude] = o.geolocation.split(',').map(Number);
      await browser.defaultBrowserContext().overridePermissions(url.origin, ['geolocation']);
      await page.setGeolocation({ latitude, longitude, accuracy: 10 });
    }
    if (o['sample-memory']) {
      await page.evaluateOnNewDocument(() => {
        const peak = window.__peak = { wasm: 0, js_used: 0, js_total: 0 };
        setInterval(() => {
          const m = window.Module;
          if (m && m.HEAP8) peak.wasm = Math.max(peak.wasm, m.HEAP8.buffer.byteLength);
          if (performance.memory) {
            peak.js_used = Math.max(peak.js_used, performance.memory.usedJSHeapSize);
            peak.js_total = Math.max(peak.js_total, performance.memory.totalJSHeapSize);
          }
        }, 100);
      });
    }

    const first = o.script === 'none' ? ['workspace', 'failed'] : ['script-done', 'failed'];
    await page.goto(url.toString(), { waitUntil: 'load', timeout: 120000 });
    await waitState(page, first, timeout);

    let failed = await page.evaluate(() => window.shadeview.state === 'failed');
    if (!failed && o.steps) {
      result.steps = [];
      for (const c of chunks(fs.readFileSync(o.steps, 'utf8'), o['back-by-history'])) {
        if (c === 'back') {
          await page.goBack({ timeout: 10000 });
          result.steps.push('page back');
          continue;
        }
        await page.evaluate((text) => { Module.svScript = text; Module._sv_page_script(); }, c);
        await waitState(page, ['script-done', 'failed'], timeout);
        failed = await page.evaluate(() => window.shadeview.state === 'failed');
        result.steps.push(failed ? 'failed' : 'ran ' + c.split('\n').filter((l) => l.trim() && !l.startsWith('#')).length + ' lines');
        if (failed) break;
      }
    }
    if (!failed && o['time-frames']) {
      result.frame_ms = await page.evaluate((n) => Module._sv_page_time_frames(n), Number(o['time-frames']));
      result.frames = Number(o['time-frames']);
      if (!(result.frame_ms > 0)) failed = true;
    }
    if (o.share) {
      result.shared = await page.evaluate(() => Promise.all(window.__shared));
      result.downloads = await page.evaluate(() => Promise.all(window.__downloads));
    }
    if (o['sample-memory']) result.peak = await page.evaluate(() => window.__peak);

    if (!failed && o.worker) {
      await page.waitForFunction(() => navigator.serviceWorker && navigator.serviceWorker.controller, { timeout: 60000, polling: 200 });
      for (const end = Date.now() + 60000; ;) {
        result.caches = await page.evaluate(() => caches.keys());
        if (!o['expect-cache'] || result.caches.join() === o['expect-cache'] || Date.now() > end) break;
        await new Promise((r) => setTimeout(r, 200));
      }
    }
    if (!failed && o['offline-reload']) {
      const fromWorker = [], fromNetwork = [];
      page.on('response', (r) => (r.fromServiceWorker() ? fromWorker : fromNetwork).push(new URL(r.url()).pathname));
      page.on('requestfailed', (r) => fromNetwork.push(new URL(r.url()).pathname + ' (failed)'));
      await page.setOfflineMode(true);
      await page.reload({ waitUntil: 'load', timeout: 60000 });
      await waitState(page, ['starting', 'workspace', 'failed'], 60000);
      // The module ran (its first frame is past "starting"); what start-up makes of a service
      // out of reach is its own affair, reported as it ended.
      await page.waitForFunction(() => window.shadeview.state !== 'starting', { timeout: 60000, polling: 200 }).catch(() => {});
      const s = await page.evaluate(() => ({ state: window.shadeview.state, detail: window.shadeview.detail,
                                              times: Object.keys(window.shadeview.times) }));
      result.offline = Object.assign(s, { from_worker: fromWorker, from_network: fromNetwork });
      await page.setOfflineMode(false);
    }

    const s = await page.evaluate(() => ({ state: window.shadeview.state, detail: window.shadeview.detail }));
    Object.assign(result, { state: s.state, detail: s.detail });
    // Let the storage write back before the browser closes (a later run reads it).
    await page.evaluate(() => new Promise((r) => { if (window.Module && Module.svStore) Module.svStore(); setTimeout(r, 1000); }));
    result.ok = !failed;
    if (failed) result.log = log.slice(-30);
  } catch (e) {
    result.error = e.message;
    result.log = log.slice(-30);
  } finally {
    await close();
  }
  console.log(JSON.stringify(result));
  process.exit(result.ok ? 0 : 1);
}

main().catch((e) => { console.error(e.stack || String(e)); process.exit(2); });
