// Debian's Chromium, headless, with WebGL 2 through SwiftShader, as the browser tests and
// measures open the web app: the same flags as run-page.js, for the drivers beside it.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const puppeteer = require('puppeteer-core');

function findChromium(given) {
  const candidates = [given, process.env.SV_CHROMIUM, 'chromium', 'chromium-browser'].filter(Boolean);
  for (const c of candidates) {
    try {
      return c.includes('/') ? (fs.accessSync(c, fs.constants.X_OK), c) : execFileSync('sh', ['-c', 'command -v ' + c]).toString().trim();
    } catch (e) { /* next */ }
  }
  throw new Error('no chromium found (install Debian\'s chromium, or set SV_CHROMIUM)');
}

// A browser on `profile` (a fresh one, removed at close, when none is given) and a
// 1280 x 720 page at pixel ratio 1. protocolTimeout bounds one wait in the page.
async function launch({ profile, chromium, width = 1280, height = 720, protocolTimeout = 180000 } = {}) {
  const own = !profile;
  const dir = profile || fs.mkdtempSync(path.join(os.tmpdir(), 'sv-chromium-'));
  const flags = [
    '--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
    '--disable-quic', '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-extensions', '--disable-dev-shm-usage',
    // The data service's certificate comes from its own local CA.
    '--ignore-certificate-errors', '--window-size=' + width + ',' + height,
    '--user-data-dir=' + dir,
  ];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: findChromium(chromium), args: flags, headless: true, protocolTimeout,
                                           defaultViewport: { width, height, deviceScaleFactor: 1 } });
  const close = async () => {
    await browser.close();
    if (own) fs.rmSync(dir, { recursive: true, force: true });
  };
  return { browser, close };
}

module.exports = { launch, findChromium };
