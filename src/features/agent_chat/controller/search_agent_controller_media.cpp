/*
 * Follows media generations from their first sign in the answer stream until they are delivered or
 * have failed. Stream events and text supply execution ids; each followed id gets a placeholder
 * step in the live event list, an entry in the pending map and, depending on the tool, database
 * listeners stored under prefixed keys. Draft snapshots, failure events and a periodic watchdog
 * can settle an execution. Settling removes its pending entry, which late draft snapshots and
 * time-outs check before they act. Saving, patching and delivery run as detached tasks.
 */
#include <QDebug>
#include <QPointer>
#include <QScopeGuard>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/agent_chat/controller/media_rules.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/search_agent_replay.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/tool_call_event.h"
#include "services/chat/thread_documents.h"

namespace qh {

// Used when a failure brings no text of its own; a failed draft without one uses VideoDraftFailed
// instead.
const QString SearchAgentController::MediaFailedDefault = QStringLiteral("Media generation failed. Tap retry to try again.");
const QString SearchAgentController::MediaTimedOut = QStringLiteral("Generation timed out. Please retry.");
const QString SearchAgentController::MediaUrlMissing = QStringLiteral("Media generated but URL not found in response.");
const QString SearchAgentController::VideoDraftFailed = QStringLiteral("Video generation failed. Tap retry to try again.");

namespace {

// Both places that announce a running step use this same text, so the second upsert finds nothing
// changed and leaves the list alone.
const QString kGeneratingMedia = QStringLiteral("Generating media…");

QString mediaLower(const QString &s) { return s.trimmed().toLower(); }

// The first of keys holding a non-blank text, trimmed.
QString mediaFirstText(const Json &map, std::initializer_list<std::string_view> keys) {
    // The order of the keys is their priority, and a blank value does not stop the search:
    // {"error": " ", "error_message": "Quota"} gives "Quota".
    for (auto key : keys) {
        const QString v = json::text(json::present(map, key)).trimmed();
        if (!v.isEmpty()) return v;
    }
    return {};
}

QList<Json> mediaDocsOf(const platform::cloud::QuerySnapshot &snap) {
    QList<Json> out;
    for (const auto &d : snap.docs()) out.append(ThreadDocuments::toJson(d.data()));
    return out;
}

} // namespace

// ---- Readers and predicates ----

bool SearchAgentController::_isLikelyMediaToolCall(const AnswerEngineEvent &event) {
    const auto *call = event.as<ToolCallEvent>();
    return call && SearchAgentReplay::isLikelyMediaToolCall(call->toolName, call->resultPreview);
}

std::optional<QString> SearchAgentController::mediaOwnerOf(const QString &executionId) const {
    // Tested first because value() would return an empty string for an unknown id, and the caller
    // could not tell that no owner is recorded.
    if (!_mediaConversationIds.contains(executionId)) return std::nullopt;
    return _mediaConversationIds.value(executionId);
}

std::optional<platform::Timestamp> SearchAgentController::mediaStartedAt(const QString &executionId) const {
    // Without this test an unknown id would come back as a default timestamp and look like a real
    // start.
    if (!_mediaStartedAt.contains(executionId)) return std::nullopt;
    return _mediaStartedAt.value(executionId);
}

// Callers edit a copy of the map and pass it in. Changing the member directly would make this
// comparison equal and the signal would be lost.
void SearchAgentController::_setPendingMedia(QHash<QString, QString> pending) {
    if (pending == _pendingMediaGenerations) return;
    _pendingMediaGenerations = std::move(pending);
    emit pendingMediaGenerationsChanged();
}

// ---- The stream's media step ----

void SearchAgentController::_mediaOnStreamEvent(const AnswerEngineEvent &event) {
    if (auto c = event.as<ChunkEvent>()) {
        _startMediaListenerFromTextIfNeeded(c->text);
    } else if (auto full = event.as<FullResponseEvent>()) {
        _startMediaListenerFromTextIfNeeded(full->text);
    } else if (auto m = event.as<MediaGeneratedEvent>()) {
        // Marks the step completed but does not end tracking. The tool name is built from the
        // type, so "image" becomes "generate-image".
        const QString id = m->executionId.value_or(QString()).trimmed();
        if (!id.isEmpty())
            _upsertMediaToolPlaceholder(id, m->title.value_or(QStringLiteral("Media generated")),
                                        QStringLiteral("completed"), QStringLiteral("generate-") + m->mediaType);
    } else if (auto call = event.as<ToolCallEvent>()) {
        const QString status = SearchAgentReplay::normalizedToolStatus(call->status);
        const QString id = call->executionId.value_or(QString()).trimmed();
        // An execution without an id cannot be followed, because steps, listeners and timers are
        // all keyed by it.
        if (id.isEmpty() || !_isLikelyMediaToolCall(event)) return;
        _upsertMediaToolPlaceholder(id, call->resultPreview.value_or(QString()), status, call->toolName);
        // Tested before the running check and left with a return, so a failed execution never gets
        // a listener started here.
        if (SearchAgentReplay::isMediaFailedStatus(status)) {
            _handleMediaGenerationFailed(id, call->toolName, call->resultPreview);
            return;
        }
        // A call whose status is not a running one is still followed when the rules say its media
        // arrives later.
        if (SearchAgentReplay::isMediaGenerationRunningStatus(status) || media_rules::awaitingAsyncMedia(event))
            startListeningToReviewsCollection(id, call->toolName);
    }
}

void SearchAgentController::_startMediaListenerFromTextIfNeeded(const QString &text) {
    if (text.trimmed().isEmpty()) return;
    const QStringList ids = media_rules::executionIdsInText(text);
    if (ids.isEmpty()) return;
    // One tool name is inferred from the whole text and shared by all ids found in it.
    const QString tool = media_rules::inferMediaToolNameFromText(text);
    for (const QString &id : ids) {
        // The step is put in place first because the call below returns early when nobody is
        // signed in or the id is already followed.
        _upsertMediaToolPlaceholder(id, kGeneratingMedia, QStringLiteral("running"), tool);
        startListeningToReviewsCollection(id, tool);
    }
}

// ---- Placeholder steps ----

void SearchAgentController::_upsertMediaToolPlaceholder(const QString &executionId, const QString &preview,
                                                        const QString &status, const QString &toolName) {
    const QString id = executionId.trimmed();
    if (id.isEmpty()) return;
    // Works on a copy of the list. The copy shares its event pointers with the current list, so a
    // changed step is a new object and whoever holds the old list sees no half-made edit.
    EventList list = _live->_streamingEvents;
    qsizetype found = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        auto c = list[i]->as<ToolCallEvent>();
        if (c && c->executionId.value_or(QString()).trimmed() == id) {
            found = i;
            break;
        }
    }
    QString next = SearchAgentReplay::normalizedToolStatus(status);
    if (found >= 0) {
        const auto *old = list[found]->as<ToolCallEvent>();
        // Only the status is held back: a completed step that receives "running" stays
        // "completed", while its preview and tool name follow the new call.
        if (mediaLower(old->status) == QLatin1String("completed")) next = QStringLiteral("completed");  // never goes back
        // A repeat that says the same leaves the list as it is.
        if (old->status == next && old->resultPreview.value_or(QString()) == preview && old->toolName == toolName) return;
    }
    auto step = std::make_shared<ToolCallEvent>();
    step->toolName = toolName;
    step->status = next;
    step->resultPreview = preview;
    step->executionId = id;
    if (found < 0)
        list.append(step);
    else
        list[found] = step;
    _live->setStreamingEvents(std::move(list));
}

// Unlike the upsert, this replaces each step with the id, not just the first, and turns a
// completed one into failed as well. It adds no step when there is none.
void SearchAgentController::_updateToolCallEventStatus(const QString &executionId, const QString &message) {
    EventList list = _live->_streamingEvents;
    bool changed = false;
    for (auto &e : list) {
        auto c = e->as<ToolCallEvent>();
        if (!c || c->executionId.value_or(QString()) != executionId) continue;
        auto failed = std::make_shared<ToolCallEvent>();
        failed->toolName = c->toolName;
        failed->status = QStringLiteral("failed");
        failed->resultPreview = message;
        failed->executionId = executionId;
        e = failed;
        changed = true;
    }
    if (changed) _live->setStreamingEvents(std::move(list));
}

// ---- Failure, clean-up and cancel ----

void SearchAgentController::_handleMediaGenerationFailed(const QString &executionId, const QString &toolName,
                                                         const std::optional<QString> &message) {
    QString text = message.value_or(QString()).trimmed();
    if (text.isEmpty()) text = MediaFailedDefault;
    _markMusicPlaceholdersFailed(executionId, toolName, text);
    // The upsert makes sure that a step exists; the next call then sets the status on all steps of
    // the id, including one that the upsert left as completed.
    _upsertMediaToolPlaceholder(executionId, text, QStringLiteral("failed"), toolName);
    _updateToolCallEventStatus(executionId, text);
    // A live turn saves at its own end; otherwise the failed step is saved now.
    if (_currentConversation && !_localTurnLive())
        platform::fireAndForget(_saveConversationAfterResponse(), QStringLiteral("[media] save after failure"));
    platform::fireAndForget(_patchExecutionEventInConversation(executionId, QStringLiteral("failed"), std::nullopt, text),
                            QStringLiteral("[media] patch after failure"));
    _cleanupMediaGenerationListener(executionId);
}

// Ends the gp_ listener and removes the pending, start and owner entries. Draft listeners have
// keys of their own and end in _cancelMediaGenerationTracking; until then their snapshots stop at
// the pending check in _onApprovalDraftSnapshot.
void SearchAgentController::_cleanupMediaGenerationListener(const QString &executionId) {
    _mediaSubscriptions.erase(QStringLiteral("gp_") + executionId);
    QHash<QString, QString> pending = _pendingMediaGenerations;
    pending.remove(executionId);
    _setPendingMedia(std::move(pending));
    _mediaStartedAt.remove(executionId);
    _mediaConversationIds.remove(executionId);
    // Comes last because it looks at both the pending map and the subscriptions, which must
    // already be up to date.
    _maybeStopMediaTimeoutWatchdog();
}

// Ends all that follows one execution. For id "x1" it erases gp_x1, draft_x1, draft_pending_x1 and
// draft_resolved_x1; erasing a key that was never opened does nothing.
void SearchAgentController::_cancelMediaGenerationTracking(const QString &executionId) {
    for (const char *prefix : {"gp_", "draft_", "draft_pending_", "draft_resolved_"})
        _mediaSubscriptions.erase(QLatin1String(prefix) + executionId);
    // Without its handler, a draft snapshot still on its way has nothing to call.
    _draftSnapshotHandlers.remove(executionId);
    QHash<QString, QString> pending = _pendingMediaGenerations;
    pending.remove(executionId);
    _setPendingMedia(std::move(pending));
    _mediaStartedAt.remove(executionId);
    _mediaConversationIds.remove(executionId);
    _maybeStopMediaTimeoutWatchdog();
}

// Stops the watchdog directly, as nothing is left to watch. Owners, re-check times and draft
// handlers remain, so mediaOwnerOf can still answer; _forgetMediaOfDepartedPerson clears those
// too.
void SearchAgentController::_cancelAllMediaGenerationSubscriptions() {
    _mediaSubscriptions.clear();
    _setPendingMedia({});
    _mediaStartedAt.clear();
    _deliveredMediaExecutions.clear();
    if (_mediaTimeoutWatchdog) _mediaTimeoutWatchdog->cancel();
    _mediaTimeoutWatchdog.reset();
}

void SearchAgentController::_forgetMediaOfDepartedPerson() {
    _cancelAllMediaGenerationSubscriptions();
    _mediaConversationIds.clear();
    _lastMediaRecheckAt.clear();
    _draftSnapshotHandlers.clear();
}

// ---- Watchdog and time-outs ----

void SearchAgentController::_ensureMediaTimeoutWatchdogRunning() {
    // One timer serves all executions, so a second start keeps the running one and its rhythm.
    if (_mediaTimeoutWatchdog) return;
    QPointer<SearchAgentController> self(this);
    _mediaTimeoutWatchdog = platform::Clock::current().periodic(MediaWatchdogInterval, [self] {
        if (self) self->_checkForStaleMediaGenerations();
    });
}

void SearchAgentController::_maybeStopMediaTimeoutWatchdog() {
    // Either a pending execution or an open subscription keeps the timer alive. With only a
    // subscription left it still ticks, but each check returns at once.
    if (!_pendingMediaGenerations.isEmpty() || !_mediaSubscriptions.empty() || !_mediaTimeoutWatchdog) return;
    _mediaTimeoutWatchdog->cancel();
    _mediaTimeoutWatchdog.reset();
}

void SearchAgentController::_checkForStaleMediaGenerations() {
    if (_pendingMediaGenerations.isEmpty()) return;
    const platform::Timestamp now = platform::now();
    // A copy: executions may settle while the checks below start.
    const QHash<QString, QString> pending = _pendingMediaGenerations;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        const QString &id = it.key();
        const QString &tool = it.value();
        // An id without a start time begins counting now, with an elapsed time of 0, rather than
        // being measured from a default timestamp.
        if (!_mediaStartedAt.contains(id)) _mediaStartedAt.insert(id, now);
        const std::int64_t elapsed = now.micros() - _mediaStartedAt.value(id).micros();
        // Reaching the limit exactly is still in time; only a longer wait leads to the time-out
        // branch.
        if (elapsed <= media_rules::mediaTimeoutForTool(tool).count()) {
            const auto last = _lastMediaRecheckAt.constFind(id);
            if (last == _lastMediaRecheckAt.cend() || now.micros() - last->micros() >= MediaRecheckSpacing.count()) {
                // Stamped before the check starts, so a tick that comes sooner than
                // MediaRecheckSpacing does not start a second one.
                _lastMediaRecheckAt.insert(id, now);
                platform::fireAndForget(_checkReviewsForCompletedVideo(id, tool), QStringLiteral("[media] re-check"));
            }
        } else if (!_mediaTimeoutChecks.contains(id)) {
            // Past the limit each tick would start another time-out, so the id is marked while one
            // runs. _timeOutUnlessLedgerKnows removes the mark, which lets a later tick try again
            // if the execution is still pending.
            _mediaTimeoutChecks.insert(id);
            platform::fireAndForget(_timeOutUnlessLedgerKnows(id, tool), QStringLiteral("[media] time-out"));
        }
    }
}

// Takes both strings by value, since the watchdog's copy of the map is gone once this coroutine
// has been suspended.
QCoro::Task<> SearchAgentController::_timeOutUnlessLedgerKnows(QString executionId, QString toolName) {
    QPointer<SearchAgentController> self(this);
    // Runs on each way out, including the early returns and an exception. Without it a deferred
    // time-out would keep its mark and never be tried again.
    const auto leave = qScopeGuard([self, executionId] {
        if (self) self->_mediaTimeoutChecks.remove(executionId);
    });
    const QString uid = SignedInUser::uid();
    auto *db = AppCloud::db();
    if (uid.isEmpty() || !db) co_return;
    try {
        // Only a read the server answered may time an execution out: offline, it stays pending.
        auto reading = db->collection(QStringLiteral("users"))
                           .doc(uid)
                           .collection(QStringLiteral("generated_media"))
                           .doc(executionId)
                           .get(platform::cloud::Source::Server);
        // The document itself is not used here. What counts is that the read did not throw; the
        // ledger's content is judged by the resolve step below.
        co_await std::move(reading);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[media] ledger unreachable, time-out deferred:" << e.what();
        co_return;
    }
    if (!self) co_return;
    auto resolving = _tryResolveFromGeneratedMediaLedger(executionId, toolName);
    const bool settled = co_await std::move(resolving);
    if (!self) co_return;
    // Another source may have settled the execution during the awaits; without the pending check a
    // delivered one would be marked as failed.
    if (!settled && _pendingMediaGenerations.contains(executionId))
        _handleMediaGenerationFailed(executionId, toolName, MediaTimedOut);
}

// For an execution already recorded for the open conversation, waiting counts from that
// conversation's last update: updated ten minutes ago, it starts with ten minutes elapsed. For
// others it counts from now.
platform::Timestamp SearchAgentController::_resolveInitialMediaStartTime(const QString &executionId) const {
    if (_currentConversation && _mediaConversationIds.contains(executionId) &&
        thread_rules::isSameThread(_mediaConversationIds.value(executionId), _currentConversation->id))
        return _currentConversation->updatedAt;
    return platform::now();
}

// ---- Starting to follow an execution ----

void SearchAgentController::startListeningToReviewsCollection(const QString &executionId, const QString &toolName) {
    const QString id = executionId.trimmed();
    // The gp_ key is the mark that an id is already followed, so repeated stream events do not
    // open a second set of listeners.
    if (id.isEmpty() || _mediaSubscriptions.count(QStringLiteral("gp_") + id)) return;
    if (SignedInUser::uid().isEmpty()) return;
    _upsertMediaToolPlaceholder(id, kGeneratingMedia, QStringLiteral("running"), toolName);
    platform::fireAndForget(_syncMusicLibraryPlaceholder(id, toolName), QStringLiteral("[media] music placeholder"));
    QHash<QString, QString> pending = _pendingMediaGenerations;
    pending.insert(id, toolName);
    _setPendingMedia(std::move(pending));
    // Must come before the owner is recorded below. A new id then has no owner yet and starts at
    // the present time; in the other order it would take the conversation's last update as its
    // start.
    if (!_mediaStartedAt.contains(id)) _mediaStartedAt.insert(id, _resolveInitialMediaStartTime(id));
    _ensureMediaTimeoutWatchdogRunning();
    if (_currentConversation) _mediaConversationIds.insert(id, _currentConversation->id);
    // Video is tested first and is the only kind that also watches approval drafts. A tool name
    // with none of these words opens no listener here and is left to the watchdog.
    if (media_rules::toolNameHas(toolName, {"video"})) {
        _startListeningToGenerationProcesses(id, toolName);
        _startListeningToApprovalDrafts(id, toolName);
    } else if (media_rules::toolNameHas(toolName, {"image", "music", "audio"})) {
        _startListeningToGenerationProcesses(id, toolName);
    }
}

// ---- Approval drafts of a video ----

void SearchAgentController::_startListeningToApprovalDrafts(const QString &executionId, const QString &toolName) {
    const QString uid = SignedInUser::uid();
    auto *db = AppCloud::db();
    if (uid.isEmpty() || !db) return;
    QPointer<SearchAgentController> self(this);
    // The callbacks outlive this call, so they capture a copy and not the reference parameter.
    const QString id = executionId;
    // All draft listeners of an id go through this one entry, so removing it silences them
    // together.
    _draftSnapshotHandlers.insert(id, [self, id, toolName](const QList<Json> &docs) {
        if (self) self->_onApprovalDraftSnapshot(id, toolName, docs);
    });
    const auto drafts =
        db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("social_post_drafts"));
    const auto handOn = [self, id](const QList<Json> &docs) {
        if (!self) return;
        // value() returns a copy of the handler. Handling a draft can remove the map entry, and
        // the copy keeps the running function and its captures alive until it returns.
        if (const auto handler = self->_draftSnapshotHandlers.value(id)) handler(docs);
    };
    const auto logError = [id](const platform::cloud::CloudException &e) {
        qDebug().noquote() << "[media] draft listener of" << id << "failed:" << e.what();
    };
    // One document is enough, since the handler reads only the first. Assigning to the key
    // replaces an earlier subscription of the same id.
    _mediaSubscriptions[QStringLiteral("draft_") + id] =
        drafts.where(QStringLiteral("executionId"), QStringLiteral("=="), id)
            .limit(1)
            .onSnapshot([handOn](const platform::cloud::QuerySnapshot &snap) { handOn(mediaDocsOf(snap)); }, logError);
    // A draft that moves the id from pending to resolved drops out of this query: then the
    // resolved list is watched too.
    auto seenPending = std::make_shared<bool>(false);
    _mediaSubscriptions[QStringLiteral("draft_pending_") + id] =
        drafts.where(QStringLiteral("pending_execution_ids"), QStringLiteral("array-contains"), id)
            .limit(1)
            .onSnapshot(
                [self, id, handOn, seenPending](const platform::cloud::QuerySnapshot &snap) {
                    if (!self) return;
                    // An empty result alone may mean that no draft exists yet. For results of
                    // empty, one draft, empty, only the third opens the resolved listener. The
                    // flag is shared on the heap so that it survives from one snapshot to the
                    // next.
                    if (!snap.empty())
                        *seenPending = true;
                    else if (*seenPending)
                        self->_openResolvedDraftListener(id);
                    handOn(mediaDocsOf(snap));
                },
                logError);
}

void SearchAgentController::_openResolvedDraftListener(const QString &executionId) {
    const QString key = QStringLiteral("draft_resolved_") + executionId;
    // Opened at most once at a time, and only while the execution is pending and has a handler to
    // receive the draft.
    if (_mediaSubscriptions.count(key) || !_pendingMediaGenerations.contains(executionId) ||
        !_draftSnapshotHandlers.contains(executionId))
        return;
    const QString uid = SignedInUser::uid();
    auto *db = AppCloud::db();
    if (uid.isEmpty() || !db) return;
    QPointer<SearchAgentController> self(this);
    const QString id = executionId;
    _mediaSubscriptions[key] =
        db->collection(QStringLiteral("users"))
            .doc(uid)
            .collection(QStringLiteral("social_post_drafts"))
            .where(QStringLiteral("resolved_execution_ids"), QStringLiteral("array-contains"), id)
            .limit(1)
            .onSnapshot(
                [self, id](const platform::cloud::QuerySnapshot &snap) {
                    if (!self) return;
                    if (const auto handler = self->_draftSnapshotHandlers.value(id)) handler(mediaDocsOf(snap));
                },
                [id](const platform::cloud::CloudException &e) {
                    qDebug().noquote() << "[media] resolved-draft listener of" << id << "failed:" << e.what();
                });
}

void SearchAgentController::_onApprovalDraftSnapshot(const QString &executionId, const QString &toolName,
                                                     const QList<Json> &docs) {
    if (docs.isEmpty()) return;                                    // no draft yet
    // Several listeners can report the same draft, so this check is what keeps a settled execution
    // from being handled twice.
    if (!_pendingMediaGenerations.contains(executionId)) return;  // another source settled it
    const Json &draft = docs.first();
    const QString status = mediaLower(json::text(draft, "status"));
    // Failure is tested before the address, so a failed draft that still carries a video is not
    // delivered.
    if (status == QLatin1String("failed") || status == QLatin1String("error")) {
        QString message = mediaFirstText(draft, {"error", "error_message"});
        _handleMediaGenerationFailed(executionId, toolName, message.isEmpty() ? VideoDraftFailed : message);
        // The failure step ended only the gp_ listener; this ends the draft listeners and their
        // handler.
        _cancelMediaGenerationTracking(executionId);
        return;
    }
    // The first non-blank key wins, so video_url is preferred over the other two. A draft without
    // any of them stays pending and waits for the next snapshot.
    const QString url = mediaFirstText(draft, {"video_url", "media_url", "generated_video_url"});
    if (url.isEmpty()) return;  // the draft has no video yet
    QString title = mediaFirstText(draft, {"title", "content"});
    if (title.isEmpty()) title = QStringLiteral("Generated Video");
    // Gives the draft the form of a finished result. The address is known to be present here,
    // while the thumbnail may be an empty string.
    Json result = {{"status", "completed"},
                   {"video_url", url.toStdString()},
                   {"thumbnail_url", mediaFirstText(draft, {"thumbnail_url", "thumbnailUrl"}).toStdString()},
                   {"title", title.toStdString()},
                   {"type", "video"}};
    platform::fireAndForget(_handleMediaGenerationComplete(executionId, toolName, std::move(result)),
                            QStringLiteral("[media] draft delivery"));
    // Removes the pending entry, so a further snapshot of the same draft does not start a second
    // delivery.
    _cancelMediaGenerationTracking(executionId);
}

} // namespace qh
