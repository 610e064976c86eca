/*
 * Works on lists of pending action cards: reads their media addresses, drops old cards, orders
 * them and reconciles a fresh list with the one on screen. The comparison, the carry-over and the
 * test for awaited media all read through actionMediaUrl and actionThumbnailUrl, so a change in
 * those two reaches all three. No state is kept between calls.
 */
#include "features/agent_chat/controller/action_card_rules.h"
#include <QHash>
#include <algorithm>
#include "features/agent_chat/controller/media_rules.h"
#include "platform/json_fields.h"

namespace qh::action_card_rules {

namespace {

// Cards compared by what a person sees of them.
bool looksSame(const ActionRequiredItem &a, const ActionRequiredItem &b) {
    return a.eventId == b.eventId && a.title == b.title && a.body == b.body && actionMediaUrl(a) == actionMediaUrl(b) &&
           actionThumbnailUrl(a) == actionThumbnailUrl(b);
}

} // namespace

QString actionMediaUrl(const ActionRequiredItem &item) {
    static constexpr std::pair<std::string_view, std::string_view> keys[] = {
        {"media_url", "mediaUrl"}, {"video_url", "videoUrl"}, {"audio_url", "audioUrl"},
        {"music_url", "musicUrl"}, {"image_url", "imageUrl"}};
    const Json &raw = item.widgetConfig.raw;
    if (!raw.is_object()) return {};
    // The first pair found decides, even when its value is not a string: with media_url 5 and
    // video_url "x" the result is empty, not "x".
    for (const auto &[snake, camel] : keys)
        if (const Json *v = json::present(raw, snake, camel)) return v->is_string() ? json::text(v).trimmed() : QString();
    return {};
}

QString actionThumbnailUrl(const ActionRequiredItem &item) {
    return item.widgetConfig.thumbnailUrl.value_or(QString()).trimmed();
}

bool actionAwaitsMedia(const ActionRequiredItem &item) {
    return media_rules::awaitsMedia(actionMediaUrl(item), actionThumbnailUrl(item), item.reviewId,
                        item.widgetConfig.pendingExecutionIds.value_or(QStringList()));
}

QList<ActionRequiredItem> dropStaleApprovals(QList<ActionRequiredItem> items,
                                             platform::Timestamp now) {
    // Both sides are in milliseconds, and the limit comes to 30 days. With now at 3,000,000,000 ms
    // the cutoff is 408,000,000: a card created exactly then goes, one created a millisecond later
    // stays, and so does one without a time.
    const qint64 cutoffMs = now.micros() / 1000 - StaleApprovalSeconds * 1000;
    items.removeIf([cutoffMs](const ActionRequiredItem &i) {
        return i.createdAt && i.createdAt->toMSecsSinceEpoch() <= cutoffMs;
    });
    return items;
}

void sortByCreatedAtDesc(QList<ActionRequiredItem> &items) {
    std::stable_sort(items.begin(), items.end(), [](const ActionRequiredItem &a, const ActionRequiredItem &b) {
        // Equal times, or two missing ones, fall through to the event id, larger first, so cards
        // with different ids never depend on the order they arrived in.
        if (a.createdAt && b.createdAt && *a.createdAt != *b.createdAt) return *a.createdAt > *b.createdAt;
        if (a.createdAt.has_value() != b.createdAt.has_value()) return a.createdAt.has_value();
        return a.eventId > b.eventId;
    });
}

bool listsVisuallyEquivalent(const QList<ActionRequiredItem> &a,
                             const QList<ActionRequiredItem> &b) {
    // Cards are compared by position, so the same cards in another order count as different.
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!looksSame(a[i], b[i])) return false;
    return true;
}

QList<ActionRequiredItem> withMediaCarriedOver(const QList<ActionRequiredItem> &incoming,
                                               const QList<ActionRequiredItem> &shown) {
    // The pointers refer into shown, which outlives this map. On a repeated id the first card
    // wins, and an incoming card with an empty id finds no match and passes unchanged.
    QHash<QString, const ActionRequiredItem *> byId;
    for (const ActionRequiredItem &s : shown)
        if (!s.eventId.isEmpty() && !byId.contains(s.eventId)) byId.insert(s.eventId, &s);
    QList<ActionRequiredItem> out;
    out.reserve(incoming.size());
    for (const ActionRequiredItem &next : incoming) {
        const ActionRequiredItem *old = byId.value(next.eventId);
        // The server and the documents fill media at different times: a card keeps its picture.
        const bool losesMedia = old && actionMediaUrl(next).isEmpty() && !actionMediaUrl(*old).isEmpty();
        const bool losesThumb = old && actionThumbnailUrl(next).isEmpty() && !actionThumbnailUrl(*old).isEmpty();
        // The shown card is taken whole, title and body included; fields are not merged.
        out.append(losesMedia || losesThumb ? *old : next);
    }
    return out;
}

} // namespace qh::action_card_rules
