/*
 * Checks how stored avatar documents become the rows of a person's list. _loadAvatars reads the
 * owner's copies in order of creation, _row merges each with its shared document, and
 * _normalizeChakraWeights brings the energy weights to one set of names and one scale. Automation
 * details and the current avatar's id are added from two further documents. The rule for picking a
 * saved cover from two documents is tested here as well.
 */
#include <gtest/gtest.h>

#include "services/avatar/avatar_cover.h"
#include "services/avatar/avatar_list_reader.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

double scoreOf(const CloudMap &row, const char *centre) {
    return row.value("chakraScores").toMap().value(QString::fromLatin1(centre)).toDouble();
}

TEST(AvatarListRows, EnergyNamesAndWeightsNormalise) {
    // Case, separators and endings are ignored, so Crown_Center and heart-chakra both find their
    // centre. A weight above 1 is read as a percentage, 72 becoming 0.72, while 0.5 stays. A map
    // gives its score, 40 becoming 0.4; negative or unreadable weights become 0.
    const CloudMap scores = AvatarListReader::_normalizeChakraWeights(
        {{"Crown_Center", 72}, {"heart-chakra", 0.5}, {"ROOT", -3}, {"mind", "lots"}, {"solar", CloudMap{{"score", 40}}},
         {"sacral", CloudMap{{"other", 9}}}, {"spleen", 1}});
    // The result has exactly the known centres: spleen is dropped, and throat, absent from the
    // input, is filled in with 0.
    EXPECT_EQ(scores.keys(), AvatarListReader::energyCentres());
    EXPECT_DOUBLE_EQ(scores.value("crownChakra").toDouble(), 0.72);
    EXPECT_DOUBLE_EQ(scores.value("heartChakra").toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(scores.value("rootChakra").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(scores.value("mindChakra").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(scores.value("solarChakra").toDouble(), 0.4);
    EXPECT_DOUBLE_EQ(scores.value("sacralChakra").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(scores.value("throatChakra").toDouble(), 0.0);
}

TEST(AvatarListRows, TheSharedDocumentComesFirstExceptForContextImagesAndCreation) {
    // Time stands still while this lives, so the creation time filled in by _row can equal the
    // now() read later in the test.
    platform::ScopedManualClock clock;
    // Energy is merged centre by centre: heart is in both documents and takes the shared 90,
    // giving 0.9, while root is only in the copy and gives 0.2.
    const CloudMap copy{{"name", "Copy"}, {"description", "mine"}, {"coverImageUrl", ""}, {"energyProfile", CloudMap{{"heart", 10}, {"root", 20}}},
                        {"contextImages", CloudArray{CloudMap{{"url", "c"}}}}, {"voice_sample", "v"}};
    const CloudMap global{{"name", nullptr}, {"imageUrl", "http://g"}, {"coverImageUrl", "http://old"},
                          {"energyProfile", CloudMap{{"heart", 90}}}, {"contextImages", CloudArray{CloudMap{{"url", "g"}}}}};
    const CloudMap row = AvatarListReader::_row("a1", copy, global);
    EXPECT_EQ(row.value("name").toString(), "Copy") << "a null shared value falls back";
    EXPECT_EQ(row.value("imageUrl").toString(), "http://g");
    EXPECT_EQ(row.value("coverImageUrl").toString(), "http://old") << "the shared document's cover comes first";
    EXPECT_EQ(row.value("description").toString(), "mine");
    EXPECT_DOUBLE_EQ(scoreOf(row, "heartChakra"), 0.9);
    EXPECT_DOUBLE_EQ(scoreOf(row, "rootChakra"), 0.2);
    // Context images go the other way round: the owner's list is preferred to the shared one.
    EXPECT_EQ(row.value("contextImages").toArray().front().toMap().value("url").toString(), "c");
    EXPECT_EQ(row.value("createdAt"), CloudValue(platform::now())) << "a copy without a creation time";
    EXPECT_EQ(row.value("voice_sample").toString(), "v");

    // With both documents empty the id serves as the name, and the other fields get defaults
    // instead of being left out.
    const CloudMap bare = AvatarListReader::_row("a2", CloudMap{}, CloudMap{});
    EXPECT_EQ(bare.value("name").toString(), "a2");
    EXPECT_EQ(bare.value("description").toString(), "No description");
    EXPECT_EQ(bare.value("coverImageUrl").toString(), "");
    EXPECT_TRUE(bare.value("profileSettings").isNull());
}

TEST(AvatarCoverRule, RemovalOnTheFirstHidesAnOlderCoverOnTheSecond) {
    // A blank cover in the first document is a recorded removal, so the search stops there instead
    // of showing the second document's picture.
    const CloudMap removed{{"coverImageUrl", "  "}};
    const CloudMap older{{"coverImageUrl", "http://x"}};
    EXPECT_FALSE(AvatarCover::savedCoverUrl(&removed, &older));
    const CloudMap legacy{{"cover_image_url", "  http://y  "}};
    // Here the first document has no cover key at all, which is not a removal, so the second is
    // asked; its older key counts too, and its URL is trimmed.
    const CloudMap none{};
    EXPECT_EQ(AvatarCover::savedCoverUrl(&none, &legacy), "http://y");
    EXPECT_EQ(AvatarCover::savedCoverUrl(nullptr, &older), "http://x");
}

class AvatarListTest : public SignedInCloudTest {};

TEST_F(AvatarListTest, LoadsOldestFirstWithTheCurrentIdAndAutomation) {
    // b is stored before a but has the later time, 2000 against 1000, so the expected order can
    // only come from createdAt.
    admin.set("users/u1/avatars/b", {{"name", "B"}, {"createdAt", platform::Timestamp::fromMillis(2000)}});
    admin.set("users/u1/avatars/a", {{"name", "A"}, {"createdAt", platform::Timestamp::fromMillis(1000)}});
    admin.set("users/u1/avatars/nodate", {{"name", "left out by the order"}});
    // Only b has a shared document, whose name replaces the copy's; row a keeps its own.
    admin.set("avatars/b", {{"name", "Bee"}});
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "b"}}}});
    // The entry is matched to a row by avatarId. The account given as the number 3 comes out as
    // the text "3", and row a, without an entry, gets automation false and no uploadPostProfile
    // key.
    admin.set("avatar_automation_subscriptions/u1",
              {{"automationAvatars", CloudArray{CloudMap{{"avatarId", "b"}, {"socialAccountsConnected", CloudArray{"x", 3}},
                                                         {"isActive", true}, {"uploadPostProfile", "p"}}}}});
    signIn("u1");
    const auto list = runTask(AvatarListReader::_loadAvatars());
    ASSERT_EQ(list.rows.size(), 2);
    EXPECT_EQ(list.rows[0].value("name").toString(), "A");
    EXPECT_EQ(list.rows[1].value("name").toString(), "Bee");
    EXPECT_EQ(list.currentAvatarId, "b");
    EXPECT_EQ(list.rows[1].value("socialAccountsConnected"), CloudValue(CloudArray{"x", "3"}));
    EXPECT_EQ(list.rows[1].value("isAutomationEnabled"), CloudValue(true));
    EXPECT_EQ(list.rows[1].value("uploadPostProfile").toString(), "p");
    EXPECT_EQ(list.rows[0].value("isAutomationEnabled"), CloudValue(false));
    EXPECT_FALSE(list.rows[0].contains("uploadPostProfile"));

    admin.set("users/u1", {{"currentAvatar", "b"}});
    EXPECT_FALSE(runTask(AvatarListReader::_loadAvatars()).currentAvatarId) << "an older text pointer shows none as current";
    // A pointer of the right shape with an id that is not text makes the whole load fail, unlike
    // the text pointer above, which only leaves the current id empty.
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", 5}}}});
    EXPECT_THROW(runTask(AvatarListReader::_loadAvatars()), std::exception);
}

} // namespace
