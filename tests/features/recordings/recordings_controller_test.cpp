/*
 * Drives the recordings controller against a test cloud, a scripted HTTP server and a scripted
 * audio engine, then checks the formatting, day grouping and transcript editor code directly. Test
 * data is written through admin and reaches the controller by its own streams, so a test waits
 * with waitUntil before it reads the result. The usual order is to seed documents, call start,
 * wait for the segments and then act. HTTP answers are registered before the call that needs them.
 */
#include <gtest/gtest.h>


#include "features/recordings/recordings_controller.h"
#include "features/recordings/recording_days.h"
#include "features/recordings/recordings_view_rules.h"
#include "features/recordings/transcript_editor_state.h"
#include "platform/cloud/db/cloud_json.h"
#include "services/music/scripted_audio_engine.h"
#include "services/storage/local_media_store.h"
#include <QFile>
#include <QProcess>
#include "platform/os/pickers.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;
using platform::cloud::CloudMap;

namespace {

// Signs in as u1 and owns one controller per test. The controller is built only in start, so a
// test can seed data or sign out first.
class RecordingsControllerTest : public SignedInCloudTest {
protected:
    const QString base = QStringLiteral("users/u1/recordings");
    // Not owned here: the factory in start gives it the parent handed over by the controller. It
    // is null until that factory has run.
    ScriptedAudioEngine *engine = nullptr;
    std::unique_ptr<RecordingsController> c;

    RecordingsControllerTest() { signIn("u1"); }
    // The order matters: onClose ends the controller's work, reset destroys it, and settle lets
    // leftover work finish while the base fixture still exists. The null check covers a test that
    // never called start.
    ~RecordingsControllerTest() override {
        if (c) c->onClose();
        c.reset();
        settle();
    }
    // Returns once loading is over, which also happens when the first page fails. It does not wait
    // for segments. A failed ASSERT here leaves only this helper, not the test that called it.
    void start() {
        c = std::make_unique<RecordingsController>([this](QObject *parent) {
            engine = new ScriptedAudioEngine;
            engine->setParent(parent);
            return engine;
        });
        c->onInit();
        ASSERT_TRUE(waitUntil([&] { return !c->loading(); }));
    }
    // The title repeats the id so that tests can compare either one. createdMs sets the list
    // order, with larger values nearer the top. Passing nullopt for audio makes a recording that
    // has not been uploaded.
    void putRecording(const QString &id, qint64 createdMs, std::optional<QString> audio = QStringLiteral("http://audio.test/a.wav")) {
        RecordingSession r;
        r.id = id;
        r.title = id;
        // Milliseconds to microseconds: 1000 becomes 1000000.
        r.createdAt = platform::Timestamp::fromMicros(createdMs * 1000);
        r.durationMs = 60000;
        r.audioUrl = audio;
        admin.set(base + "/" + id, CloudMap::fromJson(r.toFirestore()));
    }
    void putSegment(const QString &rid, const QString &sid, qint64 index, qint64 start, qint64 end, const char *status = "none",
                    std::optional<QString> transcriptId = std::nullopt) {
        RecordingSegment s;
        s.id = sid;
        s.recordingId = rid;
        s.index = index;
        s.startMs = start;
        s.endMs = end;
        s.language = QStringLiteral("en-US");
        // The status arrives as its wire name, the same text the tests later compare with
        // wireName.
        s.transcriptStatus = transcriptStatusFromWire(QString::fromLatin1(status));
        s.transcriptId = transcriptId;
        Json data = s.toFirestore();
        // toFirestore puts a server-time marker under this key, not a real time, so it is taken
        // out before the direct write.
        data.erase("updatedAt");
        admin.set(base + "/" + rid + "/segments/" + sid, CloudMap::fromJson(data));
    }
    // segmentsOf gives a null pointer for a recording whose segments are not bound, so the pointer
    // is tested before the size. The count must match exactly.
    bool segmentsArrive(const QString &rid, int n) {
        return waitUntil([&] { return c->segmentsOf(rid) && c->segmentsOf(rid)->size() == n; });
    }
    // Keeps the controller's order, which lets the paging test check places as well as membership.
    QStringList listedIds() const {
        QStringList ids;
        for (const RecordingRow &row : c->recordings()) ids << row.recording.id;
        return ids;
    }
};

TEST_F(RecordingsControllerTest, PagesGrowWithoutDuplicatesAndRefreshForgetsOlderPages) {
    // 21 recordings are one more than a page of 20. The ids are padded to two digits, and r20,
    // created at 1020 ms, is the newest.
    for (int i = 0; i < 21; ++i) putRecording(QString("r%1").arg(i, 2, 10, QChar('0')), 1000 + i);
    start();
    EXPECT_EQ(c->recordings().size(), 20u);
    EXPECT_EQ(listedIds().first(), "r20") << "newest first";
    EXPECT_TRUE(c->hasMore());
    // The second page brings only r00. Being short of a full page, it also ends hasMore.
    runTask(c->loadMore());
    EXPECT_EQ(listedIds().size(), 21);
    EXPECT_EQ(listedIds().last(), "r00");
    EXPECT_FALSE(c->hasMore());
    // A recording that moves into the first page is listed once, at its first-page place; the
    // older page is a snapshot, so r01 (pushed off the first page) shows again only on refresh.
    putRecording("r00", 5000);
    ASSERT_TRUE(waitUntil([&] { return listedIds().first() == "r00"; }));
    // r00 followed by r20 down to r02 makes 20. The older page still holds r00 as well, but that
    // copy is not listed again.
    EXPECT_EQ(listedIds().size(), 20);
    EXPECT_EQ(listedIds().count("r00"), 1);
    // Nothing more to load: loadMore does nothing.
    runTask(c->loadMore());
    EXPECT_EQ(listedIds().size(), 20);
    c->refreshAll();
    EXPECT_EQ(listedIds().size(), 20);
    EXPECT_TRUE(c->hasMore()) << "a full first page may have older ones";
}

TEST_F(RecordingsControllerTest, AStreamThatFailsFirstEndsLoadingWithAnEmptyList) {
    // The fixture's constructor has already signed in, so this has to come before start.
    signOut();
    start();  // signed out: the first page never comes; loading still ends
    EXPECT_FALSE(c->loading());
    EXPECT_TRUE(c->recordings().empty());
}

TEST_F(RecordingsControllerTest, RollUpFollowsTheSegments) {
    putRecording("a", 1000);
    putSegment("a", "s0", 0, 0, 30000);
    putSegment("a", "s1", 1, 30000, 60000);
    start();
    struct Case {
        std::vector<const char *> statuses;
        TranscriptStatus want;
    };
    // Shows the precedence: one failed segment outranks processing, processing outranks done, and
    // done is reported only when both segments are done. A done and a none together give none.
    const std::vector<Case> cases{{{"done", "none"}, TranscriptStatus::none},
                                  {{"done", "processing"}, TranscriptStatus::processing},
                                  {{"processing", "failed"}, TranscriptStatus::failed},
                                  {{"done", "done"}, TranscriptStatus::done}};
    for (const Case &k : cases) {
        putSegment("a", "s0", 0, 0, 30000, k.statuses[0]);
        putSegment("a", "s1", 1, 30000, 60000, k.statuses[1]);
        // The two writes can arrive separately, so both statuses are awaited. Checking after only
        // one had come would judge a mix of this case and the previous one.
        ASSERT_TRUE(waitUntil([&] {
            const auto *s = c->segmentsOf("a");
            return s && s->size() == 2 && wireName(s->at(1).transcriptStatus) == QLatin1String(k.statuses[1]) &&
                   wireName(s->at(0).transcriptStatus) == QLatin1String(k.statuses[0]);
        }));
        EXPECT_EQ(c->rollupStatus(*c->recordingById("a")), k.want) << k.statuses[0] << "+" << k.statuses[1];
    }
    // Never stored in the cloud, so the controller has no segments for it and has to fall back on
    // the recording itself.
    RecordingSession unbound;
    unbound.id = "elsewhere";
    unbound.transcriptStatus = TranscriptStatus::processing;
    EXPECT_EQ(c->rollupStatus(unbound), TranscriptStatus::processing) << "no bound segments: its own status";
}

TEST_F(RecordingsControllerTest, TranscribeAsksTheServerOnlyWhenItCan) {
    putRecording("a", 1000);
    // Has no audio address, which is what makes the transcribe call below answer that it is still
    // uploading.
    putRecording("local", 900, std::nullopt);
    putSegment("a", "s0", 0, 0, 30000, "done");
    putSegment("a", "s1", 1, 30000, 60000, "none");
    start();
    ASSERT_TRUE(segmentsArrive("a", 2));
    server.on("POST", "/api/v1/recordings/a/segments/s0/transcribe").reply(202, "{}");
    server.on("POST", "/api/v1/recordings/a/segments/s1/transcribe").reply(422, R"({"detail":"Only English here."})");
    // Copied out, because the controller's own lists can change while the calls below run.
    const RecordingSession a = *c->recordingById("a");
    const RecordingSegment s0 = c->segmentsOf("a")->at(0);
    const RecordingSegment s1 = c->segmentsOf("a")->at(1);

    EXPECT_EQ(runTask(c->transcribeSegment(*c->recordingById("local"), s1)), "Still uploading — try again in a moment.");
    // s0 is done and force is left at its default, so the refusal is made locally. The empty
    // request list below proves that for both refusals.
    EXPECT_EQ(runTask(c->transcribeSegment(a, s0)), "This segment is already transcribed or in progress.");
    EXPECT_TRUE(server.requests().isEmpty()) << "nothing was sent";
    // With force set, the done status no longer blocks the call, and the flag is passed on in the
    // request body.
    EXPECT_EQ(runTask(c->transcribeSegment(a, s0, true)), "Re-transcribing — this can take a few minutes.");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().last().json()["force"], true);
    // For a refused request the server's detail text is returned unchanged as the message.
    EXPECT_EQ(runTask(c->transcribeSegment(a, s1, false, QStringLiteral("hi"))), "Only English here.");
    EXPECT_EQ(server.requests().last().json()["language"], "hi");
    // The language is written to the segment even though the server refused the job. It comes back
    // through the stream, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return c->segmentsOf("a")->at(1).language == "hi"; })) << "the chosen language is stored first";
}

TEST_F(RecordingsControllerTest, SplitNeedsThePlayheadInsideThePlayingSegment) {
    putRecording("a", 1000);
    putRecording("b", 900);
    putSegment("a", "s0", 0, 0, 60000);
    start();
    ASSERT_TRUE(segmentsArrive("a", 1));
    const RecordingSegment s0 = c->segmentsOf("a")->at(0);
    const QString playFirst = QStringLiteral("Play this recording and pause where you want to split.");
    // Nothing is playing yet, so there is no playhead to split at.
    EXPECT_EQ(runTask(c->splitSegmentAtPlayhead(*c->recordingById("a"), s0)), playFirst);
    runTask(c->togglePlayback(*c->recordingById("b")));
    EXPECT_EQ(runTask(c->splitSegmentAtPlayhead(*c->recordingById("a"), s0)), playFirst) << "another recording plays";
    runTask(c->togglePlayback(*c->recordingById("a")));
    ASSERT_EQ(c->playingId(), QStringLiteral("a"));
    // Two starts so far, b and then a: switching recordings starts the engine again.
    EXPECT_EQ(engine->plays, 2);
    // Zero is exactly the start of the segment and does not count as inside it, since the first
    // part would be empty. 20 s falls within 0 to 60 s and is accepted below.
    engine->reportPosition(0us);
    EXPECT_EQ(runTask(c->splitSegmentAtPlayhead(*c->recordingById("a"), s0)), "Move the playhead inside this segment to split it.");
    engine->reportPosition(20s);
    EXPECT_EQ(c->positionMs(), 20000);
    EXPECT_EQ(runTask(c->splitSegmentAtPlayhead(*c->recordingById("a"), s0)), "Segment split.");
    // The new segment is seen through the stream, not in the answer of the split call.
    EXPECT_TRUE(segmentsArrive("a", 2));
    // Stopping clears the playing id, so a split asks to play first again.
    runTask(c->togglePlayback(*c->recordingById("a")));
    EXPECT_FALSE(c->playingId());
    // Fetches the segment again, because the split has changed the list since s0 was copied.
    EXPECT_EQ(runTask(c->splitSegmentAtPlayhead(*c->recordingById("a"), c->segmentsOf("a")->at(0))), playFirst);
    // A finished track clears it too.
    runTask(c->togglePlayback(*c->recordingById("b")));
    // The engine ends the track by itself here, so the playing id has to be cleared from its
    // signal and not by a toggle.
    engine->finishTrack();
    EXPECT_FALSE(c->playingId());
}

TEST_F(RecordingsControllerTest, DeleteStopsThePlayingRecordingAndRenameIgnoresBlanks) {
    putRecording("a", 1000);
    server.on("POST", "/api/v2/storage/delete").reply(200, "{}");
    server.on("POST", "/api/v2/storage/release").reply(200, "{}");
    start();
    // Only spaces, so nothing is left after trimming and the title stays. With no change to wait
    // for, settle gives an unwanted write time to show up.
    runTask(c->rename(*c->recordingById("a"), QStringLiteral("   ")));
    settle();
    EXPECT_EQ(c->recordingById("a")->title, "a");
    // The outer spaces are trimmed before the name is stored.
    runTask(c->rename(*c->recordingById("a"), QStringLiteral("  Standup  ")));
    ASSERT_TRUE(waitUntil([&] { return c->recordingById("a")->title == "Standup"; }));

    runTask(c->togglePlayback(*c->recordingById("a")));
    ASSERT_TRUE(c->playingId());
    // By the time the task ends, the engine has stopped and the playing id is gone. The empty list
    // may follow a little later, so it is awaited.
    runTask(c->deleteRecording(*c->recordingById("a")));
    EXPECT_FALSE(c->playingId());
    EXPECT_FALSE(engine->playing());
    ASSERT_TRUE(waitUntil([&] { return c->recordings().empty(); }));
}

TEST_F(RecordingsControllerTest, RecordingIsRefusedOnThisComputerAndAnEditNeedsATranscript) {
    start();
    EXPECT_EQ(runTask(c->toggleRecording()), RecordingsController::DesktopRefusal);
    EXPECT_FALSE(c->isRecording());
    // Has no transcriptId. Saving then throws, as the edit has nowhere to go, while loading just
    // gives an empty result.
    RecordingSegment noTranscript;
    noTranscript.id = "s";
    noTranscript.recordingId = "a";
    EXPECT_THROW(runTask(c->saveEditedTranscript(noTranscript, QStringLiteral("words"), std::nullopt)), std::runtime_error);
    EXPECT_FALSE(runTask(c->loadTranscript(noTranscript)));
}

TEST_F(RecordingsControllerTest, AudioOnlyOnThisComputerIsUploadedOnceWhenOldEnough) {
    const QString dir = runTask(LocalMediaStore::dir(QStringLiteral("recordings")));
    // Creates a 1024-byte file in the recordings folder and returns its path. EXPECT is used
    // because ASSERT returns without a value, which does not compile in a lambda that returns one.
    const auto file = [&](const QString &name) {
        QFile f(dir + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1024, 'a'));
        return dir + "/" + name;
    };
    // Writes a recording with a stored path but no audio address, the state that makes it a
    // candidate for upload. Its age is set by moving createdAt back from the current time.
    const auto localOnly = [&](const QString &id, qint64 ageSeconds, const QString &path) {
        RecordingSession r;
        r.id = id;
        r.createdAt = platform::Timestamp::fromMicros(platform::now().micros() - ageSeconds * 1000000);
        r.storedLocalPath = path;
        admin.set(base + "/" + id, CloudMap::fromJson(r.toFirestore()));
    };
    int reservations = 0;
    // Each upload asks for a reservation first, so counting these requests counts the attempts.
    // Refusing them all keeps the recordings without audio, which shows whether a failed one is
    // tried again.
    server.on("POST", "/api/v2/storage/reserve").handle([&](const RecordedRequest &) {
        ++reservations;
        return FakeReply::jsonValue(200, Json{{"allowed", false}, {"reason", "quota"}});  // the upload fails
    });
    // 44 and 45 seconds sit on either side of the age limit, so only the second is tried at start.
    localOnly("young", 44, file("young.aac"));
    localOnly("old", 45, file("old.aac"));
    localOnly("missing", 600, dir + "/missing.aac");
    localOnly("outside", 600, TempHome::current()->path() + "/elsewhere.aac");
    // Creates the outside file, so that it is passed over for where it lies and not because it
    // does not exist.
    QFile(TempHome::current()->path() + "/elsewhere.aac").open(QIODevice::WriteOnly);
    start();
    ASSERT_TRUE(waitUntil([&] { return reservations == 1; }));
    // Another publish (a new recording arrives): the failed one is not tried again, the young
    // one is now old enough, the missing and outside files are never sent.
    advance(std::chrono::seconds(2));
    // This one has an audio address and is no candidate itself. Its arrival only makes the
    // controller look again, and by now young is 46 seconds old, which brings the count to 2.
    putRecording("other", 10);
    ASSERT_TRUE(waitUntil([&] { return reservations == 2; }));
    // Gives a third attempt time to appear before the count is checked again.
    settle();
    EXPECT_EQ(reservations, 2);
    ASSERT_TRUE(waitUntil([&] { return c->uploadingIds().isEmpty(); }));
    EXPECT_FALSE(c->recordingById("old")->audioUrl);
}

// Hands out one file, once.
struct OneFilePicker : platform::Pickers {
    QString file;
    QCoro::Task<std::optional<QString>> pickFile(platform::FilePickRequest) override {
        std::optional<QString> chosen = file;  // a copy: a returned member would be moved out
        co_return chosen;
    }
};

TEST_F(RecordingsControllerTest, AnImportedAudioFileBecomesARecordingAndIsTranscribed) {
    OneFilePicker picker;
    picker.file = TempHome::current()->path() + QStringLiteral("/Music/Team call.wav");
    QDir().mkpath(QFileInfo(picker.file).absolutePath());
    // Makes a real two-second tone, so the test needs ffmpeg on the path. The -nostdin option
    // keeps it from reading the terminal, and -y lets it overwrite an existing file.
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=300:duration=2",
                                           picker.file}),
              0);
    ASSERT_TRUE(QFile::exists(picker.file));
    // Reserve and attest both succeed, so the upload goes through and only the transcription is
    // refused.
    server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"allowed":true,"reservation_id":"r1"})");
    server.on("POST", "/api/v2/storage/attest").reply(200, "{}");
    QString transcribePath;
    // The ids are made during the import and cannot be known here, so the route uses placeholders.
    // The real path is kept and compared with the new recording's ids at the end.
    server.on("POST", "/api/v1/recordings/{rid}/segments/{sid}/transcribe").handle([&](const RecordedRequest &r) {
        transcribePath = r.path;
        return FakeReply::jsonValue(422, Json{{"detail", "Set QUARNHOLD_TRANSCRIBE_MODEL to transcribe here."}});
    });
    QStringList said;
    start();
    // Connected after start because the controller does not exist before it, and before
    // importAudio so that no message is missed. Only the message text is kept, not the title.
    QObject::connect(c.get(), &RecordingsController::toast, [&](const QString &, const QString &m) { said << m; });
    platform::Pickers::setCurrent(&picker);
    // The current picker is global and points at a local object. This guard clears it on every way
    // out, including a failed ASSERT, and being declared after the picker it is destroyed first.
    struct PutBack {
        ~PutBack() { platform::Pickers::setCurrent(nullptr); }
    } putBack;
    c->importAudio();
    // Allows 30 seconds, since the import handles a real audio file. The message tells of the
    // refusal, so it comes after the transcribe request.
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }, 30s));
    // The refusal is said in the server's own words; the recording and its audio are kept.
    EXPECT_EQ(said.first(), "Imported “Team call”, but it was not transcribed: Set QUARNHOLD_TRANSCRIBE_MODEL to transcribe here.");
    ASSERT_TRUE(waitUntil([&] { return c->recordings().size() == 1; }));
    const RecordingSession r = c->recordings().front().recording;
    EXPECT_EQ(r.title, "Team call");
    // The length is measured from the audio itself, so 50 ms either way is accepted around the two
    // seconds.
    EXPECT_NEAR(double(r.durationMs), 2000, 50);
    EXPECT_TRUE(r.audioUrl && !r.audioUrl->isEmpty());
    EXPECT_TRUE(QFile::exists(picker.file)) << "the person's own file stays where it was";
    ASSERT_TRUE(segmentsArrive(r.id, 1));
    // The import makes one segment that runs to the end of the recording.
    EXPECT_EQ(c->segmentsOf(r.id)->at(0).endMs, r.durationMs);
    EXPECT_EQ(transcribePath, "/api/v1/recordings/" + r.id + "/segments/" + c->segmentsOf(r.id)->at(0).id + "/transcribe");

    // A file with no sound in it is refused before anything is stored.
    QFile text(TempHome::current()->path() + "/notes.txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("words");
    text.close();
    // Calls the import step directly, without the picker, and gets the refusal as its result. The
    // list still holds just the earlier recording.
    EXPECT_EQ(runTask(c->importAudioFile(text.fileName())), "That file holds no audio this computer can play.");
    EXPECT_EQ(c->recordings().size(), 1u);
}

TEST(RecordingsFormats, DurationsDaysAndChips) {
    struct D {
        qint64 ms;
        const char *text;
    };
    // Hours appear only from 3600000 ms on and are not padded: 3725000 ms is 1 h, 2 min and 5 s,
    // so "1:02:05". Minutes and seconds keep two digits.
    for (const D &d : std::vector<D>{{65000, "01:05"}, {3725000, "1:02:05"}, {0, "00:00"}, {3599000, "59:59"}, {3600000, "1:00:00"}})
        EXPECT_EQ(RecordingsController::formatDuration(d.ms), d.text) << d.ms;

    // 23:59 and 0:00 test the edges of a day: each stays on its own date.
    EXPECT_EQ(RecordingDays::dayKey(QDateTime(QDate(2024, 3, 5), QTime(23, 59))), "2024-03-05");
    EXPECT_EQ(RecordingDays::dayKey(QDateTime(QDate(2023, 12, 31), QTime(0, 0))), "2023-12-31");
    struct L {
        QDate day;
        QDate today;
        const char *label;
    };
    const QDate tue(2024, 3, 5);
    // Today is passed in, so the labels do not depend on the clock. Yesterday works across a
    // year's end. Other days show weekday and date within the same year, as tomorrow does, but Dec
    // 30, 2023 seen from 2024 shows the year instead of the weekday.
    for (const L &l : std::vector<L>{{tue, tue, "Today"},
                                     {tue.addDays(-1), tue, "Yesterday"},
                                     {QDate(2023, 12, 31), QDate(2024, 1, 1), "Yesterday"},
                                     {QDate(2023, 12, 30), QDate(2024, 1, 1), "Dec 30, 2023"},
                                     {QDate(2024, 3, 3), tue, "Sunday, Mar 3"},
                                     {tue.addDays(1), tue, "Wednesday, Mar 6"}})
        EXPECT_EQ(RecordingDays::dayLabel(QDateTime(l.day, QTime(23, 59)), l.today), l.label) << l.label;

    using Rows = QList<QDateTime>;
    const QDateTime today10(tue, QTime(10, 0)), today9(tue, QTime(9, 0)), yesterday18(tue.addDays(-1), QTime(18, 0));
    // Tells groupByDay how to get a row's time. Here the rows are the times themselves.
    const auto at = [](const QDateTime &t) { return t; };
    const auto two = RecordingDays::groupByDay<QDateTime>(Rows{today10, today9, yesterday18}, at, tue);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].label, "Today");
    EXPECT_EQ(two[0].items.size(), 2);
    // A row is compared only with the group before it, so today, yesterday, today gives three
    // groups. Callers need sorted rows to get one group per day.
    EXPECT_EQ(RecordingDays::groupByDay<QDateTime>(Rows{today10, yesterday18, today9}, at, tue).size(), 3) << "only neighbours merge";

    EXPECT_EQ(RecordingsViewRules::footerText(12), "That's everything · 12 recordings");
    EXPECT_EQ(RecordingsViewRules::footerText(1), "That's everything · 1 recording");
    struct C {
        const char *status;
        const char *text;
        QColor color;
    };
    for (const C &k : std::vector<C>{{"none", "Not transcribed", QColor("#9B9B9B")},
                                     {"processing", "Transcribing…", QColor("#E0A100")},
                                     {"done", "Transcribed", QColor("#13834D")},
                                     {"failed", "Failed", QColor("#D64545")}}) {
        EXPECT_EQ(RecordingsViewRules::chipText(k.status), QString::fromUtf8(k.text));
        EXPECT_EQ(RecordingsViewRules::chipColor(k.status), k.color) << k.status;
    }
}

// ---- the transcript editor

TEST(TranscriptEditor, EditsAreTrackedAgainstWhatWasLoaded) {
    TranscriptEditorState e;
    // When both texts are present the edited one wins, and the badge shows that it did.
    e.applyDocument(Json{{"transcript", "machine words"}, {"editedTranscript", "my words"}});
    EXPECT_FALSE(e.loading());
    EXPECT_EQ(e.plainText(), "my words");
    EXPECT_TRUE(e.showEditedBadge());
    // Dirty comes from comparing with the loaded text and is not a flag that stays set, so typing
    // the old text back clears it. The badge is hidden while there are unsaved changes.
    e.setPlainText("my words!");
    EXPECT_TRUE(e.dirty());
    EXPECT_FALSE(e.showEditedBadge());
    e.setPlainText("my words");
    EXPECT_FALSE(e.dirty()) << "undoing back to the loaded text";
    EXPECT_TRUE(e.showEditedBadge());

    TranscriptEditorState blank;
    // An empty edited text counts as no edit, so the machine's words are shown without a badge.
    blank.applyDocument(Json{{"transcript", "machine words"}, {"editedTranscript", ""}});
    EXPECT_EQ(blank.plainText(), "machine words");
    EXPECT_FALSE(blank.showEditedBadge());

    TranscriptEditorState wrong;
    // The failed read leaves the state as it was before any document: still loading.
    EXPECT_THROW(wrong.applyDocument(Json{{"transcript", 7}}), std::runtime_error) << "a key of another type fails the read";
    EXPECT_TRUE(wrong.loading());
}

TEST(TranscriptEditor, TurnsSaveEveryEntryButOnlyNonBlankLines) {
    TranscriptEditorState e;
    // Covers the ways a label is made: speaker 0 with a blank label becomes "Speaker 1", as
    // numbers are shown counting from one, "B" becomes "Speaker B", and no speaker at all gives
    // plain "Speaker".
    e.applyDocument(Json{{"speakerTurns",
                          Json::array({Json{{"speaker", 0}, {"label", ""}, {"text", "hello"}, {"start", 0.5}},
                                       "not a map",
                                       Json{{"speaker", "B"}, {"text", "there"}},
                                       Json{{"text", "bye"}}})}});
    ASSERT_TRUE(e.hasTurns());
    const QVariantList turns = e.turns();
    ASSERT_EQ(turns.size(), 3) << "entries that are not maps are skipped";
    EXPECT_EQ(turns[0].toMap()["label"], "Speaker 1");
    EXPECT_EQ(turns[1].toMap()["label"], "Speaker B");
    EXPECT_EQ(turns[2].toMap()["label"], "Speaker");
    // The index counts the turns that were kept. Index 1 is speaker B, although B stood third in
    // the document.
    e.setTurnText(1, "   ");
    EXPECT_TRUE(e.dirty());
    // The two results differ on purpose: the joined text leaves out the blank line, while the list
    // keeps all three turns so that their places and times still match.
    const auto [text, list] = e.outgoing();
    EXPECT_EQ(text, "hello\nbye");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[1]["text"], "   ");
    EXPECT_EQ((*list)[0]["start"], 0.5) << "times are copied through";
    // Filled in on the way out, as the loaded turn had no such key.
    EXPECT_EQ((*list)[0]["isAvatar"], false);

    // A tag answer with fewer turns updates only the leading ones; the texts stay.
    e.applyTagAnswer(Json{{"turns", Json::array({Json{{"label", "Mom"}, {"speakerId", "v1"}, {"isAvatar", true}}})}});
    EXPECT_EQ(e.turns()[0].toMap()["label"], "Mom");
    EXPECT_EQ(e.turns()[0].toMap()["isAvatar"], true);
    EXPECT_EQ(e.turns()[1].toMap()["label"], "Speaker B");
}

TEST(TranscriptEditor, InsightsShowAtMostFourOfEachAndTheBannerByStatus) {
    Json top = Json::array();
    // Five names, one more than the limit of four, so Bored is left out.
    for (const char *n : {"Calm", "Joy", "Focus", "Tired", "Bored"}) top.push_back(Json{{"name", n}});
    TranscriptEditorState e;
    e.applyDocument(Json{{"emotion", {{"top", top}}}, {"emotionStatus", "done"}, {"sentimentAverage", {{"sentiment", "positive"}}},
                         {"topics", Json::array({"work", 3})}});
    const QVariantList chips = e.chips();
    // Four emotions, one tone and two topics, in that order. This is why index 4 is the tone and
    // index 6 the last topic, whose number 3 is turned into text.
    ASSERT_EQ(chips.size(), 4 + 1 + 2);
    EXPECT_EQ(chips[0].toMap()["text"], "🎙 Calm");
    EXPECT_EQ(chips[4].toMap()["text"], "Positive tone");
    EXPECT_EQ(chips[4].toMap()["color"].value<QColor>(), QColor("#22C55E"));
    EXPECT_EQ(chips[6].toMap()["text"], "3");
    EXPECT_EQ(e.banner(), "");

    TranscriptEditorState pending;
    // The same emotions as before, so the empty chips come from the status alone.
    pending.applyDocument(Json{{"emotion", {{"top", top}}}, {"emotionStatus", "processing"}});
    EXPECT_TRUE(pending.chips().isEmpty()) << "emotions show only once done";
    EXPECT_EQ(pending.banner(), "Reading your vocal tone…");
    EXPECT_EQ(TranscriptEditorState::emotionBanner("insufficient_credits"), "Out of credits for vocal-emotion analysis.");
    EXPECT_EQ(TranscriptEditorState::emotionBanner("none"), "");
}

TEST(TranscriptEditor, ASaveWithoutATranscriptSaysCouldntSave) {
    // Built without onInit and without the fixture, so it knows no recordings or segments.
    RecordingsController controller;
    TranscriptEditorState e;
    e.setController(&controller);
    e.applyDocument(Json{{"transcript", "words"}});
    e.setPlainText("better words");
    QStringList toasts;
    // Keeps the title, where the controller tests above keep the message.
    QObject::connect(&e, &TranscriptEditorState::toast, [&](const QString &title, const QString &) { toasts << title; });
    e.save();  // the segment is not known: nothing can hold the edit
    // The outcome of save is reported by signal, so the test waits for the toast instead of
    // reading a result.
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts.first(), "Couldn't save");
    // A failed save ends the saving state but keeps the edit as unsaved, so the person can try
    // again.
    EXPECT_TRUE(e.dirty()) << "Save stays enabled";
    EXPECT_FALSE(e.saving());
}

} // namespace

// With the link down a rename and a delete show at once and are sent when the link is back; a
// rename the server refuses then puts the old name back and says so. Before, both waited for
// the server's answer before the list changed.
TEST_F(RecordingsControllerTest, RenameAndDeleteShowAtOnceOfflineAndARefusalIsTakenBack) {
    putRecording("a", 1000);
    putRecording("b", 2000);
    server.on("POST", "/api/v2/storage/delete").reply(200, "{}");
    server.on("POST", "/api/v2/storage/release").reply(200, "{}");
    start();
    QStringList said;
    QObject::connect(c.get(), &RecordingsController::toast, [&](const QString &, const QString &m) { said << m; });
    ASSERT_TRUE(waitUntil([&] { return listedIds().size() == 2; }));

    admin.goOffline();
    c->remove(QStringLiteral("a"));
    // Settling is enough here: the list has to change with the link still down, so there is no
    // server answer to wait for.
    settle();
    EXPECT_EQ(listedIds(), QStringList{"b"}) << "the delete waited for the server";
    // The list and the server disagree at this point: a is gone from view but still stored until
    // the queued delete is sent.
    EXPECT_TRUE(admin.read(base + "/a")) << "nothing reached the server while offline";
    admin.goOnline();
    ASSERT_TRUE(waitUntil([&] { return !admin.read(base + "/a"); })) << "the queued delete never landed";

    admin.goOffline();
    // Set up while offline, so that the refusal meets the queued write to b once the link returns.
    admin.failNext(CloudOp::Set, base + "/b", QStringLiteral("permission-denied"));
    // The task is kept and not waited for, so that isReady can show it finished without the
    // server.
    auto renaming = c->rename(*c->recordingById("b"), QStringLiteral("Standup"));
    settle();
    EXPECT_TRUE(renaming.isReady()) << "the rename waited for the server";
    ASSERT_TRUE(c->recordingById("b"));
    EXPECT_EQ(c->recordingById("b")->title, "Standup");
    admin.goOnline();
    // Waits for both effects of the refusal, the message and the old title, as either could come
    // first. The pointer is tested before it is used because the lookup can give null.
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty() && c->recordingById("b") && c->recordingById("b")->title == "b"; }))
        << "the refused name stayed, or nobody was told: " << said.join("|").toStdString();
    EXPECT_TRUE(said.last().contains("Standup")) << said.last().toStdString();
    // The stored title was b throughout: the refused write changed only what was shown.
    EXPECT_EQ(admin.read(base + "/b")->value("title"), platform::cloud::CloudValue(QStringLiteral("b")));
}
