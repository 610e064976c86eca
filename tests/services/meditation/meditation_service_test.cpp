/*
 * Checks the meditation service against a fake cloud server, and the audio source that saves a
 * meditation to disk while it is already being played. The first fixture signs in ada and gives
 * the service a documents folder under the temporary home; the second adds a streamed audio route
 * and counts the source's callbacks. Replies queued on one route are used up in order, which is
 * how a test scripts successive answers. Two kinds of time are in play: advance moves the clock
 * that polls and completion waits follow, while waitUntil gives the network real time to deliver.
 * Most audio tests therefore wait for a byte count or a state before they move the clock.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QPointer>
#include "fake_reply.h"
#include "fake_stream.h"
#include "platform/net/http.h"
#include "services/meditation/meditation_audio_source.h"
#include "services/meditation/meditation_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace std::chrono_literals;
using qh::test::FakeReply;
using qh::test::FakeStream;
using qh::test::runTask;
using qh::test::waitUntil;

namespace {

// A streamed audio answer with the given headers. The default body of 20000 bytes lies above the
// 16384 at which playback may start. The headers are assigned last because the assignment replaces
// whatever the reply held.
FakeReply generation(platform::net::Headers headers, QByteArray body = QByteArray(20000, 'm')) {
    FakeReply reply = FakeReply::streamed(FakeStream().contentType("audio/mpeg").raw(body));
    reply.headers = std::move(headers);
    return reply;
}

// The members are built before SetUp runs, so the path is ready when the service receives it. The
// folder itself is not created here: a test that writes a file into it first calls mkpath.
class MeditationServiceTest : public test::SignedInCloudTest {
protected:
    void SetUp() override {
        signIn("ada");
        service.setDocumentsDirectory(documents);
    }
    // Fixes duration 7, an empty journal and user ada, the values that the check of the request
    // body spells out.
    std::optional<MeditationGenerationResult> generate(std::optional<QString> focus = std::nullopt) {
        return runTask(service.generateMeditationStream(focus, 7, Json{{"entries", Json::array()}}, "ada"));
    }
    QString file(const QString &name) const { return QDir(documents).filePath(name); }

    QString documents = test::TempHome::current()->path() + "/documents";
    MeditationService service;
};

// Follows one generation from its request through the response headers to the finished session,
// which is both returned and kept as the current one.
TEST_F(MeditationServiceTest, AGenerationReadsItsHeadersAndSendsTheBodyInOrder) {
    auto &route = server.on("POST", "/meditation/generate_stream")
                      .reply(generation({{"x-meditation-id", "med_1"},
                                         {"x-meditation-title", "Soft%20Rain+Light"},
                                         {"x-meditation-script", "Breathe%20in.%20%E2%80%94%20out."},
                                         {"x-meditation-duration", "-4"},
                                         {"x-meditation-chakras", "Heart, Root"},
                                         {"x-meditation-timestamps", R"([{"word":"Breathe","start":0,"end":0.5}])"}}));
    // The focus is present but empty here, which must be treated like no focus at all.
    const auto result = generate(QString());
    ASSERT_TRUE(result);
    const MeditationSession &s = result->session;
    EXPECT_EQ(s.docId, "med_1");
    EXPECT_EQ(s.title, "Soft Rain+Light") << "a plus sign stays a plus sign";
    EXPECT_EQ(s.script, QString("Breathe in. — out."));
    EXPECT_EQ(s.durationSeconds, 0) << "a duration not above zero counts as unknown";
    // The list is split at the comma and not trimmed, so the second name keeps its blank.
    EXPECT_EQ(s.chakrasTargeted, (QStringList{"Heart", " Root"}));
    ASSERT_EQ(s.wordTimestamps.size(), 1);
    EXPECT_EQ(s.voice, "nathaniel");
    EXPECT_EQ(service.generationStatus(), "Ready!");
    EXPECT_FALSE(service.isGenerating());
    ASSERT_TRUE(service.currentSession());
    EXPECT_EQ(service.currentSession()->docId, "med_1");
    EXPECT_EQ(route.hits(), 1);
    // Compared as text and not as parsed JSON, so the order of the fields is checked as well.
    EXPECT_EQ(server.requestsTo("POST", "/meditation/generate_stream").first().body,
              R"({"uid":"ada","journal_data":{"entries":[]},"voice":"nathaniel","speed":0.8,"duration":7})")
        << "an empty focus sends no custom_prompt";
    generate(QStringLiteral("sleep"));
    EXPECT_EQ(server.requestsTo("POST", "/meditation/generate_stream").last().json()["custom_prompt"], "sleep");
}

// The title and the script must be valid percent-encoded UTF-8: %zz has no hex digits, and %E2%80
// stops after two bytes of a three-byte character. One service runs all the cases, so each failure
// has to clear the running state or the next generation would be refused.
TEST_F(MeditationServiceTest, AGenerationThatFailsLeavesItsReasonInTheStatus) {
    struct Case {
        FakeReply reply;
        QString status;
    };
    const Case cases[] = {
        {FakeReply::text(500, "boom"), "Error: Generation failed: 500 - boom"},
        {generation({{"x-meditation-id", "m"}, {"x-meditation-title", "Bad%zzTitle"}}), "Error: URI malformed"},
        {generation({{"x-meditation-id", "m"}, {"x-meditation-script", "%E2%80"}}), "Error: URI malformed"},
    };
    for (const Case &c : cases) {
        server.on("POST", "/meditation/generate_stream").reply(c.reply);
        EXPECT_FALSE(generate()) << c.status.toStdString();
        EXPECT_EQ(service.generationStatus(), c.status);
        EXPECT_FALSE(service.isGenerating());
    }
}

TEST_F(MeditationServiceTest, ASecondGenerationOrReplayWhileOneRunsIsRefusedAtOnce) {
    // This answer does not arrive, which keeps the first generation running while the others are
    // tried.
    server.on("POST", "/meditation/generate_stream").reply(FakeReply::never());
    auto running = service.generateMeditationStream(std::nullopt, 10, Json::object(), "ada");
    ASSERT_TRUE(waitUntil([&] { return service.isGenerating(); }));
    EXPECT_FALSE(runTask(service.generateMeditationStream(std::nullopt, 10, Json::object(), "ada")));
    EXPECT_FALSE(runTask(service.replayMeditation("x", "ada")));
    EXPECT_TRUE(service.isGenerating()) << "the running one goes on";
    // The condition is never true, so this simply waits 300 ms, giving a wrongly sent replay
    // request time to reach the server before its absence is checked.
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(server.requestsTo("GET", "/meditation/replay/x").size(), 0);
    server.release();
}

// The three replies serve the three fetches in turn: a good list, a list with a title of the wrong
// type, and a server error.
TEST_F(MeditationServiceTest, HistoryIsNewestFirstAndABadAnswerKeepsTheOldList) {
    server.on("GET", "/meditation/history")
        .replyJson(200, {{"meditations",
                          {{{"doc_id", "a"}, {"title", "Undated"}},
                           {{"doc_id", "b"}, {"title", "Older"}, {"created_at", "2026-12-01T08:00:00Z"}},
                           {{"doc_id", "c"}, {"title", "Newer"}, {"created_at", "2026-12-10T08:00:00Z"}, {"speed", 1}}}}})
        .replyJson(200, {{"meditations", {{{"doc_id", "d"}, {"title", 5}}}}})
        .reply(500, "{}");
    const auto items = runTask(service.fetchHistory("ada"));
    QStringList order;
    for (const auto &i : items) order << i.docId;
    // Sorted by creation date, latest first, with the undated entry last although the server sent
    // it first.
    EXPECT_EQ(order, (QStringList{"c", "b", "a"}));
    EXPECT_EQ(items[0].speed, 1.0);
    EXPECT_EQ(items[1].voice, "nathaniel");
    const QUrlQuery sent = server.requestsTo("GET", "/meditation/history").first().query;
    EXPECT_EQ(sent.queryItemValue("uid"), "ada");
    EXPECT_EQ(sent.queryItemValue("limit"), "20");
    EXPECT_TRUE(runTask(service.fetchHistory("ada")).isEmpty()) << "a title that is a number fails the whole answer";
    EXPECT_TRUE(runTask(service.fetchHistory("ada")).isEmpty());
    // Both failed fetches returned an empty list, yet the service still holds the three entries of
    // the first one.
    EXPECT_EQ(service.history().size(), 3);
    EXPECT_FALSE(service.isLoadingHistory());
}

// A cached file alone is not enough for a replay, since the session's details come from the
// server. The first replay gets them and plays the file; the second gets a 404, downloads the
// audio again and overwrites the file.
TEST_F(MeditationServiceTest, ReplayUsesTheCachedAudioWhenTheDetailsCanBeReadAndTheServerOtherwise) {
    QDir().mkpath(documents);
    QFile cached(file("meditation_m1.mp3"));
    ASSERT_TRUE(cached.open(QIODevice::WriteOnly));
    cached.write("cached");
    cached.close();
    server.on("GET", "/meditation/session/m1").replyJson(200, {{"meditation", {{"doc_id", "m1"}, {"title", "Held"}}}}).reply(404, "{}");
    auto &replay = server.on("GET", "/meditation/replay/m1")
                       .reply(generation({{"x-meditation-title", "Kept%20as%20sent"}, {"x-meditation-duration", "-3"}}, "fresh-audio"));
    const auto fromCache = runTask(service.replayMeditation("m1", "ada"));
    ASSERT_TRUE(fromCache);
    EXPECT_EQ(fromCache->audioPath, file("meditation_m1.mp3"));
    // Voice and speed were not in the details, so these are the defaults for a session read that
    // way. The download below falls back to another voice, af_heart.
    EXPECT_EQ(fromCache->voice, "af_sarah");
    EXPECT_EQ(fromCache->speed, 0.9);
    EXPECT_EQ(replay.hits(), 0);

    const auto fromServer = runTask(service.replayMeditation("m1", "ada"));
    ASSERT_TRUE(fromServer);
    EXPECT_EQ(replay.hits(), 1);
    // A replay takes the headers as they stand: the title is not decoded and a negative duration
    // is kept, whereas a generation decodes the one and turns the other into 0.
    EXPECT_EQ(fromServer->title, "Kept%20as%20sent");
    EXPECT_EQ(fromServer->durationSeconds, -3);
    EXPECT_EQ(fromServer->voice, "af_heart");
    QFile saved(file("meditation_m1.mp3"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "fresh-audio");
    EXPECT_EQ(server.requestsTo("GET", "/meditation/replay/m1").first().query.queryItemValue("uid"), "ada");
}

// An id becomes part of a file name, so separators, blanks, an empty id and more than 128
// characters give no cache path. Requests still accept such an id, as one encoded path segment:
// the ?uid=eve inside it stays in the path and cannot replace the real uid.
TEST_F(MeditationServiceTest, IdsUnfitForAFileNameAreNeverCachedAndAreEncodedInPaths) {
    for (const QString &id : QStringList{"", "../x", "a/b", "a b", QString(129, u'a')}) EXPECT_TRUE(service.audioCachePath(id).isEmpty()) << id.toStdString();
    EXPECT_FALSE(service.audioCachePath(QString(128, 'a')).isEmpty());
    server.on("GET", "/meditation/session/{id}").reply(404, "{}");
    runTask(service.getSessionDetails("ada", "a b?uid=eve"));
    const auto sent = server.requestsTo("GET", "/meditation/session/{id}");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].path, "/meditation/session/a b?uid=eve") << "one encoded segment, decoded by the server";
    EXPECT_EQ(sent[0].query.queryItemValue("uid"), "ada");
}

// The queued replies take the poll through its stages: not found, one word and unfinished, then
// two words and complete.
TEST_F(MeditationServiceTest, PollingAppliesGrowingWordsThenCachesTheFinalListAndStops) {
    MeditationSession session;
    session.docId = "m2";
    // The words are applied to the current session, so it must be the one being polled.
    service.setCurrentSession(session);
    service.markSessionStarted("m2");
    auto &route = server.on("GET", "/meditation/timestamps/m2")
                      .reply(404, "{}")
                      .replyJson(200, {{"word_timestamps", {{{"word", "In"}, {"start", 0}, {"end", 0.4}}}}, {"complete", "true"}})
                      .replyJson(200, {{"word_timestamps", {{{"word", "In"}, {"start", 0}, {"end", 0.4}}, {{"word", "out"}, {"start", 0.4}, {"end", 612.5}}}},
                                       {"stt_source", nullptr},
                                       {"complete", true}});
    auto polling = service.fetchTimestampsAfterStreaming("ada", "m2", true);
    // The first attempt has no delay, so this hit comes without moving the clock.
    ASSERT_TRUE(waitUntil([&] { return route.hits() == 1; }));
    runTask(service.fetchTimestampsAfterStreaming("ada", "m2"));
    EXPECT_EQ(route.hits(), 1) << "a duplicate returns at once";
    // Gives the network real time without moving the service's clock. Advancing before a reply has
    // been read would miss the next wait, which only begins after it.
    auto realPause = [] { waitUntil([] { return false; }, 300ms); };
    realPause();  // the 404 is read and the next wait starts
    advance(999ms);
    realPause();
    EXPECT_EQ(route.hits(), 1) << "attempt 2 waits a whole second";
    advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return service.currentSession()->wordTimestamps.size() == 1; }));
    EXPECT_FALSE(service.generationComplete()) << "\"true\" as text is not complete";
    realPause();
    advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return service.generationComplete(); }));
    EXPECT_EQ(service.currentSession()->wordTimestamps.size(), 2);
    // The duration now equals the end of the last word, 612.5 seconds.
    EXPECT_EQ(service.currentSession()->durationSeconds, 612.5);
    EXPECT_FALSE(service.isPolling("m2"));
    EXPECT_EQ(service.getCachedTimestamps("m2").size(), 2);
    // Ten seconds would cover several more polls; the count stays at the three that were answered.
    advance(10s);
    EXPECT_EQ(route.hits(), 3);
}

// The cases sit on both sides of each change: no wait for attempt 1, one second up to 5, two
// seconds up to 20, five seconds from 21 on.
TEST_F(MeditationServiceTest, ASchedulePollsFastThenSlower) {
    const std::pair<int, int> cases[] = {{1, 0}, {2, 1000}, {5, 1000}, {6, 2000}, {20, 2000}, {21, 5000}, {90, 5000}};
    for (const auto &[attempt, ms] : cases) EXPECT_EQ(MeditationService::pollDelay(attempt).count(), ms) << attempt;
}

// The answer is the last word that has started, whether or not it has ended: 1.1 s lies between
// the end of b at 1.0 and the start of c at 1.2 and still gives b. Before the first word the index
// is 0, after the last it stays on the last, and without words there is none.
TEST(MeditationModels, TheWordAtAPosition) {
    MeditationSession s;
    s.wordTimestamps = {{"a", 0, 0.5}, {"b", 0.5, 1.0}, {"c", 1.2, 1.6}};
    const std::pair<std::int64_t, int> cases[] = {{700000, 1}, {1000000, 1}, {1100000, 1}, {1200000, 2}, {5000000, 2}, {999999, 1}, {499999, 0}};
    for (const auto &[us, index] : cases) EXPECT_EQ(s.getCurrentWordIndex(std::chrono::microseconds(us)), index) << us;
    s.wordTimestamps = {{"late", 0.3, 0.6}};
    EXPECT_EQ(s.getCurrentWordIndex(100ms), 0);
    s.wordTimestamps.clear();
    EXPECT_EQ(s.getCurrentWordIndex(100ms), std::nullopt);
}

// Text that is not a list of objects gives an empty list and no exception, and so does a start
// given as text.
TEST(MeditationModels, TimestampTextThatCannotBeReadGivesNoWords) {
    for (const char *text : {"", "null", "[]", "{}", "[1,2]", "[{\"word\":\"a\",\"start\":\"0\"}]", "not json"})
        EXPECT_TRUE(meditation::parseTimestamps(text).isEmpty()) << text;
    // Missing parts are filled in instead: no word becomes empty text, a number as the word
    // becomes its digits, and a missing end becomes 0.
    const auto words = meditation::parseTimestamps(R"([{"start":1,"end":2},{"word":7,"start":2}])");
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(words[0].word, "");
    EXPECT_EQ(words[1].word, "7");
    EXPECT_EQ(words[1].end, 0);
}

// A value of the wrong type throws, such as 1 for a boolean or a number among the chakra names. A
// missing maxConcurrent falls back to 5, whole numbers are accepted as decimals, and a date that
// cannot be read just leaves createdAt unset.
TEST(MeditationModels, TheSpeechStatusAndHistoryReadersAreStrict) {
    EXPECT_THROW(TTSStatus::fromJson({{"ready", 1}}), MeditationFormatError);
    EXPECT_THROW(MeditationHistoryItem::fromJson({{"chakras_targeted", {"Heart", 2}}}), MeditationFormatError);
    const TTSStatus s = TTSStatus::fromJson({{"ready", true}, {"total_audio_seconds", 3}});
    EXPECT_TRUE(s.ready);
    EXPECT_EQ(s.maxConcurrent, 5);
    EXPECT_EQ(s.totalAudioSeconds, 3.0);
    const auto item = MeditationHistoryItem::fromJson({{"created_at", "not a date"}, {"duration_seconds", 61}});
    EXPECT_FALSE(item.createdAt);
    EXPECT_EQ(item.durationSeconds, 61.0);
}

// ---- the streaming source

class MeditationAudioSourceTest : public MeditationServiceTest {
protected:
    // The audio as the service asks for it, from a server on this computer through the
    // loopback reader; or through Qt's own reader, which cannot vouch for a chunked body's end.
    enum class Reader { Loopback, Qt };
    // Serves the body on /audio and returns the opened reply, which the caller then owns.
    platform::net::ReplyPtr open(FakeStream body, Reader reader = Reader::Loopback) {
        server.on("GET", "/audio").reply(FakeReply::streamed(body.contentType("audio/mpeg")));
        platform::net::Request asked = platform::net::Request::of("GET", server.url("/audio"));
        asked.loopbackSocket = reader == Reader::Loopback;
        platform::net::StreamReply r = runTask(platform::net::openStream(asked));
        // Taken before ownership moves on, so that bodyEnded can watch the reply without keeping
        // it alive.
        reply = r.reply.get();
        return std::move(r.reply);
    }
    // Builds a source that saves to meditation_m.mp3. complete tells whether the generation has
    // finished, and by default it has. The callbacks capture the fixture and not the source, so
    // they can still run after the source is gone.
    std::unique_ptr<MeditationAudioSource> source(FakeStream body, std::function<bool()> complete = [] { return true; },
                                                  Reader reader = Reader::Loopback) {
        // The folder must exist before the source opens its .part file in it.
        QDir().mkpath(documents);
        return std::make_unique<MeditationAudioSource>(open(std::move(body), reader), file("meditation_m.mp3"), std::move(complete),
                                                       [this]() -> QCoro::Task<> {
                                                           ++downloadsCompleted;
                                                           co_return;
                                                       },
                                                       [this] { ++readyCalls; });
    }
    // The last body opened: whether its end has come, which its last bytes do not tell.
    bool bodyEnded() const { return reply && reply->isFinished(); }
    // Becomes null once the reply is deleted; bodyEnded then answers false.
    QPointer<QNetworkReply> reply;
    int downloadsCompleted = 0;
    int readyCalls = 0;
};

// Follows a download through its states: a .part file while bytes arrive, ready at 16384 bytes,
// and the final name only once the body is whole.
TEST_F(MeditationAudioSourceTest, PlaybackMayStartAfter16KiBAndTheFileAppearsOnlyWhenWhole) {
    QByteArray body;
    // 20480 bytes of running letters, so that a range read from the wrong offset would not match.
    for (int i = 0; i < 5 * 4096; ++i) body += char('a' + i % 26);
    // The server holds the rest back after 16383 bytes, so the state just below the limit can be
    // checked without a race.
    auto s = source(FakeStream().raw(body.left(16383)).hold().raw(body.mid(16383)));
    ASSERT_TRUE(waitUntil([&] { return s->bytesReceived() == 16383; }));
    EXPECT_FALSE(s->isReady()) << "one byte short of 16 KiB";
    EXPECT_TRUE(QFile::exists(file("meditation_m.mp3.part")));
    EXPECT_FALSE(QFile::exists(file("meditation_m.mp3")));
    server.release();
    ASSERT_TRUE(waitUntil([&] { return s->bytesReceived() >= 16384; }));
    EXPECT_TRUE(s->isReady());
    EXPECT_EQ(readyCalls, 1);
    ASSERT_TRUE(waitUntil([&] { return s->isDownloadComplete(); }));
    EXPECT_EQ(downloadsCompleted, 1);
    QFile whole(file("meditation_m.mp3"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    EXPECT_EQ(whole.readAll(), body);
    EXPECT_FALSE(QFile::exists(file("meditation_m.mp3.part")));

    const auto answer = runTask(s->request(0, 100));
    EXPECT_EQ(answer.totalLength, body.size());
    // The end of 100 does not shorten the reported range, which covers all 20480 bytes; readFrom
    // is what stops at 100, that byte excluded.
    EXPECT_EQ(answer.rangeLength, body.size());
    QByteArray read;
    auto readAll = [&]() -> QCoro::Task<> {
        auto gen = s->readFrom(0, 100);
        QCORO_FOREACH(const QByteArray &chunk, gen) read += chunk;
    };
    runTask(readAll());
    EXPECT_EQ(read, body.left(100));
    // A start past the end is answered with an empty range, not with an error.
    EXPECT_EQ(runTask(s->request(body.size() + 5)).rangeLength, 0);
    // The player reads the same bytes through the loopback proxy, ranges included.
    platform::net::Request ranged = platform::net::Request::of("GET", s->url(), {{"Range", "bytes=10-19"}});
    const auto viaProxy = runTask(platform::net::request(ranged));
    EXPECT_EQ(viaProxy.status, 206);
    EXPECT_EQ(viaProxy.body, body.mid(10, 10));
}

// In both cases enough bytes arrive to begin playing, but the end of the body cannot be confirmed.
// Nothing is then kept on disk, and the completion callback does not run.
TEST_F(MeditationAudioSourceTest, ACutOffDownloadNeverBecomesTheCachedMeditation) {
    struct Case {
        const char *what;
        FakeStream body;
        Reader reader;
    };
    // Qt 6.4's reader over plain HTTP now and then finishes a body cut off like the first one
    // without an error: a whole body it read is not known whole either.
    const Case cases[] = {
        {"cut after a whole chunk", FakeStream().raw(QByteArray(20000, 'x')).cut(), Reader::Loopback},
        {"an end Qt's reader cannot vouch for", FakeStream().raw(QByteArray(20000, 'x')), Reader::Qt},
    };
    for (const Case &c : cases) {
        // Both cases run in one fixture, so the counter has to start again.
        downloadsCompleted = 0;
        auto s = source(c.body, [] { return true; }, c.reader);
        // Complete here means only that the download is over, for better or worse.
        ASSERT_TRUE(waitUntil([&] { return s->isDownloadComplete(); })) << c.what;
        EXPECT_TRUE(s->isReady()) << c.what << ": 16 KiB had arrived before the break";
        EXPECT_EQ(downloadsCompleted, 0) << c.what;
        EXPECT_FALSE(QFile::exists(file("meditation_m.mp3"))) << c.what;
        EXPECT_FALSE(QFile::exists(file("meditation_m.mp3.part"))) << c.what;
        auto readAll = [&]() -> QCoro::Task<> {
            auto gen = s->readFrom(0, std::nullopt);
            QCORO_FOREACH(const QByteArray &chunk, gen) { Q_UNUSED(chunk); }
        };
        // Reading to the end has to throw, or a player would take the cut for the end of the
        // meditation.
        EXPECT_THROW(runTask(readAll()), MeditationAudioSource::DownloadError) << c.what;
    }

    // This one breaks after 100 bytes, before it could become ready, so whoever waits on ready
    // gets the error instead of waiting on.
    auto early = source(FakeStream().raw(QByteArray(100, 'x')).cut());
    EXPECT_THROW(runTask(early->ready()), MeditationAudioSource::DownloadError);
}

// The first half disposes a source whose body is still arriving, which ends the download and
// removes its .part file. The second half has a whole body below 16 KiB, which cannot become ready
// by size.
TEST_F(MeditationAudioSourceTest, DisposingMidDownloadLeavesNoFileAndAShortBodyIsReadyAtItsEnd) {
    auto s = source(FakeStream().raw(QByteArray(5000, 'x')).hold());
    ASSERT_TRUE(waitUntil([&] { return s->bytesReceived() == 5000; }));
    runTask(s->dispose());
    EXPECT_TRUE(s->isDownloadComplete());
    EXPECT_FALSE(QFile::exists(file("meditation_m.mp3.part")));
    EXPECT_FALSE(QFile::exists(file("meditation_m.mp3")));
    server.release();

    // Read by the source through a reference, so it is declared first and outlives it.
    bool complete = false;
    auto shortOne = source(FakeStream().raw(QByteArray(10000, 'y')), [&] { return complete; });
    ASSERT_TRUE(waitUntil([&] { return shortOne->bytesReceived() == 10000; }));
    settle();
    EXPECT_FALSE(shortOne->isReady()) << "a short body waits for the generation to complete";
    // Even after 29 seconds without a finished generation the source is still waiting.
    advance(29s);
    EXPECT_FALSE(shortOne->isReady());
    complete = true;
    // One step of 250 ms is enough for the source to ask again and see the change.
    advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return shortOne->isDownloadComplete(); }));
    EXPECT_TRUE(shortOne->isReady());
    EXPECT_EQ(downloadsCompleted, 1);
    EXPECT_TRUE(QFile::exists(file("meditation_m.mp3")));
}

// Disposing after the body has ended differs from disposing in the middle of it: the audio is
// whole, so the wait for the generation goes on without the source and then saves the file.
TEST_F(MeditationAudioSourceTest, AWholeBodyIsKeptAndReportedWhenTheSourceGoesDuringTheCompletionWait) {
    bool complete = false;
    // The end of a body may come a moment after its last bytes (here it is held back): the
    // body is whole, and the source in its completion wait, only once that end has come.
    auto s = source(FakeStream().raw(QByteArray(20000, 'z')).hold(), [&] { return complete; });
    ASSERT_TRUE(waitUntil([&] { return s->bytesReceived() == 20000; }));
    server.release();
    ASSERT_TRUE(waitUntil([&] { return bodyEnded(); }));
    // Lets the source act on the end of the body and enter its wait before it is disposed.
    settle();
    runTask(s->dispose());
    // From here on no source object exists; what remains of the wait has to finish by itself.
    s.reset();
    EXPECT_EQ(downloadsCompleted, 0) << "still waiting for the generation";
    complete = true;
    advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return downloadsCompleted == 1; }));
    QFile whole(file("meditation_m.mp3"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    EXPECT_EQ(whole.readAll(), QByteArray(20000, 'z'));
}

} // namespace
