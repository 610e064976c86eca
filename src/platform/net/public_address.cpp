/*
 * Judges addresses by fixed range tables and names by their spelling, without asking a resolver.
 * isPublic first uses Qt's own classification, then brings every form that carries an IPv4 address
 * to the one IPv4 table and checks the rest of IPv6 by range. isPublicName hands a literal address
 * to mayReach; for a real name its answer covers the text only, so the addresses the name resolves
 * to still have to pass mayReach.
 */
#include "platform/net/public_address.h"

#include <QNetworkInterface>
#include <initializer_list>
#include <utility>

namespace qh::platform::net {

// Named, not anonymous: the unity build puts several files in one unit.
namespace public_address {

bool inAny(const QHostAddress &address, std::initializer_list<std::pair<const char *, int>> subnets) {
    for (const auto &[net, bits] : subnets)
        if (address.isInSubnet(QHostAddress(QString::fromLatin1(net)), bits)) return true;
    return false;
}

bool isPublicV4(quint32 ip4) {
    const QHostAddress v4(ip4);
    return !inAny(v4, {{"0.0.0.0", 8},      {"10.0.0.0", 8},     {"100.64.0.0", 10},   {"127.0.0.0", 8},
                       {"169.254.0.0", 16}, {"172.16.0.0", 12},  {"192.0.0.0", 24},    {"192.0.2.0", 24},
                       {"192.88.99.0", 24}, {"192.168.0.0", 16}, {"198.18.0.0", 15},   {"198.51.100.0", 24},
                       {"203.0.113.0", 24}, {"224.0.0.0", 4},    {"240.0.0.0", 4}});
}

// Reads four bytes in network order; `at` may be 12 at most, as the address has 16. The casts come
// before the shifts because a byte promoted to int could overflow at << 24.
quint32 v4At(const Q_IPV6ADDR &a, int at) {
    return quint32(a[at]) << 24 | quint32(a[at + 1]) << 16 | quint32(a[at + 2]) << 8 | a[at + 3];
}

} // namespace public_address

bool PublicAddress::isPublic(const QHostAddress &address) {
    using namespace public_address;
    if (address.isNull() || address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() || address.isUniqueLocalUnicast()
        || address.isMulticast() || address.isBroadcast())
        return false;
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);  // ::ffff:10.0.0.1 counts as 10.0.0.1
    if (v4) return isPublicV4(ip4);
    const Q_IPV6ADDR a = address.toIPv6Address();
    // ::a.b.c.d (the old compatible form) and the unspecified and loopback addresses with it.
    if (inAny(address, {{"::", 96}})) return false;
    if (inAny(address, {{"100::", 64}, {"2001:db8::", 32}, {"fc00::", 7}, {"fe80::", 10}, {"fec0::", 10}, {"ff00::", 8}}))
        return false;
    // Addresses that carry an IPv4 one (NAT64, 6to4) are judged by it.
    if (inAny(address, {{"64:ff9b::", 96}})) return isPublicV4(v4At(a, 12));
    // 6to4 puts it right behind the 16-bit prefix, in bytes 2 to 5: 2002:c0a8:101:: is judged as
    // 192.168.1.1.
    if (inAny(address, {{"2002::", 16}})) return isPublicV4(v4At(a, 2));
    return true;
}

bool PublicAddress::isThisHost(const QHostAddress &address) {
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    QHostAddress plain = v4 ? QHostAddress(ip4) : address;
    plain.setScopeId(QString());
    // Read each time: interfaces come and go while the server runs.
    for (const QHostAddress &own : QNetworkInterface::allAddresses()) {
        QHostAddress mine = own;
        mine.setScopeId(QString());
        if (mine.isEqual(plain, QHostAddress::TolerantConversion)) return true;
    }
    return false;
}

bool PublicAddress::isPublicName(const QString &host) {
    const QString name = host.toLower();
    if (name.isEmpty()) return false;
    if (QHostAddress literal; literal.setAddress(name)) return mayReach(literal);
    // "localhost." names the same host as "localhost". Without the cut, the closing dot would slip
    // past the suffix tests and make a single label look like a dotted name.
    const QString bare = name.endsWith(u'.') ? name.chopped(1) : name;
    if (bare == QLatin1String("localhost") || bare.endsWith(QLatin1String(".localhost")) || bare.endsWith(QLatin1String(".local"))
        || bare.endsWith(QLatin1String(".internal")) || bare.endsWith(QLatin1String(".lan")) || bare.endsWith(QLatin1String(".home.arpa")))
        return false;
    return bare.contains(u'.');
}

} // namespace qh::platform::net
