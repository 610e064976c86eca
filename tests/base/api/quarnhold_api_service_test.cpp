/*
 * Drives QuarnholdApiService against a scripted HTTP server, a local cloud database and a fake
 * home controller, checking request bodies, the fallback order for the combined user and avatar
 * id, and how failures surface. The service finds the controller through the process-wide registry
 * and the user document through AppCloud, so tests set up both before a call. Topic, create and
 * journal calls throw, whereas soul state gives null and the avatar calls return a map with
 * success false. Timeout tests replace the clock and advance it by hand.
 */
#include "api_fixture.h"

#include "base/api/home_controller_port.h"
#include "base/api/quarnhold_api_service.h"
#include "message_capture.h"
#include "platform/registry/registry.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

using namespace qh;
using namespace std::chrono_literals;
using platform::cloud::CloudMap;

namespace {

// The home controller as the combined id sees it.
class FakeHome : public HomeControllerPort {
public:
    QString uid = QStringLiteral("u1");
    // What the controller holds now, what a plain load would find and what a forced reload would
    // find. An empty value means that step finds nothing.
    std::optional<QString> cached, onLoad, onReload;
    // Counted apart, so a test can show that the controller was never asked.
    int loads = 0, reloads = 0;

    bool hasCurrentAvatar() const override { return cached.has_value(); }
    QCoro::Task<std::optional<Json>> getCurrentAvatar(bool forceReload) override {
        ++(forceReload ? reloads : loads);
        // A load that finds nothing leaves the cached avatar as it was, and one that finds
        // something also changes what getCombinedUserId gives afterwards.
        if (auto next = forceReload ? onReload : onLoad) cached = next;
        if (!cached) co_return std::nullopt;
        co_return Json{{"id", cached->toStdString()}};
    }
    // Joins the two ids with an underscore, as in "u1_c" for user u1 and avatar c. With no avatar
    // it is the bare user id.
    QString getCombinedUserId() const override { return cached ? uid + "_" + *cached : uid; }
    QCoro::Task<bool> setCurrentAvatar(Json) override { co_return false; }
};

class QuarnholdApiServiceTest : public test::ApiTest {
protected:
    QuarnholdApiService api;
    // Puts the fake where the service looks it up and returns the same object, so the test can set
    // its answers and read its counters after registration.
    std::shared_ptr<FakeHome> registerHome() {
        auto home = std::make_shared<FakeHome>();
        platform::Registry::instance().put<HomeControllerPort>(home);
        return home;
    }
    // Entries carry the ids 0 to n-1, so a list cut to its first ten equals entries(10).
    static Json entries(int n) {
        Json list = Json::array();
        for (int i = 0; i < n; ++i) list.push_back({{"id", i}});
        return list;
    }
};

// The rows run down the order of sources: cached avatar, load, reload, user document, then the
// fixed "noavatar" ending. The rows with a home controller also have a document naming doc-av, so
// skipping the controller would show up as "u1_doc-av".
TEST_F(QuarnholdApiServiceTest, CombinedIdAsksTheHomeControllerThenTheUserDocumentThenGivesNoAvatar) {
    server.on("POST", "/scenario/generate_topics").reply(200, R"({"topics":[]})");
    struct Case {
        const char *name;
        bool home;
        std::optional<QString> cached, onLoad, onReload;
        std::optional<CloudMap> userDoc;
        QString expected;
    };
    const CloudMap withAvatar{{"currentAvatar", CloudMap{{"id", "doc-av"}}}};
    const Case cases[] = {
        {"cached avatar", true, "c", {}, {}, withAvatar, "u1_c"},
        {"loaded avatar", true, {}, "l", {}, withAvatar, "u1_l"},
        {"reloaded avatar", true, {}, {}, "r", withAvatar, "u1_r"},
        {"home knows none", true, {}, {}, {}, withAvatar, "u1_doc-av"},
        {"no home controller", false, {}, {}, {}, withAvatar, "u1_doc-av"},
        {"avatar without id", false, {}, {}, {}, CloudMap{{"currentAvatar", CloudMap{{"name", "x"}}}}, "u1_noavatar"},
        {"no avatar anywhere", false, {}, {}, {}, std::nullopt, "u1_noavatar"},
    };
    for (const Case &c : cases) {
        // The registry and the document outlive one round of the loop, so both are emptied first;
        // otherwise a controller or avatar from the previous row could answer for this one.
        platform::Registry::instance().clear();
        admin.remove("users/u1");
        if (c.userDoc) admin.set("users/u1", *c.userDoc);
        if (c.home) {
            auto home = registerHome();
            home->cached = c.cached;
            home->onLoad = c.onLoad;
            home->onReload = c.onReload;
        }
        // The combined id is not returned by the call, so it is read from the user_id the server
        // received.
        test::runTask(api.generateScenarioTopicsFromJournal(entries(1), "u1", ""));
        EXPECT_EQ(lastBody()["user_id"], c.expected.toStdString()) << c.name;
    }
}

// entry_count is not the length of the list: twelve entries are cut to the first ten, and three
// entries are sent as three, but the count is 10 both times.
TEST_F(QuarnholdApiServiceTest, TopicAndDescriptionBodiesSendTenEntriesAtMostAndAlwaysCountTen) {
    server.on("POST", "/character/generate_topics").reply(200, R"({"suggestions":["a"]})");
    server.on("POST", "/scenario/generate_description").reply(200, R"({"generated_text":"g"})");

    EXPECT_EQ(test::runTask(api.generateCharacterTopicsFromJournal(entries(12), "u1", "likes tea")),
              Json({{"suggestions", {"a"}}}));
    Json body = lastBody();
    EXPECT_EQ(keysOf(body), QStringList({"user_id", "journal_entries", "entry_count", "user_preferences"}));
    EXPECT_EQ(body["journal_entries"], entries(10));
    EXPECT_EQ(body["entry_count"], 10);
    EXPECT_EQ(body["user_preferences"], "likes tea");

    // Empty preferences drop the user_preferences key altogether instead of sending an empty text.
    test::runTask(api.generateScenarioFromJournalAndTopic(entries(3), "Travel", "u1", ""));
    body = lastBody();
    EXPECT_EQ(keysOf(body), QStringList({"user_id", "journal_entries", "selected_topic", "entry_count"}));
    EXPECT_EQ(body["journal_entries"].size(), 3u);
    EXPECT_EQ(body["entry_count"], 10);
}

// A textual detail becomes the whole message. An HTML page, an empty body or a detail that is an
// object falls back to the call's own prefix and the status, such as "Character Topics API Error:
// 502" or "API Error: 400".
TEST_F(QuarnholdApiServiceTest, TopicAndCreateFailuresCarryTheServersDetailOrThePrefixedStatus) {
    server.on("POST", "/scenario/generate_topics").reply(500, R"({"detail":"model overloaded"})");
    server.on("POST", "/character/generate_topics").reply(502, "<html>bad gateway</html>");
    server.on("POST", "/character/generate_description").reply(200, R"(["not","an","object"])");
    server.on("POST", "/scenario/create").reply(400, "");
    server.on("POST", "/character/create").reply(422, R"({"detail":{"loc":"x"}})");

    // Starts before the calls, because the failure must be logged once as well as thrown.
    test::MessageCapture capture;
    EXPECT_EQ(errorOf(api.generateScenarioTopicsFromJournal(entries(1), "u1", "")), "model overloaded");
    EXPECT_EQ(errorOf(api.generateCharacterTopicsFromJournal(entries(1), "u1", "")), "Character Topics API Error: 502");
    EXPECT_NE(errorOf(api.generateCharacterFromJournalAndTopic(entries(1), "t", "u1", "")), "(no error)")
        << "a success whose body is no object fails";
    EXPECT_EQ(errorOf(api.createScenario("u1_a", "d", std::nullopt)), "API Error: 400");
    EXPECT_EQ(errorOf(api.createCharacter("u1_a", "d", std::nullopt)), "API Error: 422") << "a detail that is no text";
    EXPECT_EQ(capture.texts().filter("Exception in generateScenarioTopicsFromJournal: model overloaded").size(), 1);
}

TEST_F(QuarnholdApiServiceTest, JournalIdeaCallsGiveUpAfterThreeMinutes) {
    // In place before the call starts, so that its timeout runs on manual time and the test need
    // not wait three real minutes.
    platform::ScopedManualClock clock;
    server.on("POST", "/character/generate_description").never();
    auto state = std::make_shared<QString>();
    // The task and the result holder are parameters, not captures: the lambda object is gone after
    // this statement, while the suspended coroutine keeps its parameters in its own frame. Sharing
    // ownership of the text also keeps it valid for a late write.
    auto run = [](QCoro::Task<Json> task, std::shared_ptr<QString> out) -> QCoro::Task<> {
        try {
            co_await std::move(task);
            *out = "(no error)";
        } catch (const std::exception &e) {
            *out = QString::fromUtf8(e.what());
        }
    }(api.generateCharacterFromJournalAndTopic(entries(1), "Rivals", "u1", ""), state);
    // Time moves only once the request has arrived, so the call is known to be in flight when the
    // deadline passes.
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }));
    // One millisecond short of the limit. Draining the events gives a timer that is due too early
    // the chance to fire and be noticed.
    clock->advance(QuarnholdApiService::IdeaTimeout - 1ms);
    test::drainEvents();
    EXPECT_TRUE(state->isEmpty()) << "still waiting";
    clock->advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return !state->isEmpty(); }));
    EXPECT_NE(*state, "(no error)");
}

// The creator id arrives already combined and goes out unchanged. Without a picture the key is
// left out rather than sent as null.
TEST_F(QuarnholdApiServiceTest, CreateCallsSendDescriptionCreatorPrivacyAndAnOptionalPicture) {
    server.on("POST", "/scenario/create").reply(200, R"({"success":true,"scenario_id":"s1"})");
    EXPECT_EQ(test::runTask(api.createScenario("u1_a", "A quiet harbour", "https://x/p.png"))["scenario_id"], "s1");
    EXPECT_EQ(lastBody().dump(), R"({"description":"A quiet harbour","creator_id":"u1_a","isPublic":false,"picture_url":"https://x/p.png"})");
    test::runTask(api.createScenario("u1_a", "d", std::nullopt));
    EXPECT_FALSE(lastBody().contains("picture_url"));
}

TEST_F(QuarnholdApiServiceTest, ProcessJournalWithAnAvatarIdNeedsNoHomeControllerAndSendsTheBodyInOrder) {
    platform::ScopedManualClock clock(platform::Timestamp::fromMicros(1'714'599'007'123'456));
    // Registered only so that its counters can prove it was not consulted: the avatar id in the
    // request is enough to form "u1_av9".
    auto home = registerHome();
    server.on("POST", "/journal").reply(200, R"({"title":"T","analysis":"A"})");
    QuarnholdApiService::JournalRequest request;
    request.avatarId = "av9";
    request.avatarName = "Nova";
    request.entryId = "e1";
    request.journalEntry = "Walked by the sea.";
    request.language = "en";
    request.userId = "u1";
    request.imageUrl = "";
    request.videoUrl = "";
    request.userLocation = "Lisbon";

    EXPECT_EQ(test::runTask(api.processJournal(request)), Json({{"title", "T"}, {"analysis", "A"}}));
    EXPECT_EQ(home->loads + home->reloads, 0);
    const Json body = lastBody();
    // user_preferences and past_entries are sent although the request never sets them.
    EXPECT_EQ(keysOf(body), QStringList({"user_id", "journal_entry", "user_preferences", "past_entries", "entry_id", "language",
                                         "entry_date", "avatar_name", "user_location", "image_url"}))
        << "an empty video url is left out, an empty image url is not";
    EXPECT_EQ(body["user_id"], "u1_av9");
    // The entry date is the manual clock's time in UTC with all six microsecond digits:
    // 1,714,599,007 seconds is 21:30:07 on 1 May 2024, followed by .123456.
    EXPECT_EQ(body["entry_date"], "2024-05-01T21:30:07.123456Z");
}

// Both 200 and 201 count as success here. A list is accepted if it starts with an object, which is
// wrapped under "analysis": [{"a":1},{"b":2}] gives {"analysis":{"a":1}} and the second element is
// dropped. An empty list, a list of texts or a bare text is an error despite the good status.
TEST_F(QuarnholdApiServiceTest, ProcessJournalAnswersAndRefusals) {
    struct Case {
        const char *name;
        int status;
        QByteArray reply;
        std::optional<Json> result;
        QString error;
    };
    const Case cases[] = {
        {"object", 200, R"({"a":1})", Json{{"a", 1}}, {}},
        {"list of objects", 201, R"([{"a":1},{"b":2}])", Json{{"analysis", {{"a", 1}}}}, {}},
        {"empty list", 200, "[]", {}, "Journal API Error: Server returned empty or invalid array response"},
        {"list of texts", 200, R"(["x"])", {}, "Journal API Error: Server returned empty or invalid array response"},
        {"text", 200, R"("done")", {},
         "Journal API Error: Unexpected response type: expected Map<String, dynamic>, got String"},
        {"html error", 503, "<html>down</html>", {}, "Journal API Error: 503"},
        {"detail", 400, R"({"detail":"Entry too long"})", {}, "Entry too long"},
    };
    QuarnholdApiService::JournalRequest request;
    request.avatarId = "av";
    request.userId = "u1";
    for (const Case &c : cases) {
        server.on("POST", "/journal").reply(c.status, c.reply);
        // A row with a result must succeed; a row without one must fail with exactly its error
        // text.
        if (c.result)
            EXPECT_EQ(test::runTask(api.processJournal(request)), *c.result) << c.name;
        else
            EXPECT_EQ(errorOf(api.processJournal(request)), c.error) << c.name;
    }
}

TEST_F(QuarnholdApiServiceTest, ProcessJournalGivesUpAfterNinetySeconds) {
    platform::ScopedManualClock clock;
    server.on("POST", "/journal").never();
    QuarnholdApiService::JournalRequest request;
    request.avatarId = "av";
    request.userId = "u1";
    auto state = std::make_shared<QString>();
    // Only ApiError is caught, so any other exception would leave the text empty and make the last
    // wait fail. That pins the kind of error as well as its message.
    auto run = [](QCoro::Task<Json> task, std::shared_ptr<QString> out) -> QCoro::Task<> {
        try {
            co_await std::move(task);
            *out = "(no error)";
        } catch (const ApiError &e) {
            *out = e.message();
        }
    }(api.processJournal(request), state);
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }));
    // The limit is checked from both sides: nothing has happened at 89.999 seconds, and the call
    // has failed one millisecond later.
    clock->advance(90s - 1ms);
    test::drainEvents();
    EXPECT_TRUE(state->isEmpty());
    clock->advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return !state->isEmpty(); }));
    EXPECT_EQ(*state, "Analysis is taking longer than expected. Your entry is saved — try again in a moment.");
}

// An empty id gives null before any request is made, which is why the server's list must still be
// empty after the first two calls.
TEST_F(QuarnholdApiServiceTest, SoulStateIsAnObjectOrNullAndNeedsBothIds) {
    server.on("GET", "/api/consciousness/soul/{uid}/{avatar}").reply(200, R"({"sampleCount":3,"emaBipolar":0.4})");
    EXPECT_FALSE(test::runTask(api.getConsciousnessState("", "u1")));
    EXPECT_FALSE(test::runTask(api.getConsciousnessState("av1", "")));
    EXPECT_TRUE(server.requests().isEmpty());

    const auto state = test::runTask(api.getConsciousnessState("av1", "u1"));
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["sampleCount"], 3);
    // The path puts the user before the avatar, the reverse of the argument order.
    EXPECT_EQ(server.requests().last().path, "/api/consciousness/soul/u1/av1");

    // A missing state and an unreadable body both come back as null, so a caller can't tell them
    // apart.
    server.on("GET", "/api/consciousness/soul/{uid}/{avatar}").reply(404, R"({"detail":"none"})");
    EXPECT_FALSE(test::runTask(api.getConsciousnessState("av1", "u1")));
    server.on("GET", "/api/consciousness/soul/{uid}/{avatar}").reply(200, "not json");
    EXPECT_FALSE(test::runTask(api.getConsciousnessState("av1", "u1")));
}

TEST_F(QuarnholdApiServiceTest, AvatarImageBodyTrimsTheStyleAndFailuresBecomeMaps) {
    // An empty sent value means the requested_style key must be absent, which is expected for a
    // missing style and for one made only of spaces.
    struct StyleCase {
        std::optional<QString> style;
        std::optional<std::string> sent;
    } styles[] = {{std::nullopt, std::nullopt}, {"   ", std::nullopt}, {"  watercolour ", "watercolour"}};
    for (const auto &c : styles) {
        const Json body = QuarnholdApiService::avatarImageRequestBody("Nova", "calm", "https://x/r.png", c.style, "u1");
        // Only the first four keys are compared, since what follows them varies with the style.
        EXPECT_EQ(keysOf(body).mid(0, 4), QStringList({"user_id", "avatar_name", "description", "reference_image_url"}));
        if (c.sent)
            EXPECT_EQ(body["requested_style"], *c.sent);
        else
            EXPECT_FALSE(body.contains("requested_style"));
    }

    server.on("POST", "/avatars/generate-image").reply(200, R"({"success":true,"execution_id":"x1"})");
    EXPECT_EQ(test::runTask(api.generateAvatarImage("Nova", "calm", "r", "u1"))["execution_id"], "x1");
    server.on("POST", "/avatars/generate-image").reply(429, "{}");
    EXPECT_EQ(test::runTask(api.generateAvatarImage("Nova", "calm", "r", "u1")),
              Json({{"success", false}, {"error", "Failed to start image generation. Status: 429"}}));
    // A good status with a body that isn't JSON also ends as a failure map. Just the start of the
    // message is compared, as the rest depends on the underlying error.
    server.on("POST", "/avatars/generate-image").reply(200, "oops");
    const Json broken = test::runTask(api.generateAvatarImage("Nova", "calm", "r", "u1"));
    EXPECT_EQ(broken["success"], false);
    EXPECT_TRUE(QString::fromStdString(broken["error"]).startsWith("Error starting avatar image generation: "));
}

// Deletion succeeds on a 200 even with an empty body. On failure only detail is used as the
// message: {"error":"x"} gives the general text, and a body that can't be parsed gives the "Error
// deleting avatar: " form.
TEST_F(QuarnholdApiServiceTest, DeleteAvatarAndAvatarCacheNeverThrow) {
    server.on("POST", "/avatars/delete").reply(200, "");
    EXPECT_EQ(test::runTask(api.deleteAvatar("av1", "u1")), Json({{"success", true}}));
    EXPECT_EQ(lastBody(), Json({{"user_id", "u1"}, {"avatar_id", "av1"}}));
    server.on("POST", "/avatars/delete").reply(403, R"({"detail":"Not your avatar"})");
    EXPECT_EQ(test::runTask(api.deleteAvatar("av1", "u1")), Json({{"success", false}, {"error", "Not your avatar"}}));
    server.on("POST", "/avatars/delete").reply(500, R"({"error":"x"})");
    EXPECT_EQ(test::runTask(api.deleteAvatar("av1", "u1")), Json({{"success", false}, {"error", "Failed to delete avatar"}}));
    server.on("POST", "/avatars/delete").reply(500, "<html/>");
    const Json notJson = test::runTask(api.deleteAvatar("av1", "u1"));
    EXPECT_TRUE(QString::fromStdString(notJson["error"]).startsWith("Error deleting avatar: "));

    // The cache update gives the caller no sign of the 500. An exception from it would escape
    // runTask and fail the test, so reaching the body check shows that it was swallowed.
    server.on("POST", "/users/cache/avatar").reply(500, "");
    test::runTask(api.updateCurrentAvatarCache("av2", "u1"));
    EXPECT_EQ(lastBody(), Json({{"user_id", "u1"}, {"avatar_id", "av2"}}));
}

} // namespace
