// The page's sound: the card's 8-bit stream through a ring, resampled to the
// output's rate. Played by an AudioWorklet (the browser's audio thread,
// which a busy page does not hold up) where there is one, else by a
// ScriptProcessor on the page itself (blip_page.js loads this file for it).
//
// The machine runs a few ms ahead of real time, so the newest part of the
// ring is early: the ring is steered to TARGET_MS over that part, and the
// host adds TARGET_MS (and the output's own latency) to what the card
// plays. The step follows the ring's smoothed fill, at most 2% off the
// card's rate; a ring far over its target skips the excess. A ring that
// runs dry while sound plays is an underrun; it starts again once it holds
// its target. Silence that runs dry is none (on a still screen the machine
// hands its silence over in long batches).
'use strict';

class BlipSoundRing {
  constructor(outRate) {
    this.ring = new Float32Array(16384);  // at the card's rate: some 0.7 s at 22050 Hz; a power of two
    this.w = 0;
    this.r = 0;
    this.pos = 0;
    this.rate = 22050;
    this.outRate = outRate;
    this.primed = false;
    this.early = 0;     // ms of the ring the machine handed over ahead of real time
    this.earlyAt = 0;   // when (ms, the caller's clock)
    this.loudAt = -1e9; // when a sample that is not silence was last taken out
    this.fillAvg = 0;   // ms over the early part, smoothed
    this.underruns = 0;
    this.drops = 0;
    this.skipped = 0;   // samples
  }

  fill() { return (this.w - this.r) & (this.ring.length - 1); }

  // bytes: 8-bit unsigned samples at rate; aheadMs: how far ahead of real
  // time their end is.
  push(bytes, rate, aheadMs, nowMs) {
    this.rate = rate;
    this.early = aheadMs;
    this.earlyAt = nowMs;
    const ring = this.ring, mask = ring.length - 1;
    let w = this.w;
    for (let i = 0; i < bytes.length; ++i) {
      if (((w + 1) & mask) === this.r) { this.r = (this.r + 1) & mask; this.drops++; }
      ring[w] = (bytes[i] - 128) / 128;
      w = (w + 1) & mask;
    }
    this.w = w;
  }

  clear() {
    this.w = this.r = 0;
    this.primed = false;
  }

  pull(out, nowMs) {
    const TARGET_MS = 10, SKIP_MS = 40;
    const ring = this.ring, mask = ring.length - 1, perMs = this.rate / 1000;
    let fill = this.fill();
    const early = Math.max(0, this.early - (nowMs - this.earlyAt));
    const need = out.length / this.outRate * 1000;  // ms this pull takes out
    const overMs = fill / perMs - early;
    if (!this.primed && overMs >= TARGET_MS + need) this.primed = true;
    if (!this.primed) { out.fill(0); return; }
    if (overMs > TARGET_MS + need + SKIP_MS) {
      // Far over (what came while the worklet loaded, a burst after a
      // stall): the excess is skipped rather than played late.
      const skip = Math.floor((overMs - TARGET_MS - need) * perMs);
      this.r = (this.r + skip) & mask;
      fill -= skip;
      this.skipped += skip;
      this.fillAvg = TARGET_MS + need;
    }
    this.fillAvg = this.fillAvg * 0.99 + overMs * 0.01;
    const trim = Math.max(-0.02, Math.min(0.02, 0.001 * (this.fillAvg - TARGET_MS - need)));
    const step = this.rate / this.outRate * (1 + trim);
    let pos = this.pos, r = this.r, loud = false;
    for (let i = 0; i < out.length; ++i) {
      if (fill < 2) {
        out.fill(0, i);
        if (nowMs - this.loudAt < 100) this.underruns++;
        this.primed = false;
        break;
      }
      const a = ring[r], b = ring[(r + 1) & mask];
      loud = loud || a !== 0;
      out[i] = a + (b - a) * pos;
      pos += step;
      while (pos >= 1) { pos -= 1; r = (r + 1) & mask; --fill; }
    }
    if (loud) this.loudAt = nowMs;
    this.pos = pos;
    this.r = r;
  }
}

if (typeof registerProcessor === 'function') {
  // The audio thread: batches come as messages; the figures go back twice a second.
  registerProcessor('blip-sound', class extends AudioWorkletProcessor {
    constructor() {
      super();
      this.sound = new BlipSoundRing(sampleRate);
      this.told = 0;
      this.port.onmessage = e => {
        const d = e.data;
        if (d.clear) this.sound.clear();
        else this.sound.push(d.bytes, d.rate, d.ahead, currentTime * 1000);
      };
    }
    process(inputs, outputs) {
      const now = currentTime * 1000;
      this.sound.pull(outputs[0][0], now);
      if (now - this.told >= 500) {
        this.told = now;
        const s = this.sound;
        this.port.postMessage({ underruns: s.underruns, drops: s.drops, skipped: s.skipped, fillMs: s.fillAvg });
      }
      return true;
    }
  });
} else {
  self.BlipSoundRing = BlipSoundRing;
}
