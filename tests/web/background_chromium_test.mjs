// Background with a real browser: `sorvel do` under Wine in the Background
// way, Debian's Chromium with the add-on folder that sorvel.exe wrote and
// sorvel.exe under Wine as its native-messaging host, pages from this test's
// own server, and a brain played by this test's Messages server. The brain
// opens the page, looks, clicks, meets a confirm() and a password field, and
// searches with typing and Enter.
// Usage: node background_chromium_test.mjs SORVEL_EXE WINE_RUN
// Exits 77 (skipped) when no Chromium is installed.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import test from "node:test";

import { chromiumOrSkip, endChromiumGroup } from "../page/browser.mjs";
import { wineHostProfile } from "./wine_host_profile.mjs";

const chromium = chromiumOrSkip();
const [sorvel, wineRun] = process.argv.slice(2);
if (!process.env.WINEPREFIX) {
  console.log("FAIL no Wine prefix: run through scripts/test or scripts/wine-ctest");
  process.exit(1);
}

async function until(what, look, limit = 90000) {
  const end = Date.now() + limit;
  for (;;) {
    const found = await look();
    if (found) return found;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
const listen = (server) => new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));

// The shop: a button whose script renames the page, a search form, a
// password field and a button that asks confirm().
const place = (top) => `position:absolute;left:40px;top:${top}px;width:260px;height:50px`;
const shopPage = `<!doctype html><html><head><title>Shop</title></head><body>
<button style="${place(30)}" onclick="document.title='Added'">Add to cart</button>
<form action="/search" method="get"><input name="q" aria-label="Search words" style="${place(110)}"></form>
<input type="password" aria-label="Secret" style="${place(190)}">
<button style="${place(270)}" onclick="confirm('Really empty the cart?')">Empty</button>
</body></html>`;
const searched = [];
const site = http.createServer((req, res) => {
  const url = new URL(req.url, "http://127.0.0.1");
  if (url.pathname === "/search") searched.push(url.searchParams.get("q"));
  res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
  res.end(url.pathname === "/search" ? "<!doctype html><title>Found</title><p>Lamps</p>" : shopPage);
});

// The brain: one act per reply, then the answer.
function sse(events) {
  return events.map(([name, data]) => `event: ${name}\ndata: ${JSON.stringify(data)}\n\n`).join("");
}
function reply(block, stop) {
  const events = [["message_start", { type: "message_start", message: { id: "msg", type: "message", role: "assistant", content: [], model: "claude", stop_reason: null, usage: { input_tokens: 1, output_tokens: 1 } } }]];
  if (block.type === "tool_use") {
    events.push(["content_block_start", { type: "content_block_start", index: 0, content_block: { type: "tool_use", id: block.id, name: block.name, input: {} } }]);
    events.push(["content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "input_json_delta", partial_json: JSON.stringify(block.input) } }]);
  } else {
    events.push(["content_block_start", { type: "content_block_start", index: 0, content_block: { type: "text", text: "" } }]);
    events.push(["content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: block.text } }]);
  }
  events.push(["content_block_stop", { type: "content_block_stop", index: 0 }]);
  events.push(["message_delta", { type: "message_delta", delta: { stop_reason: stop, stop_sequence: null }, usage: { output_tokens: 1 } }]);
  events.push(["message_stop", { type: "message_stop" }]);
  return sse(events);
}
const asked = [];
let shop = "";
// Where the opening look put a thing, and the newest picture's number: the
// brain clicks as a brain would, from what Sorvel told it.
function placeOf(kind, name) {
  const look = results()[1]?.text ?? "";
  const found = look.match(new RegExp(`^- ${kind} "${name}" ([0-9.]+), ([0-9.]+)$`, "m"));
  if (!found) throw new Error(`the look lists no ${kind} "${name}": ${look}`);
  return { x: Number(found[1]), y: Number(found[2]) };
}
function newestPicture() {
  const numbers = results().flatMap((r) => [...r.text.matchAll(/Picture (\d+) shows/g)].map((m) => Number(m[1])));
  return Math.max(...numbers);
}
const click = (kind, name, reason) => () => ({ action: "click", picture: newestPicture(), ...placeOf(kind, name), name, reason });
const acts = [
  () => ({ action: "website", target: shop, reason: "open the shop" }),
  "look",
  click("button", "Add to cart", "put the lamp in the cart"),
  "look",
  click("button", "Empty", "see what the cart offers"),
  click("field", "Secret", "go to the secret field"),
  () => ({ action: "type", text: "hunter2", reason: "fill it in" }),
  click("field", "Search words", "go to the search field"),
  () => ({ action: "type", text: "lamp", reason: "the words to find" }),
  () => ({ action: "keys", keys: "Enter", reason: "search" }),
];
const brain = http.createServer((req, res) => {
  let body = "";
  req.on("data", (c) => (body += c));
  req.on("end", () => {
    asked.push(JSON.parse(body));
    const n = asked.length - 1;
    res.writeHead(200, { "content-type": "text/event-stream" });
    if (n < acts.length) {
      const look = acts[n] === "look";
      let input = {};
      try {
        if (!look) input = acts[n]();
      } catch (error) {
        res.end(reply({ type: "text", text: String(error.message) }, "end_turn"));
        return;
      }
      res.end(reply({ type: "tool_use", id: `toolu_${n}`, name: look ? "look" : "act", input }, "tool_use"));
    } else {
      res.end(reply({ type: "text", text: "The lamp is found." }, "end_turn"));
    }
  });
});
// What Sorvel answered to each act, as the brain got it.
function results() {
  const last = asked.at(-1)?.messages ?? [];
  const out = [];
  for (const m of last) {
    if (m.role !== "user" || !Array.isArray(m.content)) continue;
    for (const part of m.content) {
      if (part.type !== "tool_result") continue;
      const content = Array.isArray(part.content) ? part.content : [{ type: "text", text: String(part.content) }];
      out.push({ error: part.is_error === true, text: content.filter((c) => c.type === "text").map((c) => c.text).join("\n") });
    }
  }
  return out;
}

const users = path.join(process.env.WINEPREFIX ?? "", "drive_c", "users");
const dataFolders = () =>
  (existsSync(users) ? readdirSync(users) : []).map((user) => path.join(users, user, "AppData", "Roaming", "Sorvel"));
const env = { PATH: process.env.PATH, WINEPREFIX: process.env.WINEPREFIX, DISPLAY: process.env.DISPLAY ?? "" };

test("Background works a real page through Chromium and the add-on", { timeout: 280000 }, async () => {
  const sitePort = await listen(site);
  const brainPort = await listen(brain);
  shop = `http://127.0.0.1:${sitePort}/shop`;
  for (const data of dataFolders()) {
    rmSync(path.join(data, "Sorvel for Chrome"), { recursive: true, force: true });
    rmSync(path.join(data, "add-on-door.txt"), { force: true });
  }
  const app = spawn(wineRun, [sorvel, "do", "find a lamp in the shop"], {
    env: {
      ...env,
      SORVEL_WINE_OUTPUT_FILE: "1",
      SORVEL_ADD_ON: "on",
      SORVEL_WAY: "background",
      SORVEL_BRAIN: "claude",
      SORVEL_CLAUDE_API_ADDRESS: `http://127.0.0.1:${brainPort}`,
      SORVEL_WINE_ENV: "ANTHROPIC_API_KEY=sk-ant-e2e-test",
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let appOut = "";
  app.stdout.on("data", (c) => (appOut += c));
  app.stderr.on("data", (c) => (appOut += c));
  let exitCode = null;
  const ended = new Promise((resolve) => app.on("exit", (code) => { exitCode = code; resolve(); }));

  const work = mkdtempSync(path.join(os.tmpdir(), "sorvel-background-"));
  let browser = null;
  try {
    const data = await until("the app's door and add-on", () =>
      dataFolders().find((d) => existsSync(path.join(d, "add-on-door.txt")) && existsSync(path.join(d, "Sorvel for Chrome", "chrome-helper.json"))),
    );
    const folder = path.join(data, "Sorvel for Chrome");
    const helper = JSON.parse(readFileSync(path.join(folder, "chrome-helper.json"), "utf8"));
    const { profile } = wineHostProfile({ place: work, helper, env, wineRun });
    // Sorvel has found no Chrome of its own to start and waits for the add-on.
    browser = spawn(
      chromium,
      ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check", `--user-data-dir=${profile}`,
        `--load-extension=${folder}`, `--disable-extensions-except=${folder}`, "about:blank"],
      // A process group of its own, so that its end takes its helpers too.
      { stdio: "ignore", detached: true },
    );
    await until("sorvel do's end", () => exitCode !== null, 240000);
    assert.equal(exitCode, 0, appOut);
    assert.match(appOut, /Sorvel: The lamp is found\./);

    const got = results();
    assert.equal(got.length, acts.length, JSON.stringify(got, null, 1));
    const [opened, look, added, lookAgain, emptied, secretClicked, secretTyped, searchClicked, typed, entered] = got;
    assert.match(opened.text, new RegExp(`^Done in [0-9.]+ s\\. Picture \\d+ shows Sorvel's own Chrome window: "${shop}", title "Shop"\\.`), opened.text);
    // The look's picture reached the brain as a JPEG of the page.
    const images = [];
    JSON.stringify(asked[2].messages, (key, value) => {
      if (value && value.type === "image") images.push(value);
      return value;
    });
    const picture = images.at(-1);
    assert.ok(picture, "the look sent no picture");
    assert.equal(Buffer.from(picture.source.data, "base64").subarray(0, 3).toString("hex"), "ffd8ff");
    for (const thing of ['- button "Add to cart"', '- field "Search words"', '- field "Secret"', '- button "Empty"'])
      assert.ok(look.text.includes(thing), look.text);

    // The page's own script ran on the click, and the next look shows it.
    for (const result of [added, lookAgain]) {
      assert.equal(result.error, false, result.text);
      assert.match(result.text, /Sorvel's own Chrome window: "[^"]+", title "Added"\./, result.text);
    }
    assert.match(emptied.text, /The page asked "Really empty the cart\?" in a box of its own\. Sorvel answered no/, emptied.text);
    assert.equal(secretClicked.error, false, secretClicked.text);
    assert.equal(secretTyped.error, true, secretTyped.text);
    assert.match(secretTyped.text, /That is a password, code or card field\. Only the person may fill it in/);
    for (const result of [searchClicked, typed]) assert.equal(result.error, false, result.text);
    assert.match(entered.text, /title "Found"/, entered.text);
    assert.deepEqual(searched, ["lamp"]);
  } catch (error) {
    console.log(appOut);
    console.log(`the brain was asked ${asked.length} times; the site was asked for ${searched.length} searches`);
    console.log(JSON.stringify(results(), null, 1).slice(0, 4000));
    throw error;
  } finally {
    if (browser) await endChromiumGroup(browser);
    if (exitCode === null) {
      app.kill("SIGTERM");
      await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 10000))]);
    }
    site.close();
    brain.close();
    rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});
