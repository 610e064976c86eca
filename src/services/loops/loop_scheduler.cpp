/*
 * Fires due reminders as notifications and hands queued or due agent cards to the drainQueued
 * hook. start() subscribes to the card stream, which replaces the shared list through setCards,
 * and sets a timer that sweeps over that list. A sweep releases finished runs, reclaims those
 * without a recent heartbeat, drains queued cards and then fires what is due. Firing claims the
 * occurrence in the repository before anything is shown or run, and a lost claim ends it there.
 * The set of fired keys keeps later or overlapping sweeps from starting an occurrence again,
 * unless an attempt fails and takes its key out.
 */
#include "services/loops/loop_scheduler.h"

#include <QDateTime>
#include <QDebug>

#include "base/config/env_config.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/process_instance.h"
#include "platform/registry/registry.h"
#include "platform/text/text_forms.h"
#include "platform/time/repeat_rule.h"
#include "services/device/channel/device_presence.h"
#include "services/device/channel/user_activity.h"
#include "services/loops/loop_due_notifier.h"
#include "services/loops/loop_runner.h"
#include "services/loops/loops_repository.h"
#include "services/loops/run_protocol_client.h"

namespace qh {

namespace {

void schedLog(const QString &line) { qDebug().noquote() << QStringLiteral("[loops] ") + line; }

} // namespace

LoopScheduler &LoopScheduler::instance() { return platform::processInstance<LoopScheduler>(); }

// Both hooks can be replaced or left unset: fire() reads a missing isActive as unknown, and run()
// sends an empty device id without deviceId.
LoopScheduler::LoopScheduler()
    : isActive([] { return UserActivity::isActive(); }), deviceId([] { return DevicePresence::instance().id(); }) {}

// The callbacks of both capture this, so they are cancelled before the object goes away.
LoopScheduler::~LoopScheduler() {
    _timer.cancel();
    _stream.cancel();
}

void LoopScheduler::start() {
    // A second call returns at once; it would otherwise add another subscription and another
    // timer.
    if (std::exchange(_started, true)) return;
    _stream = LoopsRepository().streamLoops([this](const QList<LoopPtr> &cards) { setCards(cards); },
                                            [](std::exception_ptr error) {
                                                try {
                                                    std::rethrow_exception(error);
                                                } catch (const std::exception &e) {
                                                    schedLog(QStringLiteral("stream error: ") + QString::fromUtf8(e.what()));
                                                }
                                            });
    _timer = platform::Clock::current().periodic(SweepInterval, [this] {
        try {
            // The tick does not wait for the sweep to end, so a new sweep can begin while an
            // earlier one is suspended.
            if (sweepForTesting) sweepForTesting();
            else platform::fireAndForget(runSweep(), QStringLiteral("[loops]"));
        } catch (const std::exception &e) {
            schedLog(QStringLiteral("sweep failed: ") + QString::fromUtf8(e.what()));
        }
    });
}

void LoopScheduler::setCards(const QList<LoopPtr> &cards) {
    const QString prefix = qEnvironmentVariable("QUARNHOLD_ACTIVITY_TEST_PREFIX");
    const bool local = EnvConfig::usesLocalWebsite();
    _cards.clear();
    // Cards outside the test scope are dropped here, so the sweep and its passes do not see them.
    for (const LoopPtr &card : cards)
        if (card && testScopeAllows(*card, local, prefix)) _cards << card;
    // A run whose card the person closed, or the server finished, stops at once.
    LoopRunner::instance().releaseIfDone(_cards);
}

// The filter works only with the local website and a prefix that is not blank. The prefix is
// trimmed but the card's text is not: " T1 " lets "T1 call" through and holds back "Call T1".
bool LoopScheduler::testScopeAllows(const Loop &card, bool usesLocalWebsite, const QString &prefix) {
    const QString p = prefix.trimmed();
    if (!usesLocalWebsite || p.isEmpty()) return true;
    return card.text.startsWith(p);
}

namespace {

platform::RepeatRule repeatOf(const Loop &card) {
    return platform::RepeatRule{card.repeatFreq, card.repeatWeekdays, card.repeatDay, card.hasTime};
}

} // namespace

Loop::Time LoopScheduler::nextOccurrence(const Loop &card, platform::Timestamp from) { return repeatOf(card).next(from); }

Loop::Time LoopScheduler::rollPast(const Loop &card, platform::Timestamp due, platform::Timestamp now) {
    return repeatOf(card).rollPast(due, now);
}

// Names one occurrence and not the card: once nextFireAt moves on, the key changes and the card
// can fire again. Without a fire time the key ends after the "@".
QString LoopScheduler::firingKey(const Loop &card) {
    return card.id + u'@'
           + (card.nextFireAt ? platform::text::isoLocal(*card.nextFireAt, platform::text::IsoFraction::Millis) : QString());
}

QString LoopScheduler::reminderBody(const Loop &card) {
    const QString note = card.note.trimmed();
    if (!note.isEmpty()) return note;
    if (const std::optional<QString> hint = Loop::hintOf(card.kind)) return *hint;
    return QStringLiteral("You asked me to remind you.");
}

QCoro::Task<> LoopScheduler::runSweep() {
    const platform::Timestamp now = platform::now();
    QStringList ids;
    for (const LoopPtr &card : _cards) ids << card->id;
    LoopRunner::instance().releaseIfDone(_cards);
    // Forgets the retry state of cards that have left the list, so it does not pile up over a long
    // session.
    LoopRunner::instance().retainBackoffFor(ids);
    _reclaimRefused.retainOnly(ids);
    _reclaimUnreachable.retainOnly(ids);
    platform::fireAndForget(RunProtocolClient::instance().flushOutbox(), QStringLiteral("[loops]"));

    // Takes the list by value, because setCards can replace _cards during the wait. The drain then
    // uses the list as it stands afterwards, and the firing loop makes its own copy for the same
    // reason.
    co_await reclaimPass(_cards, now);
    drainPass(_cards);

    const QList<LoopPtr> cards = _cards;
    for (const LoopPtr &card : cards) {
        if (card->state != QLatin1String("scheduled") || card->run || !card->nextFireAt || *card->nextFireAt > now) continue;
        const bool agent = bool(card->agentTask);
        // Repeating agent cards are fired elsewhere, not on this computer.
        if (agent && card->repeats()) continue;
        // A reminder that is too late is skipped on this computer; an agent card has no such
        // limit. Times are in microseconds, hence the factor of one million.
        if (!agent && now.micros() - card->nextFireAt->micros() > LateReminderSeconds * 1'000'000) continue;
        // Tested before the key is stored, so an agent card waiting for a free place is looked at
        // again in the next sweep.
        if (agent && (!drainQueued || !LoopRunner::instance().hasCapacity())) continue;
        const QString key = firingKey(*card);
        if (_fired.contains(key)) continue;
        // Stored before the first wait, so an overlapping sweep finds the key and passes the card
        // by.
        _fired.insert(key);
        try {
            bool ok = true;
            if (agent) {
                if (LoopRunner::instance().isRunning(card->id)) continue;
                QCoro::Task<bool> running = run(card, key);
                ok = co_await std::move(running);
            } else {
                QCoro::Task<bool> firing = fire(card, key);
                ok = co_await std::move(firing);
            }
            // A refusal or an exception removes the key, which lets a later sweep try the same
            // occurrence again.
            if (!ok) _fired.remove(key);
        } catch (const std::exception &e) {
            _fired.remove(key);
            schedLog(QStringLiteral("could not fire %1: %2").arg(card->id, QString::fromUtf8(e.what())));
        }
    }
}

QCoro::Task<> LoopScheduler::reclaimPass(QList<LoopPtr> cards, platform::Timestamp now) {
    for (const LoopPtr &card : cards) {
        if (card->runStatus() != QLatin1String("running")) continue;
        // A run that has not sent a beat is measured from the card's creation; with neither time
        // it is left alone.
        const Loop::Time beat = card->runBeatAt() ? card->runBeatAt() : card->createdAt;
        if (!beat || now.micros() - beat->micros() <= Loop::StaleRunSeconds * 1'000'000) continue;
        // A run held by this process is not reclaimed, however old its recorded beat is.
        if (LoopRunner::instance().isRunning(card->id)) continue;
        schedLog(QStringLiteral("reclaiming %1 — no heartbeat, owner gone").arg(card->id));
        const QString signature = LoopRunner::claimSignature(*card);
        // Both waiting lists must agree. They are kept per card and signature, and refusals are
        // recorded apart from asks that got neither a grant nor a refusal.
        if (!_reclaimRefused.mayTry(card->id, signature, now) || !_reclaimUnreachable.mayTry(card->id, signature, now))
            continue;
        try {
            QCoro::Task<RunAsk> asking = RunProtocolClient::instance().reclaim(card->id, card->runClaimId());
            const RunAsk ask = co_await std::move(asking);
            if (ask == RunAsk::granted) {
                _reclaimRefused.clear(card->id);
                _reclaimUnreachable.clear(card->id);
            } else if (ask == RunAsk::refused) {
                // Uses a fresh time, since the ask may have taken a while after the sweep began. A
                // grant clears both lists, while an exception leaves them unchanged.
                _reclaimRefused.refused(card->id, signature, platform::now());
            } else {
                _reclaimUnreachable.refused(card->id, signature, platform::now());
            }
        } catch (const std::exception &e) {
            schedLog(QStringLiteral("could not reclaim %1: %2").arg(card->id, QString::fromUtf8(e.what())));
        }
    }
}

void LoopScheduler::drainPass(const QList<LoopPtr> &cards) {
    if (!drainQueued) return;
    for (const LoopPtr &card : cards) {
        if (card->runStatus() != QLatin1String("queued") || card->runOwnedByEditor()) continue;
        if (LoopRunner::instance().isRunning(card->id)) continue;
        // Has no captures on purpose: parameters are copied into the coroutine's frame and outlive
        // this loop pass, while captures would be gone with the closure.
        auto drain = [](std::function<QCoro::Task<bool>(Loop)> hand, LoopPtr c) -> QCoro::Task<> {
            try {
                QCoro::Task<bool> handing = hand(*c);
                const bool took = co_await std::move(handing);
                schedLog(QStringLiteral("drain %1 -> %2").arg(c->id, took ? QStringLiteral("took it") : QStringLiteral("refused")));
            } catch (const std::exception &e) {
                schedLog(QStringLiteral("could not drain %1: %2").arg(c->id, QString::fromUtf8(e.what())));
            }
        };
        // Cards are handed over without waiting for each other, so one slow handover does not hold
        // up the rest.
        platform::fireAndForget(drain(drainQueued, card), QStringLiteral("[loops]"));
    }
}

QCoro::Task<bool> LoopScheduler::fire(LoopPtr card, QString key) {
    const std::optional<bool> active = isActive ? isActive() : std::nullopt;
    const std::shared_ptr<LoopDueNotifier> notifier = platform::Registry::instance().tryFind<LoopDueNotifier>();
    // Claim only when the reminder can reach the person here; otherwise the occurrence would
    // be used up with nobody told.
    if (active != true || !notifier || !notifier->canShow()) {
        // Logged once per occurrence. The false below frees the key, so later sweeps come by here
        // again.
        if (!_leftToPhone.contains(key)) {
            _leftToPhone.insert(key);
            schedLog(card->id + QStringLiteral(" due but nobody at the desk — leaving it to the phone"));
        }
        co_return false;
    }
    // Worked out before the claim because it is sent along with it, and measured from the present
    // time, not from the start of the sweep.
    const Loop::Time next = rollPast(*card, *card->nextFireAt, platform::now());
    QCoro::Task<bool> claiming = LoopsRepository().claimForLocalFire(*card, next);
    if (!co_await std::move(claiming)) {
        schedLog(QStringLiteral("server already took ") + card->id);
        co_return false;
    }
    schedLog(QStringLiteral("claimed %1 — firing locally").arg(card->id));
    // The occurrence is already claimed, so a failed notification is logged and the result is
    // still true.
    try {
        QCoro::Task<> showing = notifier->showLoopDue(reminderBody(*card), card->id, card->text);
        co_await std::move(showing);
        schedLog(QStringLiteral("toast shown for ") + card->id);
    } catch (const std::exception &e) {
        schedLog(QStringLiteral("TOAST FAILED for %1: %2").arg(card->id, QString::fromUtf8(e.what())));
    }
    co_return true;
}

QCoro::Task<bool> LoopScheduler::run(LoopPtr card, QString key) {
    Q_UNUSED(key);
    const Loop::Time next = rollPast(*card, *card->nextFireAt, platform::now());
    QCoro::Task<bool> claiming = LoopsRepository().claimForLocalFire(*card, next, deviceId ? deviceId() : QString());
    if (!co_await std::move(claiming)) {
        schedLog(QStringLiteral("server already took ") + card->id);
        co_return false;
    }
    schedLog(QStringLiteral("claimed %1 — running it here").arg(card->id));
    // Calls the hook without a check; runSweep tests that it is set before it comes here.
    QCoro::Task<bool> draining = drainQueued(*card);
    const bool took = co_await std::move(draining);
    schedLog(QStringLiteral("drain %1 -> %2").arg(card->id, took ? QStringLiteral("took it") : QStringLiteral("refused")));
    // True even if the runner refused, because the claim is already made and this occurrence must
    // not be claimed again.
    co_return true;
}

} // namespace qh
