#include "platform/registry/message_host.h"

#include <QPointer>
#include <algorithm>

namespace qh::platform {

MessageHost::MessageHost(QObject *parent) : QObject(parent) {}

MessageHost::~MessageHost() { _timer.cancel(); }

void MessageHost::show(Message message) {
    _timer.cancel();
    _message = std::move(message);
    _showing = true;
    _drawing = _drawn = false;
    const int serial = ++_serial;
    emit changed();  // a view says here whether it draws the message
    emit shown();
    if (_serial == serial && _showing && !_drawing) leaveAfter(_message.duration);
}

void MessageHost::willDraw(int serial) {
    if (serial != _serial || !_showing || _drawn || _drawing) return;
    _drawing = true;
    // Until then only a bound runs, for a view that never gets to draw it.
    if (_message.duration.count() > 0) leaveAfter(std::max(_message.duration, UndrawnLimit));
}

void MessageHost::drawn(int serial) {
    if (serial != _serial || !_showing || _drawn) return;
    _drawn = true;
    leaveAfter(_message.duration);
    emit changed();
}

void MessageHost::leaveAfter(Micros after) {
    _timer.cancel();
    if (after.count() <= 0) return;
    QPointer self(this);
    const int serial = _serial;
    _timer = Clock::current().singleShot(after, [self, serial] {
        // A replacement has its own timer.
        if (self && self->_serial == serial) self->dismiss();
    });
}

void MessageHost::dismiss() {
    if (!_showing) return;
    _timer.cancel();
    _showing = false;
    emit changed();
}

void MessageHost::triggerAction() {
    if (!_showing) return;
    std::function<void()> action = _message.action;
    dismiss();
    if (action) action();
}

} // namespace qh::platform
