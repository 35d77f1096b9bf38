// An outside assistant measures the screen through `sorvel mcp`: the official
// MCP client starts sorvel.exe under Wine as its stdio server and asks a look
// with measure over a red 10 × 10 square on a white window, both drawn by
// another Windows program. The square's line must give its exact size.
// Usage: node measure_peer.mjs SORVEL_EXE STANDIN_WINDOW_EXE WINE_RUN
// Exits 77 (skipped) when the client package is not installed.
import { spawn } from 'node:child_process';

const [sorvel, standinWindow, wineRun] = process.argv.slice(2);

let Client, StdioClientTransport;
try {
  ({ Client } = await import('@modelcontextprotocol/sdk/client/index.js'));
  ({ StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js'));
} catch {
  console.log('The MCP client package is not installed (scripts/setup installs it), so this test is skipped.');
  process.exit(77);
}
if (!process.env.WINEPREFIX) {
  console.log('FAIL no Wine prefix: run through scripts/test or scripts/wine-ctest');
  process.exit(1);
}

// Left out of the Wine programs' environment: the scripts' output-file mode,
// which would hold back sorvel.exe's replies until it ended.
const env = { PATH: process.env.PATH, WINEPREFIX: process.env.WINEPREFIX, DISPLAY: process.env.DISPLAY ?? '' };
const SCREEN = { width: 1280, height: 800 };
const SQUARE = { x: 500, y: 380, size: 10 };

// A pixel as a place's fraction, half a pixel in, so it reads back onto that
// pixel.
const place = (x, y) => `${(x + 0.5) / SCREEN.width} ${(y + 0.5) / SCREEN.height}`;

const windows = [];
let ending = false;
function showWindow(title, colour, x, y, width, height, ...flags) {
  // SORVEL_EXEC makes the pid the Windows program's own, so a kill ends it.
  const shown = spawn(wineRun, [standinWindow, title, colour, `${x}`, `${y}`, `${width}`, `${height}`, ...flags], {
    env: { ...env, SORVEL_EXEC: '1' },
    stdio: 'ignore',
  });
  shown.on('exit', (code, signal) => {
    if (!ending) console.log(`the window ${title} ended early: ${code ?? signal}`);
  });
  windows.push(shown);
}

// One session as an outside assistant holds it: connect, one look with
// measure, close. A session keeps its turn between calls, and a window
// appearing under the pointer meanwhile can pause that turn as the person's
// own doing (Wine reports it so), after which only the person may start
// again; so every attempt below is a session of its own.
async function measureOnce(measure) {
  const client = new Client({ name: 'measure peer test', version: '1.0.0' });
  await client.connect(
    new StdioClientTransport({ command: wineRun, args: [sorvel, 'mcp'], env, stderr: 'ignore' }),
  );
  try {
    const result = await client.callTool({ name: 'look', arguments: { measure } });
    const text = result.content.filter((c) => c.type === 'text').map((c) => c.text).join('\n');
    return { lines: text.split('\n'), isError: result.isError };
  } finally {
    await client.close();
  }
}

let failures = 0;
try {
  const middle = SQUARE.size / 2;
  const measure = [place(SQUARE.x + middle, SQUARE.y + middle), place(420, 320)];
  // Wine shows a new window black for a moment: ask again until it is
  // drawn. The square comes once the paper is there, so it lands on top.
  let got = { lines: [] };
  const until = async (drawn) => {
    for (const end = Date.now() + 60000; Date.now() < end; await new Promise((r) => setTimeout(r, 300))) {
      got = await measureOnce(measure);
      if (!got.isError && drawn(got.lines)) return;
    }
  };
  showWindow('Paper', 'FFFFFF', 400, 300, 240, 180);
  await until((lines) => lines[2]?.includes('colour ffffff'));
  showWindow('Square', 'FF0000', SQUARE.x, SQUARE.y, SQUARE.size, SQUARE.size, 'topmost');
  await until((lines) => lines[1]?.includes('colour ff0000'));
  const { lines } = got;
  console.log(lines.join('\n'));
  const want = [
    [0, (l) => l === 'Measured on the screen as it is now, in real pixels (the monitor is 1280 by 800):'],
    [1, (l) => l.endsWith(': colour ff0000, 10 px across, 10 px down, 10 px thick')],
    [2, (l) => l.includes(': colour ffffff')],
  ];
  for (const [at, ok] of want) {
    if (!ok(lines[at] ?? '')) {
      failures++;
      console.log(`FAIL line ${at}: ${JSON.stringify(lines[at])}`);
    }
  }
  if (lines.length !== 3) {
    failures++;
    console.log(`FAIL ${lines.length} lines, want 3`);
  }
} catch (e) {
  failures++;
  console.log(`FAIL ${e?.stack ?? e}`);
} finally {
  ending = true;
  for (const w of windows) w.kill();
}
console.log(failures ? `${failures} failed` : 'all passed');
process.exit(failures ? 1 : 0);
