// Keeps the web app's files for offline use. The hashed names never change their bytes, so
// they are served from the cache first; the page itself is asked for fresh and falls back
// to the kept copy when the network is away. The data (v7/) is left to the app's own cache.
'use strict';
var CACHE = 'shadeview-@SITE_VERSION@';
var FILES = ['./', '@SHADEVIEW_JS@', '@SHADEVIEW_WASM@', '@SHADEVIEW_DATA@', '@SHADEVIEW_WORKER_JS@',
             '@SINGLE_JS@', '@SINGLE_WASM@', '@SINGLE_DATA@'].filter(function (f) { return f; });

self.addEventListener('install', function (e) {
  e.waitUntil(caches.open(CACHE).then(function (c) { return c.addAll(FILES); }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener('activate', function (e) {
  e.waitUntil(caches.keys().then(function (keys) {
    return Promise.all(keys.filter(function (k) { return k !== CACHE; }).map(function (k) { return caches.delete(k); }));
  }).then(function () { return self.clients.claim(); }));
});

self.addEventListener('fetch', function (e) {
  var url = new URL(e.request.url);
  if (e.request.method !== 'GET' || url.origin !== location.origin || url.pathname.indexOf('/v7/') === 0) return;
  var page = url.pathname === '/' || url.pathname.endsWith('/index.html');
  if (page) {
    e.respondWith(fetch(e.request).catch(function () { return caches.match('./'); }));
    return;
  }
  e.respondWith(caches.match(e.request).then(function (hit) { return hit || fetch(e.request); }));
});
