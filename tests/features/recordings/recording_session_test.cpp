/*
 * Checks how recording documents become model objects and how those are written back. JSON enters
 * through fromFirestore or fromMap, and toFirestore or toMap gives JSON again, so several tests
 * compare both ends of that trip. Absent keys and unknown names fall back to defaults, while the
 * wrong types tried in the typed fields throw. The local path test also depends on order, because
 * asking for the recordings folder changes what localPath returns afterwards.
 */
#include <gtest/gtest.h>
#include "services/recordings/model/recording_session.h"
#include "features/recordings/recordings_controller.h"
#include "run_task.h"
#include "services/storage/local_media_store.h"

using namespace qh;
using qh::test::runTask;

TEST(RecordingSession, ReadsDefaultsAndWritesEveryKeyBack) {
    // The blank id gives way to the document id passed beside it. The string "true" leaves hidden
    // false instead of throwing, and 1500.9 is cut down to 1500, not rounded up.
    const RecordingSession bare = RecordingSession::fromFirestore("doc1", parseJson(R"({"id":"","hidden":"true","durationMs":1500.9})"));
    EXPECT_EQ(bare.id, "doc1");
    EXPECT_EQ(bare.title, "Recording");
    EXPECT_FALSE(bare.hidden) << "only the boolean true hides";
    EXPECT_EQ(bare.durationMs, 1500);
    EXPECT_EQ(bare.source, RecordingSource::phone);
    const RecordingSession watch = RecordingSession::fromFirestore(
        "r2", parseJson(R"({"title":"Watch recording","createdAt":{"__timestamp":1780000000123456},"source":"appleWatch",
                            "captureStatus":"done","transcriptStatus":"processing","localPath":"/x/watch_r2.m4a",
                            "biometrics":{"avgHeartRate":72,"sampleCount":3,"hrTimeline":[[0,70],[5000,72],[10000]]}})"));
    EXPECT_EQ(watch.createdAt.micros(), 1780000000123456);
    EXPECT_EQ(watch.captureStatus, CaptureStatus::complete) << "an unknown name reads as the default";
    EXPECT_EQ(watch.transcriptStatus, TranscriptStatus::processing);
    ASSERT_TRUE(watch.biometrics);
    // The third entry, [10000], has a time but no heart rate, so it is dropped and two points
    // remain.
    EXPECT_EQ(watch.biometrics->hrTimeline.size(), 2u);
    EXPECT_TRUE(watch.isPlayable()) << "a stored local path is enough";
    const Json written = watch.toFirestore();
    // Every key is written even when it has no value: audioUrl comes out as null and is not left
    // out.
    EXPECT_EQ(written.size(), 14u);
    EXPECT_TRUE(written["audioUrl"].is_null());
    EXPECT_EQ(written["createdAt"], parseJson(R"({"__timestamp":1780000000123456})")) << "the stored cloud timestamp form";
    EXPECT_EQ(RecordingSession::fromFirestore("r2", written).biometrics, watch.biometrics) << "the flat timeline reads back";
    // Source names match by exact case: "appleWatch" is known above, "AppleWatch" is not and reads
    // as phone.
    EXPECT_EQ(RecordingSession::fromFirestore("r3", parseJson(R"({"source":"AppleWatch"})")).source, RecordingSource::phone);
}

TEST(RecordingSession, AWronglyTypedValueFailsTheWholeDocument) {
    // Each document holds a single wrong value, two of them nested under biometrics, so a bad
    // inner value fails the outer read too.
    for (const char *doc : {R"({"durationMs":"1500"})", R"({"title":5})", R"({"source":1})",
                            R"({"biometrics":{"avgHeartRate":"70"}})", R"({"biometrics":{"hrTimeline":[0,"70"]}})"})
        EXPECT_THROW(RecordingSession::fromFirestore("r", parseJson(doc)), RecordingParseError) << doc;
    EXPECT_THROW(RecordingSegment::fromFirestore("s", parseJson(R"({"language":3})")), RecordingParseError);
}

TEST(BiometricSummary, ReadsFlatAndNestedTimelines) {
    struct Case {
        const char *json;
        size_t points;
    };
    // A flat list is read in pairs. [0,70,5000] gives one point because 5000 has no partner, and
    // [0,null,5000,72] loses its first pair but keeps (5000,72). An object in place of a list
    // gives no points and does not throw.
    for (const Case &c : {Case{"[[0,70],[5000,72],[10000]]", 2}, Case{"[0,70,5000]", 1}, Case{"[0,null,5000,72]", 1},
                          Case{"[]", 0}, Case{"{}", 0}})
        EXPECT_EQ(BiometricSummary::parseHrTimeline(parseJson(c.json)).size(), c.points) << c.json;
    BiometricSummary one;
    // One point is held but does not count as a timeline.
    one.hrTimeline = {{0, 70}};
    EXPECT_FALSE(one.hasTimeline());
    EXPECT_FALSE(BiometricSummary{}.toMap().contains("hrTimeline"));
    EXPECT_EQ(BiometricSummary::fromMap(parseJson("[1,2]")), std::nullopt);
}

TEST(RecordingSegment, ReadsItsLanguageAndWritesTheServerTime) {
    const RecordingSegment s = RecordingSegment::fromFirestore("s1", parseJson(R"({"recordingId":"r1","index":2.0})"));
    EXPECT_EQ(s.language, "auto");
    EXPECT_EQ(s.index, 2);
    EXPECT_STREQ(recordingLanguageForCode("xx").label, "Auto / Mixed (Indian + English)");
    EXPECT_STREQ(recordingLanguageForCode("en-US").model, "nova-3");
    EXPECT_EQ(recordingLanguages().size(), 36u);
    const Json written = s.toFirestore();
    EXPECT_EQ(written.size(), 12u);
    // The write carries a marker that asks the server for its own time, not a time taken from this
    // computer.
    EXPECT_EQ(written["updatedAt"], parseJson(R"({"__sentinel":"serverTimestamp"})"));
    EXPECT_EQ(logName(TranscribeOutcome::failed), "TranscribeOutcome.failed");
}

TEST(RecordingSession, AnOldInstallsPathFindsTheFileInTodaysFolder) {
    RecordingSession r;
    r.storedLocalPath = QStringLiteral("/old/Documents/recordings/watch_r9.m4a");
    // Has to run before the dir call below: once the folder is known, localPath keeps only the
    // file name and puts today's folder in front.
    EXPECT_EQ(r.localPath(), r.storedLocalPath) << "before the folder is known";
    const QString folder = runTask(LocalMediaStore::dir("recordings"));
    EXPECT_EQ(r.localPath(), folder + "/watch_r9.m4a");
}

namespace qh {
namespace {

TEST(TranscriptEngineTexts, TheOfflineRecogniserIsNamedForWhatItHears) {
    const struct {
        const char *doc;
        const char *label;
        bool note;
    } cases[] = {
        {R"({"language":"auto","transcriptStatus":"done","transcriptEngine":"pocketsphinx"})", "English (offline)", true},
        {R"({"language":"hi-IN","transcriptStatus":"done","transcriptEngine":"pocketsphinx"})", "English (offline)", true},
        {R"({"language":"auto","transcriptStatus":"done","transcriptEngine":"endpoint"})", "Auto / Mixed (Indian + English)", false},
        {R"({"language":"en-GB","transcriptStatus":"none"})", "English (UK)", false},
    };
    // The engine outranks the language once it is pocketsphinx: a hi-IN segment is still labelled
    // English (offline). Otherwise the label comes from the segment's language code.
    for (const auto &c : cases) {
        const RecordingSegment s = RecordingSegment::fromFirestore("s", parseJson(c.doc));
        EXPECT_EQ(RecordingsController::transcriptLanguageLabel(s), QString::fromUtf8(c.label)) << c.doc;
        EXPECT_EQ(RecordingsController::transcriptEngineNote(s).startsWith("Transcribed offline on this computer"), c.note) << c.doc;
    }
}

} // namespace
} // namespace qh
