#!/usr/bin/env python3
"""Finds what only the tests reach: pieces of the product that the running program never uses.

Usage: check_reach.py --root <folder> [--dirs src,server,...] [--allow <file>]

Reports, outside the tests (which are never read):
  qml       a QML component file that no other QML file uses and no C++ code loads
  hook      a std::function member (a hook struct's field among them) that nothing assigns, or
            that nothing calls or passes on once assigned (one named …ForTesting, or a field of a
            struct so named, is a test seam over a built-in default)
  setter    a set…/install…/bind…/on… function taking a hook that nothing calls (one whose name
            ends in ForTesting is a test seam, and the hook behind it needs its own default)
  signal    a signal that is no property's NOTIFY and that no connect and no QML handler hears
  invokable a Q_INVOKABLE function or public slot that neither QML nor C++ calls
  type      a type put into the registry that nothing looks up, or a creatable QML type that
            neither QML nor other C++ code names
  route     a route without a page, a navigation to a name no route has, the placeholder page

Names are matched by name across the whole tree, so a use of any class's member of the same name
counts: the check misses some dead pieces rather than report live ones.

The allow file holds "<kind> <name> <reason>" lines (the name as the report prints it); a line
without a reason, or one that no longer matches a finding, is an error too.
"""
import argparse
import bisect
import multiprocessing
import os
import re
import sys
from collections import defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qml_scan import strip_code  # noqa: E402

CPP_EXT = (".h", ".hpp", ".cpp", ".cc", ".c", ".mm")
QML_EXT = (".qml", ".js", ".mjs")
PLACEHOLDER = re.compile(r"is not part of this build")

# Comments and literals of C++ in one pass (the character loop of qml_scan is too slow for the
# whole tree); raw strings first, since their body may hold anything.
CPP_TOKENS = re.compile(
    r'R"(?P<d>[^()\\\s]{0,16})\((?:.|\n)*?\)(?P=d)"'
    r'|//[^\n]*'
    r'|/\*(?:.|\n)*?\*/'
    r'|"(?:\\.|[^"\\\n])*"'
    r"|(?<![\w'])'(?:\\.|[^'\\\n]){1,8}'"
)


def blank(m):
    s = m.group(0)
    if s.startswith("/"):
        return re.sub(r"[^\n]", " ", s)
    q = s.index('"') if '"' in s else s.index("'")
    quote = s[q]
    return s[: q + 1] + re.sub(r"[^\n]", " ", s[q + 1:-1]) + quote


def strip_cpp(text):
    return CPP_TOKENS.sub(blank, text)


class Source:
    """One file: its text, the text with comments and literals blanked, and its scopes."""

    def __init__(self, rel, text):
        self.rel = rel
        self.raw = text
        self.is_qml = rel.endswith(QML_EXT)
        self.code = strip_code(text, True) if self.is_qml else strip_cpp(text)
        self.word_set = set()
        self.lines = None
        if not self.is_qml:
            self.scan_scopes()

    def line(self, pos):
        if self.lines is None:
            self.lines = [m.start() for m in re.finditer("\n", self.raw)]
        return bisect.bisect_left(self.lines, pos) + 1

    def scan_scopes(self):
        """Each brace's kind: class (a class, struct or union body), ns, enum or code."""
        self.points, self.kinds = [0], ["ns"]
        self.classes = []  # (name, open, close)
        stack = []
        last = 0
        code = self.code
        for m in re.finditer(r"[{};]", code):
            c, p = m.group(0), m.start()
            if c == ";":
                last = p + 1
                continue
            if c == "{":
                head = code[last:p]
                inner = stack[-1][0] if stack else "ns"
                kind = "code"
                name = ""
                if inner != "code":
                    k = re.search(r"\b(class|struct|union)\b([^(){};]*)$", head)
                    if k and "=" not in k.group(2):
                        kind, name = "class", class_name(k.group(2))
                    elif re.search(r"\bnamespace\b[^(]*$|\bextern\s*\"\s*\"\s*$", head):
                        kind = "ns"
                    elif re.search(r"\benum\b[^(]*$", head):
                        kind = "enum"
                else:
                    k = re.search(r"\b(class|struct)\b([^(){};=]*)$", head)
                    if k:
                        kind, name = "class", class_name(k.group(2))
                stack.append((kind, p, name))
                self.points.append(p + 1)
                self.kinds.append(kind)
            else:
                if stack:
                    kind, op, name = stack.pop()
                    if kind == "class":
                        self.classes.append((name, op, p))
                self.points.append(p)
                self.kinds.append(stack[-1][0] if stack else "ns")
            last = p + 1

    def kind(self, pos):
        return self.kinds[bisect.bisect_right(self.points, pos) - 1]

    def enclosing_class(self, pos):
        best = None
        for name, op, cl in self.classes:
            if op < pos < cl and (best is None or op > best[1]):
                best = (name, op, cl)
        return best


def class_name(rest):
    """The name in what follows class/struct: export macros, attributes and final go."""
    rest = re.sub(r"\[\[.*?\]\]|alignas\s*\([^)]*\)", " ", rest)
    rest = re.split(r"(?<!:):(?!:)", rest)[0]
    words = [w for w in re.findall(r"\w+", rest) if w != "final"]
    return words[-1] if words else ""


def read_file(args):
    root, path = args
    with open(path, encoding="utf-8", errors="replace") as f:
        return Source(os.path.relpath(path, root), f.read())


def read_tree(root, dirs):
    paths = []
    for d in dirs:
        base = os.path.join(root, d)
        if not os.path.isdir(base):
            continue
        for folder, subdirs, names in os.walk(base):
            subdirs[:] = sorted(s for s in subdirs if s not in ("node_modules", "tests", "build"))
            paths += [(root, os.path.join(folder, n)) for n in sorted(names) if n.endswith(CPP_EXT + QML_EXT)]
    if len(paths) < 200:
        return [read_file(p) for p in paths]
    with multiprocessing.Pool() as pool:
        return pool.map(read_file, paths, chunksize=64)


def matching(text, open_pos, open_c, close_c):
    """The index just past the bracket that closes the one at open_pos."""
    depth = 0
    for i in range(open_pos, len(text)):
        c = text[i]
        if c == open_c:
            depth += 1
        elif c == close_c:
            depth -= 1
            if depth == 0:
                return i + 1
        elif open_c == "<" and c in ";{}":
            break
    return -1


class Index:
    """Where each word stands in the code, found when first asked for."""

    def __init__(self, files):
        self.cpp = [f for f in files if not f.is_qml]
        self.qml = [f for f in files if f.is_qml]
        for f in files:
            f.word_set = set(WORD.findall(f.code))
        self.words = Lookup(self.cpp)
        self.qml_words = Lookup(self.qml)
        self.cpp_strings = set()
        for f in self.cpp:
            self.cpp_strings.update(re.findall(r'"([^"\\\n]*)"', f.raw))


WORD = re.compile(r"[A-Za-z_]\w*")


class Lookup:
    """Where each word stands, file by file as asked for: most questions end at the first use."""

    def __init__(self, files):
        self.holders = defaultdict(list)
        for f in files:
            for w in f.word_set:
                self.holders[w].append(f)

    def has(self, word):
        return word in self.holders

    def __getitem__(self, word):
        n = len(word)
        for f in self.holders.get(word, ()):
            code, i = f.code, f.code.find(word)
            while i >= 0:
                if not (i and (code[i - 1].isalnum() or code[i - 1] == "_")) and \
                        not (i + n < len(code) and (code[i + n].isalnum() or code[i + n] == "_")):
                    yield f, i
                i = code.find(word, i + n)


def before(text, pos, n=3):
    return text[max(0, pos - n):pos]


def after_word(text, end):
    m = re.compile(r"\s*(\S)").match(text, end)
    return (m.group(1), m.end(1)) if m else ("", end)


def assigns(f, pos, end):
    """Whether the word at pos..end is the target of an assignment or an initialisation."""
    c, at = after_word(f.code, end)
    if c == "=" and f.code[at:at + 1] != "=":
        rest = f.code[at:at + 40].lstrip()
        return not re.match(r"(nullptr|\{\s*\}|std::function\s*<[^;]*>\s*\{\s*\})\s*[;,}]", rest)
    if c in "({" and f.kind(pos) != "code":
        lead = f.code[max(0, pos - 200):pos].rstrip()
        return lead.endswith((",", ":")) and not lead.endswith("::")  # a constructor's initialiser list
    return False


# A struct of hooks handed over whole: a setter taking one is a hook setter.
HOOK_STRUCT = re.compile(r"(Hooks|Delegates|Handlers|Sources|Steps|Callbacks|Seams)$")
# A setter whose name says it is for the tests is a seam, not a hook the program must fill.
TEST_SEAM = re.compile(r"For(Test|Tests|Testing)$")


def find_hooks(idx):
    """std::function members and function-alias members, at class scope; aliases; hook structs."""
    aliases = set()
    for f in idx.cpp:
        for m in re.finditer(r"\busing\s+(\w+)\s*=\s*std::function\s*<", f.code):
            aliases.add(m.group(1))
    members, hook_structs = [], set()
    for f in idx.cpp:
        here = f.word_set & aliases
        if "function" not in f.word_set and not here:
            continue
        type_re = re.compile(r"\bstd::function\s*<" + "".join(r"|\b%s\b" % a for a in sorted(here)))
        for m in type_re.finditer(f.code):
            p = m.start()
            if f.kind(p) != "class":
                continue
            end = m.end()
            if m.group(0).endswith("<"):
                end = matching(f.code, m.end() - 1, "<", ">")
                if end < 0:
                    continue
            d = re.compile(r"\s*(\w+)\s*(;|=|\{)").match(f.code, end)
            if not d:
                continue
            start = max(f.code.rfind(";", 0, p), f.code.rfind("{", 0, p), f.code.rfind("}", 0, p))
            head = f.code[start + 1:p]
            if head.count("(") != head.count(")") or re.search(r"\b(using|typedef|return|friend)\b", head):
                continue
            default = d.group(2)
            assigned_here = False
            if default in "={":
                rest = f.code[d.end(2):d.end(2) + 60].lstrip()
                if default == "=":
                    assigned_here = not re.match(r"(nullptr|\{\s*\})\s*;", rest)
                else:
                    assigned_here = not re.match(r"\}\s*;", rest)
            cls = f.enclosing_class(p)
            outer = f.enclosing_class(cls[1]) if cls else None
            members.append((f, d.start(1), d.group(1), cls[0] if cls else "", assigned_here, outer[0] if outer else ""))
            if cls and HOOK_STRUCT.search(cls[0]):
                hook_structs.add(cls[0])
    return aliases, members, hook_structs


def positional_inits(idx, members):
    """(file, class) of hook structs that some code builds with a braced list in declaration
    order (no .field = ): a nested one counts when named through its outer class or in its own
    files, since names like Hooks are common."""
    built = set()
    for f, cls, outer in {(f, cls, outer) for f, _, _, cls, _, outer in members if cls}:
        stem = os.path.splitext(f.rel)[0]
        for g, q in idx.words[cls]:
            lead = g.code[max(0, q - 80):q]
            if re.search(r"\b(struct|class|union)\s+$", lead):
                continue
            if outer and not lead.endswith(outer + "::") and os.path.splitext(g.rel)[0] != stem:
                continue
            m = re.compile(r"(?:\s+\w+)?\s*\{\s*([^\s}])").match(g.code, q + len(cls))
            if m and m.group(1) != ".":
                built.add((f.rel, cls))
                break
    return built


def check_hooks(idx, out):
    aliases, members, hook_structs = find_hooks(idx)
    positional = positional_inits(idx, members)
    for f, pos, name, cls, assigned_here, _ in members:
        if TEST_SEAM.search(name) or TEST_SEAM.search(cls):
            continue
        assigned, used = assigned_here or (f.rel, cls) in positional, False
        for g, p in idx.words[name]:
            if g is f and p == pos:
                continue
            if before(g.code, p, 2) == "::" and g.kind(p) != "code":
                # A static member's definition assigns it when it has an initialiser; else it
                # defines a function of that name.
                c, at = after_word(g.code, p + len(name))
                if c in "={" and g.code[at:at + 1] != "=" and not re.match(r"=?\s*(nullptr\s*;|\{\s*\})", g.code[at - 1:at + 20]):
                    assigned = True
                continue
            if assigns(g, p, p + len(name)):
                assigned = True
            else:
                used = True
            if assigned and used:
                break
        what = "%s::%s" % (cls, name) if cls else name
        if not assigned:
            out.append((f, pos, "hook", what, "is never assigned"))
        elif not used:
            out.append((f, pos, "hook", what, "is assigned but never called"))
    hook_types = r"std::function\s*<|\b(?:%s)\b" % "|".join(sorted(aliases | hook_structs))
    hook_param = re.compile(hook_types)
    for f in idx.cpp:
        for m in re.finditer(r"\b((?:set|install|bind|on)[A-Z]\w*)\s*\(", f.code):
            p = m.start(1)
            if f.kind(p) != "class":
                continue
            end = matching(f.code, m.end() - 1, "(", ")")
            if end < 0 or not hook_param.search(f.code, m.end(), end):
                continue
            name = m.group(1)
            if TEST_SEAM.search(name):
                continue
            called = any(g.kind(q) == "code" or before(g.code, q, 1) == "&"
                         for g, q in idx.words[name] if not (g is f and q == p))
            if not called:
                cls = f.enclosing_class(p)
                out.append((f, p, "setter", "%s::%s" % (cls[0] if cls else "", name), "is never called"))


ACCESS = re.compile(r"\b(public|private|protected)\b(\s+(?:slots|Q_SLOTS))?\s*:(?!:)|\b(?:signals|Q_SIGNALS)\s*:")


def sections(f):
    """(class, kind, start, end) for each signals, public-slots and other section of each class."""
    for name, op, cl in f.classes:
        body = f.code[op:cl]
        if "Q_OBJECT" not in body and "Q_GADGET" not in body:
            continue
        marks = [(m.start() + op, m.end() + op, m.group(0)) for m in ACCESS.finditer(body)
                 if f.enclosing_class(m.start() + op)[1] == op]
        for i, (s, e, label) in enumerate(marks):
            stop = marks[i + 1][0] if i + 1 < len(marks) else cl
            if re.match(r"(signals|Q_SIGNALS)", label):
                kind = "signals"
            elif re.match(r"public\s+(slots|Q_SLOTS)", label):
                kind = "slots"
            else:
                kind = "other"
            yield name, kind, e, stop, op, cl


def declared_functions(f, start, stop):
    """(name, pos) of each function declared at class scope between start and stop."""
    code = f.code
    for m in re.finditer(r"\b(~?\w+)\s*\(", code[start:stop]):
        p = m.start(1) + start
        if f.kind(p) != "class":
            continue
        name = m.group(1)
        if name.isupper() or name.startswith(("Q_", "~")) or name in ("operator", "decltype", "alignas", "noexcept", "sizeof"):
            continue
        s = max(code.rfind(";", 0, p), code.rfind("{", 0, p), code.rfind("}", 0, p), code.rfind(":", 0, p))
        head = code[s + 1:p]
        if "(" in head or "=" in head:
            continue
        yield name, p


def check_meta(idx, out):
    for f in idx.cpp:
        if "Q_OBJECT" not in f.code and "Q_GADGET" not in f.code:
            continue
        for cls, kind, start, stop, op, cl in sections(f):
            body = f.code[op:cl]
            if 'Q_CLASSINFO("D-Bus Interface"' in f.raw[op:cl]:
                continue  # heard by other programs over the bus
            notify = set(re.findall(r"\bNOTIFY\s+(\w+)", body))
            if kind == "signals":
                for name, p in declared_functions(f, start, stop):
                    if name in notify:
                        continue
                    if not signal_heard(idx, name):
                        out.append((f, p, "signal", "%s::%s" % (cls, name), "is never connected or handled"))
            elif kind == "slots":
                for name, p in declared_functions(f, start, stop):
                    if name != cls and not invoked(idx, f, p, name):
                        out.append((f, p, "invokable", "%s::%s" % (cls, name), "is never called"))
        for m in re.finditer(r"\bQ_INVOKABLE\b", f.code):
            fn = re.compile(r"[^;{(]*?\b(\w+)\s*\(").match(f.code, m.end())
            if not fn:
                continue
            name, p = fn.group(1), fn.start(1)
            cls = f.enclosing_class(p)
            if cls and name != cls[0] and not invoked(idx, f, p, name):
                out.append((f, p, "invokable", "%s::%s" % (cls[0], name), "is never called"))


def signal_heard(idx, name):
    for g, q in idx.words[name]:
        b = g.code[max(0, q - 60):q]
        if re.search(r"&\s*[\w:<>]*::\s*$", b) or re.search(r"\b(SIGNAL|SLOT)\s*\(\s*$", b):
            return True
    handler = "on" + name[0].upper() + name[1:]
    if idx.qml_words.has(handler):
        return True
    for g, q in idx.qml_words[name]:
        if g.code.startswith(".connect", q + len(name)) or g.code.startswith(".disconnect", q + len(name)):
            return True
    return False


def invoked(idx, f, pos, name):
    if idx.qml_words.has(name):
        return True
    for g, q in idx.words[name]:
        if g is f and q == pos:
            continue
        if g.kind(q) == "code" or before(g.code, q, 1) == "&" or re.search(r"&\s*[\w:<>]*::\s*$", g.code[max(0, q - 60):q]):
            return True
    return name in idx.cpp_strings


def check_types(idx, out):
    reg = re.compile(r"\b(?:put|lazyPut)\s*<\s*(?:[\w:]+::)?(\w+)\s*>|\bput\s*\(\s*std::make_shared\s*<\s*(?:[\w:]+::)?(\w+)\s*>")
    for f in idx.cpp:
        if "put" not in f.code and "lazyPut" not in f.code:
            continue
        for m in reg.finditer(f.code):
            t = m.group(1) or m.group(2)
            p = m.start(1) if m.group(1) else m.start(2)
            if f.kind(p) != "code" or t in ("T", "Type", "Service", "Object"):
                continue
            own = re.compile(r"(^|/)%s\.(h|cpp)$" % re.escape(snake(t)))
            looked = False
            for g, q in idx.words[t]:
                if g is f and abs(q - p) < 200 and re.search(r"\b(put|lazyPut|make_shared)\s*\(?\s*<\s*(?:[\w:]+::)?$", g.code[max(0, q - 40):q]):
                    continue
                if own.search(g.rel) or g.kind(q) != "code":
                    continue
                if re.search(r"\b(put|lazyPut)\s*<\s*(?:[\w:]+::)?$", g.code[max(0, q - 40):q]):
                    continue
                looked = True
                break
            if not looked:
                out.append((f, p, "type", t, "is put into the registry and never looked up"))
    for f in idx.cpp:
        if "QML_" not in f.code:
            continue
        for m in re.finditer(r"\bQML_(ELEMENT|NAMED_ELEMENT\s*\(\s*(\w+)\s*\))", f.code):
            cls = f.enclosing_class(m.start())
            if not cls:
                continue
            body = f.code[cls[1]:cls[2]]
            if re.search(r"\bQML_(ANONYMOUS|FOREIGN|VALUE_TYPE|EXTENDED)\b", body):
                continue
            qml_name = m.group(2) or cls[0]
            if idx.qml_words.has(qml_name):
                continue
            stem = os.path.splitext(f.rel)[0]
            named = any(os.path.splitext(g.rel)[0] != stem for g, q in idx.words[cls[0]])
            if not named:
                out.append((f, m.start(), "type", qml_name, "is a QML type that nothing names"))


def snake(name):
    return re.sub(r"(?<!^)(?=[A-Z])", "_", name).lower()


def check_qml(idx, files, out):
    mentioned = defaultdict(set)  # "Name.qml" or a module lookup of Name -> the files naming it
    for g in files:
        for m in re.finditer(r"(\w+)\.qml\b", g.raw) if ".qml" in g.raw else ():
            mentioned[m.group(1)].add(g.rel)
        if not g.is_qml and "loadFromModule" in g.raw:
            for m in re.finditer(r'loadFromModule\s*\([^;]*?"(\w+)"\s*\)', g.raw):
                mentioned[m.group(1)].add(g.rel)
    for f in idx.qml:
        if not f.rel.endswith(".qml"):
            continue
        name = os.path.basename(f.rel)[:-4]
        if not name[:1].isupper():
            continue
        if mentioned[name] - {f.rel} or any(g is not f for g, _ in idx.qml_words[name]):
            continue
        out.append((f, 0, "qml", f.rel, "is used by no other QML file and loaded by no C++ code"))


def route_regex(pattern):
    parts = [p for p in pattern.strip("/").split("/") if p]
    rx = ""
    for p in parts:
        rx += "(?:/[^/]*)?" if p.startswith(":") else "/" + re.escape(p)
    return re.compile("^" + (rx or "/") + "/?$")


NAV = re.compile(r'\b(?:push|replace|replaceAll)\s*\(\s*(?:QStringLiteral\s*\(\s*)?u?"(/[^"?]*)')


def navigations(f):
    """(position, name) of each navigation to a literal route name."""
    for m in NAV.finditer(f.raw) if '"/' in f.raw else ():
        if not f.code[m.start():m.start() + 4].strip():
            continue  # inside a literal or a comment
        lead = f.raw[max(0, m.start() - 80):m.start()]
        if f.is_qml and not re.search(r"\b(Navigation|Navigator|navigator)\s*\.\s*$", lead):
            continue
        if not f.is_qml and not re.search(r"Navigator\b[^;]*$", lead):
            continue
        yield m.start(1), m.group(1)


def check_routes(idx, out):
    patterns = []
    for f in idx.cpp:
        for m in re.finditer(r"\bRoute\s*\{", f.code):
            if f.kind(m.start()) != "code":
                continue
            end = matching(f.code, m.end() - 1, "{", "}")
            body_raw = f.raw[m.end():end]
            pat = re.search(r'\.pattern\s*=\s*(?:QStringLiteral\s*\(\s*)?u?"([^"]*)"', body_raw)
            if pat and not re.search(r"\.source\s*=", body_raw):
                out.append((f, m.start(), "route", pat.group(1), "has no page"))
        if re.search(r"\bRoute\s*\{", f.code):
            # Routes made by helpers take their pattern as a literal argument.
            navigated = {p for p, _ in navigations(f)}
            for m in re.finditer(r'"(/[\w\-/:]*)"', f.raw):
                if m.start(1) not in navigated and not f.code[m.start(1):m.end(1)].strip():
                    patterns.append(route_regex(m.group(1)))
    for f in idx.cpp + idx.qml:
        for p, name in navigations(f):
            if not any(r.match(name) for r in patterns):
                out.append((f, p, "route", name, "is navigated to, but no route has that name"))
    for f in idx.cpp + idx.qml:
        for m in PLACEHOLDER.finditer(f.raw) if "part of this build" in f.raw else ():
            if f.code[m.start():m.end()].strip():
                continue  # in code, not a text
            line = f.raw[f.raw.rfind("\n", 0, m.start()) + 1:m.start()]
            if "//" in line:
                continue
            out.append((f, m.start(), "route", f.rel, "shows the placeholder page"))


def read_allow(path):
    allowed, errors = {}, []
    if not path:
        return allowed, errors
    with open(path, encoding="utf-8") as fh:
        for n, line in enumerate(fh, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 2)
            if len(parts) < 3:
                errors.append("%s:%d: an allowed finding needs a reason: %s" % (os.path.basename(path), n, line))
                continue
            allowed[(parts[0], parts[1])] = n
    return allowed, errors


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--dirs", default="src,server,native,local-service,browser-worker")
    ap.add_argument("--allow")
    ap.add_argument("--kinds", default="qml,hook,setter,signal,invokable,type,route")
    args = ap.parse_args()
    files = read_tree(args.root, args.dirs.split(","))
    idx = Index(files)
    kinds = set(args.kinds.split(","))
    out = []
    if "qml" in kinds:
        check_qml(idx, files, out)
    if kinds & {"hook", "setter"}:
        check_hooks(idx, out)
    if kinds & {"signal", "invokable"}:
        check_meta(idx, out)
    if "type" in kinds:
        check_types(idx, out)
    if "route" in kinds:
        check_routes(idx, out)
    allowed, errors = read_allow(args.allow)
    seen, found = set(), set()
    for f, pos, kind, name, what in out:
        if kind not in kinds:
            continue
        if (kind, name) in allowed:
            seen.add((kind, name))
            continue
        found.add((f.rel, f.line(pos), "%s %s %s" % (kind, name, what)))
    lines = ["%s:%d: %s" % x for x in sorted(found)]
    for key, n in sorted(allowed.items(), key=lambda kv: kv[1]):
        if key not in seen and key[0] in kinds:
            errors.append("%s:%d: %s %s is allowed but no longer found" % (os.path.basename(args.allow), n, key[0], key[1]))
    lines += errors
    if lines:
        print("\n".join(lines))
        print("Only the tests reach these: wire each into the running program or delete it "
              "(cmake/check_reach.py says what each kind means).")
        return 1
    print("Reach: %d files checked" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main())
