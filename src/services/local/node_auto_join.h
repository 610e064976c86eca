#pragma once
#include <QObject>
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "platform/time/clock.h"

namespace qh {

// Keeps this computer linked to the person's device mesh through the local service: asks for
// the link's state, reconnects an idle link, pairs afresh with the person's sign-in token, and
// retries on a ladder of delays. What it does goes to the mesh log. One per process.
class NodeAutoJoin : public QObject {
    Q_OBJECT
public:
    static constexpr int LadderSteps = 5;
    static constexpr auto Check = std::chrono::seconds(300);
    static NodeAutoJoin &instance();
    NodeAutoJoin() = default;
    ~NodeAutoJoin() override;

    void start();
    // Cancels the pending retry and tries at once, forced.
    QCoro::Task<bool> repair();
    QCoro::Task<bool> tryJoin(bool force = false);

    // ---- pure parts
    // "pair", "done", "reconnect" or "wait".
    static QString nextStep(const Json &status);
    static bool needsRepair(const Json &status);
    // The ladder's delay at a step (0..4).
    static std::chrono::seconds ladder(int step);
    // Appends a line to mesh.log in the app's log folder (emptied past 256 KiB); errors are ignored.
    static void note(const QString &text);
    static QString logPath();

    int retryStep() const { return _retryStep; }
    bool retryPending() const { return _retry.isActive(); }

private:
    void scheduleRetry();
    void cancelRetry() { _retry.cancel(); }

    bool _started = false;
    bool _joining = false;
    int _retryStep = 0;
    bool _refresh = false;
    std::optional<platform::Timestamp> _lastRepair;
    platform::TimerHandle _retry, _periodic;
    platform::Subscription _auth;
};

} // namespace qh
