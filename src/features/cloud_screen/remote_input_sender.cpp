/*
 * Serialises input messages to JSON and puts them on a data channel. Outside messages enter
 * through send() or the move throttle, meet in sendHeldOrNow(), where a pending paste queues all
 * but moves, and end in sendNow(), which picks the channel.
 */
#include "features/cloud_screen/remote_input_sender.h"

#include <QDebug>
#include "platform/json_fields.h"
#include "platform/time/clock.h"

namespace qh {

RemoteInputSender::RemoteInputSender() : _moves([this](Json m) { sendHeldOrNow(std::move(m)); }) {}

void RemoteInputSender::setChannels(RtcDataChannel *control, RtcDataChannel *motion) {
    _control = control;
    _motion = motion;
}

bool RemoteInputSender::isMove(const Json &message) {
    return json::string(message, "t") == QLatin1String("touch") && json::optInt(message, "a") == 2;
}

void RemoteInputSender::send(Json message) {
    // A waiting move is older than this press or release; sent afterwards, it would pull the
    // pointer back to a stale place.
    if (json::string(message, "t") == QLatin1String("touch") && !isMove(message)) _moves.cancel();
    sendHeldOrNow(std::move(message));
}

void RemoteInputSender::sendHeldOrNow(Json message) {
    if (_pasting > 0 && !isMove(message)) {
        _held << std::move(message);
        return;
    }
    sendNow(std::move(message));
}

void RemoteInputSender::sendNow(Json message) {
    if (!_control || !_control->isOpen()) {
        // Reports the first drop and then every fiftieth after it, so the log shows x1, x51, x101
        // and not a line per lost message.
        const bool report = _dropped % 50 == 0;
        ++_dropped;
        if (report)
            qDebug().noquote() << QStringLiteral("[cloud-screen] input DROPPED x%1: %2")
                                      .arg(_dropped)
                                      .arg(_control ? QStringLiteral("control closed") : QStringLiteral("no control channel"));
        return;
    }
    // A picture chunk's "n" is its chunk count.
    if (_hostCaps.contains(QStringLiteral("motion")) && json::string(message, "t") != QLatin1String("clipimg")) message["n"] = ++_seq;
    RtcDataChannel *channel = _control;
    if (isMove(message) && _motion && _motion->isOpen()) {
        channel = _motion;
        if (!_motionInUse) {
            _motionInUse = true;
            qDebug().noquote() << "[cloud-screen] pointer moves now travel on the motion channel";
        }
    }
    channel->send(QString::fromUtf8(dumpJson(message)));
    _lastInput = platform::now();
}

void RemoteInputSender::key(int code) {
    send(Json{{"t", "key"}, {"a", 0}, {"k", code}});
    send(Json{{"t", "key"}, {"a", 1}, {"k", code}});
}

void RemoteInputSender::releasePaste() {
    if (_pasting > 0) --_pasting;
    if (_pasting > 0) return;
    // The queue is emptied before sending, and only when the last of several overlapping pastes is
    // done.
    QList<Json> held = std::exchange(_held, {});
    for (Json &m : held) sendHeldOrNow(std::move(m));
}

void RemoteInputSender::release() {
    _moves.cancel();
    _held.clear();
    _hostCaps.clear();
    _control = nullptr;
    _motion = nullptr;
}

} // namespace qh
