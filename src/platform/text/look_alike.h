#pragma once
#include <QString>

namespace qh::platform::text {

// Names as people read them: two names that look alike are one name to a reader, whatever
// letters they are made of. The server judges the names it refuses by this, and the app the
// names it must tell apart.
class LookAlike {
public:
    LookAlike() = delete;

    // One character for each group that reads alike: small letters, marks dropped ("Ä" is "a"),
    // letters of other scripts that look Latin as those ("а" of Cyrillic is "a"), and the digits
    // and signs that stand in for letters as those letters ("0" is "o"; "1", "l" and "i" are one).
    static QString fold(const QString &text);
    // What two names that read alike share: folded, with letters and digits alone (no spacing).
    static QString nameKey(const QString &name);
};

} // namespace qh::platform::text
