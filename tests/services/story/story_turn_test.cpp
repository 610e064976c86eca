/*
 * Follows a story turn from its request body through busy retries to the event stream, then checks
 * the stores around it: settings, message cache, thread index and old local chats. TurnRun starts
 * a turn as a coroutine and collects its events and outcome, while the test drives a manual clock.
 * Turns that meet a busy server need the fixture's pump, which moves that clock; the others only
 * wait for the work to finish. The protocol tests need neither server nor sign-in, as they call
 * the parsing functions directly.
 */
#include <gtest/gtest.h>

#include "fake_stream.h"
#include "platform/async/with_timeout.h"
#include "platform/prefs/prefs.h"
#include "services/storage/conversation_cache.h"
#include "services/story/story_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace std::chrono_literals;
using qh::test::FakeReply;
using qh::test::FakeStream;
using qh::test::runTask;
using qh::test::waitUntil;

namespace {

// One turn run while the test moves the clock; its outcome lives in shared state.
struct TurnRun {
    // The coroutine and its event callback each hold a shared pointer to this, so they can still
    // write to it if the TurnRun is destroyed before the turn ends.
    struct State {
        bool done = false;
        std::vector<Json> events;
        std::exception_ptr error;
    };
    // This must be set by its initialiser, because the constructor body passes it straight to go.
    std::shared_ptr<State> s = std::make_shared<State>();
    explicit TurnRun(StoryTurnRequest request) { go(std::move(request), s); }
    // It is static and takes its arguments by value, so the coroutine keeps its own copies and
    // never touches the TurnRun object after a suspension.
    static QCoro::Task<> go(StoryTurnRequest request, std::shared_ptr<State> s) {
        try {
            auto turning = StoryService::turn(std::move(request), [s](const Json &e) { s->events.push_back(e); });
            co_await std::move(turning);
        } catch (...) {
            // The exception is kept for the test to inspect. Since it goes no further, done is set
            // after a failure as well, and a test waiting for done does not hang on a failed turn.
            s->error = std::current_exception();
        }
        s->done = true;
    }
    QStringList types() const {
        QStringList out;
        // An event without a type shows up as an empty string, so it cannot disappear unnoticed
        // from the list.
        for (const Json &e : s->events) out << QString::fromStdString(e.value("type", std::string()));
        return out;
    }
    // Gives a value only if the turn failed with StoryTurnError. Success and other exceptions both
    // give none, so tests that care about the difference look at s->error.
    std::optional<StoryTurnError> turnError() const {
        try {
            if (s->error) std::rethrow_exception(s->error);
        } catch (const StoryTurnError &e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

// With true it is a turn in which the player says something; with false the message, its id and
// the chosen energy stay unset. The slash in the conversation id makes it unlike a plain name.
StoryTurnRequest request(bool withLine = true) {
    StoryTurnRequest r;
    r.avatarId = "ada_av";
    r.conversationId = "t/1";
    r.entityId = "nell";
    r.kind = StoryKind::Character;
    if (withLine) {
        r.message = "Hello";
        r.messageId = "m1";
        r.chosenEnergy = "heart";
    }
    return r;
}

class StoryTurnTest : public test::SignedInCloudTest {
protected:
    StoryTurnTest() { signIn("ada"); }
    // Moves the clock to the turn's busy retry as soon as the turn sleeps on it: a timer due
    // within `within`, which the request's 30-s time-out never is. Without one in 300 ms of
    // real time, a step of `within`.
    bool pump(const std::function<bool()> &pred, std::chrono::milliseconds within, int rounds = 40) {
        // Tells how far the clock must move to reach the next timer, or nothing if no timer is set
        // or it lies beyond within. A timer that is already overdue counts as 0, never as a
        // negative step.
        const auto shortWait = [&]() -> std::optional<platform::Micros> {
            const std::optional<platform::Timestamp> due = clock->nextDue();
            if (!due) return std::nullopt;
            const platform::Micros left(std::max<std::int64_t>(0, due->micros() - clock->now().micros()));
            if (left > within) return std::nullopt;
            return left;
        };
        for (int i = 0; i < rounds; ++i) {
            // An optional is true when it holds a value, so a wait of 0 also ends this early. The
            // second pred() tells the two reasons for waking apart: the goal was reached, or a
            // timer needs the clock to move.
            if (waitUntil([&] { return pred() || shortWait(); }, 300ms) && pred()) return true;
            // With a timer due in 2 s and a limit of 5 s the clock moves 2 s, exactly onto the
            // timer. Without a short timer it moves the full limit.
            advance(shortWait().value_or(within));
        }
        // The last round ends with a move of the clock, so the goal is checked once more.
        return pred();
    }
};

} // namespace

TEST(StoryTurnProtocol, EventLinesAreOnlyDataObjects) {
    EXPECT_EQ(StoryService::turnEvent(R"(data: {"type":"text","content":"Hi"})"), (Json{{"type", "text"}, {"content", "Hi"}}));
    // Extra spaces around the object are ignored, but the one directly after the colon is
    // required, as the first ignored line below shows.
    EXPECT_EQ(StoryService::turnEvent(R"(data:   {"type":"start"}   )"), (Json{{"type", "start"}}));
    // An array and broken JSON are passed over like comments and blank lines: the result is a null
    // value, not an exception.
    for (const char *ignored : {R"(data:{"type":"start"})", R"(event: {"type":"start"})", "data:    ", "data: [1,2]",
                                "data: not json", ": keep-alive", ""})
        EXPECT_TRUE(StoryService::turnEvent(QString::fromUtf8(ignored)).is_null()) << ignored;
}

TEST(StoryTurnProtocol, TheBodyKeepsItsOrderAndLeavesOutWhatIsNotGiven) {
    StoryTurnRequest r = request();
    r.settings = StorySettings{false, "gentle", "Rain"};
    // Comparing the dumped text fixes the order of the keys as well as their values.
    EXPECT_EQ(r.body().dump(), R"({"conversation_id":"t/1","kind":"character","entity_id":"nell","avatar_id":"ada_av","message":"Hello","message_id":"m1","chosen_energy":"heart","settings":{"life":false,"intensity":"gentle","direction":"Rain"}})");
    StoryTurnRequest unfold = request(false);
    unfold.kind = StoryKind::Scenario;
    unfold.chosenEnergy = "heart";  // without a line nothing of it travels
    // Settings that were never set leave out their key altogether, so the server can tell "not
    // given" from a set of default values.
    EXPECT_EQ(unfold.body().dump(), R"({"conversation_id":"t/1","kind":"scenario","entity_id":"nell","avatar_id":"ada_av"})");
}

TEST(StoryTurnProtocol, RefusalsReadAsTextsForThePlayer) {
    struct Case {
        int status;
        QByteArray body;
        QString detail;
    };
    // Only a 403 shows the server's own words, whether they come as JSON or as plain text. For
    // 429, 503 and 500 a fixed text replaces the detail, so "boom" does not reach the player.
    const std::vector<Case> cases = {
        {403, R"({"detail":"Only for friends."})", "Only for friends."},
        {403, "plain words", "plain words"},
        {403, "", StoryService::NotAvailable},
        {429, R"({"detail":"slow down"})", StoryService::Busy},
        {503, "", StoryService::Busy},
        {500, R"({"detail":"boom"})", StoryService::CouldNotContinue},
    };
    for (const Case &c : cases) {
        const StoryTurnError e = StoryService::turnError(c.status, c.body);
        EXPECT_EQ(e.code(), "http_" + QString::number(c.status));
        EXPECT_EQ(e.detail(), c.detail) << c.status;
    }
}

TEST_F(StoryTurnTest, ABusyThreadIsAskedFourTimesThenFails) {
    server.on("POST", "/story/turn").reply(409, R"({"detail":"writing"})");
    TurnRun run(request());
    ASSERT_TRUE(pump([&] { return run.s->done; }, StoryService::TurnBusyRetry));
    // One first try and three retries make four. The loop ends there even though the server would
    // go on answering 409.
    EXPECT_EQ(server.requestsTo("POST", "/story/turn").size(), 4);
    ASSERT_TRUE(run.turnError());
    EXPECT_EQ(run.turnError()->code(), "http_409");
    EXPECT_EQ(run.turnError()->detail(), StoryService::StillWriting);
}

TEST_F(StoryTurnTest, ThreeBusyAnswersThenAStreamThatStopsAtDone) {
    const FakeReply busy = FakeReply::jsonValue(409, Json{{"detail", "writing"}});
    FakeStream body;
    // The body starts with lines that carry no event: a comment, an event name, an array and an
    // empty data line. The text after "done" is there to show that reading stops at that event.
    body.raw(": comment\n").raw("event: ping\n").data("[1]").raw("data:    \n")
        .event(Json{{"type", "start"}}).event(Json{{"type", "text"}, {"content", "Fo"}})
        .event(Json{{"type", "text"}, {"content", "g."}})
        .event(Json{{"type", "done"}, {"reply", {{"id", "r1"}, {"content", "Fog."}}}})
        .event(Json{{"type", "text"}, {"content", "never read"}});
    // The replies are used up in order, so the stream is reached on the fourth request, the last
    // one a turn makes.
    server.on("POST", "/story/turn").reply(busy).reply(busy).reply(busy).reply(FakeReply::streamed(body));
    TurnRun run(request());
    ASSERT_TRUE(pump([&] { return run.s->done; }, StoryService::TurnBusyRetry));
    EXPECT_EQ(server.requestsTo("POST", "/story/turn").size(), 4);
    EXPECT_FALSE(run.s->error);
    EXPECT_EQ(run.types(), (QStringList{"start", "text", "text", "done"}));
    const auto sent = server.requestsTo("POST", "/story/turn").last();
    EXPECT_EQ(sent.header("Accept"), "text/event-stream");
    EXPECT_TRUE(sent.header("Authorization").startsWith("Bearer "));
    // The fourth try still carries the id of the player's line, so a retry repeats the same
    // message and does not start a new one.
    EXPECT_EQ(sent.json()["message_id"], "m1");
}

TEST_F(StoryTurnTest, ABodyThatEndsEarlyEndsQuietlyAndBadBytesFailTheStream) {
    FakeStream early;
    early.event(Json{{"type", "start"}}).event(Json{{"type", "text"}, {"content", "Half"}});
    server.on("POST", "/story/turn").stream(early);
    TurnRun ended(request(false));
    // No busy retry is involved here, so there is no timer to reach and a plain wait is enough.
    ASSERT_TRUE(waitUntil([&] { return ended.s->done; }));
    EXPECT_FALSE(ended.s->error);
    // A stream that closes without "done" raises no error. The caller has to notice the missing
    // last event itself.
    EXPECT_EQ(ended.types(), (QStringList{"start", "text"}));

    FakeStream broken;
    // A multi-byte character split across two writes is fine; a lone continuation byte is not.
    broken.chunkSize(1).event(Json{{"type", "text"}, {"content", "é"}}).raw("data: \x80\n");
    server.on("POST", "/story/turn").stream(broken);
    TurnRun bad(request(false));
    ASSERT_TRUE(waitUntil([&] { return bad.s->done; }));
    // The event before the bad byte was already delivered when the stream failed, so callers must
    // expect an error after some text has arrived.
    EXPECT_EQ(bad.types(), (QStringList{"text"}));
    ASSERT_TRUE(bad.s->error);
    EXPECT_THROW(std::rethrow_exception(bad.s->error), StoryStreamError);
}

TEST_F(StoryTurnTest, SettingsGoToAnEncodedPathAndReadBackFromTheState) {
    server.on("PUT", "/story/{thread}/settings").replyJson(200, Json{{"settings", {{"life", false}, {"intensity", "gentle"}}}});
    // In a plain URL the question mark would begin the query and the hash the fragment, cutting
    // the id down to "a". Both must be encoded to arrive as part of the path.
    const auto saved = runTask(StoryService::saveSettings("a?b#c", StorySettings{false, "gentle", ""}));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->life);
    ASSERT_EQ(server.requestsTo("PUT", "/story/{thread}/settings").size(), 1);
    EXPECT_EQ(server.requests().last().params.value("thread"), "a?b#c") << "the thread id is one path segment";

    server.on("PUT", "/story/{thread}/settings").reply(500, "{}");
    // A refused save gives an empty optional and does not throw.
    EXPECT_FALSE(runTask(StoryService::saveSettings("t1", StorySettings())));

    // This has to run before the state document is written below, since it checks the defaults for
    // a thread that has none.
    EXPECT_EQ(runTask(StoryService::loadSettings("t1")), StorySettings()) << "no state document";
    admin.set("users/ada/Conversations/t1/story/state", {{"settings", platform::cloud::CloudMap{{"life", false}, {"direction", "Rain"}}}});
    const StorySettings held = runTask(StoryService::loadSettings("t1"));
    EXPECT_FALSE(held.life);
    EXPECT_EQ(held.direction, "Rain");
}

TEST_F(StoryTurnTest, TheCacheKeepsTheNewestSettledMessages) {
    QList<StoryMessage> many;
    for (int i = 0; i < 160; ++i)
        many << StoryMessage{QString::number(i), i % 2 == 0, "m" + QString::number(i), platform::Timestamp::fromMicros(i * 1000),
                             {}, std::nullopt, StoryMessageStatus::Sent, std::nullopt};
    // Its time, 999,000 microseconds, is later than the 159,000 of the last settled message. If it
    // were kept it would be the last one in the cache.
    many << StoryMessage{"sending", true, "x", platform::Timestamp::fromMicros(999'000), {}, std::nullopt, StoryMessageStatus::Sending, std::nullopt};
    // The flag is passed as false on purpose. Of the 160 settled messages 10 are dropped to reach
    // 150, so ids 10 to 159 remain and the flag must read back as true.
    StoryService::writeCache("t1", many, false);
    auto cached = StoryService::readCache("t1");
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->hasOlder) << "dropping messages means older ones exist";
    ASSERT_EQ(cached->messages.size(), 150);
    EXPECT_EQ(cached->messages.first().id, "10");
    EXPECT_EQ(cached->messages.last().id, "159");

    // Ten messages are below the limit, so nothing is dropped and the flag stays as it was given.
    StoryService::writeCache("t2", many.mid(0, 10), false);
    EXPECT_FALSE(StoryService::readCache("t2")->hasOlder);
    // "messages" is an object here, not an array. The whole entry is then treated as absent, not
    // as an empty thread.
    platform::prefs::Prefs::instance().setString(StoryService::_cacheKey("ada", "t3"), R"({"messages":{}})");
    EXPECT_FALSE(StoryService::readCache("t3"));
}

TEST_F(StoryTurnTest, ThreadsAreListedOnceFromTheIndexOldChatsAndTheCloud) {
    const QString longPreview(300, QChar('p'));
    // The preview is longer than the 120 characters the index keeps, so the cut can be seen both
    // in the stored index and in the list.
    StoryService::rememberThread("t1", "nell", StoryKind::Character, longPreview);
    const Json index = parseJson(platform::prefs::Prefs::instance().getString(StoryService::_indexKey("ada"))->toUtf8());
    EXPECT_EQ(QString::fromStdString(index["t1"]["p"].get<std::string>()).size(), 120);

    // The same thread in the cloud an hour later with an empty preview; another of type avatar.
    admin.set("users/ada/Conversations/t1", {{"type", "character"}, {"characterId", "nell"},
                                             {"updated_at", platform::Timestamp::fromMicros(platform::now().micros() + 3600'000'000LL)}});
    // This one has no type, and its time is ISO text under another key; it must be listed all the
    // same.
    admin.set("users/ada/Conversations/t2", {{"characterId", "nell"}, {"lastUpdated", "2001-01-01T00:00:00Z"}, {"lastMessage", "old"}});
    // The character matches, but the type rules the thread out.
    admin.set("users/ada/Conversations/t3", {{"type", "avatar"}, {"characterId", "nell"}});
    // An old chat kept only on this computer, and one of another character.
    ConversationCache::instance().put("ada", "t4", Json{{"characterId", "nell"}, {"lastUpdated", "2000-01-01T00:00:00Z"},
                                                        {"last_message_preview", "kept here"}});
    ConversationCache::instance().put("ada", "t5", Json{{"characterId", "bram"}, {"last_message_preview", "not hers"}});
    const QList<StoryThreadEntry> threads = runTask(StoryService::threadsFor(StoryKind::Character, "nell"));
    // Left are t1, t2 and t4, newest first: an hour from now, 2001 and 2000. t1 is known to the
    // index and to the cloud but appears once, with the later time of the two.
    ASSERT_EQ(threads.size(), 3);
    EXPECT_EQ(threads[0].id, "t1");
    EXPECT_EQ(threads[0].preview, longPreview.left(120)) << "an empty cloud preview keeps the index's";
    EXPECT_EQ(threads[0].at, platform::Timestamp::fromMicros(platform::now().micros() + 3600'000'000LL));
    EXPECT_EQ(threads[1].preview, "old");
    EXPECT_EQ(threads[2].id, "t4");
    EXPECT_EQ(threads[2].preview, "kept here");
    EXPECT_EQ(runTask(StoryService::latestThreadFor(StoryKind::Character, "nell")), QString("t1"));
    // The id alone is not enough: the same "nell" asked for as a scenario has no threads.
    EXPECT_TRUE(runTask(StoryService::threadsFor(StoryKind::Scenario, "nell")).isEmpty());
}

TEST_F(StoryTurnTest, TheIndexDropsItsOldestBeyondTwoHundred) {
    for (int i = 0; i < 201; ++i) {
        StoryService::rememberThread("t" + QString::number(i), "nell", StoryKind::Character, "p");
        // A step of one millisecond gives each thread its own time. Without it t0 would not be
        // clearly the oldest, and which thread is dropped would be left open.
        advance(1ms);
    }
    const Json index = parseJson(platform::prefs::Prefs::instance().getString(StoryService::_indexKey("ada"))->toUtf8());
    // 201 threads were remembered, so exactly one has to go.
    EXPECT_EQ(index.size(), 200u);
    EXPECT_FALSE(index.contains("t0"));
    EXPECT_TRUE(index.contains("t200"));
}

TEST_F(StoryTurnTest, OldLocalChatsReadWithLegacyIds) {
    Json chats{{"c1", {{"characterId", "nell"}, {"messages", Json::array({
        Json{{"role", "assistant"}, {"content", "One"}}, Json{{"id", "x"}, {"role", "user"}, {"content", "Two"}},
        Json{{"role", "user"}, {"content", "start"}}, Json{{"role", "assistant"}, {"content", "Three"}}})}}}};
    // The old chats sit in a single text under a key that ends in the user's id, with the thread
    // ids as keys inside it.
    platform::prefs::Prefs::instance().setString("local_chats_ada", QString::fromStdString(chats.dump()));
    const QList<StoryMessage> legacy = StoryService::legacyLocal("c1");
    QStringList ids;
    for (const StoryMessage &m : legacy) ids << m.id;
    // A message with its own id keeps it. The number in the made-up ids is not the place in the
    // array: "Three" stands at position 3 but becomes legacy-2.
    EXPECT_EQ(ids, (QStringList{"legacy-0", "x", "legacy-2"})) << "the hidden start line is counted but not shown";
    EXPECT_TRUE(StoryService::legacyLocal("none").isEmpty());
}
