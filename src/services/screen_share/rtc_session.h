#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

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
        bool window = false;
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
    virtual void close() = 0;
    virtual State state() const = 0;
signals:
    void stateChanged(qh::RtcSession::State state);
};

using RtcSessionFactory = std::function<std::unique_ptr<RtcSession>(const RtcSession::Options &)>;

} // namespace qh
