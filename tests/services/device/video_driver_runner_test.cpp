/*
 * Follows a video driver from its download to its answer, using a real Node process and a script
 * signed with the test's own key. The first tests cover the command line, the line format and the
 * refusals that need no process. The fixture then replaces the runner's hooks and serves one
 * script that picks its behaviour from the start of the project id. The script's output lines
 * reach the caller of drive(), its answer event becomes the result, and it logs its starts and its
 * input in the runner's home folder, where the tests count them.
 */
#include <gtest/gtest.h>
#include "services/device/channel/device_presence.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "fake_server.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/device/composition/video_driver_runner.h"
#include "services/device/composition/video_driver_script.h"
#include "services/device/composition/video_export_runner.h"
#include "test_signing_key.h"

using namespace qh;
using test::runTask;
using test::waitUntil;

namespace {

TEST(VideoDriverScript, WireFormat) {
    EXPECT_EQ(VideoDriverScript::args("https://site", "dev1", "Desk", "/h", "p1", true, "/s.mjs"),
              (QStringList{"/s.mjs", "--site", "https://site", "--project", "p1", "--device-id", "dev1", "--device-name", "Desk",
                           "--render", "--home", "/h", "--trace"}));
    // The render flag is the one switch here that depends on the caller's choice; false leaves it
    // out.
    EXPECT_FALSE(VideoDriverScript::args("s", "d", "n", "h", "p", false, "x").contains("--render"));
    // The quote inside the token is escaped, so the message stays one valid JSON line.
    EXPECT_EQ(VideoDriverScript::tokenLine("t\"1"), R"({"op":"token","token":"t\"1"})");
    EXPECT_EQ(VideoDriverScript::stopLine(), R"({"op":"stop"})");
    // Text is trimmed, and missing text reads as empty. "start" and "exit" share one kind. Unknown
    // events, input that is no JSON object and an answer that is not an object all become "other"
    // instead of an error.
    const struct {
        const char *line, *kind, *text;
    } lines[] = {{R"({"event":"working","line":"  Cutting shot 2  "})", "working", "Cutting shot 2"},
                 {R"({"event":"working"})", "working", ""},
                 {R"({"event":"error","error":" boom "})", "error", "boom"},
                 {R"({"event":"answer","answer":"not an object"})", "other", ""},
                 {R"({"event":"start"})", "call", ""},
                 {R"({"event":"exit"})", "call", ""},
                 {R"({"event":"mystery"})", "other", ""},
                 {"not json", "other", ""},
                 {"[1]", "other", ""}};
    for (const auto &l : lines) {
        const DriverLine read = VideoDriverScript::read(l.line);
        EXPECT_EQ(read.kind, l.kind) << l.line;
        EXPECT_EQ(read.text, l.text) << l.line;
    }
    EXPECT_EQ(VideoDriverScript::read(R"({"event":"answer","answer":{"ok":true,"refused":false}})").answer,
              Json::parse(R"({"ok":true,"refused":false})"));
}

TEST(VideoDriverRunner, SaysWhyNothingStartedWhenTheSiteHasNoDriver) {
    test::FakeServer server;
    server.on("GET", "/tools/video-driver.mjs").reply(501, R"({"detail":"not served here"})");
    VideoDriverRunner &runner = VideoDriverRunner::instance();
    // The instance is shared by the whole process, and the site hook set below refers to the local
    // server, so both hooks are put back before the test ends.
    const auto savedSite = runner.site;
    const auto savedNode = runner.nodeFinder;
    runner.site = [&] { return server.baseUrl().toString(); };
    // Any path will do, since the 501 ends the call before Node would be run.
    runner.nodeFinder = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("/usr/bin/node"); };
    EXPECT_EQ(runTask(runner.drive({}, "proj_1", false)),
              Json::parse(R"({"ok":false,"project_id":"proj_1","error":"This computer could not get Quarnhold's video maker from the site (HTTP 501). Nothing was started; try again when it is online."})"));
    // The site still answers 501, yet the error is now about Node, so a missing Node is reported
    // ahead of a failed download.
    runner.nodeFinder = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    EXPECT_TRUE(QString::fromStdString(runTask(runner.drive({}, "proj_1", false))["error"].get<std::string>())
                    .startsWith("Making a video needs the Node.js that comes with Quarnhold"));
    runner.site = savedSite;
    runner.nodeFinder = savedNode;
    // The flag is the render flag given to drive(): stopping a render saves nothing, while
    // stopping a plain follow leaves the work already sent to finish.
    EXPECT_EQ(VideoDriverRunner::stoppedAnswer("p", true)["error"], "Stopped by you. Nothing was saved.");
    EXPECT_EQ(VideoDriverRunner::stoppedAnswer("p", false)["error"], "Stopped by you. What was already sent finishes and is kept.");
}

TEST(VideoDriverRunner, ProjectIdForm) {
    const struct {
        QString id;
        // The edges are 4 and 128 characters. Letters, digits, '_' and '-' pass; a dot or a space
        // does not.
        bool ok;
    } cases[] = {{"abc", false}, {"ab.cd", false}, {"ab cd", false}, {"abcd", true}, {QString(128, 'x'), true},
                 {QString(129, 'x'), false}, {"Proj_1-a", true}, {"", false}};
    for (const auto &c : cases) EXPECT_EQ(VideoDriverRunner::isProjectId(c.id), c.ok) << c.id.toStdString();
    VideoDriverRunner runner;
    // Even without its outer spaces this id has the four characters it needs, so the dot is what
    // refuses it. The answer carries no project_id, unlike the one for a well-formed id above.
    EXPECT_EQ(runTask(runner.drive({}, " ab.c ", false)),
              Json::parse(R"({"ok":false,"error":"project_id is required: the id video_project returned."})"));
}

TEST(VideoDriverRunner, TheDriverIsToldThisComputersIdAndLabel) {
    VideoDriverRunner runner;
    DevicePresence &self = DevicePresence::instance();
    // No hook is replaced on this runner, so this is the default device hook, which has to agree
    // with what DevicePresence reports.
    const auto [id, label] = runner.device();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(id, self.id());
    EXPECT_EQ(label, self.label());
}

// A runner with the test's signed driver, Node, sign-in and device.
class DriverRunnerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::FakeServer server;
    test::TestSigningKey key;
    // Declared before runner and so destroyed after it; the exportRunner hook hands out a
    // reference to this object.
    VideoExportRunner exports;
    VideoDriverRunner runner;
    // Empty when Node is not installed, and the tests that start a driver skip on that.
    QString node = QStandardPaths::findExecutable("node");
    // The token hook reads this at each call, so a test can sign the person out by clearing it.
    QString token = "tok-1";
    // The drivers whose priority the runner lowered. They keep the test's own: at nice 10 a
    // loaded machine takes tens of seconds to start a Node, as long as every guard here.
    QList<qint64> lowered;

    void SetUp() override {
        runner.home = dir.filePath(".video-driver");
        runner.publicKey = key.publicKey();
        runner.site = [this] { return server.baseUrl().toString(); };
        runner.nodeFinder = [this]() -> QCoro::Task<std::optional<QString>> {
            const QString found = node;
            co_return found;
        };
        runner.token = [this]() -> QCoro::Task<QString> {
            const QString t = token;
            co_return t;
        };
        // The blank label is deliberate input: the driver must then be told "this computer", which
        // the argument check below expects.
        runner.device = [] { return std::pair<QString, QString>("dev-1", "  "); };
        // Passes the runner's own variables through unchanged. The token is among them, and the
        // script echoes it back in its answer.
        runner.environment = [](QHash<QString, QString> extra) -> QCoro::Task<QHash<QString, QString>> { co_return extra; };
        // No pause between tries, so the retry tests take just as long as their drivers do.
        runner.retryDelay = [](int) { return std::chrono::microseconds(0); };
        runner.exportRunner = [this]() -> VideoExportRunner & { return exports; };
        runner.lowerPriority = [this](qint64 pid) { lowered << pid; };
        exports.processors = 6;
        // The script logs its project at each start and counts the entries for that project, so it
        // knows which try it is; "refused" and "pause" report that number. It logs each input line
        // and exits on the stop line, unless the project starts with "stubborn". A project that
        // matches no branch, such as hang, mute or stubborn, says one line and then stays alive in
        // silence.
        server.on("GET", "/tools/video-driver.mjs").reply(200, key.signedScript(R"JS(// QUARNHOLD VIDEO DRIVER
import fs from 'node:fs';
import readline from 'node:readline';
const a = process.argv.slice(2);
const arg = (k) => { const i = a.indexOf(k); return i < 0 ? null : a[i + 1]; };
const home = arg('--home'), project = arg('--project');
fs.appendFileSync(home + '/starts.log', project + '\n');
const starts = fs.readFileSync(home + '/starts.log', 'utf8').split('\n').filter((l) => l === project).length;
const say = (o) => process.stdout.write(JSON.stringify(o) + '\n');
readline.createInterface({ input: process.stdin }).on('line', (l) => {
  fs.appendFileSync(home + '/stdin.log', l + '\n');
  if (JSON.parse(l).op === 'stop' && !project.startsWith('stubborn')) process.exit(0);
});
const answer = (o) => { say({ event: 'answer', answer: o }); process.exit(0); };
if (project.startsWith('ok')) {
  say({ event: 'start' });
  say({ event: 'working', line: ' Cutting shot 1 ' });
  say({ event: 'working', line: 'Cutting shot 1' });
  say({ event: 'working', line: '' });
  say({ event: 'working', line: 'Cutting shot 2' });
  answer({ ok: true, args: a, token: process.env.QUARNHOLD_TOKEN });
} else if (project.startsWith('slow')) {
  say({ event: 'working', line: 'Following' });
  setTimeout(() => answer({ ok: true, slow: true }), 1500);
} else if (project.startsWith('bad')) {
  say({ event: 'error', error: 'the project is gone' });
  process.exit(2);
} else if (project.startsWith('crash')) {
  process.stderr.write('y'.repeat(400) + ' last words');
  process.exit(2);
} else if (project.startsWith('quit')) {
  process.exit(0);
} else if (project.startsWith('refused')) {
  answer({ ok: false, refused: true, try: starts });
} else if (project.startsWith('pause')) {
  answer(starts < 2 ? { ok: false, interrupted: true } : { ok: true, try: starts });
} else {
  say({ event: 'working', line: 'Waiting on the server' });
  setInterval(() => {}, 1000);
}
)JS"));
    }
    QStringList fileLines(const QString &name) const {
        QFile f(dir.filePath(".video-driver/" + name));
        // A file that is not there yet reads as no lines, so the tests can poll it before the
        // driver has started.
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

TEST_F(DriverRunnerTest, ADriverSaysWhatItDoesAndAnswers) {
    if (node.isEmpty()) GTEST_SKIP() << "no node on this machine";
    QStringList lines;
    const Json answer = runTask(runner.drive([&](const QString &l) { lines << l; }, "ok_project", true), std::chrono::seconds(30));
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["token"], "tok-1");
    // The script drops Node and its own path from the list it echoes, so the expected arguments
    // begin at --site.
    const Json expected{"--site", toStd(server.baseUrl().toString()), "--project", "ok_project", "--device-id", "dev-1",
                        "--device-name", "this computer", "--render", "--home", toStd(dir.filePath(".video-driver")), "--trace"};
    EXPECT_EQ(answer["args"], expected);
    // The script sends shot 1 with spaces around it, shot 1 again, an empty line and then shot 2.
    // After trimming, the second is a repeat and the third is empty, so two lines are left.
    EXPECT_EQ(lines, (QStringList{"Cutting shot 1", "Cutting shot 2"})) << "a repeat and an empty line reach nobody";
    // The answer can reach the caller before the process is gone, so the count is polled and not
    // read once.
    EXPECT_TRUE(waitUntil([&] { return runner.runningDrivers() == 0; }));
}

TEST_F(DriverRunnerTest, CallersOfOneProjectShareOneDriverAndAStoppedCallerLeavesItToTheOther) {
    if (node.isEmpty()) GTEST_SKIP() << "no node on this machine";
    // Both calls are made before either is waited for, so the second finds the first one's driver
    // running and joins it. The single entry in starts.log further down proves it.
    auto first = runner.drive({}, "slow_project", false);
    auto second = runner.drive({}, "slow_project", false);
    const Json a = runTask(std::move(first), std::chrono::seconds(30));
    EXPECT_EQ(runTask(std::move(second), std::chrono::seconds(30)), a);
    EXPECT_EQ(a["slow"], true);
    EXPECT_EQ(fileLines("starts.log"), QStringList{"slow_project"});
    ASSERT_TRUE(waitUntil([&] { return runner.runningDrivers() == 0; }));

    // The stop's grace stands still: the driver ends on the stop line however slowly it reads it.
    platform::ScopedManualClock clock;
    // One stop signal per caller: firing it ends that caller's own call, whatever the other one
    // does.
    auto releaseA = std::make_shared<VideoDriverRunner::Release>();
    auto releaseB = std::make_shared<VideoDriverRunner::Release>();
    auto heldA = runner.drive({}, "hang_project", false, releaseA);
    auto heldB = runner.drive({}, "hang_project", false, releaseB);
    // The script logs its start before it begins to read its input. A stop line sent in between
    // waits in the pipe, so this is early enough to go on.
    ASSERT_TRUE(waitUntil([&] { return fileLines("starts.log").contains("hang_project"); }, std::chrono::seconds(60)));
    EXPECT_EQ(runner.runningDrivers(), 1);
    // The one who joined stops: their call ends at once and the driver goes on for the first.
    releaseB->fire();
    EXPECT_EQ(runTask(std::move(heldB)), VideoDriverRunner::stoppedAnswer("hang_project", false));
    EXPECT_EQ(runner.runningDrivers(), 1) << "the other caller still follows";
    // No stop line may go out while somebody still follows the driver.
    EXPECT_FALSE(fileLines("stdin.log").contains(R"({"op":"stop"})"));
    // Now the last caller leaves, and this is what makes the runner send the stop line and wait
    // for the driver to end.
    releaseA->fire();
    EXPECT_EQ(runTask(std::move(heldA), std::chrono::seconds(30)), VideoDriverRunner::stoppedAnswer("hang_project", false));
    EXPECT_TRUE(fileLines("stdin.log").contains(R"({"op":"stop"})"));
    EXPECT_TRUE(waitUntil([&] { return runner.runningDrivers() == 0; }));
}

TEST_F(DriverRunnerTest, FailuresRetriesAndRefusals) {
    if (node.isEmpty()) GTEST_SKIP() << "no node on this machine";
    // The driver's own failure: said at once, not retried.
    EXPECT_EQ(runTask(runner.drive({}, "bad_project", false), std::chrono::seconds(30))["error"],
              "The video could not be followed on this computer: the project is gone.");
    const QString crash = QString::fromStdString(runTask(runner.drive({}, "crash_project", false), std::chrono::seconds(30))["error"].get<std::string>());
    EXPECT_TRUE(crash.endsWith("y last words.")) << crash.toStdString();
    // The script writes 400 times 'y' and " last words", 411 characters in all. The last 300 are
    // kept, that is 289 times 'y' and the 11 of the ending, set into the fixed sentence with its
    // full stop.
    EXPECT_EQ(crash.size(), QString("The video could not be followed on this computer: .").size() + 300);

    // An exit without an answer: three tries, then the interrupted answer.
    QStringList lines;
    const Json quit = runTask(runner.drive([&](const QString &l) { lines << l; }, "quit_project", false), std::chrono::seconds(30));
    EXPECT_EQ(quit, Json::parse(R"({"ok":false,"project_id":"quit_project","interrupted":true,"error":"The video stopped moving on this computer: the part of Quarnhold that makes it here ended unexpectedly. Nothing was lost: the video stays where it got to, and video_wait carries it on from there."})"));
    EXPECT_EQ(fileLines("starts.log").count("quit_project"), 3);
    // Two retries leave a single line, in keeping with the rule that a repeated line is not passed
    // on.
    EXPECT_EQ(lines, QStringList{"Picking the video up again"});

    // Refused twice: one free retry, then the answer with the sign-in line.
    lines.clear();
    const Json refused = runTask(runner.drive([&](const QString &l) { lines << l; }, "refused_project", false), std::chrono::seconds(30));
    // The script puts its own start count here, so 2 means one retry and no third try.
    EXPECT_EQ(refused["try"], 2);
    // value(0) gives an empty string for an empty list, so a missing line fails the comparison
    // instead of stopping the test program.
    EXPECT_EQ(lines.value(0), "Quarnhold did not accept this computer's sign-in. Sign in again to keep making the video. Nothing was lost.");

    // Interrupted: a plain follow picks it up again, a render follow ends at once.
    EXPECT_EQ(runTask(runner.drive({}, "pause_plain", false), std::chrono::seconds(30))["try"], 2);
    EXPECT_EQ(runTask(runner.drive({}, "pause_render", true), std::chrono::seconds(30)),
              Json::parse(R"({"ok":false,"interrupted":true})"));

    // The token hook now returns an empty string. The call ends before a driver is started, so it
    // adds nothing to starts.log and the counts below still match.
    token.clear();
    EXPECT_EQ(runTask(runner.drive({}, "ok_nobody", false))["error"],
              "Not signed in: sign in to the Quarnhold app on this computer, then try again.");
    // Every driver started went to the background, each on its own.
    EXPECT_EQ(lowered.size(), fileLines("starts.log").size());
    // A set drops repeats, so equal sizes mean that no process id was handed over twice.
    EXPECT_EQ(QSet<qint64>(lowered.begin(), lowered.end()).size(), lowered.size());
    // To the system's priority call, process id 0 means the calling process, so a 0 here would
    // slow down the app itself.
    EXPECT_FALSE(lowered.contains(0));
}

TEST_F(DriverRunnerTest, ASilentDriverIsStoppedAndTriedAgain) {
    if (node.isEmpty()) GTEST_SKIP() << "no node on this machine";
    // Silence past the limit: killed, tried three times, then the "stopped answering" answer.
    runner.silenceLimit = std::chrono::seconds(2);
    runner.watchdogTick = std::chrono::milliseconds(200);
    // Counted where each attempt asks for its environment: a driver killed before it wrote a
    // line still counts.
    int attempts = 0;
    runner.environment = [&attempts](QHash<QString, QString> extra) -> QCoro::Task<QHash<QString, QString>> {
        ++attempts;
        co_return extra;
    };
    const Json mute = runTask(runner.drive({}, "mute_project", false), std::chrono::seconds(60));
    // The caller is told that the work was interrupted, not that the project failed, so it can be
    // carried on later.
    EXPECT_EQ(mute["interrupted"], true);
    EXPECT_TRUE(QString::fromStdString(mute["error"].get<std::string>()).contains("makes it here stopped answering. Nothing was lost"))
        << mute.dump();
    EXPECT_EQ(attempts, 3);
}

TEST_F(DriverRunnerTest, StopAllEndsADriverThatIgnoresTheStopLine) {
    if (node.isEmpty()) GTEST_SKIP() << "no node on this machine";
    // The grace after the stop line runs out when the test says: once the driver has read it.
    platform::ScopedManualClock clock;
    auto held = runner.drive({}, "stubborn_project", true);
    ASSERT_TRUE(waitUntil([&] { return fileLines("starts.log").contains("stubborn_project"); }, std::chrono::seconds(60)));
    // The stop begins with this call and is waited for at the end. In between, the clock has to be
    // moved by hand, or the grace would not run out.
    auto stopping = runner.stopAll();
    ASSERT_TRUE(waitUntil([&] { return fileLines("stdin.log").contains(R"({"op":"stop"})"); }, std::chrono::seconds(60)));
    EXPECT_EQ(runner.runningDrivers(), 1) << "a driver that ignores the stop line runs out its grace";
    // Takes the clock past the grace. The script ignores the stop line, so from here the runner
    // has to end the process itself.
    clock->advance(std::chrono::milliseconds(1500));
    runTask(std::move(stopping), std::chrono::seconds(30));
    EXPECT_EQ(runner.runningDrivers(), 0);
    // The caller still waiting in drive() gets the stopped answer for a render, not an interrupted
    // one, and no new try follows.
    EXPECT_EQ(runTask(std::move(held), std::chrono::seconds(30)), VideoDriverRunner::stoppedAnswer("stubborn_project", true));
}

} // namespace
