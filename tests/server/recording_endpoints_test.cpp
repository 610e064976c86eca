/*
 * Takes a spoken recording through transcription and speaker naming over the HTTP routes, with
 * real audio made by espeak-ng and heard by PocketSphinx. Setup uploads the sound, then writes a
 * recording that links to it and one segment that is not yet transcribed. The transcribe route
 * answers at once and works on afterwards, so the test polls the segment document until its status
 * is "done" and then follows its transcriptId to the transcript. Refused requests must leave that
 * status at "none". Two rule functions of the endpoints are also checked on their own, without a
 * server.
 */
#include "cloud_admin.h"
#include "model_proxy_fixture.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/json_fields.h"
#include "platform/media/wav_audio.h"
#include "server/media/media_settings.h"
#include "server/media/offline_transcriber.h"
#include "server/meditation/espeak_voice.h"
#include "server/recordings/recording_endpoints.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

// A person ("ann") with one recording whose audio espeak-ng spoke, and its one segment.
class RecordingEndpointsTest : public ModelEndpointFixture {
protected:
    // The order matters: the download link exists only once the upload has finished, and the
    // recording document needs that link. ASSERT_TRUE stops here if nothing was spoken, so no test
    // goes on with empty audio.
    void SetUp() override {
        ModelEndpointFixture::SetUp();
        const auto spoken = server::EspeakVoice::speak(QStringLiteral("open the door please"), QStringLiteral("en-us+klatt2"), 150);
        ASSERT_TRUE(spoken.ok);
        const QByteArray wav = platform::WavAudio::wrap(spoken.pcm, server::EspeakVoice::sampleRate());
        const auto ref = cloud().storage().ref(QStringLiteral("users/ann/recordings/rec1.wav"));
        runTask(ref.putData(wav, platform::cloud::SettableMetadata{QStringLiteral("audio/wav"), std::nullopt, {}})->result());
        audioUrl = runTask(ref.getDownloadURL());
        CloudAdmin admin(cloud().db());
        admin.set(QStringLiteral("users/ann/recordings/rec1"),
                  CloudMap::fromJson(Json{{"title", "Morning"}, {"audioUrl", audioUrl.toStdString()}, {"durationMs", 4000}}));
        setSegment({{"index", 0}, {"startMs", 0}, {"endMs", 4000}, {"language", "en-US"}, {"transcriptStatus", "none"}});
    }
    void setSegment(const Json &data) { CloudAdmin(cloud().db()).set(segmentPath, CloudMap::fromJson(data)); }
    // A segment that does not exist reads as an empty object, so a check on one of its fields
    // fails in the ordinary way instead of throwing.
    Json segment() { return CloudAdmin(cloud().db()).read(segmentPath).value_or(CloudMap()).toJson(); }
    // Called without arguments it sends an empty object for seg1, leaving the language and the
    // time span to the server.
    platform::net::Response transcribe(Json body = Json::object(), const QString &sid = QStringLiteral("seg1")) {
        return call("POST", QStringLiteral("/api/v1/recordings/rec1/segments/%1/transcribe").arg(sid), dumpJson(body), token);
    }
    platform::net::Response tag(const QString &tid, const Json &body) {
        return call("POST", QStringLiteral("/api/v1/recordings/rec1/segments/seg1/transcripts/%1/tag-turn").arg(tid), dumpJson(body), token);
    }

    Json json(const platform::net::Response &r) { return parseJson(r.body); }
    QString detail(const platform::net::Response &r) { return json::string(json(r), "detail"); }

    // Must name the same recording and segment as the routes in transcribe() and tag(), or the
    // tests would watch a document the server never touches.
    const QString segmentPath = QStringLiteral("users/ann/recordings/rec1/segments/seg1");
    QString audioUrl;
};

TEST_F(RecordingEndpointsTest, ASegmentIsHeardOnThisComputerAndWrittenIntoItsDocuments) {
    ASSERT_TRUE(server::OfflineTranscriber::available()) << "pocketsphinx-en-us is installed by scripts/bootstrap";
    // 202 means accepted, not finished: the status is already "processing" when the answer
    // arrives, and the transcript comes later.
    const auto started = transcribe({{"language", "en-US"}, {"startMs", 0}, {"endMs", 4000}});
    ASSERT_EQ(started.status, 202) << started.body.toStdString();
    EXPECT_EQ(json::string(segment(), "transcriptStatus"), "processing");
    // A second ask while it runs is refused.
    EXPECT_EQ(transcribe().status, 409);
    // Recognition runs on this computer, so up to 60 seconds are allowed; on a timeout the segment
    // is printed to show how far it got.
    ASSERT_TRUE(waitUntil([&] { return json::string(segment(), "transcriptStatus") == "done"; }, std::chrono::seconds(60)))
        << segment().dump();
    const Json seg = segment();
    const QString tid = json::string(seg, "transcriptId");
    // The id becomes part of the transcript's path below, so there is no point in going on without
    // it.
    ASSERT_FALSE(tid.isEmpty());
    // Only one word of the spoken phrase is looked for, so a transcript that mishears the others
    // still passes.
    EXPECT_TRUE(json::string(seg, "transcriptPreview").contains("door")) << seg.dump();
    const Json transcript =
        CloudAdmin(cloud().db()).read(segmentPath + "/transcripts/" + tid).value_or(CloudMap()).toJson();
    EXPECT_TRUE(json::string(transcript, "transcript").contains("door"));
    EXPECT_EQ(json::string(transcript, "engine"), "pocketsphinx");
    // One voice spoke, so there is a single turn, with speaker 0; tagging below addresses it as
    // turnIndex 0.
    ASSERT_EQ(transcript["speakerTurns"].size(), 1u);
    EXPECT_EQ(transcript["speakerTurns"][0]["speaker"], 0);

    // Done: answered 200 unless forced.
    EXPECT_EQ(transcribe().status, 200);

    // The person names the voice; the answer carries the turns the editor copies from.
    const auto named = tag(tid, {{"turnIndex", 0}, {"label", " Mom "}, {"isSelf", false}, {"speakerId", nullptr}});
    // The label is trimmed before it is kept: " Mom " comes back as "Mom".
    ASSERT_EQ(named.status, 200) << named.body.toStdString();
    EXPECT_EQ(json(named)["turns"][0]["label"], "Mom");
    EXPECT_EQ(json(named)["turns"][0]["isAvatar"], false);
    // Marking the voice as one's own needs no label: null is accepted when isSelf is true, and the
    // stored turn gets the speakerId "self".
    const auto self = tag(tid, {{"turnIndex", 0}, {"label", nullptr}, {"isSelf", true}, {"speakerId", nullptr}});
    ASSERT_EQ(self.status, 200);
    EXPECT_EQ(json(self)["turns"][0]["isAvatar"], true);
    const Json stored = CloudAdmin(cloud().db()).read(segmentPath + "/transcripts/" + tid).value_or(CloudMap()).toJson();
    EXPECT_EQ(stored["speakerTurns"][0]["speakerId"], "self");
    EXPECT_TRUE(json::string(stored["speakerTurns"][0], "text").contains("door")) << "the words stay";

    struct Refusal {
        Json body;
        int status;
        const char *error;
    };
    // The transcript has one turn, so index 3 is past its end; a label of two blanks is empty once
    // trimmed, and isSelf is false, so nothing names the speaker.
    for (const Refusal &r : std::vector<Refusal>{{{{"turnIndex", 3}, {"label", "X"}, {"isSelf", false}}, 400, "turn_out_of_range"},
                                                 {{{"turnIndex", 0}, {"label", "  "}, {"isSelf", false}}, 400, "label_missing"}}) {
        const auto refused = tag(tid, r.body);
        EXPECT_EQ(refused.status, r.status);
        EXPECT_EQ(json::string(json(refused)["detail"], "error"), r.error);
    }
    EXPECT_EQ(json::string(json(tag("nope", {{"turnIndex", 0}, {"label", "X"}}))["detail"], "error"), "transcript_not_found");
}

TEST_F(RecordingEndpointsTest, RefusalsSayWhyAndLeaveTheSegmentAlone) {
    struct Case {
        const char *what;
        std::function<void()> arrange;
        Json body;
        QString sid;
        int status;
    };
    // Each arrange runs just before its own request and is not undone. The last case replaces the
    // recording's audio link, so a case that needs the real audio has to stand before it.
    const std::vector<Case> cases{
        {"an unknown segment", [] {}, Json::object(), "segX", 404},
        {"an id that is not one", [] {}, Json::object(), "a.b", 400},
        {"a language PocketSphinx cannot hear", [] {}, Json{{"language", "hi"}}, "seg1", 422},
        {"audio that is another person's",
         [&] {
             CloudAdmin(cloud().db()).set(QStringLiteral("users/ann/recordings/rec1"),
                                          CloudMap::fromJson(Json{{"audioUrl", "https://elsewhere.test/a.wav"}}));
         },
         Json::object(), "seg1", 404},
    };
    // Asked before the table runs, while the recording still links to its own audio. The detail
    // must contain the text of TranscribeModelVariable, so the person learns which setting is
    // concerned.
    const auto untranslated = transcribe({{"language", "hi"}});
    EXPECT_TRUE(detail(untranslated).contains(server::MediaSettings::TranscribeModelVariable)) << untranslated.body.toStdString();
    for (const Case &c : cases) {
        c.arrange();
        const auto answer = transcribe(c.body, c.sid);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body.toStdString();
        // Checked after each case: a refusal that had already set "processing" would leave the
        // segment looking busy.
        EXPECT_EQ(json::string(segment(), "transcriptStatus"), "none") << c.what;
    }
    // Signed out: no answer for anybody's recordings.
    EXPECT_EQ(call("POST", "/api/v1/recordings/rec1/segments/seg1/transcribe", "{}").status, 401);
}

// "auto" and English, with or without a region, are heard offline; other languages are not.
TEST(RecordingEndpointsRules, OfflineLanguagesAndIds) {
    for (const char *heard : {"auto", "en-US", "en-GB", "en"}) EXPECT_TRUE(server::RecordingEndpoints::offlineHears(heard)) << heard;
    for (const char *not_heard : {"hi", "es", "fr-FR"}) EXPECT_FALSE(server::RecordingEndpoints::offlineHears(not_heard)) << not_heard;
    // An id becomes one step of a document path, where a slash would add a level. Letters, digits,
    // '_' and '-' pass; an empty id, dots, blanks and letters outside ASCII do not. fromUtf8 makes
    // "ä" arrive as one letter.
    for (const char *bad : {"", "..", "a/b", "a b", "ä"}) EXPECT_FALSE(server::RecordingEndpoints::safeId(QString::fromUtf8(bad))) << bad;
    EXPECT_TRUE(server::RecordingEndpoints::safeId("Abc_12-x"));
}

} // namespace
