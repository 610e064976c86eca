/*
 * Keeps an inbox list on screen from locally cached conversations: it walks the cache in chunks
 * into chatHistory and conversationMetadata, and rebuild() turns the visible part of those tables
 * into rows for the model. start() sets off the first load, the block list and the resume hook;
 * the load's chain then starts the two listeners. A reload walks into _reloadRows beside the list
 * on screen and replaces that list only when a chunk differs. Timers and coroutines can outlive
 * the moment they were started for, so they check _disposed, and the timers of a walk also check
 * its run number, before touching state.
 */
#include "features/inbox/log_view_state.h"
#include "features/inbox/log_view_state_detail.h"

#include <QDebug>
#include <QTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <utility>
#include "base/api/home_controller_port.h"
#include "core/signed_in_user.h"
#include "features/journal/question_suggestion_chat_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/sleep_for.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/registry/registry.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/chat/avatar_conversation_store.h"
#include "services/chat/avatar_conversation_view.h"
#include "services/reach/block_service.h"

Q_LOGGING_CATEGORY(lcLogView, "LogView")

namespace qh {

namespace cloud = platform::cloud;
using platform::Timestamp;

namespace log_view_detail {

// A conversation id from the cache names one document: one plain path segment.
bool oneSegment(const QString &id) {
    // An id such as "a/b" would add a segment and so address a different place in the database,
    // and "." and ".." are not usable as document names.
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") && id != QLatin1String("..");
}

cloud::CollectionReference conversationsOf(cloud::CloudDb &db, const QString &uid) {
    return db.collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("Conversations"));
}

// A missing key and a value of another type both give a null string, so callers test only
// isEmpty() and never convert a number to text.
QString textOf(const cloud::CloudMap &data, const char *key) {
    const cloud::CloudValue *v = data.find(QString::fromLatin1(key));
    return v && v->type() == cloud::CloudValue::Type::String ? v->toString() : QString();
}

// An empty "last_message_preview" counts as missing, so "lastMessage" still gets its turn.
QString previewOf(const cloud::CloudMap &data) {
    const QString preview = textOf(data, "last_message_preview");
    return preview.isEmpty() ? textOf(data, "lastMessage") : preview;
}

// "lastUpdated" as ISO-8601, else "updated_at" as a database time or ISO-8601 text.
std::optional<Timestamp> activityOf(const cloud::CloudMap &data) {
    // Text that does not parse gives no value here, so a malformed "lastUpdated" falls through to
    // "updated_at" instead of ending the search.
    if (const auto at = platform::text::parseIso(textOf(data, "lastUpdated"))) return at;
    const cloud::CloudValue *updated = data.find(QStringLiteral("updated_at"));
    if (!updated) return std::nullopt;
    if (updated->type() == cloud::CloudValue::Type::Timestamp) return updated->toTimestamp();
    if (updated->type() == cloud::CloudValue::Type::String) return platform::text::parseIso(updated->toString());
    return std::nullopt;
}

// A whole count; a count stored as anything else fails the load that reads it.
std::optional<qint64> countOf(const cloud::CloudMap &data, const char *key) {
    const cloud::CloudValue *v = data.find(QString::fromLatin1(key));
    // Missing and null both mean "no count", which is different from a stored 0. A count held as
    // the double 3.0 is not rounded; it reaches the throw below.
    if (!v || v->isNull()) return std::nullopt;
    if (v->type() != cloud::CloudValue::Type::Integer) throw std::runtime_error(std::string(key) + " is not a whole number");
    return v->toInt();
}

} // namespace log_view_detail

using namespace log_view_detail;

namespace {

// Looks at the last message only. When that one has no time, or one that does not parse, the
// answer is empty even if earlier messages have times.
std::optional<Timestamp> messageTime(const InboxEntry &entry) {
    if (entry.messages.isEmpty() || !entry.messages.last().time) return std::nullopt;
    return platform::text::parseIso(*entry.messages.last().time);
}

QString pictureOf(const QString &url, const QHash<QString, QString> *cache, const QString &id) {
    const auto usable = [](const QString &ref) -> QString {
        if (ref.startsWith(QLatin1String("http"))) return ref;
        if (QFileInfo(ref).isFile()) return QUrl::fromLocalFile(ref).toString();
        return {};
    };
    // A non-empty url decides alone: if it is neither an http reference nor an existing file, the
    // result is empty and the cache is not consulted.
    if (!url.isEmpty()) return usable(url);
    if (!cache || id.isEmpty()) return {};
    return usable(cache->value(id));
}

} // namespace

// The model is a child of this object, so Qt deletes it along with the state.
LogViewState::LogViewState(QObject *parent) : QObject(parent), _model(new InboxListModel(this)) {
    QuestionSuggestionChatController::ensureRegistered();
}

LogViewState::~LogViewState() { dispose(); }

// ---- screen values

bool LogViewState::showLoadMore() const { return !_isLoadingMore && visibleCount < _visibleCountUpTo(qsizetype(visibleCount) + 1); }

bool LogViewState::_isAvatarChatForCurrentAvatar(const QVariantMap &record) const {
    return InboxCard::isForCurrentAvatar(record, currentUserAvatar ? std::optional<QString>(currentUserAvatar->id) : std::nullopt);
}

// Needs at least one undeleted avatar conversation, plus either one belonging to another avatar or
// the filter being on. The second case keeps the bar reachable: with three chats, all of the
// current avatar, the bar is hidden while the filter is off but stays while it is on, so it can be
// switched off again. Only conversations listed so far count.
bool LogViewState::filterBarShown() const {
    if (!currentUserAvatar) return false;
    bool anyAvatar = false, anyOther = false;
    for (const InboxEntry &entry : chatHistory) {
        const auto it = conversationMetadata.constFind(entry.conversationId);
        if (it == conversationMetadata.constEnd() || it->value(QStringLiteral("type")).toString() != QLatin1String("avatar")
            || it->value(QStringLiteral("isDeleted")).toBool())
            continue;
        anyAvatar = true;
        if (!_isAvatarChatForCurrentAvatar(*it)) anyOther = true;
    }
    return anyAvatar && (anyOther || _filterByCurrentAvatar);
}

QString LogViewState::avatarChipLabel() const {
    return currentUserAvatar && !currentUserAvatar->name.isEmpty() ? currentUserAvatar->name : QStringLiteral("My avatar");
}

QList<InboxEntry> LogViewState::_visibleChats(qsizetype limit) const {
    const auto hidden = [](const QString &userId) { return BlockService::instance().isHidden(userId); };
    const std::optional<QString> current = currentUserAvatar ? std::optional<QString>(currentUserAvatar->id) : std::nullopt;
    QList<InboxEntry> out;
    for (const InboxEntry &entry : chatHistory) {
        // Tested before the append, so a limit of 0 gives an empty list and a negative limit never
        // stops the loop.
        if (limit >= 0 && out.size() >= limit) break;
        const auto it = conversationMetadata.constFind(entry.conversationId);
        const QVariantMap *record = it == conversationMetadata.constEnd() ? nullptr : &*it;
        if (InboxCard::isVisible(entry, record, hidden, _filterByCurrentAvatar, current)) out.append(entry);
    }
    return out;
}

// Applies the same visibility test as _visibleChats but copies no entries and stops at the limit.
// Callers pass one more than the page: with visibleCount 10 they ask for up to 11, and an answer
// of 11 means there is more to show, while 10 or less means there is not. The two tests must stay
// the same, or the "load more" state and the rows would disagree.
qsizetype LogViewState::_visibleCountUpTo(qsizetype limit) const {
    const auto hidden = [](const QString &userId) { return BlockService::instance().isHidden(userId); };
    const std::optional<QString> current = currentUserAvatar ? std::optional<QString>(currentUserAvatar->id) : std::nullopt;
    qsizetype count = 0;
    for (const InboxEntry &entry : chatHistory) {
        if (count >= limit) break;
        const auto it = conversationMetadata.constFind(entry.conversationId);
        const QVariantMap *record = it == conversationMetadata.constEnd() ? nullptr : &*it;
        if (InboxCard::isVisible(entry, record, hidden, _filterByCurrentAvatar, current)) ++count;
    }
    return count;
}

// Compares which storage the containers share, not what they contain, so the cost does not grow
// with the list. A write that detaches a container counts as a change even if it stores an equal
// value.
bool LogViewState::_untouchedSince(const WalkedState &state) const {
    return chatHistory.isSharedWith(state.rows) && conversationMetadata.isSharedWith(state.metadata)
           && characterExistsCache.isSharedWith(state.characters) && scenarioExistsCache.isSharedWith(state.scenarios);
}

// These are implicitly shared copies. While they are held, the next write to one of the screen's
// tables detaches it from its copy, and that is what _untouchedSince detects.
void LogViewState::_holdWalked(WalkedState &state) {
    state.rows = chatHistory;
    state.metadata = conversationMetadata;
    state.characters = characterExistsCache;
    state.scenarios = scenarioExistsCache;
}

// The stamp is taken before the walk reads its first row, so _endWalk can notice a write that came
// in between. Without a stamp no state is held, and the walk later leaves no record of itself.
void LogViewState::_beginWalk(const QString &uid, bool validated) {
    _walkedState.reset();
    _walkState.reset();
    const std::optional<ConversationCache::Stamp> stamp = ConversationCache::instance().stamp(uid);
    if (!stamp) return;
    _walkState = WalkedState{uid, *stamp, validated, {}, {}, {}, {}};
    _holdWalked(*_walkState);
}

void LogViewState::_endWalk() {
    // The exchange clears _walkState on every path, so a walk that fails one of the checks below
    // leaves nothing behind for the next one.
    std::optional<WalkedState> state = std::exchange(_walkState, std::nullopt);
    if (!state || !_untouchedSince(*state)) return;
    // A write while the walk was under way: what it listed may be older than the store.
    if (ConversationCache::instance().stamp(state->uid) != state->stamp) return;
    _walkedState = std::move(state);
}

int LogViewState::_walkHistory(int rows) {
    if (!_historyWalk) return 0;
    // Marks where this step's rows begin, so that only the new ones are looked at for avatar
    // conversations below.
    const qsizetype from = chatHistory.size();
    int listed = 0;
    _walkStep([&] { listed = _historyWalk->next(rows, conversationMetadata, chatHistory); });
    // The avatar listener, once started, knows every avatar row listed.
    if (_avatarConversationsSubscription)
        for (qsizetype i = from; i < chatHistory.size(); ++i)
            if (conversationMetadata.value(chatHistory.at(i).conversationId).value(QStringLiteral("type")).toString() == QLatin1String("avatar"))
                knownAvatarConversationIds.insert(chatHistory.at(i).conversationId);
    if (_historyWalk->done()) {
        _historyWalk.reset();
        _endWalk();
    }
    return listed;
}

// Lists one chunk per turn of the event loop, so a large cache does not block the screen. The run
// number ties the timer to its walk: if it was queued in run 3 and _adoptReload moves to run 4, it
// returns instead of driving the new walk alongside that walk's own timer. It also stops when
// rebuild() or _finishHistory() has already used up the walk.
void LogViewState::_scheduleHistoryTail() {
    const int run = _historyWalkRun;
    QTimer::singleShot(0, this, [this, run] {
        if (_disposed || !_historyWalk || run != _historyWalkRun) return;
        _walkHistory(TailRows);
        if (_historyWalk) _scheduleHistoryTail();
        // The counts and the filter bar now see every conversation.
        else rebuild();
    });
}

// The reload goes first, because a difference found in it can hand its unfinished walk over to
// _historyWalk, which the second loop then drains. In the opposite order those rows would stay
// unlisted.
void LogViewState::_finishHistory() {
    while (_reloadWalk) _compareReload(std::numeric_limits<int>::max());
    while (_historyWalk) _walkHistory(std::numeric_limits<int>::max());
}

// Requires _reloadWalk to be set. The walk writes its records straight into conversationMetadata;
// only the rows are kept aside in _reloadRows until a difference is found.
void LogViewState::_compareReload(int rows) {
    const qsizetype from = _reloadRows.size();
    _walkStep([&] { _reloadWalk->next(rows, conversationMetadata, _reloadRows); });
    const qsizetype made = _reloadRows.size() - from;
    const bool done = _reloadWalk->done();
    // Compares just the new chunk with the same positions of the list on screen. The lengths can
    // be judged only at the end: with 500 rows on screen and a reload that finishes at 450, every
    // chunk may match, and only 500 against 450 shows that rows have gone.
    if (InboxCache::hasContentChanged(chatHistory.mid(from, made), _reloadRows.mid(from)) || (done && chatHistory.size() != _reloadRows.size())) {
        _adoptReload();
        return;
    }
    if (!done) return;
    _reloadWalk.reset();
    _reloadRows.clear();
    _endWalk();
    qCInfo(lcLogView) << "Skipping UI update: No changes detected";
    // The list stays; the cards still show the records this pass wrote.
    rebuild();
}

// Needs no rebuild of its own, since _compareReload rebuilds both when it adopts the reload and
// when it finishes without a difference.
void LogViewState::_scheduleReloadTail() {
    const int run = _historyWalkRun;
    QTimer::singleShot(0, this, [this, run] {
        if (_disposed || !_reloadWalk || run != _historyWalkRun) return;
        _compareReload(TailRows);
        if (_reloadWalk) _scheduleReloadTail();
    });
}

void LogViewState::_adoptReload() {
    qCInfo(lcLogView).noquote() << QStringLiteral("Updating UI: updateOnly=true, chatHistory.length=%1, parsedHistory.length=%2")
                                       .arg(chatHistory.size())
                                       .arg(_reloadRows.size());
    // Done as a walk step so that replacing the list counts as the walk's own change. Assigned
    // directly, it would part chatHistory from the held copy and the walk would no longer pass as
    // untouched.
    _walkStep([&] { chatHistory = std::move(_reloadRows); });
    _reloadRows.clear();
    // Must come before _scheduleHistoryTail below, which captures the new number; timers queued
    // under the old number then give up.
    ++_historyWalkRun;
    _historyWalk.reset();
    if (!_reloadWalk->done()) {
        // The walk carries on from the row after the last one compared, now appending to
        // chatHistory, so nothing already listed is read again.
        _historyWalk = std::move(_reloadWalk);
        _scheduleHistoryTail();
    } else {
        _endWalk();
    }
    _reloadWalk.reset();
    isInitialLoad = false;
    _isLoadingMore = false;
    rebuild();
}

// Lists further chunks at once while the page is not full. With visibleCount 10 it goes on until
// 11 visible conversations are found or the walk ends, so a filter that hides most entries can
// take several chunks in one call. The rows are then made anew from the tables, so code that
// changes a table calls this to show it.
void LogViewState::rebuild() {
    if (_disposed) return;
    const Timestamp now = platform::now();
    const QString uid = SignedInUser::uid();
    // Enough conversations listed for the page, and one more to know whether there is more.
    while (_historyWalk && _visibleCountUpTo(qsizetype(visibleCount) + 1) <= visibleCount) _walkHistory(TailRows);
    std::vector<InboxRow> rows;
    const QList<InboxEntry> visible = _visibleChats(visibleCount);
    for (qsizetype i = 0; i < visible.size() && i < visibleCount; ++i) {
        const InboxEntry &entry = visible[i];
        const QString &id = entry.conversationId;
        const auto it = conversationMetadata.constFind(id);
        const QVariantMap *record = it == conversationMetadata.constEnd() ? nullptr : &*it;
        const InboxCard::View card = InboxCard::view(entry, record);
        QString preview = record ? record->value(QStringLiteral("lastMessage")).toString() : QString();
        // A card without a record asks for one (and keeps asking at each build until it has one).
        if (!record && !uid.isEmpty()) platform::fireAndForget(_loadConversationMetadata(id, uid), QStringLiteral("[LOG_VIEW] metadata"));
        // An entry in previewByConversation overrides the record's text even when it is empty; an
        // empty result then falls back to the last message.
        if (previewByConversation.contains(id)) preview = previewByConversation.value(id);
        if (preview.isEmpty() && !entry.messages.isEmpty()) preview = entry.messages.last().content;
        const auto activity = lastActivityByConversation.constFind(id);
        // The recorded activity wins over the time of the last message, which is used only when
        // there is none.
        const std::optional<Timestamp> at = activity != lastActivityByConversation.constEnd() ? std::optional(*activity) : messageTime(entry);
        InboxRow row;
        row.conversationId = id;
        row.kind = card.kind == InboxCard::Kind::Avatar     ? QStringLiteral("avatar")
                   : card.kind == InboxCard::Kind::Scenario ? QStringLiteral("scenario")
                   : card.kind == InboxCard::Kind::Character ? QStringLiteral("character")
                                                             : QString();
        row.name = InboxCard::displayName(card);
        row.preview = InboxCard::previewLine(preview);
        row.time = InboxCard::shortTime(at, now);
        row.unread = unreadByConversation.value(id, 0);
        row.badge = row.unread > 0 ? InboxCard::badgeText(row.unread) : QString();
        // True only for a scenario without a character. A card that has both takes the character's
        // picture and the other placeholder colour.
        const bool scene = card.kind != InboxCard::Kind::Avatar && !card.scenarioId.isEmpty() && card.characterId.isEmpty();
        if (card.kind == InboxCard::Kind::Avatar) row.picture = card.otherSideId.isEmpty() ? QString() : pictureOf(card.imageUrl, &characterImageCache, card.otherSideId);
        else if (!scene) row.picture = card.characterId.isEmpty() ? QString() : pictureOf(card.imageUrl, &characterImageCache, card.characterId);
        else row.picture = pictureOf(card.imageUrl, &scenarioImageCache, card.scenarioId);
        row.initial = InboxCard::initialOf(card);
        row.placeholderColor = scene ? QStringLiteral("#2D3F20") : QStringLiteral("#202D3F");
        rows.push_back(std::move(row));
    }
    // The model is filled before changed() is emitted, so handlers of the signal already find the
    // new rows.
    _model->replaceAll(std::move(rows));
    emit changed();
}

// Emits even when the text is the same, so a failure that repeats is announced again.
void LogViewState::showSnack(const QString &text) {
    _snack = text;
    emit snackChanged();
}

void LogViewState::setMismatchShown(bool shown) {
    if (_mismatchShown == shown) return;
    _mismatchShown = shown;
    emit mismatchShownChanged();
}

void LogViewState::closeMismatch() { setMismatchShown(false); }

// ---- start and stop

void LogViewState::start() {
    // A second call does nothing; otherwise the loads would run twice and each return to the
    // application would reload once per connection.
    if (_started) return;
    _started = true;
    qCInfo(lcLogView) << "LogView initState called";
    QPointer<LogViewState> self(this);
    // The pointer is passed as a parameter rather than captured: parameters are copied into the
    // coroutine's frame, while captures would go with the temporary lambda at the first
    // suspension.
    platform::fireAndForget([](QPointer<LogViewState> self) -> QCoro::Task<> {
        co_await BlockService::instance().load(false);
        if (self) self->rebuild();
    }(self), QStringLiteral("[LOG_VIEW] blocks"));
    platform::fireAndForget(_initializeDataLoading(), QStringLiteral("[LOG_VIEW] first load"));
    _initializeEntries();
    // Without a GUI application the cast gives null, and coming back to the application then
    // triggers no reload.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) resumed();
        });
}

void LogViewState::_initializeEntries() {
    // After the next frame, so the first paint is not held up by the showcase.
    QPointer<LogViewState> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->_disposed) return;
        if (const auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) home->refreshShowcase();
    });
}

void LogViewState::dispose() {
    if (_disposed) return;
    // Set before anything is released, so that whatever still runs sees it and stops. The
    // destructor calls this as well, which the check above makes harmless after an explicit call.
    _disposed = true;
    _historyWalk.reset();
    _reloadWalk.reset();
    _walkState.reset();
    _walkedState.reset();
    _allConversationsSubscription.reset();
    if (_avatarConversationsSubscription) _avatarConversationsSubscription->cancel();
    _avatarConversationsSubscription.reset();
}

void LogViewState::resumed() {
    if (_disposed) return;
    qCInfo(lcLogView) << "App lifecycle resumed - reloading data";
    platform::fireAndForget(loadChatHistory(false), QStringLiteral("[LOG_VIEW] resume"));
    _initializeEntries();
}

QCoro::Task<> LogViewState::_initializeDataLoading() {
    QPointer<LogViewState> self(this);
    loadingNotifier = true;
    co_await loadChatHistory(false);
    // Repeated after each wait, as the screen may have closed meanwhile. The pointer must be
    // tested first, because _disposed is a member and cannot be read once the object is gone.
    if (!self || _disposed) co_return;
    // Takes the load's own flag rather than false, so the loading state stays on if a load is
    // still running at this point.
    loadingNotifier = isLoadingChatHistory;
    rebuild();
    co_await _loadCurrentUserAvatar();
    if (!self || _disposed) co_return;
    _loadImageCaches();
    co_await _preloadConversationMetadata();
    if (!self || _disposed) co_return;
    _startAllConversationsListener();
    co_await _loadUnreadCounts();
    if (!self || _disposed) co_return;
    _startAvatarConversationsListener();
    rebuild();
}

// ---- screen actions

void LogViewState::refresh() {
    qCInfo(lcLogView) << "Pull-to-refresh triggered, forcing Firestore sync";
    platform::fireAndForget(loadChatHistory(true), QStringLiteral("[LOG_VIEW] refresh"));
}

void LogViewState::loadMore() {
    // Repeated requests within the pause add one page, not several: 10 becomes 20 and stays there
    // until _loadMoreDone clears the flag.
    if (_isLoadingMore) return;
    _isLoadingMore = true;
    visibleCount += PageStep;
    rebuild();
    platform::fireAndForget(_loadMoreDone(), QStringLiteral("[LOG_VIEW] load more"));
}

// The rows are already on screen by now; the half second only keeps the loading state up, during
// which showLoadMore() is false.
QCoro::Task<> LogViewState::_loadMoreDone() {
    QPointer<LogViewState> self(this);
    co_await platform::sleepFor(std::chrono::milliseconds(500));
    if (!self || _disposed) co_return;
    _isLoadingMore = false;
    rebuild();
}

void LogViewState::setFilter(bool currentAvatarOnly) {
    if (_filterByCurrentAvatar == currentAvatarOnly) return;
    // visibleCount is kept, so after loading up to 30 the filtered list may also show up to 30.
    _filterByCurrentAvatar = currentAvatarOnly;
    rebuild();
}

// Falls back to "Conversation" both for an id that is not listed and for a card whose title is
// empty, so the result is never empty.
QString LogViewState::actionsTitle(const QString &conversationId) const {
    const auto entry = std::find_if(chatHistory.cbegin(), chatHistory.cend(), [&](const InboxEntry &e) { return e.conversationId == conversationId; });
    if (entry == chatHistory.cend()) return QStringLiteral("Conversation");
    const auto it = conversationMetadata.constFind(conversationId);
    const QString title = InboxCard::actionsTitle(InboxCard::view(*entry, it == conversationMetadata.constEnd() ? nullptr : &*it));
    return title.isEmpty() ? QStringLiteral("Conversation") : title;
}

void LogViewState::deleteChat(const QString &conversationId) {
    platform::fireAndForget(_deleteConversation(conversationId), QStringLiteral("[LOG_VIEW] delete"));
}

} // namespace qh
