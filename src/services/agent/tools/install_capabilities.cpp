/*
 * Works out what this computer may take on and carries a video job from the website to the local
 * driver. Each answer starts by loading the device policy and then reads it, and an exception
 * along the way becomes "no" or an empty list. The constructor fills the hooks with defaults, and
 * the methods call one another partly through those hooks, so replacing one changes every answer
 * built on it. driveVideoHere asks the website first and starts the local driver only when the
 * reply carries an order for it.
 */
#include "services/device/composition/video_driver_runner.h"
#include "services/agent/tools/install_capabilities.h"
#include <QRegularExpression>
#include <QStandardPaths>
#include "platform/json_fields.h"
#include "services/agent/tools/tool_cancel.h"
#include "services/device/approval/device_policy.h"
#include "services/device/channel/device_presence.h"
#include "services/device/composition/node_runtime.h"
#include "services/device/channel/devices_now.h"

namespace qh {

namespace {

// Any mode other than Off counts as allowed. It reads the policy as it stands, so each caller
// awaits load() first.
bool policyAllows(const char *capability) {
    return DevicePolicy::instance().effectiveMode(QString::fromLatin1(capability)) != DevicePolicy::Mode::Off;
}

} // namespace

// Two of the defaults capture `this`, so the object has to stay where it was built while they are
// in use: a copy's hooks would still call into the original. videoBridge gets no default here and
// must be set before driveVideoHere runs.
InstallCapabilities::InstallCapabilities() {
    nodeIsHere = [] { return NodeRuntime::isAvailable(); };
    drivesVideosHere = [this]() { return thisInstallDrivesVideos(); };
    videoDriverDevice = [] {
        DevicePresence &presence = DevicePresence::instance();
        return Device{presence.id(), presence.label()};
    };
    cardRunsElsewhere = []() -> std::optional<Json> {
        DevicePresence &presence = DevicePresence::instance();
        // With no devices listed there is nothing to compare, so the answer is "not elsewhere".
        if (presence.devices().isEmpty()) return std::nullopt;
        const auto elsewhere = DevicesNow::turnElsewhere(presence.devices(), presence.id(), presence.machineId());
        if (!elsewhere) return std::nullopt;
        return Json{{"where", toStd(elsewhere->where)}, {"why", toStd(elsewhere->why)}};
    };
    editorHostDevice = [this]() -> QCoro::Task<QString> {
        const bool hosts = co_await thisInstallHostsEditors();
        // The id comes through the videoDriverDevice hook, so replacing that hook also changes the
        // editor host's id.
        co_return QString(hosts ? videoDriverDevice().id : QString());
    };
    videoDriver = [](Progress progress, QString projectId, bool render,
                     std::shared_ptr<VideoDriverRunner::Release> release) -> QCoro::Task<Json> {
        // Anchored at both ends, so the whole trimmed id must match: "proj_1" passes, while "ab"
        // (too short) and "a/b/c" (slashes) are turned away before the driver is reached.
        static const QRegularExpression valid(QStringLiteral("\\A[A-Za-z0-9_-]{4,128}\\z"));
        if (!valid.match(projectId.trimmed()).hasMatch())
            co_return Json{{"ok", false}, {"error", "project_id is required: the id video_project returned."}};
        auto driving = VideoDriverRunner::instance().drive(std::move(progress), projectId.trimmed(), render, std::move(release));
        co_return co_await std::move(driving);
    };
}

QCoro::Task<QStringList> InstallCapabilities::thisInstallCan() {
    try {
        co_await DevicePolicy::instance().load();
        QStringList can;
        if (policyAllows("open_editor")) can << QStringLiteral("editors");
        // Either permission is enough, as in thisInstallDrivesVideos.
        if (policyAllows("render_composition") || policyAllows("export_project")) can << QStringLiteral("render");
        auto driving = drivesVideosHere();
        if (co_await std::move(driving)) can << QStringLiteral("video_driver");
        can << QStringLiteral("linkedin_sponsor");
        co_return can;
    } catch (const std::exception &) {
        // An error at any step drops what was gathered so far, so a caller gets the full answer or
        // nothing.
        co_return QStringList();
    }
}

QCoro::Task<bool> InstallCapabilities::thisInstallDrivesVideos() {
    try {
        co_await DevicePolicy::instance().load();
        if (!policyAllows("render_composition") && !policyAllows("export_project")) co_return false;
        // An unset hook counts as "no Node". The policy comes first, so Node is not looked for
        // when both render permissions are Off.
        if (!nodeIsHere) co_return false;
        co_return co_await nodeIsHere();
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<bool> InstallCapabilities::thisInstallHostsEditors() {
    try {
        co_await DevicePolicy::instance().load();
        co_return policyAllows("open_editor");
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<Json> InstallCapabilities::driveVideoHere(QString tool, Json arguments, QString conversationId,
                                                      Progress progress, RunContext zone) {
    auto asking = drivesVideosHere();
    const bool here = co_await std::move(asking);
    // `zone` is moved into the website call below, so this copy is kept for listening to the
    // step's stop afterwards.
    const RunContext step = zone;
    Json extra = Json::object();
    // The website hears of this device as an executor only when it can drive videos; otherwise
    // `extra` stays an empty object.
    if (here) {
        const Device device = videoDriverDevice();
        extra["executor"] = Json{{"id", toStd(device.id)},
                                 {"display_name", toStd(device.displayName)},
                                 {"can", Json::array({"video_driver", "render"})}};
    }
    auto calling = videoBridge(tool, arguments, conversationId, extra, std::move(zone));
    Json reply = co_await std::move(calling);
    const Json *order = json::object(json::member(reply, "drive_here"));
    // Without a drive_here object, or when this install cannot drive, the website's reply is the
    // final answer.
    if (!here || !order) co_return reply;

    QStringList args;
    if (const Json *list = json::array(json::member(*order, "args")))
        for (const Json &word : *list) args << json::text(&word);
    // The project is taken from the flag, then the order's project_id, then the call's own. For
    // args ["--project", "p_123", "--render"] the flag is at 0, the project is "p_123" and render
    // is true. A "--project" in last place has no value and falls through to the next source.
    QString project;
    const qsizetype flag = args.indexOf(QStringLiteral("--project"));
    if (flag >= 0 && flag + 1 < args.size()) project = args[flag + 1];
    else if (const auto fromOrder = json::optText(json::member(*order, "project_id")); fromOrder && !fromOrder->isEmpty())
        project = *fromOrder;
    else project = json::text(arguments, "project_id");
    project = project.trimmed();
    const bool render = args.contains(QStringLiteral("--render"));
    if (progress) progress(render ? QStringLiteral("Putting it together") : QStringLiteral("Following the video"));
    // The person's stop of the step lets the driver go for this step (others following the same
    // project keep it).
    auto release = std::make_shared<VideoDriverRunner::Release>();
    // Subscribed before the driver starts, so a stop during the drive reaches `release`, and
    // cancelled once the answer is in.
    platform::Subscription onStop = onStepStop(step, [release] { release->fire(); });
    auto driving = videoDriver(progress, project, render, release);
    Json answer = co_await std::move(driving);
    onStop.cancel();
    co_return answer;
}

} // namespace qh
