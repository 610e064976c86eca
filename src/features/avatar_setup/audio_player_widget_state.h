#pragma once
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace qh {

// The recording player's state: the stored recording's address resolved to one the player can
// load, the speed chosen, and where the 10-second jumps land.
class AudioPlayerWidgetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString audioUrl READ audioUrl WRITE setAudioUrl NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QUrl source READ source NOTIFY changed)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY changed)
    Q_PROPERTY(QVariantList speeds READ speeds CONSTANT)
public:
    explicit AudioPlayerWidgetState(QObject *parent = nullptr);

    static inline const QString LoadError = QStringLiteral("Error loading audio. Please try again later.");

    QString audioUrl() const { return _audioUrl; }
    // Read once: the first address set starts the loading; later ones are ignored.
    void setAudioUrl(const QString &url);
    bool loading() const { return _loading; }
    QUrl source() const { return _source; }
    double speed() const { return _speed; }
    void setSpeed(double speed);
    // {value, label} for 0.5x, 1.0x, 1.5x and 2.0x.
    static QVariantList speeds();
    static constexpr qint64 JumpMs = 10'000;
    // Where a jump of deltaMs from positionMs lands, kept within 0..durationMs (an unknown
    // length, 0, bounds only the start).
    Q_INVOKABLE static qint64 jumpTarget(qint64 positionMs, qint64 deltaMs, qint64 durationMs);
    // The seek bar's times: m:ss, h:mm:ss from an hour up.
    Q_INVOKABLE static QString timeText(qint64 ms);

signals:
    void changed();

private:
    QCoro::Task<> load(QString url);

    QString _audioUrl;
    bool _started = false;
    bool _loading = true;
    QUrl _source;
    double _speed = 1.0;
};

} // namespace qh
