#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/device/composition/worker_script.h"

namespace qh {

// Follows a server video project on this computer with the website's signed video driver.
// Built so far: finding Node, fetching and checking the driver script; still to come: running
// it (tokens, watchdog, retries, shared follows, stopAll), so an authentic script answers that
// the driver is not run here yet.
class VideoDriverRunner {
public:
    using Progress = std::function<void(const QString &)>;

    static VideoDriverRunner &instance();

    // One answer map; never throws.
    QCoro::Task<Json> drive(Progress progress, QString projectId, bool render);
    static Json stoppedAnswer(const QString &projectId, bool render);

    // The home folder's script, tag, address and marker.
    static WorkerScript::Source scriptSource();
    static Json _failed(const QString &projectId, const QString &error, bool interrupted = false);

    // Replaceable collaborators (tests give their own).
    std::function<QCoro::Task<std::optional<QString>>()> nodeFinder;
    std::function<QString()> site;
    QByteArray publicKey = WorkerScript::builtInPublicKey();

    VideoDriverRunner();
};

} // namespace qh
