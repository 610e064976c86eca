#pragma once
#include <QList>
#include <QString>
#include "services/requests/action_required_item.h"
#include "platform/time/clock.h"

// The pending action cards' fields and list rules.
namespace qh::action_card_rules {

inline constexpr qint64 StaleApprovalSeconds = 2'592'000;

QString actionMediaUrl(const ActionRequiredItem &item);
QString actionThumbnailUrl(const ActionRequiredItem &item);
bool actionAwaitsMedia(const ActionRequiredItem &item);
QList<ActionRequiredItem> dropStaleApprovals(QList<ActionRequiredItem> items, platform::Timestamp now);
// Newest first; cards without a time after, then by event id.
void sortByCreatedAtDesc(QList<ActionRequiredItem> &items);
// Same cards as a person sees them (id, title, body, picture).
bool listsVisuallyEquivalent(const QList<ActionRequiredItem> &a, const QList<ActionRequiredItem> &b);
// Each incoming card, unless the shown copy has a picture the incoming one lacks.
QList<ActionRequiredItem> withMediaCarriedOver(const QList<ActionRequiredItem> &incoming,
                                               const QList<ActionRequiredItem> &shown);

} // namespace qh::action_card_rules
