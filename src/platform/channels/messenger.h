#pragma once
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace qh::platform::channels {

// Carries byte messages between the executable and the App library on named channels. One
// per process: the executable makes it and hands it to App's entry; both sides register
// handlers and send on it. Method calls (MethodChannel) are built on top of it.
//
// Everything happens on the UI thread and is queued: a message reaches its handler from the
// event loop, never inside send(), and an answer reaches the sender the same way, never
// inside the handler's call.
class Messenger : public QObject {
    Q_OBJECT
public:
    // Answers a message. Only the first call counts. A Reply dropped without being called
    // answers an empty message (which no codec accepts), so a sender never waits forever.
    using Reply = std::function<void(const QByteArray &answer)>;
    using Handler = std::function<void(const QByteArray &message, Reply reply)>;
    // The answer, or nullopt when no handler was registered for the channel when the message
    // arrived (or the messenger was gone by then).
    using ReplyCallback = std::function<void(std::optional<QByteArray> answer)>;

    // The newest messenger alive becomes the process's instance() until it is destroyed.
    explicit Messenger(QObject *parent = nullptr);
    ~Messenger() override;

    // Replaces the channel's handler; an empty handler removes it. The handler is kept until
    // replaced or the messenger goes, so it must hold its owner weakly.
    void setMessageHandler(const QString &channel, Handler handler);
    bool hasMessageHandler(const QString &channel) const;

    // Delivers message to the channel's handler from the event loop. onReply, when given,
    // is called once, from the event loop, even if the messenger is destroyed meanwhile.
    void send(const QString &channel, const QByteArray &message, ReplyCallback onReply = {});

    // Joins two messengers as the two ends of one connection: a message sent on either is
    // delivered to the other's handlers, so a channel name can be handled on both sides (the
    // media session takes calls from App and sends "command" calls back). An unpaired
    // messenger delivers to its own handlers.
    void pairWith(Messenger &peer);

    // The process's messenger: the newest one alive, or an empty one made on first use
    // (every call on it finds no handler, as on a host without the native side).
    static Messenger &instance();

private:
    void deliver(const QString &channel, const QByteArray &message, ReplyCallback onReply);

    QHash<QString, Handler> _handlers;
    QPointer<Messenger> _previous;
    QPointer<Messenger> _peer;
    bool _peerEverSet = false;
};

} // namespace qh::platform::channels
