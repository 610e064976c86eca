/*
 * Finds the signed-in person's avatar and uses it to start chats and to mark the avatar online.
 * _getCurrentAvatarMap supplies the avatar map for both: updateOnlineStatus takes the id from it
 * directly, while getCurrentUserAvatar goes on to load the full card. getOrCreateConversation
 * needs that card before it asks the server. Failures do not leave these methods as standard
 * exceptions; they become an empty result, an "error" text or a log line.
 */
#include "services/presence/avatar_chat_service.h"

#include <QDebug>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"

namespace qh {

using platform::cloud::CloudValue;

namespace {

// An avatar without an "id" gives an empty string, which the callers must check before building a
// document path.
QString idOf(const Json &avatar) {
    const Json *id = json::member(avatar, "id");
    return id ? json::scalarText(id).trimmed() : QString();
}

} // namespace

QCoro::Task<std::optional<Json>> AvatarChatService::_getCurrentAvatarMap() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return std::nullopt;
    try {
        // Asked first, and its answer is used only if it is an object. No controller, no avatar,
        // another kind of value or an exception all lead on to the user document.
        if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
            auto asking = home->getCurrentAvatar(false);
            std::optional<Json> avatar = co_await std::move(asking);
            if (avatar && avatar->is_object()) co_return avatar;
        }
    } catch (const std::exception &e) {
        // Caught here and not by one try around both sources, so that a failing controller does
        // not prevent the second lookup.
        qDebug().noquote() << "[avatar chat] the home controller gave no avatar:" << e.what();
    }
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) co_return std::nullopt;
        auto reading = db->doc(QStringLiteral("users/") + uid).get();
        const auto user = co_await std::move(reading);
        const CloudValue *pointer = user.exists() ? user.data().find(QStringLiteral("currentAvatar")) : nullptr;
        // A user document that is missing, or whose "currentAvatar" is absent or not a map, means
        // there is no avatar; it is not logged as an error.
        if (!pointer || !pointer->isMap()) co_return std::nullopt;
        co_return pointer->toJson();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[avatar chat] the user document could not be read:" << e.what();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<AvatarCard>> AvatarChatService::getCurrentUserAvatar() const {
    try {
        auto finding = _getCurrentAvatarMap();
        const std::optional<Json> current = co_await std::move(finding);
        if (!current) co_return std::nullopt;
        const QString id = idOf(*current);
        // The id becomes one segment of the path. A slash, as in "a/b", would make "avatars/a/b"
        // and point somewhere other than a document directly in avatars.
        if (id.isEmpty() || id.contains(u'/')) co_return std::nullopt;
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) co_return std::nullopt;
        auto reading = db->doc(QStringLiteral("avatars/") + id).get();
        const auto doc = co_await std::move(reading);
        if (!doc.exists()) co_return std::nullopt;
        // The card is built from the avatar's own document and its id; the map found earlier
        // serves only to locate it.
        co_return AvatarCard::fromJson(CloudValue(doc.data()).toJson(), doc.id());
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[ERROR] AvatarChatService.getCurrentUserAvatar: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<QVariantMap> AvatarChatService::getOrCreateConversation(AvatarCard target) const {
    // Every failure leaves through this shape or the catch below, so a caller can tell the
    // outcomes apart by looking for the "error" key.
    auto failed = [](const QString &text) { return QVariantMap{{QStringLiteral("error"), text}}; };
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return failed(QStringLiteral("Not authenticated"));
    try {
        auto finding = getCurrentUserAvatar();
        const std::optional<AvatarCard> mine = co_await std::move(finding);
        // Covers more than a missing avatar: getCurrentUserAvatar also returns none when its read
        // fails, and the reason is then in the log only.
        if (!mine) co_return failed(QStringLiteral("Current avatar not found"));
        Json body = Json::object();
        body["userId"] = uid.toStdString();
        body["avatarId"] = mine->id.toStdString();
        body["targetAvatarId"] = target.id.toStdString();
        auto posting = ApiClient::post(QStringLiteral("/api/v1/avatar/conversations/get-or-create"), body, {},
                                       std::chrono::duration_cast<std::chrono::milliseconds>(GetOrCreateTimeout));
        const ApiClient::Response reply = co_await std::move(posting);
        if (reply.status < 200 || reply.status > 299) {
            const QString said = reply.body.isEmpty() ? QStringLiteral("no body") : QString::fromUtf8(reply.body);
            // The server's body is passed on as it came. A 503 with an empty body reads "Could not
            // start the chat (503): no body".
            co_return failed(QStringLiteral("Could not start the chat (") + QString::number(reply.status) + QStringLiteral("): ") + said);
        }
        const Json answer = Json::parse(reply.body.toStdString(), nullptr, false);
        // Bad JSON does not throw in the parse above but gives a value that is not an object, so
        // it is caught by this check and returned as an "error" by the catch below.
        if (!answer.is_object()) throw std::runtime_error("The server's answer is not a JSON object");
        const Json *id = json::member(answer, "conversationId");
        // A null id is treated like a missing one, so success is not reported without a
        // conversation to open.
        const QString conversationId = id && !id->is_null() ? json::scalarText(id) : QString();
        if (conversationId.isEmpty()) co_return failed(QStringLiteral("Server did not return a conversation id"));
        co_return QVariantMap{{QStringLiteral("conversationId"), conversationId},
                              {QStringLiteral("isNew"), json::isTrue(json::member(answer, "isNew"))}};
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        qDebug().noquote() << QStringLiteral("[ERROR] AvatarChatService.getOrCreateConversation: ") + text;
        co_return failed(text);
    }
}

QCoro::Task<> AvatarChatService::updateOnlineStatus() const {
    try {
        auto finding = _getCurrentAvatarMap();
        const std::optional<Json> current = co_await std::move(finding);
        if (!current) co_return;
        const QString id = idOf(*current);
        platform::cloud::CloudDb *db = AppCloud::db();
        // The same id rule as in getCurrentUserAvatar, since the id is again placed in a path.
        // Here the call ends quietly.
        if (id.isEmpty() || id.contains(u'/') || !db) co_return;
        // Names only these two fields, and the time is left to the server instead of being taken
        // from the device's clock.
        auto writing = db->doc(QStringLiteral("avatars/") + id)
                           .update({{QStringLiteral("isOnline"), true}, {QStringLiteral("lastSeen"), CloudValue::serverTimestamp()}});
        co_await std::move(writing);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[ERROR] AvatarChatService.updateOnlineStatus: ") + QString::fromUtf8(e.what());
    }
}

} // namespace qh
