// Figures of the page in headless Chromium (a benchmark, not a test: it
// prints figures and fails on nothing):
//   - matches that play themselves (the computer in both seats, a key on
//     the title starts the next): the tab's CPU (Chromium's own figures
//     per process), the intervals at which pictures are handed over, their
//     due times on the machine's clock, the animation frames they go out
//     with, and the sound (underruns, the ring, the output's latency);
//   - key to picture: a person's turn key in a match against the computer,
//     from the key event to the animation frame of the first picture the
//     program began after it, and one refresh more to the screen.
//   node bench.mjs SITE [MATCH_SECONDS [KEYS [FIGURES_FILE [SEATS]]]]
// (60 s, 200 keys; SEATS computer, people or both, the default)
import fs from 'node:fs';
import { rendererThreads, serveSite } from './site.mjs';

const [site, matchArg, keysArg, figuresFile, seatsArg] = process.argv.slice(2);
const MATCH_S = Number(matchArg || 60), KEYS = Number(keysArg || 200);

const { server, base, browser } = await serveSite(site);
const figures = {};

const stat = xs => {
  if (!xs.length) return { n: 0 };
  const s = xs.slice().sort((a, b) => a - b), mean = xs.reduce((a, b) => a + b, 0) / xs.length;
  const q = p => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  const r = v => +v.toFixed(2);
  return { n: xs.length, mean: r(mean), sd: r(Math.sqrt(xs.reduce((a, b) => a + (b - mean) ** 2, 0) / xs.length)),
    p50: r(q(0.5)), p99: r(q(0.99)), max: r(s[s.length - 1]) };
};
// Intervals between neighbours, within runs of frames (a gap over 100 ms is a pause, a title).
const intervals = ts => ts.slice(1).map((t, i) => t - ts[i]).filter(d => d < 100);

async function open(env) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(`window.blipTest = { env: ${JSON.stringify(env)} };`);
  const page = await context.newPage();
  page.on('pageerror', e => console.log('page error: ' + e.message));
  await page.goto(base);
  await page.waitForFunction(() => window.blipStats && window.blipStats.frames > 0, null, { timeout: 10000 });
  return { context, page };
}
// The title is 320 x 200 in a 256-colour mode; a match is 640 x 480.
const picture = page => page.evaluate(() => window.blipStats.picture);
async function untilMatch(page) {
  for (let i = 0; i < 100; ++i) {
    const p = await picture(page);
    if (p && p[0] === 640) return;
    if (p && p[0] === 320 && i % 5 === 0) await page.keyboard.press('Space');
    await page.waitForTimeout(200);
  }
  throw new Error('no match');
}

// Chromium's CPU seconds per process type (the page's renderer is the tab).
async function cpu(cdp) {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  const out = {};
  for (const p of processInfo) out[p.type] = (out[p.type] || 0) + p.cpuTime;
  return out;
}

// ---- matches: the computer in both seats, or two people (keys pressed at random) ----
const PEOPLE_KEYS = ['Digit1', 'Digit2', 'Digit3', 'Digit4', 'Numpad1', 'Numpad2', 'Numpad3', 'Enter'];
for (const seats of ['computer', 'people'].filter(x => !seatsArg || seatsArg === 'both' || seatsArg === x)) {
  const pre = seats === 'computer' ? '' : 'people_';
  const { context, page } = await open(seats === 'computer' ? { BLIP_BOT: '1:hard,2:hard' } : {});
  const bcdp = await browser.newBrowserCDPSession();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.waitForTimeout(7500);
  await untilMatch(page);
  await page.waitForTimeout(1000);
  await page.evaluate(() => { const s = window.blipStats; s.handedTimes = []; s.dueTimes = []; s.drawTimes = []; });
  const wakes = () => page.evaluate(() => { const s = window.blipStats; return [s.sleeps || 0, s.animationFrames || 0, s.soundPosts || 0]; });
  const u0 = await page.evaluate(() => window.blipStats.underruns), w0 = await wakes();
  const c0 = await cpu(bcdp), th0 = await rendererThreads(bcdp), m0 = await cdp.send('Performance.getMetrics'), t0 = Date.now();
  let matches = 1;
  const held = new Set();
  while (Date.now() - t0 < MATCH_S * 1000) {
    if (seats === 'people') {
      for (let i = 0; i < 5; ++i) {
        const k = PEOPLE_KEYS[Math.floor(Math.random() * PEOPLE_KEYS.length)];
        if (held.has(k)) { held.delete(k); await page.keyboard.up(k); } else { held.add(k); await page.keyboard.down(k); }
        await page.waitForTimeout(200);
      }
    } else {
      await page.waitForTimeout(1000);
    }
    const p = await picture(page);
    if (p && p[0] === 320) {
      for (const k of held) await page.keyboard.up(k);
      held.clear();
      ++matches;
      await untilMatch(page);
    }
  }
  const c1 = await cpu(bcdp), th1 = await rendererThreads(bcdp), m1 = await cdp.send('Performance.getMetrics'), wall = (Date.now() - t0) / 1000, w1 = await wakes();
  // What wakes the page up, per second: the machine's sleeps, the animation frames, the sound's messages.
  ['sleeps', 'animation_frames', 'sound_messages'].forEach((k, i) => { figures[`${pre}${k}_per_second`] = +((w1[i] - w0[i]) / wall).toFixed(1); });
  const task = m => m.metrics.find(x => x.name === 'TaskDuration').value;
  for (const k of Object.keys(c1)) figures[`${pre}cpu_${k}_percent`] = +(100 * (c1[k] - (c0[k] || 0)) / wall).toFixed(1);
  for (const k of Object.keys(th1)) {
    const v = +(100 * (th1[k].cpu - (th0[k] ? th0[k].cpu : 0)) / wall).toFixed(1);
    if (v >= 0.1) figures[`${pre}cpu_thread_${k}_percent`] = v;
  }
  figures[pre + 'cpu_main_thread_tasks_percent'] = +(100 * (task(m1) - task(m0)) / wall).toFixed(1);
  figures[pre + 'match_seconds'] = +wall.toFixed(0);
  figures[pre + 'matches'] = matches;
  const s = await page.evaluate(() => {
    const b = window.blipStats;
    return { handed: b.handedTimes, due: b.dueTimes || [], drawn: b.drawTimes, underruns: b.underruns, drops: b.drops, skipped: b.skipped || 0,
      fillMs: b.fillMs, baseLatencyMs: b.baseLatencyMs, outputLatencyMs: b.outputLatencyMs, rate: b.sampleRate, audioPath: b.audioPath };
  });
  figures[pre + 'handed_interval_ms'] = stat(intervals(s.handed));
  figures[pre + 'due_interval_ms'] = stat(intervals(s.due));
  figures[pre + 'handed_late_ms'] = stat(s.handed.map((t, i) => t - s.due[i]));
  figures[pre + 'drawn_interval_ms'] = stat(intervals(s.drawn));
  const drawnIv = intervals(s.drawn), hist = {};
  for (const d of drawnIv) { const k = Math.round(d / (1000 / 60)); hist[k] = (hist[k] || 0) + 1; }
  figures[pre + 'drawn_interval_refreshes'] = hist;
  figures[pre + 'sound_path'] = s.audioPath;
  figures[pre + 'sound_underruns'] = s.underruns - u0;
  figures[pre + 'sound_drops'] = s.drops;
  figures[pre + 'sound_skipped_samples'] = s.skipped;
  figures[pre + 'sound_ring_ms'] = +s.fillMs.toFixed(1);
  // The page's own part: the ring over the machine's lead and one render
  // quantum (128 frames); the browser's: its base and output latency.
  figures[pre + 'sound_host_latency_ms'] = +(s.fillMs + 128 / (s.rate || 48000) * 1000).toFixed(1);
  figures[pre + 'sound_browser_base_latency_ms'] = +(s.baseLatencyMs || 0).toFixed(1);
  figures[pre + 'sound_browser_output_latency_ms'] = +(s.outputLatencyMs || 0).toFixed(1);
  console.log(JSON.stringify(figures));
  await context.close();
}

// ---- key to picture: a person's turn key against the computer ----
if (KEYS > 0) {
  const { context, page } = await open({ BLIP_BOT: '2:normal' });
  const refresh = await page.evaluate(() => new Promise(resolve => {
    const ts = [];
    const f = t => { ts.push(t); if (ts.length < 61) requestAnimationFrame(f); else resolve((ts[60] - ts[0]) / 60); };
    requestAnimationFrame(f);
  }));
  figures.refresh_ms = +refresh.toFixed(2);
  await page.waitForTimeout(7500);
  await untilMatch(page);
  await page.evaluate(() => { window.blipStats.keyPictures = []; window.blipStats.handedTimes = []; window.blipStats.dueTimes = []; });
  let pressed = 0;
  while (pressed < KEYS) {
    const p = await picture(page);
    if (p && p[0] !== 640) { await untilMatch(page); await page.evaluate(() => { window.blipStats.handedTimes = []; window.blipStats.dueTimes = []; }); continue; }
    await page.keyboard.down(pressed % 2 ? 'Digit1' : 'Digit2');
    await page.waitForTimeout(60 + Math.random() * 60);
    await page.keyboard.up(pressed % 2 ? 'Digit1' : 'Digit2');
    await page.waitForTimeout(150 + Math.random() * 250);
    ++pressed;
  }
  const s = await page.evaluate(() => ({ k: window.blipStats.keyPictures, handed: window.blipStats.handedTimes, due: window.blipStats.dueTimes }));
  // A key pressed as a match ends is answered by the title, much later: left out and counted.
  const k = s.k.filter(([key, h]) => h - key < 300);
  figures.keys_answered = k.length;
  figures.keys_left_out = s.k.length - k.length;
  figures.key_to_handed_ms = stat(k.map(([key, h]) => h - key));
  figures.key_to_frame_ms = stat(k.map(([key, , t]) => t - key));
  figures.key_to_photon_ms = stat(k.map(([key, , t]) => t + refresh - key));
  figures.with_keys_handed_interval_ms = stat(intervals(s.handed));
  await context.close();
}

await browser.close();
server.kill();
console.log('figures: ' + JSON.stringify(figures, null, 1));
if (figuresFile) fs.writeFileSync(figuresFile, JSON.stringify(figures, null, 1) + '\n');
