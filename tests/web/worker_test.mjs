// The add-on's service worker under node, against a `chrome` of our own that
// records what the worker asks of Chrome and answers as Chrome would.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import test from "node:test";
import vm from "node:vm";

const source = readFileSync(new URL("../../src/web/worker.js", import.meta.url), "utf8");

// Timers and the clock run this many times faster than real ones, so the
// worker's waits of seconds take milliseconds here.
const SPEED = 40;

function event() {
  const listeners = [];
  return {
    addListener: (listener) => listeners.push(listener),
    fire: (...args) => listeners.forEach((listener) => listener(...args)),
  };
}

const ELEMENT = { frame: false, field: false, file: false, top: false, hints: "type=submit; id=send", text: "Send", link: null };
const ELEMENT_TREE = [
  { nodeId: "5", backendDOMNodeId: 42, role: { value: "StaticText" }, name: { value: "Send" }, parentId: "4" },
  { nodeId: "4", backendDOMNodeId: 41, role: { value: "button" }, name: { value: "Send  the\nletter" }, parentId: "1" },
  { nodeId: "1", role: { value: "RootWebArea" }, name: { value: "Letters" } },
];

// One worker with a Chrome of its own. `answers` may answer any debugging
// call the test cares about; the rest get what a plain page would give.
function startWorker(answers = {}, before = () => {}) {
  const started = Date.now();
  const chrome = {};
  const state = {
    sent: [],
    commands: [],
    tabs: new Map(),
    windows: new Map(),
    attached: [],
    detached: [],
    updated: [],
    removed: [],
    created: [],
    reloads: 0,
    session: {},
    element: { ...ELEMENT },
    tree: ELEMENT_TREE,
  };
  const answer = (target, method, params) => {
    state.commands.push({ tab: target.tabId, method, params: JSON.parse(JSON.stringify(params ?? {})) });
    if (answers[method]) {
      const given = answers[method](params, state);
      if (given !== undefined) return given;
    }
    switch (method) {
      case "Page.getFrameTree":
        return Promise.resolve({ frameTree: { frame: { id: "main" } } });
      case "Page.getLayoutMetrics":
        return Promise.resolve({ cssVisualViewport: { clientWidth: 800.4, clientHeight: 600, pageX: 0, pageY: 0 } });
      case "Page.createIsolatedWorld":
        return Promise.resolve({ executionContextId: 9 });
      case "Page.navigate":
        state.tabs.get(target.tabId).url = params.url;
        return Promise.resolve({ frameId: "main" });
      case "Runtime.callFunctionOn":
        if (params.objectId) return Promise.resolve({ result: { type: "object", value: state.element } });
        return Promise.resolve({ result: { type: "object", objectId: "element-1" } });
      case "DOM.describeNode":
        return Promise.resolve({ node: { backendNodeId: 42 } });
      case "Accessibility.getPartialAXTree":
        return Promise.resolve({ nodes: state.tree });
      case "Page.captureScreenshot":
        return Promise.resolve({ data: "cGljdHVyZQ==" });
      default:
        return Promise.resolve({});
    }
  };
  Object.assign(chrome, {
    runtime: {
      lastError: undefined,
      connectNative(name) {
        const port = {
          name,
          onMessage: event(),
          onDisconnect: event(),
          postMessage: (message) => state.sent.push(JSON.parse(JSON.stringify(message))),
        };
        state.port = port;
        return port;
      },
      getManifest: () => ({ version: "1.0" }),
      reload: () => state.reloads++,
      onStartup: event(),
      onInstalled: event(),
    },
    alarms: {
      create: (name, info) => (state.alarm = JSON.parse(JSON.stringify({ name, info }))),
      onAlarm: event(),
    },
    storage: {
      session: {
        get: async (name) => ({ [name]: state.session[name] }),
        set: async (values) => void Object.assign(state.session, JSON.parse(JSON.stringify(values))),
        remove: async (name) => delete state.session[name],
      },
    },
    windows: {
      onFocusChanged: event(),
      onRemoved: event(),
      async get(id) {
        if (!state.windows.has(id)) throw new Error(`No window with id: ${id}.`);
        return { ...state.windows.get(id) };
      },
      async create(info) {
        state.created.push(JSON.parse(JSON.stringify(info)));
        const windowId = 100 + state.windows.size;
        const tab = { id: 200 + state.tabs.size, windowId, active: true, url: info.url, status: "complete", height: 800, title: "" };
        state.windows.set(windowId, { id: windowId, focused: false });
        state.tabs.set(tab.id, tab);
        return { id: windowId, tabs: [{ ...tab }] };
      },
    },
    tabs: {
      onRemoved: event(),
      onActivated: event(),
      onCreated: event(),
      async get(id) {
        if (!state.tabs.has(id)) throw new Error(`No tab with id: ${id}.`);
        return { ...state.tabs.get(id) };
      },
      update: async (id, info) => void state.updated.push({ id, ...info }),
      remove: async (id) => state.removed.push(id),
    },
    debugger: {
      onDetach: event(),
      onEvent: event(),
      attach: async (target, version) => void state.attached.push({ tab: target.tabId, version }),
      detach: async (target) => state.detached.push(target.tabId),
      sendCommand: (target, method, params) => answer(target, method, params),
    },
  });
  before(state);
  const context = vm.createContext({
    chrome,
    console,
    setTimeout: (callback, ms) => setTimeout(callback, ms / SPEED),
    clearTimeout,
    Date: { now: () => started + (Date.now() - started) * SPEED },
  });
  vm.runInContext(source, context, { filename: "worker.js" });

  const worker = {
    chrome,
    state,
    context,
    send: (message) => state.port.onMessage.fire(message),
    // The answer with this number, once the worker sent it.
    async answer(number) {
      const until = Date.now() + 10000;
      for (;;) {
        const found = state.sent.find((message) => message.number === number);
        if (found) return found;
        if (Date.now() > until) throw new Error(`no answer ${number}; sent ${JSON.stringify(state.sent)}`);
        await new Promise((resolve) => setTimeout(resolve, 2));
      }
    },
    async ask(message) {
      worker.send(message);
      return worker.answer(message.number);
    },
    news: () => state.sent.filter((message) => message.news !== undefined),
    calls: (method) => state.commands.filter((command) => command.method === method),
  };
  return worker;
}

// Waits (at most 3 s) until the worker has taken the debugger off `tab`.
async function detachedFrom(worker, tab) {
  for (const end = Date.now() + 3000; !worker.state.detached.includes(tab);) {
    if (Date.now() > end) assert.fail(`the debugger stayed on tab ${tab}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  assert.deepEqual(worker.state.detached, [tab]);
}

// A worker whose own window, showing a web page, was kept before it started,
// as after Chrome stopped the worker and started it again.
async function withOwnPage(answers = {}, url = "https://letters.test/") {
  const worker = startWorker(answers, (state) => {
    state.windows.set(1, { id: 1, focused: true });
    state.tabs.set(2, { id: 2, windowId: 1, active: true, url, status: "complete", height: 800, title: "Letters" });
    state.session.own = { window: 1, tab: 2 };
  });
  return worker;
}

test("the worker connects to Sorvel's host, says its version and keeps an alarm for the line", () => {
  const worker = startWorker();
  assert.equal(worker.state.port.name, "com.sorvel.background");
  assert.deepEqual(worker.state.sent, [{ hello: "1.0" }]);
  assert.deepEqual(worker.state.alarm, { name: "line", info: { periodInMinutes: 0.5 } });
  worker.chrome.alarms.onAlarm.fire({ name: "line" });
  assert.equal(worker.state.sent.length, 1, "a line that is up is not opened again");
});

test("requests are numbered, belong to one piece of work and refuse what they do not know", async () => {
  const worker = startWorker();
  const rows = [
    [{ do: "see", work: 5, number: 1 }, { number: 1, no: "over" }],
    [{ do: "begin", work: 6, number: 2 }, { number: 2, ok: { open: false, front: false } }],
    [{ do: "see", work: 5, number: 3 }, { number: 3, no: "over" }],
    [{ do: "fly", work: 6, number: 4 }, { number: 4, no: "unknown" }],
    [{ do: "toString", work: 6, number: 5 }, { number: 5, no: "unknown" }],
    [{ do: ["history"], work: 6, number: 15, by: 1 }, { number: 15, no: "unknown" }],
    [{ do: "at", work: 6, number: 6, x: "10", y: 3 }, { number: 6, no: "unknown" }],
    [{ do: "scroll", work: 6, number: 7, x: 1, y: 2, steps: Infinity }, { number: 7, no: "unknown" }],
    [{ do: "type", work: 6, number: 8, text: 5, url: "https://a.test/" }, { number: 8, no: "unknown" }],
    [{ do: "open", work: 6, number: 9, url: "ftp://files.test/" }, { number: 9, no: "not web" }],
    [{ do: "history", work: 6, number: 10, by: -1 }, { number: 10, no: "none" }],
  ];
  for (const [request, expected] of rows) assert.deepEqual(await worker.ask(request), expected, JSON.stringify(request));

  worker.send({ do: "end", work: 4 });
  assert.deepEqual(await worker.ask({ do: "reload", work: 6, number: 11 }), { number: 11, no: "none" });
  assert.deepEqual(await worker.ask({ do: "begin", work: 7, number: 12 }), { number: 12, ok: { open: false, front: false } });
  assert.deepEqual(await worker.ask({ do: "reload", work: 6, number: 13 }), { number: 13, no: "over" });
  worker.send({ do: "end", work: 7 });
  assert.deepEqual(await worker.ask({ do: "reload", work: 7, number: 14 }), { number: 14, no: "over" });

  worker.send({ do: "renew" });
  assert.equal(worker.state.reloads, 1);
});

test("open makes the own window, unfocused and 1280 by 900, and words Chrome's failures", async () => {
  const long = "x".repeat(300);
  let navigation = () => undefined;
  const worker = startWorker({ "Page.navigate": (params, state) => navigation(params, state) });
  await worker.ask({ do: "begin", work: 1, number: 1 });
  assert.deepEqual(await worker.ask({ do: "open", work: 1, number: 2, url: "https://letters.test/" }), { number: 2, ok: {} });
  assert.deepEqual(worker.state.created, [{ url: "about:blank", focused: false, width: 1280, height: 900 }]);
  assert.deepEqual(worker.state.attached, [{ tab: 200, version: "1.3" }]);
  assert.deepEqual(worker.state.session.own, { window: 100, tab: 200 });

  const rows = [
    [() => Promise.resolve({ errorText: "net::ERR_NAME_NOT_RESOLVED" }), { no: "not opened: net::ERR_NAME_NOT_RESOLVED" }],
    [() => Promise.resolve({ errorText: "net::ERR_ABORTED" }), { ok: {} }],
    [() => Promise.reject(new Error(JSON.stringify({ code: -32000, message: long }))), { no: "x".repeat(200) }],
    [() => new Promise(() => {}), { ok: {} }],
  ];
  let number = 3;
  for (const [answer, expected] of rows) {
    navigation = answer;
    assert.deepEqual(await worker.ask({ do: "open", work: 1, number, url: "https://letters.test/b" }), { number, ...expected });
    number++;
  }
  assert.equal(worker.state.created.length, 1, "the own window is made once");
});

test("a debugging call that Chrome does not answer fails with silent", async () => {
  const worker = await withOwnPage({ "Page.getLayoutMetrics": () => new Promise(() => {}) });
  await worker.ask({ do: "begin", work: 3, number: 1 });
  assert.deepEqual(await worker.ask({ do: "see", work: 3, number: 2 }), { number: 2, no: "silent" });
});

test("begin tells whether the own tab shows a web page and whether its window is in front", async () => {
  const worker = await withOwnPage();
  assert.deepEqual(await worker.ask({ do: "begin", work: 1, number: 1 }), { number: 1, ok: { open: true, front: true } });
  worker.state.windows.get(1).focused = false;
  worker.state.tabs.get(2).url = "chrome://newtab/";
  assert.deepEqual(await worker.ask({ do: "begin", work: 2, number: 2 }), { number: 2, ok: { open: false, front: false } });
  assert.deepEqual(await worker.ask({ do: "see", work: 2, number: 3 }), { number: 3, no: "not web" });
});

test("a click or typing checks that the element is still the one named, whatever its member order", async () => {
  const worker = await withOwnPage();
  await worker.ask({ do: "begin", work: 1, number: 1 });
  const at = await worker.ask({ do: "at", work: 1, number: 2, x: 30, y: 40 });
  assert.deepEqual(at.ok, {
    url: "https://letters.test/",
    found: {
      names: ["Send the letter", "Send"],
      kind: "button",
      frame: false,
      field: false,
      file: false,
      top: false,
      hints: "type=submit; id=send",
    },
  });
  const reordered = Object.fromEntries(Object.entries(at.ok.found).reverse());
  const click = { do: "click", work: 1, x: 30, y: 40, button: "left", times: 2, url: at.ok.url };
  assert.deepEqual(await worker.ask({ ...click, number: 3, found: reordered }), { number: 3, ok: {} });
  const presses = worker.calls("Input.dispatchMouseEvent").filter((call) => call.params.type === "mousePressed");
  assert.deepEqual(presses.map((call) => call.params.clickCount), [1, 2]);

  const rows = [
    { ...click, found: { ...at.ok.found, names: ["Cancel"] } },
    { ...click, found: reordered, url: "https://letters.test/other" },
  ];
  let number = 4;
  for (const row of rows) assert.deepEqual(await worker.ask({ ...row, number }), { number: number++, no: "changed" });
  assert.equal(worker.calls("Input.dispatchMouseEvent").filter((call) => call.params.type === "mousePressed").length, 2);

  const focused = await worker.ask({ do: "focus", work: 1, number: 10 });
  const typing = { do: "type", work: 1, number: 11, text: "Dear Ana", url: focused.ok.url, found: focused.ok.found };
  assert.deepEqual(await worker.ask(typing), { number: 11, ok: {} });
  assert.deepEqual(worker.calls("Input.insertText").map((call) => call.params), [{ text: "Dear Ana" }]);
  // Values reach the page only as arguments of the worker's own functions.
  for (const call of worker.calls("Runtime.callFunctionOn")) {
    assert.ok(!call.params.functionDeclaration.includes("Dear Ana"));
  }
  assert.equal(worker.calls("Runtime.evaluate").every((call) => !call.params.expression.includes("letters")), true);
});

test("keys: the table, letters and digits, the Shift rule and keys that are not allowed", async () => {
  const worker = startWorker();
  const press = (key, modifiers) => JSON.parse(JSON.stringify(worker.context.keyPress(key, modifiers)));
  const rows = [
    ["a", 0, { type: "keyDown", key: "a", code: "KeyA", windowsVirtualKeyCode: 65, text: "a" }],
    ["a", 8, { type: "keyDown", key: "A", code: "KeyA", windowsVirtualKeyCode: 65, text: "A" }],
    ["a", 2, { type: "rawKeyDown", key: "a", code: "KeyA", windowsVirtualKeyCode: 65 }],
    ["a", 10, { type: "rawKeyDown", key: "a", code: "KeyA", windowsVirtualKeyCode: 65 }],
    ["7", 8, { type: "keyDown", key: "7", code: "Digit7", windowsVirtualKeyCode: 55, text: "7" }],
    ["Enter", 0, { type: "keyDown", key: "Enter", code: "Enter", windowsVirtualKeyCode: 13, text: "\r" }],
    ["Enter", 2, { type: "rawKeyDown", key: "Enter", code: "Enter", windowsVirtualKeyCode: 13 }],
    [" ", 0, { type: "keyDown", key: " ", code: "Space", windowsVirtualKeyCode: 32, text: " " }],
    ["Tab", 8, { type: "rawKeyDown", key: "Tab", code: "Tab", windowsVirtualKeyCode: 9 }],
    ["PageDown", 0, { type: "rawKeyDown", key: "PageDown", code: "PageDown", windowsVirtualKeyCode: 34 }],
  ];
  for (const [key, modifiers, expected] of rows) {
    const { down, up } = press(key, modifiers);
    const { text, unmodifiedText, nativeVirtualKeyCode, modifiers: mask, ...shown } = down;
    assert.deepEqual(text === undefined ? shown : { ...shown, text }, expected, `${key} ${modifiers}`);
    assert.equal(unmodifiedText, text);
    assert.equal(nativeVirtualKeyCode, expected.windowsVirtualKeyCode);
    assert.equal(mask, modifiers);
    assert.deepEqual(up, { type: "keyUp", key: down.key, code: down.code, windowsVirtualKeyCode: down.windowsVirtualKeyCode, nativeVirtualKeyCode, modifiers });
  }
  for (const key of ["A", "F5", "enter", "ab", "", "é", 5, null]) assert.equal(worker.context.keyPress(key, 0), null, String(key));

  const page = await withOwnPage();
  await page.ask({ do: "begin", work: 1, number: 1 });
  const focused = await page.ask({ do: "focus", work: 1, number: 2 });
  const key = { do: "key", work: 1, url: focused.ok.url, found: focused.ok.found };
  assert.deepEqual(await page.ask({ ...key, number: 3, key: "F5" }), { number: 3, no: "unknown" });
  assert.deepEqual(await page.ask({ ...key, number: 4, key: "a", modifiers: "8" }), { number: 4, no: "unknown" });
  assert.deepEqual(await page.ask({ ...key, number: 5, key: "a", modifiers: 8 }), { number: 5, ok: {} });
  assert.deepEqual(page.calls("Input.dispatchKeyEvent").map((call) => [call.params.type, call.params.key]), [["keyDown", "A"], ["keyUp", "A"]]);
});

test("a document response is a file by its headers", () => {
  const worker = startWorker();
  const file = (status, headers) =>
    worker.context.isFileResponse({ responseStatusCode: status, responseHeaders: headers && Object.entries(headers).map(([name, value]) => ({ name, value })) });
  const rows = [
    [200, { "Content-Type": "application/zip" }, true],
    [200, { "content-type": "application/octet-stream; charset=binary" }, true],
    [200, { "Content-Type": "text/html", "Content-Disposition": "attachment; filename=a.html" }, true],
    [200, { "Content-Disposition": " Attachment" }, true],
    [200, { "Content-Disposition": "inline" }, false],
    [200, { "Content-Type": "text/plain" }, false],
    [200, { "Content-Type": "image/png" }, false],
    [200, { "Content-Type": "audio/ogg" }, false],
    [200, { "Content-Type": "video/mp4" }, false],
    [200, { "Content-Type": "multipart/x-mixed-replace; boundary=x" }, false],
    [200, { "Content-Type": "application/xhtml+xml" }, false],
    [200, { "Content-Type": "application/json" }, false],
    [200, { "Content-Type": "application/ld+json" }, false],
    [200, { "Content-Type": "application/pdf" }, false],
    [200, { "Content-Type": "application/javascript" }, false],
    [200, { "Content-Type": "application/jsonp" }, true],
    [200, { "Content-Type": "" }, false],
    [200, {}, false],
    [302, { "Content-Type": "application/zip", "Content-Disposition": "attachment" }, false],
    [399, { "Content-Type": "application/zip" }, false],
    [400, { "Content-Type": "application/zip" }, true],
    [200, undefined, false],
  ];
  for (const [status, headers, expected] of rows) assert.equal(file(status, headers), expected, `${status} ${JSON.stringify(headers)}`);
});

test("kinds follow the accessibility role", () => {
  const worker = startWorker();
  const kind = (role, ignored = false) => worker.context.kindOf({ role: { value: role }, ignored });
  const rows = {
    button: "button",
    link: "link",
    textbox: "field",
    searchbox: "field",
    SpinButton: "field",
    TextBoxWithComboBox: "field",
    combobox: "list",
    ComboBoxMenuButton: "list",
    ComboBoxSelect: "list",
    listbox: "list",
    checkbox: "checkbox",
    switch: "checkbox",
    radio: "choice",
    RadioButton: "choice",
    tab: "tab",
    menuitem: "menu item",
    MenuItemCheckBox: "menu item",
    menuitemradio: "menu item",
    MenuListOption: "item",
    option: "item",
    treeitem: "item",
    slider: "slider",
    ToggleButton: "button",
    PopUpButton: "button",
    DisclosureTriangle: "button",
    heading: "heading",
    image: "image",
    img: "image",
    StaticText: "text",
    generic: null,
    RootWebArea: null,
    paragraph: null,
  };
  for (const [role, expected] of Object.entries(rows)) assert.equal(kind(role), expected, role);
  assert.equal(kind("button", true), null);
  assert.equal(worker.context.kindOf({ ignored: false }), null);
});

test("the page's list of things: visible, named, never inside a field, at most 600", () => {
  const worker = startWorker();
  const node = (nodeId, role, name, childIds = [], extra = {}) => ({
    nodeId,
    role: { value: role },
    name: { value: name },
    childIds,
    backendDOMNodeId: Number(nodeId),
    ...extra,
  });
  const nodes = [
    node("1", "RootWebArea", "Letters", ["2", "3", "4", "6", "8", "9", "10", "12"]),
    node("2", "link", "  Home\n page ", [], { properties: [{ name: "url", value: { type: "string", value: "https://letters.test/" } }] }),
    node("3", "textbox", "", ["31"]),
    node("31", "StaticText", "my secret words"),
    node("4", "button", "Send", ["41"]),
    node("41", "StaticText", "Send"),
    node("6", "StaticText", "Welcome back"),
    node("8", "button", "Below the page"),
    node("9", "button", "No box"),
    node("10", "heading", "News", ["11"]),
    node("11", "StaticText", "News"),
    node("12", "button", "", []),
  ];
  const boxes = new Map([
    [2, { x: 10, y: 10, w: 50, h: 20 }],
    [3, { x: 10, y: 40, w: 200, h: 20 }],
    [31, { x: 12, y: 42, w: 100, h: 16 }],
    [4, { x: 10, y: 70, w: 60, h: 20 }],
    [41, { x: 12, y: 72, w: 30, h: 16 }],
    [6, { x: 10, y: 100, w: 80, h: 16 }],
    [8, { x: 10, y: 650, w: 60, h: 20 }],
    [10, { x: 10, y: 130, w: 80, h: 20 }],
    [11, { x: 10, y: 130, w: 80, h: 20 }],
    [12, { x: 10, y: 160, w: 20, h: 20 }],
  ]);
  const things = JSON.parse(JSON.stringify(worker.context.listThings(nodes, boxes, 800, 600)));
  assert.deepEqual(things, [
    { kind: "link", name: "Home page", address: "https://letters.test/", x: 10, y: 10, w: 50, h: 20 },
    { kind: "field", name: "", x: 10, y: 40, w: 200, h: 20 },
    { kind: "button", name: "Send", x: 10, y: 70, w: 60, h: 20 },
    { kind: "text", name: "Welcome back", x: 10, y: 100, w: 80, h: 16 },
    { kind: "heading", name: "News", x: 10, y: 130, w: 80, h: 20 },
  ]);

  const many = [node("1", "RootWebArea", "", [])];
  const manyBoxes = new Map();
  for (let i = 2; i < 1000; i++) {
    many[0].childIds.push(String(i));
    many.push(node(String(i), "button", `Button ${i}`));
    manyBoxes.set(i, { x: 1, y: 1, w: 5, h: 5 });
  }
  assert.equal(worker.context.listThings(many, manyBoxes, 800, 600).length, 600);
});

test("see gives the page's size, the picture when asked and the newest five things it said", async () => {
  const worker = await withOwnPage();
  await worker.ask({ do: "begin", work: 2, number: 1 });
  assert.deepEqual((await worker.ask({ do: "see", work: 2, number: 2 })).ok, {
    url: "https://letters.test/",
    title: "Letters",
    width: 800,
    height: 600,
    said: [],
  });
  const heard = (kind, words) =>
    worker.chrome.debugger.onEvent.fire({ tabId: 2 }, "Runtime.bindingCalled", { name: "sorvelHeard", payload: JSON.stringify({ kind, words }) });
  heard("alert", "first");
  for (let i = 2; i <= 5; i++) heard("log", `said ${i}`);
  heard("k".repeat(30), "w".repeat(400));
  worker.chrome.debugger.onEvent.fire({ tabId: 2 }, "Runtime.bindingCalled", { name: "other", payload: "{}" });
  worker.chrome.debugger.onEvent.fire({ tabId: 3 }, "Runtime.bindingCalled", { name: "sorvelHeard", payload: JSON.stringify({ kind: "x", words: "elsewhere" }) });
  worker.chrome.debugger.onEvent.fire({ tabId: 2 }, "Page.javascriptDialogOpening", { type: "confirm", message: "Leave?" });
  worker.chrome.debugger.onEvent.fire({ tabId: 2 }, "Fetch.requestPaused", {
    requestId: "r1",
    responseStatusCode: 200,
    responseHeaders: [{ name: "Content-Type", value: "application/zip" }],
  });
  worker.chrome.debugger.onEvent.fire({ tabId: 2 }, "Fetch.requestPaused", {
    requestId: "r2",
    responseStatusCode: 200,
    responseHeaders: [{ name: "Content-Type", value: "text/html" }],
  });
  const seen = await worker.ask({ do: "see", work: 2, number: 3, longest: 400, things: false });
  assert.deepEqual(seen.ok.said, [
    { kind: "log", words: "said 4" },
    { kind: "log", words: "said 5" },
    { kind: "k".repeat(20), words: "w".repeat(300) },
    { kind: "confirm", words: "Leave?" },
    { kind: "download", words: "" },
  ]);
  assert.equal(seen.ok.picture, "cGljdHVyZQ==");
  assert.deepEqual(worker.calls("Page.captureScreenshot").at(-1).params, {
    format: "jpeg",
    quality: 85,
    clip: { x: 0, y: 0, width: 800, height: 600, scale: 0.5 },
  });
  assert.deepEqual(worker.calls("Page.handleJavaScriptDialog").map((call) => call.params), [{ accept: false }]);
  assert.deepEqual(worker.calls("Fetch.failRequest").map((call) => call.params), [{ requestId: "r1", errorReason: "Aborted" }]);
  assert.deepEqual(worker.calls("Fetch.continueRequest").map((call) => call.params), [{ requestId: "r2" }]);
  assert.deepEqual((await worker.ask({ do: "see", work: 2, number: 4 })).ok.said, []);
});

test("the debugger taken away ends the work: cancelled by the person, closed otherwise", async () => {
  for (const [reason, word] of [["canceled_by_user", "cancelled"], ["target_closed", "closed"]]) {
    const worker = await withOwnPage();
    await worker.ask({ do: "begin", work: 4, number: 1 });
    await worker.ask({ do: "see", work: 4, number: 2 });
    worker.chrome.debugger.onDetach.fire({ tabId: 9 }, reason);
    assert.deepEqual(worker.news(), []);
    worker.chrome.debugger.onDetach.fire({ tabId: 2 }, reason);
    assert.deepEqual(worker.news(), [{ news: word, work: 4 }]);
    assert.deepEqual(await worker.ask({ do: "see", work: 4, number: 3 }), { number: 3, no: "over" });
    assert.deepEqual(worker.state.detached, [], "Chrome already took the debugger off");
  }
});

test("the person's moves in the own window are news, and its tab is theirs once they open another", async () => {
  const worker = await withOwnPage();
  worker.chrome.windows.onFocusChanged.fire(1);
  assert.deepEqual(worker.news(), [], "no news while no work is open");
  await worker.ask({ do: "begin", work: 5, number: 1 });
  await worker.ask({ do: "see", work: 5, number: 2 });
  worker.chrome.windows.onFocusChanged.fire(7);
  worker.chrome.windows.onFocusChanged.fire(1);
  worker.state.tabs.set(3, { id: 3, windowId: 1, active: true, url: "chrome://newtab/", status: "complete" });
  worker.state.tabs.get(2).active = false;
  worker.chrome.tabs.onActivated.fire({ tabId: 3, windowId: 1 });
  assert.deepEqual(worker.news(), [{ news: "front", work: 5 }, { news: "front", work: 5 }]);
  assert.deepEqual(await worker.ask({ do: "see", work: 5, number: 3 }), { number: 3, no: "other tab" });
  assert.deepEqual(await worker.ask({ do: "begin", work: 6, number: 4 }), { number: 4, ok: { open: false, front: false } });
  assert.equal(worker.state.session.own, undefined);
  assert.deepEqual(worker.state.detached, [2], "the new begin ended the old work");
});

test("the focus Chrome gives the own window for the worker's own input is not the person taking it", async () => {
  let chrome = null;
  // As a headless Chrome does: the first press focuses the window it lands in.
  const pressFocuses = {
    "Input.dispatchMouseEvent": (params, state) => {
      if (params.type !== "mousePressed" || state.windows.get(1).focused) return undefined;
      state.windows.get(1).focused = true;
      chrome.windows.onFocusChanged.fire(1);
      return undefined;
    },
  };
  const worker = await withOwnPage(pressFocuses);
  chrome = worker.chrome;
  worker.state.windows.get(1).focused = false;
  await worker.ask({ do: "begin", work: 3, number: 1 });
  const at = await worker.ask({ do: "at", work: 3, number: 2, x: 30, y: 40 });
  const click = { do: "click", work: 3, number: 3, x: 30, y: 40, button: "left", times: 1, url: at.ok.url, found: at.ok.found };
  assert.deepEqual(await worker.ask(click), { number: 3, ok: {} });
  assert.deepEqual(worker.news(), []);
  assert.deepEqual(await worker.ask({ do: "begin", work: 4, number: 4 }), { number: 4, ok: { open: true, front: false } });

  // The person goes to another window and comes back to the own one.
  chrome.windows.onFocusChanged.fire(7);
  chrome.windows.onFocusChanged.fire(1);
  assert.deepEqual(worker.news(), [{ news: "front", work: 4 }]);
  assert.deepEqual(await worker.ask({ do: "begin", work: 5, number: 5 }), { number: 5, ok: { open: true, front: true } });
});

test("closing the own window, and losing the line, end the work", async () => {
  const worker = await withOwnPage();
  await worker.ask({ do: "begin", work: 8, number: 1 });
  await worker.ask({ do: "see", work: 8, number: 2 });
  worker.chrome.tabs.onRemoved.fire(2, { windowId: 1, isWindowClosing: true });
  worker.chrome.windows.onRemoved.fire(1);
  assert.deepEqual(worker.news(), [{ news: "closed", work: 8 }]);
  assert.equal(worker.state.session.own, undefined);
  assert.deepEqual(await worker.ask({ do: "see", work: 8, number: 3 }), { number: 3, no: "over" });

  const line = await withOwnPage();
  await line.ask({ do: "begin", work: 9, number: 1 });
  await line.ask({ do: "see", work: 9, number: 2 });
  const port = line.state.port;
  port.onDisconnect.fire();
  // The page is given back as it was before the debugger leaves.
  await detachedFrom(line, 2);
  const last = line.state.commands.at(-1);
  assert.equal(last.method, "Runtime.evaluate");
  assert.ok(last.params.expression.includes('Symbol.for("sorvel.untame")'), last.params.expression);
  line.chrome.alarms.onAlarm.fire({ name: "line" });
  assert.notEqual(line.state.port, port, "the alarm opens the line again");
  assert.deepEqual(line.state.sent.at(-1), { hello: "1.0" });
});

test("a page that does not answer is let go of all the same", async () => {
  const worker = await withOwnPage({
    "Runtime.evaluate": (params) => (params.expression.includes("sorvel.untame") ? new Promise(() => {}) : undefined),
  });
  await worker.ask({ do: "begin", work: 3, number: 1 });
  await worker.ask({ do: "see", work: 3, number: 2 });
  worker.send({ do: "end", work: 3 });
  await detachedFrom(worker, 2);
});

test("a tab that the own page opens while Sorvel works is closed, and a web address it was for loads in the own tab", async () => {
  const worker = await withOwnPage();
  worker.chrome.tabs.onCreated.fire({ id: 30, openerTabId: 2, pendingUrl: "https://letters.test/popup" });
  assert.deepEqual(worker.state.removed, [], "no work is open");
  await worker.ask({ do: "begin", work: 1, number: 1 });
  worker.chrome.tabs.onCreated.fire({ id: 31, openerTabId: 2, pendingUrl: "https://letters.test/popup" });
  worker.chrome.tabs.onCreated.fire({ id: 32, openerTabId: 2, pendingUrl: "javascript:alert(1)" });
  worker.chrome.tabs.onCreated.fire({ id: 33, pendingUrl: "chrome://newtab/" });
  await new Promise((resolve) => setTimeout(resolve, 10));
  assert.deepEqual(worker.state.removed, [31, 32]);
  assert.deepEqual(worker.state.updated, [{ id: 2, url: "https://letters.test/popup" }]);
});
