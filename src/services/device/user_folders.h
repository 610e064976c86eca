#pragma once
#include <QString>

namespace qh {

// The person's folders: home (USERPROFILE, else HOME, else empty) and the documents, desktop
// and downloads folders from ~/.config/user-dirs.dirs, else their usual names under home.
struct UserFolders {
    QString home;
    QString documents;
    QString desktop;
    QString downloads;

    // Worked out once per process.
    static const UserFolders &current();
    // Worked out from the environment and the file now.
    static UserFolders read();
};

} // namespace qh
