#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <qcorotask.h>
#include "platform/net/response.h"

namespace qh::server {

// The addresses a name stands for.
using HostResolver = std::function<QCoro::Task<QList<QHostAddress>>(QString host)>;

// A web page fetched for the agent, hop by hop: each address (the first and every redirect's)
// passes the URL check, its name is resolved here and every address it stands for must be
// allowed, and the connection goes to the address that was checked, so a name rebound to this
// computer between the check and the connect reaches nothing.
class PageFetch {
public:
    struct Limits {
        qsizetype bytes = 2 * 1024 * 1024;
        std::chrono::microseconds time = std::chrono::seconds(20);
        int redirects = 5;
    };
    struct Page {
        platform::net::Response head;
        QByteArray body;
        bool truncated = false;
        QUrl finalUrl;
        // Why the fetch was refused (an address on this computer or its network, too many
        // redirects); empty when it went out.
        QString refused;
    };
    using AddressCheck = std::function<bool(const QHostAddress &)>;

    // The system's resolver.
    static QCoro::Task<QList<QHostAddress>> systemResolve(QString host);
    // Not this computer (any of its addresses), its network, link-local, unique-local, multicast or reserved space.
    static bool isPublicAddress(const QHostAddress &address);

    static QCoro::Task<Page> fetch(QUrl url, HostResolver resolve, AddressCheck allowed, Limits limits);
};

} // namespace qh::server
