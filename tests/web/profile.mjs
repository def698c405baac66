// Where the tab's time goes in a match that plays itself (the computer in
// both seats), in headless Chromium at 1280 x 800 (a tool for working on
// the page's CPU, not a test):
//   - the renderer's CPU per thread (from /proc, Linux);
//   - a sampling profile of the page's thread (JavaScript and WebAssembly),
//     the functions with the most time of their own;
//   - a trace (devtools.timeline, toplevel): the renderer's time per
//     thread and per kind of event, and how often each comes.
//   node profile.mjs SITE [SECONDS [TRACE_FILE]]
// (20 s each; THREADS_ONLY=1 stops after the threads, NO_TRACE=1 after the
// profile; a build linked with --profiling-funcs names the functions of
// WebAssembly.)
import fs from 'node:fs';
import { rendererThreads, serveSite } from './site.mjs';

const [site, secondsArg, traceFile] = process.argv.slice(2);
const SECONDS = Number(secondsArg || 20);
const { server, base, browser } = await serveSite(site);

// Per thread: % of a core, the system's part, wake-ups a second.
function perThread(a, b, s) {
  const rows = Object.keys(b).map(k => {
    const d = f => (b[k][f] - (a[k] ? a[k][f] : 0)) / s;
    return [k, { cpu: +(100 * d('cpu')).toFixed(1), sys: +(100 * d('sys')).toFixed(1), wakeups: +d('wakeups').toFixed(0) }];
  });
  return Object.fromEntries(rows.filter(([, v]) => v.cpu >= 0.1 || v.wakeups >= 1).sort((x, y) => y[1].cpu - x[1].cpu));
}

const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
await context.addInitScript(`window.blipTest = { env: { BLIP_BOT: '1:hard,2:hard' } };`);
const page = await context.newPage();
await page.goto(base);
await page.waitForFunction(() => window.blipStats && window.blipStats.frames > 0, null, { timeout: 10000 });
const picture = () => page.evaluate(() => window.blipStats.picture);
await page.waitForTimeout(7500);
for (let i = 0; i < 100; ++i) {
  const p = await picture();
  if (p && p[0] === 640) break;
  if (p && p[0] === 320 && i % 5 === 0) await page.keyboard.press('Space');
  await page.waitForTimeout(200);
}
await page.waitForTimeout(1000);
// A key on the title starts the next match (a 640 x 480 picture is a match).
let playing = true, titles = 0;
const keepPlaying = (async () => {
  while (playing) {
    const p = await picture().catch(() => null);
    if (p && p[0] === 320) { ++titles; await page.keyboard.press('Space').catch(() => {}); }
    await page.waitForTimeout(700).catch(() => {});
  }
})();
const bcdp = await browser.newBrowserCDPSession();
const cdp = await context.newCDPSession(page);

// 1. per thread
let t0 = Date.now(), th0 = await rendererThreads(bcdp);
await page.waitForTimeout(SECONDS * 1000);
let wall = (Date.now() - t0) / 1000;
const rows = perThread(th0, await rendererThreads(bcdp), wall);
const sum = Object.values(rows).reduce((a, r) => a + r.cpu, 0);
console.log(`renderer: ${sum.toFixed(1)} % of a core; per thread (cpu %, system %, wake-ups a second):`);
for (const [k, r] of Object.entries(rows)) console.log(`  ${k.padEnd(18)} ${String(r.cpu).padStart(5)} ${String(r.sys).padStart(5)} ${String(r.wakeups).padStart(5)}`);
if (process.env.THREADS_ONLY) { playing = false; await keepPlaying; await browser.close(); server.kill(); process.exit(0); }

// 2. the page's thread, sampled
await cdp.send('Profiler.enable');
await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
await cdp.send('Profiler.start');
await page.waitForTimeout(SECONDS * 1000);
const { profile } = await cdp.send('Profiler.stop');
{
  const self = new Map(), byId = new Map(profile.nodes.map(n => [n.id, n]));
  const dt = profile.timeDeltas;
  let total = 0;
  profile.samples.forEach((id, i) => {
    const n = byId.get(id), f = n.callFrame;
    const key = (f.functionName || '(anon)') + ' ' + (f.url.split('/').pop() || '') + ':' + f.lineNumber;
    const d = dt[i + 1] || 0;
    self.set(key, (self.get(key) || 0) + d);
    total += d;
  });
  console.log(`profile: ${(total / 1e6).toFixed(1)} s sampled`);
  // Inclusive: each sample counted once for every function on its stack.
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children || []) parent.set(c, n.id);
  const keyOf = n => (n.callFrame.functionName || '(anon)') + ' ' + (n.callFrame.url.split('/').pop() || '') + ':' + n.callFrame.lineNumber;
  const incl = new Map();
  profile.samples.forEach((id, i) => {
    const seen = new Set();
    for (let at = id; at !== undefined; at = parent.get(at)) seen.add(keyOf(byId.get(at)));
    for (const k of seen) incl.set(k, (incl.get(k) || 0) + (dt[i + 1] || 0));
  });
  console.log('inclusive, % of a core:');
  for (const [k, v] of [...incl].sort((a, b) => b[1] - a[1]).slice(0, 45)) console.log(`  ${(100 * v / 1e6 / SECONDS).toFixed(2).padStart(6)}  ${k}`);
  const cat = { wasm: 0, js: 0, native: 0 };
  for (const [k, v] of self) {
    if (/^\((idle|root)\)/.test(k)) continue;
    if (/blip\.wasm|^wasm-/.test(k)) cat.wasm += v; else if (/\.js:/.test(k)) cat.js += v; else cat.native += v;
  }
  console.log('self by kind, % of a core:', JSON.stringify(Object.fromEntries(Object.entries(cat).map(([k, v]) => [k, +(100 * v / 1e6 / SECONDS).toFixed(2)]))));
  for (const [k, v] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 40))
    console.log(`  ${(100 * v / 1e6 / (total / 1e6) ).toFixed(1).padStart(5)} % of samples  ${(100 * v / 1e6 / SECONDS).toFixed(2).padStart(5)} % of a core  ${k}`);
}

// 3. a trace
const events = [];
cdp.on('Tracing.dataCollected', e => events.push(...e.value));
const done = new Promise(resolve => cdp.once('Tracing.tracingComplete', resolve));
await cdp.send('Tracing.start', { traceConfig: { includedCategories: ['devtools.timeline', 'toplevel', 'disabled-by-default-devtools.timeline', 'v8', 'blink', 'cc', 'gpu', 'audio', 'viz'] }, transferMode: 'ReportEvents' });
const TRACE_S = Math.min(5, SECONDS);
if (process.env.NO_TRACE) { playing = false; await keepPlaying; await browser.close(); server.kill(); process.exit(0); }
await page.waitForTimeout(TRACE_S * 1000);
await cdp.send('Tracing.end');
await done;
if (traceFile) fs.writeFileSync(traceFile, JSON.stringify({ traceEvents: events }));
{
  const names = new Map();  // pid:tid -> thread name
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') names.set(e.pid + ':' + e.tid, e.args.name);
  // Top-level only: complete events not inside another of the same thread.
  const per = new Map();
  const byThread = new Map();
  for (const e of events) if (e.ph === 'X' && e.dur !== undefined) {
    const k = e.pid + ':' + e.tid;
    if (!byThread.has(k)) byThread.set(k, []);
    byThread.get(k).push(e);
  }
  for (const [k, list] of byThread) {
    list.sort((a, b) => a.ts - b.ts || b.dur - a.dur);
    let end = -1;
    const tn = names.get(k) || k;
    for (const e of list) {
      const key = tn + ' | ' + e.name;
      const s = per.get(key) || { self: 0, n: 0, top: 0 };
      s.n++;
      if (e.ts >= end) { s.top += e.dur; end = e.ts + e.dur; }
      per.set(key, s);
    }
  }
  console.log(`trace: ${TRACE_S} s, events by thread (top-level ms a second, count a second)`);
  for (const [k, s] of [...per].sort((a, b) => b[1].top - a[1].top).slice(0, 50))
    console.log(`  ${(s.top / 1000 / TRACE_S).toFixed(2).padStart(7)} ms/s  ${(s.n / TRACE_S).toFixed(1).padStart(6)}/s  ${k}`);
  // Inside the main thread's tasks: the named events, total time.
  const main = [...names].find(([, n]) => n === 'CrRendererMain');
  if (main) {
    const inner = new Map();
    for (const e of byThread.get(main[0]) || []) {
      const s = inner.get(e.name) || { t: 0, n: 0 };
      s.t += e.dur; s.n++;
      inner.set(e.name, s);
    }
    console.log('main thread, every event (ms a second, count a second):');
    for (const [k, s] of [...inner].sort((a, b) => b[1].t - a[1].t).slice(0, 40))
      console.log(`  ${(s.t / 1000 / TRACE_S).toFixed(2).padStart(7)} ms/s  ${(s.n / TRACE_S).toFixed(1).padStart(6)}/s  ${k}`);
  }
}
playing = false;
await keepPlaying;
console.log('titles seen (matches ended):', titles);
await context.close();
await browser.close();
server.kill();
