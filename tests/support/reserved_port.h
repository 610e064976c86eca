#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qh::test {

// A loopback port the OS picked that nothing answers on: it stays bound, without listening, for
// this object's life, so no other process can take it meanwhile and a connection is refused.
class ReservedPort {
public:
    ReservedPort() : _fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (_fd >= 0 && ::bind(_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::getsockname(_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            _port = ntohs(address.sin_port);
    }
    ~ReservedPort() {
        if (_fd >= 0) ::close(_fd);
    }
    ReservedPort(const ReservedPort &) = delete;
    ReservedPort &operator=(const ReservedPort &) = delete;

    int number() const { return _port; }

private:
    int _fd;
    int _port = 0;
};

} // namespace qh::test
