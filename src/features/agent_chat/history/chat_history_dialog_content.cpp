/*
 * Turns the age of a thread into a short label, trying minutes, hours and days in turn before
 * falling back to a date.
 */
#include "features/agent_chat/history/chat_history_dialog_content.h"
#include "base/cloud/app_cloud.h"
#include "platform/time/clock.h"

namespace qh {

QString ChatHistoryDialogContent::formatTimeAgo(platform::Timestamp updatedAt, platform::Timestamp now) {
    const std::int64_t d = now.micros() - updatedAt.micros();
    // Integer division drops the remainder: 90 minutes fails this test and the next, then gives
    // "1h ago". A negative age also ends here.
    if (d / 60'000'000 < 1) return QStringLiteral("Just now");
    if (d / 3'600'000'000 < 1) return QStringLiteral("%1m ago").arg(d / 60'000'000);
    if (d / 86'400'000'000 < 1) return QStringLiteral("%1h ago").arg(d / 3'600'000'000);
    if (const std::int64_t days = d / 86'400'000'000; days < 7) return QStringLiteral("%1d ago").arg(days);
    const QDate date = updatedAt.toDateTime().toLocalTime().date();
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

QString ChatHistoryDialogContent::formatTimeAgo(platform::Timestamp updatedAt) {
    // Uses the agreed time from AppCloud as now.
    return formatTimeAgo(updatedAt, AppCloud::agreedNow());
}

} // namespace qh
