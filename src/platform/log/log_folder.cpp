/*
 * Works out where the app's logs belong and gathers older ones there. moveOldLogs() first lists
 * what exists, then makes the target folder, moves file by file and finally clears emptied
 * folders.
 */
#include "platform/log/log_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/os/owner_only.h"

namespace qh::platform::log {

namespace {
QString home() {
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}

// Moves the file unless the new folder already has one of that name.
bool moveInto(const QString &from, const QString &folder) {
    const QFileInfo info(from);
    // Links are left alone, so only real files are moved.
    if (!info.isFile() || info.isSymLink()) return false;
    const QString to = folder + u'/' + info.fileName();
    if (QFileInfo::exists(to)) return false;
    return QFile::rename(from, to);
}
} // namespace

QString logFolder() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset or empty variable is not an absolute path either and takes the default. A value of
    // /x/state/ gives /x/state/Quarnhold.
    const QString base = QDir::isAbsolutePath(state) ? QDir::cleanPath(state) : home() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/Quarnhold");
}

QString logPath(const QString &name) { return logFolder() + u'/' + name; }

bool makeLogFolder() { return os::OwnerOnly::makeFolder(logFolder()); }

int moveOldLogs() {
    const QString product = home() + QStringLiteral("/Quarnhold");
    const QString oldFiles[] = {product + QStringLiteral("/startup.log"), product + QStringLiteral("/notifications.log"),
                                product + QStringLiteral("/notifications.log.1"), product + QStringLiteral("/music-debug.log")};
    // Folders that held nothing but logs: emptied, they go.
    const QString oldFolders[] = {product + QStringLiteral("/logs"),
                                  QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/Logs"),
                                  QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/logs")};
    QStringList found;
    for (const QString &f : oldFiles)
        if (QFileInfo(f).isFile()) found << f;
    for (const QString &folder : oldFolders) {
        const QDir dir(folder);
        if (!dir.exists()) continue;
        for (const QString &name : dir.entryList({QStringLiteral("*.log"), QStringLiteral("*.log.*")}, QDir::Files))
            found << dir.filePath(name);
    }
    // Leaves before the target is made, so a start with nothing to move creates no folder.
    if (found.isEmpty()) return 0;
    const QString target = logFolder();
    if (!makeLogFolder()) return 0;
    int moved = 0;
    for (const QString &f : found) moved += moveInto(f, target) ? 1 : 0;
    // rmdir() refuses a folder with content, so one that still holds a log that was not moved
    // stays.
    for (const QString &folder : oldFolders) QDir().rmdir(folder);  // only when empty
    return moved;
}

} // namespace qh::platform::log
