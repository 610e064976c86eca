#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/device/composition/worker_script.h"

namespace qh {

// The result of one export: the finished MP4 (in a run folder of its own), or why there is none.
struct VideoExportOutcome {
    std::optional<QString> file;
    qint64 bytes = 0;
    double seconds = 0;
    std::optional<QString> error;
};

// Runs the web editor's export worker for a project. Fetches and checks the signed worker
// script; still lacks running it (slots, job cancel, progress): an export with an authentic
// script answers that the worker is not run here yet.
class VideoExportRunner {
public:
    struct Request {
        std::optional<QString> jobId;
        std::optional<double> maxDownloadMbps;
        std::optional<QString> name;
        std::function<void(const Json &progress)> onProgress;
        QString projectId;
        std::optional<QString> resolution;
    };

    virtual ~VideoExportRunner() = default;

    // The process's runner (a permanent registry entry; a test may put its own first).
    static VideoExportRunner &instance();
    static bool isJobId(const QString &text);
    // Where and how the export worker script is fetched.
    static WorkerScript::Source workerSource();

    // "export" is a C++ keyword, hence the longer name.
    virtual QCoro::Task<VideoExportOutcome> exportProject(Request request);
};

} // namespace qh
