#!/usr/bin/env python3
"""The texts a user sees in a resource script (captions, the controls' and
the menus' texts, the string table), which xgettext cannot read:

    rc-texts.py Quindel.rc out.c         writes them as N_("...") lines of C,
                                         one per line of the script, for xgettext
    rc-texts.py Quindel.rc --check ja.po stops (naming them) when the catalog
                                         lacks a translation of one of them

Only a statement's first string counts (the class names, fonts and file
names that follow are not texts); empty texts are skipped."""
import re
import sys

STATEMENTS = ('CAPTION', 'LTEXT', 'RTEXT', 'CTEXT', 'PUSHBUTTON', 'DEFPUSHBUTTON', 'GROUPBOX', 'CHECKBOX',
              'AUTOCHECKBOX', 'RADIOBUTTON', 'AUTORADIOBUTTON', 'CONTROL', 'POPUP', 'MENUITEM')
# A string of the script, as C writes it ("" is a quote inside one).
STRING = re.compile(r'"((?:[^"\\]|\\.|"")*)"')


def texts(path):
    """(line number, text as a C string body) of every text, in order."""
    found, in_strings = [], False
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            words = line.split()
            if not words or words[0].startswith('//'):
                continue
            if words[0] == 'STRINGTABLE':
                in_strings = True
                continue
            if in_strings and words[0] == 'END':
                in_strings = False
                continue
            if words[0] in STATEMENTS or (in_strings and words[0] not in ('BEGIN',)):
                m = STRING.search(line)
                if m and m.group(1):
                    found.append((number, m.group(1).replace('""', '\\"')))
    return found


def c_unescape(body):
    return body.encode('utf-8').decode('unicode_escape').encode('latin-1').decode('utf-8')


def main():
    if len(sys.argv) == 3:
        rc, out = sys.argv[1], sys.argv[2]
        lines = ['/* Texts of %s, for xgettext (po/rc-texts.py). */' % rc]
        previous = 0
        for number, body in texts(rc):
            lines.extend([''] * (number - previous - 1))  # the script's line numbers
            lines.append('N_("%s");' % body)
            previous = number
        with open(out, 'w', encoding='utf-8', newline='\n') as f:
            f.write('\n'.join(lines) + '\n')
    elif len(sys.argv) == 4 and sys.argv[2] == '--check':
        rc, po = sys.argv[1], sys.argv[3]
        # The catalog is read as the table of the Windows build reads it.
        import importlib.util
        spec = importlib.util.spec_from_file_location('po_table', sys.path[0] + '/po-table.py')
        table = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(table)
        translated = {m for m, s, fuzzy in table.read_po(po) if s and not fuzzy}
        missing = [body for _, body in texts(rc) if c_unescape(body).encode('utf-8') not in translated]
        if missing:
            sys.exit('%s: texts of %s without a translation (run scripts/update-po.sh):\n  %s'
                     % (po, rc, '\n  '.join(missing)))
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
