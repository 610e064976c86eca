#include <QJSEngine>
#include <QPointer>
#include "features/agent_chat/page/desktop_agent_chat.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/turn_rules.h"
#include "features/agent_chat/thread/chat_trim.h"
#include "features/agent_chat/turn/sheets/media_regenerate_sheet.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/os/free_memory.h"
#include "platform/time/clock.h"
#include "services/ai/agent_media_kind.h"
#include "services/chat/agent_chat_conversation.h"
#include "services/chat/agent_chat_message.h"
#include "services/chat/blocks_to_events.h"
#include "services/chat/thread_edits.h"

namespace qh {

namespace {

bool turnsRepeatsGateBrief(const QString &text, const Json &stored) {
    const QString t = ChatTrim::trim(text);
    if (t.isEmpty() || !stored.is_array()) return false;
    for (const Json &e : stored) {
        if (!e.is_object() || json::text(e, "type") != QLatin1String("flow_gate")) continue;
        const Json *gate = json::object(json::member(e, "gate"));
        if (ChatTrim::trim(json::text(gate ? *gate : e, "brief")) == t) return true;
    }
    return false;
}

} // namespace

std::optional<QString> DesktopAgentChat::storedTurnText(const AgentChatMessage &m) {
    if (!m.streamingEvents || m.streamingEvents->isEmpty()) return std::nullopt;
    const Json stored(*m.streamingEvents);
    QString text = ThreadEdits::echoesReviewGate(Json(m.content.toStdString()), stored) ? QString() : m.content;
    if (const QString words = BlocksToEvents::videoCardWords(stored); !words.isEmpty())
        text = turnsRepeatsGateBrief(text, stored) ? QString() : BlocksToEvents::withoutScriptLines(text, words);
    if (text == m.content) return std::nullopt;
    return text;
}

ThreadTurnState DesktopAgentChat::turnState() const {
    const SearchAgentController &c = *_controller;
    ThreadTurnState s;
    const LiveTurn &live = *c.liveTurn();
    s.isLoading = live.isLoading();
    s.isStreaming = live.isStreaming();
    s.liveEvents = live.streamingEvents();
    s.liveText = live.liveText();
    // The tail's "Response interrupted" card says why the turn failed; the reply that repeats
    // it is not drawn a second time.
    // The card shows the endpoint's own reason too, which is what the stored reply holds then.
    if (!live.busy() && !c.errorMessage().isEmpty()) {
        const auto &error = live.streamError();
        const QString reason = error ? error->message.trimmed() : QString();
        const auto &thread = c.currentConversation();
        const bool replyIsReason = !reason.isEmpty() && thread && !thread->messages.isEmpty() &&
                                   thread->messages.last().content.trimmed() == reason;
        s.failureShownBelow = replyIsReason ? reason : c.errorMessage();
    }
    s.failureSentences = turn_rules::failureSentences();
    const QStringList tracked = c.pendingMediaExecutionIds();
    s.trackedExecutionIds = QSet<QString>(tracked.begin(), tracked.end());
    s.musicTakesInFlight = c.musicTakesInFlight();
    s.now = platform::now();
    return s;
}

void DesktopAgentChat::wireTurns() {
    _liveTurn = new TurnBoxModel(this);
    QJSEngine::setObjectOwnership(_liveTurn, QJSEngine::CppOwnership);
    QPointer<DesktopAgentChat> self(this);
    auto answer = [self](FlowGateAnswer a) -> QCoro::Task<bool> {
        if (!self) co_return false;
        std::shared_ptr<SearchAgentController> controller = self->_controller;
        const bool sent = co_await controller->respondToFlowGate(a.activityId, a.approved, a.eventId, a.questionId, a.brief,
                                                                 a.decision);
        co_return sent;
    };
    _liveTurn->setGateAnswerHandler(answer);
    _thread->setGateAnswerHandler(answer);

    SearchAgentController *c = _controller.get();
    // A streamed event or piece of text redraws the running turn (and the last row, when the
    // reply streams into a stored message).
    const auto redraw = [this] {
        // Only a reply that streams into the thread's last stored message needs the rows.
        if (turnLive()) syncLiveTurn();
        else syncThread();
    };
    for (auto signal : {&LiveTurn::streamingEventsChanged, &LiveTurn::streamingTextChanged, &LiveTurn::responseTextChanged,
                        &LiveTurn::isLoadingChanged, &LiveTurn::isStreamingChanged})
        connect(c->liveTurn(), signal, this, redraw);
    for (auto signal : {&SearchAgentController::pendingMediaGenerationsChanged, &SearchAgentController::musicTakesInFlightChanged,
                        &SearchAgentController::remoteTurnLiveChanged})
        connect(c, signal, this, redraw);
    // A very long reply leaves the views' script copies of its text behind: once it has ended
    // and been drawn, the script heap is swept and the freed pages go back to the system.
    connect(c->liveTurn(), &LiveTurn::isLoadingChanged, this, [this] {
        if (!_controller || _controller->liveTurn()->isLoading() ||
            _controller->liveTurn()->streamingText().size() < SearchAgentController::kLongReplyChars)
            return;
        platform::Clock::current().singleShot(std::chrono::seconds(1), [self = QPointer<DesktopAgentChat>(this)] {
            if (!self) return;
            if (QJSEngine *engine = qjsEngine(self.data())) engine->collectGarbage();
            platform::returnFreeHeapPages();
        });
    });
}

void DesktopAgentChat::syncLiveTurn() {
    if (!_liveTurn) return;
    const SearchAgentController &c = *_controller;
    if (!turnLive()) {
        _liveTurn->clear();
        return;
    }
    const ThreadTurnState s = turnState();
    TurnBoxInput in;
    in.events = s.liveEvents;
    in.text = s.liveText;
    // Until the first word the running turn waits under the shimmer.
    in.isStreaming = true;
    in.keyPrefix = QStringLiteral("live");
    in.now = s.now;
    in.trackedExecutionIds = s.trackedExecutionIds;
    in.musicTakesInFlight = s.musicTakesInFlight;
    in.hasApprovals = showOpenTurnAsks();
    if (const auto &thread = c.currentConversation())
        for (auto it = thread->messages.crbegin(); it != thread->messages.crend(); ++it)
            if (it->role == QLatin1String("user")) {
                in.turnStart = it->timestamp;
                break;
            }
    _liveTurn->setTurn(in);
}

void DesktopAgentChat::retryMedia(const QString &executionId, const QString &toolName) {
    platform::fireAndForget(
        [](QPointer<DesktopAgentChat> self, std::shared_ptr<SearchAgentController> chat, QString id,
           QString tool) -> QCoro::Task<> {
            auto resolving = chat->resolveRetryOrGetPrompt(id, tool);
            const std::optional<QString> prompt = co_await std::move(resolving);
            // Settled without a new try, or the chat went away meanwhile.
            if (!self || !prompt) co_return;
            std::weak_ptr<SearchAgentController> weak = chat;
            auto showing = MediaRegenerateSheet::show(*prompt, normalizeAgentMediaKind(tool, QString()), [weak](QString text) {
                if (auto c = weak.lock())
                    platform::fireAndForget(c->resendMediaPrompt(std::move(text)), QStringLiteral("[SearchAgent] media prompt"));
            });
            co_await std::move(showing);
        }(QPointer<DesktopAgentChat>(this), _controller, executionId, toolName),
        QStringLiteral("[SearchAgent] media retry"));
}

} // namespace qh
