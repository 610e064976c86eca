#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include "base/streams/stream_sink.h"
#include "services/requests/action_required_item.h"
#include "platform/async/subscription.h"
#include "platform/json.h"

namespace qh {

// Standing-permission cards: action-required events ("sp_…") in which the person lets an
// agent do one kind of thing from now on. They read as server approvals, so the request
// machinery answers and updates them the same way.
class StandingPermissionCards {
public:
    StandingPermissionCards() = delete;
    // "sp_" followed by 8 to 40 lower-case hexadecimal digits, after trimming.
    static bool isCardId(const QString &text);
    static bool isCard(const ActionRequiredItem &item);
    // The gate of a permission offer in a tool result, or none.
    static std::optional<Json> fromToolResult(const Json *result, const QDateTime &now);
    static Json recordOf(const ActionRequiredItem &item);
    // The thread's pending cards, then the cards seen pending earlier and no longer pending
    // ("answered_elsewhere"). What was seen is kept for the signed-in person.
    static QList<Json> recordsOf(const QList<ActionRequiredItem> &items, const QString &threadId);
    // The approval record of a card document, or none without one.
    static std::optional<Json> answerOf(const QString &cardId, const std::optional<Json> &document);
    // The card's approval record as its event changes. Without a signed-in person or with an
    // id of another kind: one none, then the end. Database errors are dropped.
    static platform::Subscription watch(const QString &cardId, StreamSink<std::optional<Json>> sink);
};

} // namespace qh
