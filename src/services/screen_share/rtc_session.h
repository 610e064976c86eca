#pragma once
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

class QVideoSink;

namespace qh {

// One data channel of a peer connection.
class RtcDataChannel : public QObject {
    Q_OBJECT
public:
    virtual QString label() const = 0;
    virtual bool isOpen() const = 0;
    // Text message; dropped silently when the channel cannot send.
    virtual void send(const QString &text) = 0;
    virtual void close() = 0;
    // Bytes queued and not yet sent.
    virtual qint64 bufferedAmount() const { return 0; }
signals:
    void opened();
    void message(const QString &text);
    void closed();
};

// The host's side of one WebRTC peer connection: a captured source as its one video track,
// data channels, the offer with its gathered candidates, the viewer's answer, encoder limits and
// statistics under the W3C names. The media engine lives behind it; tests script it.
class RtcSession : public QObject {
    Q_OBJECT
public:
    enum class State { New, Connecting, Connected, Disconnected, Failed, Closed };
    Q_ENUM(State)

    struct Options {
        Json iceServers = Json::array();
        QString sourceId;
        // The source's place on the display in pixels; empty for the whole display.
        QRect geometry;
        // An X window to capture in place of the display area; 0 for none.
        qint64 window = 0;
        int fps = 15;
        // The largest picture the capture gives.
        int maxWidth = 0;
        int maxHeight = 0;
    };

    virtual RtcDataChannel *createDataChannel(const QString &label, bool ordered, std::optional<int> maxRetransmits) = 0;
    // The local description once candidate gathering completed (or the limit passed).
    virtual QCoro::Task<QString> createOffer(std::chrono::milliseconds gatherLimit) = 0;
    // Throws with the engine's text when the answer does not apply.
    virtual QCoro::Task<> setAnswer(QString sdp) = 0;
    // Encoder limits; gives a line saying what was really set.
    virtual QString tune(int fps, int kbps, double scaleDown) = 0;
    // Statistics reports (objects with "type", "id" and the W3C field names).
    virtual QCoro::Task<Json> stats() = 0;
    // The capture stops and no further pictures go out; the data channels stay until close().
    virtual void stopPictures() = 0;
    virtual void close() = 0;
    virtual State state() const = 0;
signals:
    void stateChanged(qh::RtcSession::State state);
    // The captured screen or window went away; no further pictures come.
    void sourceLost();
};

using RtcSessionFactory = std::function<std::unique_ptr<RtcSession>(const RtcSession::Options &)>;

// The viewer's side of one peer connection: takes the host's offer, answers it, receives the
// video into a sink and announces the host's data channels.
class RtcViewer : public QObject {
    Q_OBJECT
public:
    // Applies the offer and gives the answer once its candidates are gathered (or the limit
    // passed). Throws with the engine's text when the offer does not apply.
    virtual QCoro::Task<QString> answer(QString offer, std::chrono::milliseconds gatherLimit) = 0;
    // Where decoded frames go; null stops handing them on.
    virtual void setVideoSink(QVideoSink *sink) = 0;
    // Statistics reports under the W3C names ("inbound-rtp" with framesDecoded, frameWidth, …).
    virtual QCoro::Task<Json> stats() = 0;
    virtual void close() = 0;
    virtual RtcSession::State state() const = 0;
signals:
    // A data channel the host opened; owned by the viewer.
    void dataChannel(qh::RtcDataChannel *channel);
    void stateChanged(qh::RtcSession::State state);
    // The first frame, and each change of the picture's size.
    void frameSizeChanged(QSize size);
};

using RtcViewerFactory = std::function<std::unique_ptr<RtcViewer>(const Json &iceServers)>;

} // namespace qh
