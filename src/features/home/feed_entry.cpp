/*
 * Wraps one JSON object with keyed reads, keyed writes and a QVariantMap form for QML.
 */
#include "features/home/feed_entry.h"

#include <QJsonDocument>
#include "platform/json_fields.h"

namespace qh {

// Anything but an object is replaced by an empty object, since set() and mergeNonNull() index the
// map by key.
FeedEntry::FeedEntry(Json map, QObject *parent) : QObject(parent), _map(map.is_object() ? std::move(map) : Json::object()) {}

QString FeedEntry::id() const { return json::text(_map, "id"); }

// Each read serialises and parses the whole map again, whichever key the view wants.
QVariantMap FeedEntry::data() const {
    return QJsonDocument::fromJson(dumpJson(_map)).toVariant().toMap();
}

Json FeedEntry::value(const char *key) const {
    const Json *v = json::member(_map, key);
    return v ? *v : Json();
}

QString FeedEntry::text(const char *key) const { return json::text(_map, key); }

bool FeedEntry::flag(const char *key) const { return json::isTrue(_map, key); }

void FeedEntry::set(const char *key, Json value) { _map[key] = std::move(value); }

void FeedEntry::mergeNonNull(const Json &values) {
    if (!values.is_object()) return;
    for (auto it = values.begin(); it != values.end(); ++it)
        if (!it.value().is_null()) _map[it.key()] = it.value();
}

} // namespace qh
