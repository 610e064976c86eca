/*
 * Holds the helpers that the local store's classes share: reading and writing cached lists,
 * ordering entries, and building the journal's cloud paths and writes. Lists live in the
 * preferences as JSON text, and a process-wide table keeps the parsed form beside the text it came
 * from. The stored text decides: a parsed list is used only while its text still equals the stored
 * one, so a change made elsewhere is picked up on the next read.
 */
#include "services/storage/storage_prefs_detail.h"
#include "platform/json_fields.h"
#include "core/entry_order_key.h"
#include <QHash>
#include <algorithm>
#include <mutex>
#include <vector>
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/prefs/prefs.h"
#include "platform/text/text_forms.h"
#include "services/storage/storage_context.h"
#include "services/storage/storage_json_safe.h"

Q_LOGGING_CATEGORY(lcStoragePrefs, "StoragePrefs")
Q_LOGGING_CATEGORY(lcChatSync, "ChatSync")

namespace qh::storage_detail {

using platform::Timestamp;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::DocumentReference;
using platform::prefs::Prefs;

QString idText(const Json &entry) { return json::text(json::present(entry, "id")); }

QString textOf(const Json &entry, const char *key) { return json::string(json::member(entry, key)); }

// The match is exact and case-sensitive; an entry without a source gives an empty text and so
// counts as not from a device.
bool isDeviceSource(const Json &entry) {
    const QString source = textOf(entry, "source");
    return source == QLatin1String("DEVICE") || source == QLatin1String("VR");
}

std::optional<EntryDate> dateOf(const Json &entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto it = entry.find("date");
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return EntryDate::parse(qs(it->get<std::string>()));
}

namespace {
// The list last read or written under each key, with the text it was read from: the journal's
// cache is read whole before every write of an entry and by every reload of the list, and
// parsing the same text again each time cost more the longer the journal grew. The text is
// the stored value itself (shared, so the check is a pointer compare), and any other text is
// read anew.
struct ParsedList {
    QString text;
    QList<Json> list;
};
// Held only around the table itself, not while parsing or using the preferences, so a long parse
// does not block other readers.
std::mutex parsedListsLock;
// The key does not name the Prefs object. Two stores can share an entry because the text is
// compared too, and equal text means an equal list.
QHash<QString, ParsedList> parsedLists;
} // namespace

std::optional<QList<Json>> readList(platform::prefs::Prefs &prefs, const QString &key) {
    const auto text = prefs.getString(key);
    {
        const std::lock_guard hold(parsedListsLock);
        if (!text) {
            parsedLists.remove(key);  // cleared (a sign-out): nothing of it is kept
            return std::nullopt;
        }
        // QList copies share their data until one side changes, so this return is cheap and a
        // caller's edits do not reach the table.
        if (const auto it = parsedLists.constFind(key); it != parsedLists.cend() && it->text == *text) return it->list;
    }
    const Json parsed = parseJson(text->toUtf8());
    // Thrown before the table is touched, so unusable text is not remembered and the next read
    // fails the same way.
    if (!parsed.is_array()) throw std::runtime_error("the cached \"" + ss(key) + "\" is not a JSON list");
    QList<Json> out;
    out.reserve(qsizetype(parsed.size()));
    for (const Json &e : parsed) out << e;
    const std::lock_guard hold(parsedListsLock);
    // Another thread may have stored newer text since the read above. The older pair put here then
    // fails the text check next time and is parsed anew.
    parsedLists.insert(key, ParsedList{*text, out});
    return out;
}

void writeList(platform::prefs::Prefs &prefs, const QString &key, const QList<Json> &list) {
    // The array's text element by element, as Json::dump writes it, without copying the list.
    std::string text = "[";
    // An empty list gives "[]", which reads back as an empty list and not as absent. The text is
    // complete before anything is stored, so a dump that throws leaves the old value in place.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0) text += ',';
        text += list[i].dump();
    }
    text += ']';
    const QString stored = qs(text);
    prefs.setString(key, stored);
    const std::lock_guard hold(parsedListsLock);
    parsedLists.insert(key, ParsedList{stored, list});
}

void sortNewestFirst(QList<Json> &entries) {
    std::vector<std::pair<std::optional<EntryOrderKey>, Json>> keyed;
    keyed.reserve(entries.size());
    for (Json &e : entries) {
        // The key is worked out once per entry, not in each comparison. std::move is only a cast
        // here: the entry is emptied when the pair is built, after its key has been read.
        const auto d = dateOf(e);
        keyed.emplace_back(d ? std::optional(EntryOrderKey::of(d->instant(), e)) : std::nullopt, std::move(e));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        // Two undated entries compare as equal, so the stable sort keeps their order: undated A, 1
        // May, undated B, 3 May becomes 3 May, 1 May, A, B.
        if (!a.first || !b.first) return a.first.has_value() && !b.first.has_value();
        return *a.first > *b.first;
    });
    entries.clear();
    for (auto &k : keyed) entries << std::move(k.second);
}

void ById::put(const QString &id, Json value) {
    const auto it = _index.constFind(id);
    if (it != _index.constEnd()) {
        _values[*it] = std::move(value);
    } else {
        // The size before the append is the new value's position, so the index has to be filled
        // first. Nothing is ever removed, so positions stay valid: putting a, b and then a again
        // leaves the new a at 0 and b at 1.
        _index.insert(id, _values.size());
        _values << std::move(value);
    }
}

Json jsonSafe(const platform::cloud::CloudValue &value) { return StorageJsonSafe::toJsonSafeValue(value); }

platform::cloud::CloudValue toCloud(const Json &value) { return platform::cloud::CloudValue::fromJson(value); }

DocumentReference userDoc(const QString &uid) {
    return StorageContext::_firestore().collection(QStringLiteral("users")).doc(uid);
}

DocumentReference journalDayDoc(const QString &uid, const QString &dayKey) {
    return userDoc(uid).collection(JournalCollection).doc(dayKey);
}

CloudMap journalDayWrite(CloudValue entries) {
    // The time is a marker that the server fills in when it applies the write, so the device's
    // clock plays no part.
    return CloudMap{{QStringLiteral("entries"), std::move(entries)}, {QStringLiteral("last_updated"), CloudValue::serverTimestamp()}};
}

QCoro::Task<> stampJournal() { co_await StorageContext::_updateLastSyncTime(JournalCollection); }

std::optional<QList<Json>> cachedJournalMaps(Prefs &prefs) {
    auto list = readList(prefs, JournalEntriesKey);
    if (!list) return std::nullopt;
    QList<Json> maps;
    // The list shares its data with the parsed table. Iterating by non-const reference detaches it
    // first, so moving the elements out does not empty the table's copy.
    for (Json &e : *list)
        if (e.is_object()) maps << std::move(e);
    return maps;
}

QString trimmedText(const CloudValue *value) {
    return value && value->type() == CloudValue::Type::String ? value->toString().trimmed() : QString();
}

QString idOf(const CloudValue &entry) {
    if (!entry.isMap()) return {};
    const CloudValue *id = entry.toMap().find(QStringLiteral("id"));
    if (!id || id->isNull()) return {};
    // An id that is not text goes through its JSON-safe form first, so a timestamp is written from
    // its epoch milliseconds.
    return id->type() == CloudValue::Type::String ? id->toString() : platform::text::defaultText(jsonSafe(*id));
}

std::optional<Timestamp> storedDateOf(const CloudValue &entry) {
    const CloudValue *date = entry.isMap() ? entry.toMap().find(QStringLiteral("date")) : nullptr;
    if (!date || date->type() != CloudValue::Type::String) return std::nullopt;
    const auto parsed = EntryDate::parse(date->toString());
    return parsed ? std::optional(parsed->instant()) : std::nullopt;
}

QString textOrNull(const Json &value) { return value.is_null() ? QStringLiteral("null") : json::text(&value); }

QString textOrNull(const Json &entry, const char *key) {
    const Json *value = json::member(entry, key);
    // An absent key and a null value read the same in the log.
    return value ? textOrNull(*value) : QStringLiteral("null");
}

bool hasKey(const Json &entry, const char *key) { return json::present(entry, key) != nullptr; }

} // namespace qh::storage_detail
