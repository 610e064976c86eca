#include "services/storage/journal_writer.h"
#include "platform/json_fields.h"
#include <QHash>
#include <QUrl>
#include <algorithm>
#include "base/http/api_client.h"
#include "core/analysis.h"
#include "core/encryption_service.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/queued_write.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/write_batch.h"
#include "platform/net/http.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/process_instance.h"
#include "platform/time/clock.h"
#include "services/storage/current_avatar_cache.h"
#include "services/storage/journal_decryption.h"
#include "services/storage/storage_context.h"
#include "services/storage/storage_prefs_detail.h"
#include "services/storage/storage_prefs_error.h"

namespace qh {

namespace sd = storage_detail;
using platform::Timestamp;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::DocumentReference;
using platform::cloud::SetOptions;
using platform::cloud::Transaction;
using platform::prefs::Prefs;

namespace {

// The form of each entry this computer wrote last, until a day from the server holds it.
struct OwnJournalForms {
    QHash<QString, CloudValue> byId;
};

void noteOwnForm(const QString &id, const CloudValue &form) {
    if (!id.isEmpty()) platform::personState<OwnJournalForms>()->byId.insert(id, form);
}

bool missingText(const Json &entry, const char *key) {
    const Json *value = json::present(entry, key);
    return !value || (value->is_string() && value->get_ref<const std::string &>().empty());
}

// The counters and legacy copies after deleting one entry: counted by id, so a delete that
// removed nothing lowers nothing, and a legacy copy is removed so no later migration brings
// the entry back. Empty when nothing changes. A queued delete (offline) lowers a counter by the
// server's own count and takes the copies out by value, so what another computer changed in
// the meantime stays; what it read says whether there is anything to lower.
CloudMap loweredCounters(const CloudMap &data, const QString &entryId, bool removedFromDay, bool queued = false) {
    CloudMap fields;
    const auto lower = [&](const QString &key) {
        const CloudValue *v = data.find(key);
        const std::int64_t n = v && v->isNumber() ? v->toInt() : 0;
        if (!queued) fields.insert(key, CloudValue(std::max<std::int64_t>(0, n - 1)));
        else if (n > 0) fields.insert(key, CloudValue::increment(std::int64_t(-1)));
    };
    const CloudValue *migrated = data.find(QStringLiteral("journal_entry_migrated"));
    if (migrated && migrated->type() == CloudValue::Type::Bool && migrated->toBool()) {
        if (!removedFromDay) return {};
        lower(QStringLiteral("journal_entry_total_count"));
        lower(QStringLiteral("prompts"));
        return fields;
    }
    const CloudValue *legacy = data.find(QStringLiteral("journal_entry"));
    if (legacy && legacy->isArray()) {
        CloudArray kept, removed;
        for (const CloudValue &e : legacy->toArray()) (e.isMap() && sd::idOf(e) == entryId ? removed : kept).push_back(e);
        if (!removed.empty())
            fields.insert(QStringLiteral("journal_entry"), queued ? CloudValue::arrayRemove(std::move(removed)) : CloudValue(std::move(kept)));
        removedFromDay = removedFromDay || !removed.empty();
    }
    if (removedFromDay) lower(QStringLiteral("prompts"));
    return fields;
}

// After the server set aside a write of the entry `id` because another computer changed or
// deleted it later, this computer's copy takes the form the server kept (or goes), unless a
// newer write of it here took the place of `mine` meanwhile (what the write left here; null
// for a delete). `written` is the form the write sent (null for a delete): still there, it stood.
QCoro::Task<> followTheServersEntry(QString uid, DocumentReference day, QString id, Json mine, CloudValue written) {
    std::optional<platform::cloud::DocumentSnapshot> snap;
    try {
        auto reading = day.get(platform::cloud::Source::Cache);
        snap = co_await std::move(reading);
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "followTheServersEntry: " + sd::what(e);
        co_return;
    }
    if (StorageContext::_getUserId() != uid) co_return;  // another person's copy by now
    const CloudValue *kept = nullptr;
    if (snap->exists())
        if (const CloudValue *stored = snap->data().find(QStringLiteral("entries")); stored && stored->isArray())
            for (const CloudValue &e : stored->toArray())
                if (e.isMap() && sd::idOf(e) == id) {
                    kept = &e;
                    break;
                }
    if (kept && !written.isNull() && CloudValue::equivalent(*kept, written)) co_return;
    std::optional<Json> serverForm;
    if (kept) {
        const Json raw = sd::jsonSafe(*kept);
        try {
            serverForm = sd::isDeviceSource(raw) ? raw : JournalDecryption::_decryptEntry(raw);
        } catch (const std::exception &e) {
            qCWarning(lcStoragePrefs).noquote() << "followTheServersEntry: cannot read entry " + id + ": " + sd::what(e);
            co_return;
        }
    }
    Prefs &prefs = Prefs::instance();
    QList<Json> now = sd::cachedJournalMaps(prefs).value_or(QList<Json>());
    const auto here = std::find_if(now.begin(), now.end(), [&](const Json &e) { return sd::idText(e) == id; });
    if (mine.is_null() ? here != now.end() : (here == now.end() || *here != mine)) co_return;
    if (!serverForm) {
        now.erase(here);
    } else if (here != now.end()) {
        *here = std::move(*serverForm);
    } else {
        now.push_back(std::move(*serverForm));
        sd::sortNewestFirst(now);
    }
    sd::writeList(prefs, sd::JournalEntriesKey, now);
    qCInfo(lcStoragePrefs).noquote() << (serverForm ? "Took the later form of entry " : "Took out entry ") + id +
                                            " kept on the server over a write made here";
}

// Follows the server's form of one entry once a write of it was set aside.
std::function<void()> followServer(const QString &uid, const DocumentReference &day, const QString &id, Json mine, CloudValue written) {
    return [uid, day, id, mine = std::move(mine), written = std::move(written)] {
        platform::fireAndForget(followTheServersEntry(uid, day, id, mine, written), QStringLiteral("[StoragePrefs] entry set aside"));
    };
}

struct DeleteOutcome {
    QString publicId;
    bool foundInEntry = false;
    bool removed = false;
};

// The day's entries without the entry, and its copies; a missing public id is taken from the
// first copy that holds one.
struct DaySplit {
    CloudArray kept, copies;
};
DaySplit splitDay(const platform::cloud::DocumentSnapshot &day, const QString &entryId, DeleteOutcome &outcome) {
    DaySplit out;
    const CloudValue *stored = day.data().find(QStringLiteral("entries"));
    if (stored && stored->isArray())
        for (const CloudValue &e : stored->toArray()) {
            if (!(e.isMap() && sd::idOf(e) == entryId)) {
                out.kept.push_back(e);
                continue;
            }
            const CloudValue *pid = e.toMap().find(QStringLiteral("publicId"));
            if (outcome.publicId.isEmpty() && pid && !pid->isNull()) {
                outcome.publicId = pid->toString();
                outcome.foundInEntry = true;
            }
            out.copies.push_back(e);
        }
    outcome.removed = !out.copies.empty();
    return out;
}

// The public copy and the counters, in the transaction or the queued batch.
template <typename Writes>
void deletePublicCopyAndCount(Writes &writes, const DocumentReference &user, const platform::cloud::DocumentSnapshot &userSnap,
                              const QString &entryId, const DeleteOutcome &outcome, bool queued) {
    if (!outcome.publicId.isEmpty())
        writes.remove(StorageContext::_firestore().collection(QStringLiteral("journals")).doc(outcome.publicId));
    if (!userSnap.exists()) return;
    CloudMap counters = loweredCounters(userSnap.data(), entryId, outcome.removed, queued);
    if (!counters.isEmpty()) writes.update(user, std::move(counters));
}

// The delete as one batch over the local view (what the server last sent and the writes still
// queued): it is on disk once committed and reaches the server whenever the link is back; the
// server's answer is not waited for. Fails as the transaction would when the day or the
// person's document was never read here.
QCoro::Task<DeleteOutcome> queueJournalDelete(DocumentReference user, DocumentReference day, QString entryId,
                                              std::optional<QString> publicId) {
    DeleteOutcome outcome{publicId.value_or(QString())};
    auto readingDay = day.get(platform::cloud::Source::Cache);
    const platform::cloud::DocumentSnapshot daySnap = co_await std::move(readingDay);
    auto readingUser = user.get(platform::cloud::Source::Cache);
    const platform::cloud::DocumentSnapshot userSnap = co_await std::move(readingUser);
    auto batch = StorageContext::_firestore().batch();
    if (daySnap.exists()) {
        DaySplit split = splitDay(daySnap, entryId, outcome);
        if (outcome.removed) batch.set(day, sd::journalDayWrite(CloudValue::arrayRemove(std::move(split.copies))), SetOptions{true});
    }
    deletePublicCopyAndCount(batch, user, userSnap, entryId, outcome, true);
    if (batch.size() == 0) co_return outcome;
    // Set aside (the entry was changed elsewhere later), the entry comes back here too.
    auto queueing = platform::cloud::leaveToTheQueue(batch.commit(), QStringLiteral("deleteJournalEntry ") + entryId, {},
                                                     StorageContext::_firestore(), day.path(),
                                                     followServer(StorageContext::_getUserId(), day, entryId, Json(), CloudValue()));
    co_await std::move(queueing);
    qCInfo(lcStoragePrefs).noquote() << "deleteJournalEntry: Queued delete of entry " + entryId;
    co_return outcome;
}

void setEntryKey(Json &entry, const char *key, Json value) { entry[key] = std::move(value); }

// A rewrite of an entry keeps the keys an earlier version wrote that the record does not know
// ("affirmations", "replacement", ...), in plain text, instead of dropping them with the edit.
Json withKeysTheRecordLacks(Json form, const Json &stored) {
    if (!stored.is_object()) return form;
    Json plain = stored;
    if (json::isTrue(stored, "encrypted") && !sd::isDeviceSource(stored)) {
        try {
            plain = JournalDecryption::_decryptEntry(stored);
        } catch (const std::exception &) {
            return form;  // an enciphered value must not come back marked as plain
        }
    }
    for (const auto &[key, value] : plain.items())
        if (key != "encrypted" && !form.contains(key)) form[key] = value;
    return form;
}

} // namespace

EntryDate JournalWriter::normalizeDate(const EntryDate &date) { return date.normalized(); }

Json JournalWriter::_processEntry(const Analysis &entry) {
    Json map = entry.toJson();
    if (entry.title && *entry.title == QLatin1String(PendingTitle)) return map;
    if (entry.date) map["date"] = sd::ss(normalizeDate(*entry.date).toIso());
    if (sd::isDeviceSource(map)) return map;
    map["encrypted"] = false;
    map["score"] = nullptr;
    return map;
}

QCoro::Task<> JournalWriter::addJournal(QList<Json> entries, std::optional<QString> avatarName) {
    const QString uid = StorageContext::_getUserId();
    if (uid.isEmpty()) throw StoragePrefsError("No user is logged in");
    try {
        co_await EncryptionService::initialize();
        Prefs &prefs = Prefs::instance();

        // The newest entry by date; among equal dates the first one.
        qsizetype newest = -1;
        Timestamp best = Timestamp::fromMicros(0);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const auto date = sd::dateOf(entries[i]);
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
            fallback = entries.first();
            latest = &fallback;
        }

        if (latest && sd::hasKey(*latest, "id")) {
            if (missingText(*latest, "avatar_id"))
                throw std::runtime_error("This entry has no avatar ID. Refresh the journal before saving.");
            if (!sd::hasKey(*latest, "avatar_name"))
                setEntryKey(*latest, "avatar_name", avatarName ? Json(sd::ss(*avatarName)) : Json(nullptr));
            qCInfo(lcStoragePrefs).noquote() << "addJournal: Selected latest entry for sync -> id: " + sd::idText(*latest) +
                                                    ", date: " + sd::textOrNull(*latest, "date") +
                                                    ", avatar_name: " + sd::textOrNull(*latest, "avatar_name");
            if (sd::textOf(*latest, "title") == QLatin1String(PendingTitle)) {
                qCInfo(lcStoragePrefs) << "addJournal: Latest entry is still analyzing; skipping Firestore sync for now";
            } else {
                const Analysis record = Analysis::fromJson(*latest);
                const Json cloudForm = _processEntry(record);
                if (!record.date) throw std::runtime_error("The entry has no date");
                // Built apart from the await: GCC 12 cannot keep an initializer list's array in the frame.
                CloudArray added;
                added.push_back(sd::toCloud(cloudForm));
                CloudMap write = sd::journalDayWrite(CloudValue::arrayUnion(std::move(added)));
                const SetOptions merge{true};
                auto committing = sd::journalDayDoc(uid, record.date->dayKey()).set(std::move(write), merge);
                // Refused by the server later, the entry leaves this computer's copy too, unless a
                // newer write of it took its place meanwhile: nothing claims it was stored.
                std::function<void(const QString &)> undo = [uid, id = sd::idText(*latest), written = *latest](const QString &) {
                    if (StorageContext::_getUserId() != uid) return;  // another person's copy by now
                    Prefs &prefs = Prefs::instance();
                    QList<Json> now = sd::cachedJournalMaps(prefs).value_or(QList<Json>());
                    if (now.removeIf([&](const Json &e) { return sd::idText(e) == id && e == written; }) > 0)
                        sd::writeList(prefs, sd::JournalEntriesKey, now);
                };
                const DocumentReference day = sd::journalDayDoc(uid, record.date->dayKey());
                auto queueing = platform::cloud::leaveToTheQueue(std::move(committing), QStringLiteral("addJournal ") + sd::idText(*latest),
                                                                 std::move(undo), StorageContext::_firestore(), day.path(),
                                                                 followServer(uid, day, sd::idText(*latest), *latest, sd::toCloud(cloudForm)));
                co_await std::move(queueing);
            }
        } else {
            qCWarning(lcStoragePrefs) << "addJournal: No valid latest entry found to sync";
        }

        sd::ById merged;
        try {
            if (const auto cached = sd::readList(prefs, sd::JournalEntriesKey))
                for (const Json &e : *cached)
                    if (!sd::idText(e).isEmpty()) merged.put(sd::idText(e), e);
        } catch (const std::exception &e) {
            qCWarning(lcStoragePrefs).noquote() << "addJournal: could not parse cached entries: " + sd::what(e);
        }
        for (const Json &e : entries)
            if (!sd::idText(e).isEmpty()) merged.put(sd::idText(e), e);
        sd::writeList(prefs, sd::JournalEntriesKey, merged.values());
        co_await sd::stampJournal();
    } catch (const std::exception &e) {
        const QString message = "Failed to add journal entries: " + sd::what(e);
        qCCritical(lcStoragePrefs).noquote() << message;
        throw StoragePrefsError(sd::ss(message));
    }
}

bool JournalWriter::isOwnForm(const QString &id, const CloudValue &form) {
    const auto own = platform::personState<OwnJournalForms>();
    const auto it = own->byId.constFind(id);
    return it != own->byId.cend() && CloudValue::equivalent(*it, form);
}

void JournalWriter::formSettled(const QString &id, const CloudValue &form) {
    const auto own = platform::personState<OwnJournalForms>();
    if (const auto it = own->byId.constFind(id); it != own->byId.cend() && CloudValue::equivalent(*it, form)) own->byId.erase(it);
}

QCoro::Task<> JournalWriter::updateJournalEntry(Analysis record, std::optional<QString> avatarName,
                                                std::function<void(const QString &)> refused) {
    const QString uid = StorageContext::_getUserId();
    if (uid.isEmpty()) throw StoragePrefsError("No user is logged in.");
    try {
        co_await EncryptionService::initialize();
        Prefs &prefs = Prefs::instance();
        QList<Json> cached = sd::cachedJournalMaps(prefs).value_or(QList<Json>());
        const QString id = record.id.value_or(QString());
        qsizetype position = -1;
        for (qsizetype i = 0; i < cached.size() && position < 0; ++i)
            if (sd::idText(cached[i]) == id) position = i;

        if (!record.avatarId) record.avatarId = co_await StorageContext::_currentAvatarId();
        if (!record.avatarId || record.avatarId->isEmpty())
            throw std::runtime_error("No avatar selected. Please select an avatar first.");
        if (!record.avatarName) {
            if (avatarName) record.avatarName = avatarName;
            else record.avatarName = co_await CurrentAvatarCache::_getCurrentAvatarName();
        }

        const Json cloudForm = _processEntry(record);
        const Json plain = withKeysTheRecordLacks(record.toJson(), position < 0 ? Json() : cached[position]);
        const Json previous = position < 0 ? Json() : cached[position];
        cached.removeIf([&](const Json &e) { return sd::idText(e) == id; });
        cached.insert(position < 0 ? 0 : std::min(position, cached.size()), plain);
        sd::writeList(prefs, sd::JournalEntriesKey, cached);

        if (!record.date) throw std::runtime_error("The entry has no date");
        const DocumentReference ref = sd::journalDayDoc(uid, record.date->dayKey());
        // The rewrite joins the queue of unsent writes at once, so it is on disk and reaches the
        // server whenever the link is back; it never waits on a read from the server. The copies
        // to replace come from the local view (the cache with the writes still queued); the
        // server takes them out and adds the new form as it applies the batch, so entries
        // written to the same day elsewhere in between stay.
        const auto source = StorageContext::_firestore().isOnline() ? platform::cloud::Source::Default
                                                                     : platform::cloud::Source::Cache;
        std::optional<platform::cloud::DocumentSnapshot> snap;
        try {
            auto reading = ref.get(source);
            snap = co_await std::move(reading);
        } catch (const platform::cloud::CloudException &e) {
            // Offline, a day this computer never read: a new entry has no copy there to replace
            // (the first entry of a new day). An edit must not guess, or the day would hold two.
            if (e.code() != platform::cloud::codes::Unavailable || position >= 0) throw;
        }
        CloudArray copies;
        Json form = cloudForm;
        if (snap && snap->exists())
            if (const CloudValue *stored = snap->data().find(QStringLiteral("entries")); stored && stored->isArray())
                for (const CloudValue &e : stored->toArray())
                    if (e.isMap() && sd::idOf(e) == id) {
                        if (copies.empty()) form = withKeysTheRecordLacks(cloudForm, sd::jsonSafe(e));
                        copies.push_back(e);
                    }
        auto batch = StorageContext::_firestore().batch();
        const SetOptions merge{true};
        if (!copies.empty()) batch.set(ref, CloudMap{{QStringLiteral("entries"), CloudValue::arrayRemove(copies)}}, merge);
        const CloudValue written = sd::toCloud(form);
        noteOwnForm(id, written);
        CloudArray added;
        added.push_back(written);
        batch.set(ref, sd::journalDayWrite(CloudValue::arrayUnion(std::move(added))), merge);
        auto committing = batch.commit();
        if (copies.size() > 1)
            qCWarning(lcStoragePrefs).noquote() << QStringLiteral("updateJournalEntry: collapsed %1 duplicate copies of %2").arg(copies.size()).arg(id);
        qCInfo(lcStoragePrefs).noquote() << (copies.empty() ? "updateJournalEntry: Queued new entry " + id
                                                            : "updateJournalEntry: Queued rewrite of entry " + id);
        // A refusal by the server, later, puts the earlier form back on this computer unless a
        // newer write of the entry took its place meanwhile.
        std::function<void(const QString &)> undo = [uid, id, plain, previous, refused = std::move(refused)](const QString &why) {
            if (StorageContext::_getUserId() != uid) return;  // another person's copy by now
            Prefs &prefs = Prefs::instance();
            QList<Json> now = sd::cachedJournalMaps(prefs).value_or(QList<Json>());
            const auto mine = std::find_if(now.begin(), now.end(), [&](const Json &e) { return sd::idText(e) == id && e == plain; });
            if (mine != now.end()) {
                if (previous.is_null()) now.erase(mine);
                else *mine = previous;
                sd::writeList(prefs, sd::JournalEntriesKey, now);
            }
            if (refused) refused(why);
        };
        // Set aside for a later change elsewhere, the copy here follows what the server kept.
        auto queueing = platform::cloud::leaveToTheQueue(std::move(committing), QStringLiteral("updateJournalEntry ") + id, std::move(undo),
                                                         StorageContext::_firestore(), ref.path(), followServer(uid, ref, id, plain, written));
        co_await std::move(queueing);
        co_await sd::stampJournal();
    } catch (const std::exception &e) {
        const QString message = "Failed to update journal entry: " + sd::what(e);
        qCCritical(lcStoragePrefs).noquote() << message;
        throw StoragePrefsError(sd::ss(message));
    }
}

void JournalWriter::restoreCachedEntry(const Analysis &previous) {
    const QString id = previous.id.value_or(QString());
    if (id.isEmpty()) return;
    try {
        Prefs &prefs = Prefs::instance();
        QList<Json> cached = sd::cachedJournalMaps(prefs).value_or(QList<Json>());
        for (Json &e : cached)
            if (sd::idText(e) == id) {
                e = withKeysTheRecordLacks(previous.toJson(), e);
                break;
            }
        sd::writeList(prefs, sd::JournalEntriesKey, cached);
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "restoreCachedEntry: " + sd::what(e);
    }
}

QCoro::Task<bool> JournalWriter::deleteJournalEntry(QString entryId, EntryDate date, std::optional<QString> publicId) {
    const QString uid = StorageContext::_getUserId();
    if (uid.isEmpty()) co_return false;
    try {
        co_await EncryptionService::initialize();
        Prefs &prefs = Prefs::instance();
        const DocumentReference user = sd::userDoc(uid);
        const DocumentReference day = sd::journalDayDoc(uid, date.dayKey());
        DeleteOutcome outcome;
        // The day document, the public copy and the counters change together, and the
        // counters are lowered from what the transaction read, never from an older read.
        auto attempt = [&](Transaction &t) -> QCoro::Task<> {
            outcome = DeleteOutcome{publicId.value_or(QString())};
            const auto daySnap = co_await t.get(day);
            const auto userSnap = co_await t.get(user);
            if (daySnap.exists()) t.set(day, sd::journalDayWrite(splitDay(daySnap, entryId, outcome).kept), SetOptions{true});
            deletePublicCopyAndCount(t, user, userSnap, entryId, outcome, false);
        };
        // Offline, or when the link goes while the transaction runs (it then changed nothing),
        // the delete joins the queue of unsent writes instead, on disk at once.
        bool queue = !StorageContext::_firestore().isOnline();
        if (!queue) {
            try {
                auto transacting = StorageContext::_firestore().runTransaction(attempt);
                co_await std::move(transacting);
            } catch (const platform::cloud::CloudException &e) {
                if (e.code() != platform::cloud::codes::Unavailable) throw;
                queue = true;
            }
        }
        if (queue) {
            auto queueing = queueJournalDelete(user, day, entryId, publicId);
            outcome = co_await std::move(queueing);
        }
        if (outcome.foundInEntry) qCInfo(lcStoragePrefs).noquote() << "Found publicId from entry: " + outcome.publicId;
        if (!outcome.publicId.isEmpty())
            qCInfo(lcStoragePrefs).noquote() << "Deleting from /journals collection: " + outcome.publicId;

        const QString embeddingId = outcome.publicId.isEmpty() ? entryId : outcome.publicId;
        qCInfo(lcStoragePrefs).noquote() << "Deleting embedding with ID: " + embeddingId + " (publicId: " +
                                                (outcome.publicId.isEmpty() ? QStringLiteral("null") : outcome.publicId) +
                                                ", entryId: " + entryId + ")";
        // Its answer only goes to the log. Queued, the delete does not wait for it: the link that
        // just failed may hold the request until the screen's time limit reports a delete that is
        // on disk as failed.
        if (queue) {
            platform::fireAndForget(_deleteJournalEmbedding(uid, embeddingId), QStringLiteral("[StoragePrefs] journal embedding"));
        } else {
            auto deletingEmbedding = _deleteJournalEmbedding(uid, embeddingId);
            co_await std::move(deletingEmbedding);
        }

        if (prefs.containsKey(sd::JournalEntriesKey)) {
            QList<Json> cached = sd::readList(prefs, sd::JournalEntriesKey).value_or(QList<Json>());
            cached.removeIf([&](const Json &e) { return sd::idText(e) == entryId; });
            sd::writeList(prefs, sd::JournalEntriesKey, cached);
            co_await sd::stampJournal();
        }
        co_return true;
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Failed to delete journal entry: " + sd::what(e);
    }
    co_return false;
}

QCoro::Task<> JournalWriter::_deleteJournalEmbedding(QString uid, QString embeddingId) {
    qCInfo(lcStoragePrefs).noquote() << QString::fromUtf8("\U0001F5D1\uFE0F Deleting journal embedding from Redis for entry: ") + embeddingId;
    try {
        // Sent directly, without ApiClient's time-out. The ids come from stored data, so each
        // is one encoded path segment.
        const QString path = QStringLiteral("/journal/embedding/") + QString::fromUtf8(QUrl::toPercentEncoding(uid)) +
                             QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(embeddingId));
        const QUrl url = ApiClient::address(path);
        const auto headers = co_await ApiClient::getAuthHeaders();
        const auto response = co_await platform::net::request(QByteArrayLiteral("DELETE"), url, headers);
        if (!response.ok()) throw std::runtime_error(response.errorString.toStdString());
        if (response.status == 200) {
            qCInfo(lcStoragePrefs).noquote() << QString::fromUtf8("\u2705 Successfully deleted journal embedding from Redis");
        } else {
            qCWarning(lcStoragePrefs).noquote() << QString::fromUtf8("\u26A0\uFE0F Failed to delete journal embedding: ") +
                                                       QString::number(response.status) + " - " + QString::fromUtf8(response.body);
        }
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << QString::fromUtf8("\u26A0\uFE0F Error calling embedding deletion API: ") +
                                                   QString::fromUtf8(e.what());
    }
}

} // namespace qh
