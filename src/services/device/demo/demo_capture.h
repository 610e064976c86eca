#pragma once
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::platform {
template <typename T>
class ResultSlot;
}

namespace qh {

// The capture half of a demo recording: screencast frames written to a temporary folder in
// arrival order with their timestamps, the time base of the step log, the stalls, and the
// constant-30-fps H.264 encode of the frames with their real timing.
class DemoCapture {
public:
    struct Frame {
        QString path;
        double timestamp = 0;  // seconds since the epoch
    };
    // What filing a finished recording needs besides the frames.
    struct Filing {
        QString url;
        int viewportWidth = 0, viewportHeight = 0;
        double scale = 1;
        int frameWidth = 0, frameHeight = 0;
        Json events = Json::array();
        QString title;
        QString uid;
    };
    // Sends "Page.screencastFrameAck" for a frame's session id.
    using Ack = std::function<void(const Json &sessionId)>;

    DemoCapture();
    ~DemoCapture();

    // Creates the temporary folder ("zq-demo-…") and starts taking frames; false when the
    // folder cannot be made.
    bool begin();
    // One "Page.screencastFrame" event: acknowledged always, kept only while capturing.
    void onFrame(const Json &params, const Ack &ack);
    // False when no frame came within the limit.
    QCoro::Task<bool> firstFrame(std::chrono::milliseconds limit);
    // Stops taking frames; throws when a frame could not be written.
    void end();

    double now() const;
    double t0() const;
    qint64 rel(double moment) const;
    Json stalls() const;
    const QList<Frame> &frames() const { return _frames; }
    QString folder() const;

    // The concat list of the frames, each lasting until the next (the last until `end`).
    QString concatList(double endTime) const;
    // The encoder's arguments, in order.
    static QStringList ffmpegArguments(const QString &concatPath, int width, int height, const QString &output);
    // None on success, else the failure text; ffmpeg is run by argument list, found on the
    // person's search path.
    QCoro::Task<std::optional<QString>> encode(QString output, int width, int height, double endTime);
    // The text of an encode that did not succeed; `started` false when ffmpeg could not start.
    static QString encodeFailure(bool started, int exitCode, const QString &errorOutput);
    // Files the encoded video in the library with its manifest beside it; the tool's answer.
    QCoro::Task<Json> file(Filing filing, double endTime);

    static Json manifest(const Filing &filing, qint64 durationMs, const Json &stalls);
    // The step-failed text of the first failed entry; none when every required step worked.
    static std::optional<QString> failureOf(const Json &events);

    static inline const QString kNeedsFfmpeg = QStringLiteral(
        "Encoding needs ffmpeg on this computer (the same one video rendering uses). Install ffmpeg, then record again.");

private:
    std::unique_ptr<QTemporaryDir> _dir;
    QList<Frame> _frames;
    bool _capturing = false;
    std::optional<QString> _writeFailure;
    std::shared_ptr<platform::ResultSlot<bool>> _first;
};

} // namespace qh
