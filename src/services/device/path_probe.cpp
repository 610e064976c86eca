/*
 * Fills a PathProbe with the person's own folders and the callbacks that answer questions about a
 * path. forFolders works from the folders it is given, and machine passes it the current user's
 * and adds the two wipe callbacks.
 */
#include "services/device/path_probe.h"

#include <QDir>
#include <QFileInfo>

#include "services/device/approval_policy.h"
#include "services/device/user_folders.h"

namespace qh {

PathProbe PathProbe::forFolders(const QString &home, const QString &documents, const QString &desktop,
                                const QString &downloads) {
    PathProbe p;
    p.home = home;
    QStringList folders = {home, documents, desktop, downloads};
    // With an empty home these names would become relative paths, so they are added only when home
    // is known.
    if (!home.isEmpty())
        for (const char *name : {"Pictures", "Music", "Videos", "Movies"})
            folders << QDir(home).filePath(QString::fromLatin1(name));
    // Unknown folders are dropped, so personalFolders never holds an empty path.
    for (const QString &f : folders)
        if (!f.isEmpty()) p.personalFolders << f;
    p.downloads = downloads;
    p.exists = [](const QString &path) { return QFileInfo::exists(path); };
    p.madeHere = [](const QString &path) { return ApprovalPolicy::madeHere(path); };
    return p;
}

PathProbe PathProbe::machine(std::function<bool(const QStringList &)> addsUpToWipe,
                             std::function<std::optional<std::pair<int, int>>(const QStringList &)> wipeTally) {
    const UserFolders &f = UserFolders::current();
    PathProbe p = forFolders(f.home, f.documents, f.desktop, f.downloads);
    p.addsUpToWipe = std::move(addsUpToWipe);
    p.wipeTally = std::move(wipeTally);
    return p;
}

} // namespace qh
