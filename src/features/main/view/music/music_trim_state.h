#pragma once
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The clip of a song chosen for a music video: a window over the song as start and end
// fractions, at least 10 s long unless the song itself is shorter, with its presets and drags.
// Playback is the dialog's own player; this keeps the numbers so they can be checked.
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
public:
    static constexpr qint64 kMinTrimMs = 10000;
    static constexpr int kBriefLimit = 500;

    explicit MusicTrimState(QObject *parent = nullptr) : QObject(parent) {}

    // The song's length is known: the first 30 s are chosen, or the whole song when shorter.
    Q_INVOKABLE void load(qint64 durationMs);
    qint64 durationMs() const { return _durationMs; }
    double startFraction() const { return _start; }
    double endFraction() const { return _end; }
    double minRatio() const { return _minRatio; }
    qint64 startMs() const { return qint64(_start * double(_durationMs)); }
    qint64 endMs() const { return qint64(_end * double(_durationMs)); }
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

private:
    qint64 _durationMs = 0;
    double _start = 0.0;
    double _end = 1.0;
    double _minRatio = 0.0;
};

} // namespace qh
