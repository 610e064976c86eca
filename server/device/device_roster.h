#pragma once
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::server {

struct ServerContext;

// One device's answer to a question the server put to it over its channel.
struct DeviceAnswer {
    QString deviceId;
    QString deviceName;
    // The whole "tool_response" frame.
    Json frame;
    // Its "result" when "ok" is true, else null.
    Json result() const;
};

// The people's devices whose channels are open, as they announced themselves, and the way to
// put a question to them. Each person only ever sees and reaches their own devices. App's
// thread only; held by shared_ptr so a question awaited past the server's stop stays safe.
class DeviceRoster : public std::enable_shared_from_this<DeviceRoster> {
public:
    using LinkId = quint64;
    using Sender = std::function<void(const Json &frame)>;

    // The context's roster, made on first use.
    static std::shared_ptr<DeviceRoster> of(ServerContext &context);

    // An open channel of a person; nothing is listed for it until it registers.
    LinkId open(const QString &uid, Sender send);
    // The channel is gone: its device leaves the list and its unanswered questions end.
    void close(LinkId link);

    // "register": records the device; false when the frame is not a usable registration.
    bool registerDevice(LinkId link, const Json &frame);
    // "capabilities_changed"; false when nothing changed or the link never registered.
    bool updateCapabilities(LinkId link, const Json &frame);
    // "user_activity"; false when the facts stayed the same.
    bool updateActivity(LinkId link, const Json &frame);
    // "set_target": the person's chosen computer.
    void setTarget(LinkId link, const Json &frame);
    // The choice the person's account keeps, taken while no channel has named one since the
    // server started.
    void adoptStoredTarget(const QString &uid, const QString &deviceId);
    // "tool_response" to a question asked through ask().
    void answer(LinkId link, const Json &frame);

    QString uidOf(LinkId link) const;
    bool isRegistered(LinkId link) const;
    // The person's devices as the "devices" frame lists them: one entry per device id (its
    // latest registration), in the order they registered.
    Json devicesOf(const QString &uid) const;
    // Sends the person's list to their registered channels, except one.
    void sendRoster(const QString &uid, std::optional<LinkId> except = std::nullopt);

    // Puts the frame to each registered device of the person, on the channel it registered on
    // last (a "request_id" of its own added), and gives the answers that came within the limit,
    // in the order they came. With a device id, only that device is asked.
    QCoro::Task<std::vector<DeviceAnswer>> ask(QString uid, Json frame, std::chrono::milliseconds limit, QString deviceId = {});
    // Sends a frame to every registered device of the person; how many it reached.
    int push(const QString &uid, const Json &frame);
    // Whether a registered channel of the person speaks for that device.
    bool isConnected(const QString &uid, const QString &deviceId) const;
    // The person's chosen computer ("set_target"), or empty.
    QString targetOf(const QString &uid) const;

private:
    struct Link {
        QString uid;
        Sender send;
        bool registered = false;
        quint64 registeredAt = 0;
        Json entry;  // the roster entry once registered
    };
    struct Question;

    Link *find(LinkId link);
    const Link *find(LinkId link) const;
    // A later registration of the same device by the same person exists.
    bool superseded(const Link &link) const;

    LinkId _nextLink = 1;
    quint64 _registrations = 0;
    quint64 _questions = 0;
    std::map<LinkId, Link> _links;
    // The chosen computer's device id per person.
    std::map<QString, QString> _targets;
    // When each person's device first registered ("uid\nid"): the list keeps that order, so a
    // device that reconnects keeps its place instead of moving to the end.
    std::map<QString, quint64> _firstSeen;
    // Unanswered questions by request id.
    std::map<QString, std::pair<LinkId, std::weak_ptr<Question>>> _pending;
};

} // namespace qh::server
