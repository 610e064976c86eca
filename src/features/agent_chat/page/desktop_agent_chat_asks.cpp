// The chat's tail beyond the running turn: where the thread's asks are drawn, the pause and
// credit-refusal rows, and the retry of an unanswered message.
#include <QJSEngine>
#include "base/cloud/app_cloud.h"
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include "features/agent_chat/page/desktop_agent_chat.h"
#include "features/agent_chat/page/desktop_agent_sidebar.h"
#include "features/home/chat_openers.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "core/chat/analysis_chat_context.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "features/loops/today/chats_waiting_filter.h"
#include "features/agent_chat/history/chat_actions.h"
#include "features/agent_chat/history/chat_history_rows_model.h"
#include "features/agent_chat/turn/steps/agent_strip_model.h"
#include "services/agent/delegation/agent_registry.h"
#include "features/requests/request_card_controller.h"
#include "services/requests/standing_permission_cards.h"
#include "features/requests/turn_guards.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/chat/agent_chat_conversation.h"

namespace qh {

namespace {
// Parameters, not captures: the coroutine owns what it reads after its wait.
QCoro::Task<bool> chatAsksUseModel(std::weak_ptr<SearchAgentController> controller, QString model) {
    // The task holds only a weak reference until it runs; a controller already gone means the
    // model was not switched, so the answer is false. Once locked, `c` lives in the coroutine
    // frame and keeps the controller alive across the wait.
    auto c = controller.lock();
    if (!c) co_return false;
    auto switching = c->useModelForThis(std::move(model));
    co_return co_await std::move(switching);
}
} // namespace

// Connects first and then syncs once by hand, so a refusal or a history the controller already
// holds is drawn without waiting for its next change. Meant to run once per chat: a second run
// would connect every handler again and put a new model in place of `_history`.
void DesktopAgentChat::startAsks() {
    SearchAgentController *c = _controller.get();
    connect(c, &SearchAgentController::creditRefusalChanged, this, [this] {
        syncGuards();
        emit changed();
    });
    connect(c, &SearchAgentController::isLoadingOlderMessagesChanged, this, &DesktopAgentChat::changed);
    connect(c, &SearchAgentController::hasOlderMessagesChanged, this, &DesktopAgentChat::changed);
    syncGuards();

    _history = new ChatHistoryRowsModel(this);
    // The chat, as parent, deletes the model; this mark keeps the script engine's collector from
    // claiming it once QML has seen it.
    QJSEngine::setObjectOwnership(_history, QJSEngine::CppOwnership);
    for (auto signal : {&SearchAgentController::chatHistoryChanged, &SearchAgentController::isLoadingHistoryChanged,
                        &SearchAgentController::isLoadingMoreHistoryChanged, &SearchAgentController::hasMoreHistoryChanged,
                        &SearchAgentController::currentConversationChanged}) {
        // Each of these signals changes something syncHistory reads, the open conversation
        // included, since the model is told which row is open. Rows are rebuilt before changed()
        // goes out, so its listeners find them current.
        connect(c, signal, this, [this] {
            syncHistory();
            emit changed();
        });
    }
    // The waiting chip narrows the history to the chats that wait on the person.
    connect(&ChatsWaitingFilter::instance(), &ChatsWaitingFilter::listsChanged, this, [this] {
        syncHistory();
        emit changed();
    });
    syncHistory();
}

void DesktopAgentChat::syncHistory() {
    const SearchAgentController &c = *_controller;
    QList<ChatHistoryThread> shown;
    for (const AgentChatConversation &t : c.chatHistory()) {
        ChatHistoryThread row;
        row.id = t.id;
        row.title = t.title;
        row.updatedAt = t.updatedAt;
        row.preview = t.displayPreview();
        // Without a count the row keeps its default messageCount.
        if (const auto count = t.displayMessageCount()) row.messageCount = static_cast<int>(*count);
        row.isEditorThread = t.isEditorThread();
        row.surfaceLabel = t.surfaceLabel();
        shown << row;
    }
    shown = ChatsWaitingFilter::apply(shown, [](const ChatHistoryThread &t) { return t.id; });
    // The list names threads by their stored ids; the open one may be named either way.
    std::optional<QString> open;
    // Searches the whole history, not the filtered rows, and keeps the first match. It stays empty
    // when the open conversation is not listed, for instance a new chat the history does not hold
    // yet.
    for (const AgentChatConversation &t : c.chatHistory())
        if (!open && thread_rules::isSameThread(t.id, c.currentConversationId())) open = t.id;
    // The second argument comes from the unfiltered history. With three chats and a filter that
    // drops them all, `shown` is empty but the flag is still true, which tells that case from a
    // history with no chats.
    _history->setThreads(shown, !c.chatHistory().isEmpty(), c.isLoadingHistory(),
                         open, AppCloud::agreedNow());
}

bool DesktopAgentChat::historyHasMore() const { return _controller->hasMoreHistory(); }
bool DesktopAgentChat::historyLoadingMore() const { return _controller->isLoadingMoreHistory(); }

void DesktopAgentChat::openHistory() {
    platform::fireAndForget(_controller->loadChatHistory(false), QStringLiteral("[SearchAgent] history"));
    // Draws what the controller holds right now. The load started above is not waited for; its
    // results arrive through the signals connected in startAsks.
    syncHistory();
}

void DesktopAgentChat::openHistoryRow(const QString &threadId, bool isOpen) {
    // The open thread is not opened a second time, it only fetches what the server has newer.
    if (isOpen) {
        platform::fireAndForget(_controller->refreshOpenConversationFromServer(), QStringLiteral("[SearchAgent] refresh"));
        return;
    }
    openThread(threadId, threadTitle(threadId));
}

void DesktopAgentChat::refreshHistory() {
    platform::fireAndForget(_controller->loadChatHistory(true), QStringLiteral("[SearchAgent] history"));
}

void DesktopAgentChat::moreHistory() {
    platform::fireAndForget(_controller->loadMoreChatHistory(), QStringLiteral("[SearchAgent] more history"));
}

// Looks in the loaded history first, then at the open conversation, which the list may lack. The
// fallback serves only an unknown thread: a known one with an empty title returns that empty
// title.
QString DesktopAgentChat::threadTitle(const QString &threadId, const QString &fallback) const {
    const SearchAgentController &c = *_controller;
    for (const AgentChatConversation &t : c.chatHistory())
        if (thread_rules::isSameThread(t.id, threadId)) return t.title;
    if (c.currentConversation() && thread_rules::isSameThread(c.currentConversation()->id, threadId))
        return c.currentConversation()->title;
    return fallback;
}

void DesktopAgentChat::renameThread(const QString &threadId, const QString &oldTitle, const QString &name, bool hasAnswer) {
    // An absent answer travels as nullopt whatever `name` holds, so renameTarget can tell it from
    // an answer that is an empty string.
    platform::fireAndForget(renameThreadNow(threadId, oldTitle, hasAnswer ? std::optional<QString>(name) : std::nullopt),
                            QStringLiteral("[SearchAgent] rename"));
}

void DesktopAgentChat::deleteThread(const QString &threadId) {
    platform::fireAndForget(deleteThreadNow(threadId), QStringLiteral("[SearchAgent] delete"));
}

// Takes its arguments by value because the coroutine goes on after the caller's strings are gone.
// The returned bool is the outcome of the rename itself; a title read back afterwards does not
// change it.
QCoro::Task<bool> DesktopAgentChat::renameThreadNow(QString threadId, QString oldTitle, std::optional<QString> answer) {
    const auto target = ChatActions::renameTarget(oldTitle, answer);
    if (!target || threadId.isEmpty()) co_return false;
    AgentChatConversation thread;
    thread.id = threadId;
    thread.title = oldTitle;
    // The chat can be destroyed during any of the waits below, so `self` is tested after each one
    // before a signal is emitted.
    QPointer self(this);
    auto renaming = _controller->renameConversation(thread, *target);
    // The new name is queued (on disk) by now: it shows at once, also while the server is away,
    // and goes back only if the server refuses it.
    const bool shownAtOnce = !renaming.isReady();
    // A task that has already finished is not announced here but below, when its result is known,
    // so a successful rename sends its new name once and an immediate failure never shows it.
    if (shownAtOnce) emit threadRenamed(threadId, *target);
    const bool ok = co_await std::move(renaming);
    if (!self) co_return ok;
    if (ok && !shownAtOnce) emit threadRenamed(threadId, *target);
    if (!ok) {
        // Only a name that was shown needs taking back.
        if (shownAtOnce) emit threadRenamed(threadId, oldTitle);
        emit errorToast(ChatActions::renameFailed());
        co_return ok;
    }
    // Answered: the server may have kept a later name given on another computer, and the row
    // then shows that one, as the snackbar says.
    auto readingBack = SearchAgentController::storedTitle(threadId, SignedInUser::uid());
    const std::optional<QString> kept = co_await std::move(readingBack);
    // The stored title is compared with the target cut to 200 UTF-16 units. A target of 250 units
    // that reads back as its first 200 therefore counts as unchanged, and the row is not renamed
    // again. No title read back leaves the row as it is.
    if (self && kept && *kept != platform::text::cutUtf16(*target, 200)) emit threadRenamed(threadId, *kept);
    co_return ok;
}

// Unlike a rename, nothing is shown until the server has answered: the row goes away only after
// the delete succeeded and the thread reads back as hidden.
QCoro::Task<bool> DesktopAgentChat::deleteThreadNow(QString threadId) {
    if (threadId.isEmpty()) co_return false;
    AgentChatConversation thread;
    thread.id = threadId;
    thread.title = threadTitle(threadId);
    QPointer self(this);
    auto deleting = _controller->deleteConversation(thread);
    const bool ok = co_await std::move(deleting);
    if (!self) co_return ok;
    if (!ok) {
        emit errorToast(ChatActions::deleteFailed());
        co_return ok;
    }
    // Answered: a change made later on another computer keeps the thread, with what is stored.
    const QString uid = SignedInUser::uid();
    // Both reads use the one `uid` taken above, so a change of account during the first wait
    // cannot make the second look under another user.
    auto readingBack = SearchAgentController::storedAsHidden(threadId, uid);
    const bool hidden = co_await std::move(readingBack);
    if (!self) co_return ok;
    if (hidden) {
        emit threadDeleted(threadId);
        co_return ok;
    }
    // The thread is still there, so its row stays and takes the stored title. The result remains
    // true: it reports the delete request, not whether the thread is gone.
    auto readingTitle = SearchAgentController::storedTitle(threadId, uid);
    const std::optional<QString> kept = co_await std::move(readingTitle);
    if (self && kept) emit threadRenamed(threadId, *kept);
    co_return ok;
}

// A thread being opened takes precedence over the current one. startWith marks its id before the
// queued load runs, so asks already belong to the new thread in between. An id of blanks counts as
// none.
QString DesktopAgentChat::askThreadId() const {
    const SearchAgentController &c = *_controller;
    const QString opening = c.openingConversationId().trimmed();
    return opening.isEmpty() ? c.currentConversationId() : opening;
}

bool DesktopAgentChat::showOpenTurnAsks() const {
    const auto &thread = _controller->currentConversation();
    // A last message from the user means no reply is stored after it, so the turn is still open.
    // syncLiveTurn passes the same answer on as hasApprovals.
    return thread && !thread->messages.isEmpty() && thread->messages.last().role == u"user";
}

QVariant DesktopAgentChat::openTurnStart() const {
    const auto &thread = _controller->currentConversation();
    if (!thread) return {};
    // Walks back from the newest message to the latest one by the user. The index is signed, so an
    // empty thread starts at -1 and skips the loop, giving an invalid variant.
    for (qsizetype i = thread->messages.size() - 1; i >= 0; --i)
        if (thread->messages[i].role == u"user") return thread->messages[i].timestamp.toDateTime();
    return {};
}

QStringList DesktopAgentChat::drawnActivityIds() const {
    const QSet<QString> ids = _controller->activityGatesDrawn();
    QStringList out(ids.begin(), ids.end());
    // QSet has no fixed order; sorting makes equal sets give equal lists.
    out.sort();
    return out;
}

QVariantList DesktopAgentChat::permissionRecords() const {
    QVariantList out;
    // The records are written out as text and parsed again by Qt, which turns them into variants
    // QML can read.
    for (const Json &r : StandingPermissionCards::recordsOf(_controller->pendingActionRequired(), askThreadId()))
        out << QJsonDocument::fromJson(QByteArray::fromStdString(r.dump())).toVariant();
    return out;
}

QString DesktopAgentChat::turnFaceUrl() const {
    const auto &thread = _controller->currentConversation();
    const AgentRegistry &registry = AgentRegistry::instance();
    const std::optional<AgentProfile> agent = registry.agentForThread(thread ? thread->agentId : std::nullopt);
    // Falls back to the active agent when the thread resolves to none, and to an empty string when
    // there is no picture.
    return AgentSurfaceBadge::faceImage(agent ? agent : registry.active(), registry).value_or(QString());
}

QString DesktopAgentChat::turnSurface() const {
    const auto &thread = _controller->currentConversation();
    return thread ? thread->surface.value_or(QString()) : QString();
}

QStringList DesktopAgentChat::drawnApprovalIds() const {
    const QSet<QString> drawn = _controller->approvalCardsDrawn();
    QStringList ids(drawn.begin(), drawn.end());
    ids.sort();
    return ids;
}

bool DesktopAgentChat::showOlderAsks() const {
    const auto &thread = _controller->currentConversation();
    return _controller->hasOlderMessages() && thread && !thread->messages.isEmpty();
}

QVariant DesktopAgentChat::olderAsksBefore() const {
    if (!showOlderAsks()) return {};
    // showOlderAsks has established that a thread with at least one message is open, which first()
    // needs. This is the oldest loaded message, the border to those not loaded yet.
    return _controller->currentConversation()->messages.first().timestamp.toDateTime();
}

bool DesktopAgentChat::showBrake() const { return !_controller->liveTurn()->isStreaming() && _controller->turnBrake().has_value(); }

QVariant DesktopAgentChat::brakeCount() const {
    const auto &brake = _controller->turnBrake();
    // A count of 0 is passed on as 0; an invalid variant means no brake or a brake without a
    // count.
    return brake && brake->count ? QVariant(*brake->count) : QVariant();
}

RequestCardController *DesktopAgentChat::creditRefusalCard() const {
    // The card is only withheld while a reply streams, not destroyed, so the same object comes
    // back afterwards.
    return _controller->liveTurn()->isStreaming() ? nullptr : _creditCard;
}

bool DesktopAgentChat::showUnanswered() const {
    return !_controller->remoteTurnLive() && _controller->unansweredMessage().has_value();
}

// Brings the card in line with the controller's refusal: none removes it, the same key keeps the
// object, another key replaces it.
void DesktopAgentChat::syncGuards() {
    const auto &refusal = _controller->creditRefusal();
    if (!refusal) {
        // deleteLater keeps the card alive until the event loop runs again, so a choice on the
        // card that ends the refusal does not destroy it in the middle of its own call.
        if (_creditCard) _creditCard->deleteLater();
        _creditCard = nullptr;
        _creditCardKey.clear();
        return;
    }
    const QString key = TurnGuards::creditRefusalKey(*refusal);
    if (!_creditCard || key != _creditCardKey) {
        if (_creditCard) _creditCard->deleteLater();
        _creditCard = new RequestCardController(this);
        QJSEngine::setObjectOwnership(_creditCard, QJSEngine::CppOwnership);
        _creditCardKey = key;
    }
    std::weak_ptr<SearchAgentController> controller = _controller;
    // Binds on every sync, also when the card is kept, so changed details under the same key reach
    // it. The callback holds the controller weakly, so the card does not prolong its life.
    TurnGuards::bindCreditRefusal(*_creditCard, *refusal,
                                  [controller](QString model) { return chatAsksUseModel(controller, model); });
}

void DesktopAgentChat::continueAfterBrake() {
    platform::fireAndForget(_controller->continueAfterBrake(), QStringLiteral("[SearchAgent] continue after brake"));
}

void DesktopAgentChat::retryUnanswered() {
    platform::fireAndForget(_controller->retryUnansweredMessage(), QStringLiteral("[SearchAgent] retry unanswered"));
}

void DesktopAgentChat::startWith(const QString &initialQuery, const QString &initialConversationId,
                                 const QString &initialUserMessage, const QString &initialAssistantMessage) {
    QPointer self(this);
    // After the sheet is built, each only while it still stands; the message goes first.
    if (!initialQuery.isEmpty()) {
        // The message is only queued here, so markOpening or the seeding below still happens
        // before it is sent.
        QTimer::singleShot(0, this, [self, initialQuery] {
            if (self) platform::fireAndForget(self->_controller->submitQuery(initialQuery), QStringLiteral("[SearchAgent] ask"));
        });
    }
    const QString id = initialConversationId.trimmed();
    if (!id.isEmpty()) {
        // Marked at once rather than in the timer, so askThreadId names this thread from now on.
        _controller->markOpening(id);
        QTimer::singleShot(0, this, [self, id] {
            if (self) platform::fireAndForget(self->_controller->loadConversation(id), QStringLiteral("[SearchAgent] open"));
        });
        // A conversation id wins: the initial messages are then ignored.
        return;
    }
    const QString user = initialUserMessage.trimmed();
    const QString assistant = initialAssistantMessage.trimmed();
    // One of the two texts is enough. Note the order of the arguments: the assistant's comes
    // first.
    if (!user.isEmpty() || !assistant.isEmpty()) _controller->seedConversationWithInitialMessages(assistant, user);
}

void DesktopAgentChat::askAboutAnalysis(const QString &contextJson, const QString &title) {
    const Json map = parseJson(contextJson.toUtf8());
    // Text that does not parse to an object changes nothing, not even the title.
    if (!map.is_object()) return;
    if (_contextTitle != title) {
        _contextTitle = title;
        emit changed();
    }
    ChatOpeners *openers = _controller->openers();
    // Without openers the new title stays, but no questions are loaded.
    if (!openers) return;
    platform::fireAndForget(openers->loadAnalysisQuestions(AnalysisChatContext::fromJson(map), title),
                            QStringLiteral("[SearchAgent] analysis questions"));
}

bool DesktopAgentChat::historyButton(bool windowInDock) {
    return DesktopAgentSidebar::instance().handleHistoryButton(windowInDock);
}

} // namespace qh
