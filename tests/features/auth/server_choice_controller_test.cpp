/*
 * Checks the choice of another server from the address typed to the restart that applies it. The
 * controller probes an address asynchronously, so a test starts a check, waits for it to settle
 * and then reads the state, the message, the saved choice and a restart counter. A real product
 * server stands for the good case, and a bare TCP server that answers with empty JSON for the bad
 * one.
 */
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "base/config/server_choice.h"
#include "features/auth/server_choice_controller.h"
#include "platform/cloud/cloud_project.h"
#include "platform/async/sleep_for.h"
#include "run_task.h"
#include "server/product_server.h"
#include "temp_home.h"

using namespace qh;

namespace {

// Waits (delivering events) until the controller leaves "checking".
void settleChoice(ServerChoiceController &c) {
    // Gives up after 400 rounds of 25 ms, about 10 seconds, so a stuck check fails the test's
    // expectations and does not hang it. "idle" counts as not yet begun, and a message starting
    // with "Starting" ends the wait whatever the state.
    test::drainEvents();
    for (int i = 0; i < 400 && (c.busy() || c.state() == "idle") && !c.message().startsWith("Starting"); ++i)
        test::runTask(platform::sleepFor(std::chrono::milliseconds(25)));
}

class ServerChoiceControllerTest : public ::testing::Test {
protected:
    ~ServerChoiceControllerTest() override {
        // The server was given a pointer to the cloud project, so it goes first. The saved choice
        // is cleared last so that it does not reach the next test.
        server.reset();
        platform::cloud::CloudProject::shutdown();
        ServerChoice::clear();
    }
    void serve() {
        server = std::make_unique<server::ProductServer>(server::ProductServer::Options{
            0, test::TempHome::current()->appData() + "/server", &platform::cloud::CloudProject::initializeApp()});
        ASSERT_TRUE(server->start());
    }
    ServerChoiceController controller;
    int restarts = 0;
    std::unique_ptr<server::ProductServer> server;
    // Restarting is replaced by a counter, so a successful choice leaves the test process running.
    void SetUp() override { controller.restart = [this] { ++restarts; }; }
};

} // namespace

TEST_F(ServerChoiceControllerTest, AServerThatAnswersAsOursIsSavedAndTheAppStartsAgainOnIt) {
    serve();
    controller.check(server->origin());
    settleChoice(controller);
    EXPECT_EQ(restarts, 1) << controller.message().toStdString();
    EXPECT_EQ(ServerChoice::saved(), QUrl(server->origin()));
    EXPECT_EQ(controller.currentServer(), server->origin());

    controller.useThisComputer();
    EXPECT_EQ(restarts, 2);
    EXPECT_FALSE(ServerChoice::saved());
    EXPECT_EQ(controller.currentServer(), "");
}

TEST_F(ServerChoiceControllerTest, WhatIsNotOneOfOurServersIsRefusedWithoutSavingAnything) {
    // No wait follows: an address with a path is refused before check() returns.
    controller.check("https://home.example/some/path");
    EXPECT_EQ(controller.state(), "error");
    EXPECT_TRUE(controller.message().contains("such as https://"));

    // Something answers there, but not as one of ours.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    QObject::connect(&other, &QTcpServer::newConnection, &other, [&other] {
        QTcpSocket *s = other.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            s->readAll();
            // The reply is valid HTTP, with a length of 2 that matches "{}", so the refusal has to
            // come from what the body lacks and not from a broken connection.
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
            s->disconnectFromHost();
        });
    });
    controller.check(QStringLiteral("http://127.0.0.1:%1").arg(other.serverPort()));
    settleChoice(controller);
    EXPECT_EQ(controller.state(), "error");
    EXPECT_TRUE(controller.message().contains("not a Quarnhold server")) << controller.message().toStdString();

    // Read before close(), because a QTcpServer that no longer listens reports port 0. The same
    // address then has nobody answering.
    const quint16 port = other.serverPort();
    other.close();
    controller.check(QStringLiteral("http://127.0.0.1:%1").arg(port));
    settleChoice(controller);
    EXPECT_EQ(controller.state(), "error");
    EXPECT_EQ(restarts, 0);
    EXPECT_FALSE(ServerChoice::saved());
}
