#pragma once
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace qh {

// The library hero's two colours, taken from its song's cover and kept per cover for the life
// of the process. `ready` turns true once a look-up settled (also without a cover or after a
// failure, which keep the colours as they were).
class MusicHeroPalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString artworkUrl READ artworkUrl WRITE setArtworkUrl NOTIFY inputChanged)
    Q_PROPERTY(QString musicUrl READ musicUrl WRITE setMusicUrl NOTIFY inputChanged)
    Q_PROPERTY(QByteArray artworkBytes READ artworkBytes WRITE setArtworkBytes NOTIFY inputChanged)
    // Invalid colours until a palette gave them.
    Q_PROPERTY(QColor dominantColor READ dominantColor NOTIFY paletteChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY paletteChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY paletteChanged)
public:
    using Loader = std::function<QCoro::Task<std::optional<QByteArray>>(QString url)>;
    explicit MusicHeroPalette(QObject *parent = nullptr);
    // With its own cover loader (tests).
    explicit MusicHeroPalette(Loader loader, QObject *parent = nullptr);

    QString artworkUrl() const { return _artworkUrl.value_or(QString()); }
    QString musicUrl() const { return _musicUrl; }
    QByteArray artworkBytes() const { return _bytes; }
    void setArtworkUrl(const QString &url);
    void setMusicUrl(const QString &url);
    void setArtworkBytes(const QByteArray &bytes);
    // All three at once; a look-up starts when the cover or the song's address changed.
    void setTrack(std::optional<QString> artworkUrl, const QString &musicUrl, const QByteArray &bytes);

    QColor dominantColor() const { return _dominant; }
    QColor accentColor() const { return _accent; }
    bool ready() const { return _ready; }

    struct Colours {
        std::optional<QColor> dominant, vibrant, muted;
        std::optional<QColor> lightVibrant, darkVibrant, lightMuted, darkMuted;
    };
    // Our own median cut over the picture (taken down to 100 × 100): up to `colours` colours, the
    // most populous one dominant, and the best vibrant and muted ones (normal, light and dark)
    // among them.
    static Colours extract(const QImage &image, int colours = 6);

signals:
    void inputChanged();
    void paletteChanged();

private:
    void start();
    static QCoro::Task<> run(QPointer<MusicHeroPalette> self, QString key, std::optional<QString> url, QByteArray bytes);
    void settle(std::optional<QColor> dominant, std::optional<QColor> accent, bool apply);

    Loader _loader;
    std::optional<QString> _artworkUrl;
    QString _musicUrl;
    QByteArray _bytes;
    bool _started = false;
    QColor _dominant, _accent;
    bool _ready = false;
    std::optional<QString> _lastKey;
};

} // namespace qh
