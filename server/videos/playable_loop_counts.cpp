#include "server/videos/playable_loop_counts.h"

#include <QDataStream>
#include <QDebug>
#include <QIODevice>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_map.h"

namespace qh::server {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::CloudValue;

// The name the store keeps these values under; a value of another format is read as none.
const QString kPlayableLoopsName = QStringLiteral("playable_loops");
constexpr quint32 kPlayableLoopsFormat = 1;

const QString &PlayableLoopCounts::collection() {
    static const QString name = QStringLiteral("videos");
    return name;
}

bool PlayableLoopCounts::playable(const CloudMap &loop) {
    const CloudValue *deleted = loop.find(QStringLiteral("isDeleted"));
    if (deleted && deleted->type() == CloudValue::Type::Bool && deleted->toBool()) return false;
    const CloudValue *status = loop.find(QStringLiteral("status"));
    if (status && status->type() == CloudValue::Type::String && status->toString() == QLatin1String("deleted")) return false;
    const CloudValue *video = loop.find(QStringLiteral("videoUrl"));
    return video && video->type() == CloudValue::Type::String && !video->toString().trimmed().isEmpty();
}

QString PlayableLoopCounts::avatarOf(const CloudMap &loop) {
    const CloudValue *v = loop.find(QStringLiteral("avatarId"));
    return v && v->type() == CloudValue::Type::String ? v->toString() : QString();
}

PlayableLoopCounts::Kept PlayableLoopCounts::keptOf(const CloudMap &loop) { return {playable(loop), avatarOf(loop)}; }

QByteArray PlayableLoopCounts::encodeLoop(const Kept &kept) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kPlayableLoopsFormat << kept.playable << kept.avatar;
    return bytes;
}

std::optional<PlayableLoopCounts::Kept> PlayableLoopCounts::decodeLoop(const QByteArray &bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 format = 0;
    Kept kept;
    in >> format >> kept.playable >> kept.avatar;
    if (format != kPlayableLoopsFormat || in.status() != QDataStream::Ok || !in.atEnd()) return std::nullopt;
    return kept;
}

QByteArray PlayableLoopCounts::encodeCounts() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kPlayableLoopsFormat << *_mark << quint32(_counts.size());
    for (const auto &[avatar, n] : _counts) out << avatar << qint64(n);
    return bytes;
}

bool PlayableLoopCounts::decodeCounts(const QByteArray &bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 format = 0, size = 0;
    DocumentStore::CollectionMark mark;
    in >> format >> mark >> size;
    if (format != kPlayableLoopsFormat || in.status() != QDataStream::Ok) return false;
    Counts counts;
    for (quint32 i = 0; i < size && in.status() == QDataStream::Ok; ++i) {
        QString avatar;
        qint64 n = 0;
        in >> avatar >> n;
        counts[avatar] = n;
    }
    if (in.status() != QDataStream::Ok || !in.atEnd()) return false;
    _mark = mark;
    _counts = std::move(counts);
    return true;
}

void PlayableLoopCounts::add(const Kept &kept, std::int64_t n) {
    if (!kept.playable) return;
    auto it = _counts.try_emplace(kept.avatar, 0).first;
    it->second += n;
    if (it->second == 0) _counts.erase(it);
}

void PlayableLoopCounts::readKept(DocumentStore &store) {
    _read = true;
    _mark.reset();
    _counts.clear();
    // A value that does not decode leaves no mark, so the counts are made again.
    if (const std::optional<QByteArray> kept = store.derivedValue(kPlayableLoopsName, collection()))
        if (!decodeCounts(*kept)) qDebug().noquote() << "[videos] the kept loop counts are unreadable; counting again";
}

// The readings of the loops written after `version`, one loop decoded at a time and none kept:
// a first count, or many loops written while the app was closed, passes over a long history once.
std::vector<std::pair<QString, PlayableLoopCounts::Kept>> PlayableLoopCounts::readingsSince(DocumentStore &store, std::int64_t version) {
    std::vector<std::pair<QString, Kept>> out;
    store.eachChangedSince(collection(), version, [&](const cloud::detail::DocPtr &doc) { out.emplace_back(doc->path, keptOf(doc->data)); });
    _lastLoopsRead += int(out.size());
    return out;
}

void PlayableLoopCounts::rebuild(DocumentStore &store, Writes &writes) {
    _counts.clear();
    for (const auto &[path, kept] : readingsSince(store, 0)) {
        add(kept, 1);
        writes.emplace_back(path, encodeLoop(kept));
    }
}

bool PlayableLoopCounts::catchUp(DocumentStore &store, const DocumentStore::CollectionMark &mark, Writes &writes) {
    const QString &loops = collection();
    // Versions only grow, so what was written since the mark is what has a newer version.
    for (auto &[path, now] : readingsSince(store, _mark->newestVersion)) {
        if (const std::optional<QByteArray> was = store.derivedValue(kPlayableLoopsName, path)) {
            const std::optional<Kept> old = decodeLoop(*was);
            if (!old) return false;
            add(*old, -1);
        }
        add(now, 1);
        writes.emplace_back(path, encodeLoop(now));
    }
    // What was kept of each loop deleted since is in the store's record of deletions; a loop
    // deleted and written again since has no kept reading of its own above.
    if (mark.lastDeletion != _mark->lastDeletion)
        for (const auto &[path, value] : store.derivedGoneSince(kPlayableLoopsName, loops, _mark->lastDeletion)) {
            const std::optional<Kept> old = decodeLoop(value);
            if (!old) return false;
            add(*old, -1);
        }
    for (const auto &[avatar, count] : _counts)
        if (count < 0) return false;
    return true;
}

const PlayableLoopCounts::Counts &PlayableLoopCounts::of(DocumentStore &store) {
    _lastLoopsRead = 0;
    if (&store != _store) {
        _store = &store;
        _read = false;
    }
    const DocumentStore::CollectionMark mark = store.collectionMark(collection());
    if (!_read) readKept(store);
    if (_mark == mark) return _counts;

    Writes writes;
    if (!_mark || !catchUp(store, mark, writes)) {
        if (_mark) qDebug().noquote() << "[videos] the kept loop counts lack a loop; counting again";
        writes.clear();
        rebuild(store, writes);
    }
    _mark = mark;
    writes.emplace_back(collection(), encodeCounts());
    try {
        store.writeDerived(kPlayableLoopsName, writes);
    } catch (const cloud::CloudException &e) {
        // These counts stand; the next ask starts again from what the file keeps.
        qWarning().noquote() << "[videos] The loop counts could not be kept:" << e.message();
        _read = false;
    }
    return _counts;
}

} // namespace qh::server
