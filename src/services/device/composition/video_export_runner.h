#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/time/clock.h"
#include "services/device/composition/worker_script.h"

namespace qh {

class CompositionProcess;
namespace platform {
template <typename T>
class ResultSlot;
}

// The result of one export: the finished MP4 (in a run folder of its own), or why there is none.
struct VideoExportOutcome {
    std::optional<QString> file;
    qint64 bytes = 0;
    double seconds = 0;
    std::optional<QString> error;
};

// Runs the web editor's export worker for a project: the website's signed worker script,
// run with Node in one of a few parallel slots, its JSON lines turned into progress, stopped
// by a job id or after 180 minutes. The video driver runs its jobs in the same slots.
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
    // Told the caller's place in the queue (1 = next) while it waits for a slot.
    using Queued = std::function<void(int place)>;

    static inline const QString kStopped = QStringLiteral("Stopped. The export was cancelled and its partial file deleted.");

    VideoExportRunner();
    virtual ~VideoExportRunner();
    VideoExportRunner(const VideoExportRunner &) = delete;
    VideoExportRunner &operator=(const VideoExportRunner &) = delete;

    // The process's runner (a permanent registry entry; a test may put its own first).
    static VideoExportRunner &instance();
    static bool isJobId(const QString &text);
    // Where and how the export worker script is fetched.
    static WorkerScript::Source workerSource();
    // One slot per six logical processors, 1 to 3.
    static int maxParallelFor(int processors);

    // "export" is a C++ keyword, hence the longer name.
    virtual QCoro::Task<VideoExportOutcome> exportProject(Request request);
    // Runs body in an export slot; its failure reaches the caller after the slot is released.
    QCoro::Task<Json> runInSlot(std::function<QCoro::Task<Json>()> body, Queued queued = {});
    // True when an export with that id existed and is now being stopped.
    bool cancel(const QString &jobId);
    // Running plus waiting (the device fact "exports").
    int activeJobs() const { return _running + int(_queue.size()); }
    int maxParallel() const { return maxParallelFor(processors); }

    // The worker's command line after the Node executable.
    struct WorkerArguments {
        QString script, projectId, runFolder, site, cacheDir;
        std::optional<QString> name, resolution;
        std::optional<double> maxDownloadMbps;
    };
    static QStringList _arguments(const WorkerArguments &args);
    static QString _phaseTitle(const QString &phase);
    // Turns the worker's progress lines into reports, dropping the ones that say too little new.
    struct ProgressReader {
        QString lastPhase;
        int lastPercent = -1;
        std::optional<Json> read(const QString &phase, double fraction);
    };
    // The waiting text for a place in the queue.
    static Json _queuedReport(int place);
    static QString _runFolderName(qint64 millis, const QString &projectId);

    // Replaceable collaborators (tests give their own).
    int processors;
    QString home;  // the export home, ~/Quarnhold/.export
    std::function<QCoro::Task<std::optional<QString>>()> nodeFinder;
    std::function<QString()> site;
    std::function<bool()> signedIn;
    // The signed-in person's ID token, refreshed; empty when none could be had.
    std::function<QCoro::Task<QString>()> idToken;
    std::function<QCoro::Task<QHash<QString, QString>>(QHash<QString, QString>)> environment;
    QByteArray publicKey = WorkerScript::builtInPublicKey();

private:
    struct Job;
    struct Worker;
    QCoro::Task<> _acquire(Queued queued, std::shared_ptr<Job> job);
    void _release();
    QCoro::Task<VideoExportOutcome> _run(Request request, std::shared_ptr<Job> job);
    // Starts the worker, reads it until it exits or runs out of time.
    QCoro::Task<std::shared_ptr<Worker>> _work(QString node, QStringList arguments, QHash<QString, QString> environment,
                                               std::shared_ptr<Job> job, std::function<void(const Json &)> onProgress);
    QCoro::Task<> _deleteRun(QString folder);
    void _sweepPartials();

    int _running = 0;
    std::deque<std::shared_ptr<platform::ResultSlot<bool>>> _queue;
    QHash<QString, std::shared_ptr<Job>> _jobs;
    QHash<QString, platform::Timestamp> _earlyCancels;
};

} // namespace qh
