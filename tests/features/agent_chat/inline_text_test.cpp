/*
 * Checks the path from one run of model-written text to styled spans. convertMarkdownToHtml first
 * rewrites Markdown, bare addresses, handles and hashtags into a small tag set, and
 * parseHtmlToSpans then walks those tags, and tags the model wrote itself, into spans with weight,
 * colour, decoration and link. detectPlatform and formatUrlDisplay supply the platform and the
 * label for addresses. Since model text can contain anchors of its own, the link checks are made
 * on the finished spans and not just on the rewritten text.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/markdown/agent_chat_ui_elements.h"

using namespace qh;

namespace {

using UI = AgentChatUIElements;
using Deco = InlineSpan::Decoration;

QList<InlineSpan> spans(const QString &text) { return UI::parseHtmlToSpans(text); }

// The spans that are links, as "text -> href".
QStringList linksIn(const QString &text) {
    // Spans without an href are skipped, so an anchor whose address was refused leaves no entry
    // here although its text is still drawn.
    QStringList out;
    for (const InlineSpan &s : spans(text))
        if (!s.href.isEmpty()) out << s.text + " -> " + s.href;
    return out;
}

QString plainOf(const QList<InlineSpan> &list) {
    QString out;
    for (const InlineSpan &s : list) out += s.text;
    return out;
}

// The passes work on each other's output, so the rows check that one does not spoil another: an
// address inside ** still becomes a link, the label of a Markdown link is not linked a second
// time, and the @ in an e-mail address or a package name does not start a handle.
TEST(InlineText, RewritesMarkdownIntoTheTagSetPassByPass) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"[docs](https://a.example/x)", R"(<a href="https://a.example/x">docs</a>)"},
        {"[f](file:///etc/passwd)", "[f](file:///etc/passwd)"},
        {"see https://a.example/x.", R"(see <a href="https://a.example/x">a.example</a>.)"},
        {"**https://a.example/x**", R"(<strong><a href="https://a.example/x">a.example</a></strong>)"},
        {"[https://a.example](https://a.example)", R"(<a href="https://a.example">https://a.example</a>)"},
        {"mail me@host.example", "mail me@host.example"},
        {"npm install -g @openai/codex", "npm install -g @openai/codex"},
        {"@start here", R"(<a href="https://twitter.com/start" data-platform="twitter" data-handle="true">@start</a> here)"},
        {"on insta: @pic", R"(on insta: <a href="https://www.instagram.com/pic" data-platform="instagram" data-handle="true">@pic</a>)"},
        {"tik tok @dance", R"(tik tok <a href="https://www.tiktok.com/@dance" data-platform="tiktok" data-handle="true">@dance</a>)"},
        {"#1 &#tag a#b #ok", R"(#1 &#tag a#b <a href="https://twitter.com/search?q=%23ok" data-hashtag="true">#ok</a>)"},
        {"*it* _it_ snake_case_name", "<em>it</em> <em>it</em> snake_case_name"},
        {"It is on your list.\n\n_Stopped._", "It is on your list.\n\n<em>Stopped.</em>"},
        {"`a*b*c` ~~gone~~", "<code>a*b*c</code> <s>gone</s>"},
        // Nothing inside backticks is a link, a mention, a tag or emphasis; around them all still is.
        {"run `@start #ok https://a.example/x [d](https://a.example) _x_ ~~y~~` now",
         "run <code>@start #ok https://a.example/x [d](https://a.example) _x_ ~~y~~</code> now"},
        {"**bold `code` bold** `a` #ok `b`",
         R"(<strong>bold <code>code</code> bold</strong> <code>a</code> <a href="https://twitter.com/search?q=%23ok" data-hashtag="true">#ok</a> <code>b</code>)"},
        {"`x` \xee\x80\x80" "0\xee\x80\x81", "<code>x</code> 0"},
    };
    // The comparison is on exact markup, so the order of the attributes in an anchor matters too.
    for (const Case &c : cases) EXPECT_EQ(UI::convertMarkdownToHtml(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// The second @same has no platform name right before it and still becomes an Instagram handle;
// judged alone it could fall back to Twitter, as "@start here" does.
TEST(InlineText, AHandleTakesThePlatformOfItsFirstMention) {
    const QString html = UI::convertMarkdownToHtml("Instagram @same and later @same");
    EXPECT_EQ(html.count("data-platform=\"instagram\""), 2) << html.toStdString();
}

// 0x110000 is one past the last Unicode code point, 0x10FFFF, and the long decimal number
// overflows, so both stay as written. Decoding runs once: "&amp;lt;" gives "&lt;" and not "<".
TEST(InlineText, DecodesCharacterReferencesAndKeepsInvalidOnes) {
    EXPECT_EQ(UI::decodeEntities("&#x41;&#66;&#x1F600;&#x110000;&#99999999999999999999999;&nbsp;&lt;&amp;lt;&quot;&apos;"),
              QString::fromUtf16(u"AB\U0001F600&#x110000;&#99999999999999999999999; <&lt;\"'"));
}

TEST(InlineText, WalksTagsIntoStyledSpans) {
    const auto plain = spans("no tags at all");
    ASSERT_EQ(plain.size(), 1);
    // A default span with nothing but its text set. Comparing whole spans shows that untagged text
    // picks up no weight, colour, decoration or link.
    InlineSpan whole;
    whole.text = "no tags at all";
    EXPECT_EQ(plain[0], whole);

    // A link inside bold takes the link weight; its colour is the default link colour.
    const auto bold = spans("**[x](https://a.example)**");
    ASSERT_EQ(bold.size(), 1);
    EXPECT_EQ(bold[0].weight, 500);
    EXPECT_EQ(bold[0].color, QColor(0x8B, 0x7B, 0xF7));
    // The underline has the link colour at alpha 128, about half strength.
    EXPECT_EQ(bold[0].decorationColor, QColor(0x8B, 0x7B, 0xF7, 128));
    EXPECT_EQ(bold[0].href, "https://a.example");

    // The inner decoration replaces the outer one.
    const auto nested = spans("<s>a<u>b</u></s>");
    ASSERT_EQ(nested.size(), 2);
    EXPECT_EQ(nested[0].decoration, Deco::lineThrough);
    EXPECT_EQ(nested[1].decoration, Deco::underline);

    // Entity-written tags are tags; unknown tags vanish without breaking the line.
    const auto encoded = spans("&lt;b&gt;bold&lt;/b&gt; a<br>b");
    // The <br> adds neither a space nor a line break, so "a<br>b" reads "ab".
    EXPECT_EQ(plainOf(encoded), "bold ab");
    EXPECT_EQ(encoded[0].weight, 700);
    EXPECT_FALSE(encoded[1].weight);

    // A closing tag removes the first equal open tag.
    const auto twice = spans("<em><b>x<em>y</em>z</b></em>");
    // The spans are x, y and z. At z one of the two em tags has been closed and the other is still
    // open, so z stays italic, and bold from the b around it.
    ASSERT_EQ(twice.size(), 3);
    EXPECT_TRUE(twice[2].italic);
    EXPECT_EQ(twice[2].weight, 700);

    // The tail of an unclosed link is not tappable; code is monospace.
    const auto tail = spans("<a href=\"https://a.example\">open end");
    // The text of the unclosed anchor is kept as one span, but without its address.
    ASSERT_EQ(tail.size(), 1);
    EXPECT_TRUE(tail[0].href.isEmpty());
    EXPECT_TRUE(spans("`c`")[0].code);
}

TEST(InlineText, HandlesAndHashtagsTakeTheirPlatformColour) {
    const auto handle = spans("instagram @pic");
    // The handle is split from the word before it, which leaves the handle at index 1.
    ASSERT_EQ(handle.size(), 2);
    EXPECT_EQ(handle[1].color, QColor(0xE4, 0x40, 0x5F));
    const auto tag = spans("#news");
    EXPECT_EQ(tag[0].color, QColor(0x1D, 0xA1, 0xF2));
    // The # is written as %23; a bare # would start the fragment of the address and drop out of
    // the query.
    EXPECT_EQ(tag[0].href, "https://twitter.com/search?q=%23news");
}

// A refused anchor keeps its text and loses everything that marks a link, colour and decoration
// included, so nothing looks tappable that is not. "https:relative" is refused as well: it has the
// right scheme but names no host.
TEST(InlineText, OnlyWebAddressesBecomeTappable) {
    // Model text can write raw or entity-encoded anchors with any scheme.
    for (const char *text : {"<a href=\"file:///etc/passwd\">x</a>", "&lt;a href=&quot;smb://host/share&quot;&gt;x&lt;/a&gt;",
                             "<a href=\"quarnhold://wipe\">x</a>", "<a href=\"javascript:alert(1)\">x</a>",
                             "<a href=\"mailto:a@b.example\">x</a>", "<a href=\"https:relative\">x</a>"}) {
        const auto list = spans(QString::fromUtf8(text));
        ASSERT_EQ(list.size(), 1) << text;
        EXPECT_EQ(list[0].text, "x") << text;
        EXPECT_TRUE(list[0].href.isEmpty()) << text;
        EXPECT_FALSE(list[0].color) << text;
        EXPECT_EQ(list[0].decoration, Deco::none) << text;
    }
    // The scheme is matched without regard to case, and the address is handed on as it was
    // written.
    EXPECT_EQ(linksIn("<A HREF=\"x\">no</A><a href=\"HTTPS://a.example\">yes</a>"),
              QStringList{"yes -> HTTPS://a.example"});
}

// A host matches when it is the platform's own or a subdomain of it: mobile.twitter.com counts,
// notinstagram.com does not. A platform name in the path, in the query or at the front of a longer
// host has no effect.
TEST(InlineText, RecognisesAPlatformOnlyByItsHost) {
    struct Case {
        const char *address;
        std::optional<QString> platform;
    } cases[] = {
        {"https://x.com/a", "twitter"},
        {"https://mobile.twitter.com/a", "twitter"},
        {"https://www.instagram.com/p/1", "instagram"},
        {"https://youtu.be/abc", "youtube"},
        {"https://discord.gg/x", "discord"},
        {"https://instagram.com.evil.example/p/1", std::nullopt},
        {"https://notinstagram.com/p/1", std::nullopt},
        {"https://evil.example/?u=instagram.com", std::nullopt},
        {"https://evil.example/x.com", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(UI::detectPlatform(c.address), c.platform) << c.address;

    // A look-alike host keeps its own host as the label and the default colour.
    const auto lookalike = spans("https://instagram.com.evil.example/p/1");
    EXPECT_EQ(lookalike[0].text, "instagram.com.evil.example");
    // The same default link colour as for an ordinary address, not Instagram's.
    EXPECT_EQ(lookalike[0].color, QColor(0x8B, 0x7B, 0xF7));
}

TEST(InlineText, LabelsBareAddressesByPlatformAndPath) {
    struct Case {
        const char *address;
        const char *label;
    } cases[] = {
        {"https://x.com/jack/status/20", "jack's post"},
        {"https://twitter.com/jack", "@jack"},
        {"https://www.twitter.com/", "twitter.com"},
        {"https://twitter.com//", "twitter.com"},
        {"https://twitter.com/jack/likes", "twitter.com"},
        {"https://www.instagram.com/p/abc", "Instagram post"},
        {"https://instagram.com/reel/abc", "Instagram reel"},
        {"https://instagram.com/someone/", "@someone"},
        {"https://www.youtube.com/watch?v=1", "YouTube video"},
        {"https://youtu.be/1", "YouTube video"},
        {"https://youtube.com/@chan/videos", "@chan/videos"},
        {"https://youtube.com/channel/UC1", "YouTube channel"},
        {"https://www.tiktok.com/@me/video/9", "TikTok video"},
        {"https://www.tiktok.com/@me", "@me"},
        {"https://www.linkedin.com/in/ann/", "LinkedIn: ann"},
        {"https://www.linkedin.com/in/", "linkedin.com"},
        {"https://www.linkedin.com/posts/ann_1", "LinkedIn post"},
        {"https://reddit.com/r/cpp", "r/cpp"},
        {"https://reddit.com/u/ann", "u/ann"},
        {"https://reddit.com/r/", "reddit.com"},
        {"https://docs.example/a/b", "docs.example"},
        {"https://a.example:99999/xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "https://a.example:99999/xxxxxxxxxxxxx..."},
        {"https://a.example:99999/x", "https://a.example:99999/x"},
    };
    for (const Case &c : cases) EXPECT_EQ(UI::formatUrlDisplay(c.address), c.label) << c.address;
}

} // namespace
