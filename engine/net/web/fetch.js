// The browser side of engine/net's web transfers: fetch() with a streamed body, its three
// limits (answer, idle, whole transfer) as timers, and an abort per transfer. Every report
// goes back into the wasm module on the main thread.
mergeInto(LibraryManager.library, {
  $svFetch: { transfers: {} },

  sv_fetch_start__deps: ['$svFetch'],
  sv_fetch_start__proxy: 'sync',
  sv_fetch_start: function (id, method, url, headers, body, bodyLength, connectMs, idleMs, totalMs) {
    var init = { method: UTF8ToString(method), headers: JSON.parse(UTF8ToString(headers)),
                 redirect: 'follow', cache: 'no-store', credentials: 'same-origin' };
    if (bodyLength > 0) init.body = HEAPU8.slice(body, body + bodyLength);
    var abort = new AbortController();
    init.signal = abort.signal;
    var t = { abort: abort, timers: [], ended: false };
    svFetch.transfers[id] = t;
    var end = function (code, text) {
      if (t.ended) return;
      t.ended = true;
      t.timers.forEach(clearTimeout);
      if (t.idle) clearTimeout(t.idle);
      delete svFetch.transfers[id];
      var n = lengthBytesUTF8(text) + 1, p = _malloc(n);
      stringToUTF8(text, p, n);
      Module['_sv_fetch_on_end'](id, code, p);
      _free(p);
    };
    t.fail = function (code, text) { end(code, text); abort.abort(); };
    var idle = function () {
      if (!(idleMs > 0)) return;
      if (t.idle) clearTimeout(t.idle);
      t.idle = setTimeout(function () { t.fail(2, 'no data for ' + idleMs / 1000 + ' s'); }, idleMs);
    };
    if (totalMs > 0) t.timers.push(setTimeout(function () { t.fail(3, 'the whole transfer took over ' + totalMs / 1000 + ' s'); }, totalMs));
    var answered = false;
    if (connectMs > 0) t.timers.push(setTimeout(function () { if (!answered) t.fail(4, 'no answer within ' + connectMs / 1000 + ' s'); }, connectMs));
    fetch(UTF8ToString(url), init).then(function (response) {
      answered = true;
      if (t.ended) return;
      idle();
      var lines = [];
      response.headers.forEach(function (v, k) { lines.push(k + ': ' + v); });
      var length = response.headers.get('content-length');
      var head = response.status + '\n' + response.statusText + '\n' + response.url + '\n' + lines.join('\n');
      var n = lengthBytesUTF8(head) + 1, p = _malloc(n);
      stringToUTF8(head, p, n);
      var go = Module['_sv_fetch_on_head'](id, length === null ? -1 : Number(length), p);
      _free(p);
      if (!go || !response.body) { if (!response.body) end(0, ''); return; }
      var reader = response.body.getReader();
      var pump = function () {
        return reader.read().then(function (r) {
          if (t.ended) return;
          if (r.done) { end(0, ''); return; }
          idle();
          var c = r.value, q = _malloc(c.length);
          HEAPU8.set(c, q);
          var more = Module['_sv_fetch_on_chunk'](id, q, c.length);
          _free(q);
          if (!more) { t.fail(5, ''); return; }
          return pump();
        });
      };
      return pump();
    }).catch(function (e) { end(1, String(e && e.message || e)); });
  },

  sv_fetch_abort__deps: ['$svFetch'],
  sv_fetch_abort__proxy: 'sync',
  sv_fetch_abort: function (id) {
    var t = svFetch.transfers[id];
    if (!t) return;
    t.ended = true;
    t.timers.forEach(clearTimeout);
    if (t.idle) clearTimeout(t.idle);
    delete svFetch.transfers[id];
    t.abort.abort();
  },
});
