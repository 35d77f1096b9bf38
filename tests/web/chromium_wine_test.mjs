// The whole road: `sorvel start` under Wine writes its add-on, Debian's
// Chromium loads the folder and starts sorvel.exe under Wine as the add-on's
// host, and the host reaches the running app's door. An add-on from older
// files is told to renew once, reloads, and keeps its new line; when the app
// ends, the worker's line closes.
// Usage: node chromium_wine_test.mjs SORVEL_EXE WINE_RUN
// Exits 77 (skipped) when no Chromium is installed.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import test from "node:test";

import { chromiumOrSkip, endChromiumGroup } from "../page/browser.mjs";
import { wineHostProfile } from "./wine_host_profile.mjs";

const chromium = chromiumOrSkip();
const [sorvel, wineRun] = process.argv.slice(2);
const ORIGIN = "chrome-extension://nigfaoomfpndeibjkbeibggcehilbacf/";

async function until(what, look, limit = 90000) {
  const end = Date.now() + limit;
  for (;;) {
    const found = await look();
    if (found) return found;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Wine gives every program the prefix's own profile folders, so the app's
// data folder is the prefix's.
const users = path.join(process.env.WINEPREFIX ?? "", "drive_c", "users");
const dataFolders = () =>
  (existsSync(users) ? readdirSync(users) : []).map((user) => path.join(users, user, "AppData", "Roaming", "Sorvel"));
const env = { PATH: process.env.PATH, WINEPREFIX: process.env.WINEPREFIX, DISPLAY: process.env.DISPLAY ?? "" };

test("Chromium reaches the running Sorvel under Wine through its add-on", { timeout: 280000 }, async () => {
  for (const data of dataFolders()) {
    rmSync(path.join(data, "Sorvel for Chrome"), { recursive: true, force: true });
    rmSync(path.join(data, "add-on-door.txt"), { force: true });
  }
  const app = spawn(wineRun, [sorvel, "start"], { env: { ...env, SORVEL_ADD_ON: "on" }, stdio: ["ignore", "ignore", "pipe"] });
  let appErr = "";
  app.stderr.on("data", (chunk) => (appErr += chunk));
  let appEnded = false;
  app.on("exit", () => (appEnded = true));

  const place = mkdtempSync(path.join(os.tmpdir(), "sorvel-chain-"));
  let browser = null;
  try {
    const data = await until("the app's door and add-on", () =>
      dataFolders().find((d) => existsSync(path.join(d, "add-on-door.txt")) && existsSync(path.join(d, "Sorvel for Chrome", "chrome-helper.json"))),
    );
    const folder = path.join(data, "Sorvel for Chrome");
    const manifest = readFileSync(path.join(folder, "manifest.json"), "utf8");
    assert.equal(Buffer.byteLength(manifest), 771);
    // Files of an older Sorvel: the add-on says another version.
    writeFileSync(path.join(folder, "manifest.json"), manifest.replace('"version": "1.0"', '"version": "0.9"'));
    const helper = JSON.parse(readFileSync(path.join(folder, "chrome-helper.json"), "utf8"));
    assert.deepEqual(helper.allowed_origins, [ORIGIN]);
    const starts = path.join(place, "starts.log");
    const { profile, program } = wineHostProfile({ place, helper, env, wineRun, starts });
    assert.ok(existsSync(program), helper.path);

    browser = spawn(
      chromium,
      ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check", `--user-data-dir=${profile}`,
        `--load-extension=${folder}`, `--disable-extensions-except=${folder}`, "--remote-debugging-pipe", "about:blank"],
      // A process group of its own, so that its end takes its helpers too.
      { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"], detached: true },
    );
    let number = 0;
    const waiting = new Map();
    let text = "";
    browser.stdio[4].on("data", (chunk) => {
      text += chunk.toString("utf8");
      let end;
      while ((end = text.indexOf("\0")) >= 0) {
        const message = JSON.parse(text.slice(0, end));
        text = text.slice(end + 1);
        if (message.id && waiting.has(message.id)) {
          waiting.get(message.id)(message);
          waiting.delete(message.id);
        }
      }
    });
    const cdp = (method, params = {}, sessionId) => {
      const id = ++number;
      browser.stdio[3].write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + "\0");
      return new Promise((resolve, reject) => waiting.set(id, (m) => (m.error ? reject(new Error(m.error.message)) : resolve(m.result))));
    };
    // Whether the worker's line is up, and which worker answered.
    const line = async () => {
      const { targetInfos } = await cdp("Target.getTargets");
      const worker = targetInfos.find((t) => t.type === "service_worker" && t.url.startsWith(ORIGIN));
      if (!worker) return null;
      try {
        const { sessionId } = await cdp("Target.attachToTarget", { targetId: worker.targetId, flatten: true });
        const { result } = await cdp("Runtime.evaluate", { expression: "port !== null", returnByValue: true }, sessionId);
        await cdp("Target.detachFromTarget", { sessionId }).catch(() => {});
        return { worker: worker.targetId, up: result.value === true };
      } catch (error) {
        return null;
      }
    };
    const startsSoFar = () => (existsSync(starts) ? readFileSync(starts, "utf8").trim().split("\n") : []);

    // Told to renew, the add-on reloads and Chromium starts the host again.
    await until("the host started twice", () => startsSoFar().length >= 2);
    for (const start of startsSoFar()) assert.equal(start.split(" ")[0], ORIGIN);
    const renewed = await until("the new worker's line", async () => {
      const now = await line();
      return now && now.up ? now : null;
    });
    await new Promise((resolve) => setTimeout(resolve, 10000));
    assert.deepEqual(await line(), renewed, "the line stays up in the same worker");
    assert.equal(startsSoFar().length, 2, "no further reload");

    const toggle = spawnSync(wineRun, [sorvel, "app", "--toggle"], { env, encoding: "utf8", timeout: 60000 });
    assert.equal(toggle.status, 0, toggle.stderr);
    await until("the app's end", () => appEnded);
    await until("the worker's line closed", async () => {
      const now = await line();
      return now && !now.up;
    });
  } catch (error) {
    console.log(appErr);
    throw error;
  } finally {
    if (browser) await endChromiumGroup(browser);
    if (!appEnded) spawnSync(wineRun, [sorvel, "app", "--toggle"], { env, timeout: 60000 });
    rmSync(place, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});
