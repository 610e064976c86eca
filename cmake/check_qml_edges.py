#!/usr/bin/env python3
"""Checks every QML type use between the product's areas against the edges the areas declare.

Usage: check_qml_edges.py --src <src folder> --areas <areas file>

All QML files form one module, so QML itself never stops a view from naming a type of any
area; this check holds QML to the same edges as the includes (cmake/check_includes.cmake).
"""
import argparse
import os
import re
import sys
from collections import defaultdict

from qml_scan import INLINE_COMPONENT, strip_code


def read_areas(path):
    """The rules (kind, folder, area) and each area's uses, from name|tree|own|uses lines."""
    rules, uses = [], {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            fields = (line.split("|") + ["", "", ""])[:4]
            name, trees, own, used = (x.strip() for x in fields)
            uses[name] = {u for u in used.split(",") if u}
            rules += [("tree", d, name) for d in trees.split(",") if d]
            if own:
                rules.append(("own", own, name))
    return rules, uses


def area_of(rel, rules):
    """The area of a path relative to src: the rule with the longest folder wins."""
    folder = os.path.dirname(rel)
    best, best_len = None, -1
    for kind, d, name in rules:
        hit = folder == d or (kind == "tree" and folder.startswith(d + "/"))
        if hit and len(d) > best_len:
            best, best_len = name, len(d)
    return best


CLASS_HEAD = re.compile(r"\b(enum\s+)?(?:class|struct)\s+(?:[A-Za-z_]\w*\s+)*?([A-Za-z_]\w*)\s*(?:final\s*)?(?=[:{])")
QML_MACRO = re.compile(r"\bQML_(ELEMENT|NAMED_ELEMENT|ANONYMOUS|FOREIGN)\b\s*(?:\(\s*([\w:]+)\s*\))?")


def cpp_types(text):
    """The QML names a header registers: [(name, line)]."""
    code = strip_code(text, regex_literals=False)
    heads = [(m.start(), m.group(2)) for m in CLASS_HEAD.finditer(code) if not m.group(1)]
    # Macros grouped by the class they sit in (the nearest class head before them).
    by_class = defaultdict(dict)
    for m in QML_MACRO.finditer(code):
        owner = None
        for pos, name in heads:
            if pos > m.start():
                break
            owner = (pos, name)
        if owner is not None:
            by_class[owner].setdefault(m.group(1), (m.group(2), code.count("\n", 0, m.start()) + 1))
    found = []
    for (_, cls), macros in by_class.items():
        if "ANONYMOUS" in macros:
            continue
        if "NAMED_ELEMENT" in macros:
            name, line = macros["NAMED_ELEMENT"]
        elif "ELEMENT" in macros:
            _, line = macros["ELEMENT"]
            foreign = macros.get("FOREIGN")
            name = foreign[0].split("::")[-1] if foreign else cls
        else:
            continue
        if name:
            found.append((name, line))
    return found


IDENT = re.compile(r"[A-Za-z_$][\w$]*")
ENUM_BODY = re.compile(r"\benum\s+[A-Z]\w*\s*\{[^}]*\}")


def qml_uses(text):
    """Upper-case names a QML file names as types, with their lines: [(name, line)].

    A name right after a dot is a member (enum value, attached property, qualified type of
    another module) and not a type of ours; names of the file's inline components shadow."""
    code = strip_code(text, regex_literals=True)
    code = ENUM_BODY.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), code)
    local = set(INLINE_COMPONENT.findall(code))
    uses, line_no = [], 0
    for line_no, line in enumerate(code.split("\n"), 1):
        head = line.lstrip()
        if head.startswith("import ") or head.startswith("pragma "):
            continue
        for m in IDENT.finditer(line):
            name = m.group(0)
            if not name[0].isupper() or name in local:
                continue
            before = line[:m.start()].rstrip()
            if before.endswith(".") and not before.endswith(".."):
                continue
            uses.append((name, line_no))
    return uses


def find_cycles(edges, cross):
    """For each undeclared edge, the way back from its end to its start, if any."""
    def path(start, goal):
        seen, stack = {start}, [(start, [start])]
        while stack:
            node, trail = stack.pop()
            if node == goal:
                return trail
            for nxt in sorted(edges.get(node, ())):
                if nxt not in seen:
                    seen.add(nxt)
                    stack.append((nxt, trail + [nxt]))
        return None

    found = []
    for a, b in sorted(cross):
        back = path(b, a)
        if back:
            found.append([a] + back)
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--src", required=True)
    ap.add_argument("--areas", required=True)
    args = ap.parse_args()
    src = os.path.abspath(args.src)
    rules, uses = read_areas(args.areas)

    qml_files, headers = [], []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for f in sorted(files):
            rel = os.path.relpath(os.path.join(root, f), src).replace(os.sep, "/")
            if f.endswith(".qml"):
                qml_files.append(rel)
            elif f.endswith(".h"):
                headers.append(rel)

    def read(rel):
        with open(os.path.join(src, rel), encoding="utf-8", errors="replace") as fh:
            return fh.read()

    # Every name a QML file can use, with the areas that define it.
    defined = defaultdict(set)
    for rel in qml_files:
        area = area_of(rel, rules)
        if area:
            defined[os.path.basename(rel)[:-4]].add(area)
    for rel in headers:
        text = read(rel)
        if "QML_" not in text:
            continue
        area = area_of(rel, rules)
        if area:
            for name, _ in cpp_types(text):
                defined[name].add(area)

    faults, cross = [], defaultdict(set)
    for rel in qml_files:
        area = area_of(rel, rules)
        if area is None:
            faults.append(f"{rel}: in no area")
            continue
        allowed = uses.get(area, set()) | {area}
        reported = set()
        for name, line in qml_uses(read(rel)):
            owners = defined.get(name)
            if not owners or owners & allowed or (name, line) in reported:
                continue
            reported.add((name, line))
            owner = sorted(owners)[0]
            cross[(area, owner)].add(name)
            faults.append(f"{rel}:{line}: uses {name} of area {owner}, but area {area} does not use {owner}")

    if faults:
        print("\n".join(faults))
        # An edge that would close a cycle cannot just be declared: the lower area needs an
        # interface the higher one registers, or the shared piece moves down.
        graph = defaultdict(set)
        for a, used in uses.items():
            graph[a] |= used
        for a, b in cross:
            graph[a].add(b)
        for cycle in find_cycles(graph, cross):
            print("cycle: " + " -> ".join(cycle))
        print("Declare the edge in the area's CMakeLists.txt (qh_area ... USES), or move the shared piece down.")
        return 1
    print(f"QML edges: {len(qml_files)} files checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
