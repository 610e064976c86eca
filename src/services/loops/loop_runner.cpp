/*
 * Claims queued cards for this computer and keeps track of the runs that follow. drainQueued
 * reserves a place in _claiming, lets _decide test whether the card belongs here, asks
 * RunProtocolClient for the claim, then registers the run with beginRun and awaits _execute.
 * _claims leads from card id to claim id and _runs from claim id to the run, and stop, runOf and
 * endRun depend on the two agreeing. Refusals are remembered with the card's signature, so that an
 * unchanged card is held back. The function members set in the constructor connect all this to the
 * device, browser and cloud services.
 */
#include "services/loops/loop_runner.h"
#include "services/device/browser/social_post_browser.h"

#include <QDebug>

#include "platform/async/cancellation_token.h"
#include "platform/async/result_slot.h"
#include "platform/cloud/db/cloud_json.h"
#include "services/device/browser/browser_approval_service.h"
#include "platform/json_fields.h"
#include "platform/registry/process_instance.h"
#include "platform/registry/registry.h"
#include "services/device/browser/posting_services.h"
#include "platform/text/text_forms.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/agent/runs/run_failure_ledger.h"
#include "services/agent/tools/install_capabilities.h"
#include "services/chat/thread_documents.h"
#include "services/device/channel/device_facts.h"
#include "services/device/channel/device_presence.h"
#include "services/loops/loops_repository.h"
#include "services/loops/run_protocol_client.h"
#include "services/loops/run_trace_gate.h"

namespace qh {

namespace {

void runnerLog(const QString &line) { qDebug().noquote() << QStringLiteral("[loops] ") + line; }

} // namespace

LoopRunner &LoopRunner::instance() {
    return platform::processInstance<LoopRunner>();
}

// The methods below test many of these functions before calling them, and an empty one has its own
// meaning. Without hostsEditors or browserCanPost that test is skipped, without installCan the
// capability list stays empty, and without matchesSelector a card that names an executor is
// refused.
LoopRunner::LoopRunner()
    : browserChats([]() -> QCoro::Task<QStringList> {
          QCoro::Task<QStringList> reading = LoopsRepository().openBrowserChats(DevicePresence::instance().id());
          QStringList chats = co_await std::move(reading);
          co_return chats;
      }),
      hostsEditors([]() -> QCoro::Task<bool> {
          InstallCapabilities caps;
          QCoro::Task<bool> asking = caps.thisInstallHostsEditors();
          const bool hosts = co_await std::move(asking);
          co_return hosts;
      }),
      deviceRoster([] { return DevicePresence::instance().devices(); }),
      deviceIdentity([] {
          DevicePresence &presence = DevicePresence::instance();
          return std::pair<QString, QString>(presence.id(), presence.machineId());
      }),
      installCan([]() -> QCoro::Task<QStringList> {
          InstallCapabilities caps;
          QCoro::Task<QStringList> asking = caps.thisInstallCan();
          QStringList can = co_await std::move(asking);
          co_return can;
      }),
      executorIdentity([] { return DevicePresence::instance().executorIdentity(); }),
      matchesSelector([](QString selector) { return DevicePresence::instance().matchesSelector(selector); }),
      // No posting service on this computer means no browser to post with; with one, the
      // posting browser decides (BrowserOS, or the agent browser with saved sign-ins).
      browserCanPost([](QStringList platforms) -> QCoro::Task<bool> {
          const auto services = platform::Registry::instance().tryFind<PostingServices>();
          if (!services || !services->guard || !services->attempt) co_return false;
          QCoro::Task<bool> asking = SocialPostBrowser::instance().canPost(std::move(platforms));
          const bool can = co_await std::move(asking);
          co_return can;
      }),
      fileStop([](QString cardId) { return _sessionsStop(std::move(cardId)); }),
      pendingApproval([](QString conversationId) -> QCoro::Task<std::optional<QString>> {
          // The first answer of the thread's pending approvals: the first one's action, or none.
          auto slot = std::make_shared<platform::ResultSlot<std::optional<QString>>>();
          platform::Subscription sub = BrowserApprovalService::instance().pendingFor(
              conversationId,
              [slot](const BrowserApprovalService::Cards &cards) {
                  if (cards.isEmpty()) slot->setValue(std::nullopt);
                  else slot->setValue(json::scalarText(platform::cloud::toJson(cards.first()), "action"));
              },
              false, [slot](std::exception_ptr) { slot->setValue(std::nullopt); });
          std::optional<QString> action = co_await slot->take();
          // One answer is enough; later changes to the approvals are not wanted.
          sub.cancel();
          co_return action;
      }) {
    installPostingDefaults();
}

LoopRunner::~LoopRunner() = default;

// A short fingerprint of the card's state: its update time, run status, claim id, executor and run
// update time, joined by "|". Missing parts stay as empty text, so the positions do not shift.
// While it is unchanged, earlier refusals of the card keep their force; an edit to the card gives
// a new fingerprint and a fresh try.
QString LoopRunner::claimSignature(const Loop &card) {
    const Json *runUpdated = json::member(card.runMap(), "updated_at");
    const QStringList parts = {Loop::_iso(card.updatedAt).value_or(QString()), card.runStatus().value_or(QString()),
                               card.runClaimId(), card.runExecutorDevice(),
                               runUpdated && !runUpdated->is_null() ? json::text(runUpdated) : QString()};
    return parts.join(u'|');
}

Json LoopRunner::claimExecutor(const Json &identity, const QStringList &capabilities) {
    Json executor = identity.is_object() ? identity : Json::object();
    Json can = Json::array();
    for (const QString &c : capabilities) can.push_back(c.toStdString());
    // Replaces any "can" already in the identity. An empty list is sent as [], so the key is there
    // either way.
    executor["can"] = std::move(can);
    return executor;
}

// Accepts the forms the field may take: ISO text, a number, or a database timestamp. Absent, null
// or blank gives nullopt, which drainQueued takes as no wait.
std::optional<platform::Timestamp> LoopRunner::retryAtOf(const Json *run) {
    const Json *value = run && run->is_object() ? json::member(*run, "retry_at") : nullptr;
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_string()) {
        const QString text = json::string(value).trimmed();
        if (text.isEmpty()) return std::nullopt;
        return platform::text::parseIso(text);
    }
    if (value->is_number()) {
        const double n = value->get<double>();
        // Numbers below 1e12 are taken as seconds, larger ones as milliseconds: 1700000000 becomes
        // 1700000000000, and 1700000000000 is kept as it is.
        const double millis = n < 1e12 ? n * 1000.0 : n;
        return platform::Timestamp::fromMillis(std::llround(millis));
    }
    // Database timestamps and date-times as the card reader sees them.
    return Loop::_ts(value);
}

QString LoopRunner::openConversationNow() const { return openConversation ? openConversation() : QString(); }

bool LoopRunner::isRunning(const QString &cardId) const { return _claims.contains(cardId); }

// A cancelled run no longer counts, although it stays in _runs until endRun. Its place is
// therefore open to another card while it winds down.
int LoopRunner::live() const {
    int n = 0;
    for (const auto &run : _runs)
        if (!run->cancelToken || !run->cancelToken->isCancelled()) ++n;
    return n;
}

// Only asks for the stop: it sets the flags and cancels the token, and the run stays registered
// until endRun. Returns false when this computer holds no run for the card.
bool LoopRunner::stop(const QString &cardId, bool cardStopped) {
    const auto claim = _claims.constFind(cardId);
    if (claim == _claims.constEnd()) return false;
    const std::shared_ptr<Run> run = _runs.value(*claim);
    if (!run) return false;
    run->stopRequested = true;
    // Set but never cleared here, so a later stop with cardStopped false does not undo it.
    if (cardStopped) run->stopFiled = true;
    if (run->cancelToken) run->cancelToken->cancel();
    qDebug().noquote() << QStringLiteral("stop requested for ") + cardId;
    return true;
}

bool LoopRunner::steerRun(const QString &conversationId, const QString &text) {
    const std::shared_ptr<DesktopAgentService> agent =
        _agents.value(ThreadDocuments::conversationIdFor(conversationId.trimmed()));
    if (!agent || text.trimmed().isEmpty() || !agent->isRunning()) return false;
    return agent->steer(text);
}

// Forgets refusals of cards that are not in the list, which keeps these maps from growing with
// cards that are gone. The list must therefore hold each card whose refusals still matter.
void LoopRunner::retainBackoffFor(const QStringList &cardIds) {
    _refusedBackoff.retainOnly(cardIds);
    _unreachableBackoff.retainOnly(cardIds);
    const QSet<QString> keep(cardIds.begin(), cardIds.end());
    for (auto it = _notHere.begin(); it != _notHere.end();) {
        // erase already returns the next entry, so the iterator moves on by itself only when the
        // entry is kept.
        if (keep.contains(it.key())) ++it;
        else it = _notHere.erase(it);
    }
}

// Steps 7 to 12 of the claim decision: the tests that may wait. Capabilities are asked at most
// once per call.
QCoro::Task<bool> LoopRunner::_decide(const Loop &card, platform::Timestamp now, QStringList &capabilities, bool &asked) {
    if (isApprovedPostCard(card)) {
        QStringList platforms;
        const Json *auth = card.agentTask ? json::object(json::member(*card.agentTask, "authorization")) : nullptr;
        if (const Json *list = auth ? json::array(json::member(*auth, "platforms")) : nullptr)
            for (const Json &p : *list) {
                const QString name = json::scalarText(&p).toLower();
                // These two names do not count for the browser test. A card that lists nothing
                // else leaves platforms empty and passes without asking the browser.
                if (name != QLatin1String("whatsapp") && name != QLatin1String("quarnhold")) platforms << name;
            }
        if (!platforms.isEmpty() && browserCanPost) {
            QCoro::Task<bool> asking = browserCanPost(platforms);
            if (!co_await std::move(asking)) co_return false;
        }
    }
    if (needsEditorWork(card) && hostsEditors) {
        QCoro::Task<bool> asking = hostsEditors();
        if (!co_await std::move(asking)) co_return false;
    }
    // Fills the caller's capabilities and asked by reference, so drainQueued can send the same
    // list with the claim. The flag is set before the wait, and a second call returns at once.
    auto askCapabilities = [this, &capabilities, &asked]() -> QCoro::Task<> {
        if (asked) co_return;
        asked = true;
        if (!installCan) co_return;
        QCoro::Task<QStringList> asking = installCan();
        capabilities = co_await std::move(asking);
    };
    // Asked this early only when the card needs something, so that a missing capability ends the
    // decision before the tests that follow.
    if (!neededCapabilities(card).isEmpty()) {
        QCoro::Task<> asking = askCapabilities();
        co_await std::move(asking);
        if (!missingCapability(card, capabilities).isEmpty()) co_return false;
    }
    QCoro::Task<bool> tab = _leftToBrowserTab(card, now);
    if (co_await std::move(tab)) co_return false;
    if (_leftToAnsweringDevice(card, now) || _leftToPickedDesktop(card, now)) co_return false;
    {
        // Needed even for a card without requirements, since the list is part of the key below and
        // of the claim itself.
        QCoro::Task<> asking = askCapabilities();
        co_await std::move(asking);
    }
    const QString notHere = claimSignature(card) + u'|' + capabilities.join(u',');
    if (_notHere.value(card.id, QStringLiteral("\x01")) == notHere) co_return false;
    const QString signature = claimSignature(card);
    // The backoffs use the signature without the capabilities, unlike the test above. drainQueued
    // must record them under the same form.
    if (!_refusedBackoff.mayTry(card.id, signature, now)) co_return false;
    if (!_unreachableBackoff.mayTry(card.id, signature, now)) co_return false;
    co_return true;
}

// Returns true only after the card was claimed here and its run was awaited to the end. The card
// is taken by value, so this coroutine has its own copy across the waits.
QCoro::Task<bool> LoopRunner::drainQueued(Loop card) {
    const QString cardId = card.id;
    if (card.runOwnedByEditor()) co_return false;
    if (_claims.contains(cardId) || _claiming.contains(cardId)) co_return false;
    // The card holds its place from here on, so drains that wait side by side below can neither
    // pass the limit together nor claim it twice; every way out gives the place back.
    _claiming.insert(cardId);
    // The destructor gives the place back on an early return or an exception. The held flag makes
    // release work once, so the destructor cannot later remove a place that another drain has
    // taken for the same card.
    struct Reservation {
        QSet<QString> &claiming;
        QString id;
        bool held = true;
        void release() {
            if (held) claiming.remove(id);
            held = false;
        }
        ~Reservation() { release(); }
    } reservation{_claiming, cardId};
    // The count includes this card's own reservation, hence <= and not <. If MaxLive were 2, one
    // live run plus this card gives 2 and fits, while a further reservation gives 3 and does not.
    const auto roomForThis = [this] { return live() + _claiming.size() <= MaxLive; };

    const platform::Timestamp now = platform::now();
    if (const auto retry = retryAtOf(&card.runMap()); retry && *retry > now) co_return false;
    const QString executor = card.runExecutorDevice();
    // A card bound to an executor is taken only when the selector matches this device. One that
    // names no executor is open to it.
    if (!executor.isEmpty() && !(matchesSelector && matchesSelector(executor))) co_return false;
    if (!roomForThis()) co_return false;

    QStringList capabilities;
    bool asked = false;
    QCoro::Task<bool> deciding = _decide(card, now, capabilities, asked);
    if (!co_await std::move(deciding)) co_return false;
    // Runs may have started while this one waited.
    if (_claims.contains(cardId) || !roomForThis()) co_return false;

    const QString signature = claimSignature(card);
    // Must be built exactly as in _decide, or the record made below would not be found there.
    const QString notHere = signature + u'|' + capabilities.join(u',');
    QCoro::Task<ClaimResult> claiming = RunProtocolClient::instance().claim(
        cardId, claimExecutor(executorIdentity ? executorIdentity() : Json::object(), capabilities));
    const ClaimResult result = co_await std::move(claiming);
    // From here the run itself takes the place, as live() counts it; holding both would use up two
    // for one card. There is no wait between this line and beginRun, so no other drain on this
    // thread can get in between.
    reservation.release();

    if (!result.claim && result.isNotForMe()) {
        // Kept with signature and capabilities, so the card is not asked for again until one of
        // them changes.
        _notHere.insert(cardId, notHere);
        runnerLog(cardId + QStringLiteral(": not for this computer now (") + result.reason + u')');
        co_return false;
    }
    if (result.claim) {
        // A successful claim ends the waiting times that earlier failures had built up.
        _refusedBackoff.clear(cardId);
        _unreachableBackoff.clear(cardId);
        const std::shared_ptr<Run> run = beginRun(cardId, result.claim->claimId(), result.claim->accountId);
        QCoro::Task<> executing = _execute(run, *result.claim);
        co_await std::move(executing);
        co_return true;
    }
    // A clear refusal and any other failed answer are counted apart. Both use the time at which
    // this drain began, not the time of the answer.
    if (result.ask == RunAsk::refused) _refusedBackoff.refused(cardId, signature, now);
    else _unreachableBackoff.refused(cardId, signature, now);
    co_return false;
}

void LoopRunner::startedByPerson(const QString &cardId) {
    if (!cardId.isEmpty()) _startedByPerson.insert(cardId, platform::now());
}

// Creates the run with its own cancel token, trace gate and failure ledger, and enters it in both
// maps. From then on stop, runOf and live can see it.
std::shared_ptr<LoopRunner::Run> LoopRunner::beginRun(const QString &cardId, const QString &claimId,
                                                      std::optional<QString> accountId) {
    auto run = std::make_shared<Run>();
    run->cardId = cardId;
    if (const auto started = _startedByPerson.constFind(cardId); started != _startedByPerson.constEnd()) {
        // The start counts as the person's only if they asked for it no longer than
        // PersonStartedFor ago. The note is erased either way, so it serves one run and a later
        // one of the same card does not inherit it.
        run->personStarted = platform::now().micros() - started->micros() <= PersonStartedFor.count();
        _startedByPerson.erase(started);
    }
    run->claimId = claimId;
    run->accountId = std::move(accountId);
    run->cancelToken = platform::CancellationToken::create();
    run->traceGate = std::make_shared<RunTraceGate>(claimId);
    run->failureLedger = RunFailureLedger::create();
    _runs.insert(claimId, run);
    _claims.insert(cardId, claimId);
    return run;
}

void LoopRunner::endRun(const QString &claimId) {
    const std::shared_ptr<Run> run = _runs.take(claimId);
    // The card may have been claimed again in the meantime. If it went from claim c1 to c2, ending
    // c1 must leave the entry for c2 alone.
    if (run && _claims.value(run->cardId) == claimId) _claims.remove(run->cardId);
}

std::shared_ptr<const LoopRunner::Run> LoopRunner::runOf(const QString &cardId) const {
    const auto claim = _claims.constFind(cardId);
    return claim == _claims.constEnd() ? nullptr : _runs.value(*claim);
}

// Makes the agent reachable for steerRun. An agent entered earlier for the same conversation is
// replaced.
void LoopRunner::enterAgent(const QString &conversationDocId, std::shared_ptr<DesktopAgentService> agent) {
    if (conversationDocId.isEmpty() || !agent) return;
    _agents.insert(conversationDocId, std::move(agent));
}

void LoopRunner::leaveAgent(const QString &conversationDocId, const DesktopAgentService *agent) {
    const auto it = _agents.constFind(conversationDocId);
    // Removes the entry only if it still holds this very agent, so one that leaves late does not
    // take out its successor.
    if (it != _agents.constEnd() && it->get() == agent) _agents.remove(conversationDocId);
}

} // namespace qh
