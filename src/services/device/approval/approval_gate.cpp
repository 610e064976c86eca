/*
 * Decides whether one described action may run, asking the person only when nothing else settles
 * it. check() reads the device's policy and gets a decision: run and refuse return at once, while
 * ask goes through earlier answers and the intent check before a card is raised. _putToThePerson()
 * raises that card and waits for an answer, a stop or the time-out, whichever comes first. Back in
 * check(), an "always" is saved to the policy and a yes may be noted in the run's answered keys,
 * which later checks sharing that set consult.
 */
#include "services/device/approval/approval_gate.h"

#include <QPointer>

#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/async/with_timeout.h"
#include "platform/time/clock.h"
#include "services/device/approval/approval_policy.h"
#include "services/device/browser/browser_approval_service.h"
#include "services/device/approval/device_policy.h"
#include "services/device/approval/intent_check.h"
#include "services/device/approval/remembered_answers.h"
#include "services/device/files/path_probe.h"

namespace qh {

namespace {

using platform::cloud::CloudMap;

// The common base of the results; callers add the reason, the answer or the mark that the person
// had already said so.
GateOutcome outcomeOf(const ApprovalFacts &facts, bool allows) {
    GateOutcome o;
    o.allows = allows;
    o.facts = facts;
    return o;
}

// The address shown for a card when the caller gives none. A kind not listed here falls through to
// the shell address.
QString cardAddressFor(const QString &kind) {
    if (kind == QLatin1String("app")) return QStringLiteral("app://local");
    if (kind == QLatin1String("install")) return QStringLiteral("install://local");
    if (kind == QLatin1String("code")) return QStringLiteral("code://local");
    if (kind == QLatin1String("files")) return QStringLiteral("device://local");
    return QStringLiteral("shell://local");
}

// The server's intent check, bounded: a slow or failing check never holds an action back
// longer than 8 s and never lets it through.
QCoro::Task<bool> intentCovers(const ApprovalFacts &facts, const QStringList &messages) {
    try {
        // Held for the whole wait: a check registered anew meanwhile must not end this one.
        const std::shared_ptr<IntentCheck> check = IntentCheck::instance();
        QCoro::Task<bool> asking = [&]() {
            // A check that understands facts gets all of them. Others get one line, such as
            // "Delete file: notes.txt", or just the first part when the target is blank.
            if (auto *rich = dynamic_cast<FactsIntentCheck *>(check.get())) return rich->coversFacts(messages, facts);
            const QString line = facts.target.trimmed().isEmpty() ? facts.what : facts.what + QStringLiteral(": ") + facts.target;
            return check->covers(messages, line);
        }();
        auto bounded = platform::withTimeout(std::move(asking), std::chrono::seconds(8));
        co_return co_await std::move(bounded);
    } catch (...) {
        co_return false;
    }
}

} // namespace

std::optional<QString> ApprovalRequest::rememberLabel() const {
    if (!rememberKind) return std::nullopt;
    return *rememberKind == RememberKind::installs ? QStringLiteral("Always allow installs")
                                                   : QStringLiteral("Always allow in this folder");
}

// Optional fields are left out rather than sent empty, except that a folder card carries
// rememberNote even when there is no note.
CloudMap ApprovalGate::cardFields(const ApprovalRequest &request) {
    CloudMap card{{QStringLiteral("what"), request.facts.what},
                  {QStringLiteral("target"), request.facts.target},
                  {QStringLiteral("reason"), request.reason}};
    if (!request.facts.change.isEmpty()) card.insert(QStringLiteral("change"), request.facts.change);
    if (const auto label = request.rememberLabel()) card.insert(QStringLiteral("rememberLabel"), *label);
    if (request.rememberKind == RememberKind::folder)
        card.insert(QStringLiteral("rememberNote"), request.facts.rememberNote.value_or(QString()));
    return card;
}

// Names a question that needs asking once per run; none means each action is asked about
// separately. Slashes and case are evened out, so createNew with the note "C:\Work\Site" gives
// "createNew|c:/work/site", the same key as for "c:/work/site".
std::optional<QString> ApprovalGate::answeredKey(const ApprovalFacts &facts) {
    if (!facts.oncePerRun) return std::nullopt;
    QString folder = facts.rememberNote.value_or(QString());
    folder.replace(u'\\', u'/');
    return approvalClassName(facts.approvalClass) + u'|' + folder.toLower();
}

QCoro::Task<GateOutcome> ApprovalGate::check(ApprovalFacts facts, ApprovalRun run, QString kind,
                                             std::function<void(const QString &)> onAsked) {
    ApprovalCheckOptions options;
    // Wrapped only when a callback was given: a lambda around an empty std::function would count
    // as set, and calling it would throw.
    if (onAsked) options.onAsked = [onAsked](const ApprovalRequest &r) { onAsked(r.id); };
    auto checking = check(std::move(facts), std::move(run), std::move(kind), std::move(options));
    co_return co_await std::move(checking);
}

// The order of the steps matters. Refusal by rule comes before every shortcut, so neither an
// earlier yes nor alreadyAsked can override it, and the card comes last because it interrupts the
// person.
QCoro::Task<GateOutcome> ApprovalGate::check(ApprovalFacts facts, ApprovalRun run, QString kind,
                                             ApprovalCheckOptions options) {
    // Settings given by the caller win; the run's own stop signal and hook fill the gaps.
    if (!options.cancel) options.cancel = run.stop;
    if (!options.honourStop) options.honourStop = run.honourStop;
    DevicePolicy &policy = options.policy ? *options.policy : DevicePolicy::instance();
    auto moding = policy.approvalModeNow();
    // forceAsk turns automatic mode off for this one check.
    const bool autoMode = (co_await std::move(moding)) == ApprovalMode::automatic && !options.forceAsk;
    RememberedAnswers remembered{policy.alwaysFolders(), policy.alwaysInstalls()};
    const PathProbe machine = PathProbe::machine();
    remembered.home = machine.home;
    remembered.personalFolders = machine.personalFolders;
    const ApprovalDecision decision = ApprovalPolicy::decide(facts, run.attended, autoMode, remembered, run.tainted);

    if (std::holds_alternative<RunIt>(decision)) co_return outcomeOf(facts, true);
    if (const auto *refuse = std::get_if<RefuseIt>(&decision)) {
        GateOutcome o = outcomeOf(facts, false);
        o.refusedByRule = true;
        o.reason = refuse->reason;
        co_return o;
    }
    const AskFirst ask = std::get<AskFirst>(decision);
    // The caller has already asked, so a second card would repeat the question. Only an ask
    // verdict gets this far.
    if (options.alreadyAsked) co_return outcomeOf(facts, true);
    if (!facts.alwaysAsk && saidYesToThis(facts, run)) {
        GateOutcome o = outcomeOf(facts, true);
        o.saidAlready = true;
        co_return o;
    }
    const std::optional<QString> key = answeredKey(facts);
    if (key && !facts.alwaysAsk && run.answeredKeys && run.answeredKeys->contains(*key)) co_return outcomeOf(facts, true);
    // The intent check is tried only when the ask stems from outside words. Wiping and alwaysAsk
    // actions skip it and go to the card, and so does an action for which it answers no, fails or
    // runs out of time.
    if (ask.fromOutsideWords && !facts.alwaysAsk && facts.approvalClass != ApprovalClass::wipe) {
        auto judging = intentCovers(facts, run.personsMessages);
        if (co_await std::move(judging)) {
            GateOutcome o = outcomeOf(facts, true);
            o.saidAlready = true;
            co_return o;
        }
    }
    // The waits above may have outlasted the run, so a stop is looked for here, before a card
    // appears.
    if (platform::isCancelled(options.cancel)) {
        GateOutcome o = outcomeOf(facts, false);
        o.answer = ApprovalAnswer::stopped;
        o.reason = ask.reason;
        co_return o;
    }

    // The id joins kind and time in microseconds, for example "shell_1700000000000000". It
    // identifies the card from here on and is returned as approvalId.
    ApprovalRequest request{kind + u'_' + QString::number(platform::now().micros()), facts, ask.reason,
                            ask.rememberKind, run, kind};
    // Told before the card is raised, so the caller knows the id while the wait is still going on.
    if (options.onAsked) options.onAsked(request);
    // Held only while the person is being asked, and cancelled on both the normal and the throwing
    // path.
    platform::Subscription honoured = options.honourStop ? options.honourStop() : platform::Subscription();
    auto waiting = _putToThePerson(request, options);
    ApprovalAnswer answer;
    try {
        answer = co_await std::move(waiting);
    } catch (...) {
        honoured.cancel();
        throw;
    }
    honoured.cancel();

    // Without a rememberKind an "always" counts as a plain yes and nothing is saved.
    if (answer == ApprovalAnswer::always && request.rememberKind) {
        if (*request.rememberKind == RememberKind::installs) {
            auto saving = policy.setAlwaysInstalls(true);
            // A folder is saved only if it has a note and passes rememberable(). Otherwise the
            // action is still allowed, but this time only.
            co_await std::move(saving);
        } else if (facts.rememberNote && remembered.rememberable(*facts.rememberNote)) {
            auto saving = policy.allowFolderAlways(*facts.rememberNote);
            co_await std::move(saving);
        }
    }
    const bool allowed = answer == ApprovalAnswer::allowed || answer == ApprovalAnswer::always;
    // Only a yes is noted, so after a denial or a time-out the same question can be asked again in
    // this run.
    if (allowed && key && run.answeredKeys) run.answeredKeys->insert(*key);
    GateOutcome o = outcomeOf(facts, allowed);
    o.answer = answer;
    o.reason = ask.reason;
    o.approvalId = request.id;
    co_return o;
}

QCoro::Task<ApprovalAnswer> ApprovalGate::_putToThePerson(ApprovalRequest request, ApprovalCheckOptions options) {
    const ApprovalFacts &facts = request.facts;
    // Joined with blank lines into the card's text; a blank target is dropped so that it leaves no
    // gap.
    QStringList detail{facts.what};
    if (!facts.target.trimmed().isEmpty()) detail << facts.target;
    detail << request.reason;
    const QString where = options.where ? *options.where : cardAddressFor(request.kind);

    // Answer, stop and time-out race for this slot; the first to set it decides.
    auto slot = std::make_shared<platform::ResultSlot<ApprovalAnswer>>();
    BrowserApprovalService::RaiseOptions raise;
    raise.agentId = request.run.agentId;
    raise.card = cardFields(request);
    raise.conversationId = request.run.conversationId;
    raise.requester = request.run.requester;
    // The callback holds the slot weakly, so an answer arriving after the wait has ended finds
    // nothing to set. A refusal is a denial whatever the always flag says.
    raise.onAnswer = [weak = std::weak_ptr(slot)](bool approved, bool always) {
        if (auto s = weak.lock())
            s->setValue(approved ? (always ? ApprovalAnswer::always : ApprovalAnswer::allowed) : ApprovalAnswer::denied);
    };
    BrowserApprovalService &cards = BrowserApprovalService::instance();
    auto raising = cards.raise(facts.what, request.id, request.run.attended, detail.join(QStringLiteral("\n\n")),
                               [](bool) {}, request.id, where, std::move(raise));
    const ApprovalReach reach = co_await std::move(raising);

    // The stop listener is attached only further down, so a stop that came while the card was
    // being raised is caught here.
    if (platform::isCancelled(options.cancel)) {
        platform::fireAndForget(cards.withdraw(request.id), QStringLiteral("[approvals] withdraw"));
        co_return ApprovalAnswer::stopped;
    }
    if (!reach.written) co_return ApprovalAnswer::unreachable;
    // With nobody attending and the card delivered nowhere, waiting would only run into the
    // time-out, so the card is closed at once. An attended run waits regardless of delivery.
    if (!request.run.attended && !reach.delivered) {
        auto closing = cards._close(request.id);
        co_await std::move(closing);
        co_return ApprovalAnswer::unreachable;
    }

    const platform::Subscription stop =
        platform::onCancel(options.cancel, [weak = std::weak_ptr(slot)] {
            if (auto s = weak.lock()) s->setValue(ApprovalAnswer::stopped);
        });
    platform::TimerHandle timer = platform::Clock::current().singleShot(
        std::chrono::duration_cast<platform::Micros>(options.timeout), [weak = std::weak_ptr(slot)] {
            if (auto s = weak.lock()) s->setValue(ApprovalAnswer::timedOut);
        });
    // Whichever way the wait ends, the timer and the stop listener go with it.
    struct EndWait {
        platform::TimerHandle &timer;
        ~EndWait() { timer.cancel(); }
    } endWait{timer};
    const ApprovalAnswer answer = co_await slot->take();

    switch (answer) {
    case ApprovalAnswer::stopped:
        // Other screens learn of the stop in the background; the step ends now.
        platform::fireAndForget(cards.withdraw(request.id), QStringLiteral("[approvals] withdraw"));
        co_return ApprovalAnswer::stopped;
    case ApprovalAnswer::timedOut: {
        auto closing = cards._close(request.id);
        if (co_await std::move(closing)) co_return ApprovalAnswer::timedOut;
        // Answered on one of the person's devices as the wait ran out: the stored answer stands,
        // so the run does what the card says.
        auto reading = BrowserApprovalService::answerOf(request.id);
        const std::optional<std::pair<bool, bool>> stored = co_await std::move(reading);
        if (!stored) co_return ApprovalAnswer::timedOut;
        auto settling = cards.settle(request.id);
        co_await std::move(settling);
        // The pair is approved, then always: (true, false) gives allowed, (true, true) always, and
        // (false, true) denied.
        co_return stored->first ? (stored->second ? ApprovalAnswer::always : ApprovalAnswer::allowed) : ApprovalAnswer::denied;
    }
    // Reached by allowed, always and denied. The card is settled before the answer goes back, so
    // the action does not start ahead of it.
    default: {
        auto settling = cards.settle(request.id);
        co_await std::move(settling);
        co_return answer;
    }
    }
}

} // namespace qh
