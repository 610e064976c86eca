#include "server/chat/avatar_conversation_endpoints.h"

#include <QCryptographicHash>
#include <QUrl>
#include <QUuid>
#include <variant>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/field_path.h"
#include "platform/cloud/db/mutation.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/http_types.h"
#include "server/public_link.h"

namespace qh::server {

namespace avatar_conversation_routes {

namespace cloud = platform::cloud;
using cloud::CloudArray;
using cloud::CloudMap;
using cloud::CloudValue;
using cloud::FieldPath;
using cloud::detail::DocPtr;
using cloud::detail::Mutation;

cloud::detail::DbCore &core(ServerContext *ctx) { return ctx->adminDb(); }

bool isSegment(const QString &id) {
    return !id.isEmpty() && id.size() <= 128 && !id.contains(u'/') && id != u"." && id != u".." && !id.startsWith(QStringLiteral("__"));
}

QString conversationPath(const QString &id) { return QStringLiteral("conversations/") + id; }

// A person's slot in the conversation's per-person maps.
FieldPath personField(const char *map, const QString &uid) { return FieldPath::fromSegments({QString::fromLatin1(map), uid}); }

struct Participant {
    QString userId, avatarId, avatarName, imageUrl;
};

std::optional<Participant> participantOf(const CloudMap &conversation, const QString &uid) {
    for (const CloudValue &item : conversation.value(QStringLiteral("participants")).toArray()) {
        if (!item.isMap()) continue;
        const CloudMap &m = item.toMap();
        if (m.value(QStringLiteral("userId")).toString() != uid) continue;
        return Participant{uid, m.value(QStringLiteral("avatarId")).toString(), m.value(QStringLiteral("avatarName")).toString(),
                           m.value(QStringLiteral("imageUrl")).toString()};
    }
    return std::nullopt;
}

QStringList otherUsers(const CloudMap &conversation, const QString &uid) {
    QStringList out;
    for (const CloudValue &v : conversation.value(QStringLiteral("participantUserIds")).toArray())
        if (v.toString() != uid && !out.contains(v.toString())) out << v.toString();
    return out;
}

CloudMap participantMap(const QString &avatarId, const CloudMap &avatar) {
    QString name = avatar.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty()) name = avatar.value(QStringLiteral("username")).toString().trimmed();
    if (name.isEmpty()) name = avatarId;
    QString image = avatar.value(QStringLiteral("imageUrl")).toString();
    if (image.isEmpty()) image = avatar.value(QStringLiteral("photoUrl")).toString();
    return CloudMap{{QStringLiteral("userId"), avatar.value(QStringLiteral("userId")).toString()},
                    {QStringLiteral("avatarId"), avatarId},
                    {QStringLiteral("avatarName"), name},
                    {QStringLiteral("imageUrl"), image},
                    {QStringLiteral("type"), QStringLiteral("avatar")}};
}

// Each person's own copy of the conversation, under users/{uid}/Conversations: the inbox lists
// and pulls a person's conversations from there, so both sides get one.
QString mirrorPath(const QString &uid, const QString &id) { return QStringLiteral("users/%1/Conversations/%2").arg(uid, id); }

CloudMap mirrorOf(const QString &id, const CloudMap &conversation) {
    const CloudArray participants = conversation.value(QStringLiteral("participants")).toArray();
    CloudMap mirror{{QStringLiteral("conversationId"), id},
                    {QStringLiteral("type"), QStringLiteral("avatar")},
                    {QStringLiteral("participants"), participants},
                    {QStringLiteral("title"), conversation.value(QStringLiteral("title"))},
                    {QStringLiteral("lastUpdated"), platform::now().toDateTime().toString(Qt::ISODateWithMs)},
                    {QStringLiteral("updated_at"), CloudValue::serverTimestamp()}};
    for (int side = 0; side < 2 && side < participants.size(); ++side) {
        const CloudMap p = participants.at(side).toMap();
        const QString n = QString::number(side + 1);
        mirror.insert(QStringLiteral("user") + n + QStringLiteral("Id"), p.value(QStringLiteral("userId")));
        mirror.insert(QStringLiteral("avatar") + n + QStringLiteral("Id"), p.value(QStringLiteral("avatarId")));
        mirror.insert(QStringLiteral("avatar") + n + QStringLiteral("Name"), p.value(QStringLiteral("avatarName")));
        mirror.insert(QStringLiteral("avatar") + n + QStringLiteral("ImageUrl"), p.value(QStringLiteral("imageUrl")));
    }
    return mirror;
}

QStringList peopleIn(const CloudMap &conversation) {
    QStringList out;
    for (const CloudValue &v : conversation.value(QStringLiteral("participantUserIds")).toArray())
        if (!v.toString().isEmpty() && !out.contains(v.toString())) out << v.toString();
    return out;
}

std::int64_t unreadOf(const CloudMap &conversation, const QString &uid) {
    return conversation.value(QStringLiteral("unreadCounts")).toMap().value(uid).toInt();
}

// The conversation when the person takes part in it; otherwise the reply that says why not.
std::variant<DocPtr, Reply> conversationFor(ServerContext *ctx, const Request &r) {
    const QString id = r.params.value(QStringLiteral("id"));
    if (!isSegment(id)) return Reply::detail(404, QStringLiteral("No such conversation."));
    const std::optional<Json> body = r.jsonObject();
    if (body && json::member(*body, "userId") && json::string(*body, "userId") != r.uid)
        return Reply::detail(403, QStringLiteral("That is another person's conversation."));
    DocPtr doc = core(ctx).adminRead(conversationPath(id));
    // Someone else's conversation answers as a missing one.
    if (!doc || !participantOf(doc->data, r.uid)) return Reply::detail(404, QStringLiteral("No such conversation."));
    return doc;
}

QCoro::Task<Reply> getOrCreate(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
    if (json::string(*body, "userId") != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's avatar."));
    const QString mine = json::string(*body, "avatarId").trimmed();
    const QString target = json::string(*body, "targetAvatarId").trimmed();
    if (!isSegment(mine) || !core(ctx).adminRead(QStringLiteral("users/%1/avatars/%2").arg(r.uid, mine)))
        co_return Reply::detail(404, QStringLiteral("Your avatar was not found."));
    if (!isSegment(target)) co_return Reply::detail(404, QStringLiteral("That avatar was not found."));
    if (target == mine) co_return Reply::detail(400, QStringLiteral("An avatar cannot chat with itself."));
    const DocPtr myAvatar = core(ctx).adminRead(QStringLiteral("avatars/") + mine);
    const DocPtr theirAvatar = core(ctx).adminRead(QStringLiteral("avatars/") + target);
    if (!myAvatar) co_return Reply::detail(404, QStringLiteral("Your avatar was not found."));
    if (!theirAvatar || theirAvatar->data.value(QStringLiteral("userId")).toString().isEmpty())
        co_return Reply::detail(404, QStringLiteral("That avatar was not found."));

    const QString id = AvatarConversationEndpoints::conversationIdFor(mine, target);
    if (const DocPtr existing = core(ctx).adminRead(conversationPath(id))) {
        // A conversation older than the per-person copies gets the asker's now.
        if (!core(ctx).adminRead(mirrorPath(r.uid, id))) {
            CloudMap mirror = mirrorOf(id, existing->data);
            mirror.insert(QStringLiteral("messageCount"), existing->data.value(QStringLiteral("messageCount")).toInt());
            mirror.insert(QStringLiteral("unreadCount"), unreadOf(existing->data, r.uid));
            core(ctx).adminWrite({Mutation::set(mirrorPath(r.uid, id), mirror, true)});
        }
        co_return Reply::json(Json{{"conversationId", id.toStdString()}, {"isNew", false}});
    }

    CloudMap me = participantMap(mine, myAvatar->data);
    me.insert(QStringLiteral("userId"), r.uid);
    const CloudMap them = participantMap(target, theirAvatar->data);
    const QString theirUid = them.value(QStringLiteral("userId")).toString();
    CloudMap unread{{r.uid, 0}};
    unread.insert(theirUid, 0);
    const CloudMap conversation{
        {QStringLiteral("type"), QStringLiteral("avatar")},
        {QStringLiteral("participants"), CloudArray{me, them}},
        {QStringLiteral("participantUserIds"), CloudArray{r.uid, theirUid}},
        {QStringLiteral("participantAvatarIds"), CloudArray{mine, target}},
        {QStringLiteral("title"), me.value(QStringLiteral("avatarName")).toString() + QStringLiteral(" & ") + them.value(QStringLiteral("avatarName")).toString()},
        {QStringLiteral("image"), them.value(QStringLiteral("imageUrl"))},
        {QStringLiteral("unreadCounts"), unread},
        {QStringLiteral("readCursors"), CloudMap{}},
        {QStringLiteral("clearedAt"), CloudMap{}},
        {QStringLiteral("messageCount"), 0},
        {QStringLiteral("createdAt"), CloudValue::serverTimestamp()},
        {QStringLiteral("updatedAt"), CloudValue::serverTimestamp()}};
    std::vector<Mutation> writes{Mutation::create(conversationPath(id), conversation)};
    CloudMap mirror = mirrorOf(id, conversation);
    mirror.insert(QStringLiteral("messageCount"), 0);
    mirror.insert(QStringLiteral("unreadCount"), 0);
    for (const QString &person : peopleIn(conversation)) writes.push_back(Mutation::set(mirrorPath(person, id), mirror, true));
    core(ctx).adminWrite(std::move(writes));
    co_return Reply::json(Json{{"conversationId", id.toStdString()}, {"isNew", true}});
}

// The attachments as the message stores them; only web addresses, with a name and a kind.
std::optional<CloudArray> attachmentsOf(const Json &body) {
    CloudArray out;
    const Json *list = json::member(body, "attachments");
    if (!list || list->is_null()) return out;
    if (!list->is_array() || list->size() > AvatarConversationEndpoints::AttachmentLimit) return std::nullopt;
    for (const Json &item : *list) {
        if (!item.is_object()) return std::nullopt;
        const QUrl url(json::string(item, "url"));
        if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http")) return std::nullopt;
        const QString kind = json::string(item, "kind");
        if (!QStringList{"image", "video", "audio", "document"}.contains(kind)) return std::nullopt;
        CloudMap a{{QStringLiteral("url"), url.toString()}, {QStringLiteral("name"), json::string(item, "name").left(200)}, {QStringLiteral("kind"), kind}};
        if (const Json *bytes = json::member(item, "bytes"); bytes && bytes->is_number_integer())
            a.insert(QStringLiteral("bytes"), CloudValue(bytes->get<std::int64_t>()));
        out.push_back(a);
    }
    return out;
}

QCoro::Task<Reply> send(ServerContext *ctx, Request r) {
    auto found = conversationFor(ctx, r);
    if (auto *refusal = std::get_if<Reply>(&found)) co_return std::move(*refusal);
    const DocPtr conversation = std::get<DocPtr>(found);
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
    const Participant me = *participantOf(conversation->data, r.uid);
    const QString avatarId = json::string(*body, "avatarId").trimmed();
    if (!avatarId.isEmpty() && avatarId != me.avatarId) co_return Reply::detail(403, QStringLiteral("That avatar is not in this conversation."));
    const QString text = json::string(*body, "text");
    if (text.size() > AvatarConversationEndpoints::TextLimit) co_return Reply::detail(413, QStringLiteral("That message is too long."));
    const std::optional<CloudArray> attachments = attachmentsOf(*body);
    if (!attachments) co_return Reply::detail(400, QStringLiteral("An attachment must be a web address with its kind."));
    // The other side's app loads these: never a host on its own computer or network.
    for (const CloudValue &a : *attachments) {
        auto checking = PublicLink::mayKeep(ctx, a.toMap().value(QStringLiteral("url")).toString());
        const bool kept = co_await std::move(checking);
        if (!kept) co_return Reply::detail(400, QStringLiteral("An attachment must be a web address of a public host, or a file stored here."));
    }
    if (text.trimmed().isEmpty() && attachments->empty()) co_return Reply::detail(400, QStringLiteral("A message needs words or an attachment."));

    const QString conversationId = conversation->path.section(u'/', -1);
    const QString messages = conversationPath(conversationId) + QStringLiteral("/messages/");
    // The client's own id names the message, so that its live copy matches the one it shows.
    QString messageId = json::string(*body, "clientMessageId").trimmed();
    if (!isSegment(messageId) || core(ctx).adminRead(messages + messageId)) messageId = QUuid::createUuid().toString(QUuid::Id128);

    const QString senderName = me.avatarName;
    CloudMap message{{QStringLiteral("content"), text},
                     {QStringLiteral("senderUserId"), r.uid},
                     {QStringLiteral("senderAvatarId"), me.avatarId},
                     {QStringLiteral("senderAvatarName"), senderName},
                     {QStringLiteral("createdAt"), CloudValue::serverTimestamp()}};
    if (!attachments->empty()) message.insert(QStringLiteral("attachments"), *attachments);
    const QString replyTo = json::string(*body, "replyToMessageId").trimmed();
    if (isSegment(replyTo))
        if (const DocPtr replied = core(ctx).adminRead(messages + replyTo)) {
            message.insert(QStringLiteral("replyToMessageId"), replyTo);
            message.insert(QStringLiteral("replyPreview"), replied->data.value(QStringLiteral("content")).toString().left(AvatarConversationEndpoints::PreviewLimit));
            message.insert(QStringLiteral("replySenderName"), replied->data.value(QStringLiteral("senderAvatarName")));
        }

    QString preview = text.trimmed().left(AvatarConversationEndpoints::PreviewLimit);
    if (preview.isEmpty()) preview = attachments->size() == 1 ? QStringLiteral("Sent an attachment") : QStringLiteral("Sent attachments");
    cloud::FieldUpdates summary{
        {FieldPath("lastMessage"), CloudValue(CloudMap{{QStringLiteral("preview"), preview},
                                                       {QStringLiteral("senderAvatarId"), me.avatarId},
                                                       {QStringLiteral("senderAvatarName"), senderName},
                                                       {QStringLiteral("senderUserId"), r.uid},
                                                       {QStringLiteral("id"), messageId},
                                                       {QStringLiteral("at"), CloudValue::serverTimestamp()}})},
        {FieldPath("updatedAt"), CloudValue::serverTimestamp()},
        {FieldPath("messageCount"), CloudValue::increment(std::int64_t{1})}};
    for (const QString &other : otherUsers(conversation->data, r.uid)) summary.push_back({personField("unreadCounts", other), CloudValue::increment(std::int64_t{1})});
    std::vector<Mutation> writes{Mutation::set(messages + messageId, message, false), Mutation::update(conversation->path, summary)};
    const std::int64_t count = conversation->data.value(QStringLiteral("messageCount")).toInt() + 1;
    for (const QString &person : peopleIn(conversation->data)) {
        CloudMap mirror = mirrorOf(conversationId, conversation->data);
        mirror.insert(QStringLiteral("last_message_preview"), preview);
        mirror.insert(QStringLiteral("messageCount"), count);
        mirror.insert(QStringLiteral("unreadCount"), unreadOf(conversation->data, person) + (person == r.uid ? 0 : 1));
        writes.push_back(Mutation::set(mirrorPath(person, conversationId), mirror, true));
    }
    core(ctx).adminWrite(std::move(writes));
    co_return Reply::json(Json{{"success", true}, {"messageId", messageId.toStdString()}});
}

// The person's own copy with nothing unread.
Mutation readCopy(const DocPtr &conversation, const QString &uid) {
    const QString id = conversation->path.section(u'/', -1);
    CloudMap mirror = mirrorOf(id, conversation->data);
    // Reading is no activity: the row keeps its place.
    mirror.remove(QStringLiteral("lastUpdated"));
    mirror.remove(QStringLiteral("updated_at"));
    mirror.insert(QStringLiteral("unreadCount"), 0);
    return Mutation::set(mirrorPath(uid, id), mirror, true);
}

QCoro::Task<Reply> clear(ServerContext *ctx, Request r) {
    auto found = conversationFor(ctx, r);
    if (auto *refusal = std::get_if<Reply>(&found)) co_return std::move(*refusal);
    const DocPtr conversation = std::get<DocPtr>(found);
    core(ctx).adminWrite({Mutation::update(conversation->path, cloud::FieldUpdates{{personField("clearedAt", r.uid), CloudValue::serverTimestamp()},
                                                                                  {personField("readCursors", r.uid), CloudValue::serverTimestamp()},
                                                                                  {personField("unreadCounts", r.uid), CloudValue(0)}}),
                          // Cleared is gone from the person's inbox until a new message comes.
                          Mutation::remove(mirrorPath(r.uid, conversation->path.section(u'/', -1)))});
    co_return Reply::json(Json{{"success", true}});
}

QCoro::Task<Reply> read(ServerContext *ctx, Request r) {
    auto found = conversationFor(ctx, r);
    if (auto *refusal = std::get_if<Reply>(&found)) co_return std::move(*refusal);
    const DocPtr conversation = std::get<DocPtr>(found);
    core(ctx).adminWrite({Mutation::update(conversation->path, cloud::FieldUpdates{{personField("readCursors", r.uid), CloudValue::serverTimestamp()},
                                                                                  {personField("unreadCounts", r.uid), CloudValue(0)}}),
                          readCopy(conversation, r.uid)});
    co_return Reply::json(Json{{"success", true}});
}

} // namespace avatar_conversation_routes

QString AvatarConversationEndpoints::conversationIdFor(const QString &avatarA, const QString &avatarB) {
    const QString low = std::min(avatarA, avatarB), high = std::max(avatarA, avatarB);
    const QByteArray digest = QCryptographicHash::hash((low + u'\n' + high).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("avc_") + QString::fromLatin1(digest.left(32));
}

void AvatarConversationEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace avatar_conversation_routes;
    ServerContext *ctx = &context;
    routes.add("POST", "/api/v1/avatar/conversations/get-or-create", Access::Person, [ctx](Request r) { return getOrCreate(ctx, std::move(r)); });
    routes.add("POST", "/api/v1/avatar/conversations/{id}/messages", Access::Person, [ctx](Request r) { return send(ctx, std::move(r)); });
    routes.add("POST", "/api/v1/avatar/conversations/{id}/clear", Access::Person, [ctx](Request r) { return clear(ctx, std::move(r)); });
    routes.add("POST", "/api/v1/avatar/conversations/{id}/read", Access::Person, [ctx](Request r) { return read(ctx, std::move(r)); });
}

} // namespace qh::server
