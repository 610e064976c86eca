/*
 * Passes a control request to the one handler held in a process-wide slot and turns the outcome
 * into a JSON answer. Setting a handler replaces the one before it. Clearing works only with the
 * token of the current owner, so a controller that goes away after its successor registered leaves
 * the successor's handler in place.
 */
#include "services/agent/runs/agent_remote_control.h"
#include <QSysInfo>

namespace qh {

namespace {

struct RemoteHandlerSlot {
    AgentRemoteControl::Handler handler;
    const void *owner = nullptr;
};

RemoteHandlerSlot &remoteSlot() {
    static RemoteHandlerSlot slot;
    return slot;
}

} // namespace

void AgentRemoteControl::setHandler(Handler handler, const void *owner) {
    remoteSlot().handler = std::move(handler);
    remoteSlot().owner = owner;
}

void AgentRemoteControl::clearHandler(const void *owner) {
    if (remoteSlot().owner != owner) return;
    remoteSlot() = {};
}

bool AgentRemoteControl::hasHandler() { return bool(remoteSlot().handler); }

QCoro::Task<Json> AgentRemoteControl::handle(QString action, QString conversationId, QString message, QString scope) {
    const QString device = deviceName();
    // A copy, so that the controller clearing its slot meanwhile cannot destroy the running call.
    const Handler handler = remoteSlot().handler;
    if (!handler) {
        co_return Json{{"handled", false}, {"reason", "no-agent-on-this-machine"}};
    }
    // Covers both the call that creates the task and the wait for it, so an exception from either
    // becomes an answer with its reason.
    try {
        auto call = handler(std::move(action), std::move(conversationId), std::move(message), std::move(scope));
        Json answer = co_await call;
        // Setting a key needs an object. An answer such as a list or a bare text is dropped, and
        // the reply then carries only the device.
        if (!answer.is_object()) answer = Json::object();
        answer["device"] = device.toStdString();
        co_return answer;
    } catch (const std::exception &e) {
        co_return Json{{"handled", false}, {"reason", "error: " + std::string(e.what())}, {"device", device.toStdString()}};
    }
}

QString AgentRemoteControl::deviceName() { return QSysInfo::machineHostName().trimmed(); }

} // namespace qh
