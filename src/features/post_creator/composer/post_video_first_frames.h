#pragma once
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace qh {

// The first frames of one composer card's videos. Each video id is extracted at most once for
// the card's life; a failed extraction stays failed, so a broken clip never re-runs ffmpeg on
// every redraw. The frames go with the card.
class PostVideoFirstFrames : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int revision READ revision NOTIFY framesChanged)
public:
    static constexpr int MaxWidth = 300;
    static constexpr int Quality = 60;
    static constexpr auto Limit = std::chrono::seconds(8);

    // Makes the JPEG bytes of a video's first frame; none when it cannot.
    using Extract = std::function<QCoro::Task<std::optional<QByteArray>>(QString url)>;

    explicit PostVideoFirstFrames(QObject *parent = nullptr);

    int revision() const { return _revision; }
    // Starts the frame of `id` the first time it is asked for; later asks change nothing.
    Q_INVOKABLE void request(const QString &id, const QString &url);
    // "" before any request, then "pending", and "ready" or "none".
    Q_INVOKABLE QString stateOf(const QString &id) const;
    // The frame as a data address while ready, else empty.
    Q_INVOKABLE QString pictureOf(const QString &id) const;

    // The start of the video at most 300 px wide at quality 60, given up after 8 s; none for an
    // empty address or any failure.
    static QCoro::Task<std::optional<QByteArray>> extract(QString url);
    // Tests replace the extraction; an empty function restores ffmpeg.
    static void setExtractForTests(Extract extract);

signals:
    void framesChanged();

private:
    QCoro::Task<> _run(QString id, QString url);

    struct Frame {
        bool done = false;
        QByteArray bytes;
    };
    QHash<QString, Frame> _frames;
    int _revision = 0;
};

} // namespace qh
