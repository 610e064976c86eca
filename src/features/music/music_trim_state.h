#pragma once
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "services/music/music_track.h"

namespace qh {

class AudioEngine;

// The clip of a song chosen for a music video: a window over the song as start and end
// fractions, at least 10 s long unless the song itself is shorter, with its presets and drags.
// The dialog's own player (never the shared one) previews the window in a loop; it is let go
// with this object. The song's cover is looked up once, at open.
class MusicTrimState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY changed)
    Q_PROPERTY(double startFraction READ startFraction NOTIFY changed)
    Q_PROPERTY(double endFraction READ endFraction NOTIFY changed)
    Q_PROPERTY(qint64 startMs READ startMs NOTIFY changed)
    Q_PROPERTY(qint64 endMs READ endMs NOTIFY changed)
    Q_PROPERTY(qint64 selectedMs READ selectedMs NOTIFY changed)
    Q_PROPERTY(bool canGenerate READ canGenerate NOTIFY changed)
    Q_PROPERTY(QString minPresetLabel READ minPresetLabel NOTIFY changed)
    Q_PROPERTY(int minPresetSeconds READ minPresetSeconds NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY positionChanged)
    Q_PROPERTY(QString songTitle READ songTitle NOTIFY songChanged)
    Q_PROPERTY(QString songArtist READ songArtist NOTIFY songChanged)
    // The cover as an address the Image takes (a data: URL for a picture from the file); "" for
    // the placeholder.
    Q_PROPERTY(QString artworkSource READ artworkSource NOTIFY artworkChanged)
    Q_PROPERTY(bool artworkLoading READ artworkLoading NOTIFY artworkChanged)
public:
    static constexpr qint64 kMinTrimMs = 10000;
    static constexpr int kBriefLimit = 500;
    // A source that has not loaded by then is given up ("Error loading audio: timed out").
    static constexpr std::chrono::seconds kLoadLimit{30};
    // How long a loaded source may take to tell its length.
    static constexpr std::chrono::seconds kLateLengthLimit{5};

    // Where the cover comes from when the song carries no picture of its own; unset: the
    // music service's art cache, then the download that reads the file's picture.
    struct ArtLookup {
        std::function<QCoro::Task<std::optional<QByteArray>>(QString)> cacheOnly;
        std::function<QCoro::Task<std::optional<QByteArray>>(QString)> download;
    };

    explicit MusicTrimState(QObject *parent = nullptr);
    // On the given engine (tests); none: QtMultimedia's, made at open.
    explicit MusicTrimState(std::unique_ptr<AudioEngine> engine, ArtLookup art = {}, QObject *parent = nullptr);
    ~MusicTrimState() override;

    // Loads the song on the dialog's player and looks up its cover.
    void open(const MusicTrack &song);
    bool loading() const { return _loading; }
    QString errorMessage() const { return _error; }
    bool hasError() const { return !_error.isEmpty(); }
    bool playing() const { return _playing; }
    qint64 positionMs() const { return _positionMs; }
    QString songTitle() const { return _songTitle; }
    QString songArtist() const { return _songArtist; }
    QString artworkSource() const { return _artworkSource; }
    bool artworkLoading() const { return _artworkLoading; }
    // Pauses; otherwise plays from the window's start.
    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void back10();
    Q_INVOKABLE void forward10();

    // The song's length is known: the first 30 s are chosen, or the whole song when shorter.
    Q_INVOKABLE void load(qint64 durationMs);
    qint64 durationMs() const { return _durationMs; }
    double startFraction() const { return _start; }
    double endFraction() const { return _end; }
    double minRatio() const { return _minRatio; }
    qint64 startMs() const { return msAt(_start); }
    qint64 endMs() const { return msAt(_end); }
    qint64 selectedMs() const { return endMs() - startMs(); }
    bool canGenerate() const { return selectedMs() >= kMinTrimMs; }
    QString minPresetLabel() const { return QStringLiteral("Min (%1s)").arg(minPresetSeconds()); }
    int minPresetSeconds() const { return int(kMinTrimMs / 1000); }

    // seconds, or -1 for the whole song.
    Q_INVOKABLE void setPreset(int seconds);
    Q_INVOKABLE bool presetHighlighted(int seconds) const;
    Q_INVOKABLE void updateStart(double fraction);
    Q_INVOKABLE void updateEnd(double fraction);
    // A drag of dx over a track of width w.
    Q_INVOKABLE void dragStart(double dx, double width);
    Q_INVOKABLE void dragEnd(double dx, double width);
    Q_INVOKABLE void dragWindow(double dx, double width);
    // Where playback goes: the window's start for play; 10 s back or on, within the song.
    Q_INVOKABLE qint64 backTarget(qint64 positionMs) const;
    Q_INVOKABLE qint64 forwardTarget(qint64 positionMs) const;
    // While playing, the position that must jump back to the window's start, or -1.
    Q_INVOKABLE qint64 loopSeek(qint64 positionMs) const;
    Q_INVOKABLE static QString formatDuration(qint64 ms);
    // {"start_ms", "end_ms", "duration_ms", "creative_brief"} as the main button hands it on.
    Q_INVOKABLE QVariantMap result(const QString &brief) const;

signals:
    void changed();
    void positionChanged();
    void songChanged();
    void artworkChanged();

private:
    // Whole milliseconds at a fraction; the nudge keeps a fraction made from a time (10 s of
    // 12.7 s) from truncating one millisecond short.
    qint64 msAt(double fraction) const { return qint64(fraction * double(_durationMs) + 1e-6); }
    static QCoro::Task<> initAudio(QPointer<MusicTrimState> self, QString url);
    static QCoro::Task<> resolveArtwork(QPointer<MusicTrimState> self, MusicTrack song);
    AudioEngine &engine();
    void onPosition(std::chrono::microseconds position);
    void setArtwork(const QString &source);

    std::unique_ptr<AudioEngine> _engine;
    ArtLookup _art;
    bool _opened = false;
    bool _loading = true;
    bool _playing = false;
    QString _error;
    qint64 _positionMs = 0;
    QString _songTitle;
    QString _songArtist;
    QString _artworkSource;
    bool _artworkLoading = false;
    bool _lazyTried = false;
    qint64 _durationMs = 0;
    double _start = 0.0;
    double _end = 1.0;
    double _minRatio = 0.0;
};

} // namespace qh
