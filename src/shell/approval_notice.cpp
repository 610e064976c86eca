/*
 * Compares each new list of approvals with the ids seen last time, posts notices for newcomers and
 * closes those whose approval stopped waiting. start() wires this to the Activity light and the
 * app's notifier, while update() works only through the three callbacks it was given. Two sets
 * carry the state between calls: _known holds what was pending last time, and _announced the part
 * of it that got a notice.
 */
#include "shell/approval_notice.h"

#include <QHash>
#include "kit/core/desktop_window_service.h"
#include "features/loops/board/activity_light.h"
#include "platform/registry/process_instance.h"
#include "services/notification/notification_service.h"

namespace qh {

namespace {
struct Started {
    bool started = false;
};
// Keys of their own range: a notice shown again for the same approval replaces itself.
constexpr quint32 kKeyBase = 7100000;
} // namespace

ApprovalNotice::ApprovalNotice(Post post, OutOfSight outOfSight, Close close, QObject *parent)
    : QObject(parent), _post(std::move(post)), _outOfSight(std::move(outOfSight)), _close(std::move(close)) {}

quint32 ApprovalNotice::keyFor(const QString &eventId) { return kKeyBase + qHash(eventId) % 100000; }

void ApprovalNotice::start() {
    bool &started = platform::processInstance<Started>().started;
    if (started) return;
    started = true;
    ActivityLight &light = ActivityLight::instance();
    // The light is the parent, so the notice lives as long as the signal source it follows.
    auto *notice = new ApprovalNotice(
        [](const platform::DesktopNotifier::Notification &n) { NotificationService::instance().localNotifier().show(n); },
        [] { return DesktopWindowService::ensureRegistered().isOutOfSight(); },
        [](quint32 key) { NotificationService::instance().localNotifier().close(key); }, &light);
    QObject::connect(&light, &ActivityLight::eventsChanged, notice, [notice, &light] { notice->update(light.events()); });
    // Takes in approvals that were already in the light before the connection was made.
    notice->update(light.events());
}

void ApprovalNotice::update(const QList<ApprovalEvent> &events) {
    QSet<QString> pending;
    QList<const ApprovalEvent *> fresh;
    for (const ApprovalEvent &e : events) {
        if (e.eventId.isEmpty() || e.status.trimmed().compare(QLatin1String("pending"), Qt::CaseInsensitive) != 0) continue;
        pending.insert(e.eventId);
        if (!_known.contains(e.eventId)) fresh << &e;
    }
    // Answered ones are forgotten, so the list stays the size of what waits; their notices go.
    for (const QString &id : std::as_const(_announced))
        if (!pending.contains(id) && _close) _close(keyFor(id));
    // Must follow the closing loop, which finds the answered approvals by their ids still being in
    // _announced.
    _announced.intersect(pending);
    // Recorded before the window is checked, so an approval that arrived in plain view is not
    // announced when the window is hidden later. One that leaves pending and comes back counts as
    // new.
    _known = pending;
    if (fresh.isEmpty() || !_outOfSight || !_outOfSight()) return;
    for (const ApprovalEvent *e : fresh) {
        _post(noticeFor(*e));
        _announced.insert(e->eventId);
    }
}

platform::DesktopNotifier::Notification ApprovalNotice::noticeFor(const ApprovalEvent &event) {
    platform::DesktopNotifier::Notification n;
    n.key = keyFor(event.eventId);
    const QString title = event.title.trimmed();
    n.title = title.isEmpty() ? QStringLiteral("Action Required") : title;
    QString body = event.body.trimmed();
    if (body.isEmpty()) body = event.description.trimmed();
    n.body = body.isEmpty() ? QStringLiteral("Waiting for your approval.") : body;
    n.payload = Json{{"type", "action_required"}, {"route", "approvals"}, {"eventId", event.eventId.toStdString()}};
    if (!event.reviewId.isEmpty()) n.payload["reviewId"] = event.reviewId.toStdString();
    n.urgency = platform::DesktopNotifier::Urgency::critical;
    return n;
}

} // namespace qh
