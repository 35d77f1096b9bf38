// Sorvel's hands in Chrome: the service worker of Sorvel's own add-on.
//
// It keeps one native-messaging line to the running Sorvel and carries out
// the requests that come on it, one after the other, in Sorvel's own Chrome
// window and its one tab. It knows a fixed list of operations (DO below) and
// nothing else: no text from the line is ever run as script. Values from the
// line reach a page only as arguments of the fixed functions in this file.
"use strict";

const HOST = "com.sorvel.background";
const LOAD_AT_MOST = 12000;
const ANSWER_AT_MOST = 8000;
const OWN_WIDTH = 1280;
const OWN_HEIGHT = 900;
const MOST_THINGS = 600;

let port = null;
let own = null;
let work = null;
let letGo = 0;
let chain = Promise.resolve();
// Input that the worker itself is sending to the page, and whether the own
// window has the focus because of it rather than because the person took it.
let sending = 0;
let focusFromInput = false;

// The own window survives the worker being stopped while Chrome runs.
const ownRead = chrome.storage.session
  .get("own")
  .then((stored) => {
    if (own === null && stored && stored.own) own = stored.own;
  })
  .catch(() => {});

// A refusal carries the one word or text that the answer's "no" holds.
class Refusal extends Error {}

function refuse(word) {
  return new Refusal(word);
}

function pause(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Chrome wraps the debugging protocol's failures in JSON; the person and the
// app want only the message.
function unwrap(error) {
  const text = error && typeof error.message === "string" ? error.message : String(error);
  try {
    const parsed = JSON.parse(text);
    if (parsed && typeof parsed.message === "string") return parsed.message;
  } catch (e) {}
  return text;
}

function reasonOf(error) {
  if (error instanceof Refusal) return error.message;
  return unwrap(error);
}

function isWeb(address) {
  return typeof address === "string" && /^https?:\/\//i.test(address);
}

function isNumber(value) {
  return typeof value === "number" && Number.isFinite(value);
}

function collapse(text, most) {
  return String(text == null ? "" : text)
    .replace(/\s+/g, " ")
    .trim()
    .slice(0, most);
}

// --- The line ----------------------------------------------------------------

function connect() {
  if (port) return;
  let line;
  try {
    line = chrome.runtime.connectNative(HOST);
  } catch (e) {
    return;
  }
  port = line;
  line.onMessage.addListener(hear);
  line.onDisconnect.addListener(() => {
    void chrome.runtime.lastError;
    if (port !== line) return;
    port = null;
    over();
  });
  tell({ hello: chrome.runtime.getManifest().version });
}

function tell(message) {
  if (!port) return;
  try {
    port.postMessage(message);
  } catch (e) {
    port = null;
  }
}

function hear(message) {
  if (!message || typeof message !== "object" || Array.isArray(message)) return;
  if (message.do === "end") {
    if (!work || work.number === message.work) over();
    return;
  }
  if (message.do === "renew") {
    chrome.runtime.reload();
    return;
  }
  chain = chain.then(() => answer(message)).catch(() => {});
}

async function answer(message) {
  const reply = { number: message.number };
  const known = typeof message.do === "string" && Object.prototype.hasOwnProperty.call(DO, message.do);
  const operation = known ? DO[message.do] : null;
  if (!operation) {
    reply.no = "unknown";
  } else if (message.do !== "begin" && (!work || work.number !== message.work)) {
    reply.no = "over";
  } else {
    try {
      reply.ok = await operation(message);
    } catch (error) {
      reply.no = reasonOf(error).slice(0, 200);
    }
  }
  tell(reply);
}

function news(word) {
  if (work) tell({ news: word, work: work.number });
}

function over() {
  const ending = work;
  work = null;
  if (ending && ending.attached !== null) letGoOf(ending.attached);
}

// The page Sorvel leaves is the person's again: its dialogs, links, windows
// and clipboard work as before (the taming script stays in a page it ran in
// until that page is left). A page that does not answer at once is left as
// it is rather than kept under the debugger.
function letGoOf(tabId) {
  letGo = Date.now();
  const target = { tabId };
  const untamed = chrome.debugger.sendCommand(target, "Runtime.evaluate", { expression: UNTAME }).catch(() => {});
  const late = new Promise((resolve) => setTimeout(resolve, 1000));
  return Promise.race([untamed, late]).then(() => chrome.debugger.detach(target).catch(() => {}));
}

// --- The own window -------------------------------------------------------------

function keep(value) {
  own = value;
  chrome.storage.session.set({ own: value }).catch(() => {});
}

function forget() {
  own = null;
  chrome.storage.session.remove("own").catch(() => {});
}

async function tabOrNone(id) {
  try {
    return (await chrome.tabs.get(id)) || null;
  } catch (e) {
    return null;
  }
}

async function mine() {
  await ownRead;
  if (!own) return null;
  const tab = await tabOrNone(own.tab);
  if (!tab || tab.windowId !== own.window) {
    forget();
    return null;
  }
  return tab;
}

function ownClosed() {
  if (work) {
    news("closed");
    over();
  }
  forget();
}

// Chrome may hand the own window the focus for input the worker sends (a
// headless Chrome does so at the first press): only a focus that the person
// gives it means they took the window.
chrome.windows.onFocusChanged.addListener((windowId) => {
  if (!own || windowId !== own.window) {
    focusFromInput = false;
  } else if (sending > 0) {
    focusFromInput = true;
  } else {
    news("front");
  }
});

chrome.tabs.onActivated.addListener((active) => {
  if (own && active.windowId === own.window && active.tabId !== own.tab) news("front");
});

chrome.windows.onRemoved.addListener((windowId) => {
  if (own && windowId === own.window) ownClosed();
});

chrome.tabs.onRemoved.addListener((tabId) => {
  if (own && tabId === own.tab) ownClosed();
});

// A page of the own tab may not open tabs of its own while Sorvel works: the
// new tab goes, and a web address it was opened for loads in the own tab.
chrome.tabs.onCreated.addListener((tab) => {
  if (!work || !own || tab.openerTabId !== own.tab) return;
  const address = tab.pendingUrl || tab.url;
  const ownTab = own.tab;
  chrome.tabs.remove(tab.id).catch(() => {});
  if (isWeb(address)) chrome.tabs.update(ownTab, { url: address }).catch(() => {});
});

chrome.debugger.onDetach.addListener((source, reason) => {
  if (!work || work.attached === null || source.tabId !== work.attached) return;
  work.attached = null;
  news(reason === "canceled_by_user" ? "cancelled" : "closed");
  over();
});

chrome.debugger.onEvent.addListener((source, method, params) => {
  if (!work || work.attached === null || source.tabId !== work.attached) return;
  heardFromPage(work, method, params || {});
});

// --- What the page does while Sorvel works ------------------------------------------

function addSaid(w, kind, words) {
  w.said.push({ kind: String(kind == null ? "" : kind).slice(0, 20), words: String(words == null ? "" : words).slice(0, 300) });
  while (w.said.length > 5) w.said.shift();
}

function heardFromPage(w, method, params) {
  if (method === "Page.frameRequestedNavigation" || method === "Page.frameScheduledNavigation") {
    if (params.frameId === w.frame) w.going = true;
  } else if (method === "Page.frameStoppedLoading") {
    if (params.frameId === w.frame) w.going = false;
  } else if (method === "Page.frameNavigated") {
    if (params.frame && params.frame.id === w.frame) w.going = false;
  } else if (method === "Runtime.bindingCalled") {
    if (params.name !== "sorvelHeard") return;
    let heard = null;
    try {
      heard = JSON.parse(params.payload);
    } catch (e) {
      return;
    }
    if (heard && typeof heard === "object") addSaid(w, heard.kind, heard.words);
  } else if (method === "Page.javascriptDialogOpening") {
    addSaid(w, params.type, params.message);
    // Only the person may say yes to a page, and they cannot see this one.
    tool("Page.handleJavaScriptDialog", { accept: params.type === "alert" }).catch(() => {});
  } else if (method === "Fetch.requestPaused") {
    if (isFileResponse(params)) {
      addSaid(w, "download", "");
      tool("Fetch.failRequest", { requestId: params.requestId, errorReason: "Aborted" }).catch(() => {});
    } else {
      tool("Fetch.continueRequest", { requestId: params.requestId }).catch(() => {});
    }
  }
}

// A document response that Chrome would save rather than show.
function isFileResponse(params) {
  const headers = params.responseHeaders;
  if (!Array.isArray(headers)) return false;
  const status = params.responseStatusCode;
  if (isNumber(status) && status >= 300 && status <= 399) return false;
  let disposition = "";
  let type = null;
  for (const header of headers) {
    if (!header || typeof header.name !== "string") continue;
    const name = header.name.toLowerCase();
    const value = String(header.value == null ? "" : header.value);
    if (name === "content-disposition") disposition = value.trim().toLowerCase();
    if (name === "content-type") type = value.split(";")[0].trim().toLowerCase();
  }
  if (disposition.startsWith("attachment")) return true;
  if (!type) return false;
  if (/^(text|image|audio|video|multipart)\//.test(type)) return false;
  if (/[/+](html|xml|json|pdf|javascript)$/.test(type)) return false;
  return true;
}

// --- Chrome's debugging protocol -------------------------------------------------------

function tool(method, params) {
  const w = work;
  if (!w || w.attached === null) return Promise.reject(refuse("over"));
  const target = { tabId: w.attached };
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(refuse("silent")), ANSWER_AT_MOST);
    chrome.debugger.sendCommand(target, method, params || {}).then(
      (result) => {
        clearTimeout(timer);
        resolve(result || {});
      },
      (error) => {
        clearTimeout(timer);
        reject(refuse(unwrap(error)));
      },
    );
  });
}

async function attach(tabId) {
  const w = work;
  if (!w) throw refuse("over");
  if (w.attached === tabId) return;
  if (w.attached !== null) {
    const old = w.attached;
    w.attached = null;
    await letGoOf(old);
  }
  try {
    await chrome.debugger.attach({ tabId }, "1.3");
  } catch (error) {
    throw refuse(unwrap(error));
  }
  if (work !== w) {
    chrome.debugger.detach({ tabId }).catch(() => {});
    throw refuse("over");
  }
  w.attached = tabId;
  if (Date.now() - letGo > 4000) {
    // Chrome shows its debugging bar over the page after a while without a
    // debugger; the page is smaller once it is there.
    const tab = await tabOrNone(tabId);
    if (tab) w.bar = { height: tab.height, since: Date.now() };
  }
  await tool("Page.enable");
  const tree = await tool("Page.getFrameTree");
  w.frame = tree.frameTree && tree.frameTree.frame ? tree.frameTree.frame.id : null;
  await tool("Runtime.enable");
  await tool("Runtime.addBinding", { name: "sorvelHeard" });
  await tool("Page.addScriptToEvaluateOnNewDocument", { source: TAMING });
  await tool("Runtime.evaluate", { expression: TAMING }).catch(() => {});
  await tool("Fetch.enable", { patterns: [{ resourceType: "Document", requestStage: "Response" }] });
  await tool("Page.setInterceptFileChooserDialog", { enabled: true });
  await tool("Emulation.setFocusEmulationEnabled", { enabled: true });
}

// Sends the worker's own input to the page and lets it settle.
async function input(send) {
  sending++;
  try {
    await send();
  } finally {
    sending--;
  }
}

async function waitForBar() {
  const w = work;
  while (w && w.bar) {
    const tab = w.attached === null ? null : await tabOrNone(w.attached);
    if (!tab || tab.height !== w.bar.height || Date.now() - w.bar.since > 600) {
      w.bar = null;
      break;
    }
    await pause(40);
  }
}

async function settle(first) {
  await pause(first);
  const until = Date.now() + LOAD_AT_MOST;
  while (Date.now() < until) {
    const tab = own ? await tabOrNone(own.tab) : null;
    if (!tab) break;
    if (tab.status === "complete" && !(work && work.going)) break;
    await pause(50);
  }
  await waitForBar();
  await pause(80);
}

async function page() {
  const tab = await mine();
  if (!tab) throw refuse("none");
  if (!tab.active) throw refuse("other tab");
  if (!isWeb(tab.url)) throw refuse("not web");
  await attach(tab.id);
  await waitForBar();
  return tab;
}

// Runs one of this file's functions in a world of its own inside the page, so
// the page's scripts cannot change what is read. The arguments are values,
// never source.
async function apart(declaration, args, byValue) {
  const tree = await tool("Page.getFrameTree");
  const frameId = tree.frameTree && tree.frameTree.frame ? tree.frameTree.frame.id : work.frame;
  const world = await tool("Page.createIsolatedWorld", { frameId, worldName: "sorvel" });
  const result = await tool("Runtime.callFunctionOn", {
    functionDeclaration: declaration,
    executionContextId: world.executionContextId,
    arguments: args.map((value) => ({ value })),
    returnByValue: byValue,
  });
  if (result.exceptionDetails) throw refuse("unreadable");
  return result.result || {};
}

// --- Reading the page ---------------------------------------------------------------------

const KINDS = {
  button: "button",
  link: "link",
  textbox: "field",
  searchbox: "field",
  spinbutton: "field",
  textboxwithcombobox: "field",
  combobox: "list",
  comboboxmenubutton: "list",
  comboboxselect: "list",
  listbox: "list",
  checkbox: "checkbox",
  switch: "checkbox",
  radio: "choice",
  radiobutton: "choice",
  tab: "tab",
  menuitem: "menu item",
  menuitemcheckbox: "menu item",
  menuitemradio: "menu item",
  menulistoption: "item",
  option: "item",
  treeitem: "item",
  slider: "slider",
  togglebutton: "button",
  popupbutton: "button",
  disclosuretriangle: "button",
  heading: "heading",
  image: "image",
  img: "image",
  statictext: "text",
};

const QUIET = ["heading", "image", "text"];

function kindOf(node) {
  if (!node || node.ignored || !node.role || typeof node.role.value !== "string") return null;
  const role = node.role.value.toLowerCase();
  return Object.prototype.hasOwnProperty.call(KINDS, role) ? KINDS[role] : null;
}

function nameOf(node) {
  return collapse(node && node.name ? node.name.value : "", 300);
}

function addressOf(node) {
  for (const property of (node && node.properties) || []) {
    if (property && property.name === "url" && property.value && typeof property.value.value === "string")
      return property.value.value.slice(0, 600);
  }
  return null;
}

// The deepest element at a point, or in focus, down through open shadow roots.
const FIND_ELEMENT = `function (mode, x, y) {
  let element;
  if (mode === "focus") {
    element = document.activeElement;
    while (element && element.shadowRoot && element.shadowRoot.activeElement) element = element.shadowRoot.activeElement;
  } else {
    element = document.elementFromPoint(x, y);
    while (element && element.shadowRoot) {
      const inner = element.shadowRoot.elementFromPoint(x, y);
      if (!inner || inner === element) break;
      element = inner;
    }
  }
  return element || null;
}`;

// What an element is, read in the isolated world; `this` is the element.
const ELEMENT_FACTS = `function () {
  const element = this;
  const tag = element.localName;
  const collapse = (text) => String(text == null ? "" : text).replace(/\\s+/g, " ").trim();
  const notFields = ["button", "submit", "reset", "checkbox", "radio", "file", "image", "range", "color", "hidden"];
  const inputType = tag === "input" ? String(element.type).toLowerCase() : "";
  const field = tag === "textarea" || element.isContentEditable === true || (tag === "input" && !notFields.includes(inputType));
  const hints = [];
  const type = element.getAttribute("type") || (tag === "input" || tag === "button" ? String(element.type) : "");
  if (type) hints.push("type=" + type);
  for (const name of ["autocomplete", "name", "id", "placeholder", "aria-label", "title"]) {
    const value = element.getAttribute(name);
    if (value) hints.push(name + "=" + value);
  }
  const labels = element.labels ? Array.from(element.labels, (label) => collapse(label.textContent)).filter(Boolean) : [];
  if (labels.length) hints.push("label=" + labels.join(" "));
  return {
    frame: ["iframe", "frame", "object", "embed", "fencedframe"].includes(tag),
    field,
    file: tag === "input" && inputType === "file",
    top: element === document.body || element === document.documentElement,
    hints: collapse(hints.join("; ")).slice(0, 600),
    text: field ? "" : collapse(element.innerText === undefined ? element.textContent : element.innerText).slice(0, 301),
    link: (element.closest && element.closest("a[href], area[href]")) ? element.closest("a[href], area[href]").href : null,
  };
}`;

async function about(mode, x, y) {
  const found = await apart(FIND_ELEMENT, [mode, x, y], false);
  if (!found.objectId) return null;
  const facts = await tool("Runtime.callFunctionOn", {
    functionDeclaration: ELEMENT_FACTS,
    objectId: found.objectId,
    returnByValue: true,
  });
  if (facts.exceptionDetails || !facts.result || !facts.result.value) throw refuse("unreadable");
  const read = facts.result.value;
  const described = await tool("DOM.describeNode", { objectId: found.objectId });
  tool("Runtime.releaseObject", { objectId: found.objectId }).catch(() => {});
  const backendNodeId = described.node ? described.node.backendNodeId : undefined;
  const tree = await tool("Accessibility.getPartialAXTree", { backendNodeId, fetchRelatives: true });
  const element = {
    names: [],
    kind: null,
    frame: read.frame === true,
    field: read.field === true,
    file: read.file === true,
    top: read.top === true,
    hints: typeof read.hints === "string" ? read.hints : "",
  };
  const nodes = tree.nodes || [];
  const byId = new Map(nodes.map((node) => [node.nodeId, node]));
  let node = nodes.find((n) => n.backendDOMNodeId === backendNodeId) || nodes[0];
  const names = [];
  let first = null;
  for (let step = 0; node && step < 60; step++) {
    const kind = kindOf(node);
    if (kind && QUIET.includes(kind)) {
      names.push(nameOf(node));
    } else if (kind) {
      element.kind = kind;
      first = nameOf(node);
      if (kind === "link") {
        const address = addressOf(node) || (typeof read.link === "string" ? read.link.slice(0, 600) : null);
        if (address) element.address = address;
      }
      break;
    }
    node = node.parentId === undefined ? null : byId.get(node.parentId);
  }
  if (first !== null) names.unshift(first);
  if (typeof read.text === "string" && read.text.length <= 200) names.push(collapse(read.text, 300));
  for (const name of names) {
    if (name && !element.names.includes(name)) element.names.push(name);
  }
  return element;
}

function boxesOf(snapshot) {
  const boxes = new Map();
  const documents = (snapshot && snapshot.documents) || [];
  if (!documents.length) return boxes;
  const main = documents[0];
  const backend = (main.nodes && main.nodes.backendNodeId) || [];
  const layout = main.layout || {};
  const scrollX = main.scrollOffsetX || 0;
  const scrollY = main.scrollOffsetY || 0;
  (layout.nodeIndex || []).forEach((index, i) => {
    const bounds = (layout.bounds || [])[i];
    const id = backend[index];
    if (!bounds || id === undefined || boxes.has(id)) return;
    boxes.set(id, {
      x: Math.round(bounds[0] - scrollX),
      y: Math.round(bounds[1] - scrollY),
      w: Math.round(bounds[2]),
      h: Math.round(bounds[3]),
    });
  });
  return boxes;
}

// The things a person could see and use on the page, without what anyone
// wrote into a field.
function listThings(nodes, boxes, width, height) {
  const things = [];
  const byId = new Map(nodes.map((node) => [node.nodeId, node]));
  const root = nodes.find((node) => node.parentId === undefined) || nodes[0];
  const walk = (node, inside) => {
    if (!node || things.length >= MOST_THINGS) return;
    const kind = kindOf(node);
    const name = nameOf(node);
    const box = node.backendDOMNodeId === undefined ? undefined : boxes.get(node.backendDOMNodeId);
    if (kind && (name || kind === "field") && box && !(kind === "text" && inside) && box.w > 0 && box.h > 0) {
      const cx = box.x + box.w / 2;
      const cy = box.y + box.h / 2;
      if (cx >= 0 && cy >= 0 && cx < width && cy < height) {
        const thing = { kind, name };
        if (kind === "link") {
          const address = addressOf(node);
          if (address) thing.address = address;
        }
        Object.assign(thing, box);
        things.push(thing);
      }
    }
    if (kind === "field") return;
    const within = inside || (kind !== null && (!QUIET.includes(kind) || (kind === "heading" && name !== "")));
    for (const id of node.childIds || []) {
      if (things.length >= MOST_THINGS) return;
      walk(byId.get(id), within);
    }
  };
  walk(root, false);
  return things;
}

async function visibleArea() {
  const metrics = await tool("Page.getLayoutMetrics");
  const view = metrics.cssVisualViewport || metrics.visualViewport || {};
  return {
    x: view.pageX || 0,
    y: view.pageY || 0,
    width: Math.round(view.clientWidth || 0),
    height: Math.round(view.clientHeight || 0),
  };
}

// Members in order of their names, so a request's member order does not
// matter.
function same(a, b) {
  const canonical = (value) =>
    value && typeof value === "object" && !Array.isArray(value)
      ? JSON.stringify(Object.keys(value).sort().map((name) => [name, value[name]]))
      : JSON.stringify(value === undefined ? null : value);
  return canonical(a) === canonical(b);
}

// --- Keys -------------------------------------------------------------------------------

const KEYS = {
  Enter: ["Enter", 13, "\r"],
  Tab: ["Tab", 9, null],
  Escape: ["Escape", 27, null],
  Backspace: ["Backspace", 8, null],
  Delete: ["Delete", 46, null],
  Home: ["Home", 36, null],
  End: ["End", 35, null],
  PageUp: ["PageUp", 33, null],
  PageDown: ["PageDown", 34, null],
  ArrowUp: ["ArrowUp", 38, null],
  ArrowDown: ["ArrowDown", 40, null],
  ArrowLeft: ["ArrowLeft", 37, null],
  ArrowRight: ["ArrowRight", 39, null],
  " ": ["Space", 32, " "],
};

// The key down and key up for one allowed key, or null for any other.
function keyPress(key, modifiers) {
  let name;
  let code;
  let number;
  let text;
  if (typeof key !== "string") return null;
  if (/^[a-z0-9]$/.test(key)) {
    const upper = key.toUpperCase();
    const letter = /[a-z]/.test(key);
    code = (letter ? "Key" : "Digit") + upper;
    number = upper.charCodeAt(0);
    name = letter && modifiers === 8 ? upper : key;
    text = name;
  } else if (Object.prototype.hasOwnProperty.call(KEYS, key)) {
    [code, number, text] = KEYS[key];
    name = key;
  } else {
    return null;
  }
  if ((modifiers & ~8) !== 0) text = null;
  const common = { key: name, code, windowsVirtualKeyCode: number, nativeVirtualKeyCode: number, modifiers };
  const down = text === null ? { type: "rawKeyDown", ...common } : { type: "keyDown", ...common, text, unmodifiedText: text };
  return { down, up: { type: "keyUp", ...common } };
}

// --- The operations --------------------------------------------------------------------

function needNumbers(message, names) {
  for (const name of names) if (!isNumber(message[name])) throw refuse("unknown");
}

function needTexts(message, names) {
  for (const name of names) if (typeof message[name] !== "string") throw refuse("unknown");
}

async function still(message, mode, x, y) {
  const tab = await page();
  if (tab.url !== message.url) throw refuse("changed");
  const now = await about(mode, x, y);
  if (!same(now, message.found)) throw refuse("changed");
  return tab;
}

const DO = {
  async begin(message) {
    over();
    work = { number: message.work, attached: null, frame: null, said: [], going: false, bar: null };
    const tab = await mine();
    if (!tab) return { open: false, front: false };
    if (!tab.active) {
      forget();
      return { open: false, front: false };
    }
    let focused = false;
    try {
      focused = (await chrome.windows.get(own.window)).focused === true && !focusFromInput;
    } catch (e) {}
    return { open: isWeb(tab.url), front: focused };
  },

  async open(message) {
    needTexts(message, ["url"]);
    if (!isWeb(message.url)) throw refuse("not web");
    let tab = await mine();
    if (tab && !tab.active) throw refuse("other tab");
    if (!tab) {
      const made = await chrome.windows.create({ url: "about:blank", focused: false, width: OWN_WIDTH, height: OWN_HEIGHT });
      tab = made.tabs[0];
      keep({ window: made.id, tab: tab.id });
    }
    await attach(tab.id);
    try {
      const went = await tool("Page.navigate", { url: message.url });
      if (went.errorText && went.errorText !== "net::ERR_ABORTED") throw refuse("not opened: " + went.errorText);
    } catch (error) {
      // A page that takes long to answer has still begun to load.
      if (!(error instanceof Refusal && error.message === "silent")) throw error;
    }
    await settle(150);
    return {};
  },

  async see(message) {
    const longest = message.longest;
    if (longest !== undefined && longest !== null && !isNumber(longest)) throw refuse("unknown");
    const tab = await page();
    const area = await visibleArea();
    const seen = { url: tab.url, title: tab.title || "", width: area.width, height: area.height, said: work.said.slice() };
    if (longest) {
      const scale = Math.min(1, longest / Math.max(area.width, area.height, 1));
      const shot = await tool("Page.captureScreenshot", {
        format: "jpeg",
        quality: 85,
        clip: { x: area.x, y: area.y, width: area.width, height: area.height, scale },
      });
      seen.picture = shot.data;
    }
    if (message.things === true) {
      const [tree, snapshot] = await Promise.all([
        tool("Accessibility.getFullAXTree"),
        tool("DOMSnapshot.captureSnapshot", { computedStyles: [] }),
      ]);
      seen.things = listThings(tree.nodes || [], boxesOf(snapshot), area.width, area.height);
    }
    work.said = [];
    return seen;
  },

  async exact() {
    const tab = await page();
    const area = await visibleArea();
    const shot = await tool("Page.captureScreenshot", {
      format: "png",
      clip: { x: area.x, y: area.y, width: area.width, height: area.height, scale: 1 },
    });
    return { url: tab.url, picture: shot.data };
  },

  async at(message) {
    needNumbers(message, ["x", "y"]);
    const tab = await page();
    return { url: tab.url, found: await about("point", message.x, message.y) };
  },

  async focus() {
    const tab = await page();
    return { url: tab.url, found: await about("focus", 0, 0) };
  },

  async hover(message) {
    needNumbers(message, ["x", "y"]);
    await page();
    await input(async () => {
      await tool("Input.dispatchMouseEvent", { type: "mouseMoved", x: message.x, y: message.y });
      await settle(150);
    });
    return {};
  },

  async click(message) {
    needNumbers(message, ["x", "y", "times"]);
    needTexts(message, ["url"]);
    await still(message, "point", message.x, message.y);
    const point = { x: message.x, y: message.y };
    await input(async () => {
      await tool("Input.dispatchMouseEvent", { type: "mouseMoved", ...point });
      for (let press = 1; press <= message.times; press++) {
        await tool("Input.dispatchMouseEvent", { type: "mousePressed", ...point, button: message.button, clickCount: press });
        await tool("Input.dispatchMouseEvent", { type: "mouseReleased", ...point, button: message.button, clickCount: press });
      }
      await settle(150);
    });
    return {};
  },

  async type(message) {
    needTexts(message, ["text", "url"]);
    await still(message, "focus", 0, 0);
    await input(async () => {
      await tool("Input.insertText", { text: message.text });
      await settle(120);
    });
    return {};
  },

  async key(message) {
    const modifiers = message.modifiers === undefined || message.modifiers === null ? 0 : message.modifiers;
    if (!isNumber(modifiers)) throw refuse("unknown");
    const press = keyPress(message.key, modifiers);
    if (!press) throw refuse("unknown");
    needTexts(message, ["url"]);
    await still(message, "focus", 0, 0);
    await input(async () => {
      await tool("Input.dispatchKeyEvent", press.down);
      await tool("Input.dispatchKeyEvent", press.up);
      await settle(150);
    });
    return {};
  },

  async scroll(message) {
    needNumbers(message, ["x", "y", "steps"]);
    await page();
    await input(async () => {
      await tool("Input.dispatchMouseEvent", {
        type: "mouseWheel",
        x: message.x,
        y: message.y,
        deltaX: 0,
        deltaY: -message.steps * 100,
      });
      await settle(250);
    });
    return {};
  },

  async history(message) {
    needNumbers(message, ["by"]);
    await page();
    const history = await tool("Page.getNavigationHistory");
    const entries = history.entries || [];
    const entry = entries[history.currentIndex + (message.by < 0 ? -1 : 1)];
    if (!entry || !isWeb(entry.url)) throw refuse("no page");
    await tool("Page.navigateToHistoryEntry", { entryId: entry.id }).catch(() => {});
    await settle(200);
    return {};
  },

  async reload() {
    await page();
    await tool("Page.reload").catch(() => {});
    await settle(200);
    return {};
  },
};

// --- The taming script ---------------------------------------------------------------
//
// Runs in every page of the own tab before the page's own scripts: what the
// page tries to show the person is reported instead, and nothing it does may
// open another window, save a file, print or touch the clipboard.
const TAMING = `(() => {
  const heard = window.sorvelHeard;
  if (typeof heard !== "function") return;
  try { delete window.sorvelHeard; } catch (e) {}
  const say = (kind, words) => {
    try { heard(JSON.stringify({ kind: String(kind), words: String(words === undefined ? "" : words).slice(0, 300) })); } catch (e) {}
  };
  // What is replaced is kept, so that the page can be given back as it was.
  const restore = [];
  const keep = (object, name) => {
    const had = Object.getOwnPropertyDescriptor(object, name);
    restore.push(() => {
      try { if (had) Object.defineProperty(object, name, had); else delete object[name]; } catch (e) {}
    });
  };
  let tamed = true;
  Object.defineProperty(window, Symbol.for("sorvel.untame"), {
    configurable: true,
    value: () => {
      tamed = false;
      for (const undo of restore.splice(0)) undo();
    },
  });
  for (const name of ["alert", "confirm", "prompt", "print", "open"]) keep(window, name);
  window.alert = function (message) { say("alert", message); };
  window.confirm = function (message) { say("confirm", message); return false; };
  window.prompt = function (message) { say("prompt", message); return null; };
  window.print = function () {};
  window.open = function (address) {
    if (address !== undefined && address !== null && String(address) !== "") {
      try { window.top.location.href = new URL(String(address), document.baseURI).href; } catch (e) {}
    }
    return null;
  };
  // Links and forms that name another window go to the top one; links that
  // would save a file do nothing.
  const tameLink = (link) => {
    if (link.hasAttribute("download")) return false;
    if (link.getAttribute("target")) link.setAttribute("target", "_top");
    return true;
  };
  const linkOf = (event) => {
    for (const item of event.composedPath ? event.composedPath() : [event.target]) {
      if (item && item.localName && (item.localName === "a" || item.localName === "area") && item.hasAttribute("href")) return item;
    }
    return null;
  };
  window.addEventListener("click", (event) => {
    if (!tamed) return;
    const link = linkOf(event);
    if (link && !tameLink(link)) event.preventDefault();
  }, true);
  window.addEventListener("submit", (event) => {
    if (!tamed) return;
    const form = event.target;
    if (form && form.getAttribute && form.getAttribute("target")) form.setAttribute("target", "_top");
    const button = event.submitter;
    if (button && button.getAttribute && button.getAttribute("formtarget")) button.setAttribute("formtarget", "_top");
  }, true);
  const click = HTMLElement.prototype.click;
  for (const kind of [HTMLAnchorElement, HTMLAreaElement]) {
    keep(kind.prototype, "click");
    kind.prototype.click = function () {
      if (this.hasAttribute("href") && !tameLink(this)) return;
      return click.call(this);
    };
  }
  const refused = () => Promise.reject(new DOMException("Reading and writing the clipboard is not allowed.", "NotAllowedError"));
  if (navigator.clipboard) {
    for (const name of ["read", "readText", "write", "writeText"]) {
      keep(navigator.clipboard, name);
      try { Object.defineProperty(navigator.clipboard, name, { value: refused, configurable: true }); } catch (e) {}
    }
  }
  const command = Document.prototype.execCommand;
  keep(Document.prototype, "execCommand");
  Document.prototype.execCommand = function (name, ...rest) {
    if (["copy", "cut", "paste"].includes(String(name).toLowerCase())) return false;
    return command.call(this, name, ...rest);
  };
})();`;

// Gives a page the taming script ran in back as it was.
const UNTAME = `(() => { const untame = window[Symbol.for("sorvel.untame")]; if (typeof untame === "function") untame(); })()`;

// --- Start --------------------------------------------------------------------------------

chrome.alarms.create("line", { periodInMinutes: 0.5 });
chrome.alarms.onAlarm.addListener((alarm) => {
  if (alarm.name === "line") connect();
});
chrome.runtime.onStartup.addListener(connect);
chrome.runtime.onInstalled.addListener(connect);
connect();
