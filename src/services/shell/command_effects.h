#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "services/shell/shell_words.h"

namespace qh {

// What a command line does, read from its words after quote removal rather than from its
// text: the shell will run them as words, so a quote or an escape cannot hide a verb or an
// option from these tests.
class CommandEffects {
public:
    // What a command runs that is not in a file it names.
    struct UnseenCode {
        QString what;
        QString reason;
    };

    // What the deletes of a line remove, as the words that name it.
    struct DeletedPlaces {
        // Operands of rm and its kin, and the folders a find deletes everything in.
        QList<ShellWord> whole;
        // Folders a find deletes in, only what its tests pick.
        QList<ShellWord> within;
        // Some of what is deleted is named by another command's output or an expansion that
        // starts the word (xargs, a substitution), so the words above may not be all of it.
        bool fromInput = false;
        bool isEmpty() const { return whole.isEmpty() && within.isEmpty(); }
    };

    // With a home, "~" and $HOME in its words are the home folder (ShellWords::commands).
    explicit CommandEffects(const QString &line, const QString &home = {});

    // Every simple command, with wrappers (env, xargs, nohup, timeout …) taken off and the
    // commands that find runs for each file added.
    const QList<ShellCommand> &commands() const { return _commands; }
    // The commands find runs for each file, as their words were written, one line each.
    QStringList runForEachFile() const;

    // Inline code of an interpreter, text piped or redirected into a shell, a substitution or
    // eval feeding one, a command word that only exists when it runs.
    std::optional<UnseenCode> unseenCode() const;
    // The literal scripts of "sh -c '…'" and its kin, to be judged as commands of their own.
    QStringList inlineShellScripts() const;
    // rm, rmdir, unlink, shred, truncate, find -delete or rsync --delete, however written.
    bool deletes() const;
    // What rm, rmdir, unlink, shred, truncate, a deleting find and rsync --delete remove.
    DeletedPlaces deletedPlaces() const;
    // The operands of chown, chmod, chgrp, chattr, setfacl; none when there is no such command.
    std::optional<QStringList> permissionTargets() const;
    // Files that reading commands write through an option (sort -o, find -fprint …).
    QStringList optionWriteTargets() const;
    // The credential places that path words could reach once the shell expands them: each as
    // home + the place (a folder ends with "/"). toAbsolute gives a word's absolute path,
    // home references expanded.
    QStringList reachedSecrets(const QString &home, const std::function<QString(const QString &)> &toAbsolute) const;
    // The same for the given places, relative to home (a folder ends with "/").
    QStringList reachedPlaces(const QString &home, const std::function<QString(const QString &)> &toAbsolute,
                              const QStringList &places) const;

private:
    QList<ShellCommand> _commands;
    // As parsed, wrappers taken off but without the commands find runs.
    QList<ShellCommand> _written;
    QList<ShellCommand> _forEachFile;
};

} // namespace qh
