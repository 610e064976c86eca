// Opening files so that the object the path rules passed is the object read or written: the
// descriptor's real path and inode are checked after the open, and writes go through the
// checked parent folder.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/device/files/local_files_tool.h"

#include "platform/os/unique_fd.h"

namespace qh {

using namespace Qt::StringLiterals;

namespace {

using GdKind = LocalFilesError::Kind;

[[noreturn]] void gdSystemFailure() { throw LocalFilesError(GdKind::fileSystem, QString::fromLocal8Bit(std::strerror(errno))); }

[[noreturn]] void gdCredentials(const QString &given) {
    throw LocalFilesError(GdKind::refusal, u"That location holds credentials, so Quarnhold will not open it: "_s + given);
}

// Whether a file with more than one name shares its inode with a refused file. The small
// places first, the app's data and browsers' profiles, the largest, last; the walk is bounded
// all the same, and a place on another device cannot hold the inode.
bool gdLinkedToRefused(dev_t device, ino_t inode, QList<platform::os::CredentialPlace> places) {
    using platform::os::CredentialKind;
    const auto rank = [](const platform::os::CredentialPlace &p) {
        return p.kind == CredentialKind::browserStore ? 2 : p.kind == CredentialKind::appPrivate ? 1 : 0;
    };
    std::stable_sort(places.begin(), places.end(), [&](const auto &a, const auto &b) { return rank(a) < rank(b); });
    qsizetype seen = 0;
    const auto same = [&](const QString &path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device
               && st.st_ino == inode;
    };
    for (const platform::os::CredentialPlace &place : places) {
        // The place itself may be a link (a ~/.ssh kept on another disk): followed.
        struct stat st {};
        if (::stat(QFile::encodeName(place.path).constData(), &st) != 0 || st.st_dev != device) continue;
        if (S_ISREG(st.st_mode)) {
            if (st.st_ino == inode) return true;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) continue;
        QDirIterator it(place.path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext() && ++seen < 20000)
            if (same(it.next())) return true;
    }
    return false;
}

// The opened object: a regular file whose real path passes the rules, that is no second name
// of a refused file, and whose bytes do not start like a private key, whatever its name.
void gdVerifyOpened(int fd, const QString &given, const QList<platform::os::CredentialPlace> &places) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) gdSystemFailure();
    if (!S_ISREG(st.st_mode)) throw LocalFilesError(GdKind::refusal, u"No such file: "_s + given);
    const QString real = platform::os::UniqueFd::realPath(fd);
    if (real.isEmpty() || LocalFilesTool::_refused(real, places)) gdCredentials(given);
    if (platform::os::CredentialPlaces::descriptorHoldsPrivateKey(fd)) gdCredentials(given);
    if (st.st_nlink > 1 && gdLinkedToRefused(st.st_dev, st.st_ino, places)) gdCredentials(given);
}

void gdWriteAll(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            gdSystemFailure();
        }
        done += n;
    }
}

} // namespace

void LocalFilesTool::_verifyReadable(int fd, const QString &given) { gdVerifyOpened(fd, given, _refusedPlaces()); }

void LocalFilesTool::_walk(const QString &folder, bool recursive,
                           const std::function<bool(const QString &path, const QFileInfo &info)> &visit) {
    const QList<platform::os::CredentialPlace> places = _refusedPlaces();
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        const QString current = pending.takeFirst();
        // A folder that cannot be opened would list as empty, and the caller would take a part
        // for the whole: the walk ends with the file system's own error instead.
        if (platform::os::UniqueFd opened(::open(QFile::encodeName(current).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            opened.get() < 0)
            gdSystemFailure();
        QStringList below;
        const QDir dir(current);
        for (const QFileInfo &info :
             dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort)) {
            const QString path = info.filePath();
            if (_refused(path, places)) continue;
            if (!visit(path, info)) return;
            if (recursive && info.isDir() && !info.isSymLink()) below << path;
        }
        pending = below + pending;
    }
}

void LocalFilesTool::_checkReadable(const QString &path, const QString &given,
                                    const QList<platform::os::CredentialPlace> &places) {
    platform::os::UniqueFd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) gdSystemFailure();
    gdVerifyOpened(file.get(), given, places);
}

QByteArray LocalFilesTool::_readChecked(const QString &path, const QString &given) {
    return _readChecked(path, given, _refusedPlaces());
}

QByteArray LocalFilesTool::_readChecked(const QString &path, const QString &given,
                                        const QList<platform::os::CredentialPlace> &places) {
    platform::os::UniqueFd file;
    // Non-blocking: a pipe swapped in for the file must not hang the call before the check.
    file.reset(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) gdSystemFailure();
    gdVerifyOpened(file.get(), given, places);
    QByteArray out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            gdSystemFailure();
        }
        if (n == 0) break;
        out.append(buffer, n);
    }
    return out;
}

bool LocalFilesTool::_writeChecked(const QString &path, const QString &given, const QByteArray &bytes, bool append,
                                   bool atomic) {
    const QString target = _resolved(QDir::cleanPath(path));
    const QFileInfo where(target);
    const QString name = where.fileName();
    if (name.isEmpty()) throw LocalFilesError(GdKind::refusal, u"No such file: "_s + given);
    platform::os::UniqueFd folder(::open(QFile::encodeName(where.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) gdSystemFailure();
    const QString realFolder = platform::os::UniqueFd::realPath(folder.get());
    if (realFolder.isEmpty()) gdCredentials(given);
    const QString real = QDir::cleanPath(realFolder + u'/' + name);
    const QList<platform::os::CredentialPlace> places = _refusedPlaces();
    if (_refused(real, places)) gdCredentials(given);
    _check(real, true);

    const QByteArray native = QFile::encodeName(name);
    struct stat before {};
    const bool existed = ::fstatat(folder.get(), native.constData(), &before, AT_SYMLINK_NOFOLLOW) == 0;
    if (existed && S_ISLNK(before.st_mode))
        throw LocalFilesError(GdKind::refusal, u"That file became a link after it was checked, so nothing was written: "_s + given);
    if (existed && !S_ISREG(before.st_mode)) throw LocalFilesError(GdKind::refusal, u"No such file: "_s + given);
    if (existed && before.st_nlink > 1 && gdLinkedToRefused(before.st_dev, before.st_ino, places)) gdCredentials(given);

    if (!atomic) {
        platform::os::UniqueFd file(::openat(folder.get(), native.constData(),
                           O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0), 0666));
        if (file.get() < 0) {
            if (errno == ELOOP)
                throw LocalFilesError(GdKind::refusal,
                                      u"That file became a link after it was checked, so nothing was written: "_s + given);
            gdSystemFailure();
        }
        struct stat st {};
        if (::fstat(file.get(), &st) != 0) gdSystemFailure();
        if (!S_ISREG(st.st_mode)) throw LocalFilesError(GdKind::refusal, u"No such file: "_s + given);
        if (st.st_nlink > 1 && gdLinkedToRefused(st.st_dev, st.st_ino, places)) gdCredentials(given);
        if (!append && ::ftruncate(file.get(), 0) != 0) gdSystemFailure();
        gdWriteAll(file.get(), bytes);
        return !existed;
    }

    // A new file beside the old one, renamed over it within the same checked folder.
    const QByteArray temp = "." + native + ".quarnhold-" + QByteArray::number(::getpid());
    platform::os::UniqueFd file(::openat(folder.get(), temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       existed ? (before.st_mode & 07777) : 0666));
    if (file.get() < 0) gdSystemFailure();
    const auto dropTemp = [&] { ::unlinkat(folder.get(), temp.constData(), 0); };
    try {
        gdWriteAll(file.get(), bytes);
        if (::fsync(file.get()) != 0) gdSystemFailure();
    } catch (...) {
        dropTemp();
        throw;
    }
    if (::renameat(folder.get(), temp.constData(), folder.get(), native.constData()) != 0) {
        const int saved = errno;
        dropTemp();
        errno = saved;
        gdSystemFailure();
    }
    return !existed;
}

} // namespace qh
