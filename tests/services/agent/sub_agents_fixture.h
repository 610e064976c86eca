#pragma once
#include <gtest/gtest.h>

#include "base/config/env_config.h"
#include "cloud_auth_admin.h"
#include "fake_server.h"
#include "platform/async/result_slot.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "product_server_stand_in.h"
#include "run_task.h"
#include "services/agent/tools/local_tool_runner.h"
#include "services/agent/tools/local_tool_source.h"
#include "services/agent/tools/tool_cancel.h"

namespace qh::test {

// The tools sub-agents are given in these tests. "read" answers at once, "write" with
// {"fail": true} fails, and "hang" waits until the test releases it or its step is stopped.
class SubAgentTestTools : public LocalToolRunner {
public:
    class Table : public LocalToolSource {
    public:
        QStringList names() const override {
            return {QStringLiteral("read"), QStringLiteral("write"), QStringLiteral("hang"), QStringLiteral("task"),
                    QStringLiteral("ask_editor"), QStringLiteral("check_editor"), QStringLiteral("stop_editor"),
                    QStringLiteral("research_board")};
        }
        std::optional<Json> providerJson(const QString &name) const override {
            if (!names().contains(name)) return std::nullopt;
            return Json{{"type", "function"}, {"function", {{"name", toStd(name)}, {"description", "d"}}}};
        }
    };
    struct Call {
        QString name;
        Json arguments;
        // The run-scoped values the call was made with.
        RunContext context;
    };

    Table table_;
    QList<Call> calls;
    QList<std::shared_ptr<platform::ResultSlot<Json>>> hanging;
    // The "command" argument of each hanging call, beside it.
    QStringList hangingCommands;
    int stopsSeen = 0;

    const LocalToolSource &table() const override { return table_; }
    bool isReadOnly(const QString &name) const override { return name == QLatin1String("read"); }

    QCoro::Task<Json> runLocalTool(RunContext context, QString name, Json arguments, CallHooks) override {
        calls << Call{name, arguments, context};
        if (name == QLatin1String("hang")) {
            auto slot = std::make_shared<platform::ResultSlot<Json>>();
            hanging << slot;
            hangingCommands << json::string(arguments, "command");
            platform::Subscription onStop = onStepStop(context, [this, slot] {
                ++stopsSeen;
                slot->setValue(Json{{"success", false}, {"error", "stopped"}});
            });
            co_return co_await slot->wait();
        }
        if (arguments.value("fail", false)) co_return Json{{"success", false}, {"error", "disk 42 is full"}};
        co_return Json{{"success", true}, {"content", "# " + arguments.value("path", std::string("?"))}};
    }

    // Lets the hanging call with this command answer.
    void release(const QString &command) {
        const qsizetype at = hangingCommands.indexOf(command);
        if (at >= 0) hanging[at]->setValue(Json{{"success", true}, {"output", "finished"}});
    }
    // Lets every hanging call answer.
    void releaseAll() {
        for (const auto &slot : hanging) slot->setValue(Json{{"success", true}, {"output", "finished"}});
    }
};

// A signed-in person, the product server's stand-in and a model that plays each sub-agent by
// its brief:
//   "read <path>"  reads the file, then says "  Read <path>.  " (spaced, to check the trim);
//   "twice"        reads two files in one step, then says "Both read.";
//   "hang <x>"     calls hang, then says "Released.";
//   "broken"       the model answers with an error;
//   anything else  says "Done: <brief>".
class SubAgentTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    FakeServer server;
    ProductServerStandIn product{server};
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    platform::cloud::CloudProject &project = platform::cloud::CloudProject::initializeApp();
    CloudAuthAdmin authAdmin{project};
    std::shared_ptr<SubAgentTestTools> tools = std::make_shared<SubAgentTestTools>();

    void SetUp() override {
        authAdmin.createUser(QStringLiteral("u1"));
        runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken(QStringLiteral("u1"))));
        product.modelRoute().handle([](const RecordedRequest &request) { return playSubAgent(request.json()); });
    }
    ~SubAgentTest() override { platform::cloud::CloudProject::shutdown(); }

    static FakeReply playSubAgent(const Json &body) {
        QString brief;
        int toolMessages = 0;
        for (const Json &m : body.value("messages", Json::array())) {
            const QString role = json::string(m, "role");
            if (role == QLatin1String("user") && brief.isEmpty()) brief = json::string(m, "content");
            if (role == QLatin1String("tool")) ++toolMessages;
        }
        ModelEvents events;
        if (brief.startsWith(QLatin1String("read "))) {
            const QString path = brief.mid(5);
            if (toolMessages == 0)
                events.toolCall(QStringLiteral("r1"), "read", Json{{"path", toStd(path)}});
            else
                events.text(QStringLiteral("  Read ") + path + QStringLiteral(".  "));
        } else if (brief == QLatin1String("twice")) {
            if (toolMessages == 0)
                events.toolCall(QStringLiteral("r1"), "read", Json{{"path", "a.md"}})
                    .toolCall(QStringLiteral("r2"), "read", Json{{"path", "b.md"}});
            else
                events.text(QStringLiteral("Both read."));
        } else if (brief.startsWith(QLatin1String("hang"))) {
            if (toolMessages == 0)
                events.toolCall(QStringLiteral("h1"), "hang", Json{{"command", toStd(brief)}});
            else
                events.text(QStringLiteral("Released."));
        } else if (brief == QLatin1String("broken")) {
            return FakeReply::json(400, R"({"detail":"The model refused this request."})");
        } else {
            events.text(QStringLiteral("Done: ") + brief);
        }
        return FakeReply::streamed(events.done().stream());
    }

    QList<Json> modelBodies() const {
        QList<Json> out;
        for (const auto &r : server.requestsTo("POST", ProductServerStandIn::InferencePath)) out << r.json();
        return out;
    }
};

} // namespace qh::test
