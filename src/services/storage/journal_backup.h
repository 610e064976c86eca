#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/storage/journal_backup_restore_summary.h"

namespace qh {

// The journal backup file: the envelope of the local journal for export, and the restore of a
// backup into the cloud day documents and the local cache (under the sync lock).
class JournalBackup {
public:
    JournalBackup() = delete;

    static QCoro::Task<Json> buildJournalBackupEnvelope();
    static QCoro::Task<QList<Json>> readLocalJournalNormalizedForExport();
    static QCoro::Task<JournalBackupRestoreSummary> restoreJournalFromBackup(bool eraseFirst, std::optional<QString> backupUid,
                                                                             QList<Json> entries);
    static Json _mergeJournalRestoreExtras(Json cloudForm, const Json &backupEntry);
    // Builds the envelope and writes it to path as the backup file (atomically).
    static QCoro::Task<> exportJournalBackup(QString path);
};

} // namespace qh
