/*
 * Checks the requests that start n8n workflows and what callers get back for different replies. A
 * test sets the sign-in state, any cloud documents and a canned server reply, awaits the trigger,
 * and then reads the posted body from the server's record. Replies and documents have to be in
 * place before the trigger runs. The last test needs no server and checks the conversion to plain
 * JSON and the preferences line directly.
 */
#include <gtest/gtest.h>
#include "services/media_tools/n8n_workflow_service.h"
#include "signed_in_cloud.h"

using namespace qh;
namespace cloud = qh::platform::cloud;

namespace {

class N8nWorkflowTest : public test::SignedInCloudTest {
protected:
    // Lets plain test code wait for a coroutine. The inner task stores either the result or the
    // exception, and the wait ends when one of them is there. An exception is rethrown here, so a
    // test can catch it as from an ordinary call. If the wait ended with neither, value() would
    // throw std::bad_optional_access.
    template <typename T>
    T await(QCoro::Task<T> task) {
        std::optional<T> out;
        std::exception_ptr error;
        // Kept as a named local because a suspended coroutine reaches its captures through the
        // lambda object; a temporary lambda would be gone by the time it resumes.
        auto run = [&]() -> QCoro::Task<> {
            try {
                out = co_await std::move(task);
            } catch (...) {
                error = std::current_exception();
            }
        };
        auto running = run();
        test::waitUntil([&] { return out.has_value() || error; });
        if (error) std::rethrow_exception(error);
        return std::move(out.value());
    }
    // Takes the latest request to the path, so at least one must have been sent before this is
    // called.
    Json sentBody(const char *path) { return server.requestsTo("POST", path).last().json(); }
};

TEST_F(N8nWorkflowTest, SignedOutSendsNothing) {
    // With a good reply waiting, a missing result can't be blamed on the server; the empty request
    // list then confirms that nothing was sent.
    server.on("POST", "/n8n/execute/journal-music").replyJson(200, Json{{"ok", true}});
    EXPECT_FALSE(await(N8nWorkflowService::triggerJournalMusicWorkflow("story", "calm", "lofi")));
    EXPECT_FALSE(await(N8nWorkflowService::triggerPostImageWorkflow({})));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(N8nWorkflowTest, JournalMusicWithoutAnAvatar) {
    signIn("u1");
    server.on("POST", "/n8n/execute/journal-music").replyJson(200, Json{{"execution_id", "e1"}});
    const auto answer = await(N8nWorkflowService::triggerJournalMusicWorkflow("story", "calm", "lofi", std::nullopt,
                                                                             JournalMusicOptions{true, QStringLiteral("female")}));
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["execution_id"], "e1");
    const Json body = sentBody("/n8n/execute/journal-music");
    EXPECT_EQ(body["user_id"], "u1");
    const Json &j = body["journal_data"];
    EXPECT_FALSE(j.contains("avatar_data"));
    EXPECT_EQ(j["journal_entries"], Json::array());
    EXPECT_EQ(j["vocal_gender"], "female");
    EXPECT_FALSE(j.contains("title"));
    // The gender given above travels in vocal_gender but is absent from this line for an
    // instrumental; the line for a sung track in the last test ends with it.
    EXPECT_EQ(j["user_preferences"], "Music Style: lofi, Mood: calm, Instrumental: Yes");
    EXPECT_EQ(j["context_info"]["chat_type"], "journal");
}

TEST_F(N8nWorkflowTest, JournalMusicCarriesTheCurrentAvatar) {
    signIn("u1");
    // The avatar is put together from two documents. Where both have a field, avatars/a1 wins, so
    // the name is Nova and not the private one. Traits and creation date exist only under the user
    // and are taken from there, and fields found in neither arrive as empty text or an empty list,
    // not as missing keys.
    admin.set("users/u1", {{"currentAvatar", cloud::CloudMap{{"id", QStringLiteral("a1")}}}});
    admin.set("users/u1/avatars/a1", {{"name", QStringLiteral("Private name")}, {"traits", cloud::CloudArray{QStringLiteral("kind")}},
                                      {"createdAt", platform::Timestamp::fromMillis(1'700'000'000'000)}});
    admin.set("avatars/a1", {{"name", QStringLiteral("Nova")},
                             {"chakraScores", cloud::CloudMap{{"heartChakra", std::int64_t(7)}, {"rootChakra", 2.5}}}});
    server.on("POST", "/n8n/execute/journal-music").replyJson(200, Json::object());
    ASSERT_TRUE(await(N8nWorkflowService::triggerJournalMusicWorkflow("story", "calm", "lofi", QStringLiteral("Song"))));
    const Json a = sentBody("/n8n/execute/journal-music")["journal_data"]["avatar_data"];
    EXPECT_EQ(a["id"], "a1");
    EXPECT_EQ(a["name"], "Nova");
    EXPECT_EQ(a["description"], "");
    EXPECT_EQ(a["traits"], Json::array({"kind"}));
    EXPECT_EQ(a["goals"], Json::array());
    EXPECT_EQ(a["chakra_scores"], Json::parse(R"([{"name":"heartChakra","score":7},{"name":"rootChakra","score":2.5}])"));
    // The prefix stops at the tens digit of the day because the instant falls late on 14 November
    // in UTC and is already the 15th in time zones further east.
    EXPECT_TRUE(QString::fromStdString(a["creation_date"].get<std::string>()).startsWith("2023-11-1"));
}

TEST_F(N8nWorkflowTest, CreditRefusalFailsAndOtherStatusesGiveNothing) {
    signIn("u1");
    server.on("POST", "/n8n/execute/post-image").reply(429, "{}");
    try {
        await(N8nWorkflowService::triggerPostImageWorkflow({}));
        FAIL() << "no error";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Insufficient credits. Please upgrade to continue.");
    }
    // The same path now answers 500, which gives an empty result where 429 raised an error the
    // user can read.
    server.on("POST", "/n8n/execute/post-image").reply(500, "{}");
    EXPECT_FALSE(await(N8nWorkflowService::triggerPostImageWorkflow({})));
    const Json body = sentBody("/n8n/execute/post-image");
    // The trigger was called with empty options, so these are the defaults. The keys are present
    // with empty values, which spares the workflow a check for missing ones.
    EXPECT_EQ(body["post_list_id"], "default");
    EXPECT_EQ(body["post_image_data"]["reference_images"], Json::array());
    EXPECT_EQ(body["post_image_data"]["avatar_data"], Json::object());
}

TEST(N8nWorkflowSafeJson, TimestampsBecomeIsoTexts) {
    // The timestamp sits two levels down to show that the conversion goes through nested maps,
    // while the number beside it stays a number. The cloud value below takes the other route, with
    // a real Timestamp in place of the marked map.
    const Json nested = {{"entry", {{"date", {{"__timestamp", std::int64_t(1'700'000'000'000'000)}}}, {"n", 1}}}};
    const Json safe = N8nWorkflowService::_toJsonSafe(nested);
    EXPECT_TRUE(safe["entry"]["date"].is_string());
    EXPECT_EQ(safe["entry"]["n"], 1);
    const Json fromCloud = N8nWorkflowService::_toJsonSafe(cloud::CloudValue(cloud::CloudMap{{"at", platform::Timestamp::fromMillis(0)}}));
    EXPECT_TRUE(fromCloud["at"].is_string());
    EXPECT_EQ(N8nWorkflowService::userPreferences("pop", "sad", false, QStringLiteral("male")),
              "Music Style: pop, Mood: sad, Instrumental: No, Vocal Gender: male");
}

} // namespace
