/*
 * Runs one story thread: it opens it from local storage, catches up with the server, and plays
 * turns whose events stream in. _messages is the source of truth, and _publish() rebuilds the rows
 * from it and signals the screen. A turn sets _busy, and _complete, _fail or _recover clears it,
 * so a turn that returns with _busy still set never reached its end. Stored and local messages
 * meet in merged(), which pairs them by id or by likeness. Work resumed after a wait first checks
 * that the controller still exists and is not disposed.
 */
#include "features/story/story_controller.h"

#include <QDebug>
#include <QColor>
#include <QSet>
#include <algorithm>
#include "platform/async/cancellation_token.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/sleep_for.h"
#include "platform/async/with_timeout.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/avatar/current_avatar_service.h"
#include "services/story/story_energy.h"

namespace qh {

namespace {

bool isBeat(const StoryMessage &m) { return !m.isUser; }

} // namespace

// Only stores what it is given; the avatar is read and the thread looked up when open() runs.
StoryController::StoryController(std::optional<QString> initialConversationId, QString entityId, bool fresh, StoryKind kind,
                                 QObject *parent)
    : QObject(parent), _kind(kind), _entityId(std::move(entityId)), _initialConversationId(std::move(initialConversationId)),
      _fresh(fresh), _avatarSource([] { return CurrentAvatarService::currentAvatarIdOnce(); }), _rows(this) {}

StoryController::~StoryController() { dispose(); }

// May be called before destruction, and the destructor calls it again, hence the early return.
// Cancelling the token asks a running turn to stop, and _disposed keeps coroutines that resume
// later from changing state.
void StoryController::dispose() {
    if (_disposed) return;
    _disposed = true;
    if (_turnCancel) _turnCancel->cancel();
}

void StoryController::start() { platform::fireAndForget(open(), QStringLiteral("[story] open")); }
void StoryController::sendText(const QString &text) { platform::fireAndForget(send(text), QStringLiteral("[story] send")); }
void StoryController::chooseMove(int index) {
    // The list may have been cleared or replaced since the screen drew it, so a stale index is
    // ignored.
    if (index < 0 || index >= _moves.size()) return;
    const StoryMove move = _moves.at(index);
    platform::fireAndForget(send(move.text, move), QStringLiteral("[story] move"));
}
void StoryController::retryMessage(const QString &messageId) { platform::fireAndForget(retry(messageId), QStringLiteral("[story] retry")); }
void StoryController::unfold() { platform::fireAndForget(letItUnfold(), QStringLiteral("[story] unfold")); }
void StoryController::olderPage() { platform::fireAndForget(loadOlder(), QStringLiteral("[story] older")); }
void StoryController::dismissError() {
    _error.reset();
    emit changed();
}
// Clears the error and asks for a turn without a line. It does not resend a failed message;
// retry() does that with the message's own id.
void StoryController::tryAgain() {
    if (_busy) return;
    dismissError();
    unfold();
}

QVariantList StoryController::movesForView() const {
    QVariantList out;
    for (const StoryMove &m : _moves)
        out << QVariantMap{{QStringLiteral("energy"), m.energy},
                           {QStringLiteral("label"), StoryEnergy::label(m.energy)},
                           {QStringLiteral("tint"), QColor::fromRgba(StoryEnergy::tint(m.energy))},
                           {QStringLiteral("text"), m.text}};
    return out;
}

// ---------------------------------------------------------------------------------- opening

QCoro::Task<> StoryController::open() {
    // A QPointer turns null when the object is deleted, so self must be tested before _disposed,
    // which is itself a member.
    QPointer<StoryController> self(this);
    auto reading = _avatarSource();
    const std::optional<QString> avatar = co_await std::move(reading);
    if (!self || _disposed) co_return;
    _avatarId = avatar;
    std::optional<QString> thread = _initialConversationId;
    // A given conversation id wins even when fresh is set; fresh only suppresses the search for
    // the latest thread.
    if (!thread && !_fresh) {
        auto finding = StoryService::latestThreadFor(_kind, _entityId);
        thread = co_await std::move(finding);
        if (!self || _disposed) co_return;
    }
    const bool existing = thread.has_value();
    _conversationId = existing ? *thread : StoryService::newConversationId();
    _ready = true;
    if (existing) {
        // The cache is preferred, and the legacy store is read only if the cache is missing or
        // empty. Either way the screen has content before the server answers.
        if (const auto cached = StoryService::readCache(_conversationId); cached && !cached->messages.isEmpty()) {
            _hasOlder = cached->hasOlder;
            _setMessages(cached->messages);
        } else if (const QList<StoryMessage> legacy = StoryService::legacyLocal(_conversationId); !legacy.isEmpty()) {
            _hasOlder = false;
            _setMessages(legacy);
        }
        _showMovesFromLast();
        // Loading is shown only when there was nothing local to display.
        _loading = _messages.isEmpty();
        _publish();
        auto catching = _catchUp();
        co_await std::move(catching);
        if (!self || _disposed) co_return;
    }
    _loading = false;
    _publish();
    // An empty thread gets its opening beat from a turn without a line. The _busy test covers a
    // turn that began while this coroutine was waiting.
    if (_messages.isEmpty() && !_busy) {
        auto opening = _runTurn(std::nullopt);
        co_await std::move(opening);
    }
}

// Brings a known thread up to date. With a settled message to start from, only newer ones are
// fetched; otherwise the newest page becomes the list. A failure is only logged, so what was shown
// from local storage stays.
QCoro::Task<> StoryController::_catchUp() {
    QPointer<StoryController> self(this);
    try {
        if (const auto since = _lastSettledTime()) {
            auto fetching = StoryService::newerThan(_conversationId, *since);
            const QList<StoryMessage> newer = co_await std::move(fetching);
            if (!self || _disposed) co_return;
            if (newer.isEmpty()) co_return;
            // Fewer than 60 new messages are merged into the list. From 60 on, the list is
            // replaced by the newest page, since the answer may not reach all the way and merging
            // could leave a gap.
            if (newer.size() < 60) {
                _merge(newer);
            } else {
                auto page = StoryService::newest(_conversationId);
                QList<StoryMessage> fresh = co_await std::move(page);
                if (!self || _disposed) co_return;
                // Lines still sending or failed exist only locally, so they are carried over to
                // the end of the new page. Without this they would vanish from the screen.
                for (const StoryMessage &m : _messages)
                    if (m.status != StoryMessageStatus::Sent) fresh << m;
                _hasOlder = true;
                _setMessages(fresh);
            }
        } else {
            auto page = StoryService::newest(_conversationId);
            const QList<StoryMessage> fresh = co_await std::move(page);
            if (!self || _disposed) co_return;
            // A page of exactly 30 is taken as a sign that older messages remain; 29 means the
            // start was reached.
            _hasOlder = fresh.size() == 30;
            _setMessages(fresh);
        }
        _showMovesFromLast();
        _saveCache();
        _publish();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[story] catching up failed:" << e.what();
    }
}

// ---------------------------------------------------------------------------------- turns

QCoro::Task<> StoryController::send(QString text, std::optional<StoryMove> move) {
    const QString line = text.trimmed();
    // Text made of blanks, or a moment when canAct() refuses, ends here with nothing added to the
    // thread.
    if (line.isEmpty() || !canAct()) co_return;
    StoryMessage m;
    m.id = StoryMessage::newId();
    m.isUser = true;
    m.content = line;
    m.time = platform::now();
    m.status = StoryMessageStatus::Sending;
    if (move) m.chosen = move->energy;
    // The line appears at once as sending; the turn's outcome later changes its status by looking
    // it up through this id.
    _messages << m;
    _publish();
    auto running = _runTurn(m);
    co_await std::move(running);
}

QCoro::Task<> StoryController::retry(QString messageId) {
    if (!canAct()) co_return;
    const auto it = std::find_if(_messages.begin(), _messages.end(), [&](const StoryMessage &m) { return m.id == messageId; });
    if (it == _messages.end()) co_return;
    // The message keeps its id, and _runTurn sends that id again as messageId, so the retry is the
    // same line and not a second one.
    const StoryMessage again = it->copyWith(std::nullopt, StoryMessageStatus::Sending);
    _replace(messageId, again);
    _publish();
    auto running = _runTurn(again);
    co_await std::move(running);
}

QCoro::Task<> StoryController::letItUnfold() {
    if (!canAct()) co_return;
    auto running = _runTurn(std::nullopt);
    co_await std::move(running);
}

// Plays one turn, either answering line or, without one, letting the story go on by itself. Events
// change the state while the request runs; what follows the wait deals only with turns that failed
// or ended early.
QCoro::Task<> StoryController::_runTurn(std::optional<StoryMessage> line) {
    QPointer<StoryController> self(this);
    if (_disposed) co_return;
    if (!_avatarId) {
        _fail(line, NoAvatar);
        co_return;
    }
    _busy = true;
    _movesPending = true;
    _liveText.clear();
    _error.reset();
    // Old moves belong to the beat before this turn, so they go now and _movesPending marks that
    // new ones are expected.
    _moves.clear();
    _publish();
    // Taken before the turn changes anything. The new line is still sending and therefore not
    // counted, so a later fetch from this time can return both the stored line and its beat.
    const std::optional<platform::Timestamp> since = _lastSettledTime();

    StoryTurnRequest request;
    request.avatarId = *_avatarId;
    request.chosenEnergy = line ? line->chosen : std::nullopt;
    request.conversationId = _conversationId;
    request.entityId = _entityId;
    request.kind = _kind;
    if (line) {
        request.message = line->content;
        request.messageId = line->id;
    }
    const bool hasBeat = std::any_of(_messages.begin(), _messages.end(), isBeat);
    // Settings travel with the request only until the first beat exists or they are known to be
    // saved; after that updateSettings() saves them by itself.
    if (!_settingsSaved && !hasBeat) request.settings = _settings;

    _turnCancel = platform::CancellationToken::create();
    const auto cancel = _turnCancel;
    // Shared between the callback and this coroutine, which needs to know after a failure whether
    // the server had begun.
    auto started = std::make_shared<bool>(false);
    std::exception_ptr failure;
    try {
        auto turning = StoryService::turn(
            std::move(request),
            [self, line, started, since](const Json &event) {
                if (self && !self->_disposed) self->_onEvent(line, event, *started, since);
            },
            cancel);
        co_await std::move(turning);
    } catch (...) {
        // C++ forbids co_await inside a catch handler, so the exception is kept and examined
        // below, with the waiting done outside the handlers.
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return;
    if (failure) {
        bool recover = false;
        try {
            std::rethrow_exception(failure);
        } catch (const StoryTurnError &e) {
            _fail(line, e.detail());
            // HTTP 409 signals a conflict: the failure is shown at once, while a detached watch
            // looks for the beat of a turn already under way.
            if (e.code() == QLatin1String("http_409"))
                platform::fireAndForget(_awaitInFlight(since), QStringLiteral("[story] in flight"));
        } catch (...) {
            // A transport failure or a time-out: after "start" the beat may still be kept.
            if (*started) recover = true;
            else _fail(line, Unreachable);
        }
        // Refused turns, and those that broke before "start", have already been failed above. Only
        // a turn that had started goes on to look for its beat.
        if (!recover) co_return;
        auto recovering = _recover(line);
        const bool recovered = co_await std::move(recovering);
        if (!self || _disposed) co_return;
        if (!recovered) _fail(line, Dropped);
        co_return;
    }
    // The stream ended without an exception, yet neither "done" nor "error" cleared _busy. The
    // beat may have been stored all the same, so it is looked for before the line is failed.
    if (_busy) {
        auto recovering = _recover(line);
        const bool recovered = co_await std::move(recovering);
        if (!self || _disposed) co_return;
        if (!recovered) _fail(line, StoppedMidSentence);
    }
}

void StoryController::_onEvent(const std::optional<StoryMessage> &line, const Json &event, bool &started,
                               std::optional<platform::Timestamp> since) {
    const QString type = json::string(event, "type");
    if (type == QLatin1String("start")) {
        started = true;
    } else if (type == QLatin1String("text")) {
        _liveText += json::text(json::member(event, "content"));
        emit changed();
    } else if (type == QLatin1String("move")) {
        // The score belongs to the person's line, so it is ignored in a turn without one. Status
        // and time stay as they are, because nullopt leaves the status untouched here.
        if (const auto result = StoryMoveResult::fromMap(event); result && line) {
            const auto it = std::find_if(_messages.begin(), _messages.end(), [&](const StoryMessage &m) { return m.id == line->id; });
            if (it != _messages.end()) _replace(line->id, it->copyWith(result, std::nullopt));
            _publish();
        }
    } else if (type == QLatin1String("choices")) {
        _moves.clear();
        if (const Json *list = json::member(event, "choices"); list && list->is_array())
            for (const Json &item : *list)
                if (auto move = StoryMove::fromMap(item)) _moves << *move;
        _movesPending = false;
        emit changed();
    } else if (type == QLatin1String("done")) {
        _complete(line, event);
        // Passing since makes the fetch start before this turn, so stored copies can replace the
        // local ones through merged().
        platform::fireAndForget(_backfill(since), QStringLiteral("[story] backfill"));
    } else if (type == QLatin1String("error")) {
        const Json *message = json::member(event, "message");
        _fail(line, message && !message->is_null() ? json::text(message) : CouldNotContinue);
    }
}

// Ends a turn without a result: the line, if any, is marked failed and stays in the thread for
// retry(), and the half-written live text is dropped.
void StoryController::_fail(const std::optional<StoryMessage> &line, const QString &text) {
    if (line) {
        const auto it = std::find_if(_messages.begin(), _messages.end(), [&](const StoryMessage &m) { return m.id == line->id; });
        if (it != _messages.end()) _replace(line->id, it->copyWith(std::nullopt, StoryMessageStatus::Failed));
    }
    _liveText.clear();
    _busy = false;
    _movesPending = false;
    _error = text;
    // _runTurn cleared the moves. With no failed line to retry, those of the last settled beat are
    // offered again.
    if (!line) _showMovesFromLast();
    _publish();
}

void StoryController::_complete(const std::optional<StoryMessage> &line, const Json &event) {
    const Json *reply = json::member(event, "reply");
    // A "done" without a reply object is treated as a failure, so the line can be retried.
    if (!reply || !reply->is_object()) {
        _fail(line, CameBackEmpty);
        return;
    }
    // fromStored() takes a stored message, so the role is added and only the keys that are present
    // are copied over.
    Json map{{"role", "assistant"}};
    for (const char *key : {"content", "time", "choices"})
        if (const Json *v = json::member(*reply, key)) map[key] = *v;
    const std::optional<StoryMessage> beat = StoryMessage::fromStored(json::text(json::member(*reply, "id")), map);
    if (line) {
        const auto it = std::find_if(_messages.begin(), _messages.end(), [&](const StoryMessage &m) { return m.id == line->id; });
        if (it != _messages.end()) {
            platform::Timestamp time = it->time;
            // Device and server clocks can disagree, and merged() sorts by time. A line stamped
            // 5,000,000 µs with a beat at 4,900,000 is moved to 4,899,000, one millisecond before
            // its answer.
            if (beat && !(time < beat->time)) time = platform::Timestamp::fromMicros(beat->time.micros() - 1000);
            _replace(line->id, it->copyWith(std::nullopt, StoryMessageStatus::Sent, time));
        }
    }
    if (beat) _messages << *beat;
    _liveText.clear();
    _busy = false;
    _movesPending = false;
    _moves = beat ? beat->choices : QList<StoryMove>();
    _publish();
    _markSettingsSaved();
    // Written after the list, moves and flags are final, so the cache holds the settled line
    // together with its beat.
    _saveCache();
    _remember(beat ? beat->content : QString());
}

// Looks several times for a beat the server may have stored although the stream broke. Returns
// true once one is found and merged; false leaves _busy set, and the caller then fails the turn.
QCoro::Task<bool> StoryController::_recover(std::optional<StoryMessage> line) {
    QPointer<StoryController> self(this);
    // Beats already in the thread are remembered first, so an older one returned by the fetch is
    // not mistaken for the answer.
    QSet<QString> known;
    for (const StoryMessage &m : _messages)
        if (isBeat(m)) known.insert(m.id);
    for (int look = 0; look < RecoverLooks; ++look) {
        co_await platform::sleepFor(look == 0 ? RecoverFirstWait : RecoverWait);
        if (!self || _disposed) co_return false;
        QList<StoryMessage> fetched;
        try {
            if (line) {
                auto asking = StoryService::answerTo(_conversationId, line->id);
                fetched = co_await std::move(asking);
            } else {
                auto asking = StoryService::newest(_conversationId, 2);
                fetched = co_await std::move(asking);
            }
        } catch (const std::exception &) {
            if (!self || _disposed) co_return false;
            // One failed fetch only uses up a look; the next round waits and tries again.
            continue;
        }
        if (!self || _disposed) co_return false;
        // Searched from the back, so the last beat in the answer is the one judged.
        const auto beat = std::find_if(fetched.rbegin(), fetched.rend(), isBeat);
        if (beat == fetched.rend() || known.contains(beat->id)) continue;
        const QString preview = beat->content;
        // same() refuses lines that are not yet sent, so a stored copy under another id would
        // stand beside the local one. Removing the local line first prevents that double.
        if (line) _messages.removeIf([&](const StoryMessage &m) { return m.id == line->id; });
        _merge(fetched);
        _liveText.clear();
        _busy = false;
        _movesPending = false;
        _showMovesFromLast();
        _publish();
        _markSettingsSaved();
        _saveCache();
        _remember(preview);
        co_return true;
    }
    co_return false;
}

// Polls after a conflict until the thread grows, then takes back the error that was shown. It
// gives up quietly after InFlightRounds, leaving the error in place.
QCoro::Task<> StoryController::_awaitInFlight(std::optional<platform::Timestamp> since) {
    QPointer<StoryController> self(this);
    for (int round = 0; round < InFlightRounds; ++round) {
        co_await platform::sleepFor(InFlightWait);
        // A new turn has its own flags and error, so this watch steps aside as soon as one is
        // running.
        if (!self || _disposed || _busy) co_return;
        auto filling = _backfill(since);
        const bool grew = co_await std::move(filling);
        if (!self || _disposed) co_return;
        if (grew) {
            _error.reset();
            _markSettingsSaved();
            // _backfill() already published the new messages; this second pass lets the screen see
            // that the error is gone.
            _publish();
            co_return;
        }
    }
}

// Merges stored messages into the thread and tells whether it got longer. A stored copy that
// merely replaces a local one does not count as growth, and a failed fetch gives false.
QCoro::Task<bool> StoryController::_backfill(std::optional<platform::Timestamp> since) {
    QPointer<StoryController> self(this);
    try {
        QList<StoryMessage> fetched;
        if (since) {
            auto fetching = StoryService::newerThan(_conversationId, *since);
            fetched = co_await std::move(fetching);
        } else {
            auto fetching = StoryService::newest(_conversationId);
            fetched = co_await std::move(fetching);
        }
        if (!self || _disposed) co_return false;
        const qsizetype before = _messages.size();
        if (!fetched.isEmpty()) _merge(fetched);
        // During a turn the moves belong to that turn's events, so they are left alone.
        if (!_busy) _showMovesFromLast();
        _saveCache();
        _publish();
        co_return _messages.size() > before;
    } catch (const std::exception &) {
    }
    co_return false;
}

// ---------------------------------------------------------------------------------- merging

bool StoryController::same(const StoryMessage &local, const StoryMessage &incoming) {
    // Unsent lines never match by likeness; otherwise an earlier identical message could swallow
    // one that is still on its way.
    if (local.status != StoryMessageStatus::Sent || local.isUser != incoming.isUser) return false;
    if (local.content.trimmed() != incoming.content.trimmed()) return false;
    // Ids with this prefix match on text and sender alone, without comparing times.
    if (local.id.startsWith(QLatin1String("legacy-")) || incoming.id.startsWith(QLatin1String("legacy-"))) return true;
    // The window is 120 seconds either way: the same words 90 seconds apart are one message, 121
    // seconds apart they are two.
    return std::llabs(local.time.micros() - incoming.time.micros()) <= 120'000'000LL;
}

// Joins two lists without doubling messages. An id match is tried first, then likeness, and the
// incoming copy wins. With a local "Yes" at 10 s and an incoming "Yes" at 12 s under another id,
// the result is the incoming one alone.
QList<StoryMessage> StoryController::merged(const QList<StoryMessage> &local, const QList<StoryMessage> &incoming) {
    QList<StoryMessage> out = local;
    // A claimed entry cannot be taken by likeness. Entries whose id occurs in incoming are claimed
    // up front, so a similar message cannot take their place, and two equal lines each find their
    // own partner.
    QList<bool> claimed(out.size(), false);
    for (qsizetype i = 0; i < out.size(); ++i)
        claimed[i] = std::any_of(incoming.begin(), incoming.end(), [&](const StoryMessage &m) { return m.id == out[i].id; });
    for (const StoryMessage &m : incoming) {
        qsizetype at = -1;
        for (qsizetype i = 0; i < out.size() && at < 0; ++i)
            if (out[i].id == m.id) at = i;
        for (qsizetype i = 0; i < out.size() && at < 0; ++i)
            if (!claimed[i] && same(out[i], m)) at = i;
        if (at >= 0) {
            out[at] = m;
            claimed[at] = true;
        } else {
            out << m;
            claimed << true;
        }
    }
    // A stable sort keeps messages with equal times in the order they already had.
    std::stable_sort(out.begin(), out.end(), [](const StoryMessage &a, const StoryMessage &b) { return a.time < b.time; });
    return out;
}

void StoryController::_merge(const QList<StoryMessage> &incoming) { _setMessages(merged(_messages, incoming)); }

void StoryController::_showMovesFromLast() {
    // Sending and failed lines are passed over. If the last settled message is the person's own,
    // there are no moves to offer.
    const auto last = std::find_if(_messages.rbegin(), _messages.rend(),
                                   [](const StoryMessage &m) { return m.status == StoryMessageStatus::Sent; });
    _moves = last != _messages.rend() && !last->isUser ? last->choices : QList<StoryMove>();
}

// ---------------------------------------------------------------------------------- paging

QCoro::Task<> StoryController::loadOlder() {
    QPointer<StoryController> self(this);
    if (_loadingOlder || !_hasOlder || _messages.isEmpty()) co_return;
    // Paging starts from the oldest settled message, because an unsent line carries only the
    // device's time.
    const auto first = std::find_if(_messages.begin(), _messages.end(),
                                    [](const StoryMessage &m) { return m.status == StoryMessageStatus::Sent; });
    if (first == _messages.end()) co_return;
    const platform::Timestamp before = first->time;
    _loadingOlder = true;
    _publish();
    try {
        auto fetching = StoryService::olderThan(_conversationId, before);
        const QList<StoryMessage> older = co_await std::move(fetching);
        if (!self || _disposed) co_return;
        _hasOlder = older.size() == 30;
        if (!older.isEmpty()) _merge(older);
        _saveCache();
    } catch (const std::exception &) {
        if (!self) co_return;
    }
    _loadingOlder = false;
    _publish();
}

// ---------------------------------------------------------------------------------- settings

QCoro::Task<> StoryController::loadSettings() {
    QPointer<StoryController> self(this);
    // Known settings are not fetched again, and an empty thread has none to ask for.
    if (_settingsSaved || _messages.isEmpty()) co_return;
    auto loading = StoryService::loadSettings(_conversationId);
    const StorySettings held = co_await std::move(loading);
    if (!self || _disposed) co_return;
    _settings = held;
    _settingsSaved = true;
    emit changed();
}

QCoro::Task<bool> StoryController::updateSettings(StorySettings next) {
    QPointer<StoryController> self(this);
    _settings = next;
    emit changed();
    // Before the first beat they travel with its request; during it, they are put once it
    // lands. Later they are put at once, even during a turn: a turn that fails would never
    // send settings held back for it.
    if (!std::any_of(_messages.begin(), _messages.end(), isBeat)) {
        // The running request was built with the earlier settings, so these wait for
        // _markSettingsSaved(). Without a running turn no flag is needed, since the next request
        // reads _settings.
        if (_busy) _settingsPending = true;
        co_return true;
    }
    auto saving = StoryService::saveSettings(_conversationId, next);
    const std::optional<StorySettings> held = co_await std::move(saving);
    if (!self) co_return false;
    if (!held) co_return false;
    _settings = *held;
    _settingsSaved = true;
    emit changed();
    co_return true;
}

// Called once a beat has landed, which means settings no longer need to travel with a request. A
// change made during the turn is sent now, once, as the flag is cleared first.
void StoryController::_markSettingsSaved() {
    _settingsSaved = true;
    if (_settingsPending && !_disposed) {
        _settingsPending = false;
        // The id and settings are parameters, not captures: parameters are copied into the
        // coroutine's frame, while captures would die with the temporary lambda. As it uses no
        // member, the save can finish after the controller is gone.
        platform::fireAndForget([](QString id, StorySettings s) -> QCoro::Task<> {
            auto saving = StoryService::saveSettings(id, s);
            co_await std::move(saving);
        }(_conversationId, _settings), QStringLiteral("[story] settings"));
    }
}

// ---------------------------------------------------------------------------------- helpers

void StoryController::_saveCache() const { StoryService::writeCache(_conversationId, _messages, _hasOlder); }

void StoryController::_remember(const QString &preview) const { StoryService::rememberThread(_conversationId, _entityId, _kind, preview); }

// Time of the last message with status Sent, searched from the back. Unsent lines are skipped so
// that their device time does not become the starting point of a fetch; without a sent message
// there is none.
std::optional<platform::Timestamp> StoryController::_lastSettledTime() const {
    const auto last = std::find_if(_messages.rbegin(), _messages.rend(),
                                   [](const StoryMessage &m) { return m.status == StoryMessageStatus::Sent; });
    if (last == _messages.rend()) return std::nullopt;
    return last->time;
}

// An id that is no longer in the list changes nothing, so callers need not check again.
void StoryController::_replace(const QString &id, const StoryMessage &with) {
    for (StoryMessage &m : _messages)
        if (m.id == id) m = with;
}

void StoryController::_setMessages(QList<StoryMessage> messages) { _messages = std::move(messages); }

// Call it after changing _messages: the rows are rebuilt in full, and for a repeated id the first
// message is kept. The rows are replaced before changed() goes out, so listeners find the new
// ones.
void StoryController::_publish() {
    std::vector<StoryBeatRow> rows;
    rows.reserve(size_t(_messages.size()));
    QSet<QString> seen;
    for (const StoryMessage &m : _messages) {
        if (seen.contains(m.id)) continue;  // keys are unique in the list the screen reads
        seen.insert(m.id);
        rows.push_back(StoryBeatRow::of(m));
    }
    _rows.replaceAll(std::move(rows));
    emit changed();
}

} // namespace qh
