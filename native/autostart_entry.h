#pragma once
#include <QString>

namespace qh {

// Launch at login through an XDG autostart entry: enabled when the file exists and is not
// marked Hidden=true; enabling writes it, disabling removes it.
class AutostartEntry {
public:
    AutostartEntry(QString path, QString executable);
    // ~/.config/autostart/quarnhold.desktop (XDG config folder) starting this executable.
    static AutostartEntry standard();

    const QString &path() const { return _path; }
    bool isEnabled() const;
    // Empty on success, else what went wrong (for the person).
    QString setEnabled(bool enabled) const;
    // The entry's text as written.
    QString contents() const;

    // One argument of a desktop entry's Exec key, quoted and escaped as the format requires.
    static QString execArgument(const QString &argument);

private:
    QString _path;
    QString _executable;
};

} // namespace qh
