#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include "fake_local_service.h"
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
    for (const auto &c : cases) EXPECT_EQ(NodeAutoJoin::nextStep(parseJson(QByteArray(c.status))), c.step) << c.status;
    EXPECT_EQ(NodeAutoJoin::ladder(0), 5s);
    EXPECT_EQ(NodeAutoJoin::ladder(4), 900s);
}

TEST(NodeAutoJoinRules, TheMeshLogStaysSmall) {
    const QString path = NodeAutoJoin::logPath();
    ASSERT_TRUE(path.startsWith(qEnvironmentVariable("HOME"))) << path.toStdString();
    NodeAutoJoin::note("first");
    NodeAutoJoin::note("second");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 3].endsWith("  first"));
    EXPECT_TRUE(lines[lines.size() - 2].endsWith("  second"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(QByteArray(300'000, 'x'));
    file.close();
    NodeAutoJoin::note("after");
    EXPECT_LT(QFileInfo(path).size(), 100);
}

// The local service as a test scripts it, keeping the methods it was asked for.
class MeshService {
public:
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
    Json lastParams() {
        std::lock_guard lock(_mutex);
        return _params.back();
    }

private:
    std::function<Json(const QString &)> _answer;
    std::mutex _mutex;
    QStringList _calls;
    std::vector<Json> _params;
    test::FakeLocalService _fake;
};

Json ok(Json result = Json::object()) { return Json{{"ok", true}, {"result", std::move(result)}}; }
Json refused(const char *code, const char *message) { return Json{{"ok", false}, {"error", {{"code", code}, {"message", message}}}}; }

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
    EXPECT_EQ(mesh.calls(), QStringList({"link.status"}));
    EXPECT_TRUE(meshLog().contains("  could not join: This computer's local service does not join a device mesh."));
    EXPECT_EQ(join.retryStep(), 1);
    EXPECT_EQ(clock->nextDue()->micros() - clock->now().micros(), 5'000'000);

    advance(5s);
    ASSERT_TRUE(test::waitUntil([&] { return mesh.calls().size() == 2 && join.retryStep() == 2; }));
    EXPECT_EQ(clock->nextDue()->micros() - clock->now().micros(), 20'000'000);
}

TEST_F(NodeAutoJoinTest, AnIdleLinkThatCannotReconnectPairsWithTheSignInToken) {
    MeshService mesh([](const QString &method) {
        if (method == "link.status") return ok(Json{{"state", "idle"}, {"credential", {{"paired", false}}}});
        return ok();
    });
    signIn("ann");
    NodeAutoJoin join;
    EXPECT_TRUE(test::runTask(join.tryJoin()));
    EXPECT_EQ(mesh.calls(), QStringList({"link.status", "link.autopair"}));
    EXPECT_FALSE(mesh.lastParams().value("idToken", "").empty());
    EXPECT_TRUE(meshLog().contains("  paired: this computer is on Quarnhold"));
    EXPECT_EQ(join.retryStep(), 0);

    MeshService reconnecting([](const QString &method) {
        if (method == "link.status") return ok(Json{{"state", "idle"}, {"credential", {{"paired", true}, {"valid", true}}}});
        if (method == "link.reconnect") return refused("BAD_REQUEST", "no credential");
        return ok();
    });
    EXPECT_TRUE(test::runTask(join.repair()));
    EXPECT_EQ(reconnecting.calls(), QStringList({"link.status", "link.reconnect", "link.autopair"}));
    EXPECT_TRUE(meshLog().contains("credential no longer works: pairing again (Reconnect)"));

    signOut();
    EXPECT_FALSE(test::runTask(join.tryJoin()));
}

} // namespace
