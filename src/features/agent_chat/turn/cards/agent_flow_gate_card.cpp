/*
 * Turns a gate's JSON into the request shown by one card and redraws it when an input changes.
 * Setting an event follows the record of its approval id, starts the lookup of the place its work
 * opens, and draws at once with what is known; the record and the target can arrive later, and
 * each then causes another redraw. Drawing goes through redraw(), which rebuilds the request from
 * the held state and replaces the card's answer, typed and link handlers along with it. Late
 * callbacks first check that the controller still exists.
 */
#include "features/agent_chat/turn/cards/agent_flow_gate_card.h"
#include "platform/registry/registry.h"

#include <QJSEngine>
#include <QJsonDocument>
#include <QUrl>
#include "core/signed_in_user.h"
#include "features/requests/request_answers.h"
#include "features/requests/request_from.h"
#include "features/requests/server_approvals.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/media_tools/editor_launcher.h"

namespace qh {

namespace {


QString gateCardApprovalId(const Json &gate) { return json::text(gate, "approvalId").trimmed(); }

QCoro::Task<bool> gateCardNo() { co_return false; }

} // namespace

AgentFlowGateCardController::Sources AgentFlowGateCardController::sources() {
    const auto registered = platform::Registry::instance().tryFind<Sources>();
    return registered ? *registered : Sources{};
}

AgentFlowGateCardController::AgentFlowGateCardController(QObject *parent)
    : QObject(parent), _card(new RequestCardController(this)) {
    // States C++ ownership explicitly, so the QML engine does not garbage-collect a card that this
    // object owns as its parent.
    QJSEngine::setObjectOwnership(_card, QJSEngine::CppOwnership);
}

AgentFlowGateCardController::~AgentFlowGateCardController() { _recordSub.cancel(); }

void AgentFlowGateCardController::setEvent(Json gate) {
    if (!gate.is_object()) gate = Json::object();
    // An equal gate is dropped, so a repeated write of the same map neither redraws nor emits;
    // _hasEvent lets the first one through even when it is the empty object _event starts as.
    if (_hasEvent && gate == _event) return;
    _event = std::move(gate);
    _hasEvent = true;
    // The brief starts as the gate's; a changed gate keeps the person's edits.
    if (!_brief) _brief = json::text(_event, "brief");
    follow();
    resolveTarget();
    redraw();
    emit eventChanged();
}

QVariantMap AgentFlowGateCardController::eventMap() const {
    return QJsonDocument::fromJson(QByteArray::fromStdString(_event.dump())).toVariant().toMap();
}

void AgentFlowGateCardController::setEventMap(const QVariantMap &gate) {
    const QByteArray text = QJsonDocument::fromVariant(gate).toJson(QJsonDocument::Compact);
    // Text that does not parse yields a discarded value instead of an exception, and setEvent()
    // turns that into an empty object.
    setEvent(Json::parse(text.toStdString(), nullptr, /*allow_exceptions=*/false));
}

void AgentFlowGateCardController::setTurnStopped(bool stopped) {
    if (stopped == _turnStopped) return;
    _turnStopped = stopped;
    redraw();
    emit eventChanged();
}

void AgentFlowGateCardController::setRecordSource(RecordSource source) {
    _recordSource = std::move(source);
    _hasRecordSource = true;
    // Forgetting the id makes follow() subscribe to the new source even though the approval id is
    // the same.
    _followedId.clear();
    _recordSub.cancel();
    follow();
    redraw();
}

void AgentFlowGateCardController::setBrief(const QString &text) {
    _brief = text;
    redraw();
}

void AgentFlowGateCardController::follow() {
    const QString id = gateCardApprovalId(_event);
    if (id.isEmpty()) {
        _recordSub.cancel();
        _followedId.clear();
        _record.reset();
        return;
    }
    if (id == _followedId && _recordSub.isActive()) return;
    _followedId = id;
    _record.reset();
    QPointer self(this);
    RecordFn deliver = [self, id](std::optional<Json> record) {
        // A record for an earlier approval id may still arrive after the switch; it must not land
        // on the current gate.
        if (!self || self->_followedId != id) return;
        self->_record = std::move(record);
        self->redraw();
    };
    if (_hasRecordSource) {
        if (_recordSource) _recordSub = _recordSource(std::move(deliver));
    } else {
        _recordSub = ServerApprovals::watch(
            id, StreamSink<std::optional<Json>>{.data = [deliver](const std::optional<Json> &r) { deliver(r); }, .error = nullptr, .done = nullptr});
    }
}

void AgentFlowGateCardController::resolveTarget() {
    if (_targetAsked) return;
    _targetAsked = true;
    QPointer self(this);
    // The gate and the pointer go in as parameters, which the coroutine frame keeps; lambda
    // captures would die with the temporary lambda once the coroutine is suspended.
    platform::fireAndForget(
        [](QPointer<AgentFlowGateCardController> self, Json gate) -> QCoro::Task<> {
            auto resolving = resolveOpenTarget(std::move(gate));
            const auto target = co_await std::move(resolving);
            if (!self) co_return;
            self->_openTarget = target;
            self->redraw();
        }(self, _event),
        QStringLiteral("[AgentFlowGateCard] open target"));
}

Json AgentFlowGateCardController::stoppedIfWaiting(const Json &gate, bool stopped) {
    if (!stopped) return gate;
    const QString status = json::text(gate, "status");
    // Only an undecided status is rewritten: with stopped true, "pending" becomes "stopped" while
    // "approved" stays as it is.
    if (status != u"pending" && status != u"loading" && status != u"error") return gate;
    Json out = gate;
    out["status"] = "stopped";
    return out;
}

Json AgentFlowGateCardController::shownGate() const {
    Json gate = stoppedIfWaiting(_event, _turnStopped);
    // Stopping is applied before the merge, so the record is combined with a gate already marked
    // stopped.
    if (!gateCardApprovalId(gate).isEmpty()) gate = ServerApprovals::merge(gate, _record, platform::now().toDateTime());
    return gate;
}

QString AgentFlowGateCardController::cardKey() const { return QStringLiteral("gate_card_") + _card->request().id; }

void AgentFlowGateCardController::redraw() {
    if (!_hasEvent) return;
    const Json gate = shownGate();
    std::optional<RequestFrom::OpenWork> open;
    if (_openTarget) {
        const auto address = EditorLauncher::urlFor(_openTarget->url);
        const auto doc = address ? EditorLauncher::editorDocOf(*address) : std::nullopt;
        const QString kind = doc ? doc->editor : json::text(gate, "editor");
        open = RequestFrom::OpenWork{_openTarget->url, EditorLauncher::openLabel(kind)};
    }
    const RequestModel request = RequestFrom::gate(gate, _brief, platform::now().toDateTime(), open);
    _card->setRequest(request);

    // Without a record there is no channel to answer by; a typed reply has none either.
    if (!gateCardApprovalId(gate).isEmpty())
        _card->setOnAnswer([request](RequestButton button, std::optional<QString> words) {
            // The handler holds its own copy of the request, so an answer goes out for the gate as
            // it was drawn.
            return RequestAnswers::send(request, std::move(button), std::move(words));
        });
    else
        _card->setOnAnswer([](RequestButton, std::optional<QString>) { return gateCardNo(); });
    _card->setOnTyped([](QString) { return gateCardNo(); });
    const auto target = _openTarget;
    _card->setOnLink([target](QString) {
        if (!target) return;
        platform::fireAndForget(EditorLauncher::open(target->url, target->avatarId), QStringLiteral("[AgentFlowGateCard] open"));
    });
}

QCoro::Task<std::optional<GateOpenTarget>> AgentFlowGateCardController::resolveOpenTarget(Json gate) {
    const QString path = EditorLauncher::docPath(json::text(gate, "editor"), json::text(gate, "docId"));
    // A document named by the gate is the first choice and needs no user or lookup; otherwise both
    // an activity id and a signed-in uid are required.
    if (!path.isEmpty()) co_return GateOpenTarget{std::nullopt, path};
    const QString activity = json::text(gate, "activity_id").trimmed();
    const QString uid = SignedInUser::uid();
    if (activity.isEmpty() || uid.isEmpty()) co_return std::nullopt;
    const auto lookup = sources().loopEditor;
    if (!lookup) co_return std::nullopt;
    try {
        auto reading = lookup(uid, activity);
        co_return co_await std::move(reading);
    } catch (...) {
        // A failed lookup reads the same as having no target.
        co_return std::nullopt;
    }
}

} // namespace qh
