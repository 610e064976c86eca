/*
 * Tests the two requests of SocialPostService, the journal video and the rewriting of a post's
 * text. Each runs against the fake server to check the body sent, the answer made from the reply
 * and the text of the exception on failure. Parsing a rewrite answer and decoding entities are
 * also tested directly, without a request. LoadingHome stands in the registry for one test, to
 * show that the avatar is loaded before the user id is put into a request.
 */
#include <gtest/gtest.h>

#include "base/api/home_controller_port.h"
#include "message_capture.h"
#include "platform/registry/registry.h"
#include "services/posts/social_post_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

class SocialPostServiceTest : public test::SignedInCloudTest {
protected:
    // Sets no mood, and gives the avatar an imageUrl that must not reach the server.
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
    // Gives the text of the exception, or an empty string if the task did not throw. As the
    // expected texts are not empty, an unexpected success fails the comparison.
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
    // The server sent two keys; the other four are filled in with defaults, total_parts as 1 and
    // the lists as empty.
    EXPECT_EQ(answer, (Json{{"success", true}, {"stored_scene_list_ids", Json::array({"sl1"})}, {"total_parts", 1},
                            {"series_title", ""}, {"all_parts", Json::array()}, {"scenes", Json::array()}}));

    const auto sent = server.requestsTo("POST", "/video/generate-journal-multipart");
    ASSERT_EQ(sent.size(), 1);
    const Json body = sent[0].json();
    EXPECT_EQ(body["user_id"], "u1");
    EXPECT_EQ(body["part_duration_seconds"], 45);
    // 45 seconds divided by 10 gives 4 scenes, and the remaining 5 seconds are not rounded up.
    EXPECT_EQ(body["scenes_per_part"], 4) << "whole ten-second scenes";
    EXPECT_FALSE(body.contains("mood")) << "no mood chosen";
    EXPECT_TRUE(body["journal_entries"].is_array());
    // Of the four avatar keys, imageUrl is the one left out.
    EXPECT_EQ(body["avatar_data"], (Json{{"id", "a1"}, {"name", "Ava"}, {"traits", Json::array({"calm"})}}));
}

TEST_F(SocialPostServiceTest, JournalVideoFailuresGiveTheFormsText) {
    // 402 and 429 share one fixed text, even when the server sends a detail. For 503 the detail
    // itself is shown, and for a 500 with an unreadable body the status number. A 200 can fail as
    // well, when success is false: then the detail is used if there is one.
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
    // The last case's reply is still set on the server, so the different text below shows that the
    // missing sign-in is what stopped the request.
    signOut();
    EXPECT_EQ(failure(service.generateJournalVideoScenes(request())), QStringLiteral("User not authenticated"));
}

TEST_F(SocialPostServiceTest, RewriteSendsThePostWithItsThreadAndGivesTheDecodedText) {
    signIn(QStringLiteral("u1"));
    server.on("POST", "/social/regenerate-post-text")
        .replyJson(200, Json::array({{{"success", true}, {"text", nullptr}, {"newText", "  Tom &amp;amp; Jerry&#39;s day&hellip; "}}}));
    SocialPostService service;
    const std::optional<Json> avatar = Json{{"id", "a1"}};
    // The null QString goes out as an empty string and keeps its place in the list.
    const std::optional<QStringList> others = QStringList{QStringLiteral("one"), QString()};
    // The answer is an array whose first object is used, and its null text is passed over for
    // newText. The doubly escaped ampersand loses one level, from &amp;amp; to &amp;, and the
    // outer spaces are trimmed.
    const QString text = test::runTask(service.regeneratePostText(avatar, QStringLiteral(" old "), others, 2));
    EXPECT_EQ(text, QStringLiteral("Tom &amp; Jerry's day\u2026")) << "entities one step after the other";
    const Json body = server.requestsTo("POST", "/social/regenerate-post-text").first().json();
    // The existing text is sent with its outer spaces, unlike the text that comes back.
    EXPECT_EQ(body, (Json{{"user_id", "u1"}, {"post_number", 2}, {"existing_post_text", " old "},
                          {"other_post_texts", {"one", ""}}, {"avatar_data", {{"id", "a1"}}}}));

    test::runTask(service.regeneratePostText(std::nullopt, QStringLiteral("x"), std::nullopt, 1));
    const Json alone = server.requestsTo("POST", "/social/regenerate-post-text").last().json();
    // Optional parts that were not given are missing from the body altogether, not sent as null.
    EXPECT_FALSE(alone.contains("other_post_texts")) << "a thread of one sends no list";
    EXPECT_FALSE(alone.contains("avatar_data"));
}

TEST_F(SocialPostServiceTest, RewriteFailuresCarryTheirReason) {
    // An empty array and a bare string have no object to read and count as an unexpected format.
    // success must be the boolean true, so the string "true" fails, and a text of blanks counts as
    // empty.
    struct Case {
        int status;
        const char *body;
        const char *text;
    } cases[] = {
        {502, R"({"detail":"The model endpoint did not answer."})", "The model endpoint did not answer."},
        {502, "", "Regenerate Post API Error: 502"},
        {503, R"({"detail":"Set up a model endpoint in Settings."})", "Set up a model endpoint in Settings."},
        {200, "[]", "Unexpected response format from backend"},
        {200, R"("text")", "Unexpected response format from backend"},
        {200, R"({"success":false})", "Post text regeneration was not successful"},
        {200, R"({"success":"true","text":"x"})", "Post text regeneration was not successful"},
        {200, R"({"success":true,"text":"   "})", "Backend returned empty regenerated text"},
    };
    for (const Case &c : cases) {
        try {
            SocialPostService::regenerateAnswer(c.status, c.body);
            // Reached when nothing was thrown, since a bad answer that passes would otherwise go
            // unnoticed.
            ADD_FAILURE() << c.status << " " << c.body << " did not fail";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), c.text) << c.status << " " << c.body;
        }
    }
    // content stands first in the body, yet post_text is taken: the order of preference is the
    // service's own.
    EXPECT_EQ(SocialPostService::regenerateAnswer(200, R"({"success":true,"content":"c","post_text":"p"})"), "p")
        << "the first key present wins";
}

TEST_F(SocialPostServiceTest, AFailedRewriteIsLoggedAndPassedOnUnchanged) {
    signIn(QStringLiteral("u1"));
    server.on("POST", "/social/regenerate-post-text").replyJson(502, Json{{"detail", "The model endpoint did not answer."}});
    // Must exist before the request runs, so that the line logged during it is captured.
    test::MessageCapture log;
    SocialPostService service;
    try {
        test::runTask(service.regeneratePostText(std::nullopt, QStringLiteral("x"), std::nullopt, 1));
        ADD_FAILURE() << "the rewrite did not fail";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "The model endpoint did not answer.");
    }
    EXPECT_TRUE(log.texts().contains("❌ [REGENERATE POST API] Error: The model endpoint did not answer."))
        << log.texts().join('\n').toStdString();
}

// A home controller whose avatar is known only once it is loaded; `reloadOnly`: only a forced
// reload finds it.
class LoadingHome final : public HomeControllerPort {
public:
    // With reloadOnly false any call to getCurrentAvatar loads the avatar; with true a call
    // without forceReload leaves it unloaded.
    explicit LoadingHome(bool reloadOnly) : _reloadOnly(reloadOnly) {}
    int loads = 0;
    // Rests on the same flag as getCombinedUserId, so the id changes from u1 to u1_a9 at the
    // moment the avatar counts as loaded.
    bool hasCurrentAvatar() const override { return _loaded; }
    // Returns nothing even after a successful load, so a caller has to ask getCombinedUserId again
    // to learn the new id.
    QCoro::Task<std::optional<Json>> getCurrentAvatar(bool forceReload) override {
        ++loads;
        if (forceReload || !_reloadOnly) _loaded = true;
        co_return std::nullopt;
    }
    QString getCombinedUserId() const override { return _loaded ? QStringLiteral("u1_a9") : QStringLiteral("u1"); }
    QCoro::Task<bool> setCurrentAvatar(Json) override { co_return false; }

private:
    bool _reloadOnly;
    bool _loaded = false;
};

TEST_F(SocialPostServiceTest, RequestsCarryTheAvatarLoadedFirstWhenItWasNot) {
    signIn(QStringLiteral("u1"));
    server.on("POST", "/social/regenerate-post-text").replyJson(200, Json{{"success", true}, {"newText", "fresh"}});
    server.on("POST", "/video/generate-journal-multipart").replyJson(200, Json{{"success", true}});
    struct Case {
        bool reloadOnly;
        int loads;
        const char *line;
    };
    // In the first case one plain load is enough. In the second the plain load changes nothing, so
    // a forced one must follow, which makes two loads and a different log line.
    for (const Case &c : {Case{false, 1, "Avatar not loaded. Loading avatar before social post generation..."},
                          Case{true, 2, "Successfully obtained combined ID after reload"}}) {
        // A new home for each case, so that neither the loaded flag nor the count carries over.
        auto home = std::make_shared<LoadingHome>(c.reloadOnly);
        platform::Registry::instance().put<HomeControllerPort>(home);
        test::MessageCapture log;
        SocialPostService service;
        test::runTask(service.regeneratePostText(std::nullopt, QStringLiteral("x"), std::nullopt, 1));
        EXPECT_EQ(server.requestsTo("POST", "/social/regenerate-post-text").last().json()["user_id"], "u1_a9");
        // Checked before the journal request, so the count belongs to the rewrite alone.
        EXPECT_EQ(home->loads, c.loads);
        EXPECT_TRUE(log.texts().contains(c.line)) << log.texts().join('\n').toStdString();
        test::runTask(service.generateJournalVideoScenes(request()));
        EXPECT_EQ(server.requestsTo("POST", "/video/generate-journal-multipart").last().json()["user_id"], "u1_a9");
        // The registry is shared by the whole process, so the home is taken out again before the
        // next case and the tests after it.
        platform::Registry::instance().remove<HomeControllerPort>({}, true);
    }
}

TEST(SocialPostEntities, ThirteenEntitiesExactlyAndNoOthers) {
    // Eleven of the thirteen are here; the other two, &amp; and &hellip;, are decoded in the
    // rewrite test above.
    EXPECT_EQ(SocialPostService::decodeHtmlEntities("&#x27;&#39;&apos;&quot;&#x22;&lt;&gt;&#x2F;&ndash;&mdash;&nbsp;"),
              QStringLiteral("\'\'\'\"\"<>/\u2013\u2014 "));
    // Matching is exact to the letter case: &#x2F; is decoded above, while the same code with a
    // small f stays as it is, and so does a capital X. An unlisted name is left alone as well.
    EXPECT_EQ(SocialPostService::decodeHtmlEntities("&#x2f; &#X27; &copy;"), "&#x2f; &#X27; &copy;");
}

} // namespace
} // namespace qh
