"""Reading QML and C++ text for the source checks (check_qml_edges.py, check_qml_controls.py)."""
import re

# An inline component declaration: its name shadows any imported type of that name in the file.
INLINE_COMPONENT = re.compile(r"\bcomponent\s+([A-Z]\w*)\s*:")


def strip_code(text, regex_literals):
    """The text with comments and string literals blanked out; newlines stay, so lines count.

    QML bindings are JavaScript: a regex literal may hold a quote that would otherwise open a
    string and hide the rest of the file."""
    out, i, n = [], 0, len(text)
    last = ""  # the last significant character kept, to tell a regex from a division
    while i < n:
        c = text[i]
        nxt = text[i + 1] if i + 1 < n else ""
        if c == "/" and nxt == "/":
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif c == "/" and nxt == "*":
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'`" or (c == "/" and regex_literals and (last == "" or last in "(,=:[!&|?{};+-*%<>~^")):
            j = i + 1
            in_class = False
            while j < n:
                d = text[j]
                if d == "\\":
                    j += 2
                    continue
                if c == "/":
                    if d == "\n":
                        break
                    if d == "[":
                        in_class = True
                    elif d == "]":
                        in_class = False
                    elif d == "/" and not in_class:
                        break
                elif d == c or (d == "\n" and c != "`"):
                    break
                j += 1
            j = min(j + 1, n)
            out.append(c + re.sub(r"[^\n]", " ", text[i + 1:j - 1]) + text[j - 1] if j - i >= 2 else c)
            last = "x"
            i = j
        else:
            out.append(c)
            if not c.isspace():
                last = c
            i += 1
    return "".join(out)
