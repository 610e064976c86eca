/*
 * Checks what EcmaRegex matches, replaces and splits against expected results written next to each
 * pattern, so no other engine has to be present. A parameterised table tests the first match of
 * each row and its groups. The tests after it cover refused patterns, UTF-16 offsets, unpaired
 * surrogates, empty matches, replacement tokens, split pieces and longer patterns. They share no
 * state, as each builds its own regexes. A group that took no part and one that captured an empty
 * text count as different results, in matches and in split pieces alike.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/text/ecma_regex.h"

using qh::platform::text::EcmaRegex;
using namespace Qt::StringLiterals;

namespace {

// Expected captures 0..n; nullopt for a group that did not take part.
using Groups = std::vector<std::optional<QString>>;

// The outer optional says whether the pattern matches at all, the inner ones whether each group
// took part. The pattern and flags are bare pointers, which is enough because the rows point them
// at string literals, and those live as long as the program.
struct DialectCase {
    const char16_t *pattern;
    const char16_t *flags;
    QString input;
    std::optional<Groups> expected;  // nullopt: no match
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as DialectCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const DialectCase &c, std::ostream *os) {
    *os << "/" << QString::fromUtf16(c.pattern).toStdString() << "/" << QString::fromUtf16(c.flags).toStdString()
        << " on \"" << c.input.toStdString() << "\"";
}

class EcmaDialect : public ::testing::TestWithParam<DialectCase> {};

// Lists the captures in group order with the whole match first: (\w)\1 on xaab is written as aa,
// then a.
Groups g(std::initializer_list<std::optional<QString>> list) { return Groups(list); }
const std::optional<QString> unset = std::nullopt;

} // namespace

// Each row is a place where ECMAScript and PCRE2 read the same pattern differently; the
// expected result is ECMAScript's.
TEST_P(EcmaDialect, MatchesAsEcmaScriptDoes) {
    const DialectCase &c = GetParam();
    const EcmaRegex re(QString::fromUtf16(c.pattern), QStringView(c.flags));
    // Has to stop the test: a refused pattern never matches, so a row that expects no match would
    // otherwise pass for the wrong reason.
    ASSERT_TRUE(re.isValid()) << re.errorString().toStdString() << " / " << re.translatedPattern().toStdString();
    const auto m = re.match(c.input);
    if (!c.expected) {
        EXPECT_FALSE(m.hasMatch()) << "matched \"" << m.captured(0).toStdString() << "\"";
        // hasMatch() on the regex is a call of its own and has to agree with match(), here and in
        // the matching case below.
        EXPECT_FALSE(re.hasMatch(c.input));
        return;
    }
    ASSERT_TRUE(m.hasMatch());
    EXPECT_TRUE(re.hasMatch(c.input));
    const Groups &want = *c.expected;
    // The loop looks only at groups the row lists, so a capture beyond them has to be caught here.
    // The comparison is <= because a row may end in groups that took no part, like group 1 of
    // (a)?b\1 on b.
    ASSERT_LE(m.lastCapturedIndex() + 1, int(want.size()));
    for (int i = 0; i < int(want.size()); ++i) {
        SCOPED_TRACE(i);
        // Checked apart from the text, because in Qt a null QString equals an empty one and
        // comparing texts alone could not tell an unset group from an empty capture.
        EXPECT_EQ(m.hasCaptured(i), want[i].has_value());
        if (want[i]) {
            EXPECT_EQ(m.captured(i), *want[i]);
        }
    }
}

// Some rows need working out. [^\S\n] excludes non-space and the line feed, which leaves white
// space other than \n, so it takes the space and U+00A0 and stops there. [[:alpha:]]+ is no POSIX
// class in ECMAScript: the class ends at the first ], holds [ : a l p h, and is followed by one or
// more ], which gives :]] in x:]]. With no group in the pattern, \1 is an octal escape for U+0001.
INSTANTIATE_TEST_SUITE_P(
    Table, EcmaDialect,
    ::testing::Values(
        // $ is the end of the whole text, never before a final newline; m: any line terminator
        DialectCase{u"a$", u"", QStringLiteral("a\n"), std::nullopt},
        DialectCase{u"a$", u"m", QStringLiteral("a\n"), g({u"a"_s})},
        DialectCase{u"a$", u"m", QStringLiteral("a\r\nb"), g({u"a"_s})},
        DialectCase{u"^b", u"m", QStringLiteral("a\rb"), g({u"b"_s})},
        DialectCase{u"^b", u"m", QStringLiteral("a\u2028b"), g({u"b"_s})},
        DialectCase{u"^b", u"", QStringLiteral("a\nb"), std::nullopt},
        // \s is ECMAScript's Unicode white space (not NEL), also inside classes
        DialectCase{u"^\\s$", u"", QStringLiteral("\u00a0"), g({u"\u00a0"_s})},
        DialectCase{u"^\\s+$", u"", QStringLiteral("\ufeff\u2028\u3000\u202f\u000b"), g({u"\ufeff\u2028\u3000\u202f\u000b"_s})},
        DialectCase{u"\\s", u"", QStringLiteral("a\u0085b"), std::nullopt},
        DialectCase{u"\\S+", u"", QStringLiteral("\u00a0ab\u2009"), g({u"ab"_s})},
        DialectCase{u"[\\s]", u"", QStringLiteral("x\u00a0"), g({u"\u00a0"_s})},
        DialectCase{u"[^\\s]+", u"", QStringLiteral("\u3000ab\u00a0c"), g({u"ab"_s})},
        DialectCase{u"[^\\s*]+", u"", QStringLiteral("*x\u3000"), g({u"x"_s})},
        DialectCase{u"[\\S]+", u"", QStringLiteral("\u00a0ab"), g({u"ab"_s})},
        DialectCase{u"[^\\S\\n]+", u"", QStringLiteral("x \u00a0\ny"), g({u" \u00a0"_s})},
        DialectCase{u"[\\S\\s]+", u"", QStringLiteral("a\nb"), g({u"a\nb"_s})},
        DialectCase{u"[\\d-z]+", u"", QStringLiteral("1-z"), g({u"1-z"_s})},
        // \w and \b are ASCII-only
        DialectCase{u"\\w", u"", QStringLiteral("\u00e9"), std::nullopt},
        DialectCase{u"\\bcaf\\b", u"", QStringLiteral("caf\u00e9"), g({u"caf"_s})},
        DialectCase{u"\\b\u00e9", u"", QStringLiteral(" \u00e9"), std::nullopt},
        DialectCase{u"\\w+", u"iu", QStringLiteral("\u00e9t\u00e9"), g({u"t"_s})},
        // . stops at \n, \r, U+2028, U+2029; s lets it take everything
        DialectCase{u"^.$", u"", QStringLiteral("\r"), std::nullopt},
        DialectCase{u"a.b", u"", QStringLiteral("a\u2029b"), std::nullopt},
        DialectCase{u"^.$", u"s", QStringLiteral("\r"), g({u"\r"_s})},
        DialectCase{u"^.$", u"", QStringLiteral("\u0085"), g({u"\u0085"_s})},
        // case-insensitive matching, ASCII and not
        DialectCase{u"[a-z]+", u"i", QStringLiteral("ABC"), g({u"ABC"_s})},
        DialectCase{u"\u00c9t\u00c9", u"i", QStringLiteral("\u00e9t\u00e9"), g({u"\u00e9t\u00e9"_s})},
        DialectCase{u"\u03c3", u"i", QStringLiteral("\u03a3"), g({u"\u03a3"_s})},
        DialectCase{u"abc", u"", QStringLiteral("ABC"), std::nullopt},
        // named groups, back-references (a group that took no part matches the empty text)
        DialectCase{u"(?<y>\\d{4})-(?<m>\\d\\d)", u"", QStringLiteral("on 2026-03"), g({u"2026-03"_s, u"2026"_s, u"03"_s})},
        DialectCase{u"(a)?b\\1", u"", QStringLiteral("b"), g({u"b"_s, unset})},
        DialectCase{u"(\\w)\\1", u"", QStringLiteral("xaab"), g({u"aa"_s, u"a"_s})},
        DialectCase{u"(?<q>['\"]).*?\\k<q>", u"", QStringLiteral("say \"it's\" now"), g({u"\"it's\""_s, u"\""_s})},
        DialectCase{u"(A)\\1", u"i", QStringLiteral("aA"), g({u"aA"_s, u"a"_s})},
        // look-ahead and fixed-length look-behind
        DialectCase{u"(?<=\\$)\\d+(?!\\d|%)", u"", QStringLiteral("5% or $42"), g({u"42"_s})},
        DialectCase{u"(?<!\\s)x", u"", QStringLiteral("\u00a0x ax"), g({u"x"_s})},
        // escapes that PCRE2 reads otherwise
        DialectCase{u"^\\v$", u"", QStringLiteral("\n"), std::nullopt},
        DialectCase{u"^\\v$", u"", QStringLiteral("\u000b"), g({u"\u000b"_s})},
        DialectCase{u"\\h\\e", u"", QStringLiteral("he"), g({u"he"_s})},
        DialectCase{u"\\u00e9\\x41\\cJ", u"", QStringLiteral("\u00e9A\n"), g({u"\u00e9A\n"_s})},
        DialectCase{u"\\ud83d\\ude00", u"", QStringLiteral("x\U0001F600"), g({u"\U0001F600"_s})},
        DialectCase{u"\\u{1F600}", u"u", QStringLiteral("\U0001F600"), g({u"\U0001F600"_s})},
        DialectCase{u"[\\b]", u"", QStringLiteral("a\bb"), g({u"\b"_s})},
        DialectCase{u"\\1", u"", QStringLiteral("\u0001"), g({u"\u0001"_s})},
        DialectCase{u"a{2", u"", QStringLiteral("aa{2"), g({u"a{2"_s})},
        DialectCase{u"x]}", u"", QStringLiteral("x]}"), g({u"x]}"_s})},
        DialectCase{u"[]", u"", QStringLiteral("]"), std::nullopt},
        DialectCase{u"a[^]b", u"", QStringLiteral("a\nb"), g({u"a\nb"_s})},
        DialectCase{u"[[:alpha:]]+", u"", QStringLiteral("x:]]"), g({u":]]"_s})},
        DialectCase{u"\\p{L}+", u"u", QStringLiteral("1a\u00f1b2"), g({u"a\u00f1b"_s})},
        // the chat's block patterns: a line ending in \r is not a heading, but still a rule
        DialectCase{u"^(#{1,6})\\s+(.+)$", u"", QStringLiteral("## Title\r"), std::nullopt},
        DialectCase{u"^(#{1,6})\\s+(.+)$", u"", QStringLiteral("##\u00a0Title"), g({u"##\u00a0Title"_s, u"##"_s, u"Title"_s})},
        DialectCase{u"^[\\s]*[-*_]{3,}[\\s]*$", u"", QStringLiteral("-*-\r"), g({u"-*-\r"_s})},
        DialectCase{u"^\\|[\\s:\\-\\|]+\\|$", u"", QStringLiteral("| :-- | --- |"), g({u"| :-- | --- |"_s})}));

// A pattern that does not compile is reported through isValid() and errorString(), and the object
// can still be used: it finds nothing and replaces nothing. The flags are checked too, and a known
// flag given twice, as in ii, is refused like an unknown one.
TEST(EcmaRegex, PatternsPcreCannotCompileAreInvalidAndNeverMatch) {
    struct Bad {
        const char16_t *pattern;
        const char16_t *flags;
    };
    const Bad bad[] = {
        {u"(?<!-m\\s*)pip", u""},                           // unbounded look-behind
        {u"(?<!\\buv(?:\\.exe)?[\"']?\\s*)pip", u""},
        {u"a**", u""},                                      // possessive in PCRE2, an error here
        {u"a+*", u""},
        {u"(a", u""},
        {u"[a", u""},
        {u"[z-a]", u""},
        {u"a\\", u""},
        {u"(?P<x>a)", u""},
        {u"\\k<nope>(?<yes>a)", u""},
        {u"\\e", u"u"},                                     // strict escapes in Unicode mode
        {u"a{", u"u"},
        {u"\\ud800", u""},                                  // a lone surrogate cannot be matched by PCRE2
        {u"abc", u"gx"},                                    // unknown flag
        {u"abc", u"ii"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(QString::fromUtf16(b.pattern).toStdString());
        const EcmaRegex re(QString::fromUtf16(b.pattern), QStringView(b.flags));
        EXPECT_FALSE(re.isValid());
        EXPECT_FALSE(re.errorString().isEmpty());
        // The subject holds pip, a, aa and abc so that many of these patterns would find something
        // in it if they were accepted under a looser reading.
        EXPECT_FALSE(re.match(u"pip a aa abc"_s).hasMatch());
        EXPECT_TRUE(re.globalMatch(u"pip a aa abc"_s).isEmpty());
        // Replacing with an invalid regex hands the text back unchanged, not empty.
        EXPECT_EQ(re.replace(u"abc"_s, u"x"_s), u"abc"_s);
    }
    EXPECT_TRUE(EcmaRegex(u"(?<!-m)pip"_s).isValid()) << "a fixed-length look-behind is fine";
}

TEST(EcmaRegex, OffsetsAreUtf16UnitsAndLookBehindSeesTextBeforeTheOffset) {
    const EcmaRegex afterA(u"(?<=a)b"_s);
    // The search starts at 1, yet the look-behind still reads the a at 0. The returned start
    // counts from the beginning of the text, not from the offset.
    EXPECT_EQ(afterA.match(u"ab"_s, 1).capturedStart(0), 1);
    EXPECT_FALSE(EcmaRegex(u"^b"_s).match(u"ab"_s, 1).hasMatch()) << "^ is the start of the text, not the offset";
    // The text has two units, so 3 lies past its end; that gives no match.
    EXPECT_FALSE(afterA.match(u"ab"_s, 3).hasMatch());

    const QString text = u"\U0001F600a\U0001F600a"_s;
    QList<qsizetype> starts;
    // globalMatch() goes through the whole text even though the Global flag is not set here. For
    // replace() the flag does decide between the first match and all of them.
    for (const auto &m : EcmaRegex(u"a"_s).globalMatch(text)) starts << m.capturedStart(0);
    // Each emoji takes two units, 0 to 1 and 3 to 4, which puts the letters at 2 and 5. Counted in
    // code points they would be at 1 and 3.
    EXPECT_EQ(starts, (QList<qsizetype>{2, 5}));
    // An offset inside a surrogate pair starts after the pair instead of failing.
    EXPECT_EQ(EcmaRegex(u"a"_s).match(text, 1).capturedStart(0), 2);
}

TEST(EcmaRegex, TextWithAnUnpairedSurrogateStillMatches) {
    QString text;
    // Appended unit by unit to get halves without partners. The result is D800, a, b, DC00, b, so
    // the letter b stands at 2 and 4.
    text += QChar(0xD800);
    text += u"ab"_s;
    text += QChar(0xDC00);
    text += u"b"_s;
    const EcmaRegex b(u"b"_s, EcmaRegex::Global);
    EXPECT_EQ(b.match(text).capturedStart(0), 2);
    EXPECT_EQ(b.globalMatch(text).size(), 2);
    QString expected = text;
    // Only the units at 2 and 4 may change. The lone halves at 0 and 3 must come back as they
    // were, and not as replacement characters.
    expected[2] = u'x';
    expected[4] = u'x';
    EXPECT_EQ(b.replace(text, u"x"_s), expected) << "the text around the matches is kept as it was";
    EXPECT_EQ(b.split(text).size(), 3);
}

TEST(EcmaRegex, GlobalMatchMovesOnAfterEmptyMatches) {
    // Gives each match as start and length, so {1, 2} covers the units 1 and 2.
    auto spans = [](const EcmaRegex &re, const QString &text) {
        QList<std::pair<qsizetype, qsizetype>> out;
        for (const auto &m : re.globalMatch(text)) out.append({m.capturedStart(0), m.capturedLength(0)});
        return out;
    };
    using Spans = QList<std::pair<qsizetype, qsizetype>>;
    // After an empty match the search moves on and does not try the same place again for a longer
    // match. Such a retry would add {0, 1} here, because a*? can also take one a.
    EXPECT_EQ(spans(EcmaRegex(u"a*?"_s), u"aa"_s), (Spans{{0, 0}, {1, 0}, {2, 0}}));
    // The empty match at 3 counts although it touches the end of xx, and so does the one at 4, the
    // end of the text.
    EXPECT_EQ(spans(EcmaRegex(u"x*"_s), u"axxb"_s), (Spans{{0, 0}, {1, 2}, {3, 0}, {4, 0}}));
    // The step after an empty match covers a whole surrogate pair, from 0 to 2, even without the
    // Unicode flag, so no match falls between the halves.
    EXPECT_EQ(spans(EcmaRegex(u"(?:)"_s), u"\U0001F600"_s), (Spans{{0, 0}, {2, 0}}));
    // \r and \n take the units 2 and 3 and U+2028 takes 6, so the three words start at 0, 4 and 7.
    EXPECT_EQ(spans(EcmaRegex(u"^\\w+$"_s, EcmaRegex::Multiline), u"ab\r\ncd\u2028e"_s),
              (Spans{{0, 2}, {4, 2}, {7, 1}}));
}

TEST(EcmaRegex, ReplaceExpandsEcmaScriptTokens) {
    struct Row {
        const char16_t *pattern;
        EcmaRegex::Flags flags;
        const char16_t *input;
        const char16_t *replacement;
        const char16_t *expected;
    };
    // In the row with $`|$' the match b is replaced by the text before it, a bar and the text
    // after it, a|c, which between the kept a and c reads aa|cc. Tokens that name nothing, such as
    // $0 or $9, stay as written. $<x> also stays when the pattern has no named group, but once it
    // has one an unknown name expands to nothing, as $<nope> shows.
    const Row rows[] = {
        {u"(\\w+) (\\w+)", EcmaRegex::NoFlags, u"hello world", u"$2 $1", u"world hello"},
        {u"(?<first>\\w+) (?<second>\\w+)", EcmaRegex::NoFlags, u"hello world", u"$<second>-$<first>", u"world-hello"},
        {u"o", EcmaRegex::NoFlags, u"foo", u"[$&]", u"f[o]o"},
        {u"o", EcmaRegex::Global, u"foo", u"[$&]", u"f[o][o]"},
        {u"b", EcmaRegex::NoFlags, u"abc", u"$`|$'", u"aa|cc"},
        {u"b", EcmaRegex::NoFlags, u"abc", u"$$1 $0 $9 $", u"a$1 $0 $9 $c"},
        {u"(b)", EcmaRegex::NoFlags, u"abc", u"$10 $01 $<x>", u"ab0 b $<x>c"},  // one group: $10 is $1 then 0
        {u"(x)?b", EcmaRegex::NoFlags, u"abc", u"[$1]", u"a[]c"},
        {u"(?<n>x)?b", EcmaRegex::NoFlags, u"abc", u"[$<n>][$<nope>]", u"a[][]c"},
        {u"x*", EcmaRegex::Global, u"abc", u"-", u"-a-b-c-"},
        {u"\\s+", EcmaRegex::Global, u" a\u00a0\u00a0b\u3000", u" ", u" a b "},
        {u"z", EcmaRegex::Global, u"abc", u"-", u"abc"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(QString::fromUtf16(r.pattern).toStdString() + " -> " + QString::fromUtf16(r.replacement).toStdString());
        EXPECT_EQ(EcmaRegex(QString::fromUtf16(r.pattern), r.flags).replace(QString::fromUtf16(r.input), QString::fromUtf16(r.replacement)),
                  QString::fromUtf16(r.expected));
    }
    const EcmaRegex digits(u"\\d+"_s, EcmaRegex::Global);
    // The function form is called with each match and what it returns takes the match's place: 1
    // becomes 2 and 22 becomes 44.
    EXPECT_EQ(digits.replace(u"a1b22"_s, [](const EcmaRegex::Match &m) { return QString::number(m.captured(0).toInt() * 2); }),
              u"a2b44"_s);
}

TEST(EcmaRegex, SplitFollowsEcmaScript) {
    struct Row {
        const char16_t *pattern;
        QString input;
        QStringList expected;
    };
    // Captured groups are put between the pieces, so (\d) keeps the digits in the list. A
    // separator at the end leaves an empty last piece. An empty text gives one empty piece, unless
    // the pattern can match the empty text, and then the list is empty. An empty match at the
    // start of a piece does not cut: \s* on "a b" gives just a and b.
    const Row rows[] = {
        {u"(\\d)", u"a1b2c"_s, {u"a"_s, u"1"_s, u"b"_s, u"2"_s, u"c"_s}},
        {u"(?:)", u"abc"_s, {u"a"_s, u"b"_s, u"c"_s}},
        {u",", u"a,b,"_s, {u"a"_s, u"b"_s, u""_s}},
        {u"x", u""_s, {u""_s}},
        {u"(?:)", u""_s, {}},
        {u"\\s*", u"a b"_s, {u"a"_s, u"b"_s}},
        {u"[;|&\\n]", u" x; y"_s, {u" x"_s, u" y"_s}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(QString::fromUtf16(r.pattern).toStdString() + " on " + r.input.toStdString());
        // None of the rows sets Global; split() cuts at every separator regardless.
        EXPECT_EQ(EcmaRegex(QString::fromUtf16(r.pattern)).split(r.input), r.expected);
    }
    // The pieces are a, the unset group 1 and c. Comparing lists would not show the difference, as
    // a null QString equals an empty one, so isNull() is asked directly.
    const QStringList withUnset = EcmaRegex(u"(x)?b"_s).split(u"abc"_s);
    ASSERT_EQ(withUnset.size(), 3);
    EXPECT_TRUE(withUnset[1].isNull()) << "a group that took no part is not an empty text";
    EXPECT_FALSE(withUnset[2].isNull());
}

// Patterns as other parts of the program will write them, with the examples they are
// judged by.
TEST(EcmaRegex, PortedPatternsBehaveAsSpecified) {
    // Any number of options may stand between the program and install, but nothing else may. In
    // the second text reinstall follows -y, so install does not come where the pattern needs it.
    const EcmaRegex apt(u"\\bapt(?:-get)?\\s+(?:-\\w+\\s+)*install\\b"_s, EcmaRegex::IgnoreCase);
    EXPECT_TRUE(apt.hasMatch(u"apt-get -y install curl"_s));
    EXPECT_FALSE(apt.hasMatch(u"apt-get -y reinstall-ish"_s));
    // The second alternative finds a file name ending in .msi. The closing \b rejects setup.msix,
    // where the x after msi is a word character.
    const EcmaRegex msi(u"\\bmsiexec\\b|[^\\s\"'|;&()]+\\.msi\\b"_s, EcmaRegex::IgnoreCase);
    EXPECT_TRUE(msi.hasMatch(u"setup.MSI"_s));
    EXPECT_FALSE(msi.hasMatch(u"setup.msix"_s));

    // python -m pip: the program found however it is written, its folder in a named group.
    const EcmaRegex pythonPip(
        uR"((?:^|[\s;|&(])(?:&\s*)?(?:"(?<dq>[^"]*[\\/])?(?:python[\d.]*|py)(?:\.exe)?"|'(?<sq>[^']*[\\/])?(?:python[\d.]*|py)(?:\.exe)?'|(?<bare>[^\s"'|;&()]*[\\/])?(?:python[\d.]*|py)(?:\.exe)?)\s+(?:-[\w.]+\s+)*-m\s+pip\s+install\b)"_s,
        EcmaRegex::IgnoreCase);
    // Stops here because an invalid regex would also satisfy the checks below that expect no
    // match.
    ASSERT_TRUE(pythonPip.isValid()) << pythonPip.errorString().toStdString();
    EXPECT_TRUE(pythonPip.hasMatch(u"python3.11 -u -m pip install x"_s));
    const auto quoted = pythonPip.match(u"cd x && \"C:\\Py\\python.exe\" -m pip install y"_s);
    ASSERT_TRUE(quoted.hasMatch());
    // The folder keeps its trailing separator, because the group includes the slash or backslash.
    // Each way of quoting has its own group, so bare stays unset when the double-quoted form
    // matched.
    EXPECT_EQ(quoted.captured(u"dq"_s), u"C:\\Py\\"_s);
    EXPECT_FALSE(quoted.hasCaptured(u"bare"_s));
    // The name has to follow the start, a separator or a folder that ends in a slash, and my is
    // none of these.
    EXPECT_FALSE(pythonPip.hasMatch(u"mypython -m pip install x"_s));

    // Follow-up chip safety: whole words, any case.
    const EcmaRegex unsafe(u"\\bsex\\w*|\\bstrip(?:s|ped|ping)?\\b|\\bhorny\\b|\\bmeth\\b"_s, EcmaRegex::IgnoreCase);
    EXPECT_TRUE(unsafe.hasMatch(u"so HORNY"_s));
    EXPECT_TRUE(unsafe.hasMatch(u"strip."_s));
    // The o after meth leaves no word boundary in method, and in Essex the letters sex follow
    // another s, so \b fails there too.
    EXPECT_FALSE(unsafe.hasMatch(u"method acting in Essex"_s));
    EXPECT_TRUE(unsafe.hasMatch(u"strips\u00e9"_s)) << "\u00e9 is no word character, so a boundary follows the s";

    // Markdown clean-up steps.
    auto rep = [](const char16_t *p, EcmaRegex::Flags f, const QString &in, const QString &with) {
        // Adds Global to whatever flags are given, so each rule applies to the whole text and {}
        // means no other flag.
        return EcmaRegex(QString::fromUtf16(p), f | EcmaRegex::Global).replace(in, with);
    };
    // \1 demands the same marker at the end as at the start, and the look-arounds demand non-space
    // just inside both, which is why ** no ** is kept. $2 is the text between the markers.
    EXPECT_EQ(rep(uR"((\*\*|__)(?=\S)(.+?)(?<=\S)\1)", {}, u"a **bold** and __this__ ** no **"_s, u"$2"_s),
              u"a bold and this ** no **"_s);
    // A star next to a word character on its outer side is no marker, so a*b*c keeps its stars
    // while *it* loses them.
    EXPECT_EQ(rep(uR"((?<![\w*])\*(?=[^\s*])(.+?)(?<=[^\s*])\*(?![\w*]))", {}, u"an *it* a*b*c"_s, u"$1"_s),
              u"an it a*b*c"_s);
    // The first mark is captured and must recur at least twice, so - - - is a rule, while -*-
    // mixes marks and stays. Multiline lets ^ and $ work on each line.
    EXPECT_EQ(rep(uR"(^[ \t]*([-*_])([ \t]*\1){2,}[ \t]*$)", EcmaRegex::Multiline, u"a\n- - -\n-*-\nb"_s, u" "_s),
              u"a\n \n-*-\nb"_s);
    // Without Multiline, ^ holds only at the start of the text. The marker before d is still
    // found, because the line feed before it counts as \s.
    EXPECT_EQ(rep(uR"((?<=^|\s)[*_](?=\S))", {}, u"*a b _c\n_d"_s, u""_s), u"a b c\nd"_s);
    EXPECT_EQ(rep(uR"((?<=\S)[*_](?=\s|$))", {}, u"a* b_\n"_s, u""_s), u"a b\n"_s);
    // U+00C3 and U+00A9 are the two UTF-8 bytes of é, each read as a character of its own; the
    // pair is replaced as one.
    EXPECT_EQ(rep(uR"([\u00c0-\u00f4][\u0080-\u00bf])", {}, u"caf\u00c3\u00a9"_s, u"?"_s), u"caf?"_s);
}
