#include "platform/channels/messenger.h"

#include <QCoreApplication>
#include <QDebug>
#include <memory>

namespace qh::platform::channels {

namespace {

QPointer<Messenger> g_current;

// Runs fn from the event loop. The application is the context, not the messenger, so that
// answers still arrive when the messenger is gone.
template <typename Fn>
void post(Fn fn) {
    if (auto *app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

// Shared by every copy of one message's Reply.
struct ReplyState {
    QString channel;
    Messenger::ReplyCallback onReply;
    bool answered = false;

    void answer(const QByteArray &bytes) {
        if (answered) {
            qDebug().noquote() << "[channels] second answer on" << channel << "ignored";
            return;
        }
        answered = true;
        if (onReply) post([cb = std::move(onReply), bytes] { cb(bytes); });
    }

    ~ReplyState() {
        if (!answered) answer(QByteArray());
    }
};

} // namespace

Messenger::Messenger(QObject *parent) : QObject(parent), _previous(g_current) { g_current = this; }

Messenger::~Messenger() {
    if (g_current.data() == this) g_current = _previous;
}

Messenger &Messenger::instance() {
    if (!g_current) new Messenger(QCoreApplication::instance());
    return *g_current;
}

void Messenger::setMessageHandler(const QString &channel, Handler handler) {
    if (handler) _handlers.insert(channel, std::move(handler));
    else _handlers.remove(channel);
}

bool Messenger::hasMessageHandler(const QString &channel) const { return _handlers.contains(channel); }

void Messenger::pairWith(Messenger &peer) {
    _peer = &peer;
    peer._peer = this;
    _peerEverSet = peer._peerEverSet = true;
}

void Messenger::send(const QString &channel, const QByteArray &message, ReplyCallback onReply) {
    // A paired messenger that has gone takes its handlers with it: the call finds none.
    Messenger *target = _peer ? _peer.data() : (_peerEverSet ? nullptr : this);
    post([self = QPointer<Messenger>(target), channel, message, onReply = std::move(onReply)]() mutable {
        if (self) self->deliver(channel, message, std::move(onReply));
        else if (onReply) onReply(std::nullopt);
    });
}

void Messenger::deliver(const QString &channel, const QByteArray &message, ReplyCallback onReply) {
    const Handler handler = _handlers.value(channel);  // a copy: the handler may replace itself
    if (!handler) {
        if (onReply) onReply(std::nullopt);
        return;
    }
    auto state = std::make_shared<ReplyState>();
    state->channel = channel;
    state->onReply = std::move(onReply);
    try {
        handler(message, [state](const QByteArray &answer) { state->answer(answer); });
    } catch (const std::exception &e) {
        // The dropped Reply answers for it.
        qDebug().noquote() << "[channels] handler of" << channel << "threw:" << e.what();
    } catch (...) {
        qDebug().noquote() << "[channels] handler of" << channel << "threw";
    }
}

} // namespace qh::platform::channels
