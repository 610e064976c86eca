/*
 * Checks the meditation rules as plain functions, then the screen controller as it opens,
 * generates and ends sessions. The fixture signs in, registers a fake home controller and builds
 * the screen controller around a scripted audio engine. Tests prepare server replies and cached
 * files, call the controller, wait until its work is done, and read the outcome from its state and
 * from the sources, plays and seeks the engine recorded. A session ends through a question:
 * backPressed or a finished track opens it, and endDialogClosed answers it.
 */
#include <gtest/gtest.h>
#include "platform/prefs/prefs.h"

#include <QDir>
#include <QFile>
#include "../../services/music/scripted_audio_engine.h"
#include "base/api/home_controller_port.h"
#include "features/meditation/meditation_rules.h"
#include "features/meditation/meditation_screen_controller.h"
#include "services/meditation/meditation_audio_source.h"
#include "fake_reply.h"
#include "fake_stream.h"
#include "platform/registry/navigator.h"
#include "services/meditation/meditation_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace std::chrono_literals;
using qh::test::runTask;
using qh::test::waitUntil;

namespace {

// The angle is taken clockwise from 12 o'clock and a full turn is worth 15 minutes, or 24 degrees
// a minute. The point (230, 160) lies 110 right of the centre and 40 below it, at about 110
// degrees, which gives 4.58 and rounds to 5. Results under 4 are raised to 4.
TEST(MeditationRules, TheDialTurnsPointsIntoMinutes) {
    struct Case {
        double x, y;
        int minutes;
    };
    // The square is 240 wide; its centre is (120, 120).
    const Case cases[] = {{240, 120, 4},   // 3 o'clock: 3.75 rounds to 4
                          {120, 240, 8},   // 6 o'clock: 7.5 rounds away from zero
                          {0, 120, 11},    // 9 o'clock: 11.25
                          {119, 0, 15},    // just left of 12
                          {121, 0, 4},     // just right of 12: 0, held to 4
                          {230, 160, 5}};
    for (const Case &c : cases) EXPECT_EQ(MeditationRules::dialMinutes(c.x, c.y, 240), c.minutes) << c.x << "," << c.y;
    // The pairs are the two ends of each band, 4 to 5, 6 to 8, 9 to 12 and 13 to 15, which
    // together cover the dial without a gap.
    const std::pair<int, const char *> names[] = {{4, "Quick Reset"},  {5, "Quick Reset"},   {6, "Balanced Session"}, {8, "Balanced Session"},
                                                  {9, "Deep Practice"}, {12, "Deep Practice"}, {13, "Immersive Journey"}, {15, "Immersive Journey"}};
    for (const auto &[m, name] : names) EXPECT_EQ(MeditationRules::lengthName(m), name) << m;
    // A focus of nothing but spaces counts as none.
    EXPECT_EQ(MeditationRules::focusOf("   "), "");
}

// The same day shows the time, the day before "Yesterday", and a few days back their number; a
// date a year back shows day/month/year without leading zeros.
TEST(MeditationRules, DatesCountCalendarDays) {
    const QDateTime now(QDate(2026, 12, 18), QTime(0, 30));
    const std::pair<QDateTime, const char *> cases[] = {
        {QDateTime(QDate(2026, 12, 18), QTime(0, 30)), "12:30 AM"},
        {QDateTime(QDate(2026, 12, 18), QTime(0, 10)), "12:10 AM"},
        {QDateTime(QDate(2026, 12, 17), QTime(23, 50)), "Yesterday"},  // 40 minutes ago, but another day
        {QDateTime(QDate(2026, 12, 15), QTime(9, 5)), "3 days ago"},
        {QDateTime(QDate(2025, 11, 3), QTime(9, 5)), "3/11/2025"},
    };
    for (const auto &[date, text] : cases) EXPECT_EQ(MeditationRules::formatDate(date, now), text) << text;
    // A second "now" after midday lets both a morning time and 12:10 PM lie earlier on the same
    // day.
    const QDateTime noon(QDate(2026, 12, 18), QTime(13, 0));
    EXPECT_EQ(MeditationRules::formatDate(QDateTime(QDate(2026, 12, 18), QTime(9, 5)), noon), "9:05 AM");
    EXPECT_EQ(MeditationRules::formatDate(QDateTime(QDate(2026, 12, 18), QTime(12, 10)), noon), "12:10 PM");
    EXPECT_EQ(MeditationRules::formatDate(std::nullopt, now), "");
    // Minutes run on past 59 instead of turning into hours.
    EXPECT_EQ(MeditationRules::formatDuration((75 * 60 + 5) * 1000), "75:05");
    // Part seconds are cut, not rounded: 9999 ms is still 9 s.
    EXPECT_EQ(MeditationRules::formatDuration(9999), "00:09");
}

TEST(MeditationRules, OnlyARealEndCountsAndWholeSecondsAreCredited) {
    using C = MeditationRules::Completion;
    // An end counts as real only close to the known length: 3 s short passes, 20 s short does not.
    EXPECT_EQ(MeditationRules::classifyCompletion(false, false, false, 600s, 597s), C::Real);
    EXPECT_EQ(MeditationRules::classifyCompletion(false, false, false, 600s, 580s), C::Spurious);
    // Without a length there is nothing to measure the position against, so the end is not
    // believed.
    EXPECT_EQ(MeditationRules::classifyCompletion(false, false, false, std::nullopt, 580s), C::Spurious);
    // An unfinished download outranks the position: even 1 s from the end this is no real end.
    // With all three flags set, as in the next row, the swap comes before the download.
    EXPECT_EQ(MeditationRules::classifyCompletion(false, true, false, 600s, 599s), C::DownloadIncomplete);
    EXPECT_EQ(MeditationRules::classifyCompletion(true, true, true, 600s, 599s), C::DuringSwap);
    EXPECT_DOUBLE_EQ(MeditationRules::creditedHours(270s), 0.075);
    // 630.9 s is cut to 630 before the division by 3600, which gives 0.175; 270 s gives 0.075.
    // Less than one whole second earns nothing.
    EXPECT_DOUBLE_EQ(MeditationRules::creditedHours(630900ms), 0.175);
    EXPECT_EQ(MeditationRules::creditedHours(999ms), 0);
}

TEST(MeditationRules, JournalDataSendsTheTwentyNewestUsableEntriesAndTheAvatarsSevenKeys) {
    const QDateTime now(QDate(2026, 12, 18), QTime(12, 0), Qt::UTC);
    QList<Json> raw;
    for (int day = 1; day <= 25; ++day)
        raw << Json{{"entry", QStringLiteral("day %1").arg(day).toStdString()},
                    {"date", QDateTime(QDate(2026, 11, day), QTime(8, 0), Qt::UTC).toString(Qt::ISODate).toStdString()}};
    // An entry without a date is still usable. The two after it are not: one carries the title of
    // an analysis still under way, the other has no text.
    raw << Json{{"entry", "undated"}};
    raw << Json{{"entry", "still thinking"}, {"title", "Analyzing your thoughts...."}};
    raw << Json{{"entry", ""}, {"title", "Empty"}};
    const Json data = MeditationRules::journalData(Json{{"id", "av1"}, {"goals", {"sleep"}}, {"extra", 1}}, raw, now);
    const Json &entries = data["entries"];
    // Of the 28 raw entries 26 are usable, and the list stops at 20. The undated one sorts first,
    // as if it were the newest, and days 25 down to 7 fill the other 19 places.
    ASSERT_EQ(entries.size(), 20u);
    EXPECT_EQ(entries[0]["text"], "undated");
    EXPECT_EQ(entries[0]["date"], "");
    EXPECT_EQ(entries[1]["text"], "day 25");
    EXPECT_EQ(entries[19]["text"], "day 7");
    QStringList keys;
    for (auto it = data["avatar"].begin(); it != data["avatar"].end(); ++it) keys << QString::fromStdString(it.key());
    // The comparison covers the order as well as the names. "extra" is dropped, and keys the
    // avatar lacks are still sent, with "User" for a missing name.
    EXPECT_EQ(keys, (QStringList{"id", "name", "description", "traits", "goals", "imageUrl", "chakraScores"}));
    EXPECT_EQ(data["avatar"]["name"], "User");
    EXPECT_EQ(data["preferences"], (Json{{"duration", "10-15 minutes"}, {"style", "calming"}}));
    // Without an avatar the object stays empty; the seven keys are not filled with defaults.
    EXPECT_EQ(MeditationRules::journalData(std::nullopt, {}, now)["avatar"], Json::object());
}

// The home controller as the meditation page sees it.
class FakeHome : public HomeControllerPort {
public:
    // Read afresh at each call, so a test may change it at any time. The coroutine returns it
    // without suspending and ignores its bool argument.
    Json avatar;
    bool hasCurrentAvatar() const override { return true; }
    QCoro::Task<std::optional<Json>> getCurrentAvatar(bool) override { co_return avatar; }
    QString getCombinedUserId() const override { return {}; }
    QCoro::Task<bool> setCurrentAvatar(Json) override { co_return true; }
};

// Joins the signed-in cloud to a controller whose audio is scripted, so that a test decides when
// playback moves or ends.
class MeditationScreenTest : public test::SignedInCloudTest {
protected:
    void SetUp() override {
        signIn("ada");
        home->avatar = Json{{"id", "av1"}, {"name", "Ada"}};
        platform::Registry::instance().put<HomeControllerPort>(home);
        MeditationService::ensureRegistered()->setDocumentsDirectory(documents);
        auto made = std::make_unique<test::ScriptedAudioEngine>();
        // The raw pointer is taken before the move, which leaves made empty. The controller
        // receives the engine, and this pointer only borrows it.
        engine = made.get();
        controller = std::make_unique<MeditationScreenController>(std::move(made));
    }
    // The controller goes while the signed-in base fixture still stands.
    void TearDown() override { controller.reset(); }
    // Puts a tiny file where the service looks for the audio of this id, in the directory SetUp
    // gave it. Call it before openHistoryItem; the returned path is the one the engine should be
    // handed.
    QString cachedMp3(const QString &id) {
        QDir().mkpath(documents);
        const QString path = QDir(documents).filePath("meditation_" + id + ".mp3");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mp3");
        return path;
    }
    QString snackbarText() const { return platform::Navigator::instance().snackbar().text(); }

    QString documents = test::TempHome::current()->path() + "/documents";
    std::shared_ptr<FakeHome> home = std::make_shared<FakeHome>();
    test::ScriptedAudioEngine *engine = nullptr;
    std::unique_ptr<MeditationScreenController> controller;
};

TEST_F(MeditationScreenTest, APastMeditationWithCachedAudioPlaysFromTheFileWithItsWordsLit) {
    const QString path = cachedMp3("m1");
    server.on("GET", "/meditation/session/m1")
        .replyJson(200, {{"meditation",
                          {{"doc_id", "m1"}, {"title", "Rain"}, {"duration_seconds", 14.0}, {"word_timestamps", {{{"word", "Breathe"}, {"start", 0}, {"end", 1}}, {{"word", "[pause:2]"}, {"start", 1}, {"end", 3}}, {{"word", "out"}, {"start", 3}, {"end", 4}}}}}}});
    controller->openHistoryItem("m1");
    ASSERT_TRUE(waitUntil([&] { return !controller->busy(); }));
    ASSERT_EQ(engine->sources.size(), 1);
    EXPECT_EQ(engine->sources[0], QUrl::fromLocalFile(path));
    EXPECT_EQ(engine->plays, 1);
    EXPECT_TRUE(controller->showPlayer());
    EXPECT_FALSE(controller->isLoading());
    EXPECT_TRUE(controller->hasTimestamps());
    ASSERT_EQ(controller->wordsModel()->count(), 3);
    EXPECT_TRUE(controller->wordsModel()->at(1).pause);
    // 3.5 s lies in the third entry, 3 to 4 s. The pause counts as an entry, so the index is 2 and
    // not 1. The text cuts to whole seconds, while the progress below keeps the half.
    engine->reportPosition(3500ms);
    EXPECT_EQ(controller->currentWordIndex(), 2);
    EXPECT_EQ(controller->elapsedText(), "00:03");
    EXPECT_EQ(controller->sessionTitle(), "Rain");
    EXPECT_EQ(controller->lengthText(), "01:30") << "the player's length (90 s here) over the session's stored 14 s";
    EXPECT_NEAR(controller->progress(), 3.5 / 90, 1e-9);
    controller->back10();
    EXPECT_EQ(controller->position(), 0ms) << "back 10 at 0:03 stops at zero";
    EXPECT_EQ(controller->currentWordIndex(), 0);
}

TEST_F(MeditationScreenTest, UnreadableDetailsReturnToTheDashboardAndNothingIsRegenerated) {
    // The audio is there, yet without readable details the session must not open.
    cachedMp3("m2");
    server.on("GET", "/meditation/session/m2").reply(500, "{}");
    // This route exists to count calls: zero hits show that the failure did not lead to a replay
    // request.
    auto &replay = server.on("GET", "/meditation/replay/m2").reply(500, "{}");
    controller->openHistoryItem("m2");
    ASSERT_TRUE(waitUntil([&] { return !controller->busy(); }));
    EXPECT_EQ(snackbarText(), "Failed to load session: Exception: Could not load session details");
    EXPECT_FALSE(controller->showPlayer());
    EXPECT_FALSE(controller->isLoading());
    EXPECT_EQ(replay.hits(), 0);
}

TEST_F(MeditationScreenTest, WithoutJournalEntriesNoGenerationIsAsked) {
    auto &generate = server.on("POST", "/meditation/generate_stream").reply(500, "{}");
    // An avatar is set but no journal was written, so the controller has to stop before the
    // request is sent.
    controller->generate(10, "");
    ASSERT_TRUE(waitUntil([&] { return !controller->busy(); }));
    EXPECT_EQ(platform::Navigator::instance().snackbar().title(), "No Journal Entries");
    EXPECT_EQ(snackbarText(), "Make a few journal entries to get started on your meditation journey");
    EXPECT_EQ(generate.hits(), 0);
    EXPECT_FALSE(controller->showPlayer());
}

TEST_F(MeditationScreenTest, EndingASessionAddsTheListenedHoursWhereAnAvatarSwitchKeepsThem) {
    // The hours are stored twice, in the avatar's own document and in the copy inside the user's
    // document. Both start at 1.0 and both must grow.
    admin.set("avatars/av1", platform::cloud::CloudMap::fromJson(Json{{"name", "Ada"}, {"meditation_hours", 1.0}}));
    admin.set("users/ada", platform::cloud::CloudMap::fromJson(Json{{"currentAvatar", {{"id", "av1"}, {"name", "Ada"}, {"meditation_hours", 1.0}}}}));
    const QString path = cachedMp3("m3");
    server.on("GET", "/meditation/session/m3").replyJson(200, {{"meditation", {{"doc_id", "m3"}, {"title", "Rain"}, {"word_timestamps", {{{"word", "a"}, {"start", 0}, {"end", 1}}}}}}});
    controller->openHistoryItem("m3");
    ASSERT_TRUE(waitUntil([&] { return !controller->busy(); }));
    // 270 s are 0.075 h, so 1.0 becomes 1.075.
    engine->reportPosition(270s);
    controller->backPressed();
    EXPECT_TRUE(controller->endDialogOpen());
    // True means end. The player closes and the service drops its session at once, while the hours
    // are written later, hence the wait below.
    controller->endDialogClosed(true);
    EXPECT_FALSE(controller->showPlayer());
    EXPECT_FALSE(MeditationService::ensureRegistered()->currentSession());
    ASSERT_TRUE(waitUntil([&] {
        settle();
        const auto avatar = admin.read("avatars/av1");
        const Json hours = avatar ? avatar->toJson().value("meditation_hours", Json()) : Json();
        return hours.is_number() && std::abs(hours.get<double>() - 1.075) < 1e-9;
    }));
    // The copy is read once without a wait of its own, so it has to be up to date by the time the
    // avatar's document is.
    const auto user = admin.read("users/ada");
    ASSERT_TRUE(user);
    EXPECT_NEAR(user->toJson()["currentAvatar"]["meditation_hours"].get<double>(), 1.075, 1e-9);
}

TEST_F(MeditationScreenTest, YourJourneyListsASessionOnceItEndsWithoutAPull) {
    cachedMp3("m5");
    server.on("GET", "/meditation/history").replyJson(200, {{"meditations", Json::array()}});
    server.on("GET", "/meditation/session/m5").replyJson(200, {{"meditation", {{"doc_id", "m5"}, {"title", "Tide"}, {"word_timestamps", {{{"word", "a"}, {"start", 0}, {"end", 1}}}}}}});
    controller->start();
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("GET", "/meditation/history").size() == 1; }));
    // The request being counted does not mean its reply has been handled; settling first makes the
    // empty list a real result.
    settle();
    EXPECT_EQ(controller->historyModel()->count(), 0);
    controller->openHistoryItem("m5");
    ASSERT_TRUE(waitUntil([&] { return !controller->busy(); }));
    // The new reply changes nothing by itself: the row can appear only if the controller asks for
    // the history again.
    server.on("GET", "/meditation/history").replyJson(200, {{"meditations", {{{"doc_id", "m5"}, {"title", "Tide"}, {"created_at", "2026-12-18T08:00:00Z"}}}}});
    controller->backPressed();
    controller->endDialogClosed(true);
    ASSERT_TRUE(waitUntil([&] { return controller->historyModel()->count() == 1; })) << "back on the dashboard, the list is read again";
}

TEST_F(MeditationScreenTest, TheDialOpensOnTheLastLengthGenerated) {
    EXPECT_EQ(controller->lastMinutes(), 10) << "the first time";
    // There are no journal entries, so nothing is generated, but the chosen length is remembered
    // all the same.
    controller->generate(7, "");
    EXPECT_EQ(controller->lastMinutes(), 7);
    settle();
    MeditationScreenController again(std::make_unique<test::ScriptedAudioEngine>());
    EXPECT_EQ(again.lastMinutes(), 7) << "kept for the next visit";
    // The value is changed behind a controller that already exists, so lastMinutes must read the
    // setting at each call rather than keep a copy. 99 is then lowered to the dial's top, 15.
    platform::prefs::Prefs::instance().setInt(MeditationScreenController::LastMinutesKey, 99);
    EXPECT_EQ(again.lastMinutes(), 15) << "a stored length off the dial is brought onto it";
}

// The question to end holds the session: the voice stops behind it and Continue plays it on.
TEST_F(MeditationScreenTest, TheEndQuestionPausesThePlayingSessionAndContinueResumesIt) {
    cachedMp3("m6");
    server.on("GET", "/meditation/session/m6").replyJson(200, {{"meditation", {{"doc_id", "m6"}, {"title", "Dusk"}, {"word_timestamps", {{{"word", "a"}, {"start", 0}, {"end", 1}}}}}}});
    controller->openHistoryItem("m6");
    // Playback must really be running, or the question would have nothing to pause.
    ASSERT_TRUE(waitUntil([&] { return !controller->busy() && engine->playing(); }));
    controller->backPressed();
    ASSERT_TRUE(controller->endDialogOpen());
    EXPECT_FALSE(engine->playing()) << "nothing plays behind the question";
    // False means continue.
    controller->endDialogClosed(false);
    EXPECT_TRUE(engine->playing());

    // Paused by the person before: Continue leaves it paused.
    controller->playPause();
    settle();
    ASSERT_FALSE(engine->playing());
    controller->backPressed();
    controller->endDialogClosed(false);
    EXPECT_FALSE(engine->playing());
}

TEST_F(MeditationScreenTest, ARealEndAsksWhetherToEndAndContinueKeepsThePlayer) {
    cachedMp3("m4");
    server.on("GET", "/meditation/session/m4").replyJson(200, {{"meditation", {{"doc_id", "m4"}, {"title", "Sea"}, {"word_timestamps", {{{"word", "a"}, {"start", 0}, {"end", 1}}}}}}});
    controller->openHistoryItem("m4");
    ASSERT_TRUE(waitUntil([&] { return !controller->busy(); }));
    engine->reportPosition(88s);  // 2 s short of the 90 s length: the end
    // The end is judged by the position last reported, so the report has to come first.
    engine->finishTrack();
    settle();
    EXPECT_TRUE(controller->endDialogOpen());
    EXPECT_EQ(engine->lastSeek, std::chrono::microseconds(90s)) << "the player is put at its end";
    controller->endDialogClosed(false);
    EXPECT_FALSE(controller->endDialogOpen());
    EXPECT_TRUE(controller->showPlayer());
}

} // namespace

namespace {

TEST_F(MeditationScreenTest, ANewMeditationPlaysWhileItDownloadsThenMovesToTheWholeFile) {
    const QString today = platform::Clock::current().now().toDateTime().toString(Qt::ISODateWithMs);
    // One entry belongs to the current avatar av1 and one to av2, to show that the request is
    // filtered by avatar.
    admin.set("users/ada/journal_entries/day1",
              platform::cloud::CloudMap::fromJson(Json{{"entries",
                                                        {{{"id", "e1"}, {"avatar_id", "av1"}, {"entry", "Slept badly, long day."}, {"title", "Tired"}, {"date", today.toStdString()}},
                                                         {{"id", "e2"}, {"avatar_id", "av2"}, {"entry", "Another avatar's day."}, {"title", "Other"}, {"date", today.toStdString()}}}},
                                                       {"last_updated", 1}}));
    // Of the 20000 bytes, 17000 are sent at once and 3000 are held back until release, so playback
    // has to begin on an unfinished body.
    QByteArray mp3(20000, 'm');
    test::FakeReply reply = test::FakeReply::streamed(test::FakeStream().contentType("audio/mpeg").raw(mp3.left(17000)).hold().raw(mp3.mid(17000)));
    reply.headers = {{"x-meditation-id", "gen1"}, {"x-meditation-title", "Rest"}, {"x-meditation-duration", "240"}};
    auto &generate = server.on("POST", "/meditation/generate_stream").reply(reply);
    // With no timing on offer, the move to the file has to come from the time limit.
    server.on("GET", "/meditation/timestamps/gen1").reply(404, "{}");
    controller->generate(6, "  sleep  ");
    ASSERT_TRUE(waitUntil([&] { return engine->sources.size() == 1; }));
    EXPECT_EQ(engine->sources[0].host(), "127.0.0.1") << "the stream plays through the loopback proxy";
    EXPECT_FALSE(controller->awaitingStream());
    EXPECT_EQ(engine->plays, 1);
    const Json sent = server.requestsTo("POST", "/meditation/generate_stream").first().json();
    EXPECT_EQ(sent["duration"], 6);
    EXPECT_EQ(sent["custom_prompt"], "sleep");
    ASSERT_EQ(sent["journal_data"]["entries"].size(), 1u) << "only the current avatar's entries";
    EXPECT_EQ(sent["journal_data"]["entries"][0]["text"], "Slept badly, long day.");
    EXPECT_EQ(sent["journal_data"]["avatar"]["name"], "Ada");
    // The file is named after the id in the reply's headers, which is known before the body is
    // complete.
    const QString cache = QDir(documents).filePath("meditation_gen1.mp3");
    EXPECT_FALSE(QFile::exists(cache)) << "not while the body is still coming";

    // Reported before the rest arrives, so that there is a position to carry over to the file.
    engine->reportPosition(3s);
    server.release();
    ASSERT_TRUE(waitUntil([&] { return controller->audioSource() && controller->audioSource()->bytesReceived() == mp3.size(); }));
    // No final timing comes: the source waits for it at most 30 s. The wait may begin a moment
    // after the last byte, so the clock moves on until it has passed.
    ASSERT_TRUE(waitUntil([&] {
        advance(30s);
        return engine->sources.size() == 2;
    }));
    EXPECT_EQ(engine->sources[1], QUrl::fromLocalFile(cache));
    EXPECT_EQ(engine->lastSeek, std::chrono::microseconds(3s)) << "the file plays on from where the stream was";
    EXPECT_EQ(engine->plays, 2);
    QFile whole(cache);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // Comparing all bytes shows that the part before the hold and the part after it were joined in
    // order, with none lost or doubled.
    EXPECT_EQ(whole.readAll(), mp3);
    // Moving to the file reuses what was streamed and asks for no second generation.
    EXPECT_EQ(generate.hits(), 1);
}

} // namespace
