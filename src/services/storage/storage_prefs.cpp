/*
 * Gives callers one static entry point to the local store: each method is a single call to the
 * class that does the work, with arguments and result passed through. Nothing is awaited, cached
 * or checked here, so errors and ordering are those of the class called. Methods that return a
 * task hand back the callee's own task, and the caller awaits that one directly. Code beneath this
 * class, such as storage_detail::userDoc and stampJournal, calls StorageContext without coming
 * through here, so behaviour added to a forward would not reach those paths.
 */
#include "services/storage/storage_prefs.h"
#include "core/analysis.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "services/storage/avatar_chat_store.h"
#include "services/storage/current_avatar_cache.h"
#include "services/storage/journal_backup.h"
#include "services/storage/journal_decryption.h"
#include "services/storage/journal_reader.h"
#include "services/storage/model_choice_cache.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

// ---- set-up

QString StoragePrefs::_getUserId() { return StorageContext::_getUserId(); }
// Returns a reference, so the caller does not own the database. With none open the call throws
// instead of giving an empty result.
platform::cloud::CloudDb &StoragePrefs::_firestore() { return StorageContext::_firestore(); }
// This is the lock of StorageContext itself, not a second one, so holders through either class
// exclude each other. It is not reentrant: code that holds it and awaits an operation that also
// takes it, such as restoreJournalFromBackup, would wait for itself.
platform::AsyncMutex &StoragePrefs::_syncLock() { return StorageContext::_syncLock(); }
// An empty function is passed on like any other; it is the way to put the default source back.
void StoragePrefs::setCurrentAvatarIdSource(CurrentAvatarIdSource source) { StorageContext::setCurrentAvatarIdSource(std::move(source)); }
QCoro::Task<std::optional<QString>> StoragePrefs::_currentAvatarId() { return StorageContext::_currentAvatarId(); }
QString StoragePrefs::_syncTimeKey(const QString &collection) { return StorageContext::_syncTimeKey(collection); }
// The name is taken by value and moved on, so the task does not depend on a string of the caller
// that may be gone before it finishes. The other task-returning forwards take their texts, lists
// and entries in the same way.
QCoro::Task<> StoragePrefs::_updateLastSyncTime(QString collection) { return StorageContext::_updateLastSyncTime(std::move(collection)); }
QCoro::Task<std::optional<EntryDate>> StoragePrefs::_getLastSyncTime() { return StorageContext::_getLastSyncTime(); }
// Once a list's key is gone from the preferences, the next storage_detail::readList of that key
// also drops its parsed copy.
void StoragePrefs::clearLocalCaches() { StorageContext::clearLocalCaches(); }

// ---- device entries

QCoro::Task<> StoragePrefs::initializeSync() { return DeviceEntrySync::initializeSync(); }
QCoro::Task<> StoragePrefs::dispose() { return DeviceEntrySync::dispose(); }
QCoro::Task<QList<Json>> StoragePrefs::readDeviceEntries() { return DeviceEntrySync::readDeviceEntries(); }
QCoro::Task<QList<Json>> StoragePrefs::readDeviceEntriesCacheOnly() { return DeviceEntrySync::readDeviceEntriesCacheOnly(); }
QCoro::Task<bool> StoragePrefs::isNetworkAvailable() { return DeviceEntrySync::isNetworkAvailable(); }
// The merge works on the store the caller passes in; no store is looked up here. It returns no
// task, so both arguments can be plain references.
void StoragePrefs::_processDeviceEntries(const Json &incoming, platform::prefs::Prefs &prefs) {
    DeviceEntrySync::_processDeviceEntries(incoming, prefs);
}
bool StoragePrefs::isDeviceSyncActive() { return DeviceEntrySync::isDeviceSyncActive(); }

// ---- journal writes

QCoro::Task<> StoragePrefs::addJournal(QList<Json> entries, std::optional<QString> avatarName) {
    // The list is consumed. A caller that still needs its entries passes a copy, and one that
    // moves them in must not read them afterwards.
    return JournalWriter::addJournal(std::move(entries), std::move(avatarName));
}
QCoro::Task<> StoragePrefs::updateJournalEntry(Analysis entry, std::optional<QString> avatarName,
                                               std::function<void(const QString &)> refused) {
    // The callback is moved on and may run after this call has returned, so whatever it captures
    // has to live until the task is done. It is empty by default.
    return JournalWriter::updateJournalEntry(std::move(entry), std::move(avatarName), std::move(refused));
}
QCoro::Task<bool> StoragePrefs::deleteJournalEntry(QString entryId, EntryDate date, std::optional<QString> publicId) {
    // The bool travels inside the task, so the outcome is known only after awaiting it.
    return JournalWriter::deleteJournalEntry(std::move(entryId), date, std::move(publicId));
}
// Takes the same id and form pair as journalFormSettled, but answers a question about it, while
// that one returns nothing.
bool StoragePrefs::isOwnJournalForm(const QString &id, const CloudValue &form) { return JournalWriter::isOwnForm(id, form); }
void StoragePrefs::journalFormSettled(const QString &id, const CloudValue &form) { JournalWriter::formSettled(id, form); }
Json StoragePrefs::_processEntry(const Analysis &entry) { return JournalWriter::_processEntry(entry); }
EntryDate StoragePrefs::normalizeDate(const EntryDate &date) { return JournalWriter::normalizeDate(date); }
QCoro::Task<> StoragePrefs::_deleteJournalEmbedding(QString uid, QString embeddingId) {
    return JournalWriter::_deleteJournalEmbedding(std::move(uid), std::move(embeddingId));
}

// ---- journal reads

QCoro::Task<QList<Json>> StoragePrefs::readJournalByAvatar(std::optional<QString> avatarIdHint) {
    // A missing hint is passed on as missing; the current avatar is not looked up here.
    return JournalReader::readJournalByAvatar(std::move(avatarIdHint));
}
QCoro::Task<QList<Json>> StoragePrefs::readJournalByAvatarCacheOnly(std::optional<QString> avatarIdHint) {
    return JournalReader::readJournalByAvatarCacheOnly(std::move(avatarIdHint));
}
QCoro::Task<QList<Json>> StoragePrefs::readJournalCacheOnly() { return JournalReader::readJournalCacheOnly(); }
QCoro::Task<std::optional<Analysis>> StoragePrefs::getEntryByPublicId(QString publicId) {
    // An empty optional is a normal answer that callers must handle before they use the entry.
    return JournalReader::getEntryByPublicId(std::move(publicId));
}
Json StoragePrefs::_decryptEntry(const Json &entry) { return JournalDecryption::_decryptEntry(entry); }
Json StoragePrefs::_tryDecryptString(const Json &value) { return JournalDecryption::_tryDecryptString(value); }
// The input list is read only and the processed entries come back as a new list, so a caller that
// ignores the result has changed nothing.
QList<Json> StoragePrefs::_processEntriesForReading(const QList<Json> &entries) {
    return JournalDecryption::_processEntriesForReading(entries);
}
int StoragePrefs::_entryQuality(const Json &entry) { return JournalReader::_entryQuality(entry); }
platform::Timestamp StoragePrefs::_entryDate(const Json &entry) { return JournalReader::_entryDate(entry); }

// ---- journal backup

QCoro::Task<Json> StoragePrefs::buildJournalBackupEnvelope() { return JournalBackup::buildJournalBackupEnvelope(); }
QCoro::Task<QList<Json>> StoragePrefs::readLocalJournalNormalizedForExport() {
    return JournalBackup::readLocalJournalNormalizedForExport();
}
QCoro::Task<JournalBackupRestoreSummary> StoragePrefs::restoreJournalFromBackup(bool eraseFirst, std::optional<QString> backupUid,
                                                                                QList<Json> entries) {
    // Since the restore takes the sync lock, it must not be awaited by code that already holds
    // that lock. The entries are consumed.
    return JournalBackup::restoreJournalFromBackup(eraseFirst, std::move(backupUid), std::move(entries));
}
Json StoragePrefs::_mergeJournalRestoreExtras(Json cloudForm, const Json &backupEntry) {
    // The cloud form goes in by value and comes back as the result, so the merged entry is the
    // returned one; the backup entry is only read.
    return JournalBackup::_mergeJournalRestoreExtras(std::move(cloudForm), backupEntry);
}
QCoro::Task<> StoragePrefs::exportJournalBackup(QString path) { return JournalBackup::exportJournalBackup(std::move(path)); }

// ---- current avatar and model choices

QCoro::Task<> StoragePrefs::cacheCurrentAvatarMap(Json avatar, QString uid) {
    return CurrentAvatarCache::cacheCurrentAvatarMap(std::move(avatar), std::move(uid));
}
QCoro::Task<> StoragePrefs::cacheCurrentAvatarName(QString name, std::optional<QString> forUid) {
    // Without a uid the empty optional goes through unchanged, and the choice of person is left to
    // the cache class.
    return CurrentAvatarCache::cacheCurrentAvatarName(std::move(name), std::move(forUid));
}
// The optional keeps "no cached avatar" apart from a cached map that happens to be empty.
QCoro::Task<std::optional<Json>> StoragePrefs::getCachedCurrentAvatarMap() { return CurrentAvatarCache::getCachedCurrentAvatarMap(); }
QCoro::Task<std::optional<QString>> StoragePrefs::getCachedCurrentAvatarName() {
    return CurrentAvatarCache::getCachedCurrentAvatarName();
}
QCoro::Task<std::optional<QString>> StoragePrefs::_getCurrentAvatarName() { return CurrentAvatarCache::_getCurrentAvatarName(); }
QCoro::Task<> StoragePrefs::clearCurrentAvatarCache(QString uid) { return CurrentAvatarCache::clearCurrentAvatarCache(std::move(uid)); }
QCoro::Task<> StoragePrefs::saveSelectedAiModel(QString modelId) { return ModelChoiceCache::saveSelectedAiModel(std::move(modelId)); }
QCoro::Task<std::optional<QString>> StoragePrefs::getSelectedAiModel() { return ModelChoiceCache::getSelectedAiModel(); }
QCoro::Task<> StoragePrefs::saveReasoningEffort(QString modelId, std::optional<QString> level) {
    // An absent level is passed on as absent, which is not the same as an empty text.
    return ModelChoiceCache::saveReasoningEffort(std::move(modelId), std::move(level));
}
QCoro::Task<Json> StoragePrefs::getReasoningEfforts() { return ModelChoiceCache::getReasoningEfforts(); }

// ---- JSON-safe values

Json StoragePrefs::toJsonSafeValue(const CloudValue &value, int depth) { return StorageJsonSafe::toJsonSafeValue(value, depth); }
Json StoragePrefs::toJsonSafeValue(const QVariant &value, int depth) { return StorageJsonSafe::toJsonSafeValue(value, depth); }
Json StoragePrefs::toJsonSafeValue(const Json &value, int depth) { return StorageJsonSafe::toJsonSafeValue(value, depth); }
Json StoragePrefs::toJsonSafeMap(const CloudMap &map) { return StorageJsonSafe::toJsonSafeMap(map); }
Json StoragePrefs::toJsonSafeMap(const QVariantMap &map) { return StorageJsonSafe::toJsonSafeMap(map); }
// This overload gives {} when the JSON is not an object, so a list passed here loses its elements;
// toJsonSafeValue keeps them.
Json StoragePrefs::toJsonSafeMap(const Json &map) { return StorageJsonSafe::toJsonSafeMap(map); }

// ---- avatar-chat conversations

QCoro::Task<> StoragePrefs::sync_conversations(bool force, QString uid) { return AvatarChatStore::sync_conversations(force, std::move(uid)); }
// The local read and save return no task, so they can be called outside a coroutine; the sync and
// the adding of a message have to be awaited.
Json StoragePrefs::readAllConversationsLocal(const QString &uid) { return AvatarChatStore::readAllConversationsLocal(uid); }
void StoragePrefs::saveAllConversationsLocal(const Json &records, const QString &uid) { AvatarChatStore::saveAllConversationsLocal(records, uid); }
QCoro::Task<> StoragePrefs::addMessageToConversation(QString conversationId, Json message, QString uid) {
    return AvatarChatStore::addMessageToConversation(std::move(conversationId), std::move(message), std::move(uid));
}
Json StoragePrefs::sanitizeFirestoreData(const CloudValue &value) { return AvatarChatStore::sanitizeFirestoreData(value); }

} // namespace qh
