/*
 * Follows threads whose turn may be running somewhere else and brings the results to this screen.
 * A marker in the preferences names the threads to listen to after a restart; each snapshot then
 * passes through onInFlightSnapshot, which first shows the progress of a turn and then adopts the
 * stored messages once they hold a new answer. A turn started here has priority, so the loading
 * and streaming flags are checked again after waits. Progress left by a turn that died is saved as
 * a message, unless the server already has the answer.
 */
#include <QDebug>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/agent_chat/controller/held_rules.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"
#include "platform/prefs/prefs.h"
#include "platform/text/text_forms.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/chat/thread_documents.h"
#include "services/chat/thread_edits.h"
#include "services/chat/thread_load.h"

namespace qh {

namespace {

// Empty assistant messages are skipped, so a reply that has no words yet does not hide the answer
// before it.
QString inflightLastAnswer(const QList<AgentChatMessage> &messages) {
    for (qsizetype i = messages.size() - 1; i >= 0; --i)
        if (messages[i].role == QLatin1String("assistant") && !messages[i].content.isEmpty()) return messages[i].content;
    return {};
}

} // namespace

// ---- Listeners of threads in flight ----

QCoro::Task<> SearchAgentController::_resumeInFlightRequestsIfAny() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    auto &prefs = platform::prefs::Prefs::instance();
    const QString key = thread_rules::inFlightPrefsKey(uid);
    const auto raw = prefs.getString(key);
    if (!raw || raw->isEmpty()) co_return;
    // Parsing without exceptions: broken text gives a value that is not an object, and the marker
    // is then removed.
    Json marker = Json::parse(raw->toStdString(), nullptr, false);
    if (!marker.is_object()) {
        prefs.remove(key);
        co_return;
    }
    QList<std::pair<QString, Json>> threads;
    // The keys are thread ids and the values are objects, as in {"t1": {"startedAt": "..."}};
    // values of another kind are ignored.
    for (auto it = marker.begin(); it != marker.end(); ++it)
        if (it->is_object()) threads.append({QString::fromStdString(it.key()), *it});
    // The older form: one turn at the top level.
    if (threads.isEmpty()) {
        const Json *cid = json::member(marker, "conversationId");
        const Json *started = json::member(marker, "startedAt");
        if (cid && cid->is_string() && started && started->is_string())
            threads.append({json::string(cid), marker});
    }
    bool dropped = false;
    for (const auto &[threadId, entry] : threads) {
        const auto startedAt = platform::text::parseIso(json::string(entry, "startedAt"));
        // The age is cut to whole minutes, so with a limit of 30 a turn 30 minutes 59 seconds old
        // is kept and one of 31 minutes is dropped. An entry whose start cannot be read does not
        // expire here.
        if (startedAt && (platform::now().micros() - startedAt->micros()) / 60'000'000 > InFlightExpiryMinutes) {
            marker.erase(threadId.toStdString());
            dropped = true;
            continue;
        }
        _attachInFlightConversationListener(threadId);
    }
    if (!dropped) co_return;
    // After dropping entries, a marker with neither a thread nor the older form's id is removed
    // instead of being written back.
    if (marker.empty() || !json::member(marker, "conversationId")) {
        bool anyThread = false;
        for (auto it = marker.begin(); it != marker.end(); ++it) anyThread |= it->is_object();
        if (!anyThread) {
            prefs.remove(key);
            co_return;
        }
    }
    prefs.setString(key, QString::fromStdString(marker.dump()));
}

void SearchAgentController::_attachInFlightConversationListener(const QString &conversationId) {
    const QString id = conversationId.trimmed();
    const QString uid = SignedInUser::uid();
    if (id.isEmpty() || uid.isEmpty() || !AppCloud::db()) return;
    const QString key = ThreadDocuments::conversationIdFor(id);
    // One listener per thread key: attaching again leaves the existing one in place.
    if (_inFlightSubs.count(key)) return;
    QPointer<SearchAgentController> self(this);
    _inFlightSubs[key] = ThreadEdits::conversationRef(id, uid).onSnapshot(
        [self, id, key](const platform::cloud::DocumentSnapshot &snap) {
            if (!self || !snap.exists()) return;
            const Json data = ThreadDocuments::toJson(snap.data());
            // Kept before it is handled, because the handler ignores snapshots while a local turn
            // runs; replayLastInFlightSnapshot can then hand over the latest one later.
            self->_inFlightLastData.insert(key, data);
            platform::fireAndForget(self->onInFlightSnapshot(id, data), QStringLiteral("[SearchAgent] in-flight snapshot"));
        },
        [](const platform::cloud::CloudException &) {});
}

void SearchAgentController::_detachInFlightConversationListener(const std::optional<QString> &conversationId) {
    // No id means all threads. The subscription, the last data and the marker go together, or the
    // next resume would attach the listener again.
    if (!conversationId) {
        _inFlightSubs.clear();
        _inFlightLastData.clear();
        platform::fireAndForget(_clearInFlightMarker(), QStringLiteral("[SearchAgent] marker"));
        return;
    }
    _inFlightSubs.erase(ThreadDocuments::conversationIdFor(conversationId->trimmed()));
    _inFlightLastData.remove(ThreadDocuments::conversationIdFor(conversationId->trimmed()));
    platform::fireAndForget(_clearInFlightMarker(conversationId), QStringLiteral("[SearchAgent] marker"));
}

void SearchAgentController::replayLastInFlightSnapshot(const QString &conversationId) {
    const QString key = ThreadDocuments::conversationIdFor(conversationId.trimmed());
    // Replaying matters for the thread on the screen only, and needs a snapshot that has already
    // arrived.
    if (!_inFlightLastData.contains(key) || !_currentConversation || !thread_rules::isSameThread(_currentConversation->id, conversationId))
        return;
    platform::fireAndForget(onInFlightSnapshot(conversationId, _inFlightLastData.value(key)),
                            QStringLiteral("[SearchAgent] in-flight snapshot"));
}

bool SearchAgentController::hasInFlightListener(const QString &conversationId) const {
    return _inFlightSubs.count(ThreadDocuments::conversationIdFor(conversationId.trimmed())) > 0;
}

// Takes one snapshot in two stages: progress, for a turn still running, then the stored messages,
// for one that has ended. The arguments are taken by value because the call outlives the callback
// that started it.
QCoro::Task<> SearchAgentController::onInFlightSnapshot(QString threadId, Json data) {
    QPointer<SearchAgentController> self(this);
    const bool isOpen = _currentConversation && thread_rules::isSameThread(_currentConversation->id, threadId);
    // A function and not a stored value, since a turn may start here during any of the waits
    // below.
    const auto localRunning = [this] { return _live->_isLoading || _live->_isStreaming; };
    if (isOpen && localRunning()) co_return;

    const Json *progress = json::member(data, "streamingProgress");
    if (isOpen && progress && progress->is_object()) {
        const Json *events = json::member(*progress, "events");
        const bool hasEvents = events && events->is_array() && !events->empty();
        const QString transcript = json::text(*progress, "transcript");
        // A turn of plain text has no events until its first step, yet its words are what a
        // person watching from another computer wants to see.
        if (hasEvents || !transcript.isEmpty()) {
            const int count = hasEvents ? static_cast<int>(events->size()) : 0;
            // With -1 for a thread not seen yet, even progress without events counts as new,
            // because -1 is less than 0.
            const int adopted = _adoptedProgressEvents.value(threadId, -1);
            // A long reply's progress keeps only its head: written late, after the turn ended
            // here, it is behind the whole reply on the screen and no news.
            const auto ahead = [&](const QString &shown) { return shown.size() > transcript.size() && shown.startsWith(transcript); };
            const bool behind = transcript.size() >= kLongReplyChars &&
                                (ahead(_live->_streamingText.value()) || ahead(_live->_responseText.value()));
            // News is a longer text or more events. With 120 characters shown and 3 events
            // adopted, a snapshot of 120 and 3 is skipped, while 120 and 4 is taken.
            if (!behind && (_live->_streamingText.value().size() < transcript.size() || adopted < count)) {
                // Noted before the rebuild waits, so a snapshot arriving meanwhile with the same
                // events and text is not adopted twice.
                _adoptedProgressEvents.insert(threadId, count);
                _watchingRemoteWords = true;
                _adoptTranscript(transcript);
                QList<Json> maps;
                if (hasEvents)
                    for (const Json &e : *events)
                        if (e.is_object()) maps.append(e);
                co_await _reconstructResponseFromStoredEvents(maps, transcript);
                if (!self) co_return;
            }
        }
        // Progress of plain text alone is shown but does not start a recovery.
        if (hasEvents) {
            const Json progressCopy = *progress;
            co_await _recoverInterruptedTurn(threadId, progressCopy);
            if (!self) co_return;
        }
    }

    auto reading = _storedViewAfterChange(threadId, data);
    const std::optional<AgentChatConversation> stored = co_await std::move(reading);
    // No value means nothing changed since the last read, or the thread could not be loaded;
    // either way the screen stays as it is.
    if (!self || !stored) co_return;
    // Worked out again, because the person may have opened or left the thread while it was read.
    const bool stillOpen = _currentConversation && thread_rules::isSameThread(_currentConversation->id, threadId);
    if (stillOpen && localRunning()) co_return;

    const QString storedAnswer = inflightLastAnswer(stored->messages);
    const QList<AgentChatMessage> local = _currentConversation ? _currentConversation->messages : QList<AgentChatMessage>();
    // The store has no answer yet, so the turn is not over. Its messages are taken only to fill an
    // open thread that is still empty, and the listener stays.
    if (storedAnswer.isEmpty()) {
        if (local.isEmpty() && !stored->messages.isEmpty() && stillOpen) {
            _adoptServerPage(*stored);
            emit updated();
        }
        co_return;
    }
    // Same last answer and same number of messages: nothing to adopt. Either one differing is
    // enough to go on.
    if (storedAnswer == inflightLastAnswer(local) && stored->messages.size() == local.size()) co_return;

    // When a different thread is open, its screen is not touched, but the chat list and the
    // in-flight state below are still brought up to date.
    if (!_currentConversation || stillOpen) {
        co_await _cancelActiveSubscription();
        if (!self) co_return;
        _adoptServerPage(*stored);
        // With no turn running here, the stored thread shows which steers were read. Unread ones
        // are offered back to the composer before the pending list is cut down.
        if (!_localTurnLive() && !_pendingSteers.value().isEmpty()) {
            const QStringList unread = held_rules::steersNotRead(_pendingSteers, stored->messages);
            if (!unread.isEmpty()) _offerBackNotRead(unread);
            _pendingSteers = held_rules::steersStillPending(_pendingSteers, stored->messages);
        }
        co_await showStoredAnswer(*stored);
        if (!self) co_return;
    }
    auto listing = loadChatHistory();
    co_await std::move(listing);
    if (!self) co_return;
    co_await _finishInFlightConversation(threadId);
    if (!self) co_return;
    // The thread on the screen keeps its listener, so a further turn from elsewhere still shows
    // up; a thread in the background gives it up.
    if (!(_currentConversation && thread_rules::isSameThread(_currentConversation->id, threadId)))
        _inFlightSubs.erase(ThreadDocuments::conversationIdFor(threadId.trimmed()));
}

QCoro::Task<> SearchAgentController::showStoredAnswer(AgentChatConversation stored) {
    _watchingRemoteWords = false;
    const AgentChatMessage *answer = nullptr;
    for (const AgentChatMessage &m : stored.messages)
        if (m.role == QLatin1String("assistant")) answer = &m;
    // A thread without an assistant message shows its last message instead, whatever its role.
    if (!answer && !stored.messages.isEmpty()) answer = &stored.messages.last();
    if (answer) {
        // Stored events allow the steps of the reply to be rebuilt; without them the text is shown
        // alone.
        if (answer->streamingEvents && !answer->streamingEvents->isEmpty()) {
            const QList<Json> events = *answer->streamingEvents;
            const QString content = answer->content;
            co_await _reconstructResponseFromStoredEvents(events, content);
        } else {
            _adoptTranscript(answer->content);
        }
    }
    // The flags change after the rebuild has finished, so the view does not take a half-built
    // reply for a complete one.
    _live->_isLoading = false;
    _live->_isStreaming = false;
    _live->_streamDone = true;
    _live->setStreamError(nullptr);
    emit updated();
}

// Reads as little as it can: nothing when the thread is unchanged, a recent window when it is
// open, and otherwise the whole thread. An empty result therefore also stands for "no change".
QCoro::Task<std::optional<AgentChatConversation>> SearchAgentController::_storedViewAfterChange(QString threadId,
                                                                                               std::optional<Json> data) {
    if (data && ThreadLoad::threadUnchanged(threadId, *data)) co_return std::nullopt;
    const bool isOpen = _currentConversation && thread_rules::isSameThread(_currentConversation->id, threadId);
    if (isOpen) {
        // A copy, because the open conversation may be replaced during the read below.
        const AgentChatConversation open = *_currentConversation;
        std::optional<qint64> newest, oldest;
        for (const AgentChatMessage &m : open.messages) {
            // Messages the store does not know set no limits for the window, and they are left out
            // of the merged list as well.
            if (!ThreadLoad::isStoredRecord(threadId, m.id)) continue;
            const qint64 t = m.timestamp.millis();
            if (!newest || t > *newest) newest = t;
            if (!oldest || t < *oldest) oldest = t;
        }
        if (newest) {
            // The window reaches back from the newest stored message but not past the oldest one
            // held. With a window of 60 s, newest at 100 s and oldest at 70 s, it starts at 70 s
            // and not at 40 s.
            const qint64 start = std::max(*newest - StoredWindowSeconds * 1000, *oldest);
            auto reading = AgentChatStorageService::loadMessagesSince(threadId, platform::Timestamp::fromMillis(start));
            const std::optional<ThreadLoad::SincePage> page = co_await std::move(reading);
            // A full page may have left messages out, so it is not merged and the whole thread is
            // read.
            if (page && !page->full) {
                if (data) ThreadLoad::rememberThreadMark(threadId, *data);
                QSet<QString> reread;
                for (const AgentChatMessage &m : page->messages) reread.insert(m.id);
                QList<AgentChatMessage> messages;
                // Inside the window the server's page decides. With the window starting at 70,
                // messages held at 50, 80 and 90, and a page of 90 and 100, the result is 50, 90,
                // 100: the one at 80 is gone from the store.
                for (const AgentChatMessage &m : open.messages)
                    if (ThreadLoad::isStoredRecord(threadId, m.id) && !reread.contains(m.id) && m.timestamp.millis() < start)
                        messages.append(m);
                messages.append(page->messages);
                // The slots are the server's order; a gap is a message whose date put it
                // outside the window read, and the thread is read whole instead.
                std::optional<qint64> count = open.messageCount;
                // The count in the snapshot is newer than the one held. Without a snapshot, the
                // check below gets no count to compare with.
                if (data)
                    if (auto c = ThreadDocuments::count(json::member(*data, "messageCount"))) count = c;
                if (!ThreadLoad::missesASlot(messages, data ? count : std::nullopt))
                    co_return open.copyWith(std::nullopt, std::nullopt, std::nullopt, messages, count);
            }
        }
    }
    auto loading = AgentChatStorageService::loadConversation(threadId);
    co_return co_await std::move(loading);
}

// Rescues a reply whose turn stopped before it was saved. The server's own copy is preferred;
// failing that, the words on the screen are saved as the answer, and the stored progress is
// cleared afterwards.
QCoro::Task<> SearchAgentController::_recoverInterruptedTurn(QString threadId, Json progress) {
    QPointer<SearchAgentController> self(this);
    const auto progressAt = platform::text::parseIso(json::string(progress, "updated_at"));
    const bool liveElsewhere = _liveRunOfThread(threadId);
    // Looked up by the id as given and by its thread key, so either form marks the thread as
    // handled.
    const bool taken = _recoveredThreads.contains(threadId) ||
                       _recoveredThreads.contains(ThreadDocuments::conversationIdFor(threadId.trimmed()));
    if (!thread_rules::shouldRecoverProgress(taken, _live->_isLoading || _live->_isStreaming, liveElsewhere, platform::now(), progressAt)) co_return;
    const QString uid = SignedInUser::uid();
    // A coroutine lambda reads its captures from the lambda object, so it must be awaited while
    // this function is still running and not be left to run by itself.
    const auto clearProgress = [uid](QString thread) -> QCoro::Task<> {
        if (uid.isEmpty()) co_return;
        try {
            co_await ThreadEdits::clearStreamingProgress(thread, uid);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[SearchAgent] clearing the progress failed:" << e.what();
        }
    };
    // There is nothing on the screen to save, so the leftover progress is just cleared.
    if (_live->_streamingText.value().trimmed().isEmpty() && _live->_streamingEvents.isEmpty()) {
        auto clearing = clearProgress(threadId);
        co_await std::move(clearing);
        co_return;
    }
    // Asked before anything is saved, or a reply the server had finished could be stored a second
    // time from the screen.
    auto asking = _recoverServerResponse(threadId);
    const bool adopted = co_await std::move(asking);
    if (!self) co_return;
    _recoveredThreads.insert(threadId);
    if (adopted) {
        auto clearing = clearProgress(threadId);
        co_await std::move(clearing);
        co_return;
    }
    _ensureAssistantMessage();
    auto saving = _saveConversationAfterResponse();
    const bool saved = co_await std::move(saving);
    if (!self) co_return;
    if (!saved) {
        // The mark is taken back and the progress is left in the store, so a later snapshot can
        // try again.
        _recoveredThreads.remove(threadId);
        co_return;
    }
    auto clearing = clearProgress(threadId);
    co_await std::move(clearing);
}

QCoro::Task<bool> SearchAgentController::_recoverServerResponse(QString conversationId) {
    QPointer<SearchAgentController> self(this);
    try {
        auto loading = AgentChatStorageService::loadConversation(conversationId);
        const std::optional<AgentChatConversation> stored = co_await std::move(loading);
        if (!self || !stored) co_return false;
        const QString storedAnswer = inflightLastAnswer(stored->messages);
        const QList<AgentChatMessage> local = _currentConversation ? _currentConversation->messages : QList<AgentChatMessage>();
        const QString localAnswer = inflightLastAnswer(local);
        if (storedAnswer.isEmpty()) co_return false;
        // Nothing to gain when the answers match and the local list is at least as long: 5 local
        // against 4 stored is refused, 5 against 6 is adopted.
        if (!localAnswer.isEmpty() && localAnswer == storedAnswer && local.size() >= stored->messages.size()) co_return false;
        // Other holders of this flag learn that they are cancelled by the false; resetting the
        // pointer alone would not tell them.
        if (_activeSubscription) *_activeSubscription = false;
        _activeSubscription.reset();
        _adoptServerPage(*stored);
        co_await showStoredAnswer(*stored);
        co_return true;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] adopting the server's turn failed:" << e.what();
        // A failed read counts as "not adopted", and the caller then saves the words it has.
        co_return false;
    }
}

void SearchAgentController::_adoptTranscript(const QString &text) {
    // The words already shown keep their string when the store's copy says the same: a long
    // reply read back is not held twice.
    const QString shown = _live->_streamingText.value();
    const QString &kept = text == shown ? shown : text;
    _live->_streamingText = kept;
    _live->_responseText = kept;
    // The offset moves with the text: the whole adopted text counts as covered, and what is added
    // later starts after it.
    _textInEventsUpTo = kept.size();
}

void SearchAgentController::_offerBackNotRead(const QStringList &texts) {
    // A draft in the box is not overwritten, and no message is shown then.
    if (!_composer->_composerText.value().trimmed().isEmpty()) return;
    _composer->_composerText = texts.join(QLatin1Char('\n'));
    emit infoToast(QStringLiteral("Your message wasn't read before the turn stopped. It's back in the box."));
}

QCoro::Task<> SearchAgentController::refreshOpenConversationFromServer() {
    // Skipped while a thread is opening or a turn is under way here, since a reload would replace
    // the live reply.
    if (!_currentConversation || _currentConversation->id.isEmpty() || isOpeningConversation() || _live->_isLoading ||
        _live->_isStreaming || _activeRequestId)
        co_return;
    QPointer<SearchAgentController> self(this);
    const QString id = _currentConversation->id;
    try {
        // A smaller question first: the whole thread is loaded only if it changed since it was
        // last read.
        auto asking = AgentChatStorageService::threadChangedSinceRead(id);
        if (!co_await std::move(asking) || !self) co_return;
        auto loading = AgentChatStorageService::loadConversation(id);
        const std::optional<AgentChatConversation> stored = co_await std::move(loading);
        if (!self || !stored || isOpeningConversation()) co_return;
        // The conditions from the start are tested again, as both reads gave time for a new turn
        // or another thread. An equal or older server copy leaves the screen alone.
        if (_currentConversation && thread_rules::isSameThread(_currentConversation->id, id) && !_live->_isLoading && !_live->_isStreaming &&
            !_activeRequestId && thread_rules::serverHasNewerMessages(*_currentConversation, *stored)) {
            auto opening = loadConversation(id);
            co_await std::move(opening);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] refreshing the open thread failed:" << e.what();
    }
}

} // namespace qh
