/*
 * Follows an approved post from the queued card to the report sent back, with the product server,
 * the posting calls and the agent's model replaced by scripted ones. The first tests call the
 * static helpers for wording, recovery answers and arguments directly. The fixture then swaps the
 * functions of the shared LoopRunner, and runPost claims a card, lets it run and returns the body
 * of its report. Tests change the scripted answers between runs to steer the next one. TearDown
 * must put back what SetUp replaced, as the runner outlives each test.
 */
#include <gtest/gtest.h>

#include "signed_in_cloud.h"

#include "platform/json_fields.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/loops/loop_runner.h"
#include "platform/registry/registry.h"
#include "run_task.h"
#include "services/device/browser/posting_services.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/social_post_browser.h"

#include <set>

using namespace qh;
using test::waitUntil;

namespace {

TEST(LoopRunnerPosts, FailuresAreWordedForThePerson) {
    const QString before = QStringLiteral(
        "It stopped before posting, so nothing went out there. Check you are signed in there in BrowserOS, then try again.");
    const QString mayBeUp = QStringLiteral("It may already be up. Check the account before trying again; do not post it twice.");
    const struct {
        Json result;
        QString words;
    } cases[] = {
        {{{"needsUser", true}, {"error", "Sign in to Instagram in the posting browser."}}, "Sign in to Instagram in the posting browser."},
        {{{"needsUser", true}, {"error", "Exception: the page crashed"}}, before},  // machine-like text is replaced
        {{{"needsUser", true}, {"error", "Step \"caption\" returned no result"}, {"mayHavePosted", true}}, mayBeUp},
        {{{"error", "BrowserOS is not connected as an app."}}, "BrowserOS is not connected as an app."},
        {{{"error", "timeout"}}, before},
        {{{"error", "It may already be posted there"}}, mayBeUp},
        {{{"mayHavePosted", true}}, mayBeUp},
    };
    // A possible post outweighs the error text: the row with mayHavePosted and a step error reads
    // as "may already be up", and so does an error that says so without the flag. A readable
    // sentence is kept as it is, while "timeout" or an exception text gives the "stopped before
    // posting" words.
    for (const auto &c : cases) EXPECT_EQ(LoopRunner::plainPostError(c.result), c.words) << c.result.dump();
}

// An approved post is taken only where the posting browser can post it: a posting service alone
// (registered on every computer) is not enough without a saved sign-in for the platform.
TEST(LoopRunnerPosts, ApprovedPostsWaitForABrowserThatCanPostThem) {
    auto services = std::make_shared<PostingServices>();
    // Both functions are stubs: the question here is whether a post could be made, so no post is
    // attempted.
    services->guard = [](Json, bool) -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; };
    services->attempt = [](Json, PostingServices::Progress) -> QCoro::Task<Json> { co_return Json::object(); };
    platform::Registry::instance().put<PostingServices>(services);
    qputenv("QUARNHOLD_POSTING_BROWSER", "chrome");
    SocialPostBrowser &browser = SocialPostBrowser::instance();
    // The browser object is shared by the whole process, so its session store is kept here and put
    // back at the end.
    const SocialPostBrowser::SessionStore savedSessions = browser.sessions;
    std::set<QString> signedIn;
    // signedIn is captured by reference, so a key inserted later changes what the installed
    // function answers. Without a key it gives nullopt, as for a sign-in that was never saved.
    browser.sessions.load = [&signedIn](QString key) -> QCoro::Task<std::optional<Json>> {
        if (!signedIn.count(key)) co_return std::nullopt;
        co_return Json::array({Json{{"name", "auth_token"}}});
    };
    LoopRunner fresh;
    EXPECT_FALSE(test::runTask(fresh.browserCanPost(QStringList{QStringLiteral("x")})));
    signedIn.insert(QStringLiteral("x:#browser"));
    // With the sign-in saved, the browser's own answer stands (none installed here: still no).
    EXPECT_EQ(test::runTask(fresh.browserCanPost(QStringList{QStringLiteral("x")})), !AgentChrome::browserName().isEmpty());
    // The sign-in stays in place while the service goes, so the next answer depends on the service
    // alone.
    platform::Registry::instance().remove<PostingServices>({}, true);
    // No posting service on this computer: nothing posts, whatever was signed in.
    EXPECT_FALSE(test::runTask(fresh.browserCanPost(QStringList{QStringLiteral("x")})));
    // The replaced load function refers to the local signedIn and must not stay installed after
    // this test returns.
    browser.sessions = savedSessions;
    qunsetenv("QUARNHOLD_POSTING_BROWSER");
}

TEST(LoopRunnerPosts, RecoveryAnswersAreJudgedByTheirLastResultLine) {
    // Two lines name instagram, the first with a link and the last with needs_you. The last one
    // wins, so the earlier link is not taken for a post, and "INSTAGRAM" matches whatever its
    // case.
    const auto said = LoopRunner::recoveryResult(
        "I looked.\nRESULT instagram https://example.com/p/1\nThen it vanished.\nresult INSTAGRAM needs_you Sign in\n", "instagram");
    ASSERT_TRUE(said);
    EXPECT_EQ(said->first, "needs_you");
    EXPECT_EQ(said->second.trimmed(), "Sign in");
    // A result for another platform is no answer for this one, and neither is a claim of success
    // without a RESULT line.
    EXPECT_FALSE(LoopRunner::recoveryResult("RESULT x https://x.com/1", "instagram"));
    EXPECT_FALSE(LoopRunner::recoveryResult("All good, it is posted.", "instagram"));

    const Json args = LoopRunner::postingArguments(
        "linkedin", {{"draft_id", "d1"}, {"caption", "Hi"}, {"first_comment", "More"}, {"targets", {{"linkedin", {{"account", "ann"}, {"page", "p1"}}}}}});
    // The account and page come out of the "linkedin" entry of targets and sit at the top level.
    // The whole text is compared, so the order of the keys counts, and missing media is sent as an
    // empty array.
    EXPECT_EQ(args.dump(), R"({"platform":"linkedin","account":"ann","page":"p1","draft_id":"d1","caption":"Hi","first_comment":"More","media_urls":[]})");
    // A first comment is passed on for linkedin but left out for x.
    EXPECT_FALSE(json::member(LoopRunner::postingArguments("x", {{"first_comment", "More"}}), "first_comment"));

    // The prompt takes the failed attempt's result: its step and error are quoted, and
    // mayHavePosted adds the warning that the post may be live.
    const QString prompt = LoopRunner::recoveryPrompt("instagram", args, {{"step", "submit"}, {"error", "no button"}, {"mayHavePosted", true}}, "Nova");
    EXPECT_TRUE(prompt.startsWith("An APPROVED post failed partway on instagram and you must finish it."));
    EXPECT_TRUE(prompt.contains("Work in the BrowserOS profile \"Nova\""));
    EXPECT_TRUE(prompt.contains("It stopped at step \"submit\": no button."));
    EXPECT_TRUE(prompt.contains("It failed AFTER the post button, so it may already be live."));
    // The closing line asks for the same form that recoveryResult reads, so the wording here and
    // the parsing there have to change together.
    EXPECT_TRUE(prompt.endsWith("End with exactly one line: \"RESULT instagram <link>\" or \"RESULT instagram NEEDS_YOU <what to "
                                "do>\" or \"RESULT instagram FAILED <why>\"."));
}

// Approved-post runs against the fake product server, with the posting service scripted.
class LoopRunnerPostRun : public test::SignedInCloudTest {
protected:
    // The one shared runner, not a fresh one: what a test changes on it would reach the tests that
    // follow.
    LoopRunner &runner = LoopRunner::instance();
    LoopRunner::Posting saved;
    std::function<std::shared_ptr<DesktopAgentService>(const LoopRunner::AgentSpec &)> savedAgent;
    std::function<QCoro::Task<std::optional<QString>>(QString)> savedApproval;
    std::function<QCoro::Task<QStringList>()> savedCan;
    QStringList posted;    // platforms the posting service was asked to post
    QStringList recorded;  // ledger entries
    QStringList unclear;
    // A platform without an entry here is posted successfully, so a test fills in just the
    // failures it wants.
    QHash<QString, Json> answers;  // platform -> result of the posting call
    // What looking at the account gives: whether the post was found, and its link. The default is
    // not found.
    std::pair<bool, QString> lookup{false, QString()};
    QString recoveryAnswer;
    // Counts model calls, which shows whether a run went to the agent at all.
    int recoveryTurns = 0;

    // The old functions are saved before the first one is replaced; TearDown depends on these
    // copies.
    void SetUp() override {
        signIn(QStringLiteral("u1"));
        saved = runner.posting;
        savedAgent = runner._scriptedAgent;
        savedApproval = runner.pendingApproval;
        savedCan = runner.installCan;
        runner.installCan = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
        // No approval is pending, so a run goes on to its outcome without stopping for one.
        runner.pendingApproval = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        runner.posting.post = [this](Json args) -> QCoro::Task<Json> {
            const QString platform = json::text(args, "platform");
            posted << platform;
            co_return answers.value(platform, Json{{"ok", true}, {"platform", platform.toStdString()}, {"url", "https://example.com/" + platform.toStdString()}});
        };
        // Reads lookup at the time of the call, so a test can change it between two runs.
        runner.posting.findPosted = [this](Json, platform::Timestamp) -> QCoro::Task<std::pair<bool, QString>> {
            const std::pair<bool, QString> found = lookup;
            co_return found;
        };
        // Keeps one string per ledger entry, as "draft:key=url", so a test can compare the whole
        // entry at once.
        runner.posting.recordPosted = [this](QString draft, QString key, QString url) { recorded << draft + u':' + key + u'=' + url; };
        // Reports no earlier post for any draft, so no platform counts as already done.
        runner.posting.postedBefore = [](QString, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        runner.posting.openTabIds = [](QString, QString) -> QCoro::Task<std::set<qint64>> { co_return std::set<qint64>{1, 2}; };
        runner.posting.markUnclear = [this](Json args, platform::Timestamp, Json) -> QCoro::Task<> {
            unclear << json::text(args, "platform");
            co_return;
        };
        // A WhatsApp Status goes through the local service, not through posting.post. Any other
        // method throws, so a run that asks for something else cannot pass as posted. The 12 in
        // "to" comes back as "12 contacts" in the reply.
        runner.posting.localService = [](QString method, Json, std::chrono::seconds) -> QCoro::Task<Json> {
            if (method != QLatin1String("whatsapp.post_status")) throw std::runtime_error("unknown method");
            co_return Json{{"id", "st_1"}, {"to", 12}};
        };
        // Every recovery gets a new agent whose model call is scripted. The answer is both
        // streamed through onText and returned as content, so it arrives whichever of the two the
        // runner reads.
        runner.setNewAgentForTesting([this](const LoopRunner::AgentSpec &) {
            auto agent = DesktopAgentService::create();
            agent->loop().setModelCall([this](InferenceRequest req) -> QCoro::Task<InferenceResult> {
                ++recoveryTurns;
                req.onText(recoveryAnswer);
                InferenceResult r;
                r.content = recoveryAnswer;
                co_return r;
            });
            return agent;
        });
        // The server keeps the requests it receives; runPost reads the report's body from there.
        server.on("POST", "/api/v1/loops/{id}/run/report").replyJson(200, {{"transitioned", true}, {"status", "done"}});
    }
    // The installed functions capture this fixture, which is destroyed after the test, so leaving
    // one on the shared runner would leave it with a dangling pointer.
    void TearDown() override {
        runner.posting = saved;
        runner.setNewAgentForTesting(savedAgent);
        runner.pendingApproval = savedApproval;
        runner.installCan = savedCan;
    }

    // Claims and runs an approved-post card with this payload; gives the report's body.
    Json runPost(const Json &post) {
        // The same card is used twice, as the queued card given to the runner and as the "loop" in
        // the claim's answer, so the two agree on what to post.
        const Json loop = {{"text", "Post the launch"},
                           {"state", "committed"},
                           {"agent_task", {{"authorization", {{"publish", "auto"}}}, {"requires", {"browseros"}}, {"post", post}}},
                           {"run", {{"status", "queued"}}}};
        server.on("POST", "/api/v1/loops/{id}/run/claim")
            .replyJson(200, {{"claimed", true}, {"claim_id", "clm_p"}, {"prompt", "Post it"}, {"conversation_id", "chat_run_lp_post_1"}, {"loop", loop}});
        // Shared with the coroutine: if the wait below runs out, the run may still finish later,
        // and it must not write to a local of a function that has returned.
        auto ended = std::make_shared<bool>(false);
        // The card and the flag are passed by value, so the coroutine keeps its own copies across
        // its suspensions.
        auto go = [](LoopRunner *r, Loop card, std::shared_ptr<bool> done) -> QCoro::Task<> {
            QCoro::Task<bool> taking = r->drainQueued(std::move(card));
            co_await std::move(taking);
            *done = true;
        };
        go(&runner, Loop::fromFirestore("lp_post_1", loop), ended);
        EXPECT_TRUE(waitUntil([&] { return *ended; }, std::chrono::seconds(10)));
        // Requests add up over the runs of one test, so the last report is taken as the one of
        // this run.
        const auto reports = server.requestsTo("POST", "/api/v1/loops/{id}/run/report");
        return reports.isEmpty() ? Json() : reports.last().json();
    }
    static Json target(const char *account) { return {{"account", account}}; }
};

TEST_F(LoopRunnerPostRun, EachPlatformInTurnWithItsLineAndTheResultsBlock) {
    const Json report = runPost({{"draft_id", "d1"}, {"platforms", {"Instagram", "whatsapp"}}, {"placement", "story"},
                                 {"media_urls", {"https://cdn/a.jpg"}},
                                 {"targets", {{"instagram", target("nova")}, {"whatsapp", target("me")}}}});
    // "Instagram" in the card becomes "instagram" for the posting call. WhatsApp is missing here
    // because its Status took the other route.
    EXPECT_EQ(posted, QStringList{"instagram"});
    EXPECT_EQ(recoveryTurns, 0) << "no agent turn for an approved post";
    EXPECT_EQ(report["outcome"], "completed");
    const QString reply = json::text(report["reply"], "text");
    EXPECT_TRUE(reply.startsWith("Instagram: posted https://example.com/instagram\nWhatsApp: posted to your Status (12 contacts)\n\n```social_posts\n"))
        << reply.toStdString();
    const Json block = Json::parse(reply.section(u'\n', 4, 4).toStdString());
    EXPECT_TRUE(block.contains("instagram") && block.contains("whatsapp")) << block.dump();
    // The runner itself records the Status, under the key whatsapp_status and with an address made
    // from the id st_1 that the service gave.
    EXPECT_EQ(recorded, QStringList{"d1:whatsapp_status=whatsapp-status:st_1"});
}

TEST_F(LoopRunnerPostRun, APlatformWithoutAnAccountFailsTheRunAndANotLinkedWhatsAppWaits) {
    Json report = runPost({{"draft_id", "d2"}, {"platforms", {"x", "reddit"}}, {"targets", {{"reddit", target("ann")}}}});
    // x has no entry in targets, so the posting service is not asked for it. Its failure does not
    // hold back reddit, which comes after it.
    EXPECT_EQ(posted, QStringList{"reddit"});
    EXPECT_EQ(report["outcome"], "failed");
    // One of the two platforms failed, and that is enough for the whole run to count as failed.
    EXPECT_EQ(report["reason"], "1 platform(s) did not post");
    EXPECT_EQ(report["error"], "X: not posted. No account is set for this avatar; set one in the post's review.");

    runner.posting.localService = [](QString, Json, std::chrono::seconds) -> QCoro::Task<Json> {
        throw std::runtime_error("LocalServiceException: WhatsApp account not linked");
        // This line is not reached, but co_return makes the lambda a coroutine. The exception is
        // then kept in the task and raised where the runner awaits it, not at the call.
        co_return Json();
    };
    report = runPost({{"draft_id", "d3"}, {"platforms", {"whatsapp"}}, {"placement", "story"}, {"media_urls", {"https://cdn/a.jpg"}},
                      {"targets", {{"whatsapp", target("me")}}}});
    // A missing link is something the person can put right, so the run waits for them instead of
    // failing.
    EXPECT_EQ(report["outcome"], "waiting");
    EXPECT_EQ(report["reason"], "WhatsApp is not linked on this computer: connect it on the avatar's page, under Social Connections → WhatsApp.");
}

TEST_F(LoopRunnerPostRun, ALinkFromTheRecoveryCountsOnlyWhenTheAccountShowsIt) {
    const Json post = {{"draft_id", "d4"}, {"platforms", {"instagram"}}, {"caption", "Launch day"}, {"targets", {{"instagram", target("nova")}}}};
    // It stopped at the caption step and has no mayHavePosted, so handing the post to an agent is
    // allowed.
    answers["instagram"] = {{"ok", false}, {"platform", "instagram"}, {"step", "caption"}, {"error", "the caption box did not open"}};
    recoveryAnswer = "I finished it.\nRESULT instagram https://instagram.example/p/9";

    // The account cannot be checked: the agent's word is not enough.
    Json report = runPost(post);
    // One agent turn ran, and its RESULT line named a link, but lookup still says not found.
    EXPECT_EQ(recoveryTurns, 1);
    EXPECT_TRUE(recorded.isEmpty()) << "an unconfirmed link went into the ledger";
    EXPECT_EQ(unclear, QStringList{"instagram"});
    EXPECT_EQ(report["outcome"], "waiting");
    const QString words = "The agent said it posted (https://instagram.example/p/9), but the instagram account could not be "
                          "checked. Look there before posting again.";
    // The link is passed on to the person as the agent's claim, together with the request to look
    // before posting again.
    EXPECT_EQ(report["reason"], words.toStdString());
    EXPECT_TRUE(json::text(report["reply"], "text").startsWith("Instagram: not confirmed. " + words));

    // Checked and found: posted, and in the ledger.
    lookup = {true, QStringLiteral("https://instagram.example/p/9")};
    // The same card and the same agent answer as before; just the account check differs, and it
    // alone turns "waiting" into "completed".
    report = runPost(post);
    EXPECT_EQ(report["outcome"], "completed");
    EXPECT_EQ(recorded, QStringList{"d4:instagram=https://instagram.example/p/9"});

    // An attempt that failed after the submit step needs the person; no recovery turn.
    answers["instagram"] = {{"ok", false}, {"platform", "instagram"}, {"mayHavePosted", true}, {"error", "Posting failed: no confirmation"}};
    report = runPost(post);
    // Still two, one from each of the first two runs: an attempt that may be live is not handed to
    // an agent, which might post it twice.
    EXPECT_EQ(recoveryTurns, 2);
    EXPECT_EQ(report["outcome"], "waiting");
    EXPECT_EQ(report["reason"], "It may already be up. Check the account before trying again; do not post it twice.");
}

TEST_F(LoopRunnerPostRun, AWhatsAppStatusIsOneMediaAndAStoppedRunPostsNoFurther) {
    int statusCalls = 0;
    runner.posting.localService = [&statusCalls](QString, Json, std::chrono::seconds) -> QCoro::Task<Json> {
        ++statusCalls;
        co_return Json{{"id", "st_2"}};
    };
    Json report = runPost({{"draft_id", "d5"}, {"platforms", {"whatsapp"}}, {"placement", "story"},
                           {"media_urls", {"https://cdn/a.jpg", "https://cdn/b.jpg"}}, {"targets", {{"whatsapp", target("me")}}}});
    // Two media are refused before the local service is called, so nothing goes out, not even the
    // first picture.
    EXPECT_EQ(statusCalls, 0);
    EXPECT_EQ(report["outcome"], "failed");
    EXPECT_TRUE(json::text(report["reply"], "text").startsWith("WhatsApp: not posted. ")) << report.dump();

    // Stopped while the first platform posts: the later ones are neither posted nor reported.
    runner.posting.post = [this](Json args) -> QCoro::Task<Json> {
        const QString platform = json::text(args, "platform");
        posted << platform;
        // Stops the run from inside its own posting call. The call still returns a success, as a
        // post already under way would.
        runner.stop(QStringLiteral("lp_post_1"));
        co_return Json{{"ok", true}, {"platform", platform.toStdString()}, {"url", "https://example.com/" + platform.toStdString()}};
    };
    report = runPost({{"draft_id", "d6"}, {"platforms", {"instagram", "reddit", "whatsapp"}}, {"placement", "story"},
                      {"media_urls", {"https://cdn/a.jpg"}},
                      {"targets", {{"instagram", target("nova")}, {"reddit", target("ann")}, {"whatsapp", target("me")}}}});
    EXPECT_EQ(posted, QStringList{"instagram"});
    // The counter is shared with the run above and must still be 0: WhatsApp came after the stop.
    EXPECT_EQ(statusCalls, 0);
    const QString reply = json::text(report["reply"], "text");
    EXPECT_FALSE(reply.contains("Reddit") || reply.contains("reddit") || reply.contains("WhatsApp")) << reply.toStdString();
}

} // namespace
