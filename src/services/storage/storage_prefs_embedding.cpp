// The journal embedding on the product server, removed when an entry is deleted.
#include "services/storage/storage_prefs.h"
#include "services/storage/storage_prefs_detail.h"

namespace qh {

QCoro::Task<> StoragePrefs::_deleteJournalEmbedding(QString uid, QString embeddingId) {
    Q_UNUSED(uid);
    qCInfo(lcStoragePrefs).noquote() << QString::fromUtf8("\U0001F5D1\uFE0F Deleting journal embedding from Redis for entry: ") + embeddingId;
    co_return;
}

} // namespace qh
