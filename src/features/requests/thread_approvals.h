#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "services/requests/request_from.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/json.h"

namespace qh {

// One message of a thread as the ask window sees it.
struct ThreadMessageStamp {
    bool fromPerson = false;
    std::optional<QDateTime> at;
};

// One device ask drawn in a thread: the record, and how it was settled when it was.
struct ThreadApprovalCard {
    Json record;
    std::optional<ApprovalCardAnswer> answer;
    std::optional<QDateTime> answeredAt;
    // Set on waiting asks: remembers the answer given here.
    std::function<void(ApprovalCardAnswer, QDateTime)> onAnswered;

    QString key() const;  // "browser_approval_" + id
    RequestModel model() const;
};

// The device asks of one chat thread, limited to one turn, with answered asks kept visible.
class ThreadApprovals {
public:
    struct Window {
        std::optional<QDateTime> start;
        std::optional<QDateTime> end;
        bool operator==(const Window &) const = default;
    };
    struct Options {
        QString threadId;
        bool waitingOnly = false;
        bool liveTurnHere = false;
        std::optional<QDateTime> after;
        std::optional<QDateTime> before;
    };

    ThreadApprovals() = delete;

    // The time window of the asks drawn under the message at index; none when that message
    // is the person's or not the last of its turn.
    static std::optional<Window> turnFor(const QList<ThreadMessageStamp> &messages, int index, bool hasOlderMessages);

    static std::optional<ApprovalCardAnswer> outcome(const Json &record, const QDateTime &now);
    // "createdAt" when it is a database time or a date.
    static std::optional<QDateTime> askedAt(const Json &record);
    // When the stored answer was given ("decidedAt"), when the record has one.
    static std::optional<QDateTime> answeredAt(const Json &record);

    // The cards to draw for the delivered records, oldest first (no time last).
    static QList<ThreadApprovalCard> cards(const QList<platform::cloud::CloudMap> &records, const Options &options,
                                           const QDateTime &now);

    // Stores the person's decision on a device ask. Only "allow" and "always" approve, "deny"
    // refuses; any other value writes nothing and answers false, so consent never fails open.
    static QCoro::Task<bool> send(QString id, QString value, std::function<void(ApprovalCardAnswer, QDateTime)> onAnswered);

    // The remembered answers of a thread (kept for the signed-in person only).
    static void remember(const QString &threadId, const Json &record, ApprovalCardAnswer answer, const QDateTime &at);
};

} // namespace qh
