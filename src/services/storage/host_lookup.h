#pragma once
#include <QHostAddress>
#include <QList>
#include <QString>
#include <qcorotask.h>

namespace qh {

// Resolves a host name to its addresses; the store's network check goes through it so that
// tests never resolve real names.
class HostLookup {
public:
    virtual ~HostLookup() = default;
    // Throws std::runtime_error with the resolver's message when the lookup fails.
    virtual QCoro::Task<QList<QHostAddress>> lookup(QString host) = 0;

    // The system resolver (QHostInfo), unless a test installed another.
    static HostLookup &current();
    // nullptr puts the system resolver back. Not owned.
    static void setCurrent(HostLookup *lookup);
};

} // namespace qh
