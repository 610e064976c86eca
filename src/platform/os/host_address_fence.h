#pragma once
#include <QList>
#include <cstdint>

namespace qh::platform::os {

// This computer's own addresses closed off inside a sandbox's network namespace. pasta gives
// the namespace the address of the main interface, so a connection to it stays inside; every
// other address of this computer (a bridge's, a VPN's, a second network card's) would be
// forwarded back to this computer, where services listening on all addresses would answer.
// Each becomes a blackhole route in the namespace.
class HostAddressFence {
public:
    HostAddressFence() = delete;

    // This computer's IPv4 addresses but loopback's, in host byte order, sorted.
    static QList<std::uint32_t> hostAddresses();
    // Adds a blackhole route for each address inside the network namespace netNs, owned by the
    // user namespace userNs (both open descriptors); false when the namespace could not be
    // entered or a route not added.
    static bool close(int userNs, int netNs, const QList<std::uint32_t> &addresses);
};

} // namespace qh::platform::os
