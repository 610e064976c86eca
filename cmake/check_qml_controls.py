#!/usr/bin/env python3
"""Fails on a control drawn in the platform's default look in product QML, on a popup that
closes on Escape but never takes the keyboard (Escape reaches a popup only while it has focus),
and on a new click area that is not a control (a MouseArea or TapHandler that handles a click,
with no accessible role or name on it or on the item it sits in: the keyboard and a screen
reader never reach it), and on a control in a delegate named by a bare action word alone
("More", "Delete": every row repeats it, so a screen reader's list cannot tell the rows apart),
and on a clickable surface of the kit (ZqHoverable, ZqPressArea, or a type built on one)
made without a name: a screen reader would read it as a bare button.
The click areas still to mend are allowed per file by --bare-allow, a
list that may only shrink: a file under its allowance fails too, until the list says so.

Usage: check_qml_controls.py --src <src folder> --shared <folder>[,<folder>...]

Screens use the app's own components, which read the theme tokens in light and dark. Only the
shared component folders (given relative to src, each with its subfolders) may build on the
Quick Controls directly.
"""
import argparse
import os
import re
import sys

from qml_scan import INLINE_COMPONENT, strip_code

CONTROLS = ("ComboBox", "TextField", "TextArea", "Button", "SpinBox")
POPUPS = ("Popup", "Dialog", "Drawer")
PRODUCT_MODULE = "Quarnhold"

IMPORT = re.compile(r"^\s*import\s+([\w.]+)(?:\s+\d+(?:\.\d+)?)?(?:\s+as\s+([A-Za-z_]\w*))?", re.M)
# A control created as an object: its name, maybe behind a qualifier, then the opening brace
# (on the same line or the next one, after a property name such as `delegate:`).
CREATION = re.compile(r"(?<![\w$.])(?:([A-Za-z_]\w*)\s*\.\s*)?(" + "|".join(CONTROLS) + r")\s*\{")


def is_controls(module):
    """QtQuick.Controls and its styles (QtQuick.Controls.Basic, .Fusion, ...); never the templates."""
    return module == "QtQuick.Controls" or module.startswith("QtQuick.Controls.")


def bare_controls(text, product_types):
    """The bare controls a QML file creates: [(name, line)].

    Unqualified names count when the file imports the controls unqualified and no later import
    of the product module brings a product type of that name (later imports shadow earlier
    ones); inline components shadow too. Qualified names count when the qualifier is one the
    controls were imported under."""
    code = strip_code(text, regex_literals=True)
    unqualified, qualifiers, shadowed = False, set(), set()
    for m in IMPORT.finditer(code):
        module, qualifier = m.group(1), m.group(2)
        if is_controls(module):
            if qualifier:
                qualifiers.add(qualifier)
            else:
                unqualified = True
                shadowed.clear()
        elif module == PRODUCT_MODULE and not qualifier:
            shadowed |= product_types
    shadowed |= set(INLINE_COMPONENT.findall(code))
    found = []
    for m in CREATION.finditer(code):
        qualifier, name = m.group(1), m.group(2)
        line = code.count("\n", 0, m.start(2)) + 1
        if qualifier is None and unqualified and name not in shadowed:
            found.append((name, line))
        elif qualifier is not None and qualifier in qualifiers:
            found.append((f"{qualifier}.{name}", line))
    return found


POPUP = re.compile(r"(?<![\w$.])(?:[A-Za-z_]\w*\s*\.\s*)?(" + "|".join(POPUPS) + r")\s*\{")


def own_properties(code, brace):
    """The text of the object opened at `brace` outside its child objects: its own bindings."""
    depth, out, i = 0, [], brace
    while i < len(code):
        c = code[i]
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0:
                break
        elif depth == 1:
            out.append(c)
        i += 1
    return "".join(out)


def deaf_popups(text):
    """Popups that Escape would close but that never hold the keyboard: [(name, line)]."""
    code = strip_code(text, regex_literals=True)
    if not any(is_controls(m.group(1)) for m in IMPORT.finditer(code)):
        return []
    found = []
    for m in POPUP.finditer(code):
        # A combo box's own list: the box keeps the keyboard and closes it on Escape itself.
        if re.search(r"\bpopup\s*:\s*$", code[:m.start()]):
            continue
        props = own_properties(code, code.index("{", m.end(1)))
        if re.search(r"(?:^|;)\s*focus\s*:\s*true\b", props, re.M):
            continue
        policy = re.search(r"(?:^|;)\s*closePolicy\s*:([^\n;]*)", props, re.M)
        if policy and "Escape" not in policy.group(1):
            continue
        found.append((m.group(1), code.count("\n", 0, m.start(1)) + 1))
    return found


AREA = re.compile(r"(?<![\w$.])(MouseArea|TapHandler)\s*\{")
CLICK = re.compile(r"(?:^|;)\s*on(?:Clicked|Tapped|DoubleClicked|Pressed|Released)\s*:", re.M)
NAMED = re.compile(r"(?:^|;)\s*(?:Accessible\.(?:name|role|ignored)|activeFocusOnTab)\s*:", re.M)


def enclosing_brace(code, pos):
    """Where the object that holds the text at `pos` opens, or -1 at the top."""
    depth = 0
    for i in range(pos - 1, -1, -1):
        c = code[i]
        if c == "}":
            depth += 1
        elif c == "{":
            if depth == 0:
                return i
            depth -= 1
    return -1


def bare_areas(text):
    """Lines of the click areas that no keyboard or screen reader reaches."""
    code = strip_code(text, regex_literals=True)
    lines = []
    for m in AREA.finditer(code):
        brace = code.index("{", m.end(1))
        own = own_properties(code, brace)
        if not CLICK.search(own) or NAMED.search(own) or re.search(r"(?:^|;)\s*Accessible\.", own, re.M):
            continue
        # The mouse's other buttons only (back, forward, the wheel's): not a click.
        buttons = re.search(r"(?:^|;)\s*acceptedButtons\s*:([^\n;]*)", own, re.M)
        if buttons and "LeftButton" not in buttons.group(1) and "AllButtons" not in buttons.group(1):
            continue
        holder = enclosing_brace(code, m.start(1))
        if holder >= 0 and NAMED.search(own_properties(code, holder)):
            continue
        lines.append(code.count("\n", 0, m.start(1)) + 1)
    return lines


# Words that name an action and not what it acts on: inside a delegate every row repeats
# them, and a screen reader's list of controls cannot tell the rows apart.
BARE_WORDS = ("More", "More options", "Options", "Menu", "Open", "Edit", "Delete", "Remove", "Copy",
              "Share", "Download", "Play", "Pause", "View", "Details", "Info", "Close", "Retry", "Add",
              "Select")
NAME_BINDING = re.compile(r"(?:^|;|\{)\s*(name|tooltip|label|Accessible\.name)\s*:\s*\"(" + "|".join(BARE_WORDS)
                          + r")\"\s*(?=$|;|\})", re.M)
OWN_NAME = re.compile(r"(?:^|;)\s*(?:accessibleName|Accessible\.name)\s*:", re.M)
TYPE_BEFORE = re.compile(r"([A-Z][\w.]*)\s*$")
DELEGATE_HOLDERS = ("Repeater", "ListView", "GridView", "PathView", "TableView", "Instantiator")


def repeated_bare_names(text):
    """Controls in a delegate named by a bare action word alone: [(word, line)]."""
    # The structure from the code with strings and comments blanked (same length), the word
    # from the text.
    code = strip_code(text, regex_literals=True)
    found = []
    for m in NAME_BINDING.finditer(text):
        key, word = m.group(1), m.group(2)
        if code[m.start(1):m.end(1)] != key:
            continue  # inside a comment or a string
        brace = enclosing_brace(code, m.start(1))
        if brace < 0:
            continue
        kind = TYPE_BEFORE.search(code[:brace])
        if not kind:
            continue  # a JavaScript object, such as a menu's model row
        if key != "Accessible.name" and OWN_NAME.search(own_properties(code, brace)):
            continue
        inside, at = False, brace
        while at >= 0 and not inside:
            before = code[:at]
            if re.search(r"\bdelegate\s*:\s*(?:[A-Z][\w.]*)\s*$", before):
                inside = True
            holder = enclosing_brace(code, at)
            if holder >= 0:
                outer = TYPE_BEFORE.search(code[:holder])
                if outer and outer.group(1).split(".")[-1] in DELEGATE_HOLDERS:
                    inside = True
            at = holder
        if inside:
            found.append((word, code.count("\n", 0, m.start(2)) + 1))
    return found


# The kit's clickable surfaces and how each is named. A surface type is ZqHoverable or
# ZqPressArea, or a file whose root is one; a file's root that binds its name to its own
# properties (`accessibleName: label !== "" ? label : tooltip`) is named through those.
SURFACE_BASES = {"ZqHoverable": ({"accessibleName", "tooltip"}, "action"),
                 "ZqPressArea": ({"name"}, "onClicked"),
                 "ZqSwitch": ({"accessibleName"}, "onToggled")}
INLINE_BASE = re.compile(r"\bcomponent\s+([A-Z]\w*)\s*:\s*([A-Z]\w*)\s*\{")
ROOT_TYPE = re.compile(r"^\s*([A-Z][\w]*)\s*\{", re.M)
REQUIRED_PROPERTY = re.compile(r"(?:^|;)\s*(?:readonly\s+|default\s+)*required\s+property\s+[\w<>.]+\s+(\w+)", re.M)
OWN_PROPERTY = re.compile(r"(?:^|;)\s*(?:readonly\s+|required\s+|default\s+)*property\s+[\w<>.]+\s+(\w+)", re.M)


def binding(props, key):
    """The value text bound to `key` among an object's own bindings, or None."""
    m = re.search(r"(?:^|;)\s*(?:(?:readonly\s+|required\s+)*property\s+[\w<>.]+\s+)?" + re.escape(key)
                  + r"\s*:\s*([^\n;]*)", props, re.M)
    return m.group(1).strip() if m else None


def derive(base_entry, props):
    """What a type built on a surface type with these own bindings needs to be named."""
    keys, click, acts = base_entry
    acts = acts or binding(props, click) is not None or bool(re.search(r"(?:^|;)\s*" + click + r"\s*:", props, re.M))
    if keys is not None:
        own = set(OWN_PROPERTY.findall(props))
        required = set(REQUIRED_PROPERTY.findall(props))
        ident = binding(props, "id")
        bound = [k for k in keys if binding(props, k) is not None]
        if bound:
            refs, fixed = set(), False
            for k in bound:
                value = binding(props, k)
                # The type's own properties, bare or through its id; another object's
                # members (`NowPlayingDisplay.playing`) are not.
                used = set(re.findall(r"(?<![\w$.])([A-Za-z_]\w*)", value))
                if ident:
                    used |= set(re.findall(r"(?<![\w$.])" + re.escape(ident) + r"\s*\.\s*(\w+)", value))
                used &= own | keys
                # Named by what the type knows itself, or by a property every maker fills.
                fixed = fixed or not used or bool(used & required)
                refs |= used
            # A property whose default is another (`name: label`) is filled by either.
            frontier = list(refs)
            while frontier:
                default = binding(props, frontier.pop())
                if default is None:
                    continue
                for other in (set(re.findall(r"(?<![\w$.])([A-Za-z_]\w*)", default)) & own) - refs:
                    refs.add(other)
                    frontier.append(other)
            keys = None if fixed else (keys - set(bound)) | refs
    return keys, click, acts


def surface_types(texts):
    """{type: (name properties or None when the type names itself, clicking binding, root binds it)}."""
    roots = {}
    for rel, text in texts.items():
        code = strip_code(text, regex_literals=True)
        m = ROOT_TYPE.search(code)
        if m:
            props = own_properties(code, code.index("{", m.start(1)))
            roots[os.path.basename(rel)[:-4]] = (m.group(1), props)
    types = {name: (set(keys), click, False) for name, (keys, click) in SURFACE_BASES.items()}
    changed = True
    while changed:
        changed = False
        for name, (base, props) in roots.items():
            if name in types or base not in types:
                continue
            types[name] = derive(types[base], props)
            changed = True
    return types


def nameless_surfaces(text, types, self_name):
    """Clickable surfaces the file makes without a name: [(type, line)]."""
    code = strip_code(text, regex_literals=True)
    shadowed = set(INLINE_COMPONENT.findall(code))
    # An inline component built on a surface type is one within the file.
    types = dict(types)
    for m in INLINE_BASE.finditer(code):
        name, base = m.group(1), m.group(2)
        if base in types:
            types[name] = derive(types[base], own_properties(code, code.index("{", m.end(2))))
            shadowed.discard(name)
    root = ROOT_TYPE.search(code)
    found = []
    pattern = re.compile(r"(?<![\w$.])(" + "|".join(sorted(types, key=len, reverse=True)) + r")\s*\{")
    for m in pattern.finditer(code):
        kind = m.group(1)
        if kind in shadowed or kind == self_name:
            continue
        keys, click, acts = types[kind]
        if keys is None:
            continue
        props = own_properties(code, code.index("{", m.end(1)))
        is_root = root is not None and m.start(1) == root.start(1)
        clicks = acts or re.search(r"(?:^|;)\s*" + click + r"\s*:", props, re.M)
        if is_root and not re.search(r"(?:^|;)\s*" + click + r"\s*:", props, re.M):
            continue  # the file is a surface type: whoever makes it gives the name
        if not clicks or binding(props, "clickable") == "false":
            continue
        if any(binding(props, k) not in (None, '""') for k in keys | {"Accessible.name"}):
            continue
        found.append((kind, code.count("\n", 0, m.start(1)) + 1))
    return found


def read_allowances(path):
    allowed = {}
    if not path:
        return allowed
    with open(path, encoding="utf-8") as fh:
        for row in fh:
            row = row.split("#", 1)[0].strip()
            if row:
                count, rel = row.split(None, 1)
                allowed[rel] = int(count)
    return allowed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--src", required=True)
    ap.add_argument("--shared", required=True, help="comma-separated folders relative to src")
    ap.add_argument("--bare-allow", help="file of 'count path' lines: click areas not yet controls")
    args = ap.parse_args()
    src = os.path.abspath(args.src)
    shared = [d.strip("/") for d in args.shared.split(",") if d.strip("/")]

    qml_files = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for f in sorted(files):
            if f.endswith(".qml"):
                qml_files.append(os.path.relpath(os.path.join(root, f), src).replace(os.sep, "/"))
    # Every QML file of the tree is a type of the product module.
    product_types = {os.path.basename(rel)[:-4] for rel in qml_files} & set(CONTROLS)

    def in_shared(rel):
        return any(rel.startswith(d + "/") for d in shared)

    faults = []
    for rel in qml_files:
        if in_shared(rel):
            continue
        with open(os.path.join(src, rel), encoding="utf-8", errors="replace") as fh:
            text = fh.read()
        for name, line in bare_controls(text, product_types):
            faults.append(f"{rel}:{line}: {name} in the platform's default look")
    for rel in qml_files:
        with open(os.path.join(src, rel), encoding="utf-8", errors="replace") as fh:
            text = fh.read()
        for name, line in deaf_popups(text):
            faults.append(f"{rel}:{line}: {name} closes on Escape but never takes focus (focus: true)")

    for rel in qml_files:
        with open(os.path.join(src, rel), encoding="utf-8", errors="replace") as fh:
            text = fh.read()
        for word, line in repeated_bare_names(text):
            faults.append(f"{rel}:{line}: every row names a control \"{word}\" alone: say what it acts on (accessibleName)")

    texts = {}
    for rel in qml_files:
        with open(os.path.join(src, rel), encoding="utf-8", errors="replace") as fh:
            texts[rel] = fh.read()
    types = surface_types(texts)
    for rel in qml_files:
        for kind, line in nameless_surfaces(texts[rel], types, os.path.basename(rel)[:-4]):
            faults.append(f"{rel}:{line}: a clickable {kind} without a name (accessibleName)")

    allowed = read_allowances(args.bare_allow)
    for rel in qml_files:
        with open(os.path.join(src, rel), encoding="utf-8", errors="replace") as fh:
            found = bare_areas(fh.read())
        allowance = allowed.pop(rel, 0)
        if len(found) > allowance:
            for line in found:
                faults.append(f"{rel}:{line}: a click area that is not a control (ZqPressArea, or Accessible.ignored)")
        elif len(found) < allowance:
            faults.append(f"{rel}: {len(found)} click areas are not controls, fewer than allowed: lower its line to {len(found)}")
    for rel in sorted(allowed):
        faults.append(f"{rel}: allowed click areas in a file that is not there: remove its line")

    if faults:
        print("\n".join(faults))
        print("Use the app's own component (" + ", ".join(shared) + ") or add one there; a popup takes the keyboard.")
        return 1
    print(f"QML controls: {len(qml_files)} files checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
