// The browser page (quindel.html) in headless Chromium, through its own
// controls as a person uses them: files made by qndld open to the same
// bytes, files made in the page open with qndld, each refusal shows its
// exact text in both languages, and the page asks for nothing from anywhere.
//   QN_PAGE=build/web/web/quindel.html QN_QNDLD=build/native/app/qndld node --test tests/web/
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const puppeteer = require("puppeteer-core");

const ROOT = path.resolve(__dirname, "../..");
const PAGE = path.resolve(process.env.QN_PAGE || path.join(ROOT, "build/web/web/quindel.html"));
const QNDLD = path.resolve(process.env.QN_QNDLD || path.join(ROOT, "build/native/app/qndld"));
const PAGE_URL = pathToFileURL(PAGE).href;
const VERSION = /project\(Quindel VERSION ([0-9.]+)/.exec(fs.readFileSync(path.join(ROOT, "CMakeLists.txt"), "utf8"))[1];

// The catalog's Japanese for an English text.
const JAPANESE = (() => {
  const texts = {};
  const po = fs.readFileSync(path.join(ROOT, "po/ja.po"), "utf8");
  for (const entry of po.split(/\n\n/)) {
    const strings = (key) => {
      const m = new RegExp("^" + key + " ((?:\".*\"\\n?)+)", "m").exec(entry + "\n");
      return m ? m[1].trim().split("\n").map((s) => JSON.parse(s)).join("") : null;
    };
    const id = strings("msgid");
    if (id) texts[id] = strings("msgstr");
  }
  return texts;
})();

function inLanguage(english, language) {
  if (language === "en") return english;
  assert.ok(JAPANESE[english], "no Japanese for " + english);
  return JAPANESE[english];
}

let browser, work, downloads, cdp;
const requests = [];

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), "quindel-web-"));
  downloads = path.join(work, "downloads");
  browser = await puppeteer.launch({
    executablePath: process.env.QN_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    userDataDir: path.join(work, "profile"),
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  cdp = await browser.target().createCDPSession();
});

after(async () => {
  if (browser) await browser.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// The page from file://, every request but the page's own refused and
// counted, in the browser's language; its Content-Security-Policy breaks
// nothing it needs.
async function openPage(language) {
  const page = await browser.newPage();
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    if (request.url() === PAGE_URL) return request.continue();
    requests.push(request.url());
    return request.abort();
  });
  const problems = [];
  page.on("console", (message) => { if (message.type() === "error") problems.push(message.text()); });
  page.on("pageerror", (error) => problems.push(String(error)));
  page.problems = problems;
  await page.evaluateOnNewDocument((languages) => {
    Object.defineProperty(navigator, "languages", { get: () => languages });
  }, language === "ja" ? ["ja-JP", "ja", "en"] : ["en-US", "en"]);
  await page.goto(PAGE_URL);
  await page.waitForSelector("body[data-ready='1']");
  return page;
}

async function closePage(page) {
  assert.deepStrictEqual(page.problems, []);
  await page.close();
}

// What the page offers under id, saved through the browser's download:
// its name and bytes.
async function save(page, id) {
  await page.waitForSelector("#" + id + ":not([hidden])");
  const folder = fs.mkdtempSync(downloads + "-");
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder });
  const name = await page.$eval("#" + id, (a) => a.download);
  await page.click("#" + id);
  const file = path.join(folder, name);
  for (let i = 0; i < 200 && !(fs.existsSync(file) && fs.readdirSync(folder).length === 1); i++)
    await new Promise((resolve) => setTimeout(resolve, 50));
  if (!fs.existsSync(file)) throw new Error("saved as " + fs.readdirSync(folder).join(", ") + ", not " + name);
  return { name, bytes: fs.readFileSync(file) };
}

// qndld with a home of its own (it keeps its cipher and key choice there).
function qndld(input, args) {
  const home = path.join(work, "home");
  fs.mkdirSync(home, { recursive: true });
  return execFileSync(QNDLD, [input, ...args],
                      { env: { ...process.env, HOME: home, XDG_CONFIG_HOME: home, LANG: "C.UTF-8", LC_ALL: "C.UTF-8", LANGUAGE: "" } });
}

// A plain file of n bytes, and the file qndld makes of it.
function made(name, n, options) {
  const folder = fs.mkdtempSync(path.join(work, "made-"));
  const plain = path.join(folder, name);
  const bytes = Buffer.alloc(n);
  for (let i = 0; i < n; i++) bytes[i] = (i * 31 + 7) & 0xff;
  fs.writeFileSync(plain, bytes);
  const out = path.join(folder, "out");
  fs.mkdirSync(out);
  qndld(plain, [...options, "-o", out]);
  const protectedName = fs.readdirSync(out)[0];
  return { bytes, file: path.join(out, protectedName) };
}

// Waits until section has done what was asked of it: "asked", "refused" or
// "offered" (the page marks it; a test clears it before each step).
async function settled(page, section) {
  await page.waitForFunction((id) => ["asked", "refused", "offered"].includes(document.getElementById(id).dataset.state),
                             { timeout: 120000 }, section);
  return page.$eval("#" + section, (e) => e.dataset.state);
}

async function step(page, section, action) {
  await page.$eval("#" + section, (e) => { e.dataset.state = ""; });
  await action();
  return settled(page, section);
}

async function chooseProtected(page, file, password) {
  const input = await page.$("#open-file");
  const state = await step(page, "open", () => input.uploadFile(file));
  if (password !== undefined && state === "asked") await page.type("#open-password", password);
  return state;
}

async function choosePlain(page, file) {
  const input = await page.$("#protect-file");
  return step(page, "protect", () => input.uploadFile(file));
}

async function visible(page, id) {
  return page.$eval("#" + id, (e) => e.checkVisibility());
}

async function text(page, id) {
  return page.$eval("#" + id, (e) => e.textContent);
}

const JAPANESE_PASSWORD = "パスワード①≒纊";

test("the page shows its version and asks nothing from anywhere", async () => {
  const page = await openPage("en");
  assert.strictEqual(await text(page, "version"), VERSION);
  const csp = await page.$eval("meta[http-equiv='Content-Security-Policy']", (m) => m.content);
  for (const rule of ["default-src 'none'", "connect-src 'none'", "form-action 'none'"]) assert.ok(csp.includes(rule), rule);
  // Nothing to open with, and nothing offered, before a file is chosen.
  for (const id of ["open-info", "open-form", "open-save", "protect-save", "protect-no-password"])
    assert.strictEqual(await visible(page, id), false, id);
  assert.strictEqual(await visible(page, "protect-form"), true);
  await closePage(page);
});

test("the reference files and files made by qndld open to the same bytes", async () => {
  const cases = [
    { name: "config.txt", n: 100, options: ["-p", "password1", "-c", "aes128", "-k", "sha256"], version: "0100", cipher: "AES-128", password: "password1" },
    { name: "block.dat", n: 16, options: ["-p", "password1", "-c", "aes256", "-k", "sha256"], version: "0100", cipher: "AES-256", password: "password1" },
    { name: "empty.txt", n: 0, options: ["-p", "password1", "-c", "aes128", "-k", "sha256"], version: "0100", cipher: "AES-128", password: "password1" },
    { name: "own.ini", n: 17, options: ["-c", "aes128"], version: "0200", cipher: "AES-128" },
    { name: "own256.ini", n: 15, options: ["-c", "aes256"], version: "0200", cipher: "AES-256" },
    { name: "strong.json", n: 1000, options: ["-p", "password1", "-c", "aes256", "-k", "argon2id"], version: "0300", cipher: "AES-256", password: "password1" },
    { name: "strong128", n: 33, options: ["-p", "password1", "-c", "aes128", "-k", "argon2id"], version: "0300", cipher: "AES-128", password: "password1" },
    { name: "日本.txt", n: 4095, options: ["-p", JAPANESE_PASSWORD, "-c", "aes128", "-k", "sha256"], version: "0100", cipher: "AES-128", password: JAPANESE_PASSWORD },
  ];
  // The format's reference files, made apart from the programs.
  const vectors = path.join(ROOT, "tests/vectors");
  cases.push(
    { vector: "format_example_0300.qndl", name: "format_example_0300.ini", plain: "port=8080\n", version: "0300", cipher: "AES-128", password: "correct horse" },
    { vector: "format_largest_0300.qndl", name: "format_largest_0300.txt", plain: "m=262144 t=8 p=16\n", version: "0300", cipher: "AES-256", password: "correct horse" });
  const page = await openPage("en");
  for (const c of cases) {
    const { bytes, file } = c.vector ? { bytes: Buffer.from(c.plain), file: path.join(vectors, c.vector) } : made(c.name, c.n, c.options);
    assert.strictEqual(await chooseProtected(page, file, c.password), "asked", c.name);
    assert.strictEqual(await text(page, "open-error"), "", c.name);
    assert.strictEqual(await text(page, "open-name"), path.basename(file), c.name);
    assert.strictEqual(await text(page, "open-version"), c.version, c.name);
    assert.strictEqual(await text(page, "open-cipher"), c.cipher, c.name);
    // The password only when the file needs one.
    assert.strictEqual(await visible(page, "open-password-row"), c.password !== undefined, c.name);
    assert.strictEqual(await visible(page, "open-save"), false, c.name);
    assert.strictEqual(await step(page, "open", () => page.click("#open-go")), "offered", c.name);
    const saved = await save(page, "open-save");
    assert.strictEqual(saved.name, c.name, c.name);
    assert.ok(saved.bytes.equals(bytes), c.name);
  }
  await closePage(page);
});

test("files made in the page open with qndld", async () => {
  const cases = [
    { name: "notes.txt", password: "password1", cipher: "0" },
    { name: "設定.conf", password: JAPANESE_PASSWORD, cipher: "1", strong: true },
    { name: "plain", password: null, cipher: "1" },
    { name: "empty.txt", password: "password1", cipher: "0", n: 0 },
  ];
  const page = await openPage("en");
  for (const c of cases) {
    const folder = fs.mkdtempSync(path.join(work, "page-"));
    const plain = path.join(folder, c.name);
    const n = c.n === undefined ? 5000 : c.n;
    const bytes = Buffer.from(Array.from({ length: n }, (_, i) => (i * 13 + 1) & 0xff));
    fs.writeFileSync(plain, bytes);
    assert.strictEqual(await choosePlain(page, plain), "asked");
    const use = await page.$eval("#protect-use-password", (e) => e.checked);
    if (use !== (c.password !== null)) await page.click("#protect-use-password");
    assert.strictEqual(await visible(page, "protect-no-password"), c.password === null);
    await page.select("#protect-cipher", c.cipher);
    if (c.password !== null) {
      const strong = await page.$eval("#protect-strong", (e) => e.checked);
      if (strong !== !!c.strong) await page.click("#protect-strong");
      await page.type("#protect-password", c.password);
      await page.type("#protect-again", c.password);
    }
    assert.strictEqual(await step(page, "protect", () => page.click("#protect-go")), "offered", c.name);
    const saved = await save(page, "protect-save");
    const base = c.name.includes(".") ? c.name.slice(0, c.name.lastIndexOf(".")) : c.name;
    assert.strictEqual(saved.name, base + ".qndl");
    const file = path.join(folder, "made.qndl");
    fs.writeFileSync(file, saved.bytes);
    const version = saved.bytes.subarray(0, 4).toString("latin1");
    assert.strictEqual(version, c.password === null ? "0200" : c.strong ? "0300" : "0100", c.name);
    const out = path.join(folder, "out");
    fs.mkdirSync(out);
    qndld(file, [...(c.password === null ? [] : ["-p", c.password]), "-o", out]);
    const extension = c.name.includes(".") ? c.name.slice(c.name.lastIndexOf(".")) : "";
    assert.ok(fs.readFileSync(path.join(out, "made" + extension)).equals(bytes), c.name);
  }
  await closePage(page);
});

test("each refusal shows its exact text in both languages", async () => {
  const weak = made("weak.txt", 40, ["-p", "password1", "-k", "sha256"]);
  const strong = made("strong.txt", 40, ["-p", "password1", "-k", "argon2id"]);
  const folder = fs.mkdtempSync(path.join(work, "refused-"));
  const damaged = path.join(folder, "damaged.qndl");
  const strongBytes = fs.readFileSync(strong.file);
  strongBytes[strongBytes.length - 40] ^= 1;
  fs.writeFileSync(damaged, strongBytes);
  const newer = path.join(folder, "newer.qndl");
  const newerBytes = fs.readFileSync(weak.file);
  newerBytes.write("0900", 0, "latin1");
  fs.writeFileSync(newer, newerBytes);
  const notProtected = path.join(folder, "plain.qndl");
  fs.writeFileSync(notProtected, "just text\n");
  const plain = path.join(folder, "plain.txt");
  fs.writeFileSync(plain, "hello\n");

  const opening = [
    { file: weak.file, password: "wrongpass", text: "Wrong password, or the file is damaged." },
    { file: strong.file, password: "wrongpass", text: "Wrong password." },
    // A password with no Shift-JIS form is no file's: each version says so in its words.
    { file: weak.file, password: "€€€€€€€€", text: "Wrong password, or the file is damaged." },
    { file: strong.file, password: "€€€€€€€€", text: "Wrong password." },
    { file: damaged, password: "password1", text: "The file is damaged." },
    { file: notProtected, text: "This is not a protected file, or it is cut short." },
    { file: newer, text: "The file was made by a newer version; this one cannot read it." },
  ];
  const protecting = [
    { password: "short", again: "short", text: "The password must have at least 8 characters." },
    { password: "password1", again: "password2", text: "The passwords do not match." },
    { password: "€€€€€€€€€", again: "€€€€€€€€€", text: "The password has characters that Shift-JIS cannot hold." },
  ];
  for (const language of ["en", "ja"]) {
    const page = await openPage(language);
    assert.strictEqual(await text(page, "open-title"), inLanguage("Open a protected file", language));
    for (const c of opening) {
      let state = await chooseProtected(page, c.file, c.password);
      if (c.password !== undefined) state = await step(page, "open", () => page.click("#open-go"));
      assert.strictEqual(state, "refused", c.text);
      assert.strictEqual(await text(page, "open-error"), inLanguage(c.text, language), c.text);
      // Nothing offered.
      assert.strictEqual(await page.$eval("#open-save", (a) => !a.checkVisibility() && !a.href), true, c.text);
    }
    assert.strictEqual(await choosePlain(page, plain), "asked");
    for (const c of protecting) {
      await page.$eval("#protect-password", (e) => { e.value = ""; });
      await page.$eval("#protect-again", (e) => { e.value = ""; });
      await page.type("#protect-password", c.password);
      await page.type("#protect-again", c.again);
      assert.strictEqual(await step(page, "protect", () => page.click("#protect-go")), "refused", c.text);
      assert.strictEqual(await text(page, "protect-error"), inLanguage(c.text, language), c.text);
      assert.strictEqual(await visible(page, "protect-save"), false, c.text);
    }
    // The switch redraws what is shown in the other language.
    await page.click("#language");
    const other = language === "en" ? "ja" : "en";
    assert.strictEqual(await text(page, "protect-error"), inLanguage(protecting[protecting.length - 1].text, other));
    assert.strictEqual(await text(page, "open-title"), inLanguage("Open a protected file", other));
    await closePage(page);
  }
});

test("no request left the page", () => {
  assert.deepStrictEqual(requests, []);
});
