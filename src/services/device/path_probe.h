#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace qh {

// The file-system view the command classifiers are given for one run.
// Still to come: the bulk-deletion watch that supplies addsUpToWipe and wipeTally.
struct PathProbe {
    QString home;
    // Home, Documents, Desktop, Downloads, then home's Pictures, Music, Videos and Movies.
    QStringList personalFolders;
    // True when anything is at the path (a link counts by what it points to).
    std::function<bool(const QString &)> exists;
    std::function<bool(const QString &)> madeHere;
    QString downloads;
    // The run's bulk-deletion test; empty when the run has none.
    std::function<bool(const QStringList &)> addsUpToWipe;
    // (total, hits) of the watched folder holding the paths.
    std::function<std::optional<std::pair<int, int>>(const QStringList &)> wipeTally;

    // This computer's folders (UserFolders::current), the real file system and the
    // conversation's made-here record.
    static PathProbe machine(std::function<bool(const QStringList &)> addsUpToWipe = {},
                             std::function<std::optional<std::pair<int, int>>(const QStringList &)> wipeTally = {});
    // The same for the given folders.
    static PathProbe forFolders(const QString &home, const QString &documents, const QString &desktop,
                                const QString &downloads);
};

} // namespace qh
