// The window page's template as the program carries it: the markup the
// page's policy allows (one style and one script, each with the nonce; no
// handler or style attributes; nothing from elsewhere) and a script that
// parses.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {test} from 'node:test';

const page = readFileSync(process.argv[2], 'utf8');
const scriptAt = page.indexOf('<script');
const scriptEnd = page.indexOf('</script>');
const markup = page.slice(0, scriptAt) + page.slice(scriptEnd);
const withoutStyle = markup.replace(/<style[^>]*>[\s\S]*?<\/style>/, '');

test('one style and one script element, each with the nonce placeholder', () => {
  assert.deepEqual(page.match(/<style\b[^>]*>/g), ['<style nonce="{{NONCE}}">']);
  assert.deepEqual(page.match(/<script\b[^>]*>/g), ['<script nonce="{{NONCE}}">']);
  for (const holder of ['{{SECRET}}', '{{MODE}}', '{{THEME}}']) assert.ok(page.includes(holder), holder);
});

test('the markup has no handler or style attributes and loads nothing', () => {
  const tags = withoutStyle.match(/<[a-zA-Z][^>]*>/g);
  for (const tag of tags) {
    assert.doesNotMatch(tag, /\son[a-z]+\s*=/i, tag);
    assert.doesNotMatch(tag, /\sstyle\s*=/i, tag);
    assert.doesNotMatch(tag, /\s(src|href|action)\s*=/i, tag);
  }
  assert.doesNotMatch(page, /https?:\/\//);
  assert.doesNotMatch(page, /<(link|iframe|object|embed|form)\b/i);
  assert.doesNotMatch(page, /innerHTML|outerHTML|insertAdjacentHTML|document\.write|eval\(|new Function/);
});

test('the script passes node --check', () => {
  const folder = mkdtempSync(join(tmpdir(), 'sorvel-page-'));
  try {
    const file = join(folder, 'page.js');
    writeFileSync(file, page.slice(page.indexOf('>', scriptAt) + 1, scriptEnd));
    execFileSync(process.execPath, ['--check', file], {stdio: 'pipe'});
  } finally {
    rmSync(folder, {recursive: true, force: true});
  }
});
