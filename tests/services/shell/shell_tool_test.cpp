#include "running_processes.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <optional>

#include "platform/time/clock.h"
#include "run_task.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/loop/shell_step_context.h"
#include "services/agent/tools/step_cancel_token.h"
#include "services/agent/tools/tool_cancel.h"
#include "services/shell/command_log.h"
#include "services/shell/shell_tool.h"
#include "temp_home.h"

using qh::ApprovalRun;
using qh::Json;
using qh::ShellTool;
using qh::test::runTask;
using qh::test::waitUntil;
using namespace std::chrono_literals;

namespace {



std::string str(const QString &s) { return s.toStdString(); }

Json runCommand(const QString &command, std::optional<QString> cwd = std::nullopt, ShellTool::OnOutput onOutput = {},
                qh::ShellStep step = qh::shellStepOf(qh::RunContext())) {
    return runTask(ShellTool::run(ApprovalRun{}, command, false, {}, std::move(onOutput), std::nullopt, std::nullopt,
                                  std::move(cwd), std::move(step)));
}

QString logText() {
    QFile file(qh::CommandLog::pathIn(ShellTool::workspace()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(ShellToolRun, ACdMovesTheNextCommandAndAFailureStillReportsItsFolder) {
    // In the home folder: the shared /tmp is not the command's own.
    QTemporaryDir there(qh::test::TempHome::current()->path() + QStringLiteral("/cd-XXXXXX"));
    const QString dir = QFileInfo(there.path()).canonicalFilePath();
    const Json cd = runCommand(QStringLiteral("cd ") + dir);
    EXPECT_TRUE(cd["ok"].get<bool>());
    EXPECT_EQ(cd["exitCode"], 0);
    EXPECT_EQ(cd["cwd"], str(dir));
    EXPECT_EQ(cd["cwd_changed"], "This command changed directory. The next one will run in " + str(dir) +
                                     " unless you pass working_directory.");
    EXPECT_EQ(ShellTool::lastCwd(), dir);
    EXPECT_FALSE(cd.contains("stdout"));

    const Json pwd = runCommand(QStringLiteral("pwd"));
    EXPECT_EQ(pwd["stdout"], str(dir));
    EXPECT_FALSE(pwd.contains("cwd_changed"));

    const Json failed = runCommand(QStringLiteral("cd / && false"));
    EXPECT_FALSE(failed["ok"].get<bool>());
    EXPECT_EQ(failed["exitCode"], 1);
    EXPECT_EQ(ShellTool::lastCwd(), QStringLiteral("/"));
}

TEST(ShellToolRun, KeysComeInTheirOrder) {
    const Json r = runCommand(QStringLiteral("cd / ; echo out; echo err >&2"));
    std::vector<std::string> keys;
    for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "exitCode", "seconds", "cwd", "cwd_changed", "stdout", "stderr"}));
    EXPECT_EQ(r["stdout"], "out");
    EXPECT_EQ(r["stderr"], "err");
}

TEST(ShellToolRun, AForgottenFolderAndALeftShellLeaveTheWorkspace) {
    auto gone = std::make_unique<QTemporaryDir>(qh::test::TempHome::current()->path() + QStringLiteral("/cd-XXXXXX"));
    const QString dir = QFileInfo(gone->path()).canonicalFilePath();
    runCommand(QStringLiteral("cd ") + dir);
    ASSERT_EQ(ShellTool::lastCwd(), dir);
    gone.reset();
    const Json pwd = runCommand(QStringLiteral("pwd"));
    EXPECT_EQ(pwd["stdout"], str(QFileInfo(ShellTool::workspace()).canonicalFilePath()));

    // exit skips the trailer: its own code, the starting folder, the remembered one unchanged.
    ShellTool::clearLastCwd();
    const Json left = runCommand(QStringLiteral("cd / ; exit 3"), QDir::tempPath());
    EXPECT_EQ(left["exitCode"], 3);
    EXPECT_EQ(left["cwd"], str(QDir::tempPath()));
    EXPECT_FALSE(left.contains("cwd_changed"));
    EXPECT_EQ(ShellTool::lastCwd(), std::nullopt);
}

TEST(ShellToolRun, OnDoneHearsOnlyOfASuccessfulRun) {
    QStringList done;
    const auto note = [&](const qh::ApprovalFacts &facts) { done << facts.target; };
    runTask(ShellTool::run(ApprovalRun{}, QStringLiteral("true"), false, note));
    runTask(ShellTool::run(ApprovalRun{}, QStringLiteral("false"), false, note));
    EXPECT_EQ(done, QStringList{QStringLiteral("true")});
}

TEST(ShellToolRun, AMissingFolderEndsEarlyAndLogsNothing) {
    const Json r = runCommand(QStringLiteral("pwd"), QStringLiteral("no/such/folder"));
    EXPECT_EQ(r, Json::parse(R"({"ok": false, "error": "There is no directory at no/such/folder."})"));
    EXPECT_TRUE(logText().isEmpty());
}

TEST(ShellToolRun, LongOutputIsClippedButEveryLineReachesTheCallback) {
    int lines = 0;
    const Json r = runCommand(QStringLiteral("seq 1 20000"), std::nullopt, [&](const QString &) { ++lines; });
    EXPECT_EQ(lines, 20000);
    const QString out = QString::fromStdString(r["stdout"].get<std::string>());
    EXPECT_TRUE(out.endsWith(QStringLiteral("\n… (output truncated)")));
    EXPECT_EQ(out.size(), 24000 + QStringLiteral("\n… (output truncated)").size());
}

TEST(ShellToolRun, TheMarkerNeverShowsEvenOnStandardError) {
    QStringList seen;
    const Json r = runCommand(QStringLiteral("echo __QUARNHOLD_CWD__/nowhere >&2; echo shown"), QStringLiteral("/"),
                              [&](const QString &l) { seen << l; });
    EXPECT_EQ(seen, QStringList{QStringLiteral("shown")});
    EXPECT_FALSE(r.contains("stderr"));
    // The trailer's own report comes last and wins.
    EXPECT_EQ(r["cwd"], "/");
}

TEST(ShellToolRun, ABackgroundProcessHoldingTheOutputDoesNotHoldTheAnswer) {
    const Json r = runCommand(QStringLiteral("sleep 60 & echo $!"), std::nullopt, [](const QString &) {});
    EXPECT_TRUE(r["ok"].get<bool>());
}

TEST(ShellToolRun, ATimeOutStopsTheWholeTreeAndSaysSo) {
    qh::platform::ScopedManualClock clock;
    const QByteArray marker = "300.4712" + QByteArray::number(::getpid());
    bool child = false;
    auto task = ShellTool::run(ApprovalRun{}, QString::fromLatin1("sleep " + marker + " & echo started; wait"), false, {},
                               [&](const QString &) { child = true; }, std::nullopt, 90s, std::nullopt,
                               qh::shellStepOf(qh::RunContext()));
    std::optional<Json> result;
    auto waiting = [&]() -> QCoro::Task<> { result = co_await std::move(task); };
    auto running = waiting();
    ASSERT_TRUE(waitUntil([&] { return child; }));
    EXPECT_TRUE(qh::test::someProcessHas(marker));
    ASSERT_TRUE(waitUntil([&] { return clock->nextDue() && clock->nextDue()->micros() >= clock->now().micros() + 89'000'000; }));
    clock->advance(90s);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE((*result)["ok"].get<bool>());
    EXPECT_TRUE((*result)["exitCode"].is_null());
    EXPECT_EQ((*result)["seconds"], 90);
    EXPECT_EQ((*result)["error"], "It was still running after 1 minutes and was stopped.");
    EXPECT_TRUE(waitUntil([&] { return !qh::test::someProcessHas(marker); }));
    EXPECT_TRUE(logText().contains(QStringLiteral("exit=null")));
}

TEST(ShellToolRun, AStopEndsTheRunWithTheStopResult) {
    auto token = qh::StepCancelToken::create();
    const qh::RunContext context = qh::RunContext().withToolCancel(token);
    const Json r = runCommand(QStringLiteral("echo started; sleep 300"), std::nullopt,
                              [&](const QString &) { token->cancel(); }, qh::shellStepOf(context));
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_TRUE(r["stopped_by_user"].get<bool>());
    EXPECT_EQ(r["stdout"], "started");
    EXPECT_TRUE(r["error"].get<std::string>().starts_with("Stopped by the user."));

    // Stopped before the shell started: the stop result alone, and no log record.
    QFile::remove(qh::CommandLog::pathIn(ShellTool::workspace()));
    const Json early = runCommand(QStringLiteral("echo never"), std::nullopt, {}, qh::shellStepOf(context));
    EXPECT_EQ(early, qh::stoppedToolResult());
    EXPECT_TRUE(logText().isEmpty());
}

TEST(ShellToolRun, TheGateRefusesBeforeAnythingRuns) {
    const Json r = runCommand(QStringLiteral("rm -rf /"));
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_EQ(r["refused"], true);
    EXPECT_TRUE(r.contains("note"));
    EXPECT_FALSE(r.contains("exitCode"));
    EXPECT_TRUE(logText().isEmpty());
}

TEST(ShellToolLog, RecordsEachRunOwnerOnlyAndRedacted) {
    runCommand(QStringLiteral("echo Bearer abcdefgh12345678\necho two"), QStringLiteral("/"));
    const QString log = logText();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[.\d]*  exit=0  cwd=/\n  echo Bearer \[redacted\]\necho two\n$)"))
                    .match(log)
                    .hasMatch())
        << log.toStdString();
    const QFileInfo info(qh::CommandLog::pathIn(ShellTool::workspace()));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther;
    EXPECT_FALSE(info.permissions() & others);
    EXPECT_TRUE(info.permissions().testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

namespace {

Json runScript(const QString &code) {
    return runTask(ShellTool::python(ApprovalRun{}, code, false, {}, std::nullopt, std::nullopt, QStringLiteral("/"),
                                     qh::shellStepOf(qh::RunContext())));
}

QStringList scratchFiles() {
    return QDir(ShellTool::_runtimeDir() + QStringLiteral("/scratch")).entryList(QDir::Files);
}

// Hides every interpreter from the probes for the life of the object.
struct NoPythonOnPath {
    QByteArray saved = qgetenv("PATH");
    QTemporaryDir empty;
    NoPythonOnPath() { qputenv("PATH", empty.path().toUtf8()); }
    ~NoPythonOnPath() { qputenv("PATH", saved); }
};

} // namespace

TEST(ShellToolPython, RunsFromAScratchFileThatIsGoneAfterwards) {
    const Json ok = runScript(QStringLiteral("import os\nprint('hi', os.getcwd())"));
    EXPECT_TRUE(ok["ok"].get<bool>());
    EXPECT_EQ(ok["stdout"], "hi /");
    EXPECT_TRUE(scratchFiles().isEmpty());

    const Json failed = runScript(QStringLiteral("raise SystemExit(4)"));
    EXPECT_EQ(failed["exitCode"], 4);
    EXPECT_TRUE(scratchFiles().isEmpty());
    // The log holds the interpreter line, not the script.
    EXPECT_TRUE(logText().contains(QStringLiteral("\n  \"python3\" \"") + ShellTool::_runtimeDir() +
                                   QStringLiteral("/scratch/zq_")));
    EXPECT_FALSE(logText().contains(QStringLiteral("SystemExit")));
}

TEST(ShellToolPython, WithoutAnInterpreterTheGateStillSpeaksFirst) {
    NoPythonOnPath hidden;
    EXPECT_EQ(runTask(ShellTool::pythonPath()), std::nullopt);
    const Json none = runScript(QStringLiteral("print(1)"));
    EXPECT_EQ(none["error"], "There is no Python on this computer yet. Quarnhold can install one for itself — ask to set "
                             "up the Python runtime.");
    const Json refused = runScript(QStringLiteral("import os\nos.system('rm -rf /')"));
    EXPECT_FALSE(refused["ok"].get<bool>());
    EXPECT_NE(refused["error"], none["error"]);
}

TEST(ShellToolPython, PrefersTheOwnRuntimeAndIgnoresLinks) {
    const QString runtime = ShellTool::_runtimeDir() + QStringLiteral("/python");
    QDir().mkpath(runtime + QStringLiteral("/a/bin"));
    QFile::link(QStringLiteral("/usr/bin/python3"), runtime + QStringLiteral("/python3"));
    EXPECT_NE(runTask(ShellTool::pythonPath()), runtime + QStringLiteral("/python3"));

    QFile own(runtime + QStringLiteral("/a/bin/python3"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();
    EXPECT_EQ(runTask(ShellTool::pythonPath()), runtime + QStringLiteral("/a/bin/python3"));
    // Deeper than three folders below the runtime is not searched.
    EXPECT_EQ(ShellTool::_findFileNamed(runtime, QStringLiteral("python3"), 1), std::nullopt);
}
