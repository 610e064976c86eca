#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <cstdio>
#include <QSaveFile>
#include "base/cloud/app_cloud.h"
#include "claimed_port.h"
#include "cloud_auth_admin.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/device/browser/browser_runtime.h"
#include "temp_home.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// A stand-in for the browser worker: answers its health check on its port and writes
// the identity it was started with (its ID token) where the test can read it.
const char *const fakeWorker = R"(#!/usr/bin/env python3
import http.server, json, os
with open(os.path.join(os.environ["FAKE_WORKER_OUT"], "token"), "w") as f:
    f.write(os.environ.get("BROWSER_WORKER_API_KEY", ""))
class Health(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = json.dumps({"browser_use": True}).encode()
        self.send_response(200 if self.path == "/health" else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer.allow_reuse_address = True
http.server.HTTPServer(("127.0.0.1", int(os.environ["BROWSER_WORKER_PORT"])), Health).serve_forever()
)";

// Each test gives the worker a port of its own, so parallel runs never meet on 8090.
class BrowserRuntimeTest : public ::testing::Test {
protected:
    platform::cloud::CloudProject &project = platform::cloud::CloudProject::initializeApp();
    test::CloudAuthAdmin authAdmin{project};
    QString folder = test::TempHome::current()->path() + "/worker";
    QString program = folder + "/quarnhold-browser-worker";
    test::ClaimedPort workerPort;

    void SetUp() override {
        QDir().mkpath(folder);
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fakeWorker);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("QUARNHOLD_BROWSER_WORKER", program.toUtf8());
        qputenv("FAKE_WORKER_OUT", folder.toUtf8());
        ASSERT_GT(workerPort.number(), 0);
        qputenv("BROWSER_WORKER_PORT", QByteArray::number(workerPort.number()));
    }
    ~BrowserRuntimeTest() override {
        qunsetenv("QUARNHOLD_BROWSER_WORKER");
        qunsetenv("BROWSER_WORKER_PORT");
        platform::Registry::instance().clear();
        platform::cloud::CloudProject::shutdown();
    }

    void signIn(const QString &uid) {
        if (!authAdmin.user(uid)) {
            test::CloudAuthAdmin::NewUser user;
            user.uid = uid;
            authAdmin.createUser(user);
        }
        test::runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken(uid)));
    }
    QString tokenSeen() {
        QFile file(folder + "/token");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    Json record() {
        QFile file(BrowserRuntime::_startRecordPath());
        return file.open(QIODevice::ReadOnly) ? parseJson(file.readAll()) : Json();
    }
    bool workerAnswers(BrowserRuntime &runtime) { return test::runTask(runtime._healthy()); }
};

} // namespace

TEST_F(BrowserRuntimeTest, OurWorkerIsRestartedForAnotherPersonOrAnOldTokenAndStoppedAtSignOut) {
    BrowserRuntime runtime;
    ASSERT_FALSE(workerAnswers(runtime)) << "something already answers on the worker's port";
    // Nobody signed in: nothing is started.
    EXPECT_FALSE(test::runTask(runtime.ensureRunning(), 70s));

    signIn("u1");
    ASSERT_TRUE(test::runTask(runtime.ensureRunning(), 70s));
    const qint64 firstPid = json::optInt(record(), "pid").value_or(0);
    EXPECT_EQ(json::text(record(), "uid"), "u1");
    EXPECT_FALSE(QString::fromUtf8(dumpJson(record())).contains(tokenSeen())) << "the record keeps the token itself";
    EXPECT_FALSE(tokenSeen().isEmpty());
    // A fresh worker of the same person is kept.
    ASSERT_TRUE(test::runTask(runtime.ensureRunning(), 70s));
    EXPECT_EQ(json::optInt(record(), "pid"), firstPid);

    // Its token is 51 minutes old: started again with a new one.
    Json aged = record();
    aged["token_at_us"] = platform::now().micros() - 51LL * 60 * 1'000'000;
    {
        QSaveFile file(BrowserRuntime::_startRecordPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(dumpJson(aged));
        ASSERT_TRUE(file.commit());
    }
    QFile::remove(folder + "/token");
    ASSERT_TRUE(test::runTask(runtime.ensureRunning(), 70s));
    EXPECT_NE(json::optInt(record(), "pid"), firstPid);
    EXPECT_FALSE(tokenSeen().isEmpty());

    // Signing out stops it; the next person gets a worker with their own token.
    test::runTask(project.auth().signOut());
    EXPECT_TRUE(test::waitUntil([&] { return !workerAnswers(runtime); }, 10s)) << "the worker outlived the sign-out";
    EXPECT_FALSE(QFile::exists(BrowserRuntime::_startRecordPath()));
    signIn("u2");
    ASSERT_TRUE(test::runTask(runtime.ensureRunning(), 70s));
    EXPECT_EQ(json::text(record(), "uid"), "u2");
    runtime._stopOurWorker();
    EXPECT_TRUE(test::waitUntil([&] { return !workerAnswers(runtime); }, 10s));
}

TEST_F(BrowserRuntimeTest, ANamedWorkerThatIsMissingFallsBackToTheOneBesideTheApp) {
    qputenv("QUARNHOLD_BROWSER_WORKER", (folder + "/missing").toUtf8());
    BrowserRuntime runtime;
    // The build puts the worker beside every executable, these tests' included.
    EXPECT_TRUE(test::runTask(runtime.isInstalled()));
    EXPECT_EQ(runtime._locateWorker(), QCoreApplication::applicationDirPath() + "/quarnhold-browser-worker");
}

// Runs only as the child of the next test: an app that starts its worker, says its pid, then
// quits when told on its input, or waits to be killed.
TEST_F(BrowserRuntimeTest, ChildStartsAWorkerThenEnds) {
    if (qEnvironmentVariableIsEmpty("QH_BROWSER_RUNTIME_CHILD")) GTEST_SKIP() << "runs as the child of TheWorkerEndsWithTheApp";
    signIn("u1");
    BrowserRuntime &runtime = BrowserRuntime::instance();
    ASSERT_TRUE(test::runTask(runtime.ensureRunning(), 70s));
    std::printf("worker %lld\n", static_cast<long long>(json::optInt(record(), "pid").value_or(0)));
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) std::_Exit(1);
    // A normal quit: the app's own end of it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    QCoreApplication::exec();
    std::_Exit(0);
}

// The worker is the app's: it goes when the app quits and when the app is killed, so no test
// home (and no person's session) leaves one behind.
TEST_F(BrowserRuntimeTest, TheWorkerEndsWithTheApp) {
    for (const bool killed : {false, true}) {
        QProcess app;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QH_BROWSER_RUNTIME_CHILD"), QStringLiteral("1"));
        app.setProcessEnvironment(env);
        app.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=BrowserRuntimeTest.ChildStartsAWorkerThenEnds")});
        ASSERT_TRUE(app.waitForStarted());
        // The test program's own lines come first.
        const QRegularExpression said(QStringLiteral("^worker (\\d+)$"), QRegularExpression::MultilineOption);
        QByteArray out;
        while (!said.match(QString::fromUtf8(out)).hasMatch() && app.state() == QProcess::Running)
            if (app.waitForReadyRead(70'000)) out += app.readAllStandardOutput();
        const QRegularExpressionMatch m = said.match(QString::fromUtf8(out));
        ASSERT_TRUE(m.hasMatch()) << out.toStdString() << app.readAllStandardError().toStdString();
        const pid_t worker = pid_t(m.captured(1).toLongLong());
        ASSERT_GT(worker, 0);
        const auto running = [worker] { return ::kill(worker, 0) == 0 && QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(worker)); };
        ASSERT_TRUE(running());
        if (killed) {
            app.kill();  // SIGKILL: no quit, no destructor
        } else {
            app.write("quit\n");
            app.closeWriteChannel();
        }
        ASSERT_TRUE(app.waitForFinished(30'000));
        EXPECT_TRUE(test::waitUntil([&] { return !running(); }, 10s)) << (killed ? "killed" : "quit") << ": the worker outlived the app";
        if (running()) ::kill(worker, SIGKILL);
    }
}
