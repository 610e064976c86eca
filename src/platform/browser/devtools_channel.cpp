/*
 * Lets many callers share one DevTools connection by giving each outgoing message a fresh id and
 * keeping its callback in _waiting until the answer with that id comes in. Messages without an id
 * are passed on as events. Page commands first get a session for their target, cached in
 * _sessions, then go out with that session's id. Callbacks can resume coroutines that delete the
 * channel, so state is settled before a callback runs and the coroutines guard what they touch
 * after a wait.
 */
#include "platform/browser/devtools_channel.h"
#include <QPointer>
#include <memory>
#include "platform/async/result_slot.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"

namespace qh::platform::browser {

DevToolsChannel::DevToolsChannel() = default;

DevToolsChannel::~DevToolsChannel() {
    // Waiters resume with "closed", never into a channel that is gone.
    auto waiting = std::move(_waiting);
    // A moved-from map is valid but its content is unspecified, so it is emptied explicitly.
    _waiting.clear();
    for (auto &[id, reply] : waiting) reply(std::nullopt);
}

// Replaces any id the message had. On failure the callback runs before this returns, and the
// result is 0, which is no real id since they start at 1.
qint64 DevToolsChannel::_send(Json message, Reply reply) {
    const qint64 id = _nextId++;
    message["id"] = id;
    if (!_open || !sendText(dumpJson(message))) {
        reply(std::nullopt);
        return 0;
    }
    // Stored after the write, so a transport that closes during sendText() does not answer this
    // callback twice. It also means sendText() must not call received() for this message's own
    // answer.
    _waiting.emplace(id, std::move(reply));
    return id;
}

void DevToolsChannel::forward(Json message, Reply reply) {
    // Read before _send() overwrites it: a message with id 7 may go out as 42, and its answer is
    // turned back to 7. Without an id, the answer carries null.
    const Json original = message.contains("id") ? message["id"] : Json();
    _send(std::move(message), [reply = std::move(reply), original](std::optional<Json> answer) {
        if (answer) (*answer)["id"] = original;
        reply(std::move(answer));
    });
}

bool DevToolsChannel::ownsSession(const QString &sessionId) const {
    for (auto it = _sessions.cbegin(); it != _sessions.cend(); ++it)
        if (it.value() == sessionId) return true;
    return false;
}

void DevToolsChannel::received(const QByteArray &text) {
    Json message = parseJson(text);
    if (!message.is_object()) return;
    if (const std::optional<qint64> id = json::optInt(json::member(message, "id"))) {
        const auto found = _waiting.find(*id);
        if (found == _waiting.end()) return;
        // Taken out of the map before the call, since the callback may send another command or
        // delete this channel; nothing here touches a member afterwards.
        Reply reply = std::move(found->second);
        _waiting.erase(found);
        reply(std::move(message));
        return;
    }
    // A target that went away takes its session with it.
    if (json::text(message, "method") == QLatin1String("Target.detachedFromTarget")) {
        const QString gone = json::text(json::path(message, {"params", "sessionId"}));
        for (auto it = _sessions.begin(); it != _sessions.end();)
            it = it.value() == gone ? _sessions.erase(it) : std::next(it);
    }
    // Sent after the session is forgotten, so a listener that asks for that target again attaches
    // anew.
    emit eventReceived(message);
}

void DevToolsChannel::closedByPeer() {
    if (!_open) return;
    // Set before anything is told, so a command sent from a closed() listener or a waiter fails at
    // once.
    _open = false;
    _sessions.clear();
    auto waiting = std::move(_waiting);
    _waiting.clear();
    emit closed();
    // A waiter that resumes here may delete this channel: only the local list is used.
    for (auto &[id, reply] : waiting) reply(std::nullopt);
}

QCoro::Task<Json> DevToolsChannel::command(QString method, Json params, QString sessionId, std::chrono::milliseconds limit) {
    auto answer = std::make_shared<ResultSlot<std::optional<Json>>>();
    Json message{{"method", toStd(method)}, {"params", std::move(params)}};
    if (!sessionId.isEmpty()) message["sessionId"] = toStd(sessionId);
    // Kept from before the send, because _open may change during it; it separates a connection
    // lost on the way from one already closed.
    const bool wasOpen = _open;
    _send(std::move(message), [answer](std::optional<Json> reply) { answer->setValue(std::move(reply)); });
    // An empty answer can mean closed or timed out. The flag is set when the timer's own
    // setValue() is the one accepted.
    auto late = std::make_shared<bool>(false);
    TimerHandle timer = Clock::current().singleShot(std::chrono::duration_cast<Micros>(limit),
                                                    [weak = std::weak_ptr(answer), late] {
                                                        if (auto a = weak.lock(); a && a->setValue(std::nullopt)) *late = true;
                                                    });
    std::optional<Json> reply = co_await answer->take();
    timer.cancel();
    if (!reply) {
        if (*late) throw DevToolsError(("No answer to " + method + " in time").toStdString());
        throw DevToolsError(wasOpen ? "The DevTools connection closed" : "The DevTools connection is closed");
    }
    if (const Json *error = json::member(*reply, "error")) {
        const QString message = json::text(*error, "message");
        throw DevToolsRefusal(method, message.isEmpty() ? QString::fromUtf8(dumpJson(*error)) : message);
    }
    const Json *result = json::member(*reply, "result");
    co_return result && result->is_object() ? *result : Json::object();
}

QCoro::Task<QString> DevToolsChannel::session(QString targetId) {
    if (const auto found = _sessions.constFind(targetId); found != _sessions.cend()) co_return found.value();
    QPointer self(this);
    auto attaching = command(QStringLiteral("Target.attachToTarget"), Json{{"targetId", toStd(targetId)}, {"flatten", true}});
    const Json attached = co_await std::move(attaching);
    const QString id = json::text(attached, "sessionId");
    // Empty ids are not stored, so a detach event without a session id matches no entry in
    // _sessions.
    if (id.isEmpty()) throw DevToolsError("The browser gave no session for the target");
    if (self) self->_sessions.insert(targetId, id);
    co_return id;
}

QCoro::Task<Json> DevToolsChannel::targetCommand(QString targetId, QString method, Json params, std::chrono::milliseconds limit) {
    QPointer self(this);
    // Attaching runs under command()'s own default of 10 s; limit covers just the second step. A
    // first command with a limit of 2 s can thus take up to about 12 s.
    auto attaching = session(targetId);
    const QString sessionId = co_await std::move(attaching);
    if (!self) throw DevToolsError("The DevTools connection closed");
    auto sending = command(method, std::move(params), sessionId, limit);
    co_return co_await std::move(sending);
}

QCoro::Task<QList<DevToolsTarget>> DevToolsChannel::targets(QString type) {
    auto asking = command(QStringLiteral("Target.getTargets"));
    const Json result = co_await std::move(asking);
    QList<DevToolsTarget> found;
    if (const Json *infos = json::array(json::member(result, "targetInfos")))
        for (const Json &info : *infos) {
            // These entries carry no WebSocket address, so that field stays empty; such targets
            // are reached through session().
            DevToolsTarget target{json::text(info, "targetId"), json::text(info, "type"), json::text(info, "url"),
                                  json::text(info, "title"), {}};
            if (type.isEmpty() || target.type == type) found << target;
        }
    co_return found;
}

} // namespace qh::platform::browser
