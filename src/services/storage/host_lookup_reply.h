#pragma once
#include <QHostInfo>
#include <QObject>

namespace qh {

// Carries one QHostInfo answer as a signal that a coroutine can await (the system resolver's
// reply in host_lookup.cpp).
class HostLookupReply : public QObject {
    Q_OBJECT
public:
    void deliver(const QHostInfo &info) { emit finished(info); }
signals:
    void finished(const QHostInfo &info);
};

} // namespace qh
