/*
 * Runs the companion's HTTP endpoints against a real server under a manual clock. It covers the
 * lease that names one host per person, the prompt bundle, the delivery of messages, cadence and
 * pulses, and the nightly reading. Most tests act as ana through post() or call() and then look at
 * the reply, at the stored documents, or at a client on the device channel. A delivery needs the
 * lease first, and what it may do after that depends on the clock, on the daily limit and on what
 * was already said.
 */
#include <QCryptographicHash>
#include "server/device_channel_client.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/agent/companion_endpoints.h"
#include "server/device/device_channel_server.h"
#include "server/server_fixture.h"

using namespace qh;
using namespace qh::test;
using server::CompanionEndpoints;

namespace {

// The hour is taken in the machine's own time zone, since a QDateTime built from a date and a time
// is local. Quiet hours and the prompt's clock are local too, so the expected values hold in
// whichever zone the test runs.
platform::Timestamp localAt(int hour, int minute = 0) {
    return platform::Timestamp::fromMillis(QDateTime(QDate(2026, 12, 1), QTime(hour, minute)).toMSecsSinceEpoch());
}

class CompanionEndpointsTest : public ServerFixture {
protected:
    // A member, so it is in place before SetUp() starts the server. It begins at 10:00, well
    // outside the quiet hours.
    platform::ScopedManualClock clock{localAt(10)};
    QString token;

    void SetUp() override {
        start();
        token = idTokenFor("ana");
    }
    // A wrong status is reported but does not stop the test, and the body is returned for refusals
    // as well. Callers that expect an error pass its status.
    Json post(const QString &path, const Json &body, int expected = 200) {
        const auto response = call("POST", path, dumpJson(body), token);
        EXPECT_EQ(response.status, expected) << path.toStdString() << " " << response.body.toStdString();
        return parseJson(response.body);
    }
    // Reads the companion's thread straight from the store. The slot is padded to six digits, so
    // slot 0 is m000000, and nullopt means that nothing was written there.
    std::optional<Json> threadMessage(int slot) {
        const QString path = QStringLiteral("users/ana/conversations/c_legacy_chat_companion/messages/m%1").arg(slot, 6, 10, QLatin1Char('0'));
        const auto doc = platform::cloud::AdminAccess::core(cloud().db()).adminRead(path);
        if (!doc) return std::nullopt;
        return doc->data.toJson();
    }
};

} // namespace

// The quiet span crosses midnight, so both sides are tried: 22:00 still has two hours of this day
// and seven of the next, which makes 9 * 3600, and 06:30 has 1800 seconds left. One minute before
// ten there is no wait yet.
TEST(CompanionQuietHours, FromTenAtNightToSevenInTheMorning) {
    const QDate day(2026, 12, 1);
    EXPECT_EQ(CompanionEndpoints::quietSecondsLeft(QDateTime(day, QTime(10, 0))), 0);
    EXPECT_EQ(CompanionEndpoints::quietSecondsLeft(QDateTime(day, QTime(21, 59))), 0);
    EXPECT_EQ(CompanionEndpoints::quietSecondsLeft(QDateTime(day, QTime(22, 0))), 9 * 3600);
    EXPECT_EQ(CompanionEndpoints::quietSecondsLeft(QDateTime(day, QTime(6, 30))), 1800);
}

TEST_F(CompanionEndpointsTest, OneLeaseHolderPerPersonUntilItLetsGoOrExpires) {
    EXPECT_EQ(call("POST", "/api/agent/companion/lease", R"({"host_id":"a"})").status, 401);
    EXPECT_EQ(post("/api/agent/companion/lease", {{"host_id", "linux-a"}}), (Json{{"held", true}, {"holder", "linux-a"}}));
    // A host that is refused learns who holds the lease. The call itself still succeeds with 200.
    EXPECT_EQ(post("/api/agent/companion/lease", {{"host_id", "linux-b"}}), (Json{{"held", false}, {"holder", "linux-a"}}));
    // Releasing a lease one does not hold is answered with 200 but changes nothing, as the next
    // request shows.
    post("/api/agent/companion/lease/release", {{"host_id", "linux-b"}});
    EXPECT_EQ(post("/api/agent/companion/lease", {{"host_id", "linux-b"}})["held"], false) << "only the holder lets go";
    post("/api/agent/companion/lease/release", {{"host_id", "linux-a"}});
    EXPECT_EQ(post("/api/agent/companion/lease", {{"host_id", "linux-b"}})["held"], true);

    // One second past the lease time, with no renewal by linux-b in between, so linux-a can take
    // it without a release.
    clock->advance(std::chrono::seconds(CompanionEndpoints::LeaseSeconds + 1));
    EXPECT_EQ(post("/api/agent/companion/lease", {{"host_id", "linux-a"}})["held"], true) << "an unrenewed lease expires";

    // The device channel must consult the same lease as the HTTP endpoint: linux-a took it over
    // HTTP a moment ago, so linux-c is turned down here.
    DeviceChannelClient computer(server->deviceChannel().url());
    ASSERT_TRUE(computer.open(token));
    computer.registerAs("ana", "d1", "Desk");
    // Waits for the roster first, so the computer is registered before it asks for the lease.
    ASSERT_TRUE(computer.nextRoster());
    computer.send(Json{{"type", "companion_lease"}, {"host_id", "linux-c"}});
    const auto frame = computer.next("companion_lease");
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["held"], false);
    EXPECT_EQ((*frame)["holder"], "linux-a");
}

TEST_F(CompanionEndpointsTest, BundleCarriesPromptsAndBudgetAndAnswers304WhenUnchanged) {
    // This entry has its words under "content" and no "encrypted" flag. The bundle must find them
    // as well as those under "entry" in the next document.
    platform::cloud::AdminAccess::core(cloud().db()).adminWrite({platform::cloud::detail::Mutation::set(
        "users/ana/journal_entries/2026-11-30",
        platform::cloud::CloudMap::fromJson(Json{{"entries", Json::array({Json{{"date", "2026-11-30T20:00:00Z"}, {"content", "Ran 5k by the river"}}})}}),
        false)});
    // An entry as the journal keeps it (its words under "entry"), and one sealed by the lock.
    platform::cloud::AdminAccess::core(cloud().db()).adminWrite({platform::cloud::detail::Mutation::set(
        "users/ana/journal_entries/2026-12-01",
        platform::cloud::CloudMap::fromJson(Json{{"entries", Json::array({Json{{"id", "e1"}, {"date", "2026-12-01T08:00:00.000Z"},
                                                                                   {"title", "Tired"}, {"entry", "Slept badly, worried about the move"},
                                                                                   {"encrypted", false}},
                                                                              Json{{"id", "e2"}, {"date", "2026-12-01T09:00:00.000Z"},
                                                                                   {"entry", "c2VhbGVk"}, {"encrypted", true}}})}}),
        false)});
    const auto first = call("GET", "/api/agent/companion/bundle", {}, token);
    ASSERT_EQ(first.status, 200);
    // Kept for the conditional requests below, which have to send back exactly this tag.
    const QByteArray tag = first.header("ETag");
    ASSERT_FALSE(tag.isEmpty());
    const Json bundle = parseJson(first.body);
    EXPECT_EQ(bundle["sent_today"], 0);
    // With nothing stored, the limit is the one the notification settings read and show.
    const auto preferences = call("GET", "/api/v1/notifications/preferences/ana", {}, token);
    ASSERT_EQ(preferences.status, 200);
    EXPECT_EQ(bundle["daily_limit"], parseJson(preferences.body)["preferences"]["daily_limit"]);
    EXPECT_FALSE(bundle["system"].get<std::string>().empty());
    const QString user = fromStd(bundle["user"].get<std::string>());
    EXPECT_TRUE(user.contains("Ran 5k by the river"));
    // The line shows the entry's day and its words, without the title.
    EXPECT_TRUE(user.contains("- (2026-12-01) Slept badly, worried about the move")) << user.toStdString();
    EXPECT_FALSE(user.contains("c2VhbGVk")) << "a sealed entry stays unread";
    EXPECT_FALSE(user.contains("Recent journal entries:\n- (none)")) << user.toStdString();
    // No preference is stored, so the limit of 1 is the default, and the same number must appear
    // in the prompt text as in daily_limit.
    EXPECT_TRUE(user.contains("Messages sent today: 0 of 1")) << user.toStdString();
    EXPECT_TRUE(user.contains("10:00"));

    // Built by hand because the request needs If-None-Match next to the bearer token.
    platform::net::Headers conditional{{"Authorization", "Bearer " + token.toUtf8()}, {"If-None-Match", tag}};
    const auto again = runTask(platform::net::request("GET", url("/api/agent/companion/bundle"), conditional, {}, std::chrono::seconds(30)));
    EXPECT_EQ(again.status, 304);
    // The prompt contains the local time, so one minute is enough to change the bundle and make
    // the old tag stale.
    clock->advance(std::chrono::minutes(1));
    const auto later = runTask(platform::net::request("GET", url("/api/agent/companion/bundle"), conditional, {}, std::chrono::seconds(30)));
    EXPECT_EQ(later.status, 200) << "the local time in the prompt moved on";
}

// A thread whose last reply was an error is not read back to the model as something said.
TEST_F(CompanionEndpointsTest, TheBundleDoesNotQuoteAFailedReplyAsConversation) {
    // Both rows have the same fields, and only the failed flag decides whether the preview is
    // quoted.
    const auto row = [](const char *title, const char *preview, bool failed) {
        return platform::cloud::CloudMap::fromJson(Json{{"title", title}, {"lastMessagePreview", preview}, {"lastMessageFailed", failed},
                                                         {"updatedAt", 1}});
    };
    platform::cloud::AdminAccess::core(cloud().db()).adminWrite(
        {platform::cloud::detail::Mutation::set("users/ana/conversations/c1", row("Trip", "The model endpoint refused the key", true), false),
         platform::cloud::detail::Mutation::set("users/ana/conversations/c2", row("Garden", "Water the roses at dusk", false), false)});
    const auto response = call("GET", "/api/agent/companion/bundle", {}, token);
    ASSERT_EQ(response.status, 200);
    const QString user = fromStd(parseJson(response.body)["user"].get<std::string>());
    EXPECT_FALSE(user.contains("refused the key")) << user.toStdString();
    // The thread is still listed by its title, with a note in place of the error text, so the
    // model knows that the conversation exists.
    EXPECT_TRUE(user.contains("Trip: (the agent's last reply here failed with an error)")) << user.toStdString();
    EXPECT_TRUE(user.contains("Garden: Water the roses at dusk"));
}

TEST_F(CompanionEndpointsTest, DeliveryGoesToTheThreadAndTheDesktopWithinTheGate) {
    const Json nudge{{"host_id", "linux-a"}, {"title", "Stretch?"}, {"body", "You have sat for two hours."}};
    // Asked before any lease is taken, so the refusal must come from the missing lease. It must
    // also leave no trace, or the same words would count as "reuse" further down.
    EXPECT_EQ(post("/api/agent/companion/deliver", nudge)["reason"], "not_lease_holder");
    post("/api/agent/companion/lease", {{"host_id", "linux-a"}});
    // Three a day, as the person set in the notification settings.
    ASSERT_EQ(call("POST", "/api/v1/notifications/preferences",
                   dumpJson(Json{{"daily_limit", 3}, {"check_in_preference", "often"}, {"custom_prompt", ""}}), token)
                  .status,
              200);

    DeviceChannelClient computer(server->deviceChannel().url());
    ASSERT_TRUE(computer.open(token));
    computer.registerAs("ana", "d1", "Desk");
    // The computer has to be registered before the delivery, as it is expected to receive the
    // notification frame.
    ASSERT_TRUE(computer.nextRoster());
    EXPECT_EQ(post("/api/agent/companion/deliver", nudge)["reason"], "sent");
    const auto frame = computer.next("notification");
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["title"], "Stretch?");
    // The Notifications page lists what popped up.
    const auto kept = platform::cloud::AdminAccess::core(cloud().db()).adminDump("users/ana/notification_history");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front()->data.toJson()["body"], "You have sat for two hours.");
    // The stored record and the frame share one id, which ties the entry in the history to what
    // popped up.
    EXPECT_EQ(kept.front()->data.toJson()["notification_id"], (*frame)["id"]);
    const auto message = threadMessage(0);
    ASSERT_TRUE(message);
    // The thread has a single text field, so title and body are joined with a blank line between
    // them.
    EXPECT_EQ((*message)["text"], "Stretch?\n\nYou have sat for two hours.");
    // Stored as the database's own time, so it sorts among the messages the app saves.
    const auto stored = platform::cloud::AdminAccess::core(cloud().db())
                            .adminRead("users/ana/conversations/c_legacy_chat_companion/messages/m000000");
    ASSERT_TRUE(stored);
    const platform::cloud::CloudValue *created = stored->data.find(QStringLiteral("createdAt"));
    ASSERT_TRUE(created);
    // A number or a text would be another type of value and would not sort by time together with
    // real timestamps.
    EXPECT_EQ(created->type(), platform::cloud::CloudValue::Type::Timestamp);
    EXPECT_EQ(post("/api/agent/companion/deliver", nudge)["reason"], "reuse") << "the same words twice";

    Json other = nudge;
    other["body"] = "Water?";
    // The refused repeat did not use up the day. With a limit of three, the first nudge, "Water?"
    // and "A walk?" all go out, and "Lunch?" is the first to be stopped.
    EXPECT_EQ(post("/api/agent/companion/deliver", other)["reason"], "sent");
    other["body"] = "A walk?";
    EXPECT_EQ(post("/api/agent/companion/deliver", other)["reason"], "sent");
    other["body"] = "Lunch?";
    const Json limited = post("/api/agent/companion/deliver", other);
    EXPECT_EQ(limited["reason"], "daily_limit");
    // Tells the host how long to wait. Only a positive value is asked for here, while the
    // quiet-hours case below checks the exact number.
    EXPECT_GT(limited["retry_after_s"].get<qint64>(), 0);

    clock->advance(std::chrono::hours(13));  // 23:00
    token = idTokenFor("ana");               // the morning's token has expired
    // Asked for again so that the next answer is about the hour and not about a missing lease.
    post("/api/agent/companion/lease", {{"host_id", "linux-a"}});
    const Json quiet = post("/api/agent/companion/deliver", other);
    // The day's three messages are used up as well, yet quiet hours are the reason given, so that
    // check comes first. From 23:00 to 07:00 is 8 hours, or 28800 seconds.
    EXPECT_EQ(quiet["reason"], "quiet_hours");
    EXPECT_EQ(quiet["retry_after_s"], 8 * 3600);

    // Answering what the person has just written is not a nudge into their night; a held
    // answer is (by then they may have gone to bed).
    for (const auto &[trigger, reason] : std::vector<std::pair<const char *, const char *>>{
             {"sense:message", "daily_limit"}, {"sense:reply", "daily_limit"}, {"held:sense:message", "quiet_hours"},
             {"boundary:18h", "quiet_hours"}, {"sense:arrival", "quiet_hours"}}) {
        // Replies to a fresh message pass the quiet hours but still meet the daily limit, which is
        // why their reason differs. The "held:" prefix takes that exemption away, and an arrival
        // does not have it in the first place.
        Json answer = other;
        answer["trigger"] = trigger;
        EXPECT_EQ(post("/api/agent/companion/deliver", answer)["reason"], reason) << trigger;
    }
}

// A delivery broken off inside its commit (refused, as a full disk or a killed process would end
// it) leaves nothing sent, so the companion's next ask puts it in the thread once.
TEST_F(CompanionEndpointsTest, ADeliveryBrokenOffIsSentOnceWhenAskedAgain) {
    // Without a store there is nowhere to place the trigger, so the test is skipped rather than
    // passed.
    if (store().isEmpty()) GTEST_SKIP() << "the delivery is broken off by a trigger on the PostgreSQL cluster";
    post("/api/agent/companion/lease", {{"host_id", "linux-a"}});
    const Json nudge{{"host_id", "linux-a"}, {"title", "Water?"}, {"body", "A glass now helps."}};
    {
        // Refuses writes to the document that records the last message sent. The refusal lasts
        // only as long as this object, so the block has to close before the second attempt.
        RefusedDocumentWrites brokenOff(store(), QStringLiteral("users/ana/companion/last_sent"));
        EXPECT_NE(call("POST", "/api/agent/companion/deliver", dumpJson(nudge), token).status, 200);
        // The thread message and the mark must be kept together or not at all. If the message
        // survived alone, the next ask would say it twice.
        EXPECT_FALSE(threadMessage(0)) << "nothing said while its mark cannot be kept";
    }
    // Neither "reuse" nor "daily_limit" may come back, although the words are the same and the
    // default allows one message a day.
    EXPECT_EQ(post("/api/agent/companion/deliver", nudge)["reason"], "sent") << "not counted against the day";
    EXPECT_TRUE(threadMessage(0));
    // The retry landed in slot 0, so an empty slot 1 shows there is no second copy.
    EXPECT_FALSE(threadMessage(1)) << "said once";
}

TEST_F(CompanionEndpointsTest, CadenceAndPulsesAreKept) {
    // Zero minutes would mean checking again without a pause, and is refused with 400.
    post("/api/agent/companion/cadence", {{"host_id", "linux-a"}, {"next_check_minutes", 0}}, 400);
    post("/api/agent/companion/cadence", {{"host_id", "linux-a"}, {"next_check_minutes", 45}, {"next_check_reason", "lunch"}});
    // Read back through the notification endpoint, which shows that the cadence was stored where
    // the settings page can find it. No lease was taken for this.
    const auto status = call("GET", "/api/v1/notifications/agent-status/ana", {}, token);
    ASSERT_EQ(status.status, 200);
    EXPECT_EQ(parseJson(status.body)["next_check_minutes"], 45);

    post("/api/agent/companion/pulse", {{"text", "Looked in, chose quiet — you are busy"}, {"to_thread", false}, {"to_phone", true}});
    // Slot 0 is still empty, so the second pulse, with to_thread set, is the one that fills it.
    EXPECT_FALSE(threadMessage(0)) << "a pulse not for the thread stays out of it";
    post("/api/agent/companion/pulse", {{"text", "Looked in, chose quiet — you are busy"}, {"to_thread", true}, {"to_phone", true}});
    ASSERT_TRUE(threadMessage(0));
}

TEST_F(CompanionEndpointsTest, NightsAreHandedOutStoredListedAndMarked) {
    const auto material = parseJson(call("GET", "/api/agent/companion/night", {}, token).body);
    // The store holds nothing for ana yet, so there is no reason to run. Passing force=true below
    // overrides that.
    EXPECT_EQ(material["run"], false) << "nothing to look into yet";
    const auto forced = parseJson(call("GET", "/api/agent/companion/night?force=true", {}, token).body);
    EXPECT_EQ(forced["run"], true);
    // The night reads the journal as the journal keeps it.
    platform::cloud::AdminAccess::core(cloud().db()).adminWrite({platform::cloud::detail::Mutation::set(
        "users/ana/journal_entries/2026-11-30",
        platform::cloud::CloudMap::fromJson(Json{{"entries", Json::array({Json{{"date", "2026-11-30T20:00:00.000Z"}, {"entry", "Want to learn the cello"}}})}}),
        false)});
    const auto material2 = parseJson(call("GET", "/api/agent/companion/night", {}, token).body);
    ASSERT_EQ(material2["run"], true) << "an entry is something to look into";
    EXPECT_NE(material2["user"].get<std::string>().find("Want to learn the cello"), std::string::npos);
    // The night belongs to the local day of the manual clock, not to the day of the newest entry.
    EXPECT_EQ(forced["date"], "2026-12-01");
    EXPECT_TRUE(fromStd(forced["system"].get<std::string>()).contains("fetch_page"));

    // Something that is not a date must be refused before it can name a stored night.
    post("/api/agent/companion/night", {{"date", "../x"}}, 400);
    // Stored out of order on purpose, so neither the order of writing nor its reverse would give
    // the newest first. The limit of 2 must then drop 2026-11-29.
    for (const char *date : {"2026-11-29", "2026-12-01", "2026-11-30"})
        post("/api/agent/companion/night",
             {{"date", date}, {"items", Json::array({Json{{"title", "A"}, {"line", "b"}}})}, {"skipped", ""}, {"sources", Json::array()}});
    const auto history = parseJson(call("GET", "/api/agent/companion/night/history?limit=2", {}, token).body);
    ASSERT_EQ(history["nights"].size(), 2u);
    EXPECT_EQ(history["nights"][0]["date"], "2026-12-01") << "newest first";
    // The journal entry is still there, but a night stored for the current date, 2026-12-01, now
    // stops another run.
    EXPECT_EQ(parseJson(call("GET", "/api/agent/companion/night", {}, token).body)["run"], false) << "tonight is done";

    // A night is found by its date and an item by its place in the list, counted from 0.
    post("/api/agent/companion/night/feedback", {{"date", "2026-12-01"}, {"index", 0}, {"value", "useful"}});
    EXPECT_EQ(parseJson(call("GET", "/api/agent/companion/night/history", {}, token).body)["nights"][0]["items"][0]["feedback"], "useful");
    // An empty value takes the mark back: the key is removed, not kept as an empty text.
    post("/api/agent/companion/night/feedback", {{"date", "2026-12-01"}, {"index", 0}, {"value", ""}});
    EXPECT_FALSE(parseJson(call("GET", "/api/agent/companion/night/history", {}, token).body)["nights"][0]["items"][0].contains("feedback"));
    // The night has a single item, so index 5 points at nothing and gives 404. The next call names
    // a real item but an unknown value, which is a bad request instead.
    post("/api/agent/companion/night/feedback", {{"date", "2026-12-01"}, {"index", 5}, {"value", "useful"}}, 404);
    post("/api/agent/companion/night/feedback", {{"date", "2026-12-01"}, {"index", 0}, {"value", "great"}}, 400);

    // ben asks with his own token after ana's nights are stored, and must see an empty list, not
    // hers and not an error.
    const QString ben = idTokenFor("ben");
    EXPECT_TRUE(parseJson(call("GET", "/api/agent/companion/night/history", {}, ben).body)["nights"].empty()) << "each person's own";
}
