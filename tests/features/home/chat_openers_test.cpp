/*
 * Tests how the chat's start screen picks its suggested questions. Text cleaning and list
 * filtering are checked directly; the rest runs the openers with a scripted server, a manual clock
 * and an agent registry. Questions come from the cache, the model or a built-in set, and are kept
 * per combined user id and agent. Built-ins are a floor that later sets replace, and questions for
 * an open analysis take the screen until it is left. Starting a load, moving the clock and
 * releasing a reply are separate steps here, so the order in each test decides which source wins.
 */
#include <gtest/gtest.h>

#include "base/api/home_controller_port.h"
#include "features/home/chat_openers.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/agent/delegation/agent_registry.h"
#include "fake_reply.h"
#include "fake_stream.h"
#include "services/chat_side/side_fixture.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;

namespace {

// Supplies the user scope and nothing else of use: an avatar is said to be chosen, but its data is
// absent and setting one fails. Tests change `combined` to move to another scope or to none.
class ScopeHome : public HomeControllerPort {
public:
    QString combined = QStringLiteral("ann_av1");
    bool hasCurrentAvatar() const override { return true; }
    QCoro::Task<std::optional<Json>> getCurrentAvatar(bool) override { co_return std::nullopt; }
    QString getCombinedUserId() const override { return combined; }
    QCoro::Task<bool> setCurrentAvatar(Json) override { co_return false; }
};

// Spells characters by number, so that invisible or look-alike ones, such as a zero-width space or
// the two dashes, can be told apart in the source.
QString codes(std::initializer_list<char16_t> units) {
    QString s;
    for (char16_t u : units) s.append(QChar(u));
    return s;
}

TEST(ChatOpenersText, CleaningUndoesMisDecodingLabelsAndStraySpace) {
    // UTF-8 read as Latin-1: the way the server's text actually arrives broken.
    const auto misread = [](const QString &s) { return QString::fromLatin1(s.toUtf8()); };
    // A right quote, U+2019, is E2 80 99 in UTF-8, and misreading it gives three units that must
    // turn back into one apostrophe. Typographic quotes become plain ones, an en dash becomes an
    // em dash, and an ellipsis becomes three dots. A label goes only when it has a number or is a
    // bullet, so "Q: " stays.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"Q1: What" + codes({0x2019}) + "s next?", "What's next?"},
        {"question 2 - Where to?", "Where to?"},
        {"  3) Why now?  ", "Why now?"},
        {"- Which one?", "Which one?"},
        {"* Which one?", "Which one?"},
        {"10. Ten?", "Ten?"},
        {misread("What" + codes({0x2019}) + "s real?"), "What's real?"},
        {misread(codes({0x201C}) + "Hi" + codes({0x201D}) + " there"), "\"Hi\" there"},
        {misread("A " + codes({0x2013}) + " b"), "A " + codes({0x2014}) + " b"},
        {misread("A " + codes({0x2014}) + "b"), "A " + codes({0x2014}) + " b"},  // no fixed form: the stray pattern
        {codes({0x00E2, 0x20AC}) + "quoted", "\"quoted"},
        {"Wait" + codes({0x2026}) + " what?", "Wait... what?"},
        {"Zero" + codes({0x200B}) + "width" + codes({0xFEFF}), "Zerowidth"},
        {"Many\t\n  spaces\u00A0here", "Many spaces here"},
        {"Q: not a label", "Q: not a label"},
        {"   ", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(ChatOpeners::_sanitizeQuestionText(c.in), c.out) << c.in.toStdString();
}

TEST(ChatOpenersText, ListsKeepThreeDistinctSafeQuestionsAndTopUpAfterADrop) {
    const QStringList &builtIn = ChatOpeners::builtInQuestions();
    // Cleaning comes before comparing: "1. A?" turns into "A?", which makes the second entry a
    // duplicate. The empty one is skipped, and "D?" falls outside the limit of three.
    EXPECT_EQ(ChatOpeners::_sanitizeQuestions({"1. A?", "A?", "", "B?", "C?", "D?"}), (QStringList{"A?", "B?", "C?"}));
    // The second fails the chip safety test: the first and third stay, the first built-in tops up.
    EXPECT_EQ(ChatOpeners::_sanitizeQuestions({"A?", "Show me porn?", "C?"}), (QStringList{"A?", "C?", builtIn[0]}));
    // The top-up skips what is already in the list: the first built-in was given, so the second
    // and third fill the places. A short list is topped up only after an unsafe question was
    // dropped; a later test shows a single good question standing alone.
    EXPECT_EQ(ChatOpeners::_sanitizeQuestions({builtIn[0], "naked truth?"}), (QStringList{builtIn[0], builtIn[1], builtIn[2]}));
    // Nothing safe left: no top-up, the caller falls back.
    EXPECT_TRUE(ChatOpeners::_sanitizeQuestions({"sex?"}).isEmpty());
    EXPECT_TRUE(ChatOpeners::_sanitizeQuestions({}).isEmpty());
}

// Keeps the collaborators the openers need for as long as they live, and counts the hook calls, so
// that tests can tell a new chat from a closed thread.
class ChatOpenersTest : public test::SideServiceTest {
protected:
    // Time stands still unless a test moves it, which makes the one-second limit exact.
    platform::ScopedManualClock clock;
    AgentRegistry agents{nullptr};
    std::shared_ptr<ScopeHome> home = std::make_shared<ScopeHome>();
    int newChats = 0;
    int closedThreads = 0;
    std::unique_ptr<ChatOpeners> openers;

    // The ids matter as much as the names: "primary" and "w1" are the agent part of the cache key.
    const AgentProfile nova{.id = "primary", .name = "Nova", .systemPrompt = QStringLiteral("Be brief")};
    const AgentProfile writer{.id = "w1", .name = "Writer"};

    // The openers are created last, once the user is signed in, the home port is registered and
    // the journal reads are replaced. One replaced read returns a single entry and the other none,
    // so no real journal is needed.
    ChatOpenersTest() {
        signIn();
        platform::Registry::instance().put<HomeControllerPort>(home);
        SearchAgentService::setJournalReadsForTesting(
            {[]() -> QCoro::Task<QList<Json>> { co_return QList<Json>{Json{{"id", "e1"}, {"entry", "Ran today"}}}; },
             []() -> QCoro::Task<QList<Json>> { co_return QList<Json>{}; }});
        openers = std::make_unique<ChatOpeners>(
            agents, SearchAgentService(server.baseUrl().toString() + "/"),
            ChatOpeners::Hooks{[this] { ++newChats; }, [this] { ++closedThreads; }});
        // The registry learns of the sign-in from the event loop and forgets any earlier person.
        for (int i = 0; i < 5; ++i) test::drainEvents();
    }
    // The openers go first, while the counters used by their hooks, the replaced journal reads and
    // the registry still exist. Then the global replacements are undone for the next test.
    ~ChatOpenersTest() override {
        openers.reset();
        SearchAgentService::setJournalReadsForTesting({});
        platform::Registry::instance().clear();
    }
    // Sets the reply for later requests, replacing the one set before. Tests call it again between
    // loads to give the next agent or the next attempt different questions.
    void answer(const QStringList &questions, bool personalized) {
        Json body{{"questions", Json::array()}, {"personalized", personalized}};
        for (const QString &q : questions) body["questions"].push_back(q.toStdString());
        server.on("POST", "/api/journal-questions/generate-questions").replyJson(200, body);
    }
    // Moving the clock only makes timers due; draining the events lets them and the waiting
    // coroutines run before the test looks at the result.
    void advance(platform::Micros d) {
        clock->advance(d);
        test::drainEvents();
    }
    QStringList shown() const { return openers->suggestedQuestions(); }
};

TEST_F(ChatOpenersTest, BuiltInsAfterOneSilentSecondThenAPersonalisedSetReplacesThemAndIsCached) {
    agents.setPrimaryProfile(nova);
    server.on("POST", "/api/journal-questions/generate-questions").never();
    // The lambda captures nothing and takes the openers as a parameter. A coroutine's parameters
    // live in its frame, whereas captures would die with this temporary lambda while the coroutine
    // is still suspended.
    test::Pending<bool> first([](ChatOpeners &o) -> QCoro::Task<bool> {
        co_await o.loadOpenersForStartScreen();
        co_return true;
    }(*openers));
    ASSERT_TRUE(server.waitForRequest("POST", "/api/journal-questions/generate-questions"));
    EXPECT_TRUE(openers->isLoadingSuggestedQuestions());
    EXPECT_TRUE(shown().isEmpty());
    // The built-ins are due at exactly one second: nothing is shown after 900 ms, and the
    // remaining 100 ms brings them up. The request itself is still open then.
    advance(900ms);
    EXPECT_TRUE(shown().isEmpty());
    advance(100ms);
    EXPECT_EQ(shown(), ChatOpeners::builtInQuestions());
    EXPECT_TRUE(openers->openersAreFallback());
    EXPECT_FALSE(openers->isLoadingSuggestedQuestions());
    advance(45s);  // the silent server times out; the floor stays
    ASSERT_TRUE(first.done());
    EXPECT_EQ(shown(), ChatOpeners::builtInQuestions());

    answer({"Q1: How did the run feel?", "What next?", "Why now?"}, true);
    runTask(openers->loadSuggestedQuestions());
    EXPECT_EQ(shown(), (QStringList{"How did the run feel?", "What next?", "Why now?"}));
    EXPECT_FALSE(openers->openersAreFallback());
    // The model is told who is asking through the profile's name and prompt, while the user's
    // scope travels in the header.
    const Json sent = server.requests().last().json();
    EXPECT_EQ(sent.value("agentName", ""), "Nova");
    EXPECT_EQ(sent.value("agentBrief", ""), "Be brief");
    EXPECT_EQ(server.requests().last().header("user-id"), "ann_av1");
    const auto cached = SearchAgentService::readCachedOpeners("ann_av1", "primary");
    ASSERT_TRUE(cached);
    // The cache holds the cleaned questions, without the "Q1:" label, so they can be shown later
    // as they are.
    EXPECT_EQ(cached->questions, shown());

    // A set the server did not personalise never replaces personalised questions.
    answer({"Generic?"}, false);
    runTask(openers->loadSuggestedQuestions());
    EXPECT_EQ(shown(), (QStringList{"How did the run feel?", "What next?", "Why now?"}));
}

// At start-up the sign-in, the start screen and the agent's arrival each ask for openers within
// one second: the model is asked once and every caller gets its answer.
TEST_F(ChatOpenersTest, OpenersAskedFromSeveralPlacesAtOnceGoToTheModelOnce) {
    agents.setPrimaryProfile(nova);
    answer({"How did the run feel?", "What next?", "Why now?"}, true);
    // Returns a value so that `Pending` has a result to wait for. Again there is no capture,
    // because the coroutine outlives the call.
    const auto load = [](ChatOpeners &o) -> QCoro::Task<bool> {
        co_await o.loadSuggestedQuestions();
        co_return true;
    };
    // All three loads start before any answer has been handled, so the second and third must join
    // the request that is already under way. One request in the log and three finished callers
    // prove it.
    test::Pending<bool> first(load(*openers)), second(load(*openers)), third(load(*openers));
    ASSERT_TRUE(test::waitUntil([&] { return first.done() && second.done() && third.done(); }));
    EXPECT_EQ(server.requestsTo("POST", "/api/journal-questions/generate-questions").size(), 1);
    EXPECT_EQ(shown(), (QStringList{"How did the run feel?", "What next?", "Why now?"}));
}

// One start-up ask goes out before the cached set is on screen and one after it, with that
// set's fingerprint to compare: they are still one ask of the model.
TEST_F(ChatOpenersTest, AnAskBeforeAndAnAskAfterTheCachedSetShowsGoToTheModelOnce) {
    agents.setPrimaryProfile(nova);
    // The fingerprint belongs to another journal state, so this set is good enough to show but
    // does not settle the question of asking for a new one.
    SearchAgentService::writeCachedOpeners("ann_av1", "primary", AgentOpeners{{"Cached one?", "Cached two?"}, true, "an older journal"});
    // The body is held back until `release`, which keeps the first request open while the cached
    // set appears and the second load begins. With an immediate reply the two loads would not
    // overlap.
    server.on("POST", "/api/journal-questions/generate-questions")
        .reply(test::FakeReply::streamed(
            test::FakeStream().contentType("application/json").hold().raw(R"({"questions":["How did the run feel?","What next?"],"personalized":true})"),
            200));
    const auto load = [](ChatOpeners &o) -> QCoro::Task<bool> {
        co_await o.loadSuggestedQuestions();
        co_return true;
    };
    test::Pending<bool> before(load(*openers));
    ASSERT_TRUE(server.waitForRequest("POST", "/api/journal-questions/generate-questions"));
    runTask(openers->primeSuggestedQuestionsFromCache());
    ASSERT_EQ(shown(), (QStringList{"Cached one?", "Cached two?"}));
    // This load starts with a cached fingerprint that the first did not have. It must still join
    // the open request rather than count as a different one.
    test::Pending<bool> after(load(*openers));
    server.release();
    ASSERT_TRUE(test::waitUntil([&] { return before.done() && after.done(); }));
    EXPECT_EQ(server.requestsTo("POST", "/api/journal-questions/generate-questions").size(), 1);
    EXPECT_EQ(shown(), (QStringList{"How did the run feel?", "What next?"}));
}

TEST_F(ChatOpenersTest, CachedQuestionsFillTheStartScreenWithoutAsking) {
    agents.setPrimaryProfile(nova);
    // A cached set for this user and agent is enough for the start screen: it is shown as a proper
    // set, not as a fallback, and priming is over when the call returns.
    SearchAgentService::writeCachedOpeners("ann_av1", "primary", AgentOpeners{{"Cached one?", "Cached two?"}, true, "fp"});
    runTask(openers->loadOpenersForStartScreen());
    EXPECT_EQ(shown(), (QStringList{"Cached one?", "Cached two?"}));
    EXPECT_FALSE(openers->openersAreFallback());
    EXPECT_FALSE(openers->isPrimingOpeners());
    EXPECT_TRUE(server.requestsTo("POST", "/api/journal-questions/generate-questions").isEmpty());
}

TEST_F(ChatOpenersTest, WithoutAScopeNothingIsAskedAndTheBuiltInsShow) {
    agents.setPrimaryProfile(nova);
    // Spaces alone count as no scope. Without one there is no owner to ask or cache for, so the
    // built-ins appear at once and the server sees no request of any kind.
    home->combined = QStringLiteral("  ");
    runTask(openers->loadOpenersForStartScreen());
    EXPECT_EQ(shown(), ChatOpeners::builtInQuestions());
    EXPECT_TRUE(openers->openersAreFallback());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ChatOpenersTest, NoAgentYetWaitsForOneThenLoads) {
    // The reply is ready beforehand, because the request is sent by the agent's arrival and not by
    // a call in this test.
    answer({"First?"}, true);
    // Returns with the built-ins instead of blocking until an agent exists, but the wish to load
    // is remembered.
    runTask(openers->loadSuggestedQuestions());
    EXPECT_EQ(shown(), ChatOpeners::builtInQuestions());
    EXPECT_TRUE(server.requests().isEmpty());
    agents.setPrimaryProfile(nova);
    ASSERT_TRUE(server.waitForRequest("POST", "/api/journal-questions/generate-questions"));
    // The request reaches the server before its answer reaches the screen, so the questions are
    // waited for separately.
    ASSERT_TRUE(test::waitUntil([&] { return shown() == QStringList{"First?"}; }));
    EXPECT_FALSE(openers->openersAreFallback());
}

TEST_F(ChatOpenersTest, SwitchingAgentsStartsANewChatAndShowsThatAgentsQuestions) {
    agents.setPrimaryProfile(nova);
    answer({"Nova?"}, true);
    runTask(openers->loadSuggestedQuestions());
    // Must come before the switch, which sends the request for the new agent by itself.
    answer({"Writer?"}, true);
    openers->switchAgent(writer);
    EXPECT_EQ(newChats, 1);
    EXPECT_EQ(agents.active()->id, "w1");
    ASSERT_TRUE(test::waitUntil([&] { return shown() == QStringList{"Writer?"}; }));
    // Back to Nova: her remembered questions at once, and the same agent twice does nothing.
    server.on("POST", "/api/journal-questions/generate-questions").never();
    // The server is now silent, so "Nova?" can only come from what was kept, and it must be there
    // without waiting.
    openers->switchAgent(nova);
    EXPECT_EQ(shown(), QStringList{"Nova?"});
    openers->switchAgent(nova);
    // Two real switches make two new chats. Choosing the agent that is already active adds none,
    // so a repeated tap does not throw away the conversation.
    EXPECT_EQ(newChats, 2);
}

TEST_F(ChatOpenersTest, AnalysisQuestionsHoldUntilLeftThenTheAgentsComeBack) {
    agents.setPrimaryProfile(nova);
    answer({"Nova?"}, true);
    runTask(openers->loadSuggestedQuestions());
    // Analysis questions come from their own address, so this reply leaves the one for ordinary
    // openers in place.
    server.on("POST", "/api/journal-questions/generate-analysis-questions")
        .replyJson(200, Json{{"questions", {"1. Why anger?", "What heals?"}}});
    AnalysisChatContext context{.entryText = "Long day", .analysis = "Tired", .title = "Day"};
    // Opening an analysis closes the current thread once and stores the entry's key, which marks
    // the analysis as open. Its questions pass through the same cleaning, so "1. " is gone.
    runTask(openers->loadAnalysisQuestions(context, "entry-7"));
    EXPECT_EQ(closedThreads, 1);
    EXPECT_EQ(openers->analysisContextKey(), "entry-7");
    EXPECT_EQ(shown(), (QStringList{"Why anger?", "What heals?"}));
    const Json sent = server.requests().last().json();
    EXPECT_EQ(sent.value("journal_entry", ""), "Long day");
    runTask(openers->loadSuggestedQuestions());  // held while the analysis is open
    EXPECT_EQ(shown(), (QStringList{"Why anger?", "What heals?"}));
    // Clears the key and brings the agent's own questions back in the same call; nothing is
    // awaited before they are checked.
    openers->leaveContextOpeners();
    EXPECT_EQ(openers->analysisContextKey(), "");
    EXPECT_EQ(shown(), QStringList{"Nova?"});
}

TEST_F(ChatOpenersTest, SigningOutForgetsEverythingAndEveryCachedSet) {
    agents.setPrimaryProfile(nova);
    SearchAgentService::writeCachedOpeners("ann_av1", "primary", AgentOpeners{{"A?"}, true, "fp"});
    // A set under another user's scope, to show that signing out clears the cache for all scopes
    // and not just the current one.
    SearchAgentService::writeCachedOpeners("bob", "primary", AgentOpeners{{"B?"}, true, "fp"});
    runTask(openers->loadOpenersForStartScreen());
    ASSERT_EQ(shown(), QStringList{"A?"});
    // No user id means signed out. The screen must be empty as soon as this returns, so that one
    // person's questions are not left for the next.
    openers->_armOpenersOnAuthReady(std::nullopt);
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_FALSE(SearchAgentService::readCachedOpeners("ann_av1", "primary"));
    EXPECT_FALSE(SearchAgentService::readCachedOpeners("bob", "primary"));
    // A new person primes and loads again.
    answer({"Fresh?"}, true);
    // The cached sets are gone, so the new person's questions have to come from the server.
    // Signing in starts that load without a further call.
    openers->_armOpenersOnAuthReady(QStringLiteral("ann"));
    ASSERT_TRUE(test::waitUntil([&] { return shown() == QStringList{"Fresh?"}; }));
}

} // namespace
