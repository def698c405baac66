// The page in headless Chromium, driven with real key, touch and pointer
// events as a player's browser sends them, checked by what it shows (the
// page's own screenshot button, the canvas), what it keeps (IndexedDB) and
// what it saves (a recording, replayed by the native headless host).
//   node page.mjs SITE NATIVE_BLIP NATIVE_GAME [FIGURES_FILE]
import { devices } from 'playwright-core';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { readPng } from './png.mjs';
import { serveSite } from './site.mjs';

const [site, nativeBlip, nativeGame, figuresFile] = process.argv.slice(2);
const TICK = 65536 * 1000 / 1193182;  // ms

const { server, base, browser } = await serveSite(site);

// The machine's time of day at power-on comes from the browser's clock:
// 10:00:00 on 15 June 1995 (UTC), as the native scripts' BLIP_CLOCK, so
// the ships start where they do there.
const FIXED_CLOCK = `(() => {
  const base = Date.UTC(1995, 5, 15, 10, 0, 0), t0 = performance.now(), Real = Date;
  const now = () => base + (performance.now() - t0);
  window.Date = class extends Real { constructor(...a) { if (a.length) super(...a); else super(now()); } static now() { return now(); } };
})();`;

async function open(options = {}, init = []) {
  const context = await browser.newContext({ timezoneId: 'UTC', acceptDownloads: true, viewport: { width: 800, height: 640 }, ...options });
  await context.addInitScript(FIXED_CLOCK);
  for (const s of init) await context.addInitScript(s);
  const page = await context.newPage();
  page.on('pageerror', e => console.log('  page error: ' + e.message));
  await page.goto(base);
  await page.waitForFunction(() => window.blipStats && window.blipStats.frames > 0, null, { timeout: 10000 });
  return { context, page };
}

const ticks = (page, n) => page.waitForTimeout(n * TICK);

// What the machine shows now, through the page's screenshot button.
async function shot(page) {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 10000 }), page.click('#shot')]);
  return readPng(fs.readFileSync(await download.path()));
}
// The title: 320 x 200 with "Player 1 Score" in green on row 12 (the logo is 320 x 200 too).
function onTitle(p) {
  if (p.width !== 320 || p.height !== 200) return false;
  let green = 0;
  for (let y = 88; y < 96; ++y) for (let x = 80; x < 224; ++x) green += p.at(x, y) === 10;
  return green > 40;
}
const inMatch = p => p.width === 640 && p.height === 480;
const textMode = p => p.width === 720 && p.height === 400;

// The 8 x 8 cell of the title's score digit for player 1 or 2 (column 27, rows 12, 13).
function scoreCell(p, player) {
  const bits = [];
  for (let y = 0; y < 8; ++y) for (let x = 0; x < 8; ++x) bits.push(p.at(26 * 8 + x, (10 + player) * 8 + y));
  return bits.join(',');
}

// The title is drawn at about tick 118 and takes keys from about tick 140;
// the native scripts start a match at tick 200.
async function toTitle(page) {
  const p = await until(page, 'the title', onTitle, 15000);
  await ticks(page, 80);
  return p;
}

async function until(page, what, test, ms = 8000) {
  const end = Date.now() + ms;
  for (;;) {
    const p = await shot(page);
    if (test(p)) return p;
    if (Date.now() > end) throw new Error('never ' + what + ' (last picture ' + p.width + ' x ' + p.height + ')');
    await page.waitForTimeout(150);
  }
}

// A key by position and label, as a keyboard with another layout sends it.
async function layoutKey(page, code, key, vk) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', code, key, text: key, windowsVirtualKeyCode: vk });
  await page.waitForTimeout(60);
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', code, key, windowsVirtualKeyCode: vk });
}

// ESC on the title, the exit dialog's Y by the layout's label at code,
// the exit screen, a key: the program ends with status 0.
async function quit(page, code) {
  await ticks(page, 40);
  await page.keyboard.press('Escape');
  await ticks(page, 5);
  await layoutKey(page, code, 'y', 89);
  await until(page, 'the exit screen', textMode);
  await ticks(page, 10);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.blipStats.exitStatus !== null, null, { timeout: 10000 });
  const status = await page.evaluate(() => window.blipStats.exitStatus);
  check(status === 0, 'the program ends with status 0 (' + status + ')');
  check(await page.isVisible('#again'), 'the page offers to start again');
}

// How many pixels two pictures of one size differ in.
function differing(a, b) {
  let n = 0;
  for (let i = 0; i < a.px.length; ++i) n += a.px[i] !== b.px[i];
  return n;
}

// Everything the page loads, compressed as a web server sends it.
import zlib from 'node:zlib';
const figures = { page_bytes_gzip: 0, page_bytes_brotli: 0 };
for (const f of ['index.html', 'blip.css', 'blip_page.js', 'blip_audio.js', 'blip.js', 'blip.wasm', 'blip.data']) {
  const b = fs.readFileSync(path.join(site, f));
  figures.page_bytes_gzip += zlib.gzipSync(b, { level: 6 }).length;
  figures.page_bytes_brotli += zlib.brotliCompressSync(b).length;
}
const results = [];
async function test(name, fn) {
  // BLIP_PAGE_ONLY=REGEX runs only the tests it matches (while working on one).
  if (process.env.BLIP_PAGE_ONLY && !new RegExp(process.env.BLIP_PAGE_ONLY).test(name)) return;
  const t = Date.now();
  try {
    await fn();
    results.push(true);
    console.log(`ok - ${name} (${((Date.now() - t) / 1000).toFixed(1)} s)`);
  } catch (e) {
    results.push(false);
    console.log(`not ok - ${name}: ${e.message}`);
  }
}
function check(cond, what) { if (!cond) throw new Error(what); }

// ---- the tests ----
let recording = null;

await test('the logo, then the title; a match with both players\' keys scores; the recording is saved', async () => {
  const { context, page } = await open();
  figures.first_logo_ms = await page.evaluate(() => window.blipStats.firstFrameMs);
  const logo = await shot(page);
  check(logo.px.some(v => v !== 0) && !onTitle(logo), 'the logo shows');
  // The keys follow the native script's ticks, but in real time a key can
  // land a frame early or late and the shot miss: a missed match is played
  // again from a fresh start (a reload: the same clock, the same ships).
  // On a loaded machine one match in two or three can miss.
  let title0, title1, attempt = 0, before, wallStart;
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const task = m => m.metrics.find(x => x.name === 'TaskDuration').value;
  for (;;) {
    ++attempt;
    title0 = await toTitle(page);
    await page.evaluate(() => { window.blipStats.drawTimes = []; window.blipStats.handedTimes = []; });
    before = await cdp.send('Performance.getMetrics');
    wallStart = Date.now();
    await page.keyboard.press('Space');
    await ticks(page, 26);
    const start = await shot(page);
    check(inMatch(start), 'the match starts');
    // Both turn, then both thrust, then both fire ten times (player 1: 2, 3, 4; player 2: keypad 2, 3 and Enter).
    await page.keyboard.down('Digit2'); await page.keyboard.down('Numpad2');
    await ticks(page, 8); await page.keyboard.up('Digit2');
    await ticks(page, 2); await page.keyboard.up('Numpad2');
    await page.keyboard.down('Digit3'); await page.keyboard.down('Numpad3');
    await ticks(page, 3); await page.keyboard.up('Digit3'); await page.keyboard.up('Numpad3');
    const moved = await shot(page);
    check(differing(moved, start) > 50, 'the ships move (' + differing(moved, start) + ' pixels changed)');
    for (let i = 0; i < 10; ++i) {
      await page.keyboard.down('Digit4'); await page.keyboard.down('Enter');
      await ticks(page, 1);
      await page.keyboard.up('Digit4'); await page.keyboard.up('Enter');
      await ticks(page, 1);
    }
    title1 = await until(page, 'the title after the match', onTitle, 15000);
    if (scoreCell(title1, 1) !== scoreCell(title0, 1) || scoreCell(title1, 2) !== scoreCell(title0, 2)) break;
    check(attempt < 5, 'a score changed (in none of five matches)');
    await page.reload();
    await page.waitForFunction(() => window.blipStats && window.blipStats.frames > 0);
  }
  figures.match_attempts = attempt;
  const after = await cdp.send('Performance.getMetrics');
  figures.match_cpu_percent = +(100 * (task(after) - task(before)) / ((Date.now() - wallStart) / 1000)).toFixed(1);
  // The match's frames: as the machine hands them over, and as drawn (at the display's refresh).
  for (const [name, key] of [['handed', 'handedTimes'], ['drawn', 'drawTimes']]) {
    const times = await page.evaluate(k => window.blipStats[k].slice(), key);
    const iv = times.slice(1).map((t, i) => t - times[i]).filter(d => d < 100);
    const mean = iv.reduce((a, b) => a + b, 0) / iv.length;
    figures[`frame_${name}_interval_mean_ms`] = +mean.toFixed(2);
    figures[`frame_${name}_interval_sd_ms`] = +Math.sqrt(iv.reduce((a, b) => a + (b - mean) ** 2, 0) / iv.length).toFixed(2);
  }
  const sound = await page.evaluate(() => ({ u: window.blipStats.underruns, f: window.blipStats.fillMs }));
  figures.sound_underruns = sound.u;
  figures.sound_ring_ms = +sound.f.toFixed(1);
  // The program ends (ESC, Y, then a key at the exit screen), and the run is saved.
  await quit(page, 'KeyY');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-rec')]);
  recording = fs.readFileSync(await download.path());
  await context.close();
});

await test('a recording made in the page replays natively: "replay matched"', async () => {
  check(recording, 'no recording from the match');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'blip-web-'));
  for (const f of ['vant.lcr', 'bpttl001.lcr', 'bpsfx.dbk', 'bpsfx.dbo', 'readme.txt']) fs.copyFileSync(path.join(nativeGame, f), path.join(dir, f));
  fs.writeFileSync(path.join(dir, 'page.rec'), recording);
  fs.writeFileSync(path.join(dir, 'script.txt'), 'wait 1\n');
  const r = spawnSync(path.resolve(nativeBlip), [], { cwd: dir, env: { BLIP_SCRIPT: 'script.txt', BLIP_REPLAY: 'page.rec' }, encoding: 'utf8', timeout: 120000 });
  check(/replay matched/.test(r.stderr), 'the native replay says: ' + String(r.stderr || r.error).trim());
  fs.rmSync(dir, { recursive: true, force: true });
});

await test('a recording opened on the page plays as a replay; F11 fast-forwards it to "replay matched"', async () => {
  check(recording, 'no recording from the match');
  const { context, page } = await open();
  const file = path.join(os.tmpdir(), 'blip-page-' + process.pid + '.rec');
  fs.writeFileSync(file, recording);
  await page.setInputFiles('#open-rec', file);
  await page.waitForFunction(() => /Replay/.test(document.getElementById('status').textContent), null, { timeout: 10000 });
  await page.keyboard.press('F11');
  await page.waitForFunction(() => window.blipStats.exitStatus !== null, null, { timeout: 60000 });
  const status = await page.textContent('#status');
  check(/replay matched/.test(status), 'the page says: ' + status);
  fs.rmSync(file, { force: true });
  await context.close();
});

await test('a recording made natively plays in the page: "replay matched"', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'blip-native-'));
  for (const f of ['vant.lcr', 'bpttl001.lcr', 'bpsfx.dbk', 'bpsfx.dbo', 'readme.txt']) fs.copyFileSync(path.join(nativeGame, f), path.join(dir, f));
  // A match with both players' keys, then the title again.
  fs.writeFileSync(path.join(dir, 'script.txt'), 'wait 200\npress space\nwait 26\ndown 2\ndown kp3\nwait 8\nup 2\nup kp3\n' +
    'down 4\nwait 1\nup 4\nwait 1\n'.repeat(6) + 'wait 100\n');
  const r = spawnSync(path.resolve(nativeBlip), [], { cwd: dir, env: { BLIP_SCRIPT: 'script.txt', BLIP_CLOCK: '10:00:00', BLIP_RECORD: 'native.rec' }, encoding: 'utf8', timeout: 120000 });
  check(fs.existsSync(path.join(dir, 'native.rec')), 'the native run left no recording: ' + String(r.stderr || r.error).trim());
  const { context, page } = await open();
  await page.setInputFiles('#open-rec', path.join(dir, 'native.rec'));
  await page.waitForFunction(() => /Replay/.test(document.getElementById('status').textContent), null, { timeout: 10000 });
  await page.keyboard.press('F11');
  await page.waitForFunction(() => /replay (matched|diverged)|torn|BLIP_REPLAY/.test(document.getElementById('status').textContent), null, { timeout: 60000 });
  const status = await page.textContent('#status');
  check(/replay matched/.test(status), 'the page says: ' + status);
  fs.rmSync(dir, { recursive: true, force: true });
  await context.close();
});

await test('setup and help; the exit dialog answered by the layout\'s letter shows the exit screen', async () => {
  const { context, page } = await open();
  await toTitle(page);
  await page.keyboard.press('F2');
  await until(page, 'the setup screen', textMode);
  await page.keyboard.press('Escape');
  await until(page, 'the title again', onTitle);
  await ticks(page, 20);
  await page.keyboard.press('F1');
  await until(page, 'the help', textMode);
  await page.keyboard.press('Escape');
  await until(page, 'the title after the help', onTitle);
  // A German keyboard: the key where a US one has Z is labelled Y.
  await quit(page, 'KeyZ');
  check(await page.isVisible('#again'), 'the page offers to start again');
  await page.click('#again');
  await page.waitForFunction(() => window.blipStats.exitStatus === null || document.querySelector('#ended').hidden, null, { timeout: 5000 });
  await context.close();
});

await test('a changed setting is kept across a reload; the reset button forgets it', async () => {
  const { context, page } = await open();
  await toTitle(page);
  await page.keyboard.press('F2');
  const setup0 = await until(page, 'the setup screen', textMode);
  await page.keyboard.press('ArrowRight');
  await ticks(page, 3);
  const setup1 = await shot(page);
  // (The text cursor blinks: a few pixels either way.)
  check(differing(setup1, setup0) > 200, 'the setting changes on the screen');
  await page.keyboard.press('Enter');  // accepted (ESC would leave the settings as they were)
  await until(page, 'the title', onTitle);
  await page.waitForTimeout(1500);  // the page keeps the closed file within a second
  await page.reload();
  await page.waitForFunction(() => window.blipStats.frames > 0);
  await toTitle(page);
  await page.keyboard.press('F2');
  const setup2 = await until(page, 'the setup screen after the reload', textMode);
  check(differing(setup2, setup1) < 100, 'the changed setting is there after the reload');
  await page.keyboard.press('Escape');
  await until(page, 'the title', onTitle);
  await page.click('#reset');
  await page.waitForTimeout(500);
  await toTitle(page);
  await page.keyboard.press('F2');
  const setup3 = await until(page, 'the setup screen after the reset', textMode);
  check(differing(setup3, setup0) < 100, 'the reset brings the defaults back');
  await context.close();
});

await test('touch on a phone: taps for Enter and ESC, two fingers at once', async () => {
  const { context, page } = await open({ ...devices['Pixel 5'] });
  check(await page.isVisible('#touch'), 'the touch zones show');
  const enter = page.locator('.zone[data-usage="40"]'), esc = page.locator('.zone[data-usage="41"]');
  await toTitle(page);
  await enter.tap();
  await until(page, 'a match', inMatch);
  // Both players thrust with one finger each.
  const a = await page.locator('.p1 .zone[data-usage="32"]').boundingBox();
  const b = await page.locator('.p2 .zone[data-usage="91"]').boundingBox();
  const cdp = await context.newCDPSession(page);
  const pt = (r, id) => ({ x: r.x + r.width / 2, y: r.y + r.height / 2, id });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [pt(a, 1), pt(b, 2)] });
  await page.waitForTimeout(300);
  const held = await page.locator('.zone.held').count();
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  check(held === 2, 'both zones are held at once (' + held + ')');
  await esc.tap();
  await until(page, 'the title after ESC', onTitle);
  await context.close();
});

await test('a gamepad (the page\'s Gamepad API, faked): Start begins a match, Back ends it', async () => {
  const PAD = `(() => {
    const pad = { index: 0, connected: true, id: 'test pad', mapping: 'standard', axes: [0, 0, 0, 0],
      buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
    window.testPad = pad;
    navigator.getGamepads = () => [pad];
  })();`;
  const { context, page } = await open({}, [PAD]);
  const press = async b => {
    await page.evaluate(b => { window.testPad.buttons[b].pressed = true; window.testPad.buttons[b].value = 1; }, b);
    await page.waitForTimeout(120);
    await page.evaluate(b => { window.testPad.buttons[b].pressed = false; window.testPad.buttons[b].value = 0; }, b);
    await page.waitForTimeout(120);
  };
  await toTitle(page);
  await press(9);
  await until(page, 'a match', inMatch);
  await press(8);
  await until(page, 'the title after Back', onTitle);
  await context.close();
});

await test('against the computer: the choice takes player 2\'s seat, the computer scores, the choice is kept', async () => {
  const { context, page } = await open();
  for (let i = 0; i < 3; ++i) await page.click('#computer');
  check(/: hard$/.test(await page.textContent('#computer')), 'the button says hard');
  const title0 = await toTitle(page);
  await page.keyboard.press('Space');
  await until(page, 'the match', inMatch, 10000);
  // Nobody presses a key: player 1 sits still, and the computer plays player 2.
  const title1 = await until(page, 'the title after the match', onTitle, 90000);
  check(scoreCell(title1, 2) !== scoreCell(title0, 2), "player 2's score changed");
  check(scoreCell(title1, 1) === scoreCell(title0, 1), "player 1's score stayed");
  await page.waitForTimeout(500);
  await page.reload();
  await page.waitForFunction(() => window.blipStats && window.blipStats.frames > 0, null, { timeout: 10000 });
  check(/: hard$/.test(await page.textContent('#computer')), 'the choice is kept across a reload');
  await context.close();
});

await test('a hidden tab holds the game; shown again it goes on at its pace, with no burst', async () => {
  const HIDE = `(() => {
    window.testHidden = false;
    Object.defineProperty(document, 'hidden', { get: () => window.testHidden });
    Object.defineProperty(document, 'visibilityState', { get: () => window.testHidden ? 'hidden' : 'visible' });
  })();`;
  const { context, page } = await open({}, [HIDE]);
  await toTitle(page);
  await page.keyboard.press('Space');
  await ticks(page, 30);
  const setHidden = h => page.evaluate(h => { window.testHidden = h; document.dispatchEvent(new Event('visibilitychange')); }, h);
  await setHidden(true);
  await page.waitForTimeout(300);
  const hiddenAt = await page.evaluate(() => window.blipStats.handedTimes.length);
  await page.waitForTimeout(1500);
  const stillAt = await page.evaluate(() => window.blipStats.handedTimes.length);
  check(stillAt === hiddenAt, 'no picture while hidden (' + (stillAt - hiddenAt) + ')');
  await setHidden(false);
  const shownAt = await page.evaluate(() => performance.now());
  await page.waitForTimeout(1000);
  const times = (await page.evaluate(() => window.blipStats.handedTimes.slice())).filter(t => t >= shownAt);
  // A burst would hand over the 1.5 s held back at once: some 50 frames in a few ms.
  check(times.length > 10 && times.length < 60, 'the match goes on at its pace (' + times.length + ' pictures in 1 s)');
  const close = times.slice(1).filter((t, i) => t - times[i] < 3).length;
  check(close < 5, 'no burst (' + close + ' pictures within 3 ms of the one before)');
  await context.close();
});

await test('the picture is the largest centred 4:3 rectangle at three page shapes, the title\'s pixels in place', async () => {
  // One page, shaped three ways while the title shows.
  const { context, page } = await open({ viewport: { width: 1280, height: 720 } });
  const title = await toTitle(page);
  for (const [w, h] of [[1280, 720], [600, 900], [1000, 750]]) {
    await page.setViewportSize({ width: w, height: h });
    await page.waitForTimeout(300);
    const r = await page.evaluate(() => {
      const c = document.getElementById('picture').getBoundingClientRect(), s = document.getElementById('screen').getBoundingClientRect();
      return { c: [c.x, c.y, c.width, c.height], s: [s.x, s.y, s.width, s.height], cw: document.getElementById('picture').width, ch: document.getElementById('picture').height };
    });
    const [cx, cy, cw, ch] = r.c, [sx, sy, sw, sh] = r.s;
    check(Math.abs(cw * 3 - ch * 4) <= 4, `${w} x ${h}: 4:3 (${cw} x ${ch})`);
    check(Math.abs(cw - sw) <= 1 || Math.abs(ch - sh) <= 1, `${w} x ${h}: as large as the page allows`);
    check(Math.abs(cx - sx - (sw - cw) / 2) <= 1 && Math.abs(cy - sy - (sh - ch) / 2) <= 1, `${w} x ${h}: centred`);
    // Sharp: whole multiples of the picture's pixels, the rest the browser's filter.
    check(r.cw % 320 === 0 && r.ch % 200 === 0 && r.cw <= cw + 320 && r.ch <= ch + 200, `${w} x ${h}: whole pixels first (${r.cw} x ${r.ch})`);
    // What the page shows: the machine's title, pixel for pixel at the
    // centres of its pixels (those away from an edge between colours),
    // black around the 4:3 rectangle.
    const png = readPng(await page.screenshot({ clip: { x: sx, y: sy, width: sw, height: sh } }));
    let same = 0, looked = 0;
    for (let y = 2; y < 198; y += 3) for (let x = 2; x < 318; x += 3) {
      const v = title.at(x, y);
      if ([-1, 0, 1].some(d => title.at(x + d, y - 1) !== v || title.at(x + d, y) !== v || title.at(x + d, y + 1) !== v)) continue;
      const px = Math.floor(cx - sx + (x + 0.5) * cw / 320), py = Math.floor(cy - sy + (y + 0.5) * ch / 200);
      const [pr, pg, pb] = png.rgb(px, py), [er, eg, eb] = title.rgb(x, y);
      ++looked;
      same += Math.abs(pr - er) <= 8 && Math.abs(pg - eg) <= 8 && Math.abs(pb - eb) <= 8;
    }
    check(looked > 500 && same / looked > 0.95, `${w} x ${h}: the title's pixels where they belong (${same} of ${looked})`);
    const outside = cx - sx >= 4 ? [1, Math.floor(sh / 2)] : [Math.floor(sw / 2), 1];
    check(png.rgb(...outside).every(c => c === 0), `${w} x ${h}: black around the picture`);
  }
  await context.close();
});

await test('storage faults: refused, full, damaged: the game starts and says so once', async () => {
  // Refused (private browsing): indexedDB.open throws.
  let s = await open({}, ['Object.defineProperty(window, "indexedDB", { get() { return { open() { throw new DOMException("refused", "SecurityError"); } }; } });']);
  let msgs = await s.page.evaluate(() => window.blipStats.messages);
  check(msgs.filter(m => /storage refused/.test(m)).length === 1, 'refused: said once (' + msgs.join(' | ') + ')');
  await until(s.page, 'the title without storage', onTitle, 15000);
  await s.context.close();
  // Full: every write fails with QuotaExceededError.
  s = await open({}, [`IDBObjectStore.prototype.put = function () { throw new DOMException('full', 'QuotaExceededError'); };`]);
  await until(s.page, 'the title with a full storage', onTitle, 15000);
  await s.page.waitForTimeout(1500);
  msgs = await s.page.evaluate(() => window.blipStats.messages);
  check(msgs.filter(m => /storage is full/.test(m)).length === 1, 'full: said once (' + msgs.join(' | ') + ')');
  await s.context.close();
  // Damaged: a stored blip.cfg whose bytes do not match its record.
  s = await open();
  await s.page.evaluate(() => new Promise(resolve => {
    const req = indexedDB.open('blip', 1);
    req.onsuccess = () => {
      const tx = req.result.transaction('files', 'readwrite');
      tx.objectStore('files').put({ bytes: new Uint8Array([1, 2, 3]), size: 3, sum: 12345 }, 'blip.cfg');
      tx.oncomplete = resolve;
    };
  }));
  await s.page.reload();
  await s.page.waitForFunction(() => window.blipStats.frames > 0);
  msgs = await s.page.evaluate(() => window.blipStats.messages);
  check(msgs.filter(m => /blip.cfg was damaged/.test(m)).length === 1, 'damaged: said once (' + msgs.join(' | ') + ')');
  await until(s.page, 'the title after a damaged file', onTitle, 15000);
  await s.context.close();
});

await browser.close();
server.kill();
console.log('figures: ' + JSON.stringify(figures));
if (figuresFile) fs.writeFileSync(figuresFile, JSON.stringify(figures, null, 1) + '\n');
const failed = results.filter(r => !r).length;
console.log(`${results.length - failed} of ${results.length} passed`);
process.exit(failed ? 1 : 0);
