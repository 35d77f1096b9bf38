// The window page in Debian's headless Chromium, driven by playwright-core,
// against the page fixture: the real server checks and routes over loopback.
// Every test also holds the page to its policy: no policy violation, no
// console error and no request anywhere but the fixture's port.
//
// Skipped (77) when Chromium or the pinned playwright-core is missing.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {existsSync, mkdirSync} from 'node:fs';
import {createInterface} from 'node:readline';
import {after, afterEach, before, describe, test} from 'node:test';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

import {chromiumOrSkip, playwrightOrSkip} from './browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const fixturePath = process.env.SORVEL_PAGE_FIXTURE;
const shots = process.env.SORVEL_PAGE_SHOTS || join(here, 'screenshots');

const chromium = await playwrightOrSkip();
const chromiumPath = chromiumOrSkip();
if (!fixturePath || !existsSync(fixturePath)) {
  console.error('SORVEL_PAGE_FIXTURE does not name the page fixture program');
  process.exit(1);
}

// --- The fixture ----------------------------------------------------------------------
class Fixture {
  static async start() {
    const f = new Fixture();
    f.child = spawn(fixturePath, [], {stdio: ['pipe', 'pipe', 'inherit']});
    f.commands = [];
    f.waiting = new Map();
    f.nextId = 1;
    const lines = createInterface({input: f.child.stdout});
    const first = new Promise((resolve) => { f.onFirst = resolve; });
    lines.on('line', (line) => {
      const j = JSON.parse(line);
      if (j.port) f.onFirst(j);
      else if (j.command !== undefined) f.commands.push(j);
      else if (j.done !== undefined) { f.waiting.get(j.done)?.(); f.waiting.delete(j.done); }
    });
    const hello = await first;
    Object.assign(f, hello);
    f.origin = 'http://127.0.0.1:' + f.port;
    return f;
  }
  do(change) {
    const id = this.nextId++;
    const done = new Promise((resolve) => this.waiting.set(id, resolve));
    this.child.stdin.write(JSON.stringify({...change, seq: id}) + '\n');
    return done;
  }
  async say(who, text, took) { await this.do({do: 'say', who, text, ...(took === undefined ? {} : {took})}); }
  // The commands posted since the last call.
  take() { return this.commands.splice(0); }
  async command(word, deadline = 10000) {
    const end = Date.now() + deadline;
    for (;;) {
      const i = this.commands.findIndex((c) => c.command === word);
      if (i >= 0) return this.commands.splice(i, 1)[0];
      if (Date.now() > end) throw new Error('no command ' + word + ' came; got ' + JSON.stringify(this.commands));
      await sleep(25);
    }
  }
  stop() { this.child.stdin.end(); this.child.kill('SIGTERM'); }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --- The browser ------------------------------------------------------------------------
let browser;
const open = [];
before(async () => {
  browser = await chromium.launch({executablePath: chromiumPath, headless: true, args: ['--no-sandbox']});
  mkdirSync(shots, {recursive: true});
});
// A failed test leaves its page and fixture open; they go before the next.
afterEach(async () => {
  for (const o of open.splice(0)) {
    o.fixture.stop();
    await o.context.close().catch(() => {});
  }
});
after(async () => {
  await browser?.close();
});

// A fresh fixture and page. `setup` runs against the fixture before the page
// loads; the page stands in window.chrome.webview with a recorder.
async function start({quick = false, width = 1300, height = 860, setupDone = true, clock = false, scheme = 'light',
  motion = 'no-preference', before: prepare} = {}) {
  const fixture = await Fixture.start();
  if (setupDone) await fixture.do({do: 'setting', name: 'setup', value: 'done'});
  if (prepare) await prepare(fixture);
  const context = await browser.newContext({viewport: {width, height}, locale: 'en-GB', timezoneId: 'Europe/London',
    colorScheme: scheme, reducedMotion: motion});
  const page = await context.newPage();
  const problems = [];
  // The browser asks for /favicon.ico by itself; that miss is not the page's.
  page.on('console', (m) => {
    if (m.type() !== 'error' || m.location().url.endsWith('/favicon.ico')) return;
    // A refused command is the server's answer, which the page shows; a
    // view, picture or page that fails is a fault.
    if (m.text().startsWith('Failed to load resource') && refusals.some((u) => m.location().url === u)) return;
    problems.push('console: ' + m.text() + ' ' + m.location().url);
  });
  const refusals = [];
  page.on('response', (r) => { if (r.request().method() === 'POST' && r.status() >= 400) refusals.push(r.url()); });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('request', (r) => { if (!r.url().startsWith(fixture.origin + '/')) problems.push('request elsewhere: ' + r.url()); });
  await page.addInitScript(() => {
    window.__posted = [];
    window.__violations = [];
    window.chrome = {webview: {postMessage: (w) => window.__posted.push(w)}};
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));
  });
  if (clock) await page.clock.install({time: new Date('2026-12-27T09:00:00Z')});
  await page.goto(fixture.origin + '/' + (quick ? fixture.secret + '/quick' : fixture.key));
  const o = {fixture, page, context, problems, clock};
  open.push(o);
  return o;
}
async function finish(o) {
  const violations = await o.page.evaluate(() => window.__violations);
  assert.deepEqual(violations, [], 'policy violations');
  assert.deepEqual(o.problems, [], 'console errors or foreign requests');
  await o.context.close();
  o.fixture.stop();
  open.splice(open.indexOf(o), 1);
}
// Waits for a condition in the page; with Playwright's clock the page's
// timers only run as the test moves time on.
async function until(o, fn, arg, what = String(fn)) {
  const end = Date.now() + 15000;
  for (;;) {
    if (o.clock) await o.page.clock.runFor(450);
    if (await o.page.evaluate(fn, arg)) return;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(40);
  }
}
// The same, holding Playwright's clock where it is, for checks of timing.
async function still(o, wait) {
  const clock = o.clock;
  o.clock = false;
  try { await wait(); } finally { o.clock = clock; }
}
const text = (o, sel) => o.page.locator(sel).first().textContent();
const visible = (o, sel) => o.page.locator(sel).first().isVisible();
async function untilText(o, sel, want) {
  try {
    await until(o, ([s, w]) => { const e = document.querySelector(s); return !!e && e.textContent.includes(w); }, [sel, want],
      sel + ' to hold ' + JSON.stringify(want));
  } catch (e) {
    const has = await o.page.evaluate((s) => document.querySelector(s)?.textContent, sel);
    throw new Error(e.message + '; it holds ' + JSON.stringify(has));
  }
}
// Without moving Playwright's clock, for checks of how long a label stays.
async function untilHas(o, locator, want) {
  const end = Date.now() + 15000;
  while (!(await locator.first().textContent().catch(() => '')).includes(want)) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + want);
    await sleep(40);
  }
}
async function untilShown(o, sel, shown = true) {
  await until(o, ([s, w]) => { const e = document.querySelector(s); return !!e && (e.checkVisibility() === w); }, [sel, shown],
    sel + (shown ? ' to show' : ' to hide'));
}
const posted = (o) => o.page.evaluate(() => window.__posted.slice());
const chatText = (o) => o.page.evaluate(() => document.getElementById('chat').innerText);
// One poll's worth of waiting, for checks that something did not happen.
const settle = (o) => until(o, async () => { await new Promise((r) => setTimeout(r, 0)); return true; }).then(() => sleep(900));

// --- Start and the poll ------------------------------------------------------------------------
describe('start', () => {
  test('the address becomes the secret, the theme is told and the home page shows', async () => {
    const o = await start();
    await untilShown(o, '#home');
    assert.equal(new URL(o.page.url()).pathname, '/' + o.fixture.secret);
    assert.deepEqual(await posted(o), ['theme light']);
    assert.equal(await text(o, '#home h1'), 'Hi, there 👋');
    assert.match(await text(o, '#homeTasks'), /what time is it/);
    await o.page.reload();
    await untilShown(o, '#home');
    assert.equal(new URL(o.page.url()).pathname, '/' + o.fixture.secret);
    await finish(o);
  });

  test('the first setup opens by itself once, only when the setup is not done', async () => {
    const o = await start({setupDone: false});
    await untilShown(o, '#setup');
    await untilText(o, '#stepCount', 'Step 1 of 6');
    await o.page.keyboard.press('Escape');
    await untilShown(o, '#setup', false);
    await o.fixture.say('sorvel', 'Hello.');
    await untilText(o, '#chat', 'Hello.');
    assert.equal(await visible(o, '#setup'), false);
    assert.equal(o.fixture.take().filter((c) => c.command === 'setup-done').length, 0);
    await finish(o);
    const done = await start();
    await settle(done);
    assert.equal(await visible(done, '#setup'), false);
    await finish(done);
  });

  test('notes from before the page opened leave the greeting; any line after that hides it', async () => {
    const o = await start({before: (f) => f.say('note', 'Brain: local.')});
    await untilText(o, '#chat', 'Brain: local.');
    assert.equal(await visible(o, '#home'), true);
    await o.fixture.say('note', 'Private mode is off.');
    await untilShown(o, '#home', false);
    await finish(o);
    const p = await start({before: (f) => f.say('you', 'hello')});
    await untilShown(p, '#home', false);
    await finish(p);
  });
});

describe('one state answer shows', () => {
  const lamps = [
    ['ready', 'Ready', 'fine'], ['listening', 'Listening', 'busy'], ['working', 'Working', 'busy'],
    ['confirming', 'Waiting for your yes', 'waiting'], ['paused', 'Paused', 'waiting'],
    ['typing', 'You are typing', 'waiting'], ['stopped', 'Stopped', 'fine'],
  ];
  test('the state label, the face title and the lamp for each phase; a problem turns it red', async () => {
    const o = await start();
    for (const [phase, label, lamp] of lamps) {
      await o.fixture.do({do: 'phase', to: phase});
      await untilText(o, '#stateLabel', label);
      assert.equal(await o.page.getAttribute('#faceButton', 'title'), 'Sorvel: ' + label);
      assert.equal(await o.page.getAttribute('#lamp', 'class'), lamp, phase);
      assert.equal(await visible(o, '#resume'), phase === 'paused', 'Resume in ' + phase);
    }
    await o.fixture.do({do: 'problem', text: 'The brain did not answer.'});
    await until(o, () => document.getElementById('lamp').className === 'bad');
    assert.equal(await text(o, '#banner'), 'The brain did not answer.');
    assert.match(await o.page.getAttribute('#headFace', 'src'), /face\/error$/);
    await finish(o);
  });

  test('words, the question banner, the private tag and the quiet line without acts', async () => {
    const o = await start({before: (f) => f.do({do: 'addon', here: false})});
    await o.fixture.do({do: 'words', text: 'Opening Notepad'});
    await untilText(o, '#statusLine', 'Opening Notepad');
    await o.fixture.do({do: 'question', text: 'Delete report.docx?'});
    await untilText(o, '#banner', 'Look at Sorvel to confirm: Delete report.docx?');
    assert.equal(await o.page.locator('#banner button').count(), 0, 'no yes button');
    await o.fixture.do({do: 'setting', name: 'private', value: 'on'});
    await untilShown(o, '#privateTag');
    assert.equal(await o.page.locator('[data-way="background"]').isDisabled(), true);
    await finish(o);
  });

  test('the brain picker: one entry without brains, choices with problems disabled, untouched while focused', async () => {
    const o = await start({before: (f) => f.do({do: 'brains', on: false})});
    await untilText(o, '#picker', 'Instant commands only');
    assert.equal(await o.page.locator('#picker').isDisabled(), true);
    await o.fixture.do({do: 'brains', on: true});
    await untilText(o, '#picker', 'Choose a brain');
    const claude = o.page.locator('#picker option[value="claude"]');
    assert.equal(await claude.textContent(), 'Claude API (Add a Claude API key first.)');
    assert.equal(await claude.isDisabled(), true);
    await o.page.focus('#picker');
    await o.page.evaluate(() => { document.getElementById('picker').dataset.mark = 'kept'; document.getElementById('picker').options[0].id = 'first'; });
    await o.fixture.do({do: 'key', name: 'claude-api-key', value: 'sk-test-0001'});
    await settle(o);
    assert.equal(await o.page.locator('#picker option#first').count(), 1, 'the focused picker was rebuilt');
    await o.page.evaluate(() => document.getElementById('picker').blur());
    await until(o, () => !document.querySelector('#picker option[value="claude"]').disabled);
    await o.page.selectOption('#picker', 'claude');
    assert.equal((await o.fixture.command('brain')).body, 'claude');
    assert.notEqual(await o.page.evaluate(() => document.activeElement.id), 'picker');
    await finish(o);
  });

  test('badges and fetches: none for 0, a count that changes fetches once, 0 to 0 fetches nothing', async () => {
    const o = await start();
    const fetched = [];
    o.page.on('request', (r) => { const p = new URL(r.url()).pathname; if (/\/(history|routines)$/.test(p)) fetched.push(p.split('/').pop()); });
    await settle(o);
    assert.equal(await visible(o, '#historyBadge'), false);
    fetched.length = 0;
    await settle(o);
    assert.deepEqual(fetched, [], 'an unchanged count of 0 fetched again');
    await o.fixture.do({do: 'history', id: 'a1', request: 'what time is it', answer: 'It is 09:00.', at: Math.floor(Date.now() / 1000), took: 800});
    await untilText(o, '#historyBadge', '1');
    await o.fixture.do({do: 'routine', app: 'notepad', request: 'save the file'});
    await untilText(o, '#savedBadge', '1');
    await settle(o);
    assert.deepEqual(fetched.sort(), ['history', 'routines']);
    await finish(o);
  });

  test('the theme from a poll is taken and told; the first poll takes nothing', async () => {
    const o = await start({before: (f) => f.do({do: 'setting', name: 'theme', value: 'system'})});
    await settle(o);
    assert.deepEqual(await posted(o), ['theme light']);
    await o.fixture.do({do: 'setting', name: 'theme', value: 'dark'});
    await until(o, () => document.documentElement.dataset.theme === 'dark');
    assert.deepEqual(await posted(o), ['theme light', 'theme dark']);
    await finish(o);
  });

  test('open numbers: the first poll only records, an equal one opens nothing, a risen one opens once', async () => {
    const o = await start({before: (f) => f.do({do: 'open', place: 'voice'})});
    await settle(o);
    assert.equal(await visible(o, '#settings'), false);
    await o.fixture.do({do: 'open', place: 'privacy'});
    await untilShown(o, '#settings');
    assert.equal(await o.page.getAttribute('#sections [data-section="privacy"]', 'aria-selected'), 'true');
    assert.deepEqual(await posted(o), ['theme light', 'open']);
    await o.page.keyboard.press('Escape');
    await settle(o);
    assert.equal(await visible(o, '#settings'), false);
    await o.fixture.do({do: 'open', place: 'picker'});
    await until(o, () => document.activeElement.id === 'picker' && document.activeElement.classList.contains('outlined'));
    await finish(o);
  });

  test('the quick panel leaves open requests to the main window', async () => {
    const o = await start({quick: true});
    await settle(o);
    await o.fixture.do({do: 'open', place: 'voice'});
    await settle(o);
    assert.equal(await visible(o, '#settings'), false);
    assert.deepEqual(await posted(o), ['theme light']);
    await finish(o);
  });
});

describe('the chat', () => {
  test('bubbles, grouping, durations and the chat item', async () => {
    const o = await start();
    await o.fixture.say('you', 'open notepad\nplease');
    await o.fixture.say('sorvel', 'Opened Notepad.', 2500);
    await o.fixture.say('sorvel', 'Anything else?', 65400);
    await untilText(o, '#chat', 'Anything else?');
    assert.equal(await o.page.locator('.msg.you .bubble').textContent(), 'open notepad\nplease');
    const sorvel = o.page.locator('.msg.sorvel');
    assert.equal(await sorvel.count(), 2);
    assert.equal(await sorvel.nth(0).locator('.who').textContent(), 'Sorvel');
    assert.match(await sorvel.nth(0).locator('img').getAttribute('src'), /face\/idle$/);
    assert.equal(await sorvel.nth(1).locator('.who').count(), 0);
    assert.deepEqual(await o.page.locator('.took').allTextContents(), ['2.5 s', '1 min 5 s']);
    assert.match(await text(o, '.timeLine'), /^Today \d{1,2}:\d\d/);
    assert.equal(await text(o, '#listBody .item .last'), 'Anything else?');
    await finish(o);
  });

  test('a line 11 minutes after the last gets a time line and Sorvel\'s face again', async () => {
    const o = await start({clock: true});
    await o.fixture.say('sorvel', 'First.');
    await untilText(o, '#chat', 'First.');
    await o.page.clock.fastForward('11:00');
    await o.fixture.say('sorvel', 'Second.');
    await untilText(o, '#chat', 'Second.');
    const times = await o.page.locator('.timeLine').allTextContents();
    assert.equal(times.length, 2);
    assert.match(times[0], /^Today 0?9:00$/);
    assert.match(times[1], /^Today 0?9:11$/);
    assert.equal(await o.page.locator('.msg.sorvel .who').count(), 2);
    await finish(o);
  });

  test('keep offers: only the newest counts; Keep and No post and answer', async () => {
    const o = await start({before: (f) => f.do({do: 'pending', app: 'notepad', request: 'save it'})});
    await o.fixture.say('keep', 'Keep these steps for next time?');
    await untilText(o, '#chat', 'Keep these steps');
    await o.fixture.say('keep', 'Keep these other steps?');
    await until(o, () => document.querySelectorAll('.keep').length === 2);
    assert.equal(await o.page.locator('.keep button').count(), 2);
    assert.match(await text(o, '.keep'), /Not kept\./);
    assert.deepEqual(o.fixture.take(), [], 'the replaced offer posted something');
    await o.page.click('.keep button:text("Keep")');
    const kept = await o.fixture.command('routine-keep');
    assert.equal(kept.status, 200);
    await untilText(o, '#chat', 'Kept. See Settings > Skills.');
    await untilText(o, '#savedBadge', '1');
    await o.fixture.say('keep', 'And these?');
    await until(o, () => document.querySelectorAll('.keep').length === 3);
    await o.page.click('.keep button:text("Keep")');
    assert.equal((await o.fixture.command('routine-keep')).status, 404);
    await untilText(o, '#chat', 'Those steps are gone. Only the last ones can be kept.');
    assert.equal(await o.page.locator('.keep').nth(2).textContent(), 'And these?Not kept.');
    await finish(o);
  });

  test('a refused command shows the server\'s sentence as a note and leaves the home page', async () => {
    const o = await start();
    await o.fixture.do({do: 'no-input'});
    await o.page.fill('#box', 'what time is it');
    await o.page.keyboard.press('Enter');
    assert.equal((await o.fixture.command('ask')).status, 403);
    await untilText(o, '#chat', 'Press a key or click in the window first.');
    assert.equal(await visible(o, '#home'), false);
    await finish(o);
  });

  // A refused request is not lost: the box holds it again, unless the
  // person has begun another one while it was on its way.
  const refusedAsks = [
    ['no recent input', {do: 'no-input'}, 403, 'Press a key or click in the window first.', null],
    ['busy', {do: 'phase', to: 'working'}, 409, 'I am busy. Stop me first, or wait.', null],
    ['busy, with new words typed meanwhile', {do: 'phase', to: 'working'}, 409, 'I am busy. Stop me first, or wait.', 'and then'],
  ];
  for (const [name, refusal, status, sentence, typedMeanwhile] of refusedAsks) {
    test('a refused ask gives the box back: ' + name, async () => {
      const o = await start();
      await o.fixture.do(refusal);
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      await o.page.route('**/ask', async (route) => { await held; await route.continue(); });
      await o.page.fill('#box', '  open the\nshopping list ');
      await o.page.keyboard.press('Enter');
      await until(o, () => document.querySelector('#box').value === '');
      if (typedMeanwhile) await o.page.keyboard.type(typedMeanwhile);
      release();
      const got = await o.fixture.command('ask');
      assert.equal(got.status, status);
      assert.equal(got.body, 'open the\nshopping list');
      await untilText(o, '#chat', sentence);
      assert.equal(await o.page.inputValue('#box'), typedMeanwhile || '  open the\nshopping list ');
      await o.page.unroute('**/ask');
      await finish(o);
    });
  }
});

describe('the lost-poll rule', () => {
  const cases = [
    ['one refused poll', 1, false], ['two refused polls', 2, false], ['three refused polls', 3, true],
  ];
  for (const [name, refusals, gone] of cases) {
    test(name, async () => {
      const o = await start();
      await settle(o);
      let left = refusals;
      await o.page.route('**/state*', (route) => { if (left > 0) { left -= 1; return route.abort(); } return route.continue(); });
      await until(o, () => true);
      await sleep(3500 + refusals * 1000);
      const said = await chatText(o);
      assert.equal(said.includes('Sorvel closed. You can close this window.'), gone, said);
      if (!gone) {
        await o.fixture.say('sorvel', 'Still here.');
        await untilText(o, '#chat', 'Still here.');
      }
      await o.page.unroute('**/state*');
      o.problems.splice(0);  // the aborted fetches log themselves as errors
      await finish(o);
    });
  }
  test('closing says it at once, once', async () => {
    const o = await start();
    await o.fixture.do({do: 'closing'});
    await untilText(o, '#chat', 'Sorvel closed. You can close this window.');
    await settle(o);
    assert.equal((await chatText(o)).split('Sorvel closed.').length, 2);
    await finish(o);
  });
});

describe('controls post', () => {
  test('the main window\'s buttons, each with its body', async () => {
    const o = await start({before: (f) => f.do({do: 'addon', here: true})});
    await untilShown(o, '#home');
    const rows = [
      ['#stop', 'stop', ''],
      ['[data-way="do"]', 'way', 'do'], ['[data-way="show"]', 'way', 'show'], ['[data-way="guide"]', 'way', 'guide'],
      ['[data-way="answer"]', 'way', 'answer'], ['#linkDemo', 'first-try', ''],
    ];
    for (const [sel, word, body] of rows) {
      await until(o, (s) => !document.querySelector(s).disabled, sel);
      await o.page.click(sel);
      const got = await o.fixture.command(word);
      assert.equal(got.body, body, sel);
      assert.equal(got.status, 200, sel + ': ' + got.reply);
    }
    await o.fixture.do({do: 'phase', to: 'paused'});
    await untilShown(o, '#resume');
    await o.page.click('#resume');
    await o.fixture.command('resume');
    await o.fixture.do({do: 'phase', to: 'ready'});
    await o.page.click('[data-way="background"]');
    assert.equal((await o.fixture.command('way')).body, 'background');
    await untilShown(o, '#settings');
    assert.equal(await o.page.getAttribute('#sections [data-section="background"]', 'aria-selected'), 'true');
    await finish(o);
  });

  test('Send trims, ignores an empty box, and Shift+Enter breaks the line', async () => {
    const o = await start();
    await o.page.click('#box');
    await o.page.keyboard.type('   ');
    await o.page.keyboard.press('Enter');
    await o.page.keyboard.type('  open notepad');
    await o.page.keyboard.press('Shift+Enter');
    await o.page.keyboard.type('and write  ');
    const tall = await o.page.evaluate(() => document.getElementById('box').offsetHeight);
    assert.ok(tall > 36 && tall <= 160, 'the box grows: ' + tall);
    await o.page.click('#send');
    const asked = await o.fixture.command('ask');
    assert.equal(asked.body, 'open notepad\nand write');
    assert.deepEqual(o.fixture.take(), []);
    assert.equal(await o.page.inputValue('#box'), '');
    await untilShown(o, '#home', false);
    assert.equal(await o.page.getAttribute('#box', 'maxlength'), '2000');
    await finish(o);
  });

  test('the job bar: stop, recycle, hide for that job only, the job item brings it back', async () => {
    const o = await start();
    await o.fixture.do({do: 'job', job: {id: 'j1', task: 'tidy up', folder: 'Photos', phase: 'running', now: 'Reading files', tookMs: 4000}});
    await untilText(o, '#jobText', 'Job in Photos: tidy up · Reading files');
    await o.page.click('#jobStop');
    await o.fixture.command('job-stop');
    await o.fixture.do({do: 'job', job: {id: 'j1', task: 'tidy up', folder: 'Photos', phase: 'done', answer: 'Tidied.', changes: 1, wishes: 2, tookMs: 4000}});
    await untilText(o, '#jobText', 'Job in Photos: tidy up · Tidied. · 1 change · ');
    assert.equal(await text(o, '#jobRecycle'), 'Recycle 2 things it suggests');
    assert.equal(await o.page.getAttribute('#jobBar', 'class'), 'done');
    assert.equal(await visible(o, '#jobStop'), false);
    await o.page.click('#jobRecycle');
    await o.fixture.command('job-recycle');
    await o.page.click('#jobHide');
    await settle(o);
    assert.equal(await visible(o, '#jobBar'), false, 'a hidden bar came back on a poll');
    await untilText(o, '#listBody', 'Done');
    await o.page.click('#listBody .item:has-text("Job")');
    await untilShown(o, '#jobBar');
    await o.page.click('#jobHide');
    await o.fixture.do({do: 'job', job: {id: 'j2', task: 'sort', folder: 'Docs', phase: 'failed', answer: 'No.', tookMs: 1000}});
    await untilShown(o, '#jobBar');
    assert.equal(await o.page.getAttribute('#jobBar', 'class'), 'failed');
    await finish(o);
  });

  test('two-click Clear: a second click at 3.9 s acts, at 4.1 s it only arms again', async () => {
    const o = await start({clock: true, before: (f) => f.do({do: 'history', id: 'a1', request: 'one', at: 1798362000, took: 10})});
    await o.page.click('#railHistory');
    await untilText(o, '#clearHistory', 'Clear');
    await o.page.click('#clearHistory');
    assert.equal(await text(o, '#clearHistory'), 'Click again to clear');
    await o.page.clock.runFor(4100);
    assert.equal(await text(o, '#clearHistory'), 'Clear');
    await o.page.click('#clearHistory');
    await o.page.clock.runFor(3900);
    assert.deepEqual(o.fixture.take(), []);
    await o.page.click('#clearHistory');
    await o.fixture.command('history-clear');
    await untilText(o, '#listBody', 'No tasks here yet.');
    await finish(o);
  });

  test('the Voice button posts down and up once, whether the pointer leaves or the window blurs', async () => {
    const o = await start({before: (f) => f.do({do: 'voice', voice: {}})});
    await until(o, () => !document.getElementById('talk').disabled);
    const box = await o.page.locator('#talk').boundingBox();
    await o.page.mouse.move(box.x + 5, box.y + 5);
    await o.page.mouse.down();
    await o.page.mouse.move(box.x - 50, box.y - 50);
    await o.page.mouse.up();
    await o.fixture.command('talk');
    await o.fixture.command('talk');
    await settle(o);
    assert.deepEqual(o.fixture.take(), []);
    await o.page.focus('#talk');
    await o.page.keyboard.down(' ');
    await o.page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await o.page.keyboard.up(' ');
    const down = await o.fixture.command('talk');
    const up = await o.fixture.command('talk');
    assert.deepEqual([down.body, up.body].sort(), ['down', 'up']);
    await settle(o);
    assert.deepEqual(o.fixture.take(), []);
    await finish(o);
  });
});

describe('keys and the palette', () => {
  test('Escape closes the palette, then settings, then the setup, then a task', async () => {
    const o = await start({before: (f) => f.do({do: 'history', id: 'a1', request: 'one', at: 1798362000, took: 10})});
    await o.page.click('#railHistory');
    await o.page.click('.historyRow');
    await untilShown(o, '#taskView');
    await o.page.evaluate(() => document.getElementById('setup').hidden = false);
    await o.page.keyboard.press('Control+,');
    await untilShown(o, '#settings');
    await o.page.keyboard.press('Control+k');
    await untilShown(o, '#palette');
    assert.equal(await visible(o, '#settings'), false, 'the palette closes the settings sheet first');
    await o.page.keyboard.press('Escape');
    await untilShown(o, '#palette', false);
    await o.page.keyboard.press('Control+,');
    await untilShown(o, '#settings');
    for (const sel of ['#settings', '#setup', '#taskView']) {
      await o.page.keyboard.press('Escape');
      await untilShown(o, sel, false);
    }
    await untilShown(o, '#chatView');
    await finish(o);
  });

  test('the palette: groups and order, choice held in the list, entries run', async () => {
    const o = await start({before: async (f) => {
      await f.do({do: 'history', id: 'a1', request: 'rename the photos', answer: 'Renamed.', at: 1798362000, took: 10});
      await f.do({do: 'routine', app: 'paint', request: 'rename layer'});
    }});
    // Both lists fetched: the home card shows the task, the chat list the routine.
    await untilText(o, '#homeTasks', 'rename the photos');
    await untilText(o, '#listBody', 'rename layer');
    await o.page.keyboard.press('Control+k');
    await untilShown(o, '#palette');
    assert.equal(await text(o, '#keyHint'), 'Ctrl K');
    assert.deepEqual(await o.page.locator('#paletteList .head').allTextContents(), ['Tasks', 'Saved steps', 'Commands']);
    await o.page.keyboard.press('ArrowUp');
    assert.equal(await text(o, '.entry.chosen'), 'rename the photos' + await o.page.locator('.entry.chosen span').nth(1).textContent());
    await o.page.keyboard.type('rename');
    assert.deepEqual(await o.page.locator('#paletteList .head').allTextContents(), ['Tasks', 'Saved steps', 'Ask']);
    assert.equal(await o.page.locator('.entry').last().textContent(), 'Ask Sorvel: rename');
    await o.page.keyboard.press('ArrowDown');
    await o.page.keyboard.press('ArrowDown');
    await o.page.keyboard.press('ArrowDown');
    await o.page.keyboard.press('ArrowDown');
    await o.page.keyboard.press('Enter');
    assert.equal((await o.fixture.command('ask')).body, 'rename');
    const runs = [
      ['stop', 'stop', ''], ['guide', 'way', 'guide'], ['answer only', 'way', 'answer'], ['change the theme', 'theme', 'light'],
      ['quit', 'quit', ''],
    ];
    for (const [typed, word, body] of runs) {
      await o.page.keyboard.press('Control+k');
      await o.page.keyboard.type(typed);
      await o.page.keyboard.press('Enter');
      const got = await o.fixture.command(word);
      assert.equal(got.body, body, typed);
      await untilShown(o, '#palette', false);
    }
    await o.page.keyboard.press('Control+k');
    await o.page.keyboard.type('Go to Saved');
    await o.page.keyboard.press('Enter');
    await untilText(o, '#listTitle', 'Saved steps');
    await o.page.keyboard.press('Control+k');
    await o.page.keyboard.type('rename the');
    await o.page.keyboard.press('Enter');
    await untilShown(o, '#taskView');
    assert.equal(await text(o, '#task h2'), 'rename the photos');
    await finish(o);
  });
});

describe('lists and the task view', () => {
  test('history groups fold, the filter matches request, answer and brain, and ignores folds', async () => {
    const now = Math.floor(Date.now() / 1000);
    const o = await start({before: async (f) => {
      await f.do({do: 'history', id: 'a1', request: 'old task', answer: 'Done long ago.', brain: 'Codex', how: 'error', at: now - 10 * 86400, took: 1000});
      await f.do({do: 'history', id: 'a2', request: 'new task', answer: '', how: 'finished', at: now, took: 61000,
        steps: ['click Save'], undo: true});
    }});
    await o.page.click('#railHistory');
    await untilText(o, '#listBody', 'new task');
    assert.deepEqual(await o.page.locator('#listBody .group').allTextContents(), ['▾ Today', '▾ Earlier']);
    assert.match(await text(o, '.historyRow:has-text("new task") .last'), /^finished · 1 min 1 s$/);
    assert.equal(await o.page.getAttribute('.historyRow:has-text("old task") .dot', 'class'), 'dot failed');
    await o.page.click('#listBody .group:text("Earlier")');
    assert.equal(await o.page.locator('.historyRow').count(), 1);
    await o.page.fill('#filter', 'CODEX');
    await until(o, () => document.querySelectorAll('.historyRow').length === 1 && document.querySelector('.historyRow').textContent.includes('old task'));
    await o.page.fill('#filter', '');
    await o.page.click('.historyRow:has-text("new task")');
    await untilShown(o, '#taskView');
    const task = await text(o, '#task');
    for (const part of ['new task', 'When', 'Ended', 'finished', '(none)', 'click Save', 'Undo takes back what this did to files.']) assert.ok(task.includes(part), part + ' in ' + task);
    await o.page.click('#task button:text("Undo")');
    const undo = await o.fixture.command('history-undo');
    assert.equal(undo.body, 'a2');
    await o.page.click('#task button:text("Ask again")').catch(() => {});
    await finish(o);
  });

  test('saved steps: a click writes the request, Forget posts the pair', async () => {
    const o = await start({before: (f) => f.do({do: 'routine', app: 'notepad', request: 'save the file'})});
    await o.page.click('#railSaved');
    await untilText(o, '#listBody', 'In notepad · 2 steps');
    await o.page.click('.savedRow .name');
    assert.equal(await o.page.inputValue('#box'), 'save the file');
    assert.equal(await o.page.evaluate(() => document.activeElement.id), 'box');
    assert.deepEqual(o.fixture.take(), [], 'a click on a routine sent it');
    await o.page.click('.savedRow button:text("Forget")');
    assert.deepEqual(JSON.parse((await o.fixture.command('routine-forget')).body), {app: 'notepad', request: 'save the file'});
    await untilText(o, '#listBody', 'No saved steps yet.');
    await finish(o);
  });

  test('the screen view: pictures while on, a failed one tried again after 3 s, none when off', async () => {
    const o = await start({clock: true});
    const pictures = [];
    o.page.on('request', (r) => { if (r.url().includes('/screen?n=')) pictures.push(new URL(r.url()).search); });
    await o.page.click('#railScreen');
    await untilShown(o, '#screenView');
    assert.equal(await text(o, '#screenHint'), 'The screen is not shown. Turn it on in the list.');
    await o.page.click('#seeSwitch');
    await still(o, () => untilText(o, '#screenHint', 'I cannot see the screen now.'));
    assert.deepEqual(pictures, ['?n=1']);
    await o.page.clock.runFor(2900);
    assert.deepEqual(pictures, ['?n=1']);
    await o.fixture.do({do: 'screen', on: true});
    await o.page.clock.runFor(200);
    await still(o, () => untilShown(o, '#screenPicture'));
    assert.deepEqual(pictures, ['?n=1', '?n=2']);
    await o.page.clock.runFor(1400);
    assert.deepEqual(pictures, ['?n=1', '?n=2']);
    await o.page.clock.runFor(200);
    for (const end = Date.now() + 10000; pictures.length < 3 && Date.now() < end;) await sleep(40);
    assert.equal(pictures[2], '?n=3');
    await o.page.click('#seeSwitch');
    const count = pictures.length;
    await o.page.clock.runFor(5000);
    assert.equal(pictures.length, count);
    assert.equal(await visible(o, '#screenPicture'), false);
    assert.equal(await text(o, '#screenHint'), 'The screen is not shown. Turn it on in the list.');
    o.problems.splice(0);  // the refused first picture logs itself
    await finish(o);
  });

  test('markup from the server shows as written in every list', async () => {
    const evil = '<img src=x id=evil><b>bold</b>';
    const o = await start({before: async (f) => {
      await f.do({do: 'history', id: 'h1', request: evil, answer: evil, brain: evil, at: Math.floor(Date.now() / 1000), took: 1, steps: [evil]});
      await f.do({do: 'routine', app: evil, request: 'save it'});
      await f.do({do: 'fact', text: evil});
      await f.do({do: 'skill', name: '<i>Paint</i>', apps: 'mspaint'});
      await f.do({do: 'job', job: {id: 'j1', task: evil, folder: 'x', phase: 'running', now: evil, tookMs: 1}});
      await f.say('sorvel', evil);
      await f.say('note', evil);
      await f.do({do: 'question', text: evil});
      await f.do({do: 'words', text: evil});
    }});
    await untilText(o, '#chat', evil);
    for (const place of ['#railChat', '#railSaved', '#railHistory']) {
      await o.page.click(place);
      await untilText(o, '#listBody', evil);
    }
    await o.page.click('.historyRow');
    await untilText(o, '#task h2', evil);
    await o.page.keyboard.press('Control+k');
    await untilText(o, '#paletteList', evil);
    await o.page.keyboard.press('Escape');
    await o.page.click('#railSettings');
    await o.page.click('#sections [data-section="privacy"]');
    await untilText(o, '#memoryList', evil);
    await o.page.click('#sections [data-section="skills"]');
    await untilText(o, '#skillsPart', '<i>Paint</i>');
    for (const sel of ['#banner', '#statusLine', '#jobText']) assert.ok((await text(o, sel)).includes(evil), sel);
    assert.equal(await o.page.locator('#evil, b, #skillsPart i').count(), 0, 'markup was parsed');
    await finish(o);
  });
});

describe('the quick panel', () => {
  test('the now-line, the done steps that a new request empties, no setup, palette or settings', async () => {
    const o = await start({quick: true, setupDone: false});
    await untilText(o, '#nowWords', 'Nothing running.');
    assert.equal(await o.page.evaluate(() => document.activeElement.id), 'box');
    for (const sel of ['#rail', '#list', '#home', '#chat']) assert.equal(await visible(o, sel), false, sel);
    await o.fixture.do({do: 'phase', to: 'working'});
    await untilText(o, '#nowWords', 'Working…');
    await o.fixture.say('note', '✓ Opened Notepad');
    await o.fixture.say('note', '✗ Could not save');
    await o.fixture.say('note', 'Brain: local.');
    await until(o, () => document.querySelectorAll('#doneSteps li').length === 2);
    assert.equal(await o.page.getAttribute('#doneSteps li:nth-child(2)', 'class'), 'failedStep');
    await o.fixture.say('you', 'next');
    await until(o, () => document.querySelectorAll('#doneSteps li').length === 0);
    await o.page.keyboard.press('Control+k');
    await o.page.keyboard.press('Control+,');
    await settle(o);
    for (const sel of ['#setup', '#palette', '#settings']) assert.equal(await visible(o, sel), false, sel);
    await o.page.keyboard.press('Escape');
    await o.page.click('#openSorvel');
    assert.deepEqual(await posted(o), ['theme light', 'hide quick', 'open']);
    await finish(o);
  });
});

describe('the settings sheet', () => {
  test('key rows: from the environment, kept, or a field that keeps the key nowhere else', async () => {
    const o = await start({before: (f) => f.do({do: 'key', name: 'gemini-api-key', value: 'kept-key-0001'})});
    await o.page.click('#railSettings');
    await o.page.click('#sections [data-section="brains"]');
    await untilText(o, '#settingsBody', 'Key kept in');
    assert.match(await text(o, '.keyRow[data-key="gemini"]'), /Only needed for Gemini Live\. Kept in the system's safe store, never shown\.Key kept in the system's safe store\./);
    const field = o.page.locator('.keyRow[data-key="claude"] input');
    assert.equal(await field.getAttribute('type'), 'password');
    assert.equal(await field.getAttribute('placeholder'), 'Paste your Claude API key');
    await field.fill('    ');
    await field.press('Enter');
    assert.equal(await field.inputValue(), '');
    await settle(o);
    assert.deepEqual(o.fixture.take(), [], 'a blank key was posted');
    const secretKey = 'sk-ant-very-secret-123';
    await o.page.locator('.keyRow[data-key="claude"] input').fill(secretKey);
    await o.page.click('.keyRow[data-key="claude"] button:text("Save")');
    assert.deepEqual(JSON.parse((await o.fixture.command('key')).body), {which: 'claude', key: secretKey});
    await untilText(o, '.keyRow[data-key="claude"]', 'Key kept in');
    await untilText(o, '#chat', 'Claude API key kept.');
    const everything = await o.page.evaluate(() => document.documentElement.outerHTML + [...document.querySelectorAll('input, textarea')].map((i) => i.value).join());
    assert.equal(everything.includes(secretKey), false, 'the key is still in the page');
    await o.page.click('.keyRow[data-key="gemini"] button:text("Remove")');
    assert.deepEqual(JSON.parse((await o.fixture.command('key')).body), {which: 'gemini', key: ''});
    await finish(o);
  });

  test('General: the Look buttons apply and post at once, Quit posts, a shade click closes', async () => {
    const o = await start();
    await o.page.keyboard.press('Control+,');
    await untilText(o, '#settingsBody', 'Start with Windows');
    await o.page.click('[data-look="dark"]');
    assert.equal(await o.page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    assert.equal((await o.fixture.command('theme')).body, 'dark');
    assert.equal(await o.page.getAttribute('[data-look="dark"]', 'aria-pressed'), 'true');
    assert.deepEqual(await posted(o), ['theme light', 'theme dark']);
    await o.page.mouse.click(5, 5);
    await untilShown(o, '#settings', false);
    await finish(o);
  });

  test('the Voice ID box: each state\'s words, and its node kept for an equal answer', async () => {
    // The fixture has no Voice ID model, so the state gives its why.
    const o = await start({before: (f) => f.do({do: 'voice', voice: {prints: 1, canSpeak: true}})});
    await o.page.keyboard.press('Control+,');
    await o.page.click('#sections [data-section="voice"]');
    await untilText(o, '#voiceId', 'The Voice ID model is not installed.');
    assert.equal(await o.page.locator('#voiceId button').count(), 0, 'buttons beside the why while off');
    await o.fixture.do({do: 'voice', voice: {prints: 1, on: true, canSpeak: true}});
    await untilText(o, '#voiceId', 'The Voice ID model is not installed. Until then only the talk key and typing work.');
    assert.match(await text(o, '#voiceId'), /Learn again.*Add a recording.*Delete my voice.*A filter, not a lock/);
    await o.page.evaluate(() => { document.querySelector('#voiceId button').dataset.mark = 'same'; });
    await settle(o);
    assert.equal(await o.page.locator('#voiceId button[data-mark="same"]').count(), 1, 'an equal answer redrew the box');
    await o.page.click('#voiceId button:text("Delete my voice")');
    assert.equal(await text(o, '#voiceId button:nth-of-type(3)'), 'Click again to delete');
    await o.page.click('#voiceId button:nth-of-type(3)');
    assert.equal((await o.fixture.command('voice-id')).body, 'delete');
    await o.fixture.do({do: 'voice', voice: {prints: 1, on: true, learning: 1, adding: true}});
    await untilText(o, '#voiceId', 'Read this out loud, as you normally speak. Sentence 2 of 3.');
    assert.equal(await text(o, '#voiceId strong'), 'Please find the blue folder and put it next to the old pictures.');
    await o.page.click('#voiceId button:text("Cancel")');
    assert.equal((await o.fixture.command('voice-id')).body, 'cancel');
    await o.fixture.do({do: 'voice', voice: null});
    await untilText(o, '#voiceId', 'Voice is not installed');
    await finish(o);
  });

  test('Skills: one skill open at a time, Save reads Saved for 1.8 s, Add opens the new skill', async () => {
    const o = await start({clock: true, before: async (f) => {
      await f.do({do: 'skill', name: 'Paint', apps: 'mspaint'});
      await f.do({do: 'skill', name: 'Word', apps: 'winword'});
      await f.do({do: 'skill-file', id: 'figma', file: 'skill.json', text: '{"name": "Figma",'});
    }});
    await o.page.keyboard.press('Control+,');
    await o.page.click('#sections [data-section="skills"]');
    await untilText(o, '#skillsPart', 'Word');
    // A skill whose settings do not read is shown with its folder, not lost.
    const broken = await text(o, '.skill:has-text("figma")');
    assert.ok(broken.includes('Its skill.json cannot be read, so Sorvel does not use this skill.'), broken);
    assert.match(broken, /Its folder: .*figma/);
    await o.page.click('.skill:has-text("Paint") button:text("Open")');
    await untilText(o, '#skillsPart', 'Guide: what Sorvel should know about Paint.');
    await o.page.click('.skill:has-text("Word") button:text("Open")');
    assert.equal(await o.page.locator('.skill textarea').count(), 2, 'two skills open');
    await o.page.locator('.skill:has-text("Word") textarea').first().fill('## Keys\nCtrl+S saves.');
    await o.page.click('.skill:has-text("Word") button:text("Save")');
    const saved = JSON.parse((await o.fixture.command('skill-save')).body);
    assert.equal(saved.guide, '## Keys\nCtrl+S saves.');
    await untilHas(o, o.page.locator('.skill:has-text("Word") .row'), 'Saved');
    await o.page.clock.runFor(1700);
    assert.ok((await text(o, '.skill:has-text("Word") .row')).startsWith('Saved'));
    await o.page.clock.runFor(200);
    assert.ok((await text(o, '.skill:has-text("Word") .row')).startsWith('Save'));
    assert.ok(!(await text(o, '.skill:has-text("Word") .row')).startsWith('Saved'));
    await o.page.fill('[aria-label="The app\'s name"]', 'Excel');
    await o.page.fill('[aria-label^="Its program name"]', 'excel');
    await o.page.click('#skillsPart button:text("Add")');
    assert.deepEqual(JSON.parse((await o.fixture.command('skill-new')).body), {name: 'Excel', apps: 'excel'});
    await untilText(o, '#skillsPart', 'Guide: what Sorvel should know about Excel.');
    await finish(o);
  });

  test('Background: the add-on line follows the state on every poll', async () => {
    const o = await start({before: (f) => f.do({do: 'addon', here: false})});
    await o.page.click('#railBackground');
    await untilText(o, '#addOnLine', 'Background is not on this system yet.');
    assert.equal(await o.page.locator('#settingsBody button:text("Show the folder")').isDisabled(), true);
    await o.fixture.do({do: 'addon', here: true});
    await untilText(o, '#addOnLine', 'The add-on is not added yet.');
    await o.fixture.do({do: 'setting', name: 'add_on', value: 'on'});
    await untilText(o, '#addOnLine', 'The add-on is not connected. Is Chrome open, and the add-on added?');
    await finish(o);
  });
});

describe('the first setup', () => {
  test('step 2 blocks with a cloud brain until the understanding switch is on; Back still works', async () => {
    const o = await start({setupDone: false});
    await untilText(o, '#stepTitle', 'Choose a brain');
    assert.equal(await visible(o, '#setupBack'), false);
    await o.page.click('.brainCard:has-text("Claude API") strong');
    await settle(o);
    assert.equal(o.fixture.take().filter((c) => c.command === 'brain').length, 0, 'a brain with a problem was chosen');
    await o.page.locator('.keyRow[data-key="claude"] input').fill('sk-test-0001');
    await o.page.locator('.keyRow[data-key="claude"] input').press('Enter');
    await o.fixture.command('key');
    await until(o, () => !!document.querySelector('.brainCard:not(.off)'));
    await o.page.click('.brainCard:has-text("Claude API") strong');
    assert.equal((await o.fixture.command('brain')).body, 'claude');
    await untilText(o, '.brainCard.chosen', 'Chosen');
    await o.page.click('#setupNext');
    await untilText(o, '#stepTitle', 'What is sent');
    assert.equal(await o.page.locator('#setupNext').isDisabled(), true);
    assert.equal(await visible(o, '#setupSkip'), false);
    assert.match(await text(o, '#stepContent'), /To whomClaude API, under its own terms\./);
    await o.page.click('#setupBack');
    await untilText(o, '#stepTitle', 'Choose a brain');
    await o.page.click('#setupNext');
    await untilText(o, '#stepTitle', 'What is sent');
    await o.page.click('#understand');
    assert.equal((await o.fixture.command('shared')).body, 'screen');
    await until(o, () => !document.getElementById('setupNext').disabled);
    await o.page.click('#setupNext');
    await untilText(o, '#stepTitle', 'What Windows allows');
    await untilText(o, '#stepContent', 'Cannot tell');
    await finish(o);
  });

  test('the six steps in order, Run it, and Finish posts setup-done and closes', async () => {
    const o = await start({setupDone: false});
    const titles = ['Choose a brain', 'What is sent', 'What Windows allows', 'Your voice', 'How it works with you', 'Try it'];
    for (let i = 0; i < 6; i++) {
      await untilText(o, '#stepTitle', titles[i]);
      assert.equal(await text(o, '#stepCount'), 'Step ' + (i + 1) + ' of 6');
      assert.equal(await o.page.locator('#marks .done').count(), i);
      await o.page.screenshot({path: join(shots, 'setup-' + (i + 1) + '-light.png')});
      if (i < 5) await o.page.click('#setupSkip');
    }
    assert.equal(await text(o, '#setupNext'), 'Finish');
    assert.equal(await visible(o, '#setupSkip'), false);
    await untilText(o, '#stepContent', 'With no brain ready, Sorvel tries an instant command that changes nothing: "what is open".');
    await o.page.click('#stepContent button:text("Run it")');
    assert.equal((await o.fixture.command('first-try')).reply, 'what is open');
    await untilText(o, '#tryWorking', 'Working on: what is open');
    await o.fixture.say('sorvel', 'Nothing is open.');
    await untilText(o, '#tryAnswer', 'Nothing is open.');
    await o.page.click('#setupNext');
    await o.fixture.command('setup-done');
    await untilShown(o, '#setup', false);
    assert.equal(await o.page.evaluate(() => document.activeElement.id), 'box');
    assert.deepEqual(o.fixture.take().filter((c) => c.command !== 'first-try'), []);
    await finish(o);
  });
});

describe('layout, themes and motion', () => {
  const widths = [[1300, 72, 264, true], [1000, 68, 236, false], [800, 68, 0, false]];
  for (const [width, rail, list, statusShown] of widths) {
    test('at ' + width + ' pixels wide', async () => {
      const o = await start({width});
      await o.fixture.do({do: 'words', text: 'Busy'});
      await untilText(o, '#statusLine', 'Busy');
      const got = await o.page.evaluate(() => ({
        rail: document.getElementById('rail').getBoundingClientRect().width,
        list: document.getElementById('list').getBoundingClientRect().width,
        status: document.getElementById('statusLine').checkVisibility(),
        chat: parseFloat(getComputedStyle(document.getElementById('chat')).maxWidth),
        composer: parseFloat(getComputedStyle(document.getElementById('composer')).maxWidth),
      }));
      assert.deepEqual(got, {rail, list, status: statusShown, chat: 860, composer: 928});
      await finish(o);
    });
  }

  test('the system scheme is followed and told while the theme is "system"', async () => {
    const o = await start({before: (f) => f.do({do: 'setting', name: 'theme', value: 'system'})});
    await settle(o);
    const bg = () => o.page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    const light = await bg();
    await o.page.emulateMedia({colorScheme: 'dark'});
    await until(o, () => window.__posted.length === 2);
    assert.deepEqual(await posted(o), ['theme light', 'theme dark']);
    assert.notEqual(await bg(), light);
    await o.page.click('#railSettings');
    await o.page.click('[data-look="light"]');
    await o.page.emulateMedia({colorScheme: 'light'});
    await o.page.emulateMedia({colorScheme: 'dark'});
    await settle(o);
    assert.deepEqual(await posted(o), ['theme light', 'theme dark', 'theme light']);
    await finish(o);
  });

  test('reduced motion stops the sheets rising', async () => {
    for (const [motion, moving] of [['no-preference', true], ['reduce', false]]) {
      const o = await start({motion});
      await o.page.keyboard.press('Control+k');
      await untilShown(o, '#palette');
      const name = await o.page.evaluate(() => getComputedStyle(document.querySelector('#palette .sheet')).animationName);
      assert.equal(name !== 'none', moving, motion + ': ' + name);
      await finish(o);
    }
  });
});

// A screenshot for a person once every sheet has risen into place: taken
// during the 0.18 s rise it shows a blank or faded sheet.
async function shoot(o, name) {
  await o.page.evaluate(() => Promise.all(document.getAnimations()
    .filter((a) => a.animationName === 'rise').map((a) => a.finished)));
  const rising = await o.page.evaluate(() => [...document.querySelectorAll('.sheet')]
    .filter((s) => s.getClientRects().length > 0 && getComputedStyle(s).opacity !== '1').length);
  assert.equal(rising, 0, name + ': a sheet is still rising');
  await o.page.screenshot({path: join(shots, name + '.png')});
}

describe('screenshots for a person to look at', () => {
  for (const scheme of ['light', 'dark']) {
    test(scheme, async () => {
      const now = Math.floor(Date.now() / 1000);
      const o = await start({scheme, before: async (f) => {
        await f.do({do: 'setting', name: 'theme', value: scheme});
        await f.do({do: 'history', id: 'h1', request: 'find the biggest files', answer: 'The biggest is video.mp4.', at: now, took: 4200, steps: ['open Explorer', 'sort by size']});
        await f.do({do: 'routine', app: 'notepad', request: 'save the file'});
      }});
      await untilShown(o, '#home');
      await o.page.screenshot({path: join(shots, 'home-' + scheme + '.png')});
      await o.fixture.say('you', 'what is on my screen?');
      await o.fixture.say('sorvel', 'A text editor with a shopping list.', 1800);
      await o.fixture.say('note', '✓ Looked at the screen');
      await untilText(o, '#chat', 'shopping list');
      await o.page.screenshot({path: join(shots, 'chat-' + scheme + '.png')});
      await o.page.click('#railHistory');
      await o.page.click('.historyRow');
      await untilShown(o, '#taskView');
      await o.page.screenshot({path: join(shots, 'task-' + scheme + '.png')});
      await o.page.keyboard.press('Control+,');
      for (const section of ['general', 'voice', 'brains', 'skills', 'background', 'privacy', 'how']) {
        await o.page.click('#sections [data-section="' + section + '"]');
        await sleep(150);
        await shoot(o, 'settings-' + section + '-' + scheme);
      }
      await o.page.keyboard.press('Escape');
      await o.page.keyboard.press('Control+k');
      await untilShown(o, '#palette');
      await shoot(o, 'palette-' + scheme);
      await o.page.keyboard.press('Escape');
      await o.page.evaluate(() => document.querySelector('#rail [data-section="general"]').click());
      await o.page.click('#settingsBody button:text("Run it again")');
      for (let i = 1; i <= 6; i++) {
        await untilText(o, '#stepCount', 'Step ' + i + ' of 6');
        await sleep(150);
        await shoot(o, 'setup-' + i + '-' + scheme);
        if (i < 6) await o.page.click('#setupSkip');
      }
      await finish(o);
    });
  }
});
