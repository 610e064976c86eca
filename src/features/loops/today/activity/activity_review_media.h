#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace qh {

// The small audio player behind a review's takes. Calls that cannot be done throw; a failure
// once playback has started comes as playFailed.
class ReviewTakePlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ReviewTakePlayer() override = default;

    virtual void load(const QString &url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void seek(qint64 ms) = 0;
    virtual bool playing() const = 0;
    virtual bool completed() const = 0;
    // 0 while the loaded audio reports none.
    virtual qint64 durationMs() const = 0;

    // QtMultimedia's player on its own audio output; tests install their own.
    using Factory = std::function<std::unique_ptr<ReviewTakePlayer>()>;
    static std::unique_ptr<ReviewTakePlayer> create();
    static void setFactoryForTesting(Factory factory);

signals:
    void stateChanged();
    void positionChanged(qint64 ms);
    void playFailed();
};

// The pictures and audio takes of a run's review. Owns its player: never the app's music
// player, one take at a time, released with the block.
class ActivityReviewMediaState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList media READ media WRITE setMedia NOTIFY changed)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(QString currentTake READ currentTake NOTIFY changed)
    Q_PROPERTY(QString errorLine READ errorLine NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double total READ total NOTIFY positionChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY positionChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY positionChanged)
public:
    explicit ActivityReviewMediaState(QObject *parent = nullptr);
    ~ActivityReviewMediaState() override;

    static inline const QString ArtworkFailed = QStringLiteral("Artwork could not load. Open the editor to review it.");
    static inline const QString LoadFailed = QStringLiteral("Could not load this take. Try again or open the editor.");
    static inline const QString PlayFailed = QStringLiteral("Could not play this take. Try again or open the editor.");

    QVariantList media() const { return _media; }
    void setMedia(const QVariantList &media);
    // The shown entries in order: {kind, url, label, current, pausable, spinner, tooltip,
    // showPosition}.
    QVariantList entries() const;
    QString currentTake() const { return _current; }
    QString errorLine() const { return _error; }
    bool busy() const { return _busy; }

    double position() const;
    double total() const;
    QString elapsedText() const { return clock(qint64(position())); }
    QString totalText() const { return clock(qint64(total())); }

    Q_INVOKABLE void toggle(const QString &url);
    Q_INVOKABLE void seek(double ms);

    // "m:ss": whole minutes unpadded, seconds in two digits.
    static QString clock(qint64 ms);

signals:
    void changed();
    void positionChanged();

private:
    bool isPausable() const;

    QVariantList _media;
    std::unique_ptr<ReviewTakePlayer> _player;
    QString _current;
    QString _error;
    bool _busy = false;
    qint64 _position = 0;
};

} // namespace qh
