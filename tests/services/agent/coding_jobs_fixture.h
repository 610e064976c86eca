#pragma once
#include <stdexcept>
#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "core/quarnhold_paths.h"
#include "platform/os/sandbox.h"
#include "platform/registry/registry.h"
#include "services/shell/agent_sandbox.h"
#include "platform/json.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/agent/delegation/codex_session.h"
#include "services/agent/delegation/coding_job_registry.h"
#include "services/device/coding/codex_app_server.h"
#include "services/device/coding/codex_shim.h"

namespace qh::test {

// A coding-job registry on its own session whose coding agent is the scripted fake app-server
// (fake_codex_app_server.py), a gate that answers as the test says and records what it was
// asked with, and a phone that records what it was sent.
class CodingJobsTest : public ::testing::Test {
protected:
    struct GateCall {
        ApprovalFacts facts;
        ApprovalRun run;
    };
    struct Ping {
        QString title;
        QString body;
    };

    platform::ScopedManualClock clock;
    // In the Quarnhold folder, which the coding agent may write in its sandbox.
    QTemporaryDir dir{QuarnholdPaths::root() + QStringLiteral("/coding-XXXXXX")};
    bool installed = true;
    std::unique_ptr<CodexSession> session;
    std::unique_ptr<CodingJobRegistry> registry;
    QList<GateCall> gateCalls;
    // What the gate answers: asks the person first when `ask` is set.
    GateOutcome gateAnswer = GateOutcome::run();
    bool gateAsks = false;
    QList<Ping> pings;
    QList<std::pair<QString, QString>> notedSessions;
    // The projects list refuses the write, as a full disk would.
    bool noteRefused = false;

    // In the agent's home: the only place of the test's folder it may write from its sandbox.
    QString logPath() const { return dir.filePath(QStringLiteral("home/codex.log")); }

    // Sets the fake's replies ("on") before the process starts.
    void script(Json on) {
        const Json whole{{"on", std::move(on)}, {"log", toStd(logPath())}};
        // A file in its home, not a variable: the sandbox lets no test variable through.
        QDir().mkpath(dir.filePath(QStringLiteral("home")));
        QFile file(dir.filePath(QStringLiteral("home/fake-script.json")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(dumpJson(whole));
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The app's own sandbox policy, as start-up registers it: the Quarnhold folder is writable.
        platform::Registry::instance().put<platform::os::SandboxPolicySource>(std::make_shared<AgentSandbox>());
        script(Json::object());
        CodexSession::Runtime runtime;
        runtime.locate = [this]() -> QCoro::Task<std::optional<QString>> {
            if (!installed) co_return std::nullopt;
            co_return QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) +
                QStringLiteral("/tests/services/agent/fake_codex_app_server.py");
        };
        runtime.home = [this] { return dir.filePath(QStringLiteral("home")); };
        runtime.model = [] { return QString(); };
        session = std::make_unique<CodexSession>(std::move(runtime));
        CodingJobRegistry::Hooks hooks;
        hooks.gate = [this](ApprovalFacts facts, ApprovalRun run, QString, std::function<void(const QString &)> onAsked)
            -> QCoro::Task<GateOutcome> {
            gateCalls.append({facts, run});
            if (gateAsks && onAsked) onAsked(QStringLiteral("code_1"));
            co_return gateAnswer;
        };
        hooks.ping = [this](QString title, QString body, QString) -> QCoro::Task<bool> {
            pings.append({title, body});
            co_return true;
        };
        hooks.noteSession = [this](const QString &folder, const QString &thread) {
            if (noteRefused) throw std::runtime_error("The code projects list could not be saved");
            notedSessions.append({folder, thread});
        };
        registry = std::make_unique<CodingJobRegistry>(*session, std::move(hooks));
    }

    void TearDown() override {
        registry.reset();
        runTask(session->shutdown());
        session.reset();
    }

    // Every JSON line the fake received, in order.
    QList<Json> received() const {
        QList<Json> lines;
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly)) return lines;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty()) lines << parseJson(line);
        return lines;
    }
    // The received requests of one method.
    QList<Json> receivedOf(const char *method) const {
        QList<Json> out;
        for (const Json &line : received())
            if (line.value("method", std::string()) == method) out << line;
        return out;
    }

    std::shared_ptr<CodingJob> startJob(const QString &brief = QStringLiteral("Fix the build"), CodeProject project = {},
                                        ApprovalRun approvals = {}) {
        if (project.name.isEmpty()) project = CodeProject{QStringLiteral("Rocket"), dir.filePath(QStringLiteral("rocket"))};
        return runTask(registry->start(brief, QStringLiteral("conv-1"), false, project, approvals));
    }

    static Json threadStarted(const char *id = "th_1") { return Json{{"result", {{"thread", {{"id", id}}}}}}; }
    static Json turnStarted(const char *id, Json then = Json::array()) {
        return Json{{"result", {{"turn", {{"id", id}}}}}, {"then", std::move(then)}};
    }
    static Json note(const char *method, Json params) {
        return Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
    }
};

} // namespace qh::test
