// Headless Chromium driven over the DevTools protocol through a pipe (no port, no npm package):
//   const browser = await launch();  const page = await browser.newPage({ width, height, scale });
//   await page.goto(url);  await page.eval('1 + 1');  await page.screenshot(file);  browser.close();
// Chromium is found on PATH (or BD_CHROMIUM). WebGL 2 runs on SwiftShader, the CPU renderer.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function findChromium() {
  if (process.env.BD_CHROMIUM) return process.env.BD_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {}
  }
  return null;
}

export async function launch({ executable = findChromium(), extraArgs = [] } = {}) {
  if (!executable) throw new Error('no chromium on PATH (tools/install-deps.sh --web installs it)');
  const profile = mkdtempSync(join(tmpdir(), 'beachday-chromium-'));
  const args = [
    '--headless=new', '--remote-debugging-pipe', `--user-data-dir=${profile}`,
    '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-quic',
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
    ...extraArgs,
  ];
  // Chromium refuses to start as root with its sandbox on; users are not root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  args.push('about:blank');
  const proc = spawn(executable, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr = (stderr + d).slice(-4000); });
  const toBrowser = proc.stdio[3], fromBrowser = proc.stdio[4];
  let nextId = 1, buffer = '';
  const waiting = new Map(), listeners = [];
  fromBrowser.on('data', (chunk) => {
    buffer += chunk.toString('utf8');
    let end;
    while ((end = buffer.indexOf('\0')) >= 0) {
      const msg = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      if (msg.id && waiting.has(msg.id)) {
        const { ok, fail, method } = waiting.get(msg.id);
        waiting.delete(msg.id);
        if (msg.error) fail(new Error(`${method}: ${msg.error.message}`));
        else ok(msg.result);
      } else if (msg.method) {
        for (const l of listeners) l(msg);
      }
    }
  });
  const exited = new Promise((ok) => proc.once('exit', ok));
  exited.then(() => {
    for (const { fail } of waiting.values()) fail(new Error(`chromium exited: ${stderr}`));
    waiting.clear();
  });
  const send = (method, params = {}, sessionId) =>
    new Promise((ok, fail) => {
      const id = nextId++;
      waiting.set(id, { ok, fail, method });
      toBrowser.write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + '\0');
    });

  async function newPage({ width = 390, height = 844, scale = 2, mobile = true } = {}) {
    const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
    const call = (method, params) => send(method, params, sessionId);
    const console = [];
    listeners.push((msg) => {
      if (msg.sessionId !== sessionId) return;
      if (msg.method === 'Runtime.consoleAPICalled')
        console.push(msg.params.args.map((a) => a.value ?? a.description ?? '').join(' '));
      if (msg.method === 'Runtime.exceptionThrown')
        console.push('exception: ' + (msg.params.exceptionDetails.exception?.description ?? msg.params.exceptionDetails.text));
    });
    await call('Runtime.enable');
    await call('Page.enable');
    await call('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: scale, mobile });
    if (mobile) await call('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
    const page = {
      console,
      call,
      async goto(url) {
        const loaded = new Promise((ok) => listeners.push((m) => m.sessionId === sessionId && m.method === 'Page.loadEventFired' && ok()));
        await call('Page.navigate', { url });
        await loaded;
      },
      async reload() {
        const loaded = new Promise((ok) => listeners.push((m) => m.sessionId === sessionId && m.method === 'Page.loadEventFired' && ok()));
        await call('Page.reload', { ignoreCache: false });
        await loaded;
      },
      async eval(expression) {
        const r = await call('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
        if (r.exceptionDetails) throw new Error(`${expression}: ${r.exceptionDetails.exception?.description ?? r.exceptionDetails.text}`);
        return r.result.value;
      },
      // Polls `expression` until it is truthy; returns its value, or throws after `seconds`.
      async waitFor(expression, seconds, what = expression) {
        const until = Date.now() + seconds * 1000;
        for (;;) {
          const v = await page.eval(expression);
          if (v) return v;
          if (Date.now() > until) throw new Error(`timed out after ${seconds} s waiting for ${what}`);
          await new Promise((ok) => setTimeout(ok, 100));
        }
      },
      async tap(x, y) {
        for (const type of ['touchStart', 'touchEnd'])
          await call('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }] });
      },
      async click(x, y) {
        for (const type of ['mousePressed', 'mouseReleased'])
          await call('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
      },
      async screenshot(file) {
        const { data } = await call('Page.captureScreenshot', { format: 'png' });
        writeFileSync(file, Buffer.from(data, 'base64'));
      },
    };
    return page;
  }

  return {
    newPage,
    async close() {
      try { await Promise.race([send('Browser.close'), new Promise((ok) => setTimeout(ok, 2000))]); } catch {}
      if (proc.exitCode === null) proc.kill('SIGKILL');
      await exited;
      try {
        rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
      } catch {}
    },
  };
}
