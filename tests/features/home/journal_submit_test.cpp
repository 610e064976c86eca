/*
 * Follows journal entries from the written text through the analysis request to the stored day
 * documents, using a real HomeController with a scripted /journal route. An entry is stored as
 * pending first, then replaced under the same id by its analysis, by an error entry that can be
 * retried, or, while the link is down, kept waiting until it returns. The fixture reads the list
 * on screen and the stored maps separately, since the two can disagree when a save fails. Time is
 * moved by hand with advance, so timeouts and link checks happen only when a test steps past them.
 */
#include <gtest/gtest.h>

#include "base/cloud/cloud_link_watch.h"
#include "features/home/home_controller.h"
#include "platform/registry/registry.h"
#include "platform/text/text_forms.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_value.h"
#include "services/location/location_service.h"
#include "services/storage/storage_prefs.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using namespace std::chrono_literals;

namespace {

// Brings no picture, so a picture on the finished entry must come from what the person sent. The
// title is a parameter so that a retry's reply can be told from the first one.
Json serverAnalysis(const char *title = "A quiet start") {
    return {{"analysis",
             {{"title", title},
              {"entry", "Tea at dawn"},
              {"analysis", "You made room for yourself."},
              {"chakras", {{{"name", "Heart Chakra"}, {"score", 0.4}, {"explanation", "Warmth"}}}}}}};
}

class JournalSubmitTest : public SignedInCloudTest {
protected:
    // home is a member and so already exists when this body runs; the closing getCurrentAvatar
    // makes it load the avatar that was written after its construction. The store asks for its
    // avatar through a separate callback, which reads storeAvatar at every call, so a test can
    // change it midway.
    JournalSubmitTest() {
        server.on("POST", "/users/cache/avatar").reply(200, "{}");
        admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}, {"name", "Nova"}}}});
        admin.set("avatars/a1", {{"userId", "u1"}, {"name", "Nova"}});
        signIn("u1");
        StoragePrefs::setCurrentAvatarIdSource([this]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(storeAvatar); });
        runTask(home.getCurrentAvatar());
    }
    // The callback holds a pointer to this fixture, and StoragePrefs is static and outlives it.
    // The store is shut down first and the callback cleared afterwards, so nothing can call into a
    // destroyed object.
    ~JournalSubmitTest() override {
        runTask(StoragePrefs::dispose());
        StoragePrefs::setCurrentAvatarIdSource(nullptr);
    }

    QList<RecordedRequest> journalRequests() const { return server.requestsTo("POST", "/journal"); }
    // Every entry map stored in the person's day documents.
    QList<Json> stored() {
        QList<Json> out;
        const auto days = runTask(db.collection("users/u1/journal_entries").get());
        for (const auto &day : days.docs())
            if (const CloudValue *entries = day.data().find(QStringLiteral("entries")))
                for (const CloudValue &e : entries->toArray()) out << StoragePrefs::toJsonSafeValue(e);
        return out;
    }
    // The newest entry, as the list runs newest first. The list must not be empty.
    const Analysis &top() const { return *home.entries().first(); }

    // Reset it to make the store refuse entries for want of an avatar.
    std::optional<QString> storeAvatar = QStringLiteral("a1");
    HomeController home;
};

TEST_F(JournalSubmitTest, ANewPersonsEntryIsSentWithoutAnswersAnalysedAndSaved) {
    server.on("POST", "/journal").replyJson(200, serverAnalysis());
    // The text as typed has a backslash before the space; what is sent has lost it.
    runTask(home.processPromptAsync("Tea\\ at dawn", QStringLiteral("http://pic/1.jpg")));
    settle();

    ASSERT_EQ(journalRequests().size(), 1) << "no \"prefs\" yet must not keep the entry unsent";
    const Json sent = journalRequests().first().json();
    EXPECT_EQ(sent["journal_entry"], "Tea at dawn");
    // Person and avatar are joined, so the server can keep the journals of one person's avatars
    // apart.
    EXPECT_EQ(sent["user_id"], "u1_a1");
    EXPECT_EQ(sent["user_preferences"], Json::object());
    EXPECT_EQ(sent["image_url"], "http://pic/1.jpg");
    EXPECT_EQ(sent["avatar_name"], "Nova");
    EXPECT_FALSE(sent.contains("user_location")) << "no position and no place set";

    ASSERT_EQ(home.entries().size(), 1);
    EXPECT_EQ(top().title, "A quiet start");
    EXPECT_EQ(top().picture, "http://pic/1.jpg") << "the reply had no picture";
    EXPECT_EQ(top().avatarId, "a1");
    EXPECT_EQ(top().id->size(), 8);
    EXPECT_TRUE(home.wrongIndex().isEmpty());
    EXPECT_FALSE(home.isProcessing(*top().id));
    const QList<Json> saved = stored();
    // The entry is written once as pending and again with its analysis; a single result shows that
    // the second write replaced the first.
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first()["id"], top().id->toStdString());
    EXPECT_EQ(saved.first()["title"], "A quiet start");

    // Written without the backslash this time and still seen as a repeat, so the comparison uses
    // the cleaned text and not the keystrokes.
    runTask(home.processPromptAsync("Tea at dawn"));
    EXPECT_EQ(journalRequests().size(), 1) << "the text it shows, within five minutes, is dropped";
}

TEST_F(JournalSubmitTest, AFailedAnalysisBecomesAnErrorEntryWhoseRetryKeepsItsMedia) {
    // The link is up here, so a 502 ends in an error entry. With the link down, a failed request
    // leaves the entry waiting instead.
    server.on("POST", "/journal").reply(502, R"({"detail":"no"})");
    LocationService::setSetPlace("Porto");  // this computer has no location service: the place the person set
    runTask(home.processPromptAsync("Tea at dawn", QStringLiteral("http://pic/1.jpg"), QStringLiteral("http://vid/1.mp4")));
    settle();
    ASSERT_EQ(home.entries().size(), 1);
    const QString id = *top().id;
    EXPECT_EQ(top().title, HomeController::ErrorTitle);
    EXPECT_EQ(top().analysis, HomeController::ErrorAnalysis);
    EXPECT_TRUE(top().isError);
    EXPECT_EQ(top().video, "http://vid/1.mp4");
    EXPECT_EQ(home.wrongIndex(), QStringList{id});
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first()["isError"], true) << "the error entry survives a restart";

    server.on("POST", "/journal").replyJson(200, serverAnalysis("Second try"));
    home.retryEntry(id);
    // retryEntry returns before the work is done. Either sign will do, since the processing mark
    // and the pending title need not appear at the same moment.
    EXPECT_TRUE(home.isProcessing(id) || top().title == QLatin1String(Analysis::PendingTitle));
    ASSERT_TRUE(waitUntil([&] { settle(); return !home.isProcessing(id) && top().title != QLatin1String(Analysis::PendingTitle); }));
    const Json resent = journalRequests().last().json();
    // The same id goes out again, which is what lets the result replace the stored error entry
    // instead of adding a second one.
    EXPECT_EQ(resent["entry_id"], id.toStdString());
    EXPECT_EQ(resent["video_url"], "http://vid/1.mp4");
    EXPECT_EQ(resent["image_url"], "http://pic/1.jpg");
    EXPECT_EQ(journalRequests().first().json()["user_location"], "Porto");
    EXPECT_EQ(resent["user_location"], "Porto") << "a retry is sent with where the person is too";
    EXPECT_EQ(top().title, "Second try");
    EXPECT_EQ(top().video, "http://vid/1.mp4") << "a retry carries the entry's media";
    EXPECT_EQ(top().picture, "http://pic/1.jpg");
    EXPECT_TRUE(home.wrongIndex().isEmpty());
    ASSERT_EQ(stored().size(), 1) << "replaced in place, by id";
    EXPECT_EQ(stored().first()["title"], "Second try");
}

// A quit or a crash while the entry is analysed loses nothing: it is stored (and queued for the
// server) before the analysis is asked for, and what the analysis ends in replaces it by id.
TEST_F(JournalSubmitTest, TheEntryIsStoredBeforeItsAnalysisIsAskedFor) {
    server.on("POST", "/journal").never();
    // Awaiting the submission would hang on the unanswered request, so it is left running while
    // the store is inspected.
    platform::fireAndForget(home.processPromptAsync("Tea at dawn"), QStringLiteral("[test] submit"));
    ASSERT_TRUE(server.waitForRequest("POST", "/journal"));
    // Read while the request is open: the pending entry can be here only if it was written before
    // the analysis was asked for.
    QList<Json> saved = stored();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first()["title"], Analysis::PendingTitle);
    EXPECT_EQ(saved.first()["entry"], "Tea at dawn");
    const QString id = *top().id;
    EXPECT_EQ(saved.first()["id"], id.toStdString());

    // The analysis never answers: the entry becomes the error entry the person can retry, in place.
    ASSERT_TRUE(waitUntil([&] {
        // Steps in half minutes until the request is given up, so the exact timeout is not fixed
        // here.
        advance(std::chrono::seconds(30));
        return !home.isProcessing(id) && top().isError;
    }));
    saved = stored();
    ASSERT_EQ(saved.size(), 1) << "replaced by id, not added beside it";
    EXPECT_EQ(saved.first()["isError"], true);
}

// Written before midnight and analysed after, an entry dated by its analysis moved to another day.
TEST_F(JournalSubmitTest, AnEntryKeepsTheTimeItWasWrittenNotTheTimeItsAnalysisCameBack) {
    // Taken before the 80 seconds pass. An entry dated by its reply would be off by that much, and
    // the exact comparison below would fail.
    const platform::Timestamp written = platform::now();
    server.on("POST", "/journal").reply(FakeReply::jsonValue(200, serverAnalysis()).after(80s));
    platform::fireAndForget(home.processPromptAsync("Tea at dawn"), QStringLiteral("[test] submit"));
    ASSERT_TRUE(server.waitForRequest("POST", "/journal"));
    advance(80s);
    ASSERT_TRUE(waitUntil([&] { settle(); return top().title == "A quiet start"; }));
    ASSERT_TRUE(top().date);
    EXPECT_EQ(top().date->instant(), written);
    const QList<Json> saved = stored();
    ASSERT_EQ(saved.size(), 1);
    // The stored date has its own normalized form, so the expected value goes through the same
    // conversion.
    EXPECT_EQ(saved.first()["date"], EntryDate::utc(written).normalized().toIso().toStdString());
}

// An entry whose analysis failed while the link was down waits, stored as waiting, and is asked
// for again once the link is back: after a quit and a new start too. Before, it became "Unable to
// analyze entry" for good.
TEST_F(JournalSubmitTest, AnEntryWrittenOfflineWaitsForItsAnalysisThroughARestart) {
    admin.goOffline();
    // The request fails with a status that would otherwise give an error entry; being offline is
    // what makes the difference.
    server.on("POST", "/journal").reply(503, R"({"detail":"away"})");
    runTask(home.processPromptAsync("Tea at dawn"));
    settle();
    ASSERT_EQ(home.entries().size(), 1);
    const QString id = *top().id;
    ASSERT_TRUE(top().date);
    const QString written = platform::text::isoUtc(top().date->instant(), platform::text::IsoFraction::Auto);
    EXPECT_EQ(top().title, Analysis::PendingTitle);
    EXPECT_FALSE(top().isError);
    EXPECT_TRUE(home.wrongIndex().isEmpty());
    EXPECT_TRUE(home.isWaitingForLink(id));
    home.onClose();  // quit while offline

    // A new controller knows only what was stored. It has to recognise the pending entry as
    // unfinished and ask for its analysis without being told to.
    auto again = platform::Registry::instance().put(std::make_shared<HomeController>());
    ASSERT_TRUE(waitUntil([&] { settle(); return again->isWaitingForLink(id); })) << "the new start asked and waits";
    const qsizetype asked = journalRequests().size();
    // One request from the first controller and one from the new start. While the link stays down
    // it does not keep on asking.
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(again->entries().size(), 1);
    EXPECT_EQ(again->entries().first()->title, Analysis::PendingTitle);

    server.on("POST", "/journal").replyJson(200, serverAnalysis());
    admin.goOnline();
    // The return of the link is noticed at the next check of the watch, so a full interval has to
    // pass.
    advance(CloudLinkWatch::Interval);
    ASSERT_TRUE(waitUntil([&] { settle(); return again->entries().first()->title == "A quiet start"; }));
    EXPECT_EQ(journalRequests().size(), asked + 1);
    EXPECT_EQ(journalRequests().last().json()["entry_id"], id.toStdString());
    // The entry's own time is sent along, so an analysis made much later still refers to the
    // moment of writing.
    EXPECT_EQ(journalRequests().last().json()["entry_date"], written.toStdString()) << "dated by the request, not the entry";
    EXPECT_FALSE(again->isWaitingForLink(id));
    ASSERT_TRUE(waitUntil([&] { const QList<Json> saved = stored(); return saved.size() == 1 && saved.first()["title"] == "A quiet start"; }));
}

// Entries written offline within one second keep the order they were written in once the link
// is back and their analyses land in whatever order they finish (each at the end of the day's
// array): in the open list, and on a computer that reads the day afresh.
TEST_F(JournalSubmitTest, EntriesWrittenWithinOneSecondKeepTheirOrderAfterAnOfflineDrain) {
    admin.goOffline();
    server.on("POST", "/journal").reply(503, R"({"detail":"away"})");
    QStringList written;  // newest first
    for (const char *text : {"Offline note 1", "Offline note 2", "Offline note 3", "Offline note 4"}) {
        runTask(home.processPromptAsync(QString::fromLatin1(text)));
        settle();
        written.prepend(*top().id);
        // Four notes 200 ms apart span 600 ms, too close for a date kept in whole seconds to order
        // them.
        advance(200ms);
    }
    const auto idsOf = [](const QList<std::shared_ptr<Analysis>> &list) {
        QStringList out;
        for (const auto &e : list) out << e->id.value_or("?");
        return out;
    };
    // Checked before the drain too, so a failure at the end can be put down to the analyses coming
    // in.
    ASSERT_EQ(idsOf(home.entries()), written);

    server.on("POST", "/journal").replyJson(200, serverAnalysis());
    admin.goOnline();
    advance(CloudLinkWatch::Interval);
    const auto analysed = [&] {
        const QList<Json> saved = stored();
        // The size is tested first because all_of is true for an empty list, which would end the
        // wait at once.
        return saved.size() == 4 && std::all_of(saved.begin(), saved.end(), [](const Json &e) { return e["title"] == "A quiet start"; });
    };
    ASSERT_TRUE(waitUntil([&] { settle(); return analysed(); }));
    const QList<Json> saved = stored();
    for (const Json &e : saved) {
        EXPECT_EQ(e["date"], saved.first()["date"]) << "all in one stored second";
        // With equal dates, written_at is what is left to sort by.
        EXPECT_TRUE(e.contains("written_at")) << e.dump();
    }
    EXPECT_EQ(idsOf(home.entries()), written);

    home.onClose();
    // The first controller had the order in memory. This one has to rebuild it from the stored
    // day, where the array order may differ.
    auto elsewhere = platform::Registry::instance().put(std::make_shared<HomeController>());
    ASSERT_TRUE(waitUntil([&] { settle(); return elsewhere->allEntryMaps().size() == 4; }));
    settle();
    EXPECT_EQ(idsOf(elsewhere->entries()), written);
}

TEST_F(JournalSubmitTest, AReplyWithoutAnalysisGivesAnErrorEntry) {
    // A 200 without an analysis is handled like a failed request: error title, and the id marked
    // for retry.
    server.on("POST", "/journal").replyJson(200, {{"status", "ok"}});
    runTask(home.processPromptAsync("Tea at dawn"));
    settle();
    EXPECT_EQ(top().title, HomeController::ErrorTitle);
    EXPECT_EQ(home.wrongIndex().size(), 1);
}

TEST_F(JournalSubmitTest, AnAnalysisWhoseSaveFailedStaysMarkedAndTheRetrySavesIt) {
    server.on("POST", "/journal").replyJson(200, serverAnalysis());
    // Both sources of an avatar are emptied, the store's callback and the user document. A new
    // controller is needed as well, because the fixture's own has already loaded a1.
    storeAvatar.reset();
    admin.set("users/u1", {{"name", "no avatar"}});
    HomeController noAvatar;  // no current avatar: the store refuses the entry
    runTask(noAvatar.processPromptAsync("Tea at dawn"));
    settle();
    ASSERT_EQ(noAvatar.entries().size(), 1);
    const QString id = *noAvatar.entries().first()->id;
    EXPECT_EQ(noAvatar.entries().first()->title, "A quiet start") << "the analysis stays on screen";
    EXPECT_EQ(noAvatar.wrongIndex(), QStringList{id});
    EXPECT_TRUE(noAvatar.hasUnsavedAnalysis(id));
    EXPECT_TRUE(stored().isEmpty());

    storeAvatar = QStringLiteral("a1");
    // The analysis was kept, so the retry has only the save left to do. The request count of 1
    // below would be 2 if it asked for the analysis again.
    noAvatar.retryEntry(id);
    ASSERT_TRUE(waitUntil([&] { settle(); return noAvatar.wrongIndex().isEmpty(); }));
    EXPECT_EQ(journalRequests().size(), 1) << "saved again, not analysed again";
    EXPECT_TRUE(noAvatar.wrongIndex().isEmpty());
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first()["title"], "A quiet start");
}

TEST_F(JournalSubmitTest, TheQuestionnaireAnswersAreSentAsQuestionToAnswer) {
    admin.merge("users/u1", {{"prefs", CloudArray{CloudMap{{"question", "Sleep?"}, {"selectedAnswer", "Badly"}},
                                                  CloudMap{{"question", "Mood?"}, {"selectedAnswer", ""}},
                                                  CloudMap{{"question", "Goals?"}, {"selectedAnswer", "Calm"}, {"selectedOther", 2}}}}});
    // Each question keeps its place: the unanswered one becomes an empty object instead of being
    // dropped. A further choice is joined to the answer after a comma, and the number 2 is turned
    // into text.
    const QList<Json> answers = runTask(home.filterAndFormatQuestions());
    EXPECT_EQ(answers, (QList<Json>{Json{{"Sleep?", "Badly"}}, Json::object(), Json{{"Goals?", "Calm, 2"}}}));
}

TEST(JournalPastEntryLine, ContextLinesCutLongExplanationsAndSkipLoading) {
    Analysis a;
    a.id = "E1";
    a.date = EntryDate::parse(u"2026-01-02T03:04:05.123Z");
    a.entry = "Slept well";
    // The match stops at 2026-01-0, so it holds whether the date is printed as the first or the
    // second of January.
    EXPECT_TRUE(HomeController::pastEntryLine(a).startsWith("Slept well - 2026-01-0")) << "no analysis: text and date only";
    EXPECT_FALSE(HomeController::pastEntryLine(a).contains("Past Analysis"));
    a.analysis = "Rested";
    Chakra loading;
    loading.name = "Loading";
    Chakra heart;
    heart.name = "Heart Chakra";
    heart.score = 0.456;
    heart.explanation = QString(150, u'x');
    Chakra root;
    root.name = "Root Chakra";
    a.chakras = QList<Chakra>{loading, heart, root};
    const QString line = HomeController::pastEntryLine(a);
    // Loading is left out, 0.456 is rounded to 0.46, and the explanation of 150 letters is cut to
    // 100 plus dots. Root has neither score nor explanation, so it prints 0.00 with no dash after
    // it.
    EXPECT_TRUE(line.endsWith(" [Past Analysis: Rested] [Chakras: Heart Chakra: 0.46 - " + QString(100, u'x') +
                              "... | Root Chakra: 0.00]"))
        << line.toStdString();
    // Without a date the whole line is empty, even though the text and the analysis are still set.
    a.date.reset();
    EXPECT_EQ(HomeController::pastEntryLine(a), "");
}

} // namespace
