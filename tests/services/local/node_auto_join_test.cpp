#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include "services/local/node_auto_join.h"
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

} // namespace
