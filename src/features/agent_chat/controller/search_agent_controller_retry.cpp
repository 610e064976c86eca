/*
 * Sends a user message again after a failure, a missing answer or an edit, lets a turn go on with
 * another model or after a brake, and settles what a retry of a media generation should do. Retry
 * and edit first cut the thread back, through ThreadEdits and in the conversation held here, and
 * then send through one guarded path that the other entry points check for being busy. An
 * unanswered message is first recorded as a failed one and then takes the same way as a failure.
 * Sending again is refused while a turn loads or streams.
 */
#include <QDebug>
#include <QPointer>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "features/agent_chat/controller/turn_rules.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/json_fields.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/chat/thread_documents.h"
#include "services/chat/thread_edits.h"
#include "services/chat/thread_load.h"

namespace qh {

// Searches from the end and passes over user messages without text, such as one with only an
// image. With "draw a cat", a reply and a blank user message the result is 0; with no match or no
// thread it is -1.
qsizetype SearchAgentController::lastUserMessageIndex(const std::optional<AgentChatConversation> &thread) {
    if (!thread) return -1;
    for (qsizetype i = thread->messages.size() - 1; i >= 0; --i)
        if (thread->messages[i].role == QLatin1String("user") && !thread->messages[i].content.trimmed().isEmpty()) return i;
    return -1;
}

QList<ChatMediaAttachment> SearchAgentController::attachmentsForResend(const std::optional<AgentChatConversation> &thread,
                                                                       qsizetype index) {
    // The index may come straight from lastUserMessageIndex, so -1 is accepted and gives an empty
    // list.
    if (!thread || index < 0 || index >= thread->messages.size()) return {};
    const AgentChatMessage &m = thread->messages[index];
    if (m.role != QLatin1String("user")) return {};
    return turn_rules::attachmentsWithUrl(m.mediaAttachments);
}

// The guard stays busy until submitQuery has finished, which is what the busy checks in the
// callers rely on to keep a second resend out.
QCoro::Task<bool> SearchAgentController::_resend(QString text, QList<ChatMediaAttachment> attachments) {
    QPointer<SearchAgentController> self(this);
    auto running = _resendGuard.run([self, text, attachments]() -> QCoro::Task<> {
        if (!self) co_return;
        auto submitting = self->submitQuery(text, attachments);
        co_await std::move(submitting);
    });
    co_return co_await std::move(running);
}

// Cuts the thread to the messages the retry plan keeps, then sends the prompt on top of them. The
// prompt and the attachments are moved into locals first, because the recorded failure is cleared
// before the send.
QCoro::Task<> SearchAgentController::retryLastTurn() {
    const QList<AgentChatMessage> messages = _currentConversation ? _currentConversation->messages : QList<AgentChatMessage>();
    // After a restart the failure is known only from the stored thread: its last reply failed,
    // and the message before it is what to send again.
    QString prompt = _lastFailedQuery.value().trimmed();
    if (prompt.isEmpty()) prompt = turn_rules::failedTurnPrompt(messages);
    // A failed turn may have had only attachments. An empty prompt is therefore still worth a
    // retry if attachments were recorded or the stored messages yield some.
    const bool something = !prompt.isEmpty() || !_lastFailedAttachments.isEmpty() ||
                           !turn_rules::planRetry(messages, prompt, {}).attachments.isEmpty();
    // Checked before anything is changed, so a refused retry leaves the thread and the recorded
    // failure as they are.
    if (!something || _resendGuard.busy() || _live->_isStreaming || _live->_isLoading) co_return;

    // These go out as they are only when there is no thread to plan from; otherwise the plan's own
    // list replaces them.
    QList<ChatMediaAttachment> attachments = _lastFailedAttachments;
    if (_currentConversation && !_currentConversation->messages.isEmpty()) {
        const turn_rules::RetryPlan plan = turn_rules::planRetry(messages, prompt, _lastFailedAttachments);
        ThreadEdits::takeBack(_currentConversation->id, turn_rules::droppedByRetry(messages, plan.kept));
        // A copy with only the messages changed: the thread's agent, surface and the rest stay
        // for the next save.
        setCurrentConversation(_currentConversation->copyWith(std::nullopt, std::nullopt, platform::now(), plan.kept));
        attachments = plan.attachments;
    }
    // The old failure is cleared before the send and not after it, since clearing later would wipe
    // out a failure of the new attempt.
    _errorMessage = QString();
    _live->setStreamError(nullptr);
    _lastFailedQuery = QString();
    _lastFailedAttachments.clear();

    // An attachment that goes out with the retry may still be waiting in the composer, where it
    // would be sent a second time. With a and b waiting and a in the retry, only b stays. Entries
    // are matched by address.
    QSet<QString> sent;
    for (const ChatMediaAttachment &a : attachments) sent.insert(a.url);
    QList<ChatMediaAttachment> composer;
    for (const ChatMediaAttachment &a : _composer->_pendingImageAttachments)
        if (!sent.contains(a.url)) composer.append(a);
    // The filter only removes, so equal sizes mean that nothing changed and the setter can be
    // skipped.
    if (composer.size() != _composer->_pendingImageAttachments.size()) _composer->setPendingImageAttachments(composer);

    auto resending = _resend(prompt, attachments);
    co_await std::move(resending);
}

// Gives the message at the end of the thread that got no answer, judged with the local turn, the
// watched runs and the present time. While an error is shown there is none, as that case belongs
// to the retry of a failure.
std::optional<AgentChatMessage> SearchAgentController::unansweredMessage() const {
    if (!_currentConversation || !_errorMessage.value().isEmpty()) return std::nullopt;
    const auto tail = turn_rules::unansweredTailOf(_currentConversation->messages, _live->_isStreaming || _live->_isLoading,
                                       _liveRunOfThread(_currentConversation->id), platform::now());
    // A message is offered once: after its retry has begun, the same id is not returned again.
    if (tail && tail->id == _retriedUnansweredId) return std::nullopt;
    return tail;
}

QCoro::Task<> SearchAgentController::retryUnansweredMessage() {
    const auto message = unansweredMessage();
    if (!message || _resendGuard.busy()) co_return;
    // Noted before the retry suspends, so the same message is not offered again while it is being
    // sent.
    _retriedUnansweredId = message->id;
    _lastFailedQuery = message->content.trimmed();
    _lastFailedAttachments = turn_rules::attachmentsWithUrl(message->mediaAttachments);
    auto retrying = retryLastTurn();
    co_await std::move(retrying);
}

// Drops the edited message and everything after it, then sends the new text with the old message's
// attachments. Editing index 2 of 5 keeps messages 0 and 1. It returns before the send has
// finished.
void SearchAgentController::editAndResendMessage(qsizetype index, const QString &newText) {
    if (newText.trimmed().isEmpty() || _resendGuard.busy() || _live->_isLoading || _live->_isStreaming || !_currentConversation) return;
    if (index < 0 || index >= _currentConversation->messages.size()) return;
    // Read before the conversation is replaced below: the shortened copy no longer has a message
    // at this index.
    const QList<ChatMediaAttachment> attachments = attachmentsForResend(_currentConversation, index);
    ThreadEdits::rewindBefore(_currentConversation->id, _currentConversation->messages[index]);
    // The messages before the edited one, in a copy that keeps the thread's own fields.
    setCurrentConversation(_currentConversation->copyWith(std::nullopt, std::nullopt, platform::now(),
                                                          _currentConversation->messages.mid(0, index)));
    platform::fireAndForget(_resend(newText.trimmed(), attachments), QStringLiteral("[SearchAgent] edit and resend"));
}

// Leaves the thread uncut and borrows the attachments of the last user message that has text,
// which need not be the message this prompt came from.
QCoro::Task<> SearchAgentController::resendMediaPrompt(QString prompt) {
    if (prompt.trimmed().isEmpty() || _resendGuard.busy() || _live->_isLoading || _live->_isStreaming) co_return;
    auto resending = _resend(prompt.trimmed(), attachmentsForResend(_currentConversation, lastUserMessageIndex(_currentConversation)));
    co_await std::move(resending);
}

// False means refused at the start with nothing changed. True means that the send was attempted
// and has ended, not that an answer came.
QCoro::Task<bool> SearchAgentController::useModelForThis(QString modelId) {
    if (modelId.trimmed().isEmpty() || _live->_isStreaming || _live->_isLoading) co_return false;
    // Set before either send below, so that the choice is in place when the turn starts.
    _nextTurnModel = modelId.trimmed();
    setCreditRefusal(std::nullopt);
    // With a failed query on record that turn is repeated; otherwise the word "continue" goes out
    // as an ordinary message.
    if (!_lastFailedQuery.value().trimmed().isEmpty()) {
        auto retrying = retryLastTurn();
        co_await std::move(retrying);
    } else {
        auto going = submitQuery(QStringLiteral("continue"));
        co_await std::move(going);
    }
    co_return true;
}

// The brake is taken away only after the check for a running turn, so a refused call leaves it
// standing.
QCoro::Task<> SearchAgentController::continueAfterBrake() {
    if (_live->_isStreaming || _live->_isLoading) co_return;
    setTurnBrake(std::nullopt);
    auto going = submitQuery(QStringLiteral("continue"));
    co_await std::move(going);
}

const QString SearchAgentController::MediaRetryChecking = QStringLiteral("Checking on your generation…");

namespace {

// Outcomes of a generation that will not deliver anything any more.
bool retryProcessEnded(const QString &status) {
    // Compared exactly, so the caller must pass lower case. A status not listed here, an empty one
    // included, counts as still under way.
    static const QStringList ended{"failed", "error", "cancelled", "canceled", "timeout", "timed_out"};
    return ended.contains(status);
}

} // namespace

// Returns a prompt when the generation has to be asked for again. No value means there is nothing
// to send: a turn is running, the result exists, the process is still being followed, the
// controller has gone, or no prompt was found. The ledger is read first and the process only if
// the ledger does not settle it.
QCoro::Task<std::optional<QString>> SearchAgentController::resolveRetryOrGetPrompt(QString executionIdIn, QString toolNameIn) {
    if (_live->_isLoading || _live->_isStreaming) co_return std::nullopt;
    QPointer<SearchAgentController> self(this);
    const QString executionId = executionIdIn.trimmed();
    const QString toolName = toolNameIn.isEmpty() ? QStringLiteral("image_generation") : toolNameIn;
    const QString uid = SignedInUser::uid();
    platform::cloud::CloudDb *db = AppCloud::db();
    // An id that is not one document name cannot be looked up: offer the prompt.
    if (!executionId.isEmpty() && !executionId.contains(QLatin1Char('/')) && !uid.isEmpty() && db) {
        try {
            auto readingLedger =
                db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("generated_media")).doc(executionId).get();
            const platform::cloud::DocumentSnapshot ledger = co_await std::move(readingLedger);
            if (!self) co_return std::nullopt;
            // A missing entry becomes an empty object and so an empty status, which leads on to
            // the process check below.
            const Json entry = ledger.exists() ? ThreadDocuments::toJson(ledger.data()) : Json::object();
            const QString ledgerStatus = json::string(entry, "status").toLower();
            if (ledgerStatus == QLatin1String("completed") && !json::string(entry, "url").isEmpty()) {
                // Already made: the card shows it and nothing is generated again.
                auto settling = _tryResolveFromGeneratedMediaLedger(executionId, toolName);
                co_await std::move(settling);
                co_return std::nullopt;
            }
            // Reached also by a completed entry without an address. With no ledger entry, a
            // process that is "running" is followed and no prompt returned, while one with
            // "timeout" falls through to the prompt.
            if (ledgerStatus != QLatin1String("failed")) {
                auto readingProcess = db->collection(QStringLiteral("generation_processes")).doc(executionId).get();
                const platform::cloud::DocumentSnapshot process = co_await std::move(readingProcess);
                if (!self) co_return std::nullopt;
                if (process.exists()) {
                    const QString status = json::string(ThreadDocuments::toJson(process.data()), "status").toLower();
                    if (!retryProcessEnded(status)) {
                        // Following it puts up its usual placeholder; the check's own words go over it.
                        startListeningToReviewsCollection(executionId, toolName);
                        _upsertMediaToolPlaceholder(executionId, MediaRetryChecking, QStringLiteral("running"), toolName);
                        co_return std::nullopt;
                    }
                }
            }
        } catch (...) {
            // A failed lookup proves nothing about the generation, so it is treated like a missing
            // one and the prompt is offered.
            qDebug().noquote() << "[media] retry check of" << executionId
                               << "failed:" << platform::errorText(std::current_exception());
            // The exception may come out of a suspended read during which the controller was
            // destroyed, and the code below uses its members.
            if (!self) co_return std::nullopt;
        }
    }
    QString prompt;
    if (const qsizetype last = lastUserMessageIndex(_currentConversation); last >= 0)
        prompt = _currentConversation->messages[last].content.trimmed();
    if (prompt.isEmpty()) prompt = _live->_currentQuery.value().trimmed();
    if (prompt.isEmpty()) co_return std::nullopt;
    co_return prompt;
}

// Answers from the watcher's present list, so it is false as long as that list is empty.
bool SearchAgentController::_liveRunOfThread(const QString &threadId) const {
    for (const AgentRunInfo &run : AgentRunsWatcher::instance().runs())
        if (thread_rules::isSameThread(run.conversationId, threadId)) return true;
    return false;
}

} // namespace qh
