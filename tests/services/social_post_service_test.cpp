/*
 * Sends the journal video request to a local test server and checks both the body that goes out
 * and the answer or error text that comes back. The fixture signs a user in and out, request()
 * supplies one valid form, and failure() turns a thrown exception into text that can be compared.
 */
#include <gtest/gtest.h>

#include "services/social_post_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

class SocialPostServiceTest : public test::SignedInCloudTest {
protected:
    // The values are picked for the checks below: 45 seconds is no multiple of ten, the avatar has
    // a field that must not be sent, and the mood is left unset.
    static SocialPostService::JournalVideoRequest request() {
        SocialPostService::JournalVideoRequest r;
        r.aspectRatio = QStringLiteral("9:16");
        r.avatarData = Json{{"id", "a1"}, {"name", "Ava"}, {"traits", Json::array({"calm"})}, {"imageUrl", "drop me"}};
        r.customContext = QStringLiteral("my week");
        r.narrationMode = QStringLiteral("voiceover");
        r.partDurationSeconds = 45;
        r.storyStyle = QStringLiteral("cinematic");
        return r;
    }
    // Returns the exception's text, or an empty string when the task succeeds, so an unexpected
    // success cannot match an expected message.
    static QString failure(QCoro::Task<Json> task) {
        try {
            test::runTask(std::move(task));
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
};

TEST_F(SocialPostServiceTest, JournalVideoSendsOnePartAndNormalisesTheAnswer) {
    signIn(QStringLiteral("u1"));
    server.on("POST", "/video/generate-journal-multipart")
        .replyJson(200, Json{{"success", true}, {"stored_scene_list_ids", Json::array({"sl1"})}});
    SocialPostService service;
    const Json answer = test::runTask(service.generateJournalVideoScenes(request()));
    // The server sent two fields only; the rest are defaults filled in by the service, so callers
    // can read them without checking.
    EXPECT_EQ(answer, (Json{{"success", true}, {"stored_scene_list_ids", Json::array({"sl1"})}, {"total_parts", 1},
                            {"series_title", ""}, {"all_parts", Json::array()}, {"scenes", Json::array()}}));

    const auto sent = server.requestsTo("POST", "/video/generate-journal-multipart");
    ASSERT_EQ(sent.size(), 1);
    const Json body = sent[0].json();
    EXPECT_EQ(body["user_id"], "u1");
    EXPECT_EQ(body["part_duration_seconds"], 45);
    // 45 seconds hold four whole ten-second scenes; the remaining five seconds add none.
    EXPECT_EQ(body["scenes_per_part"], 4) << "whole ten-second scenes";
    EXPECT_FALSE(body.contains("mood")) << "no mood chosen";
    EXPECT_TRUE(body["journal_entries"].is_array());
    EXPECT_EQ(body["avatar_data"], (Json{{"id", "a1"}, {"name", "Ava"}, {"traits", Json::array({"calm"})}}));
}

TEST_F(SocialPostServiceTest, JournalVideoFailuresGiveTheFormsText) {
    // 402 and 429 give the credits text whatever the body says. Otherwise the server's detail is
    // used if there is one, and a body that is not JSON leaves just the status. A 200 with success
    // false is still a failure.
    struct Case {
        int status;
        const char *body;
        const char *text;
    } cases[] = {
        {402, R"({"detail":"pay"})", "Insufficient credits to generate the video."},
        {429, "{}", "Insufficient credits to generate the video."},
        {503, R"({"detail":"No model endpoint is set up."})", "No model endpoint is set up."},
        {500, "oops", "Journal Video Multipart API Error: 500"},
        {200, R"({"success":false,"detail":"Too few entries"})", "Too few entries"},
        {200, R"({"success":false})", "Multipart video generation request was not successful"},
    };
    signIn(QStringLiteral("u1"));
    SocialPostService service;
    for (const Case &c : cases) {
        server.on("POST", "/video/generate-journal-multipart").reply(c.status, c.body);
        EXPECT_EQ(failure(service.generateJournalVideoScenes(request())), QString::fromUtf8(c.text)) << c.status << c.body;
    }
    // The route still holds the last answer, so a different text shows that the missing sign-in
    // decides.
    signOut();
    EXPECT_EQ(failure(service.generateJournalVideoScenes(request())), QStringLiteral("User not authenticated"));
}

} // namespace
} // namespace qh
