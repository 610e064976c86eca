#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace qh {

// A ready song as the palette searches it.
struct PaletteSong {
    QString id;
    QString title;
    QString fileName;
    QString artist;
    QString avatarName;

    // The title, or the file name when the title is empty.
    QString shownTitle() const { return title.isEmpty() ? fileName : title; }
    QString shownArtist() const { return artist.isEmpty() ? avatarName : artist; }
};

// One palette row.
struct PaletteItem {
    QString title;
    QString subtitle;
    QString icon;
    QString glyph;
    std::optional<int> dest;          // a destination row
    std::optional<PaletteSong> song;  // a song row
    std::optional<QString> route;     // a page the rail has no section for, opened by its route
};

// The keyboard-first overlay: destinations in table order, then (for a query) the pages the rail
// has no row for, then up to 12 matching songs. A row matches when each word of the query is in
// its label or its common words ("record" finds Recordings, "dashboard" Explore).
// One per process (a permanent registry entry); the shell's palette layer shows it while `isOpen`. Each opening starts
// with an empty query and the first row selected.
class ZqCommandPalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY resultsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QVariantList results READ resultsForView NOTIFY resultsChanged)
public:
    // The ready songs of the music library in library order, or none when no library is
    // registered; the player plays a picked song with the whole list as its queue.
    struct SongSource {
        std::function<std::optional<QList<PaletteSong>>()> readySongs;
        std::function<void(const PaletteSong &, const QList<PaletteSong> &)> playInContext;
    };

    static ZqCommandPalette &instance();
    static ZqCommandPalette *create(QQmlEngine *, QJSEngine *);

    bool isOpen() const { return _isOpen; }
    Q_INVOKABLE void show();
    Q_INVOKABLE void close();

    QString query() const { return _query; }
    // Each edit selects the first row again.
    void setQuery(const QString &query);
    int selectedIndex() const { return _selectedIndex; }

    // The rows for a query (trimmed and lower-cased here).
    static QList<PaletteItem> resultsFor(const QString &query, const std::optional<QList<PaletteSong>> &songs);
    QList<PaletteItem> results() const;
    QVariantList resultsForView() const;

    // Wraps around; nothing without rows.
    Q_INVOKABLE void move(int step);
    // Closes, then runs the selected row; nothing (and the palette stays open) without rows.
    Q_INVOKABLE void run();
    Q_INVOKABLE void runAt(int index);

    // The registered music library's by default; an empty source brings it back.
    void setSongSourceForTesting(SongSource source);

signals:
    void isOpenChanged();
    void resultsChanged();
    void selectedIndexChanged();

private:
    explicit ZqCommandPalette(QObject *parent = nullptr);
    void setSelectedIndex(int index);

    bool _isOpen = false;
    QString _query;
    int _selectedIndex = 0;
    SongSource _songs;
};

} // namespace qh
