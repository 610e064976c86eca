#pragma once
#include <QFlags>
#include <QList>
#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>

namespace qh::platform::text {

// A regular expression written in the ECMAScript dialect, run by PCRE2 through
// QRegularExpression. The pattern is rewritten once so that the constructs whose meaning
// differs between the dialects behave as in ECMAScript:
//   \s \S   the ECMAScript white-space set (Zs, NBSP, U+FEFF, U+2028/2029 …), also inside [ ]
//   \w \b   ASCII word characters only
//   .       anything but \n, \r, U+2028, U+2029 (everything with DotAll)
//   ^ $     whole text (never before a final newline); with Multiline at any line terminator
//   \1 \k<n> a group that did not take part matches the empty text
//   \v \uXXXX \xHH \cX, [] and [^], legacy octal and identity escapes
//   i       ECMAScript's equivalences only: without u the simple upper case of a UTF-16 unit
//           (never non-ASCII to ASCII), with u simple case folding; with iu \w \W \b \B also
//           count U+017F and U+212A as word characters
//   quantifiers after ^ $ \b \B and look-behind (and look-ahead with u) are syntax errors
// Known remaining differences (each pinned by a test):
//   - outside Unicode mode ECMAScript works on UTF-16 code units while PCRE2 works on code
//     points (a "." takes a whole surrogate pair);
//   - a quantified group that can match empty: PCRE2 accepts an empty iteration and ends the
//     loop, ECMAScript fails an empty iteration past the minimum and tries the group's other
//     ways ((|.)+ on "a" gives "" here, "a" there). Failing it would take a comparison of
//     positions, which PCRE2 offers only through extra capture groups;
//   - captures inside a repeated group are not reset on each repetition;
//   - with IgnoreCase, back-references compare with PCRE2's folding, \p{…} is not widened to
//     the other case, and \W inside a class (with iu) still holds U+017F and U+212A;
//   - an unpaired surrogate in the text is matched as U+FFFD (captured text shows U+FFFD,
//     positions are unchanged, split pieces keep the original);
//   - look-behind must have a fixed length per alternative (PCRE2 10.42): an unbounded one
//     makes the regex invalid, and the owner checks it by hand.
//
// An invalid regex never throws: isValid() is false, errorString() says why (logged once at
// construction), and every match answers "no match".
class EcmaRegex {
public:
    enum Flag {
        NoFlags = 0,
        Global = 0x1,      // g: replace() replaces every match
        IgnoreCase = 0x2,  // i
        Multiline = 0x4,   // m
        DotAll = 0x8,      // s
        Unicode = 0x10,    // u: strict escapes, \u{…}
    };
    Q_DECLARE_FLAGS(Flags, Flag)

    using Match = QRegularExpressionMatch;

    EcmaRegex();  // matches the empty text everywhere, like an empty pattern
    explicit EcmaRegex(const QString &pattern, Flags flags = NoFlags);
    // flags as letters after a literal's closing slash ("gi"); an unknown or repeated letter
    // makes the regex invalid.
    EcmaRegex(const QString &pattern, QStringView flags);

    bool isValid() const { return _error.isEmpty(); }
    QString errorString() const { return _error; }
    const QString &pattern() const { return _pattern; }
    Flags flags() const { return _flags; }
    // The PCRE2 text actually compiled (for diagnostics).
    QString translatedPattern() const { return _re.pattern(); }
    // Capturing groups of the pattern (0 when it is invalid).
    int captureCount() const { return std::max(0, _re.captureCount()); }

    // First match at or after offset (UTF-16 code units; look-behind sees the text before
    // offset, ^ still means the start of the text). Captures by index and by name; a group
    // that did not take part has hasCaptured() false and capturedStart() -1.
    Match match(const QString &text, qsizetype offset = 0) const;
    bool hasMatch(const QString &text) const { return match(text).hasMatch(); }
    // Every match from offset on, as ECMAScript's matchAll: after an empty match the search
    // moves on by one character.
    QList<Match> globalMatch(const QString &text, qsizetype offset = 0) const;

    // String.prototype.replace: every match with Global, else the first. The replacement
    // understands $1…$99, $<name>, $&, $`, $' and $$.
    QString replace(const QString &text, const QString &replacement) const;
    QString replace(const QString &text, const std::function<QString(const Match &)> &replacer) const;
    // String.prototype.split: the pieces between matches, each followed by the match's
    // captures (a null QString for a group that did not take part).
    QStringList split(const QString &text) const;

    // Expands ECMAScript replacement tokens for one match of subject.
    static QString expandReplacement(const Match &m, const QString &subject, const QString &replacement);

private:
    void compile();
    Match matchPaired(const QString &text, qsizetype offset) const;

    QString _pattern;
    Flags _flags;
    QRegularExpression _re;
    QString _error;
};

} // namespace qh::platform::text

Q_DECLARE_OPERATORS_FOR_FLAGS(qh::platform::text::EcmaRegex::Flags)
