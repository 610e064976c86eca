/*
 * Filters the waiting device asks down to those outside the thread on screen, words their notice
 * and decides whether viewing leads to a thread or to a dialog. A second part turns an approval's
 * time into a relative or an exact label, and the QML wrappers first reduce their value to a time
 * or nothing. No state is held; the caller passes in the current time, except that
 * ApprovalTimeWords::relative reads the agreed clock itself.
 */
#include "features/requests/approvals_elsewhere.h"
#include "base/cloud/app_cloud.h"
#include <QLocale>
#include "services/requests/approval_words.h"
#include "services/requests/request_from.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/device/browser/browser_approval_service.h"

namespace qh {

QList<platform::cloud::CloudMap> ApprovalsElsewhere::elsewhere(const QList<platform::cloud::CloudMap> &pending,
                                                               const QString &threadId, bool liveTurnHere, const QDateTime &now) {
    QList<platform::cloud::CloudMap> out;
    for (const auto &record : pending) {
        // An ask that already has an outcome at the given time no longer waits.
        if (RequestFrom::deviceOutcome(platform::cloud::toJson(record), now)) continue;
        if (BrowserApprovalService::belongsToThread(record, threadId, liveTurnHere)) continue;
        out << record;
    }
    return out;
}

QString ApprovalsElsewhere::noticeText(const Json &first, int more) {
    QString phrase = ApprovalWords::of(json::text(first, "action"), json::text(first, "target"), json::text(first, "what")).question;
    // Turns the question into the end of a sentence: "Run this command?" loses its mark, becomes
    // "Run a command" and then "run a command". The 9 below is the length of "Run this " with its
    // trailing space.
    if (phrase.endsWith(QLatin1Char('?'))) phrase.chop(1);
    if (phrase.startsWith(QLatin1String("Run this "))) phrase.replace(0, 9, QStringLiteral("Run a "));
    if (!phrase.isEmpty()) phrase[0] = phrase[0].toLower();
    QString name = RequestFrom::s(first, "agentName");
    if (name.isEmpty()) name = QStringLiteral("Companion");
    const QString tail = more > 0 ? QStringLiteral(" (and %1 more)").arg(more) : QString();
    return name + QStringLiteral(" needs your OK to ") + phrase + tail;
}

std::optional<QString> ApprovalsElsewhere::viewThread(const QList<platform::cloud::CloudMap> &asks) {
    if (asks.isEmpty()) return std::nullopt;
    // Only the first ask decides, even when later ones have a thread. An id of blanks counts as
    // none.
    const QString thread = asks.front().value(QStringLiteral("conversationId")).toString().trimmed();
    if (thread.isEmpty()) return std::nullopt;
    return thread;
}

QList<platform::cloud::CloudMap> ApprovalsElsewhere::dialogAsks(const QList<platform::cloud::CloudMap> &asks) {
    // Uses the same trimmed test as viewThread, so for threads "", "t1", "" the dialog gets the
    // first and third ask.
    QList<platform::cloud::CloudMap> out;
    for (const auto &a : asks)
        if (a.value(QStringLiteral("conversationId")).toString().trimmed().isEmpty()) out << a;
    return out;
}

QString ApprovalTimestamp::relative(const std::optional<QDateTime> &time, const QDateTime &now) {
    if (!time) return {};
    // Negative for a time in the future, which therefore also reads "Just now".
    const qint64 secs = time->secsTo(now);
    if (secs < 60) return QStringLiteral("Just now");
    // Whole-number division rounds down: 3599 seconds give "59m ago", 3600 give "1h ago".
    if (secs < 3600) return QStringLiteral("%1m ago").arg(secs / 60);
    if (secs < 86400) return QStringLiteral("%1h ago").arg(secs / 3600);
    if (secs < 7 * 86400) return QStringLiteral("%1d ago").arg(secs / 86400);
    const QDateTime local = time->toLocalTime();
    const QLocale c = QLocale::c();
    // Both years are taken in local time, so the year appears once the viewer's own calendar has
    // moved on. The C locale keeps the month names English.
    return local.date().year() == now.toLocalTime().date().year() ? c.toString(local, QStringLiteral("MMM d"))
                                                                  : c.toString(local, QStringLiteral("MMM d, yyyy"));
}

QString ApprovalTimestamp::exact(const std::optional<QDateTime> &time, const QLocale &locale) {
    if (!time) return {};
    return locale.toString(time->toLocalTime(), QStringLiteral("MMM d, yyyy \u2022 h:mm AP"));
}

namespace {
std::optional<QDateTime> approvalTimeOf(const QVariant &time) {
    // A missing or unconvertible value becomes nothing, which both labels show as an empty text.
    if (!time.isValid() || time.isNull()) return std::nullopt;
    const QDateTime t = time.toDateTime();
    if (!t.isValid()) return std::nullopt;
    return t;
}
} // namespace

QString ApprovalTimeWords::relative(const QVariant &time) {
    return ApprovalTimestamp::relative(approvalTimeOf(time), AppCloud::agreedNow().toDateTime());
}

QString ApprovalTimeWords::exact(const QVariant &time) { return ApprovalTimestamp::exact(approvalTimeOf(time)); }

} // namespace qh
