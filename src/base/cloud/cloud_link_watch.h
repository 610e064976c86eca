#pragma once
#include <QObject>

#include "platform/async/subscription.h"
#include "platform/time/clock.h"

namespace qh {

// Whether the app's document database reaches its server: the link that carries the person's
// writes. The database tells of each change of its link, which is told on at once; its state is
// also read once a second (on platform::Clock), for a database made after the watch. A change
// is told from the event loop. Offline while no database is open.
class CloudLinkWatch : public QObject {
    Q_OBJECT
public:
    static constexpr platform::Micros Interval = std::chrono::seconds(1);

    explicit CloudLinkWatch(QObject *parent = nullptr);
    ~CloudLinkWatch() override;

    bool online() const { return _online; }
    // Why the server refused the link, in its words, while it is down and the server said.
    QString refusal() const { return _refusal; }
    // Reads the link now, telling a change at once.
    void check();

signals:
    void onlineChanged(bool online);
    void refusalChanged();

private:
    platform::TimerHandle _poll;
    platform::Subscription _told;
    bool _online = false;
    QString _refusal;
};

} // namespace qh
