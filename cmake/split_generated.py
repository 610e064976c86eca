#!/usr/bin/env python3
"""Splits two generated sources of the App library into parts that compile side by side.

  split_generated.py mocs <mocs_compilation.cpp> <metatypes.json;...> <headers.txt> <parts> <out_dir>
      The automoc file includes every moc output of the library; each part includes the moc
      outputs of a run of neighbouring folders (folders whose headers share most includes).
  split_generated.py qmlreg <app_qmltyperegistrations.cpp> <metatypes.json;...> <headers.txt> <parts> <out_dir>
      The registration function calls qmlRegisterTypesAndRevisions once per type; each part
      registers a run of those types and includes only their headers. The module's own file
      keeps the entry point and calls the parts in the original order.

A part is written only when its text changes, so an unchanged part is not compiled again.
"""
import json
import os
import re
import sys


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def slices(weights, parts):
    """Cuts a list of group weights into `parts` runs of about equal weight (some may be empty)."""
    total = sum(weights)
    runs = [[] for _ in range(parts)]
    done = 0
    for i, w in enumerate(weights):
        # Where the middle of this group falls decides its run.
        k = min(parts - 1, int((done + w / 2) * parts / total)) if total else 0
        runs[k].append(i)
        done += w
    return runs


TYPE_NAME = re.compile(r"[A-Za-z_][\w:]*")


def load_metatypes(paths):
    entries = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            entries += json.load(f)
    header_of = {}
    for entry in entries:
        for c in entry.get("classes", []):
            header_of[c["qualifiedClassName"]] = entry["inputFile"]
    return entries, header_of


def used_headers(entry, header_of):
    """Headers of the project's classes that a header's moc output needs complete: in one file
    with every other moc output they came in by chance, in a part they must be named."""
    names = set()
    for c in entry.get("classes", []):
        for p in c.get("properties", []):
            names.update(TYPE_NAME.findall(p.get("type", "")))
        for kind in ("methods", "signals", "slots", "constructors"):
            for m in c.get(kind, []):
                names.update(TYPE_NAME.findall(m.get("returnType", "")))
                for a in m.get("arguments", []):
                    names.update(TYPE_NAME.findall(a.get("type", "")))
    out = []
    for n in sorted(names):
        h = header_of.get(n) or header_of.get("qh::" + n)
        if h and h != entry["inputFile"]:
            out.append(h)
    return out


FORWARD = re.compile(r"^\s*(?:class|struct)\s+(\w+)\s*;", re.M)
DEFINED = re.compile(r"^\s*(?:class|struct)\s+(?:Q_DECL_EXPORT\s+)?(\w+)(?:\s+final)?\s*[:{]", re.M)


def needed_headers(metatypes, header_list):
    """Per header, the headers its moc output and inline code need beyond itself: the types of
    its properties and methods, and the classes it declares ahead (an inline accessor through
    a QPointer needs them complete), transitively."""
    # Only the library's own headers: their folders are on the parts' include path.
    entries, header_of = load_metatypes(metatypes[:1])
    with open(header_list, encoding="utf-8") as f:
        paths = {os.path.basename(l.strip()): l.strip() for l in f if l.strip()}
    by_name = {n.split("::")[-1]: h for n, h in header_of.items()}
    texts = {}
    for name, path in paths.items():
        try:
            with open(path, encoding="utf-8") as f:
                texts[name] = f.read()
        except OSError:
            continue
        for defined in DEFINED.findall(texts[name]):
            by_name.setdefault(defined, name)
    direct = {}
    for e in entries:
        direct.setdefault(e["inputFile"], []).extend(used_headers(e, header_of))

    def ahead(header):
        text = texts.get(header, "")
        return [by_name[n] for n in FORWARD.findall(text) if n in by_name and by_name[n] != header]

    needs = {}
    for header in direct:
        seen, todo = [], list(direct[header]) + ahead(header)
        while todo:
            h = todo.pop(0)
            if h == header or h in seen:
                continue
            seen.append(h)
            todo += ahead(h)
        needs[header] = seen
    return needs


def emit(header, needs, out, visiting=None):
    """Adds `header` to the include lines, after the headers it needs (each after its own)."""
    line = "#include <%s>" % header
    visiting = visiting or set()
    if line in out or header in visiting:
        return
    visiting.add(header)
    for h in needs.get(header, []):
        emit(h, needs, out, visiting)
    if line not in out:
        out.append(line)


def split_mocs(src, metatypes, header_list, parts, out_dir):
    needs = needed_headers(metatypes, header_list)
    with open(src, encoding="utf-8") as f:
        includes = [l.strip() for l in f if l.startswith("#include")]
    groups = {}
    order = []
    for inc in includes:
        folder = inc.split('"')[1].split("/")[0]
        if folder not in groups:
            groups[folder] = []
            order.append(folder)
        groups[folder].append(inc)
    rel = os.path.relpath(os.path.dirname(os.path.abspath(src)), out_dir)
    runs = slices([len(groups[g]) for g in order], parts)
    for k, run in enumerate(runs):
        lines = ["// Generated from the library's automoc file; part %d of %d." % (k + 1, parts)]
        mocs, headers = [], []
        for i in run:
            for inc in groups[order[i]]:
                name = inc.split('"')[1]
                mocs.append('#include "%s/%s"' % (rel, name))
                header = re.sub(r"^moc_", "", os.path.basename(name))[:-len(".cpp")] + ".h"
                emit(header, needs, headers)
        lines += headers + mocs
        write_if_changed(os.path.join(out_dir, "app_mocs_%d.cpp" % k), "\n".join(lines) + "\n")


QT_CLASS = re.compile(r"^Q[A-Z]\w*$")


def split_qmlreg(src, metatypes, header_list, parts, out_dir):
    with open(src, encoding="utf-8") as f:
        text = f.read()
    _, header_of = load_metatypes(metatypes)
    needs = needed_headers(metatypes, header_list)
    start = text.index("Q_QMLTYPE_EXPORT void qml_register_types_")
    prelude = text[:start]
    body_open = text.index("{", start)
    body_close = text.index("\n}", body_open)
    signature = text[start:body_open].strip()
    body = [l for l in text[body_open + 1:body_close].split("\n") if l.strip()]
    # The registration of the module itself ends the entry point, as in the original.
    module_lines = [l for l in body if "qmlRegisterModule(" in l]
    body = [l for l in body if l not in module_lines]
    rest = text[body_close + 2:]
    prelude_lines = prelude.split("\n")
    all_includes = [l for l in prelude_lines if l.startswith("#include <") and not l.startswith("#include <QtQml/")]
    qt_includes = [l for l in prelude_lines if l.startswith("#include <QtQml/")]
    macro_block = "\n".join(l for l in prelude_lines if not l.startswith("#include"))

    # The lines before the first type stay in the module's file; each type's line leads a group
    # with the lines after it (an anonymous base it needs is registered right after it).
    head, groups = [], []
    for line in body:
        if "qmlRegisterTypesAndRevisions<" in line:
            groups.append([line])
        elif groups:
            groups[-1].append(line)
        else:
            head.append(line)
    runs = slices([1] * len(groups), parts)
    calls = []
    for k, run in enumerate(runs):
        lines = [l for i in run for l in groups[i]]
        headers, whole = [], False
        for line in lines:
            m = re.search(r"<([\w:]+)", line)
            name = m.group(1) if m else ""
            if name in header_of:
                emit(header_of[name], needs, headers)
                continue
            elif QT_CLASS.match(name):
                inc = "#include <%s>" % name
            else:
                whole = True
                continue
            if inc not in headers:
                headers.append(inc)
        if whole:
            headers = all_includes
        fn = "qh_qml_register_types_part_%d" % k
        out = ["// Generated from the module's type registration; part %d of %d." % (k + 1, parts)]
        out += qt_includes + [""] + headers + ["", "void %s()" % fn, "{"] + lines + ["}", ""]
        write_if_changed(os.path.join(out_dir, "app_qmlregistrations_%d.cpp" % k), "\n".join(out))
        calls.append(fn)
    out = ["// Generated from the module's type registration: the entry point and the parts."]
    out += qt_includes + [""]
    # Heads such as QMetaType::fromType<QAbstractListModel *>() name Qt classes only.
    for line in head:
        for name in re.findall(r"<\s*(Q[A-Z]\w*)", line):
            out.append("#include <%s>" % name)
    out += [macro_block.strip(), ""]
    out += ["void %s();" % fn for fn in calls]
    out += ["", signature, "{"] + head + ["    %s();" % fn for fn in calls]
    out += module_lines + ["}"]
    write_if_changed(os.path.join(out_dir, "app_qmlregistrations.cpp"), "\n".join(out) + rest)


def main(argv):
    mode = argv[1]
    if mode == "mocs":
        split_mocs(argv[2], argv[3].split(";"), argv[4], int(argv[5]), argv[6])
    elif mode == "qmlreg":
        split_qmlreg(argv[2], argv[3].split(";"), argv[4], int(argv[5]), argv[6])
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv)
