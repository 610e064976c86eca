#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>

#include "services/loops/model/loop.h"
#include "platform/async/subscription.h"
#include "platform/time/clock.h"
#include "services/loops/refusal_backoff.h"

namespace qh {

// The desktop's clock for activity cards: keeps the person's current cards from the live card
// view and, every 30 s, fires the scheduled cards whose time has come. A reminder becomes a
// desktop notification, a one-off agent card a queued run for this computer. A transaction
// makes each occurrence fire on one computer only. One per process.
// Each sweep also sends the kept run reports, asks the server to take back runs whose holder
// went silent, and hands queued runs to the runner (installed through drainQueued at start-up).
class LoopScheduler {
public:
    static LoopScheduler &instance();
    static constexpr platform::Micros SweepInterval = std::chrono::seconds(30);
    // A reminder this far past its time is no longer fired here.
    static constexpr std::int64_t LateReminderSeconds = 600;
    static constexpr int RollPastSteps = 800;

    // Once per process.
    void start();
    bool isStarted() const { return _started; }

    // Replaces the timer's pass (tests); the real sweep runs when empty.
    std::function<void()> sweepForTesting;
    // Whether someone is at the desk; none when it cannot be read.
    std::function<std::optional<bool>()> isActive;
    // This computer's device id.
    std::function<QString()> deviceId;
    // Hands a queued card to the runner; true when it took it. Agent cards are neither fired
    // nor drained here while nothing can run them.
    std::function<QCoro::Task<bool>(Loop)> drainQueued;

    // The cards of the last stream update that pass the test scope.
    void setCards(const QList<LoopPtr> &cards);
    const QList<LoopPtr> &cards() const { return _cards; }
    QCoro::Task<> runSweep();

    static bool testScopeAllows(const Loop &card, bool usesLocalWebsite, const QString &prefix);
    // The occurrence after `from` of a repeating card, by local calendar days; none otherwise.
    static Loop::Time nextOccurrence(const Loop &card, platform::Timestamp from);
    // The first occurrence after `now`, skipping those that fell between.
    static Loop::Time rollPast(const Loop &card, platform::Timestamp due, platform::Timestamp now);
    static QString firingKey(const Loop &card);
    // The reminder's notification text: its note, else its kind's hint.
    static QString reminderBody(const Loop &card);

    LoopScheduler();
    ~LoopScheduler();

private:
    QCoro::Task<bool> fire(LoopPtr card, QString key);
    QCoro::Task<bool> run(LoopPtr card, QString key);

    QCoro::Task<> reclaimPass(QList<LoopPtr> cards, platform::Timestamp now);
    void drainPass(const QList<LoopPtr> &cards);

    bool _started = false;
    RefusalBackoff _reclaimRefused{std::chrono::seconds(30), std::chrono::seconds(600)};
    RefusalBackoff _reclaimUnreachable{std::chrono::seconds(30), std::chrono::seconds(120)};
    platform::TimerHandle _timer;
    platform::Subscription _stream;
    QList<LoopPtr> _cards;
    QSet<QString> _fired;
    QSet<QString> _leftToPhone;
};

} // namespace qh
