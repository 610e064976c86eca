#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/agent/runs/run_context.h"
#include "services/device/composition/video_driver_runner.h"

namespace qh {

// What this install can take on (editors, renders, driving videos), asked before work is
// handed to this computer, and the route that follows or renders a video here. Each hook is a
// seam a caller may replace; the defaults read this computer.
class InstallCapabilities {
public:
    struct Device {
        QString id;
        QString displayName;
    };
    using Progress = std::function<void(const QString &line)>;
    // A website tool call: tool, arguments, conversation id, extra body fields, and the run
    // context whose server call context rides along.
    using WebsiteTool =
        std::function<QCoro::Task<Json>(QString tool, Json arguments, QString conversationId, Json extra, RunContext zone)>;
    // Follows (render false) or renders a video project on this computer; `release` fires when
    // the person stops the agent step, which lets the driver go for this caller.
    using VideoDriver = std::function<QCoro::Task<Json>(Progress progress, QString projectId, bool render,
                                                        std::shared_ptr<VideoDriverRunner::Release> release)>;

    // Node as the product's own runtime finds it (its variable, bundled copy, install folders, PATH).
    std::function<QCoro::Task<bool>()> nodeIsHere;
    std::function<QCoro::Task<bool>()> drivesVideosHere;
    std::function<Device()> videoDriverDevice;
    WebsiteTool videoBridge;
    VideoDriver videoDriver;
    // Where this person's agent turns run when that is not here: {where, why}, or none.
    std::function<std::optional<Json>()> cardRunsElsewhere;
    // This device's id when it hosts editors, else "".
    std::function<QCoro::Task<QString>()> editorHostDevice;

    // Defaults read the device policy, Node on the login PATH and this computer's presence; the
    // video bridge is the caller's to set.
    InstallCapabilities();

    // "editors", "render", "video_driver" and always "linkedin_sponsor", in that order; the
    // empty list on any error.
    QCoro::Task<QStringList> thisInstallCan();
    QCoro::Task<bool> thisInstallDrivesVideos();
    QCoro::Task<bool> thisInstallHostsEditors();
    // The website decides whether the video is followed or rendered here; when it is and this
    // install drives videos, the local driver does it.
    QCoro::Task<Json> driveVideoHere(QString tool, Json arguments, QString conversationId, Progress progress,
                                     RunContext zone = {});
};

} // namespace qh
