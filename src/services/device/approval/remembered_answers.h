#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace qh {

// The person's standing answers that the approval decision consults, taken from the device
// policy for each check.
struct RememberedAnswers {
    // Folders the person always allows.
    QStringList folders;
    // The person always allows installs.
    bool installs = false;
    // Where the person's own folders are: the home folder and its personal folders.
    QString home;
    QStringList personalFolders;

    // The path is one of the always-allowed folders or lies inside one. A folder that could
    // not be remembered (rememberable) covers nothing, however it was stored.
    bool coversFolder(const std::optional<QString> &path) const;
    // Whether an "always" answer may name the folder: never the home folder, "/" or a folder
    // above a personal folder, which would cover all of the person's files.
    bool rememberable(const QString &folder) const;

    // The form paths are compared in: "/" for "\", lower case, no trailing "/" (a lone "/"
    // stays). Not trimmed.
    static QString _norm(const QString &path);
};

} // namespace qh
