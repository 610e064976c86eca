/*
 * Exercises video exports from the queue to the finished file, with a real Node worker, a fake
 * website and a signing key made for the test. A request first waits for a slot, then passes the
 * sign-in and Node checks, and needs both the signed script and a token before the worker runs.
 * The worker's output lines become progress reports, and its last event or its exit decides the
 * outcome. Cancels, time limits and failures must free the slot and remove the run folder. Most
 * tests pin the runner to one slot, so the order of waiting jobs is fixed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "fake_server.h"
#include "platform/async/result_slot.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/device/channel/device_channel_peers.h"
#include "services/device/channel/device_readings.h"
#include "services/device/composition/video_export_runner.h"
#include "test_signing_key.h"

using namespace qh;
using test::runTask;
using test::waitUntil;

namespace {

using Args = VideoExportRunner::WorkerArguments;

TEST(VideoExportRunner, SlotsFollowTheProcessorCount) {
    // The cases fit one slot for six processors, kept between 1 and 3: 17 / 6 gives 2, 1 / 6 gives
    // 0 and is raised to 1, and 64 / 6 gives 10 and is cut to 3.
    const struct {
        int processors, expected;
    } cases[] = {{1, 1}, {8, 1}, {11, 1}, {12, 2}, {17, 2}, {18, 3}, {24, 3}, {64, 3}};
    for (const auto &c : cases) EXPECT_EQ(VideoExportRunner::maxParallelFor(c.processors), c.expected) << c.processors;
}

TEST(VideoExportRunner, WorkerArguments) {
    // Filled by position: script, project, run folder, site and cache folder. The three optional
    // values after them start out empty.
    Args a{"/s.mjs", "proj", "/runs/1-ab", "https://site", "/cache", {}, {}, {}};
    const QStringList base{"/s.mjs", "--project", "proj", "--out", "/runs/1-ab", "--site", "https://site",
                           "--concurrency", "1", "--cache-dir", "/cache"};
    EXPECT_EQ(VideoExportRunner::_arguments(a), base);
    a.name = "   ";
    // Not of the form width x height, so it must be dropped instead of being passed to the worker.
    a.resolution = "1080p";
    a.maxDownloadMbps = 0;
    EXPECT_EQ(VideoExportRunner::_arguments(a), base) << "blank name, unshaped resolution and no rate stay out";
    a.name = "  My film ";
    a.resolution = "1920x1080";
    // A whole number is still written with a decimal, "25.0", and the name loses its outer spaces.
    a.maxDownloadMbps = 25;
    EXPECT_EQ(VideoExportRunner::_arguments(a),
              (base + QStringList{"--name", "My film", "--res", "1920x1080", "--max-download-mbps", "25.0"}));
    a.maxDownloadMbps = 2.5;
    EXPECT_EQ(VideoExportRunner::_arguments(a).last(), "2.5");
}

TEST(VideoExportRunner, ProgressReportsAndPhaseTitles) {
    // The reader remembers the phase and the progress it last reported, so the order of the reads
    // in this test matters.
    VideoExportRunner::ProgressReader reader;
    QStringList said;
    // 0% is reported as the start of a phase. 3% is too small a step and 5% is enough; 7% is 2
    // points past the last report and stays out, while 11% is 6 points past it and is reported.
    for (const double f : {0.0, 0.03, 0.05, 0.07, 0.11})
        if (const auto r = reader.read("rendering", f)) said << QString::fromStdString((*r)["detail"].get<std::string>());
    EXPECT_EQ(said, (QStringList{"0% of the frames", "5% of the frames", "11% of the frames"}));
    // One point past the last report would be too little within a phase, but the phase is new.
    const auto encoding = reader.read("encoding", 0.12);
    ASSERT_TRUE(encoding) << "a phase change always reports";
    EXPECT_EQ(*encoding, Json::parse(R"({"summary":"Rendering the video","detail":"12% of the frames","status":"running","percent":12})"));
    // Muxing carries no percentage, and the detail is the phase's own name.
    EXPECT_EQ(*reader.read("muxing", 0), Json::parse(R"({"summary":"Finishing the file","detail":"muxing","status":"running"})"));
    EXPECT_FALSE(reader.read("muxing", 0.5)) << "the same phase twice says nothing new";

    // Upper and lower case make no difference. "preparing" has to match as a whole, since
    // "preparing frames" gets the general title, as does an empty phase.
    const struct {
        const char *phase, *title;
    } titles[] = {{"Opening editor", "Opening the editor"}, {"project opened", "Project open"},
                  {"loading media", "Loading the media"},   {"finishing loads", "Loading the media"},
                  {"preparing", "Preparing"},               {"preparing frames", "Exporting"},
                  {"MUXING", "Finishing the file"},         {"complete", "Export complete"},
                  {"", "Exporting"}};
    for (const auto &t : titles) EXPECT_EQ(VideoExportRunner::_phaseTitle(t.phase), t.title) << t.phase;
}

// A runner whose person is signed in and whose Node and website are the test's own.
class ExportRunnerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::FakeServer server;
    test::TestSigningKey key;
    VideoExportRunner runner;
    QString node = QStandardPaths::findExecutable("node");

    void SetUp() override {
        // Six processors give one slot on whatever machine runs the tests, so a second export has
        // to wait. The queue tests depend on it.
        runner.processors = 6;
        runner.home = dir.filePath(".export");
        runner.publicKey = key.publicKey();
        runner.site = [this] { return server.baseUrl().toString(); };
        runner.nodeFinder = [this]() -> QCoro::Task<std::optional<QString>> {
            const QString found = node;
            co_return found;
        };
        runner.signedIn = [] { return true; };
        runner.idToken = []() -> QCoro::Task<QString> { co_return QStringLiteral("id-token-1"); };
        runner.environment = [](QHash<QString, QString> extra) -> QCoro::Task<QHash<QString, QString>> { co_return extra; };
    }

    // Not part of SetUp, because some tests need the same address to answer with an error or with
    // a script signed by another key.
    void serveWorker() {
        // The project id picks the behaviour. "hang" leaves one partial and one whole file in the
        // cache and then waits for ever, "fails" reports an error and exits with 1, and "quiet"
        // writes to stderr and exits with 0. Any other id renders and writes its arguments and
        // environment into the film file for the test to read. Its last lines are awkward on
        // purpose: one is not JSON, one is an unknown event, and the done event has no newline
        // after it.
        const QByteArray body = R"JS(// QUARNHOLD BACKGROUND EXPORT
import fs from 'node:fs';
const a = process.argv.slice(2);
const arg = (k) => { const i = a.indexOf(k); return i < 0 ? null : a[i + 1]; };
const out = arg('--out'), project = arg('--project');
const say = (o) => process.stdout.write(JSON.stringify(o) + '\n');
say({ event: 'progress', phase: 'opening editor' });
if (project === 'hang') {
  fs.writeFileSync(arg('--cache-dir') + '/clip.mp4.part', 'x');
  fs.writeFileSync(arg('--cache-dir') + '/kept.mp4', 'x');
  say({ event: 'progress', phase: 'loading media' });
  setInterval(() => {}, 1000);
} else if (project === 'fails') {
  say({ event: 'error', error: 'the project has no clips' });
  process.exit(1);
} else if (project === 'quiet') {
  process.stderr.write('x'.repeat(500) + ' the tail\n');
} else {
  for (const f of [0, 0.03, 0.05, 0.07, 0.11]) say({ event: 'progress', phase: 'rendering', fraction: f });
  const file = out + '/Film.mp4';
  fs.writeFileSync(file, JSON.stringify({ argv: a, token: process.env.QUARNHOLD_TOKEN, tmp: process.env.TMP }));
  process.stdout.write('not json\n{"event":"mystery"}\n');
  process.stdout.write(JSON.stringify({ event: 'done', file, bytes: 1234.9 }));
}
)JS";
        server.on("GET", "/studio/tools/export-worker.mjs").reply(200, key.signedScript(body));
    }

    VideoExportRunner::Request request(const QString &project, std::optional<QString> jobId = {}) {
        VideoExportRunner::Request r;
        r.projectId = project;
        r.jobId = std::move(jobId);
        // Collects the reports in the fixture, so a test can poll summaries() to see how far the
        // worker has got.
        r.onProgress = [this](const Json &p) { reports.push_back(p); };
        return r;
    }
    QStringList summaries() const {
        QStringList out;
        for (const Json &r : reports) out << QString::fromStdString(r["summary"].get<std::string>());
        return out;
    }
    // A runs folder that was never made also lists as empty, so this serves the exports that stop
    // before their worker starts too.
    QStringList runFolders() const { return QDir(dir.filePath(".export/runs")).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

    std::vector<Json> reports;
};

TEST_F(ExportRunnerTest, AnExportRunsTheSignedWorkerAndHandsOverItsFile) {
    if (node.isEmpty()) GTEST_SKIP() << "no node on this machine";
    serveWorker();
    auto r = request("proj_ok");
    r.name = " Film ";
    r.resolution = "1280x720";
    const VideoExportOutcome out = runTask(runner.exportProject(std::move(r)));
    // The outcome holds a file or an error, and on a failure the error text is printed.
    ASSERT_TRUE(out.file) << out.error.value_or("").toStdString();
    EXPECT_FALSE(out.error);
    // The worker said 1234.9, and the fraction is cut off, not rounded up.
    EXPECT_EQ(out.bytes, 1234);
    EXPECT_GE(out.seconds, 0.0);
    QFile file(*out.file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json seen = Json::parse(file.readAll().toStdString());
    EXPECT_EQ(seen["token"], "id-token-1");
    const QString runFolder = QFileInfo(*out.file).absolutePath();
    // The worker's temporary folder lies inside its run folder, so removing the run folder takes
    // the temporary files with it.
    EXPECT_EQ(QString::fromStdString(seen["tmp"].get<std::string>()), runFolder + "/tmp");
    EXPECT_EQ(runFolders().size(), 1) << "the run folder stays for the caller";
    // What the worker was given after its own path.
    const Json argv = seen["argv"];
    const QString cache = dir.filePath(".export/cache");
    const Json expected{"--project", "proj_ok", "--out", toStd(runFolder), "--site", toStd(server.baseUrl().toString()),
                        "--concurrency", "1", "--cache-dir", toStd(cache), "--name", "Film", "--res", "1280x720"};
    EXPECT_EQ(argv, expected);
    // The first entry is the runner's own, the second is the opening phase, and the three
    // renderings are 0, 5 and 11 percent. The done event adds no report.
    EXPECT_EQ(summaries(), (QStringList{"Starting the export", "Opening the editor", "Rendering the video", "Rendering the video",
                                        "Rendering the video"}));
    EXPECT_EQ(reports.back()["percent"], 11);
    EXPECT_EQ(runner.activeJobs(), 0);
}

TEST_F(ExportRunnerTest, AFailedWorkerSaysWhyAndLeavesNoRunFolder) {
    if (node.isEmpty()) GTEST_SKIP() << "no node on this machine";
    serveWorker();
    EXPECT_EQ(runTask(runner.exportProject(request("fails"))).error, "the project has no clips");
    // This worker exits with 0 but names no file, so the end of its stderr has to serve as the
    // error.
    const VideoExportOutcome quiet = runTask(runner.exportProject(request("quiet")));
    EXPECT_FALSE(quiet.file) << "exit 0 without a finished file is a failure";
    ASSERT_TRUE(quiet.error);
    // The script writes 500 times 'x', then " the tail" and a newline. Without the newline, the
    // last 300 characters are 291 times 'x' and the 9 of the ending.
    EXPECT_EQ(quiet.error->size(), 300);
    EXPECT_TRUE(quiet.error->endsWith("x the tail"));
    EXPECT_TRUE(runFolders().isEmpty());
}

TEST_F(ExportRunnerTest, WhatStopsAnExportBeforeTheWorkerStarts) {
    server.on("GET", "/studio/tools/export-worker.mjs").reply(501, R"({"detail":"not served here"})");
    EXPECT_EQ(runTask(runner.exportProject(request("p"))).error,
              "could not fetch the export worker: export worker unavailable (HTTP 501)");
    // Its script opens with the same marker line as the real worker, so the foreign signature
    // alone is what gets it refused.
    test::TestSigningKey stranger;
    server.on("GET", "/studio/tools/export-worker.mjs")
        .reply(200, stranger.signedScript("// QUARNHOLD BACKGROUND EXPORT\nprocess.exit(0)\n"));
    EXPECT_EQ(runTask(runner.exportProject(request("p"))).error,
              "could not fetch the export worker: export worker download was not the script");

    serveWorker();
    runner.idToken = []() -> QCoro::Task<QString> { co_return QString(); };
    EXPECT_EQ(runTask(runner.exportProject(request("p"))).error, "could not get a sign-in token");
    // The token hook still returns nothing, yet the error is about Node, so Node is looked for
    // before the token counts.
    runner.nodeFinder = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    // The download address in the message is taken from the site, without its scheme.
    runner.site = [] { return QStringLiteral("https://quarnhold.example"); };
    EXPECT_EQ(runTask(runner.exportProject(request("p"))).error,
              "Exporting needs the Node.js that comes with Quarnhold, and it is missing from this install. Reinstall "
              "Quarnhold from quarnhold.example/download, then try again.");
    // Node and the token are still missing here, so this error shows that the sign-in is checked
    // ahead of both.
    runner.signedIn = [] { return false; };
    EXPECT_EQ(runTask(runner.exportProject(request("p"))).error, "not signed in — sign in to the Quarnhold app to export");
    // Not one of these failures may leave a run folder behind.
    EXPECT_TRUE(runFolders().isEmpty());
}

TEST_F(ExportRunnerTest, WaitersQueueInOrderAndACancelledWaiterEndsAtOnce) {
    runner.signedIn = [] { return false; };  // a waiter that gets its slot ends right away
    // Keeps the first job in the only slot until the test sets a value, so the order of events
    // does not depend on timing.
    auto release = std::make_shared<platform::ResultSlot<bool>>();
    auto holding = runner.runInSlot([release]() -> QCoro::Task<Json> {
        co_await release->wait();
        co_return Json("held");
    });
    EXPECT_EQ(runner.activeJobs(), 1);

    std::vector<Json> second, third;
    auto r2 = request("p2", "export_00000002");
    r2.onProgress = [&](const Json &p) { second.push_back(p); };
    auto r3 = request("p3", "export_00000003");
    r3.onProgress = [&](const Json &p) { third.push_back(p); };
    auto waiting2 = runner.exportProject(std::move(r2));
    auto waiting3 = runner.exportProject(std::move(r3));
    // Read without running the event loop: a waiting export has to report its place before
    // exportProject() returns to its caller.
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(third.size(), 1u);
    // The argument is the number of jobs ahead. The second export has one ahead of it and the
    // third has two.
    EXPECT_EQ(second[0], VideoExportRunner::_queuedReport(1));
    EXPECT_EQ(second[0]["detail"], "Another export is running on this computer; this one is next");
    EXPECT_EQ(third[0]["detail"], "2 exports are ahead of this one on this computer");
    // Counts the waiting jobs as well as the running one.
    EXPECT_EQ(runner.activeJobs(), 3);

    // The id is trimmed before it is looked up. The first job still holds the slot, so the
    // cancelled export has to end from within the queue.
    EXPECT_TRUE(runner.cancel(" export_00000002 "));
    EXPECT_EQ(runTask(std::move(waiting2)).error, VideoExportRunner::kStopped);
    EXPECT_EQ(runner.activeJobs(), 2) << "the third keeps its place";
    EXPECT_FALSE(runner.cancel("export_00000002")) << "an ended export is no longer known";

    release->setValue(true);
    EXPECT_EQ(runTask(std::move(holding)), Json("held"));
    // The third export got the freed slot, and this error is the first check it meets there.
    EXPECT_EQ(runTask(std::move(waiting3)).error, "not signed in — sign in to the Quarnhold app to export");
    EXPECT_EQ(runner.activeJobs(), 0);
}

TEST_F(ExportRunnerTest, AFailingSlotBodyReleasesItsSlot) {
    EXPECT_THROW(runTask(runner.runInSlot([]() -> QCoro::Task<Json> {
                     throw std::runtime_error("boom");
                     // Never reached, but the co_return makes the lambda a coroutine. Without it
                     // the exception would leave the plain call and not the awaited task.
                     co_return Json();
                 })),
                 std::runtime_error);
    EXPECT_EQ(runner.activeJobs(), 0);
    // With one slot in all, a second job can finish only if the failed one gave its slot back.
    EXPECT_EQ(runTask(runner.runInSlot([]() -> QCoro::Task<Json> { co_return Json(1); })), Json(1));
}

TEST_F(ExportRunnerTest, EarlyCancelsStopTheirExportAndAgeOut) {
    platform::ScopedManualClock clock;
    runner.signedIn = [] { return false; };
    // A stop can arrive before its export does. The answer is false, but an id of the right form
    // is remembered for the export that comes later.
    EXPECT_FALSE(runner.cancel("export_0000000a")) << "nothing runs under that id yet";
    EXPECT_EQ(runTask(runner.exportProject(request("p", "export_0000000a"))).error, VideoExportRunner::kStopped);
    // The second export gets as far as the sign-in check, and that error is what makes it differ
    // from a stop.
    EXPECT_NE(runTask(runner.exportProject(request("p", "export_0000000a"))).error, VideoExportRunner::kStopped)
        << "an early cancel is used once";

    // An id without the form of an export job is not remembered, so an export that carries it
    // later runs on as usual.
    EXPECT_FALSE(runner.cancel("not-a-job"));
    EXPECT_NE(runTask(runner.exportProject(request("p", "not-a-job"))).error, VideoExportRunner::kStopped);

    runner.cancel("export_0000000b");
    clock->advance(std::chrono::seconds(301));
    runner.cancel("export_0000000c");  // prunes the one stored 301 s ago
    // Its stored cancel was dropped when the next one came in, while the newer cancel below still
    // works.
    EXPECT_NE(runTask(runner.exportProject(request("p", "export_0000000b"))).error, VideoExportRunner::kStopped);
    EXPECT_EQ(runTask(runner.exportProject(request("p", "export_0000000c"))).error, VideoExportRunner::kStopped);
}

TEST_F(ExportRunnerTest, CancellingARunningExportStopsTheWorkerAndSweepsPartials) {
    if (node.isEmpty()) GTEST_SKIP() << "no node on this machine";
    serveWorker();
    auto running = runner.exportProject(request("hang", "export_0000abcd"));
    // The worker says this after it has written both cache files, so the partial one is sure to
    // exist when the cancel comes.
    ASSERT_TRUE(waitUntil([&] { return summaries().contains("Loading the media"); }));
    EXPECT_EQ(runFolders().size(), 1);
    EXPECT_TRUE(runner.cancel("export_0000abcd"));
    EXPECT_EQ(runTask(std::move(running)).error, VideoExportRunner::kStopped);
    EXPECT_TRUE(runFolders().isEmpty());
    // A partial download is of no use to a later export and goes; the whole file next to it stays
    // in the cache.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(".export/cache/clip.mp4.part")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(".export/cache/kept.mp4")));
}

TEST_F(ExportRunnerTest, AWorkerPastTheTimeLimitIsStopped) {
    if (node.isEmpty()) GTEST_SKIP() << "no node on this machine";
    platform::ScopedManualClock clock;
    serveWorker();
    auto running = runner.exportProject(request("hang"));
    // The worker must be running before the clock moves, so that its time limit has begun and the
    // minutes below count against it.
    ASSERT_TRUE(waitUntil([&] { return summaries().contains("Loading the media"); }));
    // One minute short of the limit of 180, so the export must still be active. The next two
    // minutes take it to 181.
    clock->advance(std::chrono::minutes(179));
    EXPECT_EQ(runner.activeJobs(), 1);
    clock->advance(std::chrono::minutes(2));
    EXPECT_EQ(runTask(std::move(running)).error, "the export did not finish within 180 minutes");
    EXPECT_TRUE(runFolders().isEmpty());
}

} // namespace

namespace {

// This computer's export runner as the device channel reaches it: the "exports" fact counts its
// running and waiting jobs, and a stop for a job id cancels that export.
TEST(VideoExportRunner, TheDeviceChannelCountsAndStopsThisComputersExports) {
    VideoExportRunner &runner = VideoExportRunner::instance();
    // The instance is shared by the whole process, so the values changed here are kept and put
    // back once both jobs have ended.
    const auto processors = runner.processors;
    const auto signedIn = runner.signedIn;
    runner.processors = 6;  // one slot
    runner.signedIn = [] { return false; };
    auto release = std::make_shared<platform::ResultSlot<bool>>();
    auto holding = runner.runInSlot([release]() -> QCoro::Task<Json> {
        co_await release->wait();
        co_return Json("held");
    });
    VideoExportRunner::Request waiter;
    waiter.projectId = QStringLiteral("p1");
    waiter.jobId = QStringLiteral("export_0000feed");
    auto waiting = runner.exportProject(std::move(waiter));

    const DeviceReadings readings = DeviceReadings::platform();
    ASSERT_TRUE(readings.exports);
    // One job holds the slot and one waits for it; the device channel's count takes in both.
    EXPECT_EQ(readings.exports(), 2);
    const DeviceChannelPeers peers = DeviceChannelPeers().withDefaults();
    // The form of the id is what tells an export from a conversation, so the answer does not
    // depend on the export still running.
    EXPECT_TRUE(peers.isExportJobId(QStringLiteral("export_0000feed")));
    EXPECT_FALSE(peers.isExportJobId(QStringLiteral("conv_1")));
    EXPECT_TRUE(runTask(peers.cancelExport(QStringLiteral("export_0000feed"))));
    EXPECT_EQ(runTask(std::move(waiting)).error, VideoExportRunner::kStopped);
    // The same readings object is asked again and gives the new count, so it looks at the runner
    // at each call.
    EXPECT_EQ(readings.exports(), 1);
    EXPECT_FALSE(runTask(peers.cancelExport(QStringLiteral("export_0000feed")))) << "an ended export is unknown";

    release->setValue(true);
    EXPECT_EQ(runTask(std::move(holding)), Json("held"));
    EXPECT_EQ(readings.exports(), 0);
    runner.processors = processors;
    runner.signedIn = signedIn;
}

} // namespace
