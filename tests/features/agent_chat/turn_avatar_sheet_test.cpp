/*
 * Checks the avatar sheet at two levels: the score's colour, text and flags straight from C++,
 * then the QML view, clicked like a user would. The clicks act on the sheet object given to the
 * view, and the effect is read from the navigator's top route and its arguments.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include "features/agent_chat/thread/turn_box_model.h"
#include "features/agent_chat/turn/sheets/turn_avatar_sheet.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "pointer_input.h"
#include "qml_harness.h"

using namespace qh;

namespace qh::test { void drainEvents(); }

namespace {

TEST(TurnAvatarSheet, ScoresReadAsMatchesWithTheirColour) {
    struct Case {
        int score;
        const char *colour;
    };
    // The scores sit on both sides of each border: 80 has the first colour, 79 and 60 have none,
    // 59 and 40 share the next, and 39 falls to the last.
    for (const Case &c : {Case{80, "#E64CAF50"}, Case{79, ""}, Case{60, ""}, Case{59, "#E6E91E63"}, Case{40, "#E6E91E63"},
                          Case{39, "#E6607D8B"}})
        EXPECT_EQ(TurnBoxModel::matchScoreColor(c.score), c.colour) << c.score;
    const TurnAvatarSheet sheet({{"id", "av1"}, {"name", "Mia"}, {"score", 82}});
    EXPECT_EQ(sheet.scoreText(), "82% in sync");
    EXPECT_FALSE(sheet.canOpenProfile());  // no owner
    EXPECT_FALSE(TurnAvatarSheet({{"id", "av1"}, {"name", "Mia"}}).hasScore());
}

// Start Chat closes the sheet and opens the direct chat with the avatar, even without its
// owner; the portrait opens no profile then.
TEST(TurnAvatarSheet, StartChatOpensTheDirectChatWithTheAvatar) {
    platform::Registry registry;
    platform::Navigator navigator(registry);
    // The navigator is a local object behind a shared pointer, so the test resets the pointer at
    // its end.
    platform::Navigator::setInstance(&navigator);
    navigator.addRoute(platform::Route{"/home"});
    navigator.addRoute(platform::Route{TurnAvatarSheet::ChatRoute});
    navigator.addRoute(platform::Route{TurnAvatarSheet::ProfileRoute});
    // The push is asynchronous. Draining the events settles "/home" as the top route, which the
    // portrait click is then measured against.
    platform::fireAndForget(navigator.push("/home"), "test");
    test::drainEvents();

    // The sheet is declared before the harness and so outlives it, because the view holds a
    // pointer to the sheet.
    TurnAvatarSheet sheet({{"id", "av2"}, {"name", "Jon"}, {"description", "Sails"}, {"score", 45}});
    test::QmlHarness h;
    QObject *view = h.load("TurnAvatarSheetView.qml", {{"sheet", QVariant::fromValue(&sheet)}, {"width", 520}});
    ASSERT_NE(view, nullptr) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_EQ(h.find("avatarSheetName")->property("text").toString(), "Jon");
    EXPECT_TRUE(h.find<QQuickItem>("avatarSheetScore")->isVisible());

    test::clickItem(h.find<QQuickItem>("avatarSheetPortrait"));
    test::drainEvents();
    EXPECT_EQ(navigator.top()->pattern, "/home");

    test::clickItem(h.find<QQuickItem>("avatarSheetStartChat"));
    test::drainEvents();
    // This one stops the test on failure, since the arguments read next belong to whichever route
    // is on top.
    ASSERT_EQ(navigator.top()->pattern, TurnAvatarSheet::ChatRoute);
    const QVariantMap args = navigator.top()->arguments.toMap();
    EXPECT_TRUE(args["startWithAvatar"].toBool());
    EXPECT_TRUE(args["isAvatarMode"].toBool());
    EXPECT_EQ(args["avatar"].toMap()["id"].toString(), "av2");
    // With no owner the user id reads as an empty string; a missing key would read the same here.
    EXPECT_EQ(args["avatar"].toMap()["userId"].toString(), "");
    platform::Navigator::setInstance(nullptr);
}

} // namespace
