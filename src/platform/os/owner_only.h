#pragma once
#include <QFileDevice>
#include <QString>

namespace qh::platform::os {

// The person's stored files are theirs alone: 0600 files in 0700 folders, whatever the
// process's umask. What an earlier version left wider is narrowed in place (chmod), never
// recreated or removed. A link is never followed to narrow what it points at.
class OwnerOnly {
public:
    OwnerOnly() = delete;

    static constexpr QFileDevice::Permissions kFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    static constexpr QFileDevice::Permissions kFolder = kFile | QFileDevice::ExeOwner;

    // Makes the folder and its missing parents. Each folder made, and the folder itself when it
    // was already there, ends 0700 (logged when it cannot be narrowed). False when it cannot be
    // made or is not a folder.
    static bool makeFolder(const QString &path);
    // Creates the file empty (0600) when missing, or narrows the one there. False when it can
    // neither be made nor narrowed, or a folder is there; a link is left as it is (true).
    static bool makeFile(const QString &path);
    // Clears the group and other bits of an existing file or folder. True when nothing is
    // there, it is a link, or it is narrow already.
    static bool narrow(const QString &path);
    // Narrows every file and folder under root (root too), without entering links.
    static void narrowTree(const QString &root);
};

} // namespace qh::platform::os
