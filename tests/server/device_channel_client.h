#pragma once
#include <QNetworkRequest>
#include <QWebSocket>
#include <functional>
#include <optional>
#include "platform/json.h"
#include "run_task.h"

namespace qh::test {

// One device on the product server's device channel, as the app's channel talks to it: opens
// with a bearer token, sends frames, collects what the server sends. An "agent_control" is
// answered by `onControl` when set.
class DeviceChannelClient {
public:
    explicit DeviceChannelClient(QUrl url) : _url(std::move(url)) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString &text) {
            Json frame = parseJson(text.toUtf8());
            if (frame.is_object() && frame.value("type", "") == "agent_control" && onControl) {
                controls.push_back(frame);
                Json result = onControl(frame);
                send(Json{{"type", "tool_response"}, {"request_id", frame["request_id"]}, {"ok", true}, {"result", result}});
            }
            frames.push_back(std::move(frame));
        });
    }

    // True once the upgrade went through; false when the server refused it.
    bool open(const QString &token) {
        QNetworkRequest request(_url);
        if (!token.isNull()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        bool failed = false;
        auto watch = QObject::connect(&socket, &QWebSocket::disconnected, &socket, [&failed] { failed = true; });
        socket.open(request);
        waitUntil([&] { return failed || socket.state() == QAbstractSocket::ConnectedState; });
        QObject::disconnect(watch);
        return socket.state() == QAbstractSocket::ConnectedState;
    }

    void send(const Json &frame) { socket.sendTextMessage(QString::fromUtf8(dumpJson(frame))); }

    // A register frame as the app sends it.
    void registerAs(const QString &uid, const QString &deviceId, const QString &name, Json services = Json::array({"open_editor", "notify_user"})) {
        send(Json{{"type", "register"},
                  {"uid", toStd(uid)},
                  {"capabilities", Json::array({"local_files", "notify_user"})},
                  {"services", services},
                  {"apps", Json::array({Json{{"key", "blender"}, {"running", false}}})},
                  {"skills", Json::array({Json{{"name", "s1"}, {"description", "d"}}})},
                  {"device", Json{{"id", toStd(deviceId)}, {"name", toStd(name)}, {"platform", "linux"}, {"form", "desktop"},
                                  {"version", "1.0"}, {"machineId", toStd(name.toLower())}}}});
    }

    // The next frame of that type not yet taken, waiting up to the limit.
    std::optional<Json> next(const std::string &type, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::optional<Json> found;
        waitUntil([&] {
            for (std::size_t i = _taken; i < frames.size(); ++i)
                if (frames[i].value("type", "") == type) {
                    found = frames[i];
                    _taken = i + 1;
                    return true;
                }
            return false;
        }, limit);
        return found;
    }

    // Ids of the devices of the next "devices" frame.
    std::optional<QStringList> nextRoster(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto frame = next("devices", limit);
        if (!frame) return std::nullopt;
        QStringList ids;
        for (const Json &d : (*frame)["devices"]) ids << fromStd(d.value("id", ""));
        return ids;
    }

    QWebSocket socket;
    std::vector<Json> frames;
    std::vector<Json> controls;
    std::function<Json(const Json &)> onControl;

private:
    QUrl _url;
    std::size_t _taken = 0;
};

} // namespace qh::test
