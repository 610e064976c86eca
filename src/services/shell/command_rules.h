#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include "services/device/approval/approval_facts.h"
#include "services/device/files/path_probe.h"

namespace qh {

// Turns a shell command line or a Python script into approval facts, by the rule tables of
// shell_patterns.cpp. Runs nothing and changes nothing; the probe answers existence tests.
class CommandRules {
public:
    CommandRules() = delete;

    // A blank cwd means the workspace; without a probe, this computer's (no bulk-deletion check).
    static ApprovalFacts facts(const QString &command, const QString &cwd, const QString &workspace,
                               const std::optional<PathProbe> &probe = std::nullopt);
    static ApprovalFacts scriptFacts(const QString &code, const QString &cwd, bool ownPython, const PathProbe &probe,
                                     const QString &workspace);

    // The first file name that usually holds a password or key, or none.
    static std::optional<QString> secretNamedIn(const QString &text);
    // (true, the secret file's text) when the text names a secret file and sends data away.
    static std::pair<bool, QString> isExfiltration(const QString &text);
    // The command lines a Python script starts with literal arguments; none when there is no
    // start call or one that cannot be read.
    static std::optional<QStringList> visibleCommands(const QString &script);
    // Cut at every top-level separator (outside quotes, "(" and "[").
    static QStringList splitTop(const QString &text, QChar separator);
    static bool balanced(const QString &text);
    // Paths under a drive, /home/ or /Users/ named in the command (URLs left out).
    static QStringList absolutePaths(const QString &command);
    // The facts of a change to one of ~/.quarnhold's controls (Where::isControl): always asked.
    // why: the reason (ConsentPlaces::reason); Quarnhold's own wording when empty.
    static ApprovalFacts controlFacts(const QString &target, const QString &control, const QString &why = {});
    // The facts of a change to one of the person's endpoint settings (Where::endpointSettingAt):
    // always asked, in every mode.
    static ApprovalFacts settingsFacts(const QString &target, const QString &setting);
    // The paths a command line's own words say it writes, creates or removes (redirections,
    // the operands of the file verbs, deletes, output options), absolute; none when its writes
    // cannot be read from it (code it carries, a script or a program that writes where it
    // likes). What the sandbox's verdict is checked against.
    static std::optional<QStringList> writtenPaths(const QString &command, const QString &cwd, const QString &workspace,
                                                   const PathProbe &probe);
    // Every run of two or more backslashes made one.
    static QString collapsed(const QString &text);
};

} // namespace qh
