#include "features/inbox/log_view_state.h"

#include <QDebug>
#include <QTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QUrl>
#include <QVariantList>
#include <algorithm>
#include <limits>
#include <memory>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/inbox/inbox_cache.h"
#include "features/main/view/Journal/question_suggestion_chat_controller.h"
#include "features/main/view/s_page_navbar/Controller/schat_bot_controller.h"
#include "features/main/view/s_page_navbar/helpers/avatar_chat_helpers.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/signalled.h"
#include "platform/async/sleep_for.h"
#include "platform/async/when_all.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/chat/avatar_conversation_store.h"
#include "services/chat/avatar_conversation_view.h"
#include "services/reach/block_service.h"
#include "services/storage/storage_prefs.h"

Q_LOGGING_CATEGORY(lcLogView, "LogView")

namespace qh {

namespace cloud = platform::cloud;
using platform::Timestamp;

namespace {

QString syncKey(const QString &uid) { return QStringLiteral("last_chat_sync_") + uid; }

// A conversation id from the cache names one document: one plain path segment.
bool oneSegment(const QString &id) {
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") && id != QLatin1String("..");
}

cloud::CollectionReference conversationsOf(cloud::CloudDb &db, const QString &uid) {
    return db.collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("Conversations"));
}

QString textOf(const cloud::CloudMap &data, const char *key) {
    const cloud::CloudValue *v = data.find(QString::fromLatin1(key));
    return v && v->type() == cloud::CloudValue::Type::String ? v->toString() : QString();
}

QString previewOf(const cloud::CloudMap &data) {
    const QString preview = textOf(data, "last_message_preview");
    return preview.isEmpty() ? textOf(data, "lastMessage") : preview;
}

// "lastUpdated" as ISO-8601, else "updated_at" as a database time or ISO-8601 text.
std::optional<Timestamp> activityOf(const cloud::CloudMap &data) {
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
    if (!v || v->isNull()) return std::nullopt;
    if (v->type() != cloud::CloudValue::Type::Integer) throw std::runtime_error(std::string(key) + " is not a whole number");
    return v->toInt();
}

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
    if (!url.isEmpty()) return usable(url);
    if (!cache || id.isEmpty()) return {};
    return usable(cache->value(id));
}

// The metadata record of an avatar conversation read from the person's conversation document.
QVariantMap avatarRecord(const cloud::CloudMap &d, const QString &uid, qint64 count, const QString &preview) {
    QString myName, myImage, myAvatarId, otherName, otherImage, otherUserId;
    bool hasOther = false;
    if (const cloud::CloudValue *list = d.find(QStringLiteral("participants")); list && list->isArray()) {
        for (const cloud::CloudValue &p : list->toArray()) {
            if (!p.isMap()) continue;
            const cloud::CloudMap &m = p.toMap();
            if (textOf(m, "userId") == uid) {
                myName = textOf(m, "avatarName");
                myImage = textOf(m, "imageUrl");
                myAvatarId = textOf(m, "avatarId");
            } else {
                hasOther = m.contains(QStringLiteral("avatarName"));
                otherName = textOf(m, "avatarName");
                otherImage = textOf(m, "imageUrl");
                otherUserId = textOf(m, "userId");
            }
        }
    }
    const QString side1Name = textOf(d, "avatar1Name"), side1Image = textOf(d, "avatar1ImageUrl");
    const QString side2Name = textOf(d, "avatar2Name"), side2Image = textOf(d, "avatar2ImageUrl");
    if (!hasOther) {
        const bool first = textOf(d, "user1Id") == uid;
        otherUserId = textOf(d, first ? "user2Id" : "user1Id");
        myName = first ? side1Name : side2Name;
        myImage = first ? side1Image : side2Image;
        otherName = first ? side2Name : side1Name;
        otherImage = first ? side2Image : side1Image;
    }
    return QVariantMap{{QStringLiteral("id"), otherUserId},          {QStringLiteral("type"), QStringLiteral("avatar")},
                       {QStringLiteral("imageUrl"), otherImage},     {QStringLiteral("otherAvatarName"), otherName},
                       {QStringLiteral("name"), otherName},          {QStringLiteral("myAvatarId"), myAvatarId},
                       {QStringLiteral("myAvatarName"), myName},     {QStringLiteral("myAvatarImageUrl"), myImage},
                       {QStringLiteral("myUserId"), uid},            {QStringLiteral("otherUserId"), otherUserId},
                       {QStringLiteral("avatar1Name"), side1Name},   {QStringLiteral("avatar1ImageUrl"), side1Image},
                       {QStringLiteral("avatar2Name"), side2Name},   {QStringLiteral("avatar2ImageUrl"), side2Image},
                       {QStringLiteral("user1Id"), textOf(d, "user1Id")}, {QStringLiteral("user2Id"), textOf(d, "user2Id")},
                       {QStringLiteral("title"), textOf(d, "title")}, {QStringLiteral("messageCount"), count},
                       {QStringLiteral("lastMessage"), preview}};
}

} // namespace

LogViewState::LogViewState(QObject *parent) : QObject(parent), _model(new InboxListModel(this)) {
    QuestionSuggestionChatController::ensureRegistered();
}

namespace {
// The chat screen reads its messages from the registered controller; it must be there before
// the page is pushed.
void ensureChatController() { platform::Registry::instance().obtain<SchatBotController>(); }
} // namespace

LogViewState::~LogViewState() { dispose(); }

// ---- screen values

bool LogViewState::showLoadMore() const { return !_isLoadingMore && visibleCount < _visibleCountUpTo(qsizetype(visibleCount) + 1); }

bool LogViewState::_isAvatarChatForCurrentAvatar(const QVariantMap &record) const {
    return InboxCard::isForCurrentAvatar(record, currentUserAvatar ? std::optional<QString>(currentUserAvatar->id) : std::nullopt);
}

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
        if (limit >= 0 && out.size() >= limit) break;
        const auto it = conversationMetadata.constFind(entry.conversationId);
        const QVariantMap *record = it == conversationMetadata.constEnd() ? nullptr : &*it;
        if (InboxCard::isVisible(entry, record, hidden, _filterByCurrentAvatar, current)) out.append(entry);
    }
    return out;
}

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

int LogViewState::_walkHistory(int rows) {
    if (!_historyWalk) return 0;
    const qsizetype from = chatHistory.size();
    const int listed = _historyWalk->next(rows, conversationMetadata, chatHistory);
    // The avatar listener, once started, knows every avatar row listed.
    if (_avatarConversationsSubscription)
        for (qsizetype i = from; i < chatHistory.size(); ++i)
            if (conversationMetadata.value(chatHistory[i].conversationId).value(QStringLiteral("type")).toString() == QLatin1String("avatar"))
                knownAvatarConversationIds.insert(chatHistory[i].conversationId);
    if (_historyWalk->done()) _historyWalk.reset();
    return listed;
}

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

void LogViewState::_finishHistory() {
    while (_historyWalk) _walkHistory(std::numeric_limits<int>::max());
}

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
        if (previewByConversation.contains(id)) preview = previewByConversation.value(id);
        if (preview.isEmpty() && !entry.messages.isEmpty()) preview = entry.messages.last().content;
        const auto activity = lastActivityByConversation.constFind(id);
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
        const bool scene = card.kind != InboxCard::Kind::Avatar && !card.scenarioId.isEmpty() && card.characterId.isEmpty();
        if (card.kind == InboxCard::Kind::Avatar) row.picture = card.otherSideId.isEmpty() ? QString() : pictureOf(card.imageUrl, &characterImageCache, card.otherSideId);
        else if (!scene) row.picture = card.characterId.isEmpty() ? QString() : pictureOf(card.imageUrl, &characterImageCache, card.characterId);
        else row.picture = pictureOf(card.imageUrl, &scenarioImageCache, card.scenarioId);
        row.initial = InboxCard::placeholderInitial(card.label);
        row.placeholderColor = scene ? QStringLiteral("#2D3F20") : QStringLiteral("#202D3F");
        rows.push_back(std::move(row));
    }
    _model->replaceAll(std::move(rows));
    emit changed();
}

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
    if (_started) return;
    _started = true;
    qCInfo(lcLogView) << "LogView initState called";
    QPointer<LogViewState> self(this);
    platform::fireAndForget([](QPointer<LogViewState> self) -> QCoro::Task<> {
        co_await BlockService::instance().load(false);
        if (self) self->rebuild();
    }(self), QStringLiteral("[LOG_VIEW] blocks"));
    platform::fireAndForget(_initializeDataLoading(), QStringLiteral("[LOG_VIEW] first load"));
    _initializeEntries();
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
    _disposed = true;
    _historyWalk.reset();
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
    if (!self || _disposed) co_return;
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

// ---- loading

QCoro::Task<> LogViewState::loadChatHistory(bool forceSync) {
    if (isLoadingChatHistory) {
        qCInfo(lcLogView) << "loadChatHistory call ignored: already loading";
        co_return;
    }
    QPointer<LogViewState> self(this);
    isLoadingChatHistory = true;
    if (chatHistory.isEmpty()) {
        loadingNotifier = true;
        isInitialLoad = true;
        rebuild();
    }
    const QString uid = SignedInUser::uid();
    const auto finish = [this] {
        isLoadingChatHistory = false;
        loadingNotifier = false;
        isInitialLoad = false;
        rebuild();
    };
    if (uid.isEmpty()) {
        qCWarning(lcLogView) << "No user found while loading chat history";
        _historyWalk.reset();
        chatHistory.clear();
        finish();
        co_return;
    }
    bool syncing = false;
    try {
        if (chatHistory.isEmpty()) co_await _loadCachedChatHistoryImmediately(uid, false, true);
        if (!self) co_return;
        if (!forceSync) {
            const bool online = co_await StoragePrefs::isNetworkAvailable();
            if (!self) co_return;
            if (!online) {
                qCInfo(lcLogView) << "Network unavailable, using cached chat history only";
                finish();
                co_return;
            }
            const std::optional<QString> stamp = platform::prefs::Prefs::instance().getString(syncKey(uid));
            if (!stamp) {
                qCInfo(lcLogView) << "No previous sync record found, syncing now";
            } else {
                const qint64 minutes = InboxCache::minutesSince(*stamp, platform::now());
                const bool due = InboxCache::syncDue(minutes);
                qCInfo(lcLogView).noquote() << "Last sync was " + QString::number(minutes) + " minutes ago, "
                                                   + (due ? QStringLiteral("syncing now") : QStringLiteral("using cache"));
                if (!due) {
                    qCInfo(lcLogView) << "Skipping sync, using cached chat history";
                    finish();
                    co_return;
                }
            }
            qCInfo(lcLogView) << "Background syncing conversations after displaying cached data";
        } else {
            qCInfo(lcLogView) << "Force sync requested, syncing conversations";
        }
        syncing = true;
        platform::fireAndForget(_backgroundSyncChatHistory(uid, forceSync), QStringLiteral("[LOG_VIEW] sync"));
    } catch (const std::exception &e) {
        qCCritical(lcLogView).noquote() << "Error loading chat history: " + QString::fromUtf8(e.what());
        if (self && !syncing) finish();
    }
}

QCoro::Task<> LogViewState::_backgroundSyncChatHistory(QString uid, bool forceSync) {
    QPointer<LogViewState> self(this);
    try {
        qCInfo(lcLogView) << "Starting background sync of conversations";
        auto &prefs = platform::prefs::Prefs::instance();
        const std::optional<QString> before = prefs.getString(syncKey(uid));
        co_await StoragePrefs::sync_conversations(forceSync, uid);
        // The pull stamps the key when it ran; a pull that was skipped or found no network
        // leaves it alone, so the next load still tries.
        const std::optional<QString> after = prefs.getString(syncKey(uid));
        if (after && after != before) prefs.setString(syncKey(uid), platform::text::isoLocal(platform::now()));
        if (self && !_disposed) {
            co_await _loadCachedChatHistoryImmediately(uid, true, false);
            qCInfo(lcLogView) << "Background sync completed and UI updated";
        }
    } catch (const std::exception &e) {
        qCCritical(lcLogView).noquote() << "Error in background sync: " + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    isLoadingChatHistory = false;
    loadingNotifier = false;
    isInitialLoad = false;
    _isLoadingMore = false;
    rebuild();
}

QCoro::Task<> LogViewState::_loadCachedChatHistoryImmediately(QString uid, bool updateOnly, bool skipRemoteValidation) {
    QPointer<LogViewState> self(this);
    qCInfo(lcLogView).noquote() << QStringLiteral("Loading cached chat history (updateOnly=%1)").arg(updateOnly ? "true" : "false");
    const auto records = InboxCache::stored(uid);
    if (!skipRemoteValidation) {
        // One read at a time, in list order; the caches make repeated ids free.
        for (const InboxCache::StoryRef &ref : InboxCache::storyRefs(*records)) {
            if (!ref.characterId.isEmpty()) co_await _doesCharacterExist(ref.characterId);
            if (!self) co_return;
            if (!ref.scenarioId.isEmpty()) co_await _doesScenarioExist(ref.scenarioId);
            if (!self) co_return;
        }
    }
    if (_disposed) co_return;
    // A failed existence read is no answer: such a story stays listed.
    const auto characterExists = [this](const QString &id) { return characterExistsCache.value(id, true); };
    const auto scenarioExists = [this](const QString &id) { return scenarioExistsCache.value(id, true); };
    auto walk = std::make_unique<InboxCache::Walk>(records, uid, skipRemoteValidation ? InboxCache::ExistsFn() : characterExists,
                                                   skipRemoteValidation ? InboxCache::ExistsFn() : scenarioExists, platform::now());
    QList<InboxEntry> parsed;
    if (!updateOnly) {
        // The first page now; the rest a chunk per turn, or sooner when something needs it.
        walk->next(FirstRows, conversationMetadata, parsed);
    } else {
        // Told apart from the whole list on screen.
        _finishHistory();
        walk->next(std::numeric_limits<int>::max(), conversationMetadata, parsed);
    }
    if (!updateOnly || chatHistory.isEmpty() || chatHistory.size() != parsed.size() || InboxCache::hasContentChanged(chatHistory, parsed)) {
        qCInfo(lcLogView).noquote() << QStringLiteral("Updating UI: updateOnly=%1, chatHistory.length=%2, parsedHistory.length=%3")
                                           .arg(updateOnly ? "true" : "false")
                                           .arg(chatHistory.size())
                                           .arg(parsed.size());
        chatHistory = std::move(parsed);
        ++_historyWalkRun;
        _historyWalk.reset();
        if (!walk->done()) {
            _historyWalk = std::move(walk);
            _scheduleHistoryTail();
        }
        isInitialLoad = false;
        _isLoadingMore = false;
        rebuild();
    } else {
        qCInfo(lcLogView) << "Skipping UI update: No changes detected";
        // The list stays; the cards still show the records this pass wrote.
        rebuild();
    }
    qCInfo(lcLogView).noquote() << "Successfully processed " + QString::number(chatHistory.size()) + " cached chat history items";
}

// ---- listeners

void LogViewState::_startAllConversationsListener() {
    const QString uid = SignedInUser::uid();
    cloud::CloudDb *db = AppCloud::db();
    if (uid.isEmpty() || !db || _disposed) return;
    _allConversationsSubscription.reset();
    _lastConversationsSnapshot.reset();
    QPointer<LogViewState> self(this);
    _allConversationsSubscription.emplace(conversationsOf(*db, uid).limit(ListenerLimit).onSnapshot(
        [self](const cloud::QuerySnapshot &snapshot) {
            if (!self) return;
            const bool first = !self->_lastConversationsSnapshot;
            self->_lastConversationsSnapshot = snapshot;
            if (first) emit self->firstSnapshot();
            self->_handleAllConversationsSnapshot(snapshot);
        },
        [](const cloud::CloudException &e) { qCCritical(lcLogView).noquote() << "Error in conversations listener: " + QString::fromUtf8(e.what()); }));
}

void LogViewState::_handleAllConversationsSnapshot(const cloud::QuerySnapshot &snapshot) {
    if (_disposed) return;
    if (_skipFirstAllConversationsSnapshot) {
        _skipFirstAllConversationsSnapshot = false;
        qCInfo(lcLogView) << "Skipping first snapshot from all-conversations listener (initial data)";
        return;
    }
    if (chatHistory.isEmpty() && isInitialLoad) return;
    _finishHistory();
    QSet<QString> listed;
    for (const InboxEntry &entry : chatHistory) listed.insert(entry.conversationId);
    bool foundNew = false, changedSeen = false;
    for (const cloud::DocumentChange &change : snapshot.docChanges()) {
        if (!change.document.exists()) continue;
        const QString id = change.document.id();
        const cloud::CloudMap &data = change.document.data();
        try {
            if (const QString preview = previewOf(data); !preview.isEmpty()) previewByConversation.insert(id, preview);
            if (const auto at = activityOf(data)) lastActivityByConversation.insert(id, *at);
            if (const auto count = countOf(data, "messageCount"); count && *count > 0) messageCountByConversation.insert(id, int(*count));
            const auto unread = countOf(data, "unreadCount");
            if (unread && *unread >= 1) unreadByConversation.insert(id, int(*unread));
            else unreadByConversation.remove(id);
        } catch (const std::exception &e) {
            qCWarning(lcLogView).noquote() << "Unreadable conversation " + id + ": " + QString::fromUtf8(e.what());
        }
        if (change.type == cloud::DocumentChange::Type::Added && !listed.contains(id)) foundNew = true;
        else if (change.type != cloud::DocumentChange::Type::Removed) changedSeen = true;
    }
    if (foundNew) {
        if (isLoadingChatHistory || (loadingNotifier && chatHistory.isEmpty())) {
            qCInfo(lcLogView) << "Skipping listener-triggered reload: Initial load in progress";
        } else {
            qCInfo(lcLogView) << "New conversations detected by listener, triggering sync";
            platform::fireAndForget(loadChatHistory(true), QStringLiteral("[LOG_VIEW] listener reload"));
        }
    } else if (changedSeen) {
        std::stable_sort(chatHistory.begin(), chatHistory.end(), [this](const InboxEntry &a, const InboxEntry &b) {
            return lastActivityByConversation.value(a.conversationId).micros() > lastActivityByConversation.value(b.conversationId).micros();
        });
        rebuild();
    }
}

void LogViewState::_startAvatarConversationsListener() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) {
        qCWarning(lcLogView) << "Cannot start avatar conversations listener: No user logged in";
        return;
    }
    if (_disposed) return;
    qCInfo(lcLogView) << "🔵 [AVATAR LISTENER] Starting real-time listener for avatar conversations";
    if (_avatarConversationsSubscription) _avatarConversationsSubscription->cancel();
    knownAvatarConversationIds.clear();
    for (const InboxEntry &entry : chatHistory)
        if (conversationMetadata.value(entry.conversationId).value(QStringLiteral("type")).toString() == QLatin1String("avatar"))
            knownAvatarConversationIds.insert(entry.conversationId);
    qCInfo(lcLogView).noquote() << "🔵 [AVATAR LISTENER] Known avatar conversations: " + QString::number(knownAvatarConversationIds.size());
    QPointer<LogViewState> self(this);
    _avatarConversationsSubscription = AvatarConversationStore::watchInbox(
        uid,
        [self, uid](const cloud::QuerySnapshot &snapshot) {
            if (self) platform::fireAndForget(self->_handleAvatarConversationsSnapshot(snapshot, uid), QStringLiteral("[LOG_VIEW] avatars"));
        },
        [](const cloud::CloudException &e) {
            qCCritical(lcLogView).noquote() << "🔴 [AVATAR LISTENER] Error in avatar conversations listener: " + QString::fromUtf8(e.what());
        });
}

QCoro::Task<> LogViewState::_handleAvatarConversationsSnapshot(cloud::QuerySnapshot snapshot, QString uid) {
    if (_skipFirstAvatarSnapshot) {
        _skipFirstAvatarSnapshot = false;
        qCInfo(lcLogView) << "🔵 [AVATAR LISTENER] Skipping first snapshot (initial data)";
        co_return;
    }
    _finishHistory();
    qCInfo(lcLogView).noquote() << "🔵 [AVATAR LISTENER] Received snapshot with " + QString::number(snapshot.size()) + " avatar conversations";
    bool foundNew = false, changedSeen = false;
    for (const cloud::DocumentSnapshot &doc : snapshot.docs()) {
        const QString id = doc.id();
        if (!knownAvatarConversationIds.contains(id)) {
            qCInfo(lcLogView).noquote() << "🔵 [AVATAR LISTENER] New avatar conversation detected: " + id;
            knownAvatarConversationIds.insert(id);
            foundNew = true;
        }
        const std::optional<AvatarConversationView> view = AvatarConversationView::from(id, doc.data(), uid);
        if (!view) continue;
        if (view->clearedAt && (!view->lastMessageAt || !(view->clearedAt->instant() < view->lastMessageAt->instant()))) {
            conversationMetadata.remove(id);
            unreadByConversation.remove(id);
            continue;
        }
        if (view->unreadCount < 1) unreadByConversation.remove(id);
        else unreadByConversation.insert(id, int(view->unreadCount));
        QVariantList myIds{view->avatarId};
        if (view->otherUserId == uid) myIds.append(view->otherAvatarId);
        conversationMetadata.insert(id, QVariantMap{{QStringLiteral("id"), view->otherUserId},
                                                    {QStringLiteral("type"), QStringLiteral("avatar")},
                                                    {QStringLiteral("imageUrl"), view->otherImageUrl},
                                                    {QStringLiteral("otherAvatarName"), view->otherAvatarName},
                                                    {QStringLiteral("name"), view->otherAvatarName},
                                                    {QStringLiteral("myAvatarId"), view->avatarId},
                                                    {QStringLiteral("myAvatarIds"), myIds},
                                                    {QStringLiteral("myAvatarName"), view->avatarName},
                                                    {QStringLiteral("myAvatarImageUrl"), view->imageUrl},
                                                    {QStringLiteral("myUserId"), uid},
                                                    {QStringLiteral("otherUserId"), view->otherUserId},
                                                    {QStringLiteral("avatar1Name"), view->avatarName},
                                                    {QStringLiteral("avatar1ImageUrl"), view->imageUrl},
                                                    {QStringLiteral("avatar2Name"), view->otherAvatarName},
                                                    {QStringLiteral("avatar2ImageUrl"), view->otherImageUrl},
                                                    {QStringLiteral("title"), view->title},
                                                    {QStringLiteral("lastMessage"), view->lastMessagePreview},
                                                    {QStringLiteral("messageCount"), view->messageCount}});
        if (!view->lastMessagePreview.isEmpty()) previewByConversation.insert(id, view->lastMessagePreview);
        if (view->messageCount > 0) messageCountByConversation.insert(id, int(view->messageCount));
        if (const auto at = view->lastMessageAt ? view->lastMessageAt : view->lastUpdated) lastActivityByConversation.insert(id, at->instant());
        changedSeen = true;
    }
    if (_disposed) co_return;
    if (foundNew) {
        if (isLoadingChatHistory) {
            qCInfo(lcLogView) << "🔵 [AVATAR LISTENER] Skipping reload - initial load in progress";
        } else {
            qCInfo(lcLogView) << "🔵 [AVATAR LISTENER] Reloading chat history to include new avatar conversations";
            co_await loadChatHistory(true);
        }
    } else if (changedSeen) {
        rebuild();
    }
}

QCoro::Task<std::optional<cloud::QuerySnapshot>> LogViewState::_latestConversationsSnapshot() {
    if (!_allConversationsSubscription) co_return std::nullopt;
    if (!_lastConversationsSnapshot) {
        QPointer<LogViewState> self(this);
        co_await platform::signalled(this, &LogViewState::firstSnapshot, std::chrono::milliseconds(5000));
        if (!self) co_return std::nullopt;
    }
    std::optional<cloud::QuerySnapshot> latest = _lastConversationsSnapshot;
    co_return latest;
}

// ---- metadata, counts, deletion

bool LogViewState::isAvatarConversation(const QString &conversationId) const {
    return conversationMetadata.value(conversationId).value(QStringLiteral("type")).toString() == QLatin1String("avatar")
           || knownAvatarConversationIds.contains(conversationId);
}

QCoro::Task<> LogViewState::_loadConversationMetadata(QString conversationId, QString uid) {
    if (isAvatarConversation(conversationId) || !oneSegment(conversationId)) co_return;
    cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return;
    QPointer<LogViewState> self(this);
    try {
        const cloud::DocumentSnapshot doc = co_await conversationsOf(*db, uid).doc(conversationId).get();
        if (!self) co_return;
        if (doc.exists()) {
            const cloud::CloudMap &d = doc.data();
            const qint64 count = d.value(QStringLiteral("messageCount")).toInt();
            const QString preview = previewOf(d);
            const auto story = [&](const char *idKey, const char *type, const char *imageKey, const char *nameKey) {
                QString name = textOf(d, nameKey);
                if (name.isEmpty()) name = textOf(d, "title");
                qCInfo(lcLogView).noquote() << QStringLiteral("Found %1 conversation: %2, name: %3")
                                                   .arg(QString::fromLatin1(type), d.value(QString::fromLatin1(idKey)).toString(), name);
                conversationMetadata.insert(conversationId, QVariantMap{{QStringLiteral("id"), d.value(QString::fromLatin1(idKey)).toString()},
                                                                        {QStringLiteral("type"), QString::fromLatin1(type)},
                                                                        {QStringLiteral("imageUrl"), textOf(d, imageKey)},
                                                                        {QStringLiteral("name"), name},
                                                                        {QStringLiteral("messageCount"), count},
                                                                        {QStringLiteral("lastMessage"), preview}});
            };
            const auto given = [&](const char *key) { const cloud::CloudValue *v = d.find(QString::fromLatin1(key)); return v && !v->isNull(); };
            if (given("characterId")) story("characterId", "character", "characterImageUrl", "characterName");
            else if (given("scenarioId")) story("scenarioId", "scenario", "scenarioImageUrl", "scenarioName");
            else if (textOf(d, "type") == QLatin1String("avatar")) {
                const QVariantMap record = avatarRecord(d, uid, count, preview);
                conversationMetadata.insert(conversationId, record);
                qCInfo(lcLogView).noquote() << QStringLiteral("Found avatar conversation: %1 (other avatar: %2, my avatar: %3)")
                                                   .arg(record.value(QStringLiteral("title")).toString(), record.value(QStringLiteral("name")).toString(),
                                                        record.value(QStringLiteral("myAvatarName")).toString());
            }
        }
        if (!_disposed) rebuild();
    } catch (const std::exception &e) {
        qCWarning(lcLogView).noquote() << "Error loading conversation metadata: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> LogViewState::_preloadConversationMetadata() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || chatHistory.isEmpty()) co_return;
    QList<QString> ids;
    for (qsizetype i = 0; i < chatHistory.size() && i < visibleCount; ++i) {
        const QString &id = chatHistory[i].conversationId;
        const auto it = conversationMetadata.constFind(id);
        if (it != conversationMetadata.constEnd()) {
            if (!it->value(QStringLiteral("name")).toString().isEmpty()) continue;
            qCInfo(lcLogView).noquote() << "🔄 [PRELOAD] Reloading metadata for " + id + " - name is empty";
        }
        ids.append(id);
    }
    if (ids.isEmpty()) co_return;
    qCInfo(lcLogView).noquote() << "Preloading metadata for " + QString::number(ids.size()) + " conversations";
    // Side by side: each load checks on its own that the screen is still there.
    std::vector<QCoro::Task<>> loads;
    loads.reserve(ids.size());
    for (const QString &id : ids) loads.push_back(_loadConversationMetadata(id, uid));
    co_await platform::whenAll(std::move(loads));
}

void LogViewState::_loadImageCaches() {
    auto &prefs = platform::prefs::Prefs::instance();
    characterImageCache = InboxCache::parseImageCacheMap(prefs.getString(QStringLiteral("character_image_cache_map"), QString()));
    scenarioImageCache = InboxCache::parseImageCacheMap(prefs.getString(QStringLiteral("scenario_image_cache_map"), QString()));
    qCInfo(lcLogView).noquote() << (scenarioImageCache.isEmpty() ? QStringLiteral("Initialized empty scenario image cache")
                                                                 : "Loaded scenario image cache with " + QString::number(scenarioImageCache.size()) + " entries");
}

void LogViewState::findPeople() { platform::fireAndForget(_findPeople(), QStringLiteral("[LOG_VIEW] people")); }

QCoro::Task<> LogViewState::_findPeople() {
    if (_peopleLoading) co_return;
    QPointer<LogViewState> self(this);
    _peopleLoading = true;
    emit peopleChanged();
    if (!currentUserAvatar) co_await _loadCurrentUserAvatar();
    if (!self) co_return;
    const std::optional<QString> avatarId = currentUserAvatar ? std::optional(currentUserAvatar->id) : std::nullopt;
    auto asking = AvatarRecommendationService().getRecommendations(avatarId, PeopleLimit);
    const AvatarRecommendationsResponse answer = co_await std::move(asking);
    if (!self || _disposed) co_return;
    // Only other people: the person's own avatars talk to each other nowhere here.
    const QString uid = SignedInUser::uid();
    _people.clear();
    for (const RecommendedAvatar &a : answer.avatars)
        if (!a.id.isEmpty() && !a.name.isEmpty() && a.userId != uid) _people << a;
    _peopleLoading = false;
    _peopleAsked = true;
    emit peopleChanged();
}

QVariantList LogViewState::people() const {
    QVariantList out;
    for (const RecommendedAvatar &a : _people)
        out << QVariantMap{{QStringLiteral("id"), a.id}, {QStringLiteral("name"), a.name}, {QStringLiteral("imageUrl"), a.imageUrl},
                           {QStringLiteral("description"), a.description}, {QStringLiteral("userId"), a.userId}};
    return out;
}

QString LogViewState::peopleNote() const {
    if (_peopleLoading) return QStringLiteral("Looking for people…");
    if (_peopleAsked && _people.isEmpty())
        return QStringLiteral("Nobody else has an avatar on this server yet. When someone signs in and makes one, they show up here.");
    return {};
}

void LogViewState::messagePerson(int index) {
    if (index < 0 || index >= _people.size()) return;
    const RecommendedAvatar &a = _people.at(index);
    const QVariantMap card{{QStringLiteral("id"), a.id}, {QStringLiteral("name"), a.name}, {QStringLiteral("imageUrl"), a.imageUrl},
                           {QStringLiteral("description"), a.description}, {QStringLiteral("userId"), a.userId}};
    // The chat screen finds or makes the conversation itself, as from a profile.
    const QVariantMap arguments{{QStringLiteral("avatar"), card}, {QStringLiteral("startWithAvatar"), true}, {QStringLiteral("isAvatarMode"), true}};
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/chat"), arguments), QStringLiteral("[LOG_VIEW] new message"));
}

QCoro::Task<> LogViewState::_loadCurrentUserAvatar() {
    QPointer<LogViewState> self(this);
    try {
        const std::shared_ptr<HomeControllerPort> home = platform::Registry::instance().tryFind<HomeControllerPort>();
        std::optional<Json> avatar;
        if (home && home->hasCurrentAvatar()) avatar = co_await home->getCurrentAvatar(false);
        if (!self) co_return;
        if (!avatar) {
            qCWarning(lcLogView) << "⚠️ No current avatar found in cache";
            co_return;
        }
        currentUserAvatar = CurrentAvatar{json::scalarText(*avatar, "id"), json::string(*avatar, "name"), json::string(*avatar, "imageUrl"),
                                          SignedInUser::uid()};
        qCInfo(lcLogView).noquote() << "✅ Loaded current avatar from cache: " + currentUserAvatar->name;
    } catch (const std::exception &e) {
        qCCritical(lcLogView).noquote() << "Error loading current user avatar: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> LogViewState::_loadUnreadCounts() {
    const QString uid = SignedInUser::uid();
    cloud::CloudDb *db = AppCloud::db();
    if (uid.isEmpty() || !db) co_return;
    QPointer<LogViewState> self(this);
    try {
        std::optional<cloud::QuerySnapshot> snapshot = co_await _latestConversationsSnapshot();
        if (!self) co_return;
        if (!snapshot) {
            const cloud::Query query = conversationsOf(*db, uid).limit(ListenerLimit);
            snapshot = co_await query.get();
            if (!self) co_return;
        }
        QHash<QString, int> unread, counts;
        QHash<QString, QString> previews;
        QHash<QString, Timestamp> activity;
        for (const cloud::DocumentSnapshot &doc : snapshot->docs()) {
            const QString id = doc.id();
            const cloud::CloudMap &d = doc.data();
            if (const auto n = countOf(d, "unreadCount"); n && *n >= 1) unread.insert(id, int(*n));
            if (const auto n = countOf(d, "messageCount"); n && *n > 0) counts.insert(id, int(*n));
            if (const QString p = previewOf(d); !p.isEmpty()) previews.insert(id, p);
            if (const auto at = activityOf(d)) activity.insert(id, *at);
        }
        unreadByConversation = std::move(unread);
        messageCountByConversation = std::move(counts);
        previewByConversation = std::move(previews);
        lastActivityByConversation = std::move(activity);
    } catch (const std::exception &e) {
        qCCritical(lcLogView).noquote() << "Error loading conversation metadata: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> LogViewState::_resetUnreadCount(QString conversationId) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    unreadByConversation.remove(conversationId);
    rebuild();
    if (isAvatarConversation(conversationId) || !oneSegment(conversationId)) co_return;
    cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return;
    try {
        const cloud::CloudMap fields{{QStringLiteral("unreadCount"), cloud::CloudValue(std::int64_t(0))}};
        co_await conversationsOf(*db, uid).doc(conversationId).update(fields);
    } catch (const std::exception &e) {
        qCWarning(lcLogView).noquote() << "Failed to reset unread count: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> LogViewState::_deleteConversation(QString conversationId) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    QPointer<LogViewState> self(this);
    _finishHistory();
    const bool avatar = isAvatarConversation(conversationId);
    chatHistory.removeIf([&](const InboxEntry &e) { return e.conversationId == conversationId; });
    conversationMetadata.remove(conversationId);
    unreadByConversation.remove(conversationId);
    messageCountByConversation.remove(conversationId);
    previewByConversation.remove(conversationId);
    lastActivityByConversation.remove(conversationId);
    knownAvatarConversationIds.remove(conversationId);
    rebuild();
    try {
        Json records = StoragePrefs::readAllConversationsLocal(uid);
        if (records.is_object() && records.contains(toStd(conversationId))) {
            records.erase(toStd(conversationId));
            StoragePrefs::saveAllConversationsLocal(records, uid);
        }
    } catch (const std::exception &e) {
        qCWarning(lcLogView).noquote() << "Failed to remove conversation from local cache: " + QString::fromUtf8(e.what());
    }
    if (avatar) {
        try {
            co_await AvatarChatHelpers::clearConversation(conversationId);
        } catch (const std::exception &e) {
            qCCritical(lcLogView).noquote() << "Failed to clear avatar conversation: " + QString::fromUtf8(e.what());
            if (self && !_disposed) showSnack(DeleteFailed);
        }
        co_return;
    }
    cloud::CloudDb *db = AppCloud::db();
    if (!db || !oneSegment(conversationId)) co_return;
    const cloud::DocumentReference ref = conversationsOf(*db, uid).doc(conversationId);
    // Every message goes, a batch at a time, before the conversation itself.
    try {
        const cloud::Query page = ref.collection(QStringLiteral("Messages")).limit(DeleteBatch);
        for (;;) {
            const cloud::QuerySnapshot messages = co_await page.get();
            if (messages.empty()) break;
            cloud::WriteBatch batch = db->batch();
            for (const cloud::DocumentSnapshot &m : messages.docs()) batch.remove(m.reference());
            co_await batch.commit();
            if (messages.size() < DeleteBatch) break;
        }
    } catch (const std::exception &e) {
        qCWarning(lcLogView).noquote() << "Could not delete messages subcollection: " + QString::fromUtf8(e.what());
    }
    try {
        co_await ref.remove();
    } catch (const std::exception &e) {
        qCCritical(lcLogView).noquote() << "Failed to delete conversation from Firestore: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<bool> LogViewState::_doesExist(QString collection, QString id, QHash<QString, bool> *cache) {
    id = id.trimmed();
    if (id.isEmpty()) co_return false;
    if (const auto it = cache->constFind(id); it != cache->constEnd()) {
        const bool cached = *it;
        co_return cached;
    }
    cloud::CloudDb *db = AppCloud::db();
    // No database is no answer.
    if (!db || id.contains(QLatin1Char('/'))) co_return true;
    QPointer<LogViewState> self(this);
    try {
        const cloud::DocumentSnapshot doc = co_await db->collection(collection).doc(id).get();
        if (!self) co_return true;
        cache->insert(id, doc.exists());
        co_return doc.exists();
    } catch (const std::exception &e) {
        // Only real answers are kept: a read that failed leaves the row listed.
        qCWarning(lcLogView).noquote() << QStringLiteral("Error checking %1 existence for \"%2\": %3")
                                               .arg(collection == QLatin1String("characters") ? "character" : "scenario", id, QString::fromUtf8(e.what()));
    }
    co_return true;
}

QCoro::Task<bool> LogViewState::_doesCharacterExist(QString id) { return _doesExist(QStringLiteral("characters"), id, &characterExistsCache); }
QCoro::Task<bool> LogViewState::_doesScenarioExist(QString id) { return _doesExist(QStringLiteral("scenarios"), id, &scenarioExistsCache); }

// ---- screen actions

void LogViewState::refresh() {
    qCInfo(lcLogView) << "Pull-to-refresh triggered, forcing Firestore sync";
    platform::fireAndForget(loadChatHistory(true), QStringLiteral("[LOG_VIEW] refresh"));
}

void LogViewState::loadMore() {
    if (_isLoadingMore) return;
    _isLoadingMore = true;
    visibleCount += PageStep;
    rebuild();
    platform::fireAndForget(_loadMoreDone(), QStringLiteral("[LOG_VIEW] load more"));
}

QCoro::Task<> LogViewState::_loadMoreDone() {
    QPointer<LogViewState> self(this);
    co_await platform::sleepFor(std::chrono::milliseconds(500));
    if (!self || _disposed) co_return;
    _isLoadingMore = false;
    rebuild();
}

void LogViewState::setFilter(bool currentAvatarOnly) {
    if (_filterByCurrentAvatar == currentAvatarOnly) return;
    _filterByCurrentAvatar = currentAvatarOnly;
    rebuild();
}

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

void LogViewState::open(const QString &conversationId) { platform::fireAndForget(_open(conversationId), QStringLiteral("[LOG_VIEW] open")); }

QVariantMap LogViewState::_avatarChatArguments(const QString &conversationId, const InboxCard::View &card) const {
    QVariantMap args = _avatarChatBase(conversationId);
    const auto it = conversationMetadata.constFind(conversationId);
    if (it == conversationMetadata.constEnd()) {
        args.insert(QStringLiteral("otherAvatarName"), card.otherAvatarName);
        args.insert(QStringLiteral("otherAvatarImageUrl"), card.imageUrl);
        return args;
    }
    const QString name = it->value(QStringLiteral("otherAvatarName")).toString();
    args.insert(QStringLiteral("otherAvatarName"), name.isEmpty() ? card.otherAvatarName : name);
    args.insert(QStringLiteral("otherAvatarImageUrl"), it->value(QStringLiteral("imageUrl")));
    args.insert(QStringLiteral("otherUserId"), it->value(QStringLiteral("otherUserId")));
    // The other person's user id, as the avatar chat reads it.
    args.insert(QStringLiteral("otherAvatarId"), it->value(QStringLiteral("id")));
    return args;
}

QVariantMap LogViewState::_avatarChatBase(const QString &conversationId) {
    return QVariantMap{{QStringLiteral("conversationId"), conversationId},
                       {QStringLiteral("startWithCharacter"), false},
                       {QStringLiteral("startWithScenario"), false},
                       {QStringLiteral("isAvatarMode"), true},
                       {QStringLiteral("isCharacterOrScenarioMode"), false}};
}

QVariantMap LogViewState::_switchedChatArguments(const QString &conversationId, const QString &otherName) const {
    // The record may have gone while the switch ran: the name the dialog showed stands in, and
    // the rest go over empty so the chat does not take them from an older card.
    QVariantMap args = _avatarChatBase(conversationId);
    const QVariantMap record = conversationMetadata.value(conversationId);
    const QString name = record.value(QStringLiteral("otherAvatarName")).toString();
    args.insert(QStringLiteral("otherAvatarName"), name.isEmpty() ? otherName : name);
    args.insert(QStringLiteral("otherAvatarImageUrl"), record.value(QStringLiteral("imageUrl")));
    args.insert(QStringLiteral("otherUserId"), record.value(QStringLiteral("otherUserId")));
    args.insert(QStringLiteral("otherAvatarId"), record.value(QStringLiteral("id")));
    return args;
}

QCoro::Task<> LogViewState::_open(QString conversationId) {
    const auto entry = std::find_if(chatHistory.cbegin(), chatHistory.cend(), [&](const InboxEntry &e) { return e.conversationId == conversationId; });
    if (entry == chatHistory.cend()) co_return;
    const auto it = conversationMetadata.constFind(conversationId);
    const InboxCard::View card = InboxCard::view(*entry, it == conversationMetadata.constEnd() ? nullptr : &*it);
    QPointer<LogViewState> self(this);
    auto &nav = platform::Navigator::instance();
    if (card.kind == InboxCard::Kind::Avatar && !card.otherSideId.isEmpty()) {
        qCInfo(lcLogView).noquote() << "Opening avatar chat: " + conversationId;
        const auto record = conversationMetadata.constFind(conversationId);
        if (currentUserAvatar && !card.myAvatarId.isEmpty() && record != conversationMetadata.constEnd()
            && !_isAvatarChatForCurrentAvatar(*record)) {
            const QString mine = record->value(QStringLiteral("myAvatarName")).toString();
            ++_mismatchOpening;
            setMismatchShown(true);
            emit avatarMismatch(conversationId, card.myAvatarId, mine.isEmpty() ? QStringLiteral("Avatar") : mine,
                                record->value(QStringLiteral("myAvatarImageUrl")).toString(),
                                card.otherAvatarName.isEmpty() ? QStringLiteral("Avatar") : card.otherAvatarName);
            co_return;
        }
        const QVariantMap args = _avatarChatArguments(conversationId, card);
        if (unreadByConversation.remove(conversationId)) rebuild();
        ensureChatController();
        co_await nav.push(QStringLiteral("/chat"), args);
        if (!self || _disposed) co_return;
        qCInfo(lcLogView) << "🔄 [NAV] Returned from avatar chat - refreshing data";
        co_await _loadUnreadCounts();
        if (self) rebuild();
        co_return;
    }
    if (!card.characterId.isEmpty() || !card.scenarioId.isEmpty()) {
        if (unreadByConversation.contains(conversationId))
            platform::fireAndForget(_resetUnreadCount(conversationId), QStringLiteral("[LOG_VIEW] unread"));
        const bool character = !card.characterId.isEmpty();
        const QString route = (character ? QStringLiteral("/character/") : QStringLiteral("/scenario/"))
                              + QString::fromLatin1(QUrl::toPercentEncoding(character ? card.characterId : card.scenarioId));
        const QVariantMap args{{QStringLiteral("conversationId"), conversationId}};
        co_await nav.push(route, args);
        if (!self || _disposed) co_return;
        co_await _loadUnreadCounts();
        if (self) rebuild();
        co_return;
    }
    qCInfo(lcLogView).noquote() << "Opening chat: " + conversationId;
    const QVariantMap args{{QStringLiteral("conversationId"), conversationId},
                           {QStringLiteral("startWithCharacter"), false},
                           {QStringLiteral("startWithScenario"), false}};
    ensureChatController();
    co_await nav.push(QStringLiteral("/chat"), args);
    if (!self || _disposed) co_return;
    co_await _loadUnreadCounts();
    if (self) rebuild();
}

void LogViewState::switchAndOpen(const QString &conversationId, const QString &avatarId, const QString &otherName) {
    QPointer<LogViewState> self(this);
    const int opening = _mismatchOpening;
    platform::fireAndForget([](QPointer<LogViewState> self, QString avatarId, QString conversationId, QString otherName, int opening) -> QCoro::Task<> {
        try {
            co_await self->_switchToAvatarAndNavigate(avatarId, conversationId, otherName, opening);
        } catch (const std::exception &e) {
            qCCritical(lcLogView).noquote() << "Error switching avatar: " + QString::fromUtf8(e.what());
            // Only a dialog still showing answers the failure; one tapped away says nothing.
            if (self && !self->_disposed && self->_mismatchShown && self->_mismatchOpening == opening) {
                self->setMismatchShown(false);
                self->showSnack(SwitchFailed);
            }
        }
    }(self, avatarId, conversationId, otherName, opening), QStringLiteral("[LOG_VIEW] switch"));
}

QCoro::Task<> LogViewState::_switchToAvatarAndNavigate(QString avatarId, QString conversationId, QString otherName, int opening) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) throw std::runtime_error("No user logged in");
    cloud::CloudDb *db = AppCloud::db();
    if (!db || avatarId.isEmpty() || avatarId.contains(QLatin1Char('/'))) throw std::runtime_error("Conversation avatar is no longer available");
    QPointer<LogViewState> self(this);
    const cloud::DocumentSnapshot doc = co_await db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("avatars")).doc(avatarId).get();
    if (!self) co_return;
    if (!doc.exists()) throw std::runtime_error("Conversation avatar is no longer available");
    Json avatar = cloud::toJson(doc.data());
    avatar["id"] = toStd(doc.id());
    const std::shared_ptr<HomeControllerPort> home = platform::Registry::instance().tryFind<HomeControllerPort>();
    bool switched = false;
    if (home) switched = co_await home->setCurrentAvatar(avatar);
    if (!self) co_return;
    if (!switched) throw std::runtime_error("Could not switch to the conversation avatar");
    currentUserAvatar = CurrentAvatar{doc.id(), json::string(avatar, "name"), json::string(avatar, "imageUrl"), uid};
    qCInfo(lcLogView).noquote() << "Switched to avatar: " + currentUserAvatar->name;
    if (unreadByConversation.remove(conversationId)) rebuild();
    if (opening != 0 && opening == _mismatchOpening) setMismatchShown(false);
    if (_disposed) co_return;
    const QVariantMap args = _switchedChatArguments(conversationId, otherName);
    ensureChatController();
    co_await platform::Navigator::instance().push(QStringLiteral("/chat"), args);
}

} // namespace qh
