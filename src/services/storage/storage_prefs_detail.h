#pragma once
// Shared by the source files of StoragePrefs only.
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <optional>
#include "core/entry_date.h"
#include "platform/json.h"

Q_DECLARE_LOGGING_CATEGORY(lcStoragePrefs)
Q_DECLARE_LOGGING_CATEGORY(lcChatSync)

namespace qh::platform::prefs { class Prefs; }
namespace qh::platform::cloud { class CloudValue; }

namespace qh::storage_detail {

inline QString qs(const std::string &s) { return QString::fromStdString(s); }
inline std::string ss(const QString &s) { return s.toStdString(); }

// The text of a map's "id" (a number gives its digits); empty when absent, null or not a map.
QString idText(const Json &entry);
// The text of any key, or empty.
QString textOf(const Json &entry, const char *key);
bool isDeviceSource(const Json &entry);
// The parsed "date" of an entry; none when absent, not text or unparsable.
std::optional<EntryDate> dateOf(const Json &entry);

// The JSON array stored as text under key; none when absent. Throws std::runtime_error when
// the text is not a JSON array.
std::optional<QList<Json>> readList(platform::prefs::Prefs &prefs, const QString &key);
void writeList(platform::prefs::Prefs &prefs, const QString &key, const QList<Json> &list);

// Stable newest-first order by parsed "date"; entries without a readable date keep their
// order after all dated ones.
void sortNewestFirst(QList<Json> &entries);

// Insertion-ordered map by id: a later put replaces the earlier value in its place.
class ById {
public:
    void put(const QString &id, Json value);
    bool contains(const QString &id) const { return _index.contains(id); }
    QList<Json> values() const { return _values; }
private:
    QHash<QString, qsizetype> _index;
    QList<Json> _values;
};

Json toJson(const platform::cloud::CloudValue &value);
platform::cloud::CloudValue toCloud(const Json &value);

} // namespace qh::storage_detail
