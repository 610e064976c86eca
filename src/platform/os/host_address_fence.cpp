/*
 * Lists the host's IPv4 addresses and adds a blackhole route to each given address inside another
 * network namespace. Addresses travel in host byte order from hostAddresses() to close(), and
 * addBlackhole() turns them back to network order. close() forks a child that enters the
 * namespaces and sends the routes over one netlink socket; its exit code is the only result the
 * parent gets.
 */
#include "platform/os/host_address_fence.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qh::platform::os {

QList<std::uint32_t> HostAddressFence::hostAddresses() {
    QList<std::uint32_t> out;
    ifaddrs *all = nullptr;
    if (::getifaddrs(&all) != 0) return out;
    for (const ifaddrs *a = all; a; a = a->ifa_next) {
        // An interface without an address has a null ifa_addr.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        const std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr.s_addr);
        if ((address >> 24) == 127 || out.contains(address)) continue;
        out.append(address);
    }
    ::freeifaddrs(all);
    std::sort(out.begin(), out.end());
    return out;
}

namespace {

// One blackhole route to address/32 in the main table, acknowledged. Runs in the forked child:
// system calls only.
bool addBlackhole(int socket, std::uint32_t address, std::uint32_t sequence) {
    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[RTA_SPACE(sizeof(std::uint32_t))];
    } request{};
    // 16 bytes of header, 12 of route and 8 of attribute: 36 in all.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg)) + RTA_SPACE(sizeof(std::uint32_t));
    request.header.nlmsg_type = RTM_NEWROUTE;
    // Create with replace also succeeds where a matching route exists; the ack flag makes the
    // kernel answer on success too.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_REPLACE | NLM_F_ACK;
    request.header.nlmsg_seq = sequence;
    request.route.rtm_family = AF_INET;
    request.route.rtm_dst_len = 32;
    request.route.rtm_table = RT_TABLE_MAIN;
    request.route.rtm_protocol = RTPROT_STATIC;
    request.route.rtm_scope = RT_SCOPE_UNIVERSE;
    request.route.rtm_type = RTN_BLACKHOLE;
    auto *destination = reinterpret_cast<rtattr *>(request.attributes);
    destination->rta_type = RTA_DST;
    destination->rta_len = RTA_LENGTH(sizeof(std::uint32_t));
    const std::uint32_t network = htonl(address);
    std::memcpy(RTA_DATA(destination), &network, sizeof network);
    if (::send(socket, &request, request.header.nlmsg_len, 0) < 0) return false;
    char answer[512];
    const ssize_t n = ::recv(socket, answer, sizeof answer, 0);
    if (n < ssize_t(NLMSG_LENGTH(sizeof(nlmsgerr)))) return false;
    const auto *reply = reinterpret_cast<const nlmsghdr *>(answer);
    // An acknowledgement is itself an error message, with error 0.
    if (reply->nlmsg_type != NLMSG_ERROR) return false;
    return reinterpret_cast<const nlmsgerr *>(NLMSG_DATA(reply))->error == 0;
}

} // namespace

bool HostAddressFence::close(int userNs, int netNs, const QList<std::uint32_t> &addresses) {
    // Nothing to block counts as success, without a fork.
    if (addresses.isEmpty()) return true;
    // A copy the child reads without allocating.
    const std::vector<std::uint32_t> list(addresses.begin(), addresses.end());
    // setns into a user namespace needs a process of one thread: a child of its own.
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // The user namespace comes first, as joining it gives the rights needed to enter a network
        // namespace it owns. _exit skips the exit handlers and stream buffers copied from the
        // parent.
        if (::setns(userNs, CLONE_NEWUSER) != 0 || ::setns(netNs, CLONE_NEWNET) != 0) ::_exit(2);
        const int socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (socket < 0) ::_exit(3);
        std::uint32_t sequence = 0;
        // The first failure ends the child with code 4; routes already added stay.
        for (const std::uint32_t address : list)
            if (!addBlackhole(socket, address, ++sequence)) ::_exit(4);
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    // A child killed by a signal counts as failure too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace qh::platform::os
