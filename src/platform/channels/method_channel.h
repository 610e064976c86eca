#pragma once
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <qcorotask.h>

#include "platform/channels/channel_exception.h"
#include "platform/channels/method_result.h"

namespace qh::platform::channels {

class Messenger;

// A named channel of method calls on a Messenger, usable from either side: the side that
// handles the channel sets a handler, the other side invokes methods. A cheap value; the
// handler lives in the messenger, not in this object, so a channel may be a temporary.
//
//   MethodChannel channel(QStringLiteral("quarnhold/app"));
//   channel.setMethodCallHandler([weak](const QString &method, const QVariant &args, MethodResult result) {
//       if (method == u"reopen") { ...; result.success(); } else result.notImplemented();
//   });
//   QVariant answer = co_await channel.invokeMethod(QStringLiteral("status"));
//
// Arguments and answers go through MethodCodec as bytes, so each side owns its copy.
class MethodChannel {
public:
    // Runs on the UI thread, from the event loop. A handler that throws answers the error
    // codes::HandlerFailed with the exception's text (unless it answered already).
    using Handler = std::function<void(const QString &method, const QVariant &arguments, MethodResult result)>;

    // On Messenger::instance().
    explicit MethodChannel(QString name);
    MethodChannel(QString name, Messenger &messenger);

    const QString &name() const { return _name; }

    // Replaces the channel's handler on the messenger; an empty handler removes it. The
    // handler outlives this object: capture its owner weakly.
    void setMethodCallHandler(Handler handler) const;

    // The answer's value (invalid QVariant for null). Throws ChannelException (error answer
    // or a corrupt answer, code codes::BadEnvelope), NotImplementedException or
    // MissingPluginException; see channel_exception.h. The answer always arrives from the
    // event loop. Uses nothing of this object after the call, so the channel may go away.
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {}) const;

    // The same call with no answer awaited (notifications to the other side); a failure is
    // only logged.
    void invokeMethodAndForget(const QString &method, const QVariant &arguments = {}) const;

private:
    QString _name;
    QPointer<Messenger> _messenger;
};

} // namespace qh::platform::channels
