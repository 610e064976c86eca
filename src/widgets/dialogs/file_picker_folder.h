#pragma once
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include "platform/models/keyed_list_model.h"

namespace qh {

// One entry of the folder the picker shows.
struct FilePickerEntry {
    QString name;
    QString path;
    bool isDir = false;
    bool hidden = false;
    QString detail;  // "Folder", or the file's size
    QString key() const { return name; }
    static QList<QByteArray> roleNames() { return {"name", "path", "isDir", "hidden", "detail"}; }
    QVariant value(int position) const;
    bool operator==(const FilePickerEntry &) const = default;
};

// The folder the app's own file picker shows and what its buttons do: which entries are
// listed (hidden ones on request, files by the name filters), where a typed path leads, and
// what Open, Save or Choose answers. The dialog (FilePickerDialog.qml) only draws it.
class FilePickerFolder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
    // "open" (a file), "save" (a new or replaced file) or "folder".
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY listingChanged)
    Q_PROPERTY(bool showHidden READ showHidden WRITE setShowHidden NOTIFY listingChanged)
    // As the callers give them: "MCP config (*.json)" or bare globs.
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY listingChanged)
    Q_PROPERTY(QString filterText READ filterText NOTIFY listingChanged)
    Q_PROPERTY(QString acceptLabel READ acceptLabel NOTIFY listingChanged)
    Q_PROPERTY(QObject *entries READ entries CONSTANT)
public:
    explicit FilePickerFolder(QObject *parent = nullptr);

    QString folder() const { return _folder; }
    bool canGoUp() const;
    QString mode() const { return _mode; }
    void setMode(const QString &mode);
    bool showHidden() const { return _showHidden; }
    void setShowHidden(bool show);
    QStringList nameFilters() const { return _nameFilters; }
    void setNameFilters(const QStringList &filters);
    QString filterText() const;
    QString acceptLabel() const;
    QObject *entries() { return &_entries; }
    const platform::KeyedListModel<FilePickerEntry> &entryRows() const { return _entries; }

    // Shows the folder; false (and nothing changes) when it is not a readable folder.
    Q_INVOKABLE bool open(const QString &folder);
    // The folder of a file: URL (the caller's start folder); else the home folder.
    Q_INVOKABLE void openUrl(const QUrl &folder);
    Q_INVOKABLE void openHome();
    Q_INVOKABLE void up();
    Q_INVOKABLE void refresh();
    // The file: URL the dialog closes with.
    Q_INVOKABLE static QUrl urlOf(const QString &path);
    // The name a save starts with, from the suggested file's URL.
    Q_INVOKABLE static QString fileNameOf(const QUrl &file);
    // What the path field holds after the person selects a row (a save takes a file's name).
    Q_INVOKABLE QString fieldTextFor(int row, const QString &current) const;

    // What the accept button (or Enter) does with the text typed in the path field and the
    // selected row (-1 for none). Answers {"action": "enter"} after opening a folder,
    // {"action": "accept", "path"} with the answer, {"action": "confirm", "path", "question"}
    // before replacing a file, or {"action": "refuse", "reason"}.
    Q_INVOKABLE QVariantMap accept(const QString &typed, int selectedRow);
    // A double click on a row: a folder opens, a file is the answer (when files are asked for).
    Q_INVOKABLE QVariantMap activate(int row);

    // "~", "~/x", relative and absolute paths, cleaned; relative ones against the folder shown.
    QString resolve(const QString &typed) const;
    // The globs of filters such as "Images (*.png *.jpg)"; bare globs stay as they are.
    static QStringList globsOf(const QStringList &nameFilters);
    // "12 KB", "3.4 MB": the size as the list shows it.
    static QString sizeText(qint64 bytes);

signals:
    void folderChanged();
    void listingChanged();

private:
    QVariantMap answerFor(const QString &path) const;

    QString _folder;
    QString _mode = QStringLiteral("open");
    bool _showHidden = false;
    QStringList _nameFilters;
    platform::KeyedListModel<FilePickerEntry> _entries;
};

} // namespace qh
