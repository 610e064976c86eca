// Deleting, copying and moving: what the person owns outside the product folder goes to the
// Trash; a move renames when it can and deletes its source only after a complete copy. Each
// is checked by path first, then prepared on descriptors of the checked folders and carried
// out through them only (PreparedDelete, PreparedTransfer).
#include <QFileInfo>

#include "platform/json_fields.h"
#include "services/device/files/local_files_tool.h"
#include "services/device/files/prepared_delete.h"
#include "services/device/files/prepared_transfer.h"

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

bool mvThere(const QString &path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool mvSameOrInside(const QString &destination, const QString &source) {
    const auto inside = [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) == 0 || a.startsWith(b + u'/', Qt::CaseInsensitive);
    };
    const QString realSource = LocalFilesTool::_resolved(source);
    return inside(destination, source) || inside(LocalFilesTool::_resolved(destination), realSource);
}

Json mvBinned(const QString &path, const QString &kind) {
    Json result = Json::object();
    result["path"] = toStd(path);
    result["deleted"] = toStd(kind);
    result["moved_to"] = "Trash";
    result["note"] = "Moved to the Trash. It can be restored from there; say so when you tell the user it is gone.";
    return result;
}

} // namespace

Json LocalFilesTool::_delete(const Json &args) {
    const QString path = _check(mvTextArg(args, "path"), true);
    const bool recursive = json::isTrue(args, "recursive");
    PreparedDelete prepared = PreparedDelete::prepare(path);
    if (!prepared.exists()) mvFail(MvKind::refusal, u"No such file or folder: "_s + path);
    // A link is removed itself, never what it points to.
    const QString kind = prepared.isFolder() ? u"dir"_s : u"file"_s;
    if (prepared.isFolder()) {
        const qsizetype entries = prepared.entryCount();
        if (entries > 0 && !recursive)
            mvFail(MvKind::refusal, u"That folder is not empty (%1 items). Pass recursive: true to delete it and "
                                    u"everything inside."_s.arg(entries));
    }
    if (_binned(path)) {
        if (!prepared.toTrash())
            mvFail(MvKind::refusal, u"Could not move that to the "_s + u"Trash"_s + u", so nothing was deleted: "_s + path);
        return mvBinned(path, kind);
    }
    prepared.remove(recursive);
    Json result = Json::object();
    result["path"] = toStd(path);
    result["deleted"] = toStd(kind);
    return result;
}

Json LocalFilesTool::_copyOrMove(const Json &args, bool move) {
    const QString from = _check(mvTextArg(args, "path"), move);
    const QString to = _check(mvTextArg(args, "to"), true);
    const bool overwrite = json::isTrue(args, "overwrite");
    if (!mvThere(from)) mvFail(MvKind::refusal, u"No such file or folder: "_s + from);
    if (mvSameOrInside(to, from))
        mvFail(MvKind::refusal, u"The destination is the source itself or lies inside it, so nothing was "_s
                                    + (move ? u"moved"_s : u"copied"_s) + u": "_s + to);
    if (!overwrite && mvThere(to))
        mvFail(MvKind::refusal, u"Something already exists at "_s + to + u". Pass overwrite: true to replace it."_s);

    const bool folder = QFileInfo(from).isDir();
    // What the person had at the destination goes to the Trash first, as a delete does, so
    // replacing it never destroys it (whatever answer allowed the step).
    bool replacedToTrash = false;
    if (overwrite && mvThere(to) && _binned(to)) {
        const PreparedDelete replaced = PreparedDelete::prepare(to);
        if (replaced.exists()) {
            if (!replaced.toTrash())
                mvFail(MvKind::refusal, u"Could not move what is at "_s + to + u" to the Trash, so nothing was "_s
                                            + (move ? u"moved"_s : u"copied"_s) + u": "_s + to);
            replacedToTrash = true;
        }
    }
    PreparedTransfer::prepare(from, to, move, overwrite).run();
    Json result = Json::object();
    result["from"] = toStd(from);
    result["to"] = toStd(to);
    result["moved"] = move;
    result["type"] = folder ? "dir" : "file";
    if (replacedToTrash) {
        result["replaced_moved_to"] = "Trash";
        result["note"] = "What was at the destination was moved to the Trash. It can be restored from there; say so "
                         "when you tell the user.";
    }
    return result;
}

} // namespace qh
