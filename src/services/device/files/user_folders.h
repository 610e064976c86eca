#pragma once
#include <QHash>
#include <QString>
#include <optional>

class QProcessEnvironment;

namespace qh {

// The person's real home, Documents, Desktop and Downloads folders (absolute paths, or empty
// texts when there is no home). The agent's prompt names them so that the model never invents
// a path, and the approval rules treat them as personal folders.
struct UserFolders {
    QString home;
    QString documents;
    QString desktop;
    QString downloads;

    // Worked out from the process environment at first use, then kept for the process.
    static const UserFolders &current();
    // Home is USERPROFILE, else HOME; the others come from ~/.config/user-dirs.dirs, else
    // their usual names under home.
    static UserFolders resolve(const QProcessEnvironment &environment);

    // The "## THIS COMPUTER" section of the agent's system prompt; empty without a home.
    QString promptSection() const;

    // Folder kind ("DOCUMENTS", "DOWNLOAD", …) to absolute path, from the text of a
    // user-dirs.dirs file; "$HOME" stands for home. Relative paths and home itself are left out.
    static QHash<QString, QString> _xdgDirs(const std::optional<QString> &text, const QString &home);
    // The file's text; none when it is missing or cannot be read.
    static std::optional<QString> _readIfThere(const QString &path);
};

} // namespace qh
