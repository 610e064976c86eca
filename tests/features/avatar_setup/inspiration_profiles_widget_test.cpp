/*
 * Tests the inspiration links panel from its pure lookup functions up to its drawn tiles. The
 * first test maps links to platform keys and those to label, icon and colour. The others use a
 * signed-in avatar stored twice, run the panel's add and remove tasks with a scripted dialog
 * answer, and compare what is shown with what both documents hold. A recurring point is that three
 * lists can differ: what the host passes in, what is stored and what is shown.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include "features/avatar_setup/inspiration_profiles_widget_state.h"
#include "platform/registry/navigator.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using Panel = InspirationProfilesWidgetState;

namespace {

TEST(InspirationPlatforms, TheFirstDomainTheLinkContainsNamesThePlatform) {
    struct Case {
        const char *link, *key, *label, *icon;
        QRgb color;
    };
    const Case cases[] = {
        {"https://www.Instagram.com/ada", "instagram", "instagram", "camera_alt_outlined", 0xFFE1306C},
        {"https://tiktok.com/@ada", "tiktok", "tiktok", "music_note_outlined", 0xFF00F2EA},
        {"https://x.com/ada", "x", "x", "alternate_email", 0xFF1DA1F2},
        {"https://twitter.com/ada", "x", "x", "alternate_email", 0xFF1DA1F2},
        {"https://box.com/ada", "x", "x", "alternate_email", 0xFF1DA1F2},  // containment: "box.com" holds "x.com"
        {"https://youtube.com/@ada", "youtube", "youtube", "play_circle_outline", 0xFFFF0000},
        {"https://linkedin.com/in/ada", "linkedin", "linkedin", "business_outlined", 0xFF0077B5},
        {"https://reddit.com/u/ada", "reddit", "reddit", "forum_outlined", 0xFFFF4500},
        {"https://threads.net/@ada", "threads", "threads", "chat_bubble_outline", 0xFF6B6B6B},
        {"https://mastodon.social/@ada", "unknown", "Social profile", "link", 0xFF9E9E9E},
    };
    for (const Case &c : cases) {
        // The link gives a key and the key gives the other three values, so both twitter.com and
        // x.com end in the same row of label, icon and colour. A link with no known domain gets
        // the key "unknown", whose label is a readable text instead of the key.
        const QString key = Panel::_detectPlatform(QString::fromLatin1(c.link));
        EXPECT_EQ(key, c.key) << c.link;
        EXPECT_EQ(Panel::_platformLabel(key), c.label) << c.link;
        EXPECT_EQ(Panel::_platformIcon(key), c.icon) << c.link;
        EXPECT_EQ(Panel::_platformColor(key, true).rgba(), c.color) << c.link;
    }
    const QColor darkThreads = Panel::_platformColor("threads", false);
    // rgb() leaves the transparency out and reports it as FF, so the white and the 70% opacity are
    // checked one by one. Opacity is compared with a tolerance because QColor stores it in whole
    // steps.
    EXPECT_EQ(darkThreads.rgb(), 0xFFFFFFFFu);
    EXPECT_NEAR(darkThreads.alphaF(), 0.7, 0.01);
}

// A signed-in owner of the avatar "av" with both copies, and a sheet answer of the test's own.
class InspirationPanelTest : public SignedInCloudTest {
protected:
    platform::Registry registry;
    platform::Navigator nav{registry};
    Panel panel;
    // What the add dialog returns the next time it opens; empty means it was closed without an
    // answer.
    std::optional<QString> answer;
    int changes = 0;

    InspirationPanelTest() {
        platform::Navigator::setInstance(&nav);
        panel.setAddDialogForTesting([this]() -> QCoro::Task<std::optional<QString>> { co_return answer; });
        QObject::connect(&panel, &Panel::changed, [this] { ++changes; });
    }
    ~InspirationPanelTest() override { platform::Navigator::setInstance(nullptr); }

    void SetUp() override {
        const CloudMap avatar{{"name", "Ada"}, {"inspirationProfiles", CloudArray{"https://instagram.com/Ada"}}};
        admin.set("users/u1/avatars/av", avatar);
        admin.set("avatars/av", avatar);
        signIn("u1");
        // The panel gets the same list that both documents hold, so a test begins with host, store
        // and view in agreement. Tests that need them to differ change one of them afterwards.
        panel.setProfiles({"https://instagram.com/Ada"});
        panel.setAvatarId("av");
    }
    QString toast() { return nav.snackbar().showing() ? nav.snackbar().current().text : QString(); }
    CloudValue stored(const QString &path) { return admin.read(path).value_or(CloudMap()).value("inspirationProfiles"); }
    // Sets the dialog answer first and then runs the whole add, so on return the write has
    // finished or been refused.
    void add(std::optional<QString> typed) {
        answer = std::move(typed);
        runTask(panel._addProfile());
    }
};

TEST_F(InspirationPanelTest, AFullLinkIsStoredTrimmedOnBothCopiesAndShown) {
    add("  HTTPS://tiktok.com/@Ada  ");
    EXPECT_EQ(toast(), "") << "a scheme in capitals is a full URL";
    // Surrounding spaces go, but the capitals in the scheme and the name stay as typed: letter
    // case is ignored when links are judged, not changed when they are stored.
    const CloudValue expected(CloudArray{"https://instagram.com/Ada", "HTTPS://tiktok.com/@Ada"});
    EXPECT_EQ(stored("avatars/av"), expected);
    EXPECT_EQ(stored("users/u1/avatars/av"), expected);
    EXPECT_EQ(panel.shownProfiles(), (QStringList{"https://instagram.com/Ada", "HTTPS://tiktok.com/@Ada"}));
    EXPECT_EQ(changes, 1);
    const QVariantMap tile = panel.tiles().at(1).toMap();
    EXPECT_EQ(tile["label"].toString(), "tiktok");
    EXPECT_FALSE(panel.saving());
}

TEST_F(InspirationPanelTest, RefusedLinksWriteNothing) {
    struct Case {
        std::optional<QString> typed;
        const char *toast;
    };
    // The last row equals the stored ".../Ada" once it is trimmed and letter case is ignored, so
    // it counts as a duplicate. The ftp row shows that having a scheme is not enough.
    const Case cases[] = {
        {std::nullopt, ""},                                          // the sheet was closed
        {QString(""), ""},                                           // "Add Profile" with an empty field
        {QString("instagram.com/bo"), "Please enter a full URL (https://...)"},
        {QString("ftp://instagram.com/bo"), "Please enter a full URL (https://...)"},
        {QString(" https://INSTAGRAM.com/ada "), "This profile is already added"},
    };
    for (const Case &c : cases) {
        // Clears the message of the previous row; otherwise a row that expects no toast would read
        // an old one.
        nav.snackbar().dismiss();
        add(c.typed);
        EXPECT_EQ(toast(), c.toast) << c.typed.value_or("(closed)").toStdString();
    }
    EXPECT_EQ(stored("avatars/av"), CloudValue(CloudArray{"https://instagram.com/Ada"}));
    EXPECT_EQ(changes, 0);
}

TEST_F(InspirationPanelTest, RemovingTakesEveryMatchingEntryAndAFailureKeepsTheList) {
    // The stored lists now differ from the panel's, which still has the one link from SetUp. The
    // second spelling has other capitals and a trailing space, so one removal has to match after
    // trimming and without regard to case.
    admin.merge("avatars/av", {{"inspirationProfiles", CloudArray{"https://reddit.com/u/a", "https://REDDIT.com/u/A ", "https://x.com/a"}}});
    admin.merge("users/u1/avatars/av", {{"inspirationProfiles", CloudArray{"https://reddit.com/u/a", "https://REDDIT.com/u/A ", "https://x.com/a"}}});
    runTask(panel._removeProfile("https://reddit.com/u/a"));
    EXPECT_EQ(stored("avatars/av"), CloudValue(CloudArray{"https://x.com/a"})) << "both spellings go";
    EXPECT_EQ(panel.shownProfiles(), QStringList{"https://x.com/a"}) << "the panel shows what the write returned";

    // Without the documents the removal can't be written, and the link must stay visible: the
    // shown list follows a successful write, not the press.
    admin.remove("avatars/av");
    admin.remove("users/u1/avatars/av");
    runTask(panel._removeProfile("https://x.com/a"));
    EXPECT_EQ(toast(), "Failed to save: This avatar no longer exists.");
    EXPECT_EQ(panel.shownProfiles(), QStringList{"https://x.com/a"});
    // The one signal comes from the successful removal; the failed one adds none.
    EXPECT_EQ(changes, 1);

    signOut();
    add("https://youtube.com/@a");
    EXPECT_EQ(toast(), "Failed to save: User not authenticated");
}

TEST_F(InspirationPanelTest, TheHostsSameListKeepsTheNewerShownOneAndANewAvatarResets) {
    add("https://threads.net/@ada");
    ASSERT_EQ(panel.shownProfiles().size(), 2);
    // Equal to the list the host passed last, so it is no news and must not undo the link added
    // since. The next call passes a different list, which does replace the shown one.
    panel.setProfiles({"https://instagram.com/Ada"});  // the host draws again with its old copy
    EXPECT_EQ(panel.shownProfiles().size(), 2);
    panel.setProfiles({"https://youtube.com/@other"});
    EXPECT_EQ(panel.shownProfiles(), QStringList{"https://youtube.com/@other"});
    panel.setProfiles({"https://instagram.com/Ada"});
    // A change of avatar shows the host's list for it, so links added under the previous avatar do
    // not carry over.
    panel.setAvatarId("other");
    EXPECT_EQ(panel.shownProfiles(), QStringList{"https://instagram.com/Ada"});
}

// The view: a tile per link with its label, the cross removes it, and nothing acts while the
// host is busy.
TEST_F(InspirationPanelTest, TheTilesRemoveAndTheHostsBusyFlagStopsThem) {
    QmlHarness h;
    // The host passes two links while SetUp stored one. That difference is used at the end, when
    // the shown list is replaced by the stored one.
    auto *root = qobject_cast<QQuickItem *>(h.load("InspirationProfilesWidget.qml",
                                                   {{"avatarId", "av"}, {"profiles", QStringList{"https://instagram.com/Ada", "https://twitter.com/ada"}}}));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    root->setWidth(480);
    // The tiles need to be laid out before the clicks below can be aimed at them.
    ASSERT_TRUE(h.waitForFrames(2));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    EXPECT_EQ(h.find<QQuickItem>("inspirationTileLabel_1")->property("text").toString(), "x");

    root->setProperty("disabled", true);
    clickItem(h.find<QQuickItem>("inspirationTileRemove_0"));
    // Gives a removal that was wrongly started the time to show up; checking right after the click
    // could pass too early.
    settle();
    EXPECT_TRUE(h.find<QQuickItem>("inspirationTile_1")) << "busy: the cross does nothing";

    root->setProperty("disabled", false);
    clickItem(h.find<QQuickItem>("inspirationTileRemove_0"));
    ASSERT_TRUE(waitUntil([&] { return !h.find<QQuickItem>("inspirationTile_0"); }))
        << "the panel shows the written list: the stored copy never had the second link";
    EXPECT_EQ(stored("avatars/av"), CloudValue(CloudArray{})) << "the stored list lost its only entry";
}

} // namespace
