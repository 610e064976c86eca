#include "services/device/composition/video_driver_runner.h"

#include "base/config/env_config.h"
#include "core/quarnhold_paths.h"
#include "services/device/composition/node_runtime.h"

namespace qh {

VideoDriverRunner::VideoDriverRunner()
    : nodeFinder([] { return NodeRuntime::node(); }), site([] { return EnvConfig::websiteOrigin(); }) {}

VideoDriverRunner &VideoDriverRunner::instance() {
    static VideoDriverRunner runner;
    return runner;
}

WorkerScript::Source VideoDriverRunner::scriptSource() {
    return WorkerScript::Source{QuarnholdPaths::root() + QStringLiteral("/.video-driver"),
                              QStringLiteral("video-driver.mjs"),
                              QStringLiteral("video-driver.etag"),
                              QStringLiteral("/tools/video-driver.mjs"),
                              QStringLiteral("QUARNHOLD VIDEO DRIVER"),
                              QStringLiteral("the download was not the video driver"),
                              QStringLiteral("HTTP %1")};
}

Json VideoDriverRunner::_failed(const QString &projectId, const QString &error, bool interrupted) {
    Json out{{"ok", false}, {"project_id", toStd(projectId)}};
    if (interrupted) out["interrupted"] = true;
    out["error"] = toStd(error);
    return out;
}

Json VideoDriverRunner::stoppedAnswer(const QString &projectId, bool render) {
    return Json{{"ok", false},
                {"status", "stopped"},
                {"project_id", toStd(projectId)},
                {"error", render ? "Stopped by you. Nothing was saved." : "Stopped by you. What was already sent finishes and is kept."}};
}

QCoro::Task<Json> VideoDriverRunner::drive(Progress, QString projectId, bool) {
    auto finding = nodeFinder();
    const std::optional<QString> node = co_await std::move(finding);
    if (!node)
        co_return _failed(projectId, QStringLiteral("Making a video needs the Node.js that comes with Quarnhold, and it is missing "
                                                    "from this install. Reinstall Quarnhold from ") +
                                         site() + QStringLiteral(", then try again."));
    const auto unreachable = [&](const QString &why) {
        return _failed(projectId, QStringLiteral("This computer could not get Quarnhold's video maker from the site (") + why +
                                      QStringLiteral("). Nothing was started; try again when it is online."));
    };
    QString why;
    try {
        auto fetching = WorkerScript::fetch(scriptSource(), site(), publicKey);
        const QString script = co_await std::move(fetching);
        // Checked again right before any start.
        if (!WorkerScript::storedIsAuthentic(script, publicKey)) why = QStringLiteral("the video driver's signature does not check out");
    } catch (const WorkerScriptError &e) {
        why = QString::fromUtf8(e.what());
    }
    if (!why.isEmpty()) co_return unreachable(why);
    co_return _failed(projectId, QStringLiteral("The video driver is not run on this computer yet."));
}

} // namespace qh
