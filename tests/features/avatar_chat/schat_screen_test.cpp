/*
 * Checks how the chat screen reads the loosely typed value it is opened with, and how it words the
 * other avatar's name. Each table row goes through SchatScreen::fromArguments, which takes
 * nothing, a text or a map. The result is either an avatar chat, with its fields filled in and no
 * story, or a story opening that leaves the avatar fields unset. Story openings are followed one
 * step further, through toProperties, to the ids handed on in the screen's place. The last test
 * calls the static shownOtherName directly, without building a state object.
 */
#include <gtest/gtest.h>

#include "features/avatar_chat/schat_screen.h"
#include "features/avatar_chat/schat_screen_state.h"

using namespace qh;

namespace {

// The account is fixed at u2, so rows that pass a card expect u2 as the other user, while rows
// that use loose keys get a user only if they name one.
QVariantMap card(const QString &id, const QString &name) {
    return {{"id", id}, {"name", name}, {"userId", "u2"}, {"imageUrl", "https://p/a.jpg"}};
}

TEST(SchatScreenArguments, OpeningShapes) {
    struct Case {
        const char *name;
        // A QVariant rather than a map, because an invalid value and a bare string are accepted
        // openings too.
        QVariant arguments;
        QString conversationId, initialMessage, otherId, otherName, otherUser;
        bool avatarMode, startWithAvatar, hasOther;
    };
    // The rows fix an order of reading. A filled avatar card decides first and turns avatar mode
    // on by itself; startWithAvatar then has to be asked for separately. Without a card, the loose
    // other-avatar keys count only when isAvatarMode is the boolean true, so the text "true"
    // leaves them unread. Among the loose keys the name decides whether there is another avatar at
    // all: with the name Iri and no otherAvatarId, the id becomes the conversation's c1, or stays
    // empty if there is no conversation either.
    const Case cases[] = {
        {"none", QVariant(), "", "", "", "", "", false, false, false},
        {"a text is the first message", QVariant("Hello"), "", "Hello", "", "", "", false, false, false},
        {"start with an avatar", QVariantMap{{"avatar", card("a2", "Iri")}, {"startWithAvatar", true}, {"isAvatarMode", true}},
         "", "", "a2", "Iri", "u2", true, true, true},
        {"an avatar without startWithAvatar", QVariantMap{{"avatar", card("a2", "Iri")}}, "", "", "a2", "Iri", "u2", true, false, true},
        {"an existing conversation names the other avatar",
         QVariantMap{{"conversationId", "c1"}, {"isAvatarMode", true}, {"otherAvatarName", "Iri"}, {"otherUserId", "u2"}, {"otherAvatarId", "a2"}},
         "c1", "", "a2", "Iri", "u2", true, false, true},
        {"no other avatar id falls back to the conversation",
         QVariantMap{{"conversationId", "c1"}, {"isAvatarMode", true}, {"otherAvatarName", "Iri"}}, "c1", "", "c1", "Iri", "", true, false, true},
        {"an empty name names no one", QVariantMap{{"conversationId", "c1"}, {"isAvatarMode", true}, {"otherAvatarName", ""}},
         "c1", "", "", "", "", true, false, false},
        {"loose keys without avatar mode are not read", QVariantMap{{"conversationId", "c1"}, {"otherAvatarName", "Iri"}},
         "c1", "", "", "", "", false, false, false},
        {"avatar mode only when exactly true", QVariantMap{{"isAvatarMode", "true"}, {"otherAvatarName", "Iri"}}, "", "", "", "", "", false, false, false},
        {"a none avatar reads the loose keys", QVariantMap{{"avatar", QVariant()}, {"isAvatarMode", true}, {"otherAvatarName", "Iri"}, {"startWithAvatar", true}},
         "", "", "", "Iri", "", true, false, true},
        {"initial message in a map", QVariantMap{{"initialMessage", "Hi"}, {"conversationId", "c9"}}, "c9", "Hi", "", "", "", false, false, false},
    };
    for (const Case &c : cases) {
        const SchatScreen s = SchatScreen::fromArguments(c.arguments);
        EXPECT_FALSE(s.story) << c.name;
        // Absent and empty ids both compare as the empty string here, so a row writes "" for
        // either.
        EXPECT_EQ(s.conversationId.value_or(QString()), c.conversationId) << c.name;
        EXPECT_EQ(s.initialMessage, c.initialMessage) << c.name;
        EXPECT_EQ(s.isAvatarMode, c.avatarMode) << c.name;
        EXPECT_EQ(s.startWithAvatar, c.startWithAvatar) << c.name;
        // Fatal on a mismatch, since the lines below dereference the optional; rows that expect no
        // other avatar leave the loop body just after.
        ASSERT_EQ(s.otherAvatar.has_value(), c.hasOther) << c.name;
        if (!s.otherAvatar) continue;
        EXPECT_EQ(s.otherAvatar->id, c.otherId) << c.name;
        EXPECT_EQ(s.otherAvatar->name, c.otherName) << c.name;
        EXPECT_EQ(s.otherAvatar->userId, c.otherUser) << c.name;
    }
}

TEST(SchatScreenArguments, CharactersAndScenesGoToTheStoryScreen) {
    // The first pair of ids is what was read from the arguments, and the shown pair is what the
    // story screen receives. They differ when a card was passed: the card's id appears only in the
    // shown pair.
    struct Case { const char *name; QVariantMap arguments; bool character, scenario; QString characterId, scenarioId, conversationId;
                  QString shownCharacter, shownScenario; };
    // A numeric id is accepted and becomes text, 42 to "42". When both ids are given, both are
    // kept as read, but only the character is handed on: ch3 is shown and the scene comes out
    // empty. The row with an avatar card beside characterId shows that the story opening takes
    // precedence over the avatar.
    const Case cases[] = {
        {"character card", {{"character", QVariantMap{{"id", "ch1"}, {"name", "Mira"}}}, {"conversationId", "c1"}}, true, false, "", "", "c1", "ch1", ""},
        {"scene card", {{"scenario", QVariantMap{{"id", "sc1"}}}}, false, true, "", "", "", "", "sc1"},
        {"a character id as a number", {{"characterId", 42}, {"avatar", card("a2", "Iri")}}, false, false, "42", "", "", "42", ""},
        {"a scene id", {{"scenarioId", "sc2"}, {"conversationId", ""}}, false, false, "", "sc2", "", "", "sc2"},
        {"both ids", {{"characterId", "ch3"}, {"scenarioId", "sc3"}}, false, false, "ch3", "sc3", "", "ch3", ""},
    };
    for (const Case &c : cases) {
        const SchatScreen s = SchatScreen::fromArguments(c.arguments);
        // The checks below go through the story pointer or optional, so a missing story has to end
        // the test here.
        ASSERT_TRUE(s.story) << c.name;
        EXPECT_EQ(s.story->character.has_value(), c.character) << c.name;
        EXPECT_EQ(s.story->scenario.has_value(), c.scenario) << c.name;
        EXPECT_EQ(s.story->characterId.value_or(QString()), c.characterId) << c.name;
        EXPECT_EQ(s.story->scenarioId.value_or(QString()), c.scenarioId) << c.name;
        EXPECT_EQ(s.story->conversationId.value_or(QString()), c.conversationId) << c.name;
        // Nothing else is read: no avatar chat starts under the story screen.
        EXPECT_FALSE(s.isAvatarMode) << c.name;
        EXPECT_FALSE(s.otherAvatar) << c.name;
        const QVariantMap properties = s.toProperties();
        EXPECT_TRUE(properties.value("redirectsToStory").toBool()) << c.name;
        // What the screen hands to the story screen in its place.
        EXPECT_EQ(properties.value("storyCharacterId").toString(), c.shownCharacter) << c.name;
        EXPECT_EQ(properties.value("storyScenarioId").toString(), c.shownScenario) << c.name;
        EXPECT_EQ(properties.value("storyConversationId").toString(), c.conversationId) << c.name;
    }
    // Empty ids and an empty card name nothing.
    const SchatScreen none = SchatScreen::fromArguments(QVariantMap{{"characterId", ""}, {"scenarioId", QVariant()}, {"character", QVariantMap{}}});
    // Keys that are present but hold nothing must not divert the opening to the story screen, so
    // presence in the map alone is not enough.
    EXPECT_FALSE(none.story);
}

// The chat's header names the other avatar with its account's handle where it reads like the
// person's own avatar's name.
TEST(SchatScreenState, TheOtherAvatarNamedLikeOnesOwnShowsItsHandle) {
    AvatarCard mine, theirs;
    mine.name = QStringLiteral("Vera");
    theirs.name = QStringLiteral("VERA");
    theirs.userId = QStringLiteral("ben");
    // The names are compared without regard to case, so Vera and VERA clash, yet the other
    // avatar's own spelling is what gets shown. The handle is built from theirs.userId.
    EXPECT_EQ(SchatScreenState::shownOtherName(theirs, mine, "ana"), "VERA · @ben") << "an avatar of one's own names its owner by the uid";
    mine.name = QStringLiteral("Ana");
    // With Ana against VERA there is no clash, so the name stands alone without a handle.
    EXPECT_EQ(SchatScreenState::shownOtherName(theirs, mine, "ana"), "VERA");
    // With no other avatar the header text is empty rather than a placeholder.
    EXPECT_EQ(SchatScreenState::shownOtherName(std::nullopt, mine, "ana"), "");
}

} // namespace
