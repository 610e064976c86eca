#pragma once
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/os/consent_places.h"
#include "services/device/files/path_probe.h"
#include "services/shell/shell_words.h"

namespace qh {

// The path questions of one classification, answered from text alone: where a relative path
// points, whether a path is the agent's own, which personal folder a delete would empty,
// which files a command deletes, moves or writes. Paths follow POSIX rules; Windows forms are
// recognised by the patterns and compared through keys.
class Where {
public:
    Where(const QString &workspace, const QString &cwd, PathProbe probe);

    // Trimmed, outer quotes dropped, "\" as "/", lower case, trailing "/" dropped ("/" stays).
    static QString key(const QString &path);
    static bool within(const QString &key, const QString &rootKey);
    static QString join(const QString &folder, const QString &path);
    static QString dirname(const QString &path);
    // "." and ".." folded, repeated and trailing separators dropped, without the disk.
    static QString normalise(const QString &path);

    // Inside the workspace, except the controls (Where::isControl) wherever they lie.
    bool ours(const QString &path) const;
    // One of the person's consent controls (ConsentPlaces: ~/.quarnhold and the settings,
    // other assistants' MCP files and skills, shell profiles, autostart, units, git hooks), a
    // path inside one or a folder below home that holds one: what decides what the agent may
    // do and what runs later, so changing it always needs the person.
    bool isControl(const QString &path) const;
    // The control at the path as the table has it, for the card's reason.
    std::optional<platform::os::ConsentPlace> controlAt(const QString &path) const;
    // The first of the paths that is a control, or none.
    std::optional<QString> firstControl(const QStringList &paths) const;
    // The endpoint setting (PathProbe::endpointSettings) that a change at the path replaces:
    // the file itself, or with removes also a folder below home that holds it.
    std::optional<QString> endpointSettingAt(const QString &path, bool removes) const;
    // The same for a word as written: also a word ending in a setting's file name whose
    // folder is only known when it runs ($XDG_DATA_HOME/…, a glob).
    std::optional<QString> endpointSettingNamed(const QString &word, bool removes) const;
    QString resolve(const QString &path) const;
    // Home references ($HOME, ${HOME}, ~, %USERPROFILE%, $env:USERPROFILE) replaced.
    QString expand(const QString &command) const;
    // The personal folder, workspace or drive that a delete would empty.
    std::optional<QString> wholeFolder(const QStringList &absolutePaths, const QString &command) const;
    // The personal folder, or the workspace, that deleting what these words name would remove
    // or empty, globs matched as the shell matches them: "~/Documents", "~/Doc*", "~/Documents/*",
    // or a folder above one.
    std::optional<QString> wipedFolder(const QList<ShellWord> &places) const;
    // The absolute path a word names; for a glob, the folder it matches in (the path before
    // its first segment that globs).
    QString placeOf(const ShellWord &word) const;
    // Operands of the first delete or move; empty when none or when they cannot be known.
    QStringList relativeTargets(const QString &command) const;
    QStringList redirectTargets(const QString &command) const;
    QStringList relativeWriteTargets(const QString &command) const;
    bool isDownloaded(const QString &programPath) const;

    const PathProbe &probe() const { return _probe; }
    const QString &workspace() const { return _workspace; }
    const QString &workspaceKey() const { return _workspaceKey; }
    const QString &homeKey() const { return _homeKey; }
    const QString &cwd() const { return _cwd; }

private:
    PathProbe _probe;
    QString _workspace;
    QString _workspaceKey;
    QString _homeKey;
    QString _cwd;
    // The consent table by keys.
    QList<platform::os::ConsentPlace> _controls;
};

} // namespace qh
