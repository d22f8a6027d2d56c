#!/usr/bin/env python3
"""Writes the browser page quindel.html: the HTML of page.html with its CSS,
its script, the module's script (without its WebAssembly, which the page
hands to the module itself as bytes) and the module's bytes inline, the
catalog's Japanese texts for the page, and a Content-Security-Policy that
allows exactly these scripts and styles by their hashes and no connection.
   make-page.py WEB_SOURCE_DIR MODULE.js JA.po VERSION OUT.html
The same inputs give the same bytes."""
import base64
import hashlib
import json
import os
import re
import sys

src, module_js, ja_po, version, out = sys.argv[1:6]

# The texts the page shows: its own (web/), the engine's error texts, the
# password rule's, and the window's that it repeats.
SOURCES = ("web/", "engine/ErrorText.cpp", "settings/Password.cpp", "res/Quindel.rc")


def po_entries(path):
    """(msgid, msgstr, locations, fuzzy) of each entry of a PO file."""
    entries, cur = [], None
    field = None

    def flush():
        if cur and cur["msgid"]:
            entries.append(cur)

    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line.strip():
            flush()
            cur, field = None, None
            continue
        if cur is None:
            cur = {"msgid": "", "msgstr": "", "loc": [], "fuzzy": False}
        if line.startswith("#:"):
            cur["loc"] += line[2:].split()
        elif line.startswith("#,"):
            cur["fuzzy"] = "fuzzy" in line
        elif line.startswith("#"):
            continue
        elif line.startswith("msgid "):
            field = "msgid"
            cur[field] = json.loads(line[6:])
        elif line.startswith("msgstr "):
            field = "msgstr"
            cur[field] = json.loads(line[7:])
        elif line.startswith('"') and field:
            cur[field] += json.loads(line)
    flush()
    return entries


japanese = {}
for e in po_entries(ja_po):
    if any(loc.startswith(SOURCES) for loc in e["loc"]):
        if e["fuzzy"] or not e["msgstr"]:
            sys.exit("make-page.py: no Japanese for %r" % e["msgid"])
        japanese[e["msgid"]] = e["msgstr"]

module = open(module_js, encoding="utf-8").read()
found = re.search(r'wasmBinaryFile="data:application/octet-stream;base64,([A-Za-z0-9+/=]+)"', module)
if not found:
    sys.exit("make-page.py: the module's script holds no WebAssembly")
wasm = found.group(1)
base64.b64decode(wasm, validate=True)
module = module[:found.start(1)] + module[found.end(1):]


def read(name):
    return open(os.path.join(src, name), encoding="utf-8").read()


def embed(value):
    # JSON as script text: nothing in it may close the script element.
    return json.dumps(value, ensure_ascii=False, sort_keys=True).replace("</", "<\\/")


script = ("const QN_VERSION = %s;\nconst QN_JAPANESE = %s;\nconst QN_WASM = %s;\n%s\n%s"
          % (embed(version), embed(japanese), embed(wasm), module, read("page.js")))
style = read("page.css")


def digest(text):
    return "'sha256-%s'" % base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode("ascii")


# No source of anything but these two inline blocks; WebAssembly may be
# compiled from the page's own bytes; no connection, no form, no base.
csp = ("default-src 'none'; script-src %s 'wasm-unsafe-eval'; style-src %s; img-src data:; "
       "connect-src 'none'; form-action 'none'; base-uri 'none'" % (digest(script), digest(style)))
page = read("page.html")
for key, value in (("@CSP@", csp), ("@VERSION@", version), ("@STYLE@", style), ("@SCRIPT@", script)):
    if key not in page:
        sys.exit("make-page.py: page.html has no " + key)
    before, _, after = page.partition(key)
    page = before + value + after
with open(out, "w", encoding="utf-8", newline="\n") as f:
    f.write(page)
