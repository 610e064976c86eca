#include "services/device/composition/video_driver_runner.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "core/quarnhold_paths.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/device/channel/device_presence.h"
#include "services/device/composition/composition_process.h"
#include "services/device/composition/node_runtime.h"
#include "services/device/composition/video_driver_script.h"
#include "services/device/composition/video_export_runner.h"

namespace qh {

namespace {
using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

constexpr Micros kSleepGap = 60s;
constexpr Micros kTokenEvery = 2400s;
constexpr Micros kAnswerWatch = 2100s;
constexpr Micros kStopGrace = 5s;
constexpr int kDriverStderrCap = 4000;

qint64 nowUs() { return platform::now().micros(); }

} // namespace

// A one-shot signal that any number of waits can watch.
struct VideoDriverRunner::Signal {
    bool fired = false;
    std::vector<std::function<void()>> listeners;
    void fire() {
        if (fired) return;
        fired = true;
        const auto toCall = std::move(listeners);
        listeners.clear();
        for (const auto &fn : toCall) fn();
    }
    void listen(std::function<void()> fn) {
        if (fired) fn();
        else listeners.push_back(std::move(fn));
    }
};

namespace {


// Waits for the first of the signals, or for the time limit when there is one.
template <typename S>
QCoro::Task<> firstSignal(std::vector<std::shared_ptr<S>> watched, std::optional<Micros> limit) {
    auto slot = std::make_shared<platform::ResultSlot<bool>>();
    for (const auto &signal : watched)
        signal->listen([weak = std::weak_ptr(slot)] {
            if (auto s = weak.lock()) s->setValue(true);
        });
    platform::TimerHandle timer;
    if (limit) timer = platform::Clock::current().singleShot(*limit, [weak = std::weak_ptr(slot)] {
        if (auto s = weak.lock()) s->setValue(false);
    });
    co_await slot->wait();
    timer.cancel();
}

} // namespace

void VideoDriverRunner::Release::fire() {
    if (_fired) return;
    _fired = true;
    const auto toCall = std::move(_listeners);
    _listeners.clear();
    for (const auto &fn : toCall) fn();
}

struct VideoDriverRunner::Caller {
    Progress progress;
    std::shared_ptr<Signal> released = std::make_shared<Signal>();
};

struct VideoDriverRunner::Live {
    std::shared_ptr<CompositionProcess> process;
    std::optional<qint64> answeredAt;
    bool stopping = false;
    bool exited = false;
    std::shared_ptr<Signal> exitSignal = std::make_shared<Signal>();
};

struct VideoDriverRunner::Follow {
    QString projectId;
    bool render = false;
    QList<std::shared_ptr<Caller>> callers;
    std::optional<Json> done;
    std::shared_ptr<Signal> doneSignal = std::make_shared<Signal>();
    std::shared_ptr<Signal> stopSignal = std::make_shared<Signal>();
    bool stopped = false;
    std::shared_ptr<Live> current;
    std::function<void()> stopHook;
    QString lastLine;

    void stop() {
        if (stopped) return;
        stopped = true;
        stopSignal->fire();
        if (stopHook) {
            const auto hook = stopHook;
            hook();
        }
    }
    void line(const QString &text) {
        if (text.isEmpty() || text == lastLine) return;
        lastLine = text;
        const auto everyone = callers;
        for (const auto &caller : everyone) {
            if (!caller->progress) continue;
            try {
                caller->progress(text);
            } catch (...) {
            }
        }
    }
    void finish(const Json &answer) {
        if (done) return;
        done = answer;
        doneSignal->fire();
    }
};

// One attempt: what the driver said, and when.
struct VideoDriverRunner::Once {
    std::optional<Json> answer;
    std::optional<QString> error;
    int exitCode = 0;
    bool stalled = false;
    bool timedOut = false;
    // The watch of one running driver.
    bool known = false;
    std::shared_ptr<Signal> knownSignal = std::make_shared<Signal>();
    qint64 lastOutput = 0, lastTick = 0, lastToken = 0, deadline = 0;
    QString lastError, stderrText, pending;
};

VideoDriverRunner::VideoDriverRunner()
    : nodeFinder([] { return NodeRuntime::node(); }),
      site([] { return EnvConfig::websiteOrigin(); }),
      home(QuarnholdPaths::root() + QStringLiteral("/.video-driver")),
      token([]() -> QCoro::Task<QString> {
          platform::cloud::CloudAuth *auth = AppCloud::auth();
          if (!auth || !auth->currentUser()) co_return QString();
          const QString fresh = co_await auth->getIdToken(true);
          co_return fresh;
      }),
      device([] {
          DevicePresence &self = DevicePresence::instance();
          return std::pair<QString, QString>(self.id(), self.label());
      }),
      environment([](QHash<QString, QString> extra) { return NodeRuntime::environment(std::move(extra)); }),
      retryDelay([](int attempt) { return attempt == 1 ? Micros(3s) : Micros(15s); }),
      exportRunner([]() -> VideoExportRunner & { return VideoExportRunner::instance(); }),
      lowerPriority(&VideoDriverRunner::_lowerPriority) {}

VideoDriverRunner::~VideoDriverRunner() {
    const auto drivers = _live;
    for (const auto &live : drivers)
        if (live->process && !live->exited) live->process->killTree();
}

VideoDriverRunner &VideoDriverRunner::instance() {
    static VideoDriverRunner runner;
    return runner;
}

bool VideoDriverRunner::isProjectId(const QString &text) {
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{4,128}$"));
    return form.match(text).hasMatch();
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

QCoro::Task<Json> VideoDriverRunner::drive(Progress progress, QString projectId, bool render, std::shared_ptr<Release> release) {
    const QString id = projectId.trimmed();
    if (!isProjectId(id)) co_return Json{{"ok", false}, {"error", "project_id is required: the id video_project returned."}};
    auto caller = std::make_shared<Caller>();
    caller->progress = std::move(progress);
    if (release) {
        if (release->fired()) caller->released->fire();
        else release->_listeners.push_back([released = caller->released] { released->fire(); });
    }

    // One driver per project: a follow of the other kind ends first.
    if (const std::shared_ptr<Follow> other = _follows.value(id); other && other->render != render) {
        std::vector<std::shared_ptr<Signal>> either{other->doneSignal, caller->released};
        co_await firstSignal(std::move(either), std::nullopt);
        if (caller->released->fired) co_return stoppedAnswer(id, render);
    }
    if (const std::shared_ptr<Follow> same = _follows.value(id); same && same->render == render) {
        same->callers.append(caller);
        std::vector<std::shared_ptr<Signal>> either{same->doneSignal, caller->released};
        co_await firstSignal(std::move(either), std::nullopt);
        same->callers.removeAll(caller);
        if (same->done) {
            Json answer = *same->done;
            co_return answer;
        }
        if (same->callers.isEmpty()) same->stop();
        co_return stoppedAnswer(id, render);
    }

    auto follow = std::make_shared<Follow>();
    follow->projectId = id;
    follow->render = render;
    follow->callers.append(caller);
    _follows.insert(id, follow);
    caller->released->listen([weak = std::weak_ptr(follow), weakCaller = std::weak_ptr(caller)] {
        const auto f = weak.lock();
        if (!f) return;
        f->callers.removeAll(weakCaller.lock());
        if (f->callers.isEmpty()) f->stop();
    });
    auto running = _start(follow, caller);
    Json answer = co_await std::move(running);
    co_return answer;
}

QCoro::Task<Json> VideoDriverRunner::_start(std::shared_ptr<Follow> follow, std::shared_ptr<Caller>) {
    Json answer;
    try {
        if (follow->render) {
            const VideoExportRunner::Queued queued = [follow](int place) {
                follow->line(place == 1 ? QStringLiteral("Waiting to be put together: another video is being exported on this computer")
                                        : QStringLiteral("Waiting to be put together: ") + QString::number(place) +
                                              QStringLiteral(" exports are ahead of it on this computer"));
            };
            auto slotted = exportRunner().runInSlot([this, follow]() { return _run(follow); }, queued);
            answer = co_await std::move(slotted);
        } else {
            auto slotted = _followSlot(follow);
            answer = co_await std::move(slotted);
        }
    } catch (const std::exception &e) {
        answer = Json{{"ok", false},
                      {"project_id", toStd(follow->projectId)},
                      {"error", std::string("The video could not be followed on this computer: ") + e.what()}};
    }
    follow->finish(answer);
    if (_follows.value(follow->projectId) == follow) _follows.remove(follow->projectId);
    co_return answer;
}

QCoro::Task<Json> VideoDriverRunner::_followSlot(std::shared_ptr<Follow> follow) {
    if (_active >= kFollowSlots) {
        auto wake = std::make_shared<Signal>();
        _waiting.append(wake);
        follow->line(QStringLiteral("Waiting: 4 other videos are being made on this computer"));
        std::vector<std::shared_ptr<Signal>> either{wake, follow->stopSignal};
        co_await firstSignal(std::move(either), std::nullopt);
        if (!wake->fired) {
            _waiting.removeAll(wake);
            co_return stoppedAnswer(follow->projectId, false);
        }
    }
    ++_active;
    Json result;
    std::exception_ptr failure;
    try {
        auto running = _run(follow);
        result = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    --_active;
    if (!_waiting.isEmpty()) _waiting.takeFirst()->fire();
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<Json> VideoDriverRunner::_run(std::shared_ptr<Follow> follow) {
    const Micros limit = follow->render ? Micros(std::chrono::minutes(180)) : Micros(std::chrono::minutes(15));
    const qint64 deadline = nowUs() + limit.count();
    int attempt = 0;
    bool refusedOnce = false;
    std::shared_ptr<Once> last;
    std::optional<Json> kept;
    for (;;) {
        if (follow->stopped) co_return stoppedAnswer(follow->projectId, follow->render);
        auto trying = _once(follow, std::make_shared<Micros>(deadline));
        last = co_await std::move(trying);
        if (follow->stopped) {
            if (last->answer) {
                Json answer = *last->answer;
                co_return answer;
            }
            co_return stoppedAnswer(follow->projectId, follow->render);
        }
        if (last->answer) {
            if (json::isTrue(*last->answer, "refused")) {
                if (!refusedOnce) {
                    refusedOnce = true;
                    continue;
                }
                follow->line(QStringLiteral("Quarnhold did not accept this computer's sign-in. Sign in again to keep making the "
                                            "video. Nothing was lost."));
                Json answer = *last->answer;
                co_return answer;
            }
            if (follow->render || !json::isTrue(*last->answer, "interrupted")) {
                Json answer = *last->answer;
                co_return answer;
            }
            kept = last->answer;
        } else if (last->error) {
            co_return _failed(follow->projectId, *last->error);
        }
        if (attempt >= 2 || nowUs() >= deadline) break;
        follow->line(QStringLiteral("Picking the video up again"));
        std::vector<std::shared_ptr<Signal>> stop{follow->stopSignal};
        co_await firstSignal(std::move(stop), retryDelay(attempt + 1));
        ++attempt;
    }
    if (kept) {
        Json answer = *kept;
        co_return answer;
    }
    const QString minutes = QString::number(std::chrono::duration_cast<std::chrono::minutes>(limit).count());
    QString text;
    if (last->timedOut && follow->render) {
        text = QStringLiteral("Putting it together took longer than ") + minutes +
               QStringLiteral(" minutes on this computer, so it was stopped. Nothing was saved. Every shot is kept: video_render "
                              "tries again.");
    } else if (last->timedOut) {
        text = QStringLiteral("Still being made after ") + minutes +
               QStringLiteral(" minutes. Tell the person it is on its way; video_wait again keeps following it.");
    } else {
        const QString how = last->stalled ? QStringLiteral("stopped answering")
                                          : QStringLiteral("ended unexpectedly") +
                                                (last->exitCode != 0 ? QStringLiteral(" (exit ") + QString::number(last->exitCode) +
                                                                           QLatin1Char(')')
                                                                     : QString());
        text = QStringLiteral("The video stopped moving on this computer: the part of Quarnhold that makes it here ") + how +
               QStringLiteral(". Nothing was lost: the video stays where it got to, and video_wait carries it on from there.");
    }
    co_return _failed(follow->projectId, text, true);
}

namespace {

QCoro::Task<> sendToken(std::function<QCoro::Task<QString>()> source, std::shared_ptr<CompositionProcess> process) {
    QString fresh;
    try {
        auto asking = source();
        fresh = co_await std::move(asking);
    } catch (...) {
        co_return;
    }
    if (!fresh.isEmpty()) process->write(VideoDriverScript::tokenLine(fresh) + '\n');
}

} // namespace

QCoro::Task<QString> VideoDriverRunner::_script() {
    WorkerScript::Source source = scriptSource();
    source.folder = home;
    auto fetching = WorkerScript::fetch(source, site(), publicKey);
    const QString script = co_await std::move(fetching);
    // Checked again right before the start.
    if (!WorkerScript::storedIsAuthentic(script, publicKey)) throw WorkerScriptError("the video driver's signature does not check out");
    co_return script;
}

QCoro::Task<std::shared_ptr<VideoDriverRunner::Once>> VideoDriverRunner::_once(std::shared_ptr<Follow> follow,
                                                                               std::shared_ptr<Micros> deadline) {
    auto once = std::make_shared<Once>();
    auto finding = nodeFinder();
    const std::optional<QString> node = co_await std::move(finding);
    const QString website = site();
    if (!node) {
        once->error = QStringLiteral("Making a video needs the Node.js that comes with Quarnhold, and it is missing from this "
                                     "install. Reinstall Quarnhold from ") +
                      website + QStringLiteral("/download, then try again.");
        co_return once;
    }
    QString script;
    try {
        auto fetching = _script();
        script = co_await std::move(fetching);
    } catch (const std::exception &e) {
        once->error = QStringLiteral("This computer could not get Quarnhold's video maker from the site (") +
                      QString::fromUtf8(e.what()) + QStringLiteral("). Nothing was started; try again when it is online.");
        co_return once;
    }
    QString signInToken;
    try {
        auto asking = token();
        signInToken = co_await std::move(asking);
    } catch (...) {
    }
    if (signInToken.isEmpty()) {
        once->error = QStringLiteral("Not signed in: sign in to the Quarnhold app on this computer, then try again.");
        co_return once;
    }
    const auto [deviceId, label] = device();
    QDir().mkpath(home);
    if (follow->stopped) co_return once;

    const QString name = label.trimmed().isEmpty() ? QStringLiteral("this computer") : label.trimmed();
    QHash<QString, QString> extra{{QStringLiteral("QUARNHOLD_TOKEN"), signInToken}};
    auto preparing = environment(std::move(extra));
    QHash<QString, QString> env = co_await std::move(preparing);

    auto live = std::make_shared<Live>();
    const auto settle = [once, live, weak = std::weak_ptr(follow)] {
        if (once->known) return;
        once->known = true;
        if (once->answer) live->answeredAt = nowUs();
        if (const auto f = weak.lock(); f && f->current == live) {
            f->current.reset();
            f->stopHook = nullptr;
        }
        once->knownSignal->fire();
    };
    const auto onLine = [once, settle, weak = std::weak_ptr(follow)](const QString &text) {
        once->lastOutput = nowUs();
        const DriverLine line = VideoDriverScript::read(text);
        if (line.kind == QStringLiteral("working")) {
            if (!once->known && !line.text.isEmpty())
                if (const auto f = weak.lock()) f->line(line.text);
        } else if (line.kind == QStringLiteral("answer")) {
            if (!once->known && !once->stalled && !once->timedOut) {
                once->answer = line.answer;
                once->exitCode = 0;
                settle();
            }
        } else if (line.kind == QStringLiteral("error")) {
            once->lastError = line.text;
        }
    };
    CompositionProcess::Options options;
    options.program = *node;
    options.arguments = VideoDriverScript::args(website, deviceId, name, home, follow->projectId, follow->render, script);
    options.environment = std::move(env);
    options.keepStdin = true;
    options.onStdout = [once, onLine](const QString &chunk) {
        once->pending += chunk;
        qsizetype end;
        while ((end = once->pending.indexOf(QLatin1Char('\n'))) >= 0) {
            const QString line = once->pending.left(end);
            once->pending.remove(0, end + 1);
            onLine(line);
        }
    };
    options.onStderr = [once](const QString &chunk) {
        if (once->stderrText.size() < kDriverStderrCap) once->stderrText += chunk;
    };
    try {
        live->process = CompositionProcess::start(std::move(options));
    } catch (const std::exception &e) {
        once->error = QStringLiteral("The video could not be started on this computer: ") + QString::fromUtf8(e.what());
        co_return once;
    }
    if (lowerPriority) lowerPriority(live->process->processId());
    _live.append(live);
    follow->current = live;
    const qint64 started = nowUs();
    once->lastOutput = once->lastTick = once->lastToken = started;
    once->deadline = std::chrono::duration_cast<Micros>(*deadline).count();
    follow->stopHook = [live] { platform::fireAndForget(_stopLive(live, true, kStopGrace), QStringLiteral("[video-driver]")); };

    const auto tokenSource = token;
    const Micros silence = silenceLimit;
    platform::TimerHandle watchdog = platform::Clock::current().periodic(watchdogTick, [once, live, tokenSource, silence] {
        const qint64 now = nowUs();
        const qint64 gap = now - once->lastTick;
        once->lastTick = now;
        if (gap > kSleepGap.count()) {
            // The computer slept: the silence and the deadline do not count that time.
            once->lastOutput = now;
            once->deadline += gap;
            once->lastToken = now - kTokenEvery.count();
        }
        if (now - once->lastToken >= kTokenEvery.count()) {
            once->lastToken = now;
            platform::fireAndForget(sendToken(tokenSource, live->process), QStringLiteral("[video-driver]"));
        }
        if (once->known) {
            const bool longAfter = live->answeredAt && now - *live->answeredAt > kAnswerWatch.count();
            if (longAfter || now - once->lastOutput > silence.count())
                platform::fireAndForget(_stopLive(live, true, kStopGrace), QStringLiteral("[video-driver]"));
        } else if (now - once->lastOutput > silence.count()) {
            once->stalled = true;
            live->process->killTree();
        } else if (now > once->deadline) {
            once->timedOut = true;
            live->process->killTree();
        }
    });
    live->process->whenExited([this, alive = std::weak_ptr(_alive), once, live, settle, onLine, watchdog](int code) mutable {
        watchdog.cancel();
        if (!once->pending.trimmed().isEmpty()) onLine(once->pending);
        once->pending.clear();
        live->exited = true;
        live->process->closeStdin();
        if (alive.lock()) _live.removeAll(live);
        live->exitSignal->fire();
        if (once->known) return;
        const QString detail = !once->lastError.isEmpty() ? once->lastError : once->stderrText.trimmed().right(300);
        if ((code == 1 || code == 2) && !once->stalled && !once->timedOut && !live->stopping) {
            once->error = QStringLiteral("The video could not be followed on this computer") +
                          (detail.isEmpty() ? QStringLiteral(" (exit ") + QString::number(code) + QLatin1Char(')')
                                            : QStringLiteral(": ") + detail) +
                          QLatin1Char('.');
        } else {
            once->exitCode = code;
        }
        settle();
    });
    std::vector<std::shared_ptr<Signal>> known{once->knownSignal};
    co_await firstSignal(std::move(known), std::nullopt);
    co_return once;
}

QCoro::Task<> VideoDriverRunner::_stopLive(std::shared_ptr<Live> live, bool gently, Micros grace) {
    if (live->exited) co_return;
    if (!live->stopping) {
        live->stopping = true;
        if (gently) live->process->write(VideoDriverScript::stopLine() + '\n');
    }
    if (gently) {
        std::vector<std::shared_ptr<Signal>> exit{live->exitSignal};
        co_await firstSignal(std::move(exit), grace);
        if (!live->exited) live->process->killTree();
    } else {
        live->process->killTree();
    }
    std::vector<std::shared_ptr<Signal>> exit{live->exitSignal};
    co_await firstSignal(std::move(exit), Micros(3s));
}

void VideoDriverRunner::_lowerPriority(qint64 pid) {
    if (pid <= 0) return;
    QProcess renice;
    renice.setProgram(QStringLiteral("renice"));
    renice.setArguments({QStringLiteral("-n"), QStringLiteral("10"), QStringLiteral("-p"), QString::number(pid)});
    renice.setStandardOutputFile(QProcess::nullDevice());
    renice.setStandardErrorFile(QProcess::nullDevice());
    renice.startDetached();
}

QCoro::Task<> VideoDriverRunner::stopAll() {
    const auto follows = _follows.values();
    for (const auto &follow : follows) follow->stop();
    std::vector<QCoro::Task<>> stopping;
    const auto drivers = _live;
    for (const auto &live : drivers) stopping.push_back(_stopLive(live, true, Micros(1500ms)));
    for (auto &task : stopping) co_await std::move(task);
}

} // namespace qh
