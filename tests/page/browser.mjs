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
