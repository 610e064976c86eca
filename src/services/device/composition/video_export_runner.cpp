/*
 * Runs exports as coroutines that share a few slots. An export registers its job id and waits in
 * _acquire; then _run gathers Node, the signed script and a token, and _work starts the process
 * and turns its output into progress. Job links an export to cancel, which wakes a waiting one,
 * kills a running process, or leaves a flag that _run and _work test after their waits. Expected
 * failures come back in the outcome's error, while other exceptions are rethrown once the slot is
 * released. The maps, queue and counter have no lock, so calls must not overlap on different
 * threads.
 */
#include "services/device/composition/video_export_runner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <cmath>
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "core/quarnhold_paths.h"
#include "platform/async/result_slot.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "services/device/composition/composition_process.h"
#include "services/device/composition/node_runtime.h"

namespace qh {

namespace {
using namespace std::chrono_literals;

// A cancel woke a job that waited for a slot.
struct Stopped {};

// The timeout message in _work spells out 180 minutes, so the two must change together.
constexpr auto kTimeLimit = std::chrono::minutes(180);
constexpr auto kEarlyCancelLife = std::chrono::seconds(300);
constexpr int kStderrCap = 4000;
constexpr int kStderrShown = 300;

VideoExportOutcome stoppedOutcome() {
    VideoExportOutcome out;
    out.error = VideoExportRunner::kStopped;
    return out;
}

VideoExportOutcome failedOutcome(const QString &error) {
    VideoExportOutcome out;
    out.error = error;
    return out;
}

// Status is "running" even for an export that still waits in the queue. ProgressReader adds
// "percent" to the reports that have one.
Json report(const QString &summary, const QString &detail) {
    return Json{{"summary", toStd(summary)}, {"detail", toStd(detail)}, {"status", "running"}};
}

// FNV-1a: stable across runs, unlike qHash.
quint32 hash32(const QString &text) {
    quint32 h = 2166136261u;
    for (const char byte : text.toUtf8()) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed: 0xE9 must
        // enter as 0xE9, not 0xFFFFFFE9, or folder names would differ between platforms.
        h ^= quint8(byte);
        h *= 16777619u;
    }
    return h;
}

} // namespace

// Shared by exportProject, _run, _work and the _jobs map, so cancel can reach an export at
// whatever stage it is. It exists only for exports that were given a job id.
struct VideoExportRunner::Job {
    bool cancelled = false;
    // Set only while the export waits for a slot; cancel answers it with false, _release with
    // true.
    std::shared_ptr<platform::ResultSlot<bool>> queued;
    // Set only while the worker process runs, so cancel has nothing to kill before the start or
    // after the exit.
    std::shared_ptr<CompositionProcess> process;
};

// What the worker said while it ran.
struct VideoExportRunner::Worker {
    QString pending;  // stdout not yet ended by a line feed
    QString stderrText;
    std::optional<QString> error;
    std::optional<QString> file;
    qint64 bytes = 0;
    int exitCode = -1;
    // Cleared once the process has ended; output arriving later is then ignored.
    bool reading = true;
    bool timedOut = false;
    ProgressReader progress;
};

// The defaults bind to the real app. Each collaborator is a plain member, so it can be replaced
// after construction and before the first export.
VideoExportRunner::VideoExportRunner()
    : processors(QThread::idealThreadCount()),
      home(QuarnholdPaths::root() + QStringLiteral("/.export")),
      nodeFinder([] { return NodeRuntime::node(); }),
      site([] { return EnvConfig::websiteOrigin(); }),
      signedIn([] {
          platform::cloud::CloudAuth *auth = AppCloud::auth();
          return auth && auth->currentUser();
      }),
      idToken([]() -> QCoro::Task<QString> {
          platform::cloud::CloudAuth *auth = AppCloud::auth();
          if (!auth || !auth->currentUser()) co_return QString();
          // A failed token request becomes an empty string, which _run reports as an ordinary
          // failed outcome instead of an exception.
          try {
              const QString token = co_await auth->getIdToken(true);
              co_return token;
          } catch (const std::exception &) {
              co_return QString();
          }
      }),
      environment([](QHash<QString, QString> extra) { return NodeRuntime::environment(std::move(extra)); }) {}

VideoExportRunner::~VideoExportRunner() = default;

VideoExportRunner &VideoExportRunner::instance() {
    return *platform::Registry::instance().obtain<VideoExportRunner>(platform::PutOptions{.permanent = true});
}

bool VideoExportRunner::isJobId(const QString &text) {
    static const QRegularExpression form(QStringLiteral("^export_[0-9a-f]{8,64}$"));
    return form.match(text).hasMatch();
}

// Integer division, then a clamp: 4 processors give 0 and so 1 slot, 16 give 2, and 32 give 5 and
// so 3.
int VideoExportRunner::maxParallelFor(int processors) { return std::clamp(processors / 6, 1, 3); }

WorkerScript::Source VideoExportRunner::workerSource() {
    return WorkerScript::Source{QuarnholdPaths::root() + QStringLiteral("/.export"),
                              QStringLiteral("export-worker.mjs"),
                              QStringLiteral("export-worker.etag"),
                              QStringLiteral("/studio/tools/export-worker.mjs"),
                              QStringLiteral("QUARNHOLD BACKGROUND EXPORT"),
                              QStringLiteral("export worker download was not the script"),
                              QStringLiteral("export worker unavailable (HTTP %1)")};
}

// Optional values that are blank or malformed are left out without an error, so the worker then
// runs as if they had not been given.
QStringList VideoExportRunner::_arguments(const WorkerArguments &a) {
    QStringList out{a.script,      QStringLiteral("--project"), a.projectId, QStringLiteral("--out"),
                    a.runFolder,   QStringLiteral("--site"),    a.site,      QStringLiteral("--concurrency"),
                    QStringLiteral("1"), QStringLiteral("--cache-dir"), a.cacheDir};
    const QString name = a.name.value_or(QString()).trimmed();
    if (!name.isEmpty()) out << QStringLiteral("--name") << name;
    static const QRegularExpression size(QStringLiteral("^[0-9]+x[0-9]+$"));
    // Only digits, a lower-case x and digits pass, such as "1920x1080"; "1080p" is dropped.
    if (a.resolution && size.match(*a.resolution).hasMatch()) out << QStringLiteral("--res") << *a.resolution;
    if (a.maxDownloadMbps && std::isfinite(*a.maxDownloadMbps) && *a.maxDownloadMbps > 0) {
        // The C locale keeps the decimal point a dot on every system. A whole number gets a
        // fraction: 25 becomes "25.0", while 2.5 and exponent forms stay as they are.
        QString rate = QLocale::c().toString(*a.maxDownloadMbps, 'g', QLocale::FloatingPointShortest);
        if (!rate.contains(QLatin1Char('.')) && !rate.contains(QLatin1Char('e'))) rate += QStringLiteral(".0");
        out << QStringLiteral("--max-download-mbps") << rate;
    }
    return out;
}

// Prefixes are tested for phases that may carry more text after them, whole words for the rest. An
// unknown phase falls through to "Exporting", so a new one from the worker still shows a title.
QString VideoExportRunner::_phaseTitle(const QString &phase) {
    const QString p = phase.toLower();
    if (p.startsWith(QStringLiteral("opening"))) return QStringLiteral("Opening the editor");
    if (p.startsWith(QStringLiteral("project open"))) return QStringLiteral("Project open");
    if (p.startsWith(QStringLiteral("loading")) || p.startsWith(QStringLiteral("finishing")))
        return QStringLiteral("Loading the media");
    if (p == QStringLiteral("preparing")) return QStringLiteral("Preparing");
    if (p == QStringLiteral("muxing")) return QStringLiteral("Finishing the file");
    if (p == QStringLiteral("complete")) return QStringLiteral("Export complete");
    return QStringLiteral("Exporting");
}

// Returns a report only when the phase changes or a rendering percentage has moved on by at least
// 5. Other phases are reported once, on entry. The caller must pass the lines in order, since each
// is compared with the one before.
std::optional<Json> VideoExportRunner::ProgressReader::read(const QString &phase, double fraction) {
    std::optional<Json> out;
    if (phase == QStringLiteral("rendering") || phase == QStringLiteral("encoding")) {
        const double scaled = std::isfinite(fraction) ? std::floor(fraction * 100) : 0;
        // Converting a double outside the range of int is undefined, so the value is clamped
        // first; a fraction that is not finite counts as 0.
        const int percent = int(std::clamp(scaled, -1e9, 1e9));
        // lastPercent moves only when something is reported. After a report at 42, values 43 to 46
        // stay silent and 47 is the next one sent. A change from rendering to encoding reports at
        // any percentage.
        if (percent >= lastPercent + 5 || phase != lastPhase) {
            lastPercent = percent;
            Json r = report(QStringLiteral("Rendering the video"), QString::number(percent) + QStringLiteral("% of the frames"));
            r["percent"] = percent;
            out = std::move(r);
        }
    } else if (phase != lastPhase) {
        out = report(_phaseTitle(phase), phase);
    }
    lastPhase = phase;
    return out;
}

Json VideoExportRunner::_queuedReport(int place) {
    return report(QStringLiteral("Waiting to export"),
                  place == 1 ? QStringLiteral("Another export is running on this computer; this one is next")
                             : QString::number(place) + QStringLiteral(" exports are ahead of this one on this computer"));
}

// Joins the time and the project's hash in hex, so two projects started in the same millisecond
// normally get different folders, and the id itself never has to be a valid file name.
QString VideoExportRunner::_runFolderName(qint64 millis, const QString &projectId) {
    return QString::number(millis) + QLatin1Char('-') + QString::number(hash32(projectId), 16);
}

// Returns with a slot counted in _running, which the caller must give back with one _release. If
// it throws, no slot was taken and _release must not be called.
QCoro::Task<> VideoExportRunner::_acquire(Queued queued, std::shared_ptr<Job> job) {
    if (_running >= maxParallel()) {
        auto signal = std::make_shared<platform::ResultSlot<bool>>();
        if (job) job->queued = signal;
        // Read before the push, so the place counts this export: with two already waiting it is 3.
        // It is told once and not updated as the queue moves.
        const int place = int(_queue.size()) + 1;
        _queue.push_back(signal);
        if (queued) queued(place);
        const bool go = co_await signal->wait();
        if (job) job->queued.reset();
        // False comes only from cancel, which has already taken the signal out of the queue.
        if (!go) throw Stopped{};
    }
    ++_running;
}

void VideoExportRunner::_release() {
    --_running;
    if (_queue.empty()) return;
    const std::shared_ptr<platform::ResultSlot<bool>> next = _queue.front();
    // Taken off the queue before it is answered, so no other _release or cancel can find the same
    // signal and answer it again.
    _queue.pop_front();
    next->setValue(true);
}

QCoro::Task<Json> VideoExportRunner::runInSlot(std::function<QCoro::Task<Json>()> body, Queued queued) {
    // Without a Job there is nothing for cancel to find, so this wait ends only when a slot is
    // handed over.
    co_await _acquire(std::move(queued), nullptr);
    std::exception_ptr failure;
    Json result;
    try {
        result = co_await body();
    } catch (...) {
        // Held back until _release has run; otherwise a failing body would keep its slot for good
        // and, after a few failures, block the queue.
        failure = std::current_exception();
    }
    _release();
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<VideoExportOutcome> VideoExportRunner::exportProject(Request request) {
    const QString id = request.jobId.value_or(QString()).trimmed();
    // The cancel came before the export. Removing the entry uses it up, so a later export with the
    // same id runs normally.
    if (!id.isEmpty() && _earlyCancels.remove(id)) co_return stoppedOutcome();
    std::shared_ptr<Job> job;
    if (!id.isEmpty()) {
        job = std::make_shared<Job>();
        _jobs.insert(id, job);
    }
    // Copied out because request is moved into _run below, while the queue callback needs its own
    // hold on the function.
    const auto onProgress = request.onProgress;
    const Queued queued = [onProgress](int place) {
        if (onProgress) onProgress(_queuedReport(place));
    };
    VideoExportOutcome outcome;
    std::exception_ptr failure;
    bool acquired = false;
    try {
        co_await _acquire(queued, job);
        // Tells a cancel while waiting, where no slot was taken, from a failure inside _run, where
        // one must be given back.
        acquired = true;
        outcome = co_await _run(std::move(request), job);
    } catch (const Stopped &) {
        outcome = stoppedOutcome();
    } catch (...) {
        failure = std::current_exception();
    }
    if (acquired) _release();
    // A second export with the same id replaces the map entry. The comparison keeps the first one
    // from removing it when it ends, which would leave the second impossible to cancel.
    if (!id.isEmpty() && _jobs.value(id) == job) _jobs.remove(id);
    if (failure) std::rethrow_exception(failure);
    co_return outcome;
}

QCoro::Task<VideoExportOutcome> VideoExportRunner::_run(Request request, std::shared_ptr<Job> job) {
    const auto cancelled = [&job] { return job && job->cancelled; };
    const auto say = [&request](const Json &progress) {
        if (request.onProgress) request.onProgress(progress);
    };
    // The job may have been cancelled between being granted its slot and resuming here.
    if (cancelled()) co_return stoppedOutcome();
    if (!signedIn()) co_return failedOutcome(QStringLiteral("not signed in — sign in to the Quarnhold app to export"));

    auto finding = nodeFinder();
    const std::optional<QString> node = co_await std::move(finding);
    const QString website = site();
    if (!node) {
        const QUrl url(website);
        const QString domain = url.host().isEmpty() ? website : url.host();
        co_return failedOutcome(QStringLiteral("Exporting needs the Node.js that comes with Quarnhold, and it is missing from "
                                               "this install. Reinstall Quarnhold from ") +
                                domain + QStringLiteral("/download, then try again."));
    }

    WorkerScript::Source source = workerSource();
    // The script follows home, so a replaced home holds the script, the runs and the cache
    // together.
    source.folder = home;
    QString script;
    try {
        auto fetching = WorkerScript::fetch(source, website, publicKey);
        script = co_await std::move(fetching);
        // Checked again right before the start: the file may have changed since the fetch.
        if (!WorkerScript::storedIsAuthentic(script, publicKey))
            throw WorkerScriptError("the export worker's signature does not check out");
    } catch (const WorkerScriptError &e) {
        co_return failedOutcome(QStringLiteral("could not fetch the export worker: ") + QString::fromUtf8(e.what()));
    }

    auto asking = idToken();
    const QString token = co_await std::move(asking);
    if (token.isEmpty()) co_return failedOutcome(QStringLiteral("could not get a sign-in token"));

    const QString runFolder =
        home + QStringLiteral("/runs/") + _runFolderName(platform::now().millis(), request.projectId);
    const QString tmp = runFolder + QStringLiteral("/tmp");
    const QString cache = home + QStringLiteral("/cache");
    // Unlike the failures above, this is thrown: exportProject releases the slot and passes it on
    // to its caller.
    if (!QDir().mkpath(tmp) || !QDir().mkpath(cache))
        throw std::runtime_error("could not create the export's folder " + runFolder.toStdString());

    WorkerArguments args;
    args.script = script;
    args.projectId = request.projectId;
    args.runFolder = runFolder;
    args.site = website;
    args.cacheDir = cache;
    args.name = request.name;
    args.resolution = request.resolution;
    args.maxDownloadMbps = request.maxDownloadMbps;
    say(report(QStringLiteral("Starting the export"), QStringLiteral("Opening the video editor in the background on this computer")));
    // A cancel during the waits above found neither a queue signal nor a process and could only
    // set the flag. It is tested here, now that there is a run folder to delete.
    if (cancelled()) {
        co_await _deleteRun(runFolder);
        co_return stoppedOutcome();
    }

    // The token is passed in the environment because a command line can commonly be listed by
    // other processes. TEMP and TMP point into the run folder, so temporary files written there go
    // when _deleteRun removes it.
    QHash<QString, QString> extra{{QStringLiteral("QUARNHOLD_TOKEN"), token},
                                  {QStringLiteral("TEMP"), tmp},
                                  {QStringLiteral("TMP"), tmp}};
    auto preparing = environment(std::move(extra));
    QHash<QString, QString> env = co_await std::move(preparing);
    const platform::Timestamp started = platform::now();
    // say refers to request in this coroutine's frame, which stays alive because _work is awaited
    // right below.
    auto working = _work(*node, _arguments(args), std::move(env), job, say);
    const std::shared_ptr<Worker> worker = co_await std::move(working);
    const qint64 elapsedMs = (platform::now().micros() - started.micros()) / 1000;

    // Tested before the exit code, so a cancel that arrives as the worker finishes still counts as
    // stopped and its file is deleted.
    if (cancelled()) {
        co_await _deleteRun(runFolder);
        _sweepPartials();
        co_return stoppedOutcome();
    }
    // Exit code 0 alone is not enough: the worker must also have named its file, and the file must
    // exist. The run folder is kept only on this path, because it was given to the worker as the
    // output place.
    if (worker->exitCode == 0 && worker->file && QFileInfo(*worker->file).isFile()) {
        VideoExportOutcome done;
        done.file = worker->file;
        done.bytes = worker->bytes;
        done.seconds = double(elapsedMs) / 1000.0;
        co_return done;
    }
    co_await _deleteRun(runFolder);
    // The most specific cause wins: the worker's own error or the timeout, then the end of stderr,
    // then the bare exit code.
    if (worker->error) co_return failedOutcome(*worker->error);
    const QString tail = worker->stderrText.trimmed();
    if (!tail.isEmpty()) co_return failedOutcome(tail.right(kStderrShown));
    co_return failedOutcome(QStringLiteral("the export stopped (exit ") + QString::number(worker->exitCode) + QLatin1Char(')'));
}

QCoro::Task<std::shared_ptr<VideoExportRunner::Worker>> VideoExportRunner::_work(
    QString node, QStringList arguments, QHash<QString, QString> environment, std::shared_ptr<Job> job,
    std::function<void(const Json &)> onProgress) {
    auto worker = std::make_shared<Worker>();
    const auto onLine = [worker, onProgress](const QString &line) {
        // Lines that do not yield a JSON object are skipped, so stray text on stdout does not end
        // the export.
        const Json message = parseJson(line.trimmed().toStdString());
        if (!message.is_object()) return;
        const QString event = json::text(message, "event");
        if (event == QStringLiteral("progress")) {
            const QString phase = json::text(message, "phase");
            const double fraction = json::optNumber(json::member(message, "fraction")).value_or(0.0);
            const std::optional<Json> said = worker->progress.read(phase, fraction);
            if (said && onProgress) onProgress(*said);
        } else if (event == QStringLiteral("done")) {
            worker->file = json::text(message, "file");
            worker->bytes = json::truncatedInt(json::member(message, "bytes")).value_or(0);
        } else if (event == QStringLiteral("error")) {
            const Json *error = json::member(message, "error");
            worker->error = error && !error->is_null() ? json::text(error) : QStringLiteral("export failed");
        }
    };
    CompositionProcess::Options options;
    options.program = node;
    options.arguments = arguments;
    options.environment = std::move(environment);
    options.onStdout = [worker, onLine](const QString &chunk) {
        if (!worker->reading) return;
        worker->pending += chunk;
        qsizetype end;
        // Chunks need not end at line ends. With "ab\ncd" the loop handles "ab" and leaves "cd" in
        // pending until the next chunk completes it.
        while ((end = worker->pending.indexOf(QLatin1Char('\n'))) >= 0) {
            const QString line = worker->pending.left(end);
            worker->pending.remove(0, end + 1);
            onLine(line);
        }
    };
    options.onStderr = [worker](const QString &chunk) {
        // The size is tested before appending, so the text can pass the cap by part of one chunk;
        // after that, further chunks are dropped.
        if (worker->reading && worker->stderrText.size() < kStderrCap) worker->stderrText += chunk;
    };
    const std::shared_ptr<CompositionProcess> process = CompositionProcess::start(std::move(options));
    if (job) {
        job->process = process;
        // A cancel while the environment was being prepared had no process to kill, so the flag is
        // tested as soon as the process is published in the job.
        if (job->cancelled) process->killTree();
    }
    // The callback holds the process and the worker itself. It only records the timeout and kills;
    // the wait below then ends in the usual way, and an error the worker already reported is kept.
    platform::TimerHandle limit = platform::Clock::current().singleShot(kTimeLimit, [process, worker] {
        worker->timedOut = true;
        if (!worker->error) worker->error = QStringLiteral("the export did not finish within 180 minutes");
        process->killTree();
    });
    const int code = co_await process->exited();
    limit.cancel();
    // A last line without its line feed still counts.
    if (!worker->pending.trimmed().isEmpty()) onLine(worker->pending);
    worker->pending.clear();
    // From here on late chunks are ignored. This matters because the output callbacks reach say,
    // whose request is gone once _run has returned.
    worker->reading = false;
    // A timeout forces -1, so a process that still exits with 0 is not taken for a finished
    // export.
    worker->exitCode = worker->timedOut ? -1 : code;
    if (job) job->process.reset();
    co_return worker;
}

// Trims the id just as exportProject does, so both look up the same key. A true result means the
// stop has begun, not that the process is gone or the files are deleted.
bool VideoExportRunner::cancel(const QString &jobId) {
    const QString id = jobId.trimmed();
    if (const std::shared_ptr<Job> job = _jobs.value(id)) {
        job->cancelled = true;
        if (job->queued && !job->queued->isSet()) {
            // The local copy keeps the signal alive even if the waiter resumes inside setValue and
            // resets job->queued.
            const std::shared_ptr<platform::ResultSlot<bool>> signal = job->queued;
            std::erase(_queue, signal);
            signal->setValue(false);
        }
        if (job->process) job->process->killTree();
        return true;
    }
    // Only well-formed ids are remembered, so arbitrary text cannot fill the map.
    if (!isJobId(id)) return false;
    const platform::Timestamp now = platform::now();
    const qint64 life = std::chrono::duration_cast<std::chrono::microseconds>(kEarlyCancelLife).count();
    // Entries older than 300 seconds are cleared out whenever a new one is added, so the map needs
    // no timer of its own.
    _earlyCancels.removeIf([&](const auto &entry) { return now.micros() - entry.value().micros() > life; });
    _earlyCancels.insert(id, now);
    return false;
}

// Removal can fail while a process still holds a file open, so it is tried up to 10 times, half a
// second apart. After about 5 seconds it gives up without an error and the folder stays.
QCoro::Task<> VideoExportRunner::_deleteRun(QString folder) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!QFileInfo::exists(folder) || QDir(folder).removeRecursively()) co_return;
        co_await platform::sleep(500ms);
    }
}

// The cancelled export still holds its own slot here, so a count of 1 means that it is alone.
void VideoExportRunner::_sweepPartials() {
    // Other exports may still be writing into the shared cache.
    if (_running > 1) return;
    // Looks only at files directly in the cache folder, not in subfolders, and removes just the
    // ones ending in ".part"; finished downloads stay for the next export.
    QDirIterator files(home + QStringLiteral("/cache"), QDir::Files | QDir::Hidden);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.endsWith(QStringLiteral(".part"))) QFile::remove(path);
    }
}

} // namespace qh
