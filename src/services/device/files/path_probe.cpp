/*
 * Gathers the folders, settings paths and callbacks that the action rules consult into one
 * PathProbe value. The machine variant reads the current user folders, hands them to forFolders
 * and then adds the run's two wipe callbacks, which forFolders alone leaves empty.
 */
#include "services/device/files/path_probe.h"

#include <QFileInfo>

#include "core/quarnhold_paths.h"
#include "services/device/approval/approval_policy.h"
#include "services/device/files/user_folders.h"

namespace qh {

PathProbe PathProbe::forFolders(const QString &home, const QString &documents, const QString &desktop,
                                const QString &downloads) {
    PathProbe p;
    p.home = home;
    QStringList folders = {home, documents, desktop, downloads};
    // Without this test an empty home would add root-level paths such as /Pictures; with /home/a
    // it adds /home/a/Pictures. Duplicates stay in the list.
    if (!home.isEmpty())
        for (const char *name : {"Pictures", "Music", "Videos", "Movies"}) folders << home + u'/' + QLatin1String(name);
    for (const QString &f : folders)
        if (!f.isEmpty()) p.personalFolders << f;
    p.downloads = downloads;
    p.endpointSettings = QuarnholdPaths::endpointSettings();
    p.privatePlaces = QuarnholdPaths::privatePlaces();
    // A dangling link is still something a delete or an overwrite would touch.
    p.exists = [](const QString &path) {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    };
    p.madeHere = [](const QString &path) { return ApprovalPolicy::madeHere(path); };
    return p;
}

PathProbe PathProbe::machine(WipeTest addsUpToWipe, WipeTally wipeTally) {
    const UserFolders &f = UserFolders::current();
    PathProbe p = forFolders(f.home, f.documents, f.desktop, f.downloads);
    p.addsUpToWipe = std::move(addsUpToWipe);
    p.wipeTally = std::move(wipeTally);
    return p;
}

} // namespace qh
