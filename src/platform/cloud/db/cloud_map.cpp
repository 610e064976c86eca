/*
 * Keeps key and value pairs in a vector in insertion order and finds keys by a scan or, in larger
 * maps, through a hash from key to position. Lookups go through position(), and single additions
 * through append(), which keeps the hash in step. The hash is either empty or complete, and its
 * being empty is what selects the scan, so code that changes _entries must update _index as well.
 */
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_json.h"

#include "platform/cloud/db/field_path.h"

#include <QMutex>
#include <QSet>
#include <cstring>

namespace qh::platform::cloud {

CloudMap::CloudMap(std::initializer_list<Entry> entries) {
    _entries.reserve(entries.size());
    for (auto &e : entries) insert(e.first, e.second);
}

namespace {
// Keys are short and maps small: a length check and a memcmp beat the general compare.
inline bool sameKey(const QString &a, const QString &b) {
    // Must come first: the memcmp below reads a.size() characters from both keys.
    if (a.size() != b.size()) return false;
    return a.constData() == b.constData() ||
           std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0;
}
} // namespace

// Returns the pooled copy, whose text is then shared by Qt's implicit sharing. The pool is common
// to all maps, hence the mutex. Keys over 64 UTF-16 units are returned as they came, without
// taking the lock.
QString CloudMap::internKey(const QString &key) {
    static QMutex mutex;
    static QSet<QString> pool;
    // Field names are few; past this many, new ones are simply not shared.
    constexpr qsizetype kMaxKeys = 20000;
    if (key.size() > 64) return key;
    QMutexLocker lock(&mutex);
    auto it = pool.constFind(key);
    if (it != pool.constEnd()) return *it;
    if (pool.size() < kMaxKeys) pool.insert(key);
    return key;
}

qsizetype CloudMap::position(const QString &key) const {
    // A filled index holds every key, so a miss here is final and needs no scan.
    if (!_index.isEmpty()) return _index.value(key, -1);
    for (size_t i = 0; i < _entries.size(); ++i)
        if (sameKey(_entries[i].first, key)) return qsizetype(i);
    return -1;
}

void CloudMap::rebuildIndex() {
    _index.clear();
    if (_entries.size() < kIndexFrom) return;
    _index.reserve(qsizetype(_entries.size()));
    // Backwards, so that the first of any repeated key wins, as a scan would find it.
    for (size_t i = _entries.size(); i-- > 0;) _index.insert(_entries[i].first, qsizetype(i));
}

// The caller must have checked that the key is absent. The 16th entry builds the whole index;
// later ones add only themselves. The returned reference lasts until the entries next move, for
// instance when another append makes the vector grow.
CloudValue &CloudMap::append(const QString &key, CloudValue value) {
    _entries.emplace_back(key, std::move(value));
    if (!_index.isEmpty()) _index.insert(key, qsizetype(_entries.size() - 1));
    else if (_entries.size() >= kIndexFrom) rebuildIndex();
    return _entries.back().second;
}

const CloudValue *CloudMap::find(const QString &key) const {
    const qsizetype i = position(key);
    return i < 0 ? nullptr : &_entries[size_t(i)].second;
}

CloudValue *CloudMap::find(const QString &key) {
    const qsizetype i = position(key);
    return i < 0 ? nullptr : &_entries[size_t(i)].second;
}

const CloudValue *CloudMap::find(const FieldPath &path) const {
    // A document id path or an empty one names no field in the map.
    if (!path.isValid() || path.isDocumentId() || path.size() == 0) return nullptr;
    const CloudMap *map = this;
    const CloudValue *v = nullptr;
    for (const QString &seg : path.segments()) {
        if (!map) return nullptr;
        v = map->find(seg);
        if (!v) return nullptr;
        // A value that is not a map may end the path but not continue it: with a = 5, the path a
        // gives 5 and a.b gives nullptr.
        map = v->isMap() ? &v->toMap() : nullptr;
    }
    return v;
}

CloudValue CloudMap::value(const QString &key) const {
    const CloudValue *v = find(key);
    return v ? *v : CloudValue();
}

void CloudMap::insert(const QString &key, CloudValue value) {
    if (CloudValue *v = find(key)) *v = std::move(value);
    else append(key, std::move(value));
}

bool CloudMap::remove(const QString &key) {
    const qsizetype at = position(key);
    if (at < 0) return false;
    _entries.erase(_entries.begin() + at);
    // Falling from 16 entries to 15 goes back to scanning; a partly filled index must not remain.
    if (_entries.size() < kIndexFrom) {
        _index.clear();
    } else {
        _index.remove(key);
        // The erase moved later entries down by one: after removing position 2 of 20, positions 3
        // to 19 become 2 to 18.
        for (auto it = _index.begin(); it != _index.end(); ++it)
            if (it.value() > at) --it.value();
    }
    return true;
}

CloudValue &CloudMap::operator[](const QString &key) {
    if (CloudValue *v = find(key)) return *v;
    return append(key, CloudValue());
}

QStringList CloudMap::keys() const {
    QStringList k;
    k.reserve(size());
    for (auto &e : _entries) k.push_back(e.first);
    return k;
}

// Entries are added without a lookup per key, and the index is built once at the end.
CloudMap CloudMap::fromJson(const Json &json) {
    CloudMap m;
    if (!json.is_object()) return m;
    m._entries.reserve(json.size());
    for (auto it = json.begin(); it != json.end(); ++it)
        m._entries.emplace_back(QString::fromStdString(it.key()), CloudValue::fromJson(it.value()));
    m.rebuildIndex();
    return m;
}

Json CloudMap::toJson() const { return platform::cloud::toJson(*this); }

} // namespace qh::platform::cloud
