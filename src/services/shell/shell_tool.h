#pragma once
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

#include "platform/async/cancellation_token.h"
#include "platform/json.h"
#include "services/device/approval/approval_facts.h"
#include "services/device/approval/approval_run.h"
#include "services/device/files/path_probe.h"

class QProcess;

namespace qh {

// The tool step a run belongs to: its stop, and the step services of the agent loop that this
// layer cannot reach itself. The agent layer fills it from the run's context (shellStepOf).
struct ShellStep {
    // The step's stop token (zqToolCancel); none outside a step.
    std::shared_ptr<platform::CancelSignal> stop;
    // Registers a handler that really interrupts the step; the token's own onCancel when empty.
    std::function<platform::Subscription(std::function<void()>)> onStop;
    // The tool result of a stopped step.
    std::function<Json()> stoppedResult;
    // Stops a process together with everything it started; a plain kill when empty.
    std::function<QCoro::Task<>(QProcess *)> killTree;
};

// Runs shell command lines and Python scripts for the agent: classify, ask the approval gate,
// run under /bin/sh in the sandbox (AgentSandbox) with a trailer that reports where the command
// ended, collect the output, enforce the time-out and the person's stop, log the command. A
// command the sandbox stopped is run again outside only when the person allows it on a card. The folder the last command
// ended in is remembered process-wide, so a cd carries over to the next command.
class ShellTool {
public:
    ShellTool() = delete;

    using OnDone = std::function<void(const ApprovalFacts &)>;
    using OnOutput = std::function<void(const QString &line)>;

    static constexpr std::chrono::seconds kDefaultTimeout{600};
    static constexpr std::chrono::seconds kProbeTimeout{10};
    static constexpr qsizetype kBufferLimit = 24000;
    static inline const QString kCwdMarker = QStringLiteral("__QUARNHOLD_CWD__");

    // The result map of the run (or the gate's tool result when it may not run).
    static QCoro::Task<Json> run(ApprovalRun run, QString command, bool forceAsk = false, OnDone onDone = {},
                                 OnOutput onOutput = {}, std::optional<PathProbe> probe = std::nullopt,
                                 std::optional<std::chrono::seconds> timeout = std::nullopt,
                                 std::optional<QString> workingDirectory = std::nullopt, ShellStep step = {});
    static QCoro::Task<Json> python(ApprovalRun run, QString code, bool forceAsk = false, OnDone onDone = {},
                                    std::optional<PathProbe> probe = std::nullopt,
                                    std::optional<std::chrono::seconds> timeout = std::nullopt,
                                    std::optional<QString> workingDirectory = std::nullopt, ShellStep step = {});

    // ~/Quarnhold, made when missing.
    static QString workspace();
    // The interpreter to use: the own runtime's python3, else "python3" or "python" when it
    // answers --version; none when there is none.
    static QCoro::Task<std::optional<QString>> pythonPath();

    // The folder the last completed command ended in; none at start.
    static std::optional<QString> lastCwd();
    // Forgotten when the agent's conversation state is reset.
    static void clearLastCwd();

    // Steps, public for their tests.
    static QString _cwdFor(const std::optional<QString> &requested, const QString &workspace);
    static QString _withCwdProbe(const QString &command);
    static QString _shellFor(const QString &command);
    static QString _clip(const QString &text);
    // outside: run without the sandbox (the person allowed it). A run the sandbox stopped
    // carries the path it reached as "sandbox_blocked".
    static QCoro::Task<Json> _spawn(QString command, QString cwd, std::optional<std::chrono::seconds> timeout,
                                    OnOutput onOutput, ShellStep step, bool outside = false);
    // Runs the line confined. Without any sandbox, a command not proven read-only (and not
    // asked about already) asks first; a command the sandbox stopped is offered to the person
    // as one "Run outside the sandbox" card and run again only on their yes. shown: the
    // command as the card shows it.
    // deletesOutside: the line deletes outside the Quarnhold folder, so a stop by the sandbox
    // is never offered outside (that would delete for good, on a second card).
    static QCoro::Task<Json> _runConfined(ApprovalRun run, QString kind, QString shown, QString line, QString cwd,
                                          std::optional<std::chrono::seconds> timeout, OnOutput onOutput,
                                          ShellStep step, bool provenReadOnly, bool alreadyAsked,
                                          bool deletesOutside = false);
    // A line that only deletes (rm, rmdir, unlink), carried out as the file tool's delete so
    // what lies outside the Quarnhold folder goes to the Trash; none when the line does more
    // than delete or its targets cannot be read from it. Globs are matched as the shell does.
    static QCoro::Task<std::optional<Json>> _deleteToTrash(QString command, QString cwd, PathProbe probe);
    // A line of moves and copies (mv, cp) that replaces a file of the person's, carried out as
    // the file tool's move and copy so the replaced file goes to the Trash; none when it
    // replaces nothing of theirs, does more than move and copy, or its operands cannot be read.
    static QCoro::Task<std::optional<Json>> _replaceToTrash(QString command, QString cwd);
    // The card's facts: the command, and what it reached (none: it asks because nothing confines it).
    static ApprovalFacts _outsideFacts(const QString &command, const std::optional<QString> &reached);
    static void _record(const QString &command, const QString &startCwd, const Json &result);
    // ~/.quarnhold/runtime, made when missing.
    static QString _runtimeDir();
    static QCoro::Task<bool> _works(QString program);
    // The first regular file called name in root or up to maxDepth folders below it, depth
    // first; links are neither followed nor matched.
    static std::optional<QString> _findFileNamed(const QString &root, const QString &name, int maxDepth = 3);
};

} // namespace qh
