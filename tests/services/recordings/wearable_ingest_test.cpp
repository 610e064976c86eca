/*
 * Follows audio chunks from a watch through the ingest service until they are recordings in the
 * cloud. Chunks are collected by session id, and a session ends when its announced chunks are
 * present, when the grace time is over, or after a spell without messages. The chunks are then
 * joined, uploaded and given a default segment. Tests send messages over a paired channel, move
 * the manual clock with advance and then wait for the cloud to show the result. Start also fetches
 * messages the watch's side still holds and recovers files left on disk, so such things must be in
 * place before it is called.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "message_capture.h"
#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/cloud/db/cloud_json.h"
#include "services/media_tools/ffmpeg_wrapper.h"
#include "services/recordings/wearable_ingest_service.h"
#include "services/storage/local_media_store.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;
using platform::channels::Messenger;
using platform::channels::MethodChannel;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

const QString kA = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000a");
const QString kB = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000b");
const QString kC = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000c");

// Real AAC audio in an MP4 container, as a watch hands it over.
void makeTone(const QString &path, double seconds) {
    // ffmpeg does not create missing folders, and one test puts a chunk into a folder of its own
    // below the inbox.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess p;
    // The arguments go to the program as a list without a shell, so a quote in the path needs no
    // escaping here.
    p.start(QStringLiteral("ffmpeg"), {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                       QString("sine=frequency=440:duration=%1").arg(seconds), "-c:a", "aac", path});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

class WearableIngestTest : public SignedInCloudTest {
protected:
    Messenger appSide;
    Messenger nativeSide;
    const QString base = QStringLiteral("users/u1/recordings");
    QString documents = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QString inbox = documents + QStringLiteral("/watch_inbox");
    std::unique_ptr<WearableIngestService> ingest;

    // The service is built but not started, so a test can first leave files on disk or give the
    // watch's side a handler.
    WearableIngestTest() {
        server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"allowed":true,"reservation_id":"r1"})");
        server.on("POST", "/api/v2/storage/attest").reply(200, "{}");
        server.on("POST", "/api/v2/storage/release").reply(200, "{}");
        signIn("u1");
        QDir().mkpath(inbox);
        appSide.pairWith(nativeSide);
        ingest = std::make_unique<WearableIngestService>(appSide, WearableIngestService::Folders{documents, documents});
    }
    // Starts the service; the watch's side answers nothing unless a test gave it a handler.
    void start() { runTask(ingest->start()); }
    // Ends the service while the messengers and the base fixture are still alive.
    ~WearableIngestTest() override { ingest.reset(); }

    QString recordingsDir() { return runTask(LocalMediaStore::dir(QStringLiteral("recordings"))); }
    // Only writes the file. The service learns of it by a message from sendChunk or send, or by
    // looking through the inbox at start.
    QString chunk(const QString &id, int seq, double seconds = 1.0) {
        const QString path = inbox + "/" + id + "_" + QString::number(seq) + ".m4a";
        makeTone(path, seconds);
        return path;
    }
    // Plays the watch's side of the channel.
    void send(QVariantMap message) {
        const MethodChannel channel(WearableIngestService::ChannelName, nativeSide);
        // runTask waits for the reply, so the service has answered the message on return and its
        // state can be checked straight away.
        runTask(channel.invokeMethod(QStringLiteral("onSegment"), QVariant(message)));
    }
    void sendChunk(const QString &id, int seq, const QString &path, std::optional<qint64> startTime = std::nullopt) {
        QVariantMap m{{"kind", "audio"}, {"sessionId", id}, {"seq", seq}, {"localPath", path}};
        // Without a start time the key is left out altogether, rather than sent with a zero that
        // could be taken for a time.
        if (startTime) m.insert("startTime", *startTime);
        send(m);
    }
    void sendComplete(const QString &id, int total, QVariantMap extra = {}) {
        // The fixed keys are inserted after the caller's extras and replace any of the same name,
        // so extra can add a summary but cannot change the session or its total.
        extra.insert("kind", "control");
        extra.insert("type", "session_complete");
        extra.insert("sessionId", id);
        extra.insert("totalSegments", total);
        send(extra);
    }
    std::optional<RecordingSession> recording(const QString &id) {
        const auto doc = admin.read(base + "/" + id);
        if (!doc) return std::nullopt;
        return RecordingSession::fromFirestore(id, platform::cloud::toJson(*doc));
    }
    // The recording once its audio address is stored and its default segment made (the last
    // write of an ingest).
    std::optional<RecordingSession> ingested(const QString &id) {
        std::optional<RecordingSession> r;
        // The predicate assigns r, so the recording returned is the very reading that had an audio
        // address, not a later one. If none shows up within 30 s the result is empty.
        if (!waitUntil([&] { return (r = recording(id)) && r->audioUrl; }, 30s)) return std::nullopt;
        RecordingsRepository repo;
        bool segmented = false;
        // The callback writes to the local segmented, so sub is declared after it and destroyed
        // before it.
        auto sub = repo.streamSegments(id, [&](const QList<RecordingSegment> &l) { segmented = !l.isEmpty(); });
        EXPECT_TRUE(waitUntil([&] { return segmented; }, 30s)) << "no default segment for " << id.toStdString();
        return r;
    }
    // The recording has a title of its own and no audio address, so a test can see whether an
    // ingest has touched it.
    void putRecording(const QString &id) {
        RecordingSession r;
        r.id = id;
        r.title = "Already here";
        admin.set(base + "/" + id, CloudMap::fromJson(r.toFirestore()));
    }
};

TEST(WearableIngestReaders, ValuesAreReadLeniently) {
    // Unreadable input gives 0 as an integer but nothing as a double, so only the second can tell
    // a missing value from a real zero. -7.9 is cut towards zero to -7, the text 72.5 is not an
    // integer and gives 0, and a boolean does not count as a number.
    const struct {
        QVariant value;
        qint64 asInt;
        std::optional<double> asDouble;
    } cases[] = {
        {QVariant(42), 42, 42.0},
        {QVariant(-7.9), -7, -7.9},
        {QVariant(QStringLiteral("15")), 15, 15.0},
        {QVariant(QStringLiteral("72.5")), 0, 72.5},
        {QVariant(QStringLiteral("many")), 0, std::nullopt},
        {QVariant(), 0, std::nullopt},
        {QVariant(true), 0, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WearableIngestService::toInt(c.value), c.asInt) << c.value.toString().toStdString();
        EXPECT_EQ(WearableIngestService::toDouble(c.value), c.asDouble) << c.value.toString().toStdString();
    }

    // One heart rate is not enough: with a sample count of 0 and no timeline there is no summary
    // at all.
    EXPECT_FALSE(WearableIngestService::parseBiometrics({{"minHeartRate", 50}, {"hrSampleCount", 0}}));
    const auto b = WearableIngestService::parseBiometrics(
        {{"avgHeartRate", "71.5"}, {"maxHeartRate", 90}, {"hrSampleCount", 3},
         {"activeEnergyKcal", 12.25}, {"hrTimeline", QVariantList{0, 70, 1000, 72, 2000, 75}}});
    ASSERT_TRUE(b);
    EXPECT_EQ(b->avgHeartRate, 71.5);
    // A rate the watch did not send stays empty and is not filled with 0.
    EXPECT_FALSE(b->minHeartRate);
    EXPECT_EQ(b->maxHeartRate, 90.0);
    EXPECT_EQ(b->activeEnergyKcal, 12.25);
    EXPECT_EQ(b->sampleCount, 3);
    // The flat list alternates offset and rate, so six numbers make three pairs and the last is
    // 2000 with 75. A list of two-element lists is accepted too, as the next check shows.
    ASSERT_EQ(b->hrTimeline.size(), 3u);
    EXPECT_EQ(b->hrTimeline[2], std::make_pair(qint64(2000), qint64(75)));
    // A timeline alone is enough for a summary.
    EXPECT_TRUE(WearableIngestService::parseBiometrics({{"hrTimeline", QVariantList{QVariantList{0, 60}, QVariantList{5, 61}}}}));

    // A quote inside a concat list path is the demuxer's own '\'' form.
    EXPECT_EQ(WearableIngestService::concatListLine("/a/it's.m4a"), "file '/a/it'\\''s.m4a'\n");
}

TEST_F(WearableIngestTest, ACompleteSessionWaitsForItsAnnouncedChunksThenTheGraceTime) {
    const qint64 started = 1'770'000'000'000;
    // Five chunks announced, three arrive; the second arrives twice and a message has no kind.
    start();
    // other is a real file named for seq 7 but is sent as a second seq 1, so it can be told from
    // c1 if the wrong one is taken.
    const QString c0 = chunk(kA, 0), c1 = chunk(kA, 1), c2 = chunk(kA, 2), other = chunk(kA, 7);
    sendChunk(kA, 1, c1, started);
    sendChunk(kA, 1, other);
    // Without a kind the message still counts as audio: c0 is among the files removed after the
    // join. The avatar intent leads to an ordinary recording, unlike the journal intent.
    send({{"sessionId", kA}, {"seq", 0}, {"localPath", c0}, {"intent", "avatar"}});
    sendChunk(kA, 2, c2, started + 5000);
    // The total of 5 is more than the three chunks present, so this message does not end the
    // session and the service goes on collecting for the grace time.
    sendComplete(kA, 5,
                 {{"durationMs", 9000}, {"avgHeartRate", 72.4}, {"minHeartRate", 60}, {"maxHeartRate", 88},
                  {"hrSampleCount", 2}, {"hrTimeline", QVariantList{0, 60, 1000, 88}}});
    EXPECT_TRUE(ingest->isCollecting(kA));

    advance(11s);
    EXPECT_TRUE(ingest->isCollecting(kA)) << "the grace time is 12 s";
    advance(1s);
    EXPECT_FALSE(ingest->isCollecting(kA));
    // The id passes from collecting to claimed, and the late chunk at the end of this test does
    // not open the session again.
    EXPECT_TRUE(ingest->isClaimed(kA));

    const auto r = ingested(kA);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->title, "Watch recording");
    EXPECT_EQ(r->source, RecordingSource::appleWatch);
    EXPECT_FALSE(r->hidden);
    EXPECT_EQ(r->createdAt.millis(), started) << "the first start time given";
    // Three chunks of about a second each: the probe's figure, not the watch's 9 s.
    EXPECT_GT(r->durationMs, 2800);
    // The upper bound also shows that other was not joined: it would add a fourth second and bring
    // the length to about 4000 ms.
    EXPECT_LT(r->durationMs, 3400);
    ASSERT_TRUE(r->biometrics);
    EXPECT_EQ(r->biometrics->avgHeartRate, 72.4);
    EXPECT_TRUE(r->biometrics->hasTimeline());
    const QString joined = recordingsDir() + "/watch_" + kA + ".m4a";
    EXPECT_TRUE(QFileInfo(joined).size() > 0);
    EXPECT_FALSE(QFile::exists(c0) || QFile::exists(c1) || QFile::exists(c2)) << "chunks go once joined";
    EXPECT_TRUE(QFile::exists(other)) << "the second delivery of seq 1 was not taken";

    // A late chunk for the ingested session is ignored.
    sendChunk(kA, 3, other);
    // send has already waited for the answer, so a session opened by the late chunk would be
    // visible here.
    EXPECT_FALSE(ingest->isCollecting(kA));
}

TEST_F(WearableIngestTest, SessionsEndByTheirChunksOrByTheIdleTime) {
    // What the watch's side held at start, with an item that is not a message: all announced
    // chunks present, so the session ends at once. A path with a quote is still one argument.
    const QString quoted = inbox + "/it's/" + kB + "_0.m4a";
    makeTone(quoted, 1.0);
    const QString second = chunk(kB, 1);
    // The handler has to be set before start, which is when the service asks for pending messages.
    MethodChannel(WearableIngestService::ChannelName, nativeSide)
        .setMethodCallHandler([&](const QString &method, const QVariant &, platform::channels::MethodResult result) {
            if (method != u"getPendingIngests") return result.notImplemented();
            result.success(QVariantList{
                QVariantMap{{"kind", "audio"}, {"sessionId", kB}, {"seq", 0}, {"localPath", quoted}},
                QStringLiteral("not a message"),
                QVariantMap{{"kind", "audio"}, {"sessionId", kB}, {"seq", 1}, {"localPath", second}},
                QVariantMap{{"kind", "control"}, {"type", "session_complete"}, {"sessionId", kB}, {"totalSegments", 2}}});
        });
    start();
    // The clock is not moved here: two chunks announced and two present end the session without
    // any grace time.
    const auto b = ingested(kB);
    ASSERT_TRUE(b);
    EXPECT_GT(b->durationMs, 1800);

    // No completion message: 30 s after the last chunk, with the probed duration.
    const QString only = chunk(kC, 4, 2.0);
    // A lone seq 4 is enough. The missing 0 to 3 do not hold the session back, as no total was
    // announced.
    sendChunk(kC, 4, only);
    advance(29s);
    EXPECT_TRUE(ingest->isCollecting(kC));
    // 29 s + 1 s reaches the idle limit of 30 s exactly. The recording then lasts about as long as
    // its single two-second chunk.
    advance(1s);
    const auto c = ingested(kC);
    ASSERT_TRUE(c);
    EXPECT_GT(c->durationMs, 1800);
    EXPECT_LT(c->durationMs, 2400);
    EXPECT_FALSE(c->biometrics);
}

TEST_F(WearableIngestTest, KnownRecordingsBrokenAudioAndJournalsAreHandledWithoutLoss) {
    MessageCapture log;
    start();
    // Already in the cloud: its chunks go, nothing is uploaded.
    putRecording(kA);
    const QString dup = chunk(kA, 0);
    sendChunk(kA, 0, dup);
    // A total of 0 does not keep the session waiting: with one chunk present it ends without the
    // clock being moved.
    sendComplete(kA, 0);
    // The look at the cloud takes time, so the removal of the chunk is awaited; the checks after
    // it then see the finished outcome.
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(dup); }, 30s));
    EXPECT_EQ(recording(kA)->title, "Already here");
    // The address is still empty, so nothing was uploaded over the existing recording.
    EXPECT_FALSE(recording(kA)->audioUrl);
    EXPECT_TRUE(log.texts().contains("WearableIngest: dropped late duplicate for " + kA + " (already ingested)"));

    // Audio FFmpeg cannot read: the chunks stay and the id is free for a later try.
    const QString broken = inbox + "/" + kB + "_0.m4a";
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not audio");
    f.close();
    sendChunk(kB, 0, broken);
    sendComplete(kB, 0);
    // A failed join leaves nothing in the cloud to wait for, so the log line is the sign that the
    // attempt is over.
    ASSERT_TRUE(waitUntil([&] { return log.texts().contains("WearableIngest: concat failed for " + kB + " — keeping chunks to retry"); }, 30s));
    EXPECT_TRUE(QFile::exists(broken));
    // The claim is given up after the failure. If it stayed, a new delivery of the same session
    // would be ignored and the audio would never get in.
    EXPECT_FALSE(ingest->isClaimed(kB));
    EXPECT_FALSE(recording(kB));

    // A spoken journal nobody on this computer can turn into an entry stays as a visible recording.
    const QString spoken = chunk(kC, 0);
    // The intent has to travel with the chunk, so the message is written out instead of using
    // sendChunk. This fixture sets up no transcribe reply, recogniser or entry maker, which leaves
    // only the kept recording.
    send({{"kind", "audio"}, {"sessionId", kC}, {"seq", 0}, {"localPath", spoken}, {"intent", "journal"}});
    sendComplete(kC, 1);
    const auto c = ingested(kC);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->title, "Watch journal (not yet transcribed)");
    EXPECT_FALSE(c->hidden);
}

TEST_F(WearableIngestTest, StartWithoutAWatchTakesUpWhatAnEarlierRunLeftOnDisk) {
    MessageCapture log;
    const QString dir = recordingsDir();
    // A joined file whose recording exists stays untouched; one whose recording is missing is uploaded.
    const QString kept = dir + "/watch_" + kA + ".m4a";
    makeTone(kept, 1.0);
    // The recording must exist before start, because recovery decides by it whether a joined file
    // still needs uploading.
    putRecording(kA);
    const QString stranded = dir + "/watch_" + kB + ".m4a";
    makeTone(stranded, 2.0);
    // Inbox chunks of one session, numbered 10, 2 and 1, and a stray file.
    const QString c10 = chunk(kC, 10, 0.5), c2 = chunk(kC, 2, 1.0), c1 = chunk(kC, 1, 1.5);
    // The name holds no session id, so recovery cannot assign the file to a session and leaves it
    // in the inbox.
    makeTone(inbox + "/notes.m4a", 0.2);

    runTask(ingest->start());
    // Nobody answers the request for pending messages, so it fails and is logged. Start must carry
    // on to the files on disk all the same. Only the beginning of the text is compared, as the
    // rest depends on the error.
    EXPECT_TRUE(std::any_of(log.messages.begin(), log.messages.end(), [](const auto &m) {
        return m.text.startsWith("WearableIngest: drain failed: ");
    }));
    ASSERT_TRUE(waitUntil([&] { return log.texts().contains("WearableIngest: recovered " + kC + " (3 segs)"); }, 60s));

    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_EQ(recording(kA)->title, "Already here");

    const auto b = ingested(kB);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->title, "Watch recording");
    EXPECT_FALSE(b->hidden);
    // Heart figures come with the completion message, and a file found on disk has none.
    EXPECT_FALSE(b->biometrics);
    EXPECT_GT(b->durationMs, 1800);
    EXPECT_TRUE(log.texts().contains("WearableIngest: recovered " + kB + " (stitched)"));

    const auto c = ingested(kC);
    ASSERT_TRUE(c);
    // 0.5 + 1.0 + 1.5 s make about 3000 ms. Without even the shortest chunk it would be about 2500
    // ms, below this bound, so all three were joined.
    EXPECT_GT(c->durationMs, 2700);
    EXPECT_LT(c->durationMs, 3400);
    // Chunks go once they are part of a joined file, while the joined file itself is kept.
    EXPECT_FALSE(QFile::exists(c10) || QFile::exists(c2) || QFile::exists(c1));
    EXPECT_TRUE(QFile::exists(inbox + "/notes.m4a"));
    EXPECT_TRUE(QFile::exists(stranded)) << "a recovered file stays as the local audio";
}

} // namespace
