/*
 * Checks how text becomes part of a link and how a link is read back into a route. The AppLinkUri
 * tests are tables over strings and QUrl values: percent-encoding in both directions, refusal of
 * malformed escapes, splitting into segments, and the choice of which links belong to the app. The
 * ShareLinks test runs the same encoding through the link services, with the site address
 * overridden so that the expected links are fixed.
 */
#include <gtest/gtest.h>
#include "base/config/env_config.h"
#include "app/links/app_link_service.h"
#include "app/links/app_link_uri.h"
#include "app/links/deep_link_service.h"

using namespace qh;

// Expected values come from Node's encodeURIComponent.
TEST(AppLinkUri, EncodesComponentsAsEcmaScriptDoes) {
    const std::pair<QString, QString> cases[] = {
        {"abc-_.!~*'()", "abc-_.!~*'()"},
        {"a b", "a%20b"},
        {"a/b", "a%2Fb"},
        {"ümlaut", "%C3%BCmlaut"},
        {"😀", "%F0%9F%98%80"},
        {"100%", "100%25"},
        {"a?b=c&d#e", "a%3Fb%3Dc%26d%23e"},
        {"[x]:@$,;+", "%5Bx%5D%3A%40%24%2C%3B%2B"},
    };
    // Each row runs both ways, so a new row must survive the round trip. The encoder's hex digits
    // are compared exactly and must be upper case.
    for (const auto &[text, encoded] : cases) {
        EXPECT_EQ(AppLinkUri::encodeComponent(text), encoded) << text.toStdString();
        EXPECT_EQ(AppLinkUri::decodeComponent(encoded), text) << encoded.toStdString();
    }
}

TEST(AppLinkUri, DecodingRefusesMalformedEscapes) {
    EXPECT_EQ(AppLinkUri::decodeComponent("a%2fb"), "a/b");
    EXPECT_EQ(AppLinkUri::decodeComponent("a+b"), "a+b");  // no plus-to-space in components
    // The first two end too early and the next two hold digits that are not hex. The last two are
    // well-formed escapes whose bytes are not valid UTF-8. One bad escape refuses the whole text,
    // so no partly decoded result comes back.
    for (const char *bad : {"%", "%2", "%zz", "a%g1", "%C3", "%FF%FE"}) {
        EXPECT_EQ(AppLinkUri::decodeComponent(bad), std::nullopt) << bad;
    }
}

TEST(AppLinkUri, RouteSegmentsReadTheHostOfOwnSchemeLinks) {
    struct Case { const char *link; QStringList path; QStringList route; };
    // Segments are split before they are decoded, so "a%20b%2Fc" stays one segment, "a b/c". A
    // trailing slash leaves an empty last segment, but a bare "/" gives none.
    const Case cases[] = {
        {"https://quarnhold.app/p/a%20b%2Fc", {"p", "a b/c"}, {"p", "a b/c"}},
        {"https://quarnhold.app/journal", {"journal"}, {"journal"}},
        {"https://quarnhold.app/", {}, {}},
        {"https://quarnhold.app", {}, {}},
        {"https://quarnhold.app/video/", {"video", ""}, {"video", ""}},
        {"quarnhold://journal/abc", {"abc"}, {"journal", "abc"}},
        {"quarnhold://JOURNAL", {}, {"journal"}},
        {"quarnhold:///video/x", {"video", "x"}, {"video", "x"}},
        {"quarnhold://chat", {}, {"chat"}},
    };
    for (const Case &c : cases) {
        const QUrl url(QString::fromUtf8(c.link));
        EXPECT_EQ(AppLinkUri::pathSegments(url), c.path) << c.link;
        EXPECT_EQ(AppLinkUri::routeSegments(url), c.route) << c.link;
    }
}

TEST(AppLinkUri, OnlyOwnSchemeAndWebsiteLinksAreAppLinks) {
    const QString host = "quarnhold.app";
    EXPECT_TRUE(AppLinkUri::isAppLink(QUrl("quarnhold://journal"), host));
    // QUrl lowers the case of the host while parsing, so this matches the lower-case host passed
    // in.
    EXPECT_TRUE(AppLinkUri::isAppLink(QUrl("https://Quarnhold.App/p/1"), host));
    EXPECT_TRUE(AppLinkUri::isAppLink(QUrl("http://quarnhold.app/ref"), host));
    EXPECT_FALSE(AppLinkUri::isAppLink(QUrl("https://evil.example/p/1"), host));
    EXPECT_FALSE(AppLinkUri::isAppLink(QUrl("file:///etc/passwd"), host));
    EXPECT_FALSE(AppLinkUri::isAppLink(QUrl("/home/me/file.txt"), host));
}

TEST(ShareLinks, EncodeTheIdAfterTheHostAndPath) {
    // Must stand before the table, because the links are created in the table's own initialisers.
    EnvConfig::ScopedOverride site(std::nullopt, QStringLiteral("https://share.example.test"));
    const AppLinkService &s = AppLinkService::instance();
    const QString id = "a b/ü";
    const QString encoded = "a%20b%2F%C3%BC";
    const std::pair<QString, QString> cases[] = {
        {s.createVideoLink(id), "https://share.example.test/video/" + encoded},
        {s.createFeedPostLink(id), "https://share.example.test/p/" + encoded},
        {s.createProfileLink(id), "https://share.example.test/profile/" + encoded},
        {s.createMusicLink(id), "https://share.example.test/music/" + encoded},
        {s.createScenarioLink(id), "https://share.example.test/scenario/" + encoded},
        {s.createCharacterLink(id), "https://share.example.test/character/" + encoded},
        {DeepLinkService::instance().createMusicLink(id), "https://share.example.test/music/" + encoded},
    };
    for (const auto &[link, expected] : cases) EXPECT_EQ(link, expected);
}
