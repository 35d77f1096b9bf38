// The official MCP client as an outside assistant meets `sorvel mcp`: started
// under Wine as the client's stdio server, alone and relayed to a running
// `sorvel start`. Usage: node peer.mjs SORVEL_EXE WINE_RUN
// Exits 77 (skipped) when the client package is not installed.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

const [sorvel, wineRun] = process.argv.slice(2);

let Client, StdioClientTransport, LATEST_PROTOCOL_VERSION;
try {
  ({ LATEST_PROTOCOL_VERSION } = await import('@modelcontextprotocol/sdk/types.js'));
  ({ Client } = await import('@modelcontextprotocol/sdk/client/index.js'));
  ({ StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js'));
} catch {
  console.log('The MCP client package is not installed (scripts/setup installs it), so this test is skipped.');
  process.exit(77);
}

// Wine sets APPDATA from the prefix's own profile whatever the caller gives,
// so the copies share the data folder of the test run's private prefix.
const env = {
  PATH: process.env.PATH,
  WINEPREFIX: process.env.WINEPREFIX,
  DISPLAY: process.env.DISPLAY ?? '',
};
const users = join(process.env.WINEPREFIX ?? '', 'drive_c', 'users');
const doorFiles = () =>
  (existsSync(users) ? readdirSync(users) : []).map((u) => join(users, u, 'AppData', 'Roaming', 'Sorvel', 'add-on-door.txt'));

let failures = 0;
function expect(what, got, want) {
  const same = JSON.stringify(got) === JSON.stringify(want);
  if (!same) {
    failures++;
    console.log(`FAIL ${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
  }
}

const textOf = (result) => result.content[0].text;

async function session(label, firstStatus) {
  const client = new Client({ name: 'sdk peer test', version: '1.0.0' });
  const transport = new StdioClientTransport({ command: wineRun, args: [sorvel, 'mcp'], env, stderr: 'ignore' });
  await client.connect(transport);
  expect(`${label}: server`, client.getServerVersion(), { name: 'sorvel', version: '0.1.0' });
  // The client asked for its newest version and refuses an answer it does
  // not know, so a connection means Sorvel answered one it speaks.
  expect(`${label}: asked`, LATEST_PROTOCOL_VERSION, '2025-11-25');
  expect(`${label}: instructions`, client.getInstructions()?.startsWith("Sorvel sees and uses this person's own computer."), true);
  const tools = await client.listTools();
  expect(`${label}: tools`, tools.tools.map((t) => t.name), ['look', 'act', 'draw', 'status', 'stop']);
  expect(`${label}: ping`, await client.ping(), {});
  expect(`${label}: status`, textOf(await client.callTool({ name: 'status', arguments: {} })), firstStatus);
  expect(`${label}: stop`, textOf(await client.callTool({ name: 'stop', arguments: {} })), 'Everything is stopped.');
  expect(`${label}: stopped`, textOf(await client.callTool({ name: 'status', arguments: {} })),
    'Stopped. Only the user can start again.');
  await client.close();
}

// Waits until the door files are there, or (`there` false) gone: a copy
// whose client has left may take a while under Wine to end and take them
// with it, and the next session must not meet it.
async function waitForDoor(ms, there = true) {
  for (const until = Date.now() + ms; Date.now() < until; await new Promise((r) => setTimeout(r, 100)))
    if (doorFiles().some((f) => existsSync(f)) === there) return true;
  return false;
}

let app;
if (!process.env.WINEPREFIX) {
  console.log('FAIL no Wine prefix: run through scripts/test or scripts/wine-ctest');
  process.exit(1);
}
try {
  if (doorFiles().some((f) => existsSync(f))) throw new Error('a Sorvel already runs in this prefix');
  await session('alone', 'Ready. No question is waiting.');
  if (!(await waitForDoor(30000, false))) throw new Error('the first copy kept its door files after its client left');
  // Its own server's stop ended with it: a new one starts ready again.
  await session('alone again', 'Ready. No question is waiting.');
  if (!(await waitForDoor(30000, false))) throw new Error('the second copy kept its door files after its client left');

  app = spawn(wineRun, [sorvel, 'start'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let appErr = '';
  app.stderr.on('data', (d) => (appErr += d));
  if (!(await waitForDoor(60000))) {
    failures++;
    console.log(`FAIL relayed: the running copy never opened its door: ${appErr}`);
  } else {
    await session('relayed', 'Ready. No question is waiting.');
    // The running copy keeps the stop for the next assistant.
    await session('relayed again', 'Stopped. Only the user can start again.');
  }
} catch (e) {
  failures++;
  console.log(`FAIL ${e?.stack ?? e}`);
} finally {
  if (app) {
    spawnSync(wineRun, [sorvel, 'app', '--toggle'], { env, stdio: 'ignore', timeout: 60000 });
    const ended = await Promise.race([
      new Promise((r) => app.once('exit', () => r(true))),
      new Promise((r) => setTimeout(() => r(false), 30000)),
    ]);
    if (!ended) app.kill();
  }
}
console.log(failures ? `${failures} failed` : 'all passed');
process.exit(failures ? 1 : 0);
