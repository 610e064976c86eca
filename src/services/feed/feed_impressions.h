#pragma once
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcorotask.h>
#include "platform/async/shared_task.h"
#include "platform/time/clock.h"

namespace qh {

// Counts the public feed's posts that were really seen (half in view for one unbroken second,
// or at once when a caller says so), once per signed-in account for the life of the process,
// and reports them to the server in batches. Nothing is kept on disk: a restart counts again.
class FeedImpressions : public QObject {
    Q_OBJECT
public:
    enum class Lifecycle { Resumed, Inactive, Hidden, Paused, Detached };

    static constexpr auto Dwell = std::chrono::seconds(1);
    static constexpr auto SendDelay = std::chrono::seconds(15);
    static constexpr auto RequestTimeout = std::chrono::seconds(15);
    static constexpr auto ResetLimit = std::chrono::seconds(4);
    static constexpr int SendAtOnce = 30;
    static constexpr int BatchSize = 100;
    static constexpr int FlushPasses = 20;

    static FeedImpressions &instance();

    // Every change of a tracked view's visible share (0 to 1).
    void onVisibilityChanged(const QString &postId, double fraction);
    // Counts the post now, without the dwell (the caller has its own rule).
    void recordSeen(const QString &postId);
    // Sends what is queued, up to twenty batches; never fails.
    QCoro::Task<> flush();
    // flush() for at most four seconds, then forgets everything, the account included.
    QCoro::Task<> flushAndReset();
    // The application's lifecycle: leaving the screen drops unfinished dwells; both leaving and
    // losing focus send the queue.
    void onLifecycleChanged(Lifecycle state);

    // Readings for the tests and the bench.
    bool isCounted(const QString &postId) const { return _counted.contains(postId); }
    const QStringList &queued() const { return _queue; }
    int pendingDwells() const { return static_cast<int>(_pending.size()); }
    bool isSending() const { return _flight.isRunning(); }

private:
    struct Pending {
        platform::TimerHandle timer;
        std::optional<QString> account;
    };

    void _start();
    void _adoptCurrentAccount();
    void _count(const QString &postId);
    void _scheduleSend();
    QCoro::Task<> _send();
    static QCoro::Task<> _post(QStringList batch);
    void _reset();
    void cancelDwells();

    QSet<QString> _counted;
    QHash<QString, Pending> _pending;
    QStringList _queue;
    platform::TimerHandle _sendTimer;
    platform::SharedTask<> _flight;
    std::optional<QString> _account;
    bool _started = false;
};

} // namespace qh
