#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "core/analysis.h"
#include "core/entry_date.h"
#include "platform/json.h"

namespace qh::platform::cloud {
class CloudValue;
}

namespace qh {

// Writes of the signed-in person's journal: the local cache first, then the cloud day
// documents (adds, transactional rewrites and deletes with their counters and embedding).
// Writes do not take the sync lock.
class JournalWriter {
public:
    JournalWriter() = delete;

    static constexpr const char *PendingTitle = Analysis::PendingTitle;

    static QCoro::Task<> addJournal(QList<Json> entries, std::optional<QString> avatarName);
    // Both return once the write is on this computer and queued for the server, never waiting for
    // the server's answer. `refused` hears a later refusal by the server, after the device copy
    // was given back its earlier form.
    static QCoro::Task<> updateJournalEntry(Analysis entry, std::optional<QString> avatarName = std::nullopt,
                                            std::function<void(const QString &)> refused = {});
    // Puts an entry's earlier form back into the local cache, in the place of its id, after an
    // update of it failed in the cloud: a failed edit must not come back at the next start.
    static void restoreCachedEntry(const Analysis &previous);
    static QCoro::Task<bool> deleteJournalEntry(QString entryId, EntryDate date, std::optional<QString> publicId);
    // Whether `form` is the form of entry `id` that this computer wrote last and the server has
    // not yet been seen to hold: a day that brings it back brings this computer's own write.
    static bool isOwnForm(const QString &id, const platform::cloud::CloudValue &form);
    // The server's day holds `form` of entry `id`: an own write of that form is no longer out.
    static void formSettled(const QString &id, const platform::cloud::CloudValue &form);
    // The cloud form of an entry record.
    static Json _processEntry(const Analysis &entry);
    static EntryDate normalizeDate(const EntryDate &date);
    // The journal embedding on the product server, removed when an entry is deleted. Never throws.
    static QCoro::Task<> _deleteJournalEmbedding(QString uid, QString embeddingId);
};

} // namespace qh
