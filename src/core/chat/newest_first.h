#pragma once
#include <QDateTime>
#include <QList>
#include <algorithm>
#include <functional>
#include <optional>

namespace qh {

// Items newest first by an ISO-8601 time text; items without a readable time go last, and
// ties keep their input order.
template <typename T>
QList<T> newestFirst(const QList<T> &items, const std::function<std::optional<QString>(const T &)> &timeOf) {
    struct Keyed {
        std::optional<qint64> at;
        qsizetype position;
    };
    std::vector<Keyed> keys;
    keys.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString text = timeOf(items[i]).value_or(QString()).trimmed();
        const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
        keys.push_back({at.isValid() ? std::optional<qint64>(at.toMSecsSinceEpoch()) : std::nullopt, i});
    }
    std::sort(keys.begin(), keys.end(), [](const Keyed &a, const Keyed &b) {
        if (a.at.has_value() != b.at.has_value()) return a.at.has_value();
        if (a.at && *a.at != *b.at) return *a.at > *b.at;
        return a.position < b.position;
    });
    QList<T> out;
    out.reserve(items.size());
    for (const Keyed &k : keys) out << items[k.position];
    return out;
}

} // namespace qh
