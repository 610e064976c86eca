/*
 * Keeps a picker's listing, labels and button answers in step with one folder, mode and filter
 * set. Each setter stores a changed value and calls refresh(), which rereads the disk, replaces
 * the rows and emits listingChanged; open() also moves _folder and emits folderChanged when the
 * path differs. accept() and activate() turn typed text or a row into an answer map through
 * answerFor(). Rows are addressed by index in the current listing, so an index holds only until
 * the next refresh.
 */
#include "widgets/dialogs/file_picker_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace qh {

// Positions follow the order of roleNames(), so a role added or moved there needs the same change
// here; an unknown position gives an invalid QVariant.
QVariant FilePickerEntry::value(int position) const {
    switch (position) {
    case 0: return name;
    case 1: return path;
    case 2: return isDir;
    case 3: return hidden;
    case 4: return detail;
    default: return {};
    }
}

FilePickerFolder::FilePickerFolder(QObject *parent) : QObject(parent) { open(QDir::homePath()); }

bool FilePickerFolder::canGoUp() const { return !_folder.isEmpty() && !QDir(_folder).isRoot(); }

void FilePickerFolder::setMode(const QString &mode) {
    // An unknown mode falls back to "open", so the other methods need to handle just three values.
    const QString next = mode == u"save" || mode == u"folder" ? mode : QStringLiteral("open");
    if (next == _mode) return;
    _mode = next;
    refresh();
}

void FilePickerFolder::setShowHidden(bool show) {
    if (show == _showHidden) return;
    _showHidden = show;
    refresh();
}

void FilePickerFolder::setNameFilters(const QStringList &filters) {
    if (filters == _nameFilters) return;
    _nameFilters = filters;
    refresh();
}

QString FilePickerFolder::filterText() const {
    if (_mode == u"folder") return QStringLiteral("Folders");
    return _nameFilters.isEmpty() ? QStringLiteral("All files") : _nameFilters.join(QStringLiteral(", "));
}

QString FilePickerFolder::acceptLabel() const {
    if (_mode == u"save") return QStringLiteral("Save");
    if (_mode == u"folder") return QStringLiteral("Choose");
    return QStringLiteral("Open");
}

QStringList FilePickerFolder::globsOf(const QStringList &nameFilters) {
    // Captures what stands between the first pair of parentheses: "Images (*.png *.jpg)" gives
    // "*.png *.jpg". A filter without them is split on spaces as it is.
    static const QRegularExpression inParens(QStringLiteral("\\(([^)]*)\\)"));
    QStringList globs;
    for (const QString &filter : nameFilters) {
        const QRegularExpressionMatch m = inParens.match(filter);
        const QString patterns = m.hasMatch() ? m.captured(1) : filter;
        for (const QString &glob : patterns.split(u' ', Qt::SkipEmptyParts))
            if (glob != u"*" && glob != u"*.*") globs << glob;
            else return {};  // a filter that takes everything
    }
    // An empty result means no restriction, which is why a single "*" or "*.*" above discards the
    // globs collected so far.
    return globs;
}

QString FilePickerFolder::sizeText(qint64 bytes) {
    const QLocale c = QLocale::c();
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" bytes");
    // Adding 512 before the integer division rounds to the nearest KB: 1536 bytes give 2048 /
    // 1024, "2 KB". The C locale below keeps a point as the decimal sign for MB and GB.
    if (bytes < 1024 * 1024) return QString::number((bytes + 512) / 1024) + QStringLiteral(" KB");
    if (bytes < 1024LL * 1024 * 1024) return c.toString(double(bytes) / (1024 * 1024), 'f', 1) + QStringLiteral(" MB");
    return c.toString(double(bytes) / (1024.0 * 1024 * 1024), 'f', 1) + QStringLiteral(" GB");
}

bool FilePickerFolder::open(const QString &folder) {
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir() || !info.isReadable()) return false;
    // The cleaned absolute path makes the comparison with _folder reliable, so "/a/b/" and
    // "/a/./b" count as the same folder "/a/b".
    const QString clean = QDir::cleanPath(info.absoluteFilePath());
    const bool moved = clean != _folder;
    _folder = clean;
    // The rows are replaced before folderChanged goes out, so its handlers already see the new
    // listing. Reopening the same folder rereads it without that signal.
    refresh();
    if (moved) emit folderChanged();
    return true;
}

void FilePickerFolder::openUrl(const QUrl &folder) {
    if (!folder.isLocalFile() || !open(folder.toLocalFile())) openHome();
}

void FilePickerFolder::openHome() { open(QDir::homePath()); }

QUrl FilePickerFolder::urlOf(const QString &path) { return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path); }

QString FilePickerFolder::fileNameOf(const QUrl &file) { return file.isLocalFile() ? QFileInfo(file.toLocalFile()).fileName() : QString(); }

// Outside a save the field is cleared, because accept() prefers typed text to the selected row. In
// a save, selecting a folder keeps the name already typed.
QString FilePickerFolder::fieldTextFor(int row, const QString &current) const {
    if (row < 0 || row >= _entries.count()) return current;
    const FilePickerEntry &entry = _entries.at(row);
    if (_mode == u"save") return entry.isDir ? current : entry.name;
    return {};
}

void FilePickerFolder::up() {
    // _folder has no trailing slash, so absolutePath() yields the parent: "/a/b" gives "/a".
    if (canGoUp()) open(QFileInfo(_folder).absolutePath());
}

void FilePickerFolder::refresh() {
    std::vector<FilePickerEntry> rows;
    if (!_folder.isEmpty()) {
        QDir dir(_folder);
        QDir::Filters filters = QDir::AllDirs | QDir::NoDotAndDotDot;
        if (_mode != u"folder") filters |= QDir::Files;
        if (_showHidden) filters |= QDir::Hidden;
        // Name filters apply to files; AllDirs keeps every folder listed.
        dir.setNameFilters(_mode == u"folder" ? QStringList() : globsOf(_nameFilters));
        const QFileInfoList found = dir.entryInfoList(filters, QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
        rows.reserve(size_t(found.size()));
        for (const QFileInfo &entry : found) {
            FilePickerEntry row;
            row.name = entry.fileName();
            row.path = entry.absoluteFilePath();
            row.isDir = entry.isDir();
            // The flag comes from the leading dot of the name; whether such entries are listed is
            // decided by the QDir filter above.
            row.hidden = row.name.startsWith(u'.');
            row.detail = row.isDir ? QStringLiteral("Folder") : sizeText(entry.size());
            rows.push_back(std::move(row));
        }
    }
    _entries.replaceAll(std::move(rows));
    emit listingChanged();
}

// Blank text gives an empty string, which accept() takes as nothing typed. For "~/docs", mid(1)
// keeps the slash, so the home path and "/docs" join correctly; "../x" seen from "/a/b" is cleaned
// to "/a/x".
QString FilePickerFolder::resolve(const QString &typed) const {
    QString path = typed.trimmed();
    if (path.isEmpty()) return {};
    if (path == u"~") path = QDir::homePath();
    else if (path.startsWith(QStringLiteral("~/"))) path = QDir::homePath() + path.mid(1);
    else if (QDir::isRelativePath(path)) path = QDir(_folder).filePath(path);
    return QDir::cleanPath(path);
}

// An empty map is the signal that the path is a folder to enter, which happens only in the "open"
// and "save" modes; in "folder" mode an existing folder is itself the answer.
QVariantMap FilePickerFolder::answerFor(const QString &path) const {
    const QFileInfo info(path);
    if (_mode == u"folder") {
        if (info.isDir()) return {{QStringLiteral("action"), QStringLiteral("accept")}, {QStringLiteral("path"), path}};
        return {{QStringLiteral("action"), QStringLiteral("refuse")}, {QStringLiteral("reason"), QStringLiteral("That folder does not exist.")}};
    }
    // Tested before the save branch, so an existing folder is entered and never offered for
    // replacement as a file.
    if (info.isDir()) return {};  // the caller opens it
    if (_mode == u"save") {
        if (!QFileInfo(info.absolutePath()).isDir())
            return {{QStringLiteral("action"), QStringLiteral("refuse")}, {QStringLiteral("reason"), QStringLiteral("That folder does not exist.")}};
        if (info.exists())
            return {{QStringLiteral("action"), QStringLiteral("confirm")},
                    {QStringLiteral("path"), path},
                    {QStringLiteral("question"), QStringLiteral("“%1” already exists. Replace it?").arg(info.fileName())}};
        return {{QStringLiteral("action"), QStringLiteral("accept")}, {QStringLiteral("path"), path}};
    }
    if (info.isFile()) return {{QStringLiteral("action"), QStringLiteral("accept")}, {QStringLiteral("path"), path}};
    return {{QStringLiteral("action"), QStringLiteral("refuse")}, {QStringLiteral("reason"), QStringLiteral("That file does not exist.")}};
}

QVariantMap FilePickerFolder::accept(const QString &typed, int selectedRow) {
    const QString resolved = resolve(typed);
    const bool hasRow = selectedRow >= 0 && selectedRow < _entries.count();
    QString path = resolved;
    // Typed text wins, then the selected row, then in "folder" mode the folder shown. The range
    // test on the row also covers -1 and an index past the end.
    if (path.isEmpty()) {
        if (hasRow) path = _entries.at(selectedRow).path;
        else if (_mode == u"folder") path = _folder;
        else
            return {{QStringLiteral("action"), QStringLiteral("refuse")},
                    {QStringLiteral("reason"), _mode == u"save" ? QStringLiteral("Name the file to save.") : QStringLiteral("Pick a file.")}};
    }
    const QVariantMap answer = answerFor(path);
    if (!answer.isEmpty()) return answer;
    open(path);
    // A typed folder is now the one shown; a save keeps the name it was given.
    const QString field = _mode == u"save" && resolved.isEmpty() ? typed : QString();
    return {{QStringLiteral("action"), QStringLiteral("enter")}, {QStringLiteral("field"), field}};
}

QVariantMap FilePickerFolder::activate(int row) {
    if (row < 0 || row >= _entries.count()) return {};
    const FilePickerEntry &entry = _entries.at(row);
    // A folder row is entered in all modes, so in "folder" mode a double click navigates and
    // choosing is left to accept().
    if (entry.isDir) {
        // This call replaces the rows, so `entry` must not be read after it. open() has finished
        // with the path it was given before it calls refresh().
        open(entry.path);
        return {{QStringLiteral("action"), QStringLiteral("enter")}};
    }
    return answerFor(entry.path);
}

} // namespace qh
