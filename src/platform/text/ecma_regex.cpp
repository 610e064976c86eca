#include "platform/text/ecma_regex.h"

#include <QDebug>
#include <QHash>
#include <algorithm>
#include <optional>
#include <vector>

namespace qh::platform::text {

namespace {

// ECMAScript's WhiteSpace and LineTerminator characters, as the body of a PCRE2 class.
const QString kSpaceSet = QStringLiteral(
    "\\x{9}-\\x{d}\\x{20}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}"
    "\\x{3000}\\x{feff}");
const QString kLineTerminators = QStringLiteral("\\n\\r\\x{2028}\\x{2029}");

bool isHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiAlnum(QChar c) { return isAsciiLetter(c) || (c >= u'0' && c <= u'9'); }
bool isOctal(QChar c) { return c >= u'0' && c <= u'7'; }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// A character as PCRE2 text that means exactly that character anywhere.
QString literal(char32_t cp) {
    if (cp < 0x80 && isAsciiAlnum(QChar(char16_t(cp)))) return QString(QChar(char16_t(cp)));
    return QStringLiteral("\\x{%1}").arg(uint(cp), 0, 16);
}

// ECMAScript's Canonicalize: without Unicode mode the simple upper case of a code unit, kept
// only when it is one unit and does not take a non-ASCII character to ASCII; with it, simple
// case folding of a code point.
char32_t canonicalCase(char32_t c, bool unicode) {
    if (unicode) return QChar::toCaseFolded(c);
    if (c > 0xffff || QChar::isSurrogate(c)) return c;
    // A character that is its own simple upper case is its own canonical form either way
    // (when its full upper case is longer, as for U+00DF, it stays itself too).
    if (QChar::toUpper(c) == c) return c;
    const QString upper = QString(QChar(char16_t(c))).toUpper();
    if (upper.size() != 1) return c;
    const char32_t u = upper[0].unicode();
    return (c >= 0x80 && u < 0x80) ? c : u;
}

// The characters that share their canonical case with another one, each with its whole set.
struct CaseTable {
    QHash<char32_t, QList<char32_t>> same;
    std::vector<char32_t> sorted;  // the keys of same, ascending
};

const CaseTable &caseTable(bool unicode) {
    auto build = [](bool u) {
        QHash<char32_t, QList<char32_t>> byCanon;
        const char32_t last = u ? 0x10ffff : 0xffff;
        for (char32_t c = 0; c <= last; ++c) {
            const char32_t canon = canonicalCase(c, u);
            if (canon != c) byCanon[canon].append(c);
        }
        CaseTable table;
        for (auto it = byCanon.begin(); it != byCanon.end(); ++it) {
            QList<char32_t> &members = it.value();
            if (canonicalCase(it.key(), u) == it.key()) members.append(it.key());
            std::sort(members.begin(), members.end());
            if (members.size() < 2) continue;
            for (char32_t m : members) {
                table.same.insert(m, members);
                table.sorted.push_back(m);
            }
        }
        std::sort(table.sorted.begin(), table.sorted.end());
        return table;
    };
    // Each built at its first use: the Unicode one walks every code point, and most patterns
    // never need it.
    if (unicode) {
        static const CaseTable folded = build(true);
        return folded;
    }
    static const CaseTable plain = build(false);
    return plain;
}

const QList<char32_t> &caseEquivalents(char32_t c, bool unicode) {
    static const QList<char32_t> none;
    const CaseTable &table = caseTable(unicode);
    const auto it = table.same.constFind(c);
    return it == table.same.constEnd() ? none : *it;
}

// What a class range from..to must add so that it matches as ECMAScript's does case-insensitively:
// the equivalents of its members that lie outside it, as PCRE2 class text.
QString caseClosure(char32_t from, char32_t to, bool unicode) {
    const CaseTable &table = caseTable(unicode);
    QString extra;
    for (auto it = std::lower_bound(table.sorted.begin(), table.sorted.end(), from);
         it != table.sorted.end() && *it <= to; ++it) {
        for (char32_t other : table.same.value(*it))
            if (other < from || other > to) extra += literal(other);
    }
    return extra;
}

// Rewrites an ECMAScript pattern into PCRE2 syntax. Adds no capturing groups, so group
// numbers stay those of the original.
class Translator {
public:
    Translator(const QString &pattern, EcmaRegex::Flags flags)
        : _p(pattern), _n(pattern.size()), _unicode(flags.testFlag(EcmaRegex::Unicode)),
          _multiline(flags.testFlag(EcmaRegex::Multiline)), _dotAll(flags.testFlag(EcmaRegex::DotAll)),
          _ignoreCase(flags.testFlag(EcmaRegex::IgnoreCase)) {}

    std::optional<QString> run() {
        prescan();
        // Whether the term just read may take a quantifier: never at the start of an
        // alternative, after a quantifier or after an assertion (a look-ahead outside Unicode
        // mode aside). PCRE2 would repeat a look-around or ^ and $ as written for Multiline.
        bool quantifiable = false;
        while (_i < _n) {
            const QChar c = _p[_i];
            bool canRepeat = true;
            switch (c.unicode()) {
            case u'\\':
                ++_i;
                if (_i < _n && (_p[_i] == u'b' || _p[_i] == u'B')) canRepeat = false;
                if (!atomEscape()) return std::nullopt;
                break;
            case u'[':
                ++_i;
                if (!characterClass()) return std::nullopt;
                break;
            case u'.':
                ++_i;
                _out += _dotAll ? QStringLiteral("(?s:.)") : QStringLiteral("[^%1]").arg(kLineTerminators);
                break;
            case u'^':
                ++_i;
                _out += _multiline ? QStringLiteral("(?<![^%1])").arg(kLineTerminators) : QStringLiteral("\\A");
                canRepeat = false;
                break;
            case u'$':
                ++_i;
                _out += _multiline ? QStringLiteral("(?![^%1])").arg(kLineTerminators) : QStringLiteral("\\z");
                canRepeat = false;
                break;
            case u'(':
                if (!group()) return std::nullopt;
                canRepeat = false;
                break;
            case u')':
                if (_openGroups.empty()) return none(QStringLiteral("unmatched )"));
                canRepeat = _openGroups.back();
                _openGroups.pop_back();
                _out += c;
                ++_i;
                break;
            case u'|':
                canRepeat = false;
                _out += c;
                ++_i;
                break;
            case u'*':
            case u'+':
            case u'?':
                if (!quantifiable) return none(QStringLiteral("nothing to repeat"));
                _out += c;
                ++_i;
                lazySuffix();
                canRepeat = false;
                break;
            case u'{': {
                const qsizetype len = braceQuantifierLength();
                if (len > 0) {
                    if (!quantifiable) return none(QStringLiteral("nothing to repeat"));
                    _out += _p.mid(_i, len);
                    _i += len;
                    lazySuffix();
                    canRepeat = false;
                } else {
                    if (_unicode) return none(QStringLiteral("lone quantifier brackets"));
                    _out += QStringLiteral("\\{");
                    ++_i;
                }
                break;
            }
            case u'}':
            case u']':
                if (_unicode) return none(QStringLiteral("lone quantifier brackets"));
                _out += u'\\';
                _out += c;
                ++_i;
                break;
            default:
                if (_ignoreCase && !c.isSurrogate()) {
                    _out += caseless(c.unicode());
                } else if (_ignoreCase && _unicode && c.isHighSurrogate() && _i + 1 < _n && _p[_i + 1].isLowSurrogate()) {
                    _out += caseless(QChar::surrogateToUcs4(c, _p[_i + 1]));
                    ++_i;
                } else {
                    _out += c;
                }
                ++_i;
            }
            quantifiable = canRepeat;
        }
        if (!_openGroups.empty()) return none(QStringLiteral("unterminated group"));
        return _out;
    }

    QString error() const { return _error; }

private:
    bool fail(const QString &what) {
        _error = QStringLiteral("%1 at offset %2").arg(what).arg(_i);
        return false;
    }
    std::nullopt_t none(const QString &what) {
        fail(what);
        return std::nullopt;
    }

    // Counts capturing groups and collects group names, so that \N and \k are read as
    // ECMAScript reads them (a back-reference only when such a group exists).
    void prescan() {
        bool inClass = false;
        for (qsizetype i = 0; i < _n; ++i) {
            const QChar c = _p[i];
            if (c == u'\\') {
                ++i;
            } else if (inClass) {
                if (c == u']') inClass = false;
            } else if (c == u'[') {
                inClass = true;
            } else if (c == u'(') {
                if (i + 1 < _n && _p[i + 1] != u'?') {
                    ++_groups;
                } else if (i + 3 < _n && _p[i + 2] == u'<' && _p[i + 3] != u'=' && _p[i + 3] != u'!') {
                    ++_groups;
                    const qsizetype end = _p.indexOf(u'>', i + 3);
                    if (end > 0) _names << _p.mid(i + 3, end - i - 3);
                }
            }
        }
    }

    void lazySuffix() {
        if (_i < _n && _p[_i] == u'?') {
            _out += u'?';
            ++_i;
        }
    }

    // With IgnoreCase the pattern is compiled case-sensitively and each character stands for
    // the characters ECMAScript treats as the same: PCRE2's own folding knows more pairs.
    QString caseless(char32_t cp) const {
        const QList<char32_t> &same = caseEquivalents(cp, _unicode);
        if (same.size() < 2) return literal(cp);
        QString set = QStringLiteral("[");
        for (char32_t other : same) set += literal(other);
        return set + u']';
    }
    // ECMAScript's word characters: with iu also U+017F and U+212A, which fold into them.
    QString wordSet() const {
        return _unicode && _ignoreCase ? QStringLiteral("\\w\\x{17f}\\x{212a}") : QStringLiteral("\\w");
    }
    bool wideWords() const { return _unicode && _ignoreCase; }
    QString backReference(const QString &ref) const {
        // Back-references compare with PCRE2's folding; (?i) only there.
        return _ignoreCase ? QStringLiteral("(?i:%1)").arg(ref) : ref;
    }

    // Length of a {n}, {n,} or {n,m} quantifier at _i, 0 when the brace is a literal.
    qsizetype braceQuantifierLength() const {
        qsizetype j = _i + 1;
        const qsizetype firstDigits = j;
        while (j < _n && isDigit(_p[j])) ++j;
        if (j == firstDigits) return 0;
        if (j < _n && _p[j] == u',') {
            ++j;
            while (j < _n && isDigit(_p[j])) ++j;
        }
        if (j >= _n || _p[j] != u'}') return 0;
        return j + 1 - _i;
    }

    bool group() {
        if (_i + 1 < _n && _p[_i + 1] == u'?') {
            const QStringView rest = QStringView(_p).mid(_i);
            for (const char16_t *prefix : {u"(?:", u"(?=", u"(?!", u"(?<=", u"(?<!"}) {
                if (rest.startsWith(QStringView(prefix))) {
                    const QStringView kind(prefix);
                    // Look-behind is never quantifiable, look-ahead only outside Unicode mode.
                    const bool lookBehind = kind.size() == 4;
                    const bool lookAhead = !lookBehind && kind != u"(?:";
                    _openGroups.push_back(!lookBehind && !(lookAhead && _unicode));
                    _out += kind;
                    _i += kind.size();
                    return true;
                }
            }
            if (rest.startsWith(u"(?<")) {
                const qsizetype end = _p.indexOf(u'>', _i + 3);
                if (end < 0 || end == _i + 3) return fail(QStringLiteral("invalid capture group name"));
                _out += _p.mid(_i, end + 1 - _i);
                _i = end + 1;
                _openGroups.push_back(true);
                return true;
            }
            return fail(QStringLiteral("invalid group"));
        }
        _openGroups.push_back(true);
        _out += u'(';
        ++_i;
        return true;
    }

    // After a backslash outside a class.
    bool atomEscape() {
        if (_i >= _n) return fail(QStringLiteral("\\ at end of pattern"));
        const QChar c = _p[_i];
        switch (c.unicode()) {
        case u'w': case u'W': case u'b': case u'B':
            if (wideWords()) {
                const QString w = wordSet();
                if (c == u'w') _out += QStringLiteral("[%1]").arg(w);
                else if (c == u'W') _out += QStringLiteral("[^%1]").arg(w);
                else if (c == u'b') _out += QStringLiteral("(?:(?<=[%1])(?![%1])|(?<![%1])(?=[%1]))").arg(w);
                else _out += QStringLiteral("(?:(?<=[%1])(?=[%1])|(?<![%1])(?![%1]))").arg(w);
                ++_i;
                return true;
            }
            [[fallthrough]];
        case u'd': case u'D':
            // Without Unicode properties PCRE2 keeps these to ASCII, as ECMAScript does.
            _out += u'\\';
            _out += c;
            ++_i;
            return true;
        case u's':
            _out += QStringLiteral("[%1]").arg(kSpaceSet);
            ++_i;
            return true;
        case u'S':
            _out += QStringLiteral("[^%1]").arg(kSpaceSet);
            ++_i;
            return true;
        case u'p': case u'P':
            if (propertyEscape(&_out)) return true;
            break;
        case u'k':
            if (_unicode || !_names.isEmpty()) {
                const qsizetype end = _p.indexOf(u'>', _i);
                if (_i + 1 >= _n || _p[_i + 1] != u'<' || end < 0)
                    return fail(QStringLiteral("invalid named reference"));
                const QString name = _p.mid(_i + 2, end - _i - 2);
                if (!_names.contains(name)) return fail(QStringLiteral("invalid named capture referenced"));
                // A group that did not take part matches the empty text.
                _out += QStringLiteral("(?:(?(<%1>)%2|))").arg(name, backReference(QStringLiteral("\\k<%1>").arg(name)));
                _i = end + 1;
                return true;
            }
            break;
        default:
            if (c >= u'1' && c <= u'9') {
                qsizetype j = _i;
                qint64 number = 0;
                while (j < _n && isDigit(_p[j]) && number < 100000) number = number * 10 + _p[j++].digitValue();
                if (number <= _groups) {
                    _out += QStringLiteral("(?:(?(%1)%2|))").arg(number).arg(backReference(QStringLiteral("\\g{%1}").arg(number)));
                    _i = j;
                    return true;
                }
                if (_unicode) return fail(QStringLiteral("invalid escape"));
            }
        }
        const std::optional<char32_t> cp = characterEscape(false);
        if (!cp) return false;
        _out += _ignoreCase ? caseless(*cp) : literal(*cp);
        return true;
    }

    // \p{…} / \P{…}, passed through in both modes (PCRE2 knows the same property names).
    bool propertyEscape(QString *out) {
        if (_i + 1 >= _n || _p[_i + 1] != u'{') return false;
        const qsizetype end = _p.indexOf(u'}', _i);
        if (end < 0) return false;
        *out += u'\\';
        *out += _p.mid(_i, end + 1 - _i);
        _i = end + 1;
        return true;
    }

    // An escape that stands for one character; _i is just after the backslash.
    std::optional<char32_t> characterEscape(bool inClass) {
        const QChar c = _p[_i];
        auto take = [&](qsizetype len, char32_t value) -> std::optional<char32_t> {
            _i += len;
            return value;
        };
        switch (c.unicode()) {
        case u't': return take(1, 0x9);
        case u'n': return take(1, 0xa);
        case u'v': return take(1, 0xb);
        case u'f': return take(1, 0xc);
        case u'r': return take(1, 0xd);
        case u'c':
            if (_i + 1 < _n && isAsciiLetter(_p[_i + 1])) return take(2, _p[_i + 1].unicode() % 32);
            if (inClass && !_unicode && _i + 1 < _n && (isDigit(_p[_i + 1]) || _p[_i + 1] == u'_'))
                return take(2, _p[_i + 1].unicode() % 32);
            if (_unicode) return none(QStringLiteral("invalid unicode escape"));
            return char32_t(u'\\');  // "\c" alone is a backslash; the c is read next
        case u'x':
            if (_i + 2 < _n && isHex(_p[_i + 1]) && isHex(_p[_i + 2]))
                return take(3, _p.mid(_i + 1, 2).toUInt(nullptr, 16));
            if (_unicode) return none(QStringLiteral("invalid escape"));
            return take(1, u'x');
        case u'u':
            return unicodeEscape();
        case u'b':
            if (inClass) return take(1, 0x8);
            break;
        case u'-':
            if (inClass) return take(1, u'-');
            break;
        case u'0':
            if (_i + 1 >= _n || !isDigit(_p[_i + 1])) return take(1, 0);
            break;
        default:
            break;
        }
        if (isDigit(c)) {
            if (_unicode) return none(QStringLiteral("invalid class escape"));
            if (!isOctal(c)) return take(1, c.unicode());  // \8 and \9 are the digits
            // Legacy octal: up to three digits while the value stays below 0400.
            const int maxDigits = c <= u'3' ? 3 : 2;
            char32_t value = 0;
            int digits = 0;
            while (digits < maxDigits && _i < _n && isOctal(_p[_i])) {
                value = value * 8 + _p[_i++].digitValue();
                ++digits;
            }
            return value;
        }
        if (_unicode) {
            static const QString syntax = QStringLiteral("^$\\.*+?()[]{}|/");
            if (!syntax.contains(c)) return none(QStringLiteral("invalid escape"));
        }
        // Identity escape: the character itself (a whole surrogate pair when there is one).
        if (c.isHighSurrogate() && _i + 1 < _n && _p[_i + 1].isLowSurrogate())
            return take(2, QChar::surrogateToUcs4(c, _p[_i + 1]));
        return take(1, c.unicode());
    }

    std::optional<char32_t> unicodeEscape() {
        auto hex4 = [&](qsizetype at) -> int {
            if (at + 4 > _n) return -1;
            for (qsizetype k = at; k < at + 4; ++k)
                if (!isHex(_p[k])) return -1;
            return int(_p.mid(at, 4).toUInt(nullptr, 16));
        };
        const int unit = hex4(_i + 1);
        if (unit >= 0) {
            _i += 5;
            if (QChar::isHighSurrogate(char32_t(unit)) && _i + 1 < _n && _p[_i] == u'\\' && _p[_i + 1] == u'u') {
                const int low = hex4(_i + 2);
                if (low >= 0 && QChar::isLowSurrogate(char32_t(low))) {
                    _i += 6;
                    return QChar::surrogateToUcs4(char16_t(unit), char16_t(low));
                }
            }
            if (QChar::isSurrogate(char32_t(unit))) return none(QStringLiteral("lone surrogate escape not supported"));
            return char32_t(unit);
        }
        if (_unicode && _i + 1 < _n && _p[_i + 1] == u'{') {
            const qsizetype end = _p.indexOf(u'}', _i + 2);
            bool ok = false;
            const uint value = end > _i + 2 ? _p.mid(_i + 2, end - _i - 2).toUInt(&ok, 16) : 0;
            if (!ok || value > 0x10ffff || QChar::isSurrogate(value)) return none(QStringLiteral("invalid unicode escape"));
            _i = end + 1;
            return char32_t(value);
        }
        if (_unicode) return none(QStringLiteral("invalid unicode escape"));
        ++_i;
        return char32_t(u'u');
    }

    struct ClassAtom {
        std::optional<char32_t> cp;  // a single character …
        QString set;                 // … or a set as PCRE2 class body
        bool notSpace = false;       // … or \S, which PCRE2 cannot nest in a class
    };

    bool classAtom(ClassAtom *atom) {
        const QChar c = _p[_i];
        if (c != u'\\') {
            if (c.isHighSurrogate() && _i + 1 < _n && _p[_i + 1].isLowSurrogate()) {
                atom->cp = QChar::surrogateToUcs4(c, _p[_i + 1]);
                _i += 2;
            } else {
                atom->cp = c.unicode();
                ++_i;
            }
            return true;
        }
        ++_i;
        if (_i >= _n) return fail(QStringLiteral("\\ at end of pattern"));
        const QChar e = _p[_i];
        switch (e.unicode()) {
        case u'w':
            atom->set = wordSet();
            ++_i;
            return true;
        case u'd': case u'D': case u'W':
            atom->set = QStringLiteral("\\") + e;
            ++_i;
            return true;
        case u's':
            atom->set = kSpaceSet;
            ++_i;
            return true;
        case u'S':
            atom->notSpace = true;
            ++_i;
            return true;
        case u'p': case u'P':
            if (propertyEscape(&atom->set)) return true;
            break;
        default:
            break;
        }
        atom->cp = characterEscape(true);
        return atom->cp.has_value();
    }

    // After the opening bracket.
    bool characterClass() {
        bool negated = false;
        if (_i < _n && _p[_i] == u'^') {
            negated = true;
            ++_i;
        }
        QString body;
        bool notSpace = false;
        // With IgnoreCase a class also holds whatever ECMAScript treats as the same as a member.
        auto addRange = [&](char32_t from, char32_t to) {
            body += from == to ? literal(from) : literal(from) + u'-' + literal(to);
            if (_ignoreCase) body += caseClosure(from, to, _unicode);
        };
        auto addSet = [&](const ClassAtom &a) {
            if (a.notSpace) notSpace = true;
            else if (a.cp) addRange(*a.cp, *a.cp);
            else body += a.set;
        };
        for (;;) {
            if (_i >= _n) return fail(QStringLiteral("unterminated character class"));
            if (_p[_i] == u']') {
                ++_i;
                break;
            }
            ClassAtom a;
            if (!classAtom(&a)) return false;
            if (_i + 1 < _n && _p[_i] == u'-' && _p[_i + 1] != u']') {
                ++_i;
                ClassAtom b;
                if (!classAtom(&b)) return false;
                if (a.cp && b.cp) {
                    if (*b.cp < *a.cp) return fail(QStringLiteral("range out of order in character class"));
                    addRange(*a.cp, *b.cp);
                    continue;
                }
                if (_unicode) return fail(QStringLiteral("invalid character class"));
                // A class escape at either end: both ends and the dash stand for themselves.
                addSet(a);
                body += literal(u'-');
                addSet(b);
                continue;
            }
            addSet(a);
        }
        if (!notSpace) {
            if (body.isEmpty()) _out += negated ? QStringLiteral("(?s:.)") : QStringLiteral("(?!)");
            else _out += (negated ? QStringLiteral("[^") : QStringLiteral("[")) + body + u']';
        } else if (!negated) {
            _out += body.isEmpty() ? QStringLiteral("[^%1]").arg(kSpaceSet)
                                   : QStringLiteral("(?:[^%1]|[%2])").arg(kSpaceSet, body);
        } else {
            // Not in the body and not a non-space: a space that is not in the body.
            _out += body.isEmpty() ? QStringLiteral("[%1]").arg(kSpaceSet)
                                   : QStringLiteral("(?:(?![%2])[%1])").arg(kSpaceSet, body);
        }
        return true;
    }

    const QString &_p;
    const qsizetype _n;
    const bool _unicode;
    const bool _multiline;
    const bool _dotAll;
    const bool _ignoreCase;
    qsizetype _i = 0;
    std::vector<bool> _openGroups;  // per open group: may it be quantified once closed
    QString _out;
    QString _error;
    int _groups = 0;
    QStringList _names;
};

std::optional<EcmaRegex::Flags> parseFlags(QStringView letters) {
    EcmaRegex::Flags flags;
    for (const QChar c : letters) {
        EcmaRegex::Flag f = EcmaRegex::NoFlags;
        switch (c.unicode()) {
        case u'g': f = EcmaRegex::Global; break;
        case u'i': f = EcmaRegex::IgnoreCase; break;
        case u'm': f = EcmaRegex::Multiline; break;
        case u's': f = EcmaRegex::DotAll; break;
        case u'u': f = EcmaRegex::Unicode; break;
        default: return std::nullopt;
        }
        if (flags.testFlag(f)) return std::nullopt;
        flags |= f;
    }
    return flags;
}

// Where the search goes on after an empty match: one character further, never into the
// middle of a surrogate pair (PCRE2 cannot start there).
qsizetype advance(const QString &text, qsizetype i) {
    if (i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate()) return i + 2;
    return i + 1;
}

// PCRE2 refuses text with an unpaired surrogate (no match at all). Such a half becomes
// U+FFFD, which keeps every position; only the captured text shows the replacement.
QString withPairedSurrogates(const QString &text) {
    QString fixed;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate()) continue;
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (fixed.isNull()) fixed = text;
        fixed[i] = QChar::ReplacementCharacter;
    }
    return fixed.isNull() ? text : fixed;
}

} // namespace

EcmaRegex::EcmaRegex() : EcmaRegex(QString()) {}

EcmaRegex::EcmaRegex(const QString &pattern, Flags flags) : _pattern(pattern), _flags(flags) { compile(); }

EcmaRegex::EcmaRegex(const QString &pattern, QStringView flags) : _pattern(pattern) {
    if (const auto parsed = parseFlags(flags)) {
        _flags = *parsed;
        compile();
    } else {
        _error = QStringLiteral("invalid flags \"%1\"").arg(flags);
        qWarning().noquote() << "[regex] invalid flags for" << _pattern << "-" << _error;
    }
}

void EcmaRegex::compile() {
    Translator translator(_pattern, _flags);
    const std::optional<QString> translated = translator.run();
    if (!translated) {
        _error = translator.error();
    } else {
        _re.setPattern(*translated);
        // IgnoreCase is spelt out in the pattern (ECMAScript's equivalences, not PCRE2's).
        _re.setPatternOptions(QRegularExpression::NoPatternOption);
        if (!_re.isValid()) _error = _re.errorString();
    }
    if (!_error.isEmpty()) {
        _re = QRegularExpression();
        qWarning().noquote() << "[regex] cannot compile" << _pattern << "-" << _error;
    }
}

EcmaRegex::Match EcmaRegex::match(const QString &text, qsizetype offset) const {
    return matchPaired(withPairedSurrogates(text), offset);
}

EcmaRegex::Match EcmaRegex::matchPaired(const QString &text, qsizetype offset) const {
    if (!isValid() || offset < 0 || offset > text.size()) return {};
    if (offset > 0 && offset < text.size() && text[offset].isLowSurrogate() && text[offset - 1].isHighSurrogate())
        ++offset;
    // The text is already valid UTF-16 (withPairedSurrogates): PCRE2 would otherwise check the
    // whole rest of it again on every step of a global replace, which makes that quadratic.
    return _re.match(text, offset, QRegularExpression::NormalMatch,
                     QRegularExpression::DontCheckSubjectStringMatchOption);
}

QList<EcmaRegex::Match> EcmaRegex::globalMatch(const QString &original, qsizetype offset) const {
    const QString text = withPairedSurrogates(original);
    QList<Match> matches;
    qsizetype pos = offset;
    while (pos <= text.size()) {
        Match m = matchPaired(text, pos);
        if (!m.hasMatch()) break;
        const qsizetype start = m.capturedStart(0);
        const qsizetype end = m.capturedEnd(0);
        matches.append(std::move(m));
        pos = end == start ? advance(text, end) : end;
    }
    return matches;
}

QString EcmaRegex::replace(const QString &text, const std::function<QString(const Match &)> &replacer) const {
    const QString paired = withPairedSurrogates(text);
    QString out;
    qsizetype copied = 0;
    qsizetype pos = 0;
    bool replaced = false;
    while (pos <= text.size()) {
        const Match m = matchPaired(paired, pos);
        if (!m.hasMatch()) break;
        replaced = true;
        const qsizetype start = m.capturedStart(0);
        const qsizetype end = m.capturedEnd(0);
        out += QStringView(text).mid(copied, start - copied);
        out += replacer(m);
        copied = end;
        if (!_flags.testFlag(Global)) break;
        pos = end == start ? advance(text, end) : end;
    }
    if (!replaced) return text;
    out += QStringView(text).mid(copied);
    return out;
}

QString EcmaRegex::replace(const QString &text, const QString &replacement) const {
    return replace(text, [&](const Match &m) { return expandReplacement(m, text, replacement); });
}

QString EcmaRegex::expandReplacement(const Match &m, const QString &subject, const QString &replacement) {
    if (!replacement.contains(u'$')) return replacement;
    const qsizetype groups = m.regularExpression().captureCount();
    const QStringList names = m.regularExpression().namedCaptureGroups();
    const bool hasNames = std::any_of(names.begin(), names.end(), [](const QString &n) { return !n.isEmpty(); });
    QString out;
    const qsizetype n = replacement.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = replacement[i];
        if (c != u'$' || i + 1 >= n) {
            out += c;
            continue;
        }
        const QChar next = replacement[i + 1];
        if (next == u'$') {
            out += u'$';
            ++i;
        } else if (next == u'&') {
            out += m.capturedView(0);
            ++i;
        } else if (next == u'`') {
            out += QStringView(subject).left(m.capturedStart(0));
            ++i;
        } else if (next == u'\'') {
            out += QStringView(subject).mid(m.capturedEnd(0));
            ++i;
        } else if (isDigit(next)) {
            // Two digits when they name an existing group, else one.
            int index = next.digitValue();
            qsizetype used = 1;
            if (i + 2 < n && isDigit(replacement[i + 2])) {
                const int two = index * 10 + replacement[i + 2].digitValue();
                if (two >= 1 && two <= groups) {
                    index = two;
                    used = 2;
                }
            }
            if (index >= 1 && index <= groups) {
                out += m.captured(index);
                i += used;
            } else {
                out += c;
            }
        } else if (next == u'<' && hasNames) {
            const qsizetype end = replacement.indexOf(u'>', i + 2);
            if (end < 0) {
                out += c;
                continue;
            }
            const QString name = replacement.mid(i + 2, end - i - 2);
            if (!name.isEmpty()) out += m.captured(name);
            i = end;
        } else {
            out += c;
        }
    }
    return out;
}

QStringList EcmaRegex::split(const QString &original) const {
    // Pieces are cut from the original, so an unpaired surrogate stays as it was.
    const QString text = withPairedSurrogates(original);
    QStringList pieces;
    const qsizetype size = text.size();
    if (size == 0) {
        if (!matchPaired(text, 0).hasMatch()) pieces << original;
        return pieces;
    }
    qsizetype p = 0;
    qsizetype q = 0;
    while (q < size) {
        const Match m = matchPaired(text, q);
        if (!m.hasMatch() || m.capturedStart(0) >= size) break;
        const qsizetype start = m.capturedStart(0);
        const qsizetype end = m.capturedEnd(0);
        if (end == p) {  // an empty match where the last piece began splits nothing
            q = advance(text, start);
            continue;
        }
        pieces << original.mid(p, start - p);
        for (int g = 1; g <= _re.captureCount(); ++g)
            pieces << (m.hasCaptured(g) ? original.mid(m.capturedStart(g), m.capturedLength(g)) : QString());
        p = end;
        q = p;
    }
    pieces << original.mid(p);
    return pieces;
}

} // namespace qh::platform::text
