#pragma once
#include <QString>
#include <QStringList>

class QFileInfo;
#include <qcorotask.h>
#include <functional>
#include <stdexcept>

#include "platform/json.h"
#include "platform/os/credential_places.h"
#include "services/device/approval/approval_facts.h"

namespace qh {

struct PathProbe;

// A local files call that did not go through. The dispatcher answers the call with
// toolText(); a refused call changed nothing.
class LocalFilesError : public std::runtime_error {
public:
    enum class Kind {
        invalidArgument,  // a missing, empty or contradictory argument, an unknown action
        refusal,          // the path rules said no, or the file is missing, too big, not text
        fileSystem,       // the file system's own failure
    };
    LocalFilesError(Kind kind, const QString &message);

    Kind kind() const { return _kind; }
    QString message() const { return QString::fromUtf8(what()); }
    // "Invalid argument(s): …", a refusal in its own words, or the file system's text as it is.
    QString toolText() const;

private:
    Kind _kind;
};

// The local files device tool: reading, writing, editing, listing, searching, copying,
// moving and deleting the person's files, each path passing the path rules first. Holds no
// state of its own; one belongs to each device tool set.
class LocalFilesTool {
public:
    // What showing a folder in the file manager came to.
    struct OpenOutcome {
        int exitCode = 0;
        QString errorOutput;
    };
    using Opener = std::function<QCoro::Task<OpenOutcome>(QString folder)>;

    // The opener shows a folder; by default "xdg-open".
    explicit LocalFilesTool(Opener opener = {});

    // The call described for the approval gate; never fails. action is the trimmed action.
    static ApprovalFacts facts(const QString &action, const Json &args, const PathProbe &probe);

    // Runs an approved call; the action's result map, or throws LocalFilesError.
    QCoro::Task<Json> execute(QString action, Json args);

    // The normalized absolute path when the rules allow the action there, else throws.
    static QString _check(const QString &path, bool write);
    // The product folder: home joined with "Quarnhold".
    static QString workspace();
    // Letter case ignored; both sides normalized.
    static bool _inside(const QString &path, const QString &folder);
    // Home, the temporary folders; worked out once per process.
    static QStringList _writableRoots();
    static QString _roots();
    // The path goes to the Trash when deleted (it is neither in the workspace nor made here).
    static bool _binned(const QString &path);
    static bool _globMatch(const QString &relative, const QString &pattern);

    // The path with every link in its longest existing part followed; the part that does not
    // exist yet is appended as written. The path as it is when nothing exists.
    static QString _resolved(const QString &absolute);

    // The shell's forms of the home folder expanded as the shell does ("~", "~/x", "~name/x",
    // "$HOME/x", "${HOME}/x"); any other path as it is.
    static QString _expandHome(const QString &path);

    // Every place no tool reads, writes, lists or searches: the credential places of this
    // computer's tools by kind, and the app's own private places.
    static QList<platform::os::CredentialPlace> _refusedPlaces();
    // Reading or listing is refused here: a credential store or one of the app's own secrets,
    // by the path as written or where its links lead.
    static bool _refused(const QString &absolute);
    static bool _refused(const QString &absolute, const QList<platform::os::CredentialPlace> &places);
    // An opened descriptor that may be read for the call: a regular file, its real path not
    // refused, no second name of a refused file, its content not a private key. Throws the
    // refusal otherwise; given is the path as the call named it.
    // For a copy that reads from a descriptor it opened itself on the checked parent.
    static void _verifyReadable(int fd, const QString &given);
    // One of the app's own secrets (the sign-in signing key, the keychain fallback file, the
    // sign-in databases), which no tool touches.
    static bool _appSecret(const QString &absolute);
    // The file's bytes, read from the descriptor whose real path and inode passed the rules:
    // a link swapped in after _check, or a hard link to a refused file, is refused. given is
    // the path as the call named it, for messages.
    static QByteArray _readChecked(const QString &path, const QString &given);
    // Against refused places worked out once, for a walk that opens many files; the second
    // checks without reading.
    static QByteArray _readChecked(const QString &path, const QString &given,
                                   const QList<platform::os::CredentialPlace> &places);
    static void _checkReadable(const QString &path, const QString &given,
                               const QList<platform::os::CredentialPlace> &places);
    // Replaces (or appends to) the file through its checked parent folder: the parent is
    // opened once, its real path checked, and the file opened and renamed relative to it, so
    // no link swapped in between the check and the write is followed. Answers whether the
    // file was created.
    // Every entry below the folder, each folder's entries before the next folder's, visited
    // until visit answers false. Links are visited, never entered; refused places are neither
    // visited nor entered.
    static void _walk(const QString &folder, bool recursive,
                      const std::function<bool(const QString &path, const QFileInfo &info)> &visit);
    static bool _writeChecked(const QString &path, const QString &given, const QByteArray &bytes, bool append,
                              bool atomic);

private:
    Json _read(const Json &args);
    Json _write(const Json &args);
    Json _edit(const Json &args);
    Json _list(const Json &args);
    Json _info(const Json &args);
    Json _mkdir(const Json &args);
    QCoro::Task<Json> _open(Json args);
    QCoro::Task<Json> _search(Json args);
    Json _delete(const Json &args);
    Json _copyOrMove(const Json &args, bool move);

    Opener _opener;
};

} // namespace qh
