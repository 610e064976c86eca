/*
 * Runs shell commands and Python scripts behind an approval check, inside a sandbox where the
 * computer has one, and returns the outcome as JSON. run() and python() work out facts about the
 * text, ask ApprovalGate, then go through _runConfined to _spawn, which starts /bin/sh and gathers
 * its output. Before that, run() offers plain deletes and plain moves or copies to two helpers
 * that do them through LocalFilesTool, so that what is lost can land in the Trash. A command
 * blocked by the sandbox comes back to _runConfined, which may ask again and rerun it outside. The
 * folder a command ends in is kept for the whole process and becomes the next command's starting
 * folder.
 */
#include "services/shell/shell_tool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <glob.h>
#include <memory>
#include <signal.h>

#include "core/quarnhold_paths.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/os/sandbox.h"
#include "platform/os/sandbox_network.h"
#include "platform/registry/process_instance.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/device/approval/approval_gate.h"
#include "services/device/approval/approval_policy.h"
#include "services/device/files/local_files_tool.h"
#include "services/device/files/user_path.h"
#include "services/shell/agent_sandbox.h"
#include "services/shell/command_effects.h"
#include "services/shell/command_log.h"
#include "services/shell/command_rules.h"
#include "services/shell/read_only_command.h"
#include "services/shell/shell_output_lines.h"
#include "services/shell/where.h"

namespace qh {

namespace {

// One instance serves the whole process, so runs share it. _spawn writes lastCwd after a run that
// ended by itself, and _cwdFor reads it and drops it once the folder is gone.
struct ShellToolState {
    std::optional<QString> lastCwd;
    // The note that this computer confines commands less is given once.
    bool sandboxNoteGiven = false;
};

ShellToolState &shellState() { return platform::processInstance<ShellToolState>(); }

// Used where nothing was run, so there is no exitCode. Callers test "ok", which is why it must be
// present here too.
Json shellFailure(const QString &error) {
    Json r = Json::object();
    r["ok"] = false;
    r["error"] = error.toStdString();
    return r;
}

// The step's own stoppedResult wins when there is one. _spawn also lays these keys over the output
// of a half-finished run, so a key added here overwrites the one of the same name there.
Json shellStoppedResult(const ShellStep &step) {
    if (step.stoppedResult) return step.stoppedResult();
    Json r = Json::object();
    r["success"] = false;
    r["ok"] = false;
    r["stopped_by_user"] = true;
    return r;
}

// The gate's options for a step: force-ask, and the step's stop, which ends a wait for the
// person at once.
ApprovalCheckOptions shellGateOptions(bool forceAsk, const ShellStep &step) {
    // These options go to every gate call, the later cards of _runConfined included, so a stop
    // ends those waits as well.
    ApprovalCheckOptions options;
    options.forceAsk = forceAsk;
    options.cancel = step.stop;
    if (step.stop)
        options.honourStop = [step] {
            // The handler given to onStop is empty: the wait itself is ended through
            // options.cancel. The step is captured by value because the gate may call this after
            // the caller's reference is gone.
            return step.onStop ? step.onStop([] {}) : platform::Subscription();
        };
    return options;
}

// Takes the step by value because the stop listener starts it without waiting, and it can outlive
// the listener's call. A step with its own killTree does the whole job. Otherwise the process
// group gets SIGKILL: pid 4321 is signalled as -4321. The test for a pid above 1 matters, since
// kill(-1) would reach every process this user may signal.
QCoro::Task<> killShellTree(ShellStep step, QPointer<QProcess> process) {
    if (!process) co_return;
    if (step.killTree) {
        QCoro::Task<> killing = step.killTree(process);
        co_await std::move(killing);
    } else if (process->state() != QProcess::NotRunning) {
        // A confined shell leads its own session: its group goes with it (the sandbox's
        // launcher would otherwise leave the shell running).
        if (const qint64 pid = process->processId(); pid > 1) ::kill(-pid_t(pid), SIGKILL);
        // Still needed after the group kill: a shell that does not lead a group of its own is not
        // reached by the negative pid.
        process->kill();
    }
}

// The step's onStop is preferred to the bare token. With no stop at all the subscription is empty
// and the handler never runs. The caller must keep the result for as long as it wants to listen.
platform::Subscription onShellStop(const ShellStep &step, std::function<void()> handler) {
    if (!step.stop) return {};
    if (step.onStop) return step.onStop(std::move(handler));
    return step.stop->onCancel(std::move(handler));
}

// Collects one output stream: the marker line reports the folder, other lines are kept up to
// the buffer limit and all go to the callback.
struct ShellCollector {
    QString out;
    QString err;
    // Stays empty when the trailer never ran, for instance because the command itself called exit
    // or was killed. Readers then fall back to the starting folder.
    std::optional<QString> reportedCwd;
    ShellTool::OnOutput onOutput;

    void take(const QString &line, bool isErr) {
        if (line.startsWith(ShellTool::kCwdMarker)) {
            // The trailer reports on standard output, after everything the command printed
            // there; a marker on standard error could arrive after it and is only dropped.
            const QString folder = line.mid(ShellTool::kCwdMarker.size()).trimmed();
            // A later marker replaces an earlier one, so text in the command's own output that
            // looks like a marker loses to the trailer, which prints last.
            if (!folder.isEmpty() && !isErr) reportedCwd = folder;
            return;
        }
        QString &buffer = isErr ? err : out;
        // The size is tested before the line is added, so the buffer can pass the limit by one
        // line. _clip relies on that excess to know that it must cut and say so.
        if (buffer.size() < ShellTool::kBufferLimit) buffer += line + u'\n';
        if (onOutput) onOutput(line);
    }
};

// Whole minutes, rounded down: 150 seconds gives "2".
QString shellMinutesText(std::chrono::seconds limit) { return QString::number(limit.count() / 60); }

// What the sandbox here cannot give: bubblewrap without pasta leaves a command no outside
// network (said in every result, or the model takes a failed download for a fault of its
// own); a sandbox weaker than bubblewrap is said once per process, in the first result.
std::optional<QString> weakerSandboxNote(platform::os::SandboxKind kind) {
    using platform::os::SandboxKind;
    if (kind == SandboxKind::bubblewrap) {
        if (platform::os::SandboxNetwork::available()) return std::nullopt;
        return QStringLiteral("This computer has no user-mode network stack for the sandbox (Debian's passt), so "
                              "commands here have no outside network.");
    }
    ShellToolState &state = shellState();
    if (state.sandboxNoteGiven) return std::nullopt;
    // Set before the text is chosen, and shared by the two cases below. The bubblewrap case
    // returns earlier and leaves the flag alone, so its network note can repeat.
    state.sandboxNoteGiven = true;
    if (kind == SandboxKind::landlock)
        return QStringLiteral("Bubblewrap cannot run on this computer, so commands run under Landlock's write rules: "
                              "they can write only in the Quarnhold folder and the folders you always allow, but only "
                              "the approval rules keep them from reading credentials.");
    return QStringLiteral("This computer cannot confine commands (bubblewrap cannot run and the kernel has no "
                          "Landlock), so every command that may change something asks first.");
}

} // namespace

std::optional<QString> ShellTool::lastCwd() { return shellState().lastCwd; }

void ShellTool::clearLastCwd() { shellState().lastCwd.reset(); }

QString ShellTool::workspace() { return QuarnholdPaths::root(); }

// Creates the folder on each call. mkpath also succeeds when it already exists, so callers need no
// check of their own.
QString ShellTool::_runtimeDir() {
    const QString dir = QuarnholdPaths::_home() + QStringLiteral("/.quarnhold/runtime");
    QDir().mkpath(dir);
    return dir;
}

// The order is the requested folder, then the last one, then the workspace. A requested folder is
// only trimmed here; _spawn is what refuses one that does not exist.
QString ShellTool::_cwdFor(const std::optional<QString> &requested, const QString &workspace) {
    auto &state = shellState();
    // The last folder may have been deleted since. Without this reset each later command would
    // fail in _spawn with "no directory" until someone passed a folder.
    if (state.lastCwd && !QFileInfo(*state.lastCwd).isDir()) state.lastCwd.reset();
    if (requested && !requested->trimmed().isEmpty()) return requested->trimmed();
    return state.lastCwd.value_or(workspace);
}

// The status must be saved first, because printf sets $? again. The trailer starts on a new line
// so that a command ending in a # comment or a here-document terminator does not swallow it. For
// "cd /tmp" the shell prints the marker followed by /tmp. It runs in the same shell as the
// command, or $PWD would not show the change.
QString ShellTool::_withCwdProbe(const QString &command) {
    return command + QStringLiteral("\n__zq_code=$?\nprintf '%s%s\\n' '") + kCwdMarker + QStringLiteral("' \"$PWD\"");
}

// Expects text that has been through _withCwdProbe. For "false" the saved code is 1 while printf
// ends with 0; without this line the shell would report 0 and the failure would be lost.
QString ShellTool::_shellFor(const QString &command) { return command + QStringLiteral("\nexit $__zq_code"); }

// Cuts first, then trims the end, then adds the note, so the note follows the last visible
// character. Leading spaces stay, as they can be indentation. The length counts QString's UTF-16
// units, not bytes.
QString ShellTool::_clip(const QString &text) {
    auto trimEnd = [](QString s) {
        qsizetype end = s.size();
        while (end > 0 && s.at(end - 1).isSpace()) --end;
        s.truncate(end);
        return s;
    };
    if (text.size() > kBufferLimit) return trimEnd(text.left(kBufferLimit)) + QStringLiteral("\n… (output truncated)");
    return trimEnd(text);
}

// The steps are gate, Trash for deletes, Trash for replaced files, then the shell. Each helper
// answers with nullopt when the line is not one it handles. It must do so before it has touched
// any file, because the same line then goes on to the next step and would otherwise be carried out
// twice.
QCoro::Task<Json> ShellTool::run(ApprovalRun run, QString command, bool forceAsk, OnDone onDone, OnOutput onOutput,
                                 std::optional<PathProbe> probe, std::optional<std::chrono::seconds> timeout,
                                 std::optional<QString> workingDirectory, ShellStep step) {
    const QString ws = workspace();
    const QString cwd = _cwdFor(workingDirectory, ws);
    // Judged against the same cwd the command will start in, so a relative path means the same
    // place to the gate and to the shell.
    ApprovalFacts facts = CommandRules::facts(command, cwd, ws, probe);
    QCoro::Task<GateOutcome> checking =
        ApprovalGate::check(facts, run, QStringLiteral("shell"), shellGateOptions(forceAsk, step));
    const GateOutcome outcome = co_await std::move(checking);
    // The stopped result is built in advance; toToolResult picks what fits the outcome.
    if (!outcome.allows) co_return outcome.toToolResult(shellStoppedResult(step));

    // A delete outside the Quarnhold folder goes to the Trash, as the file tool's does: the
    // sandbox would stop it, and running it outside would delete for good.
    const bool deletesOutside = !facts.deletedPaths.isEmpty() || facts.approvalClass == ApprovalClass::wipe ||
                                facts.approvalClass == ApprovalClass::removeOutside ||
                                (facts.alwaysAsk && CommandEffects(CommandRules::collapsed(command)).deletes());
    // The flag is kept after this block: if the helper declines and the shell runs the delete,
    // _runConfined uses it to refuse a rerun outside the sandbox.
    if (deletesOutside) {
        QCoro::Task<std::optional<Json>> trashing =
            _deleteToTrash(command, cwd, probe ? *probe : PathProbe::machine());
        if (std::optional<Json> trashed = co_await std::move(trashing)) {
            // onDone is for success only. If even one target failed, "ok" is false and it is not
            // called.
            if (trashed->value("ok", false) && onDone) onDone(facts);
            co_return std::move(*trashed);
        }
    }

    // So does a file of the person's that a move or a copy replaces, whichever answer let it run.
    {
        QCoro::Task<std::optional<Json>> replacing = _replaceToTrash(command, cwd);
        if (std::optional<Json> replaced = co_await std::move(replacing)) {
            if (replaced->value("ok", false)) {
                // The same bookkeeping as after a real shell run below, needed here because this
                // path returns before reaching it.
                for (const QString &path : facts.createdPaths) ApprovalPolicy::noteCreated(path);
                if (onDone) onDone(facts);
            }
            co_return std::move(*replaced);
        }
    }

    // The command is passed twice: first as the text a card shows, then as the line to run. They
    // differ for python(). outcome.answer is set when somebody answered a card, which spares a
    // second one on a computer without a sandbox.
    QCoro::Task<Json> spawning =
        _runConfined(run, QStringLiteral("shell"), command, command, cwd, timeout, std::move(onOutput), std::move(step),
                     ReadOnlyCommand::isReadOnlyCommand(command), outcome.answer.has_value(), deletesOutside);
    Json result = co_await std::move(spawning);
    // A failed command may not have created what its text names, so its paths are noted only on
    // success.
    if (result.value("ok", false)) {
        for (const QString &path : facts.createdPaths) ApprovalPolicy::noteCreated(path);
        if (onDone) onDone(facts);
    }
    co_return result;
}

// Writes the code to a scratch file, runs that file as an ordinary shell line, and removes it
// afterwards. The gate and the cards see the code itself, not the line that starts the file.
QCoro::Task<Json> ShellTool::python(ApprovalRun run, QString code, bool forceAsk, OnDone onDone,
                                    std::optional<PathProbe> probe, std::optional<std::chrono::seconds> timeout,
                                    std::optional<QString> workingDirectory, ShellStep step) {
    const QString ws = workspace();
    const QString cwd = _cwdFor(workingDirectory, ws);
    QCoro::Task<std::optional<QString>> finding = pythonPath();
    // Looked up before the gate because the facts depend on whose interpreter will run. That there
    // is none is reported only after approval.
    const std::optional<QString> interpreter = co_await std::move(finding);
    // "/home/u/.quarnhold/runtime/python/bin/python3" counts as own. A bare "python3", which
    // pythonPath returns for the system's interpreter, does not.
    const bool ownPython =
        interpreter && QString(*interpreter).replace(u'\\', u'/').toLower().contains(QStringLiteral("/.quarnhold/"));
    const PathProbe pathProbe = probe ? *probe : PathProbe::machine();
    ApprovalFacts facts = CommandRules::scriptFacts(code, cwd, ownPython, pathProbe, ws);
    QCoro::Task<GateOutcome> checking =
        ApprovalGate::check(facts, run, QStringLiteral("python"), shellGateOptions(forceAsk, step));
    const GateOutcome outcome = co_await std::move(checking);
    if (!outcome.allows) co_return outcome.toToolResult(shellStoppedResult(step));
    if (!interpreter)
        co_return shellFailure(QStringLiteral("There is no Python on this computer yet. Quarnhold can install one for "
                                              "itself — ask to set up the Python runtime."));

    const QString scratch = _runtimeDir() + QStringLiteral("/scratch");
    QDir().mkpath(scratch);
    // Named by the current microsecond. If two scripts ever got the same name, NewOnly makes the
    // second open fail instead of overwriting the first.
    const QString file =
        scratch + QStringLiteral("/zq_") + QString::number(platform::now().micros()) + QStringLiteral(".py");
    {
        // The inner scope closes the file, which flushes it, before the interpreter is started.
        // The permissions let only the owner read it, since the code may hold private text.
        QFile script(file);
        if (!script.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            co_return shellFailure(QStringLiteral("Could not write the script: ") + script.errorString());
        script.write(code.toUtf8());
    }
    // Both paths are quoted so that a home folder with a space in its name stays one word for the
    // shell.
    const QString line = u'"' + *interpreter + QStringLiteral("\" \"") + file + u'"';
    Json result;
    try {
        // The kind and the shown text are those of the script, the line is the one that starts the
        // file. provenReadOnly is false: no read-only test is made for Python code.
        QCoro::Task<Json> spawning = _runConfined(run, QStringLiteral("python"), code, line, cwd, timeout, {},
                                                  std::move(step), false, outcome.answer.has_value());
        result = co_await std::move(spawning);
    } catch (...) {
        // An exception from the run must not leave the script behind, so it is removed here as
        // well as on the normal path.
        QFile::remove(file);
        throw;
    }
    QFile::remove(file);
    if (result.value("ok", false)) {
        for (const QString &path : facts.createdPaths) ApprovalPolicy::noteCreated(path);
        if (onDone) onDone(facts);
    }
    co_return result;
}

// Carries out a list of plain mv and cp commands through the file tool when at least one of them
// would replace a file that belongs in the Trash. It first plans every step, then runs them. Each
// nullopt lies in the planning half, so a line handed back to the shell has changed nothing.
QCoro::Task<std::optional<Json>> ShellTool::_replaceToTrash(QString command, QString cwd) {
    const QString line = CommandRules::collapsed(command.trimmed());
    const CommandEffects effects(line, QDir::homePath());
    const std::optional<QString> skeleton = ReadOnlyCommand::skeleton(line);
    // The file tool can only do one step after another. A redirection, pipe, substitution or & (so
    // && too) needs the shell, as does a line with code the analysis could not see.
    if (!skeleton || skeleton->contains(u'>') || skeleton->contains(u'<') || skeleton->contains(u'|') ||
        skeleton->contains(u'`') || skeleton->contains(QStringLiteral("$(")) || skeleton->contains(u'&') ||
        effects.unseenCode() || effects.commands().isEmpty())
        co_return std::nullopt;
    const Where where(workspace(), cwd, PathProbe::machine());
    struct Step {
        QString from;
        QString to;
        bool move;
    };
    // Filled for all commands before any step runs: an unknown option in the last command still
    // sends the whole line to the shell, not just its rest.
    QList<Step> steps;
    bool replaces = false;
    for (const ShellCommand &cmd : effects.commands()) {
        const QString program = cmd.program();
        if (program != u"mv" && program != u"cp") co_return std::nullopt;
        // mv takes folders without any option, so it starts as recursive; cp needs -r, -R or
        // --recursive. The flags are fresh for each command of the line.
        bool recursive = program == u"mv", operandsOnly = false, intoFolderGiven = false, noFolder = false;
        QString intoFolder;
        QStringList operands;
        const QList<ShellWord> &words = cmd.words;
        for (qsizetype i = 1; i < words.size(); ++i) {
            const ShellWord &w = words.at(i);
            // A variable or wildcard gets its final value only in the shell, so the target cannot
            // be known here.
            if (w.expands || w.globs) co_return std::nullopt;
            const QString &v = w.value;
            // A lone "-" is a name, not an option, and after "--" everything is a name, even "-f".
            if (operandsOnly || !v.startsWith(u'-') || v == u"-") {
                operands << Where::normalise(where.resolve(v));
            } else if (v == u"--") {
                operandsOnly = true;
            } else if (v == u"-t" || v == u"--target-directory") {
                // The folder is the next word, so the index moves on. A missing or opaque word
                // leaves the line to the shell.
                if (++i >= words.size() || words.at(i).opaque()) co_return std::nullopt;
                intoFolder = Where::normalise(where.resolve(words.at(i).value));
                intoFolderGiven = true;
            } else if (v.startsWith(QStringLiteral("--target-directory="))) {
                // Takes everything after the first "=", so a folder name that contains "=" stays
                // whole.
                intoFolder = Where::normalise(where.resolve(v.section(u'=', 1)));
                intoFolderGiven = true;
            } else if (v == u"-T" || v == u"--no-target-directory") {
                noFolder = true;
            } else if (v == u"--force" || v == u"--verbose" || v == u"--recursive") {
                recursive = recursive || v == u"--recursive";
            } else if (!v.startsWith(QStringLiteral("--"))) {
                // Options that keep what is there (-n, -b, -i, -u) or change what a copy is
                // leave the line to the shell.
                for (const QChar c : QStringView(v).mid(1)) {
                    // Letters can be bundled: -rf sets recursive and passes, while -rfn stops at n
                    // and goes to the shell.
                    if (c == u'r' || c == u'R') recursive = true;
                    else if (c != u'f' && c != u'v') co_return std::nullopt;
                }
            } else {
                co_return std::nullopt;
            }
        }
        if (!intoFolderGiven) {
            // Without -t the last operand is the destination: "cp a b docs" leaves a and b as
            // sources and docs as the target.
            if (operands.size() < 2) co_return std::nullopt;
            intoFolder = operands.takeLast();
        }
        const QFileInfo folder(intoFolder);
        // -T means the destination is never entered, even if it is a folder. Such a target is
        // caught by the folder test below and left to the shell.
        const bool into = intoFolderGiven || (!noFolder && folder.isDir());
        // Several sources cannot share one target name. The shell gives the proper error for that.
        if (!into && operands.size() != 1) co_return std::nullopt;
        for (const QString &from : std::as_const(operands)) {
            const QFileInfo source(from);
            // exists() follows links, so a link whose target is gone needs the second test to
            // count as there. The check sees the disk before any step has run: "mv a b; mv b c"
            // with no b yet therefore goes to the shell.
            if (!source.exists() && !source.isSymLink()) co_return std::nullopt;
            if (source.isDir() && !recursive) co_return std::nullopt;
            // Moving /tmp/a.txt into the folder /home/u/docs gives /home/u/docs/a.txt; with a
            // plain file name as destination the name is used as it is.
            const QString to = into ? intoFolder + u'/' + source.fileName() : intoFolder;
            const QFileInfo there(to);
            // A folder onto a folder merges or fails in the shell: left to it.
            if (there.isDir() && !there.isSymLink()) co_return std::nullopt;
            // Source and target being the same path is no replacement. One hit is enough, and then
            // all steps of the line are done here, also those that replace nothing.
            if ((there.exists() || there.isSymLink()) && to != from && LocalFilesTool::_binned(to)) replaces = true;
            steps.append({from, to, program == u"mv"});
        }
    }
    // With nothing to save, the shell runs the line as written.
    if (!replaces) co_return std::nullopt;

    LocalFilesTool files;
    QStringList done, binned, errors;
    for (const Step &step : steps) {
        Json args = Json::object();
        args["path"] = step.from.toStdString();
        args["to"] = step.to.toStdString();
        // Allows the file tool to replace the target, which is what mv and cp do by default.
        args["overwrite"] = true;
        try {
            QCoro::Task<Json> moving = files.execute(step.move ? QStringLiteral("move") : QStringLiteral("copy"), std::move(args));
            const Json result = co_await std::move(moving);
            done << step.from + QStringLiteral(" → ") + step.to;
            // The file tool's own report decides, so only what really went to the Trash is listed
            // as restorable.
            if (result.value("replaced_moved_to", std::string()) == "Trash") binned << step.to;
        } catch (const LocalFilesError &e) {
            errors << step.from + QStringLiteral(": ") + e.message();
            // The first error ends the list, so later steps do not act on files an earlier one was
            // meant to put in place. What was done before it is still reported in stdout.
            break;
        }
    }
    Json result = Json::object();
    result["ok"] = errors.isEmpty();
    result["exitCode"] = errors.isEmpty() ? 0 : 1;
    result["cwd"] = cwd.toStdString();
    QStringList said;
    if (!done.isEmpty()) said << QStringLiteral("Done: ") + done.join(QStringLiteral(", "));
    if (!binned.isEmpty())
        said << QStringLiteral("What they replaced was moved to the Trash (it can be restored from there): ") +
                    binned.join(QStringLiteral(", "));
    if (!said.isEmpty()) result["stdout"] = said.join(u'\n').toStdString();
    if (!errors.isEmpty()) result["stderr"] = errors.join(u'\n').toStdString();
    result["trash"] = "A file outside the Quarnhold folder that a move or copy replaces goes to the Trash, as a delete does.";
    // No shell ran, so _spawn's own record does not happen; without this the command would be
    // absent from the log.
    _record(command, cwd, result);
    co_return result;
}

// Builds one of two cards. Without a reached place there is no sandbox at all and the question
// comes before the run. With one, the sandbox has already stopped the command there.
ApprovalFacts ShellTool::_outsideFacts(const QString &command, const std::optional<QString> &reached) {
    // The reason leads with the command: a notification shows the reason alone.
    QString shown = command.simplified();
    // At most 200 characters, the ellipsis included. Only the reason is shortened; the full
    // command is passed beside it.
    if (shown.size() > 200) shown = shown.left(199) + u'…';
    if (!reached)
        return ApprovalFacts::of(ApprovalClass::outsideSandbox, QStringLiteral("Run without a sandbox"), command,
                                 QStringLiteral("“") + shown +
                                     QStringLiteral("”: this computer cannot confine commands (bubblewrap cannot run "
                                                    "here and the kernel has no Landlock), so it can reach everything "
                                                    "you can"));
    return ApprovalFacts::of(ApprovalClass::outsideSandbox, QStringLiteral("Run outside the sandbox"), command,
                             QStringLiteral("“") + shown + QStringLiteral("”: the sandbox stopped it at ") + *reached +
                                 QStringLiteral(". In the sandbox a command writes only in the Quarnhold folder and "
                                                "the folders you always allow, and sees no credentials. Outside it, it "
                                                "can reach everything you can"));
}

// Turns a plain list of rm, rmdir and unlink commands into deletes by the file tool. As in
// _replaceToTrash, the whole line is read before anything is deleted, and nullopt means the shell
// gets it untouched.
QCoro::Task<std::optional<Json>> ShellTool::_deleteToTrash(QString command, QString cwd, PathProbe probe) {
    const QString line = CommandRules::collapsed(command.trimmed());
    const CommandEffects effects(line, probe.home);
    const std::optional<QString> skeleton = ReadOnlyCommand::skeleton(line);
    // Only a plain list of deletes: no redirection, pipe, substitution or code of its own.
    if (!skeleton || skeleton->contains(u'>') || skeleton->contains(u'<') || skeleton->contains(u'|') ||
        skeleton->contains(u'`') || skeleton->contains(QStringLiteral("$(")) || skeleton->contains(u'&') ||
        effects.unseenCode() || effects.commands().isEmpty() || effects.deletedPlaces().fromInput)
        co_return std::nullopt;
    const Where where(workspace(), cwd, probe);
    struct Target {
        QString path;
        bool recursive;
        bool folders;  // rmdir and rm -d: empty folders too
        bool missingOk;
    };
    // Each target carries the options of its own command: in "rm -r a; rm b" only a may be a
    // folder with contents.
    QList<Target> targets;
    for (const ShellCommand &cmd : effects.commands()) {
        const QString program = cmd.program();
        if (program != u"rm" && program != u"rmdir" && program != u"unlink") co_return std::nullopt;
        // rmdir may take folders but is not recursive. operands turns true at "--", after which a
        // word such as "-f" is a file name.
        bool recursive = false, folders = program == u"rmdir", missingOk = false, operands = false;
        QList<ShellWord> words;
        for (const ShellWord &w : cmd.words.mid(1)) {
            if (operands || !w.value.startsWith(u'-') || w.value == u"-") {
                words << w;
                continue;
            }
            if (w.value == u"--") {
                operands = true;
                continue;
            }
            if (w.value.startsWith(QStringLiteral("--"))) {
                // An option not listed here could change what is deleted, so the whole line is
                // given back.
                if (w.value == u"--recursive") recursive = true;
                else if (w.value == u"--force") missingOk = true;
                else if (w.value == u"--dir") folders = true;
                else if (w.value != u"--verbose" && w.value != u"--one-file-system" && w.value != u"--preserve-root")
                    co_return std::nullopt;
                continue;
            }
            for (const QChar c : QStringView(w.value).mid(1)) {
                if (c == u'r' || c == u'R') recursive = true;
                else if (c == u'f') missingOk = true;
                else if (c == u'd') folders = true;
                else if (c != u'v' && c != u'i' && c != u'I' && c != u'p') co_return std::nullopt;
            }
        }
        // A delete without operands is an error whose wording is the shell's business.
        if (words.isEmpty()) co_return std::nullopt;
        for (const ShellWord &w : words) {
            // An expanding word, such as one with a variable, has no known path before the shell
            // runs it.
            if (w.expands) co_return std::nullopt;
            const QString absolute = Where::normalise(where.resolve(w.value));
            if (!w.globs) {
                targets.append({absolute, recursive, folders, missingOk});
                continue;
            }
            QString pattern = w.pattern;
            // glob() resolves relative patterns against this process's own folder, not the
            // command's, so the command's folder is put in front.
            if (!pattern.startsWith(u'/')) pattern = Where::join(where.cwd(), pattern);
            glob_t found{};
            // Flags of 0 keep the usual shell-like behaviour: sorted results, and a leading dot
            // that a wildcard does not match. For *.log in a folder with a.log and b.log, two
            // targets are added. An unmatched pattern stays as a literal name and ends up as "No
            // such file" unless -f was given.
            const int rc = ::glob(QFile::encodeName(pattern).constData(), 0, nullptr, &found);
            if (rc == 0)
                for (size_t i = 0; i < found.gl_pathc; ++i)
                    targets.append({QFile::decodeName(found.gl_pathv[i]), recursive, folders, missingOk});
            else if (rc == GLOB_NOMATCH)
                // The shell passes an unmatched pattern as it is.
                targets.append({absolute, recursive, folders, missingOk});
            ::globfree(&found);
        }
    }

    LocalFilesTool files;
    QStringList trashed, removed, errors;
    for (const Target &t : targets) {
        const QFileInfo info(t.path);
        // The link test lets a dangling link be deleted; exists() alone would report it as
        // missing.
        if (!info.exists() && !info.isSymLink()) {
            if (!t.missingOk) errors << t.path + QStringLiteral(": No such file or directory");
            continue;
        }
        // A link to a folder passes, because the link is what gets deleted and not the folder
        // behind it.
        if (info.isDir() && !info.isSymLink() && !t.recursive && !t.folders) {
            errors << t.path + QStringLiteral(": Is a directory");
            continue;
        }
        Json args = Json::object();
        args["path"] = t.path.toStdString();
        // Stays false for rmdir and rm -d, so the file tool is not told to take a folder's
        // contents along.
        args["recursive"] = t.recursive;
        try {
            QCoro::Task<Json> deleting = files.execute(QStringLiteral("delete"), std::move(args));
            // Sorted by what the file tool reports, so that a file deleted for good is never
            // described as restorable.
            const Json done = co_await std::move(deleting);
            (done.value("moved_to", std::string()) == "Trash" ? trashed : removed) << t.path;
        } catch (const LocalFilesError &e) {
            // The loop goes on with the next target, as rm does. The result is then not ok, but
            // lists both what went and what failed.
            errors << t.path + QStringLiteral(": ") + e.message();
        }
    }
    Json result = Json::object();
    result["ok"] = errors.isEmpty();
    result["exitCode"] = errors.isEmpty() ? 0 : 1;
    result["cwd"] = cwd.toStdString();
    QStringList said;
    if (!trashed.isEmpty())
        said << QStringLiteral("Moved to the Trash (it can be restored from there): ") + trashed.join(QStringLiteral(", "));
    if (!removed.isEmpty()) said << QStringLiteral("Deleted: ") + removed.join(QStringLiteral(", "));
    if (!said.isEmpty()) result["stdout"] = said.join(u'\n').toStdString();
    if (!errors.isEmpty()) result["stderr"] = errors.join(u'\n').toStdString();
    result["trash"] = "A delete outside the Quarnhold folder goes to the Trash, as the file tool's delete does.";
    _record(command, cwd, result);
    co_return result;
}

// Runs the line in the sandbox and decides what a block means. There are at most two runs, and the
// second needs a yes on its own card. The reason for a block travels from _spawn under the key
// "sandbox_blocked".
QCoro::Task<Json> ShellTool::_runConfined(ApprovalRun run, QString kind, QString shown, QString line, QString cwd,
                                          std::optional<std::chrono::seconds> timeout, OnOutput onOutput,
                                          ShellStep step, bool provenReadOnly, bool alreadyAsked,
                                          bool deletesOutside) {
    using platform::os::SandboxKind;
    QCoro::Task<SandboxKind> probing = platform::os::Sandbox::kind();
    const SandboxKind sandbox = co_await std::move(probing);
    const std::optional<QString> note = weakerSandboxNote(sandbox);
    // Each return below goes through this, so the note reaches the model on refusals and failures
    // too. weakerSandboxNote may have used up its only chance by now, and a return without it
    // would lose the note.
    auto withNote = [&note](Json result) {
        if (note) result["sandbox_note"] = note->toStdString();
        return result;
    };
    // Without confinement, approval is all that stands between the command and the files. A card
    // is skipped only if the line is proven read-only or a person has already answered for it.
    if (sandbox == SandboxKind::none && !provenReadOnly && !alreadyAsked) {
        QCoro::Task<GateOutcome> asking =
            ApprovalGate::check(_outsideFacts(shown, std::nullopt), run, kind, shellGateOptions(false, step));
        const GateOutcome outcome = co_await std::move(asking);
        if (!outcome.allows) co_return withNote(outcome.toToolResult(shellStoppedResult(step)));
    }

    // onOutput and step are copied, not moved, because a second run may need them.
    QCoro::Task<Json> spawning = _spawn(line, cwd, timeout, onOutput, step);
    Json result = co_await std::move(spawning);
    const auto blocked = result.find("sandbox_blocked");
    if (blocked == result.end() || !blocked->is_string()) co_return withNote(std::move(result));
    const QString reached = QString::fromStdString(blocked->get<std::string>());
    // Internal to these two methods, so it is taken out before the result goes on. The text is
    // copied first, as erasing invalidates the iterator.
    result.erase(blocked);
    if (deletesOutside) {
        // One card per delete: this one was answered already, and outside it would be for good.
        result["sandbox"] = (QStringLiteral("The sandbox stopped it at ") + reached +
                             QStringLiteral(". A delete outside the Quarnhold folder is not run outside the sandbox: "
                                            "delete those files in a command of their own (rm and the paths), or "
                                            "with the file tool, and they go to the Trash."))
                                .toStdString();
        co_return withNote(std::move(result));
    }

    // Never again outside on its own: only the person's yes on this card runs it there.
    QCoro::Task<GateOutcome> asking =
        ApprovalGate::check(_outsideFacts(shown, reached), run, kind, shellGateOptions(false, step));
    const GateOutcome outcome = co_await std::move(asking);
    if (!outcome.allows) {
        // Fixed words for the four answers named here; in other cases, such as a refusal without a
        // question, the gate's own reason is given.
        QString why = outcome.reason;
        if (outcome.answer == ApprovalAnswer::denied) why = QStringLiteral("the person said no.");
        else if (outcome.answer == ApprovalAnswer::timedOut) why = QStringLiteral("nobody answered in time.");
        else if (outcome.answer == ApprovalAnswer::unreachable) why = QStringLiteral("nobody could be asked.");
        else if (outcome.answer == ApprovalAnswer::stopped) why = QStringLiteral("the step was stopped.");
        // The first run's output and exit code stay in the result, so the model sees how far the
        // command came.
        result["sandbox"] = (QStringLiteral("The sandbox stopped it at ") + reached +
                             QStringLiteral(", and it was not run outside the sandbox: ") + why)
                                .toStdString();
        co_return withNote(std::move(result));
    }
    // The whole line starts again from the beginning in the same cwd, not from the point where it
    // was stopped. Its result replaces the first one.
    QCoro::Task<Json> again = _spawn(line, cwd, timeout, std::move(onOutput), std::move(step), /*outside=*/true);
    Json outside = co_await std::move(again);
    outside["sandbox"] = "Run outside the sandbox, as the person allowed.";
    co_return withNote(std::move(outside));
}

// Starts the shell, then waits for its end, a time-out or a failed start. A stop does not end the
// wait directly: it kills the shell, and the shell's end does. Returns before the start leave no
// log entry.
QCoro::Task<Json> ShellTool::_spawn(QString command, QString cwd, std::optional<std::chrono::seconds> timeout,
                                    OnOutput onOutput, ShellStep step, bool outside) {
    // Checked here so that a wrong folder gets a clear message and not a failed start.
    if (!QFileInfo(cwd).isDir()) co_return shellFailure(QStringLiteral("There is no directory at ") + cwd + u'.');
    if (platform::isCancelled(step.stop)) co_return shellStoppedResult(step);

    const QString script = _shellFor(_withCwdProbe(command));
    QHash<QString, QString> extra = childTextEnvironment(QProcessEnvironment::systemEnvironment());
    QCoro::Task<QHash<QString, QString>> pathing = UserPath::environment();
    const QHash<QString, QString> withPath = co_await std::move(pathing);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) env.insert(it.key(), it.value());
    // Inserted last, so the login PATH wins over the one this process was started with.
    env.insert(QStringLiteral("PATH"), withPath.value(QStringLiteral("PATH")));

    // A stop that came while the login PATH was worked out still counts as before the start.
    if (platform::isCancelled(step.stop)) co_return shellStoppedResult(step);
    const platform::Timestamp started = platform::now();

    using platform::os::SandboxKind;
    // Stays none for a run outside, which also switches off the search for a blocked path after
    // the run.
    SandboxKind sandbox = SandboxKind::none;
    if (!outside) {
        QCoro::Task<SandboxKind> probing = platform::os::Sandbox::kind();
        sandbox = co_await std::move(probing);
        if (platform::isCancelled(step.stop)) co_return shellStoppedResult(step);
    }
    platform::os::SandboxPolicy policy = AgentSandbox().sandboxPolicy();
    // The text settings it adds (or the person had) cross the sandbox's allow-list.
    policy.passEnvironment << childTextEnvironment(QProcessEnvironment()).keys();
    // The agent's commands come one after another: the next one's sandbox is made meanwhile.
    policy.prepareNext = true;

    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral("/bin/sh"));
    process->setArguments({QStringLiteral("-c"), script});
    process->setWorkingDirectory(cwd);
    process->setProcessEnvironment(env);
    // Comes after program, arguments, folder and environment are set, since it works on the
    // configured process.
    platform::os::Sandbox::confine(*process, policy, sandbox);

    // Shared with the signal handlers below, which live as long as their connections and not just
    // as long as this scope.
    auto collector = std::make_shared<ShellCollector>();
    collector->onOutput = std::move(onOutput);
    auto outLines = std::make_shared<ShellOutputLines>();
    auto errLines = std::make_shared<ShellOutputLines>();
    QProcess *raw = process.get();
    // Either signal empties both streams. push returns whole lines; an unfinished tail waits in
    // its ShellOutputLines for more data or for finish().
    auto drain = [raw, collector, outLines, errLines] {
        for (const QString &l : outLines->push(raw->readAllStandardOutput())) collector->take(l, false);
        for (const QString &l : errLines->push(raw->readAllStandardError())) collector->take(l, true);
    };
    QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, drain);
    QObject::connect(raw, &QProcess::readyReadStandardError, raw, drain);

    // exited: the exit code (negative signal for a killed shell); none: the time-out passed.
    auto ended = std::make_shared<platform::ResultSlot<std::optional<int>>>();
    // Separate from ended, because after a time-out ended has given its answer while the process
    // still has to die. The time-out path waits on this one.
    auto exited = std::make_shared<platform::ResultSlot<int>>();
    auto failedToStart = std::make_shared<QString>();
    QObject::connect(raw, &QProcess::finished, raw, [ended, exited](int code, QProcess::ExitStatus status) {
        // For a crash Qt gives the signal number as the code on Unix, so SIGKILL appears as -9 and
        // cannot be confused with a normal exit code of 9.
        const int c = status == QProcess::CrashExit ? -code : code;
        exited->setValue(c);
        ended->setValue(c);
    });
    QObject::connect(raw, &QProcess::errorOccurred, raw, [raw, ended, exited, failedToStart](QProcess::ProcessError e) {
        // Qt sends no finished() after a failed start, so both slots must be filled here or the
        // wait below would never end. Other errors are left to finished().
        if (e != QProcess::FailedToStart) return;
        *failedToStart = raw->errorString();
        exited->setValue(-1);
        ended->setValue(-1);
    });
    process->start();
    // start() can report the failure before it returns. One that comes later is caught by the same
    // test after the wait.
    if (!failedToStart->isEmpty())
        co_return shellFailure(QStringLiteral("Could not start a shell: ") + *failedToStart);

    auto stopped = std::make_shared<bool>(false);
    // There is no co_await between the last stop check and this listener, so a stop on this thread
    // cannot fall between them. The flag makes repeated stops harmless, and the QPointer covers a
    // process that is already gone.
    platform::Subscription stopListener = onShellStop(step, [stopped, step, guarded = QPointer<QProcess>(raw)] {
        if (*stopped) return;
        *stopped = true;
        platform::fireAndForget(killShellTree(step, guarded), QStringLiteral("[shell] stop"));
    });

    const std::chrono::seconds limit = timeout.value_or(kDefaultTimeout);
    // An empty value is the mark of a time-out, so every real end, including a failed start with
    // -1, must carry a number.
    platform::TimerHandle timer =
        platform::Clock::current().singleShot(limit, [ended] { ended->setValue(std::nullopt); });
    std::optional<int> code = co_await ended->take();
    timer.cancel();
    if (!failedToStart->isEmpty()) {
        stopListener.cancel();
        co_return shellFailure(QStringLiteral("Could not start a shell: ") + *failedToStart);
    }
    const bool timedOut = !code.has_value();
    if (timedOut) {
        QCoro::Task<> killing = killShellTree(step, QPointer<QProcess>(raw));
        co_await std::move(killing);
        // Waits for the real end after the kill, so that the process is not handed over for
        // deletion while still running.
        if (raw->state() != QProcess::NotRunning) co_await exited->take();
    }
    stopListener.cancel();
    const platform::Timestamp finished = platform::now();
    // finished() may arrive with data still in the pipes. After a time-out only the lines already
    // collected are kept.
    if (!timedOut) drain();
    // A child left in the background can still write to the pipes; from here on nothing it prints
    // reaches the collector or the callback.
    QObject::disconnect(raw, nullptr, nullptr, nullptr);
    if (!timedOut) {
        // The last line may lack a newline and would otherwise be lost.
        if (auto last = outLines->finish()) collector->take(*last, false);
        if (auto last = errLines->finish()) collector->take(*last, true);
    }
    // The shell has ended; children that still hold its pipes are not waited for.
    raw->setParent(nullptr);
    QProcess *leftover = process.release();
    leftover->deleteLater();

    // The trailer reports a folder even when the command did not change it, so an explicit working
    // directory also becomes the next default. A Python script's own change of directory is not
    // seen: it happens in a child of this shell.
    if (!timedOut && collector->reportedCwd) shellState().lastCwd = collector->reportedCwd;

    Json result = Json::object();
    result["ok"] = !timedOut && *code == 0;
    // Null after a time-out, because the shell did not end by itself; _record writes this as
    // exit=null.
    result["exitCode"] = timedOut ? Json() : Json(*code);
    // Whole seconds, rounded down: 2.9 seconds gives 2. After a time-out it includes the time the
    // kill took.
    result["seconds"] = (finished.micros() - started.micros()) / 1'000'000;
    const QString endCwd = collector->reportedCwd.value_or(cwd);
    result["cwd"] = endCwd.toStdString();
    if (collector->reportedCwd && *collector->reportedCwd != cwd)
        result["cwd_changed"] = (QStringLiteral("This command changed directory. The next one will run in ") +
                                 *collector->reportedCwd + QStringLiteral(" unless you pass working_directory."))
                                    .toStdString();
    if (!collector->out.isEmpty()) result["stdout"] = _clip(collector->out).toStdString();
    if (!collector->err.isEmpty()) result["stderr"] = _clip(collector->err).toStdString();
    // Looks for a block only after a confined run that failed by itself. A command that ends with
    // 0 is never offered outside, and a stopped or timed-out one failed for another reason.
    if (!timedOut && !*stopped && *code != 0 && sandbox != SandboxKind::none) {
        // The verdict checks the error output against what the command's own words write.
        const std::optional<QStringList> writes = CommandRules::writtenPaths(command, cwd, workspace(), PathProbe::machine());
        if (const auto blocked = platform::os::Sandbox::blockedPath(collector->err + u'\n' + collector->out, *code,
                                                                     policy, cwd, sandbox, writes))
            result["sandbox_blocked"] = blocked->toStdString();
    }
    if (timedOut)
        result["error"] = (QStringLiteral("It was still running after ") + shellMinutesText(limit) +
                           QStringLiteral(" minutes and was stopped."))
                              .toStdString();
    // The stop's keys are laid over the result, so output collected so far survives. "ok" is set
    // once more because the step's own stop result may carry a different value.
    if (*stopped) {
        const Json stop = shellStoppedResult(step);
        for (auto it = stop.begin(); it != stop.end(); ++it) result[it.key()] = it.value();
        result["ok"] = false;
    }
    _record(command, cwd, result);
    co_return result;
}

// Writes two lines per command: time, exit code and starting folder, then the command indented by
// two spaces. A result without an integer exit code is logged as null.
void ShellTool::_record(const QString &command, const QString &startCwd, const Json &result) {
    const Json code = result.value("exitCode", Json());
    const QString exit = code.is_number_integer() ? QString::number(code.get<int>()) : QStringLiteral("null");
    const QString record = platform::text::isoLocal(platform::now()) + QStringLiteral("  exit=") + exit +
                           QStringLiteral("  cwd=") + startCwd + QStringLiteral("\n  ") + command + u'\n';
    CommandLog::append(workspace(), record);
}

// Searches depth first and returns the first match. Links are neither matched nor entered, so a
// loop of links cannot trap it. With maxDepth 0 only root itself is looked at. Entries are
// unsorted, so with several matches it is not fixed which one comes back.
std::optional<QString> ShellTool::_findFileNamed(const QString &root, const QString &name, int maxDepth) {
    const QFileInfoList entries =
        QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink()) continue;
        if (entry.isFile() && entry.fileName() == name) return entry.filePath();
        if (entry.isDir() && maxDepth > 0)
            if (auto found = _findFileNamed(entry.filePath(), name, maxDepth - 1)) return found;
    }
    return std::nullopt;
}

// Tests a program by running it with --version. Only a normal end with code 0 counts; a missing
// program, a crash or a time-out gives false.
QCoro::Task<bool> ShellTool::_works(QString program) {
    auto answer = std::make_shared<platform::ResultSlot<bool>>();
    // Owned by itself: it goes once it has ended, also after a time-out answered first.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments({QStringLiteral("--version")});
    QObject::connect(process, &QProcess::finished, process, [process, answer](int code, QProcess::ExitStatus status) {
        answer->setValue(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError e) {
        // finished() does not follow a failed start, so this branch has to answer and delete the
        // process itself.
        if (e != QProcess::FailedToStart) return;
        answer->setValue(false);
        process->deleteLater();
    });
    process->start();
    platform::TimerHandle limit =
        platform::Clock::current().singleShot(kProbeTimeout, [answer, guarded = QPointer<QProcess>(process)] {
            if (answer->isSet()) return;
            // The kill makes finished() fire, and that handler deletes the process. The answer is
            // given at once so that the caller need not wait for it.
            if (guarded) guarded->kill();
            answer->setValue(false);
        });
    const bool works = co_await answer->take();
    limit.cancel();
    co_return works;
}

// An interpreter under the own runtime folder comes first and is taken by name without a test run.
// Otherwise the first of python3 and python that works is returned as a bare name, which the shell
// looks up on PATH.
QCoro::Task<std::optional<QString>> ShellTool::pythonPath() {
    const QString own = QuarnholdPaths::_home() + QStringLiteral("/.quarnhold/runtime/python");
    if (QFileInfo(own).isDir())
        if (auto found = _findFileNamed(own, QStringLiteral("python3"))) co_return found;
    for (const QString name : {QStringLiteral("python3"), QStringLiteral("python")}) {
        QCoro::Task<bool> probing = _works(name);
        if (co_await std::move(probing)) co_return name;
    }
    co_return std::nullopt;
}

} // namespace qh
