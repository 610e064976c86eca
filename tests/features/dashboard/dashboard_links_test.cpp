/*
 * Tests how links into the dashboard are read: a song document becomes a track, a song link that
 * can't be played explains itself in the snackbar, and link arguments open drawers. Reading a
 * document is checked directly on JSON. The other tests run signed in against a test cloud, where
 * admin writes the documents and runTask runs each coroutine to its end, so its effect can be read
 * on the next line. The snackbar and modals are the navigator's shared ones, so what earlier steps
 * left there has to be allowed for.
 */
#include <gtest/gtest.h>

#include "features/dashboard/dashboard_links.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;

namespace {

TEST(DashboardLinksTrack, TheAudioAddressAndTheTrackReadAsTheSongDocumentHoldsThem) {
    struct Case {
        Json doc;
        const char *address;
    };
    // The first of musicUrl, audioUrl and url that is present and not null wins. An empty string
    // counts as present: it ends the search and gives an empty address, even with a good audioUrl
    // beside it.
    const Case cases[] = {{{{"musicUrl", "m"}, {"audioUrl", "a"}}, "m"},
                          {{{"musicUrl", nullptr}, {"audioUrl", "a"}, {"url", "u"}}, "a"},
                          {{{"url", "u"}}, "u"},
                          {{{"musicUrl", ""}, {"audioUrl", "a"}}, ""},
                          {Json::object(), ""}};
    for (const Case &c : cases) EXPECT_EQ(DashboardLinks::audioAddressOf(c.doc), c.address) << c.doc.dump();

    const MusicTrack nameless = DashboardLinks::trackOf("m1", {{"musicUrl", "https://a/m1.mp3"}, {"coverUrl", "https://c"}, {"artist", "Bo"}});
    // With neither name nor title, the name falls back to "Unknown" while the title stays unset,
    // so callers can still tell that there was none.
    EXPECT_EQ(nameless.name, "Unknown");
    EXPECT_FALSE(nameless.title.has_value());
    EXPECT_EQ(nameless.artworkUrl, QStringLiteral("https://c"));
    EXPECT_EQ(nameless.rawAvatarName, QStringLiteral("Bo")) << "no avatar name: the artist";
    EXPECT_EQ(nameless.globalMusicId, QStringLiteral("m1"));
    EXPECT_TRUE(nameless.isPublished);
    EXPECT_TRUE(nameless.isReady());
    EXPECT_EQ(DashboardLinks::trackOf("m1", {{"musicUrl", "u"}, {"name", "Take"}, {"durationMs", 1200}}).durationMs, 1200);

    // A value of the wrong type throws instead of falling back: a number as title or address, or a
    // duration that is no whole number. The "odd" song further down has such a title and ends in
    // "Failed to load music track".
    for (const Json &bad : {Json{{"musicUrl", "u"}, {"title", 5}}, Json{{"musicUrl", "u"}, {"durationMs", 1.5}}, Json{{"musicUrl", 3}}})
        EXPECT_THROW(DashboardLinks::trackOf("m1", bad), std::exception) << bad.dump();
}

class DashboardLinksTest : public SignedInCloudTest {
protected:
    void SetUp() override {
        // The reply is registered before signing in, so a request made during sign-in already
        // finds its answer.
        server.on("POST", "/users/cache/avatar").reply(200, "{}");
        signIn("u1");
    }
    QString snack() {
        auto &s = platform::Navigator::instance().snackbar();
        return s.title() + ": " + s.text();
    }
};

TEST_F(DashboardLinksTest, ASongLinkThatIsNoPlainIdOrHasNoPlayableSongSaysSo) {
    // A playable song really exists at this deeper path. If the id "x/plays/y" were put into a
    // document path unchecked, it would be found, so "Not Found" shows that the id itself is
    // refused.
    admin.set("music/x/plays/y", {{"musicUrl", "https://a/y.mp3"}, {"title", "Hidden"}});
    admin.set("music/empty", {{"musicUrl", ""}, {"audioUrl", "https://a/e.mp3"}});
    admin.set("music/odd", {{"musicUrl", "https://a/o.mp3"}, {"title", 7}});
    struct Case {
        const char *id;
        const char *says;
    };
    const Case cases[] = {{"x/plays/y", "Not Found: This music track is no longer available"},
                          {"..", "Not Found: This music track is no longer available"},
                          {"gone", "Not Found: This music track is no longer available"},
                          {"empty", "Error: This music track has no audio file"},
                          {"odd", "Error: Failed to load music track"}};
    for (const Case &c : cases) {
        // The first three cases expect the same words, so the text alone couldn't tell a new
        // message from the one before. The serial must rise by exactly one for each link.
        const int before = platform::Navigator::instance().snackbar().serial();
        runTask(DashboardLinks::handleMusicDeepLink(QString::fromLatin1(c.id), true));
        EXPECT_EQ(platform::Navigator::instance().snackbar().serial(), before + 1) << c.id;
        EXPECT_EQ(snack(), c.says) << c.id;
    }
}

TEST_F(DashboardLinksTest, ADrawerOpensOnlyForAFlagThatIsExactlyTrue) {
    auto &modals = platform::Navigator::instance().modals();
    const QVariantMap character{{"id", "c1"}, {"name", "Ada"}};
    runTask(DashboardLinks::handleDeepLinkArguments({{"openCharacterDrawer", "true"}, {"character", character}}));
    EXPECT_EQ(modals.count(), 0) << "the text true is no flag";
    runTask(DashboardLinks::handleDeepLinkArguments({{"openCharacterDrawer", true}}));
    EXPECT_EQ(modals.count(), 0) << "no character, no drawer";
    runTask(DashboardLinks::handleDeepLinkArguments(
        {{"openCharacterDrawer", true}, {"character", character}, {"openScenarioDrawer", true}, {"scenario", QVariantMap{{"id", "s1"}, {"title", "Harbour"}}}}));
    EXPECT_EQ(modals.count(), 2) << "a character and a scene: both sheets";
    // The modal host is shared, so sheets left open would be counted by later tests.
    modals.clear();
}

} // namespace
