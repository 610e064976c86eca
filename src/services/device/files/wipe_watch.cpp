#include "services/device/files/wipe_watch.h"

#include <QDir>
#include <algorithm>

#include "services/device/files/path_probe.h"

namespace qh {

WipeWatch::WipeWatch(CountOf countOf, WatchedFolders watchedFolders)
    : _countOf(std::move(countOf)), _watchedFolders(std::move(watchedFolders)) {}

WipeWatch WipeWatch::machine() {
    return WipeWatch(&WipeWatch::entriesIn, [] { return PathProbe::machine().personalFolders; });
}

int WipeWatch::entriesIn(const QString &folder) {
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) return 0;
    return int(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size());
}

QString WipeWatch::_key(const QString &path) {
    QString key = path.trimmed();
    key.replace(u'\\', u'/');
    key = key.toLower();
    while (key.size() > 1 && key.endsWith(u'/')) key.chop(1);
    return key;
}

QString WipeWatch::_parent(const QString &key) {
    const qsizetype slash = key.lastIndexOf(u'/');
    return slash > 0 ? key.left(slash) : QString();
}

std::optional<WipeWatch::Tally> WipeWatch::tally(const QStringList &paths) const {
    for (const QString &folder : _watchedFolders()) {
        const QString k = _key(folder);
        QSet<QString> removing;
        for (const QString &path : paths) {
            const QString key = _key(path);
            if (_parent(key) == k) removing.insert(key);
        }
        if (removing.isEmpty()) continue;
        const QSet<QString> deleted = _deleted.value(k);
        removing.unite(deleted).unite(_planned.value(k));
        // What the folder held before the run: what is left plus what the run took out.
        return Tally{int(deleted.size()) + _countOf(folder), int(removing.size())};
    }
    return std::nullopt;
}

bool WipeWatch::wouldWipe(const QStringList &paths) const {
    if (!paths.isEmpty() &&
        std::all_of(paths.begin(), paths.end(), [this](const QString &p) { return _allowedBatch.contains(_key(p)); }))
        return false;
    const std::optional<Tally> t = tally(paths);
    return t && t->removing >= 10 && 2 * t->removing >= t->total;
}

QString WipeWatch::watchedParentOf(const QString &key) const {
    const QString parent = _parent(key);
    if (parent.isEmpty()) return {};
    for (const QString &folder : _watchedFolders())
        if (_key(folder) == parent) return parent;
    return {};
}

void WipeWatch::noteDeleted(const QString &path) {
    const QString key = _key(path);
    if (const QString folder = watchedParentOf(key); !folder.isEmpty()) _deleted[folder].insert(key);
}

void WipeWatch::planRound(const QStringList &plannedDeletes) {
    _planned.clear();
    for (const QString &path : plannedDeletes) {
        const QString key = _key(path);
        if (const QString folder = watchedParentOf(key); !folder.isEmpty()) _planned[folder].insert(key);
    }
}

void WipeWatch::allowBatch(const QString &path) {
    const QString key = _key(path);
    _allowedBatch.insert(key);
    _allowedBatch.unite(_planned.value(_parent(key)));
}

bool WipeWatch::batchAllowed(const QString &path) const { return _allowedBatch.contains(_key(path)); }

void WipeWatch::reset() {
    _deleted.clear();
    _planned.clear();
    _allowedBatch.clear();
}

} // namespace qh
