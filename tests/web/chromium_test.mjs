// Sorvel's add-on as the app writes it, loaded into Debian's Chromium: the id
// its key names, the host Chromium starts for it, and the worker's operations
// on local pages, driven over the line as the app would drive them. Exits 77
// (skipped) when no Chromium is installed.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, chmodSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import test from "node:test";

import { chromiumOrSkip, endChromiumGroup } from "../page/browser.mjs";

const chromium = chromiumOrSkip();
const writer = process.env.SORVEL_ADDON_WRITER;
assert.ok(writer, "SORVEL_ADDON_WRITER names the program that writes the add-on folder");

const ORIGIN = "chrome-extension://nigfaoomfpndeibjkbeibggcehilbacf/";
const ID = "nigfaoomfpndeibjkbeibggcehilbacf";
const WAIT = 30000;

async function until(what, look, limit = WAIT) {
  const end = Date.now() + limit;
  for (;;) {
    const found = await look();
    if (found) return found;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// --- Local pages ----------------------------------------------------------------------------

const PAGES = {
  "/": `<!doctype html><title>Letters</title>
<h1>Letters</h1>
<a id="two" href="/two">The second page</a>
<button id="send" onclick="document.title='Sent'">Send the letter</button>
<label for="name">Your name</label><input id="name" name="who" placeholder="Name here" value="secret words">
<textarea id="note">more secret words</textarea>
<input type="file" id="upload" aria-label="Upload a letter">
<div id="host"></div>
<script>
  const root = document.getElementById("host").attachShadow({ mode: "open" });
  root.innerHTML = '<button id="inner">Deep button</button><input id="deep" aria-label="Deep field">';
  document.getElementById("name").addEventListener("keydown", (e) => { document.title = "key " + e.key + (e.ctrlKey ? " ctrl" : ""); });
</script>`,
  "/two": `<!doctype html><title>Second</title><p>The second page.</p>`,
  "/dialogs": `<!doctype html><title>Dialogs</title>
<button id="alert" style="position:absolute;left:10px;top:10px;width:100px;height:30px" onclick="alert('Hello there')">alert</button>
<button id="confirm" style="position:absolute;left:10px;top:50px;width:100px;height:30px" onclick="document.title = 'confirmed ' + confirm('Sure?')">confirm</button>
<button id="prompt" style="position:absolute;left:10px;top:90px;width:100px;height:30px" onclick="document.title = 'prompted ' + prompt('Name?')">prompt</button>
<button id="open" style="position:absolute;left:10px;top:130px;width:100px;height:30px" onclick="window.open('/two')">open</button>
<a id="download" download href="/file.zip" style="position:absolute;left:10px;top:170px;width:100px;height:30px;display:block">download</a>
<a id="target" target="_blank" href="/two" style="position:absolute;left:10px;top:210px;width:100px;height:30px;display:block">target</a>
<a id="zip" href="/file.zip" style="position:absolute;left:10px;top:250px;width:100px;height:30px;display:block">zip</a>`,
  "/busy": `<!doctype html><title>Busy</title><p>Busy for ever.</p><script>setTimeout(() => { for (;;) {} }, 300);</script>`,
  "/many": `<!doctype html><title>Many</title>${Array.from({ length: 700 }, (_, i) => `<button style="width:4px;height:4px;padding:0;border:0">b${i}</button>`).join("")}`,
};

const server = http.createServer((request, response) => {
  const address = new URL(request.url, "http://localhost");
  if (address.pathname === "/file.zip") {
    response.writeHead(200, { "Content-Type": "application/zip" });
    response.end("PK");
    return;
  }
  if (address.pathname === "/slow") return; // never answers
  const body = PAGES[address.pathname];
  response.writeHead(body ? 200 : 404, { "Content-Type": "text/html; charset=utf-8" });
  response.end(body || "none");
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const WEB = `http://127.0.0.1:${server.address().port}`;

// --- The line, as the app holds it ---------------------------------------------------------

const lines = [];
const lineServer = net.createServer((socket) => {
  const line = { socket, messages: [], started: null, closed: false, number: 0 };
  let text = "";
  socket.on("data", (chunk) => {
    text += chunk.toString("utf8");
    let end;
    while ((end = text.indexOf("\n")) >= 0) {
      const message = JSON.parse(text.slice(0, end));
      text = text.slice(end + 1);
      if (line.started === null && message.started) line.started = message.started;
      else line.messages.push(message);
    }
  });
  socket.on("close", () => (line.closed = true));
  socket.on("error", () => {});
  lines.push(line);
});
await new Promise((resolve) => lineServer.listen(0, "127.0.0.1", resolve));

function tell(line, message) {
  line.socket.write(JSON.stringify(message) + "\n");
}

let numbers = 0;
async function ask(line, message) {
  const number = ++numbers;
  tell(line, { ...message, number });
  return until(`the answer to ${JSON.stringify(message)}`, () => line.messages.find((m) => m.number === number));
}

// --- Chromium ---------------------------------------------------------------------------------

const place = mkdtempSync(path.join(os.tmpdir(), "sorvel-chromium-"));
const written = spawnSync(writer, [path.join(place, "data"), "/opt/Sorvel/sorvel.exe"], { encoding: "utf8" });
assert.equal(written.status, 0, written.stderr);
const folder = written.stdout.trim();
const helper = JSON.parse(readFileSync(path.join(folder, "chrome-helper.json"), "utf8"));

// The profile: developer mode on, as for a person who loaded an unpacked
// folder, and the host file Chrome reads, naming our relay instead of Sorvel.
const profile = path.join(place, "profile");
mkdirSync(path.join(profile, "Default"), { recursive: true });
mkdirSync(path.join(profile, "NativeMessagingHosts"), { recursive: true });
writeFileSync(path.join(profile, "Default", "Preferences"), JSON.stringify({ extensions: { ui: { developer_mode: true } } }));
const relay = path.join(place, "relay-host");
writeFileSync(relay, `#!/bin/sh\nexec "${process.execPath}" "${new URL("relay_host.mjs", import.meta.url).pathname}" ${lineServer.address().port} "$@"\n`);
chmodSync(relay, 0o755);
writeFileSync(path.join(profile, "NativeMessagingHosts", "com.sorvel.background.json"), JSON.stringify({ ...helper, path: relay }));

const browser = spawn(
  chromium,
  [
    "--headless=new",
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--no-default-browser-check",
    `--user-data-dir=${profile}`,
    `--load-extension=${folder}`,
    `--disable-extensions-except=${folder}`,
    "--remote-debugging-pipe",
    "about:blank",
  ],
  // A process group of its own, so that its end takes its helpers too.
  { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"], detached: true },
);
let browserLog = "";
browser.stderr.on("data", (chunk) => (browserLog += chunk));

// Chrome's debugging protocol over the pipe: this test plays the person
// through it, in the worker's own context.
let cdpNumber = 0;
const cdpWaiting = new Map();
let cdpText = "";
browser.stdio[4].on("data", (chunk) => {
  cdpText += chunk.toString("utf8");
  let end;
  while ((end = cdpText.indexOf("\0")) >= 0) {
    const message = JSON.parse(cdpText.slice(0, end));
    cdpText = cdpText.slice(end + 1);
    if (message.id && cdpWaiting.has(message.id)) {
      cdpWaiting.get(message.id)(message);
      cdpWaiting.delete(message.id);
    }
  }
});
function cdp(method, params = {}, sessionId) {
  const id = ++cdpNumber;
  browser.stdio[3].write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + "\0");
  return new Promise((resolve, reject) => {
    cdpWaiting.set(id, (message) => (message.error ? reject(new Error(message.error.message)) : resolve(message.result)));
  });
}
async function inWorker(expression) {
  const { targetInfos } = await cdp("Target.getTargets");
  const worker = targetInfos.find((t) => t.type === "service_worker" && t.url.startsWith(ORIGIN));
  assert.ok(worker, "the worker runs");
  const { sessionId } = await cdp("Target.attachToTarget", { targetId: worker.targetId, flatten: true });
  const result = await cdp("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true }, sessionId);
  await cdp("Target.detachFromTarget", { sessionId }).catch(() => {});
  return result.result.value;
}

// Whether a debugger is on the tab.
const debuggerOn = (tab) =>
  inWorker(`chrome.debugger.getTargets().then((all) => all.some((t) => t.tabId === ${tab} && t.attached))`);

async function ending() {
  await endChromiumGroup(browser);
  server.close();
  lineServer.close();
  for (const line of lines) line.socket.destroy();
  rmSync(place, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
}

test("the add-on in Chromium", { timeout: 240000 }, async (t) => {
  try {
    const line = await until("the host started by Chromium", () => lines.find((l) => l.started && l.messages.length));

    await t.test("Chromium loads the folder as the key's id and starts the host with that origin", async () => {
      const { targetInfos } = await cdp("Target.getTargets");
      assert.ok(targetInfos.some((target) => target.url === `chrome-extension://${ID}/worker.js`), JSON.stringify(targetInfos));
      assert.deepEqual(helper.allowed_origins, [ORIGIN]);
      assert.equal(line.started[0], ORIGIN);
      assert.deepEqual(line.messages[0], { hello: "1.0" });
    });

    let work = 1;
    await t.test("with no own window, begin and the page operations say so", async () => {
      assert.deepEqual((await ask(line, { do: "begin", work })).ok, { open: false, front: false });
      assert.equal((await ask(line, { do: "history", work, by: -1 })).no, "none");
      assert.equal((await ask(line, { do: "open", work, url: "file:///etc/passwd" })).no, "not web");
      assert.equal((await ask(line, { do: "jump", work })).no, "unknown");
      assert.equal((await ask(line, { do: "see", work: 99 })).no, "over");
    });

    await t.test("open makes the own window and see reads the page without a field's value", async () => {
      assert.deepEqual(await ask(line, { do: "open", work, url: `${WEB}/` }), { number: numbers, ok: {} });
      const seen = (await ask(line, { do: "see", work, longest: 300, things: true })).ok;
      assert.equal(seen.url, `${WEB}/`);
      assert.equal(seen.title, "Letters");
      assert.ok(seen.width > 0 && seen.height > 0);
      assert.ok(seen.picture.startsWith("/9j/"), "a JPEG");
      const text = JSON.stringify(seen.things);
      assert.ok(!text.includes("secret"), text);
      assert.ok(seen.things.some((thing) => thing.kind === "button" && thing.name === "Send the letter"), text);
      assert.ok(seen.things.some((thing) => thing.kind === "link" && thing.address === `${WEB}/two`), text);
      assert.ok(seen.things.some((thing) => thing.kind === "field" && thing.name === "Your name"), text);
      assert.ok(seen.things.some((thing) => thing.kind === "heading" && thing.name === "Letters"), text);
      const exact = (await ask(line, { do: "exact", work })).ok;
      assert.ok(exact.picture.startsWith("iVBOR"), "a PNG");
    });

    const news = () => line.messages.filter((m) => m.news !== undefined);
    const ownWindow = "chrome.storage.session.get('own').then(({ own }) => own)";
    await t.test("at, click, focus, type and key on real elements, also in a shadow root", async () => {
      const newsBefore = news().length;
      const seen = (await ask(line, { do: "see", work, things: true })).ok;
      const send = seen.things.find((thing) => thing.name === "Send the letter");
      const x = send.x + send.w / 2;
      const y = send.y + send.h / 2;
      const at = (await ask(line, { do: "at", work, x, y })).ok;
      assert.equal(at.found.kind, "button");
      assert.ok(at.found.names.includes("Send the letter"));
      assert.equal(at.found.hints, "type=submit; id=send");
      const click = { do: "click", work, x, y, button: "left", times: 1, url: at.url };
      assert.equal((await ask(line, { ...click, found: { ...at.found, kind: "link" } })).no, "changed");
      assert.deepEqual((await ask(line, { ...click, found: at.found })).ok, {});
      assert.equal((await ask(line, { do: "see", work })).ok.title, "Sent");

      const deep = seen.things.find((thing) => thing.name === "Deep button");
      assert.ok(deep, JSON.stringify(seen.things));
      const inner = (await ask(line, { do: "at", work, x: deep.x + deep.w / 2, y: deep.y + deep.h / 2 })).ok;
      assert.equal(inner.found.kind, "button");
      assert.ok(inner.found.hints.includes("id=inner"), inner.found.hints);

      const deepField = seen.things.find((thing) => thing.name === "Deep field");
      const deepAt = (await ask(line, { do: "at", work, x: deepField.x + 5, y: deepField.y + deepField.h / 2 })).ok;
      await ask(line, { do: "click", work, x: deepField.x + 5, y: deepField.y + deepField.h / 2, button: "left", times: 1, url: deepAt.url, found: deepAt.found });
      const deepFocus = (await ask(line, { do: "focus", work })).ok;
      assert.equal(deepFocus.found.field, true);
      assert.ok(deepFocus.found.hints.includes("id=deep"), deepFocus.found.hints);

      // A file chooser never opens; the element says it takes a file.
      const upload = seen.things.find((thing) => thing.name === "Upload a letter");
      assert.ok(upload, JSON.stringify(seen.things));
      const uploadAt = (await ask(line, { do: "at", work, x: upload.x + upload.w / 2, y: upload.y + upload.h / 2 })).ok;
      assert.equal(uploadAt.found.file, true);
      assert.deepEqual((await ask(line, { do: "click", work, x: upload.x + upload.w / 2, y: upload.y + upload.h / 2, button: "left", times: 1, url: uploadAt.url, found: uploadAt.found })).ok, {});
      assert.ok((await ask(line, { do: "see", work })).ok, "the page still answers");

      const field = seen.things.find((thing) => thing.name === "Your name");
      await ask(line, { do: "click", work, x: field.x + 5, y: field.y + field.h / 2, button: "left", times: 1, url: at.url, found: (await ask(line, { do: "at", work, x: field.x + 5, y: field.y + field.h / 2 })).ok.found });
      const focus = (await ask(line, { do: "focus", work })).ok;
      assert.equal(focus.found.field, true);
      assert.ok(focus.found.hints.includes("name=who") && focus.found.hints.includes("label=Your name"), focus.found.hints);
      assert.ok(!JSON.stringify(focus).includes("secret"));
      const typed = { work, url: focus.url, found: focus.found };
      assert.deepEqual((await ask(line, { do: "type", ...typed, text: " Ana" })).ok, {});
      for (const [key, modifiers, title] of [["Enter", 0, "key Enter"], ["a", 8, "key A"], ["a", 2, "key a ctrl"]]) {
        assert.deepEqual((await ask(line, { do: "key", ...typed, key, modifiers })).ok, {}, key);
        assert.equal((await ask(line, { do: "see", work })).ok.title, title);
      }
      assert.equal((await ask(line, { do: "key", ...typed, key: "F5" })).no, "unknown");
      assert.equal((await ask(line, { do: "type", ...typed, text: 5 })).no, "unknown");
      // Chromium gives the own window the focus for the worker's own clicks:
      // that is neither news nor the window being in front at the next begin.
      assert.deepEqual(news().slice(newsBefore), []);
      assert.equal(await inWorker(`${ownWindow}.then((own) => chrome.windows.get(own.window)).then((w) => w.focused)`), true);
      work++;
      assert.deepEqual((await ask(line, { do: "begin", work })).ok, { open: true, front: false });
    });

    await t.test("dialogs, new windows, targets and downloads stay in the own tab and are reported", async () => {
      assert.deepEqual((await ask(line, { do: "open", work, url: `${WEB}/dialogs` })).ok, {});
      const press = async (y) => {
        const at = (await ask(line, { do: "at", work, x: 50, y })).ok;
        return ask(line, { do: "click", work, x: 50, y, button: "left", times: 1, url: at.url, found: at.found });
      };
      await press(25);
      await press(65);
      await press(105);
      const seen = (await ask(line, { do: "see", work })).ok;
      assert.equal(seen.title, "prompted null");
      assert.deepEqual(seen.said.map((s) => [s.kind, s.words]), [["alert", "Hello there"], ["confirm", "Sure?"], ["prompt", "Name?"]]);
      await press(185);
      assert.equal((await ask(line, { do: "see", work })).ok.url, `${WEB}/dialogs`, "a download link does nothing");
      await press(265);
      const zip = (await ask(line, { do: "see", work })).ok;
      assert.deepEqual(zip.said.map((s) => s.kind), ["download"]);
      await press(145);
      assert.equal((await ask(line, { do: "see", work })).ok.url, `${WEB}/two`, "window.open loads in the own tab");
      assert.deepEqual((await ask(line, { do: "history", work, by: -1 })).ok, {});
      assert.equal((await ask(line, { do: "see", work })).ok.url, `${WEB}/dialogs`);
      await press(225);
      assert.equal((await ask(line, { do: "see", work })).ok.url, `${WEB}/two`, "a target link loads in the own tab");
      const tabs = await inWorker("chrome.tabs.query({}).then((tabs) => tabs.length)");
      assert.equal(tabs, 2, "the start tab and the own tab only");
      assert.deepEqual((await ask(line, { do: "reload", work })).ok, {});
      assert.equal((await ask(line, { do: "history", work, by: 1 })).no, "no page");
    });

    await t.test("see lists at most 600 things; opening fails with Chrome's error", async () => {
      assert.deepEqual((await ask(line, { do: "open", work, url: `${WEB}/many` })).ok, {});
      assert.equal((await ask(line, { do: "see", work, things: true })).ok.things.length, 600);
      const closed = net.createServer();
      await new Promise((resolve) => closed.listen(0, "127.0.0.1", resolve));
      const gone = closed.address().port;
      await new Promise((resolve) => closed.close(resolve));
      assert.equal((await ask(line, { do: "open", work, url: `http://127.0.0.1:${gone}/` })).no, "not opened: net::ERR_CONNECTION_REFUSED");
    });

    await t.test("the person's new tab: front, then other tab, then the own window is forgotten", async () => {
      assert.deepEqual((await ask(line, { do: "open", work, url: `${WEB}/two` })).ok, {});
      const before = line.messages.length;
      await inWorker("chrome.tabs.query({ url: '*://127.0.0.1/*' }).then(([tab]) => chrome.tabs.create({ windowId: tab.windowId, url: 'about:blank' })).then(() => true)");
      await until("front", () => line.messages.slice(before).find((m) => m.news === "front" && m.work === work));
      assert.equal((await ask(line, { do: "see", work })).no, "other tab");
      work++;
      assert.deepEqual((await ask(line, { do: "begin", work })).ok, { open: false, front: false });
      assert.equal((await ask(line, { do: "see", work })).no, "none");
    });

    await t.test("end lets the debugger go; a page that never yields is silent; closing the own window ends the work", async () => {
      assert.deepEqual((await ask(line, { do: "open", work, url: `${WEB}/two` })).ok, {});
      const own = await inWorker(ownWindow);
      const attached = () => debuggerOn(own.tab);
      assert.equal(await attached(), true);
      tell(line, { do: "end", work: work + 5 });
      assert.ok((await ask(line, { do: "see", work })).ok, "an end for other work does nothing");
      tell(line, { do: "end", work });
      await until("the debugger let go", async () => !(await attached()));
      assert.equal((await ask(line, { do: "see", work })).no, "over");

      work++;
      assert.deepEqual((await ask(line, { do: "begin", work })).ok, { open: true, front: false });
      assert.deepEqual((await ask(line, { do: "open", work, url: `${WEB}/busy` })).ok, {});
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal((await ask(line, { do: "at", work, x: 10, y: 10 })).no, "silent");
      await inWorker(`${ownWindow}.then((own) => chrome.windows.remove(own.window)).then(() => true)`);
      await until("closed", () => line.messages.find((m) => m.news === "closed" && m.work === work));
      assert.equal((await ask(line, { do: "see", work })).no, "over");
    });

    await t.test("after the end a tab the own tab's page opens stays in its tab", async () => {
      // While the work lasted, this target link loaded in the own tab (above).
      work++;
      await ask(line, { do: "begin", work });
      assert.deepEqual((await ask(line, { do: "open", work, url: `${WEB}/dialogs` })).ok, {});
      const own = await inWorker(ownWindow);
      tell(line, { do: "end", work });
      await until("the debugger let go", async () => !(await debuggerOn(own.tab)));
      const { targetInfos } = await cdp("Target.getTargets");
      const page = targetInfos.find((target) => target.type === "page" && target.url === `${WEB}/dialogs`);
      const { sessionId } = await cdp("Target.attachToTarget", { targetId: page.targetId, flatten: true });
      for (const type of ["mousePressed", "mouseReleased"])
        await cdp("Input.dispatchMouseEvent", { type, x: 50, y: 225, button: "left", clickCount: 1 }, sessionId);
      await cdp("Target.detachFromTarget", { sessionId }).catch(() => {});
      const tabs = () => inWorker("chrome.tabs.query({}).then((tabs) => tabs.map((tab) => [tab.id, tab.pendingUrl || tab.url]))");
      const opened = await until("the new tab", async () => (await tabs()).find(([id, url]) => id !== own.tab && url === `${WEB}/two`));
      await new Promise((resolve) => setTimeout(resolve, 500));
      const after = await tabs();
      assert.ok(after.some(([id]) => id === opened[0]), JSON.stringify(after));
      assert.deepEqual(after.find(([id]) => id === own.tab), [own.tab, `${WEB}/dialogs`], JSON.stringify(after));
    });

    await t.test("renew reloads the add-on, which connects again", async () => {
      tell(line, { do: "renew" });
      await until("the line closed", () => line.closed);
      const again = await until("a new host", () => lines.find((l) => l !== line && l.messages.length));
      assert.deepEqual(again.messages[0], { hello: "1.0" });
      assert.equal(again.started[0], ORIGIN);
    });

    await t.test("a lost line ends the work and lets the debugger go; the alarm brings the line back", async () => {
      const again = lines.at(-1);
      work++;
      await ask(again, { do: "begin", work });
      assert.deepEqual((await ask(again, { do: "open", work, url: `${WEB}/two` })).ok, {});
      const own = await inWorker(ownWindow);
      again.socket.destroy();
      await until(
        "the debugger let go",
        async () => !(await debuggerOn(own.tab)),
      );
      const third = await until("the line again", () => lines.find((l) => l !== again && l !== line && l.messages.length), 45000);
      assert.deepEqual(third.messages[0], { hello: "1.0" });
    });
  } catch (error) {
    console.log(browserLog.slice(-4000));
    throw error;
  } finally {
    await ending();
  }
});
