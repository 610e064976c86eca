#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

struct JournalBackupParseResult {
    // None for a bare array, or a file without "firebaseUid".
    std::optional<QString> uid;
    QList<Json> entries;
};

struct JournalBackupExportResult {
    bool cancelled = false;
    std::optional<QString> path;
    int entryCount = 0;

    static JournalBackupExportResult saved(int entryCount, QString path) { return {false, std::move(path), entryCount}; }
    static JournalBackupExportResult cancelledWith(int entryCount) { return {true, std::nullopt, entryCount}; }
};

// The whole journal as one JSON file: saved from this computer's journal cache through the
// save dialog, and read back from a file the person picks. Failures are thrown with the words
// the person sees (JournalBackupFileError, the parser's own error); cancelling is no failure.
class JournalBackupService {
public:
    JournalBackupService() = delete;

    static inline const QString SuggestedName = QStringLiteral("quarnhold_journal_backup");
    static inline const QString Extension = QStringLiteral("json");
    static inline const QString MimeType = QStringLiteral("application/json");
    static inline const QString UnreadableFile = QStringLiteral("Could not read the selected JSON file.");

    static QCoro::Task<JournalBackupExportResult> exportJournalJsonDownload();
    // None when the person cancels the picker.
    static QCoro::Task<std::optional<JournalBackupParseResult>> pickAndParseBackup();
    static JournalBackupParseResult parseBackupObject(const Json &decoded);
};

} // namespace qh
