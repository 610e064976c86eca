#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "platform/os/unique_fd.h"

namespace qh {

// A folder opened once whose real place, read back from its descriptor, passed the file
// tool's path rules. Whatever is done inside it through the descriptor (openat, renameat2,
// unlinkat) happens in that folder, whichever link is swapped in along the path afterwards.
// Copies share the descriptor.
class CheckedFolder {
public:
    // The folder at path, following links (the rules judge where they lead); none when it is
    // not there. given is the path as the call named it, for messages. Throws LocalFilesError
    // when the place it really is holds credentials or, for writing, is not writable.
    static std::optional<CheckedFolder> open(const QString &path, const QString &given, bool write);
    // The same for writing, making the folders that are missing one at a time below the
    // deepest existing one, each made and opened without following a link.
    static CheckedFolder make(const QString &path, const QString &given, unsigned mode = 0777);
    // A folder inside this one, by name. A link there is followed only when follow is set,
    // and then judged by where it leads. Throws LocalFilesError.
    CheckedFolder child(const QString &name, const QString &given, bool write, bool follow) const;

    int fd() const { return _fd->get(); }
    // The real path the rules passed.
    const QString &realPath() const { return _real; }
    // The real path of an entry by name.
    QString entryPath(const QString &name) const;
    // The rules' verdict on an entry of this folder, judged by its real path; throws.
    void checkEntry(const QString &name, const QString &given, bool write) const;

    // The names in an opened folder, hidden ones too, without "." and ".."; empty when it
    // cannot be read.
    static QList<QByteArray> namesIn(int folderFd);
    // renameat2 between two opened folders, refusing (EEXIST) to replace an entry unless
    // replace is set; where the file system has no RENAME_NOREPLACE, a file is linked then
    // unlinked instead (linkat refuses to replace). False with errno set when it failed.
    static bool renameBetween(int fromFolder, const QByteArray &from, int toFolder, const QByteArray &to, bool replace);
    // The rules' verdict on the real place of an opened descriptor; throws LocalFilesError.
    static QString checkOpened(int fd, const QString &given, bool write);

private:
    CheckedFolder(platform::os::UniqueFd fd, QString real);

    std::shared_ptr<const platform::os::UniqueFd> _fd;
    QString _real;
};

} // namespace qh
