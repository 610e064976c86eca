#pragma once
#include <QObject>

#include "platform/time/clock.h"

namespace qh {

// Whether the app's document database reaches its server: the link that carries the person's
// writes. The database tells no one when its link changes, so its state is read once a second
// (on platform::Clock); a change is told from the event loop. Offline while no database is open.
class CloudLinkWatch : public QObject {
    Q_OBJECT
public:
    static constexpr platform::Micros Interval = std::chrono::seconds(1);

    explicit CloudLinkWatch(QObject *parent = nullptr);
    ~CloudLinkWatch() override;

    bool online() const { return _online; }
    // Reads the link now, telling a change at once.
    void check();

signals:
    void onlineChanged(bool online);

private:
    platform::TimerHandle _poll;
    bool _online = false;
};

} // namespace qh
