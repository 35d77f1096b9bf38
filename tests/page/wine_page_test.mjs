// `sorvel app` under Wine as a person meets it: the app starts Edge (here
// our stand-in) on its page's address, Debian's Chromium loads that address,
// the person clicks (xdotool through a small window of ours, as only real
// input lets the page's commands through), types a request and sends it, and
// quits from the palette.
// Usage: node wine_page_test.mjs SORVEL_EXE WINE_RUN WITH_ENV_EXE MSEDGE_STANDIN PERSON_CLICK_EXE
// Skipped (77) when Chromium or the pinned playwright-core is missing.
import assert from 'node:assert/strict';
import {spawn, spawnSync} from 'node:child_process';
import {copyFileSync, existsSync, mkdirSync, readFileSync, rmSync} from 'node:fs';
import {dirname, join} from 'node:path';
import test from 'node:test';

import {chromiumOrSkip, playwrightOrSkip} from './browser.mjs';

const [sorvel, wineRun, withEnv, edgeStandIn, personClick] = process.argv.slice(2);

const chromium = await playwrightOrSkip();
const chromiumPath = chromiumOrSkip();
if (!process.env.WINEPREFIX) {
  console.log('FAIL no Wine prefix: run through scripts/test or scripts/wine-ctest');
  process.exit(1);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, look, limit = 60000) {
  const end = Date.now() + limit;
  for (;;) {
    const found = await look();
    if (found) return found;
    if (Date.now() > end) throw new Error('gave up waiting for ' + what);
    await sleep(100);
  }
}
// The Linux path as Wine's programs name it.
const win = (p) => 'Z:' + p.replaceAll('/', '\\');
const env = {PATH: process.env.PATH, WINEPREFIX: process.env.WINEPREFIX, DISPLAY: process.env.DISPLAY ?? '',
  SORVEL_WINE_OUTPUT_FILE: '1'};

test('sorvel app shows its page, takes a request after the person clicks, and quits from the palette',
  {timeout: 280000}, async () => {
    // Under the build folder, which the Wine chroot sees at the same path.
    const work = join(dirname(sorvel), 'wine-page-run');
    rmSync(work, {recursive: true, force: true});
    const programs = join(work, 'programs');
    const edgeFolder = join(programs, 'Microsoft', 'Edge', 'Application');
    const records = join(work, 'edge');
    for (const f of [edgeFolder, records, join(work, 'roaming'), join(work, 'local')]) mkdirSync(f, {recursive: true});
    copyFileSync(edgeStandIn, join(edgeFolder, 'msedge.exe'));

    const app = spawn(wineRun, [withEnv, `APPDATA=${win(join(work, 'roaming'))}`, `LOCALAPPDATA=${win(join(work, 'local'))}`,
      `ProgramFiles(x86)=${win(programs)}`, `ProgramFiles=${win(join(programs, 'none'))}`, `EDGE_STANDIN_DIR=${win(records)}`,
      'SORVEL_SETUP=done', '--', win(sorvel), 'app'], {env, stdio: ['ignore', 'pipe', 'pipe']});
    let appOut = '';
    app.stdout.on('data', (c) => (appOut += c));
    app.stderr.on('data', (c) => (appOut += c));
    let exitCode = null;
    const ended = new Promise((resolve) => app.on('exit', (code) => { exitCode = code; resolve(); }));

    let browser;
    let edgePid = null;
    try {
      const record = await until('the stand-in Edge', () => {
        const file = join(records, 'record-1.txt');
        return existsSync(file) && readFileSync(file, 'utf8').includes('\njob ') ? readFileSync(file, 'utf8') : null;
      }, 120000);
      edgePid = /^pid (\d+)/m.exec(record)?.[1] ?? null;
      const address = /^arg --app=(http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32})$/m.exec(record)?.[1];
      assert.ok(address, record);

      browser = await chromium.launch({executablePath: chromiumPath, headless: true, args: ['--no-sandbox']});
      const page = await (await browser.newContext({viewport: {width: 1300, height: 860}})).newPage();
      const problems = [];
      page.on('pageerror', (e) => problems.push('page error: ' + e.message));
      await page.goto(address);
      await page.waitForSelector('#box', {state: 'visible'});
      const chat = () => page.evaluate(() => document.getElementById('chat').innerText);

      // The person's click, then at once Send: a page command runs only
      // after real input.
      const click = () => {
        for (let i = 0; i < 3; ++i) {
          const r = spawnSync(wineRun, [personClick, '1100', '80'], {env, encoding: 'utf8', timeout: 60000});
          if (r.status === 0) return;
        }
        assert.fail('the person\'s click did not land');
      };
      await page.fill('#box', 'what time is it');
      click();
      await page.click('#send');
      const said = await until('the request and its answer in the chat', async () => {
        const text = await chat();
        const at = text.indexOf('what time is it');
        return at >= 0 && text.slice(at + 'what time is it'.length).trim().length > 0 ? text : null;
      });
      assert.ok(!said.includes('Press a key or click in the window first.'), said);

      click();
      await page.keyboard.press('Control+k');
      await page.waitForSelector('#palette', {state: 'visible'});
      await page.keyboard.type('Quit Sorvel');
      await page.keyboard.press('Enter');
      await until('the app\'s end', () => exitCode !== null, 60000);
      assert.equal(exitCode, 0, appOut);
      await until('the page to say Sorvel closed', async () => (await chat()).includes('Sorvel closed. You can close this window.'));
      assert.deepEqual(problems, []);
    } catch (error) {
      console.log(appOut);
      throw error;
    } finally {
      await browser?.close();
      if (exitCode === null) {
        app.kill('SIGTERM');
        await Promise.race([ended, sleep(10000)]);
      }
      // Edge runs outside Sorvel: it is ended by its own id.
      if (edgePid) spawnSync(wineRun, ['C:\\windows\\system32\\taskkill.exe', '/F', '/PID', edgePid], {env, timeout: 60000});
      rmSync(work, {recursive: true, force: true, maxRetries: 20, retryDelay: 250});
    }
  });
