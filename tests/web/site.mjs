// The site on a plain static server (serve.js, as any web host serves it)
// and headless Chromium (Debian's, or BLIP_CHROMIUM) to open it in.
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export async function serveSite(site) {
  const server = spawn(process.execPath, [path.join(path.dirname(new URL(import.meta.url).pathname), '../../platform/hosts/web/serve.js'), site, '0']);
  const base = await new Promise((resolve, reject) => {
    server.stdout.on('data', d => resolve(String(d).trim()));
    server.on('exit', () => reject(new Error('the server did not start')));
  });
  const browser = await chromium.launch({
    executablePath: process.env.BLIP_CHROMIUM || '/usr/bin/chromium',
    args: ['--autoplay-policy=no-user-gesture-required'],
  });
  return { server, base, browser };
}

// The renderers' threads by name, where /proc tells them (Linux): CPU
// seconds (user and system), the system's part, and wake-ups (voluntary
// context switches).
export async function rendererThreads(bcdp) {
  const { processInfo } = await bcdp.send('SystemInfo.getProcessInfo');
  const out = {}, tick = 100;  // clock ticks a second
  for (const p of processInfo.filter(x => x.type === 'renderer')) {
    let tasks = [];
    try { tasks = fs.readdirSync(`/proc/${p.id}/task`); } catch { continue; }
    for (const t of tasks) {
      try {
        const stat = fs.readFileSync(`/proc/${p.id}/task/${t}/stat`, 'utf8');
        const status = fs.readFileSync(`/proc/${p.id}/task/${t}/status`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).replace(/[^\w]+/g, '_');
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const th = out[name] || (out[name] = { cpu: 0, sys: 0, wakeups: 0 });
        th.cpu += (Number(f[11]) + Number(f[12])) / tick;
        th.sys += Number(f[12]) / tick;
        th.wakeups += Number(/voluntary_ctxt_switches:\s*(\d+)/.exec(status)[1]);
      } catch { /* the thread ended */ }
    }
  }
  return out;
}
