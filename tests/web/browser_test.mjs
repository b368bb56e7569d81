// Plays the web build in headless Chromium and checks what the page reports.
//   node tests/web/browser_test.mjs SITE_DIR OUT_DIR     (exit 77: skipped)
// Scripts run at a small screen (SwiftShader draws on the CPU) several frames per animation
// frame; the outcome is read from the event stream the page keeps. The phone case looks at the
// fresh page at a phone's portrait size and saves OUT_DIR/web_phone.png (web_phone_safe_area.png
// with a notch's insets).
import { existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { findChromium, launch } from '../../tools/web/browser.mjs';
import { serve } from '../../tools/web/serve.mjs';

const [siteArg, outArg] = process.argv.slice(2);
const site = resolve(siteArg ?? 'out/web');
const out = resolve(outArg ?? '.');
if (!existsSync(join(site, 'beachday.wasm'))) {
  console.log(`skipped: no web build in ${site} (./web.sh --build-only makes one)`);
  process.exit(77);
}
if (!findChromium()) {
  console.log('skipped: no chromium on PATH (tools/install-deps.sh --web installs it)');
  process.exit(77);
}
mkdirSync(out, { recursive: true });

// The first level a fresh player sees: the lowest-numbered template in the data file.
const firstLevel = (page) =>
  page.eval(`Math.min(...Module.FS.readdir('/assets/levels')
                 .map((f) => /^level(\\d+)\\.json$/.exec(f)).filter(Boolean).map((m) => +m[1]))`);
const count = (events, type, key, value) =>
  events.filter((e) => e.type === type && (key === undefined || e[key] === value)).length;
const small = { width: 360, height: 640, scale: 1 };

// Each script through the page: the run's result, then counts from the event stream.
const scripts = [
  { level: 13, script: 'level13_pass', pass: 1, over: 0, counter: 14 },
  { level: 13, script: 'level13_fail', pass: 0, over: 1, counter: 14 },
  { level: 8, script: 'level08_pass', pass: 1, over: 0, counter: 9 },
];

const server = await serve(site, '127.0.0.1', 0);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await launch();
let passed = 0, failed = 0;

async function check(name, body) {
  const started = Date.now();
  let page;
  try {
    await body((p) => (page = p));
    passed++;
    console.log(`ok    ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (e) {
    failed++;
    console.log(`FAIL  ${name}: ${e.message}`);
    if (page) console.log(page.console.slice(-15).map((l) => '      | ' + l).join('\n'));
  }
}

async function play(page, query) {
  await page.goto(base + '?' + query);
  const result = await page.waitFor('beachday.result', 150, `the result of ${query}`);
  return { result, events: await page.eval('beachday.events()') };
}

try {
  // The phone first, on a fresh profile: the first playable level waits for its tap.
  await check('phone portrait: first playable level, label and prompt', async (keep) => {
    const page = keep(await browser.newPage({ width: 390, height: 844, scale: 3 }));
    await page.goto(base);
    await page.waitFor('beachday.marks.tapToPlay', 60, 'the tap prompt');
    await new Promise((ok) => setTimeout(ok, 1500));  // the panel's entrance settles
    const shot = join(out, 'web_phone.png');
    await page.screenshot(shot);
    const canvas = await page.eval('[canvas.width, canvas.height]');
    if (canvas[0] !== 1170 || canvas[1] !== 2532) throw new Error(`canvas is ${canvas}, not 1170x2532`);
    const events = await page.eval('beachday.events()');
    const level = events.find((e) => e.type === 'level');
    const first = await firstLevel(page);
    if (!level || level.number !== first)
      throw new Error(`first level shown: ${JSON.stringify(level)}, not Level ${first}`);
    if (!count(events, 'panel', 'name', 'MainPanel')) throw new Error('the main panel never showed');
    console.log(`      screenshot ${shot}`);

    // A finger on the settings button (top right) is UI, not play; one on the play area starts.
    const starts = async () => count(await page.eval('beachday.events()'), 'state', 'to', 'Start');
    const pulses = async () => count(await page.eval('beachday.events()'), 'haptic');
    // The buttons wake 0.4 s of game time after launch (SwiftShader may draw only a few frames
    // a second, so the wait is on the game's clock).
    await page.waitFor('beachday.gameTime() > 0.6', 30, 'the settings button to wake');
    const [startsBefore, pulsesBefore] = [await starts(), await pulses()];  // loading writes Start once
    // Browsers hold audio until a gesture: the music is queued, and the first tap lets it play.
    const audio = 'Module.bdAudio && [Module.bdAudio.ctx.state, Object.keys(Module.bdAudio.voices).length]';
    const [stateBefore, voices] = await page.eval(audio);
    if (stateBefore === 'running' || voices < 1) throw new Error(`audio before a tap: ${stateBefore}, ${voices} voices`);
    await page.tap(335, 57);
    await page.waitFor(`beachday.events().filter((e) => e.type === 'haptic').length > ${pulsesBefore}`,
                       10, 'the pulse of the settings button');
    if ((await starts()) > startsBefore) throw new Error('a tap on the settings button started the level');
    await page.waitFor(`(${audio})[0] === 'running'`, 10, 'the audio to start on the first tap');
    await page.tap(195, 600);
    await page.waitFor(`beachday.events().filter((e) => e.type === 'state' && e.to === 'Start').length > ${startsBefore}`,
                       10, 'a tap on the play area to start the level');
  });

  // A phone with a notch: ?safe-area=T,B,L,R (CSS pixels) stands in for the browser's env()
  // insets, which headless Chromium leaves at zero. The game gets them in canvas pixels and its
  // main panel moves clear of them: the settings button sits lower and further in, and where it
  // sat is play area now.
  await check('safe-area insets reach the game and move its UI', async (keep) => {
    const page = keep(await browser.newPage({ width: 390, height: 844, scale: 3 }));
    const insets = async () => (await page.eval('beachday.events()'))
      .filter((e) => e.type === 'log' && e.text.startsWith('web: safe area')).map((e) => e.text);
    await page.goto(base + '?safe-area=100,34,0,12');
    await page.waitFor('beachday.marks.tapToPlay', 60, 'the tap prompt');
    const first = 'web: safe area top 300, bottom 102, left 0, right 36 (canvas pixels)';
    if ((await insets()).join() !== first) throw new Error(`insets logged: ${await insets()}`);
    await page.waitFor('beachday.gameTime() > 0.6', 30, 'the settings button to wake');
    await page.screenshot(join(out, 'web_phone_safe_area.png'));
    const events = await page.eval('beachday.events()');
    const [startsBefore, pulsesBefore] = [count(events, 'state', 'to', 'Start'), count(events, 'haptic')];
    await page.tap(335 - 12, 57 + 100);
    await page.waitFor(`beachday.events().filter((e) => e.type === 'haptic').length > ${pulsesBefore}`,
                       10, 'the pulse of the moved settings button');
    if (count(await page.eval('beachday.events()'), 'state', 'to', 'Start') > startsBefore)
      throw new Error('a tap on the moved settings button started the level');
    await page.tap(335, 57);
    await page.waitFor(`beachday.events().filter((e) => e.type === 'state' && e.to === 'Start').length > ${startsBefore}`,
                       10, 'a tap where the button sat without insets to start the level');

    // Turned to landscape the notch is at a side and the bar at the bottom; the game shows a
    // centred portrait column, which the side insets do not reach.
    await page.eval(`['top:0', 'bottom:21', 'left:47', 'right:47'].forEach((p) => {
      const [k, v] = p.split(':'); document.documentElement.style.setProperty('--bd-safe-' + k, v + 'px'); }); 1`);
    await page.call('Emulation.setDeviceMetricsOverride', { width: 844, height: 390, deviceScaleFactor: 3, mobile: true });
    const turned = 'web: safe area top 0, bottom 63, left 0, right 0 (canvas pixels)';
    await page.waitFor(`beachday.events().some((e) => e.type === 'log' && e.text === '${turned}')`,
                       10, `"${turned}" after the turn (logged: ${await insets()})`);
  });

  for (const s of scripts) {
    await check(`${s.script} through the page`, async (keep) => {
      const page = keep(await browser.newPage(small));
      const { result, events } = await play(page, `level=${s.level}&script=${s.script}&seed=1&speed=8`);
      if (result.code !== 0) throw new Error(`the script did not hold: ${result.error}`);
      const got = {
        pass: count(events, 'state', 'to', 'Pass'),
        over: count(events, 'state', 'to', 'Over'),
        counter: events.filter((e) => e.type === 'counter').map((e) => e.level),
      };
      if (got.pass !== s.pass || got.over !== s.over || got.counter.join() !== String(s.counter))
        throw new Error(`events: ${JSON.stringify(got)}, expected pass ${s.pass}, over ${s.over}, counter ${s.counter}`);
      if (!count(events, 'haptic')) throw new Error('no pulse reached navigator.vibrate');
      const dom = JSON.parse(await page.eval('document.getElementById("bd-result").textContent'));
      if (dom.code !== result.code) throw new Error('the page element disagrees with the result');
    });
  }

  // The Level 8 pass above stored level 9; a plain reload of the page resumes there.
  await check('progress survives a reload', async (keep) => {
    const page = keep(await browser.newPage(small));
    await page.goto(base);
    await page.waitFor('beachday.marks.tapToPlay', 60, 'the tap prompt');
    const stored = JSON.parse(await page.eval('localStorage.getItem("beachday/prefs.json")'));
    if (stored.CUR_LEVEL !== 9 || stored.VibratorEnable === undefined)
      throw new Error(`stored preferences: ${JSON.stringify(stored)}`);
    const level = (await page.eval('beachday.events()')).find((e) => e.type === 'level');
    if (level?.number !== 9) throw new Error(`resumed at ${JSON.stringify(level)}, not Level 9`);
    // The mouse is the pointer too.
    await page.click(180, 400);
    await page.waitFor(`beachday.events().filter((e) => e.type === 'state' && e.to === 'Start').length > 1`,
                       10, 'a click on the play area to start the level');
  });

  // A corrupt stored text is kept aside under its own key and play starts from the defaults.
  await check('a corrupt preference item is set aside', async (keep) => {
    const page = keep(await browser.newPage(small));
    await page.goto(base + '?frames=1');
    await page.eval(`localStorage.setItem('beachday/prefs.json', '{"CUR_LEVEL": 9,'); 1`);
    await page.goto(base);
    await page.waitFor('beachday.marks.tapToPlay', 60, 'the tap prompt');
    const events = await page.eval('beachday.events()');
    if (!events.some((e) => e.type === 'log' && /is corrupt/.test(e.text)))
      throw new Error('no warning about the corrupt preferences');
    const aside = await page.eval(`localStorage.getItem('beachday/prefs.json.corrupt')`);
    if (aside !== '{"CUR_LEVEL": 9,') throw new Error(`kept aside: ${aside}`);
    const level = events.find((e) => e.type === 'level');
    const first = await firstLevel(page);
    if (level?.number !== first) throw new Error(`started at ${JSON.stringify(level)}, not Level ${first}`);
  });

  await check('a bad address is reported, not played', async (keep) => {
    const page = keep(await browser.newPage(small));
    const bad = [
      ['script=no_such_script', /no_such_script/],
      ['safe-area=40,0,0', /safe-area/],
      ['safe-area=40,0,0,1e2', /safe-area/],
      ['safe-area=40,-1,0,0', /safe-area/],
      ['safe-area=%2B40,0,0,0', /safe-area/],
      ['safe-area=40px);color:red,0,0,0', /safe-area/],
    ];
    for (const [query, error] of bad) {
      const { result } = await play(page, query);
      if (result.code !== 2 || !error.test(result.error))
        throw new Error(`${query}: result ${JSON.stringify(result)}`);
    }
  });

  // Once the offline cache holds the game, the page starts without a network.
  await check('the page starts offline from its cache', async (keep) => {
    const page = keep(await browser.newPage(small));
    await page.goto(base);
    await page.waitFor('navigator.serviceWorker.ready.then((r) => !!r.active)', 30, 'the service worker');
    await page.waitFor(`caches.keys().then((names) => Promise.all(names.map((n) => caches.open(n).then((c) => c.keys()))))
                          .then((lists) => lists.flat().some((r) => r.url.endsWith('beachday.data')))`,
                       30, 'the data file in the cache');
    await page.call('Network.enable');
    await page.call('Network.emulateNetworkConditions', { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await page.reload();
    await page.waitFor('window.beachday && beachday.marks.tapToPlay', 60, 'the tap prompt, offline');
  });
} finally {
  await browser.close();
  server.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
