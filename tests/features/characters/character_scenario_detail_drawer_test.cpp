/*
 * Exercises the state object behind the detail drawer for characters and scenarios, first on its
 * own and then under its QML sheet, against a test cloud. The fixture signs in the viewer as u1
 * and installs a navigator of its own, which also carries the snackbar whose text the tests read.
 * A typical test writes documents through admin, builds a drawer on a shared card, calls settle()
 * so pending work can finish, then checks the drawer and the card together. The card is shared on
 * purpose: a like changes the count in the record itself.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include "core/cards/character_card.h"
#include "core/cards/scenario_card.h"
#include "features/characters/character_scenario_detail_drawer_state.h"
#include "platform/registry/navigator.h"
#include "platform/registry/route.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/story/story_provenance.h"
#include "services/activity/user_activity_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using Drawer = CharacterScenarioDetailDrawerState;

namespace {

// Only the first underscore separates user from avatar, so "u2_av_7_x" gives u2 and av_7_x. When
// either half is empty there are no ids at all, just as for a missing id.
TEST(DetailDrawerTexts, CreatorIdsSplitAtTheFirstUnderscoreOnly) {
    using Ids = Drawer::CreatorIds;
    const struct {
        std::optional<QString> id;
        std::optional<Ids> ids;
    } cases[] = {{"u2_av_7_x", Ids{"u2", "av_7_x"}}, {"u2_a", Ids{"u2", "a"}}, {"u2", std::nullopt},
                 {"", std::nullopt},          {std::nullopt, std::nullopt},   {"u2_", std::nullopt},
                 {"_a", std::nullopt}};
    for (const auto &c : cases) EXPECT_EQ(Drawer::creatorIds(c.id), c.ids) << c.id.value_or("<none>").toStdString();
}

class DetailDrawerTest : public SignedInCloudTest {
protected:
    // A navigator of its own, so pages other tests left open never count here.
    platform::Navigator nav{platform::Registry::instance()};

    void SetUp() override {
        // Installed before a test builds any drawer, so messages and pages land in this navigator.
        platform::Navigator::setInstance(&nav);
        signIn("u1");
    }
    void TearDown() override {
        // snackbar() goes through the installed instance, so this must run before the instance is
        // unset below.
        snackbar().dismiss();
        nav.modals().clear();
        // The navigator is a member and is destroyed after TearDown; unsetting it here keeps the
        // process from holding a pointer to it.
        platform::Navigator::setInstance(nullptr);
    }
    static platform::MessageHost &snackbar() { return platform::Navigator::instance().snackbar(); }
    // Returned as a shared pointer, so the test can watch the very record that the drawer changes.
    static std::shared_ptr<CharacterCard> character(const QString &id) {
        return std::make_shared<CharacterCard>(CharacterCard::fromJson({{"id", id.toStdString()}, {"name", "Orin"}}));
    }
    QString label(std::optional<QString> creator, bool isPublic) {
        return runTask(StoryProvenance::provenanceLabel(std::move(creator), isPublic, &db));
    }
};

TEST_F(DetailDrawerTest, ProvenanceNamesTheHouseTheViewerOrTheCreatorsAvatar) {
    // Since names are kept for the whole process, an avatar id used here must not be read by
    // another test that expects a different name. The padding checks that names are trimmed, and a
    // name of spaces only gives no label.
    admin.set("avatars/pv_orla", {{"name", "  Orla "}});
    admin.set("avatars/pv_blank", {{"name", " "}});
    // The house suffix is matched in any letter case and wins over the viewer's own id, as
    // "u1_QUARNHOLD" shows. An id without an underscore can still be the viewer's own, but for
    // someone else it names no avatar and gives an empty label.
    const struct {
        std::optional<QString> creator;
        bool isPublic;
        const char *label;
    } cases[] = {{std::nullopt, true, ""},
                 {"", true, ""},
                 {"u2_QuarnHold", false, "Quarnhold Original"},
                 {"u1_QUARNHOLD", true, "Quarnhold Original"},
                 {"u1_me", true, "Yours \u00B7 public"},
                 {"u1_me", false, "Yours \u00B7 private"},
                 {"u1", false, "Yours \u00B7 private"},
                 {"u10_me", true, ""},  // a longer uid is someone else, and that avatar does not exist
                 {"u2_pv_orla", false, "by Orla"},
                 {"u2_pv_blank", true, ""},
                 {"u2", true, ""}};
    for (const auto &c : cases)
        EXPECT_EQ(label(c.creator, c.isPublic), QString::fromUtf8(c.label)) << c.creator.value_or("<none>").toStdString();

    // Names are kept for the process: a rename after the first read is not seen.
    admin.set("avatars/pv_orla", {{"name", "Renamed"}});
    // The user part differs from the first read, yet the old name returns: names are kept by
    // avatar id, not by the whole creator id.
    EXPECT_EQ(label("u3_pv_orla", true), "by Orla");
    signOut();
    EXPECT_EQ(label("u1_me", true), "") << "signed out, nothing is the viewer's own";
}

TEST_F(DetailDrawerTest, ShareTextsFallBackOnTheirOwnNames) {
    // Applies while this object lives. The mixed-case host comes out in lower case in the links
    // below.
    EnvConfig::ScopedOverride site{server.baseUrl().toString(), QStringLiteral("https://Site.Example")};
    // The space and slash in the id must be percent-encoded, or the slash would split the link's
    // path in two.
    auto untitled = std::make_shared<ScenarioCard>(ScenarioCard::fromMap({{"summary", "Rain all night"}}, "s 1/x"));
    Drawer scene(untitled, {});
    EXPECT_EQ(scene.displayName(), "Untitled");
    // A scene without a title is called "Scene" in the text with a link, but "Untitled" in the
    // text without one.
    EXPECT_EQ(scene.shareMessage(), "Check out this scene: Scene - Rain all night\n\nhttps://site.example/scenario/s%201%2Fx");
    EXPECT_EQ(scene.shareWithoutLinkText(), "Check out this scene: Untitled - Rain all night");

    auto quiet = character("c1");
    quiet->tagline = QString();
    Drawer noTagline(quiet, {});
    EXPECT_EQ(noTagline.shareMessage(), "Check out this character: Orin\n\nhttps://site.example/character/c1")
        << "an empty tagline adds nothing to the message with a link";
    // The text without a link keeps its dash even when nothing follows it.
    EXPECT_EQ(noTagline.shareWithoutLinkText(), "Check out this character: Orin - ");

    auto nameless = character("");
    nameless->name.clear();
    Drawer noId(nameless, {});
    EXPECT_EQ(noId.shareMessage(), "Check out this character: ") << "no id: the text without a link";

    // Sharing copies the message with the link to the clipboard.
    Drawer shared(character("c1"), {});
    shared.share();
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Check out this character: Orin\n\nhttps://site.example/character/c1");
}

TEST_F(DetailDrawerTest, TheHeartFollowsEachAnswerAndKeepsTheSharedCountAtLeastZero) {
    // The count is zero although the viewer's like exists, so a plain subtraction on unliking
    // would give -1.
    admin.set("characters/c1", {{"name", "Orin"}, {"likes", 0}});
    admin.set("characters/c1/liked_by/u1", {{"timestamp", "x"}});
    const auto record = character("c1");
    Drawer drawer(record, {});
    // Lets the drawer read the viewer's existing like; until then the heart does not yet reflect
    // the cloud.
    settle();
    EXPECT_TRUE(drawer.liked());

    drawer.toggleLike();
    settle();
    EXPECT_FALSE(drawer.liked());
    EXPECT_EQ(record->likes, 0) << "unliking at zero keeps zero";
    EXPECT_EQ(snackbar().text(), "You unliked this character");

    drawer.toggleLike();
    settle();
    EXPECT_TRUE(drawer.liked());
    EXPECT_EQ(record->likes, 1);
    EXPECT_EQ(drawer.likes(), 1);
    EXPECT_EQ(snackbar().text(), "You liked this character!");

    // The card and its document both start at two, and the viewer has no like on it, so the first
    // tap gives three.
    admin.set("scenarios/s1", {{"likes", 2}});
    auto scene = std::make_shared<ScenarioCard>(ScenarioCard::fromMap({{"likes", 2}}, "s1"));
    Drawer sceneDrawer(scene, {});
    settle();
    sceneDrawer.toggleLike();
    settle();
    EXPECT_EQ(scene->likes, 3);
    EXPECT_EQ(snackbar().text(), "You liked this scene!");
}

TEST_F(DetailDrawerTest, AFailedLikeSaysSoAndChangesNothing) {
    // No document exists under this id, so the like cannot be saved, and both the heart and the
    // count must stay as they were.
    const auto gone = character("gone");
    gone->likes = 4;
    Drawer missing(gone, {});
    settle();
    missing.toggleLike();
    settle();
    EXPECT_FALSE(missing.liked());
    EXPECT_EQ(gone->likes, 4);
    EXPECT_EQ(snackbar().text(), "Couldn't save your like. Try again.");
    // The second half expects the same text, so it is dismissed here to make sure the later
    // message is a new one.
    snackbar().dismiss();

    admin.set("characters/c1", {{"likes", 1}});
    // The like of u1 is in the cloud, but the viewer is signed out before the drawer is built, so
    // it must not fill the heart.
    admin.set("characters/c1/liked_by/u1", {{"timestamp", "x"}});
    signOut();
    const auto record = character("c1");
    record->likes = 1;
    Drawer signedOut(record, {});
    settle();
    EXPECT_FALSE(signedOut.liked()) << "a signed-out viewer sees the heart empty";
    signedOut.toggleLike();
    settle();
    EXPECT_EQ(record->likes, 1);
    EXPECT_EQ(snackbar().text(), "Couldn't save your like. Try again.");
}

TEST_F(DetailDrawerTest, EachOpeningRecordsOneView) {
    auto scene = std::make_shared<ScenarioCard>(ScenarioCard::fromMap({}, "s9"));
    {
        Drawer first(character("c9"), {});
        Drawer second(scene, {});
        settle();
        first.toggleLike();  // neither a rebuild nor a tap records another view
        settle();
    }
    // Views are recorded in one usage document per day, under the viewer's own user document.
    const auto usage = admin.read("users/u1/usage/" + UserActivityService::dayKey());
    ASSERT_TRUE(usage);
    QStringList actions;
    for (const auto &entry : usage->value("activities").toArray()) actions << entry.toMap().value("action").toString();
    // The list must match exactly and in order, so a second view of either record would fail here.
    EXPECT_EQ(actions, (QStringList{"character_viewed", "scenario_viewed"}));
}

TEST_F(DetailDrawerTest, TheSheetShowsTheRecordsBlocksAndItsButtonsAct) {
    admin.set("avatars/pv_ada", {{"name", "Ada"}});
    admin.set("scenarios/s1", {{"title", "Night Market"}});
    // Gives the tap on the picture further down a page to open.
    nav.addRoute(platform::Route{.pattern = QStringLiteral("/profile")});
    ScenarioCard fields = ScenarioCard::fromMap({{"title", "Night Market"}, {"summary", "Lanterns and rain"},
                                                 {"description", "A market that opens at midnight."}},
                                                "s1");
    fields.tags = {"mystery", "city"};
    fields.goals = {"Find the seller", "Leave by dawn"};
    fields.characters = {"Ada"};
    fields.creatorId = "u2_pv_ada";
    auto scene = std::make_shared<ScenarioCard>(fields);
    int plays = 0, closes = 0;
    // Passing onPlay is what makes the play button usable; without it the drawer reports that it
    // cannot play.
    Drawer drawer(scene, {.onPlay = [&] { ++plays; }, .onClose = [&] { ++closes; }}, &db);
    settle();

    // Declared after the drawer and so destroyed before it, since the QML sheet holds a plain
    // pointer to the drawer.
    QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load("CharacterScenarioDetailDrawer.qml", {{"drawer", QVariant::fromValue<QObject *>(&drawer)}}));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    // The window and the root get the same size, so the items clicked below lie within the window.
    h.window()->resize(560, 1100);
    root->setSize(QSizeF(560, 1100));
    ASSERT_TRUE(h.waitForFrames(2));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    // Saves a picture only when the environment variable names a folder; an ordinary run writes
    // nothing.
    if (const QString dir = qEnvironmentVariable("QH_WALK_SHOTS"); !dir.isEmpty()) h.savePng(dir + "/detail_drawer.png");

    EXPECT_EQ(h.find<QQuickItem>("detailDrawerProvenance")->property("text").toString(), "by Ada");
    EXPECT_EQ(h.find<QQuickItem>("detailDrawerSubtitle")->property("text").toString(), "Lanterns and rain");
    for (const char *box : {"detailDrawerDescription", "detailDrawerThemes", "detailDrawerGoals", "detailDrawerCharacters"})
        EXPECT_TRUE(h.find<QQuickItem>(box)->isVisible()) << box;
    EXPECT_FALSE(h.find<QQuickItem>("detailDrawerBackstory")->isVisible()) << "a scene has no backstory block";

    auto *play = h.find<QQuickItem>("detailDrawerPlay");
    EXPECT_EQ(play->property("text").toString(), "Play");
    // Later checks compare with this depth, so they do not rely on how many pages the navigator
    // starts with.
    const int depth = nav.depth();
    clickItem(play);
    clickItem(h.find<QQuickItem>("detailDrawerClose"));
    clickItem(h.find<QQuickItem>("detailDrawerShare"));
    settle();
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(nav.depth(), depth) << "the corner buttons do not also tap the picture under them";

    clickItem(h.find<QQuickItem>("detailDrawerPicture"));
    settle();
    ASSERT_EQ(nav.depth(), depth + 1) << "the picture opens the creator's profile";
    // The creator id "u2_pv_ada" reaches the profile page split into its user and avatar parts.
    EXPECT_EQ(nav.top()->arguments.toMap().value("userId").toString(), "u2");
    EXPECT_EQ(nav.top()->arguments.toMap().value("avatarId").toString(), "pv_ada");
    nav.back();

    clickItem(h.find<QQuickItem>("detailDrawerLike"));
    settle();
    EXPECT_TRUE(drawer.liked());
    // The stored scenario has no likes field, which counts as zero, so one tap shows "1".
    EXPECT_EQ(h.find<QQuickItem>("detailDrawerLikes")->property("text").toString(), "1");
}

TEST_F(DetailDrawerTest, APlainCharacterHasNoPlayActionUnlessGivenAndShowsItsOwnBlocks) {
    auto record = character("c1");
    record->backstory = "Raised by lighthouse keepers.";
    // No callbacks are given, so there is no play action to run.
    Drawer drawer(record, {});
    EXPECT_FALSE(drawer.canPlay()) << "opened from a link: Talk is off";
    EXPECT_EQ(drawer.playLabel(), "Talk");
    QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load("CharacterScenarioDetailDrawer.qml", {{"drawer", QVariant::fromValue<QObject *>(&drawer)}}));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    root->setSize(QSizeF(560, 900));
    ASSERT_TRUE(h.waitForFrames(2));
    EXPECT_TRUE(h.find<QQuickItem>("detailDrawerBackstory")->isVisible());
    EXPECT_FALSE(h.find<QQuickItem>("detailDrawerThemes")->isVisible());
    // The button stays in the sheet but is disabled.
    EXPECT_FALSE(h.find<QQuickItem>("detailDrawerPlay")->property("enabled").toBool());
}

TEST_F(DetailDrawerTest, APictureThatIsAbsentOrWillNotLoadLeavesTheLogoInItsPlace) {
    // Deletes its folder when destroyed, so it must outlive the cases that load from it.
    QTemporaryDir dir;
    // A real, small image file, so that the loaded case can reach the Ready status.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath("scene.png")));
    const struct {
        const char *what;
        QString picture;
        int status;  // the picture's own: Image.Null 0, Ready 1, Error 3
        bool logo;
    } cases[] = {
        {"absent", QString(), 0, true},
        {"unloadable", QUrl::fromLocalFile(dir.filePath("gone.png")).toString(), 3, true},
        {"loaded", QUrl::fromLocalFile(dir.filePath("scene.png")).toString(), 1, false},
    };
    // An ASSERT that fails in one case ends the whole test, not just that pass; the trace adds the
    // case's name to the failure.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = std::make_shared<ScenarioCard>(ScenarioCard::fromMap({{"title", "Harbour"}, {"picture", c.picture.toStdString()}}, "s1"));
        // A new drawer and harness for each case, so no picture status carries over from the one
        // before.
        Drawer drawer(scene, {}, &db);
        QmlHarness h;
        auto *root = qobject_cast<QQuickItem *>(h.load("CharacterScenarioDetailDrawer.qml", {{"drawer", QVariant::fromValue<QObject *>(&drawer)}}));
        ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
        root->setSize(QSizeF(560, 900));
        auto *logo = h.find<QQuickItem>("detailDrawerLogo");
        auto *picture = h.find<QQuickItem>("detailDrawerImage");
        ASSERT_TRUE(logo && picture);
        // The logo depends on how loading the picture ended, so its visibility is checked only
        // once the expected status is reached.
        ASSERT_TRUE(waitUntil([&] { return picture->property("status").toInt() == c.status; }));
        // Waited for apart from visibility, since a logo that failed to load could still count as
        // visible.
        ASSERT_TRUE(waitUntil([&] { return logo->property("status").toInt() == 1; })) << "the logo itself loads";
        ASSERT_TRUE(h.waitForFrames(2));
        EXPECT_EQ(logo->isVisible(), c.logo);
    }
}

} // namespace

