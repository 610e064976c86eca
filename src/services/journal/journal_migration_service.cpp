/*
 * Moves journal entries from one array in the user document into a document per day, and counts
 * new entries afterwards. The "journal_entry_migrated" flag in the user document steers
 * everything: it stops a second move, selects where the total is read from, and must be true
 * before an entry is counted. Both the move and the count run in a transaction whose lambda
 * reports its outcome through captured locals. After a submission the migration check comes first,
 * then the count, then a fresh read of the total for the log.
 */
#include "services/journal/journal_migration_service.h"

#include <QHash>
#include <QSet>
#include <QLoggingCategory>
#include <cmath>
#include "base/cloud/app_cloud.h"
#include "core/entry_date.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/transaction.h"
#include "platform/time/clock.h"

Q_LOGGING_CATEGORY(lcJournalMigration, "JournalMigrationService")

namespace qh {

using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::DocumentReference;
using platform::cloud::SetOptions;
using platform::cloud::Transaction;

namespace {

// Throws instead of returning null, so callers must sit inside a try; the operations below turn
// the exception into a log line and a neutral result.
platform::cloud::CloudDb &db() {
    if (auto *d = AppCloud::db()) return *d;
    throw std::runtime_error("the cloud database is not open");
}

DocumentReference userDoc(const QString &uid) { return db().doc(QStringLiteral("users/") + uid); }

// Strict about the type: an absent field, a number 1 or the text "true" all count as false.
bool isTrue(const CloudMap &data, const char *key) {
    const CloudValue *v = data.find(QString::fromLatin1(key));
    return v && v->type() == CloudValue::Type::Bool && v->toBool();
}

// A counter; absent is 0, any other kind than a whole number fails the transaction.
std::int64_t counter(const CloudMap &data, const char *key) {
    const CloudValue *v = data.find(QString::fromLatin1(key));
    if (!v || v->isNull()) return 0;
    if (v->type() != CloudValue::Type::Integer) throw std::runtime_error(std::string("\"") + key + "\" is not an integer");
    return v->toInt();
}

// The id as text for comparing entries. Empty means there is no usable id: the entry is no map, or
// its id is absent or null. An id of another type is compared by its JSON text.
QString idText(const CloudValue &entry) {
    if (!entry.isMap()) return {};
    const CloudValue *id = entry.toMap().find(QStringLiteral("id"));
    if (!id || id->isNull()) return {};
    return id->type() == CloudValue::Type::String ? id->toString() : QString::fromStdString(id->toJson().dump());
}

} // namespace

// Cheap to call repeatedly: a migrated account costs one document read. The result of the move is
// not passed on, and after an unsuccessful move the legacy array is still there, so a later call
// tries again.
QCoro::Task<> JournalMigrationService::ensureCurrentUserMigrated() {
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) co_return;
        const bool needed = co_await needsMigration(uid);
        if (!needed) co_return;
        qCInfo(lcJournalMigration) << "Performing automatic migration for current user";
        co_await migrateUserJournalEntries(uid);
    } catch (const std::exception &e) {
        qCCritical(lcJournalMigration).noquote() << "Error in automatic migration check: " + QString::fromUtf8(e.what());
    }
}

// A plain read outside any transaction, so the answer is only a hint; the migration checks the
// flag again on its own snapshot. A failed read answers false, which postpones the move.
QCoro::Task<bool> JournalMigrationService::needsMigration(QString userId) {
    try {
        const auto snap = co_await userDoc(userId).get();
        if (!snap.exists() || snap.data().isEmpty()) co_return false;
        if (isTrue(snap.data(), "journal_entry_migrated")) co_return false;
        const CloudValue *legacy = snap.data().find(QStringLiteral("journal_entry"));
        co_return legacy && legacy->isArray() && !legacy->toArray().empty();
    } catch (const std::exception &e) {
        qCCritical(lcJournalMigration).noquote() << "Error checking migration need: " + QString::fromUtf8(e.what());
    }
    co_return false;
}

// True means the account is in the migrated state, whether this call moved entries, found nothing
// to move or found the flag already set. False means that nothing was moved.
QCoro::Task<bool> JournalMigrationService::migrateUserJournalEntries(QString userId) {
    try {
        qCInfo(lcJournalMigration).noquote() << "Starting journal migration for user: " + userId;
        const DocumentReference user = userDoc(userId);
        struct Outcome {
            bool result = false;
            qsizetype moved = 0;
            bool wrote = false;
        } outcome;
        // The lambda is itself a coroutine and reaches its captures through the closure object, so
        // it has to stay a named local that outlives the awaited transaction.
        auto attempt = [&](Transaction &t) -> QCoro::Task<> {
            // The body can run again when the transaction is retried; without the reset, a result
            // from an abandoned attempt would survive into the next one.
            outcome = Outcome{};
            const auto snap = co_await t.get(user);
            if (!snap.exists()) {
                qCWarning(lcJournalMigration).noquote() << "User document not found: " + userId;
                co_return;
            }
            const CloudMap data = snap.data();
            if (data.isEmpty()) co_return;
            if (isTrue(data, "journal_entry_migrated")) {
                outcome.result = true;
                co_return;
            }
            const CloudValue *legacyValue = data.find(QStringLiteral("journal_entry"));
            // Absent and null are treated as an empty journal, but any other kind of value aborts,
            // so that unexpected data is not marked as migrated.
            if (legacyValue && !legacyValue->isNull() && !legacyValue->isArray())
                throw std::runtime_error("\"journal_entry\" is not an array");
            const CloudArray legacy = legacyValue && legacyValue->isArray() ? legacyValue->toArray() : CloudArray();
            if (legacy.empty()) {
                t.update(user, CloudMap{{QStringLiteral("journal_entry_migrated"), true},
                                        {QStringLiteral("journal_entry_total_count"), std::int64_t(0)}});
                outcome.result = true;
                qCInfo(lcJournalMigration).noquote() << "User " + userId + " marked as migrated (no entries to migrate)";
                co_return;
            }
            qCInfo(lcJournalMigration).noquote() << QStringLiteral("Found %1 journal entries to migrate").arg(qint64(legacy.size()));
            // All entries are checked before any is grouped. One entry that is no map or lacks
            // "avatar_id" stops the whole move, because the array is later deleted as a whole and
            // a skipped entry would be lost with it. This also lets the loops below call toMap()
            // without asking again.
            for (const CloudValue &e : legacy) {
                if (!e.isMap() || !e.toMap().find(QStringLiteral("avatar_id"))) {
                    qCWarning(lcJournalMigration) << "Journal identity backfill is required before storage migration";
                    co_return;
                }
            }
            // The hash has no stable order, so the list keeps the days as first seen and gives the
            // later loops a common index. Entries dated on days A, B, A give the list A, B with
            // two entries under A.
            QStringList days;
            QHash<QString, CloudArray> byDay;
            for (const CloudValue &e : legacy) {
                const CloudValue *date = e.toMap().find(QStringLiteral("date"));
                if (!date || date->isNull()) co_return;
                const std::optional<EntryDate> parsed =
                    date->type() == CloudValue::Type::String ? EntryDate::parse(date->toString()) : std::nullopt;
                if (!parsed) {
                    qCWarning(lcJournalMigration) << "Invalid entry format during migration; source retained";
                    co_return;
                }
                const QString key = parsed->dayKey();
                // This test has to come before the next line, since operator[] creates the key.
                if (!byDay.contains(key)) days << key;
                byDay[key].push_back(e);
            }
            // With 499 days plus the user document the transaction reaches exactly 500 writes; 500
            // days would exceed it, so nothing is moved.
            if (days.size() > MaxDays) co_return;
            QList<CloudArray> merged;
            // Every day is read and merged before the first write is queued. The early returns in
            // this loop therefore leave both the day documents and the legacy array untouched.
            for (const QString &day : days) {
                const auto daySnap = co_await t.get(db().doc(QStringLiteral("users/%1/journal_entries/%2").arg(userId, day)));
                const CloudValue *stored = daySnap.exists() ? daySnap.data().find(QStringLiteral("entries")) : nullptr;
                CloudArray list = stored && stored->isArray() ? stored->toArray() : CloudArray();
                // Merging by id keeps entries already stored for the day. With a and b stored and
                // b and c in the legacy array, the day becomes a, b, c, and b keeps its stored
                // version. A legacy entry without an id cannot be compared, so it ends the move.
                QSet<QString> ids;
                for (const CloudValue &s : list) ids.insert(idText(s));
                for (const CloudValue &e : byDay.value(day)) {
                    const QString id = idText(e);
                    if (id.isEmpty()) co_return;
                    if (ids.contains(id)) continue;
                    ids.insert(id);
                    list.push_back(e);
                }
                merged << list;
            }
            for (qsizetype i = 0; i < days.size(); ++i) {
                // Read before the list is moved into the map below, after which its size would no
                // longer be reliable.
                const auto count = std::int64_t(merged[i].size());
                // "last_updated" too: readers on other computers order the day documents by it,
                // and a day without it would never reach them.
                t.set(db().doc(QStringLiteral("users/%1/journal_entries/%2").arg(userId, days[i])),
                      CloudMap{{QStringLiteral("entries"), std::move(merged[i])},
                               {QStringLiteral("migrated_at"), CloudValue::serverTimestamp()},
                               {QStringLiteral("entries_count"), count},
                               {QStringLiteral("last_updated"), CloudValue::serverTimestamp()}},
                      SetOptions{true});
            }
            // Deleting the array and setting the flag share the transaction with the day
            // documents, so readers see either the old layout or the complete new one. The total
            // starts at the length of the legacy array.
            t.update(user, CloudMap{{QStringLiteral("journal_entry"), CloudValue::deleteField()},
                                    {QStringLiteral("journal_entry_total_count"), std::int64_t(legacy.size())},
                                    {QStringLiteral("journal_entry_migrated"), true},
                                    {QStringLiteral("migrated_at"), CloudValue::serverTimestamp()}});
            outcome.result = true;
            outcome.wrote = true;
            outcome.moved = legacy.size();
        };
        co_await db().runTransaction(attempt);
        // Logged only after the transaction has returned, so retries do not repeat the message.
        // The wrote flag keeps accounts that were already migrated or empty out of it, although
        // their result is true as well.
        if (outcome.wrote) {
            qCInfo(lcJournalMigration).noquote() << QStringLiteral("Successfully migrated %1 entries for user: %2").arg(outcome.moved).arg(userId);
            qCInfo(lcJournalMigration) << "Removed journal_entry array from main document - 1MB limit resolved!";
        }
        co_return outcome.result;
    } catch (const std::exception &e) {
        qCCritical(lcJournalMigration).noquote() << "Error migrating journal entries for user " + userId + ": " + QString::fromUtf8(e.what());
    }
    co_return false;
}

// A migrated account answers from its counter, any other from the length of the legacy array. A
// missing document gives 0, and so does a failure, so 0 alone does not prove an empty journal.
QCoro::Task<int> JournalMigrationService::getTotalEntriesCount(QString userId) {
    try {
        const auto snap = co_await userDoc(userId).get();
        if (!snap.exists() || snap.data().isEmpty()) co_return 0;
        if (isTrue(snap.data(), "journal_entry_migrated")) co_return int(counter(snap.data(), "journal_entry_total_count"));
        const CloudValue *legacy = snap.data().find(QStringLiteral("journal_entry"));
        co_return legacy && legacy->isArray() ? int(legacy->toArray().size()) : 0;
    } catch (const std::exception &e) {
        qCCritical(lcJournalMigration).noquote() << "Error getting journal entries count: " + QString::fromUtf8(e.what());
    }
    co_return 0;
}

// Changes the counters only; the entry itself is not written here. True means the transaction went
// through with the update, false that the document is missing or empty, not migrated, or that
// something failed.
QCoro::Task<bool> JournalMigrationService::addJournalEntry(QString userId) {
    try {
        const DocumentReference user = userDoc(userId);
        bool bumped = false;
        auto attempt = [&](Transaction &t) -> QCoro::Task<> {
            bumped = false;
            const auto snap = co_await t.get(user);
            if (!snap.exists() || snap.data().isEmpty()) co_return;
            const CloudMap data = snap.data();
            if (!isTrue(data, "journal_entry_migrated")) {
                qCWarning(lcJournalMigration).noquote() << "Journal of user " + userId + " is not migrated; counters left alone";
                co_return;
            }
            // Read from the transaction's snapshot, not from an earlier read, so that two
            // computers counting at once do not overwrite each other's increment.
            const std::int64_t count = counter(data, "journal_entry_total_count");
            std::int64_t prompts = counter(data, "prompts") + 1;
            std::int64_t stage = counter(data, "Stage");
            // With "prompts" at 106 this entry makes it 107 and "Stage" stays. At 107 it reaches
            // 108, so "Stage" rises by one and "prompts" is stored as 0; the stored value thus
            // stays within 0 to 107 when it started there.
            if (prompts >= PromptsPerStage) {
                stage += 1;
                prompts = 0;
            }
            t.update(user, CloudMap{{QStringLiteral("journal_entry_total_count"), count + 1},
                                    {QStringLiteral("prompts"), prompts},
                                    {QStringLiteral("Stage"), stage},
                                    {QStringLiteral("last_journal_entry"), CloudValue::serverTimestamp()}});
            bumped = true;
        };
        co_await db().runTransaction(attempt);
        co_return bumped;
    } catch (const std::exception &e) {
        qCCritical(lcJournalMigration).noquote() << "Error adding journal entry for user " + userId + ": " + QString::fromUtf8(e.what());
    }
    co_return false;
}

QCoro::Task<> JournalMigrationService::addJournalEntryData() {
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) {
            qCWarning(lcJournalMigration) << "No signed-in user to count the journal entry for";
            co_return;
        }
        // Has to come before the count, which refuses an account without the migrated flag. A
        // failure in here is swallowed, so the count checks the flag itself.
        co_await ensureCurrentUserMigrated();
        if (co_await addJournalEntry(uid)) {
            const int total = co_await getTotalEntriesCount(uid);
            qCInfo(lcJournalMigration) << "Journal entry counted; total entries:" << total;
        } else {
            qCWarning(lcJournalMigration) << "Journal entry could not be counted";
        }
    } catch (const std::exception &e) {
        qCWarning(lcJournalMigration).noquote() << "Error updating journal_entry data: " + QString::fromUtf8(e.what());
    }
}

QString JournalMigrationService::generateTempId() {
    const std::int64_t ms = platform::now().millis();
    const int withinSecond = int(ms % 1000);
    // The suffix is derived from the millisecond, not drawn at random: a time ending in 250 gives
    // 0.25 * 9000 + 1000 = 3250. Two calls within the same millisecond therefore return the same
    // id.
    const int suffix = int(std::lround(withinSecond / 1000.0 * 9000 + 1000));
    return QStringLiteral("temp_%1_%2").arg(ms).arg(suffix);
}

} // namespace qh
