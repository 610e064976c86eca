/*
 * Runs SearchAgentService against a fake HTTP server and checks both sides of each call: the path,
 * headers and JSON body that go out, and the value the caller gets for good, odd and failed
 * replies. Journal reads are redirected to the fixture's cached and cloud lists, so a test fills a
 * list, may call signIn(), and then runs the service's coroutine with runTask. Table tests
 * register the same route again before each case, so the newest reply is the one that answers. The
 * last test needs no server, as it calls a static function that only picks texts.
 */
#include "side_fixture.h"

#include "platform/prefs/prefs.h"
#include "platform/time/clock.h"
#include "services/chat/search_agent_service.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;

namespace {

// Exceptions are switched off, so malformed text gives a discarded value and shows up as a failed
// comparison instead of a throw.
Json parse(const QByteArray &text) { return Json::parse(text.toStdString(), nullptr, false); }

// Gives each test its own service, journal lists and read counter. Entries are read from the lists
// at call time, so a test may assign them at any point before the call that should see them.
class SearchAgentServiceTest : public test::SideServiceTest {
protected:
    // Built after the base class's server, whose address it needs. The address ends in a slash
    // while routes are registered as "/api/...", so the service has to join the two without
    // doubling the slash.
    SearchAgentService service{server.baseUrl().toString() + "/"};
    QList<Json> cached;
    QList<Json> cloud;
    int cloudReads = 0;

    SearchAgentServiceTest() {
        // The hooks are static in the service but capture this fixture. Each test constructs a new
        // fixture, which replaces the hooks before the test body can use them. The first hook
        // stands for the cache, the second for the cloud.
        SearchAgentService::setJournalReadsForTesting(
            // Copies: g++ 12 moves from a member named in co_return.
            {[this]() -> QCoro::Task<QList<Json>> { co_return QList<Json>(cached); },
             [this]() -> QCoro::Task<QList<Json>> {
                 // Counted per read, so a test can prove that the cloud was left alone or was
                 // asked only once.
                 ++cloudReads;
                 co_return QList<Json>(cloud);
             }});
    }

    // A null date leaves the "date" key out altogether, and "encrypted" is present only when true,
    // so the plain entries also cover the missing-key paths.
    static Json entry(const char *id, const char *date, const char *text, bool encrypted = false) {
        Json e{{"id", id}, {"entry", text}};
        if (date) e["date"] = date;
        if (encrypted) e["encrypted"] = true;
        return e;
    }
    QList<test::RecordedRequest> questionRequests() const {
        return server.requestsTo("POST", "/api/journal-questions/generate-questions");
    }
};

// Signed-out calls and blank text give false without a request. After that, only a 200 reply
// holding an object whose "steered" is the boolean true counts as success.
TEST_F(SearchAgentServiceTest, SteerSendsTrimmedTextWithTokenAndNeedsTheBooleanTrue) {
    EXPECT_FALSE(runTask(service.steerRunningTurn("c1", "hello"))) << "signed out";
    signIn();
    EXPECT_FALSE(runTask(service.steerRunningTurn("c1", "   \n ")));
    // Covers both calls above, and also shows that signing in leaves no request on this server, so
    // later checks on the last request see service traffic only.
    EXPECT_TRUE(server.requests().isEmpty());

    // The text "true", an array, text that is not JSON, and a 500 with an otherwise good body must
    // all give false.
    const struct {
        int status;
        const char *body;
        bool steered;
    } cases[] = {
        {200, R"({"steered":true})", true},
        {200, R"({"steered":"true"})", false},
        {200, R"([true])", false},
        {200, "steered", false},
        {500, R"({"steered":true})", false},
    };
    for (const auto &c : cases) {
        server.on("POST", "/api/agent/steer").reply(c.status, c.body);
        EXPECT_EQ(runTask(service.steerRunningTurn("c1", "  go left ")), c.steered) << c.body;
    }
    const auto sent = server.requests().last();
    EXPECT_EQ(bearerUid(sent.header("Authorization")), "ann");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.json(), Json::parse(R"({"message":"go left","conversation_id":"c1"})"));

    // An empty conversation id drops the key from the body instead of sending an empty string.
    runTask(service.steerRunningTurn("", "x"));
    EXPECT_EQ(server.requests().last().json(), Json::parse(R"({"message":"x"})"));
}

// The limit is bracketed from both sides: at 5.9 s the call is still waiting, at 6.1 s it has
// ended.
TEST_F(SearchAgentServiceTest, TurnCallsGiveUpAfterSixSecondsOnTheClock) {
    // The manual clock has to be in place before the call starts, otherwise the call's timeout
    // would run on real time.
    platform::ScopedManualClock clock;
    signIn();
    server.on("POST", "/api/agent/steer").never();
    test::Pending<bool> steer(service.steerRunningTurn("c1", "go"));
    // The clock may move only once the request has arrived, so the time passes while the call is
    // waiting for its answer.
    ASSERT_TRUE(server.waitForRequest("POST", "/api/agent/steer"));
    clock->advance(5900ms);
    EXPECT_FALSE(steer.done());
    clock->advance(200ms);
    // Moving the clock makes the timeout due, but the coroutine still has to be resumed, so
    // completion is waited for instead of read at once.
    ASSERT_TRUE(test::waitUntil([&] { return steer.done(); }));
    // A timeout is an ordinary false. Had the call thrown, value() would be empty and this
    // comparison would fail.
    EXPECT_EQ(steer.value(), false);
}

// Compares the dumped text because comparing parsed keys one by one would not show their order.
// Ids are trimmed first, so "  c1 " is sent as "c1" and "   " leaves its key out.
TEST_F(SearchAgentServiceTest, CancelBodyKeepsItsKeyOrderAndDropsBlankIds) {
    EXPECT_EQ(SearchAgentService::cancelBody(QStringLiteral("  c1 "), QStringLiteral(" r9 ")).dump(),
              R"({"conversation_id":"c1","scope":"turn","stop_delegated":true,"run_id":"r9"})");
    EXPECT_EQ(SearchAgentService::cancelBody(QStringLiteral("   "), std::nullopt).dump(),
              R"({"scope":"turn","stop_delegated":true})");
}

TEST_F(SearchAgentServiceTest, StopReadsTheServersAnswer) {
    EXPECT_EQ(runTask(service.requestTurnStop(QStringLiteral("c1"))), TurnStopResult::notReached()) << "signed out";
    signIn();
    // With no "state" in the reply, the state follows "cancelled": true gives "stopped", false
    // gives "not_running". A given state or device is trimmed and used, and the text "true" does
    // not count as cancelled. JSON that is not an object gives a result of its own, while text
    // that is not JSON, or a status of 409, gives notReached().
    const struct {
        int status;
        const char *body;
        TurnStopResult expected;
    } cases[] = {
        {200, R"({"cancelled":true})", {true, true, true, "stopped", ""}},
        {200, R"({"cancelled":false})", {true, true, false, "not_running", ""}},
        {200, R"({"cancelled":"true","state":" idle ","device":" mac-1 "})", {true, true, false, "idle", "mac-1"}},
        {200, R"([1,2])", {true, false, false, "", ""}},
        {200, "not json", TurnStopResult::notReached()},
        {409, R"({"cancelled":true})", TurnStopResult::notReached()},
    };
    for (const auto &c : cases) {
        server.on("POST", "/api/agent/cancel").reply(c.status, c.body);
        EXPECT_EQ(runTask(service.requestTurnStop(QStringLiteral("c1"), QStringLiteral("r1"))), c.expected) << c.body;
    }
    // Ties the request to cancelBody, so the key order checked there is tied to what is really
    // sent.
    EXPECT_EQ(server.requests().last().json(), SearchAgentService::cancelBody(QStringLiteral("c1"), QStringLiteral("r1")));

    // cancelRunningTurn shares the cancel route but passes on no run id, and turns the answer into
    // a plain bool.
    server.on("POST", "/api/agent/cancel").reply(200, R"({"cancelled":true})");
    EXPECT_TRUE(runTask(service.cancelRunningTurn("c2")));
    EXPECT_FALSE(server.requests().last().json().contains("run_id"));
}

TEST_F(SearchAgentServiceTest, StopDelegatedTasksCountsOnlyAnIntegerAnswer) {
    EXPECT_EQ(runTask(service.stopDelegatedTasks("c1")), 0);
    signIn();
    // Zero stands for every failure as well as for nothing stopped: a number given as text, a
    // reply that is no object, and a 503 carrying a valid count all give 0.
    const struct {
        int status;
        const char *body;
        int stopped;
    } cases[] = {{200, R"({"stopped":2})", 2}, {200, R"({"stopped":"2"})", 0}, {200, "[]", 0}, {503, R"({"stopped":2})", 0}};
    for (const auto &c : cases) {
        server.on("POST", "/api/ai-agent/tasks/stop").reply(c.status, c.body);
        EXPECT_EQ(runTask(service.stopDelegatedTasks("c1")), c.stopped) << c.body;
    }
    EXPECT_EQ(server.requests().last().json(), Json::parse(R"({"conversation_id":"c1"})"));
    // Without a conversation id the request still goes out, with an empty object as its body.
    runTask(service.stopDelegatedTasks(""));
    EXPECT_EQ(server.requests().last().json(), Json::object());
}

// Unlike the turn calls, this one works signed out. The token is added when there is one.
TEST_F(SearchAgentServiceTest, ModelsAreFetchedWithOrWithoutToken) {
    server.on("GET", "/api/ai-agent/models").reply(200, R"({"models":[{"id":"m1"}],"default":"m1"})");
    const auto anonymous = runTask(service.fetchModels());
    ASSERT_TRUE(anonymous);
    EXPECT_EQ((*anonymous)["default"], "m1");
    // isNull() tells a header that was never sent from one sent empty.
    EXPECT_TRUE(server.requests().last().header("Authorization").isNull());
    EXPECT_EQ(server.requests().last().header("Accept"), "application/json");

    signIn();
    // Valid JSON that is not an object gives no value, just like the 500 below.
    server.on("GET", "/api/ai-agent/models").reply(200, "[]");
    EXPECT_FALSE(runTask(service.fetchModels()));
    EXPECT_EQ(bearerUid(server.requests().last().header("Authorization")), "ann");
    server.on("GET", "/api/ai-agent/models").reply(500, "{}");
    EXPECT_FALSE(runTask(service.fetchModels()));
}

TEST_F(SearchAgentServiceTest, RecentEntriesDropEncryptedSortNewestFirstAndKeepFive) {
    // Eight entries in mixed order. "secret" has the newest date but is dropped as encrypted,
    // leaving seven. The undated one and the one with an unreadable date rank behind the five
    // dated ones, so the limit of five cuts them off.
    cached = {entry("undated", nullptr, "u"),
              entry("e1", "2026-01-01T10:00:00", "one"),
              entry("secret", "2026-06-01T10:00:00", "s", true),
              entry("e5", "2026-01-05T10:00:00", "five"),
              entry("e3", "2026-01-03T10:00:00", "three"),
              entry("bad", "yesterday", "b"),
              entry("e4", "2026-01-04T10:00:00", "four"),
              entry("e2", "2026-01-02T10:00:00", "two")};
    const QList<Json> recent = runTask(SearchAgentService::_recentJournalForOpeners());
    QStringList ids;
    for (const Json &e : recent) ids << QString::fromStdString(e["id"].get<std::string>());
    EXPECT_EQ(ids, QStringList({"e5", "e4", "e3", "e2", "e1"}));
    // The fingerprint is the number of entries, a colon and the id of the first one, here "5:e5".
    // An empty list gives "empty", and a first entry without an id leaves the part after the colon
    // blank.
    EXPECT_EQ(SearchAgentService::journalFingerprint(recent), "5:e5");
    EXPECT_EQ(SearchAgentService::journalFingerprint({}), "empty");
    EXPECT_EQ(SearchAgentService::journalFingerprint({Json{{"date", "2026-01-01"}}}), "1:");
    // A cache that holds entries is enough by itself; the cloud is not asked.
    EXPECT_EQ(cloudReads, 0);
}

TEST_F(SearchAgentServiceTest, AnEmptyCacheReadsTheCloudOnlyOncePerRun) {
    cloud = {entry("c1", "2026-01-01T10:00:00", "from cloud")};
    EXPECT_EQ(runTask(SearchAgentService::_recentJournalForOpeners()).size(), 1);
    // The cache list is still empty, but the one cloud read is spent. The second call therefore
    // gives an empty list and does not repeat the entry found before.
    EXPECT_TRUE(runTask(SearchAgentService::_recentJournalForOpeners()).isEmpty());
    EXPECT_EQ(cloudReads, 1);
}

TEST_F(SearchAgentServiceTest, OpenersSendTheJournalAsJsonTextAndJudgePersonalisation) {
    signIn();
    // No entries: "[]" is sent and, without a flag, the answer is not personal.
    server.on("POST", "/api/journal-questions/generate-questions").reply(200, R"({"questions":["a","b","c","d"]})");
    auto openers = runTask(service.generateJournalQuestions(std::nullopt, "Nova", std::nullopt, "ann_av1"));
    ASSERT_TRUE(openers);
    // Four questions came back and three are kept. The fingerprint "empty" matches the empty
    // journal.
    EXPECT_EQ(*openers, (AgentOpeners{{"a", "b", "c"}, false, "empty"}));
    auto sent = questionRequests().last();
    EXPECT_EQ(sent.header("user-id"), "ann_av1");
    EXPECT_EQ(bearerUid(sent.header("Authorization")), "ann");
    // Compared as raw bytes: the journal travels as a JSON string inside the JSON body, and the
    // absent brief adds no key.
    EXPECT_EQ(sent.body, R"({"journalContext":"[]","count":3,"agentName":"Nova"})");

    // The blank second entry is left out of the text that is sent but still counts in the
    // fingerprint, which becomes "2:e1". The dated entry ranks first and so gives the id.
    cached = {entry("e1", "2026-01-01T10:00:00", "  first day  "), entry("e2", nullptr, "   ")};
    openers = runTask(service.generateJournalQuestions(QStringLiteral("Be brief"), "", std::nullopt, "ann"));
    ASSERT_TRUE(openers);
    // The server's answer is the same as before and has no flag; only the journal now holding text
    // makes it personal.
    EXPECT_TRUE(openers->personalized);
    EXPECT_EQ(openers->fingerprint, "2:e1");
    sent = questionRequests().last();
    // An empty agent name drops "agentName", and the brief comes last.
    EXPECT_EQ(test::keysOf(sent.json()), QStringList({"journalContext", "count", "agentBrief"}));
    // The inner string is parsed again to compare it. The entry text arrives trimmed and the date
    // has gained milliseconds.
    EXPECT_EQ(parse(QByteArray::fromStdString(sent.json()["journalContext"].get<std::string>())),
              Json::parse(R"([{"content":"first day","date":"2026-01-01T10:00:00.000"}])"));

    // The generic set is never personal without a flag; a flag wins.
    server.on("POST", "/api/journal-questions/generate-questions")
        .replyJson(200, Json{{"questions", Json::array({" What real-life pattern is holding me back right now?",
                                                        "What should I post next to improve my viral odds?",
                                                        "What should I learn next to level up faster? "})}});
    // The first and last questions carry a stray space, so the comparison with the generic set
    // must ignore outer spaces.
    EXPECT_FALSE(runTask(service.generateJournalQuestions(std::nullopt, "N", std::nullopt, "ann"))->personalized);
    server.on("POST", "/api/journal-questions/generate-questions").reply(200, R"({"questions":["x"],"personalized":false})");
    EXPECT_FALSE(runTask(service.generateJournalQuestions(std::nullopt, "N", std::nullopt, "ann"))->personalized);
}

TEST_F(SearchAgentServiceTest, OpenersFallBackToTheGenericSetOnAnyFailure) {
    signIn();
    cached = {entry("e1", "2026-01-01T10:00:00", "day")};
    // Even a fallback carries the fingerprint of the current journal, "1:e1", with the personal
    // flag off.
    const AgentOpeners generic{SearchAgentService::genericOpeners(), false, "1:e1"};
    EXPECT_EQ(SearchAgentService::genericOpeners(),
              QStringList({"What real-life pattern is holding me back right now?",
                           "What should I post next to improve my viral odds?",
                           "What should I learn next to level up faster?"}));
    // One item that is not text, as in ["a",2,"c"], rejects the whole list; the good questions are
    // not kept.
    const struct {
        int status;
        const char *body;
    } cases[] = {{429, R"({"error":"slow down"})"}, {500, "{}"}, {200, R"({"questions":"a"})"},
                 {200, R"({"questions":["a",2,"c"]})"}, {200, "nope"}};
    for (const auto &c : cases) {
        server.on("POST", "/api/journal-questions/generate-questions").reply(c.status, c.body);
        EXPECT_EQ(runTask(service.generateJournalQuestions(std::nullopt, "N", std::nullopt, "ann")), generic) << c.body;
    }
}

TEST_F(SearchAgentServiceTest, OpenersSkipTheRequestForAnUnchangedJournal) {
    signIn();
    cached = {entry("e1", "2026-01-01T10:00:00", "day")};
    // The caller passes the fingerprint it already holds. When it equals the current one, the
    // result is no value, which differs from the generic set given on failure.
    EXPECT_EQ(runTask(service.generateJournalQuestions(std::nullopt, "N", QStringLiteral("1:e1"), "ann")), std::nullopt);
    EXPECT_TRUE(questionRequests().isEmpty());
}

// There is no signIn() here on purpose of the check: both calls must answer from local texts and
// leave the server without a request.
TEST_F(SearchAgentServiceTest, JournalTextIsNeverSentWithoutAToken) {
    cached = {entry("e1", "2026-01-01T10:00:00", "private words")};
    const auto openers = runTask(service.generateJournalQuestions(std::nullopt, "N", std::nullopt, "ann"));
    EXPECT_EQ(openers, (AgentOpeners{SearchAgentService::genericOpeners(), false, "1:e1"}));
    const QStringList analysis = runTask(service.generateAnalysisQuestions(
        "text", std::nullopt, QStringList{"Joy"}, "private words", std::nullopt, "t", QStringLiteral("ann")));
    EXPECT_EQ(analysis.first(), "What is this joy pattern trying to tell me right now?");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SearchAgentServiceTest, OpenerCacheKeepsOnlyPersonalisedNonBlankQuestions) {
    // Openers that are not personal are not stored, so the read right after finds nothing.
    SearchAgentService::writeCachedOpeners("ann_av1", "agent", {{"a", "b"}, false, "1:x"});
    EXPECT_FALSE(SearchAgentService::readCachedOpeners("ann_av1", "agent"));
    SearchAgentService::writeCachedOpeners("ann_av1", "agent", {{" a ", "b"}, true, "1:x"});
    // Questions come back exactly as written. Outer spaces survive, since blankness is judged
    // without changing the text.
    EXPECT_EQ(SearchAgentService::readCachedOpeners("ann_av1", "agent"), (AgentOpeners{{" a ", "b"}, true, "1:x"}));

    auto &prefs = platform::prefs::Prefs::instance();
    const Json stored = parse(prefs.getString("agent_openers_ann_av1_agent")->toUtf8());
    // The personal flag is not stored, because only personal openers get this far; reading sets it
    // to true again.
    EXPECT_EQ(test::keysOf(stored), QStringList({"questions", "fingerprint", "generatedAt"}));

    // Values are put straight into the preferences to test reading damaged data. The key is the
    // prefix, the user id and the agent id joined by underscores.
    prefs.setString("agent_openers_bob_agent", R"({"questions":["  ",""]})");
    EXPECT_FALSE(SearchAgentService::readCachedOpeners("bob", "agent"));
    prefs.setString("agent_openers_cy_agent", R"({"questions":[7,"q"]})");
    // A number among the questions is turned into text, and a missing fingerprint reads as an
    // empty string.
    EXPECT_EQ(SearchAgentService::readCachedOpeners("cy", "agent"), (AgentOpeners{{"7", "q"}, true, ""}));
    prefs.setString("agent_openers_dee_agent", "[1]");
    EXPECT_FALSE(SearchAgentService::readCachedOpeners("dee", "agent"));

    prefs.setString("other_key", "keep");
    // Clearing goes by key prefix across all users and agents, and must leave other preferences in
    // place.
    SearchAgentService::clearCachedOpeners();
    for (const QString &key : prefs.keys()) EXPECT_FALSE(key.startsWith("agent_openers_")) << key.toStdString();
    EXPECT_TRUE(prefs.containsKey("other_key"));
}

TEST_F(SearchAgentServiceTest, AnalysisQuestionsSendTheirBodyInOrderAndFallBack) {
    signIn();
    server.on("POST", "/api/journal-questions/generate-analysis-questions").reply(200, R"({"questions":["a","b","c","d"]})");
    const Json chakras = Json::parse(R"([{"name":"Heart"}])");
    EXPECT_EQ(runTask(service.generateAnalysisQuestions("an", chakras, QStringList{"Joy"}, "entry", Json::array({"t"}), "Title",
                                                        QStringLiteral("ann_av1"))),
              QStringList({"a", "b", "c"}));
    const auto sent = server.requests().last();
    // The required keys come first and the optional ones follow in a fixed order; the arguments
    // are passed in another order.
    EXPECT_EQ(test::keysOf(sent.json()),
              QStringList({"journal_entry", "analysis", "count", "title", "emotions", "tags", "chakras"}));
    EXPECT_EQ(sent.header("user-id"), "ann_av1");
    EXPECT_EQ(bearerUid(sent.header("Authorization")), "ann");

    runTask(service.generateAnalysisQuestions("an", std::nullopt, std::nullopt, "entry", std::nullopt, "T"));
    // Absent emotions, tags and chakras leave their keys out instead of sending null, and without
    // a user id there is no "user-id" header.
    EXPECT_EQ(test::keysOf(server.requests().last().json()), QStringList({"journal_entry", "analysis", "count", "title"}));
    EXPECT_TRUE(server.requests().last().header("user-id").isNull());

    server.on("POST", "/api/journal-questions/generate-analysis-questions").reply(429, "{}");
    EXPECT_EQ(runTask(service.generateAnalysisQuestions("an", std::nullopt, std::nullopt, "e", std::nullopt, "T")).first(),
              "What real-life pattern is this analysis showing me right now?");
}

TEST(SearchAgentFallbacks, AnalysisFallbackFollowsEmotionsThenChakras) {
    // The first emotion wins, in lower case. An empty emotion list counts as none and passes on to
    // the first chakra's name. There the whole word "chakra" or "chakras", in any case, becomes
    // "energy" and runs of spaces shrink to one, so "  throat   CHAKRAS  area " gives "throat
    // energy area" while "chakrasome" stays as it is. A blank name becomes "energy pattern", and a
    // missing name leads to the general question.
    const struct {
        std::optional<QStringList> emotions;
        const char *chakras;
        const char *first;
    } cases[] = {
        {QStringList{"Joy", "Fear"}, R"([{"name":"Heart"}])", "What is this joy pattern trying to tell me right now?"},
        {QStringList{}, R"([{"name":"Heart Chakra"}])", "How is my Heart energy affecting decisions in my daily life?"},
        {std::nullopt, R"([{"name":"  throat   CHAKRAS  area "}])", "How is my throat energy area affecting decisions in my daily life?"},
        {std::nullopt, R"([{"name":"chakrasome"}])", "How is my chakrasome affecting decisions in my daily life?"},
        {std::nullopt, R"([{"name":"  "}])", "How is my energy pattern affecting decisions in my daily life?"},
        {std::nullopt, R"([{"label":"x"}])", "What real-life pattern is this analysis showing me right now?"},
        {std::nullopt, nullptr, "What real-life pattern is this analysis showing me right now?"},
    };
    for (const auto &c : cases) {
        const auto chakras = c.chakras ? std::optional<Json>(Json::parse(c.chakras)) : std::nullopt;
        const QStringList q = SearchAgentService::_getAnalysisFallbackQuestions(c.emotions, chakras);
        // Only the first question depends on the input; the other two are fixed.
        EXPECT_EQ(q, QStringList({c.first, "How can I turn this insight into my next viral post angle?",
                                  "What should I learn next to grow faster from this stage?"}));
    }
}

} // namespace
