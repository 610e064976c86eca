/*
 * Serves taps in the inbox: it looks up people to message, opens a row's conversation on the page
 * that suits it, and switches avatar first when a chat belongs to another one. Public calls are
 * plain functions that start a coroutine and return; the coroutines do the awaiting. Opening
 * decides by the row's card and its metadata record, and a chat of another avatar ends in a
 * signal, with switchAndOpen as the way on. The object may go away during an await, so a QPointer
 * is checked before members are touched again.
 */
#include "features/inbox/log_view_state.h"
#include "features/inbox/log_view_state_detail.h"

#include <QDebug>
#include <QUrl>
#include <QVariantList>
#include <algorithm>
#include <memory>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/avatar_chat/schat_bot_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/text/text_forms.h"

namespace qh {

namespace cloud = platform::cloud;
using platform::Timestamp;
using namespace log_view_detail;

namespace {

// The chat screen reads its messages from the registered controller; it must be there before
// the page is pushed.
void ensureChatController() { platform::Registry::instance().obtain<SchatBotController>(); }

} // namespace

// ---- people, opening a chat

void LogViewState::findPeople() { platform::fireAndForget(_findPeople(), QStringLiteral("[LOG_VIEW] people")); }

// Runs one search at a time: _peopleLoading is raised before the first await, so a second call
// made meanwhile returns at once. Listeners are told twice, when the search starts and when its
// answer is in.
QCoro::Task<> LogViewState::_findPeople() {
    if (_peopleLoading) co_return;
    QPointer<LogViewState> self(this);
    _peopleLoading = true;
    emit peopleChanged();
    if (!currentUserAvatar) co_await _loadCurrentUserAvatar();
    if (!self) co_return;
    // The avatar may still be missing after the load, which logs its failures instead of throwing;
    // the request then goes out with no avatar id.
    const std::optional<QString> avatarId = currentUserAvatar ? std::optional(currentUserAvatar->id) : std::nullopt;
    auto asking = AvatarRecommendationService().getRecommendations(avatarId, PeopleLimit);
    const AvatarRecommendationsResponse answer = co_await std::move(asking);
    if (!self || _disposed) co_return;
    // Only other people: the person's own avatars talk to each other nowhere here.
    const QString uid = SignedInUser::uid();
    // The old list is dropped only now, so people() keeps giving the earlier answer while the new
    // one is on its way.
    _people.clear();
    for (const RecommendedAvatar &a : answer.avatars)
        if (!a.id.isEmpty() && !a.name.isEmpty() && a.userId != uid) _people << a;
    // Both flags change before the signal, so a slot that reads peopleNote() sees the finished
    // state and not the loading text.
    _peopleLoading = false;
    _peopleAsked = true;
    emit peopleChanged();
}

// The list keeps the order of _people, because messagePerson takes a position in it. With three
// people, index 2 is the last and 3 is ignored.
QVariantList LogViewState::people() const {
    QVariantList out;
    for (const RecommendedAvatar &a : _people)
        out << QVariantMap{{QStringLiteral("id"), a.id}, {QStringLiteral("name"), a.name}, {QStringLiteral("imageUrl"), a.imageUrl},
                           {QStringLiteral("description"), a.description}, {QStringLiteral("userId"), a.userId}};
    return out;
}

// Loading is tested first because _peopleAsked stays true after an earlier search. Outside a
// search the text is empty until one has finished, and also when it found people.
QString LogViewState::peopleNote() const {
    if (_peopleLoading) return QStringLiteral("Looking for people…");
    if (_peopleAsked && _people.isEmpty())
        return QStringLiteral("Nobody else has an avatar on this server yet. When someone signs in and makes one, they show up here.");
    return {};
}

void LogViewState::messagePerson(int index) {
    // The list may have been replaced since it was shown, so a position out of range does nothing.
    if (index < 0 || index >= _people.size()) return;
    const RecommendedAvatar &a = _people.at(index);
    const QVariantMap card{{QStringLiteral("id"), a.id}, {QStringLiteral("name"), a.name}, {QStringLiteral("imageUrl"), a.imageUrl},
                           {QStringLiteral("description"), a.description}, {QStringLiteral("userId"), a.userId}};
    // The chat screen finds or makes the conversation itself, as from a profile.
    const QVariantMap arguments{{QStringLiteral("avatar"), card}, {QStringLiteral("startWithAvatar"), true}, {QStringLiteral("isAvatarMode"), true}};
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/chat"), arguments), QStringLiteral("[LOG_VIEW] new message"));
}

void LogViewState::open(const QString &conversationId) { platform::fireAndForget(_open(conversationId), QStringLiteral("[LOG_VIEW] open")); }

// Joins the common flags with what is known of the other side. With no metadata record only the
// card's name and image go over, and otherUserId and otherAvatarId are left out altogether.
QVariantMap LogViewState::_avatarChatArguments(const QString &conversationId, const InboxCard::View &card) const {
    QVariantMap args = _avatarChatBase(conversationId);
    const auto it = conversationMetadata.constFind(conversationId);
    if (it == conversationMetadata.constEnd()) {
        args.insert(QStringLiteral("otherAvatarName"), card.otherAvatarName);
        args.insert(QStringLiteral("otherAvatarImageUrl"), card.imageUrl);
        return args;
    }
    const QString name = it->value(QStringLiteral("otherAvatarName")).toString();
    // A record can exist with an empty name; the card's name then stands in.
    args.insert(QStringLiteral("otherAvatarName"), name.isEmpty() ? card.otherAvatarName : name);
    args.insert(QStringLiteral("otherAvatarImageUrl"), it->value(QStringLiteral("imageUrl")));
    args.insert(QStringLiteral("otherUserId"), it->value(QStringLiteral("otherUserId")));
    // The other person's user id, as the avatar chat reads it.
    args.insert(QStringLiteral("otherAvatarId"), it->value(QStringLiteral("id")));
    return args;
}

// Shared by the row tap and the avatar switch, so both open the chat page in the same mode; the
// callers add the other side's details.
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
    // value() gives an empty map for a missing id, so no separate test is needed: the name comes
    // out empty and otherName is used.
    const QVariantMap record = conversationMetadata.value(conversationId);
    const QString name = record.value(QStringLiteral("otherAvatarName")).toString();
    args.insert(QStringLiteral("otherAvatarName"), name.isEmpty() ? otherName : name);
    args.insert(QStringLiteral("otherAvatarImageUrl"), record.value(QStringLiteral("imageUrl")));
    args.insert(QStringLiteral("otherUserId"), record.value(QStringLiteral("otherUserId")));
    args.insert(QStringLiteral("otherAvatarId"), record.value(QStringLiteral("id")));
    return args;
}

// The id is taken by value because the coroutine goes on after open() has returned and the
// caller's string may be gone. There are three ways on: an avatar chat, a character or scenario
// page, or the plain chat page for what is left.
QCoro::Task<> LogViewState::_open(QString conversationId) {
    const auto entry = std::find_if(chatHistory.cbegin(), chatHistory.cend(), [&](const InboxEntry &e) { return e.conversationId == conversationId; });
    if (entry == chatHistory.cend()) co_return;
    const auto it = conversationMetadata.constFind(conversationId);
    const InboxCard::View card = InboxCard::view(*entry, it == conversationMetadata.constEnd() ? nullptr : &*it);
    QPointer<LogViewState> self(this);
    auto &nav = platform::Navigator::instance();
    // An avatar card that does not name its other side is not opened as an avatar chat; it falls
    // through to the tests below.
    if (card.kind == InboxCard::Kind::Avatar && !card.otherSideId.isEmpty()) {
        qCInfo(lcLogView).noquote() << "Opening avatar chat: " + conversationId;
        const auto record = conversationMetadata.constFind(conversationId);
        // A mismatch needs a current avatar, an avatar id on the card and a loaded record. If one
        // of them is missing, the chat opens directly.
        if (currentUserAvatar && !card.myAvatarId.isEmpty() && record != conversationMetadata.constEnd()
            && !_isAvatarChatForCurrentAvatar(*record)) {
            const QString mine = record->value(QStringLiteral("myAvatarName")).toString();
            // Numbers this showing of the dialog. switchAndOpen notes the number, so a slow switch
            // begun from dialog 3 can tell that dialog 4 has since taken its place.
            ++_mismatchOpening;
            setMismatchShown(true);
            emit avatarMismatch(conversationId, card.myAvatarId, mine.isEmpty() ? QStringLiteral("Avatar") : mine,
                                record->value(QStringLiteral("myAvatarImageUrl")).toString(),
                                card.otherAvatarName.isEmpty() ? QStringLiteral("Avatar") : card.otherAvatarName);
            co_return;
        }
        const QVariantMap args = _avatarChatArguments(conversationId, card);
        // remove() tells whether there was an unread mark, so the inbox is rebuilt only when there
        // was one to take away.
        if (unreadByConversation.remove(conversationId)) rebuild();
        ensureChatController();
        co_await nav.push(QStringLiteral("/chat"), args);
        // The push is awaited until the chat is left, which can be long after; the screen may be
        // gone by then.
        if (!self || _disposed) co_return;
        qCInfo(lcLogView) << "🔄 [NAV] Returned from avatar chat - refreshing data";
        co_await _loadUnreadCounts();
        if (self) rebuild();
        co_return;
    }
    if (!card.characterId.isEmpty() || !card.scenarioId.isEmpty()) {
        // The reset runs on its own so that the page does not wait for the database write.
        if (unreadByConversation.contains(conversationId))
            platform::fireAndForget(_resetUnreadCount(conversationId), QStringLiteral("[LOG_VIEW] unread"));
        // A character wins when both ids are set. The id is percent-encoded to stay one part of
        // the route: a scenario id of "a/b c" gives /scenario/a%2Fb%20c.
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
    // The lambda captures nothing and takes everything as parameters: the closure dies at the end
    // of this statement, while parameters are copied into the coroutine frame and last as long as
    // it runs.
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
    // Failures here are thrown, not returned, so that the one handler in switchAndOpen can log
    // them and answer in the dialog.
    if (uid.isEmpty()) throw std::runtime_error("No user logged in");
    cloud::CloudDb *db = AppCloud::db();
    // A slash would turn the id into a longer document path, so such an id is treated like a
    // missing avatar.
    if (!db || avatarId.isEmpty() || avatarId.contains(QLatin1Char('/'))) throw std::runtime_error("Conversation avatar is no longer available");
    QPointer<LogViewState> self(this);
    const cloud::DocumentSnapshot doc = co_await db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("avatars")).doc(avatarId).get();
    if (!self) co_return;
    if (!doc.exists()) throw std::runtime_error("Conversation avatar is no longer available");
    Json avatar = cloud::toJson(doc.data());
    avatar["id"] = toStd(doc.id());
    const std::shared_ptr<HomeControllerPort> home = platform::Registry::instance().tryFind<HomeControllerPort>();
    bool switched = false;
    // Without a registered home controller the switch counts as failed, since switched stays
    // false.
    if (home) switched = co_await home->setCurrentAvatar(avatar);
    if (!self) co_return;
    if (!switched) throw std::runtime_error("Could not switch to the conversation avatar");
    // Set only after the home controller has accepted the avatar, so the inbox does not get ahead
    // of it.
    currentUserAvatar = CurrentAvatar{doc.id(), json::string(avatar, "name"), json::string(avatar, "imageUrl"), uid};
    qCInfo(lcLogView).noquote() << "Switched to avatar: " + currentUserAvatar->name;
    if (unreadByConversation.remove(conversationId)) rebuild();
    // Closes just the dialog this switch was started from. If that one was tapped away and another
    // opened, the numbers differ and the newer one stays up.
    if (opening != 0 && opening == _mismatchOpening) setMismatchShown(false);
    // On a disposed screen the finished switch stands, but no page is pushed.
    if (_disposed) co_return;
    const QVariantMap args = _switchedChatArguments(conversationId, otherName);
    ensureChatController();
    co_await platform::Navigator::instance().push(QStringLiteral("/chat"), args);
}

} // namespace qh
