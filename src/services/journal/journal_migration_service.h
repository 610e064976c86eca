#pragma once
#include <QString>
#include <qcorotask.h>

namespace qh {

// Moves an account's legacy journal array (one field of the user document) into one document
// per day, once, in a transaction, and keeps the journal counters of the user document.
// Every operation catches its own failures, logs them and returns its neutral result.
class JournalMigrationService {
public:
    JournalMigrationService() = delete;

    // At most this many day documents move in one transaction (with the user document, the
    // database's 500 writes).
    static constexpr int MaxDays = 499;
    // Entries per stage: the 108th entry of a stage raises "Stage" and starts "prompts" again.
    static constexpr int PromptsPerStage = 108;

    static QCoro::Task<> ensureCurrentUserMigrated();
    static QCoro::Task<bool> needsMigration(QString userId);
    static QCoro::Task<bool> migrateUserJournalEntries(QString userId);
    static QCoro::Task<int> getTotalEntriesCount(QString userId);
    static QCoro::Task<bool> addJournalEntry(QString userId);
    // The bump after a submission of the journal screen; failures are logged only.
    static QCoro::Task<> addJournalEntryData();
    // "temp_", the milliseconds since the epoch, "_" and 1000..9991 from the millisecond.
    static QString generateTempId();
};

} // namespace qh
