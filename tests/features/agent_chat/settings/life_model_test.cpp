/*
 * Checks the life model screen against a cloud document that the tests write and read back through
 * admin. A typical test signs in as ada, plants the document, loads the screen and compares its
 * lists and lines with what was planted. Edits go through _editTruth, and their effect is checked
 * twice: in the screen's own list and in the stored document. Time stands still at 10:00 UTC on 18
 * December 2026, which fixes the ages and timestamps expected below.
 */
#include <gtest/gtest.h>
#include "features/agent_chat/settings/life_model_screen_state.h"
#include "platform/time/clock.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace {

// Members are built in order, so the manual clock is in force before the screen exists and until
// after it is gone.
class LifeModelTest : public test::SignedInCloudTest {
protected:
    // The screen reads the time of a forgotten truth and the rewrite's age from the app's clock.
    platform::ScopedManualClock clock{platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 12, 18), QTime(10, 0), Qt::UTC))};
    LifeModelScreenState screen;
    // The path names both the user and the avatar, so it matches only after signIn("ada") and with
    // the avatarId hook answering av1.
    const QString doc = QStringLiteral("users/ada/avatar_memory/av1");
    LifeModelTest() {
        screen.avatarId = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("av1"); };
    }
    // Reads the stored document, not the screen's copy, so a change that only reached the display
    // would be noticed.
    Json truthsOnServer() { return admin.read(doc)->toJson()["life_model"]["truths"]; }
};

TEST_F(LifeModelTest, SignedOutAndEmptyStates) {
    test::runTask(screen._load());
    EXPECT_EQ(screen.error(), "Sign in to see your life model.");
    // A second screen that has not loaded yet, so neither its error nor its emptiness can come
    // from the signed-out load.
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
    // The truth is found by its old text in the stored list. Writing back the screen's own one-row
    // list would lose "Runs on Sundays".
    EXPECT_TRUE(test::runTask(screen._editTruth("Likes tea", QStringLiteral("Likes green tea"))));
    const Json truths = truthsOnServer();
    ASSERT_EQ(truths.size(), 2u);
    EXPECT_EQ(truths[0]["text"], "Likes green tea");
    EXPECT_EQ(truths[0]["edited_by_user"], true);
    EXPECT_EQ(truths[1]["text"], "Runs on Sundays");
    EXPECT_EQ(admin.read(doc)->toJson()["life_model"]["identity"], "x");

    // Passing no new text forgets the truth: the row stays stored and gets an invalid_at from the
    // clock. The screen's list is then empty although "Runs on Sundays" is stored, because an edit
    // does not bring in rows written since the load.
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
    // Denied only after the load, so the screen has a truth to show again once the write is
    // refused.
    admin.denyPath(doc, false, true);
    EXPECT_FALSE(test::runTask(screen._editTruth("Likes tea", QStringLiteral("Hates tea"))));
    EXPECT_EQ(said, QStringList{"Could not save that. Nothing changed."});
    ASSERT_EQ(screen.truths().size(), 1);
    EXPECT_EQ(screen.truths()[0].toMap().value("text").toString(), "Likes tea");
    EXPECT_EQ(truthsOnServer()[0]["text"], "Likes tea");
}

TEST_F(LifeModelTest, TheSectionsReadWhatTheNightWrote) {
    signIn("ada");
    Json memories = Json::array();
    // Only m0 has a feeling; the others carry an empty string, which must not leave a dangling
    // separator in their line.
    for (int i = 0; i < 20; ++i) memories.push_back(Json{{"text", "m" + std::to_string(i)}, {"date", "2026-12-01"}, {"feeling", i == 0 ? "calm" : ""}});
    // Holds one odd entry for several sections: an area with an unlisted key, a person without a
    // name, a person that is not an object, a forgotten truth and a question already asked.
    Json model = Json::parse(R"({
        "identity": "A builder who walks",
        "areas": {"work_mission": {"trend": "rising", "summary": "shipping"}, "side_quests": {"summary": "x"}},
        "people": [{"name": "mia", "relation": "sister", "dynamic": "close"}, {"relation": "friend"}, "not a map"],
        "threads": [{"title": "The move", "status": "active", "arc": "boxes", "feeling": "hopeful"}],
        "truths": [{"text": "Likes tea"}, {"text": "Old", "invalid_at": "2026-01-01T00:00:00Z"}],
        "insights": [{"text": "Writes at night"}],
        "curiosities": [{"question": "Why Lisbon?"}, {"question": "Asked already", "asked": true}]})");
    model["memories"] = memories;
    admin.set(doc, platform::cloud::CloudMap::fromJson(Json{
                       {"life_model", model}, {"life_model_meta", Json{{"runs", 3}, {"last_consolidated_at", "2026-12-17T04:00:00Z"}}}}));
    test::runTask(screen._load());

    // From 04:00 on the 17th to 10:00 on the 18th is 30 hours, which counts as one full day.
    EXPECT_EQ(screen.subtitle(), "3 nights of learning · last updated 1d ago");
    QStringList counts;
    for (const QVariant &c : screen.counts()) counts << c.toMap().value("number").toString() + ' ' + c.toMap().value("label").toString();
    // The forgotten truth and the non-object person are left out, but all 20 moments are counted
    // even though the list below stops at 12.
    EXPECT_EQ(counts, (QStringList{"1 threads", "20 moments", "1 truths", "2 people"}));
    EXPECT_EQ(screen.identity(), "A builder who walks");
    ASSERT_EQ(screen.areas().size(), 2);
    EXPECT_EQ(screen.areas()[0].toMap().value("label"), "Work & Mission");
    // A key without a label of its own is shown as it is.
    EXPECT_EQ(screen.areas()[1].toMap().value("label"), "side_quests");
    ASSERT_EQ(screen.people().size(), 2);
    EXPECT_EQ(screen.people()[0].toMap().value("initial"), "M");
    EXPECT_EQ(screen.people()[1].toMap().value("heading"), "? · friend");
    EXPECT_EQ(screen.memories().size(), 12);
    EXPECT_EQ(screen.memories()[0].toMap().value("line"), "2026-12-01 · calm");
    EXPECT_EQ(screen.memories()[1].toMap().value("line"), "2026-12-01");
    EXPECT_EQ(screen.questions(), QStringList{"Why Lisbon?"});
    EXPECT_EQ(screen.insights(), QStringList{"Writes at night"});
}

// Calls static functions and needs no fixture. It has its own suite name because GoogleTest
// refuses TEST and TEST_F in one suite.
TEST(LifeModelTexts, AgeOfTheLastRewriteAndTheOpeningOfACorrection) {
    const QDateTime now(QDate(2026, 12, 18), QTime(10, 0), Qt::UTC);
    // Whole units are counted downwards: 30 hours is 1d, 5 hours is 5h, and 20 minutes is "just
    // now". Milliseconds in the timestamp are accepted, and text that is no date gives an empty
    // age.
    const std::pair<const char *, const char *> cases[] = {
        {"2026-12-17T04:00:00Z", "1d ago"}, {"2026-12-18T05:00:00Z", "5h ago"}, {"2026-12-18T09:40:00Z", "just now"},
        {"2026-12-10T10:00:00.000Z", "8d ago"}, {"yesterday", ""}};
    for (const auto &[at, age] : cases) EXPECT_EQ(LifeModelScreenState::ageOf(QString::fromLatin1(at), now), QString::fromUtf8(age)) << at;
    EXPECT_EQ(LifeModelScreenState::truthOpening("Likes tea"),
              "Something I currently believe about you:\n\n\"Likes tea\"\n\nTell me what's actually true — I'll carry the correction forward from tonight on.");
}

TEST_F(LifeModelTest, WithoutNightsTheSubtitleSaysLearningBeginsTonight) {
    signIn("ada");
    // There is no life_model_meta here, so no count of nights exists even though the model has an
    // identity.
    admin.set(doc, platform::cloud::CloudMap::fromJson(Json::parse(R"({"life_model":{"identity":"x"}})")));
    test::runTask(screen._load());
    EXPECT_EQ(screen.subtitle(), "learning begins tonight");
}

} // namespace
