#!/usr/bin/env python3
"""Link launcher for clang builds: hides from the output's symbol table the function-local
statics of other libraries' inline code that its objects carry (see LOCAL_STATIC in
app_exports.py, which does the same for the App library within its own version script).

Usage: hide_foreign_statics.py LINK_COMMAND...

A program or module exports its copy as soon as a library it links defines the same name, and
the g++-built library then binds to it. The list is made from exactly the objects and archives
on the command line; an output that already has a version script is left to it.
"""
import os
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_exports import foreign_local_static  # noqa: E402


def arguments(argv):
    for a in argv:
        if a.startswith('@') and os.path.isfile(a[1:]):
            with open(a[1:]) as f:
                yield from shlex.split(f.read())
        else:
            yield a


def main():
    command = sys.argv[1:]
    args = list(arguments(command))
    if any('--version-script' in a for a in args) or '-o' not in args:
        os.execvp(command[0], command)
    output = args[args.index('-o') + 1]
    inputs = [a for a in args if a.endswith(('.o', '.a')) and os.path.isfile(a)]
    names = set()
    if inputs:
        listing = subprocess.run(['nm', '-P', '--defined-only'] + inputs, capture_output=True,
                                 text=True, check=True).stdout
        for line in listing.splitlines():
            fields = line.split()
            if len(fields) >= 2 and fields[1] == 'V' and foreign_local_static(fields[0]):
                names.add(fields[0])
    if names:
        script = output + '.statics.map'
        text = '{\n  local:\n' + ''.join('  %s;\n' % n for n in sorted(names)) + '};\n'
        try:
            same = open(script).read() == text
        except OSError:
            same = False
        if not same:
            with open(script, 'w') as f:
                f.write(text)
        command = command + ['-Wl,--version-script=' + script]
    os.execvp(command[0], command)


if __name__ == '__main__':
    main()
