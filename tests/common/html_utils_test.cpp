#include <gtest/gtest.h>

#include "common/html_utils.h"

using qh::HtmlUtils;

namespace {
// Built from code units as they are (fromUtf16 would drop a leading byte-order mark).
QString u(std::u16string_view s) { return QString(reinterpret_cast<const QChar *>(s.data()), qsizetype(s.size())); }
} // namespace

// Expected values from Python's html.unescape, which follows the same HTML5 rules.
TEST(HtmlUtils, DecodesEntitiesLikeAnHtmlParser) {
    const struct { std::u16string_view in, out; } cases[] = {
        {u"Tom &amp; Jerry", u"Tom & Jerry"},
        {u"&lt;b&gt; is bold", u"<b> is bold"},
        {u"caf&eacute; &#233; &#xE9;", u"caf\u00e9 \u00e9 \u00e9"},
        {u"&quot;quoted&quot; &#39;single&#x27;", u"\"quoted\" 'single'"},
        {u"a&nbsp;b", u"a\u00a0b"},
        {u"&hellip;&mdash;&ndash;&rsquo;", u"\u2026\u2014\u2013\u2019"},
        {u"&#128512; smile", u"\U0001F600 smile"},
        {u"&notanentity; stays", u"\u00acanentity; stays"},
        {u"&amp;amp;", u"&amp;"},
        {u"x &#0; y", u"x \ufffd y"},
        {u"&#x80; euro", u"\u20ac euro"},
        {u"&copy;2024 &reg; &trade;", u"\u00a92024 \u00ae \u2122"},
        {u"AT&amp;T &amp co", u"AT&T & co"},
        {u"&euro;5 &frac12; &times;", u"\u20ac5 \u00bd \u00d7"},
    };
    for (const auto &c : cases) EXPECT_EQ(HtmlUtils::decodeHtmlEntities(u(c.in)), u(c.out)) << u(c.in).toStdString();
}

TEST(HtmlUtils, OnlyTextsWithAnEntityAreParsed) {
    // Tags go as well once the text is parsed.
    EXPECT_EQ(HtmlUtils::decodeHtmlEntities("<b>Fish</b> &amp; <i>chips</i>"), "Fish & chips");
    // No entity: returned as it is, tags and all.
    EXPECT_EQ(HtmlUtils::decodeHtmlEntities("a < b and <b>c</b>"), "a < b and <b>c</b>");
    EXPECT_EQ(HtmlUtils::decodeHtmlEntities("fish & chips"), "fish & chips");
    EXPECT_EQ(HtmlUtils::decodeHtmlEntities(""), "");
}

TEST(HtmlUtils, MojibakeRepairNeedsALeadAndContinuationPair) {
    EXPECT_EQ(HtmlUtils::_repairUtf8Mojibake(u(u"caf\u00e9")), u(u"caf\u00e9"));        // correct text left alone
    EXPECT_EQ(HtmlUtils::_repairUtf8Mojibake(u(u"caf\u00c3\u00a9")), u(u"caf\u00e9"));  // its mis-decoded form
    EXPECT_EQ(HtmlUtils::_repairUtf8Mojibake(u(u"na\u00c3\u00afve caf\u00c3\u00a9")), u(u"na\u00efve caf\u00e9"));
    // A code unit above 255 stops the re-decoding.
    EXPECT_EQ(HtmlUtils::_repairUtf8Mojibake(u(u"caf\u00c3\u00a9 \u20ac")), u(u"caf\u00c3\u00a9 \u20ac"));
    // Bytes that are not UTF-8 after all: unchanged.
    EXPECT_EQ(HtmlUtils::_repairUtf8Mojibake(u(u"\u00c3\u00a9\u00ff")), u(u"\u00c3\u00a9\u00ff"));
    // A leading byte-order mark is kept.
    EXPECT_EQ(HtmlUtils::_repairUtf8Mojibake(u(u"\u00ef\u00bb\u00bfx")), u(u"\ufeffx"));
}

TEST(HtmlUtils, NormalisationFixesTheKnownMisdecodedForms) {
    // Windows-1252 readings (each holds a code unit above 255, so only the table repairs
    // them), the Latin-1 readings (repaired by re-decoding), then the removals.
    const struct { std::u16string_view in, out; } cases[] = {
        {u"a \u00e2\u20ac\u00a2 b", u"a \u2022 b"},
        {u"a\u00e2\u20ac\u201cb", u"a\u2013b"},
        {u"a\u00e2\u20ac\u201db", u"a\u2014b"},
        {u"wait\u00e2\u20ac\u00a6", u"wait\u2026"},
        {u"it\u00e2\u20ac\u2122s", u"it's"},
        {u"\u00e2\u20ac\u02dcq\u00e2\u20ac\u2122", u"'q'"},
        {u"\u00e2\u20ac\u0153hi\u00e2\u20ac\u009d", u"\"hi\""},
        {u"\u00e2\u0153\u00a8 new", u"\u2728 new"},
        {u"it\u00e2\u0080\u0099s", u"it\u2019s"},  // Latin-1 form: re-decoded, so the curly quote stays
        {u"\u00e2\u0080\u00a2 \u20ac", u"\u2022 \u20ac"},  // Latin-1 form next to a wide character: the table
        {u"mixed caf\u00c3\u00a9 \u00e2\u20ac\u201d ok", u"mixed caf\u00c3\u00a9 \u2014 ok"},
        {u"price \u00c2\u00a35", u"price \u00a35"},
        {u"genuine \u00c2 gone", u"genuine  gone"},
        {u"c1\u0085\u009f\ufffd end", u"c1 end"},
        {u"Tom &amp; Jerry\u00e2\u20ac\u2122s", u"Tom & Jerry's"},
        {u"", u""},
    };
    for (const auto &c : cases) EXPECT_EQ(HtmlUtils::normalizeDisplayText(u(c.in)), u(c.out)) << u(c.in).toStdString();
}
