// The same scripts, run by the native headless host and by the headless
// host compiled to WebAssembly under Node.js, in fresh folders with the
// same environment: every file they leave (text shots, sound, digests,
// blip.cfg, config.ini, recordings), their output and exit status compare
// equal byte for byte; screenshots compare by what they show (the
// WebAssembly build compresses them with its own deflate).
//   node same_run.mjs NATIVE_BLIP BLIP_NODE_JS NATIVE_GAME [FIGURES_FILE]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { samePicture } from './png.mjs';

const [nativeBlip, nodeBlip, gameDir, figuresFile] = process.argv.slice(2).map(p => p && path.resolve(p));
const DATA = ['vant.lcr', 'bpttl001.lcr', 'bpsfx.dbk', 'bpsfx.dbo', 'readme.txt'];

// The title is up at tick 200; "press space" starts a match (the scripts
// of the native end-to-end tests).
const MATCH = 'wait 200\nscreenshot title0.png\npress space\nwait 26\n';
const presses = (key, n) => `down ${key}\nwait 1\nup ${key}\nwait 1\n`.repeat(n);
const CASES = [
  { name: 'logo and title', script: 'wait 6\nscreenshot logo.png\ndigest logo.txt\nwait 194\nscreenshot title.png\ntextshot title.txt\ndigest title.txt\n' },
  { name: 'a player 1 shot scores', script: MATCH + 'down 2\nwait 8\nup 2\ndown 3\nwait 3\nup 3\n' + presses('4', 8) +
      'screenshot exploding.png\ndigest hit.txt\nwait 40\nscreenshot title1.png\npress f9\nwait 30\nscreenshot title3.png\ndigest end.txt\n' },
  { name: 'a mutual kill', script: MATCH + 'down 2\ndown kp2\nwait 8\nup 2\nwait 2\nup kp2\ndown 3\ndown kp3\nwait 3\nup 3\nup kp3\n' +
      'down 4\ndown enter\nwait 1\nup 4\nup enter\nwait 1\n'.repeat(10) + 'screenshot both.png\nwait 30\nscreenshot title1.png\ndigest d.txt\n' },
  { name: 'sound of a match', script: 'audio match.wav\n' + MATCH + presses('4', 6) + 'wait 40\ndigest d.txt\n' },
  { name: 'setup changed and accepted', script: 'wait 200\npress f2\nwait 10\ntextshot s0.txt\npress down\npress right\nwait 3\ntextshot s1.txt\npress enter\nwait 20\ndigest d.txt\n' },
  { name: 'help scrolled', script: 'wait 200\npress f1\nwait 20\ntextshot h0.txt\npress pgdn\nwait 5\ntextshot h1.txt\npress esc\nwait 20\nscreenshot t.png\n' },
  { name: 'exit dialog and the exit screen', script: 'wait 220\npress esc\nwait 3\nscreenshot dialog.png\npress y\nwait 30\ntextshot exit.txt\npress space\nwait 40\n' },
  { name: 'recorded', env: { BLIP_RECORD: 'run.rec' }, script: MATCH + presses('1', 5) + presses('kp3', 5) + 'wait 100\ndigest d.txt\n' },
  { name: 'no sound card, no mouse, little memory', env: { BLIP_SB: 'none', BLIP_MOUSE: '0', BLIP_EMS: '0' }, script: 'wait 220\nscreenshot t.png\ndigest d.txt\n' },
  { name: 'a malformed script line', script: 'wait 10\nfrobnicate\n' },
];

function run(program, args, c) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'blip-same-'));
  for (const f of DATA) fs.copyFileSync(path.join(gameDir, f), path.join(dir, f));
  fs.writeFileSync(path.join(dir, 'script.txt'), c.script);
  const env = { BLIP_SCRIPT: 'script.txt', BLIP_CLOCK: '10:00:00', ...(c.env || {}) };
  const t = process.hrtime.bigint();
  const r = spawnSync(program, args, { cwd: dir, env, encoding: 'latin1', timeout: 300000 });
  const ms = Number(process.hrtime.bigint() - t) / 1e6;
  const files = new Map();
  for (const f of fs.readdirSync(dir).sort()) if (!DATA.includes(f)) files.set(f, fs.readFileSync(path.join(dir, f)));
  fs.rmSync(dir, { recursive: true, force: true });
  return { status: r.status, out: r.stdout, err: r.stderr, files, ms };
}

let failed = 0, nativeMs = 0, wasmMs = 0;
for (const c of CASES) {
  const n = run(nativeBlip, [], c);
  const w = run(process.execPath, ['--no-experimental-fetch', nodeBlip], c);
  nativeMs += n.ms;
  wasmMs += w.ms;
  const wrong = [];
  if (n.status !== w.status) wrong.push(`status ${n.status} and ${w.status}`);
  if (n.out !== w.out) wrong.push('standard output');
  if (n.err !== w.err) wrong.push(`standard error (${JSON.stringify(n.err)} and ${JSON.stringify(w.err)})`);
  const names = new Set([...n.files.keys(), ...w.files.keys()]);
  for (const f of names) {
    const a = n.files.get(f), b = w.files.get(f);
    if (!a || !b) wrong.push(f + ' left by one only');
    else if (f.endsWith('.png') ? !samePicture(a, b) : !a.equals(b)) wrong.push(f);
  }
  if (wrong.length) ++failed;
  console.log(`${wrong.length ? 'not ok' : 'ok'} - ${c.name}: ${names.size} files` + (wrong.length ? ': differ: ' + wrong.join(', ') : ''));
}
// The speed on one long script: a minute of a match's machine time.
const long = { script: MATCH + ('down 1\n' + presses('4', 10) + 'up 1\ndown kp3\nwait 20\nup kp3\n').repeat(25) };
const ln = run(nativeBlip, [], long), lw = run(process.execPath, ['--no-experimental-fetch', nodeBlip], long);
const figures = { native_long_script_ms: Math.round(ln.ms), wasm_long_script_ms: Math.round(lw.ms),
  wasm_speed_vs_native: +(ln.ms / lw.ms).toFixed(2) };
console.log('figures: ' + JSON.stringify(figures));
if (figuresFile) fs.writeFileSync(figuresFile, JSON.stringify(figures, null, 1) + '\n');
console.log(`${CASES.length - failed} of ${CASES.length} scripts gave the same run`);
process.exit(failed ? 1 : 0);
