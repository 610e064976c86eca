/*
 * Opens, makes and walks folders so that the path rules judge the place a descriptor really
 * reached, not the path as it was typed. The ways to get a CheckedFolder all end in checkOpened,
 * which reads the real path back from the descriptor. Later work goes through that descriptor,
 * with checkEntry judging single names below it. namesIn and renameBetween work on raw descriptors
 * and apply no rules, so their callers must have had folders and names judged first.
 */
#include "services/device/files/checked_folder.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/device/files/local_files_tool.h"

namespace qh {

using namespace Qt::StringLiterals;
using platform::os::UniqueFd;

namespace {

using CfKind = LocalFilesError::Kind;

// Reads errno, so it has to be called before any other system call can overwrite it.
[[noreturn]] void cfSystemFailure(const QString &given) {
    throw LocalFilesError(CfKind::fileSystem, QString::fromLocal8Bit(std::strerror(errno)) + u": "_s + given);
}

[[noreturn]] void cfCredentials(const QString &given) {
    throw LocalFilesError(CfKind::refusal, u"That location holds credentials, so Quarnhold will not open it: "_s + given);
}

[[noreturn]] void cfCannotMake(const QString &path) {
    throw LocalFilesError(CfKind::fileSystem, u"Could not create the folder "_s + path);
}

[[noreturn]] void cfBecameLink(const QString &given) {
    throw LocalFilesError(CfKind::refusal, u"That folder became a link after it was checked, so nothing was changed: "_s + given);
}

// O_DIRECTORY makes opening a plain file fail, and O_CLOEXEC keeps the descriptor out of started
// programs. Links are followed unless a caller adds O_NOFOLLOW.
constexpr int kCfFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

} // namespace

CheckedFolder::CheckedFolder(UniqueFd fd, QString real)
    : _fd(std::make_shared<const UniqueFd>(std::move(fd))), _real(std::move(real)) {}

QString CheckedFolder::checkOpened(int fd, const QString &given, bool write) {
    const QString real = UniqueFd::realPath(fd);
    // A place that cannot be read back is refused like a credentials folder, since there is
    // nothing to judge. This applies to reading too; the writable rule is added for writes.
    if (real.isEmpty() || LocalFilesTool::_refused(real)) cfCredentials(given);
    if (write) LocalFilesTool::_check(real, true);
    return real;
}

std::optional<CheckedFolder> CheckedFolder::open(const QString &path, const QString &given, bool write) {
    UniqueFd fd(::open(QFile::encodeName(path).constData(), kCfFolderFlags));
    if (!fd) {
        // A missing folder, or a file where a folder was expected, is an ordinary "none". Anything
        // else, such as denied permission, throws.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        cfSystemFailure(given);
    }
    QString real = checkOpened(fd.get(), given, write);
    return CheckedFolder(std::move(fd), std::move(real));
}

CheckedFolder CheckedFolder::make(const QString &path, const QString &given, unsigned mode) {
    // The deepest folder that is there, and the names still to make below it.
    QString head = QDir::cleanPath(path);
    QStringList missing;
    UniqueFd fd;
    // For /home/u/a/b where only /home/u exists, two rounds leave head at /home/u and missing as
    // [a, b], in the order they must be made.
    for (;;) {
        fd.reset(::open(QFile::encodeName(head).constData(), kCfFolderFlags));
        if (fd) break;
        if (errno != ENOENT) cfCannotMake(path);
        const qsizetype slash = head.lastIndexOf(u'/');
        if (slash < 0 || head == u"/"_s) cfCannotMake(path);
        missing.prepend(head.mid(slash + 1));
        // For "/new" the slash is at 0, and left(0) would give an empty path, so the root is named
        // outright.
        head = slash == 0 ? u"/"_s : head.left(slash);
    }
    QString real = checkOpened(fd.get(), given, true);
    if (!missing.isEmpty()) {
        // Judged as a whole before anything is made.
        LocalFilesTool::_check(QDir::cleanPath(real + u'/' + missing.join(u'/')), true);
        for (const QString &name : missing) {
            const QByteArray native = QFile::encodeName(name);
            // EEXIST is accepted because another process may have made the folder meanwhile; the
            // openat below decides whether it is usable.
            if (::mkdirat(fd.get(), native.constData(), mode) != 0 && errno != EEXIST) cfCannotMake(path);
            UniqueFd next(::openat(fd.get(), native.constData(), kCfFolderFlags | O_NOFOLLOW));
            if (!next) {
                struct stat st {};
                // errno is read before fstatat can change it. The second look is needed because
                // O_DIRECTORY with O_NOFOLLOW can report a link as ENOTDIR.
                if (errno == ELOOP
                    || (::fstatat(fd.get(), native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
                    cfBecameLink(given);
                cfCannotMake(path);
            }
            fd = std::move(next);
        }
        // Judged again from the last descriptor, because a parent may have been moved while the
        // folders were being made.
        real = checkOpened(fd.get(), given, true);
    }
    return CheckedFolder(std::move(fd), std::move(real));
}

CheckedFolder CheckedFolder::child(const QString &name, const QString &given, bool write, bool follow) const {
    UniqueFd fd(::openat(this->fd(), QFile::encodeName(name).constData(), kCfFolderFlags | (follow ? 0 : O_NOFOLLOW)));
    if (!fd) {
        if (!follow && (errno == ELOOP || errno == ENOTDIR)) cfBecameLink(given);
        cfSystemFailure(given);
    }
    QString real = checkOpened(fd.get(), given, write);
    return CheckedFolder(std::move(fd), std::move(real));
}

QList<QByteArray> CheckedFolder::namesIn(int folderFd) {
    QList<QByteArray> names;
    // Its own descriptor: closedir closes it, and the listing starts at the beginning.
    const int own = ::openat(folderFd, ".", kCfFolderFlags);
    if (own < 0) return names;
    DIR *dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return names;
    }
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        // Kept as raw bytes, so a name that does not decode cleanly can still be passed back to
        // the system calls.
        if (name != "." && name != "..") names << name;
    }
    ::closedir(dir);
    return names;
}

bool CheckedFolder::renameBetween(int fromFolder, const QByteArray &from, int toFolder, const QByteArray &to,
                                  bool replace) {
    if (replace) return ::renameat(fromFolder, from.constData(), toFolder, to.constData()) == 0;
    if (::renameat2(fromFolder, from.constData(), toFolder, to.constData(), RENAME_NOREPLACE) == 0) return true;
    // These two mean that the file system or kernel lacks the flag. Other errors, such as EEXIST
    // or EXDEV, are the real answer.
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st {};
    if (::fstatat(fromFolder, from.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        if (::linkat(fromFolder, from.constData(), toFolder, to.constData(), 0) != 0) return false;
        ::unlinkat(fromFolder, from.constData(), 0);
        return true;
    }
    // A folder cannot be linked: the last look and the rename are as close as they get.
    if (::fstatat(toFolder, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // The look succeeded, so errno says nothing useful; it is set by hand to match what
        // renameat2 reports.
        errno = EEXIST;
        return false;
    }
    return ::renameat(fromFolder, from.constData(), toFolder, to.constData()) == 0;
}

QString CheckedFolder::entryPath(const QString &name) const {
    // Avoids "//etc" when the folder is the root itself.
    return _real == u"/"_s ? _real + name : _real + u'/' + name;
}

void CheckedFolder::checkEntry(const QString &name, const QString &given, bool write) const {
    const QString entry = entryPath(name);
    if (LocalFilesTool::_refused(entry)) cfCredentials(given);
    if (write) LocalFilesTool::_check(entry, true);
}

} // namespace qh
