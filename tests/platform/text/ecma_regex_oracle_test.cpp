// EcmaRegex against Node's own RegExp: every row runs through both, and they must agree on
// whether the pattern compiles, on every match span and capture, on replace and on split.
#include <gtest/gtest.h>

#include <vector>

#include "platform/json.h"
#include "platform/text/ecma_regex.h"
#include "node_script.h"

using qh::Json;
using qh::platform::text::EcmaRegex;
using namespace Qt::StringLiterals;

namespace {

// One row, run through both engines. The default replacement wraps the match in angle brackets, so
// replace is compared even for rows that name no replacement: b on abc gives a<b>c.
struct OracleCase {
    QString pattern;
    QString flags;
    QString subject;
    QString replacement = u"<$&>"_s;
};

// Strings cross as arrays of UTF-16 code units, so lone surrogates survive the trip.
Json unitsOf(const QString &s) {
    // Starting from an array makes an empty text cross as [] and not as null. The script spreads
    // this value into String.fromCharCode, and spreading null throws.
    Json out = Json::array();
    // One number for each UTF-16 unit, so U+1F600 crosses as [55357,56832] and a lone half as a
    // single number.
    for (const QChar c : s) out.push_back(int(c.unicode()));
    return out;
}

// The inverse of unitsOf. Units are appended one by one with no decoding between, so a half
// without its partner comes back as it was. The replace check uses it to compare and print texts
// instead of lists of numbers.
QString stringOf(const Json &units) {
    QString s;
    for (const Json &u : units) s += QChar(char16_t(u.get<int>()));
    return s;
}

// Reads the cases on stdin and answers, per case, either {error} or the matches (every match
// as matchAll gives them with g, else the first; each as [start,end] per group or null), the
// replace output and the split pieces.
const char kOracleScript[] = R"js(
let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', d => { input += d; });
process.stdin.on('end', () => {
  const str = a => String.fromCharCode(...a);
  const units = s => Array.from({ length: s.length }, (_, i) => s.charCodeAt(i));
  const out = JSON.parse(input).map(c => {
    const p = str(c.p), s = str(c.s), r = str(c.r);
    const make = extra => new RegExp(p, c.f + extra);
    try { make(''); } catch (e) { return { error: String(e.message) }; }
    const spans = m => m.indices.map(x => (x === undefined ? null : [x[0], x[1]]));
    let matches = [];
    if (c.f.includes('g')) matches = [...s.matchAll(make('d'))].map(spans);
    else { const m = make('d').exec(s); if (m) matches = [spans(m)]; }
    return {
      matches,
      replaced: units(s.replace(make(''), r)),
      split: s.split(make('')).map(x => (x === undefined ? null : units(x))),
    };
  });
  process.stdout.write(JSON.stringify(out));
});
)js";

// Sends all the cases in one script run, so entry i of the answer belongs to cases[i]. Returns
// nullopt when there is no usable answer, and both callers then print *why as the reason for
// skipping.
std::optional<Json> askNode(const std::vector<OracleCase> &cases, QString *why) {
    Json request = Json::array();
    // The keys are the ones the script reads from each case. The flags can cross as an ordinary
    // string because the rows use only ASCII there; the other texts may hold lone surrogates and
    // go as units.
    for (const OracleCase &c : cases)
        request.push_back({{"p", unitsOf(c.pattern)}, {"f", c.flags.toStdString()}, {"s", unitsOf(c.subject)},
                           {"r", unitsOf(c.replacement)}});
    std::optional<Json> answer = runNodeScript(kOracleScript, request, why);
    // The callers index the answer by case number, so a result of another length would pair a case
    // with the wrong answer or read past the end.
    if (answer && (!answer->is_array() || answer->size() != cases.size())) {
        *why = u"node answered "_s + QString::number(answer->size()) + u" results"_s;
        return std::nullopt;
    }
    return answer;
}

QString describe(const OracleCase &c) {
    return u"/"_s + c.pattern + u"/"_s + c.flags + u" on \""_s + c.subject + u"\""_s;
}

Json spansOf(const EcmaRegex &re, const EcmaRegex::Match &m) {
    Json groups = Json::array();
    for (int i = 0; i <= re.captureCount(); ++i) {
        // The two numbers form a [start,end] pair with the end exclusive, counted in UTF-16 units
        // as in JavaScript, so spans from both sides compare directly.
        if (m.hasCaptured(i)) groups.push_back({m.capturedStart(i), m.capturedEnd(i)});
        else groups.push_back(nullptr);
    }
    return groups;
}

// Our answer in the oracle's shape.
Json ours(const OracleCase &c) {
    const EcmaRegex re(c.pattern, QStringView(c.flags));
    // Same shape as the script's answer when the RegExp constructor throws. The wording differs
    // between the engines, so callers look only at whether the key is there.
    if (!re.isValid()) return {{"error", re.errorString().toStdString()}};
    Json matches = Json::array();
    // Mirrors the script's test for g: all matches with the flag, at most the first without it.
    // When nothing matches, both sides leave the list empty.
    if (re.flags().testFlag(EcmaRegex::Global)) {
        for (const auto &m : re.globalMatch(c.subject)) matches.push_back(spansOf(re, m));
    } else if (const auto m = re.match(c.subject); m.hasMatch()) {
        matches.push_back(spansOf(re, m));
    }
    Json split = Json::array();
    // A null piece is a group that took no part in the separator and becomes null, as undefined
    // does in the script; an empty piece becomes []. Splitting b by (a)?b\1 gives [[],null,[]].
    for (const QString &piece : re.split(c.subject)) split.push_back(piece.isNull() ? Json() : unitsOf(piece));
    return {{"matches", matches}, {"replaced", unitsOf(re.replace(c.subject, c.replacement))}, {"split", split}};
}

// The table is a function-local static, so it is built on the first call and the returned
// reference stays valid afterwards. Rows can be added or reordered freely, since both sides are
// matched up by position at run time.
const std::vector<OracleCase> &oracleCases() {
    static const std::vector<OracleCase> cases = {
        // quantified assertions: refused, except a look-ahead outside Unicode mode
        {u"^*"_s, u"m"_s, u"a"_s},
        {u"$+"_s, u"m"_s, u"a"_s},
        {u"^{2}"_s, u"m"_s, u"a"_s},
        {u"^*"_s, u""_s, u"a"_s},
        {u"\\b*"_s, u""_s, u"a"_s},
        {u"\\B{1,2}"_s, u""_s, u"a"_s},
        {u"(?<=a)*b"_s, u""_s, u"ab"_s},
        {u"(?<!a)+b"_s, u""_s, u"ab"_s},
        {u"(?=a)*a"_s, u""_s, u"ba"_s},
        {u"(?=a)?a"_s, u"u"_s, u"ba"_s},
        {u"{2}"_s, u""_s, u"{2}"_s},
        {u"a|*"_s, u""_s, u"a"_s},
        {u"(*)"_s, u""_s, u"a"_s},
        {u"x{1}{2}"_s, u""_s, u"x"_s},
        {u"a{2"_s, u""_s, u"a{2"_s},
        {u"a{,2}"_s, u""_s, u"a{,2}"_s},
        {u"^a+$"_s, u"gm"_s, u"a\naa\nb"_s},
        // a group that can match empty, repeated, where PCRE2's empty iteration changes nothing
        {u"(?:|a)*b"_s, u""_s, u"aab"_s},
        {u"(?:a?)*?b"_s, u""_s, u"aab"_s},
        {u"(?:a|b*)*c"_s, u""_s, u"abbc"_s},
        // case-insensitive: ECMAScript's equivalences and no others
        {u"\u00df"_s, u"i"_s, u"\u1e9e"_s},
        {u"\u00df"_s, u"iu"_s, u"\u1e9e"_s},
        {u"\u03b8"_s, u"i"_s, u"\u03f4"_s},
        {u"\u03b8"_s, u"iu"_s, u"\u03f4\u0398"_s},
        {u"\u212b"_s, u"i"_s, u"\u00c5\u00e5"_s},
        {u"\u212b"_s, u"iu"_s, u"\u00c5"_s},
        {u"\u2126"_s, u"i"_s, u"\u03c9"_s},
        {u"\u2126"_s, u"iu"_s, u"\u03c9"_s},
        {u"s"_s, u"i"_s, u"\u017fS"_s},
        {u"s"_s, u"iu"_s, u"\u017f"_s},
        {u"k"_s, u"i"_s, u"\u212aK"_s},
        {u"[a-z]+"_s, u"i"_s, u"\u212aABCz"_s},
        {u"[a-z]+"_s, u"iu"_s, u"\u212a\u017fAz"_s},
        {u"[^a-z]+"_s, u"i"_s, u"ABC123"_s},
        {u"[^k]"_s, u"iu"_s, u"\u212aK"_s},
        {u"[\u00e0-\u00ff]+"_s, u"i"_s, u"\u00c0\u00c9\u0178\u00df"_s},
        {u"\u03c3+"_s, u"i"_s, u"\u03a3\u03c2\u03c3"_s},
        {u"\u1f80"_s, u"i"_s, u"\u1f88"_s},
        {u"\u0130"_s, u"i"_s, u"i\u0130"_s},
        {u"\u0131"_s, u"i"_s, u"I\u0131"_s},
        {u"\u00b5"_s, u"i"_s, u"\u039c\u03bc"_s},
        {u"\\u{10400}"_s, u"iu"_s, u"\U00010428"_s},
        {u"\\w+"_s, u"iu"_s, u"\u017f\u212ax"_s},
        {u"\\W"_s, u"iu"_s, u"\u017f!"_s},
        {u"\\bx"_s, u"iu"_s, u"\u017fx x"_s},
        {u"\\w+"_s, u"i"_s, u"\u017fab"_s},
        {u"ABC"_s, u"gi"_s, u"abc AbC aBc"_s},
        {u"(A)\\1"_s, u"i"_s, u"aA"_s},
        // the ordinary dialect: classes, escapes, anchors and flags
        {u"[\\d\\s]+"_s, u"g"_s, u"a1 2\u00a03b"_s},
        {u"[^\\w\\s]"_s, u"g"_s, u"a, b!"_s},
        {u"[\\W\\d]+"_s, u""_s, u"ab1-2c"_s},
        {u"[a-c-e]+"_s, u""_s, u"xa-eb"_s},
        {u"\\s+"_s, u"g"_s, u" a\u00a0\u2028b\ufeff\u0085"_s, u"_"_s},
        {u"\\bfoo\\b"_s, u"g"_s, u"foo foobar caf\u00e9foo"_s},
        {u"."_s, u"g"_s, u"a\nb\r\u2028c"_s},
        {u"."_s, u"gs"_s, u"a\nb"_s},
        {u"^\\w+$"_s, u"gm"_s, u"ab\r\ncd\u2029e\n"_s},
        {u"a$"_s, u""_s, u"a\n"_s},
        {u"\\x41\\u0042\\cJ\\0"_s, u""_s, u"AB\n"_s + QChar(0)},
        {u"\\101\\8"_s, u""_s, u"A8"_s},
        {u"[\\b]"_s, u""_s, u"a\bb"_s},
        {u"\\p{Lu}+"_s, u"u"_s, u"abC\u00c9d"_s},
        {u"\\P{L}+"_s, u"u"_s, u"ab12c"_s},
        {u"\\e"_s, u"u"_s, u"e"_s},
        {u"]"_s, u"u"_s, u"]"_s},
        {u"[]a]"_s, u""_s, u"]a"_s},
        {u"a[^]b"_s, u""_s, u"a\nb"_s},
        {u"\\k<n>(?<n>a)"_s, u""_s, u"a"_s},
        {u"\\k"_s, u""_s, u"k"_s},
        // back-references, named groups, look-arounds
        {u"(\\w)\\1"_s, u"g"_s, u"aabbcd"_s, u"[$1]"_s},
        {u"(a)?b\\1"_s, u""_s, u"b"_s},
        {u"\\1(a)"_s, u""_s, u"a"_s},
        {u"(?<y>\\d{4})-(?<m>\\d\\d)"_s, u"g"_s, u"2026-03 1999-12"_s, u"$<m>/$<y>"_s},
        {u"(?<q>['\"]).*?\\k<q>"_s, u""_s, u"say \"it's\" now"_s},
        {u"(?<=\\$)\\d+(?!\\d|%)"_s, u"g"_s, u"5% $42 $7%"_s},
        {u"(?<!\\d)\\d{2}(?=px)"_s, u"g"_s, u"10px 123px 45em"_s},
        {u"(?=(\\w+))\\w"_s, u""_s, u"abc"_s},
        {u"(?!(a))b"_s, u""_s, u"b"_s},
        // lazy and greedy quantifiers, empty matches
        {u"a+?"_s, u"g"_s, u"aaa"_s},
        {u"a{2,3}?"_s, u""_s, u"aaaa"_s},
        {u"<.*?>"_s, u"g"_s, u"<a><b>"_s},
        {u"x*"_s, u"g"_s, u"axxb"_s, u"-"_s},
        {u"(?:)"_s, u"g"_s, u"ab"_s},
        {u"\\d*"_s, u""_s, u""_s},
        // replacement tokens
        {u"b"_s, u""_s, u"abc"_s, u"$`|$'|$$|$&|$0|$1"_s},
        {u"(b)"_s, u""_s, u"abc"_s, u"$10 $01 $2 $<x>"_s},
        {u"(?<n>b)"_s, u""_s, u"abc"_s, u"$<n>$<nope>$<n"_s},
        // surrogate pairs, with and without Unicode mode
        {u"\U0001F600"_s, u"g"_s, u"a\U0001F600b\U0001F600"_s},
        {u"."_s, u"gu"_s, u"a\U0001F600"_s},
        {u"^.$"_s, u"u"_s, u"\U0001F600"_s},
        {u"[\U0001F600-\U0001F64F]+"_s, u"u"_s, u"x\U0001F601\U0001F602y"_s},
        {u"\\u{1F600}"_s, u"u"_s, u"\U0001F600"_s},
        {u"\\ud83d\\ude00"_s, u""_s, u"\U0001F600"_s},
        {u"(?:)"_s, u"gu"_s, u"\U0001F600"_s},
        {u"b"_s, u"g"_s, QString(QChar(0xD800)) + u"ab"_s + QChar(0xDC00) + u"b"_s, u"x"_s},
        // flags
        {u"a"_s, u"gg"_s, u"a"_s},
        {u"a"_s, u"x"_s, u"a"_s},
    };
    return cases;
}

} // namespace

// A row passes in one of two ways: both engines refuse the pattern, or both accept it and agree on
// spans, replaced text and split pieces. Rows such as a with the flags gg are there for the first
// way.
TEST(EcmaRegexOracle, AgreesWithNodeOnEveryRow) {
    const std::vector<OracleCase> &cases = oracleCases();
    QString why;
    const std::optional<Json> theirs = askNode(cases, &why);
    // GTEST_SKIP returns from the test, so *theirs is read below only when there is an answer.
    if (!theirs) GTEST_SKIP() << why.toStdString();
    for (size_t i = 0; i < cases.size(); ++i) {
        const OracleCase &c = cases[i];
        SCOPED_TRACE(describe(c).toStdString());
        const Json &want = (*theirs)[i];
        const Json got = ours(c);
        // Entered when either side refuses, so a pattern accepted by just one engine fails here.
        // The continue is needed because an error object has none of the keys compared afterwards.
        if (want.contains("error") || got.contains("error")) {
            EXPECT_EQ(got.contains("error"), want.contains("error"))
                << "node: " << want.dump() << "\nours: " << got.dump() << "\nPCRE2: "
                << EcmaRegex(c.pattern, QStringView(c.flags)).translatedPattern().toStdString();
            continue;
        }
        // The whole list is compared, number of matches included. For x* with g on axxb both must
        // give [[0,0]], [[1,3]], [[3,3]] and [[4,4]].
        EXPECT_EQ(got["matches"], want["matches"]) << "PCRE2: " << EcmaRegex(c.pattern, QStringView(c.flags)).translatedPattern().toStdString();
        EXPECT_EQ(stringOf(got["replaced"]), stringOf(want["replaced"])) << "replace with " << c.replacement.toStdString();
        // Compared as JSON and not as strings, so that null and [] stay different.
        EXPECT_EQ(got["split"], want["split"]);
    }
}

// Where PCRE2 cannot be brought to ECMAScript's answer (the header lists why). Each row pins
// what we answer today and checks that Node still answers otherwise, so a row that starts to
// agree is noticed and moves to the table above.
TEST(EcmaRegexOracle, KnownDifferencesArePinned) {
    struct Pinned {
        OracleCase c;
        Json ours;  // the first match's spans per group, or null for no match
        const char *why;
    };
    // The first span is the whole match and the next one group 1. For (a*)* on b, [[0,0],[0,0]]
    // says that group 1 captured an empty text at 0, where ECMAScript would give [[0,0],null].
    // Json(nullptr) in place of a list says that we find no match at all.
    const std::vector<Pinned> pinned = {
        {{u"(|.)+"_s, u""_s, u"a"_s}, Json::parse("[[0,0],[0,0]]"),
         "PCRE2 ends the loop after an empty iteration; ECMAScript fails that iteration and takes ."},
        {{u"(.*?)+"_s, u""_s, u"ab"_s}, Json::parse("[[0,0],[0,0]]"), "the same: an empty iteration past the minimum"},
        {{u"(|\\w){2,}"_s, u""_s, u"ab"_s}, Json::parse("[[0,0],[0,0]]"), "the same, with a minimum of two"},
        {{u"(a*)*"_s, u""_s, u"b"_s}, Json::parse("[[0,0],[0,0]]"),
         "PCRE2 keeps the empty iteration's capture; ECMAScript rejects the iteration, so the group is unset"},
        {{u"(?:(a)|b)+"_s, u""_s, u"ab"_s}, Json::parse("[[0,2],[0,1]]"),
         "PCRE2 keeps captures of earlier iterations; ECMAScript resets them on each iteration"},
        {{u"^.$"_s, u""_s, u"\U0001F600"_s}, Json::parse("[[0,2]]"),
         "outside Unicode mode ECMAScript's . takes one UTF-16 unit, PCRE2's a whole code point"},
        {{u"(k)\\1"_s, u"i"_s, u"k\u212a"_s}, Json::parse("[[0,2],[0,1]]"),
         "back-references compare with PCRE2's case folding, which joins k and the Kelvin sign"},
        {{u"\\p{Lu}"_s, u"iu"_s, u"a"_s}, Json(nullptr),
         "PCRE2 does not widen a property class to the other case"},
        {{u"[\\W]"_s, u"iu"_s, u"\u017f"_s}, Json::parse("[[0,1]]"),
         "inside a class \\W stays PCRE2's, which holds U+017F and U+212A"},
    };
    // Copied in table order, so that (*theirs)[i] answers pinned[i].
    std::vector<OracleCase> cases;
    for (const Pinned &p : pinned) cases.push_back(p.c);
    QString why;
    // No skip at this point, unlike the test above: our own answers can be checked without Node,
    // and only the comparison with it depends on theirs.
    const std::optional<Json> theirs = askNode(cases, &why);
    for (size_t i = 0; i < pinned.size(); ++i) {
        const Pinned &p = pinned[i];
        SCOPED_TRACE(describe(p.c).toStdString() + ": " + p.why);
        const Json got = ours(p.c);
        // Stops the test, because an error object has no matches to look at in the next check.
        ASSERT_FALSE(got.contains("error"));
        // An empty list is turned into null to fit the table. Comparing only the first match is
        // enough, as no pinned row has the g flag and so none can yield a second.
        EXPECT_EQ(got["matches"].empty() ? Json(nullptr) : got["matches"][0], p.ours);
        if (theirs) {
            EXPECT_NE((*theirs)[i]["matches"], got["matches"]) << "Node now agrees: move the row to the oracle table";
        }
    }
    // Placed after the loop so that our half has already run. A failure recorded there still makes
    // the test fail, not count as skipped.
    if (!theirs) GTEST_SKIP() << "pinned our answers; " << why.toStdString();
}
