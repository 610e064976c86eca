#pragma once
#include <QString>
#include <utility>

namespace qh::platform::os {

// A file descriptor that is closed when its owner goes: the one way code that works on
// descriptors (openat and its kin) keeps them from leaking on an early return or a throw.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : _fd(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        if (this != &other) reset(std::exchange(other._fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }
    explicit operator bool() const { return valid(); }
    // Closes the descriptor held (if any) and holds fd instead.
    void reset(int fd = -1);
    int release() { return std::exchange(_fd, -1); }

    // Where the object behind the descriptor is now, as the kernel names it
    // (/proc/self/fd); empty when that cannot be read.
    static QString realPath(int fd);
    QString realPath() const { return realPath(_fd); }

private:
    int _fd = -1;
};

} // namespace qh::platform::os
