/*
 * Runs the screen state of the life model against a test cloud. A test stores a document through
 * admin, lets the screen load it, edits a truth by its text, then compares what the screen shows
 * with what the document holds. The fixture replaces the avatar lookup and the clock, so the
 * document path and the written timestamps are known in advance. The path contains the user id
 * "ada", so tests that need the document sign in under that name before they load.
 */
#include <gtest/gtest.h>
#include "features/main/view/search_agent/settings/life_model_screen_state.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace {

class LifeModelTest : public test::SignedInCloudTest {
protected:
    LifeModelScreenState screen;
    const QString doc = QStringLiteral("users/ada/avatar_memory/av1");
    LifeModelTest() {
        // The id must match the last segment of doc, or the screen and the tests would look at
        // different documents.
        screen.avatarId = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("av1"); };
        // A fixed time lets invalid_at be compared as an exact string.
        screen.nowIso = [] { return QStringLiteral("2026-12-18T10:00:00.000Z"); };
    }
    // Reads the stored document rather than the screen's list, because the two can differ while
    // the screen is open.
    Json truthsOnServer() { return admin.read(doc)->toJson()["life_model"]["truths"]; }
};

TEST_F(LifeModelTest, SignedOutAndEmptyStates) {
    test::runTask(screen._load());
    EXPECT_EQ(screen.error(), "Sign in to see your life model.");
    // A second state starts without the error left by the signed-out load, and borrows the same
    // avatar lookup.
    LifeModelScreenState other;
    other.avatarId = screen.avatarId;
    signIn("ada");
    admin.set(doc, platform::cloud::CloudMap::fromJson(Json{{"life_model", Json::object()}}));
    test::runTask(other._load());
    EXPECT_TRUE(other.error().isEmpty());
    EXPECT_TRUE(other.empty());
}

TEST_F(LifeModelTest, AnEditKeepsTruthsWrittenAfterTheScreenOpened) {
    signIn("ada");
    admin.set(doc, platform::cloud::CloudMap::fromJson(Json::parse(
                       R"({"life_model":{"identity":"x","truths":[{"text":"Likes tea","kind":"taste"}]},"other":1})")));
    test::runTask(screen._load());
    ASSERT_EQ(screen.truths().size(), 1);
    // The night writes a new truth while the screen is open.
    admin.set(doc, platform::cloud::CloudMap::fromJson(Json::parse(
                       R"({"life_model":{"identity":"x","truths":[{"text":"Likes tea","kind":"taste"},{"text":"Runs on Sundays"}]},"other":1})")));
    // The screen still knows one truth while the document holds two. The edit must therefore work
    // on the stored list; writing back the loaded one would drop "Runs on Sundays".
    EXPECT_TRUE(test::runTask(screen._editTruth("Likes tea", QStringLiteral("Likes green tea"))));
    const Json truths = truthsOnServer();
    ASSERT_EQ(truths.size(), 2u);
    EXPECT_EQ(truths[0]["text"], "Likes green tea");
    EXPECT_EQ(truths[0]["edited_by_user"], true);
    EXPECT_EQ(truths[1]["text"], "Runs on Sundays");
    EXPECT_EQ(admin.read(doc)->toJson()["life_model"]["identity"], "x");

    // No new text means forget. The entry stays in the document at its index and is stamped with
    // invalid_at.
    EXPECT_TRUE(test::runTask(screen._editTruth("Likes green tea", std::nullopt)));
    EXPECT_EQ(truthsOnServer()[0]["invalid_at"], "2026-12-18T10:00:00.000Z");
    EXPECT_TRUE(screen.truths().isEmpty()) << "a forgotten truth leaves the list";
}

TEST_F(LifeModelTest, AFailedWriteShowsTheTruthAsItWasAndSaysSo) {
    signIn("ada");
    admin.set(doc, platform::cloud::CloudMap::fromJson(Json::parse(R"({"life_model":{"truths":[{"text":"Likes tea"}]}})")));
    test::runTask(screen._load());
    QStringList said;
    QObject::connect(&screen, &LifeModelScreenState::message, [&](const QString &m) { said << m; });
    // Set after the load, so the screen already holds the truth when its write is refused.
    admin.denyPath(doc, false, true);
    EXPECT_FALSE(test::runTask(screen._editTruth("Likes tea", QStringLiteral("Hates tea"))));
    EXPECT_EQ(said, QStringList{"Could not save that. Nothing changed."});
    ASSERT_EQ(screen.truths().size(), 1);
    EXPECT_EQ(screen.truths()[0].toMap().value("text").toString(), "Likes tea");
    EXPECT_EQ(truthsOnServer()[0]["text"], "Likes tea");
}

} // namespace
