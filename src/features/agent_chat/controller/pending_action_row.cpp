/*
 * Copies one action-required item into a flat row of plain values and hands them out by role
 * number, where a role is the position of its name in roleNames(), so the name list and the switch
 * must change together.
 */
#include "features/agent_chat/controller/pending_action_row.h"
#include "features/agent_chat/controller/action_card_rules.h"

namespace qh {

PendingActionRow PendingActionRow::of(const ActionRequiredItem &item) {
    PendingActionRow row;
    row.eventId = item.eventId;
    row.title = item.title;
    row.body = item.body;
    row.mediaUrl = action_card_rules::actionMediaUrl(item);
    row.thumbnailUrl = action_card_rules::actionThumbnailUrl(item);
    row.reviewId = item.reviewId;
    row.widgetType = toString(item.widgetType);
    // A missing date becomes 0, so it cannot be told from the epoch itself.
    row.createdAtMs = item.createdAt ? item.createdAt->toMSecsSinceEpoch() : 0;
    row.awaitsMedia = action_card_rules::actionAwaitsMedia(item);
    return row;
}

QList<QByteArray> PendingActionRow::roleNames() {
    return {"eventId", "title", "body", "mediaUrl", "thumbnailUrl", "reviewId", "widgetType", "createdAtMs", "awaitsMedia"};
}

QVariant PendingActionRow::value(int role) const {
    switch (role) {
    case 0: return eventId;
    case 1: return title;
    case 2: return body;
    case 3: return mediaUrl;
    case 4: return thumbnailUrl;
    case 5: return reviewId;
    case 6: return widgetType;
    case 7: return createdAtMs;
    case 8: return awaitsMedia;
    }
    // A role outside 0 to 8 gives an invalid QVariant.
    return {};
}

} // namespace qh
