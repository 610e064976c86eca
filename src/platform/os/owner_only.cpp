#include "platform/os/owner_only.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qh::platform::os {

namespace {

constexpr mode_t kOwnerFileMode = 0600;
constexpr mode_t kOwnerFolderMode = 0700;

bool narrowOwnerOnly(const char *path) {
    struct stat st {};
    if (::lstat(path, &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode) || (st.st_mode & 077) == 0) return true;
    const mode_t narrowed = st.st_mode & 07700;
    // No link is followed: should the name become one between the two calls, nothing changes.
    if (::fchmodat(AT_FDCWD, path, narrowed, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno != EOPNOTSUPP) return false;
    // The C library says so for a link, and also where it has no /proc to do it through.
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP;
    const bool done = ::fchmod(fd, narrowed) == 0;
    ::close(fd);
    return done;
}

int narrowTreeEntry(const char *path, const struct stat *, int type, struct FTW *) {
    if (type != FTW_SL && type != FTW_SLN && type != FTW_NS) narrowOwnerOnly(path);
    return 0;  // one that cannot be narrowed does not stop the rest
}

} // namespace

bool OwnerOnly::narrow(const QString &path) {
    if (path.isEmpty()) return false;
    return narrowOwnerOnly(QFile::encodeName(path).constData());
}

bool OwnerOnly::makeFolder(const QString &path) {
    if (path.isEmpty()) return false;
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The missing folders, deepest first, so that each is made 0700 rather than by the umask.
    QStringList missing;
    for (QString at = target; !QFileInfo::exists(at) && !QFileInfo(at).isSymLink();) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).absolutePath();
        if (parent == at) break;
        at = parent;
    }
    for (const QString &folder : missing) {
        const QByteArray native = QFile::encodeName(folder);
        if (::mkdir(native.constData(), kOwnerFolderMode) != 0) {
            if (errno != EEXIST) return false;
            continue;  // made meanwhile by someone else: narrowed below if it is the target
        }
        ::chmod(native.constData(), kOwnerFolderMode);
    }
    const QByteArray native = QFile::encodeName(target);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // A file system without modes (or a folder of another owner) still holds the data.
    if (!narrowOwnerOnly(native.constData()))
        qWarning().noquote() << "[owner-only] cannot close" << target << "to others:" << qt_error_string(errno);
    return true;
}

bool OwnerOnly::makeFile(const QString &path) {
    if (path.isEmpty()) return false;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerFileMode);
    if (fd >= 0) {
        ::fchmod(fd, kOwnerFileMode);  // the umask may have taken the owner's own bits
        ::close(fd);
        return true;
    }
    if (errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;
    return S_ISREG(st.st_mode) && narrowOwnerOnly(native.constData());
}

void OwnerOnly::narrowTree(const QString &root) {
    if (root.isEmpty()) return;
    ::nftw(QFile::encodeName(root).constData(), &narrowTreeEntry, 16, FTW_PHYS);
}

} // namespace qh::platform::os
