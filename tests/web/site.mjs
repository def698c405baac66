// The site on a plain static server (serve.js, as any web host serves it)
// and headless Chromium (Debian's, or BLIP_CHROMIUM) to open it in.
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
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
