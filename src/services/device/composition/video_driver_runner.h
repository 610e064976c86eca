#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/device/composition/worker_script.h"

namespace qh {

class VideoExportRunner;

// Follows a server video project on this computer with the website's signed video driver: one
// driver per project (later callers join it), fresh sign-in tokens on its stdin, its progress
// lines to every caller, a watchdog for silence, sleep and the deadline, and up to three tries.
class VideoDriverRunner {
public:
    using Progress = std::function<void(const QString &)>;
    using Micros = std::chrono::microseconds;

    // Fired by the caller when its agent step is stopped by the person.
    class Release {
    public:
        void fire();
        bool fired() const { return _fired; }

    private:
        friend class VideoDriverRunner;
        bool _fired = false;
        std::vector<std::function<void()>> _listeners;
    };

    static VideoDriverRunner &instance();

    // One answer map; never throws.
    QCoro::Task<Json> drive(Progress progress, QString projectId, bool render, std::shared_ptr<Release> release = {});
    // Stops every follow and every driver (quit): the stop line, then a kill after 1.5 s.
    QCoro::Task<> stopAll();
    int runningDrivers() const { return int(_live.size()); }

    static Json stoppedAnswer(const QString &projectId, bool render);
    // The home folder's script, tag, address and marker.
    static WorkerScript::Source scriptSource();
    static Json _failed(const QString &projectId, const QString &error, bool interrupted = false);
    static bool isProjectId(const QString &text);

    static constexpr int kFollowSlots = 4;

    // Replaceable collaborators (tests give their own).
    std::function<QCoro::Task<std::optional<QString>>()> nodeFinder;
    std::function<QString()> site;
    QByteArray publicKey = WorkerScript::builtInPublicKey();
    QString home;  // ~/Quarnhold/.video-driver
    // The signed-in person's ID token, refreshed; empty when nobody is signed in.
    std::function<QCoro::Task<QString>()> token;
    // This computer's device id and label.
    std::function<std::pair<QString, QString>()> device;
    std::function<QCoro::Task<QHash<QString, QString>>(QHash<QString, QString>)> environment;
    std::function<Micros(int attempt)> retryDelay;
    // The export runner whose slots render follows share.
    std::function<VideoExportRunner &()> exportRunner;
    // Lowers a started driver's priority (renice 10), so that following a video never slows
    // the person's own work.
    std::function<void(qint64 pid)> lowerPriority;
    Micros watchdogTick = std::chrono::seconds(15);
    Micros silenceLimit = std::chrono::seconds(180);

    VideoDriverRunner();
    ~VideoDriverRunner();

private:
    struct Signal;
    struct Caller;
    struct Follow;
    struct Live;
    struct Once;
    QCoro::Task<Json> _start(std::shared_ptr<Follow> follow, std::shared_ptr<Caller> caller);
    QCoro::Task<Json> _followSlot(std::shared_ptr<Follow> follow);
    QCoro::Task<Json> _run(std::shared_ptr<Follow> follow);
    QCoro::Task<std::shared_ptr<Once>> _once(std::shared_ptr<Follow> follow, std::shared_ptr<Micros> deadline);
    QCoro::Task<QString> _script();
    static QCoro::Task<> _stopLive(std::shared_ptr<Live> live, bool gently, Micros grace);
    static void _lowerPriority(qint64 pid);

    QHash<QString, std::shared_ptr<Follow>> _follows;
    QList<std::shared_ptr<Live>> _live;
    int _active = 0;
    QList<std::shared_ptr<Signal>> _waiting;
    // Watched by drivers that may exit after this runner is gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh
