// Figures for the web build, written to bench/results/web.md:
//  - build size of each file the page loads, raw and gzipped (gzip -9);
//  - time from page load to the first drawn frame and to the tap prompt in headless Chromium
//    (SwiftShader: the CPU draws, so these are an upper bound for a phone's GPU);
//  - per-frame cost of the Level 13 and Level 8 solution scripts in the page (engine frame
//    with drawing issued, every frame drawn) against the desktop binary headless with --draw.
// Run after ./web.sh --build-only and cmake --build --preset release:
//   node bench/web_bench.mjs [RUNS]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { launch } from '../tools/web/browser.mjs';
import { serve } from '../tools/web/serve.mjs';

const root = new URL('..', import.meta.url).pathname;
const site = join(root, 'out/web');
const runs = Number(process.argv[2] ?? 5);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor((v.length - 1) / 2)];
const kB = (n) => (n / 1024).toFixed(1);

const files = ['index.html', 'beachday.js', 'beachday.wasm', 'beachday.data', 'beachday.data.js'];
const sizes = files.map((f) => {
  const body = readFileSync(join(site, f));
  return { f, raw: statSync(join(site, f)).size, gz: gzipSync(body, { level: 9 }).length };
});
const total = sizes.reduce((a, s) => ({ raw: a.raw + s.raw, gz: a.gz + s.gz }), { raw: 0, gz: 0 });

const server = await serve(site, '127.0.0.1', 0);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await launch();
const startup = { firstFrame: [], tapToPlay: [] };
const pageFrames = {};
const scripts = [[13, 'level13_pass'], [8, 'level08_pass']];
try {
  for (let i = 0; i < runs; i++) {
    const page = await browser.newPage({ width: 390, height: 844, scale: 3 });
    await page.goto(base + '?prefs=bench/prefs.json');
    const marks = await page.waitFor('beachday.marks.tapToPlay && beachday.marks', 60);
    startup.firstFrame.push(marks.firstFrame);
    startup.tapToPlay.push(marks.tapToPlay);
    await page.call('Page.close');
  }
  for (const [level, script] of scripts) {
    const page = await browser.newPage({ width: 750, height: 1334, scale: 1, mobile: false });
    await page.goto(`${base}?level=${level}&script=${script}&seed=1&prefs=bench/prefs.json`);
    pageFrames[script] = await page.waitFor('beachday.result', 600);
    await page.call('Page.close');
  }
} finally {
  await browser.close();
  server.close();
}

const desktop = {};
const work = mkdtempSync(join(tmpdir(), 'beachday-bench-'));
try {
  for (const [level, script] of scripts) {
    const out = execFileSync(join(root, 'build/release/app/beachday'), [
      '--headless', '--draw', '--stats', '--screen', '750x1334', '--seed', '1', '--level', String(level),
      '--prefs', join(work, 'prefs.json'), '--script', join(root, 'assets/solutions', script + '.txt'),
    ], { encoding: 'utf8', env: { ...process.env, SDL_AUDIODRIVER: 'dummy' }, stdio: ['ignore', 'pipe', 'ignore'] });
    const m = /frames (\d+), median ([\d.]+) ms, p99 ([\d.]+) ms/.exec(out);
    desktop[script] = { frames: Number(m[1]), median: Number(m[2]), p99: Number(m[3]) };
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}

const commit = execFileSync('git', ['-C', root, 'rev-parse', '--short', 'HEAD'], { encoding: 'utf8' }).trim();
const chromium = execFileSync('chromium', ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
const lines = [
  '# Web build figures',
  '',
  `Commit ${commit}, ${new Date().toISOString().slice(0, 10)}, ${chromium} headless with SwiftShader,`,
  `${execFileSync('nproc', { encoding: 'utf8' }).trim()} cores (shared with other builds while measured).`,
  'Commands: `./web.sh --build-only && cmake --build --preset release && node bench/web_bench.mjs`.',
  '',
  '## Build size (goal: under 8 MB raw)',
  '',
  '| file | raw kB | gzip -9 kB |',
  '|---|---:|---:|',
  ...sizes.map((s) => `| ${s.f} | ${kB(s.raw)} | ${kB(s.gz)} |`),
  `| **total** | **${kB(total.raw)}** | **${kB(total.gz)}** |`,
  '',
  `## Start-up at 390 x 844 CSS px, pixel ratio 3 (median of ${runs} fresh pages)`,
  '',
  '| from page load to | ms |',
  '|---|---:|',
  `| first drawn frame | ${median(startup.firstFrame).toFixed(0)} |`,
  `| "Tap to play" shown | ${median(startup.tapToPlay).toFixed(0)} |`,
  '',
  '## Per-frame cost of the solution scripts at 750 x 1334, every frame drawn',
  '',
  'Browser engine frame: the game step plus the WebGL calls it issues, as the page times it',
  '(SwiftShader rasterises in the GPU process, outside this figure); browser wall: the script\'s',
  'wall time over its frames, drawing and the animation-frame pace (16.7 ms at least) included.',
  'Desktop: `beachday --headless --draw --stats --screen 750x1334 --seed 1 --level N --script',
  'assets/solutions/NAME.txt`, the frame including llvmpipe\'s drawing.',
  '',
  '| script | frames | browser engine median / p99 ms | browser wall ms a frame | desktop median / p99 ms |',
  '|---|---:|---:|---:|---:|',
  ...scripts.map(([, s]) => {
    const b = pageFrames[s], d = desktop[s];
    return `| ${s} | ${b.frames} | ${b.frameMedianMs.toFixed(2)} / ${b.frameP99Ms.toFixed(2)} | ${(b.wallMs / b.frames).toFixed(1)} | ${d.median.toFixed(2)} / ${d.p99.toFixed(2)} |`;
  }),
  '',
  'The first drawn frame already shows the level waiting for its tap, so both start-up figures',
  'are one frame.',
  '',
];
writeFileSync(join(root, 'bench/results/web.md'), lines.join('\n'));
console.log(lines.join('\n'));
