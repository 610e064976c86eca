#pragma once
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "services/music/music_track.h"

namespace qh {

// A song's square cover tile: the bytes it was given, else art already cached from the song's
// file, else the cover address, else the art read from the file itself (once per set of
// inputs, within 15 s). `source` is what the tile shows ("" the music-note placeholder).
class MusicArtworkState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString artworkUrl READ artworkUrl WRITE setArtworkUrl NOTIFY inputChanged)
    Q_PROPERTY(QByteArray artworkBytes READ artworkBytes WRITE setArtworkBytes NOTIFY inputChanged)
    Q_PROPERTY(QString musicUrl READ musicUrl WRITE setMusicUrl NOTIFY inputChanged)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY inputChanged)
    Q_PROPERTY(QString source READ source NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    // The edge the picture is decoded at.
    Q_PROPERTY(int decodeEdge READ decodeEdge NOTIFY inputChanged)
public:
    struct Lookup {
        std::function<QCoro::Task<std::optional<QByteArray>>(QString)> cacheOnly;
        std::function<QCoro::Task<std::optional<QByteArray>>(QString)> fetch;
        // A song to take art from when the tile has no audio address: by cover address (none:
        // any), else the player's song.
        std::function<std::optional<MusicTrack>(std::optional<QString>)> borrow;
    };
    explicit MusicArtworkState(QObject *parent = nullptr);
    explicit MusicArtworkState(Lookup lookup, QObject *parent = nullptr);

    QString artworkUrl() const { return _artworkUrl; }
    QByteArray artworkBytes() const { return _bytes; }
    QString musicUrl() const { return _musicUrl; }
    double size() const { return _size; }
    void setArtworkUrl(const QString &url);
    void setArtworkBytes(const QByteArray &bytes);
    void setMusicUrl(const QString &url);
    void setSize(double size);
    QString source() const { return _source; }
    bool loading() const { return _loading; }
    int decodeEdge() const;

    // size × pixel ratio, rounded, within 48 and 1024.
    static int decodeEdgeFor(double size, double pixelRatio);
    // The first screen's ratio, 3 with no screen.
    static double screenPixelRatio();
    static QString dataUrlOf(const QByteArray &bytes);
    // The creator's (user id, avatar id) from creatorId "uid_avatar", the avatar id, or the path
    // "music/<uid>/…"; none when either is unknown.
    static std::optional<std::pair<QString, QString>> creatorOf(const MusicTrack &track);

signals:
    void inputChanged();
    void stateChanged();

private:
    void restart();
    static QCoro::Task<> resolve(QPointer<MusicArtworkState> self, quint64 generation);
    QCoro::Task<std::optional<QByteArray>> fetchEmbedded(QString url);
    void finish(const QString &source);
    bool current(quint64 generation) const { return generation == _generation; }

    Lookup _lookup;
    QString _artworkUrl, _musicUrl;
    QByteArray _bytes;
    double _size = 56;
    QString _source;
    bool _loading = true;
    bool _lookedForEmbedded = false;
    bool _scheduled = false;
    quint64 _generation = 0;
};

} // namespace qh
