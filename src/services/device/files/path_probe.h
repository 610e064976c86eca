#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "services/device/files/wipe_watch.h"

namespace qh {

// The path facts that the rules classifying a file action or a shell command are given; made
// afresh for every classified action.
struct PathProbe {
    using WipeTest = std::function<bool(const QStringList &)>;
    using WipeTally = std::function<std::optional<WipeWatch::Tally>(const QStringList &)>;

    QString home;
    // Home, Documents, Desktop, Downloads, then home's Pictures, Music, Videos and Movies;
    // empty ones left out, existing or not.
    QStringList personalFolders;
    // True when anything is at the path, a link that leads nowhere included.
    std::function<bool(const QString &)> exists;
    std::function<bool(const QString &)> madeHere;
    QString downloads;
    // The files that choose the model and search endpoints (QuarnholdPaths::endpointSettings):
    // every change to them is asked, in every mode.
    QStringList endpointSettings;
    // The app's own private places (QuarnholdPaths::privatePlaces): its tokens, data and
    // settings, which a command reads only as a credential.
    QStringList privatePlaces;
    // The run's mass-deletion test and its tally; empty when the caller has none.
    WipeTest addsUpToWipe;
    WipeTally wipeTally;

    // This computer's folders (UserFolders::current, read now), the real file system and the
    // conversation's record of created paths.
    static PathProbe machine(WipeTest addsUpToWipe = {}, WipeTally wipeTally = {});
    // The same for the given folders.
    static PathProbe forFolders(const QString &home, const QString &documents, const QString &desktop,
                                const QString &downloads);
};

} // namespace qh
