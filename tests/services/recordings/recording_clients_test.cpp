/*
 * Checks the two clients that talk to the recordings API, one for transcribing a segment and one
 * for tagging a speaker's turn. Each is tested from both sides: a fake server records the exact
 * JSON that was sent, and outcomeOf and answerOf are called directly with a status and body to see
 * how an answer is read. The transcription client turns failures into an outcome with a message,
 * whereas the speaker client gives back JSON or none.
 */
#include <gtest/gtest.h>

#include "services/recordings/recording_transcription_client.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;

namespace {

class RecordingClientsTest : public SignedInCloudTest {};

TEST_F(RecordingClientsTest, TranscribeSendsOnlyTheKeysItHasAndReadsTheStatus) {
    server.on("POST", "/api/v1/recordings/{rid}/segments/{sid}/transcribe").reply(202, "{}");
    // The end comes before the start in the argument list: 60000 is endMs and the last 0 is
    // startMs.
    TranscribeResponse r = runTask(RecordingTranscriptionClient::requestSegmentTranscription(
        "rec 1", "s 1", QString(), 60000, "en-US", 0));
    EXPECT_EQ(r.outcome, TranscribeOutcome::accepted);
    auto sent = server.requestsTo("POST", "/api/v1/recordings/{rid}/segments/{sid}/transcribe");
    ASSERT_EQ(sent.size(), 1);
    // The space in the id survives the trip through the URL path.
    EXPECT_EQ(sent[0].params["rid"], "rec 1");
    // Comparing the dumped text pins the order of the keys as well as their values. The null audio
    // URL and the unset force flag are left out, not sent as null or false.
    EXPECT_EQ(sent[0].json().dump(), R"({"language":"en-US","startMs":0,"endMs":60000})");

    runTask(RecordingTranscriptionClient::requestSegmentTranscription("r", "s", QString("https://a/b"), 5, "auto", 1, true));
    sent = server.requestsTo("POST", "/api/v1/recordings/{rid}/segments/{sid}/transcribe");
    EXPECT_EQ(sent[1].json().dump(), R"({"language":"auto","startMs":1,"endMs":5,"audioUrl":"https://a/b","force":true})");

    // With the server down there is no status to map, and the client must report a failed outcome
    // instead of throwing.
    server.shutdown();
    r = runTask(RecordingTranscriptionClient::requestSegmentTranscription("r", "s", std::nullopt, 5, "auto", 1));
    EXPECT_EQ(r.outcome, TranscribeOutcome::failed);
    EXPECT_EQ(r.message, "Could not reach the transcription service.");
}

TEST(RecordingTranscriptionOutcome, EachStatusHasItsOutcomeAndMessage) {
    // For 402 and 422 the server's own words win if the body has them, and a body that is no JSON
    // object falls back to a fixed text. For 404 and 409 the fixed text stands whatever the server
    // says. A 201 counts as failed although it is in the 2xx range, and in the 500 case a null
    // message is passed over in favour of error.
    const struct {
        int status;
        const char *body;
        TranscribeOutcome outcome;
        std::optional<QString> message;
    } cases[] = {
        {200, "", TranscribeOutcome::alreadyDone, std::nullopt},
        {202, "", TranscribeOutcome::accepted, std::nullopt},
        {402, "not json", TranscribeOutcome::insufficientCredits, "Not enough credits to transcribe."},
        {402, R"({"message":"Top up"})", TranscribeOutcome::insufficientCredits, "Top up"},
        {404, R"({"message":"ignored"})", TranscribeOutcome::notReady, "Audio is not ready yet — try again in a moment."},
        {409, R"({"message":"ignored"})", TranscribeOutcome::alreadyProcessing, "This segment is already being transcribed."},
        {422, R"({"detail":"Only English"})", TranscribeOutcome::unsupportedLanguage, "Only English"},
        {422, "[]", TranscribeOutcome::unsupportedLanguage, "That language is not supported."},
        {201, "", TranscribeOutcome::failed, "Transcription failed (201)."},
        {500, R"({"message":null,"error":"boom"})", TranscribeOutcome::failed, "boom"},
    };
    for (const auto &c : cases) {
        const TranscribeResponse r = RecordingTranscriptionClient::outcomeOf(c.status, c.body);
        EXPECT_EQ(r.outcome, c.outcome) << c.status << " " << c.body;
        EXPECT_EQ(r.message, c.message) << c.status << " " << c.body;
    }
}

TEST_F(RecordingClientsTest, TagTurnSendsAllFourKeysAndReadsTheServersError) {
    server.on("POST", "/api/v1/recordings/{rid}/segments/{sid}/transcripts/{tid}/tag-turn")
        .reply(200, R"({"turns":[{"speaker":"Ana"}]})");
    auto answer = runTask(RecordingSpeakerClient::tagTurn("r", "s", "t", 2, QString("Ana"), false));
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["turns"][0]["speaker"], "Ana");
    const auto sent = server.requestsTo("POST", "/api/v1/recordings/{rid}/segments/{sid}/transcripts/{tid}/tag-turn");
    ASSERT_EQ(sent.size(), 1);
    // The speakerId that was not given goes out as null, unlike the transcription request, which
    // drops the keys it has no value for.
    EXPECT_EQ(sent[0].json().dump(), R"({"turnIndex":2,"label":"Ana","isSelf":false,"speakerId":null})");

    // An error answer still gives JSON, with the code from detail.error or "tag_failed" when
    // detail is absent or null. A detail that is a text, a body that is not JSON, and an array
    // even under 200 give nothing.
    const struct {
        int status;
        const char *body;
        std::optional<std::string> error;  // none: the call gives none
        bool gives = true;
    } cases[] = {
        {400, "{}", "tag_failed"},
        {409, R"({"detail":{"error":"voice_not_ready"}})", "voice_not_ready"},
        {500, R"({"detail":null})", "tag_failed"},
        {500, R"({"detail":"text"})", std::nullopt, false},
        {500, "not json", std::nullopt, false},
        {200, "[1]", std::nullopt, false},
    };
    for (const auto &c : cases) {
        std::optional<Json> got;
        try {
            got = RecordingSpeakerClient::answerOf(c.status, c.body);
        } catch (const std::exception &) {
            // Throwing and returning an empty optional both count as giving none, so the table
            // does not say which of the two a bad body leads to.
            got.reset();
        }
        EXPECT_EQ(got.has_value(), c.gives) << c.body;
        if (got && c.error) {
            EXPECT_EQ((*got)["error"], *c.error) << c.body;
        }
    }
}

} // namespace
