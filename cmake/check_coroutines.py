#!/usr/bin/env python3
"""Source checks for the coroutine shapes that g++ 12 or QCoro 0.8 get wrong (docs/development.md, compiler traps).

Each check reads C++ with comments and literals blanked out and prints "<file>:<line>: <what>"
for every site it finds; it exits 1 when it found one.

  co-return          `co_return` of a data member, a dereference, a member reached through a
                     pointer, or a static: QCoro's `return_value(U&&)` moves out of any non-const
                     lvalue, so the object keeps an empty value. Return a named local copy (or
                     `std::move` a local explicitly).
  conditional-await  `co_await` inside a conditional expression (`a ? b : co_await c`).
  awaited-temporary  a capturing lambda or a braced temporary inside an awaited expression.
  lambda-temporary   a capturing coroutine lambda invoked where it is written: the closure dies
                     at the end of the statement while its coroutine still reads the captures.
  detached-reference a coroutine lambda that captures by reference, handed to a call whose task
                     this function does not await: the handler may resume after the frame it
                     refers to has ended (a task started and left, or returned from a plain
                     function).

A site proven safe is kept with a marker comment on its line or the line above it:
  // coro-safe(<check>): <why>
The reason is required. A file the check may not edit can list a site in an --allow file instead,
one "<path ending>: <statement text>" a line, with its reason in a comment above it.

Usage: check_coroutines.py --check <name> [--check <name>...] [--skip REGEX] [--allow FILE] ROOT...
"""
import argparse
import os
import re
import sys

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
NUMBER = re.compile(r"[0-9][0-9A-Za-z_.']*")
MARKER = re.compile(r"coro-safe\(([a-z-]+)\):\s*\S")
KEYWORDS = {
    "return", "co_return", "co_await", "co_yield", "if", "else", "for", "while", "switch", "case",
    "do", "new", "delete", "throw", "sizeof", "decltype", "noexcept", "mutable", "const",
    "constexpr", "operator", "and", "or", "not", "typename", "template", "auto", "static_cast",
    "reinterpret_cast", "const_cast", "dynamic_cast", "requires",
}
OPEN = "([{"
CLOSE = ")]}"


# Where blank() has something to do: a comment, a raw string or a literal.
BLANK_START = re.compile(r"//|/\*|R\"|[\"']")
RAW_START = re.compile(r'R"([^(\s]*)\(')
_PUNCTS = ["->*", "<<=", ">>=", "...", "::", "->", "++", "--", "&&", "||", "==", "!=", "<=", ">=",
           "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<"]
# One token per match: an identifier, a number, a punctuator (longest first) or any other
# character; whitespace between them is skipped.
TOKEN = re.compile(r"(?P<space>\s+)|(?P<ident>[A-Za-z_][A-Za-z0-9_]*)|(?P<number>[0-9][0-9A-Za-z_.']*)|(?P<punct>"
                   + "|".join(re.escape(p) for p in _PUNCTS) + r"|.)", re.DOTALL)


def blank(text):
    """Comments, string and character literals become spaces; line breaks stay."""
    out = []
    i, n = 0, len(text)
    while i < n:
        m = BLANK_START.search(text, i)
        if not m:
            out.append(text[i:])
            break
        if m.start() > i:
            out.append(text[i:m.start()])
            i = m.start()
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R":
            if i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_"):
                out.append(c)
                i += 1
                continue
            m = RAW_START.match(text, i)
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('"' + re.sub(r"[^\n]", " ", text[i + 1:j - 1]) + '"')
            i = j
        else:
            if c == "'" and i > 0 and text[i - 1].isalnum():
                start = i
                while start > 0 and (text[start - 1].isalnum() or text[start - 1] in "_."):
                    start -= 1
                if text[start].isdigit():  # digit separator: 1'000
                    out.append(" ")
                    i += 1
                    continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else c)
            i = j
    return "".join(out)


def tokens(code):
    """Yields (kind, text, offset) with kind one of ident, number, punct."""
    for m in TOKEN.finditer(code):
        kind = m.lastgroup
        if kind != "space":
            yield (kind, m.group(), m.start())


class Source:
    def __init__(self, path, rel):
        self.rel = rel
        with open(path, encoding="utf-8", errors="replace") as f:
            self.text = f.read()
        self.code = blank(self.text)
        self.toks = list(tokens(self.code))
        self.lines = self.text.split("\n")
        # Index of the bracket that closes each opening bracket, and the reverse.
        self.match = {}
        stack = []
        for k, (kind, t, _) in enumerate(self.toks):
            if kind != "punct":
                continue
            if t in OPEN:
                stack.append(k)
            elif t in CLOSE and stack:
                o = stack.pop()
                self.match[o] = k
                self.match[k] = o

    def line_of(self, offset):
        return self.code.count("\n", 0, offset) + 1

    def allowed(self, line, check):
        for ln in (line, line - 1):
            if 1 <= ln <= len(self.lines):
                m = MARKER.search(self.lines[ln - 1])
                if m and m.group(1) == check:
                    return True
        return False

    def text_of(self, a, b):
        """Source text of tokens a..b-1, on one line."""
        if a >= b:
            return ""
        start = self.toks[a][2]
        end = self.toks[b - 1][2] + len(self.toks[b - 1][1])
        return " ".join(self.text[start:end].split())

    def statement_end(self, k):
        """Index of the token that ends the expression starting at k (`;`, `,` or an unmatched closer)."""
        while k < len(self.toks):
            kind, t, _ = self.toks[k]
            if kind == "punct":
                if t in OPEN and k in self.match:
                    k = self.match[k] + 1
                    continue
                if t in CLOSE or t in ";,":
                    return k
            k += 1
        return k


def is_lambda_open(src, k):
    """Whether the `[` at token k opens a lambda (not a subscript, not an attribute)."""
    kind, t, _ = src.toks[k]
    if t != "[" or k not in src.match:
        return False
    if k + 1 < len(src.toks) and src.toks[k + 1][1] == "[":
        return False
    if k > 0:
        pk, pt, _ = src.toks[k - 1]
        if pt == "[":
            return False
        if pk in ("ident", "number") and pt not in KEYWORDS:
            return False
        if pt in (")", "]", ">") or (pk == "punct" and pt in ('"', "'")):
            return False
    close = src.match[k]
    nxt = src.toks[close + 1][1] if close + 1 < len(src.toks) else ""
    return nxt in ("(", "{", "mutable", "->", "<", "noexcept", "constexpr")


def lambda_parts(src, k):
    """For a lambda opening at token k: (captures text, return type text, body open, body close)."""
    close = src.match[k]
    captures = src.text_of(k + 1, close)
    j = close + 1
    ret = ""
    if j < len(src.toks) and src.toks[j][1] == "<":  # template parameter list
        depth = 0
        while j < len(src.toks):
            if src.toks[j][1] == "<":
                depth += 1
            elif src.toks[j][1] == ">":
                depth -= 1
                if depth == 0:
                    j += 1
                    break
            j += 1
    if j < len(src.toks) and src.toks[j][1] == "(" and j in src.match:
        j = src.match[j] + 1
    while j < len(src.toks) and src.toks[j][1] != "{":
        if src.toks[j][1] == "->":
            r = j + 1
            while r < len(src.toks) and src.toks[r][1] not in ("{", ";"):
                r = src.match[r] + 1 if src.toks[r][1] == "(" and r in src.match else r + 1
            ret = src.text_of(j + 1, r)
            j = r
            break
        if src.toks[j][1] in (";", ")", ","):
            return None
        j = src.match[j] + 1 if src.toks[j][1] in OPEN and j in src.match else j + 1
    if j >= len(src.toks) or src.toks[j][1] != "{" or j not in src.match:
        return None
    return captures, ret, j, src.match[j]


def is_coroutine_body(src, open_, close, ret):
    if re.search(r"\b(Task|AsyncGenerator|LazyTask)\b", ret):
        return True
    k = open_ + 1
    while k < close:
        t = src.toks[k][1]
        if t in ("co_await", "co_return", "co_yield"):
            return True
        if t == "[" and is_lambda_open(src, k):
            parts = lambda_parts(src, k)
            if parts:
                k = parts[3] + 1
                continue
        k += 1
    return False


# ---------------------------------------------------------------- co-return

REFERENCE_ACCESSORS = {"value", "front", "back", "first", "last", "operator*", "get", "ref"}


def file_statics(src):
    """Names of the non-const statics a file declares."""
    names = set()
    for m in re.finditer(r"\bstatic\s+(?!const\b|constexpr\b|inline\b|void\b|QCoro\b)([^;(){}=]*?)\b([A-Za-z_]\w*)\s*(=|;|\{)",
                         src.code):
        if m.group(1).strip() and m.group(2) not in KEYWORDS:
            names.add(m.group(2))
    return names


POINTER_LIKE = re.compile(r"shared_ptr|unique_ptr|QSharedPointer|QPointer|QScopedPointer|\biterator\b")


def local_value(src, name, offset):
    """Whether `name`, declared earlier in the function, is a local whose `*`/`->` cannot reach a
    lasting object: a const optional or const iterator, a pointer to const, or any local optional
    (moving out of a local harms no one)."""
    body_start = src.code.rfind("\n}", 0, offset)
    window = src.code[body_start if body_start >= 0 else 0:offset]
    decls = list(re.finditer(r"(?:^|[;{}(,])\s*((?:const\s+)?[A-Za-z_][\w:<>, *&]*?)\s*\b" + re.escape(name)
                             + r"\s*(=[^;]*|\{[^;]*|;|:)", window))
    if not decls:
        return False
    decl, init = decls[-1].group(1).strip(), decls[-1].group(2)
    if POINTER_LIKE.search(decl):
        return False
    if re.match(r"(const\s+)?(std::)?optional<", decl):
        return True
    if decl.startswith("const ") and decl.endswith("*"):
        return True  # pointer to const
    if re.match(r"const\s+auto$", decl) and re.search(r"\.(constFind|constBegin|cbegin|constEnd)\(", init):
        return True
    if re.match(r"const\s+[A-Za-z_][\w:]*(<[^*]*>)?$", decl) and not re.match(r"const\s+auto$", decl):
        return True  # a const value of a named type: what it holds is const too
    m = re.match(r"=\s*(?:[A-Za-z_]\w*::)*([A-Za-z_]\w*)\s*\(", init or "")
    if re.match(r"(const\s+)?auto$", decl) and m:
        # auto x = f(...): a value when the file declares f to return an optional.
        return re.search(r"(std::)?optional<[^;{}()]*>\s+(\w+::)?" + re.escape(m.group(1)) + r"\s*\(", src.code) is not None
    return False


def split_ternary(src, a, b):
    """The two results of a conditional expression spanning tokens a..b-1, or None."""
    depth = 0
    q = None
    nested = 0
    k = a
    while k < b:
        t = src.toks[k][1]
        if t in OPEN and k in src.match:
            k = src.match[k] + 1
            continue
        if t == "?":
            if q is None:
                q = k
            else:
                nested += 1
        elif t == ":" and q is not None:
            if nested:
                nested -= 1
            else:
                return [(q + 1, k), (k + 1, b)]
        k += 1
    return None


def lvalue_kind(src, a, b, statics):
    """What a co_returned operand a..b-1 names when it is a lasting non-const lvalue, else None."""
    while b - a >= 2 and src.toks[a][1] == "(" and src.match.get(a) == b - 1:
        a, b = a + 1, b - 1
    if a >= b:
        return None
    parts = split_ternary(src, a, b)
    if parts:
        # Only when both results are lvalues is the result one; otherwise it is a new value.
        kinds = [lvalue_kind(src, pa, pb, statics) for pa, pb in parts]
        return kinds[0] if all(kinds) else None
    first_kind, first, _ = src.toks[a]
    if first == "*":
        if a + 1 < b and src.toks[a + 1][0] == "ident" and local_value(src, src.toks[a + 1][1], src.toks[a][2]):
            rest = lvalue_kind(src, a + 1, b, statics)
            return rest if rest != "a member reached through a pointer" else None
        return "a dereference"
    if first_kind != "ident" or first in KEYWORDS - {"this"} or first == "std":
        return None  # a literal, an operator, std::move(...), std::nullopt...
    # Only an access path names an existing object: name ((. | -> | ::) name | (...) | [...])*.
    # Any other operator, a braced list or two names in a row make a new value.
    root_called = a + 1 < b and src.toks[a + 1][1] == "("
    lasting = None
    if first == "this" and b - a == 1:
        return None
    if first == "this" or (first.startswith("_") and not root_called):
        lasting = "a data member"
    elif first in statics and not root_called:
        lasting = "a static"
    last_call = None
    k = a + 1
    while k < b:
        kind, t, _ = src.toks[k]
        if kind == "ident":
            if src.toks[k - 1][1] not in (".", "->", "::"):
                return None
        elif t in ("(", "[") and k in src.match:
            last_call = k if t == "(" else None
            k = src.match[k] + 1
            continue
        elif t == "->":
            if not (k == a + 1 and local_value(src, first, src.toks[a][2])):
                lasting = lasting or "a member reached through a pointer"
        elif t not in (".", "::"):
            return None
        k += 1
    if last_call is not None and src.match[last_call] == b - 1:
        # A call makes a new value, except an accessor that hands out a reference into the object.
        name = src.toks[last_call - 1][1]
        accessor = (src.match[last_call] == last_call + 1 and name in REFERENCE_ACCESSORS
                    and last_call - 2 >= a and src.toks[last_call - 2][1] in (".", "->"))
        if not accessor:
            return None
    return lasting


def check_co_return(src):
    statics = file_statics(src)
    found = []
    for k, (kind, t, off) in enumerate(src.toks):
        if t != "co_return":
            continue
        end = src.statement_end(k + 1)
        what = lvalue_kind(src, k + 1, end, statics)
        if what:
            found.append((src.line_of(off), f"co_return of {what} moves it out: {src.text_of(k, end)}"))
    return found


# ---------------------------------------------------------------- conditional-await

ASSIGN = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}
STOP_LEFT = {";", ",", "{", "}", "return", "co_return", "co_yield"} | ASSIGN


def check_conditional_await(src):
    found = []
    reported = set()
    # Depth of each token, so that both ends of a conditional stay in its own brackets.
    depth = []
    d = 0
    for kind, t, _ in src.toks:
        if kind == "punct" and t in CLOSE:
            d -= 1
        depth.append(d)
        if kind == "punct" and t in OPEN:
            d += 1
    for q, (kind, t, off) in enumerate(src.toks):
        if t != "?":
            continue
        dq = depth[q]
        left = q
        while left > 0:
            pk, pt, _ = src.toks[left - 1]
            if depth[left - 1] < dq or (depth[left - 1] == dq and pt in STOP_LEFT):
                break
            left -= 1
        right = q + 1
        nested = 0
        while right < len(src.toks):
            rt = src.toks[right][1]
            if depth[right] < dq or (depth[right] == dq and rt in (";", ",", "}", "{")):
                break
            if depth[right] == dq:
                if rt == "?":
                    nested += 1
                elif rt == ":" and nested:
                    nested -= 1
            right += 1
        awaits = [j for j in range(left, right) if src.toks[j][1] == "co_await"]
        if awaits:
            line = src.line_of(src.toks[awaits[0]][2])
            if line not in reported:
                reported.add(line)
                found.append((line, "co_await inside a conditional expression: " + src.text_of(left, right)))
    return found


# ---------------------------------------------------------------- awaited-temporary

def await_operand_end(src, k):
    """End of the operand of the co_await at token k: a postfix expression."""
    j = k + 1
    while j < len(src.toks):
        kind, t, _ = src.toks[j]
        if kind == "punct":
            if t in OPEN and j in src.match:
                j = src.match[j] + 1
                continue
            if t not in (".", "->", "::", "<", ">", "*", "&"):
                return j
        elif j > k + 1 and src.toks[j - 1][1] not in (".", "->", "::", "<", ",", "*", "&", "co_await") \
                and src.toks[j - 1][0] != "punct":
            return j
        j += 1
    return j


def check_awaited_temporary(src):
    found = []
    for k, (kind, t, off) in enumerate(src.toks):
        if t != "co_await":
            continue
        end = await_operand_end(src, k)
        j = k + 1
        while j < end:
            jt = src.toks[j][1]
            if jt == "[" and is_lambda_open(src, j):
                parts = lambda_parts(src, j)
                if parts and parts[0].strip():
                    found.append((src.line_of(off), "a capturing lambda inside an awaited call: "
                                  + src.text_of(k, min(end, j + 8)) + " ..."))
                    break
                if parts:
                    j = parts[3] + 1
                    continue
            if jt == "{" and j in src.match and j > k + 1:
                pk, pt, _ = src.toks[j - 1]
                after_type = (pk == "ident" and pt not in KEYWORDS) or pt == ">"
                after_arg = pt in ("(", ",")
                if after_type or after_arg:
                    found.append((src.line_of(off), "a braced temporary inside an awaited call: "
                                  + src.text_of(k, min(end, src.match[j] + 1))))
                    break
            j += 1
    return found


# ---------------------------------------------------------------- lambda-temporary

def lambdas(src):
    """Each lambda of the source: its opening token's index and offset, captures, return type,
    and the indices of its body's braces."""
    for k, (kind, t, off) in enumerate(src.toks):
        if t != "[" or not is_lambda_open(src, k):
            continue
        parts = lambda_parts(src, k)
        if parts:
            yield (k, off) + tuple(parts)


def check_lambda_temporary(src):
    found = []
    for k, off, captures, ret, open_, close in lambdas(src):
        if not captures.strip():
            continue
        if close + 1 < len(src.toks) and src.toks[close + 1][1] == "(" and is_coroutine_body(src, open_, close, ret):
            found.append((src.line_of(off), "a capturing coroutine lambda invoked as a temporary: "
                          + src.text_of(k, open_ + 1) + " ... }(...)"))
    return found


# ---------------------------------------------------------------- detached-reference

def captures_by_reference(captures):
    return any(re.match(r"&\s*(\w+)?\s*(=.*)?$", part.strip()) for part in captures.split(","))


def enclosing_open(src, k, bracket):
    """Index of the nearest unmatched `bracket` opening before token k."""
    j = k - 1
    while j >= 0:
        t = src.toks[j][1]
        if t in CLOSE and j in src.match:
            j = src.match[j] - 1
            continue
        if t == bracket and j in src.match and src.match[j] > k:
            return j
        if t in OPEN and j in src.match and src.match[j] > k and bracket == "(" and t == "{":
            return None  # the use sits in a block, not in a call's arguments
        j -= 1
    return None


def statement_start(src, k):
    j = k - 1
    while j >= 0:
        t = src.toks[j][1]
        if t in CLOSE and j in src.match:
            j = src.match[j] - 1
            continue
        if t in (";", "{", "}") or (t in OPEN and j in src.match and src.match[j] > k):
            return j + 1
        j -= 1
    return 0


def used_later(src, name, start, end):
    """Whether `name` appears between tokens start..end (awaited, moved on, passed on)."""
    return any(src.toks[j][1] == name for j in range(start, min(end, len(src.toks))))


def detached_use(src, use):
    """Why the task of the call that receives the handler at token `use` is left to outlive this
    frame, or None: started and left for good, or returned from a function that is no coroutine."""
    call = enclosing_open(src, use, "(")
    if call is None or call == 0 or src.toks[call - 1][0] != "ident" or src.toks[call - 1][1] in KEYWORDS:
        return None  # not a call's argument
    start = statement_start(src, call)
    head = [src.toks[j][1] for j in range(start, call)]
    what = "a coroutine lambda capturing by reference, in a task "
    text = src.text_of(start, src.match[call] + 1)
    # Started and left: handed to fireAndForget (its call encloses the handler's).
    outer = call
    while outer is not None:
        if outer > 0 and src.toks[outer - 1][1] == "fireAndForget":
            return what + "started and left: " + text
        outer = enclosing_open(src, outer, "(")
    block = enclosing_open(src, start, "{")
    block_end = src.match.get(block, len(src.toks)) if block is not None else len(src.toks)
    # Kept in a variable that nothing awaits or passes on.
    if "=" in head and "co_await" not in head:
        eq = head.index("=")
        if eq > 0 and IDENT.fullmatch(head[eq - 1]) and not used_later(src, head[eq - 1], src.match[call] + 1, block_end):
            return what + "kept and never awaited: " + text
    # Returned from a plain function: its frame ends before the task does.
    if head[:1] == ["return"] and block is not None and not is_coroutine_body(src, block, block_end, ""):
        return what + "returned from a function that is no coroutine: " + text
    return None


def check_detached_reference(src):
    found = []
    for k, off, captures, ret, open_, close in lambdas(src):
        if not captures_by_reference(captures) or not is_coroutine_body(src, open_, close, ret):
            continue
        if close + 1 < len(src.toks) and src.toks[close + 1][1] == "(":
            continue  # lambda-temporary's case
        uses = []
        name = None
        if k >= 2 and src.toks[k - 1][1] == "=" and src.toks[k - 2][0] == "ident":
            name = src.toks[k - 2][1]
            block = enclosing_open(src, k, "{")
            end = src.match.get(block, len(src.toks)) if block is not None else len(src.toks)
            uses = [j for j in range(close + 1, end) if src.toks[j][1] == name and src.toks[j - 1][1] in ("(", ",")
                    and src.toks[j + 1][1] in (")", ",")]
        elif src.toks[k - 1][1] in ("(", ","):
            uses = [k]
        for use in uses:
            why = detached_use(src, use)
            if why:
                found.append((src.line_of(src.toks[use][2]), why))
    return found


CHECKS = {
    "co-return": (check_co_return, "Copy it into a named local and co_return that."),
    "conditional-await": (check_conditional_await, "Use an if/else with a named task."),
    "awaited-temporary": (check_awaited_temporary, "Name the lambda, awaiter or argument first, then co_await."),
    "lambda-temporary": (check_lambda_temporary, "Keep the lambda in a named variable that outlives its task."),
    "detached-reference": (check_detached_reference,
                           "Await the task in this frame, or capture by value (or a shared_ptr) what the handler needs."),
}


def main():
    parser = argparse.ArgumentParser()
    # Several checks in one run share the reading of each file, which is most of the time.
    parser.add_argument("--check", required=True, action="append", choices=sorted(CHECKS))
    parser.add_argument("--skip", default="")
    parser.add_argument("--allow", default="")
    parser.add_argument("roots", nargs="+")
    args = parser.parse_args()
    checks = list(dict.fromkeys(args.check))
    skip = re.compile(args.skip) if args.skip else None
    allowed = []
    if args.allow:
        with open(args.allow, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#") and ": " in line:
                    allowed.append(tuple(line.split(": ", 1)))
    findings = {name: [] for name in checks}
    for root in args.roots:
        root = os.path.abspath(root)
        for folder, _, files in os.walk(root):
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(folder, name)
                if skip and skip.search(path):
                    continue
                src = Source(path, os.path.relpath(path, root))
                for check_name in checks:
                    check = CHECKS[check_name][0]
                    for line, what in check(src):
                        listed = any(path.endswith("/" + f) and what.endswith(": " + t) for f, t in allowed)
                        if not listed and not src.allowed(line, check_name):
                            findings[check_name].append((src.rel, line, f"{src.rel}:{line}: {what}"))
    found = False
    for check_name in checks:
        if findings[check_name]:
            print("\n".join(text for _, _, text in sorted(findings[check_name])))
            print(CHECKS[check_name][1])
            found = True
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
