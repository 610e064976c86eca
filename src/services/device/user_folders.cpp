/*
 * Finds the person's folders by taking home from the environment, overlaying the entries of the
 * XDG user-dirs file and filling each gap with a usual name under home. The result is a plain
 * value that current() keeps for the process.
 */
#include "services/device/user_folders.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace qh {

namespace {

// XDG_DOCUMENTS_DIR="$HOME/Documents" lines; "$HOME" stands for the home folder.
QHash<QString, QString> userDirsOf(const QString &home) {
    QHash<QString, QString> dirs;
    QFile file(QDir(home).filePath(QStringLiteral(".config/user-dirs.dirs")));
    if (!file.open(QIODevice::ReadOnly)) return dirs;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'#')) continue;
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines with no "=" and lines with nothing before it.
        if (eq <= 0) continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) value = value.mid(1, value.size() - 2);
        // Tested only once the quotes are off, or the leading quote would hide "$HOME". With home
        // /home/a, "$HOME/Docs" becomes /home/a/Docs.
        if (value.startsWith(QStringLiteral("$HOME"))) value = home + value.mid(5);
        if (!value.isEmpty()) dirs.insert(line.left(eq).trimmed(), value);
    }
    return dirs;
}

} // namespace

UserFolders UserFolders::read() {
    UserFolders f;
    f.home = qEnvironmentVariable("USERPROFILE");
    if (f.home.isEmpty()) f.home = qEnvironmentVariable("HOME");
    // With no home, all four stay empty; going on would build paths relative to the working
    // directory.
    if (f.home.isEmpty()) return f;
    const QHash<QString, QString> dirs = userDirsOf(f.home);
    const auto pick = [&](const char *key, const char *fallback) {
        return dirs.value(QString::fromLatin1(key), QDir(f.home).filePath(QString::fromLatin1(fallback)));
    };
    f.documents = pick("XDG_DOCUMENTS_DIR", "Documents");
    f.desktop = pick("XDG_DESKTOP_DIR", "Desktop");
    f.downloads = pick("XDG_DOWNLOAD_DIR", "Downloads");
    return f;
}

const UserFolders &UserFolders::current() {
    static const UserFolders folders = read();
    return folders;
}

} // namespace qh
