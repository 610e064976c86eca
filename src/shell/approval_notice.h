#pragma once
#include <QList>
#include <QObject>
#include <QSet>
#include <functional>
#include "services/loops/model/approval_cards.h"
#include "platform/os/desktop_notifier.h"

namespace qh {

// A desktop notification for an approval that starts waiting while the window is out of
// sight: the card alone would wait unseen. Each approval is announced once; one that arrives
// while the window shows is not (the person sees its card).
class ApprovalNotice : public QObject {
    Q_OBJECT
public:
    using Post = std::function<void(const platform::DesktopNotifier::Notification &)>;
    using OutOfSight = std::function<bool()>;
    // Takes down the notification of a key.
    using Close = std::function<void(quint32 key)>;

    ApprovalNotice(Post post, OutOfSight outOfSight, Close close, QObject *parent = nullptr);

    // Once per process: follows the Activity light's pending approvals and the window service,
    // posting through the app's notifier.
    static void start();

    // The approvals pending now; the new ones are announced when the window is out of sight,
    // and the notice of one no longer pending (answered here or on another computer) is taken
    // down: urgent notices stay on screen until closed.
    void update(const QList<ApprovalEvent> &events);
    // Urgent, with the approval's words, and opening the approvals when clicked.
    static platform::DesktopNotifier::Notification noticeFor(const ApprovalEvent &event);

private:
    static quint32 keyFor(const QString &eventId);

    Post _post;
    OutOfSight _outOfSight;
    Close _close;
    QSet<QString> _known;
    QSet<QString> _announced;
};

} // namespace qh
