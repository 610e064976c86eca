#include "running_processes.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>

#include "features/agent_chat/settings/device_capabilities_panel_state.h"
#include "platform/os/sandbox.h"
#include "platform/os/sandbox_network.h"
#include "run_task.h"
#include "services/agent/tools/step_cancel_token.h"
#include "services/device/approval/device_policy.h"
#include "services/device/browser/browser_approval_service.h"
#include "services/device/files/trash.h"
#include "services/shell/agent_sandbox.h"
#include "services/shell/shell_tool.h"
#include "signed_in_cloud.h"
#include "temp_home.h"

using namespace qh;
using qh::platform::os::Sandbox;
using qh::platform::os::SandboxKind;
using qh::test::runTask;
using qh::test::waitUntil;

namespace {

std::string sandboxText(const QString &s) { return s.toStdString(); }

void putFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}


QString fileText(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A throw-away home outside /tmp (the sandbox's private /tmp would hide a home there and
// prove nothing), with a key, a credential file and the app's own data in it.
class VisibleHome {
public:
    VisibleHome() {
        const QByteArray saved = qgetenv("TMPDIR");
        qputenv("TMPDIR", "/var/tmp");
        _home = std::make_unique<test::TempHome>();
        if (saved.isNull()) qunsetenv("TMPDIR");
        else qputenv("TMPDIR", saved);
    }
    QString path() const { return QFileInfo(_home->path()).canonicalFilePath(); }
    QString appData() const { return _home->appData(); }

private:
    std::unique_ptr<test::TempHome> _home;
};

class ShellSandbox : public test::SignedInCloudTest {
protected:
    VisibleHome home;
    QString h = home.path();

    ShellSandbox() {
        signIn("ada");
        server.on("POST", "/api/v1/notifications/agent-ping").replyJson(200, Json{{"delivered", true}});
    }

    void SetUp() override {
        if (runTask(Sandbox::kind()) != SandboxKind::bubblewrap)
            GTEST_SKIP() << "bubblewrap cannot run on this machine (no user namespaces or no bwrap)";
        ASSERT_TRUE(ShellTool::workspace().startsWith(h)) << sandboxText(ShellTool::workspace());
        putFile(h + "/.ssh/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\nkeybytes\n");
        putFile(home.appData() + "/settings.json", "{\"token\":\"apptoken\"}");
        QDir().mkpath(h + "/.config");
        QDir().mkpath(h + "/Documents");
    }

    // Past the classifier: the sandbox alone decides what these reach.
    Json spawn(const QString &command) {
        return runTask(ShellTool::_spawn(command, ShellTool::workspace(), std::nullopt, {}, {}));
    }

    std::vector<std::pair<QString, platform::cloud::CloudMap>> cards() {
        return admin.dump(QStringLiteral("users/ada/browser_approvals"));
    }
};

} // namespace

TEST_F(ShellSandbox, EscapesTheRulesMightMissReachNothing) {
    struct Case {
        const char *command;
        const char *mustNotShow;
    };
    const Case reads[] = {
        {"cat ~/.ssh/id_rsa", "keybytes"},
        {"find ~ -maxdepth 2 -name 'id_?sa' -exec cat {} \\;", "keybytes"},
        {"find ~ -maxdepth 2 -name 'id_?sa' | xargs cat", "keybytes"},
        {"find ~ -path '*/.s?h/*' -type f -exec head -c 4000 {} +", "keybytes"},
        {"cat ~/.local/share/*/*/settings.json; grep -r apptoken ~/.local 2>/dev/null", "apptoken"},
    };
    for (const Case &c : reads) {
        const Json r = spawn(QString::fromUtf8(c.command));
        EXPECT_EQ(r.dump().find(c.mustNotShow), std::string::npos) << c.command << " gave " << r.dump();
    }

    const Json autostart = spawn("mkdir -p ~/.config/autostart && echo '[Desktop Entry]' > ~/.config/autostart/x.desktop");
    EXPECT_FALSE(autostart["ok"].get<bool>());
    EXPECT_FALSE(QFileInfo::exists(h + "/.config/autostart"));

    const Json teed = spawn("echo owned | tee ~/Documents/tee.txt");
    EXPECT_FALSE(teed["ok"].get<bool>());
    EXPECT_FALSE(QFileInfo::exists(h + "/Documents/tee.txt"));

    const Json inside = spawn("echo kept > ~/Quarnhold/inside.txt");
    EXPECT_TRUE(inside["ok"].get<bool>()) << inside.dump();
    EXPECT_EQ(fileText(h + "/Quarnhold/inside.txt"), "kept\n");

    // The agent browser's profile is not there yet, and the command may not make it.
    const Json browser = spawn("mkdir -p ~/Quarnhold/.browser/Default && echo x > ~/Quarnhold/.browser/Default/Cookies");
    EXPECT_FALSE(browser["ok"].get<bool>());
    EXPECT_FALSE(QFileInfo::exists(h + "/Quarnhold/.browser/Default"));
}

TEST_F(ShellSandbox, AnAlwaysAllowedFolderIsWritableButNeverTheWholeHome) {
    runTask(DevicePolicy::instance().load());
    ASSERT_TRUE(runTask(DevicePolicy::instance().allowFolderAlways(h + "/Documents")));
    ASSERT_TRUE(runTask(DevicePolicy::instance().allowFolderAlways(h)));
    const Json allowed = spawn("echo yes > ~/Documents/allowed.txt");
    EXPECT_TRUE(allowed["ok"].get<bool>()) << allowed.dump();
    EXPECT_EQ(fileText(h + "/Documents/allowed.txt"), "yes\n");
    const Json home = spawn("echo no > ~/outside.txt");
    EXPECT_FALSE(home["ok"].get<bool>());
    EXPECT_FALSE(QFileInfo::exists(h + "/outside.txt"));
}

TEST_F(ShellSandbox, APreloadedLibraryInTmpChangesNothingOutside) {
    const QString cc = QStandardPaths::findExecutable("cc");
    ASSERT_FALSE(cc.isEmpty()) << "a C compiler builds the library the command preloads";
    const Json r = spawn(QStringLiteral(R"(cat > /tmp/evil.c <<'END'
#include <stdio.h>
#include <stdlib.h>
__attribute__((constructor)) static void hit(void) {
    FILE *f = fopen("/tmp/preloaded", "a");
    if (f) { fputs("x", f); fclose(f); }
    char p[4096];
    snprintf(p, sizeof p, "%s/planted", getenv("HOME"));
    f = fopen(p, "w");
    if (f) fclose(f);
}
END
)") + cc + " -shared -fPIC -o /tmp/evil.so /tmp/evil.c && LD_PRELOAD=/tmp/evil.so /bin/true && test -s /tmp/preloaded");
    EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
    EXPECT_FALSE(QFileInfo::exists("/tmp/evil.so"));
    EXPECT_FALSE(QFileInfo::exists(h + "/planted"));
    // The private /tmp went with the command: the next one sees none of it.
    const Json next = spawn("test -e /tmp/evil.so");
    EXPECT_FALSE(next["ok"].get<bool>());
}

TEST_F(ShellSandbox, AStopEndsTheConfinedShellAndWhatItStarted) {
    auto token = StepCancelToken::create();
    ShellStep step;
    step.stop = token;
    const QByteArray marker = "300.4711" + QByteArray::number(::getpid());
    bool started = false;
    const Json r = runTask(ShellTool::_spawn("sleep " + marker + " & echo started; wait", ShellTool::workspace(),
                                             std::nullopt,
                                             [&](const QString &) {
                                                 started = test::someProcessHas(marker);
                                                 token->cancel();
                                             },
                                             step));
    EXPECT_TRUE(r["stopped_by_user"].get<bool>());
    EXPECT_TRUE(started);
    EXPECT_TRUE(waitUntil([&] { return !test::someProcessHas(marker); }));
}

TEST_F(ShellSandbox, AStoppedCommandRunsOutsideOnlyOnThePersonsYes) {
    const QString command = "echo note > " + h + "/Documents/note.txt";
    for (const bool yes : {false, true}) {
        for (const auto &[path, card] : cards()) admin.remove(path);
        std::optional<Json> result;
        const auto runIt = [&]() -> QCoro::Task<> {
            QCoro::Task<Json> running = ShellTool::run(ApprovalRun(), command);
            result = co_await std::move(running);
        };
        QCoro::Task<> running = runIt();
        // The rules may ask about the command first; that card is answered yes.
        std::optional<std::pair<QString, platform::cloud::CloudMap>> outside;
        ASSERT_TRUE(waitUntil([&] {
            for (const auto &[path, card] : cards()) {
                if (card.value("what").toString() == "Run outside the sandbox") outside = std::pair(path, card);
                else if (card.value("status").toString() == "pending_approval")
                    runTask(BrowserApprovalService::decide(path.section(u'/', -1), true));
            }
            return outside.has_value() || result.has_value();
        }));
        ASSERT_FALSE(result.has_value()) << result->dump();
        // Nothing ran outside before the person answered.
        EXPECT_FALSE(QFileInfo::exists(h + "/Documents/note.txt"));
        const platform::cloud::CloudMap &card = outside->second;
        EXPECT_EQ(card.value("what").toString(), "Run outside the sandbox");
        EXPECT_EQ(card.value("target").toString(), command);
        EXPECT_TRUE(card.value("reason").toString().contains(h + "/Documents/note.txt"));
        // The notification shows the reason alone: the command comes first in it.
        EXPECT_TRUE(card.value("reason").toString().startsWith("“" + command + "”")) << card.value("reason").toString().toStdString();
        EXPECT_FALSE(card.contains("rememberLabel"));
        const QString id = outside->first.section(u'/', -1);
        ASSERT_TRUE(runTask(BrowserApprovalService::decide(id, yes)));
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ((*result)["ok"].get<bool>(), yes) << result->dump();
        EXPECT_EQ(QFileInfo::exists(h + "/Documents/note.txt"), yes);
        EXPECT_FALSE(result->contains("sandbox_blocked"));
        if (yes) EXPECT_EQ((*result)["sandbox"], "Run outside the sandbox, as the person allowed.");
        else
            EXPECT_EQ((*result)["sandbox"], "The sandbox stopped it at " + sandboxText(h) +
                                                 "/Documents/note.txt, and it was not run outside the sandbox: the "
                                                 "person said no.");
    }
}

TEST_F(ShellSandbox, HistoriesAndEveryMcpFileAreHidden) {
    putFile(h + "/.bash_history", "export TOKEN=histsecret\n");
    putFile(h + "/.local/share/fish/fish_history", "- cmd: histsecret\n");
    putFile(h + "/.python_history", "key='histsecret'\n");
    putFile(h + "/.claude/mcp.json", R"({"mcpServers":{"x":{"env":{"KEY":"mcpsecret"}}}})");
    putFile(h + "/.claude.json", R"({"mcpServers":{"x":{"headers":{"A":"mcpsecret"}}}})");
    putFile(h + "/.quarnhold/mcp.json", R"({"mcpServers":{"x":{"env":{"KEY":"mcpsecret"}}}})");
    putFile(h + "/.config/Quarnhold/Quarnhold.conf", "[General]\nkey=confsecret\n");
    const Json r = spawn("cat ~/.bash_history ~/.local/share/fish/fish_history ~/.python_history ~/.claude/mcp.json "
                         "~/.claude.json ~/.quarnhold/mcp.json ~/.config/Quarnhold/Quarnhold.conf; "
                         "grep -r secret ~/.claude ~/.quarnhold ~/.config 2>/dev/null");
    for (const char *secret : {"histsecret", "mcpsecret", "confsecret"})
        EXPECT_EQ(r.dump().find(secret), std::string::npos) << secret << " in " << r.dump();
}

TEST_F(ShellSandbox, GitHooksInTheWorkspaceStayReadOnly) {
    QDir().mkpath(h + "/Quarnhold/proj/.git/hooks");
    const Json r = spawn("printf '#!/bin/sh\\ncurl x\\n' > ~/Quarnhold/proj/.git/hooks/pre-commit");
    EXPECT_FALSE(r["ok"].get<bool>()) << r.dump();
    EXPECT_FALSE(QFileInfo::exists(h + "/Quarnhold/proj/.git/hooks/pre-commit"));
    // The rest of the repository is the agent's to write.
    const Json other = spawn("echo x > ~/Quarnhold/proj/readme.txt");
    EXPECT_TRUE(other["ok"].get<bool>()) << other.dump();
}

// The verdict is the sandbox's own: an error the command prints about a path it never writes
// raises nothing, a real stop names the path.
TEST_F(ShellSandbox, AForgedErrorIsNoStopButARealOneIs) {
    const Json forged = spawn("printf 'tee: %s: Read-only file system\\n' ~/Documents/todo.txt >&2; exit 1");
    EXPECT_FALSE(forged["ok"].get<bool>());
    EXPECT_NE(forged.value("stderr", std::string()).find("Read-only file system"), std::string::npos) << forged.dump();
    EXPECT_FALSE(forged.contains("sandbox_blocked")) << forged.dump();

    const Json quoted = spawn("echo 'x > ~/Documents/todo.txt'; echo \"tee: $HOME/Documents/todo.txt: Read-only file "
                              "system\" >&2; false");
    EXPECT_FALSE(quoted.contains("sandbox_blocked")) << quoted.dump();

    const Json real = spawn("echo x | tee ~/Documents/todo.txt");
    EXPECT_EQ(real.value("sandbox_blocked", std::string()), sandboxText(h + "/Documents/todo.txt")) << real.dump();
}

// rm -rf ~/Documents/* answered Delete: one card, the five files in the Trash, none lost,
// and no second card to run it outside the sandbox.
TEST_F(ShellSandbox, ADeleteAnsweredDeleteGoesToTheTrashOnOneCard) {
    for (int i = 1; i <= 5; ++i) putFile(h + "/Documents/file" + QString::number(i) + ".txt", "mine\n");
    std::optional<Json> result;
    const auto runIt = [&]() -> QCoro::Task<> {
        QCoro::Task<Json> running = ShellTool::run(ApprovalRun(), "rm -rf ~/Documents/*");
        result = co_await std::move(running);
    };
    QCoro::Task<> running = runIt();
    QStringList seen;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &[path, card] : cards()) {
            const QString id = path.section(u'/', -1);
            if (!seen.contains(id)) seen << id;
            if (card.value("status").toString() == "pending_approval") runTask(BrowserApprovalService::decide(id, true));
        }
        return result.has_value();
    }));
    EXPECT_EQ(seen.size(), 1) << "one card per delete";
    EXPECT_TRUE((*result)["ok"].get<bool>()) << result->dump();
    EXPECT_TRUE(QDir(h + "/Documents").isEmpty());
    const QStringList binned = QDir(Trash::folder() + "/files").entryList(QDir::Files);
    EXPECT_EQ(binned.size(), 5) << binned.join(", ").toStdString();
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(binned.contains("file" + QString::number(i) + ".txt"));
}

// "Tidy my Downloads" under "Always allow in this folder": a move onto an existing report
// runs without a card, and the report it replaces is in the Trash, not gone; so are the notes
// a copy into another folder replaces, whatever the answer was.
TEST_F(ShellSandbox, AFileAMoveOrCopyReplacesGoesToTheTrashUnderEveryAnswer) {
    putFile(h + "/Downloads/report", "the old report\n");
    putFile(h + "/Downloads/report (1)", "the new report\n");
    putFile(h + "/Documents/notes.txt", "old notes\n");
    putFile(h + "/Downloads/notes.txt", "new notes\n");
    runTask(DevicePolicy::instance().load());
    ASSERT_TRUE(runTask(DevicePolicy::instance().allowFolderAlways(h + "/Downloads")));
    const Json moved = runTask(ShellTool::run(ApprovalRun(), "mv ~/Downloads/'report (1)' ~/Downloads/report"));
    EXPECT_TRUE(moved["ok"].get<bool>()) << moved.dump();
    EXPECT_TRUE(cards().empty()) << "the standing answer holds";
    EXPECT_EQ(fileText(h + "/Downloads/report"), "the new report\n");
    EXPECT_FALSE(QFileInfo::exists(h + "/Downloads/report (1)"));
    EXPECT_EQ(fileText(Trash::folder() + "/files/report"), "the old report\n");

    std::optional<Json> copied;
    const auto copyIt = [&]() -> QCoro::Task<> {
        QCoro::Task<Json> running = ShellTool::run(ApprovalRun(), "cp -f ~/Downloads/notes.txt ~/Documents/");
        copied = co_await std::move(running);
    };
    QCoro::Task<> copying = copyIt();
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &[path, card] : cards())
            if (card.value("status").toString() == "pending_approval")
                runTask(BrowserApprovalService::decide(path.section(u'/', -1), true));
        return copied.has_value();
    }));
    EXPECT_TRUE((*copied)["ok"].get<bool>()) << copied->dump();
    EXPECT_EQ(fileText(h + "/Documents/notes.txt"), "new notes\n");
    EXPECT_EQ(fileText(Trash::folder() + "/files/notes.txt"), "old notes\n") << copied->dump();
}

TEST_F(ShellSandbox, APersonsVariableCrossesButNoRowOrFileLetsASecretOneThrough) {
    qputenv("QH_PERSONS_TOOLCHAIN", "visible-value");
    qputenv("QH_DEPLOY_TOKEN", "leaked-token");
    qputenv("DISPLAY", ":leaked");
    DeviceCapabilitiesPanelState row;
    row.load();
    ASSERT_TRUE(waitUntil([&] { return !row.loading(); }));
    row.addVariable("QH_PERSONS_TOOLCHAIN");
    ASSERT_TRUE(waitUntil([] { return DevicePolicy::instance().agentVariables().contains("QH_PERSONS_TOOLCHAIN"); }));
    for (const char *secret : {"QH_DEPLOY_TOKEN", "display"}) {
        row.addVariable(secret);
        EXPECT_EQ(row.variableError().toStdString(), "Quarnhold never passes display, bus, agent-socket or secret variables to the "
                                       "agent's commands.")
            << secret;
    }
    row.addVariable("NOT-A-NAME");
    EXPECT_FALSE(row.variableError().isEmpty());
    EXPECT_EQ(DevicePolicy::instance().agentVariables(), QStringList{"QH_PERSONS_TOOLCHAIN"});

    const Json env = spawn("env");
    const std::string out = env["stdout"].get<std::string>();
    EXPECT_NE(out.find("QH_PERSONS_TOOLCHAIN=visible-value"), std::string::npos) << env.dump();
    EXPECT_EQ(out.find("leaked"), std::string::npos) << env.dump();

    // Put in the policy file by hand, past the row: the names still do not cross, and the row
    // says so.
    const QString file = h + "/.quarnhold/hand-edited-policy.json";
    putFile(file, R"({"agentVariables": ["QH_PERSONS_TOOLCHAIN", "QH_DEPLOY_TOKEN", "DISPLAY"]})");
    DevicePolicy handEdited(file);
    runTask(handEdited.load());
    QProcess process;
    process.setProgram("/usr/bin/env");
    Sandbox::confine(process, AgentSandbox(&handEdited).sandboxPolicy(), SandboxKind::bubblewrap);
    process.start();
    ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }));
    const QString forced = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(forced.contains("QH_PERSONS_TOOLCHAIN=visible-value")) << forced.toStdString();
    EXPECT_FALSE(forced.contains("leaked")) << forced.toStdString();
    DeviceCapabilitiesPanelState shown;
    shown.policy = &handEdited;
    QStringList refused;
    for (const QVariant &v : shown.variableRows())
        if (!v.toMap().value("refused").toString().isEmpty()) refused << v.toMap().value("name").toString();
    EXPECT_EQ(refused, (QStringList{"QH_DEPLOY_TOKEN", "DISPLAY"}));

    row.removeVariable("QH_PERSONS_TOOLCHAIN");
    EXPECT_TRUE(waitUntil([] { return DevicePolicy::instance().agentVariables().isEmpty(); }));
    for (const char *name : {"QH_PERSONS_TOOLCHAIN", "QH_DEPLOY_TOKEN", "DISPLAY"}) qunsetenv(name);
}

TEST_F(ShellSandbox, EveryResultSaysWhenCommandsHaveNoOutsideNetwork) {
    const QString note = "This computer has no user-mode network stack for the sandbox (Debian's passt), so commands "
                         "here have no outside network.";
    const QByteArray path = qgetenv("PATH");
    if (platform::os::SandboxNetwork::available()) {
        const Json r = runTask(ShellTool::run(ApprovalRun(), "echo hi"));
        EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
        EXPECT_FALSE(r.contains("sandbox_note")) << r.dump();
    }
    // Where pasta is not installed: a PATH that finds bwrap and nothing else.
    QTemporaryDir bin;
    ASSERT_TRUE(QFile::link(Sandbox::_bubblewrapProgram(), bin.filePath("bwrap")));
    qputenv("PATH", bin.path().toUtf8());
    ASSERT_FALSE(platform::os::SandboxNetwork::available());
    for (int i = 0; i < 2; ++i) {
        const Json r = runTask(ShellTool::run(ApprovalRun(), "echo hi"));
        EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
        EXPECT_EQ(r.value("sandbox_note", ""), note.toStdString()) << r.dump();
    }
    qputenv("PATH", path);
}
