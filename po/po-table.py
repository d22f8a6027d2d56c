#!/usr/bin/env python3
"""Reads a translation catalog (a GNU gettext PO file) and writes its
translations as a C++ table for the Windows build, which carries its
catalog inside the program:

    po-table.py ja.po table.inc

Every message must be translated and none may be fuzzy: the build stops on
either, naming the message. The table is sorted by source text (byte order)
for a binary search, and holds only ASCII (other bytes as octal escapes), so
the same catalog always gives the same bytes."""
import sys


def unquote(s):
    s = s.strip()
    if not (s.startswith('"') and s.endswith('"')):
        raise ValueError("not a quoted string: " + s)
    out, i, body = bytearray(), 0, s[1:-1]
    escapes = {'n': b'\n', 't': b'\t', 'r': b'\r', '"': b'"', '\\': b'\\'}
    while i < len(body):
        c = body[i]
        if c == '\\':
            out += escapes[body[i + 1]]
            i += 2
        else:
            out += c.encode('utf-8')
            i += 1
    return bytes(out)


def read_po(path):
    """(msgid, msgstr, fuzzy) for every message but the header."""
    entries, current, field, fuzzy = [], None, None, False

    def finish():
        if current is not None and current['msgid'] != b'':
            entries.append((current['msgid'], current.get('msgstr', b''), current['fuzzy']))

    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            try:
                if line.startswith('#,'):
                    fuzzy = fuzzy or 'fuzzy' in line
                elif line.startswith('#') or not line.strip():
                    continue
                elif line.startswith('msgctxt'):
                    raise ValueError('message contexts are not used here')
                elif line.startswith('msgid_plural'):
                    raise ValueError('plural forms are not used here')
                elif line.startswith('msgid '):
                    finish()
                    current, field = {'msgid': unquote(line[6:]), 'fuzzy': fuzzy}, 'msgid'
                    fuzzy = False
                elif line.startswith('msgstr '):
                    current['msgstr'], field = unquote(line[7:]), 'msgstr'
                elif line.startswith('"'):
                    current[field] += unquote(line)
                else:
                    raise ValueError('unexpected line')
            except (ValueError, KeyError, TypeError) as e:
                sys.exit('%s:%d: %s' % (path, number, e))
    finish()
    return entries


def c_string(b):
    out = []
    for byte in b:
        ch = chr(byte)
        if ch == '\\' or ch == '"':
            out.append('\\' + ch)
        elif ch == '\n':
            out.append('\\n')
        elif ch == '\r':
            out.append('\\r')
        elif ch == '\t':
            out.append('\\t')
        elif 0x20 <= byte < 0x7f:
            out.append(ch)
        else:
            out.append('\\%03o' % byte)
    return '"' + ''.join(out) + '"'


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    entries = read_po(source)
    problems = []
    for msgid, msgstr, fuzzy in entries:
        name = msgid.decode('utf-8')
        if fuzzy:
            problems.append('fuzzy: ' + name)
        elif not msgstr:
            problems.append('not translated: ' + name)
    if problems:
        sys.exit('%s: every message needs its translation\n  %s' % (source, '\n  '.join(problems)))
    lines = ['// Generated from %s by po/po-table.py: do not edit.' % source.split('/')[-1]]
    for msgid, msgstr, _ in sorted(entries):
        lines.append('{%s,\n %s},' % (c_string(msgid), c_string(msgstr)))
    text = '\n'.join(lines) + '\n'
    try:
        with open(target, encoding='ascii') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(target, 'w', encoding='ascii', newline='\n') as f:
        f.write(text)


if __name__ == '__main__':
    main()
