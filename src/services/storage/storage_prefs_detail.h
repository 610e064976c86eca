#pragma once
// Shared by the pieces of the local store (StoragePrefs and the classes it forwards to) only.
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <exception>
#include <optional>
#include <qcorotask.h>
#include "core/entry_date.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"

Q_DECLARE_LOGGING_CATEGORY(lcStoragePrefs)
Q_DECLARE_LOGGING_CATEGORY(lcChatSync)

namespace qh::platform::prefs { class Prefs; }
namespace qh::platform::cloud {
class CloudValue;
class CloudMap;
class DocumentReference;
} // namespace qh::platform::cloud

namespace qh::storage_detail {

inline QString qs(const std::string &s) { return QString::fromStdString(s); }
inline std::string ss(const QString &s) { return s.toStdString(); }
inline QString what(const std::exception &e) { return QString::fromUtf8(e.what()); }

// The preference keys and the cloud collection of the cached lists.
inline const QString JournalEntriesKey = QStringLiteral("entries");
inline const QString JournalCollection = QStringLiteral("journal_entries");
inline const QString DeviceEntriesKey = QStringLiteral("deviceEntries");
inline const QString DeviceSyncKey = QStringLiteral("last_sync_device");

// The text of a map's "id" (a number gives its digits); empty when absent, null or not a map.
QString idText(const Json &entry);
// The text of any key, or empty.
QString textOf(const Json &entry, const char *key);
bool isDeviceSource(const Json &entry);
// The parsed "date" of an entry; none when absent, not text or unparsable.
std::optional<EntryDate> dateOf(const Json &entry);
// A stored value's text, trimmed; empty for anything but a text.
QString trimmedText(const platform::cloud::CloudValue *value);

// The JSON array stored as text under key; none when absent. Throws std::runtime_error when
// the text is not a JSON array.
std::optional<QList<Json>> readList(platform::prefs::Prefs &prefs, const QString &key);
void writeList(platform::prefs::Prefs &prefs, const QString &key, const QList<Json> &list);

// Stable newest-first order by parsed "date", same-second entries by "written_at"
// (EntryOrderKey); entries without a readable date keep their order after all dated ones.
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

Json jsonSafe(const platform::cloud::CloudValue &value);
platform::cloud::CloudValue toCloud(const Json &value);

// ---- the journal's cloud documents and local cache

platform::cloud::DocumentReference userDoc(const QString &uid);
platform::cloud::DocumentReference journalDayDoc(const QString &uid, const QString &dayKey);
// The day document's write: its entries and a server "last_updated".
platform::cloud::CloudMap journalDayWrite(platform::cloud::CloudValue entries);
QCoro::Task<> stampJournal();
// The cached entries that are maps; none when nothing is cached.
std::optional<QList<Json>> cachedJournalMaps(platform::prefs::Prefs &prefs);
// The "id" of a stored entry as text; empty when it is not a map or has none.
QString idOf(const platform::cloud::CloudValue &entry);
// The parsed "date" of a stored entry; none when absent, not text or unparsable.
std::optional<platform::Timestamp> storedDateOf(const platform::cloud::CloudValue &entry);
// A value or a key's value as log text; "null" when null or absent.
QString textOrNull(const Json &value);
QString textOrNull(const Json &entry, const char *key);
// Present and not null. Literal keys stay out of coroutine bodies: GCC 12 cannot keep them in
// a coroutine frame.
bool hasKey(const Json &entry, const char *key);

} // namespace qh::storage_detail
