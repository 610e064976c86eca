// Deleting, copying and moving: what the person owns outside the product folder goes to the
// Trash; a move renames when it can and deletes its source only after a complete copy.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/json_fields.h"
#include "services/device/files/local_files_tool.h"
#include "services/device/files/trash.h"

namespace qh {

using namespace Qt::StringLiterals;

namespace {

using MvKind = LocalFilesError::Kind;

[[noreturn]] void mvFail(MvKind kind, const QString &message) { throw LocalFilesError(kind, message); }

QString mvTextArg(const Json &args, std::string_view key) {
    const Json *v = json::member(args, key);
    if (!v || v->is_null()) return QString();
    if (!v->is_string()) mvFail(MvKind::invalidArgument, fromStd(std::string(key)) + u" must be text"_s);
    return fromStd(v->get<std::string>());
}

bool mvIsLink(const QString &path) { return QFileInfo(path).isSymLink(); }
bool mvThere(const QString &path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}
// A real folder, not a link to one.
bool mvIsFolder(const QString &path) {
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

QString mvErrno() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool mvRename(const QString &from, const QString &to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A link made again with the same target text, relative targets staying relative.
void mvCopyLink(const QString &from, const QString &to) {
    const QByteArray link = QFile::encodeName(from);
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlink(link.constData(), target.data(), size_t(target.size()));
    if (n < 0) mvFail(MvKind::fileSystem, mvErrno() + u": "_s + from);
    target.truncate(n);
    if (::symlink(target.constData(), QFile::encodeName(to).constData()) != 0)
        mvFail(MvKind::fileSystem, mvErrno() + u": "_s + to);
}

void mvCopyFile(const QString &from, const QString &to) {
    // A second name of a key copied under a third would read as an ordinary file.
    LocalFilesTool::_checkReadable(from, from);
    if (mvThere(to) && !mvIsFolder(to) && !QFile::remove(to)) mvFail(MvKind::fileSystem, u"Could not replace "_s + to);
    QFile source(from);
    if (!source.copy(to)) mvFail(MvKind::fileSystem, source.errorString() + u": "_s + to);
}

// Copies a folder tree into the destination (merging into an existing folder). Links are
// made again as links; devices and pipes are left out. The first failure ends the copy.
void mvCopyDir(const QString &from, const QString &to) {
    if (!QDir().mkpath(to)) mvFail(MvKind::fileSystem, u"Could not create the folder "_s + to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString entry = it.next();
        const QString target = to + u'/' + entry.mid(entry.lastIndexOf(u'/') + 1);
        const QFileInfo info(entry);
        if (LocalFilesTool::_refused(entry)) continue;
        if (info.isSymLink()) {
            if (mvThere(target) && !mvIsFolder(target)) QFile::remove(target);
            mvCopyLink(entry, target);
        } else if (info.isDir()) {
            mvCopyDir(entry, target);
        } else if (info.isFile()) {
            mvCopyFile(entry, target);
        }
    }
}

void mvRemove(const QString &path, bool recursive) {
    bool ok = false;
    if (mvIsFolder(path))
        ok = recursive ? QDir(path).removeRecursively() : QDir().rmdir(path);
    else
        ok = QFile::remove(path);
    if (!ok) mvFail(MvKind::fileSystem, u"Could not delete "_s + path);
}

bool mvSameOrInside(const QString &destination, const QString &source) {
    const auto inside = [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) == 0 || a.startsWith(b + u'/', Qt::CaseInsensitive);
    };
    const QString realSource = LocalFilesTool::_resolved(source);
    return inside(destination, source) || inside(LocalFilesTool::_resolved(destination), realSource);
}

} // namespace

Json LocalFilesTool::_toBin(const QString &path, const QString &kind) {
    if (!Trash::move(path))
        mvFail(MvKind::refusal, u"Could not move that to the "_s + u"Trash"_s + u", so nothing was deleted: "_s + path);
    Json result = Json::object();
    result["path"] = toStd(path);
    result["deleted"] = toStd(kind);
    result["moved_to"] = "Trash";
    result["note"] = "Moved to the Trash. It can be restored from there; say so when you tell the user it is gone.";
    return result;
}

Json LocalFilesTool::_delete(const Json &args) {
    const QString path = _check(mvTextArg(args, "path"), true);
    const bool recursive = json::isTrue(args, "recursive");
    Json result = Json::object();
    // A link is removed itself, never what it points to.
    if (mvIsFolder(path)) {
        const qsizetype entries =
            QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size();
        if (entries > 0 && !recursive)
            mvFail(MvKind::refusal, u"That folder is not empty (%1 items). Pass recursive: true to delete it and "
                                    u"everything inside."_s.arg(entries));
        if (_binned(path)) return _toBin(path, u"dir"_s);
        mvRemove(path, recursive);
        result["path"] = toStd(path);
        result["deleted"] = "dir";
        return result;
    }
    if (mvThere(path)) {
        if (_binned(path)) return _toBin(path, u"file"_s);
        mvRemove(path, false);
        result["path"] = toStd(path);
        result["deleted"] = "file";
        return result;
    }
    mvFail(MvKind::refusal, u"No such file or folder: "_s + path);
}

Json LocalFilesTool::_copyOrMove(const Json &args, bool move) {
    const QString from = _check(mvTextArg(args, "path"), move);
    const QString to = _check(mvTextArg(args, "to"), true);
    if (!mvThere(from)) mvFail(MvKind::refusal, u"No such file or folder: "_s + from);
    if (mvSameOrInside(to, from))
        mvFail(MvKind::refusal, u"The destination is the source itself or lies inside it, so nothing was "_s
                                    + (move ? u"moved"_s : u"copied"_s) + u": "_s + to);
    if (!json::isTrue(args, "overwrite") && mvThere(to))
        mvFail(MvKind::refusal, u"Something already exists at "_s + to + u". Pass overwrite: true to replace it."_s);

    const bool folder = QFileInfo(from).isDir();
    const QString parent = QFileInfo(to).path();
    if (!QDir().mkpath(parent)) mvFail(MvKind::fileSystem, u"Could not create the folder "_s + parent);
    if (move) {
        // A rename keeps everything as it is (links, modes, times) and loses nothing midway.
        if (!mvRename(from, to)) {
            if (mvIsLink(from)) {
                if (mvThere(to) && !mvIsFolder(to)) QFile::remove(to);
                mvCopyLink(from, to);
            } else if (folder) {
                mvCopyDir(from, to);
            } else {
                mvCopyFile(from, to);
            }
            // Only reached after a complete copy; a failed copy threw and left the source.
            mvRemove(from, true);
        }
    } else if (folder) {
        mvCopyDir(from, to);
    } else {
        mvCopyFile(from, to);
    }
    Json result = Json::object();
    result["from"] = toStd(from);
    result["to"] = toStd(to);
    result["moved"] = move;
    result["type"] = folder ? "dir" : "file";
    return result;
}

} // namespace qh
