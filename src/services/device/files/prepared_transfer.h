#pragma once
#include <QString>
#include <optional>
#include <sys/stat.h>

#include "platform/os/unique_fd.h"
#include "services/device/files/checked_folder.h"

namespace qh {

// A copy or a move split into its check and its act. prepare opens the source's checked
// parent and the source itself (a copy's file is opened for reading and checked as a read
// is: its real path, and no second name of a refused file), and the destination's checked
// parent, making missing folders on the way. run then works through those descriptors only:
// renameat2 between the two parents, or a copy from descriptor to descriptor into a new file
// made with O_EXCL in the destination's parent and renamed into place. A link swapped in
// along either path after prepare changes nothing: what is read and written is what was
// checked.
class PreparedTransfer {
public:
    // from and to have passed the rules (LocalFilesTool::_check, from for writing when
    // moving). Throws LocalFilesError with the tool's refusals: no source, a destination
    // inside the source, something already at the destination without overwrite, and the
    // rules' verdict on where the descriptors really are.
    static PreparedTransfer prepare(const QString &from, const QString &to, bool move, bool overwrite);

    bool isFolder() const { return S_ISDIR(_source.st_mode); }
    // Throws LocalFilesError; a failed copy leaves the source as it was.
    void run();

private:
    PreparedTransfer(CheckedFolder fromParent, CheckedFolder toParent);
    void copyInto(const CheckedFolder &parent, const QString &name);

    CheckedFolder _fromParent;
    CheckedFolder _toParent;
    QString _from, _to, _fromName, _toName;
    bool _move = false;
    bool _overwrite = false;
    struct stat _source {};
    // The source as opened: for reading (a copy's file or folder), else without following.
    platform::os::UniqueFd _opened;
    QString _sourceReal;
    // Entries a folder copy left out.
    qsizetype _left = 0;
};

} // namespace qh
