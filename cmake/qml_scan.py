"""Reading QML and C++ text for the source checks (check_qml_edges.py, check_qml_controls.py)."""
import re

# An inline component declaration: its name shadows any imported type of that name in the file.
INLINE_COMPONENT = re.compile(r"\bcomponent\s+([A-Z]\w*)\s*:")


# Comments, string literals and (in JavaScript) regex literals, in one pass: a regex literal is
# a "/" after an operator or an opening bracket, never after a name or a closing bracket.
_LITERALS = (r'//[^\n]*'
             r'|/\*(?:.|\n)*?(?:\*/|\Z)'
             r'|"(?:\\.|[^"\\\n])*(?:"|(?=\n)|\Z)'
             r"|'(?:\\.|[^'\\\n])*(?:'|(?=\n)|\Z)"
             r'|`(?:\\.|[^`\\])*(?:`|\Z)')
_REGEX = (r'|(?P<pre>(?:^|[(,=:\[!&|?{};+\-*%<>~^])\s*)/(?![/*])'
          r'(?:\\.|\[(?:\\.|[^\]\\\n])*\]|[^/\\\n\[])*(?:/|(?=\n)|\Z)')
_TOKENS = {False: re.compile(_LITERALS + r'|(?P<pre>(?!))'), True: re.compile(_LITERALS + _REGEX)}


def _blank(m):
    s, pre = m.group(0), m.group("pre")
    if pre is not None:
        body = s[len(pre):]
        return pre + body[0] + re.sub(r"[^\n]", " ", body[1:-1]) + body[-1] if len(body) >= 2 else s
    if s.startswith(("//", "/*")):
        return re.sub(r"[^\n]", " ", s)
    return s[0] + re.sub(r"[^\n]", " ", s[1:-1]) + s[-1] if len(s) >= 2 else s


def strip_code(text, regex_literals):
    """The text with comments and string literals blanked out; newlines stay, so lines count.

    QML bindings are JavaScript: a regex literal may hold a quote that would otherwise open a
    string and hide the rest of the file."""
    return _TOKENS[bool(regex_literals)].sub(_blank, text)
