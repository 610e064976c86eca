#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/cloud/db/cloud_value.h"

namespace qh::platform::cloud {

class FieldPath;

// The fields of a document or a map value, in insertion order (readers take the first
// match in map order, and merges append new keys at the end).
class CloudMap {
public:
    using Entry = std::pair<QString, CloudValue>;

    CloudMap() = default;
    CloudMap(std::initializer_list<Entry> entries);

    int size() const { return static_cast<int>(_entries.size()); }
    bool isEmpty() const { return _entries.empty(); }
    void reserve(qsizetype n) { _entries.reserve(size_t(n)); }
    bool contains(const QString &key) const { return find(key) != nullptr; }
    // nullptr when absent; a present null is a null value.
    const CloudValue *find(const QString &key) const;
    CloudValue *find(const QString &key);
    // The value at a nested path; nullptr when any step is absent or not a map.
    const CloudValue *find(const FieldPath &path) const;
    // Null when absent.
    CloudValue value(const QString &key) const;
    // Replaces in place, or appends a new key at the end.
    void insert(const QString &key, CloudValue value);
    bool remove(const QString &key);
    // Appends a null when absent.
    CloudValue &operator[](const QString &key);

    QStringList keys() const;
    const std::vector<Entry> &entries() const { return _entries; }
    std::vector<Entry>::const_iterator begin() const { return _entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return _entries.end(); }

    // Exact: same keys in the same order with exactly equal values.
    friend bool operator==(const CloudMap &a, const CloudMap &b) { return a._entries == b._entries; }

    // The one shared copy of a field name: documents decoded from storage and field paths
    // share their key text, so lookups mostly compare pointers and touch no key memory.
    static QString internKey(const QString &key);

    // A JSON object in; anything else gives an empty map.
    static CloudMap fromJson(const Json &json);
    Json toJson() const;

private:
    // Maps this small are scanned; from this size on, keys are found through _index.
    static constexpr size_t kIndexFrom = 16;

    CloudValue &append(const QString &key, CloudValue value);
    void rebuildIndex();
    // Position in _entries, or -1.
    qsizetype position(const QString &key) const;

    std::vector<Entry> _entries;
    // Key to position in _entries: empty while the map is small, else every key. Documents
    // of many thousand fields would otherwise cost a scan per key while decoding or merging.
    QHash<QString, qsizetype> _index;
};

} // namespace qh::platform::cloud
