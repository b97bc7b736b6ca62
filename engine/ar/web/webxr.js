// The browser side of the WebXR session (webxr_session.cpp): asks whether `immersive-ar` is
// offered, starts the session from the page's button, and each XR animation frame reports
// the viewer's pose, the screen-centre hit test, the detected planes, the anchors and the
// estimated light into the module, then lets the module draw the frame into the session's
// layer. Everything runs on the page's main thread.
mergeInto(LibraryManager.library, {
  $svXr: {
    session: null, space: null, viewer: null, hitSource: null, layer: null, probe: null,
    // Made at each start: the library's objects are written out as text, which keeps no Map.
    planes: null, nextPlaneKey: 1, anchors: null, view: null, frame: null,
    features: [], cameraEvery: 15, frames: 0, binding: null,
    // Where the module's drawing goes to the canvas (WebGL's null framebuffer), it goes to the
    // session's layer instead while a session runs: the backend presents as it always does.
    redirect: function (gl) {
      if (gl.svXrRedirected) return;
      gl.svXrRedirected = true;
      var bind = gl.bindFramebuffer.bind(gl);
      gl.bindFramebuffer = function (target, fb) {
        bind(target, !fb && svXr.layer ? svXr.layer.framebuffer : fb);
      };
    },
    call: function (name) {
      var f = Module['_' + name];
      return f.apply(null, Array.prototype.slice.call(arguments, 1));
    },
    withString: function (text, use) {
      var n = lengthBytesUTF8(text) + 1, p = _malloc(n);
      stringToUTF8(text, p, n);
      try { return use(p); } finally { _free(p); }
    },
    // A ray in viewer space (origin o, direction d) as the screen pixel it points at through
    // the view's projection (origin bottom-left), or null when it points behind the viewer.
    screenPoint: function (o, d) {
      var view = svXr.view;
      if (!view) return null;
      var p = [o.x + 10 * d.x, o.y + 10 * d.y, o.z + 10 * d.z, 1], m = view.projection;
      var c = [0, 0, 0, 0];
      for (var r = 0; r < 4; r++) c[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * p[3];
      if (c[3] <= 0) return null;
      return [(c[0] / c[3] * 0.5 + 0.5) * view.width, (c[1] / c[3] * 0.5 + 0.5) * view.height];
    },
    onSelect: function (e, down) {
      var pose = e.frame.getPose(e.inputSource.targetRaySpace, svXr.viewer);
      if (!pose) return;
      var o = pose.transform.position, q = pose.transform.orientation;
      // The ray runs along the target ray space's -Z.
      var x = q.x, y = q.y, z = q.z, w = q.w;
      var d = { x: -(2 * (x * z + w * y)), y: -(2 * (y * z - w * x)), z: -(1 - 2 * (x * x + y * y)) };
      var at = svXr.screenPoint(o, d);
      if (!at) return;
      svXr.call('sv_xr_on_select', at[0], at[1], down ? 1 : 0, e.inputSource.targetRayMode === 'screen' ? 1 : 0);
    },
    onFrame: function (time, frame) {
      var s = svXr.session;
      if (!s) return;
      s.requestAnimationFrame(svXr.onFrame);
      svXr.frame = frame;
      svXr.frames++;
      var layer = svXr.layer;
      var pose = frame.getViewerPose(svXr.space);
      if (!pose) {
        svXr.call('sv_xr_on_lost');
      } else {
        // One view on a phone; a headset (the emulator) has two, and the first one is drawn.
        var v = pose.views[0], vp = layer.getViewport(v), m = v.projectionMatrix;
        var p = v.transform.position, q = v.transform.orientation;
        svXr.view = { projection: m, width: vp.width, height: vp.height };
        var fov = 2 * Math.atan(1 / m[5]) * 180 / Math.PI;
        svXr.call('sv_xr_on_viewer', p.x, p.y, p.z, q.x, q.y, q.z, q.w, fov, vp.width, vp.height,
                  layer.framebufferWidth, layer.framebufferHeight);
        if (frame.detectedPlanes) {
          svXr.call('sv_xr_on_planes_begin');
          var seen = new Set();
          frame.detectedPlanes.forEach(function (plane) {
            var pp = frame.getPose(plane.planeSpace, svXr.space);
            if (!pp) return;
            var key = svXr.planes.get(plane);
            if (!key) { key = svXr.nextPlaneKey++; svXr.planes.set(plane, key); }
            seen.add(plane);
            var poly = plane.polygon, buf = _malloc(poly.length * 12 + 4);
            for (var i = 0; i < poly.length; i++) {
              HEAPF32[(buf >> 2) + 3 * i] = poly[i].x;
              HEAPF32[(buf >> 2) + 3 * i + 1] = poly[i].y;
              HEAPF32[(buf >> 2) + 3 * i + 2] = poly[i].z;
            }
            var a = pp.transform.position, o = pp.transform.orientation;
            svXr.withString(String(plane.semanticLabel || ''), function (label) {
              svXr.call('sv_xr_on_plane', key, plane.orientation === 'vertical' ? 2 : plane.orientation === 'horizontal' ? 1 : 0,
                        label, a.x, a.y, a.z, o.x, o.y, o.z, o.w, buf, poly.length);
            });
            _free(buf);
          });
          svXr.planes.forEach(function (k, plane) { if (!seen.has(plane)) svXr.planes.delete(plane); });
          svXr.call('sv_xr_on_planes_end');
        }
        var hits = svXr.hitSource ? frame.getHitTestResults(svXr.hitSource) : [];
        if (hits.length) {
          var hp = hits[0].getPose(svXr.space);
          var a = hp.transform.position, o = hp.transform.orientation;
          svXr.call('sv_xr_on_hit', a.x, a.y, a.z, o.x, o.y, o.z, o.w);
        } else {
          svXr.call('sv_xr_on_no_hit');
        }
        svXr.anchors.forEach(function (anchor, id) {
          if (!anchor || (frame.trackedAnchors && !frame.trackedAnchors.has(anchor))) return;
          var ap = frame.getPose(anchor.anchorSpace, svXr.space);
          if (!ap) return;
          var a = ap.transform.position, o = ap.transform.orientation;
          svXr.call('sv_xr_on_anchor', id, a.x, a.y, a.z, o.x, o.y, o.z, o.w);
        });
        if (svXr.probe) {
          var l = frame.getLightEstimate(svXr.probe);
          if (l) {
            var d = l.primaryLightDirection, c = l.primaryLightIntensity;
            svXr.call('sv_xr_on_light', d.x, d.y, d.z, c.x, c.y, c.z);
          }
        }
        if (svXr.binding && v.camera && svXr.frames % svXr.cameraEvery === 1) svXr.readCamera(v);
      }
      svXr.call('sv_xr_on_frame', time);
      svXr.frame = null;
    },
    // The camera picture, where the browser lets the page read it (camera-access): copied
    // into the module for the capture to lay the product over.
    readCamera: function (view) {
      var gl = GLctx, cam = view.camera;
      var tex = svXr.binding.getCameraImage(cam);
      if (!tex) return;
      var w = cam.width, h = cam.height;
      if (!svXr.readFb) svXr.readFb = gl.createFramebuffer();
      var before = gl.getParameter(gl.FRAMEBUFFER_BINDING);
      gl.bindFramebuffer(gl.FRAMEBUFFER, svXr.readFb);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
      var buf = _malloc(w * h * 4);
      gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, HEAPU8.subarray(buf, buf + w * h * 4));
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, null, 0);
      gl.bindFramebuffer(gl.FRAMEBUFFER, before);
      svXr.call('sv_xr_on_camera', buf, w, h);
      _free(buf);
    },
    ended: function (why) {
      var s = svXr.session;
      svXr.session = null; svXr.layer = null; svXr.hitSource = null; svXr.probe = null; svXr.binding = null;
      svXr.planes = new Map(); svXr.anchors = new Map(); svXr.view = null;
      if (svXr.canvasStyle !== undefined) { Module.canvas.style.cssText = svXr.canvasStyle; svXr.canvasStyle = undefined; }
      svXr.withString(why || '', function (p) { svXr.call('sv_xr_on_end', p); });
      return s;
    },
  },

  sv_xr_query__deps: ['$svXr'],
  sv_xr_query: function () {
    var answer = function (ok, why) { svXr.withString(why, function (p) { svXr.call('sv_xr_on_support', ok ? 1 : 0, p); }); };
    if (!navigator.xr) {
      answer(false, window.isSecureContext ? 'this browser has no WebXR (Safari on an iPhone has none)'
                                           : 'the page is not on a secure (https) address, which WebXR needs');
      return;
    }
    navigator.xr.isSessionSupported('immersive-ar').then(function (ok) {
      answer(ok, ok ? '' : 'this browser or device offers no immersive AR (WebXR immersive-ar)');
    }, function (e) { answer(false, 'asking for AR failed: ' + e); });
  },

  // Starts the session; must run from a user's gesture (the page's button calls svXr via
  // Module.svStartAr). Resolves to '' or the reason it did not start.
  sv_xr_install__deps: ['$svXr'],
  sv_xr_install: function () {
    Module.svEndAr = function () { if (svXr.session) svXr.session.end().catch(function () {}); };
    Module.svStartAr = function () {
      if (svXr.session) return Promise.resolve('');
      var overlay = document.getElementById('overlay');
      var init = { requiredFeatures: ['hit-test', 'anchors'],
                   optionalFeatures: ['plane-detection', 'light-estimation', 'dom-overlay', 'camera-access'] };
      if (overlay) init.domOverlay = { root: overlay };
      return navigator.xr.requestSession('immersive-ar', init).then(function (s) {
        svXr.session = s;
        svXr.planes = new Map();
        svXr.anchors = new Map();
        svXr.features = Array.from(s.enabledFeatures || []);
        var gl = GLctx;
        svXr.redirect(gl);
        return Promise.resolve(gl.makeXRCompatible ? gl.makeXRCompatible() : null).then(function () {
          // No multisampling in the layer: the backend resolves its own samples and blits.
          svXr.layer = new XRWebGLLayer(s, gl, { antialias: false, alpha: true, depth: false });
          s.updateRenderState({ baseLayer: svXr.layer });
          // The module lays its interface out for the canvas' size: make it the layer's.
          svXr.canvasStyle = Module.canvas.style.cssText;
          var ratio = window.devicePixelRatio || 1;
          Module.canvas.style.width = (svXr.layer.framebufferWidth / ratio) + 'px';
          Module.canvas.style.height = (svXr.layer.framebufferHeight / ratio) + 'px';
          return s.requestReferenceSpace('local').then(function (space) {
            svXr.space = space;
            return s.requestReferenceSpace('viewer');
          });
        }).then(function (viewer) {
          svXr.viewer = viewer;
          return s.requestHitTestSource({ space: viewer });
        }).then(function (source) {
          svXr.hitSource = source;
          if (svXr.features.indexOf('light-estimation') >= 0 && s.requestLightProbe)
            return s.requestLightProbe().then(function (p) { svXr.probe = p; }, function () {});
        }).then(function () {
          if (svXr.features.indexOf('camera-access') >= 0 && window.XRWebGLBinding) svXr.binding = new XRWebGLBinding(s, gl);
          s.addEventListener('selectstart', function (e) { svXr.onSelect(e, true); });
          s.addEventListener('selectend', function (e) { svXr.onSelect(e, false); });
          s.addEventListener('end', function () { svXr.ended('the AR session ended'); });
          svXr.withString(svXr.features.join(' '), function (p) { svXr.call('sv_xr_on_start', p); });
          s.requestAnimationFrame(svXr.onFrame);
          return '';
        }).catch(function (e) {
          var why = 'AR stopped while starting: ' + (e && e.message || e);
          s.end().catch(function () {});
          svXr.ended(why);
          return why;
        });
      }, function (e) { return 'the browser did not start AR: ' + (e && e.message || e); });
    };
  },

  sv_xr_end__deps: ['$svXr'],
  sv_xr_end: function () { if (svXr.session) svXr.session.end().catch(function () {}); },

  // Only inside an XR frame (the module's frame runs in one).
  sv_xr_create_anchor__deps: ['$svXr'],
  sv_xr_create_anchor: function (id, px, py, pz, qx, qy, qz, qw) {
    var f = svXr.frame;
    if (!f || !f.createAnchor) return 0;
    svXr.anchors.set(id, null);
    var pose = new XRRigidTransform({ x: px, y: py, z: pz }, { x: qx, y: qy, z: qz, w: qw });
    f.createAnchor(pose, svXr.space).then(function (a) {
      if (svXr.anchors.has(id)) svXr.anchors.set(id, a);
      else a.delete();
    }, function (e) { console.warn('anchor ' + id + ': ' + e); svXr.anchors.delete(id); });
    return 1;
  },

  sv_xr_delete_anchor__deps: ['$svXr'],
  sv_xr_delete_anchor: function (id) {
    var a = svXr.anchors.get(id);
    svXr.anchors.delete(id);
    if (a) a.delete();
  },
});
