// The page around the game (blip.js and blip.wasm, the machine and its web
// host): the picture, keys, pads, touch zones, sound, the stored files and
// the buttons. The machine asks for what it needs through Module.web
// (host_web.cpp); everything the player does is queued here and taken by
// the machine at its next look.
'use strict';

(function () {
  const $ = id => document.getElementById(id);
  const canvas = $('picture'), screenBox = $('screen'), statusLine = $('status');
  // The picture is drawn on an OffscreenCanvas the canvas hands its
  // control to, where the browser has one with a 2D context: its frames go
  // to the compositor directly rather than through the page's own
  // rendering (in Chromium some 1 % of a core less in a match).
  const surface = canvas.transferControlToOffscreen && typeof OffscreenCanvasRenderingContext2D !== 'undefined'
    ? canvas.transferControlToOffscreen() : canvas;
  const ctx = surface.getContext('2d', { alpha: false });

  // Figures for the tests and the report.
  // handedTimes: real time each picture was handed over (performance.now);
  // dueTimes: the real time of its machine time; drawTimes: the animation
  // frame it went out with; keyTimes: each key press, keyPictures: the
  // animation frame of the first picture the program began after it.
  const stats = window.blipStats = {
    loadedAt: performance.now(), firstFrameMs: -1, frames: 0, drawTimes: [], handedTimes: [], dueTimes: [],
    keyTimes: [], keyPictures: [], underruns: 0, drops: 0, fillMs: 0, baseLatencyMs: 0, outputLatencyMs: 0, sampleRate: 0, audioPath: '',
    audioRunning: false, lastError: '', exitStatus: null, messages: [],
    sleeps: 0, animationFrames: 0, soundPosts: 0,  // the page's wake-ups: the machine's sleeps, animation frames, sound messages
  };
  const remember = (list, v) => { list.push(v); if (list.length > 40000) list.splice(0, 20000); };

  // ---- status line: sticky notes (said once) and a passing one ----
  const notes = new Map();
  function note(key, text) {
    if (text === null) notes.delete(key); else if (!notes.has(key)) {
      notes.set(key, text);
      stats.messages.push(text);
    }
    statusLine.textContent = [...notes.values()].join('  ');
  }

  // ---- keys: KeyboardEvent.code to USB HID usages (host_window_keys.cpp) ----
  const USAGE = {
    Enter: 0x28, Escape: 0x29, Backspace: 0x2A, Tab: 0x2B, Space: 0x2C, Minus: 0x2D, Equal: 0x2E,
    BracketLeft: 0x2F, BracketRight: 0x30, Backslash: 0x31, IntlHash: 0x32, Semicolon: 0x33, Quote: 0x34,
    Backquote: 0x35, Comma: 0x36, Period: 0x37, Slash: 0x38, CapsLock: 0x39, PrintScreen: 0x46,
    ScrollLock: 0x47, Pause: 0x48, Insert: 0x49, Home: 0x4A, PageUp: 0x4B, Delete: 0x4C, End: 0x4D,
    PageDown: 0x4E, ArrowRight: 0x4F, ArrowLeft: 0x50, ArrowDown: 0x51, ArrowUp: 0x52, NumLock: 0x53,
    NumpadDivide: 0x54, NumpadMultiply: 0x55, NumpadSubtract: 0x56, NumpadAdd: 0x57, NumpadEnter: 0x58,
    Numpad0: 0x62, NumpadDecimal: 0x63, IntlBackslash: 0x64, ControlLeft: 0xE0, ShiftLeft: 0xE1,
    AltLeft: 0xE2, ControlRight: 0xE4, ShiftRight: 0xE5, AltRight: 0xE6,
  };
  for (let i = 0; i < 26; ++i) USAGE['Key' + String.fromCharCode(65 + i)] = 0x04 + i;
  for (let i = 1; i <= 9; ++i) USAGE['Digit' + i] = 0x1D + i;
  USAGE.Digit0 = 0x27;
  for (let i = 1; i <= 12; ++i) USAGE['F' + i] = 0x39 + i;
  for (let i = 1; i <= 9; ++i) USAGE['Numpad' + i] = 0x58 + i;

  // A letter key sends the letter its label shows (the Y and N the program
  // asks for by name); every other key goes by its position.
  function usageOf(e) {
    const u = USAGE[e.code];
    if (u === undefined) return 0;
    if (u >= 0x04 && u <= 0x1D && e.key.length === 1) {
      const c = e.key.toLowerCase();
      if (c >= 'a' && c <= 'z') return 0x04 + c.charCodeAt(0) - 97;
    }
    return u;
  }

  // ---- the queue the machine takes (five numbers an event) ----
  const EV = { KEY: 1, PAD: 2, MOUSE: 3, BUTTON: 4, SHOT: 5, REPLAY_STOP: 6, REPLAY_FAST: 7, PAD_GONE: 8, QUIT: 9, COMPUTER: 10 };
  function send(kind, a = 0, b = 0, c = 0, d = 0) {
    if (!running || !current) return;
    current.queue.push([kind, a, b, c, d]);
    current.wake(1);  // the machine takes it now, not at the end of its sleep
  }
  const sentKeys = new Map();  // code -> usage sent at the press
  function keyDown(code, usage, at = performance.now()) {
    if (sentKeys.has(code)) return;
    sentKeys.set(code, usage);
    send(EV.KEY, usage, 1);
    if (running && current && stats.keyTimes.length < 100000) stats.keyTimes.push(at);
  }
  function keyUp(code) {
    if (!sentKeys.has(code)) return;
    send(EV.KEY, sentKeys.get(code), 0);
    sentKeys.delete(code);
  }
  function releaseAll() {
    for (const code of [...sentKeys.keys()]) keyUp(code);
  }

  // ---- the picture ----
  // The machine hands each picture over when it is due; it is put on the
  // canvas at once, straight from the machine's memory (only the part that
  // changed), and goes out with the browser's next frame. The enlargement
  // is the browser's compositor's (the GPU where there is one): smooth
  // lets it filter the picture itself; sharp first repeats whole pixels
  // here, so only the last fraction is filtered; integer shows whole
  // multiples, centred, with a border.
  const SCALINGS = ['sharp', 'integer', 'smooth'];
  let scaling = 'sharp';
  const src = document.createElement('canvas'), srcCtx = src.getContext('2d', { alpha: false });
  let shown = null;  // { w, h } of the picture on the canvas

  // The largest centred 4:3 rectangle of the screen area (CSS pixels), and
  // the canvas in it.
  let box = { x: 0, y: 0, w: 1, h: 1 };
  function layout() {
    const W = screenBox.clientWidth, H = screenBox.clientHeight;
    let w = W, h = Math.floor(W * 3 / 4);
    if (h > H) { h = H; w = Math.floor(H * 4 / 3); }
    box = { x: Math.floor((W - w) / 2), y: Math.floor((H - h) / 2), w, h };
    redraw();
  }

  function place() {
    let { x, y, w, h } = box;
    if (scaling === 'integer' && shown) {
      const dpr = window.devicePixelRatio || 1;
      const kx = Math.max(1, Math.floor(w * dpr / shown.w)), ky = Math.max(1, Math.floor(h * dpr / shown.h));
      const iw = shown.w * kx / dpr, ih = shown.h * ky / dpr;
      x += Math.floor((w - iw) / 2); y += Math.floor((h - ih) / 2); w = iw; h = ih;
    }
    Object.assign(canvas.style, { left: x + 'px', top: y + 'px', width: w + 'px', height: h + 'px',
      imageRendering: scaling === 'integer' ? 'pixelated' : 'auto' });
  }

  // The canvas's size for a picture of w x h: sharp repeats whole pixels.
  function sized(w, h) {
    const dpr = window.devicePixelRatio || 1;
    const kx = scaling === 'sharp' ? Math.max(1, Math.floor(box.w * dpr / w)) : 1;
    const ky = scaling === 'sharp' ? Math.max(1, Math.floor(box.h * dpr / h)) : 1;
    const resized = !shown || shown.w !== w || shown.h !== h || surface.width !== w * kx || surface.height !== h * ky;
    if (resized) {
      shown = { w, h };
      surface.width = w * kx;
      surface.height = h * ky;
      ctx.imageSmoothingEnabled = false;
      place();
    }
    return resized;
  }

  // The whole picture again (a new page shape or scaling), from the
  // machine's memory while it is where it was.
  function redraw() {
    place();
    if (!shown) return;
    sized(shown.w, shown.h);
    if (heapImage && mod && heapImage.buffer === mod.HEAPU8.buffer) paint(heapImage.image, 0, 0, shown.w, shown.h);
  }

  // The rectangle x, y, rw, rh of image onto the canvas (through src when
  // whole pixels are repeated).
  function paint(image, x, y, rw, rh) {
    const w = image.width, h = image.height;
    if (surface.width === w && surface.height === h) {
      ctx.putImageData(image, 0, 0, x, y, rw, rh);
      return;
    }
    if (src.width !== w || src.height !== h) { src.width = w; src.height = h; x = y = 0; rw = w; rh = h; }
    srcCtx.putImageData(image, 0, 0, x, y, rw, rh);
    const kx = surface.width / w, ky = surface.height / h;
    ctx.drawImage(src, x, y, rw, rh, x * kx, y * ky, rw * kx, rh * ky);
  }

  let heapImage = null;  // an ImageData over the machine's picture, while its memory stays where it is
  let keysAnswered = 0;
  function frame(m, at, w, h, x, y, rw, rh, due, keys) {
    const now = performance.now();
    remember(stats.handedTimes, now);
    remember(stats.dueTimes, due);
    const buffer = m.HEAPU8.buffer;
    if (!heapImage || heapImage.buffer !== buffer || heapImage.at !== at || heapImage.image.width !== w || heapImage.image.height !== h)
      heapImage = { buffer, at, image: new ImageData(new Uint8ClampedArray(buffer, at, w * h * 4), w, h) };
    if (sized(w, h)) { x = y = 0; rw = w; rh = h; }
    paint(heapImage.image, x, y, rw, rh);
    stats.frames++;
    stats.picture = [w, h];
    if (stats.firstFrameMs < 0) stats.firstFrameMs = now - stats.loadedAt;
    // The key presses this picture is the first answer to.
    while (keysAnswered < keys && keysAnswered < stats.keyTimes.length) newAnswers.push([stats.keyTimes[keysAnswered++], now]);
    if (keys < keysAnswered) keysAnswered = keys;
    drawnSince = true;
    lastPicture = now;
    if (!frameLoop) { frameLoop = true; requestAnimationFrame(frameTick); }
  }

  // While pictures come, an animation frame is asked for every refresh: a
  // compositor that was let go takes a frame to start again, and one
  // animation frame a picture puts every other picture a refresh late.
  // Each one notes whether it took a picture out.
  let frameLoop = false, drawnSince = false, lastPicture = 0, newAnswers = [];
  function frameTick(t) {
    stats.animationFrames++;
    if (drawnSince) {
      drawnSince = false;
      remember(stats.drawTimes, t);
      for (const [k, h] of newAnswers) remember(stats.keyPictures, [k, h, t]);
      newAnswers = [];
    }
    if (performance.now() - lastPicture < 250) requestAnimationFrame(frameTick);
    else frameLoop = false;
  }

  function setScaling(s, keep = true) {
    scaling = SCALINGS.includes(s) ? s : 'sharp';
    $('scaling').textContent = 'Scaling: ' + scaling;
    redraw();
    if (keep) keepHostIni();
  }

  // Player 2's seat: a person, or the computer at a strength (host.ini's
  // computer = off, easy, normal or hard, as in the window).
  const COMPUTER = ['off', 'easy', 'normal', 'hard'];
  let computer = 'off';
  function setComputer(c, keep = true) {
    computer = COMPUTER.includes(c) ? c : 'off';
    $('computer').textContent = 'Against the computer: ' + computer;
    send(EV.COMPUTER, COMPUTER.indexOf(computer));
    if (keep) keepHostIni();
  }
  function keepHostIni() {
    store.put('host.ini', new TextEncoder().encode('scaling = ' + scaling + '\ncomputer = ' + computer + '\n'));
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (screenBox.requestFullscreen) screenBox.requestFullscreen().catch(() => {});
  }

  // ---- sound: the card's 8-bit stream through a ring (blip_audio.js) to WebAudio ----
  const audio = { ctx: null, worklet: null, ring: null, loading: null, held: [], latencyReadAt: -1e9 };
  function startSound() {
    if (audio.ctx) { if (audio.ctx.state === 'suspended' && !document.hidden) audio.ctx.resume(); return; }
    const AC = window.AudioContext || window.webkitAudioContext;
    if (!AC) { note('sound', 'This browser has no WebAudio: the game plays silent.'); return; }
    try {
      audio.ctx = new AC({ latencyHint: 'interactive', sampleRate: 22050 });
    } catch (e) {
      note('sound', 'No sound device: the game plays silent.');
      return;
    }
    const ctx = audio.ctx;
    ctx.resume();
    note('gesture', null);
    stats.audioRunning = true;
    const fallback = () => {
      // No AudioWorklet (a page not served over https or from localhost):
      // the page plays the ring itself, 512 frames a call.
      audio.ring = new BlipSoundRing(ctx.sampleRate);
      const node = ctx.createScriptProcessor(512, 0, 1);
      node.onaudioprocess = e => audio.ring.pull(e.outputBuffer.getChannelData(0), performance.now());
      node.connect(ctx.destination);
      stats.audioPath = 'ScriptProcessor';
    };
    if (!ctx.audioWorklet) { fallback(); return; }
    audio.loading = ctx.audioWorklet.addModule('blip_audio.js').then(() => {
      const node = new AudioWorkletNode(ctx, 'blip-sound', { numberOfInputs: 0, outputChannelCount: [1] });
      node.port.onmessage = e => Object.assign(stats, e.data);
      node.connect(ctx.destination);
      audio.worklet = node;
      stats.audioPath = 'AudioWorklet';
      for (const [bytes, rate, ahead] of audio.held) node.port.postMessage({ bytes, rate, ahead }, [bytes.buffer]);
      audio.held = [];
    }).catch(fallback).finally(() => { audio.loading = null; });
  }
  function pushAudio(samples, rate, aheadMs) {
    if (!audio.ctx || audio.ctx.state !== 'running') return;
    if (audio.loading) {
      // The worklet is on its way: what comes meanwhile is played then.
      if (audio.held.length < 100) audio.held.push([samples.slice(), rate, aheadMs]);
    } else if (audio.worklet) {
      const bytes = samples.slice();
      audio.worklet.port.postMessage({ bytes, rate, ahead: aheadMs }, [bytes.buffer]);
      stats.soundPosts++;
    } else if (audio.ring) {
      audio.ring.push(samples, rate, aheadMs, performance.now());
      stats.underruns = audio.ring.underruns;
      stats.drops = audio.ring.drops;
      stats.fillMs = audio.ring.fillAvg;
    }
    const now = performance.now();
    if (now - audio.latencyReadAt >= 1000) {  // the figures for the report, once a second
      audio.latencyReadAt = now;
      stats.baseLatencyMs = 1000 * (audio.ctx.baseLatency || 0);
      stats.outputLatencyMs = 1000 * (audio.ctx.outputLatency || 0);
      stats.sampleRate = audio.ctx.sampleRate;
    }
  }
  function audioHidden(hidden) {
    if (!audio.ctx) return;
    if (audio.worklet) audio.worklet.port.postMessage({ clear: true });
    else if (audio.ring) audio.ring.clear();
    if (hidden) audio.ctx.suspend(); else audio.ctx.resume();
  }

  // ---- the stored files: IndexedDB, each file one record, written whole ----
  const KEPT = ['blip.cfg', 'config.ini'];
  const store = {
    db: null, refused: false, saved: new Map(),
    open() {
      return new Promise(resolve => {
        let req;
        try {
          req = indexedDB.open('blip', 1);
        } catch (e) {
          this.refuse();
          return resolve();
        }
        const timer = setTimeout(() => { this.refuse(); resolve(); }, 2000);
        req.onupgradeneeded = () => req.result.createObjectStore('files');
        req.onsuccess = () => { clearTimeout(timer); this.db = req.result; resolve(); };
        req.onerror = req.onblocked = () => { clearTimeout(timer); this.refuse(); resolve(); };
      });
    },
    refuse() {
      this.refused = true;
      note('storage', 'The browser keeps no files for this page (storage refused): settings last until the page is closed.');
    },
    // name -> Uint8Array of the files kept whole; a damaged one is left out.
    async load() {
      const files = new Map();
      if (!this.db) return files;
      const names = KEPT.concat(['host.ini']);
      await Promise.all(names.map(name => new Promise(resolve => {
        let req;
        try {
          req = this.db.transaction('files').objectStore('files').get(name);
        } catch (e) {
          this.refuse();
          return resolve();
        }
        req.onsuccess = () => {
          const v = req.result;
          if (v === undefined) return resolve();
          if (v && v.bytes instanceof Uint8Array && v.size === v.bytes.length && v.sum === checksum(v.bytes)) {
            files.set(name, v.bytes);
            this.saved.set(name, v.bytes);
          } else {
            note('damaged-' + name, 'The stored ' + name + ' was damaged and is not used: the game starts with its defaults.');
          }
          resolve();
        };
        req.onerror = () => resolve();
      })));
      return files;
    },
    put(name, bytes) {
      if (!this.db) return;
      const prev = this.saved.get(name);
      if (prev && prev.length === bytes.length && prev.every((b, i) => b === bytes[i])) return;
      const copy = new Uint8Array(bytes);
      try {
        const tx = this.db.transaction('files', 'readwrite');
        tx.objectStore('files').put({ bytes: copy, size: copy.length, sum: checksum(copy) }, name);
        tx.oncomplete = () => this.saved.set(name, copy);
        tx.onabort = tx.onerror = () => this.failed(tx.error);
      } catch (e) {
        this.failed(e);
      }
    },
    failed(e) {
      if (e && e.name === 'QuotaExceededError')
        note('quota', "The browser's storage is full: changed settings are kept only until the page is closed.");
      else note('storage-write', 'The browser did not keep a file (' + (e ? e.name : 'error') + ').');
    },
    clear() {
      this.saved.clear();
      if (!this.db) return Promise.resolve();
      return new Promise(resolve => {
        try {
          const tx = this.db.transaction('files', 'readwrite');
          tx.objectStore('files').clear();
          tx.oncomplete = tx.onerror = tx.onabort = () => resolve();
        } catch (e) {
          resolve();
        }
      });
    },
  };
  function checksum(bytes) {  // FNV-1a, 32 bits
    let h = 0x811c9dc5;
    for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193) >>> 0;
    return h;
  }
  // The program's files, kept once they are closed (never in the middle of a write).
  function keepFiles() {
    if (!mod) return;
    for (const name of KEPT) {
      const path = '/blip/' + name;
      try {
        if (mod.FS.streams.some(s => s && s.path === path && (s.flags & 3))) continue;
        store.put(name, mod.FS.readFile(path));
      } catch (e) { /* not there yet */ }
    }
  }

  // A turn for the browser's own tasks: a message to ourselves, which the
  // 4 ms floor of nested timers does not hold up.
  const NESTED_TIMER_MS = 4;
  const turns = [], turnChannel = new MessageChannel();
  turnChannel.port1.onmessage = () => turns.shift()();
  function turn(f) { turns.push(f); turnChannel.port2.postMessage(0); }

  // ---- the game: one module instance a run ----
  let mod = null, running = false, stored = new Map(), replayBytes = null, replaying = false, current = null;
  const RECORDING = '/rec/blip.rec';

  // What one run's machine asks of the page; a run the page has left
  // (a restart) only gets told to end.
  const makeWeb = run => ({
    takeEvents(heap, at, max) {
      if (run === current && running) lookAtPads();
      const queue = run.queue, n = Math.min(max, queue.length);
      for (let i = 0; i < n; ++i) heap.set(queue[i], at + i * 5);
      queue.splice(0, n);
      return n;
    },
    frame(at, w, h, x, y, rw, rh, due, keys) {
      if (run === current) frame(run.mod, at, w, h, x, y, rw, rh, due, keys);
    },
    audio(samples, rate, aheadMs) {
      if (run === current) pushAudio(samples, rate, aheadMs);
    },
    hidden: () => run === current && document.hidden,
    // The machine sleeps until ms have passed or the player does something.
    // A timer set in a timer's callback (as the machine's flow of control
    // always is) waits 4 ms at least once five are nested, so a shorter
    // sleep (and a turn, 0) sets its timer from a message of its own, which
    // would otherwise put pictures late; a longer one is one timer.
    sleep(ms, wake) {
      stats.sleeps++;
      let timer = 0, woken = false;
      run.wake = early => {
        run.wake = () => {};
        woken = true;
        clearTimeout(timer);
        wake(early);
      };
      if (ms >= NESTED_TIMER_MS) {
        timer = setTimeout(() => run.wake(0), ms);
        return;
      }
      const started = performance.now();
      turn(() => {
        if (woken) return;
        const left = ms - (performance.now() - started);
        if (left > 0) timer = setTimeout(() => run.wake(0), left);
        else run.wake(0);
      });
    },
    shotReady(path, error) {
      if (run !== current) return;
      if (!path) { note('shot', 'No screenshot: ' + error); return; }
      download(run.mod.FS.readFile(path), 'blip-' + stamp() + '.png', 'image/png');
    },
    replayState(isReplay, fast) {
      if (run !== current) return;
      replaying = !!isReplay;
      note('replay', null);
      if (replaying) note('replay', fast ? 'Replay, fast-forward (F11 normal speed, F12 stop)' : 'Replay (F11 fast-forward, F12 stop)');
    },
  });
  function stamp() {
    const d = new Date(), p = n => String(n).padStart(2, '0');
    return d.getFullYear() + p(d.getMonth() + 1) + p(d.getDate()) + '-' + p(d.getHours()) + p(d.getMinutes()) + p(d.getSeconds());
  }
  function download(bytes, name, type) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([bytes], { type }));
    a.download = name;
    document.body.appendChild(a);
    a.click();
    setTimeout(() => { URL.revokeObjectURL(a.href); a.remove(); }, 1000);
  }

  function start() {
    $('ended').hidden = true;
    const run = current = { queue: [], mod: null, wake: () => {} };
    stats.keyTimes = [];  // counted from the run's first key, as the machine counts them
    keysAnswered = 0;
    sentKeys.clear();
    running = true;
    replaying = false;
    note('replay', null);
    const replay = replayBytes;
    replayBytes = null;
    BlipModule({
      web: makeWeb(run),
      print: line => console.log(line),
      printErr: line => {
        console.warn(line);
        stats.lastError = line;
        // How a replay ended (matched, diverged, a torn tail) or why it could not start.
        if (/replay|BLIP_REPLAY/.test(line)) { notes.delete('replay-end'); note('replay-end', line.replace(/^blip: /, '')); }
      },
      preRun: [m => {
        mod = run.mod = m;
        // The program's environment: only what a DOS machine would have.
        for (const k of ['USER', 'LOGNAME', 'PATH', 'PWD', 'HOME', 'LANG', '_']) m.ENV[k] = undefined;
        m.FS.mkdir('/rec');
        m.FS.createPath('/', 'blip', true, true);
        for (const [name, bytes] of stored) if (KEPT.includes(name)) m.FS.writeFile('/blip/' + name, bytes);
        // Benchmarks and tests may set machine settings (window.blipTest.env).
        const test = window.blipTest && window.blipTest.env;
        if (test) for (const k of Object.keys(test)) if (k.startsWith('BLIP_')) m.ENV[k] = String(test[k]);
        if (replay) {
          m.FS.writeFile('/rec/replay.rec', replay);
          m.ENV.BLIP_REPLAY = '/rec/replay.rec';
        } else {
          m.ENV.BLIP_RECORD = RECORDING;
          if (computer !== 'off' && !m.ENV.BLIP_BOT) m.ENV.BLIP_BOT = '2:' + computer;
        }
        m.FS.chdir('/blip');
      }],
      onExit: status => { if (run === current) ended(status); },
      onAbort: what => { if (run === current) { ended(-1); note('abort', 'The game stopped: ' + what); } },
    }).catch(e => note('abort', 'The game could not start: ' + e));
  }

  function ended(status) {
    stats.exitStatus = status;
    running = false;
    replaying = false;
    note('replay', null);
    keepFiles();
    $('ended').hidden = false;
  }

  function saveRecording() {
    if (!mod) return;
    for (const path of [RECORDING, RECORDING + '.part']) {
      try {
        return download(mod.FS.readFile(path), 'blip-' + stamp() + '.rec', 'application/octet-stream');
      } catch (e) { /* the other name */ }
    }
    note('rec', 'Nothing recorded yet.');
  }

  function screenshot() {
    if (running) send(EV.SHOT);
    else canvas.toBlob(b => b && download(b, 'blip-' + stamp() + '.png', 'image/png'));
  }

  // ---- keys ----
  window.addEventListener('keydown', e => {
    startSound();
    if (e.code === 'Enter' && e.altKey) { e.preventDefault(); if (!e.repeat) toggleFullscreen(); return; }
    if (e.code === 'PrintScreen' || (e.code === 'F5' && e.ctrlKey)) { e.preventDefault(); if (!e.repeat) screenshot(); return; }
    if (replaying) {
      if (e.code === 'F11' || e.code === 'F12') {
        e.preventDefault();
        if (!e.repeat) send(e.code === 'F12' ? EV.REPLAY_STOP : EV.REPLAY_FAST);
      }
      return;
    }
    if (e.code === 'F12') { e.preventDefault(); if (!e.repeat) setScaling(SCALINGS[(SCALINGS.indexOf(scaling) + 1) % 3]); return; }
    const usage = usageOf(e);
    if (!usage) return;
    // The browser's own shortcuts (Ctrl+W, Ctrl+T, ...) keep working.
    if (!e.ctrlKey && !e.metaKey) e.preventDefault();
    if (!e.repeat) keyDown(e.code, usage, e.timeStamp);
  });
  window.addEventListener('keyup', e => {
    if (e.code === 'PrintScreen' && !sentKeys.has(e.code)) return;
    keyUp(e.code);
  });
  window.addEventListener('blur', releaseAll);

  // ---- mouse over the picture ----
  canvas.addEventListener('pointermove', e => {
    if (e.pointerType === 'touch') return;
    const r = canvas.getBoundingClientRect(), fx = (e.clientX - r.left) / r.width, fy = (e.clientY - r.top) / r.height;
    send(EV.MOUSE, Math.round(fx * 65536), Math.round(fy * 65536));
  });
  canvas.addEventListener('pointerdown', e => {
    startSound();
    if (e.pointerType === 'touch') { tapKey(0x28); return; }  // a tap on the picture is Enter
    if (e.button === 0 || e.button === 2) send(EV.BUTTON, e.button === 0 ? 0 : 1, 1);
  });
  canvas.addEventListener('pointerup', e => {
    if (e.pointerType !== 'touch' && (e.button === 0 || e.button === 2)) send(EV.BUTTON, e.button === 0 ? 0 : 1, 0);
  });
  canvas.addEventListener('contextmenu', e => e.preventDefault());

  // ---- touch zones: several fingers at once, each zone a key ----
  function tapKey(usage) {
    keyDown('tap' + usage, usage);
    setTimeout(() => keyUp('tap' + usage), 80);
  }
  const touchBox = $('touch');
  if (window.matchMedia('(pointer: coarse)').matches || 'ontouchstart' in window) touchBox.hidden = false;
  for (const zone of touchBox.querySelectorAll('.zone')) {
    const usage = Number(zone.dataset.usage);
    const down = e => {
      e.preventDefault();
      startSound();
      zone.setPointerCapture && zone.setPointerCapture(e.pointerId);
      zone.classList.add('held');
      keyDown('zone' + usage + ':' + e.pointerId, usage);
    };
    const up = e => {
      zone.classList.remove('held');
      keyUp('zone' + usage + ':' + e.pointerId);
    };
    zone.addEventListener('pointerdown', down);
    zone.addEventListener('pointerup', up);
    zone.addEventListener('pointercancel', up);
  }

  // ---- game controllers: the first two pads are players 1 and 2 ----
  // The standard mapping's buttons as the window's (SDL's) numbers.
  const PAD_MAP = [[0, 0], [1, 1], [2, 2], [3, 3], [8, 4], [16, 5], [9, 6], [12, 11], [13, 12], [14, 13], [15, 14]];
  const pads = new Map();  // gamepad index -> { player, last }
  function pollPads() {
    const list = navigator.getGamepads ? navigator.getGamepads() : [];
    const present = new Set();
    for (const gp of list) {
      if (!gp || !gp.connected) continue;
      present.add(gp.index);
      let p = pads.get(gp.index);
      if (!p) {
        const taken = new Set([...pads.values()].map(q => q.player));
        const player = taken.has(0) ? (taken.has(1) ? -1 : 1) : 0;
        if (player < 0) continue;
        p = { player, last: '' };
        pads.set(gp.index, p);
      }
      let buttons = 0;
      for (const [from, to] of PAD_MAP) if (gp.buttons[from] && gp.buttons[from].pressed) buttons |= 1 << to;
      const axis = i => Math.max(-32768, Math.min(32767, Math.round((gp.axes[i] || 0) * 32767)));
      const stick = (axis(0) & 0xFFFF) | (axis(1) & 0xFFFF) << 16;
      const trigger = gp.buttons[7] ? Math.round(gp.buttons[7].value * 32767) : 0;
      const key = buttons + ',' + stick + ',' + trigger;
      if (key !== p.last) {
        p.last = key;
        startSound();
        send(EV.PAD, p.player, buttons, stick, trigger);
      }
    }
    for (const [index, p] of pads) if (!present.has(index)) { pads.delete(index); send(EV.PAD_GONE, p.player); }
  }
  // Looked at when the machine takes the page's events (every few ms while
  // it runs), so the page needs no loop of its own for them.
  // Without a pad they are looked for once a second (a pad shows itself
  // with gamepadconnected, or once it is in getGamepads()).
  let padsLookedAt = 0;
  window.addEventListener('gamepadconnected', () => { padsLookedAt = 0; });
  function lookAtPads() {
    const now = performance.now();
    if (now - padsLookedAt < (pads.size ? 8 : 1000)) return;
    padsLookedAt = now;
    pollPads();
  }

  // ---- the buttons ----
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('scaling').addEventListener('click', () => setScaling(SCALINGS[(SCALINGS.indexOf(scaling) + 1) % 3]));
  $('shot').addEventListener('click', screenshot);
  $('computer').addEventListener('click', () => setComputer(COMPUTER[(COMPUTER.indexOf(computer) + 1) % 4]));
  $('save-rec').addEventListener('click', saveRecording);
  $('again').addEventListener('click', () => { stored = new Map(store.saved); start(); });
  $('open-rec').addEventListener('change', async e => {
    const f = e.target.files[0];
    e.target.value = '';
    if (!f) return;
    if (f.size > 64 * 1024 * 1024) { note('rec', 'That file is too large to be a recording.'); return; }
    replayBytes = new Uint8Array(await f.arrayBuffer());
    restart();
  });
  $('reset').addEventListener('click', async () => {
    await store.clear();
    stored = new Map();
    setScaling('sharp', false);
    setComputer('off', false);
    note('reset', 'Settings reset.');
    restart();
  });
  for (const b of document.querySelectorAll('#bar button, #bar label')) b.addEventListener('keydown', e => e.preventDefault());

  // A running game is ended (its files kept first) and a new one starts.
  function restart() {
    if (running && mod) {
      keepFiles();
      current.queue.push([EV.QUIT, 0, 0, 0, 0]);
      current.wake(1);
      running = false;
    }
    mod = null;
    stored = new Map([...store.saved].filter(([n]) => n !== 'host.ini'));
    start();
  }

  // The program's end unwinds the machine's stack with an ExitStatus,
  // which after a sleep reaches a promise of the page's: it ended (onExit
  // has told the page), nothing went wrong.
  window.addEventListener('unhandledrejection', e => {
    if (e.reason && e.reason.name === 'ExitStatus') e.preventDefault();
  });

  document.addEventListener('visibilitychange', () => {
    audioHidden(document.hidden);
    if (document.hidden) { releaseAll(); keepFiles(); }
  });
  window.addEventListener('pagehide', keepFiles);
  window.addEventListener('resize', layout);
  if (window.ResizeObserver) new ResizeObserver(layout).observe(screenBox);
  document.addEventListener('fullscreenchange', layout);
  setInterval(keepFiles, 1000);

  note('gesture', 'Sound starts with your first key or click.');
  layout();
  store.open().then(() => store.load()).then(files => {
    stored = files;
    const ini = files.get('host.ini');
    const m = ini && /scaling\s*=\s*(\w+)/.exec(new TextDecoder().decode(ini));
    setScaling(m ? m[1] : 'sharp', false);
    const c = ini && /computer\s*=\s*(\w+)/.exec(new TextDecoder().decode(ini));
    setComputer(c ? c[1] : 'off', false);
    start();
  });
})();
