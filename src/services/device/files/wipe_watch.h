#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qh {

// Keeps one run from emptying a personal folder a few deletions at a time: it tallies what the
// run deleted and what the current step plans to delete directly inside each personal folder,
// and calls a deletion a wipe when together they take most of the folder.
class WipeWatch {
public:
    // How many entries the folder holds right now.
    using CountOf = std::function<int(const QString &folder)>;
    // The folders that count as personal, in order.
    using WatchedFolders = std::function<QStringList()>;

    struct Tally {
        // Entries the folder held before this run's deletions.
        int total = 0;
        // Distinct entries this run deleted, is asked about or plans to delete there.
        int removing = 0;
        friend bool operator==(const Tally &, const Tally &) = default;
    };

    WipeWatch(CountOf countOf, WatchedFolders watchedFolders);
    // The device tools' watch: direct entries of the folder on disk, and the personal folders
    // of this computer, read afresh each time.
    static WipeWatch machine();

    // The tally of the first personal folder (in order) that directly holds one of the paths.
    std::optional<Tally> tally(const QStringList &paths) const;
    // At least 10 entries and at least half of the folder; never for a batch already allowed.
    bool wouldWipe(const QStringList &paths) const;

    void noteDeleted(const QString &path);
    // The step's planned deletes replace the previous step's.
    void planRound(const QStringList &plannedDeletes);
    // The person allowed this deletion and, with it, the rest of the step's deletes beside it.
    void allowBatch(const QString &path);
    bool batchAllowed(const QString &path) const;
    // A new run or conversation.
    void reset();

    // Trimmed, "/" for "\", lower case, no trailing "/" (a lone "/" stays).
    static QString _key(const QString &path);
    // The key up to its last "/"; empty when that is the first character or there is none.
    static QString _parent(const QString &key);

    // Direct entries of the folder, hidden ones included; 0 when it cannot be listed.
    static int entriesIn(const QString &folder);

private:
    // The key of the personal folder that directly holds the key, or empty.
    QString watchedParentOf(const QString &key) const;

    CountOf _countOf;
    WatchedFolders _watchedFolders;
    QHash<QString, QSet<QString>> _deleted;
    QHash<QString, QSet<QString>> _planned;
    QSet<QString> _allowedBatch;
};

} // namespace qh
