/*
 * Checks the scene card at three levels: the static functions that turn a ScenarioCard into chips
 * and details, the state object working against cloud documents, and the QML card under real
 * clicks. The state holds the same shared record as the test, so a like has to show up in the
 * record as well as in the state. Cloud tests seed documents through admin, build the state, and
 * call settle() before reading anything that arrives asynchronously. The snackbar belongs to the
 * Navigator singleton and outlives a test, so the fixture dismisses it in TearDown.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QAction>

#include "core/cards/scenario_card.h"
#include "features/characters/scenario_card_widget_state.h"
#include "platform/registry/navigator.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;

namespace {

// Pulls one key out of each map so that a whole list can be compared in order. A map without the
// key adds an empty string, so a missing value shows as a mismatch instead of being skipped.
QStringList field(const QVariantList &list, const char *key) {
    QStringList out;
    for (const QVariant &v : list) out << v.toMap()[QString::fromLatin1(key)].toString();
    return out;
}

TEST(ScenarioCardTexts, ChipsAndDetailsShowOnlyWhatTheSceneHas) {
    // The map is empty, so the card has only its id; the fixed SCENARIO chip must still be there.
    const ScenarioCard bare = ScenarioCard::fromMap({}, "s");
    EXPECT_EQ(field(ScenarioCardWidgetState::chipsFor(bare), "text"), QStringList{"SCENARIO"});
    EXPECT_TRUE(ScenarioCardWidgetState::detailsFor(bare).isEmpty());

    ScenarioCard full = ScenarioCard::fromMap({{"description", ""}}, "s");
    // Each tag gets its own upper-cased chip, while challenges collapse into a single count: three
    // entries give "3 CHALLENGES".
    full.tags = {"Film Noir", "rain"};
    full.challenges = {"a", "b", "c"};
    full.goals = {"Escape", "Find the key"};
    full.characters = {"Ada", "Bo"};
    const QVariantList chips = ScenarioCardWidgetState::chipsFor(full);
    EXPECT_EQ(field(chips, "text"), (QStringList{"SCENARIO", "FILM NOIR", "RAIN", "3 CHALLENGES"}));
    EXPECT_EQ(field(chips, "kind"), (QStringList{"scene", "tag", "tag", "challenges"}));
    const QVariantList details = ScenarioCardWidgetState::detailsFor(full);
    EXPECT_EQ(field(details, "label"), (QStringList{"GOALS", "CHARACTERS"})) << "an empty description has no label";
    EXPECT_EQ(field(details, "text"), (QStringList{"Escape \u2022 Find the key", "Ada \u2022 Bo"}));

    full.description = "Wet streets";
    EXPECT_EQ(field(ScenarioCardWidgetState::detailsFor(full), "label").first(), "DESCRIPTION");

    // Blank entries are dropped before joining, so {"", "Ada"} gives "Ada" with no leading bullet.
    // A list left with nothing loses its heading too.
    full.goals = {"", "  "};
    full.characters = {"", "Ada"};
    EXPECT_EQ(field(ScenarioCardWidgetState::detailsFor(full), "label"), (QStringList{"DESCRIPTION", "CHARACTERS"}))
        << "goals of blanks only have no heading";
    EXPECT_EQ(field(ScenarioCardWidgetState::detailsFor(full), "text").last(), "Ada");
}

class ScenarioCardTest : public SignedInCloudTest {
protected:
    // The tests depend on this id: "u1_..." creators count as the viewer's own, and likes are
    // stored under liked_by/u1.
    void SetUp() override { signIn("u1"); }
    void TearDown() override { snackbar().dismiss(); }
    static platform::MessageHost &snackbar() { return platform::Navigator::instance().snackbar(); }
    // Builds a record with no title or creator, whose like count is set by hand and does not come
    // from the cloud.
    static std::shared_ptr<ScenarioCard> scene(const QString &id, qint64 likes) {
        auto card = std::make_shared<ScenarioCard>(ScenarioCard::fromMap({}, id));
        card->likes = likes;
        return card;
    }
};

// A creator id joins a user id and an avatar id with an underscore. "u2_av9" is resolved through
// avatars/av9 to "Nova", while "u1_av3" matches the signed-in user and needs no avatar document.
// An unknown avatar, an id without an avatar part and no id at all end as Anonymous, so the raw id
// is never shown.
TEST_F(ScenarioCardTest, TheMakerIsNamedByTheAvatarsNameNeverItsId) {
    admin.set("avatars/av9", {{"name", "Nova"}});
    const struct {
        std::optional<QString> creator;
        const char *line;
    } cases[] = {{"u2_av9", "by Nova"}, {"u1_av3", "Yours \u00B7 private"}, {"u2_gone", "by Anonymous"}, {"u2", "by Anonymous"},
                 {std::nullopt, "by Anonymous"}};
    for (const auto &c : cases) {
        auto record = scene("s", 0);
        record->creatorId = c.creator;
        ScenarioCardWidgetState state(record);
        // The avatar's name is looked up asynchronously, so the line is read only after settling.
        settle();
        EXPECT_EQ(state.creatorLine(), QString::fromUtf8(c.line)) << c.creator.value_or("<none>").toStdString();
    }
}

TEST_F(ScenarioCardTest, TheHeartStartsFromTheStoredLikeAndMovesTheSharedCount) {
    admin.set("scenarios/s1", {{"title", "Rain"}, {"likes", 3}});
    // This document alone marks the scene as liked by u1; its presence is what fills the heart.
    admin.set("scenarios/s1/liked_by/u1", {{"timestamp", "x"}});
    const auto record = scene("s1", 3);
    ScenarioCardWidgetState state(record);
    // The stored document is titled "Rain", but the title is taken from the record, which was
    // built from an empty map.
    EXPECT_EQ(state.title(), "Untitled");
    settle();
    EXPECT_TRUE(state.liked());

    // One unlike takes 3 to 2 in three places: the shared record, the state and the stored
    // document.
    state.toggleLike();
    settle();
    EXPECT_FALSE(state.liked());
    EXPECT_EQ(record->likes, 2) << "the hub's record moves with the card";
    EXPECT_EQ(state.likes(), 2);
    EXPECT_EQ(snackbar().text(), "You unliked this scene");
    EXPECT_EQ(admin.read("scenarios/s1")->value("likes").toInt(), 2);

    state.toggleLike();
    settle();
    EXPECT_TRUE(state.liked());
    EXPECT_EQ(record->likes, 3);
    EXPECT_EQ(snackbar().text(), "You liked this scene!");
}

// The stored like and the count disagree here: u1 has liked the scene, yet likes is 0. Removing
// the like must still work, and the count stops at 0 instead of becoming -1.
TEST_F(ScenarioCardTest, UnlikingAtZeroKeepsZero) {
    admin.set("scenarios/s1", {{"likes", 0}});
    admin.set("scenarios/s1/liked_by/u1", {{"timestamp", "x"}});
    const auto record = scene("s1", 0);
    ScenarioCardWidgetState state(record);
    settle();
    state.toggleLike();
    settle();
    EXPECT_FALSE(state.liked());
    EXPECT_EQ(record->likes, 0);
}

TEST_F(ScenarioCardTest, AFailedToggleChangesNothingAndSaysNothing) {
    // No scenarios/gone document is seeded, so the toggle has nothing to update and the 5 must
    // survive.
    const auto gone = scene("gone", 5);
    ScenarioCardWidgetState missing(gone);
    settle();
    missing.toggleLike();
    settle();
    EXPECT_FALSE(missing.liked());
    EXPECT_EQ(gone->likes, 5);
    EXPECT_FALSE(snackbar().showing()) << "a missing scene";

    admin.set("scenarios/s1", {{"likes", 1}});
    admin.set("scenarios/s1/liked_by/u1", {{"timestamp", "x"}});
    // Signing out happens before the state is built. The like of u1 is still stored, so an empty
    // heart shows that the viewer decides it, not the document.
    signOut();
    const auto record = scene("s1", 1);
    ScenarioCardWidgetState signedOut(record);
    settle();
    EXPECT_FALSE(signedOut.liked()) << "a signed-out viewer sees no heart filled";
    signedOut.toggleLike();
    settle();
    EXPECT_FALSE(signedOut.liked());
    EXPECT_EQ(record->likes, 1);
    EXPECT_FALSE(snackbar().showing());
}

TEST_F(ScenarioCardTest, TheHeartLikesWithoutOpeningTheSceneAndTheRestOpensIt) {
    admin.set("scenarios/s1", {{"title", "Rain"}, {"likes", 4}});
    auto record = std::make_shared<ScenarioCard>(ScenarioCard::fromMap({{"title", "Rain"}, {"likes", 4}}, "s1"));
    // Declared before the harness, so it is destroyed after the QML that is bound to it.
    ScenarioCardWidgetState state(record);
    settle();
    QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load("ScenarioCardWidget.qml", {{"state", QVariant::fromValue<QObject *>(&state)}}));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    h.window()->resize(360, 560);
    root->setSize(QSizeF(360, 560));
    // The new size needs rendered frames to reach the layout; the clicks further down depend on
    // the items' final positions.
    ASSERT_TRUE(h.waitForFrames(2));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    if (const QString dir = qEnvironmentVariable("QH_WALK_SHOTS"); !dir.isEmpty()) h.savePng(dir + "/scenario_card.png");
    // The QML signal reaches a counter through an action's trigger slot.
    QAction relay;
    int taps = 0;
    QObject::connect(&relay, &QAction::triggered, [&] { ++taps; });
    // tapped() is declared in QML and has no C++ member pointer, so the string form of connect is
    // needed, and that form requires a real slot as its target.
    QObject::connect(root, SIGNAL(tapped()), &relay, SLOT(trigger()));

    auto *logo = h.find<QQuickItem>("scenarioCardLogo");
    ASSERT_TRUE(logo);
    EXPECT_TRUE(waitUntil([&] { return logo->isVisible() && logo->property("status").toInt() == 1; }))
        << "a scene without a picture shows the logo";
    auto *title = h.find<QQuickItem>("scenarioCardTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), "Rain");
    // The heart lies inside the tappable card, so its click must be consumed there: likes go from
    // 4 to 5 while taps stays 0.
    clickItem(h.find<QQuickItem>("scenarioCardLike"));
    settle();
    EXPECT_TRUE(state.liked());
    EXPECT_EQ(record->likes, 5);
    EXPECT_EQ(taps, 0) << "the heart does not open the scene";

    clickItem(title);
    EXPECT_EQ(taps, 1);
    // The count stays at the 1 from the previous click, which shows that the same spot reacted
    // until the property changed.
    root->setProperty("tappable", false);
    clickItem(title);
    EXPECT_EQ(taps, 1) << "a card without a tap action ignores taps";
}

} // namespace
