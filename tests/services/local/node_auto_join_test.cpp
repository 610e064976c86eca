/*
 * Checks how this computer is joined to the mesh, from the rule that reads a link status to whole
 * attempts against a scripted local service. MeshService answers each method from a function and
 * records the call, so a test can tell how far an attempt went. Time is the fixture's clock, moved
 * by hand. One test starts this same test program as a child process, because the sign-in token is
 * given to a service the app started and withheld from one it found running.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include "fake_local_service.h"
#include "services/local/local_service.h"
#include "services/local/node_auto_join.h"
#include "signed_in_cloud.h"
#include "temp_home.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

TEST(NodeAutoJoinRules, WhatTheLinkStatusAsksFor) {
    const struct {
        const char *status;
        const char *step;
    } cases[] = {
        {R"({"state":"online","credential":{"paired":true,"valid":true}})", "done"},
        {R"({"state":"online"})", "pair"},  // no credential
        {R"({"state":"idle","credential":{"paired":true},"lastError":"auth: token_expired"})", "pair"},
        {R"({"state":"idle","credential":{"paired":true,"valid":true},"lastError":"TOKEN_EXPIRED"})", "reconnect"},
        {R"({"state":"idle","credential":{"paired":true,"valid":null},"lastError":"TOKEN_EXPIRED"})", "reconnect"},
        {R"({"state":"idle","credential":{"paired":true},"lastError":"network down"})", "reconnect"},
        {R"({"state":"connecting","credential":{"paired":true,"valid":true}})", "wait"},
        {R"({"credential":{"paired":true,"valid":true}})", "wait"},
        {R"({"state":"online","needsRepair":true,"credential":{"paired":true,"valid":true}})", "pair"},
        {R"({"state":"online","credential":{"paired":true,"needsRepair":true}})", "pair"},
        {R"({"state":"online","credential":{"paired":true,"valid":false}})", "pair"},
        {R"({"state":"online","credential":"paired"})", "pair"},
    };
    // Read together, the rows give an order: a missing, invalid or needs-repair credential asks
    // for pairing even when the state is "online". An expired token asks for pairing when "valid"
    // is absent, but for a reconnect when "valid" is true or null.
    for (const auto &c : cases) EXPECT_EQ(NodeAutoJoin::nextStep(parseJson(QByteArray(c.status))), c.step) << c.status;
    EXPECT_EQ(NodeAutoJoin::ladder(0), 5s);
    EXPECT_EQ(NodeAutoJoin::ladder(4), 900s);
}

TEST(NodeAutoJoinRules, TheMeshLogStaysSmall) {
    const QString path = NodeAutoJoin::logPath();
    // The test writes to this file and makes it overflow, so it first makes sure that the path
    // lies under the HOME in use.
    ASSERT_TRUE(path.startsWith(qEnvironmentVariable("HOME"))) << path.toStdString();
    NodeAutoJoin::note("first");
    NodeAutoJoin::note("second");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    ASSERT_GE(lines.size(), 2);
    // The log ends with a newline, so split gives an empty last element. The newest line is
    // therefore at size - 2 and the one before it at size - 3.
    EXPECT_TRUE(lines[lines.size() - 3].endsWith("  first"));
    EXPECT_TRUE(lines[lines.size() - 2].endsWith("  second"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    // 300,000 bytes push the log over its limit. The next note must drop the old content instead
    // of adding to it, which leaves a file of under 100 bytes.
    file.write(QByteArray(300'000, 'x'));
    file.close();
    NodeAutoJoin::note("after");
    EXPECT_LT(QFileInfo(path).size(), 100);
}

// The local service as a test scripts it, keeping the methods it was asked for.
class MeshService {
public:
    // The handler takes the lock before it touches the lists, because the test reads them while
    // the service may be answering. It records the call first and answers second, so a refused
    // call is in the list too.
    explicit MeshService(std::function<Json(const QString &)> answer)
        : _answer(std::move(answer)), _fake([this](const QString &method, const Json &params) {
              std::lock_guard lock(_mutex);
              _calls << method;
              _params.push_back(params);
              return _answer(method);
          }) {}
    QStringList calls() {
        std::lock_guard lock(_mutex);
        return _calls;
    }
    // Needs at least one recorded call: back() on an empty vector is undefined.
    Json lastParams() {
        std::lock_guard lock(_mutex);
        return _params.back();
    }

private:
    std::function<Json(const QString &)> _answer;
    std::mutex _mutex;
    QStringList _calls;
    std::vector<Json> _params;
    // Declared last on purpose: members are built in this order and destroyed in reverse. The
    // fake's handler uses the mutex, the lists and _answer, so they must exist before it and
    // outlive it.
    test::FakeLocalService _fake;
};

Json ok(Json result = Json::object()) { return Json{{"ok", true}, {"result", std::move(result)}}; }
Json refused(const char *code, const char *message) { return Json{{"ok", false}, {"error", {{"code", code}, {"message", message}}}}; }

// Gives an empty string when there is no log yet, so a contains() check fails plainly.
QString meshLog() {
    QFile file(NodeAutoJoin::logPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class NodeAutoJoinTest : public test::SignedInCloudTest {};

TEST_F(NodeAutoJoinTest, ARefusedMeshIsNotedAndRetriedOnTheLadder) {
    MeshService mesh([](const QString &) { return refused("UNSUPPORTED", "This computer's local service does not join a device mesh."); });
    signIn("ann");
    NodeAutoJoin join;
    EXPECT_FALSE(test::runTask(join.tryJoin()));
    // The refusal came on the status question, so the attempt stops there and asks for no pairing.
    EXPECT_EQ(mesh.calls(), QStringList({"link.status"}));
    EXPECT_TRUE(meshLog().contains("  could not join: This computer's local service does not join a device mesh."));
    EXPECT_EQ(join.retryStep(), 1);
    // The next timer on the test's clock is due in 5,000,000 microseconds, the 5 s that ladder(0)
    // gives.
    EXPECT_EQ(clock->nextDue()->micros() - clock->now().micros(), 5'000'000);

    advance(5s);
    // Both conditions are needed. The call is recorded before its refusal has been handled, so
    // waiting for the call alone could read the clock before the next retry is set.
    ASSERT_TRUE(test::waitUntil([&] { return mesh.calls().size() == 2 && join.retryStep() == 2; }));
    EXPECT_EQ(clock->nextDue()->micros() - clock->now().micros(), 20'000'000);
}

// Run only as the local service the test below has the app start (this program run again):
// a link that needs pairing, each call written to QH_MESH_CALLS as "<method> <idToken?>".
TEST(NodeAutoJoinChild, DISABLED_ServiceSide) {
    const QString calls = qEnvironmentVariable("QH_MESH_CALLS");
    test::FakeLocalService service([calls](const QString &method, const Json &params) {
        QFile file(calls);
        // Opened to append, since each call opens the file anew and must keep the earlier lines.
        // The second word tells whether the token was sent without writing the token itself.
        if (file.open(QIODevice::Append)) file.write((method + (params.contains("idToken") ? " idToken\n" : " -\n")).toUtf8());
        if (method == "link.status") return ok(Json{{"state", "idle"}, {"credential", {{"paired", false}}}});
        return ok();
    });
    QCoreApplication::exec();  // until the app ends it
}

TEST_F(NodeAutoJoinTest, TheSignInTokenGoesOnlyToTheServiceTheAppStarted) {
    signIn("ann");
    {
        // Found running, holding the token: it may be asked, but it is not given the person's sign-in.
        MeshService found([](const QString &method) {
            if (method == "link.status") return ok(Json{{"state", "idle"}, {"credential", {{"paired", false}}}});
            return ok();
        });
        NodeAutoJoin join;
        EXPECT_FALSE(test::runTask(join.tryJoin()));
        // The status asks for pairing, yet link.autopair is missing from the calls: the attempt
        // ended before any token was sent.
        EXPECT_EQ(found.calls(), QStringList({"link.status"}));
        EXPECT_TRUE(meshLog().contains("could not join: The local service running on this computer was not started by this app"));
    }

    // Started by the app: this program again, as a service that wants pairing.
    const QString dir = test::TempHome::current()->path();
    const QString script = dir + "/service.sh";
    const QString calls = dir + "/calls.txt";
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // exec replaces the shell with the test program, so the process the app started is the service
    // itself and not a shell waiting on it.
    file.write("#!/bin/sh\nexec '" + QCoreApplication::applicationFilePath().toUtf8()
               + "' --gtest_also_run_disabled_tests --gtest_filter=NodeAutoJoinChild.DISABLED_ServiceSide >/dev/null 2>&1\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("QUARNHOLD_LOCAL_SERVICE", QFile::encodeName(script));
    qputenv("QH_MESH_CALLS", QFile::encodeName(calls));
    NodeAutoJoin join;
    std::optional<bool> joined;
    // The lambda has no captures because it is a temporary, gone at the end of this statement
    // while the coroutine goes on. The references it gets as parameters are to locals of the test,
    // which last until the end.
    auto joining = [](NodeAutoJoin &j, std::optional<bool> &out) -> QCoro::Task<> { out = co_await j.tryJoin(); }(join, joined);
    // The start is waited for on the test's clock, which may not run ahead of the child's real
    // start: at most 5x real time, so its 90 s limit is 18 s here even on a loaded machine.
    QElapsedTimer sinceAdvance;
    sinceAdvance.start();
    EXPECT_TRUE(test::waitUntil([&] {
        if (sinceAdvance.elapsed() >= 100) {
            advance(500ms);
            sinceAdvance.restart();
        }
        return joined.has_value();
    }, 60s));
    // Comparing whole optionals lets a join that never finished fail here as an empty value, with
    // no dereference.
    EXPECT_EQ(joined, std::optional<bool>(true));
    EXPECT_EQ(LocalService::instance().peer(), LocalServicePeer::started);
    QFile recorded(calls);
    EXPECT_TRUE(recorded.open(QIODevice::ReadOnly));
    // The exact text also fixes the order and the number of calls: status without a token, then
    // one pairing with it.
    EXPECT_EQ(recorded.readAll(), "link.status -\nlink.autopair idToken\n");
    // The service object and the environment belong to the whole process, so the child is stopped
    // and both variables are cleared before other tests run.
    LocalService::instance().stop();
    qunsetenv("QUARNHOLD_LOCAL_SERVICE");
    qunsetenv("QH_MESH_CALLS");
}

TEST_F(NodeAutoJoinTest, AReconnectTheServiceRefusesTurnsToPairingAgain) {
    MeshService reconnecting([](const QString &method) {
        if (method == "link.status") return ok(Json{{"state", "idle"}, {"credential", {{"paired", true}, {"valid", true}}}});
        if (method == "link.reconnect") return refused("BAD_REQUEST", "no credential");
        return ok();
    });
    signIn("ann");
    NodeAutoJoin join;
    // This service was found running, not started, so the pairing itself is refused here.
    EXPECT_FALSE(test::runTask(join.repair()));
    // The refused reconnect is followed by no link.autopair in the list; that the runner did turn
    // to pairing shows in the log line below.
    EXPECT_EQ(reconnecting.calls(), QStringList({"link.status", "link.reconnect"}));
    EXPECT_TRUE(meshLog().contains("credential no longer works: pairing again (Reconnect)"));

    signOut();
    // The fake service is still up, so it is the missing sign-in that makes this attempt give up.
    EXPECT_FALSE(test::runTask(join.tryJoin()));
}

} // namespace
