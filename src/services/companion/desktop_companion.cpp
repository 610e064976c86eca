/*
 * Runs the companion's cycle on this computer: claim a lease, tick once a minute, and turn a due
 * look into a think and its result into a message, a request to the agent or silence. start() arms
 * the timers; renewLease() asks for the lease over the device channel or HTTP, and onTick() does
 * nothing without it. A tick fetches the prompts with fetchBundle() and hands them to runThink(),
 * which ends in deliver(), status() or reportCadence(). Outcomes flow back through _look,
 * _heldReason and the failure counters, which steer later ticks or lead to stop(), after which
 * start() has no effect.
 */
#include "services/companion/desktop_companion.h"

#include <QDebug>
#include <QPointer>
#include <QRandomGenerator>

#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/process_instance.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/companion/companion_log.h"
#include "services/device/channel/zq_device.h"
#include "services/device/dispatcher/device_tool_service.h"

namespace qh {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const QString kTag = QStringLiteral("[companion]");
// Kinds that mark an event as pending and so can bring on a look. Another kind is logged by
// onSenseEvent() and goes no further.
const QStringList kCounted{"arrival", "location_change", "body", "reply", "message", "needs_input", "done"};
// A workout from the decision must match one of these exactly, case included, or it is left out of
// the delivery.
const QStringList kWorkouts{"walking", "running", "cycling", "hiking", "strength", "yoga", "swimming"};

bool signedIn() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    return auth && auth->currentUser();
}

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Leaves the key out when the text is empty, so the server gets no field rather than an empty one.
void putText(Json &body, const char *key, const QString &value) {
    if (!value.isEmpty()) body[key] = toStd(value);
}

} // namespace

DesktopCompanion &DesktopCompanion::instance() { return platform::processInstance<DesktopCompanion>(); }

// Gives the hooks working or do-nothing defaults that can be replaced before start(). think has no
// default: until one is set, runThink() treats each attempt as a failed think.
DesktopCompanion::DesktopCompanion() {
    claimLease = [this] { platform::fireAndForget(renewLease(), kTag); };
    tick = [this] { platform::fireAndForget(onTick(), kTag); };
    runNightShift = [](bool) {};
    nightDue = [] { return false; };
    showThinking = [](std::optional<QString>, QString, std::optional<QString>) -> QCoro::Task<> { co_return; };
    sendFrame = [](const Json &frame) {
        DeviceToolService *live = DeviceToolService::live();
        return live && live->sendFrame(frame);
    };
}

// The timers and the sign-in listener call back with this object's pointer, so they are cancelled
// before its members go away.
DesktopCompanion::~DesktopCompanion() {
    _signIns.cancel();
    _lease.cancel();
    _tick.cancel();
    _night.cancel();
}

DesktopCompanion::Switches DesktopCompanion::readSwitches(const QProcessEnvironment &env) {
    Switches s;
    const QString on = env.value(QStringLiteral("ZQ_COMPANION"));
    if (on == u"1") s.enabled = true;
    else if (on == u"0") s.enabled = false;
    if (env.value(QStringLiteral("ZQ_COMPANION_SEND")) == u"1") s.dryRun = false;
    if (env.value(QStringLiteral("ZQ_COMPANION_DRY")) == u"1") s.dryRun = true;
    s.nightShiftNow = env.value(QStringLiteral("ZQ_NIGHT_SHIFT_NOW")) == u"1";
    return s;
}

// Runs a hook, skipping an empty one, and logs a standard exception so that it does not escape
// into the timer that called. It catches what the hook throws before returning; a coroutine the
// hook has started reports its later failures elsewhere.
void DesktopCompanion::call(const std::function<void()> &fn, const char *what) {
    if (!fn) return;
    try {
        fn();
    } catch (const std::exception &e) {
        log(QStringLiteral("%1 failed: ").arg(QLatin1String(what)) + errorText(e));
    }
}

void DesktopCompanion::log(const QString &text) {
    qDebug().noquote() << kTag + u' ' + text;
    CompanionLog::instance().write(text);
}

QDateTime DesktopCompanion::localNow() const { return platform::now().toDateTime().toLocalTime(); }

void DesktopCompanion::start(const QProcessEnvironment &env) {
    // Once stop() has run, this object does not start again, so a host that gave the lease back
    // does not claim it a moment later. A start that found the companion switched off leaves both
    // flags unset and can be repeated.
    if (_started || _stopped) return;
    _switches = readSwitches(env);
    platform::Clock &clock = platform::Clock::current();
    // The forced night shift runs whatever the switch and the lease say.
    if (_switches.nightShiftNow && !_night.isActive())
        _night = clock.singleShot(NightShiftDelay, [this] { call([this] { if (runNightShift) runNightShift(true); }, "night shift"); });
    if (!_switches.enabled) {
        log(QStringLiteral("disabled — not claiming the lease; the server keeps this user"));
        return;
    }
    _started = true;
    log(QStringLiteral("host ") + hostId());
    // Claims at once, because the first periodic renewal comes after five minutes and ticks do
    // nothing until the lease is held.
    call(claimLease, "lease claim");
    _lease.cancel();
    _tick.cancel();
    _lease = clock.periodic(LeaseRenewal, [this] { call(claimLease, "lease renewal"); });
    _tick = clock.periodic(TickInterval, [this] { call(tick, "tick"); });
    if (platform::cloud::CloudAuth *auth = AppCloud::auth()) {
        _signedInUid = auth->currentUser() ? auth->currentUser()->uid : QString();
        _signIns = auth->authStateChanges([this](const std::optional<platform::cloud::CloudUser> &user) {
            const QString uid = user ? user->uid : QString();
            // Repeated reports about the same person are ignored, so a claim follows a change of
            // person. Signing out stores an empty uid, which makes the same person signing in
            // again count as a change.
            if (uid == _signedInUid) return;
            _signedInUid = uid;
            if (_started && !uid.isEmpty()) call(claimLease, "lease claim at sign-in");
        });
    }
}

// Gives this computer the same id in each run by keeping it in the preferences, and caches it
// after the first call. The server tells lease holders apart by this id.
QString DesktopCompanion::hostId() {
    if (!_hostId.isEmpty()) return _hostId;
    const QString micros36 = QString::number(platform::now().micros(), 36);
    try {
        auto &prefs = platform::prefs::Prefs::instance();
        QString stored = prefs.getString(QString::fromLatin1(HostIdKey), {});
        if (stored.isEmpty()) {
            // The platform name, the time in base 36 and a random number in base 36 together make
            // a clash between two computers unlikely, even when both start at the same moment.
            stored = QString::fromLatin1(kThisPlatform) + u'-' + micros36 + u'-' +
                     QString::number(QRandomGenerator::global()->generate(), 36);
            prefs.setString(QString::fromLatin1(HostIdKey), stored);
        }
        _hostId = stored;
    } catch (...) {
        // Without usable preferences the id lives in memory, so the next run will present itself
        // as another host.
        _hostId = QString::fromLatin1(kThisPlatform) + u'-' + QString::number(platform::now().micros());
    }
    return _hostId;
}

void DesktopCompanion::setLeaseHeld(bool held, const QString &holder) {
    // Logs changes of state alone; otherwise each renewal would add a line that says nothing new.
    if (held != _leaseHeld)
        log(held ? QStringLiteral("lease HELD — this machine is the companion")
                 : QStringLiteral("lease lost to ") + holder + QStringLiteral(" — standing down"));
    _leaseHeld = held;
}

// Asks for the lease or extends it. While signed out it drops the local claim without a request.
// Over the device channel the state stays as it was until onLeaseFrame() brings the answer; over
// HTTP the answer is applied here.
QCoro::Task<> DesktopCompanion::renewLease() {
    if (!signedIn()) {
        _leaseHeld = false;
        co_return;
    }
    const Json frame{{"type", "companion_lease"}, {"host_id", toStd(hostId())}};
    if (sendFrame && sendFrame(frame)) co_return;  // the answer comes as a "companion_lease" frame
    // Taken before the wait, because the object may be destroyed while the request is under way.
    // After the wait it has to be checked before any member is touched, in the error path as well.
    const std::weak_ptr<int> life = _life;
    try {
        const Json body{{"host_id", toStd(hostId())}};
        QCoro::Task<ApiClient::Response> asking = ApiClient::post(QStringLiteral("/api/agent/companion/lease"), body, {}, milliseconds(12'000));
        const ApiClient::Response r = co_await std::move(asking);
        if (life.expired()) co_return;
        // Any status but 200 means standing down: without a confirmed lease this host must not
        // speak. The next renewal asks again.
        if (r.status != 200) {
            _leaseHeld = false;
            co_return;
        }
        const Json answer = parseJson(r.body);
        const QString holder = answer.is_object() ? json::text(answer, "holder") : QStringLiteral("?");
        // An answer that is not a JSON object counts as not held, and its holder is logged as "?".
        setLeaseHeld(answer.is_object() && json::isTrue(answer, "held"), holder);
    } catch (const std::exception &e) {
        if (life.expired()) co_return;
        _leaseHeld = false;
        log(QStringLiteral("lease renew failed, standing down: ") + errorText(e));
    }
}

// Applies the server's answer to the frame renewLease() sent. The holder is used for the log line
// alone, so a missing or null one becomes "?".
void DesktopCompanion::onLeaseFrame(const Json &frame) {
    const Json *holder = json::member(frame, "holder");
    setLeaseHeld(json::isTrue(frame, "held"), holder && !holder->is_null() ? json::text(holder) : QStringLiteral("?"));
}

// Records what happened for the next tick and starts no think itself. An event without a kind is
// ignored.
void DesktopCompanion::onSenseEvent(const Json &event) {
    const Json *k = json::member(event, "kind");
    const QString kind = k && !k->is_null() ? json::text(k) : QString();
    if (kind.isEmpty()) return;
    // The detail is the person's own words: only its length goes to the log.
    const QString detail = json::text(event, "detail");
    log(QStringLiteral("sense: ") + kind + QStringLiteral(" — ") + QString::number(detail.size()) + QStringLiteral(" chars"));
    if (!kCounted.contains(kind)) return;
    const QDateTime now = localNow();
    _look.eventPending = true;
    _look.lastSenseKind = kind;
    // A new event gets its own full waiting time in onTick() for the bundle to change.
    _unchangedSince.reset();
    if (kind == QLatin1String("arrival") || kind == QLatin1String("location_change")) {
        // Moves less than 240 seconds apart belong to one journey. With moves at 10:00, 10:03 and
        // 10:10, the start stays at 10:00 for the second (180 seconds later) and becomes 10:10 for
        // the third (420 seconds later).
        if (!_look.lastMove || _look.lastMove->secsTo(now) >= 240) _look.moveStart = now;
        _look.lastMove = now;
    }
}

// Makes ticks wait before the next look. A breakable wait ends early when a sense event is
// pending; an unbreakable one runs its full length.
void DesktopCompanion::setBackoff(platform::Micros wait, bool breakable) {
    _look.backoffUntil = localNow().addMSecs(std::chrono::duration_cast<milliseconds>(wait).count());
    _backoffBreakable = breakable;
}

// One look: check the lease and the waits, find a reason to think, fetch the bundle, then think.
// The checks go from cheap to costly, so most of the work is skipped when there is no reason.
QCoro::Task<> DesktopCompanion::onTick() {
    if (!_switches.enabled || !_leaseHeld) co_return;
    try {
        // Comes before the checks for a running think and for a backoff, so neither holds up the
        // night shift. An exception here is swallowed and the look goes on.
        if (nightDue && nightDue() && runNightShift) call([this] { runNightShift(false); }, "night shift");
    } catch (...) {
    }
    // A think can outlast the minute between ticks; this keeps a second one from starting beside
    // it.
    if (_thinking) co_return;
    QDateTime now = localNow();
    if (_look.backoffUntil && now < *_look.backoffUntil) {
        if (!(_backoffBreakable && _look.eventPending)) co_return;
        log(QStringLiteral("something happened — not waiting out the backoff"));
    }
    std::optional<QString> reason;
    // A message held back earlier goes first once it is due; otherwise the ordinary rules look for
    // a reason.
    if (_heldReason && heldDue(_look, now)) reason = _heldReason;
    else reason = whyThinkNow(_look, now);
    if (!reason) co_return;
    try {
        const QString kind = _look.lastSenseKind;
        const bool fresh = kind == QLatin1String("needs_input") || kind == QLatin1String("done") || kind == QLatin1String("reply");
        // A retry or a held message needs the prompts again even when nothing has changed. Sent
        // with the stored tag, such a request could be answered with 304, and the tick would end
        // with nothing to think about.
        const bool conditional = *reason != QLatin1String("retry") && !reason->startsWith(QLatin1String("held:"));
        QCoro::Task<std::optional<Json>> fetching = fetchBundle(fresh, conditional);
        const std::optional<Json> bundle = co_await std::move(fetching);
        // The request took time, so the clock is read again before the times below are stored.
        now = localNow();
        if (_bundleUnchanged) {
            // An unchanged bundle with an event pending may mean that the event has not reached
            // the server's data yet, so the event is kept and the look repeated. With unchanged
            // answers at 0, 120 and 240 seconds it waits another two minutes each time; at 360
            // seconds it gives the event up and counts a quiet look.
            if (_look.eventPending) {
                if (!_unchangedSince) _unchangedSince = now;
                if (_unchangedSince->secsTo(now) < 360) {
                    setBackoff(seconds(120), false);
                    co_return;
                }
                _look.eventPending = false;
                _look.lastSenseKind.clear();
            }
            _unchangedSince.reset();
            _look.lastQuietLook = now;
            co_return;
        }
        _unchangedSince.reset();
        // The fetch failed or gave no object. The event stays pending, and since this wait is
        // breakable it can bring the next attempt forward.
        if (!bundle) {
            setBackoff(seconds(600), true);
            co_return;
        }
        const qint64 sent = json::truncatedInt(json::member(*bundle, "sent_today")).value_or(0);
        const qint64 limit = json::truncatedInt(json::member(*bundle, "daily_limit")).value_or(0);
        // A missing or zero limit means no limit is applied here. With 5 sent of 5 the companion
        // waits an hour, which events cannot shorten, and forgets the held message.
        if (limit > 0 && sent >= limit) {
            log(QStringLiteral("budget spent (%1/%2) — not thinking").arg(sent).arg(limit));
            setBackoff(seconds(3600), false);
            _heldReason.reset();
            co_return;
        }
        // The state is used up before the think runs, so an event that arrives during it stays
        // pending for a later tick. retryMark remains set until runThink() gets a usable decision,
        // which leaves a failed think marked for a retry.
        _look.lastThink = now;
        _look.retryMark = now;
        _look.eventPending = false;
        _look.lastSenseKind.clear();
        // deliver() sends this as the trigger, and runThink() builds the next held reason from it.
        _trigger = *reason;
        _heldReason.reset();
        log(QStringLiteral("thinking — ") + *reason);
        const QString looking = QStringLiteral("Looking in — ") + whyInWords(*reason);
        const QString nothingNoticed;
        co_await status(looking, nothingNoticed, false, false);
        _thinking = true;
        try {
            co_await runThink(*bundle);
        } catch (...) {
            // Without this reset a single exception would block later thinks for good. It is
            // thrown on so that the outer handler logs it and sets the backoff.
            _thinking = false;
            throw;
        }
        _thinking = false;
    } catch (const std::exception &e) {
        log(QStringLiteral("tick failed: ") + errorText(e));
        setBackoff(seconds(600), true);
    }
}

QCoro::Task<std::optional<Json>> DesktopCompanion::fetchBundle(bool fresh, bool conditional) {
    // The caller gets nothing both for a 304 and for a failure, and this flag tells the two apart,
    // so it must be cleared before each request.
    _bundleUnchanged = false;
    try {
        ApiClient::Headers headers;
        // Until a first answer has brought a tag, the request goes out unconditionally.
        if (conditional && _bundleTag) headers.append({"If-None-Match", _bundleTag->toUtf8()});
        const QString path = QStringLiteral("/api/agent/companion/bundle") + (fresh ? QStringLiteral("?fresh=true") : QString());
        QCoro::Task<ApiClient::Response> asking = ApiClient::get(path, headers, milliseconds(25'000));
        const ApiClient::Response r = co_await std::move(asking);
        if (r.status == 304) {
            _bundleUnchanged = true;
            co_return std::nullopt;
        }
        if (r.status != 200) {
            log(QStringLiteral("bundle refused HTTP ") + QString::number(r.status));
            co_return std::nullopt;
        }
        if (const QByteArray tag = r.header("etag"); !tag.isEmpty()) _bundleTag = QString::fromUtf8(tag);
        Json body = parseJson(r.body);
        if (!body.is_object()) co_return std::nullopt;
        co_return body;
    } catch (const std::exception &e) {
        log(QStringLiteral("bundle unavailable: ") + errorText(e));
        co_return std::nullopt;
    }
}

// Runs the agent loop over the prompts and acts on its decision in one of three ways: ask the
// person's agent, send a message, or stay silent. A failed loop or an unreadable reply counts
// towards giving up the lease; a bundle without prompts does not.
QCoro::Task<> DesktopCompanion::runThink(Json bundle) {
    const QString system = json::text(bundle, "system");
    const QString user = json::text(bundle, "user");
    if (system.isEmpty() || user.isEmpty()) {
        log(QStringLiteral("bundle carried no prompt — not thinking"));
        co_return;
    }
    ThinkResult result;
    try {
        // A missing loop is thrown as an error so that it takes the same path as a failing one.
        if (!think) throw std::runtime_error("no agent loop on this computer");
        QCoro::Task<ThinkResult> thinking = think(system, user);
        result = co_await std::move(thinking);
    } catch (const std::exception &e) {
        log(QStringLiteral("think failed: ") + errorText(e));
        noteBarrenThink();
        co_return;
    }
    const std::optional<Json> decision = parseDecision(result.reply);
    if (!decision) {
        log(QStringLiteral("no usable decision (%1 chars)").arg(result.reply.size()));
        if (_switches.dryRun) log(QStringLiteral("Raw reply: ") + (result.reply.size() > 600 ? result.reply.left(600) + QStringLiteral("…") : result.reply));
        noteBarrenThink();
        co_return;
    }
    // Any usable decision, silence included, ends the retry and the run of barren thinks.
    _look.retryMark.reset();
    _barrenThinks = 0;
    // Worked out from the clock, not taken from the decision; it tells the server when this host
    // may next look in.
    const int minutes = minutesToNextOpportunity(localNow());
    const Json &d = *decision;
    const QString nextReason = json::text(d, "next_check_reason");
    const QString askAgent = json::text(d, "ask_agent").trimmed();
    const QString calls = QString::number(result.toolCalls);
    // Tested before should_send, so when a decision has both, the request to the agent goes out
    // and the message does not.
    if (!askAgent.isEmpty()) {
        if (_switches.dryRun) {
            log(QStringLiteral("DRY RUN — would have asked its agent: \"") + askAgent + u'"');
        } else {
            Delivery ask;
            ask.nextCheckMinutes = minutes;
            ask.nextCheckReason = nextReason;
            ask.askAgent = askAgent;
            QCoro::Task<QString> delivering = deliver(ask);
            const QString outcome = co_await std::move(delivering);
            log(QStringLiteral("asked its agent (%1 chars) -> ").arg(askAgent.size()) + outcome);
            noteDeliveryOutcome(outcome);
        }
        co_await reportCadence(minutes, nextReason);
        co_return;
    }
    if (json::isTrue(d, "should_send")) {
        Delivery m;
        m.body = json::text(d, "body");
        m.title = json::text(d, "title");
        m.subject = json::text(d, "subject");
        m.nextCheckMinutes = minutes;
        m.nextCheckReason = nextReason;
        if (const Json *replies = json::array(json::member(d, "replies")))
            for (const Json &r : *replies)
                if (r.is_object()) m.replies.push_back(r);
        m.musicPrompt = json::text(d, "music_prompt").trimmed();
        if (const Json *place = json::object(json::member(d, "place_name"))) {
            const QString id = json::text(*place, "id").trimmed(), guess = json::text(*place, "guess").trimmed();
            // A place name needs both its id and a guess; with one of them missing the field is
            // left out.
            if (!id.isEmpty() && !guess.isEmpty()) m.placeName = Json{{"id", toStd(id)}, {"guess", toStd(guess)}};
        }
        if (const Json *trip = json::object(json::member(d, "trip_check"))) {
            const QString id = json::text(*trip, "id").trimmed();
            if (!id.isEmpty()) m.tripCheck = Json{{"id", toStd(id)}};
        }
        if (const QString w = json::text(d, "workout"); kWorkouts.contains(w)) m.workout = w;
        m.action = json::text(d, "action");
        m.actionLabel = json::text(d, "action_label");
        m.composeReason = json::text(d, "reason");
        m.composeMind = json::text(d, "mind_looked");
        m.composeMove = json::text(d, "move");
        m.noticed = json::text(d, "noticed");
        m.nameMe = json::text(d, "name_me").trimmed();
        // The dry run returns before deliver(), so no message leaves this computer, but the
        // cadence is still reported.
        if (_switches.dryRun) {
            // Only here, behind the dry-run switch, does the log carry what would have been said.
            log(QStringLiteral("DRY RUN — would have sent after ") + calls + QStringLiteral(" tool call(s):\n  subject: ") + m.subject +
                QStringLiteral("\n  title  : ") + m.title + QStringLiteral("\n  body   : ") + m.body + QStringLiteral("\n  action : ") +
                m.action + QStringLiteral(" (") + m.actionLabel + QStringLiteral(")\n  reason : ") + m.composeReason +
                QStringLiteral("\n  next   : ") + QString::number(minutes) + QStringLiteral(" min (handoff, not our clock)"));
            log(QStringLiteral("  place  : ") + (m.placeName ? fromStd(m.placeName->dump()) : QStringLiteral("(none)")));
            QStringList labels;
            for (const Json &r : m.replies) labels << json::text(r, "label");
            log(QStringLiteral("  replies: ") + (labels.isEmpty() ? QStringLiteral("(none)") : labels.join(QStringLiteral(", "))) +
                QStringLiteral("  music: ") + (m.musicPrompt.isEmpty() ? QStringLiteral("(none)") : m.musicPrompt));
            log(QStringLiteral("  workout: ") + (m.workout.isEmpty() ? QStringLiteral("(none)") : m.workout));
            co_await reportCadence(minutes, nextReason);
            co_return;
        }
        const QString title = m.title;
        QCoro::Task<QString> delivering = deliver(m);
        const QString outcome = co_await std::move(delivering);
        log(QStringLiteral("spoke after ") + calls + QStringLiteral(" tool call(s) -> ") + outcome);
        // Only a delivery the server took reached the person; one it held back or failed is in
        // the log, and announcing it as sent would tell the person of a message they never got.
        // The server shows the message itself on this desktop: the status line goes to the
        // phone's status only, or one message would pop up twice here.
        if (outcome == QLatin1String("sent")) {
            const QString sentLine = QStringLiteral("Sent you: ") + title;
            const QString nothingNoticed;
            co_await status(sentLine, nothingNoticed, false, /*popUp=*/false);
        }
        noteDeliveryOutcome(outcome);
        // These two outcomes reject the wording. The first and second refusals set retryMark for
        // another attempt; from the third on it stays unset and the ordinary rules decide. The
        // count goes back to zero when a message is sent.
        if (outcome == QLatin1String("reuse") || outcome == QLatin1String("style")) {
            ++_wordRefusals;
            if (_wordRefusals > 2) {
                log(QStringLiteral("refused on the words ") + QString::number(_wordRefusals) +
                    QStringLiteral(" times — back to the ordinary clock; it is out of new ways to say this"));
            } else {
                _look.retryMark = localNow();
                log(QStringLiteral("refused on the words, not the person — trying again shortly (") + QString::number(_wordRefusals) +
                    QStringLiteral("/2)"));
            }
        }
        if (outcome == QLatin1String("sent")) _wordRefusals = 0;
        // Set by deliver() when the server named a waiting time, and cleared here so that it is
        // used once. After a sent message it only delays the next look; otherwise the reason is
        // also kept for another think.
        if (_retryAfter) {
            const int wait = *_retryAfter;
            _retryAfter.reset();
            _look.backoffUntil = localNow().addSecs(wait);
            if (outcome != QLatin1String("sent")) {
                // The prefix is added once: "retry" becomes "held:retry", and a trigger that
                // already starts with "held:" stays as it is. onTick() recognises the prefix and
                // fetches the full bundle.
                _heldReason = _trigger.startsWith(QLatin1String("held:"))
                                  ? _trigger
                                  : QStringLiteral("held:") + (_trigger.isEmpty() ? QStringLiteral("quiet") : _trigger);
                log(QStringLiteral("held by the gate for ") + QString::number(wait) + QStringLiteral("s — will think again then (") +
                    *_heldReason + u')');
            }
        }
        // No separate cadence report here: the delivery already carried the minutes and the
        // reason.
        co_return;
    }
    const QString why = json::text(d, "reason");
    log(QStringLiteral("chose silence after ") + calls + QStringLiteral(" tool call(s) (reason: %1 chars)").arg(why.size()));
    co_await status(QStringLiteral("Looked in, chose quiet — ") + why, json::text(d, "noticed"), true, false);
    co_await reportCadence(minutes, nextReason);
}

// Posts a message or a request to the agent and returns a short outcome: the server's own reason,
// "http_" with the status, "error" or "not_lease_holder". runThink() and noteDeliveryOutcome()
// compare these texts, so changing one means changing them there too.
QCoro::Task<QString> DesktopCompanion::deliver(Delivery d) {
    if (!_leaseHeld) co_return QStringLiteral("not_lease_holder");
    Json body{{"host_id", toStd(hostId())}, {"title", toStd(d.title)}, {"body", toStd(d.body)}, {"subject", toStd(d.subject)},
              {"trigger", toStd(_trigger)}};
    if (!d.replies.empty()) body["replies"] = d.replies;
    putText(body, "music_prompt", d.musicPrompt);
    if (d.placeName) body["place_name"] = *d.placeName;
    if (d.tripCheck) body["trip_check"] = *d.tripCheck;
    body["next_check_minutes"] = d.nextCheckMinutes;
    body["next_check_reason"] = toStd(d.nextCheckReason);
    putText(body, "ask_agent", d.askAgent);
    putText(body, "workout", d.workout);
    putText(body, "action", d.action);
    putText(body, "action_label", d.actionLabel);
    putText(body, "compose_reason", d.composeReason);
    putText(body, "compose_mind", d.composeMind);
    putText(body, "compose_move", d.composeMove);
    putText(body, "name_me", d.nameMe.trimmed());
    putText(body, "noticed", d.noticed);
    try {
        QCoro::Task<ApiClient::Response> sending = ApiClient::post(QStringLiteral("/api/agent/companion/deliver"), body, {}, milliseconds(30'000));
        const ApiClient::Response r = co_await std::move(sending);
        if (r.status != 200) co_return QStringLiteral("http_") + QString::number(r.status);
        const Json answer = parseJson(r.body);
        const QString outcome = answer.is_object() ? json::text(answer, "reason") : QString();
        const qint64 wait = answer.is_object() ? json::truncatedInt(json::member(answer, "retry_after_s")).value_or(0) : 0;
        // A wait under one second or a missing one clears the value, so an earlier answer's wait
        // is not applied to this one.
        if (wait >= 1) _retryAfter = int(wait);
        else _retryAfter.reset();
        // Whole minutes, rounded down: a wait of 90 seconds is logged as 1m.
        log(QStringLiteral("deliver → ") + outcome + (wait >= 1 ? QStringLiteral(" (retry in %1m)").arg(wait / 60) : QString()));
        co_return outcome;
    } catch (const std::exception &e) {
        log(QStringLiteral("deliver failed: ") + errorText(e));
        co_return QStringLiteral("error");
    }
}

QCoro::Task<> DesktopCompanion::status(QString text, QString noticed, bool toThread, bool popUp) {
    const QString shown = statusText(text);
    if (shown.isEmpty()) co_return;
    if (popUp) {
        QCoro::Task<> showing = showStatus(shown);
        co_await std::move(showing);
    }
    // The desktop notification above needs no lease, but the server is told by the holder alone.
    if (!_leaseHeld) co_return;
    try {
        Json body{{"text", toStd(shown)}, {"to_thread", toThread}, {"to_phone", true}};
        putText(body, "noticed", noticed.trimmed());
        QCoro::Task<ApiClient::Response> sending = ApiClient::post(QStringLiteral("/api/agent/companion/pulse"), body, {}, milliseconds(8'000));
        co_await std::move(sending);
    } catch (const std::exception &e) {
        // Caught here because a lost status line must not make the think or the tick around it
        // fail.
        log(QStringLiteral("status pulse failed (harmless): ") + errorText(e));
    }
}

QCoro::Task<> DesktopCompanion::showStatus(QString text) {
    try {
        // The person's main agent gives the notification its face and name; a slow registry
        // is not waited on for long.
        AgentRegistry &agents = AgentRegistry::instance();
        std::optional<AgentProfile> agent = agents.byId(QStringLiteral("primary"));
        // Asked when no agent is found under the fixed id. After three seconds without an answer
        // the notification goes out with neither picture nor name.
        if (!agent) {
            QCoro::Task<std::optional<AgentProfile>> finding =
                platform::withTimeoutOr(agents.primary(), std::chrono::seconds(3), std::optional<AgentProfile>());
            agent = co_await std::move(finding);
        }
        if (!showThinking) co_return;
        QCoro::Task<> showing = showThinking(agent ? agent->imageUrl : std::nullopt, text,
                                             agent ? std::optional<QString>(agent->name) : std::nullopt);
        co_await std::move(showing);
    } catch (const std::exception &e) {
        log(QStringLiteral("status toast failed (harmless): ") + errorText(e));
    }
}

QCoro::Task<> DesktopCompanion::reportCadence(int minutes, QString reason) {
    // With no lease, or no positive number of minutes, there is nothing to tell the server.
    if (!_leaseHeld || minutes <= 0) co_return;
    try {
        const Json body{{"host_id", toStd(hostId())}, {"next_check_minutes", minutes}, {"next_check_reason", toStd(reason)}};
        QCoro::Task<ApiClient::Response> sending = ApiClient::post(QStringLiteral("/api/agent/companion/cadence"), body, {}, milliseconds(10'000));
        co_await std::move(sending);
    } catch (const std::exception &e) {
        log(QStringLiteral("cadence report failed (harmless): ") + errorText(e));
    }
}

// Counts deliveries that got no proper answer. A refusal is still an answer and resets the count:
// "error", "http_500", "error" reaches three and stops the host, while "error", "reuse", "error"
// ends at one.
void DesktopCompanion::noteDeliveryOutcome(const QString &outcome) {
    if (outcome == QLatin1String("error") || outcome.startsWith(QLatin1String("http_"))) {
        if (++_deliveryFailures >= 3) {
            log(QStringLiteral("deliver failed ") + QString::number(_deliveryFailures) +
                QStringLiteral(" times — releasing the lease so the server tier takes this user back. This host is done for now."));
            platform::fireAndForget(stop(), kTag);
        }
        return;
    }
    _deliveryFailures = 0;
}

// Five thinks in a row without a usable decision make this host give up; runThink() resets the
// count at the first usable one.
void DesktopCompanion::noteBarrenThink() {
    if (++_barrenThinks >= 5) {
        log(QString::number(_barrenThinks) +
            QStringLiteral(" thinks in a row reached no decision — releasing the lease so the server tier takes this user back."));
        platform::fireAndForget(stop(), kTag);
    }
}

QCoro::Task<> DesktopCompanion::stop() {
    // Timers and listener are cancelled and _stopped is set before the request below, so no
    // renewal or restart can claim the lease again while it is being released.
    _lease.cancel();
    _tick.cancel();
    _signIns.cancel();
    _stopped = true;
    // Reads the stored id directly, so stopping does not create one for a host that has none.
    if (_leaseHeld && !_hostId.isEmpty()) {
        try {
            const Json body{{"host_id", toStd(_hostId)}};
            QCoro::Task<ApiClient::Response> releasing =
                ApiClient::post(QStringLiteral("/api/agent/companion/lease/release"), body, {}, milliseconds(8'000));
            co_await std::move(releasing);
        } catch (...) {
        }
    }
    // Reached whether or not the release got through: this host stands down in either case.
    _leaseHeld = false;
    _started = false;
}

} // namespace qh
