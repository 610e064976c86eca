/*
 * Stores a screen's data as JSON text in the key-value box and gives it back, under a key that
 * names the signed-in person. Each write wraps the data in an envelope with the time of saving,
 * and reading unwraps it. Lists take the same path inside a small map. Failures in storing or
 * decoding are logged and end as "no snapshot".
 */
#include "services/cache/snap_cache.h"
#include <QDebug>
#include "core/signed_in_user.h"
#include "platform/prefs/kv_box.h"
#include "platform/time/clock.h"

namespace qh {

using platform::prefs::KvBox;
using platform::prefs::ValueType;

// The uid is looked up on each call, so the same key leads to another entry after a change of
// person: "home" is "snap:u1:home" for u1 and "snap:anon:home" when signed out.
QString SnapCache::_fullKey(const QString &key) {
    const QString uid = SignedInUser::uid();
    return QStringLiteral("snap:") + (uid.isEmpty() ? QStringLiteral("anon") : uid) + QLatin1Char(':') + key;
}

void SnapCache::write(const QString &key, const Json &data) {
    try {
        Json snapshot = Json::object();
        snapshot["savedAt"] = platform::now().millis();
        snapshot["data"] = data;
        // dump() refuses what JSON cannot carry (text that is not UTF-8) before anything is stored.
        const std::string text = snapshot.dump();
        KvBox::instance().setString(_fullKey(key), QString::fromStdString(text));
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("SnapCache write failed for ") + key + QStringLiteral(": ") +
                                  QString::fromUtf8(e.what());
    }
}

// The list goes under "items" because read() accepts only a map as "data".
void SnapCache::writeList(const QString &key, const QList<Json> &items) {
    Json list = Json::array();
    for (const Json &item : items) list.push_back(item);
    write(key, Json{{"items", std::move(list)}});
}

std::optional<Json> SnapCache::read(const QString &key) {
    KvBox &box = KvBox::instance();
    const QString full = _fullKey(key);
    const auto type = box.typeOf(full);
    if (!type) return std::nullopt;
    try {
        // A value of another type is thrown into the catch below, so it is logged; a key that is
        // absent returned above without a log line.
        if (*type != ValueType::String) throw std::runtime_error("stored value is not text");
        const Json decoded = parseJsonOrThrow(box.getString(full, QString()).toUtf8());
        if (!decoded.is_object()) return std::nullopt;
        const auto data = decoded.find("data");
        if (data == decoded.end() || !data->is_object()) return std::nullopt;
        return *data;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("SnapCache read failed for ") + key + QStringLiteral(": ") +
                                  QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

// A stored empty list comes back as an empty list, while none means there is no usable snapshot.
std::optional<QList<Json>> SnapCache::readList(const QString &key) {
    const auto data = read(key);
    if (!data) return std::nullopt;
    const auto items = data->find("items");
    if (items == data->end() || !items->is_array()) return std::nullopt;
    QList<Json> out;
    for (const Json &item : *items)
        if (item.is_object()) out.append(item);
    return out;
}

void SnapCache::remove(const QString &key) {
    try {
        KvBox::instance().remove(_fullKey(key));
    } catch (...) {
        // A snapshot that cannot be removed is only stale; the screen replaces it on load.
    }
}

} // namespace qh
