#include "platform/registry/message_host.h"

#include <QPointer>

namespace qh::platform {

MessageHost::MessageHost(QObject *parent) : QObject(parent) {}

MessageHost::~MessageHost() { _timer.cancel(); }

void MessageHost::show(Message message) {
    _timer.cancel();
    _message = std::move(message);
    _showing = true;
    const int serial = ++_serial;
    if (_message.duration.count() > 0) {
        QPointer self(this);
        _timer = Clock::current().singleShot(_message.duration, [self, serial] {
            // A replacement has its own timer.
            if (self && self->_serial == serial) self->dismiss();
        });
    }
    emit changed();
    emit shown();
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
