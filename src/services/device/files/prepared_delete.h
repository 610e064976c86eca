#pragma once
#include <QString>
#include <optional>
#include <sys/types.h>

#include "platform/os/unique_fd.h"
#include "services/device/files/checked_folder.h"

namespace qh {

// A delete split into its check and its act. prepare opens the checked parent folder and
// looks at the entry there without following it (a folder is opened too); remove and toTrash
// then act through those descriptors only, so a link swapped in along the path after prepare
// changes nothing: what is removed is what was checked.
class PreparedDelete {
public:
    // path has passed the rules for writing (LocalFilesTool::_check). Throws LocalFilesError
    // when where the parent really is does not pass them.
    static PreparedDelete prepare(const QString &path);
    // The entry of an already checked folder (a move's source after its copy).
    static PreparedDelete inFolder(CheckedFolder parent, const QString &name, const QString &given);

    bool exists() const { return _there; }
    // A real folder, not a link to one (a link is removed itself, as a file).
    bool isFolder() const { return _folder.valid(); }
    // The folder's entries, hidden ones too.
    qsizetype entryCount() const;

    // Deletes it for good: a folder only when empty unless recursive, and then everything
    // below it, never following a link. Throws LocalFilesError.
    void remove(bool recursive);
    // Moves it to the Trash (Trash::moveAt); false when the Trash would not take it.
    bool toTrash() const;

private:
    PreparedDelete(std::optional<CheckedFolder> parent, QString name, QString given);
    void look();
    // Throws when the name no longer holds what prepare saw.
    void checkSame() const;

    std::optional<CheckedFolder> _parent;
    QString _name;
    QString _given;
    bool _there = false;
    dev_t _device = 0;
    ino_t _inode = 0;
    platform::os::UniqueFd _folder;
};

} // namespace qh
