/*
 * Exports the journal as a JSON file through a save dialog and reads such a file back through an
 * open dialog. Export builds the envelope before it asks for a path, so the entry count is known
 * even when the person cancels. Import picks, reads, parses and converts in that order, and an
 * exception from any of these steps reaches the caller.
 */
#include "services/journal/journal_backup_service.h"

#include <QFile>
#include <QFileInfo>

#include "platform/cloud/db/cloud_value.h"
#include "platform/os/pickers.h"
#include "services/storage/journal_backup_file.h"
#include "services/storage/storage_prefs.h"

namespace qh {

QCoro::Task<JournalBackupExportResult> JournalBackupService::exportJournalJsonDownload() {
    auto building = StoragePrefs::buildJournalBackupEnvelope();
    const Json built = co_await std::move(building);
    const Json envelope = StoragePrefs::toJsonSafeValue(built);
    const auto count = envelope.find("entryCount");
    const auto entries = envelope.find("entries");
    // The envelope's own number wins, read as a double so that 12 and 12.0 both give 12. Without
    // one the length of the entries array counts, and with neither the count is 0.
    const int entryCount = count != envelope.end() && count->is_number() ? int(count->get<double>())
                           : entries != envelope.end() && entries->is_array() ? int(entries->size())
                                                                              : 0;
    platform::FileSaveRequest request;
    request.title = QStringLiteral("Save journal backup");
    request.suggestedName = SuggestedName + QLatin1Char('.') + Extension;
    request.nameFilters = {QStringLiteral("JSON (*.%1)").arg(Extension)};
    auto asking = platform::Pickers::current().saveFile(std::move(request));
    std::optional<QString> path = co_await std::move(asking);
    if (!path || path->isEmpty()) co_return JournalBackupExportResult::cancelledWith(entryCount);
    // A chosen name without a suffix gets one, so "backup" becomes "backup.json" while
    // "backup.txt" stays; the result carries the completed path.
    if (QFileInfo(*path).suffix().isEmpty()) *path += QLatin1Char('.') + Extension;
    JournalBackupFile::write(*path, envelope);
    co_return JournalBackupExportResult::saved(entryCount, *path);
}

QCoro::Task<std::optional<JournalBackupParseResult>> JournalBackupService::pickAndParseBackup() {
    platform::FilePickRequest request;
    request.title = QStringLiteral("Choose a journal backup");
    request.nameFilters = {QStringLiteral("JSON (*.%1)").arg(Extension)};
    auto asking = platform::Pickers::current().pickFile(std::move(request));
    const std::optional<QString> path = co_await std::move(asking);
    if (!path) co_return std::nullopt;
    // Only an absent path means cancelled here; an empty one is reported as an unreadable file.
    if (path->isEmpty()) throw JournalBackupFileError(UnreadableFile.toStdString());
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) throw JournalBackupFileError(UnreadableFile.toStdString());
    const QByteArray bytes = file.readAll();
    co_return parseBackupObject(parseJsonOrThrow(bytes));
}

JournalBackupParseResult JournalBackupService::parseBackupObject(const Json &decoded) {
    JournalBackupFile::Contents contents = JournalBackupFile::fromJson(decoded);
    return {std::move(contents.uid), std::move(contents.entries)};
}

} // namespace qh
