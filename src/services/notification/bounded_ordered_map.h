/*
 * Keeps a limited number of keyed values and forgets the oldest key first. A list holds the
 * insertion order and a hash map the values; both must hold the same keys, so insert changes them
 * together. The set is the map with a dummy value.
 */
#pragma once
#include <QString>
#include <list>
#include <optional>
#include <unordered_map>
#include "platform/json.h"

namespace qh {

// Insertion-ordered keys with at most `capacity` entries; adding one more drops the oldest.
// Re-adding a key keeps its place.
template <class Value>
class BoundedOrderedMap {
public:
    explicit BoundedOrderedMap(std::size_t capacity) : _capacity(capacity) {}

    bool contains(const QString &key) const { return _values.count(key.toStdString()) > 0; }
    void insert(const QString &key, Value value) {
        const std::string k = key.toStdString();
        // Replaces the value without touching the order. With capacity 2, inserting a, b, a, c
        // drops a, although it was set again after b.
        if (auto it = _values.find(k); it != _values.end()) {
            it->second = std::move(value);
            return;
        }
        _order.push_back(k);
        _values.emplace(k, std::move(value));
        // Runs after the new entry is in, so a capacity of 0 drops that entry at once.
        while (_order.size() > _capacity) {
            _values.erase(_order.front());
            _order.pop_front();
        }
    }
    std::optional<Value> value(const QString &key) const {
        const auto it = _values.find(key.toStdString());
        if (it == _values.end()) return std::nullopt;
        return it->second;
    }
    std::size_t size() const { return _order.size(); }

private:
    std::size_t _capacity;
    std::list<std::string> _order;
    std::unordered_map<std::string, Value> _values;
};

// The same without values.
class BoundedOrderedSet {
public:
    explicit BoundedOrderedSet(std::size_t capacity) : _map(capacity) {}
    bool contains(const QString &key) const { return _map.contains(key); }
    void insert(const QString &key) { _map.insert(key, true); }

private:
    BoundedOrderedMap<bool> _map;
};

} // namespace qh
