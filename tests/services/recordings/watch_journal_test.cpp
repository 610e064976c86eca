/*
 * Follows a spoken journal from its audio file to either a stored entry or a recording that is
 * kept. The journal uploads the audio as a hidden recording, asks the server for a transcript,
 * turns to the device's recogniser when none comes, and hands the text to the entry maker. If the
 * entry is stored, the cloud documents and the file go; otherwise the recording is made visible. A
 * test starts a run with begin, plays the server by writing documents through admin, and waits for
 * the outcome in taken. The last test covers the list of finished ids on its own.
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
#include "platform/prefs/key_value_store.h"
#include "services/recordings/watch_journal.h"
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

const QString kTranscribe = QStringLiteral("/api/v1/recordings/{rid}/segments/{sid}/transcribe");

// Puts the result of a task into an optional, so that an empty optional means the run has not
// ended. The task is taken by value and lives in the coroutine's frame, but out is a bare pointer
// and must outlive the run.
QCoro::Task<> into(std::optional<bool> *out, QCoro::Task<bool> task) { *out = co_await std::move(task); }

// State shared by the runs of one test: taken is the result of the current run, handed the texts
// offered to the entry maker, and stores the answer that maker gives. nextSession clears taken and
// handed but leaves stores alone, so a test has to set it for itself.
class WatchJournalTest : public SignedInCloudTest {
protected:
    Messenger appSide;
    Messenger nativeSide;
    platform::prefs::KeyValueStore prefs{QStringLiteral(":memory:"), QStringLiteral("[prefs]")};
    const QString base = QStringLiteral("users/u1/recordings");
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/recordings";
    QString tone = dir + "/tone.m4a";
    // Each session its own id and joined file.
    QString kId;
    QString audio;
    QStringList handed;
    bool stores = true;
    std::unique_ptr<WatchJournal> journal;
    std::optional<bool> taken;
    std::optional<QCoro::Task<>> running;

    WatchJournalTest() {
        // The storage calls get replies here so that uploads go through in each test. The
        // transcribe call is left out, because its reply is what the tests vary.
        server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"allowed":true,"reservation_id":"r1"})");
        server.on("POST", "/api/v2/storage/attest").reply(200, "{}");
        server.on("POST", "/api/v2/storage/release").reply(200, "{}");
        server.on("POST", "/api/v2/storage/delete").reply(200, "{}");
        signIn("u1");
        appSide.pairWith(nativeSide);
        makeJournal(true);
        dir = runTask(LocalMediaStore::dir(QStringLiteral("recordings")));
        // dir has just been replaced by the store's own answer, so tone, which was built from the
        // earlier value, must be built again.
        tone = dir + "/tone.m4a";
        nextSession();
        QProcess p;
        p.start("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", tone});
        EXPECT_TRUE(p.waitForFinished(30000) && p.exitCode() == 0);
        // nextSession ran before the tone was made and may have had nothing to copy, so the first
        // session gets its audio here.
        QFile::copy(tone, audio);
    }
    void nextSession() {
        static int n = 0;
        // The counter is static and runs on through the whole process, so ids do not repeat
        // between tests. The number is padded to 12 digits: the first session ends in
        // 000000000001.
        kId = QStringLiteral("0a1b2c3d-0000-4000-8000-%1").arg(++n, 12, 10, QLatin1Char('0'));
        audio = dir + "/watch_" + kId + ".m4a";
        // QFile::copy does not overwrite an existing file, so the target is removed first.
        QFile::remove(audio);
        QFile::copy(tone, audio);
        taken.reset();
        handed.clear();
    }
    // Without a home the maker stays an empty function. The previous journal is destroyed by the
    // assignment, so call this between runs and not during one.
    void makeJournal(bool withHome) {
        WatchJournal::EntryMaker maker;
        if (withHome)
            maker = [this](QString text) -> QCoro::Task<bool> {
                // The text is noted even when stores is false: handed tells what was offered, not
                // what was kept.
                handed << text;
                const bool stored = stores;
                co_return stored;
            };
        journal = std::make_unique<WatchJournal>(appSide, prefs, std::move(maker));
    }
    // Gives the native end a recogniser with a fixed answer. A call for another method, or one
    // without a path, is refused as not implemented, so an answer also proves that the journal
    // passed the file's path.
    void onDevice(std::optional<QString> answer) {
        MethodChannel(WatchJournal::TranscribeChannel, nativeSide)
            .setMethodCallHandler([answer](const QString &method, const QVariant &args, platform::channels::MethodResult result) {
                if (method != u"transcribeFile" || args.toMap().value("path").toString().isEmpty()) return result.notImplemented();
                result.success(answer ? QVariant(*answer) : QVariant());
            });
    }
    // Starts a run and returns without waiting for it. Clear taken beforehand, or finished would
    // see the result of the earlier run.
    void begin(qint64 durationMs = 1000) { running = into(&taken, journal->journalFromAudio(kId, audio, durationMs)); }
    // True says only that the run ended within 30 s; whether the journal was dealt with is the
    // value in taken.
    bool finished() { return waitUntil([&] { return taken.has_value(); }, 30s); }
    // Reads the cloud afresh on each call, so two calls can differ while a run is going on. Empty
    // means the document does not exist at that moment.
    std::optional<RecordingSession> recording() {
        const auto doc = admin.read(base + "/" + kId);
        if (!doc) return std::nullopt;
        return RecordingSession::fromFirestore(kId, platform::cloud::toJson(*doc));
    }
    std::optional<RecordingSegment> segment() {
        const auto doc = admin.read(base + "/" + kId + "/segments/journal");
        if (!doc) return std::nullopt;
        return RecordingSegment::fromFirestore("journal", platform::cloud::toJson(*doc));
    }
    // The server's side of a transcription: the segment reaches a status, with a transcript.
    void serverSets(TranscriptStatus status, std::optional<QString> tid, CloudMap transcript = {}) {
        // The journal itself makes the segment, so there is nothing to change until it appears.
        ASSERT_TRUE(waitUntil([&] { return segment().has_value(); }, 30s));
        // The transcript is written before the segment names it, so whoever reacts to the status
        // done can already read the text.
        if (tid) admin.set(base + "/" + kId + "/segments/journal/transcripts/" + *tid, transcript);
        // The stored segment is read and written back whole, which keeps its other fields, such as
        // the audio address and the end time.
        RecordingSegment s = *segment();
        s.transcriptStatus = status;
        s.transcriptId = tid;
        admin.set(base + "/" + kId + "/segments/journal", CloudMap::fromJson(s.toFirestore()));
    }
    void expectKept() {
        const auto r = recording();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->title, "Watch journal (not yet transcribed)");
        EXPECT_FALSE(r->hidden);
        EXPECT_TRUE(r->audioUrl);
        EXPECT_TRUE(segment()) << "the segment stays with the kept recording";
        EXPECT_TRUE(QFile::exists(audio));
        // No entry was made, so the id must not be on the done list; there it would cause a
        // redelivery to be dropped.
        EXPECT_FALSE(journal->journalAlreadyDone(kId));
    }
};

TEST_F(WatchJournalTest, AServerTranscriptBecomesAnEntryThenEverythingGoesAndARedeliveryIsDropped) {
    MessageCapture log;
    server.on("POST", kTranscribe).reply(202, "{}");
    begin();
    // While it waits, the recording is hidden and carries its audio.
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("POST", kTranscribe).size() == 1; }, 30s));
    EXPECT_TRUE(recording()->hidden);
    EXPECT_EQ(recording()->title, "Journal");
    EXPECT_EQ(segment()->endMs, 1000);
    EXPECT_EQ(segment()->audioUrl, recording()->audioUrl);
    // The edited transcript wins over the raw one.
    serverSets(TranscriptStatus::done, "t1",
               CloudMap{{"transcript", CloudValue("raw words")}, {"editedTranscript", CloudValue("  edited words ")}});
    ASSERT_TRUE(finished());
    EXPECT_TRUE(*taken);
    // The outer spaces are trimmed: "edited words" has 12 characters, the count in the log line
    // below.
    EXPECT_EQ(handed, QStringList{"edited words"});
    // The deletion may reach the cloud after the run has given its result, so it is awaited before
    // the remaining documents are checked.
    EXPECT_TRUE(waitUntil([&] { return !recording(); }, 30s));
    EXPECT_FALSE(segment());
    EXPECT_FALSE(admin.read(base + "/" + kId + "/segments/journal/transcripts/t1"));
    EXPECT_FALSE(QFile::exists(audio));
    EXPECT_TRUE(journal->journalAlreadyDone(kId));
    EXPECT_TRUE(log.texts().contains("WearableIngest: journal via Sarvam (12 chars)"));

    // The same session again: its file goes and nothing is sent.
    QFile f(audio);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("again");
    f.close();
    // nextSession cannot be used here, as it would change the id, so the old result is cleared by
    // hand.
    taken.reset();
    begin();
    ASSERT_TRUE(finished());
    EXPECT_FALSE(QFile::exists(audio));
    EXPECT_EQ(server.requestsTo("POST", kTranscribe).size(), 1);
    EXPECT_FALSE(recording());
}

// The fault this path mends: a text the home controller did not store must not cost the audio.
TEST_F(WatchJournalTest, AnEntryThatWasNotStoredOrNoHomeKeepsTheAudioAsAVisibleRecording) {
    for (const bool withHome : {true, false}) {
        SCOPED_TRACE(withHome ? "entry not stored" : "no home controller");
        stores = false;
        makeJournal(withHome);
        nextSession();
        server.on("POST", kTranscribe).reply(202, "{}");
        begin(0);
        serverSets(TranscriptStatus::done, "t1", CloudMap{{"transcript", CloudValue("spoken words")}});
        ASSERT_TRUE(finished());
        // The result is true although no entry was stored: keeping the audio as a visible
        // recording also counts as dealing with the session.
        EXPECT_TRUE(*taken);
        EXPECT_EQ(handed, withHome ? QStringList{"spoken words"} : QStringList{});
        ASSERT_TRUE(waitUntil([&] { return recording() && !recording()->hidden; }, 30s));
        expectKept();
        // A duration of 0 is stored as an hour.
        EXPECT_EQ(recording()->durationMs, 3'600'000);
        ASSERT_TRUE(segment());
        EXPECT_EQ(segment()->endMs, 3'600'000);
        EXPECT_TRUE(admin.read(base + "/" + kId + "/segments/journal/transcripts/t1")) << "the transcript stays";
    }
}

TEST_F(WatchJournalTest, WithoutAServerTranscriptTheDeviceRecogniserDecides) {
    // How the server's side ends, and what the device's recogniser answers (none: no native end).
    enum class Server { refuses, fails, silent };
    // Texts are trimmed before they are handed on, so " from the device " arrives without its
    // spaces, and three spaces leave no text and count as no answer. made says whether an entry is
    // expected.
    const struct {
        Server server;
        std::optional<QString> device;
        bool made;
    } cases[] = {
        {Server::refuses, QString(" from the device "), true},
        {Server::refuses, std::nullopt, false},
        {Server::fails, QString("from the device"), true},
        {Server::silent, QString("from the device"), true},
        {Server::silent, QString("   "), false},
    };
    for (const auto &c : cases) {
        // The tens give the server's behaviour and the units whether the device answers: 0 is a
        // refusal without a device, 21 a silent server with one.
        SCOPED_TRACE(int(c.server) * 10 + (c.device ? 1 : 0));
        makeJournal(true);
        stores = true;
        nextSession();
        // Removes the recogniser of the previous case, so that a case without a device really has
        // no native end.
        MethodChannel(WatchJournal::TranscribeChannel, nativeSide).setMethodCallHandler({});
        if (c.device) onDevice(c.device);
        // Requests add up over the cases, so each case waits for one more than it found.
        const qsizetype asked = server.requestsTo("POST", kTranscribe).size();
        server.on("POST", kTranscribe).reply(c.server == Server::refuses ? 402 : 202, "{}");
        begin();
        ASSERT_TRUE(waitUntil([&] { return server.requestsTo("POST", kTranscribe).size() == asked + 1; }, 30s));
        if (c.server == Server::fails) {
            serverSets(TranscriptStatus::failed, std::nullopt);
        } else if (c.server == Server::silent) {
            // The clock moves only once the journal waits on the transcript alone: its 180 s wait
            // is the first timer due, every request's time-out gone with its answer. On a loaded
            // machine an answer can still be on its way, and its time-out would pass first.
            const auto waitsAlone = [&] {
                const auto due = clock->nextDue();
                return due && due->micros() - clock->now().micros() == platform::Micros(180s).count();
            };
            ASSERT_TRUE(waitUntil(waitsAlone, 30s)) << clock->pendingTimers() << " timers";
            // In steps, so the live listener's own timers keep pace with the clock.
            for (int i = 0; i < 179 * 4; ++i) advance(250ms);
            EXPECT_FALSE(taken) << "the wait lasts 180 s";
            advance(1s);
        }
        // Past the 180 s the cloud's own calls run on the same manual clock: keep it moving.
        ASSERT_TRUE(c.server == Server::silent ? waitUntil([&] { advance(100ms); return taken.has_value(); }, 30s)
                                               : finished());
        EXPECT_TRUE(*taken);
        EXPECT_EQ(handed, c.made ? QStringList{"from the device"} : QStringList{});
        if (c.made) {
            EXPECT_TRUE(waitUntil([&] { return !recording(); }, 30s));
            EXPECT_FALSE(QFile::exists(audio));
        } else {
            ASSERT_TRUE(waitUntil([&] { return recording() && !recording()->hidden; }, 30s));
            expectKept();
        }
    }
}

TEST(WatchJournalDoneList, KeepsTheLast200IdsOnce) {
    Messenger messenger;
    platform::prefs::KeyValueStore prefs(QStringLiteral(":memory:"), QStringLiteral("[prefs]"));
    WatchJournal journal(messenger, prefs, {});
    EXPECT_FALSE(journal.journalAlreadyDone("a"));
    // A plain string under the key is not a list, and is read as nothing done.
    prefs.setString(WatchJournal::DoneKey, "not a list");
    EXPECT_FALSE(journal.journalAlreadyDone("a"));
    prefs.remove(WatchJournal::DoneKey);
    // Fills the list exactly to its limit with 0 to 199. Marking 5 again must neither add a second
    // 5 nor push another id out.
    for (int i = 0; i < 200; ++i) journal.markJournalDone(QString::number(i));
    journal.markJournalDone("5");
    EXPECT_EQ(prefs.getStringList(WatchJournal::DoneKey)->size(), 200);
    // This is the 201st different id, so 0 drops out and 1 becomes the front.
    journal.markJournalDone("new");
    const QStringList done = *prefs.getStringList(WatchJournal::DoneKey);
    ASSERT_EQ(done.size(), 200);
    EXPECT_EQ(done.front(), "1") << "the oldest goes";
    EXPECT_EQ(done.back(), "new");
    EXPECT_FALSE(journal.journalAlreadyDone("0"));
    EXPECT_TRUE(journal.journalAlreadyDone("new"));
}

} // namespace
