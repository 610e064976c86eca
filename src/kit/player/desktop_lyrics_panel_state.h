#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>
#include <qcorotask.h>
#include "services/music/lyrics_data.h"

namespace qh {

class BackgroundMusicService;
struct MusicTrack;

// What the lyrics panel shows for the playing song: loading, no lyrics, or the lines with the
// one the position has reached. Lyrics come from the song's own LRC text, else its plain text,
// else the audio file's tags (loading until they are read).
class DesktopLyricsPanelState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY lyricsChanged)
    Q_PROPERTY(bool hasLyrics READ hasLyrics NOTIFY lyricsChanged)
    // The display lines; empty when every line cleans to nothing ("Lyrics unavailable").
    Q_PROPERTY(QStringList lines READ lines NOTIFY lyricsChanged)
    Q_PROPERTY(int currentLine READ currentLine NOTIFY currentLineChanged)
public:
    explicit DesktopLyricsPanelState(QObject *parent = nullptr);
    // A panel following `player` (tests); the app's panels follow the app's player.
    explicit DesktopLyricsPanelState(BackgroundMusicService *player, QObject *parent = nullptr);

    bool loading() const { return _loading; }
    bool hasLyrics() const { return _lyrics != nullptr; }
    QStringList lines() const { return _lines; }
    int currentLine() const { return _currentLine; }

    // Brackets, punctuation and quotes out, white space folded, sentence case.
    static QString cleanForDisplay(const QString &text);
    struct DisplayLine {
        std::chrono::microseconds timestamp;
        QString text;
    };
    static QList<DisplayLine> displayLinesOf(const LyricsData &lyrics);
    // The last line that started at or before the position; -1 before the first.
    static int lineIndexAt(const QList<DisplayLine> &lines, std::chrono::microseconds position);

private:
    BackgroundMusicService &player() const;
    void load(const std::optional<MusicTrack> &track);
    void followPosition();
    void show(LyricsDataPtr found);
    static QCoro::Task<> extractFor(QPointer<DesktopLyricsPanelState> self, QString url, QString key);

    QPointer<BackgroundMusicService> _player;
    LyricsDataPtr _lyrics;
    QList<DisplayLine> _displayLines;
    QStringList _lines;
    std::optional<QString> _loadedKey;
    bool _loading = true;
    int _currentLine = -1;

signals:
    void lyricsChanged();
    void currentLineChanged();
};

} // namespace qh
