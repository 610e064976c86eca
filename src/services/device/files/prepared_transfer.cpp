#include "services/device/files/prepared_transfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "services/device/files/local_files_tool.h"
#include "services/device/files/prepared_delete.h"

namespace qh {

using namespace Qt::StringLiterals;
using platform::os::UniqueFd;

namespace {

using PtKind = LocalFilesError::Kind;

[[noreturn]] void ptFail(PtKind kind, const QString &message) { throw LocalFilesError(kind, message); }
[[noreturn]] void ptSystemFailure(const QString &path) {
    ptFail(PtKind::fileSystem, QString::fromLocal8Bit(std::strerror(errno)) + u": "_s + path);
}
[[noreturn]] void ptNoSuch(const QString &path) { ptFail(PtKind::refusal, u"No such file or folder: "_s + path); }
[[noreturn]] void ptChanged(const QString &path) {
    ptFail(PtKind::refusal, u"That changed while it was checked, so nothing was done: "_s + path);
}

bool ptSameOrInside(const QString &path, const QString &folder) {
    return path.compare(folder, Qt::CaseInsensitive) == 0 || path.startsWith(folder + u'/', Qt::CaseInsensitive);
}

bool ptSameObject(int fd, const struct stat &expected) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_dev == expected.st_dev && st.st_ino == expected.st_ino;
}

bool ptThere(int folder, const QByteArray &name, struct stat *out = nullptr) {
    struct stat st {};
    const bool there = ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (out) *out = st;
    return there;
}

// The bytes of an opened file into a new file of the folder, made with O_EXCL under a name of
// our own and renamed into place, so nothing half-written ever stands under the name and a
// link swapped in there is replaced, never written through. The copy gets the source's mode.
void ptWriteCopy(int source, mode_t mode, const CheckedFolder &folder, const QString &name, bool replace) {
    static std::atomic<unsigned> serial{0};
    const QByteArray temp = ".quarnhold-copy-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(serial++);
    const QString target = folder.entryPath(name);
    UniqueFd out(::openat(folder.fd(), temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) ptSystemFailure(target);
    const auto fail = [&] {
        const int saved = errno;
        ::unlinkat(folder.fd(), temp.constData(), 0);
        errno = saved;
        ptSystemFailure(target);
    };
    off_t offset = 0;
    bool kernelCopy = true;
    for (;;) {
        ssize_t n = -1;
        if (kernelCopy) {
            n = ::copy_file_range(source, &offset, out.get(), nullptr, size_t(1) << 30, 0);
            // Not between these two file systems: the same with read and write.
            if (n < 0 && offset == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy = false;
                continue;
            }
        } else {
            char buffer[65536];
            n = ::pread(source, buffer, sizeof buffer, offset);
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = ::write(out.get(), buffer + done, size_t(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) fail();
                done += w;
            }
            if (n > 0) offset += n;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail();
        if (n == 0) break;
    }
    if (::fchmod(out.get(), mode & 0777) != 0 || ::close(out.release()) != 0) fail();
    if (!CheckedFolder::renameBetween(folder.fd(), temp, folder.fd(), QFile::encodeName(name), replace)) fail();
}

// A link made again with the same target text, relative targets staying relative; a file or
// link already under the name goes first.
void ptCopyLink(int folder, const QByteArray &name, const CheckedFolder &into, const QString &as) {
    QByteArray text(4096, '\0');
    const ssize_t n = ::readlinkat(folder, name.constData(), text.data(), size_t(text.size()));
    if (n < 0 || n >= text.size()) ptSystemFailure(into.entryPath(as));
    text.truncate(n);
    const QByteArray native = QFile::encodeName(as);
    struct stat st {};
    if (ptThere(into.fd(), native, &st) && !S_ISDIR(st.st_mode)) ::unlinkat(into.fd(), native.constData(), 0);
    if (::symlinkat(text.constData(), into.fd(), native.constData()) != 0) ptSystemFailure(into.entryPath(as));
}

// A folder's tree into an opened destination folder, merging with what is there. Links are
// made again as links; devices and pipes are left out; refused places are neither entered nor
// copied. Every entry is opened relative to its folder without following a link. The first
// failure ends the copy. Answers how many entries were left out.
qsizetype ptCopyTree(int source, const QString &sourceReal, const CheckedFolder &into) {
    qsizetype left = 0;
    for (const QByteArray &native : CheckedFolder::namesIn(source)) {
        const QString name = QFile::decodeName(native);
        const QString entry = sourceReal + u'/' + name;
        struct stat st {};
        if (!ptThere(source, native, &st)) continue;
        if (LocalFilesTool::_refused(entry)) {
            ++left;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            ptCopyLink(source, native, into, name);
        } else if (S_ISDIR(st.st_mode)) {
            UniqueFd child(::openat(source, native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child || !ptSameObject(child.get(), st)) ptChanged(entry);
            if (::mkdirat(into.fd(), native.constData(), 0777) != 0 && errno != EEXIST) ptSystemFailure(into.entryPath(name));
            left += ptCopyTree(child.get(), entry, into.child(name, into.entryPath(name), true, false));
        } else if (S_ISREG(st.st_mode)) {
            UniqueFd file(::openat(source, native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!file) ptSystemFailure(entry);
            if (!ptSameObject(file.get(), st)) ptChanged(entry);
            // A second name of a key copied under a third would read as an ordinary file.
            LocalFilesTool::_verifyReadable(file.get(), entry);
            ptWriteCopy(file.get(), st.st_mode, into, name, true);
        } else {
            ++left;
        }
    }
    return left;
}

} // namespace

PreparedTransfer::PreparedTransfer(CheckedFolder fromParent, CheckedFolder toParent)
    : _fromParent(std::move(fromParent)), _toParent(std::move(toParent)) {}

PreparedTransfer PreparedTransfer::prepare(const QString &from, const QString &to, bool move, bool overwrite) {
    const QFileInfo fromWhere(QDir::cleanPath(from));
    const QFileInfo toWhere(QDir::cleanPath(to));
    const QString fromName = fromWhere.fileName();
    const QString toName = toWhere.fileName();
    std::optional<CheckedFolder> fromParent = CheckedFolder::open(fromWhere.path(), from, move);
    if (!fromParent || fromName.isEmpty() || toName.isEmpty()) ptNoSuch(from);
    fromParent->checkEntry(fromName, from, move);
    const QByteArray fromNative = QFile::encodeName(fromName);
    struct stat source {};
    if (!ptThere(fromParent->fd(), fromNative, &source)) ptNoSuch(from);

    // The source itself. A copy reads it, so it is opened for reading and checked as a read
    // is; a move renames the entry, so it is held without following it.
    UniqueFd opened;
    QString sourceReal = fromParent->entryPath(fromName);
    const int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (S_ISDIR(source.st_mode)) {
        opened.reset(::openat(fromParent->fd(), fromNative.constData(), folderFlags));
        if (!opened || !ptSameObject(opened.get(), source)) ptChanged(from);
        sourceReal = CheckedFolder::checkOpened(opened.get(), from, move);
    } else if (move) {
        opened.reset(::openat(fromParent->fd(), fromNative.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!opened || !ptSameObject(opened.get(), source)) ptChanged(from);
    } else {
        // A copy of a link copies what it leads to, judged by where that really is.
        const bool link = S_ISLNK(source.st_mode);
        opened.reset(::openat(fromParent->fd(), fromNative.constData(),
                              O_RDONLY | O_NONBLOCK | O_CLOEXEC | (link ? 0 : O_NOFOLLOW)));
        if (!opened) ptSystemFailure(from);
        if (link) {
            if (::fstat(opened.get(), &source) != 0) ptSystemFailure(from);
        } else if (!ptSameObject(opened.get(), source)) {
            ptChanged(from);
        }
        if (S_ISDIR(source.st_mode)) {
            sourceReal = CheckedFolder::checkOpened(opened.get(), from, false);
        } else {
            LocalFilesTool::_verifyReadable(opened.get(), from);
            sourceReal = UniqueFd::realPath(opened.get());
        }
    }

    CheckedFolder toParent = CheckedFolder::make(toWhere.path(), to);
    toParent.checkEntry(toName, to, true);
    if (ptSameOrInside(toParent.entryPath(toName), sourceReal))
        ptFail(PtKind::refusal, u"The destination is the source itself or lies inside it, so nothing was "_s
                                    + (move ? u"moved"_s : u"copied"_s) + u": "_s + to);
    if (!overwrite && ptThere(toParent.fd(), QFile::encodeName(toName)))
        ptFail(PtKind::refusal, u"Something already exists at "_s + to + u". Pass overwrite: true to replace it."_s);

    PreparedTransfer prepared(std::move(*fromParent), std::move(toParent));
    prepared._from = from;
    prepared._to = to;
    prepared._fromName = fromName;
    prepared._toName = toName;
    prepared._move = move;
    prepared._overwrite = overwrite;
    prepared._source = source;
    prepared._opened = std::move(opened);
    prepared._sourceReal = sourceReal;
    return prepared;
}

void PreparedTransfer::copyInto(const CheckedFolder &parent, const QString &name) {
    const QByteArray native = QFile::encodeName(name);
    if (S_ISLNK(_source.st_mode)) {
        ptCopyLink(_fromParent.fd(), QFile::encodeName(_fromName), parent, name);
    } else if (S_ISREG(_source.st_mode)) {
        ptWriteCopy(_opened.get(), _source.st_mode, parent, name, _overwrite);
    } else if (S_ISDIR(_source.st_mode)) {
        if (::mkdirat(parent.fd(), native.constData(), 0777) != 0) {
            if (errno != EEXIST) ptSystemFailure(_to);
            if (!_overwrite)
                ptFail(PtKind::refusal, u"Something already exists at "_s + _to + u". Pass overwrite: true to replace it."_s);
        }
        // Merging into a folder that is a link goes where the link leads, judged there.
        const CheckedFolder into = parent.child(name, _to, true, true);
        if (ptSameOrInside(into.realPath(), _sourceReal))
            ptFail(PtKind::refusal, u"The destination is the source itself or lies inside it, so nothing was "_s
                                        + (_move ? u"moved"_s : u"copied"_s) + u": "_s + _to);
        _left = ptCopyTree(_opened.get(), _sourceReal, into);
    } else {
        ptFail(PtKind::refusal, u"No such file: "_s + _from);
    }
}

void PreparedTransfer::run() {
    const QByteArray fromNative = QFile::encodeName(_fromName);
    if (!_move) {
        copyInto(_toParent, _toName);
        return;
    }
    // A rename keeps everything as it is (links, modes, times) and loses nothing midway.
    if (CheckedFolder::renameBetween(_fromParent.fd(), fromNative, _toParent.fd(), QFile::encodeName(_toName), _overwrite))
        return;
    if (errno == EEXIST && !_overwrite)
        ptFail(PtKind::refusal, u"Something already exists at "_s + _to + u". Pass overwrite: true to replace it."_s);

    // Another disk, or a folder to merge: copy, then delete the source. The copy reads the
    // source as a copy would, from the very object that was checked.
    if (S_ISREG(_source.st_mode)) {
        UniqueFd file(::openat(_fromParent.fd(), fromNative.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file) ptSystemFailure(_from);
        if (!ptSameObject(file.get(), _source)) ptChanged(_from);
        LocalFilesTool::_verifyReadable(file.get(), _from);
        _opened = std::move(file);
    } else if (!S_ISDIR(_source.st_mode) && !S_ISLNK(_source.st_mode)) {
        ptSystemFailure(_from);
    }
    copyInto(_toParent, _toName);
    // What the copy left out (credentials, devices, pipes) would be lost with the source.
    if (_left > 0)
        ptFail(PtKind::refusal, u"Copied to "_s + _to + u", but "_s + _from
                                    + u" holds things Quarnhold does not copy (credentials, devices or pipes), so it was "
                                      u"kept where it is"_s);
    // Only reached after a complete copy; a failed copy threw and left the source.
    struct stat now {};
    if (!ptThere(_fromParent.fd(), fromNative, &now) || now.st_dev != _source.st_dev || now.st_ino != _source.st_ino)
        ptFail(PtKind::refusal, u"The source changed while it was moved, so it was kept; the copy is at "_s + _to);
    PreparedDelete::inFolder(_fromParent, _fromName, _from).remove(true);
}

} // namespace qh
