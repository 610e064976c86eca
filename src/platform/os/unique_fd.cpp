#include "platform/os/unique_fd.h"

#include <QByteArray>
#include <QFile>
#include <unistd.h>

namespace qh::platform::os {

void UniqueFd::reset(int fd) {
    if (_fd >= 0 && _fd != fd) ::close(_fd);
    _fd = fd;
}

QString UniqueFd::realPath(int fd) {
    if (fd < 0) return {};
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    QByteArray buffer(4096, '\0');
    const ssize_t n = ::readlink(link.constData(), buffer.data(), size_t(buffer.size()));
    if (n <= 0 || n >= buffer.size()) return {};
    buffer.truncate(n);
    // An object removed since it was opened: it is no longer anywhere the rules could judge.
    if (buffer.endsWith(" (deleted)") || !buffer.startsWith('/')) return {};
    return QFile::decodeName(buffer);
}

} // namespace qh::platform::os
