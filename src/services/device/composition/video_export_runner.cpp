#include "services/device/composition/video_export_runner.h"

#include <QRegularExpression>
#include "base/config/env_config.h"
#include "core/quarnhold_paths.h"
#include "platform/registry/registry.h"

namespace qh {

VideoExportRunner &VideoExportRunner::instance() {
    return *platform::Registry::instance().obtain<VideoExportRunner>(platform::PutOptions{.permanent = true});
}

bool VideoExportRunner::isJobId(const QString &text) {
    static const QRegularExpression form(QStringLiteral("^export_[0-9a-f]{8,64}$"));
    return form.match(text).hasMatch();
}

WorkerScript::Source VideoExportRunner::workerSource() {
    return WorkerScript::Source{QuarnholdPaths::root() + QStringLiteral("/.export"),
                              QStringLiteral("export-worker.mjs"),
                              QStringLiteral("export-worker.etag"),
                              QStringLiteral("/studio/tools/export-worker.mjs"),
                              QStringLiteral("QUARNHOLD BACKGROUND EXPORT"),
                              QStringLiteral("export worker download was not the script"),
                              QStringLiteral("export worker unavailable (HTTP %1)")};
}

QCoro::Task<VideoExportOutcome> VideoExportRunner::exportProject(Request) {
    VideoExportOutcome outcome;
    try {
        auto fetching = WorkerScript::fetch(workerSource(), EnvConfig::websiteOrigin(), WorkerScript::builtInPublicKey());
        const QString script = co_await std::move(fetching);
        // Checked again right before any start: the file may have changed since the fetch.
        if (!WorkerScript::storedIsAuthentic(script, WorkerScript::builtInPublicKey()))
            throw WorkerScriptError("the export worker's signature does not check out");
        outcome.error = QStringLiteral("the export worker is not run on this computer yet");
    } catch (const WorkerScriptError &e) {
        outcome.error = QStringLiteral("could not fetch the export worker: ") + QString::fromUtf8(e.what());
    }
    co_return outcome;
}

} // namespace qh
