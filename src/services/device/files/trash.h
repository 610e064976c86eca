#pragma once
#include <QString>

namespace qh {

// The person's Trash as the desktop keeps it: each item in "files", and beside it in "info" a
// ".trashinfo" naming its former place and the time it was deleted, so that the file manager
// and trash-restore can put it back.
class Trash {
public:
    Trash() = delete;

    // $XDG_DATA_HOME/Trash, else ~/.local/share/Trash; empty without a home.
    static QString folder();
    // True when the item is now in the Trash. A plain rename: an item on another file system
    // than the Trash stays where it is and the answer is false. Never throws. The folder it is
    // in is opened once and the item renamed from that descriptor (moveAt).
    static bool move(const QString &path);
    // The entry name of an opened folder renamed into the Trash through descriptors: the
    // Trash's folders are opened without following a link below the Trash itself, whose real
    // place must pass the file tool's rules for writing, so a link swapped in cannot send the
    // item (or its .trashinfo) anywhere else. original is where the item was, for restoring.
    static bool moveAt(int folderFd, const QString &name, const QString &original);
    // "report 1700000000000.pdf" for report.pdf at that time in milliseconds; a leading dot
    // is no extension (".env" gives ".env 1700000000000").
    static QString _stampedName(const QString &name, qint64 millis);
};

} // namespace qh
