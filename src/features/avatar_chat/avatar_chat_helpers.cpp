/*
 * Builds and posts the requests of an avatar conversation: sending a message, clearing the chat
 * and marking it read. Sending and clearing throw AvatarChatError on a status outside 200 to 299,
 * while a read receipt that fails is merely logged. Sending uses the user id it is given; the
 * other two take the signed-in user's and do nothing without one.
 */
#include "features/avatar_chat/avatar_chat_helpers.h"

#include <QDebug>
#include <QUrl>
#include "base/http/api_client.h"
#include "core/signed_in_user.h"

namespace qh {

namespace {

std::chrono::milliseconds ms(std::chrono::seconds s) { return std::chrono::duration_cast<std::chrono::milliseconds>(s); }

QString bodyText(const QByteArray &body) { return body.isEmpty() ? QStringLiteral("no body") : QString::fromUtf8(body); }

} // namespace

QString AvatarChatHelpers::conversationPath(const QString &conversationId, const char *action) {
    // Encoding keeps the id within one path segment: "a/b" with "read" ends in "/a%2Fb/read".
    return QStringLiteral("/api/v1/avatar/conversations/") + QString::fromLatin1(QUrl::toPercentEncoding(conversationId)) + u'/'
           + QString::fromLatin1(action);
}

Json AvatarChatHelpers::sendBody(const QString &uid, const QString &avatarId, const QString &text, const QString &clientMessageId,
                                 const Json &attachments, const std::optional<QString> &replyToMessageId) {
    Json body = Json::object();
    body["userId"] = uid.toStdString();
    body["avatarId"] = avatarId.toStdString();
    body["text"] = text.toStdString();
    body["clientMessageId"] = clientMessageId.toStdString();
    // Optional fields are left out rather than sent empty; a null or non-array value for the
    // attachments adds no key.
    if (attachments.is_array() && !attachments.empty()) body["attachments"] = attachments;
    if (replyToMessageId && !replyToMessageId->isEmpty()) body["replyToMessageId"] = replyToMessageId->toStdString();
    return body;
}

// The parameters are taken by value because the coroutine outlives the call that started it.
QCoro::Task<> AvatarChatHelpers::sendAvatarMessage(QString conversationId, QString uid, QString avatarId, QString text,
                                                   QString clientMessageId, Json attachments, std::optional<QString> replyToMessageId) {
    auto posting = ApiClient::post(conversationPath(conversationId, "messages"),
                                   sendBody(uid, avatarId, text, clientMessageId, attachments, replyToMessageId), {}, ms(SendTimeout));
    const ApiClient::Response reply = co_await std::move(posting);
    if (reply.status < 200 || reply.status > 299)
        throw AvatarChatError(QStringLiteral("Send failed (") + QString::number(reply.status) + QStringLiteral("): ") + bodyText(reply.body));
}

QCoro::Task<> AvatarChatHelpers::clearConversation(QString conversationId) {
    const QString uid = SignedInUser::uid();
    // Returns normally without posting, so the caller cannot tell this from a cleared chat.
    if (uid.isEmpty()) co_return;
    Json body = Json::object();
    body["userId"] = uid.toStdString();
    auto posting = ApiClient::post(conversationPath(conversationId, "clear"), body, {}, ms(ClearTimeout));
    const ApiClient::Response reply = co_await std::move(posting);
    if (reply.status < 200 || reply.status > 299)
        throw AvatarChatError(QStringLiteral("Could not delete the chat (") + QString::number(reply.status) + QStringLiteral("): ")
                              + bodyText(reply.body));
}

QCoro::Task<> AvatarChatHelpers::markConversationAsRead(QString conversationId) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    try {
        Json body = Json::object();
        body["userId"] = uid.toStdString();
        auto posting = ApiClient::post(conversationPath(conversationId, "read"), body, {}, ms(ReadTimeout));
        // The reply's status is not looked at; just an exception leads to the log line, and it
        // does not reach the caller.
        co_await std::move(posting);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[WARN] Read receipt not recorded: ") + QString::fromUtf8(e.what());
    }
}

QString canonicalAvatarId(const QVariant &value) {
    // An invalid or null value gives an empty id. Otherwise the number 42 and the text " 42 " both
    // become "42", so ids from different sources compare equal.
    if (!value.isValid() || value.isNull()) return {};
    return value.toString().trimmed();
}

} // namespace qh
