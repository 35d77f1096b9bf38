// Debian's Chromium and the pinned playwright-core, for the tests that drive
// a real browser. A test without them is skipped (77), never passed.
import {existsSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

function skip(why) {
  console.log('SKIPPED: ' + why);
  process.exit(77);
}

// The Chromium program SORVEL_CHROMIUM names, or Debian's.
export function chromiumOrSkip() {
  const named = process.env.SORVEL_CHROMIUM;
  const found = named ? [named].filter((file) => existsSync(file))[0]
    : ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((file) => existsSync(file));
  if (!found) skip('no Chromium at ' + (named || '/usr/bin/chromium'));
  return found;
}

// playwright-core's `chromium`, from the packages scripts/setup installs here.
export async function playwrightOrSkip() {
  try {
    return (await import(join(here, 'node_modules', 'playwright-core', 'index.mjs'))).chromium;
  } catch (e) {
    skip('playwright-core is not installed under tests/page (scripts/setup runs npm ci there)');
  }
}

// Ends a Chromium started with `detached: true` (a process group of its own)
// and waits for every process of its group. Chromium and its helpers write
// the profile until the last of them has ended (on a loaded machine a helper
// outlives the browser by many seconds), so the profile may go only then.
export async function endChromiumGroup(browser) {
  const group = -browser.pid;
  const signal = (name) => {
    try {
      process.kill(group, name);
      return true;
    } catch {
      return false;
    }
  };
  const groupGone = async (limit) => {
    for (const end = Date.now() + limit; Date.now() < end;) {
      if (!signal(0)) return true;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return !signal(0);
  };
  signal('SIGTERM');
  if (!(await groupGone(10000))) {
    signal('SIGKILL');
    await groupGone(5000);
  }
}
