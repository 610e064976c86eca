#include <gtest/gtest.h>
#include "browser-worker/page_driver.h"
#include "fake_web_socket_server.h"
#include "platform/json_fields.h"
#include "run_task.h"

using namespace qh;
using namespace qh::browserworker;

namespace {

// Plays the browser behind the app's relay: answers each command the driver sends and keeps
// their methods and parameters in order.
struct StandInBrowser {
    test::FakeWebSocketServer socket;
    QList<Json> commands;

    // Answers commands until done() holds or nothing more comes.
    void serve(const std::function<bool()> &done) {
        while (true) {
            const qsizetype handled = commands.size();
            test::waitUntil([&] { return done() || socket.received().size() > handled; });
            if (done()) return;
            const std::optional<test::FakeFrame> frame = socket.waitForFrame({}, std::chrono::seconds(1));
            if (!frame) return;
            const Json command = frame->json();
            commands << command;
            const QString method = json::text(command, "method");
            Json result = Json::object();
            if (method == QLatin1String("Target.createTarget")) result["targetId"] = "run-tab";
            else if (method == QLatin1String("Target.attachToTarget")) result["sessionId"] = "s-run";
            socket.sendJson(Json{{"id", command["id"]}, {"result", result}});
        }
    }
    QStringList methods() const {
        QStringList out;
        for (const Json &c : commands) out << json::text(c, "method");
        return out;
    }
};

} // namespace

// A browser run opens its tab behind what the person has in front of them and never raises
// the browser: the app's window keeps the screen while the agent works.
TEST(PageDriver, ARunOpensItsTabInTheBackgroundAndRaisesNothing) {
    StandInBrowser browser;
    PageDriver page(browser.socket.url(QStringLiteral("/devtools/browser")).toString(), "token");
    bool opened = false;
    bool ended = false;
    auto opening = [](PageDriver *p, bool *opened, bool *ended) -> QCoro::Task<> {
        QCoro::Task<bool> open = p->open(QString());
        *opened = co_await std::move(open);
        *ended = true;
    };
    QCoro::Task<> run = opening(&page, &opened, &ended);
    browser.serve([&] { return ended; });
    ASSERT_TRUE(test::waitUntil([&] { return ended; }));
    EXPECT_TRUE(opened);
    ASSERT_GE(browser.commands.size(), 1);
    const Json &create = browser.commands.first();
    EXPECT_EQ(json::text(create, "method"), "Target.createTarget");
    EXPECT_EQ(create["params"].value("background", false), true) << create.dump();
    EXPECT_FALSE(browser.methods().contains("Target.activateTarget")) << browser.methods().join(", ").toStdString();
}
