#pragma once
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>
#include "features/cloud_screen/trailing_throttle.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"
#include "services/screen_share/rtc_session.h"

namespace qh {

// The viewer's one road for input messages to the host: pointer moves thinned by a throttle,
// messages held while a paste is prepared, sequence numbers and the motion channel when the
// host offers them, and drops counted while no control channel is open.
class RemoteInputSender {
public:
    RemoteInputSender();

    void setChannels(RtcDataChannel *control, RtcDataChannel *motion);
    void setMotion(RtcDataChannel *motion) { _motion = motion; }
    void setHostCaps(QSet<QString> caps) { _hostCaps = std::move(caps); }
    const QSet<QString> &hostCaps() const { return _hostCaps; }

    static bool isMove(const Json &message);
    // Every input message: a press or release first drops a move still waiting.
    void send(Json message);
    // Holds all but moves while a paste is prepared.
    void sendHeldOrNow(Json message);
    void sendNow(Json message);
    // A pointer move through the throttle.
    void move(Json message) { _moves.add(std::move(message)); }
    void cancelMove() { _moves.cancel(); }
    // Presses and releases one key.
    void key(int code);

    // A paste is being prepared: input waits behind it.
    void holdForPaste() { ++_pasting; }
    // The paste is done; when none remains, the held messages go out in order.
    void releasePaste();

    // The session is gone: the throttle, the held queue and the host's caps go with it.
    void release();

    int dropped() const { return _dropped; }
    bool motionInUse() const { return _motionInUse; }
    platform::Timestamp lastInput() const { return _lastInput; }
    const QList<Json> &held() const { return _held; }

private:
    QPointer<RtcDataChannel> _control, _motion;
    QSet<QString> _hostCaps;
    bool _motionInUse = false;
    qint64 _seq = 0;
    int _pasting = 0;
    QList<Json> _held;
    platform::Timestamp _lastInput = platform::Timestamp::fromMicros(0);
    int _dropped = 0;
    TrailingThrottle<Json> _moves;
};

} // namespace qh
