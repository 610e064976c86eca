/*
 * Reads journal entries for one avatar from the cloud day documents, or from the local cache
 * alone. The cloud read filters and deciphers the stored entries, keeps the best copy of each id,
 * drops undated ones, sorts the rest and merges them into the cache that the other reads use. The
 * cache reads return entries as stored, without deciphering them. Errors inside the reads are
 * logged and give an empty result, so a caller cannot tell a failure from an empty journal.
 */
#include "services/storage/journal_reader.h"
#include <QHash>
#include "core/analysis.h"
#include "core/encryption_service.h"
#include "platform/async/async_mutex.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/log/output.h"
#include "platform/prefs/prefs.h"
#include "services/storage/journal_decryption.h"
#include "services/storage/journal_writer.h"
#include "services/storage/storage_context.h"
#include "services/storage/storage_prefs_detail.h"

namespace qh {

namespace sd = storage_detail;
using platform::Timestamp;
using platform::cloud::CloudValue;
using platform::cloud::Direction;
using platform::cloud::FieldPath;
using platform::prefs::Prefs;

namespace {
// Counts day documents, not entries: a read can return more than 100 entries when days hold
// several.
constexpr int kReadDocumentLimit = 100;
} // namespace

int JournalReader::_entryQuality(const Json &entry) {
    const auto error = entry.find("isError");
    // The error flag is tested first, so a failed entry scores 1 even if it has analysis text.
    if (error != entry.end() && error->is_boolean() && error->get<bool>()) return 1;
    const bool analysed = !sd::textOf(entry, "analysis").trimmed().isEmpty();
    // Analysis text under the pending title does not count as finished, so such an entry scores 0,
    // below a failed one.
    if (analysed && sd::textOf(entry, "title") != QLatin1String(JournalWriter::PendingTitle)) return 2;
    return 0;
}

Timestamp JournalReader::_entryDate(const Json &entry) {
    const auto date = sd::dateOf(entry);
    // An unreadable date becomes the epoch, so in a comparison between equal copies one with a
    // later, readable date wins.
    return date ? date->instant() : Timestamp::fromMicros(0);
}

platform::cloud::Query JournalReader::newestDays(const platform::cloud::Query &days) {
    return days.orderBy(FieldPath("last_updated"), Direction::Descending).limit(kReadDocumentLimit);
}

QCoro::Task<QList<Json>> JournalReader::readJournalByAvatar(std::optional<QString> avatarIdHint) {
    const QString uid = StorageContext::_getUserId();
    if (uid.isEmpty()) {
        qCWarning(lcStoragePrefs) << "readJournalByAvatar: No user ID found";
        co_return {};
    }
    // No co_await inside a conditional expression: g++ 12 destroys the copied hint twice there.
    QString avatar;
    // A given hint is final: an empty one is not replaced by the current avatar but ends the read
    // with an empty list.
    if (avatarIdHint) {
        avatar = *avatarIdHint;
    } else {
        auto current = StorageContext::_currentAvatarId();
        avatar = (co_await std::move(current)).value_or(QString());
    }
    if (avatar.isEmpty()) co_return {};

    // Taken once the avatar is known and held to the end, because the cache is read, merged and
    // written back below and another holder's update in between would be lost.
    auto guard = co_await StorageContext::_syncLock().lock();
    try {
        co_await EncryptionService::initialize();
        Prefs &prefs = Prefs::instance();
        const auto snapshot = co_await newestDays(sd::userDoc(uid).collection(sd::JournalCollection)).get();
        qCInfo(lcStoragePrefs).noquote() << QStringLiteral("readJournalByAvatar: Found %1 documents from Firestore").arg(snapshot.size());

        QHash<QString, qsizetype> index;
        QList<Json> kept;
        for (const auto &doc : snapshot.docs()) {
            const CloudValue *stored = doc.data().find(QStringLiteral("entries"));
            if (!stored || !stored->isArray()) continue;
            for (const CloudValue &element : stored->toArray()) {
                if (!element.isMap()) continue;
                const Json raw = sd::jsonSafe(element);
                // Filtering on the raw element works because avatar_id is not among the enciphered
                // fields, and it saves deciphering entries of other avatars.
                if (sd::textOf(raw, "avatar_id") != avatar) continue;
                Json entry;
                try {
                    // The inner try limits a failure to one entry; without it the outer handler
                    // would discard the whole read.
                    entry = sd::isDeviceSource(raw) ? raw : JournalDecryption::_decryptEntry(raw);
                } catch (const std::exception &e) {
                    qCCritical(lcStoragePrefs).noquote() << "Failed to process entry " + sd::textOrNull(raw, "id") + ": " + sd::what(e);
                    continue;
                }
                const QString id = sd::idText(entry);
                if (id.isEmpty()) continue;
                const auto at = index.constFind(id);
                // The same id can turn up in more than one day document, so the index remembers
                // where its copy sits in kept.
                if (at == index.constEnd()) {
                    index.insert(id, kept.size());
                    kept << std::move(entry);
                    continue;
                }
                const Json &current = kept[*at];
                const int q = _entryQuality(entry), currentQ = _entryQuality(current);
                // Quality comes before date: an analysed copy (2) beats a pending one (0) even if
                // the pending one is newer. With equal quality the later date wins, and with equal
                // dates the copy seen first stays, which comes from the more recently changed
                // document because of the query order.
                if (q > currentQ || (q == currentQ && _entryDate(entry) > _entryDate(current))) kept[*at] = std::move(entry);
            }
        }
        // One entry with an unreadable date must not empty the whole read: it is left out.
        kept.removeIf([](const Json &e) {
            if (sd::dateOf(e)) return false;
            qCWarning(lcStoragePrefs).noquote() << "readJournalByAvatar: skipping entry " + sd::idText(e) + " with an unreadable date";
            return true;
        });
        sd::sortNewestFirst(kept);

        // Starts from the cached entries so that those of other avatars, and older ones beyond the
        // document limit, survive the rewrite.
        sd::ById merged;
        for (const Json &e : sd::cachedJournalMaps(prefs).value_or(QList<Json>()))
            if (!sd::idText(e).isEmpty()) merged.put(sd::idText(e), e);
        // Put after the cached entries so that the cloud copy follows the cached one for the same
        // id. No id check is needed, since entries without one never entered kept.
        for (const Json &e : kept) merged.put(sd::idText(e), e);
        QList<Json> cache = merged.values();
        sd::sortNewestFirst(cache);
        sd::writeList(prefs, sd::JournalEntriesKey, cache);

        qCInfo(lcStoragePrefs).noquote() << QStringLiteral("readJournalByAvatar: Returning %1 entries for avatar %2").arg(kept.size()).arg(avatar);
        // Only the requested avatar's entries are returned, although the cache just written may
        // hold others.
        co_return kept;
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Failed to read journal by avatar: " + sd::what(e);
    }
    co_return {};
}

QCoro::Task<QList<Json>> JournalReader::readJournalCacheOnly() {
    try {
        const std::optional<QList<Json>> list = sd::readList(Prefs::instance(), sd::JournalEntriesKey);
        if (!list) {
            qCInfo(lcStoragePrefs) << "readJournalCacheOnly: No cached entries found";
            co_return {};
        }
        // The check covers the full list before anything is returned, so a single element that is
        // not an object makes the result empty.
        for (const Json &e : *list)
            if (!e.is_object()) throw std::runtime_error("a cached entry is not a map");
        qCInfo(lcStoragePrefs).noquote() << QStringLiteral("readJournalCacheOnly: Returning %1 cached entries").arg(list->size());
        co_return *list;
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Failed to read journal cache: " + sd::what(e);
    }
    co_return {};
}

QCoro::Task<QList<Json>> JournalReader::readJournalByAvatarCacheOnly(std::optional<QString> avatarIdHint) {
    try {
        QString avatar;
        if (avatarIdHint) {
            avatar = *avatarIdHint;
        } else {
            auto current = StorageContext::_currentAvatarId();
            avatar = (co_await std::move(current)).value_or(QString());
        }
        if (avatar.isEmpty()) co_return {};
        QList<Json> out;
        // Errors in the cache read are already handled there and arrive here as an empty list; the
        // catch below covers the avatar lookup and the filtering.
        for (const Json &e : co_await readJournalCacheOnly())
            if (sd::textOf(e, "avatar_id") == avatar) out << e;
        qCInfo(lcStoragePrefs).noquote()
            << QStringLiteral("readJournalByAvatarCacheOnly: Returning %1 cached entries for avatar %2").arg(out.size()).arg(avatar);
        co_return out;
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Error in readJournalByAvatarCacheOnly: " + sd::what(e);
    }
    co_return {};
}

QCoro::Task<std::optional<Analysis>> JournalReader::getEntryByPublicId(QString publicId) {
    try {
        const std::optional<QList<Json>> list = sd::readList(Prefs::instance(), sd::JournalEntriesKey);
        if (!list) co_return std::nullopt;
        // The first match in cache order is returned. An empty publicId matches nothing, which
        // keeps it from selecting an entry whose own publicId is empty.
        for (const Json &e : *list)
            if (sd::textOf(e, "publicId") == publicId && !publicId.isEmpty())
                co_return Analysis::fromJson(e);
    } catch (const std::exception &e) {
        // A failed conversion to Analysis also lands here, so a matching entry that cannot be
        // converted is reported as not found.
        platform::log::print("Failed to find entry by public ID: " + sd::what(e));
    }
    co_return std::nullopt;
}

} // namespace qh
