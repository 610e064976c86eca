#pragma once
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace qh {

// The recording player's state: the stored recording's address resolved to one the player can
// load, and the speed chosen. Still lacks the seek bar and the 10-second jumps.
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
