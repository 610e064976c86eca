#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>
#include "platform/time/clock.h"

namespace qh {

// Whether the product server's host name resolves: the cheapest sign that this computer is
// online. Never fails; at most 3 s.
class WaitingPhrases {
public:
    static QCoro::Task<bool> reachable();
    static QCoro::Task<bool> reachable(QString host);
};

// The phrase under a running turn that has nothing to show yet: it turns to the slow wording
// after 30 s and then probes the server's host every 10 s for the offline wording (offline too
// while the app's link to its server is down, whatever the name's lookup says). Its timers
// live and die with the object, so a line that goes away leaves nothing running.
class WaitingPhrase : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(int index READ index NOTIFY textChanged)
public:
    explicit WaitingPhrase(QObject *parent = nullptr);
    ~WaitingPhrase() override;

    static QString phrase(int index);
    int index() const { return _offline ? 2 : _slow ? 1 : 0; }
    QString text() const { return phrase(index()); }

    // The probe (the link to the server and its host's lookup unless a test puts its own in).
    using Probe = std::function<QCoro::Task<bool>()>;
    void setProbeForTesting(Probe probe) { _probe = std::move(probe); }

signals:
    void textChanged();

private:
    void becomeSlow();
    QCoro::Task<> check();

    bool _slow = false;
    bool _offline = false;
    platform::TimerHandle _slowTimer;
    platform::TimerHandle _pollTimer;
    Probe _probe;
};

} // namespace qh
