/*
 * Drives the publish dialog object without any QML: each test builds a config, changes the
 * selection or typed text, and reads back the labels, rows and result. A successful publish()
 * fills result(), while a refused one leaves it empty and puts a message on the app's snackbar.
 * That snackbar is shared through the navigator, so the fixture listens to it during a test and
 * clears it afterwards.
 */
#include <gtest/gtest.h>

#include "features/publishing/publish_platform_dialog.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"

using namespace qh;

namespace {

class PublishPlatformDialogTest : public ::testing::Test {
protected:
    // The refusals the dialog shows on the app's snackbar, as "title: message".
    QStringList refusals;
    // Kept because the handler is connected without a context object, so Qt would not drop the
    // connection when the fixture is destroyed.
    QMetaObject::Connection heard;
    void SetUp() override {
        platform::MessageHost &host = platform::Navigator::instance().snackbar();
        heard = QObject::connect(&host, &platform::MessageHost::changed, [this, &host] {
            // A change that leaves nothing showing is not a refusal, so it is not recorded.
            if (host.showing()) refusals << host.title() + ": " + host.text();
        });
    }
    // Disconnecting comes first, so that dismissing cannot call the handler, and no later message
    // can reach it once this fixture is gone. Dismissing keeps a refusal from carrying over into
    // the next test.
    void TearDown() override {
        QObject::disconnect(heard);
        platform::Navigator::instance().snackbar().dismiss();
    }

    // The defaults give a config that can be published at once: a video with a caption that isn't
    // blank.
    static PublishPlatformDialog::Config config(QStringList connected, PostContentType type = PostContentType::video,
                                                QString description = QStringLiteral("A caption")) {
        PublishPlatformDialog::Config c;
        c.avatarName = QStringLiteral("Nova");
        c.connectedPlatforms = std::move(connected);
        c.contentType = type;
        c.description = std::move(description);
        return c;
    }
    static QStringList rowIds(const PublishPlatformDialog &d) {
        QStringList ids;
        for (const SocialPlatform &p : d.availablePlatforms()) ids << p.id;
        return ids;
    }
};

} // namespace

TEST_F(PublishPlatformDialogTest, VideoWithoutAccountsPublishesToOurFeedAlone) {
    PublishPlatformDialog d(config({}));
    EXPECT_EQ(rowIds(d), QStringList{"quarnhold"});
    EXPECT_FALSE(d.showsSelectAll());
    EXPECT_EQ(d.publishLabel(), "Publish to Quarnhold");
    EXPECT_EQ(d.hintText(), "Connect social accounts in Avatar Settings to publish to more platforms");
    // The feed starts out selected, so publishing works with no toggling. The assertion has to
    // stop the test on failure, because the next lines read through result().
    ASSERT_TRUE(d.publish());
    EXPECT_EQ(d.result()->platforms, QStringList{"quarnhold"});
    EXPECT_EQ(d.result()->description, "A caption");
}

TEST_F(PublishPlatformDialogTest, APictureAttachedFromThisComputerIsItsOwnThumbnail) {
    const struct {
        const char *given;
        const char *shown;
    } cases[] = {{"/home/p/Pictures/sea view.png", "file:///home/p/Pictures/sea view.png"},
                 {"https://cdn.test/a.jpg", "https://cdn.test/a.jpg"},
                 {"file:///tmp/b.png", "file:///tmp/b.png"},
                 {"", ""}};
    for (const auto &c : cases) {
        // The local variable hides the fixture's function of the same name, hence the explicit
        // this.
        PublishPlatformDialog::Config config = this->config({}, PostContentType::image);
        config.thumbnailUrl = QString::fromUtf8(c.given);
        EXPECT_EQ(PublishPlatformDialog(config).thumbnailUrl(), QString::fromUtf8(c.shown)) << c.given;
    }
}

// Music treats an empty selection differently from video. With no accounts there are no rows and
// the feed is returned as the platform. With accounts, choosing none is accepted and gives an
// empty list, whereas a video with none chosen is refused.
TEST_F(PublishPlatformDialogTest, MusicTrackRowsAndEmptySelection) {
    PublishPlatformDialog lone(config({}, PostContentType::music));
    EXPECT_TRUE(rowIds(lone).isEmpty());
    EXPECT_EQ(lone.publishLabel(), "Publish to Quarnhold");
    EXPECT_EQ(lone.hintText(), "Publishing puts your track in Trending Music. Connect socials in Avatar Settings to share externally.");
    ASSERT_TRUE(lone.publish());
    EXPECT_EQ(lone.result()->platforms, QStringList{"quarnhold"});

    PublishPlatformDialog music(config({"tiktok", "youtube"}, PostContentType::music));
    EXPECT_EQ(music.hintText(), "Publishing puts your track in Trending Music. Optionally share it to:");
    music.selectAll();
    EXPECT_EQ(music.selectedPlatforms(), (QStringList{"tiktok", "youtube"}));
    music.selectNone();
    ASSERT_TRUE(music.publish());
    EXPECT_TRUE(music.result()->platforms.isEmpty());

    PublishPlatformDialog video(config({"tiktok", "youtube"}));
    video.selectNone();
    EXPECT_EQ(video.publishLabel(), "Publish");
    EXPECT_FALSE(video.publish());
    EXPECT_FALSE(video.result());
    // The list gathers messages from the whole test, so a single entry also shows that neither
    // music publish was refused.
    EXPECT_EQ(refusals, QStringList{"Select Platforms: Please select at least one platform to publish to"});
}

// The feed's own id doesn't count as a connected social. Bluesky does count, which removes the
// hint about connecting accounts, yet it gets no row.
TEST_F(PublishPlatformDialogTest, ConnectedIdsAndRows) {
    PublishPlatformDialog own(config({"quarnhold"}));
    EXPECT_FALSE(own.hasConnectedSocials());
    PublishPlatformDialog bluesky(config({"bluesky"}));
    EXPECT_TRUE(bluesky.hasConnectedSocials());
    EXPECT_EQ(rowIds(bluesky), QStringList{"quarnhold"});
    EXPECT_TRUE(bluesky.hintText().isEmpty());
    PublishPlatformDialog two(config({"tiktok", "bluesky", "x"}));
    EXPECT_EQ(rowIds(two), (QStringList{"quarnhold", "tiktok", "x"}));
    // The row name is longer than the "X" that PublishPlatformDefaults gives for the same id.
    EXPECT_EQ(two.availablePlatforms().last().name, "X (Twitter)");
    EXPECT_TRUE(two.showsSelectAll());
}

// The result follows the order of choosing, not the order of the rows. The feed starts selected,
// tiktok makes two, and switching the feed off and on again puts it behind tiktok.
TEST_F(PublishPlatformDialogTest, SelectionOrderAndButtonLabel) {
    PublishPlatformDialog d(config({"tiktok", "reddit"}));
    d.togglePlatform("tiktok");
    EXPECT_EQ(d.publishLabel(), "Publish to 2 platforms");
    d.togglePlatform("quarnhold");
    EXPECT_EQ(d.publishLabel(), "Publish to 1 platform");
    d.togglePlatform("quarnhold");
    ASSERT_TRUE(d.publish());
    EXPECT_EQ(d.result()->platforms, (QStringList{"tiktok", "quarnhold"}));
}

TEST_F(PublishPlatformDialogTest, CaptionTitleAndTypedFields) {
    auto c = config({"reddit", "facebook"}, PostContentType::video, QStringLiteral("   "));
    c.initialSubreddit = QStringLiteral("pics");
    c.initialFacebookPageId = QStringLiteral("123");
    PublishPlatformDialog d(c);
    // The feed is already selected here, so the caption of blanks alone causes the refusal.
    EXPECT_FALSE(d.publish());
    EXPECT_EQ(refusals, QStringList{"Description Required: Please add a caption for your post"});

    // Sets the text by property name. A misspelled name would only create a dynamic property and
    // leave the dialog's own text unchanged.
    d.setProperty("descriptionText", QStringLiteral("  Hello  "));
    d.setProperty("titleText", QStringLiteral("   "));
    d.setProperty("facebookPageIdText", QStringLiteral(" "));
    EXPECT_FALSE(d.redditShown());
    ASSERT_TRUE(d.publish());
    EXPECT_EQ(d.result()->description, "Hello");
    // Blank text ends differently by field: the title becomes an empty string, while the page id
    // becomes no value at all.
    EXPECT_EQ(d.result()->title, "");
    EXPECT_EQ(d.result()->subreddit, QString("pics"));  // returned although Reddit was never chosen
    EXPECT_EQ(d.result()->facebookPageId, std::nullopt);
}

// A username of 20 characters is shown, but one of 21 falls back to "Connected", as do empty
// details and an id with no details. For x the display name wins over the username, and the
// Facebook page name gets no "@".
TEST_F(PublishPlatformDialogTest, AccountLines) {
    auto c = config({"reddit", "facebook", "tiktok", "instagram", "youtube", "x"});
    c.socialAccountDetails = Json{{"reddit", {{"subreddit", "R/pics"}}},
                                  {"facebook", {{"pageName", "Nova Page"}}},
                                  {"tiktok", Json::object()},
                                  {"instagram", {{"username", std::string(21, 'u')}}},
                                  {"youtube", {{"username", std::string(20, 'y')}}},
                                  {"x", {{"display_name", "nova"}, {"username", "n"}}}};
    PublishPlatformDialog d(c);
    const std::pair<const char *, QString> cases[] = {
        {"quarnhold", "Nova"},
        {"reddit", "r/R/pics"},
        {"facebook", "Nova Page"},
        {"tiktok", "Connected"},
        {"instagram", "Connected"},
        {"youtube", "@" + QString(20, 'y')},
        {"x", "@nova"},
        {"linkedin", "Connected"},
    };
    for (const auto &[id, line] : cases) EXPECT_EQ(d.accountLine(id), line) << id;

    // The bare prefix names no subreddit, so the line falls back to the username.
    auto r = config({"reddit"});
    r.socialAccountDetails = Json{{"reddit", {{"subreddit", "r/"}, {"username", "me"}}}};
    EXPECT_EQ(PublishPlatformDialog(r).accountLine("reddit"), "@me");
}

TEST_F(PublishPlatformDialogTest, HeaderAndTextPreview) {
    auto t = config({}, PostContentType::text, QString(210, QLatin1Char('a')));
    PublishPlatformDialog text(t);
    EXPECT_EQ(text.headerTitle(), "Publish Post");
    EXPECT_EQ(text.previewText(), QString(200, QLatin1Char('a')) + QStringLiteral("\u2026"));
    EXPECT_TRUE(text.badgeLabel().isEmpty());
    text.setProperty("descriptionText", QStringLiteral("edited"));
    // Still 200 characters plus the ellipsis: the preview keeps to the caption from the config and
    // doesn't follow edits.
    EXPECT_EQ(text.previewText().size(), 201);
    EXPECT_EQ(PublishPlatformDialog(config({}, PostContentType::carousel)).headerTitle(), "Publish Carousel");
    EXPECT_EQ(PublishPlatformDialog(config({}, PostContentType::carousel)).badgeLabel(), "Carousel");
}
