/*
 * Deletes an entry by descriptor rather than by path. Preparing opens the parent folder and
 * records the entry's device and inode, plus an open descriptor if it is a real folder. Removing
 * or trashing compares that identity with what the name holds before touching the entry itself. An
 * entry that was not found leaves the object valid but marked absent, which removal reports as an
 * error and trashing as false.
 */
#include "services/device/files/prepared_delete.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/device/files/local_files_tool.h"
#include "services/device/files/trash.h"

namespace qh {

using namespace Qt::StringLiterals;
using platform::os::UniqueFd;

namespace {

using PdKind = LocalFilesError::Kind;

// Everything below the opened folder, depth first; a link is removed, never followed. Goes
// on past a failure, as far as it can, and answers whether all went.
bool pdRemoveBelow(int folder) {
    bool ok = true;
    for (const QByteArray &name : CheckedFolder::namesIn(folder)) {
        struct stat st {};
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that has vanished since the listing is already gone, so ENOENT does not
            // count as a failure.
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            UniqueFd child(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // Swapped for a link since: the link goes, not what it leads to.
            if (!child && (errno == ENOTDIR || errno == ELOOP)) {
                ok = ::unlinkat(folder, name.constData(), 0) == 0 && ok;
                continue;
            }
            if (!child) {
                ok = false;
                continue;
            }
            // The recursive call stands left of && so that it runs even after an earlier failure;
            // the other way round, one failure would skip the rest of the tree.
            ok = pdRemoveBelow(child.get()) && ok;
            // rmdir semantics: this fails while anything is left inside, so a failure deeper down
            // also keeps the folders above it.
            ok = ::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = ::unlinkat(folder, name.constData(), 0) == 0 && ok;
        }
    }
    return ok;
}

} // namespace

PreparedDelete::PreparedDelete(std::optional<CheckedFolder> parent, QString name, QString given)
    : _parent(std::move(parent)), _name(std::move(name)), _given(std::move(given)) {}

PreparedDelete PreparedDelete::prepare(const QString &path) {
    // cleanPath drops a trailing slash, so "a/b/" yields the name "b" instead of an empty one. The
    // root has no name and ends up as absent.
    const QFileInfo where(QDir::cleanPath(path));
    const QString name = where.fileName();
    if (name.isEmpty()) return PreparedDelete(std::nullopt, name, path);
    std::optional<CheckedFolder> parent = CheckedFolder::open(where.path(), path, true);
    if (!parent) return PreparedDelete(std::nullopt, name, path);
    parent->checkEntry(name, path, true);
    PreparedDelete prepared(std::move(parent), name, path);
    prepared.look();
    return prepared;
}

PreparedDelete PreparedDelete::inFolder(CheckedFolder parent, const QString &name, const QString &given) {
    PreparedDelete prepared(std::move(parent), name, given);
    prepared.look();
    return prepared;
}

// Needs _parent to be set. If the stat fails for whatever reason, _there stays false and no
// identity is recorded.
void PreparedDelete::look() {
    const QByteArray native = QFile::encodeName(_name);
    struct stat st {};
    if (::fstatat(_parent->fd(), native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    _there = true;
    _device = st.st_dev;
    _inode = st.st_ino;
    if (!S_ISDIR(st.st_mode)) return;
    // The entry can be replaced between the stat and this open, so the opened folder must have the
    // recorded device and inode. O_NOFOLLOW makes a link put there in the meantime fail the open.
    _folder.reset(::openat(_parent->fd(), native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (!_folder || ::fstat(_folder.get(), &opened) != 0 || opened.st_dev != _device || opened.st_ino != _inode)
        throw LocalFilesError(PdKind::refusal, u"That changed while it was checked, so nothing was deleted: "_s + _given);
}

qsizetype PreparedDelete::entryCount() const { return _folder ? CheckedFolder::namesIn(_folder.get()).size() : 0; }

// Callers test _there first: only then are _parent and the recorded identity meaningful.
void PreparedDelete::checkSame() const {
    struct stat st {};
    if (::fstatat(_parent->fd(), QFile::encodeName(_name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || st.st_dev != _device || st.st_ino != _inode)
        throw LocalFilesError(PdKind::refusal, u"That changed after it was checked, so nothing was deleted: "_s + _given);
}

void PreparedDelete::remove(bool recursive) {
    if (!_there) throw LocalFilesError(PdKind::refusal, u"No such file or folder: "_s + _given);
    bool ok = true;
    // Works through the held descriptor, so it empties the folder that was examined even if the
    // name has been moved. A failure in here does not stop the steps below, but it still ends in
    // the throw.
    if (_folder && recursive) ok = pdRemoveBelow(_folder.get());
    checkSame();
    // Without recursive, a folder that still has entries fails here, because AT_REMOVEDIR takes
    // only empty ones.
    ok = ::unlinkat(_parent->fd(), QFile::encodeName(_name).constData(), _folder ? AT_REMOVEDIR : 0) == 0 && ok;
    if (!ok) throw LocalFilesError(PdKind::fileSystem, u"Could not delete "_s + _given);
}

bool PreparedDelete::toTrash() const {
    if (!_there) return false;
    checkSame();
    return Trash::moveAt(_parent->fd(), _name, _parent->entryPath(_name));
}

} // namespace qh
