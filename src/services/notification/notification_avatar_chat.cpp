// Avatar conversations from notifications: the avatar check, the switch dialog and the chat.
#include <QDebug>
#include <QPointer>
#include <QSet>
#include "base/api/home_controller_port.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/sleep_for.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/avatar/current_avatar_service.h"
#include "services/notification/avatar_switch_dialog_model.h"
#include "services/notification/notification_routes.h"
#include "services/notification/notification_service.h"

#include "services/notification/notification_reading.h"

namespace qh {

using namespace notification_reading;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

// With the step below, the waits are 300, 600, 900, 1200 and 1500 ms, so the dialog is given up
// after about 4.5 seconds.
constexpr int kDialogTries = 5;
constexpr std::chrono::milliseconds kDialogRetryStep{300};
// Pause between closing the dialog and pushing the chat page.
constexpr std::chrono::milliseconds kAfterSwitch{100};

void say(const QString &line) { qDebug().noquote() << "📬 [NOTIFICATION] " + line; }

// One database path segment; ids from a notification or a document choose no other path.
bool isSegment(const QString &id) { return !id.isEmpty() && !id.contains(QLatin1Char('/')); }

// Who took part in a conversation, seen from the person. Entries of the person give the
// conversation's avatar, any other entry the other side's name; the last one wins.
struct ConversationSides {
    // The avatar to switch to. When it is empty, navigateToAvatarChat sees no mismatch and shows
    // no dialog.
    QString avatarId;
    QString avatarName;
    QString imageUrl;
    QString otherName;
    // Every avatar the person has in the conversation, whereas avatarId keeps just the last. With
    // own entries "a1" and "a2", avatarId is "a2", but a current avatar of "a1" is found here and
    // needs no switch.
    QSet<QString> ownAvatarIds;
};

// Throws when the participants are not a list of maps: such a conversation cannot be checked.
ConversationSides sidesOf(const CloudMap &conversation, const QString &uid) {
    ConversationSides sides;
    const CloudValue *participants = conversation.find(QStringLiteral("participants"));
    // Missing participants are not an error: the empty result means there is no avatar to compare,
    // and the chat opens directly.
    if (!participants || participants->isNull()) return sides;
    if (!participants->isArray()) throw std::runtime_error("participants is not a list");
    for (const CloudValue &entry : participants->toArray()) {
        if (!entry.isMap()) throw std::runtime_error("a participant is not a map");
        const CloudMap &p = entry.toMap();
        if (p.value(QStringLiteral("userId")).toString() == uid) {
            sides.avatarName = p.value(QStringLiteral("avatarName")).toString();
            sides.avatarId = p.value(QStringLiteral("avatarId")).toString();
            sides.imageUrl = p.value(QStringLiteral("imageUrl")).toString();
            const CloudValue id = p.value(QStringLiteral("avatarId"));
            // Only real strings enter the set, so an entry without an avatar id adds nothing to
            // it.
            if (id.type() == CloudValue::Type::String) sides.ownAvatarIds.insert(id.toString());
        } else {
            sides.otherName = p.value(QStringLiteral("avatarName")).toString();
        }
    }
    return sides;
}

QString orAvatar(const QString &name) { return name.isEmpty() ? QStringLiteral("Avatar") : name; }

} // namespace

// Asks the home controller first and falls back to the person's document when it is absent, fails,
// or returns something empty. Exceptions from either source are logged and lead to no value, which
// the caller treats as an unknown current avatar.
QCoro::Task<std::optional<Json>> NotificationService::resolveCurrentAvatar(QString uid) {
    if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
        try {
            QCoro::Task<std::optional<Json>> reading = home->getCurrentAvatar(false);
            const std::optional<Json> avatar = co_await std::move(reading);
            if (avatar && avatar->is_object() && !avatar->empty()) co_return avatar;
        } catch (const std::exception &e) {
            say("Failed to resolve avatar from HomeController: " + QString::fromUtf8(e.what()));
        }
    }
    platform::cloud::CloudDb *db = AppCloud::db();
    // The uid becomes part of a document path, so it is checked before use; a closed database also
    // ends the search.
    if (!isSegment(uid) || !db) co_return std::nullopt;
    try {
        auto reading = db->doc(QStringLiteral("users/") + uid).get();
        const auto snap = co_await std::move(reading);
        const CloudValue current = snap.data().value(QStringLiteral("currentAvatar"));
        if (current.isMap()) co_return platform::cloud::toJson(current.toMap());
    } catch (const std::exception &e) {
        say("Firestore avatar fallback failed: " + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

// Without a conversation id in the payload the optional stays empty, and navigateToAvatarChat goes
// to the journal.
void NotificationService::openAvatarConversation(const Json &payload) {
    std::optional<QString> id;
    if (const Json *v = json::present(payload, "conversationId")) id = json::text(v);
    platform::fireAndForget(navigateToAvatarChat(id), QStringLiteral("📬 [NOTIFICATION]"));
}

// Opens a conversation, first making sure that the person is using an avatar that takes part in
// it. No id or no signed-in person leads to the journal. A failed check does not block the chat:
// it opens without the check.
QCoro::Task<> NotificationService::navigateToAvatarChat(std::optional<QString> conversationId) {
    const QString id = conversationId.value_or(QString());
    say("Navigating to avatar chat: " + id);
    if (id.isEmpty()) {
        say(QStringLiteral("No conversationId for avatar_message, falling back to journal"));
        navigateToJournal();
        co_return;
    }
    const std::optional<QString> uid = signedInUid();
    if (!uid) {
        say(QStringLiteral("No user logged in, falling back to journal"));
        navigateToJournal();
        co_return;
    }
    QPointer<NotificationService> self(this);
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        // Thrown into this method's own handler, which logs the reason and still opens the chat.
        if (!db) throw std::runtime_error("the cloud database is not open");
        if (!isSegment(id)) throw std::runtime_error("not a conversation id");
        auto reading = db->doc(QStringLiteral("conversations/") + id).get();
        const auto conversation = co_await std::move(reading);
        if (!self || signedInUid() != uid) co_return;  // another person signed in meanwhile
        if (!conversation.exists()) {
            say(QStringLiteral("Conversation not found, navigating directly without mismatch check"));
            performAvatarChatNavigation(id);
            co_return;
        }
        auto resolving = resolveCurrentAvatar(*uid);
        const std::optional<Json> current = co_await std::move(resolving);
        // Checked again after the second wait, for the same reason as after the first: the avatar
        // read belongs to the person who was signed in at the start.
        if (!self || signedInUid() != uid) co_return;
        const QString currentName = current ? json::text(*current, "name") : QString();
        const QString currentId = current ? json::text(*current, "id") : QString();
        const ConversationSides sides = sidesOf(conversation.data(), *uid);
        say("Current avatar: " + currentName + ", Conversation avatar: " + sides.avatarName);
        // An unknown current avatar never counts as a match, so the dialog is offered whenever the
        // conversation names one of the person's avatars.
        const bool isCurrent = !currentId.isEmpty() && sides.ownAvatarIds.contains(currentId);
        if (!sides.avatarId.isEmpty() && !isCurrent) {
            say("Avatar mismatch detected! Need to switch from " + currentName + " to " + sides.avatarName);
            showAvatarSwitchDialog(id, orAvatar(sides.otherName), sides.avatarId, sides.imageUrl, orAvatar(sides.avatarName));
            co_return;
        }
        performAvatarChatNavigation(id);
    } catch (const std::exception &e) {
        say("Error navigating to avatar chat: " + QString::fromUtf8(e.what()));
        // The exception may have come after a suspension, so the service is checked before it is
        // used.
        if (self) performAvatarChatNavigation(id);
    }
}

// Shows the dialog that offers the switch. While the navigator has no page to carry it, the method
// schedules itself again with a longer wait each time, and after the last try it opens the chat
// without asking.
void NotificationService::showAvatarSwitchDialog(const QString &conversationId, const QString &otherName,
                                                 const QString &avatarId, const QString &imageUrl,
                                                 const QString &avatarName, int retryCount) {
    platform::Navigator &navigator = platform::Navigator::instance();
    if (navigator.depth() == 0) {
        if (retryCount >= kDialogTries) {
            say(QStringLiteral("No context after 5 retries, navigating directly"));
            performAvatarChatNavigation(conversationId);
            return;
        }
        // The wait grows with the count: the first call has retryCount 0 and waits 300 ms, the
        // fifth has 4 and waits 1500 ms.
        const auto delay = kDialogRetryStep * (retryCount + 1);
        say(QStringLiteral("No context available, retrying in %1ms (attempt %2/5)").arg(delay.count()).arg(retryCount + 1));
        QPointer<NotificationService> self(this);
        // The strings are captured by copy although the parameters are references, since the
        // caller's values are gone when the timer fires.
        platform::Clock::current().singleShot(delay, [=] {
            if (self) self->showAvatarSwitchDialog(conversationId, otherName, avatarId, imageUrl, avatarName, retryCount + 1);
        });
        return;
    }
    say(QStringLiteral("Showing avatar switch dialog"));
    QPointer<NotificationService> self(this);
    // The service is the parent, so the model is destroyed with it at the latest. Its callback
    // holds only a guarded pointer to the service, because the person may press the button much
    // later.
    auto *dialog = new AvatarSwitchDialogModel(
        {conversationId, otherName, avatarId, imageUrl, avatarName},
        [self, conversationId, avatarId](QPointer<AvatarSwitchDialogModel> shown) -> QCoro::Task<> {
            if (!self) co_return;
            QCoro::Task<> switching = self->switchAvatarAndNavigate(shown, conversationId, avatarId);
            co_await std::move(switching);
        },
        this);
    QCoro::Task<QVariant> showing = navigator.showDialog(
        QUrl(QStringLiteral("qrc:/Quarnhold/features/notifications/AvatarSwitchDialog.qml")),
        {{QStringLiteral("dialog"), QVariant::fromValue<QObject *>(dialog)}}, platform::Modal{.dismissible = true});
    // The id of the topmost modal is taken as this dialog's own, so nothing that could open
    // another modal may come between showDialog and this line.
    dialog->setModal(navigator.modals(), navigator.modals().topId());
    // The dialog's state goes when it closes, however it closes.
    auto keep = [](QCoro::Task<QVariant> showing, QPointer<AvatarSwitchDialogModel> dialog) -> QCoro::Task<> {
        co_await std::move(showing);
        if (dialog) dialog->deleteLater();
    };
    platform::fireAndForget(keep(std::move(showing), dialog), QStringLiteral("📬 [NOTIFICATION] avatar switch dialog"));
}

// Reads the avatar afresh, makes it current, closes the dialog and opens the conversation.
// Failures are thrown as AvatarSwitchError through the dialog's callback, before the dialog is
// closed and before any navigation.
QCoro::Task<> NotificationService::switchAvatarAndNavigate(QPointer<AvatarSwitchDialogModel> dialog, QString conversationId,
                                                           QString avatarId) {
    const std::optional<QString> uid = signedInUid();
    if (!uid) throw AvatarSwitchError("No user logged in");
    QPointer<NotificationService> self(this);
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) throw AvatarSwitchError("the cloud database is not open");
    // Both ids become segments of one document path; a slash in either would point to another
    // document.
    if (!isSegment(avatarId) || !isSegment(*uid)) throw AvatarSwitchError("Conversation avatar is no longer available");
    auto reading = db->doc(QStringLiteral("users/%1/avatars/%2").arg(*uid, avatarId)).get();
    const auto avatar = co_await std::move(reading);
    // Stops when the sign-in changed during the read, so that one person's avatar is not made
    // current for another.
    if (signedInUid() != uid) throw AvatarSwitchError("No user logged in");
    if (!avatar.exists()) throw AvatarSwitchError("Conversation avatar is no longer available");
    const CloudMap &data = avatar.data();
    const AvatarOption option{avatar.id(), data.value(QStringLiteral("name")).toString(),
                              data.value(QStringLiteral("imageUrl")).toString(),
                              data.value(QStringLiteral("description")).toString()};
    QCoro::Task<bool> switching = CurrentAvatarService::switchTo(option);
    const bool switched = co_await std::move(switching);
    say("Switch to \"" + option.name + "\": " + (switched ? QStringLiteral("ok") : QStringLiteral("FAILED")));
    if (!switched) throw AvatarSwitchError("Could not switch to the conversation avatar");
    // The person may have closed the dialog while the switch was running, so both its existence
    // and its visibility are checked. The navigation below follows in either case.
    if (dialog && dialog->isOnScreen()) dialog->close();
    co_await platform::sleepFor(kAfterSwitch);
    if (self) self->performAvatarChatNavigation(conversationId);
}

// The last step of every path that ends in the avatar chat. The old conversation's state is
// cleared before the page is pushed, so the new page does not start with it.
void NotificationService::performAvatarChatNavigation(const QString &conversationId) {
    say("Performing avatar chat navigation to: " + conversationId);
    try {
        NotificationRoutes *r = routes();
        // A missing hook and a failing one end in the same handler: the failure is logged and the
        // page is pushed anyway.
        if (!r || !r->prepareAvatarChat) throw std::runtime_error("no avatar chat here");
        r->prepareAvatarChat();
        say(QStringLiteral("Cleared previous conversation state"));
    } catch (const std::exception &e) {
        say("Could not clear conversation state: " + QString::fromUtf8(e.what()));
    }
    // Pushed even when the avatar chat is already on top: each conversation is its own page.
    const QVariantMap arguments{{QStringLiteral("conversationId"), conversationId},
                                {QStringLiteral("isAvatarMode"), true},
                                {QStringLiteral("isCharacterOrScenarioMode"), false}};
    // The push is not awaited, so the log line after it means that the navigation was started, not
    // that the page has closed.
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/chat"), arguments),
                            QStringLiteral("📬 [NAVIGATION]"));
    say(QStringLiteral("Navigation to avatar chat completed"));
}

} // namespace qh
