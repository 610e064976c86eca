/*
 * Runs the server on a manual clock that starts at 02:50 and checks how context signals are kept,
 * how a person's life model is learned, and how that model feeds journal questions. Tests seed
 * documents through CloudAdmin and script the model's answer, then either call a route or advance
 * the clock so the nightly timer acts. The avatar_memory document is the meeting point: the night
 * and the seed route write it, while the app's screen state and the question route draw on it. Ada
 * owns the avatar, and bob's token stands for another person.
 */
#include <QDateTime>
#include "cloud_admin.h"
#include "model_proxy_fixture.h"
#include "platform/cloud/db/cloud_json.h"
#include "server/life_model/context_signal_endpoints.h"
#include "server/life_model/life_model_endpoints.h"
#include "features/agent_chat/settings/life_model_screen_state.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

// The clock is the test's, from ten to three this morning, so the night comes when the test
// says; it is set before the server starts its timer.
struct TenToThree {
    // The date is the machine's own because journalToday() and the day test take
    // QDate::currentDate() too. A fixed date here would put the journal on another day than the
    // server's.
    platform::ScopedManualClock clock{platform::Timestamp::fromMillis(QDateTime(QDate::currentDate(), QTime(2, 50)).toMSecsSinceEpoch())};
};

// The order of the bases matters. C++ builds them left to right and destroys them in reverse, so
// the manual clock stands before ModelEndpointFixture is built and outlives it.
class LifeModelTest : public TenToThree, public ModelEndpointFixture {
protected:
    void SetUp() override {
        ModelEndpointFixture::SetUp();
        // Bob's token is fetched first and ada's last, since the screen test below relies on ada
        // being the one signed in.
        bob = idTokenFor("bob");
        ada = idTokenFor("ada");
        admin().set("users/ada/avatars/ada_av1", {{"name", "Nova"}});
    }
    CloudAdmin admin() { return CloudAdmin(cloud().db()); }
    // A missing document reads as an empty map. That lets a test assert that nothing was stored,
    // and lets waitUntil() poll a document before it holds what is awaited.
    CloudMap doc(const QString &path) { return admin().read(path).value_or(CloudMap()); }
    Json json(const QString &path) { return doc(path).toJson(); }
    // Takes the entries as JSON array text and files them under the ISO date, the key by which the
    // server finds today's journal.
    void journalToday(const char *entries) {
        admin().set("users/ada/journal_entries/" + QDate::currentDate().toString(Qt::ISODate),
                    {{"entries", CloudValue::fromJson(Json::parse(entries))}});
    }
    // Usable items are mixed with ones the server has to filter or complete: an area called
    // "weather", a person without a name, a truth without a kind, and "Is shy", which the night
    // test has already marked as forgotten. The counts asserted later depend on this mix.
    static const char *lifeModelAnswer() {
        return R"({"identity": "A painter of night skies.", "areas": {"work_mission": {"trend": "rising", "summary": "Selling prints."}, "weather": {"summary": "x"}},
                   "people": [{"name": "Mara", "relation": "sister", "dynamic": "close", "story": "Calls on Sundays."}, {"relation": "no name"}],
                   "threads": [{"title": "The comet series", "status": "active", "arc": "Half done", "feeling": "eager"}],
                   "memories": [{"text": "The roof night", "date": "2026-12-01", "feeling": "awe"}],
                   "truths": [{"text": "Loves the dark"}, {"text": "Hates mornings", "kind": "preference"}, {"text": "Is shy", "kind": "fact"}],
                   "insights": [{"text": "Paints more after long walks."}], "curiosities": [{"question": "What started the comets?"}]})";
    }
    QString ada, bob;
};

TEST_F(LifeModelTest, ContextSignalsAreKeptPerPersonAndReadBackNow) {
    // The event below lies 0.0001 degrees off this place on both axes, roughly 13 metres away, so
    // it has to be matched to Home by nearness and not by equal coordinates.
    admin().set("users/ada/life_track_places/pl1", {{"lat", 52.52}, {"lng", 13.405}, {"label", "Home"}});
    auto post = [&](const Json &event, const QString &as) { return call("POST", "/api/v1/context-signals/event", dumpJson(event), as); };
    ASSERT_EQ(post({{"type", "app_open"}, {"first_of_day", true}, {"latitude", 52.5201}, {"longitude", 13.4051}, {"device_id", "d1"}}, ada).status, 200);
    Json now = parseJson(call("GET", "/api/v1/context-signals/now", {}, ada).body);
    EXPECT_TRUE(now["seen"].get<bool>());
    EXPECT_EQ(now["app_state"], "open");
    EXPECT_EQ(now["now"], Json::array({"Opened the app just now", "First opened the app today at 02:50", "Was at Home just now"}))
        << now.dump();
    EXPECT_EQ(now.dump().find("52.52"), std::string::npos) << "phrases, never coordinates";

    // The background event carries no position, so the place phrase falls back on the first event,
    // now five minutes old. The newest phrase leads the list and the place closes it.
    clock->advance(std::chrono::minutes(5));
    ASSERT_EQ(post({{"type", "app_background"}}, ada).status, 200);
    now = parseJson(call("GET", "/api/v1/context-signals/now", {}, ada).body);
    EXPECT_EQ(now["app_state"], "background");
    EXPECT_EQ(now["now"][0], "Left the app just now");
    EXPECT_EQ(now["now"].back(), "Was at Home 5 minutes ago") << "the last position stays";

    // A type holding a capital, spaces and a semicolon is refused as malformed. An event with a
    // good type but 5000 characters of padding is refused for its size, not trimmed.
    EXPECT_EQ(post({{"type", "App Open; drop"}}, ada).status, 400);
    EXPECT_EQ(post({{"type", "app_open"}, {"pad", std::string(5000, 'x')}}, ada).status, 413);
    const Json other = parseJson(call("GET", "/api/v1/context-signals/now", {}, bob).body);
    EXPECT_FALSE(other["seen"].get<bool>()) << "another person's signals are not theirs";
    EXPECT_EQ(other["now"], Json::array());
}

// Calls storedEvent() directly, with no server. The two flags are independent: a bad type rejects
// the whole event, while a bad position only costs the event its coordinates. Latitude 95 is out
// of range, a lone latitude is no pair, and the text "10" is not converted to a number.
TEST(ContextSignalEvent, OnlyAValidPairOfCoordinatesIsKept) {
    const platform::Timestamp at = platform::Timestamp::fromMillis(1000);
    const struct {
        Json event;
        bool stored;
        bool position;
    } cases[] = {
        {{{"type", "app_open"}, {"latitude", 10.0}, {"longitude", 20.0}}, true, true},
        {{{"type", "app_open"}, {"latitude", 95.0}, {"longitude", 20.0}}, true, false},
        {{{"type", "app_open"}, {"latitude", 10.0}}, true, false},
        {{{"type", "probe_response"}, {"latitude", "10"}, {"longitude", 20.0}}, true, false},
        {{{"type", ""}}, false, false},
        {{{"type", 3}}, false, false},
    };
    for (const auto &c : cases) {
        const auto stored = server::ContextSignalEndpoints::storedEvent(c.event, at);
        ASSERT_EQ(stored.has_value(), c.stored) << c.event.dump();
        if (stored) EXPECT_EQ(stored->contains("latitude"), c.position) << c.event.dump();
    }
}

// Leaving the date out means today, but a date that cannot be read gets 400 and does not fall back
// to today.
TEST_F(LifeModelTest, TheAgentsDayIsThePlacesMapDayForTodayByDefault) {
    const auto today = call("GET", "/api/v1/life-track/day", {}, ada);
    ASSERT_EQ(today.status, 200) << today.body.toStdString();
    EXPECT_EQ(parseJson(today.body)["date"], QDate::currentDate().toString(Qt::ISODate).toStdString());
    EXPECT_EQ(parseJson(call("GET", "/api/v1/life-track/day?date=2026-01-02", {}, ada).body)["date"], "2026-01-02");
    EXPECT_EQ(call("GET", "/api/v1/life-track/day?date=soon", {}, ada).status, 400);
}

TEST_F(LifeModelTest, TheNightWritesTheModelTheScreenReadsAndKeepsThePersonsCorrections) {
    configureModel();
    journalToday(R"([{"entry": "Painted the comet until three."}, {"entry": "sealed", "encrypted": true}])");
    // The old truths cover three cases: one the person has forgotten, one they reworded, and one
    // written by the model and never touched. Only the first two carry edited_by_user, the mark
    // that lets them survive the rewrite. Runs starts at 2 so that a 3 can only come from tonight.
    admin().set("users/ada/avatar_memory/ada_av1",
                {{"life_model", CloudValue::fromJson(Json::parse(
                                    R"({"truths": [{"text": "Is shy", "kind": "fact", "invalid_at": "2026-12-01T00:00:00Z", "edited_by_user": true},
                                                   {"text": "Loves the dark, truly", "kind": "value", "edited_by_user": true},
                                                   {"text": "Old model truth", "kind": "fact"}]})"))},
                 {"life_model_meta", CloudValue::fromJson(Json{{"runs", 2}})}});
    provider.on("POST", "/v1/chat/completions").reply(completion(lifeModelAnswer()));

    clock->advance(std::chrono::minutes(5));
    EXPECT_EQ(provider.requestsTo("POST", "/v1/chat/completions").size(), 0) << "not before the night's hour";
    // To the timer's round at 03:10 and no further: the model call's own time limit runs on this clock too.
    clock->advance(std::chrono::minutes(15));
    // The model is called asynchronously, so advancing the clock only starts the work. The run
    // counter going from 2 to 3 shows that the result has reached the document.
    ASSERT_TRUE(waitUntil([&] { return json("users/ada/avatar_memory/ada_av1")["life_model_meta"].value("runs", 0) == 3; }))
        << json("users/ada/avatar_memory/ada_av1").dump();

    // The message content is itself JSON text, so it is parsed a second time to see what the model
    // was given.
    const Json asked = parseJson(QByteArray::fromStdString(
        provider.requestsTo("POST", "/v1/chat/completions").last().json()["messages"][1]["content"].get<std::string>()));
    EXPECT_EQ(asked["journal_entries"].size(), 1u) << "sealed entries stay out";
    EXPECT_EQ(asked["forgotten"], Json::array({"Is shy"}));

    const Json model = json("users/ada/avatar_memory/ada_av1")["life_model"];
    EXPECT_EQ(model["identity"], "A painter of night skies.");
    EXPECT_EQ(model["areas"].size(), 1u) << "only the screen's areas";
    EXPECT_EQ(model["people"].size(), 1u) << "a person needs a name";
    EXPECT_EQ(model["curiosities"][0]["asked"], false);
    QStringList truths;
    for (const Json &t : model["truths"]) truths << QString::fromStdString(t["text"].get<std::string>());
    // Traced: the two edited truths stay in front, then the model's three are added in order. "Is
    // shy" is skipped because it is already there as forgotten, and "Old model truth" is gone
    // because nobody edited it. "Loves the dark" stays beside "Loves the dark, truly" since the
    // texts differ.
    EXPECT_EQ(truths, (QStringList{"Is shy", "Loves the dark, truly", "Loves the dark", "Hates mornings"}))
        << "corrections first and as left; the forgotten one not written again; the old model's own truth rewritten";
    EXPECT_TRUE(model["truths"][0].contains("invalid_at"));
    EXPECT_EQ(model["truths"][2]["kind"], "fact") << "a truth without a kind is a fact";
    EXPECT_FALSE(json("users/ada/avatar_memory/ada_av1")["life_model_meta"]["last_consolidated_at"].get<std::string>().empty());

    // The app's screen reads what the night wrote (ada is the one signed in).
    LifeModelScreenState screen;
    // The screen learns through this hook which avatar to show, so it is set before load().
    // Loading is asynchronous too, hence the wait for loading() to fall.
    screen.avatarId = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("ada_av1"); };
    screen.load();
    ASSERT_TRUE(waitUntil([&] { return !screen.loading(); }));
    EXPECT_TRUE(screen.error().isEmpty()) << screen.error().toStdString();
    EXPECT_FALSE(screen.empty());
    QStringList shown;
    for (const QVariant &t : screen.truths()) shown << t.toMap().value("text").toString();
    EXPECT_EQ(shown, (QStringList{"Loves the dark, truly", "Loves the dark", "Hates mornings"})) << "forgotten truths are not shown";

    // The count is compared with itself and not with a fixed number. The clock goes from 03:10 to
    // 03:50, which gives the timer time for more rounds that must not ask the model again.
    const auto before = provider.requestsTo("POST", "/v1/chat/completions").size();
    clock->advance(std::chrono::minutes(40));
    EXPECT_EQ(provider.requestsTo("POST", "/v1/chat/completions").size(), before) << "one night's learning per night";
}

// Learning on demand does not wait for the night, so the clock stays put here. With no journal the
// two routes differ: seeding answers 200 with seeded false, while consolidating answers 409.
TEST_F(LifeModelTest, TheSeedAndOnDemandLearningAreTheCallersOwn) {
    configureModel();
    const char *seed = R"({"user_id": "ada", "avatar_id": "ada_av1"})";
    const auto empty = call("POST", "/avatars/seed-life-context", seed, ada);
    ASSERT_EQ(empty.status, 200);
    EXPECT_FALSE(parseJson(empty.body)["seeded"].get<bool>()) << "nothing written yet";
    EXPECT_EQ(call("POST", "/api/v1/life-model/consolidate", "{}", ada).status, 409);

    journalToday(R"([{"entry": "First day."}])");
    provider.on("POST", "/v1/chat/completions").reply(completion(lifeModelAnswer()));
    const auto seeded = call("POST", "/avatars/seed-life-context", seed, ada);
    ASSERT_EQ(seeded.status, 200) << seeded.body.toStdString();
    EXPECT_TRUE(parseJson(seeded.body)["seeded"].get<bool>());
    EXPECT_EQ(json("users/ada/avatar_memory/ada_av1")["life_model"]["identity"], "A painter of night skies.");

    // Bob is turned away in three ways: 403 for naming ada as the user, 404 for naming himself
    // with an avatar that is not his, and 409 when consolidating her avatar. The last check makes
    // sure no memory document was created under his own account along the way.
    EXPECT_EQ(call("POST", "/avatars/seed-life-context", seed, bob).status, 403);
    EXPECT_EQ(call("POST", "/avatars/seed-life-context", R"({"user_id": "bob", "avatar_id": "ada_av1"})", bob).status, 404);
    EXPECT_EQ(call("POST", "/api/v1/life-model/consolidate", R"({"avatar_id": "ada_av1"})", bob).status, 409);
    EXPECT_TRUE(json("users/bob/avatar_memory/ada_av1").empty());
}

TEST_F(LifeModelTest, StartQuestionsComeFromTheJournalAndWhatTheModelKnows) {
    configureModel();
    // The second truth has an invalid_at that is not even a date. Its presence alone marks the
    // truth as forgotten and keeps it out of what the model is told.
    admin().set("users/ada/avatar_memory/ada_av1",
                {{"life_model", CloudValue::fromJson(Json::parse(R"({"truths": [{"text": "Loves the dark"}, {"text": "gone", "invalid_at": "x"}]})"))}});
    // Four questions are scripted, one of them twice. Dropping the repeat leaves exactly the three
    // that count asks for.
    provider.on("POST", "/v1/chat/completions")
        .reply(completion(R"({"questions": ["Why do comets calm me?", "Why do comets calm me?", "What do I paint next?", "How do I rest?"]})"));
    // journalContext is a string that holds JSON, not a nested array, and the avatar travels in
    // the user-id header. That header is why the request is built by hand and not with call().
    const Json body{{"journalContext", R"([{"content": "Painted the comet.", "date": "2026-12-01"}])"}, {"count", 3}, {"agentName", "Nova"}};
    const platform::net::Headers headers{{"Authorization", "Bearer " + ada.toUtf8()}, {"Content-Type", "application/json"}, {"user-id", "ada_av1"}};
    const auto answer = runTask(platform::net::request("POST", url("/api/journal-questions/generate-questions"), headers, dumpJson(body)));
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const Json out = parseJson(answer.body);
    EXPECT_EQ(out["questions"], Json::array({"Why do comets calm me?", "What do I paint next?", "How do I rest?"}));
    EXPECT_TRUE(out["personalized"].get<bool>());
    const Json asked = parseJson(QByteArray::fromStdString(
        provider.requestsTo("POST", "/v1/chat/completions").last().json()["messages"][1]["content"].get<std::string>()));
    EXPECT_EQ(asked["what_the_companion_knows"], Json::array({"Loves the dark"}));
    EXPECT_EQ(asked["companion_name"], "Nova");

    const platform::net::Headers foreign{{"Authorization", "Bearer " + bob.toUtf8()}, {"Content-Type", "application/json"}, {"user-id", "ada_av1"}};
    EXPECT_EQ(runTask(platform::net::request("POST", url("/api/journal-questions/generate-questions"), foreign, dumpJson(body))).status, 403);
}

} // namespace
