/*
 * Moves files and folders into the desktop Trash, laid out as "files" for the items and "info" for
 * their .trashinfo records. A move by path opens the containing folder, judges its real location
 * and passes the descriptor on to moveAt, which can also be called directly with a folder already
 * open. There a free name is reserved by creating its info record, and only then is the item
 * renamed in. Each failure is answered with false, leaving the item where it was.
 */
#include "services/device/files/trash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QUrl>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/unique_fd.h"
#include "platform/time/clock.h"
#include "services/device/files/checked_folder.h"
#include "services/device/files/local_files_tool.h"

namespace qh {

using namespace Qt::StringLiterals;
using platform::os::UniqueFd;

namespace {

// Errors other than ENOENT count as taken, so a name that cannot be examined is never chosen.
bool trashHasEntry(int folder, const QByteArray &name) {
    struct stat st {};
    return ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// "files" or "info" inside the opened Trash: a real folder, never a link.
UniqueFd trashPart(int trash, const char *name) {
    // EEXIST is the normal case after the first use; the open below then rejects anything that is
    // not a real folder.
    if (::mkdirat(trash, name, 0700) != 0 && errno != EEXIST) return {};
    return UniqueFd(::openat(trash, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The .trashinfo is made first and exclusively: it reserves the name against another delete.
bool trashWriteInfo(int info, const QByteArray &name, const QString &original, qint64 millis) {
    UniqueFd file(::openat(info, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return false;
    const QString when = QDateTime::fromMSecsSinceEpoch(millis).toString(u"yyyy-MM-ddTHH:mm:ss"_s);
    // Slashes stay readable and other special characters are encoded: "/home/a b" becomes
    // "/home/a%20b". The date is local time in whole seconds.
    const QByteArray text = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(original, "/") + "\nDeletionDate="
                            + when.toUtf8() + "\n";
    qsizetype done = 0;
    // write may accept only part of the text, so the loop continues from what is done.
    while (done < text.size()) {
        const ssize_t n = ::write(file.get(), text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    // A partial record is unlinked below, which also frees the name it had reserved.
    if (done == text.size()) return true;
    ::unlinkat(info, name.constData(), 0);
    return false;
}

} // namespace

QString Trash::folder() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString data = env.value(u"XDG_DATA_HOME"_s);
    // A relative XDG_DATA_HOME is ignored in favour of HOME. With neither usable the result is
    // empty, and moveAt gives up.
    if (!data.isEmpty() && QDir::isAbsolutePath(data)) return QDir::cleanPath(data + u"/Trash"_s);
    const QString home = env.value(u"HOME"_s);
    return home.isEmpty() ? QString() : QDir::cleanPath(home + u"/.local/share/Trash"_s);
}

QString Trash::_stampedName(const QString &name, qint64 millis) {
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    return base + u' ' + QString::number(millis) + extension;
}

bool Trash::move(const QString &path) {
    const QFileInfo where(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString name = where.fileName();
    if (name.isEmpty()) return false;
    const UniqueFd folder(::open(QFile::encodeName(where.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return false;
    // Judged where the folder really is: nothing is taken out of a credential place.
    const QString real = folder.realPath();
    if (real.isEmpty()) return false;
    // Built from the folder's real path, so the record names the true location even when the given
    // path ran through a link.
    const QString original = QDir::cleanPath(real + u'/' + name);
    if (LocalFilesTool::_refused(original)) return false;
    return moveAt(folder.get(), name, original);
}

bool Trash::moveAt(int folderFd, const QString &name, const QString &original) {
    const QString trash = folder();
    if (trash.isEmpty() || name.isEmpty()) return false;
    // Owner-only permissions are set just on a Trash created here; an existing one keeps its own.
    if (!QFileInfo(trash).isDir()) {
        if (!QDir().mkpath(trash)) return false;
        QFile::setPermissions(trash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const UniqueFd top(::open(QFile::encodeName(trash).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top) return false;
    // Wherever the person keeps it, but never in a credential place.
    const QString real = top.realPath();
    if (real.isEmpty() || LocalFilesTool::_refused(real)) return false;
    const UniqueFd files = trashPart(top.get(), "files");
    const UniqueFd info = trashPart(top.get(), "info");
    if (!files || !info) return false;
    const qint64 millis = platform::now().micros() / 1000;

    QByteArray chosen;
    // Tries the plain name, then the stamped one, then the stamped one with "-2", "-3" and so on,
    // up to 100 attempts. An exclusive create that loses to another delete leaves chosen empty, so
    // the loop moves on.
    for (int attempt = 0; attempt < 100 && chosen.isEmpty(); ++attempt) {
        QString candidate = attempt == 0 ? name : _stampedName(name, millis);
        if (attempt > 1) candidate = _stampedName(name, millis) + u'-' + QString::number(attempt);
        const QByteArray native = QFile::encodeName(candidate);
        if (trashHasEntry(files.get(), native)) continue;
        if (trashWriteInfo(info.get(), native + ".trashinfo", original, millis)) chosen = native;
    }
    if (chosen.isEmpty()) return false;
    // A rename, never a copy: across file systems it fails and the item stays where it is.
    if (!CheckedFolder::renameBetween(folderFd, QFile::encodeName(name), files.get(), chosen, false)) {
        ::unlinkat(info.get(), (chosen + ".trashinfo").constData(), 0);
        return false;
    }
    return true;
}

} // namespace qh
