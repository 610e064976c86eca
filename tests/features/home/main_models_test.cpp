/*
 * Checks a shared chat-mode switch and the avatar card model against exact values. The mode tests
 * use one controller and one preferences object for the whole process, so what one test leaves
 * behind is where the next one starts. Asynchronous calls go through runTask before their effects
 * are checked. The card test only parses JSON and touches no shared state.
 */
#include <gtest/gtest.h>

#include <QHash>
#include "services/chat/chat_mode_controller.h"
#include "core/cards/avatar_card.h"
#include "platform/prefs/prefs.h"
#include "run_task.h"
#include "temp_home.h"

using namespace qh;

namespace {

TEST(ChatMode, StartsPublicAndATogglePairComesBackStored) {
    auto &prefs = platform::prefs::Prefs::instance();
    // With nothing stored the mode must read as public; a value left by an earlier test would
    // decide the result instead.
    prefs.remove(ChatModeController::PrefKey);
    auto &mode = ChatModeController::instance();
    test::runTask(mode.initializeMode());
    EXPECT_TRUE(mode.isPublic());
    bool storedWhenTold = true;
    // The comparison sits in the listener because, once runTask returns, store and mode agree
    // whichever of them changed first.
    const auto connection = QObject::connect(&mode, &ChatModeController::changed, [&] {
        storedWhenTold = prefs.getBool(ChatModeController::PrefKey) == mode.isPublic();
    });
    test::runTask(mode.toggleMode());
    EXPECT_FALSE(mode.isPublic());
    EXPECT_EQ(prefs.getBool(ChatModeController::PrefKey), false);
    EXPECT_TRUE(storedWhenTold) << "listeners hear after the value is stored";
    test::runTask(mode.toggleMode());
    EXPECT_TRUE(mode.isPublic());
    EXPECT_EQ(prefs.getBool(ChatModeController::PrefKey), true);
    // The listener captures locals by reference and the controller outlives this test, so the
    // connection has to end here.
    QObject::disconnect(connection);
}

// Every chat opening loads the mode, and the hub reloads its lists on each notice.
TEST(ChatMode, LoadingTellsTheListenersOnlyWhenTheStoredModeDiffers) {
    auto &prefs = platform::prefs::Prefs::instance();
    auto &mode = ChatModeController::instance();
    const bool shown = mode.isPublic();
    int notices = 0;
    const auto connection = QObject::connect(&mode, &ChatModeController::changed, [&] { ++notices; });
    prefs.setBool(ChatModeController::PrefKey, shown);
    test::runTask(mode.initializeMode());
    EXPECT_EQ(notices, 0);
    // Writing the preference does not move the controller by itself; the next initializeMode has
    // to notice the difference.
    prefs.setBool(ChatModeController::PrefKey, !shown);
    test::runTask(mode.initializeMode());
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(mode.isPublic(), !shown);
    QObject::disconnect(connection);
    // Flips the shared mode back to the value this test started from.
    test::runTask(mode.toggleMode());
}

TEST(AvatarCards, ReadWriteAndIdentity) {
    const AvatarCard bare = AvatarCard::fromJson(Json::object(), "a1");
    EXPECT_EQ(bare.name, "Anonymous");
    EXPECT_EQ(bare.userId, "");
    EXPECT_EQ(AvatarCard::fromJson({{"createdAt", "2024-05-01T10:00:00Z"}}, "a").createdAt,
              platform::Timestamp::fromMillis(1714557600000));
    // Text that is no time leaves the field empty, while a flag of the wrong type below throws.
    EXPECT_FALSE(AvatarCard::fromJson({{"createdAt", "soon"}}, "a").createdAt);
    EXPECT_EQ(AvatarCard::fromJson({{"lastSeen", {{"__timestamp", 1500}}}}, "a").lastSeen, platform::Timestamp::fromMicros(1500));
    EXPECT_ANY_THROW(AvatarCard::fromJson({{"traits", {"kind", 3}}}, "a"));
    EXPECT_ANY_THROW(AvatarCard::fromJson({{"isOnline", "yes"}}, "a"));

    const AvatarCard card = AvatarCard::fromJson({{"id", "ignored"}, {"name", "Nova"}, {"userId", "u1"}, {"creative_brief", "b"},
                                                  {"updatedAt", {{"__timestamp", 7}}}},
                                                 "a1");
    EXPECT_EQ(card.id, "a1");
    const Json written = card.toJson();
    // Fields that were not given are written too, as null, which is why traits is present below.
    EXPECT_EQ(written.size(), 14u);
    EXPECT_EQ(written["creative_brief"], "b");
    EXPECT_FALSE(written.contains("creativeBrief"));
    EXPECT_EQ(written["updatedAt"], Json({{"__timestamp", 7}}));
    EXPECT_TRUE(written["traits"].is_null());

    const AvatarCard renamed = card.copyWith("Vega");
    EXPECT_EQ(renamed.name, "Vega");
    EXPECT_EQ(renamed.creativeBrief, "b");
    // Equality leaves the name out but takes in userId, and equal cards must hash alike for QHash
    // to find them.
    EXPECT_EQ(renamed, card);
    EXPECT_EQ(qHash(renamed), qHash(card));
    AvatarCard other = card;
    other.userId = "u2";
    EXPECT_FALSE(other == card);
    EXPECT_EQ(card.toString(), "AvatarCard(id: a1, name: Nova, userId: u1)");
}

} // namespace
