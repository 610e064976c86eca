#pragma once
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcorotask.h>

namespace qh {

// Writes the person's edit of a social post draft into the draft and into the review events
// that point to it, so both show the same text; and asks for the draft to be approved.
// Never throws.
class DraftEditService {
public:
    DraftEditService() = delete;

    static constexpr int EventLookupLimit = 5;
    static constexpr std::chrono::seconds ApprovalTimeout{30};

    // True when every write succeeded.
    static QCoro::Task<bool> saveDraftText(QString text, QString draftId, QStringList platforms, QString title);
    // One batch into the event (when given) and the draft (when given).
    static QCoro::Task<bool> saveTextEdits(QString text, QString eventId, QStringList platforms, QString draftId, QString title);
    // None on success, else the message to show.
    static QCoro::Task<std::optional<QString>> requestApproval(QString draftId);
    // The message of a refused approval request's body.
    static QString refusalMessage(const QByteArray &body);
};

} // namespace qh
