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
    // than the Trash stays where it is and the answer is false. Never throws.
    static bool move(const QString &path);
    // "report 1700000000000.pdf" for report.pdf at that time in milliseconds; a leading dot
    // is no extension (".env" gives ".env 1700000000000").
    static QString _stampedName(const QString &name, qint64 millis);
};

} // namespace qh
