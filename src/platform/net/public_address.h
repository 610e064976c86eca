#pragma once
#include <QHostAddress>
#include <QString>

namespace qh::platform::net {

// Which addresses a fetch made for someone else (or for a URL another person gave) may reach:
// public hosts only, never this computer or the networks it sits on.
class PublicAddress {
public:
    // Not loopback, unspecified, private (10/8, 172.16/12, 192.168/16), shared (100.64/10),
    // link-local (169.254/16, fe80::/10), unique- or site-local, multicast, broadcast, or
    // reserved and documentation space. An IPv4 address carried in IPv6 (mapped, compatible,
    // NAT64, 6to4) is judged by the IPv4 one.
    static bool isPublic(const QHostAddress &address);
    // One of this computer's own interface addresses, a public one included.
    static bool isThisHost(const QHostAddress &address);
    // Public and not this computer: the one test a fetch-for-others applies.
    static bool mayReach(const QHostAddress &address) { return isPublic(address) && !isThisHost(address); }
    // A name that can stand only for this computer or its network, whatever a resolver says
    // (localhost, *.localhost, *.local, *.internal, a single label). A literal address is
    // judged by mayReach.
    static bool isPublicName(const QString &host);
};

} // namespace qh::platform::net
