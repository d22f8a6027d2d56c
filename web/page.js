// The page's script: it moves bytes between the files and the module and
// draws; the format, the ciphers and the password's conversion and rule are
// the module's (web/Face.cpp). Nothing is fetched and nothing is sent.
"use strict";

(function () {
  const RESULT_OK = 0;
  let language = (navigator.languages && navigator.languages[0]) || navigator.language || "en";
  language = /^ja/i.test(language) ? "ja" : "en";

  function T(english) {
    return language === "ja" && QN_JAPANESE[english] ? QN_JAPANESE[english] : english;
  }

  const $ = (id) => document.getElementById(id);
  // What is on show, in English, drawn again when the language changes.
  const shown = new Map();

  function show(id, english, value) {
    shown.set(id, [english, value]);
    const text = english ? T(english) : "";
    $(id).textContent = value === undefined ? text : text.replace("%s", value);
  }

  function drawTexts() {
    document.documentElement.lang = language;
    for (const element of document.querySelectorAll("[data-t]")) element.textContent = T(element.dataset.t);
    for (const [id, [english, value]] of shown) show(id, english, value);
    // The other language, named in itself.
    $("language").lang = language === "ja" ? "en" : "ja";
    $("language").textContent = language === "ja" ? "English" : QN_JAPANESE["Japanese"];
  }

  $("language").addEventListener("click", () => {
    language = language === "ja" ? "en" : "ja";
    drawTexts();
  });
  drawTexts();

  let module = null;
  let moduleError = null;
  const bytes = Uint8Array.from(atob(QN_WASM), (c) => c.charCodeAt(0));
  const ready = QuindelModule({ wasmBinary: bytes }).then(
    (m) => { module = m; document.body.dataset.ready = "1"; },
    (e) => { moduleError = e; document.body.dataset.ready = "error"; });

  // Bytes into the module's memory; the caller frees (and wipes) them.
  function put(data) {
    const at = module._malloc(data.length || 1);
    if (!at) return 0;
    module.HEAPU8.set(data, at);
    return at;
  }

  function release(at, n) {
    if (!at) return;
    module.HEAPU8.fill(0, at, at + n);
    module._free(at);
  }

  // A password as UTF-8 bytes in the module's memory, wiped after f.
  function withText(text, f) {
    const utf8 = new TextEncoder().encode(text);
    const at = put(utf8);
    utf8.fill(0);
    try {
      return f(at, utf8.length);
    } finally {
      release(at, utf8.length);
    }
  }

  function text(pointer) {
    return pointer ? module.UTF8ToString(pointer) : "";
  }

  // The module's last result as a Blob, wiped in the module.
  function takeResult() {
    const at = module._qnw_out_data();
    const n = module._qnw_out_size();
    // Bytes as they are: no type that a browser would name the file after.
    const blob = new Blob([n ? module.HEAPU8.slice(at, at + n) : new Uint8Array(0)], { type: "application/octet-stream" });
    module._qnw_out_clear();
    return blob;
  }

  function offer(id, blob, name) {
    const link = $(id);
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(blob);
    link.download = name;
    show(id, "Save %s", name);
    link.hidden = false;
  }

  function withdraw(id) {
    const link = $(id);
    if (link.href) URL.revokeObjectURL(link.href);
    link.removeAttribute("href");
    link.hidden = true;
    shown.delete(id);
  }

  async function readFile(file, errorId) {
    await ready;
    if (!module) {
      show(errorId, String(moduleError));
      return null;
    }
    if (file.size > module._qnw_max_bytes()) {
      show(errorId, "The file is too large for this page.");
      return null;
    }
    return new Uint8Array(await file.arrayBuffer());
  }

  function baseName(name) {
    const dot = name.lastIndexOf(".");
    return dot > 0 ? name.slice(0, dot) : name;
  }

  function extensionOf(name) {
    const dot = name.lastIndexOf(".");
    return dot > 0 ? name.slice(dot + 1) : "";
  }

  // Drop areas hand their file to the chooser's handler.
  function dropArea(areaId, inputId, handler) {
    const area = $(areaId);
    area.addEventListener("dragover", (e) => { e.preventDefault(); area.classList.add("over"); });
    area.addEventListener("dragleave", () => area.classList.remove("over"));
    area.addEventListener("drop", (e) => {
      e.preventDefault();
      area.classList.remove("over");
      if (e.dataTransfer.files.length) handler(e.dataTransfer.files[0]);
    });
    $(inputId).addEventListener("change", (e) => { if (e.target.files.length) handler(e.target.files[0]); });
  }

  // Open: the header first; the password only when the file needs one; the
  // plain file offered only once the tag is checked.
  let opened = null;

  // Where a section stands, for the eye of a test: "reading", then
  // "asked" or "refused"; "offered" once a result is offered.
  function state(section, value) {
    $(section).dataset.state = value;
  }

  async function chooseProtected(file) {
    opened = null;
    state("open", "reading");
    withdraw("open-save");
    show("open-error", "");
    $("open-info").hidden = true;
    $("open-form").hidden = true;
    const data = await readFile(file, "open-error");
    if (!data) return state("open", "refused");
    const at = put(data);
    const result = module._qnw_inspect(at, data.length);
    release(at, data.length);
    if (result !== RESULT_OK) {
      show("open-error", text(module._qnw_error_text(result)));
      return state("open", "refused");
    }
    opened = { name: file.name, data: data };
    $("open-name").textContent = file.name;
    $("open-version").textContent = text(module._qnw_info_version());
    $("open-cipher").textContent = module._qnw_info_cipher() === 1 ? "AES-256" : "AES-128";
    $("open-info").hidden = false;
    const needs = module._qnw_info_needs_password() === 1;
    $("open-password-row").hidden = !needs;
    $("open-password").value = "";
    $("open-form").hidden = false;
    (needs ? $("open-password") : $("open-go")).focus();
    state("open", "asked");
  }

  $("open-form").addEventListener("submit", (e) => {
    e.preventDefault();
    if (!opened) return;
    withdraw("open-save");
    show("open-error", "");
    const needs = module._qnw_info_needs_password() === 1;
    const at = put(opened.data);
    const result = needs
      ? withText($("open-password").value, (p, n) => module._qnw_open(at, opened.data.length, p, n))
      : module._qnw_open(at, opened.data.length, 0, 0);
    release(at, opened.data.length);
    if (result !== RESULT_OK) {
      show("open-error", text(module._qnw_error_text(result)));
      return state("open", "refused");
    }
    $("open-password").value = "";
    const extension = text(module._qnw_info_extension());
    const name = baseName(opened.name) + (extension ? "." + extension : "");
    offer("open-save", takeResult(), name);
    state("open", "offered");
  });

  dropArea("open-drop", "open-file", chooseProtected);

  // Protect.
  let plain = null;

  async function choosePlain(file) {
    plain = null;
    state("protect", "reading");
    withdraw("protect-save");
    show("protect-error", "");
    const data = await readFile(file, "protect-error");
    if (data) plain = { name: file.name, data: data };
    state("protect", data ? "asked" : "refused");
  }

  function drawProtectOptions() {
    const use = $("protect-use-password").checked;
    $("protect-passwords").hidden = !use;
    $("protect-no-password").hidden = use;
    $("protect-strong-note").hidden = !$("protect-strong").checked;
  }
  $("protect-use-password").addEventListener("change", drawProtectOptions);
  $("protect-strong").addEventListener("change", drawProtectOptions);
  drawProtectOptions();

  $("protect-form").addEventListener("submit", (e) => {
    e.preventDefault();
    withdraw("protect-save");
    show("protect-error", "");
    if (!plain) return;
    const use = $("protect-use-password").checked;
    const cipher = Number($("protect-cipher").value);
    const strong = $("protect-strong").checked ? 1 : 0;
    const at = put(plain.data);
    const extension = new TextEncoder().encode(extensionOf(plain.name) + "\0");
    const ext = put(extension);
    let result;
    try {
      result = !use
        ? module._qnw_protect(at, plain.data.length, 0, 0, cipher, 0, ext)
        : withText($("protect-password").value, (p, n) => withText($("protect-again").value, (q, m) => {
          const refusal = module._qnw_password_refusal(p, n, q, m);
          return refusal ? text(refusal) : module._qnw_protect(at, plain.data.length, p, n, cipher, strong, ext);
        }));
    } finally {
      release(ext, extension.length);
    }
    release(at, plain.data.length);
    if (typeof result === "string") {
      show("protect-error", result);
      return state("protect", "refused");
    }
    if (result !== RESULT_OK) {
      show("protect-error", text(module._qnw_error_text(result)));
      return state("protect", "refused");
    }
    $("protect-password").value = "";
    $("protect-again").value = "";
    offer("protect-save", takeResult(), baseName(plain.name) + ".qndl");
    state("protect", "offered");
  });

  dropArea("protect-drop", "protect-file", choosePlain);
})();
