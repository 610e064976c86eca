/*
 * Runs the posting browser's step scripts, routines, post ledger and routine downloads end to end,
 * with small JavaScript runtimes, a browser played over a pipe and a local storage server in place
 * of live services. SocialPostBrowser is one shared instance, so the fixtures swap its runtime,
 * routine source, waits and hooks before a test and put them back afterwards; a setting left
 * behind would reach the next test. A call goes from post or runRoutine through the named steps,
 * each run in Node, and comes back as one JSON answer with a step log. The ledger keeps posts by
 * draft id, so each posting scenario uses its own.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <set>
#include <QFile>
#include <QProcess>
#include "core/quarnhold_paths.h"
#include "fake_server.h"
#include "pipe_browser_stand_in.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "platform/registry/registry.h"
#include "run_task.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/post_outcomes.h"
#include "services/device/browser/social_post_browser.h"
#include "services/device/browser/posting_services.h"
#include "services/device/browser/social_routines_trust.h"
#include "platform/prefs/prefs.h"
#include "services/device/dispatcher/device_tools.h"
#include "test_signing_key.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// Gives an empty string when the file cannot be opened, which includes QH_SOURCE_DIR being unset
// or wrong. Callers assert that the text is not empty, so a bad path fails there and not later as
// a missing routine.
QString sourceFile(const QString &relative) {
    QFile file(qEnvironmentVariable("QH_SOURCE_DIR") + "/" + relative);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A stand-in for the DevTools runtime: runs the script with the same contract, without a browser.
const char *kPlainRuntime = R"JS(
import fs from 'node:fs';
const [address, file, flag] = process.argv.slice(2);
const input = flag === '--stdin' ? JSON.parse(fs.readFileSync(0, 'utf8')) : undefined;
const AsyncFunction = (async () => {}).constructor;
const run = new AsyncFunction('browser', 'input', 'sleep', fs.readFileSync(file, 'utf8'));
run({ address }, input, (ms) => new Promise((r) => setTimeout(r, ms))).then(
  (value) => console.log(JSON.stringify({ ok: true, value: value ?? null })),
  (error) => console.log(JSON.stringify({ ok: false, error: String(error.message) })));
)JS";

// Lists the script files a run writes for Node. A folder that does not exist also gives an empty
// list, so an empty answer means nothing was left behind, not that something was written.
QStringList scriptFiles() {
    return QDir(QuarnholdPaths::root() + "/social-post").entryList({"step-*.js"}, QDir::Files);
}

// Runs single scripts through _runCdp with the plain runtime. That runtime only hands the address
// to the script as text and connects to nothing, so no browser is needed.
class SocialPostRunCdpTest : public ::testing::Test {
protected:
    SocialPostBrowser &browser = SocialPostBrowser::instance();
    void SetUp() override {
        // A skip here stops SetUp and the test body, but gtest still calls TearDown, which
        // therefore has to work when the lines below never ran.
        if (QStandardPaths::findExecutable("node").isEmpty()) GTEST_SKIP() << "no node";
        browser.setNodeProgramForTesting(nullptr);
        // This override is an optional: a value replaces the runtime's text, and reset() in
        // TearDown takes the override away again.
        browser._runtimeSource = QString::fromUtf8(kPlainRuntime);
    }
    void TearDown() override {
        browser.setNodeProgramForTesting(nullptr);
        browser._runtimeSource.reset();
    }
    // Nothing has to listen on the address given here. Without an input the optional stays empty,
    // which is different from passing a JSON null.
    Json run(const QString &script, std::optional<Json> input = std::nullopt) {
        return test::runTask(browser._runCdp("ws://127.0.0.1:1/devtools/browser/x", script, input), 60s);
    }
};

TEST_F(SocialPostRunCdpTest, AnswersTheLastJsonLineAndPassesTheInput) {
    // The script prints one valid JSON line and one line of plain text before the runtime prints
    // its own answer. If the first JSON line were taken, the answer would be {"early": 1} and have
    // no ok.
    const Json answer = run("console.log('{\"early\": 1}'); console.log('not json'); return {got: input.n, at: browser.address};",
                            Json{{"n", 7}});
    ASSERT_TRUE(json::isTrue(answer, "ok")) << answer.dump();
    // _structured digs the object the runtime printed out of the answer's wrapping, so the
    // script's return value sits one level down, under "value".
    const Json printed = *SocialPostBrowser::_structured(answer);
    EXPECT_EQ(printed["value"]["got"], 7);
    EXPECT_EQ(printed["value"]["at"], "ws://127.0.0.1:1/devtools/browser/x");
    // The script file must be gone once the run has answered, on success as well as on failure.
    EXPECT_TRUE(scriptFiles().isEmpty());
}

TEST_F(SocialPostRunCdpTest, FailuresInPlainWords) {
    // Each case replaces the whole runtime, so the script text is never run; only the exit code
    // and the output decide the error.
    struct Case {
        const char *runtime;
        const char *error;
    };
    // In the first case two lines go to stderr and only the first reaches the message. In the
    // second stderr is empty, so the sentence ends without a reason. In the third Node exits
    // normally, but its line opens like JSON and cannot be parsed.
    const Case cases[] = {
        {"process.stderr.write('boom happened\\nat line 2\\n'); process.exit(3);", "The step failed to run: boom happened"},
        {"process.exit(1);", "The step failed to run"},
        {"console.log('{not json');", "Could not run the step in Chrome: the step's answer is not JSON"},
    };
    for (const Case &c : cases) {
        browser._runtimeSource = QString::fromUtf8(c.runtime);
        const Json answer = run("return 1;");
        EXPECT_FALSE(json::isTrue(answer, "ok"));
        EXPECT_TRUE(json::text(answer, "error").startsWith(c.error)) << answer.dump();
    }
    EXPECT_TRUE(scriptFiles().isEmpty());

    // Without Node nothing is written.
    QDir(QuarnholdPaths::root() + "/social-post").removeRecursively();
    // Answers that no Node program was found. The folder was removed just above, so its absence
    // after the run proves that Node is looked for before anything is written to disk.
    browser.setNodeProgramForTesting([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    const Json missing = run("return 1;");
    EXPECT_TRUE(json::text(missing, "error").startsWith("This step needs the Node.js that comes with Quarnhold"))
        << missing.dump();
    EXPECT_FALSE(QDir(QuarnholdPaths::root() + "/social-post").exists());
}

TEST(SocialPostRoutineValues, StepValuesFromEveryKindOfAnswer) {
    // Pairs of a raw answer and the step value made from it. The value sits under
    // result.structuredContent.value and must be an object: 3 is answered as "returned nothing". A
    // failed call gets a default error text and keeps its other fields, so needsUser still reaches
    // the caller.
    const std::pair<const char *, const char *> cases[] = {
        {R"({"ok": true, "result": {"structuredContent": {"ok": true, "value": {"ok": true, "done": true}}}})",
         R"({"ok": true, "done": true})"},
        {R"({"ok": true})", R"({"ok": false, "error": "BrowserOS returned no result."})"},
        {R"({"ok": true, "result": {"structuredContent": {"ok": false}}})",
         R"({"ok": false, "error": "The step threw an error."})"},
        {R"({"ok": true, "result": {"structuredContent": {"ok": true, "value": 3}}})",
         R"({"ok": false, "error": "The step returned nothing."})"},
        {R"({"ok": false, "needsUser": true})", R"({"ok": false, "error": "BrowserOS call failed.", "needsUser": true})"},
    };
    for (const auto &[raw, value] : cases)
        EXPECT_EQ(SocialPostBrowser::_stepValue(Json::parse(raw)), Json::parse(value)) << raw;

    // The first declaration wins, so 12 and not 13. It is also found when it does not stand on the
    // first line.
    EXPECT_EQ(SocialPostBrowser::versionOf("x\nconst ROUTINES_VERSION = 12;\nconst ROUTINES_VERSION = 13;"), 12);
    // A version that is not a number reads as 0, which ranks below every real version.
    EXPECT_EQ(SocialPostBrowser::versionOf("const ROUTINES_VERSION = 'a';"), 0);
}

// Posts through the agent browser, played by a stand-in the app drives over its pipe; routines
// run in Node with the stand-in runtime.
class SocialPostPostTest : public ::testing::Test {
protected:
    // Lives as long as one test, so anything that points at its program has to be dropped in
    // TearDown.
    test::PipeBrowserStandIn standIn;
    SocialPostBrowser &browser = SocialPostBrowser::instance();
    // Collects the progress reports of every call in the test, in order; it is not cleared between
    // two posts.
    std::vector<Json> progress;

    void SetUp() override {
        if (QStandardPaths::findExecutable("node").isEmpty()) GTEST_SKIP() << "no node";
        // The variable belongs to the whole process, so TearDown unsets it for the tests that
        // follow.
        qputenv("QUARNHOLD_POSTING_BROWSER", "chrome");
        standIn.setTargets(Json::parse(R"([{"targetId": "0000000A", "type": "page", "url": "https://x.com/home"}])"));
        // Has to be set before the first post, because the browser is started from this program
        // when a step needs it.
        AgentChrome::shared()->program = standIn.program();
        browser._runtimeSource = QString::fromUtf8(kPlainRuntime);
        // Steps that ask to be repeated wait this long between tries. With the usual 3000 ms the
        // two repeats in kRoutines alone would add about six seconds.
        browser._retryWait = 1ms;
    }
    void TearDown() override {
        // The registered AgentChrome still names the program of a browser that ends with this
        // fixture, so it is removed, by force, and cannot be picked up by the next test.
        platform::Registry::instance().remove<AgentChrome>({}, /*force=*/true);
        qunsetenv("QUARNHOLD_POSTING_BROWSER");
        browser._runtimeSource.reset();
        browser._shippedSource.reset();
        browser._retryWait = 3000ms;
    }
    // Sets the routines on each call, so one test can post with different sources. The answer
    // comes back only after the whole chain of steps has ended, or the two minutes are over.
    Json post(const QString &routines, Json arguments) {
        browser._shippedSource = routines;
        return test::runTask(browser.post(std::move(arguments), [this](const Json &p) { progress.push_back(p); }), 120s);
    }
};

// State returned as "s" is merged into what earlier steps left. "fill" stores typed, then "wait"
// returns only n, first 1 and then 2, and yet "submit" still sees both and builds "2-hi". If the
// state were replaced, typed would be lost at the first repeat.
const char *kRoutines = R"JS(
const ROUTINES_VERSION = 3;
const ROUTINES = {
  x: { steps: [
    ['fill', async (b, A, S) => ({ ok: true, s: { typed: A.caption } })],
    ['wait', async (b, A, S) => (S.n || 0) < 2 ? { ok: true, retry: true, s: { n: (S.n || 0) + 1 } } : { ok: true, s: S }],
    ['submit', async (b, A, S) => A.caption === 'late' ? { ok: false, error: 'no confirmation' }
        : { ok: true, done: true, result: { url: 'https://x.com/me/status/' + S.n + '-' + S.typed } }],
  ] },
  reddit: { steps: [['open', async () => ({ ok: false, error: 'Target closed' })], ['submit', async () => ({ ok: true })]] },
};
)JS";

TEST_F(SocialPostPostTest, RunsTheStepsWithRepeatsAndRecordsThePost) {
    // The platform is given with spaces and a capital letter. It is brought to "x" before the
    // routine is looked up and the post is recorded, as the later lookups under "x" show.
    const Json answer = post(kRoutines, Json{{"platform", " X "}, {"caption", "hi"}, {"draft_id", "d-run"}});
    ASSERT_TRUE(json::isTrue(answer, "ok")) << answer.dump();
    EXPECT_EQ(answer["url"], "https://x.com/me/status/2-hi");
    // A step is logged once per run: "wait" asks for a repeat at n = 0 and n = 1 and passes at n =
    // 2, which makes three lines.
    EXPECT_EQ(answer["steps"], Json::parse(R"(["fill: ok", "wait: ok", "wait: ok", "wait: ok", "submit: ok"])"));
    EXPECT_EQ(test::runTask(PostOutcomes::instance().postedBefore("d-run", "x")), "https://x.com/me/status/2-hi");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front()["summary"], "x: fill");
    EXPECT_EQ(progress.back(), (Json{{"summary", "x: posted"}, {"status", "completed"}}));

    // The ledger answers the same draft again without a browser step.
    const Json again = post(kRoutines, Json{{"platform", "x"}, {"caption", "hi"}, {"draft_id", "d-run"}});
    EXPECT_TRUE(json::isTrue(again, "alreadyPosted")) << again.dump();
}

// The step at which a post fails decides the answer. From "submit" on the button may have been
// pressed, so the caller is warned; before it, nothing can have gone out and starting over does no
// harm.
TEST_F(SocialPostPostTest, FailuresAtAndBeforeTheSubmitStep) {
    const Json late = post(kRoutines, Json{{"platform", "x"}, {"caption", "late"}, {"draft_id", "d-late"}});
    EXPECT_EQ(late["step"], "submit");
    EXPECT_TRUE(json::isTrue(late, "mayHavePosted")) << late.dump();
    EXPECT_EQ(late["error"], "no confirmation");

    // A vanished tab before submit starts the post over, twice at most.
    const Json gone = post(kRoutines, Json{{"platform", "reddit"}, {"draft_id", "d-gone"}});
    EXPECT_FALSE(json::isTrue(gone, "mayHavePosted")) << gone.dump();
    // Each log line adds 0 or 1. The "open" step fails with "Target closed" on every run, so the
    // first run and its two restarts all end there, and the count stops at 2.
    int restarts = 0;
    for (const Json &line : gone["steps"]) restarts += json::text(&line).contains("starting the post over");
    EXPECT_EQ(restarts, 2);

    // Story placement is checked against the platform before any routine is looked up; kRoutines
    // has no youtube entry, yet the message is about stories.
    const Json story = post(kRoutines, Json{{"platform", "youtube"}, {"placement", "story"}});
    EXPECT_TRUE(json::text(story, "error").startsWith("Stories go to Instagram and Facebook")) << story.dump();
    const Json unknown = post(kRoutines, Json{{"platform", "mastodon"}});
    EXPECT_TRUE(json::text(unknown, "error").startsWith("Unknown platform \"mastodon\"")) << unknown.dump();
}

// Every routine the app runs is in the shipped file, in the shape the app relies on: posts
// and stories press their post button in a step named "submit", checks are one step.
TEST_F(SocialPostPostTest, ShippedRoutinesHaveEveryRoutineTheAppRuns) {
    const QString shipped = sourceFile("src/resources/assets/social_post/routines.js");
    ASSERT_FALSE(shipped.isEmpty());
    EXPECT_GT(SocialPostBrowser::versionOf(shipped), 0);
    // The address only fills the field. The plain runtime connects to nothing, and listing step
    // names presses nothing.
    SocialPostBrowser::Backend backend{std::nullopt, QString("ws://127.0.0.1:1/"), "Chrome"};
    const auto steps = [&](const QString &name) { return test::runTask(browser._steps(backend, shipped, name), 60s).names; };
    // Stories have routines of their own, named after the platform with "_story" added, and must
    // follow the same rule about the "submit" step.
    for (const QString &name : {"x", "instagram", "youtube", "linkedin", "reddit", "facebook", "instagram_story", "facebook_story"}) {
        const QStringList names = steps(name);
        EXPECT_TRUE(names.contains("submit")) << name.toStdString() << " " << names.join(",").toStdString();
        // indexOf gives -1 for a missing step, and -1 would pass this comparison, so the check
        // above is the one that catches a routine without "submit".
        EXPECT_LT(names.indexOf("submit"), names.size() - 1) << name.toStdString() << ": the live address is read after the press";
    }
    for (const QString &p : {"x", "instagram", "youtube", "linkedin", "reddit", "facebook"})
        EXPECT_EQ(steps(p + "_check").size(), 1) << p.toStdString();
    for (const QString &step : {"find", "request", "approve", "attach"})
        EXPECT_FALSE(steps("linkedin_sponsor_" + step).isEmpty()) << step.toStdString();
    // An unknown routine gives an empty list, not an error, which is how a caller can tell that a
    // name does not exist.
    EXPECT_TRUE(steps("mastodon").isEmpty());
}

// The account check of the app's own ledger runs the platform's check routine through the
// posting chain: an unclear earlier try found on the account is answered as posted.
const char *kCheckRoutines = R"JS(
const ROUTINES_VERSION = 3;
const ROUTINES = {
  x: { steps: [['submit', async () => ({ ok: false, error: 'no confirmation' })]] },
  x_check: { steps: [['look', async (b, A) => ({ ok: true, done: true, result: A.caption === 'there'
      ? { found: true, url: 'https://x.com/ada/status/' + (A.since > 0 ? 'after' : 'never') } : { found: false } })]] },
};
)JS";

// Covers the three ways the account check is reached: guard on a draft left unclear earlier,
// attempt after a failed press that the account does show, and attempt after one it does not.
TEST_F(SocialPostPostTest, TheAccountCheckRunsTheCheckRoutine) {
    browser._shippedSource = QString::fromUtf8(kCheckRoutines);
    PostOutcomes &outcomes = PostOutcomes::instance();
    ASSERT_TRUE(outcomes.findPosted);
    const Json held{{"platform", "x"}, {"caption", "there"}, {"account", "ada"}, {"draft_id", "d-check-1"}};
    // Writes the unclear try straight into the ledger, without running a post, so that guard is
    // the first call that has a reason to look at the account.
    test::runTask(outcomes.markUnclear(held, platform::now(), Json{{"step", "submit"}}));
    // guard returns an answer when the ledger can settle or must refuse the post. Here it runs
    // x_check, which finds the caption "there".
    const std::optional<Json> guarded = test::runTask(outcomes.guard(held), 60s);
    ASSERT_TRUE(guarded);
    EXPECT_TRUE(json::isTrue(*guarded, "alreadyPosted")) << guarded->dump();
    // The address ends in "after" only if the check routine was given a "since" greater than 0, so
    // this line also proves that the time of the unclear try was passed on.
    EXPECT_EQ(json::text(*guarded, "url"), "https://x.com/ada/status/after");
    EXPECT_EQ(test::runTask(outcomes.postedBefore("d-check-1", "x")), "https://x.com/ada/status/after");
    // Once found, the try moves from pending to posted. If it stayed pending, the same draft would
    // be checked on the account again.
    EXPECT_EQ(test::runTask(outcomes._pending(held)), std::nullopt);

    // A failed press that the check then finds is answered as posted.
    const Json found = test::runTask(outcomes.attempt(Json{{"platform", "x"}, {"caption", "there"}, {"draft_id", "d-check-2"}}, {}), 60s);
    EXPECT_TRUE(json::isTrue(found, "ok")) << found.dump();
    EXPECT_TRUE(json::text(found, "message").endsWith("(it finished unclearly, then was found on the account)")) << found.dump();
    // One the account does not show stays held back, the account having been looked at.
    const Json missing{{"platform", "x"}, {"caption", "elsewhere"}, {"draft_id", "d-check-3"}};
    const Json unclear = test::runTask(outcomes.attempt(missing, {}), 60s);
    EXPECT_TRUE(json::isTrue(unclear, "checkedAccount")) << unclear.dump();
    // A second try at the same draft is refused even though the check found nothing: a post that
    // is slow to appear could otherwise go out twice.
    const std::optional<Json> refused = test::runTask(outcomes.guard(missing), 60s);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(json::text(*refused, "error").contains("may still be going up on X")) << refused->dump();
}

// Routines run by name: the LinkedIn sponsoring steps' shape, on the same stand-in browser.
const char *kSponsorRoutines = R"JS(
const ROUTINES_VERSION = 3;
const ROUTINES = {
  finish: { steps: [
    ['open', async (b, A, S) => ({ ok: true, s: { seen: A.campaign } })],
    ['wait', async (b, A, S) => (S.n || 0) < 1 ? { ok: false, error: 'The step exceeded its time and was stopped.', s: { n: 1 } }
        : { ok: true, s: S }],
    ['read', async (b, A, S) => ({ ok: true, done: true, result: { campaign: S.seen, tries: S.n } })],
  ] },
  spin: { steps: [['look', async (b, A, S) => ({ ok: false, retry: true, s: { pageId: 7, n: (S.n || 0) + 1 } })]] },
  stuck: { steps: [['pick', async (b, A, S) => ({ ok: false, stuck: true, error: 'pick by hand', saw: 'a list',
      url: 'https://www.linkedin.com/campaignmanager/', s: { pageId: 42 } })]] },
  person: { steps: [['ask', async () => ({ ok: false, needsUser: true, error: 'Answer the prompt' })]] },
  endless: { steps: [['one', async () => ({ ok: true })], ['two', async () => ({ ok: true })]] },
};
)JS";

// Runs routines by name instead of by platform. Closing tabs is replaced by a recorder, so a test
// can tell whether a run closed its tabs or left them for the person.
class SocialPostRoutineTest : public SocialPostPostTest {
protected:
    // One entry per call to close tabs, holding the ids of the tabs that were open before the run.
    // Its size is therefore the number of closings.
    std::vector<std::set<qint64>> closed;
    void SetUp() override {
        // A skip in the base SetUp returns only from that function, so the lines below still run
        // then; TearDown undoes them in either case.
        SocialPostPostTest::SetUp();
        browser._shippedSource = QString::fromUtf8(kSponsorRoutines);
        // What a run leaves open is remembered in the shared instance, and the next run closes it
        // first. Starting without it keeps the closing counts below exact.
        browser.setLeftOpen(std::nullopt);
        browser.setCloseTabsOpenedSinceForTesting([this](std::set<qint64> before, QString, QString) -> QCoro::Task<int> {
            closed.push_back(before);
            co_return 0;
        });
    }
    void TearDown() override {
        // The recorder captures this fixture, so it must not stay in the shared instance once the
        // test object is gone.
        browser.setCloseTabsOpenedSinceForTesting(nullptr);
        browser.setLeftOpen(std::nullopt);
        SocialPostPostTest::TearDown();
    }
    // Always passes the campaign "c-9", which a routine can hand back to show that its input
    // arrived.
    Json run(const QString &routine, SocialPostBrowser::RoutineOptions options = {}) {
        return test::runTask(browser.runRoutine(routine, Json{{"campaign", "c-9"}}, "", "",
                                                [this](const Json &p) { progress.push_back(p); }, std::move(options)),
                             120s);
    }
};

TEST_F(SocialPostRoutineTest, RunsToTheResultWithTheStateCarriedAndWordsForThePerson) {
    SocialPostBrowser::RoutineOptions options;
    options.label = "LinkedIn post ad";
    // Changes only the words in the progress reports. The step log in the answer keeps the
    // routine's own names, so the same step shows as "open" there.
    options.stepWords = [](const QString &step) { return step == "open" ? QString("Opening LinkedIn Campaign Manager") : step; };
    Json answer = run("finish", options);
    // "exceeded" counts as asking to retry; the retry keeps the step's state.
    EXPECT_EQ(answer, (Json{{"ok", true}, {"campaign", "c-9"}, {"tries", 1},
                            {"steps", {"open: ok", "wait: The step exceeded its time and was stopped.", "wait: ok", "read: ok"}}}));
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), (Json{{"summary", "Opening LinkedIn Campaign Manager"}, {"status", "running"}}));
    EXPECT_EQ(progress.back(), (Json{{"summary", "Done"}, {"status", "completed"}}));
    EXPECT_EQ(closed.size(), 1u);  // the finished run closes its tabs
    EXPECT_FALSE(browser.leftOpen());
}

// Follows which tabs stay open after each kind of ending. The runs build on one another: what
// "spin" leaves open is closed when "stuck" starts, so their order matters.
TEST_F(SocialPostRoutineTest, HeldStepsLeaveTheLaneOpenAndOthersCloseIt) {
    // Three runs of a step that keeps asking to retry, then it is held as stuck.
    Json spin = run("spin");
    EXPECT_EQ(spin["steps"].size(), 3u) << spin.dump();
    EXPECT_TRUE(json::isTrue(spin, "stuck"));
    // The step puts pageId only in its state. A held step lifts it into the answer, so the caller
    // knows which page to go on with.
    EXPECT_EQ(spin["pageId"], 7);
    // The step gave no error of its own, so the message is made from its name.
    EXPECT_EQ(spin["error"], "Step \"look\" failed.");
    EXPECT_TRUE(browser.leftOpen());
    EXPECT_TRUE(closed.empty());

    // Stuck at once: no retry, the page's id from the step's state; the earlier lane is closed first.
    Json stuck = run("stuck");
    // The step's own error, saw and url are passed on as they are, next to the pageId from its
    // state, and the log line is marked "stuck: ".
    EXPECT_EQ(stuck, (Json{{"ok", false}, {"step", "pick"}, {"stuck", true}, {"error", "pick by hand"}, {"saw", "a list"},
                           {"url", "https://www.linkedin.com/campaignmanager/"}, {"pageId", 42},
                           {"steps", {"pick: stuck: pick by hand"}}}));
    EXPECT_EQ(closed.size(), 1u);  // what spin left open
    ASSERT_TRUE(browser.leftOpen());

    // The person has to act: the tabs stay, nothing is held.
    browser.setLeftOpen(std::nullopt);
    closed.clear();
    const Json person = run("person");
    EXPECT_TRUE(json::isTrue(person, "needsUser"));
    EXPECT_FALSE(json::member(person, "stuck"));
    EXPECT_TRUE(closed.empty());
    EXPECT_FALSE(browser.leftOpen());
}

TEST_F(SocialPostRoutineTest, RoutinesThatEndWithoutAResultOrAreMissing) {
    SocialPostBrowser::RoutineOptions options;
    options.label = "LinkedIn post ad";
    // Both steps of "endless" pass, but neither says done. Running out of steps is therefore an
    // error, not a silent success, and the label names the work in the message.
    EXPECT_EQ(run("endless", options)["error"], "The LinkedIn post ad steps ended without a result.");
    const Json missing = run("nowhere", options);
    EXPECT_TRUE(json::text(missing, "error").endsWith("did not run the LinkedIn post ad steps (this desktop has no \"nowhere\")."))
        << missing.dump();
    EXPECT_FALSE(json::isTrue(missing, "ok"));
}

// The stand-in runtime with a browser that takes every DevTools command and answers {}.
const char *kAcceptingRuntime = R"JS(
import fs from 'node:fs';
const [address, file, flag] = process.argv.slice(2);
const input = flag === '--stdin' ? JSON.parse(fs.readFileSync(0, 'utf8')) : undefined;
const AsyncFunction = (async () => {}).constructor;
const run = new AsyncFunction('browser', 'input', 'sleep', fs.readFileSync(file, 'utf8'));
run({ address, cdp: async () => ({}) }, input, (ms) => new Promise((r) => setTimeout(r, ms))).then(
  (value) => console.log(JSON.stringify({ ok: true, value: value ?? null })),
  (error) => console.log(JSON.stringify({ ok: false, error: String(error.message) })));
)JS";

// The routine meets the wall on every run, so a limit on restoring is what ends it: one failure,
// one restore, one more failure, then the question to the person.
TEST_F(SocialPostRoutineTest, ASignInWallPutsTheSavedSignInBackOnceThenAsksThePerson) {
    // The store belongs to the shared instance and the fixture does not reset it, so the test
    // keeps a copy and puts it back itself.
    const SocialPostBrowser::SessionStore kept = browser.sessions;
    std::vector<QString> loaded;
    // Notes each key asked for and always has one cookie to offer. It holds a reference to the
    // local list, so it must be out of the shared instance before the test returns.
    browser.sessions.load = [&loaded](QString key) -> QCoro::Task<std::optional<Json>> {
        loaded.push_back(key);
        co_return Json::array({Json{{"name", "li_at"}, {"value", "t"}, {"domain", ".linkedin.com"}, {"path", "/"}}});
    };
    // This runtime gives the script's browser a cdp call, which the plain one lacks, so commands
    // sent while the sign-in is put back are accepted.
    browser._runtimeSource = QString::fromUtf8(kAcceptingRuntime);
    browser._shippedSource = QString::fromUtf8(R"JS(
const ROUTINES_VERSION = 3;
const ROUTINES = { walled: { steps: [['open', async () => ({ ok: false, needsUser: true, error: 'You are signed out' })]] } };
)JS");
    SocialPostBrowser::RoutineOptions options;
    options.platform = "linkedin";
    Json answer = run("walled", options);
    browser.sessions = kept;
    // One key although the wall was hit twice: the saved sign-in is read a single time, under a
    // key that starts with the platform from the options.
    EXPECT_EQ(loaded, (std::vector<QString>{"linkedin:#browser"}));
    EXPECT_EQ(answer["steps"], (Json{"open: You are signed out", "open: put back the saved linkedin sign-in; trying again",
                                     "open: You are signed out"}));
    EXPECT_EQ(answer["signIn"], "linkedin");
    EXPECT_TRUE(json::isTrue(answer, "needsUser"));
    // Only the start and end are compared; the words between them are left open.
    EXPECT_TRUE(json::text(answer, "error").startsWith("LinkedIn is signed out in ")) << answer.dump();
    EXPECT_TRUE(json::text(answer, "error").endsWith("sign in once (it stays signed in), then try again."));
}

// A story signs in through Facebook whatever the post's platform: the log names the sign-in
// that was put back.
TEST_F(SocialPostPostTest, ARestoredSignInIsLoggedUnderItsOwnPlatform) {
    const SocialPostBrowser::SessionStore kept = browser.sessions;
    browser._runtimeSource = QString::fromUtf8(kAcceptingRuntime);
    // Offers the same cookie whatever key is asked for, so the test depends on the name in the log
    // and not on how the key is built.
    browser.sessions.load = [](QString) -> QCoro::Task<std::optional<Json>> {
        co_return Json::array({Json{{"name", "c_user"}, {"value", "t"}, {"domain", ".facebook.com"}, {"path", "/"}}});
    };
    // Platform "instagram" with placement "story" selects the routine "instagram_story". Its
    // "submit" step is never reached, because "open" asks for the person each time.
    const Json answer = post(R"JS(
const ROUTINES_VERSION = 3;
const ROUTINES = { instagram_story: { steps: [
  ['open', async () => ({ ok: false, needsUser: true, error: 'You are signed out' })],
  ['submit', async () => ({ ok: true, done: true })]] } };
)JS", Json{{"platform", "instagram"}, {"placement", "story"}});
    browser.sessions = kept;
    // Has to stop the test when it fails: reading entry 1 of a shorter constant JSON array is
    // undefined.
    ASSERT_GE(answer["steps"].size(), 2u) << answer.dump();
    EXPECT_EQ(answer["steps"][1], "open: put back the saved Facebook sign-in; trying again") << answer.dump();
    // The answer carries the lowercase name for programs, while the log line above uses the
    // written name for people.
    EXPECT_EQ(answer["signIn"], "facebook");
}

// A posted video gets its cover before any step: refused when dark, led in on X and Reddit.
TEST_F(SocialPostPostTest, VideosGoOutWithACoverThatShowsSomething) {
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
    const QString dir = QuarnholdPaths::root() + "/clips";
    QDir().mkpath(dir);
    // Makes a small video from one of ffmpeg's generated sources, so no media file is needed. At
    // 10 frames a second for 2 seconds each clip has 20 frames, which keeps the run short.
    const auto clip = [&](const QString &name, const QString &source) {
        QProcess p;
        p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-pix_fmt", "yuv420p",
                           dir + "/" + name});
        p.waitForFinished(60000);
        return dir + "/" + name;
    };
    const QString dark = clip("dark.mp4", "color=c=black:size=160x120:rate=10:duration=2");
    const QString lively = clip("lively.mp4", "testsrc=size=160x120:rate=10:duration=2");
    // The step hands its own arguments back under "a". That is how the test sees which media and
    // cover the steps would have been given.
    const char *echo = R"JS(
const ROUTINES_VERSION = 3;
const step = async (b, A) => ({ ok: true, done: true, result: { a: A } });
const ROUTINES = { x: { steps: [['submit', step]] }, youtube: { steps: [['submit', step]] } };
)JS";

    // The inner braces around the path make a JSON array with one entry, which is the shape
    // media_paths needs.
    Json refused = post(echo, Json{{"platform", "x"}, {"media_paths", {toStd(dark)}}, {"dry_run", true}});
    EXPECT_EQ(refused["refused"], "no_cover") << refused.dump();
    EXPECT_EQ(refused["step"], "cover");
    EXPECT_TRUE(json::isTrue(refused, "needsUser"));
    EXPECT_FALSE(refused.contains("steps"));  // nothing ran

    Json led = post(echo, Json{{"platform", "x"}, {"media_paths", {toStd(lively)}}, {"dry_run", true}});
    ASSERT_TRUE(json::isTrue(led, "ok")) << led.dump();
    const Json &a = led["a"];
    // The video handed to the step is not the given file but a new one in the "led" folder, and
    // the cover is a separate file in "covers".
    EXPECT_TRUE(QString::fromStdString(a["media"][0].get<std::string>()).startsWith(QuarnholdPaths::root() + "/social-post/led/"));
    EXPECT_TRUE(QString::fromStdString(a["cover"].get<std::string>()).startsWith(QuarnholdPaths::root() + "/social-post/covers/"));
    EXPECT_GT(a["coverBytes"].get<qint64>(), 0);
    EXPECT_EQ(a["coverLead"], true);

    // Other platforms get the cover beside the unchanged video.
    Json beside = post(echo, Json{{"platform", "youtube"}, {"media_paths", {toStd(lively)}}, {"dry_run", true}});
    ASSERT_TRUE(json::isTrue(beside, "ok")) << beside.dump();
    // Here the path is exactly the one passed in, so the file was not replaced, and coverLead is
    // absent rather than false.
    EXPECT_EQ(beside["a"]["media"][0], toStd(lively));
    EXPECT_TRUE(beside["a"].contains("cover"));
    EXPECT_FALSE(beside["a"].contains("coverLead"));
}

// The LinkedIn sponsoring tool end to end on this computer: the checks, then the shipped
// routine in the agent browser, which asks for the person.
TEST_F(SocialPostPostTest, SponsorStepsRunTheShippedRoutineThroughTheTool) {
    browser._shippedSource = sourceFile("src/resources/assets/social_post/routines.js");
    // The optional always holds a value at this point, so only its text needs checking; an
    // unreadable source file ends the test here.
    ASSERT_FALSE(browser._shippedSource->isEmpty());
    DeviceTools tools;
    // The tool reaches the browser only through these services, and they lead to the same shared
    // instance whose runtime and routines were set above.
    tools.posting = std::make_shared<PostingServices>(SocialPostBrowser::postingServices());
    const Json find{{"step", " Find "}, {"account_id", "501"}, {"campaign_id", "9001"},
                    {"post_url", "https://www.linkedin.com/posts/ada_post-1"}};
    const DeviceToolResult found = test::runTask(tools._linkedinSponsorBrowser(find, [this](const Json &p) { progress.push_back(p); }), 120s);
    // The tool call itself succeeds although the step fails. The failure is inside the result, so
    // the agent can read it and act on it.
    ASSERT_TRUE(found.ok && found.result) << found.error.toStdString();
    // The stand-in browser here opens no pages: the routine's first step fails, and the agent is
    // told how to give up.
    const Json &answer = *found.result;
    // The default is true, so an answer without any "ok" fails this line as well.
    EXPECT_EQ(answer.value("ok", true), false) << answer.dump();
    EXPECT_EQ(answer.value("step", ""), "find");
    // The plain runtime's browser object has an address and nothing else, so the routine's call to
    // newPage throws, and the error names it.
    EXPECT_TRUE(json::text(answer, "error").contains("newPage")) << answer.dump();
    EXPECT_TRUE(json::text(answer, "if_it_cannot_be_finished").contains("campaign_id")) << answer.dump();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), (Json{{"summary", "Opening LinkedIn Campaign Manager"}, {"status", "running"}}));

    // Same arguments with another step. "attach" also needs an avatar_id, and without one the call
    // is refused with a message that names the field.
    Json bad = find;
    bad["step"] = "attach";
    const DeviceToolResult refused = test::runTask(tools._linkedinSponsorBrowser(bad, {}));
    EXPECT_TRUE(json::text(*refused.result, "error").startsWith("avatar_id is needed"));
}

// The shipped runtime against a real Chromium-family browser on a port of its own.
TEST(SocialPostCdpRuntime, DrivesARealBrowserOverItsDevToolsSocket) {
    if (QStandardPaths::findExecutable("node").isEmpty() || AgentChrome::findBrowserProgram().isEmpty())
        GTEST_SKIP() << "needs node and a Chromium-family browser";
    // The app's own browser, reached by the runtime through the app's relay with its token.
    std::shared_ptr<AgentChrome> shared = AgentChrome::shared();
    // Refers into the object that the shared pointer holds, so it must not be used after that
    // pointer is reset below.
    AgentChrome &chrome = *shared;
    // These are arguments for starting the browser, so they have to be set before ensureRunning.
    chrome.extraArguments = {"--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync"};
    const std::optional<QString> endpoint = test::runTask(chrome.ensureRunning(), 60s);
    ASSERT_TRUE(endpoint);

    SocialPostBrowser &browser = SocialPostBrowser::instance();
    browser._runtimeSource = sourceFile("src/resources/assets/social_post/cdp_runtime.mjs");
    ASSERT_FALSE(browser._runtimeSource->isEmpty());
    // The page builds a string of 70000 characters and sends it to Node, where only its length is
    // returned, so a long message must arrive whole over the socket. The call to a method that
    // does not exist must be rejected and not left waiting.
    const Json answer = test::runTask(browser._runCdp(*endpoint, R"JS(
const v = await browser.cdp('Browser.getVersion', {});
const { targetId } = await browser.cdp('Target.createTarget', { url: 'data:text/html,<title>T</title><body id="b">hi</body>' });
const page = browser.page(targetId);
// The new tab starts on a blank page that has a body too; only the page's own body has the id.
await page.waitForSelector('#b', { timeout: 8000 });
const text = await page.evaluate((x) => document.body.textContent + x, input.suffix);
const big = await page.evaluate(() => 'z'.repeat(70000));
let refused = '';
try { await browser.cdp('No.suchMethod', {}); } catch (e) { refused = e.message; }
await browser.cdp('Target.closeTarget', { targetId });
return { product: v.product, text, big: big.length, refused };
)JS", Json{{"suffix", " there"}}), 60s);
    // The shared instance has no fixture here to clean up after it, so the override is taken away
    // as soon as the answer is in.
    browser._runtimeSource.reset();
    // Without the token the relay serves nothing, so the same step fails.
    const QByteArray kept = qgetenv("QUARNHOLD_DEVTOOLS_TOKEN");
    // Uses the relay's address with an empty query, so the only thing that differs from the
    // working endpoint is what a caller has to know.
    const Json refused = test::runTask(browser._runCdp(chrome.relayAddress() + "?", "const v = await browser.cdp('Browser.getVersion', {}); return { product: v.product };"), 60s);
    // Lets go of this test's own hold first, then removes the registered one, so that the browser
    // does not live on into later tests.
    shared.reset();
    platform::Registry::instance().remove<AgentChrome>({}, /*force=*/true);
    EXPECT_FALSE(SocialPostBrowser::_stepValue(refused).contains("product")) << refused.dump();
    // The token was read from this process's environment while the browser was still up. It has to
    // be empty there, since any program started later would inherit it.
    EXPECT_TRUE(kept.isEmpty()) << "the token leaked into the app's own environment";

    const Json value = SocialPostBrowser::_stepValue(answer);
    // Stops here when the step failed, because reading a missing key from a constant JSON object
    // is undefined.
    ASSERT_TRUE(value.contains("text")) << answer.dump();
    EXPECT_EQ(value["text"], "hi there");
    EXPECT_EQ(value["big"], 70000);
    EXPECT_FALSE(json::text(value, "product").isEmpty());
    EXPECT_TRUE(json::text(value, "refused").startsWith("No.suchMethod")) << value.dump();
}

} // namespace

namespace {
// A signing key of our own, as the routines' publisher would hold one.
class RoutinesKey : public test::TestSigningKey {
public:
    // Signs the version together with the source. With signedSource the signature covers that text
    // while the file carries another, which gives a file changed after signing.
    Json file(int version, const QString &source, std::optional<QString> signedSource = std::nullopt) const {
        const QByteArray signature = sign(SocialRoutinesTrust::signedMessage(version, signedSource.value_or(source)));
        return Json{{"version", version}, {"source", toStd(source)}, {"signature", toStd(QString::fromLatin1(signature.toBase64()))}};
    }
};
} // namespace

TEST(SocialPostRoutineDownload, OnlyANewerFileSignedWithOurKeyDisplacesTheShippedRoutines) {
    SocialPostBrowser &browser = SocialPostBrowser::instance();
    // Cleans up in its destructor, so the shared instance is restored even when a failed assertion
    // leaves the test early.
    struct Restore {
        SocialPostBrowser &b;
        ~Restore() {
            b._shippedSource.reset();
            b._downloadedSource.reset();
            b._downloadedVersion = 0;
            b._routinesUrl.reset();
            b._routinesKey.reset();
        }
    } restore{browser};
    // Both keys are real and sign correctly; only the first is set as the one to accept.
    const RoutinesKey key, other;
    test::FakeServer storage;
    const QString path = "/public/social-post/routines.json";
    const QString shipped = "const ROUTINES_VERSION = 5;\nvar ROUTINES = {};";
    const QString v6 = "const ROUTINES_VERSION = 6;\nvar ROUTINES = {a: 1};";
    browser._shippedSource = shipped;
    browser._routinesUrl = storage.baseUrl().toString() + path;
    browser._routinesKey = key.publicKey();
    Json badBase64 = key.file(6, v6);
    // Contains a character outside the base64 alphabet, so the signature must be refused as text
    // before it is compared with anything.
    badBase64["signature"] = "not*base64";
    Json fraction = key.file(6, v6);
    // The file was signed for version 6. Read as a whole number, 6.7 becomes 6, which matches both
    // the signed message and the version in the source, so this file is accepted.
    fraction["version"] = 6.7;
    // The order matters: the accepted file comes last. Once version 6 has been taken it stays, and
    // a refused file after it would be answered with v6 instead of the shipped text. The answers
    // are references to the strings above, which outlive the array.
    const struct {
        const char *what;
        Json body;
        const QString &answer;
    } cases[] = {
        {"signed with another key", other.file(6, v6), shipped},
        {"source changed after signing", key.file(6, v6 + " ", v6), shipped},
        {"version that the source does not declare", key.file(7, v6), shipped},
        {"signature that is not base64", badBase64, shipped},
        {"same version as the shipped routines", key.file(5, "const ROUTINES_VERSION = 5;\nvar ROUTINES = {b: 1};"), shipped},
        {"newer and signed with our key (a fraction dropped)", fraction, v6},
    };
    for (const auto &c : cases) {
        storage.on("GET", path).reply(test::FakeReply::jsonValue(200, c.body));
        // Clears the time of the last fetch. Otherwise the hourly limit would skip the request,
        // and only the first case would ever be tested.
        browser._lastFetch = platform::Timestamp();
        EXPECT_EQ(test::runTask(browser._routines(), 30s), c.answer) << c.what;
    }
    // Within the hour nothing is fetched again.
    const qsizetype asked = storage.requestsTo("GET", path).size();
    // One request per case shows that each refusal came from looking at a file and not from
    // leaving it unfetched.
    EXPECT_EQ(asked, qsizetype(std::size(cases)));
    EXPECT_EQ(test::runTask(browser._routines(), 30s), v6);
    EXPECT_EQ(storage.requestsTo("GET", path).size(), asked);
    // A broken file, a failed fetch or an older signed file keeps what was taken.
    for (const test::FakeReply &reply : {test::FakeReply::text(200, "not json"), test::FakeReply::text(503, "busy"),
                                         test::FakeReply::jsonValue(200, key.file(5, shipped))}) {
        // Replaces the earlier reply for the same path, so each round meets just one kind of
        // trouble. The last one carries a valid signature and is turned down only because 5 is
        // older than 6.
        storage.on("GET", path).reply(reply);
        browser._lastFetch = platform::Timestamp();
        EXPECT_EQ(test::runTask(browser._routines(), 30s), v6);
    }
    // No key: nothing downloaded checks out, and nothing is even fetched.
    EXPECT_FALSE(SocialRoutinesTrust::verify(key.file(6, v6), QByteArray()));
    // The same version and source pass with the key present, so the refusal above is due to the
    // empty key alone.
    EXPECT_TRUE(SocialRoutinesTrust::verify(key.file(6, v6), key.publicKey()));
    // Drops the version 6 taken earlier. If it stayed, the answer below would be v6 and would say
    // nothing about the missing key.
    browser._downloadedSource.reset();
    browser._downloadedVersion = 0;
    // An empty key is a value and not a reset: the override stays in force and says there is no
    // key.
    browser._routinesKey = QByteArray();
    storage.on("GET", path).reply(test::FakeReply::jsonValue(200, key.file(6, v6)));
    // Makes a fetch due again, so the unchanged request count can only come from the missing key
    // and not from the hourly limit.
    browser._lastFetch = platform::Timestamp();
    const qsizetype fetched = storage.requestsTo("GET", path).size();
    EXPECT_EQ(test::runTask(browser._routines(), 30s), shipped);
    EXPECT_EQ(storage.requestsTo("GET", path).size(), fetched);
}

// The publisher's key is a setting; a missing or malformed one trusts nothing.
TEST(SocialPostRoutineDownload, TheKeyIsASettingAndABadOneTrustsNothing) {
    auto &prefs = platform::prefs::Prefs::instance();
    const QString setting = QString::fromLatin1(SocialRoutinesTrust::KeySetting);
    const RoutinesKey key;
    const QString good = QString::fromLatin1(key.publicKey().toBase64());
    // Spaces and line breaks around the key are dropped. The last entry is valid base64 but
    // decodes to 16 bytes, so decoding alone is not enough and the length is checked too. Each bad
    // entry gives an empty key, the value with which verify refuses a file.
    const struct {
        QString stored;
        QByteArray expected;
    } cases[] = {
        {good, key.publicKey()},
        {" " + good + "\n", key.publicKey()},
        {"", QByteArray()},
        {"not*base64", QByteArray()},
        {QString::fromLatin1(QByteArray(16, 'k').toBase64()), QByteArray()},  // the wrong length
    };
    for (const auto &c : cases) {
        prefs.setString(setting, c.stored);
        EXPECT_EQ(SocialRoutinesTrust::publicKey(), c.expected) << c.stored.toStdString();
    }
    // A failed EXPECT does not leave the test, so this line is reached after a failed case too and
    // the setting does not carry over.
    prefs.remove(setting);
}

