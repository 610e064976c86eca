// The journal side of StoragePrefs: writes, reads with deciphering, backup and restore.
#include <QHash>
#include <map>
#include "core/analysis.h"
#include "core/encryption_service.h"
#include "platform/async/async_mutex.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/log/output.h"
#include "platform/prefs/prefs.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/storage/journal_backup_file.h"
#include "services/storage/storage_prefs.h"
#include "services/storage/storage_prefs_detail.h"

namespace qh {

using namespace storage_detail;
using platform::Timestamp;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::Direction;
using platform::cloud::DocumentReference;
using platform::cloud::FieldPath;
using platform::cloud::SetOptions;
using platform::cloud::Transaction;
using platform::prefs::Prefs;

namespace {

// Keeps journal entries in two stores: one cached list in the preferences and, under the user's
// document, one cloud document per day holding an array of entries. Writes turn a record into its
// cloud form, put it into its day document and bring the cache in line. Cloud reads decipher
// entries, choose one per id and fold them into that cache, which the cache-only reads and the
// export use. A cloud read and a restore take the same lock, so they do not interleave. Saving and
// backup throw on failure, while deleting and reading log it and return false or nothing.
const QString kEntriesKey = QStringLiteral("entries");
const QString kJournalCollection = QStringLiteral("journal_entries");
// A batch is committed and replaced as soon as it holds this many operations: clearing 1000 day
// documents takes commits of 450, 450 and 100.
constexpr int kEraseBatchLimit = 450;
constexpr int kRestoreBatchLimit = 400;
// A cloud read fetches at most this many day documents, the most recently written first. Entries
// of days beyond that are absent from the returned list, but stay in the cache if they were there.
constexpr int kReadDocumentLimit = 100;

QString what(const std::exception &e) { return QString::fromUtf8(e.what()); }

DocumentReference userDoc(const QString &uid) {
    return StoragePrefs::_firestore().collection(QStringLiteral("users")).doc(uid);
}

DocumentReference dayDoc(const QString &uid, const QString &dayKey) {
    return userDoc(uid).collection(kJournalCollection).doc(dayKey);
}

QCoro::Task<> stampJournal() { co_await StoragePrefs::_updateLastSyncTime(kJournalCollection); }

// The cached entries that are maps; none when nothing is cached.
std::optional<QList<Json>> cachedMaps(Prefs &prefs) {
    auto list = readList(prefs, kEntriesKey);
    if (!list) return std::nullopt;
    QList<Json> maps;
    for (Json &e : *list)
        if (e.is_object()) maps << std::move(e);
    return maps;
}

// The "id" of a stored entry as text; empty when it is not a map or has none.
QString idOf(const CloudValue &entry) {
    if (!entry.isMap()) return {};
    const CloudValue *id = entry.toMap().find(QStringLiteral("id"));
    if (!id || id->isNull()) return {};
    // Ids are compared as text throughout, so an id stored with another type goes through its JSON
    // form to text instead of being treated as absent.
    return id->type() == CloudValue::Type::String ? id->toString() : platform::text::defaultText(toJson(*id));
}

// Gives an instant, enough to order stored values during a restore. The storage_detail function of
// the same name takes Json entries and returns a date that can also give the day key.
std::optional<Timestamp> dateOf(const CloudValue &entry) {
    const CloudValue *date = entry.isMap() ? entry.toMap().find(QStringLiteral("date")) : nullptr;
    if (!date || date->type() != CloudValue::Type::String) return std::nullopt;
    const auto parsed = EntryDate::parse(date->toString());
    return parsed ? std::optional(parsed->instant()) : std::nullopt;
}

// An absent key, a null and an empty string all count as missing. A string of blanks or a value of
// another type does not.
bool missingText(const Json &entry, const char *key) {
    const auto it = entry.find(key);
    return it == entry.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty());
}

// Used mainly for log lines, where an absent or null value shows as the word "null". Code that
// must tell absence from text has to call hasKey first.
QString textOrNull(const Json &value) {
    if (value.is_null()) return QStringLiteral("null");
    return value.is_string() ? qs(value.get<std::string>()) : platform::text::defaultText(value);
}

QString textOrNull(const Json &entry, const char *key) {
    const auto it = entry.find(key);
    return it == entry.end() ? QStringLiteral("null") : textOrNull(*it);
}

// The user document's counters lowered by one (never below 0; absent counts as 0). A person
// not yet migrated gets the legacy array back without the deleted entry.
CloudMap loweredCounters(const CloudMap &data, const QString &entryId) {
    // A count of 3 becomes 2, and 0 stays 0. An absent or non-numeric counter is read as 0, so the
    // result still writes the key with 0.
    const auto lowered = [&](const QString &key) {
        const CloudValue *v = data.find(key);
        const std::int64_t n = v && v->isNumber() ? v->toInt() : 0;
        return CloudValue(std::max<std::int64_t>(0, n - 1));
    };
    // Only a stored boolean true selects the migrated form; an absent flag or another type takes
    // the legacy path below.
    const CloudValue *migrated = data.find(QStringLiteral("journal_entry_migrated"));
    if (migrated && migrated->type() == CloudValue::Type::Bool && migrated->toBool())
        return CloudMap{{QStringLiteral("journal_entry_total_count"), lowered(QStringLiteral("journal_entry_total_count"))},
                        {QStringLiteral("prompts"), lowered(QStringLiteral("prompts"))}};
    CloudMap fields{{QStringLiteral("prompts"), lowered(QStringLiteral("prompts"))}};
    const CloudValue *legacy = data.find(QStringLiteral("journal_entry"));
    // The array is written back only when one was stored, so a user document without it does not
    // gain an empty one. Elements that are not maps are kept.
    if (legacy && legacy->isArray()) {
        CloudArray kept;
        for (const CloudValue &e : legacy->toArray())
            if (!(e.isMap() && idOf(e) == entryId)) kept.push_back(e);
        fields.insert(QStringLiteral("journal_entry"), std::move(kept));
    }
    return fields;
}

// Literal keys stay out of coroutine bodies: GCC 12 cannot keep them in a coroutine frame.
bool hasKey(const Json &entry, const char *key) {
    // A null value counts as absent, which lets callers fill in a default over it.
    const auto it = entry.find(key);
    return it != entry.end() && !it->is_null();
}

void setKey(Json &entry, const char *key, Json value) { entry[key] = std::move(value); }

Json envelopeOf(const QString &uid, Json entries) {
    Json envelope = Json::object();
    envelope["schemaVersion"] = JournalBackupFile::SchemaVersion;
    envelope["exportedAt"] = ss(platform::text::isoUtc(platform::now(), platform::text::IsoFraction::Auto));
    envelope["firebaseUid"] = ss(uid);
    // The size has to be read before the next line moves the list into the envelope; taken
    // afterwards it would no longer be the number of exported entries.
    envelope["entryCount"] = entries.size();
    envelope["entries"] = std::move(entries);
    return envelope;
}

// Takes either a whole array or an arrayUnion value. The server time must go with each write of a
// day, because readJournalByAvatar orders by last_updated and Firestore leaves documents without
// the ordering field out of such a query.
CloudMap dayWrite(CloudValue entries) {
    return CloudMap{{QStringLiteral("entries"), std::move(entries)}, {QStringLiteral("last_updated"), CloudValue::serverTimestamp()}};
}

} // namespace

// ---- writes

EntryDate StoragePrefs::normalizeDate(const EntryDate &date) { return date.normalized(); }

// Builds the form sent to the cloud from a copy, so the caller's record is unchanged. An entry
// still being analyzed is returned as it is, a device entry gets only its date normalized, and
// other entries also get the two fields set at the end.
Json StoragePrefs::_processEntry(const Analysis &entry) {
    Json map = entry.toJson();
    if (entry.title && *entry.title == QLatin1String(PendingTitle)) return map;
    if (entry.date) map["date"] = ss(normalizeDate(*entry.date).toIso());
    if (isDeviceSource(map)) return map;
    // The text is stored plain, and this flag makes _decryptEntry leave it alone on the way back.
    // The score is sent as null, while the cached copy made by the callers keeps its own value.
    map["encrypted"] = false;
    map["score"] = nullptr;
    return map;
}

// Sends only one entry to the cloud, the newest, but puts the whole list into the cache. The cloud
// write comes first: if it throws, the cache and the sync time are left as they were and the
// caller gets a StoragePrefsError.
QCoro::Task<> StoragePrefs::addJournal(QList<Json> entries, std::optional<QString> avatarName) {
    const QString uid = _getUserId();
    if (uid.isEmpty()) throw StoragePrefsError("No user is logged in");
    try {
        co_await EncryptionService::initialize();
        Prefs &prefs = Prefs::instance();

        // The newest entry by date; among equal dates the first one.
        qsizetype newest = -1;
        Timestamp best = Timestamp::fromMicros(0);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const auto date = storage_detail::dateOf(entries[i]);
            // The strict comparison keeps the first of equal dates: for 3 May, 5 May, 5 May the
            // index is 1. As best starts at the epoch, entries dated at or before it, or without a
            // readable date, leave newest at -1 and lead to the fallback.
            if (date && date->instant() > best) {
                best = date->instant();
                newest = i;
            }
        }
        Json fallback;
        Json *latest = nullptr;
        if (newest >= 0) {
            latest = &entries[newest];  // changes reach the local cache below
        } else if (!entries.isEmpty() && entries.first().is_object()) {
            // A copy, so an avatar name filled in below reaches the cloud form but not the list
            // that is cached later.
            fallback = entries.first();
            latest = &fallback;
        }

        if (latest && hasKey(*latest, "id")) {
            // Checked before anything is written, because readJournalByAvatar selects by avatar_id
            // and would never return an entry without one.
            if (missingText(*latest, "avatar_id"))
                throw std::runtime_error("This entry has no avatar ID. Refresh the journal before saving.");
            if (!hasKey(*latest, "avatar_name"))
                setKey(*latest, "avatar_name", avatarName ? Json(ss(*avatarName)) : Json(nullptr));
            qCInfo(lcStoragePrefs).noquote() << "addJournal: Selected latest entry for sync -> id: " + idText(*latest) +
                                                    ", date: " + textOrNull(*latest, "date") +
                                                    ", avatar_name: " + textOrNull(*latest, "avatar_name");
            // The placeholder title marks an unfinished entry. It skips the cloud but still goes
            // into the cache and updates the sync time below; updateJournalEntry has no such test
            // and can send the entry later.
            if (textOf(*latest, "title") == QLatin1String(PendingTitle)) {
                qCInfo(lcStoragePrefs) << "addJournal: Latest entry is still analyzing; skipping Firestore sync for now";
            } else {
                const Analysis record = Analysis::fromJson(*latest);
                const Json cloudForm = _processEntry(record);
                // The date chooses the day document, so an entry without one has nowhere to go and
                // the call fails before the cloud or the cache is changed.
                if (!record.date) throw std::runtime_error("The entry has no date");
                // Built apart from the await: GCC 12 cannot keep an initializer list's array in the frame.
                CloudArray added;
                // Firestore's arrayUnion adds an element only if no equal one is stored. Sending
                // an unchanged entry again does nothing, but a changed one is added beside the old
                // one under the same id; reads then choose between them and updateJournalEntry
                // collapses them.
                added.push_back(toCloud(cloudForm));
                CloudMap write = dayWrite(CloudValue::arrayUnion(std::move(added)));
                co_await dayDoc(uid, record.date->dayKey()).set(std::move(write), SetOptions{true});
            }
        } else {
            qCWarning(lcStoragePrefs) << "addJournal: No valid latest entry found to sync";
        }

        ById merged;
        // Has its own handler so that an unreadable cache does not fail a save whose cloud part is
        // already done. The cache is then rebuilt from what was merged so far and the new entries.
        try {
            if (const auto cached = readList(prefs, kEntriesKey))
                for (const Json &e : *cached)
                    if (!idText(e).isEmpty()) merged.put(idText(e), e);
        } catch (const std::exception &e) {
            qCWarning(lcStoragePrefs).noquote() << "addJournal: could not parse cached entries: " + what(e);
        }
        // Cached entries were put first, so for an id in both lists the call with the new entry is
        // the later one. Entries without an id are not cached.
        for (const Json &e : entries)
            if (!idText(e).isEmpty()) merged.put(idText(e), e);
        writeList(prefs, kEntriesKey, merged.values());
        co_await stampJournal();
    } catch (const std::exception &e) {
        const QString message = "Failed to add journal entries: " + what(e);
        qCCritical(lcStoragePrefs).noquote() << message;
        throw StoragePrefsError(ss(message));
    }
}

// Replaces one entry by id in the cache and in its day document, adding it where it is not found.
// Unlike addJournal it rewrites the stored array, so older copies of the entry disappear.
QCoro::Task<> StoragePrefs::updateJournalEntry(Analysis record, std::optional<QString> avatarName) {
    const QString uid = _getUserId();
    if (uid.isEmpty()) throw StoragePrefsError("No user is logged in.");
    try {
        co_await EncryptionService::initialize();
        Prefs &prefs = Prefs::instance();
        QList<Json> cached = cachedMaps(prefs).value_or(QList<Json>());
        const QString id = record.id.value_or(QString());
        // The place of the first match is noted before removal, so that an edited entry does not
        // jump within the cached list.
        qsizetype position = -1;
        for (qsizetype i = 0; i < cached.size() && position < 0; ++i)
            if (idText(cached[i]) == id) position = i;

        // A record without an avatar gets the currently selected one. An empty id is refused like
        // an absent one, since the entry could not be found by avatar later.
        if (!record.avatarId) record.avatarId = co_await _currentAvatarId();
        if (!record.avatarId || record.avatarId->isEmpty())
            throw std::runtime_error("No avatar selected. Please select an avatar first.");
        if (!record.avatarName) {
            if (avatarName) record.avatarName = avatarName;
            else record.avatarName = co_await _getCurrentAvatarName();
        }

        // Two forms are needed: the cloud form has a normalized date and no score, while the cache
        // keeps the record as the caller gave it.
        const Json cloudForm = _processEntry(record);
        const Json plain = record.toJson();
        cached.removeIf([&](const Json &e) { return idText(e) == id; });
        // With A, X, B cached and X edited, position is 1, removal leaves A, B, and the insert
        // gives A, X, B again. A new id goes to the front. Since position is the first match, the
        // entries ahead of it all survive the removal and the index stays in range.
        cached.insert(position < 0 ? 0 : std::min(position, cached.size()), plain);
        // Written before the transaction, so when the cloud write fails the edit is still on the
        // device, although the caller gets the error.
        writeList(prefs, kEntriesKey, cached);

        if (!record.date) throw std::runtime_error("The entry has no date");
        const DocumentReference ref = dayDoc(uid, record.date->dayKey());
        struct Outcome {
            bool created = false;
            bool rewritten = false;
            int copies = 0;
        } outcome;
        // Read and rewrite in one transaction, so a write to the same day in between is
        // never overwritten: a conflict reruns the handler on the new document. The handler
        // captures this frame by reference (it outlives the awaited transaction) and reports
        // through it: GCC 12 mishandles coroutine lambdas whose captures or results are not
        // trivially copyable when they are passed on by value.
        const CloudValue form = toCloud(cloudForm);
        co_await _firestore().runTransaction([&](Transaction &t) -> QCoro::Task<> {
            // A rerun must start from zero. With copies left over from an earlier run, the test
            // for the first copy below would fail at once, and the new form would be left out of
            // the array.
            outcome = Outcome{};
            const auto snap = co_await t.get(ref);
            if (!snap.exists()) {
                CloudArray only;
                only.push_back(form);
                t.set(ref, dayWrite(std::move(only)));
                outcome.created = true;
                co_return;
            }
            const CloudValue *stored = snap.data().find(QStringLiteral("entries"));
            if (!stored || !stored->isArray()) co_return;
            CloudArray next;
            for (const CloudValue &e : stored->toArray()) {
                if (e.isMap() && idOf(e) == id) {
                    // The first copy is replaced in place and later ones are dropped: A, X, B, X
                    // becomes A, form, B with copies at 2. Elements that are not maps are passed
                    // through.
                    if (outcome.copies++ == 0) next.push_back(form);
                    continue;
                }
                next.push_back(e);
            }
            // The day exists but does not hold this id yet, so the form is appended.
            if (outcome.copies == 0) next.push_back(form);
            t.set(ref, dayWrite(std::move(next)), SetOptions{true});
            outcome.rewritten = true;
        });
        // Logged after the transaction rather than in the handler, which may run several times;
        // the flags describe the run that took effect.
        if (outcome.created) {
            qCInfo(lcStoragePrefs).noquote() << "updateJournalEntry: Created new doc with entry " + id;
        } else if (outcome.rewritten) {
            if (outcome.copies > 1)
                qCWarning(lcStoragePrefs).noquote()
                    << QStringLiteral("updateJournalEntry: collapsed %1 duplicate copies of %2").arg(outcome.copies).arg(id);
            qCInfo(lcStoragePrefs).noquote()
                << QStringLiteral("updateJournalEntry: Updated entry %1 in Firestore (copies found: %2)").arg(id).arg(outcome.copies);
        }
        co_await stampJournal();
    } catch (const std::exception &e) {
        const QString message = "Failed to update journal entry: " + what(e);
        qCCritical(lcStoragePrefs).noquote() << message;
        throw StoragePrefsError(ss(message));
    }
}

// Reports failure by returning false instead of throwing. The cloud changes come first, then the
// embedding, then the cache, so a failed transaction leaves the entry visible on the device and
// the call can be repeated.
QCoro::Task<bool> StoragePrefs::deleteJournalEntry(QString entryId, EntryDate date, std::optional<QString> publicId) {
    const QString uid = _getUserId();
    if (uid.isEmpty()) co_return false;
    try {
        co_await EncryptionService::initialize();
        Prefs &prefs = Prefs::instance();
        const DocumentReference user = userDoc(uid);
        const DocumentReference day = dayDoc(uid, date.dayKey());
        struct Outcome {
            QString publicId;
            bool foundInEntry = false;
        } outcome;
        // The day document, the public copy and the counters change together, and the
        // counters are lowered from what the transaction read, never from an older read.
        co_await _firestore().runTransaction([&](Transaction &t) -> QCoro::Task<> {
            // Each run starts again from the caller's public id, so one found in a document that
            // has since changed is not carried over into a rerun.
            outcome = Outcome{publicId.value_or(QString()), false};
            // Both documents are read before the first write, because a Firestore transaction does
            // not allow a read after a write.
            const auto daySnap = co_await t.get(day);
            const auto userSnap = co_await t.get(user);
            if (daySnap.exists()) {
                const CloudValue *stored = daySnap.data().find(QStringLiteral("entries"));
                const CloudArray entries = stored && stored->isArray() ? stored->toArray() : CloudArray();
                // The stored entry is searched only when the caller gave no public id; a given one
                // takes precedence. The search has to come before the entry is filtered out below.
                if (outcome.publicId.isEmpty()) {
                    for (const CloudValue &e : entries) {
                        const CloudValue *pid = e.isMap() ? e.toMap().find(QStringLiteral("publicId")) : nullptr;
                        if (idOf(e) == entryId && pid && !pid->isNull()) {
                            outcome.publicId = pid->toString();
                            outcome.foundInEntry = true;
                            break;
                        }
                    }
                }
                // Drops every copy with this id, not just the first. If none remain, the day
                // document stays with an empty array.
                CloudArray remaining;
                for (const CloudValue &e : entries)
                    if (!(e.isMap() && idOf(e) == entryId)) remaining.push_back(e);
                t.set(day, dayWrite(std::move(remaining)), SetOptions{true});
            }
            if (!outcome.publicId.isEmpty())
                t.remove(StoragePrefs::_firestore().collection(QStringLiteral("journals")).doc(outcome.publicId));
            // An update fails on a document that does not exist and would take the whole
            // transaction with it, so a missing user document is passed over.
            if (userSnap.exists()) t.update(user, loweredCounters(userSnap.data(), entryId));
        });
        if (outcome.foundInEntry) qCInfo(lcStoragePrefs).noquote() << "Found publicId from entry: " + outcome.publicId;
        if (!outcome.publicId.isEmpty())
            qCInfo(lcStoragePrefs).noquote() << "Deleting from /journals collection: " + outcome.publicId;

        // The embedding is addressed by the public id when there is one, otherwise by the entry
        // id: with public id P and entry id E it is P, without P it is E.
        const QString embeddingId = outcome.publicId.isEmpty() ? entryId : outcome.publicId;
        qCInfo(lcStoragePrefs).noquote() << "Deleting embedding with ID: " + embeddingId + " (publicId: " +
                                                (outcome.publicId.isEmpty() ? QStringLiteral("null") : outcome.publicId) +
                                                ", entryId: " + entryId + ")";
        // Done outside the transaction, since an HTTP request cannot be rolled back and would be
        // repeated by a rerun. Its ordinary failures are logged inside, so the cache is still
        // updated.
        co_await _deleteJournalEmbedding(uid, embeddingId);

        // Without a cached list nothing is written and the sync time is not touched, so deleting
        // does not create an empty cache.
        if (prefs.containsKey(kEntriesKey)) {
            QList<Json> cached = readList(prefs, kEntriesKey).value_or(QList<Json>());
            cached.removeIf([&](const Json &e) { return idText(e) == entryId; });
            writeList(prefs, kEntriesKey, cached);
            co_await stampJournal();
        }
        co_return true;
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Failed to delete journal entry: " + what(e);
    }
    co_return false;
}

// ---- reads

Json StoragePrefs::_tryDecryptString(const Json &value) {
    if (value.is_null()) return nullptr;
    const QString text = value.is_string() ? qs(value.get<std::string>()) : platform::text::defaultText(value);
    if (text.trimmed().isEmpty()) return ss(text);
    try {
        return ss(EncryptionService::decryptData(text));
    } catch (const std::exception &) {
        return ss(text);  // a plain text in a field of an entry marked enciphered
    }
}

// Works on a copy and returns it with its text readable. A field of the wrong shape throws, so
// that the callers, which catch per entry, drop this one entry and go on with the others.
Json StoragePrefs::_decryptEntry(const Json &entry) {
    try {
        if (!entry.is_object()) throw std::runtime_error("the entry is not a map");
        Json out = entry;
        const auto flag = entry.find("encrypted");
        // Only a boolean true counts. An absent flag, null or the string "true" means the entry is
        // taken as plain text.
        const bool encrypted = flag != entry.end() && flag->is_boolean() && flag->get<bool>();
        const QString id = textOrNull(entry, "id");
        qCInfo(lcStoragePrefs).noquote() << "Attempting to decrypt entry " + id + " - encrypted: " + textOrNull(entry, "encrypted") +
                                                " legacy=" + (encrypted ? "true" : "false");
        // Rebuilds a list element by element. Nulls are kept, so the length and the positions stay
        // the same.
        const auto decryptList = [](const Json &list, const char *key) {
            if (!list.is_array()) throw std::runtime_error(std::string("\"") + key + "\" is not a list");
            Json rebuilt = Json::array();
            for (const Json &e : list) rebuilt.push_back(e.is_null() ? Json(nullptr) : _tryDecryptString(e));
            return rebuilt;
        };
        if (encrypted) {
            for (const char *key : {"title", "entry", "analysis", "replacement", "reasoning_for_thought_transform"})
                if (out.contains(key)) out[key] = _tryDecryptString(out[key]);
            // An absent or null list is left as it is, but another type is an error. Each chakra
            // is copied whole and only its text fields are deciphered, so its other keys survive.
            if (out.contains("chakras") && !out["chakras"].is_null()) {
                if (!out["chakras"].is_array()) throw std::runtime_error("\"chakras\" is not a list");
                Json chakras = Json::array();
                for (const Json &c : out["chakras"]) {
                    if (!c.is_object()) throw std::runtime_error("a chakra is not a map");
                    Json copy = c;
                    for (const char *key : {"name", "explanation"})
                        if (copy.contains(key)) copy[key] = _tryDecryptString(copy[key]);
                    if (copy.contains("attributes") && !copy["attributes"].is_null())
                        copy["attributes"] = decryptList(copy["attributes"], "attributes");
                    chakras.push_back(std::move(copy));
                }
                out["chakras"] = std::move(chakras);
            }
            for (const char *key : {"affirmations", "keywords"})
                if (out.contains(key) && !out[key].is_null()) out[key] = decryptList(out[key], key);
            // Must follow the deciphering: the result is written to the cache and may pass through
            // here again on export, where a flag still true would cause a second attempt on plain
            // text.
            out["encrypted"] = false;
        } else {
            if (out.contains("title")) qCInfo(lcStoragePrefs).noquote() << "Using plain text title for entry " + id;
            if (out.contains("entry")) qCInfo(lcStoragePrefs).noquote() << "Using plain text entry content for entry " + id;
        }
        return out;
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Failed to decrypt entry: " + what(e);
        throw std::runtime_error("Cannot decrypt journal entry: " + std::string(e.what()));
    }
}

// Deciphers a list in order and leaves out entries that fail, so the result can be shorter than
// the input. Device entries are passed through unchanged.
QList<Json> StoragePrefs::_processEntriesForReading(const QList<Json> &entries) {
    QList<Json> out;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Json &e = entries[i];
        const QString id = e.is_object() ? textOrNull(e, "id") : QStringLiteral("null");
        try {
            if (isDeviceSource(e)) {
                out << e;
                qCInfo(lcStoragePrefs).noquote() << "Processed DEVICE/VR entry " + id;
            } else {
                out << _decryptEntry(e);
                qCInfo(lcStoragePrefs).noquote() << "Successfully decrypted entry " + id;
            }
        } catch (const std::exception &err) {
            qCCritical(lcStoragePrefs).noquote() << QStringLiteral("Failed to process entry %1 (id: %2): %3").arg(i).arg(id, what(err));
        }
    }
    qCInfo(lcStoragePrefs).noquote() << QStringLiteral("Processed %1 out of %2 entries").arg(out.size()).arg(entries.size());
    return out;
}

// Ranks copies of the same entry for readJournalByAvatar: 2 for a finished analysis, 1 for a
// recorded error, 0 for one still pending or without analysis text. The error is tested first, so
// an error entry that also has text gets 1.
int StoragePrefs::_entryQuality(const Json &entry) {
    const auto error = entry.find("isError");
    if (error != entry.end() && error->is_boolean() && error->get<bool>()) return 1;
    if (!textOf(entry, "analysis").trimmed().isEmpty() && textOf(entry, "title") != QLatin1String(PendingTitle)) return 2;
    return 0;
}

// An unreadable date counts as the epoch, so that such a copy loses to one of equal quality with a
// later date.
Timestamp StoragePrefs::_entryDate(const Json &entry) {
    const auto date = storage_detail::dateOf(entry);
    return date ? date->instant() : Timestamp::fromMicros(0);
}

// Returns the avatar's entries found in the cloud, newest first, and merges them into the cache.
// An empty result can mean no user, no avatar, no entries or a failure that was logged, so it does
// not prove that the journal is empty.
QCoro::Task<QList<Json>> StoragePrefs::readJournalByAvatar(std::optional<QString> avatarIdHint) {
    const QString uid = _getUserId();
    if (uid.isEmpty()) {
        qCWarning(lcStoragePrefs) << "readJournalByAvatar: No user ID found";
        co_return {};
    }
    const QString avatar = avatarIdHint ? *avatarIdHint : (co_await _currentAvatarId()).value_or(QString());
    if (avatar.isEmpty()) co_return {};

    // Shared with restoreJournalFromBackup and held until the coroutine ends. Without it a read
    // could see a half-restored journal, or write back a cache list taken before the restore
    // changed it.
    auto guard = co_await _syncLock().lock();
    try {
        co_await EncryptionService::initialize();
        Prefs &prefs = Prefs::instance();
        const auto snapshot = co_await userDoc(uid)
                                  .collection(kJournalCollection)
                                  .orderBy(FieldPath("last_updated"), Direction::Descending)
                                  .limit(kReadDocumentLimit)
                                  .get();
        qCInfo(lcStoragePrefs).noquote() << QStringLiteral("readJournalByAvatar: Found %1 documents from Firestore").arg(snapshot.size());

        // Maps an id to its position in kept. This holds because the loops below only append or
        // replace in place; the removal and sorting that shift positions come after the last
        // lookup.
        QHash<QString, qsizetype> index;
        QList<Json> kept;
        for (const auto &doc : snapshot.docs()) {
            const CloudValue *stored = doc.data().find(QStringLiteral("entries"));
            if (!stored || !stored->isArray()) continue;
            for (const CloudValue &element : stored->toArray()) {
                if (!element.isMap()) continue;
                const Json raw = toJson(element);
                // avatar_id is not among the deciphered fields, so entries of other avatars can be
                // passed over before any deciphering is done.
                if (textOf(raw, "avatar_id") != avatar) continue;
                Json entry;
                try {
                    entry = isDeviceSource(raw) ? raw : _decryptEntry(raw);
                } catch (const std::exception &e) {
                    qCCritical(lcStoragePrefs).noquote() << "Failed to process entry " + textOrNull(raw, "id") + ": " + what(e);
                    continue;
                }
                const QString id = idText(entry);
                if (id.isEmpty()) continue;
                const auto at = index.constFind(id);
                if (at == index.constEnd()) {
                    index.insert(id, kept.size());
                    kept << std::move(entry);
                    continue;
                }
                const Json &current = kept[*at];
                const int q = _entryQuality(entry), currentQ = _entryQuality(current);
                // Quality decides first and the date only breaks a tie: a finished copy of 1 May
                // beats a pending one of 3 May, while of two finished copies the later date wins.
                // On a full tie the first one seen stays; across documents, that is the one from
                // the day written most recently.
                if (q > currentQ || (q == currentQ && _entryDate(entry) > _entryDate(current))) kept[*at] = std::move(entry);
            }
        }
        // One entry with an unreadable date must not empty the whole read: it is left out.
        kept.removeIf([](const Json &e) {
            if (storage_detail::dateOf(e)) return false;
            qCWarning(lcStoragePrefs).noquote() << "readJournalByAvatar: skipping entry " + idText(e) + " with an unreadable date";
            return true;
        });
        sortNewestFirst(kept);

        ById merged;
        // The cache also holds entries of other avatars and of days beyond the document limit, so
        // it is merged with and not replaced by this result.
        for (const Json &e : cachedMaps(prefs).value_or(QList<Json>()))
            if (!idText(e).isEmpty()) merged.put(idText(e), e);
        for (const Json &e : kept) merged.put(idText(e), e);
        QList<Json> cache = merged.values();
        sortNewestFirst(cache);
        writeList(prefs, kEntriesKey, cache);

        qCInfo(lcStoragePrefs).noquote() << QStringLiteral("readJournalByAvatar: Returning %1 entries for avatar %2").arg(kept.size()).arg(avatar);
        co_return kept;
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Failed to read journal by avatar: " + what(e);
    }
    co_return {};
}

// Reads the cached list without the cloud, the lock or a sign-in check, and returns it in its
// stored order.
QCoro::Task<QList<Json>> StoragePrefs::readJournalCacheOnly() {
    try {
        const auto list = readList(Prefs::instance(), kEntriesKey);
        if (!list) {
            qCInfo(lcStoragePrefs) << "readJournalCacheOnly: No cached entries found";
            co_return {};
        }
        // One element that is not a map makes the whole read return empty. cachedMaps, used by the
        // writes and the merges, drops such elements instead.
        for (const Json &e : *list)
            if (!e.is_object()) throw std::runtime_error("a cached entry is not a map");
        qCInfo(lcStoragePrefs).noquote() << QStringLiteral("readJournalCacheOnly: Returning %1 cached entries").arg(list->size());
        co_return *list;
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Failed to read journal cache: " + what(e);
    }
    co_return {};
}

// Filters the result of readJournalCacheOnly by avatar, so a failed cache read shows here as no
// entries. A given avatar id, even an empty one, is used instead of the current selection.
QCoro::Task<QList<Json>> StoragePrefs::readJournalByAvatarCacheOnly(std::optional<QString> avatarIdHint) {
    try {
        const QString avatar = avatarIdHint ? *avatarIdHint : (co_await _currentAvatarId()).value_or(QString());
        if (avatar.isEmpty()) co_return {};
        QList<Json> out;
        for (const Json &e : co_await readJournalCacheOnly())
            if (textOf(e, "avatar_id") == avatar) out << e;
        qCInfo(lcStoragePrefs).noquote()
            << QStringLiteral("readJournalByAvatarCacheOnly: Returning %1 cached entries for avatar %2").arg(out.size()).arg(avatar);
        co_return out;
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Error in readJournalByAvatarCacheOnly: " + what(e);
    }
    co_return {};
}

// Searches the cache only and returns the first match in stored order. An empty public id finds
// nothing, since it could otherwise match entries that have an empty one.
QCoro::Task<std::optional<Analysis>> StoragePrefs::getEntryByPublicId(QString publicId) {
    try {
        const auto list = readList(Prefs::instance(), kEntriesKey);
        if (!list) co_return std::nullopt;
        for (const Json &e : *list)
            if (textOf(e, "publicId") == publicId && !publicId.isEmpty())
                co_return Analysis::fromJson(e);
    } catch (const std::exception &e) {
        platform::log::print("Failed to find entry by public ID: " + what(e));
    }
    co_return std::nullopt;
}

// ---- backup and restore

QCoro::Task<QList<Json>> StoragePrefs::readLocalJournalNormalizedForExport() {
    // The sign-in failure is thrown and there is no handler here, so an export stops with an error
    // instead of producing an empty backup.
    if (_getUserId().isEmpty()) throw StoragePrefsStateError("You must be signed in to export journal data.");
    co_await EncryptionService::initialize();
    Prefs &prefs = Prefs::instance();
    const auto text = prefs.getString(kEntriesKey);
    if (!text || text->trimmed().isEmpty()) co_return {};
    ById unique;
    // Entries that cannot be deciphered are left out, as are those without an id, which a restore
    // would skip anyway.
    for (const Json &e : _processEntriesForReading(cachedMaps(prefs).value_or(QList<Json>())))
        if (!idText(e).isEmpty()) unique.put(idText(e), e);
    QList<Json> out = unique.values();
    sortNewestFirst(out);
    co_return out;
}

QCoro::Task<Json> StoragePrefs::buildJournalBackupEnvelope() {
    const QString uid = _getUserId();
    if (uid.isEmpty()) throw StoragePrefsStateError("You must be signed in to export journal data.");
    Json entries = Json::array();
    for (const Json &e : co_await readLocalJournalNormalizedForExport()) {
        // Values that JSON cannot hold as they are have to be converted before the file is
        // written; a result that is no longer a map is dropped and so is not counted in the
        // envelope.
        Json safe = toJsonSafeValue(e);
        if (safe.is_object()) entries.push_back(std::move(safe));
    }
    co_return envelopeOf(uid, std::move(entries));
}

QCoro::Task<> StoragePrefs::exportJournalBackup(QString path) {
    // The envelope is complete before the file is written, so a failure while gathering entries
    // does not touch the path.
    const Json envelope = co_await buildJournalBackupEnvelope();
    JournalBackupFile::write(path, envelope);
}

// Adds the backup's extra fields that _processEntry did not produce. A key already present wins
// even when it is null: a cloud form with score null stays so against a backup score of 5. The
// "encrypted" flag is never copied, since it described the text in the backup and not this form.
Json StoragePrefs::_mergeJournalRestoreExtras(Json cloudForm, const Json &backupEntry) {
    for (const auto &[key, value] : backupEntry.items())
        if (key != "encrypted" && !value.is_null() && !cloudForm.contains(key)) cloudForm[key] = value;
    return cloudForm;
}

// Converts the entries, clears or merges the cloud days, then updates the cache, all under the
// lock that readJournalByAvatar takes. Exceptions go to the caller, and batches committed before
// one stay in place, as the restore is not a single transaction.
QCoro::Task<JournalBackupRestoreSummary> StoragePrefs::restoreJournalFromBackup(bool eraseFirst, std::optional<QString> backupUid,
                                                                                QList<Json> entries) {
    auto guard = co_await _syncLock().lock();
    const QString uid = _getUserId();
    if (uid.isEmpty()) throw StoragePrefsStateError("You must be signed in to restore journal data.");
    // A backup without a user id is accepted; only a differing one is refused. This comes before
    // any cloud access, so another account's file changes nothing.
    if (backupUid && *backupUid != uid)
        throw StoragePrefsStateError("This backup was created for a different account. Sign in with the same account that "
                                     "created the file, or do not restore this file.");
    co_await EncryptionService::initialize();

    QList<Json> valid;      // cloud forms
    QList<Json> imported;   // the same entries as the backup holds them
    int skipped = 0;
    for (const Json &entry : entries) {
        const QString id = idText(entry);
        // hasKey turns an absent or null date into empty text, where textOrNull alone would give
        // the word "null".
        const QString dateText = hasKey(entry, "date") ? textOrNull(entry, "date") : QString();
        if (id.isEmpty() || dateText.isEmpty() || !EntryDate::parse(dateText)) {
            ++skipped;
            continue;
        }
        try {
            // Appended first: if the conversion throws, imported is not reached and both lists
            // keep matching entries. Device entries are stored as the backup holds them.
            valid << (isDeviceSource(entry) ? entry : _mergeJournalRestoreExtras(_processEntry(Analysis::fromJson(entry)), entry));
            imported << entry;
        } catch (const std::exception &e) {
            qCWarning(lcStoragePrefs).noquote() << "restoreJournalFromBackup: skip entry id=" + id + " error=" + what(e);
            ++skipped;
        }
    }
    // Must stay ahead of the erase, so that a backup with no usable entry does not clear the cloud
    // journal.
    if (valid.isEmpty()) co_return JournalBackupRestoreSummary{0, skipped, 0};

    auto &db = _firestore();
    const auto journal = userDoc(uid).collection(kJournalCollection);
    if (eraseFirst) {
        const auto existing = co_await journal.get();
        auto batch = db.batch();
        int cleared = 0;
        for (const auto &doc : existing.docs()) {
            batch.remove(doc.reference());
            ++cleared;
            // Tested after each removal, so the size cannot pass the limit. The committed batch is
            // replaced by a fresh one, and the remainder is committed after the loop.
            if (batch.size() == kEraseBatchLimit) {
                co_await batch.commit();
                batch = db.batch();
            }
        }
        if (batch.size() > 0) co_await batch.commit();
        qCInfo(lcStoragePrefs).noquote() << QStringLiteral("restoreJournalFromBackup: cleared %1 remote day documents").arg(cleared);
    }

    std::map<QString, QList<Json>> byDay;  // ascending day keys
    // Relies on the loop above, which lets in only entries whose date text parses, because the
    // optional is dereferenced here untested. Grouping by day means each day document is read and
    // written once.
    for (const Json &e : valid) byDay[storage_detail::dateOf(e)->dayKey()] << e;

    int days = 0;
    auto batch = db.batch();
    for (const auto &[dayKey, restored] : byDay) {
        const DocumentReference ref = journal.doc(dayKey);
        // Kept as stored values so that merged days keep their other elements exactly.
        QHash<QString, qsizetype> index;
        std::vector<CloudValue> dayEntries;
        // Replaces by id in place, or appends: with A, B in the list, putting A again changes
        // position 0 and putting C makes position 2.
        const auto put = [&](const QString &id, CloudValue value) {
            const auto at = index.constFind(id);
            if (at != index.constEnd()) {
                dayEntries[*at] = std::move(value);
            } else {
                index.insert(id, qsizetype(dayEntries.size()));
                dayEntries.push_back(std::move(value));
            }
        };
        // The array below is written whole, so a day's stored entries must be read first or those
        // absent from the backup would be lost. After an erase there is nothing left to keep.
        if (!eraseFirst) {
            const auto snap = co_await ref.get();
            const CloudValue *stored = snap.data().find(QStringLiteral("entries"));
            if (stored && stored->isArray())
                for (const CloudValue &e : stored->toArray())
                    if (e.isMap() && !idOf(e).isEmpty()) put(idOf(e), e);
        }
        // Comes after the stored entries, so the backup's version wins for an id found in both.
        for (const Json &e : restored) put(idText(e), toCloud(e));
        std::stable_sort(dayEntries.begin(), dayEntries.end(), [](const CloudValue &a, const CloudValue &b) {
            const auto da = dateOf(a), db = dateOf(b);
            // Dated entries go before undated ones, and two undated ones count as equal. Both
            // cases are needed for a consistent ordering, which std::stable_sort requires; equal
            // elements keep their order.
            if (!da || !db) return da.has_value() && !db.has_value();
            return *da > *db;
        });
        batch.set(ref, dayWrite(CloudArray(dayEntries.begin(), dayEntries.end())), SetOptions{true});
        ++days;
        if (batch.size() == kRestoreBatchLimit) {
            co_await batch.commit();
            batch = db.batch();
        }
    }
    if (batch.size() > 0) co_await batch.commit();

    Prefs &prefs = Prefs::instance();
    ById merged;
    // The cached entries are merged in both modes, so erasing first clears the cloud days but not
    // the local list.
    for (const Json &e : _processEntriesForReading(cachedMaps(prefs).value_or(QList<Json>())))
        if (!idText(e).isEmpty()) merged.put(idText(e), e);
    // Uses the backup's own entries and not the cloud forms, so the cache keeps fields such as the
    // score that the cloud form sets to null. They pass through deciphering because a backup entry
    // may still carry the "encrypted" flag.
    for (const Json &e : _processEntriesForReading(imported))
        if (!idText(e).isEmpty()) merged.put(idText(e), e);
    QList<Json> cache = merged.values();
    sortNewestFirst(cache);
    writeList(prefs, kEntriesKey, cache);
    co_await _updateLastSyncTime(kJournalCollection);

    qCInfo(lcStoragePrefs).noquote()
        << QStringLiteral("restoreJournalFromBackup: imported=%1 skipped=%2 days=%3").arg(valid.size()).arg(skipped).arg(days);
    // The three numbers are the entries imported, those skipped for a missing id, a bad date or a
    // failed conversion, and the day documents written. Of five entries, four valid ones on two
    // days give 4, 1 and 2.
    co_return JournalBackupRestoreSummary{int(valid.size()), skipped, days};
}

} // namespace qh
