/*
 * Turns launch at login on and off by writing, reading and deleting one desktop file. No state is
 * kept in memory: isEnabled() parses the file on each call, so an edit made by another program
 * counts at once. setEnabled() writes what contents() returns, and contents() passes the
 * executable's path through execArgument() to make it fit the Exec key.
 */
#include "native/autostart_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace qh {

AutostartEntry::AutostartEntry(QString path, QString executable)
    : _path(std::move(path)), _executable(std::move(executable)) {}

AutostartEntry AutostartEntry::standard() {
    return AutostartEntry(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/quarnhold.desktop"),
        QCoreApplication::applicationFilePath());
}

bool AutostartEntry::isEnabled() const {
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Each group header resets the flag, so a Hidden key in another group of the file has
            // no effect.
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const qsizetype eq = line.indexOf(u'=');
        // Spaces around the equals sign are tolerated, so "Hidden = true" disables as well; the
        // comparison is case-sensitive.
        if (eq > 0 && line.left(eq).trimmed() == u"Hidden" && line.mid(eq + 1).trimmed() == u"true") return false;
    }
    return true;
}

QString AutostartEntry::setEnabled(bool enabled) const {
    if (!enabled) {
        // exists() follows symbolic links and is false for a dangling one, so the link itself is
        // asked about too. With neither there, the entry is already off, which counts as success.
        if (!QFileInfo::exists(_path) && !QFileInfo(_path).isSymLink()) return {};
        QFile file(_path);
        if (!file.remove()) return QStringLiteral("Could not remove %1: %2").arg(_path, file.errorString());
        return {};
    }
    const QString folder = QFileInfo(_path).absolutePath();
    if (!QDir().mkpath(folder)) return QStringLiteral("Could not create the folder %1").arg(folder);
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure leaves
    // an earlier entry untouched. A failed write() also makes commit() fail, which is why only the
    // latter is checked.
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("Could not write %1: %2").arg(_path, file.errorString());
    file.write(contents().toUtf8());
    if (!file.commit()) return QStringLiteral("Could not write %1: %2").arg(_path, file.errorString());
    return {};
}

QString AutostartEntry::contents() const {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Version=1.0\n"
                          "Name=Quarnhold\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(_executable));
}

// Three layers are applied in a fixed order: quoting, doubling of "%", then the file's own string
// escapes. For a$b the quoting gives "a\$b" and the last layer doubles the backslash, giving
// "a\\$b". A reader undoes them in reverse.
QString AutostartEntry::execArgument(const QString &argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted as well, since without the quotes it would vanish from the
    // command.
    const bool quote = argument.isEmpty() || std::any_of(argument.cbegin(), argument.cend(),
                                                         [](QChar c) { return reserved.contains(c); });
    QString arg;
    if (quote) {
        arg += u'"';
        for (QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') arg += u'\\';
            arg += c;
        }
        arg += u'"';
    } else {
        arg = argument;
    }
    // Field codes start with "%"; a literal one is doubled.
    arg.replace(u'%', QStringLiteral("%%"));
    // Then the escapes of a string value of the file itself.
    QString value;
    for (QChar c : arg) {
        if (c == u'\\') value += QStringLiteral("\\\\");
        else if (c == u'\n') value += QStringLiteral("\\n");
        else if (c == u'\t') value += QStringLiteral("\\t");
        else if (c == u'\r') value += QStringLiteral("\\r");
        else value += c;
    }
    return value;
}

} // namespace qh
