#!/usr/bin/env python3
"""Checks the object-file library's boundary: which of its headers the other folders include.

Usage: check-includes.py SOURCE_ROOT
Exits 1 and names every offending line when a folder includes an objfile header it may
not, or when a header open to a folder pulls in one that is not.
"""
import os
import re
import sys

PUBLIC = {'libmox.h', 'reloc-codes.h'}
# Headers each folder may include from objfile/; folders not listed get PUBLIC.
ALLOWED = {
    'assembler': PUBLIC | {'ecoff-api.h'},
    'linker': PUBLIC | {'libmox-link.h', 'ecoff-api.h'},
}
CHECKED = ['assembler', 'linker', 'driver', 'tools', 'debuginfo', 'opcodes', 'demangler',
           'utility']
INCLUDE = re.compile(r'^\s*#\s*include\s*"objfile/([^"]+)"')
SOURCES = ('.h', '.cpp', '.cc', '.inc')


def objfile_includes(path):
    found = []
    with open(path, encoding='utf-8', errors='replace') as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                found.append((number, m.group(1)))
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = sys.argv[1]
    errors = []
    # A header open to some folder may itself include only headers open to that folder.
    for folder in set(ALLOWED) | {'tools'}:
        allowed = ALLOWED.get(folder, PUBLIC)
        for header in sorted(allowed):
            path = os.path.join(root, 'objfile', header)
            if not os.path.exists(path):
                continue
            for number, name in objfile_includes(path):
                if name not in allowed:
                    errors.append(f'objfile/{header}:{number}: includes objfile/{name}, '
                                  f'which {folder}/ may not see')
    for folder in CHECKED:
        allowed = ALLOWED.get(folder, PUBLIC)
        top = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, name)
                for number, header in objfile_includes(path):
                    if header not in allowed:
                        rel = os.path.relpath(path, root)
                        errors.append(f'{rel}:{number}: includes objfile/{header}; '
                                      f'{folder}/ may include only '
                                      + ', '.join(sorted(allowed)))
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
