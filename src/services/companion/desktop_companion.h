#pragma once
#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

#include "platform/async/subscription.h"
#include "platform/json.h"
#include "platform/time/clock.h"

namespace qh {

// The background companion: while this computer holds the person's companion lease it looks
// in now and then (day boundaries, quiet spells, sense events), lets a small agent loop
// decide whether something is worth saying, and hands the decision to the server, which
// delivers it, passes it to the person's agent or holds it back. It also drives the night
// shift from its tick. Started only when switched on.
class DesktopCompanion {
public:
    struct Switches {
        bool enabled = true;
        bool dryRun = false;
        bool nightShiftNow = false;
    };
    // What the decision when to look reads.
    struct LookState {
        std::optional<QDateTime> lastThink;
        std::optional<QDateTime> lastQuietLook;
        std::optional<QDateTime> retryMark;
        bool eventPending = false;
        QString lastSenseKind;
        std::optional<QDateTime> moveStart;
        std::optional<QDateTime> lastMove;
        std::optional<QDateTime> backoffUntil;
    };
    // The agent loop's run over the bundle's prompts.
    struct ThinkResult {
        QString reply;
        int toolCalls = 0;
    };
    struct Delivery {
        QString body, title, subject, nextCheckReason;
        int nextCheckMinutes = 0;
        QString action, actionLabel, askAgent, composeMind, composeMove, composeReason, musicPrompt, nameMe, noticed, workout;
        std::optional<Json> placeName, tripCheck;
        Json replies = Json::array();
    };

    static DesktopCompanion &instance();
    DesktopCompanion();
    ~DesktopCompanion();

    static constexpr platform::Micros LeaseRenewal = std::chrono::seconds(300);
    static constexpr platform::Micros TickInterval = std::chrono::seconds(60);
    static constexpr platform::Micros NightShiftDelay = std::chrono::seconds(30);
    static constexpr const char *HostIdKey = "companion_host_id_v1";

    // "ZQ_COMPANION" "1"/"0" switches it on/off; "ZQ_COMPANION_SEND" = "1" ends the dry run,
    // then "ZQ_COMPANION_DRY" = "1" starts it (dry wins); other values keep the defaults.
    static Switches readSwitches(const QProcessEnvironment &env);

    // Once per process.
    void start(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
    QCoro::Task<> stop();
    const Switches &switches() const { return _switches; }
    bool isStarted() const { return _started; }
    bool leaseHeld() const { return _leaseHeld; }
    QString hostId();

    void onLeaseFrame(const Json &frame);
    void onSenseEvent(const Json &event);
    QCoro::Task<QString> deliver(Delivery d);
    QCoro::Task<> renewLease();
    QCoro::Task<> onTick();

    // ---- Rules (pure) ----
    static std::optional<QString> whyThinkNow(const LookState &s, const QDateTime &now);
    static bool heldDue(const LookState &s, const QDateTime &now);
    static int minutesToNextOpportunity(const QDateTime &now);
    static std::optional<Json> parseDecision(const QString &reply);
    static QString whyInWords(const QString &reason);
    static QString statusText(const QString &text);

    // ---- Seams ----
    // Start-up's hooks: the lease renewal, the tick and the forced night shift.
    std::function<void()> claimLease;
    std::function<void()> tick;
    // force: the start's forced run (any hour, no lease); the tick's run is not forced.
    std::function<void(bool force)> runNightShift;
    // Whether the night shift is due now and its run (not forced).
    std::function<bool()> nightDue;
    // The agent loop over the prompts (six rounds, "sense_now", "life_day", "journal").
    std::function<QCoro::Task<ThinkResult>(QString system, QString user)> think;
    // The thinking notification: the agent's picture address, the text and the agent's name.
    std::function<QCoro::Task<>(std::optional<QString> picture, QString text, std::optional<QString> agentName)> showThinking;
    // Hands a frame to the live device channel; false when none is up.
    std::function<bool(const Json &frame)> sendFrame;

    LookState &look() { return _look; }
    const std::optional<QString> &heldReason() const { return _heldReason; }
    int deliveryFailures() const { return _deliveryFailures; }

private:
    void call(const std::function<void()> &fn, const char *what);
    void log(const QString &text);
    void setLeaseHeld(bool held, const QString &holder);
    QCoro::Task<std::optional<Json>> fetchBundle(bool fresh, bool conditional);
    QCoro::Task<> runThink(Json bundle);
    // `popUp`: whether the desktop shows it too. A look-in and a quiet choice carry no news, so
    // they go to the thread and the phone only (a notification per look would be noise).
    QCoro::Task<> status(QString text, QString noticed, bool toThread, bool popUp = true);
    QCoro::Task<> showStatus(QString text);
    QCoro::Task<> reportCadence(int minutes, QString reason);
    void noteDeliveryOutcome(const QString &outcome);
    void noteBarrenThink();
    void setBackoff(platform::Micros wait, bool breakable);
    QDateTime localNow() const;

    bool _started = false;
    bool _stopped = false;
    Switches _switches;
    platform::TimerHandle _lease, _tick, _night;
    // A person who signs in after start claims the lease then, not at the next renewal.
    platform::Subscription _signIns;
    QString _signedInUid;
    bool _leaseHeld = false;
    QString _hostId;
    bool _thinking = false;
    LookState _look;
    bool _backoffBreakable = false;
    std::optional<QString> _heldReason;
    std::optional<QDateTime> _unchangedSince;
    std::optional<QString> _bundleTag;
    bool _bundleUnchanged = false;
    QString _trigger;
    int _deliveryFailures = 0;
    int _wordRefusals = 0;
    int _barrenThinks = 0;
    std::optional<int> _retryAfter;
    // Expires with this object: a request still in flight then finds it gone (sign-out's forced delete).
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};

} // namespace qh
