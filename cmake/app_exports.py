#!/usr/bin/env python3
"""Writes the App library's version script: the hand-written base plus every name whose copy
any other program makes for itself.

Usage: app_exports.py BASE_MAP OUT_MAP OBJECT...

A weak function of another library's code (an inline function or a template's code), a type's
name string, and the vtable and type information of another library's templates are emitted by
every object that uses them. A program linking the library then holds its own copy, so the
library's needs no name in its symbol table; kept there, each was looked up by name at every
start. Type information still compares equal across the boundary, by name.

Kept: anything some object defines strongly or only refers to (its one definition is the
library's), the product's own weak functions (a template instantiated in one of its files),
the vtables and type information of its own classes (a class whose key function is in the
library is referenced, not copied, by whatever derives from it), and the other weak or unique
data (its own function-local statics, metatype objects), which must stay one per process.
Function-local statics of other libraries' inline code that clang made weak are hidden (see
LOCAL_STATIC). A name left out of the list only stays exported, so the list cannot go stale.
"""
import re
import subprocess
import sys

# The product's own names (and thunks into its classes): its templates may be instantiated once,
# in one object, and only declared to everyone else.
PRODUCT = re.compile(r'_Z(T[hvc][^N]*)?N[KVRO]*2qh')


# A function-local static (and its guard) of another library's inline function. g++ makes it a
# unique symbol ('u'), which the dynamic linker resolves to the first copy in the process; clang
# makes it weak data ('V'). Exported from here, a g++-built library that inlined the function
# binds to our copy, and the two compilers split the initialisation differently: g++ writes the
# constant elements into its own copy's data and only stores the rest at run time, clang's copy
# starts as zeros. So QCoro's queued slot for QProcess::finished read the argument types {0, id}
# instead of {int, id} and queued no copy of the arguments. Ours stay exported: a static in one
# of our inline functions is one per process.
LOCAL_STATIC = re.compile(r'_Z(GV)?Z+')


def foreign_local_static(name):
    m = LOCAL_STATIC.match(name)
    return bool(m) and not PRODUCT.match('_Z' + name[m.end():])


def copied_everywhere(name, kind):
    if kind == 'W':
        return not PRODUCT.match(name)
    if kind != 'V':
        return False
    if foreign_local_static(name):
        return True
    if name.startswith('_ZTS'):
        return True
    return name.startswith(('_ZTV', '_ZTI')) and not name.startswith(('_ZTVN2qh', '_ZTIN2qh'))


def main():
    base, out, objects = sys.argv[1], sys.argv[2], sys.argv[3:]
    listing = subprocess.run(['nm', '-P'] + objects, capture_output=True, text=True, check=True).stdout
    strong, referred, copied = set(), set(), set()
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) < 2 or fields[0].endswith(':'):
            continue
        name, kind = fields[0], fields[1]
        if kind == 'U':
            referred.add(name)
        elif kind in 'TDRB':
            strong.add(name)
        elif copied_everywhere(name, kind):
            copied.add(name)
    hidden = sorted(copied - strong - referred)
    text = open(base).read()
    end = text.rindex('};')
    script = text[:end] + ''.join('  %s;\n' % n for n in hidden) + text[end:]
    try:
        if open(out).read() == script:
            return
    except OSError:
        pass
    with open(out, 'w') as f:
        f.write(script)


if __name__ == '__main__':
    main()
