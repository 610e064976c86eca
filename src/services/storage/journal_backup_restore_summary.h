#pragma once

namespace qh {

// What a journal restore did.
struct JournalBackupRestoreSummary {
    int importedCount = 0;     // entries written to the cloud
    int skippedCount = 0;      // backup entries rejected as invalid
    int dayDocumentCount = 0;  // day documents written
    friend bool operator==(const JournalBackupRestoreSummary &, const JournalBackupRestoreSummary &) = default;
};

} // namespace qh
