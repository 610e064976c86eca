/*
 * Restores a saved conversation into the screen, reading the per-user local cache first and
 * falling back to Firestore when the cache has no usable record and the screen is in avatar mode.
 * A cached record of another kind is either handed over to a story route or shown from its own
 * stored messages. Both avatar paths load the person's current avatar, check that it takes part in
 * the conversation, and join in one restore step that settles the other avatar before messages
 * load and listening starts. The coroutines share _myAvatar, _otherAvatar, _isAvatarMode and the
 * controller, and check that the screen still exists before touching members after a wait.
 */
#include "features/avatar_chat/schat_screen_state.h"
#include "features/avatar_chat/schat_screen_state_detail.h"

#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include "features/avatar_chat/chat_components/avatar_results_widget.h"
#include "base/cloud/app_cloud.h"
#include "common/date_time_extension.h"
#include "core/signed_in_user.h"
#include "features/avatar_chat/schat_bot_controller.h"
#include "features/avatar_chat/avatar_chat_helpers.h"
#include "features/avatar_chat/message_handler.h"
#include "features/avatar_chat/schat_screen.h"
#include "features/avatar_chat/chat_data_manager.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/theme/app_theme_service.h"
#include "platform/time/clock.h"
#include "services/presence/active_conversation_presence.h"
#include "services/presence/avatar_chat_service.h"
#include "services/presence/avatar_presence_writer.h"
#include "services/chat/avatar_conversation_store.h"
#include "services/chat/chat_attachment_picker.h"
#include "services/chat/chat_attachment_uploader.h"
#include "services/chat/chat_mode_controller.h"
#include "services/chat/avatar_conversation_view.h"
#include "services/speech/dictation_target.h"
#include "services/speech/dictation_toggle.h"
#include "services/storage/storage_prefs.h"
#include "services/storage/conversation_cache.h"

namespace qh {

namespace cloud = platform::cloud;
using chat_model::Message;

// An existing conversation, opened by its id: the other avatar from the conversation
// document, the first page, the read receipt, then the live messages.
namespace {

// A missing key and a value that is not a string both give an empty string, so callers need just
// one isEmpty() test and a malformed record does not throw here.
QString textAt(const Json &record, const char *key) {
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// One participant as the record stores it, before it becomes a card. An empty field means the
// record did not have it, which later decides whether the cloud must be asked.
struct Side {
    QString avatarId, name, imageUrl, userId;
};

// The side number is built into the keys: side 2 reads avatar2Id, avatar2Name, avatar2ImageUrl and
// user2Id. The avatar id alone goes through canonicalAvatarId, so ids compared later must have had
// the same treatment.
Side sideOf(const Json &record, int side) {
    const QByteArray n = QByteArray::number(side);
    return Side{canonicalAvatarId(textAt(record, ("avatar" + n + "Id").constData())), textAt(record, ("avatar" + n + "Name").constData()),
                textAt(record, ("avatar" + n + "ImageUrl").constData()), textAt(record, ("user" + n + "Id").constData())};
}

// An empty image address leaves card.imageUrl at its default, so a participant without a picture
// is not given an empty address.
AvatarCard cardOf(const QString &id, const QString &name, const QString &imageUrl, const QString &userId) {
    AvatarCard card;
    card.id = id;
    card.name = name;
    if (!imageUrl.isEmpty()) card.imageUrl = imageUrl;
    card.userId = userId;
    return card;
}

} // namespace

// Chooses between three ways to open the conversation: the Firestore fallback, the legacy or story
// path, and the avatar restore. Exceptions end in a log line, and whatever state was set before
// the failure stays.
QCoro::Task<> SchatScreenState::_loadConversation(QString conversationId) {
    // The screen can be destroyed while the coroutine is suspended. The QPointer then becomes
    // null, so it is tested after a wait before members are used.
    QPointer<SchatScreenState> self(this);
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    qDebug().noquote() << "🔍 LOAD: Loading conversation: " + conversationId;
    if (!_controller && !platform::Registry::instance().isRegistered<SchatBotController>())
        qDebug().noquote() << "🔍 LOAD: Controller not found, creating new one";
    // Set before the record is looked up, so the controller keeps this id even when the lookup or
    // the ownership check ends the load early.
    controller().conversationId = conversationId;
    try {
        const std::optional<Json> found = ConversationCache::instance().read(uid, conversationId);
        // A cached value that is not a JSON object is treated like a missing one.
        if (!found || !found->is_object()) {
            qDebug().noquote() << "🔍 LOAD: Conversation not found in local storage: " + conversationId;
            if (!_isAvatarMode) {
                qDebug().noquote() << "🔍 LOAD ERROR: Conversation not found and not in avatar mode";
                co_return;
            }
            qDebug().noquote() << "🔍 LOAD: Avatar mode - trying Firestore fallback...";
            auto loading = _loadAvatarConversationFromFirestore(conversationId);
            co_await std::move(loading);
            co_return;
        }
        const Json record = *found;
        qDebug().noquote() << "🔍 LOAD: Found conversation data";
        const QString characterId = textAt(record, "characterId");
        const QString scenarioId = textAt(record, "scenarioId");
        const QString type = textAt(record, "type");
        qDebug().noquote() << "🔍 LOAD: CharacterID: " + characterId + ", ScenarioID: " + scenarioId + ", Type: " + type;
        // The legacy path needs both signs: the screen is not in avatar mode and the record is not
        // typed "avatar". A screen already in avatar mode takes the avatar path whatever the type
        // says, and an "avatar" record switches an ordinary screen over further down.
        if (!_isAvatarMode && type != QLatin1String("avatar")) {
            if (!characterId.isEmpty() || !scenarioId.isEmpty()) {
                // The character wins when both ids are present: with characterId "c1" and
                // scenarioId "s1" the scenario argument is passed empty and the route becomes
                // /character/c1.
                _redirectToStory(characterId, characterId.isEmpty() ? scenarioId : QString(), conversationId);
                co_return;
            }
            _restoreLegacyChat(record);
            co_return;
        }
        qDebug().noquote() << "🔍 LOAD: Restoring avatar conversation";
        AvatarChatService service;
        auto finding = service.getCurrentUserAvatar();
        std::optional<AvatarCard> mine = co_await std::move(finding);
        if (!self || _closed) co_return;
        // Must be stored before the ownership check, which compares the record with _myAvatar. If
        // no avatar was found, that check refuses.
        _myAvatar = mine;
        if (!_ownedByCurrentAvatar(record, QStringLiteral("🔍 LOAD: "), QStringLiteral(". Skipping."))) co_return;
        qDebug().noquote() << "🔍 LOAD: ✅ Conversation verified for current avatar";
        // Switched on after ownership is confirmed and before the restore, because the live
        // message callback ignores snapshots while this flag is false.
        _isAvatarMode = true;
        auto restoring = _restoreAvatarConversation(conversationId, record);
        co_await std::move(restoring);
        qDebug().noquote() << "🔍 LOAD: Avatar conversation restored with real-time listener";
    } catch (const std::exception &e) {
        qDebug().noquote() << "🔍 LOAD ERROR: Failed to load conversation: " + QString::fromUtf8(e.what());
    }
}

// Turns the record's "messages" array into a list in stored order, dropping option prompts and
// repeats. The first of several equal messages stays. A missing array gives an empty list, so a
// caller that must tell the two apart has to check for itself.
QList<Message> SchatScreenState::_storedLegacyMessages(const Json &record) {
    QList<Message> out;
    const auto stored = record.find("messages");
    if (stored == record.end() || !stored->is_array()) return out;
    // Two tests for repeats: ids catches the same id twice, texts catches equal content, time and
    // sender even when one copy has no id or a different one.
    QSet<QString> ids, texts;
    for (const Json &map : *stored) {
        Message m;
        // Caught per entry, so one unreadable message costs that message and not the rest of the
        // chat.
        try {
            m = Message::fromMap(map);
        } catch (const std::exception &e) {
            qDebug().noquote() << "🔍 LOAD: skipping a stored message: " + QString::fromUtf8(e.what());
            continue;
        }
        // Option prompts are not messages to show again.
        const QString prompt = m.content.trimmed().toLower();
        const auto type = map.find("type");
        // The raw map is consulted as well as the parsed message, so an entry marked as options in
        // either place is dropped.
        const bool options = m.messageType == QStringLiteral("options") || (type != map.end() && *type == "options");
        if (options || prompt == u"choose your response:" || prompt == u"choose your response") continue;
        // A missing time or sender becomes an empty part: "Hi" at t1 from u1 gives "Hi_t1_u1", and
        // without both it gives "Hi__". Two such bare copies therefore count as the same message.
        const QString text = m.content + u'_' + m.time.value_or(QString()) + u'_' + m.senderId.value_or(QString());
        if ((m.id && ids.contains(*m.id)) || texts.contains(text)) continue;
        if (m.id) ids.insert(*m.id);
        texts.insert(text);
        out << m;
    }
    return out;
}

// Replaces the controller's messages instead of merging into them. Without a stored array it
// returns early and leaves the current list alone, while an empty array does replace the list with
// an empty one.
void SchatScreenState::_restoreLegacyChat(const Json &record) {
    const auto stored = record.find("messages");
    if (stored == record.end() || !stored->is_array()) {
        qDebug().noquote() << "🔍 LOAD: No messages found in conversation";
        return;
    }
    QList<Message> messages = _storedLegacyMessages(record);
    qDebug().noquote() << QStringLiteral("🔍 LOAD: Loading %1 messages").arg(messages.size());
    SchatBotController &c = controller();
    c.messages = std::move(messages);
    // Derived from the list just assigned, and before updated() is emitted, so listeners do not
    // see new messages beside an old history.
    c.chatHistory = schat_detail::historyOf(c.messages);
    emit c.updated();
    refreshRows();
    emit changed();
    qDebug().noquote() << "🔍 LOAD: Conversation restoration completed successfully";
}

// Expects one of the two ids to be filled; the character id is used when it is not empty.
void SchatScreenState::_redirectToStory(const QString &characterId, const QString &scenarioId, const QString &conversationId) {
    const bool character = !characterId.isEmpty();
    // Percent-encoding keeps the id within one path segment: "a/b" becomes "a%2Fb" instead of
    // adding a level to the route. The encoded bytes are plain ASCII, so fromLatin1 loses nothing.
    const QString route = (character ? QStringLiteral("/character/") : QStringLiteral("/scenario/"))
                          + QString::fromLatin1(QUrl::toPercentEncoding(character ? characterId : scenarioId));
    QVariantMap arguments;
    if (!conversationId.isEmpty()) arguments.insert(QStringLiteral("conversationId"), conversationId);
    // The story takes this screen's place.
    platform::fireAndForget(platform::Navigator::instance().replace(route, arguments), QStringLiteral("avatar chat: story"));
}

// Besides answering, a refusal shows an error and navigates back. Callers must therefore stop at
// once on false and not add an error of their own.
bool SchatScreenState::_ownedByCurrentAvatar(const Json &record, const QString &logPrefix, const QString &refusalEnd) {
    const QString current = _myAvatar ? canonicalAvatarId(_myAvatar->id) : QString();
    const QString first = canonicalAvatarId(textAt(record, "avatar1Id"));
    const QString second = canonicalAvatarId(textAt(record, "avatar2Id"));
    // The empty test comes first for a reason: with no current avatar and a record lacking
    // avatar2Id, both ids would be "" and would compare as equal.
    if (!current.isEmpty() && (current == first || current == second)) return true;
    qDebug().noquote() << logPrefix + "❌ Conversation does not belong to current avatar (" + current + ")" + refusalEnd;
    qDebug().noquote() << logPrefix + "Conversation avatars: avatar1Id=" + first + ", avatar2Id=" + second;
    showError(QStringLiteral("Wrong Avatar"),
              QStringLiteral("This conversation belongs to a different avatar. Please switch to the correct avatar first."), 3);
    platform::Navigator::instance().back();
    return false;
}

// Reads the conversation document and returns it in the shape of a local cache entry, so the
// restore code can read a cloud record and a cached one alike. It also stores the person's clear
// time, and one caller uses it for that effect alone. Nothing is returned when the document is
// missing, the screen is gone or no view can be built. Read errors pass to the caller.
QCoro::Task<std::optional<Json>> SchatScreenState::_fetchConversationMetadata(QString conversationId, QString uid) {
    QPointer<SchatScreenState> self(this);
    auto reading = AvatarConversationStore::conversation(conversationId).get();
    const cloud::DocumentSnapshot doc = co_await std::move(reading);
    if (!doc.exists()) co_return std::nullopt;
    // The participants' current avatar names, so the view does not show stale ones.
    auto naming = AvatarConversationStore::loadNames(doc.data());
    co_await std::move(naming);
    // The first wait needs no such test because just the local document is used after it. From
    // here on members are read and written.
    if (!self) co_return std::nullopt;
    const auto view = AvatarConversationView::from(conversationId, doc.data(), uid,
                                                   _myAvatar ? std::optional<QString>(_myAvatar->id) : std::nullopt);
    if (!view) co_return std::nullopt;
    _clearedAt = view->clearedAt;
    Json entry = view->toLocalCacheEntry();
    co_return entry;
}

// Follows the same steps as the cached avatar path, with the record coming from the network. It
// sets the user, controller and current avatar itself, so it does not depend on what its caller
// prepared.
QCoro::Task<> SchatScreenState::_loadAvatarConversationFromFirestore(QString conversationId) {
    QPointer<SchatScreenState> self(this);
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) {
        qDebug().noquote() << "🔵 [AVATAR FIRESTORE] No user logged in";
        co_return;
    }
    qDebug().noquote() << "🔵 [AVATAR FIRESTORE] Loading conversation from Firestore: " + conversationId;
    if (!_controller && !platform::Registry::instance().isRegistered<SchatBotController>())
        qDebug().noquote() << "🔵 [AVATAR FIRESTORE] Controller not found, creating new one";
    controller().conversationId = conversationId;
    try {
        AvatarChatService service;
        auto finding = service.getCurrentUserAvatar();
        std::optional<AvatarCard> mine = co_await std::move(finding);
        if (!self || _closed) co_return;
        // Comes before the fetch because the conversation view is built with this avatar's id.
        _myAvatar = mine;
        auto fetching = _fetchConversationMetadata(conversationId, uid);
        const std::optional<Json> record = co_await std::move(fetching);
        if (!self || _closed) co_return;
        if (!record) {
            qDebug().noquote() << "🔵 [AVATAR FIRESTORE] Conversation document not found in Firestore!";
            co_return;
        }
        qDebug().noquote() << "🔵 [AVATAR FIRESTORE] Found conversation metadata: type=" + textAt(*record, "type") + ", title=" +
                                  textAt(*record, "title");
        if (!_ownedByCurrentAvatar(*record, QStringLiteral("🔵 [AVATAR FIRESTORE] "))) co_return;
        qDebug().noquote() << "🔵 [AVATAR FIRESTORE] ✅ Conversation verified for current avatar";
        _isAvatarMode = true;
        auto restoring = _restoreAvatarConversation(conversationId, *record);
        co_await std::move(restoring);
        qDebug().noquote() << "🔵 [AVATAR FIRESTORE] Avatar conversation loaded successfully from Firestore";
    } catch (const std::exception &e) {
        qDebug().noquote() << "🔵 [AVATAR FIRESTORE] Error loading from Firestore: " + QString::fromUtf8(e.what());
    }
}

// The order matters. The other avatar is settled first, then the first page fills
// _processedMessageIds and _clearedAt, and the listener starts last. Firestore reports the
// documents already matching a new listener as added, so starting it earlier would deliver
// messages whose ids are not yet marked.
QCoro::Task<> SchatScreenState::_restoreAvatarConversation(QString conversationId, Json record) {
    QPointer<SchatScreenState> self(this);
    auto initializing = _initializeAvatarFromConversation(conversationId, record);
    co_await std::move(initializing);
    if (!self || _closed) co_return;
    refreshRows();
    // The messages shown always come from the cloud, not from the cached record.
    auto loading = _loadAvatarMessagesFromFirestore(conversationId);
    co_await std::move(loading);
    if (!self || _closed) co_return;
    auto marking = AvatarChatHelpers::markConversationAsRead(conversationId);
    co_await std::move(marking);
    if (!self || _closed) co_return;
    _startAvatarMessagesListener(conversationId);
    refreshRows();
}

// Finds the other avatar by trying sources in turn: the given record, the cloud record, its
// participants, a message from someone else, and finally the title. Later sources fill gaps, while
// the own-avatar swap and the full avatar document may replace a card. The local "other" tracks
// the ids really found, separately from _otherAvatar, whose id may be borrowed from the
// conversation.
QCoro::Task<> SchatScreenState::_initializeAvatarFromConversation(QString conversationId, Json record) {
    QPointer<SchatScreenState> self(this);
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    qDebug().noquote() << "🔵 [AVATAR INIT] Initializing avatar from conversation: " + conversationId;
    try {
        // With uid u1, user1Id u1 and user2Id u2, side 2 is taken. Side 2 is also the choice when
        // neither matches, and side 1 when both do.
        Side other = textAt(record, "user2Id") == uid ? sideOf(record, 1) : sideOf(record, 2);
        if (!other.name.isEmpty()) {
            // Without an avatar id the card borrows the conversation id, but other.avatarId stays
            // empty. That is how the completeness test below still notices the gap.
            _otherAvatar = cardOf(other.avatarId.isEmpty() ? conversationId : other.avatarId, other.name, other.imageUrl, other.userId);
            qDebug().noquote() << "🔵 [AVATAR INIT] Immediately set avatar from local: " + other.name;
            refreshRows();
        }
        if (!_myAvatar) {
            AvatarChatService service;
            auto finding = service.getCurrentUserAvatar();
            std::optional<AvatarCard> mine = co_await std::move(finding);
            if (!self || _closed) co_return;
            _myAvatar = mine;
        }
        if (_myAvatar) qDebug().noquote() << "🔵 [AVATAR INIT] Current user avatar: " + _myAvatar->name;
        // Both avatars the person's own: the side taken may be the person's own avatar.
        if (_myAvatar && _otherAvatar && _otherAvatar->id.trimmed() == _myAvatar->id.trimmed()) {
            // Say both users are u1, avatar 1 is A and avatar 2 is B, and A is current. Side 1 was
            // taken above, so the card shows A; its id equals side 1's, and side 2 with B replaces
            // it.
            const Side swapped = _otherAvatar->id == sideOf(record, 1).avatarId ? sideOf(record, 2) : sideOf(record, 1);
            // A side without a name, or with the current avatar again, would be no improvement, so
            // the card then stays as it was.
            if (!swapped.name.isEmpty() && swapped.avatarId != _myAvatar->id.trimmed()) {
                _otherAvatar = cardOf(swapped.avatarId, swapped.name, swapped.imageUrl, uid);
                // Kept in step with the card, otherwise the full avatar lookup below would fetch
                // the person's current avatar and undo the swap.
                other.avatarId = swapped.avatarId;
                other.userId = uid;
                qDebug().noquote() << "🔵 [AVATAR INIT] Same-user swap: other avatar corrected to " + swapped.name;
            }
        }
        // A card alone is not enough: both ids are needed for the full avatar lookup, so a record
        // with a name but no avatar id still goes to the cloud.
        if (!_otherAvatar || other.avatarId.isEmpty() || other.userId.isEmpty()) {
            qDebug().noquote() << "🔵 [AVATAR INIT] Local data incomplete, fetching from Firestore...";
            auto fetching = _fetchConversationMetadata(conversationId, uid);
            const std::optional<Json> cloudRecord = co_await std::move(fetching);
            if (!self || _closed) co_return;
            if (cloudRecord) {
                QStringList keys;
                for (auto it = cloudRecord->begin(); it != cloudRecord->end(); ++it) keys << QString::fromStdString(it.key());
                qDebug().noquote() << "🔵 [AVATAR INIT] Firestore data keys: " + keys.join(QStringLiteral(", "));
                qDebug().noquote() << "🔵 [AVATAR INIT] user1Id: " + textAt(*cloudRecord, "user1Id") + ", user2Id: " + textAt(*cloudRecord, "user2Id");
                qDebug().noquote() << "🔵 [AVATAR INIT] Current user.uid: " + uid;
                // Unlike the first choice, there is no default side here. If neither user id
                // matches, the values from the given record are kept.
                if (textAt(*cloudRecord, "user2Id") == uid) other = sideOf(*cloudRecord, 1);
                else if (textAt(*cloudRecord, "user1Id") == uid) other = sideOf(*cloudRecord, 2);
                // A card already shown is left in place; the cloud record then just completes the
                // ids.
                if (!_otherAvatar && !other.name.isEmpty()) {
                    _otherAvatar = cardOf(other.avatarId.isEmpty() ? conversationId : other.avatarId, other.name, other.imageUrl, other.userId);
                    qDebug().noquote() << "🔵 [AVATAR INIT] Set avatar from Firestore: " + other.name;
                }
                const auto participants = cloudRecord->find("participants");
                if ((other.avatarId.isEmpty() || other.userId.isEmpty()) && participants != cloudRecord->end() &&
                    participants->is_array() && participants->size() > 1) {
                    qDebug().noquote() << "🔵 [AVATAR INIT] Trying participants array fallback...";
                    for (const Json &p : *participants) {
                        if (!p.is_object()) continue;
                        const QString userId = textAt(p, "userId");
                        // Takes the first entry that belongs to another user. Entries without a
                        // user id are passed over because they cannot be told apart from the
                        // person's own.
                        if (userId.isEmpty() || userId == uid) continue;
                        const QString name = textAt(p, "avatarName").isEmpty() ? textAt(p, "name") : textAt(p, "avatarName");
                        const QString avatarId = textAt(p, "avatarId").isEmpty() ? textAt(p, "id") : textAt(p, "avatarId");
                        qDebug().noquote() << "🔵 [AVATAR INIT] Found from participants: name=" + name + ", userId=" + userId;
                        if (!_otherAvatar && !name.isEmpty()) {
                            _otherAvatar = cardOf(avatarId.isEmpty() ? conversationId : avatarId, name, textAt(p, "imageUrl"), userId);
                            qDebug().noquote() << "🔵 [AVATAR INIT] Set avatar from participants: " + name;
                        }
                        // The avatar id is overwritten only by a real value, so one already known
                        // survives a participant entry that lacks it.
                        if (!avatarId.isEmpty()) other.avatarId = avatarId;
                        other.userId = userId;
                        break;
                    }
                }
            }
            if (!_otherAvatar && _myAvatar) {
                qDebug().noquote() << "🔵 [AVATAR INIT] Trying messages fallback...";
                // One message from another sender is enough to name them. Firestore's "!=" filter
                // also leaves out documents that do not have the field.
                auto querying = AvatarConversationStore::messages(conversationId)
                                    .where(cloud::FieldPath(QStringLiteral("senderUserId")), QStringLiteral("!="), cloud::CloudValue(uid))
                                    .limit(1)
                                    .get();
                const cloud::QuerySnapshot page = co_await std::move(querying);
                if (!self || _closed) co_return;
                if (!page.docs().empty()) {
                    const cloud::CloudMap &data = page.docs().front().data();
                    const QString sender = data.value(QStringLiteral("senderUserId")).toString();
                    const QString name = data.value(QStringLiteral("senderAvatarName")).toString();
                    qDebug().noquote() << "🔵 [AVATAR INIT] Found from messages: name=" + name + ", userId=" + sender;
                    if (!name.isEmpty()) {
                        // The sender's user id serves as the card's id here. other.avatarId is not
                        // touched, so the full avatar lookup runs after this only if an earlier
                        // step had found that id.
                        _otherAvatar = cardOf(sender.isEmpty() ? conversationId : sender, name,
                                              data.value(QStringLiteral("senderAvatarImageUrl")).toString(), sender);
                        qDebug().noquote() << "🔵 [AVATAR INIT] Set avatar from messages: " + name;
                    }
                    other.userId = sender;
                }
            }
        }
        qDebug().noquote() << "🔵 [AVATAR INIT] Final values: avatarId=" + other.avatarId + ", userId=" + other.userId +
                                  ", name=" + (_otherAvatar ? _otherAvatar->name : QString());
        // A slash would change the depth of the path: "avatars/a/b" has three segments and names a
        // collection, not a document.
        if (_otherAvatar && !other.avatarId.isEmpty() && !other.userId.isEmpty() && !other.avatarId.contains(u'/')) {
            // Has its own handler so that a failed lookup keeps the basic card and the steps after
            // it still run.
            try {
                auto reading = AppCloud::db()->doc(QStringLiteral("avatars/") + other.avatarId).get();
                const cloud::DocumentSnapshot full = co_await std::move(reading);
                if (!self || _closed) co_return;
                if (full.exists()) {
                    const AvatarCard card = AvatarCard::fromJson(cloud::toJson(full.data()), full.id());
                    // A document without a name does not replace a card that has one.
                    if (!card.name.isEmpty()) {
                        _otherAvatar = card;
                        qDebug().noquote() << "🔵 [AVATAR INIT] Enhanced with full avatar data: " + card.name;
                    }
                }
            } catch (const std::exception &e) {
                qDebug().noquote() << "🔵 [AVATAR INIT] Could not fetch full avatar (using basic): " + QString::fromUtf8(e.what());
            }
        }
        if (_otherAvatar) {
            _startActiveConversationHeartbeat(conversationId);
        } else {
            qDebug().noquote() << "🔴 [AVATAR INIT] Could not determine other avatar from conversation";
            const QString title = textAt(record, "title");
            // Last resort, for titles such as "Sun & Moon": the first trimmed part that differs
            // from the person's avatar name is used, so for "Sun" the result is "Moon".
            if (title.contains(u'&')) {
                const QString myName = _myAvatar ? _myAvatar->name : QString();
                QString name;
                const QStringList parts = title.split(u'&');
                for (const QString &part : parts)
                    if (part.trimmed() != myName) {
                        name = part.trimmed();
                        break;
                    }
                // Reached when no part differs, or the differing part is blank. "Sun & Sun" gives
                // the last part, "Sun", and a title of just "&" ends as "Avatar".
                if (name.isEmpty()) name = parts.isEmpty() ? QString() : parts.last().trimmed();
                if (name.isEmpty()) name = QStringLiteral("Avatar");
                _otherAvatar = cardOf(conversationId, name, textAt(record, "image"), QString());
                qDebug().noquote() << "🔵 [AVATAR INIT] Created avatar from title: " + name;
            }
        }
        refreshRows();
    } catch (const std::exception &e) {
        qDebug().noquote() << "🔴 [AVATAR INIT] Error initializing avatar: " + QString::fromUtf8(e.what());
    }
}

} // namespace qh
