#include "server/chat/avatar_conversation_endpoints.h"

#include <QCryptographicHash>
#include <QUrl>
#include <QUuid>
#include <variant>
#include "platform/cloud/db/document_owner.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/field_path.h"
#include "platform/cloud/db/mutation.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/cloud/public_share.h"
#include "server/http_types.h"
#include "server/cloud/access_rules.h"
#include "server/cloud/reserved_names.h"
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

// The server's own record of each conversation it made: who is in it, as it checked them. Nobody
// writes or reads this collection over the document stream, so a conversation document a person
// wrote themselves can never stand in for it.
QString recordPath(const QString &id) { return QStringLiteral("avatar_conversation_records/") + id; }

// An avatar as the other side is shown it: its name, and its picture only when that is a link
// into its owner's own storage here (an avatar stored before pictures were checked may name any
// address, another person's picture among them: it is shown with none).
CloudMap participantMap(ServerContext *ctx, const QString &avatarId, const CloudMap &avatar) {
    QString name = avatar.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty()) name = avatar.value(QStringLiteral("username")).toString().trimmed();
    if (name.isEmpty()) name = avatarId;
    const QString owner = platform::cloud::ownerOf(avatar);
    QString image = avatar.value(QStringLiteral("imageUrl")).toString();
    if (image.isEmpty()) image = avatar.value(QStringLiteral("photoUrl")).toString();
    if (!image.isEmpty() && (owner.isEmpty() || ctx->storageOwnerOf(image) != owner)) image.clear();
    return CloudMap{{QStringLiteral("userId"), owner},
                    {QStringLiteral("avatarId"), avatarId},
                    {QStringLiteral("avatarName"), name},
                    {QStringLiteral("imageUrl"), image},
                    {QStringLiteral("type"), QStringLiteral("avatar")}};
}

bool speaksForProduct(const CloudMap &participant) {
    return ReservedNames::speaksForProduct(participant.value(QStringLiteral("avatarName")).toString());
}

QString titleOf(const CloudArray &participants) {
    QStringList names;
    for (const CloudValue &p : participants) names << p.toMap().value(QStringLiteral("avatarName")).toString();
    return names.join(QStringLiteral(" & "));
}

QStringList textsOf(const CloudValue &list) {
    QStringList out;
    for (const CloudValue &v : list.toArray()) out << v.toString();
    return out;
}

// A conversation as the server vouches for it: its two avatars, each owned by one of its two
// people, and the caller one of them. Who is in it and how they are named and pictured come from
// the server's record or the avatars; of the conversation document only the two avatar ids its
// own id is made from are believed (and its counts, which touch no one's tree).
struct Verified {
    DocPtr doc;
    QString id;
    CloudArray participants;  // [{userId, avatarId, avatarName, imageUrl, type}] x2
    QStringList people;       // participants' uids, once each
    QString title;
    CloudMap me;              // the caller's side, named and pictured by the caller's own avatar now
    std::optional<Mutation> record;  // the record to keep, when this is the first time it was checked
};

AccessRules rulesOf(ServerContext *ctx) {
    return AccessRules([ctx](const QString &path) { return core(ctx).adminRead(path); },
                       [ctx](const QString &link) { return ctx->storageOwnerOf(link); });
}

// The caller's own avatar as a participant; nullopt when the avatar is not theirs.
std::optional<CloudMap> ownSide(ServerContext *ctx, const QString &uid, const QString &avatarId) {
    if (!isSegment(avatarId)) return std::nullopt;
    const DocPtr avatar = core(ctx).adminRead(QStringLiteral("avatars/") + avatarId);
    if (!avatar || platform::cloud::ownerOf(avatar->data) != uid) return std::nullopt;
    return participantMap(ctx, avatarId, avatar->data);
}

Verified verifiedFrom(ServerContext *ctx, const CloudMap &record, const QString &id) {
    Verified v;
    v.id = id;
    // A record kept before pictures were checked may hold any address: only a picture from its
    // person's own storage goes on to the copies people see.
    for (const CloudValue &p : record.value(QStringLiteral("participants")).toArray()) {
        CloudMap m = p.toMap();
        const QString image = m.value(QStringLiteral("imageUrl")).toString();
        const QString person = m.value(QStringLiteral("userId")).toString();
        if (!image.isEmpty() && (person.isEmpty() || ctx->storageOwnerOf(image) != person))
            m.insert(QStringLiteral("imageUrl"), QString());
        v.participants.push_back(m);
    }
    v.title = record.value(QStringLiteral("title")).toString();
    for (const CloudValue &p : v.participants) {
        const QString person = p.toMap().value(QStringLiteral("userId")).toString();
        if (!v.people.contains(person)) v.people << person;
    }
    return v;
}

Mutation recordOf(const Verified &v) {
    CloudArray people;
    for (const QString &person : v.people) people.push_back(CloudValue(person));
    return Mutation::set(recordPath(v.id), CloudMap{{QStringLiteral("participants"), v.participants},
                                                    {QStringLiteral("participantUserIds"), people},
                                                    {QStringLiteral("title"), v.title},
                                                    {QStringLiteral("recordedAt"), CloudValue::serverTimestamp()}},
                         false);
}

// The caller's side: the participant whose avatar they own (the one they name, when both are).
std::optional<CloudMap> callerSide(ServerContext *ctx, const Verified &v, const QString &uid, const QString &named) {
    for (const CloudValue &p : v.participants) {
        const CloudMap m = p.toMap();
        const QString avatarId = m.value(QStringLiteral("avatarId")).toString();
        if (m.value(QStringLiteral("userId")).toString() != uid || (!named.isEmpty() && avatarId != named)) continue;
        if (std::optional<CloudMap> fresh = ownSide(ctx, uid, avatarId)) return fresh;
        return m;  // the avatar is gone: its name as the conversation knew it
    }
    return std::nullopt;
}

// The conversation `id` when the caller may write in it; nullopt answers as a missing one.
std::optional<Verified> verified(ServerContext *ctx, const QString &id, const QString &uid, const QString &namedAvatar = {}) {
    if (!isSegment(id)) return std::nullopt;
    const DocPtr doc = core(ctx).adminRead(conversationPath(id));
    if (!doc) return std::nullopt;
    Verified v;
    if (const DocPtr record = core(ctx).adminRead(recordPath(id))) {
        v = verifiedFrom(ctx, record->data, id);
    } else {
        // Made before the server kept records, or written by a person: believed only when its id
        // is the pair's, both avatars exist and are owned by the people it lists, and the other
        // side is one the caller may see.
        const QStringList avatars = textsOf(doc->data.value(QStringLiteral("participantAvatarIds")));
        if (avatars.size() != 2 || !isSegment(avatars[0]) || !isSegment(avatars[1]) || avatars[0] == avatars[1]) return std::nullopt;
        if (AvatarConversationEndpoints::conversationIdFor(avatars[0], avatars[1]) != id) return std::nullopt;
        QStringList listed = textsOf(doc->data.value(QStringLiteral("participantUserIds")));
        listed.removeDuplicates();
        const AccessRules rules = rulesOf(ctx);
        QStringList owners;
        for (const QString &avatarId : avatars) {
            const DocPtr avatar = core(ctx).adminRead(QStringLiteral("avatars/") + avatarId);
            const QString owner = avatar ? platform::cloud::ownerOf(avatar->data) : QString();
            if (owner.isEmpty() || !listed.contains(owner)) return std::nullopt;
            if (!rules.mayRead(uid, avatar->path, avatar->data)) return std::nullopt;
            v.participants.push_back(participantMap(ctx, avatarId, avatar->data));
            owners << owner;
        }
        owners.removeDuplicates();
        if (owners.size() != listed.size()) return std::nullopt;
        v.people = owners;
        v.id = id;
        v.title = titleOf(v.participants);
    }
    if (!v.people.contains(uid)) return std::nullopt;
    const std::optional<CloudMap> me = callerSide(ctx, v, uid, namedAvatar);
    if (!me) return std::nullopt;
    v.me = *me;
    v.doc = doc;
    if (!core(ctx).adminRead(recordPath(id))) v.record = recordOf(v);
    return v;
}

// Each person's own copy of the conversation, under users/{uid}/Conversations: the inbox lists
// and pulls a person's conversations from there, so both sides get one.
QString mirrorPath(const QString &uid, const QString &id) { return QStringLiteral("users/%1/Conversations/%2").arg(uid, id); }

CloudMap mirrorOf(const Verified &v) {
    CloudMap mirror{{QStringLiteral("conversationId"), v.id},
                    {QStringLiteral("type"), QStringLiteral("avatar")},
                    {QStringLiteral("participants"), v.participants},
                    {QStringLiteral("title"), v.title},
                    {QStringLiteral("lastUpdated"), platform::now().toDateTime().toString(Qt::ISODateWithMs)},
                    {QStringLiteral("updated_at"), CloudValue::serverTimestamp()}};
    for (int side = 0; side < 2 && side < v.participants.size(); ++side) {
        const CloudMap p = v.participants.at(side).toMap();
        const QString n = QString::number(side + 1);
        mirror.insert(QStringLiteral("user") + n + QStringLiteral("Id"), p.value(QStringLiteral("userId")));
        mirror.insert(QStringLiteral("avatar") + n + QStringLiteral("Id"), p.value(QStringLiteral("avatarId")));
        mirror.insert(QStringLiteral("avatar") + n + QStringLiteral("Name"), p.value(QStringLiteral("avatarName")));
        mirror.insert(QStringLiteral("avatar") + n + QStringLiteral("ImageUrl"), p.value(QStringLiteral("imageUrl")));
    }
    return mirror;
}

std::int64_t unreadOf(const CloudMap &conversation, const QString &uid) {
    const CloudValue count = conversation.value(QStringLiteral("unreadCounts")).toMap().value(uid);
    return count.type() == CloudValue::Type::Integer ? std::max<std::int64_t>(0, count.toInt()) : 0;
}

std::int64_t messageCountOf(const CloudMap &conversation) {
    const CloudValue count = conversation.value(QStringLiteral("messageCount"));
    return count.type() == CloudValue::Type::Integer ? std::max<std::int64_t>(0, count.toInt()) : 0;
}

// The conversation when the person takes part in it; otherwise the reply that says why not.
std::variant<Verified, Reply> conversationFor(ServerContext *ctx, const Request &r) {
    const std::optional<Json> body = r.jsonObject();
    if (body && json::member(*body, "userId") && json::string(*body, "userId") != r.uid)
        return Reply::detail(403, QStringLiteral("That is another person's conversation."));
    const QString named = body ? json::string(*body, "avatarId").trimmed() : QString();
    std::optional<Verified> found = verified(ctx, r.params.value(QStringLiteral("id")), r.uid);
    // Someone else's conversation answers as a missing one.
    if (!found) return Reply::detail(404, QStringLiteral("No such conversation."));
    if (!named.isEmpty() && named != found->me.value(QStringLiteral("avatarId")).toString()) {
        std::optional<CloudMap> other = callerSide(ctx, *found, r.uid, named);
        if (!other) return Reply::detail(403, QStringLiteral("That avatar is not in this conversation."));
        found->me = *other;
    }
    return std::move(*found);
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
    const std::optional<CloudMap> me = ownSide(ctx, r.uid, mine);
    if (!me) co_return Reply::detail(404, QStringLiteral("Your avatar was not found."));
    if (speaksForProduct(*me)) co_return Reply::detail(403, ReservedNames::refusal());

    const QString id = AvatarConversationEndpoints::conversationIdFor(mine, target);
    if (std::optional<Verified> existing = verified(ctx, id, r.uid, mine)) {
        // A conversation older than the per-person copies gets the asker's now.
        std::vector<Mutation> writes;
        if (existing->record) writes.push_back(*existing->record);
        if (!core(ctx).adminRead(mirrorPath(r.uid, id))) {
            CloudMap mirror = mirrorOf(*existing);
            mirror.insert(QStringLiteral("messageCount"), messageCountOf(existing->doc->data));
            mirror.insert(QStringLiteral("unreadCount"), unreadOf(existing->doc->data, r.uid));
            writes.push_back(Mutation::set(mirrorPath(r.uid, id), mirror, true));
        }
        if (!writes.empty()) core(ctx).adminWrite(std::move(writes));
        co_return Reply::json(Json{{"conversationId", id.toStdString()}, {"isNew", false}});
    }

    // Another person's private avatar answers as a missing one: nothing of it is copied.
    const DocPtr theirAvatar = core(ctx).adminRead(QStringLiteral("avatars/") + target);
    if (!theirAvatar || platform::cloud::ownerOf(theirAvatar->data).isEmpty() || !rulesOf(ctx).mayRead(r.uid, theirAvatar->path, theirAvatar->data))
        co_return Reply::detail(404, QStringLiteral("That avatar was not found."));

    const CloudMap them = participantMap(ctx, target, theirAvatar->data);
    const QString theirUid = them.value(QStringLiteral("userId")).toString();
    Verified made;
    made.id = id;
    made.participants = CloudArray{*me, them};
    made.people = QStringList{r.uid, theirUid};
    made.people.removeDuplicates();
    made.title = titleOf(made.participants);
    CloudMap unread{{r.uid, 0}};
    unread.insert(theirUid, 0);
    const CloudMap conversation{
        {QStringLiteral("type"), QStringLiteral("avatar")},
        {QStringLiteral("participants"), made.participants},
        {QStringLiteral("participantUserIds"), CloudArray{r.uid, theirUid}},
        {QStringLiteral("participantAvatarIds"), CloudArray{mine, target}},
        {QStringLiteral("title"), made.title},
        {QStringLiteral("image"), them.value(QStringLiteral("imageUrl"))},
        {QStringLiteral("unreadCounts"), unread},
        {QStringLiteral("readCursors"), CloudMap{}},
        {QStringLiteral("clearedAt"), CloudMap{}},
        {QStringLiteral("messageCount"), 0},
        {QStringLiteral("createdAt"), CloudValue::serverTimestamp()},
        {QStringLiteral("updatedAt"), CloudValue::serverTimestamp()}};
    // A document under the pair's id that did not pass the check above was not the server's: this
    // one takes its place.
    std::vector<Mutation> writes{Mutation::set(conversationPath(id), conversation, false),
                                 recordOf(made)};
    CloudMap mirror = mirrorOf(made);
    mirror.insert(QStringLiteral("messageCount"), 0);
    mirror.insert(QStringLiteral("unreadCount"), 0);
    for (const QString &person : made.people) writes.push_back(Mutation::set(mirrorPath(person, id), mirror, true));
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
    const Verified conversation = std::get<Verified>(std::move(found));
    // An avatar named before such names were refused writes to nobody under it.
    if (speaksForProduct(conversation.me)) co_return Reply::detail(403, ReservedNames::refusal());
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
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

    const QString conversationId = conversation.id;
    const QString messages = conversationPath(conversationId) + QStringLiteral("/messages/");
    // The client's own id names the message, so that its live copy matches the one it shows.
    QString messageId = json::string(*body, "clientMessageId").trimmed();
    if (!isSegment(messageId) || core(ctx).adminRead(messages + messageId)) messageId = QUuid::createUuid().toString(QUuid::Id128);

    // The sender is named by their own avatar, never by anything the request or the document says.
    const QString senderAvatarId = conversation.me.value(QStringLiteral("avatarId")).toString();
    const QString senderName = conversation.me.value(QStringLiteral("avatarName")).toString();
    CloudMap message{{QStringLiteral("content"), text},
                     {QStringLiteral("senderUserId"), r.uid},
                     {QStringLiteral("senderAvatarId"), senderAvatarId},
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
                                                       {QStringLiteral("senderAvatarId"), senderAvatarId},
                                                       {QStringLiteral("senderAvatarName"), senderName},
                                                       {QStringLiteral("senderUserId"), r.uid},
                                                       {QStringLiteral("id"), messageId},
                                                       {QStringLiteral("at"), CloudValue::serverTimestamp()}})},
        {FieldPath("updatedAt"), CloudValue::serverTimestamp()},
        {FieldPath("messageCount"), CloudValue::increment(std::int64_t{1})}};
    for (const QString &other : conversation.people)
        if (other != r.uid) summary.push_back({personField("unreadCounts", other), CloudValue::increment(std::int64_t{1})});
    std::vector<Mutation> writes{Mutation::set(messages + messageId, message, false), Mutation::update(conversation.doc->path, summary)};
    if (conversation.record) writes.push_back(*conversation.record);
    const std::int64_t count = messageCountOf(conversation.doc->data) + 1;
    // Only the people the server checked get a copy: never one the document merely lists.
    for (const QString &person : conversation.people) {
        CloudMap mirror = mirrorOf(conversation);
        mirror.insert(QStringLiteral("last_message_preview"), preview);
        mirror.insert(QStringLiteral("messageCount"), count);
        mirror.insert(QStringLiteral("unreadCount"), unreadOf(conversation.doc->data, person) + (person == r.uid ? 0 : 1));
        writes.push_back(Mutation::set(mirrorPath(person, conversationId), mirror, true));
    }
    QStringList stored;
    for (const Mutation &m : writes) stored << m.path;
    core(ctx).adminWrite(std::move(writes));
    PublicShare::charge(*ctx, r.uid, stored);
    co_return Reply::json(Json{{"success", true}, {"messageId", messageId.toStdString()}});
}

// The person's own copy with nothing unread.
Mutation readCopy(const Verified &conversation, const QString &uid) {
    CloudMap mirror = mirrorOf(conversation);
    // Reading is no activity: the row keeps its place.
    mirror.remove(QStringLiteral("lastUpdated"));
    mirror.remove(QStringLiteral("updated_at"));
    mirror.insert(QStringLiteral("unreadCount"), 0);
    return Mutation::set(mirrorPath(uid, conversation.id), mirror, true);
}

QCoro::Task<Reply> clear(ServerContext *ctx, Request r) {
    auto found = conversationFor(ctx, r);
    if (auto *refusal = std::get_if<Reply>(&found)) co_return std::move(*refusal);
    const Verified conversation = std::get<Verified>(std::move(found));
    std::vector<Mutation> writes{Mutation::update(conversation.doc->path, cloud::FieldUpdates{{personField("clearedAt", r.uid), CloudValue::serverTimestamp()},
                                                                                            {personField("readCursors", r.uid), CloudValue::serverTimestamp()},
                                                                                            {personField("unreadCounts", r.uid), CloudValue(0)}}),
                                 // Cleared is gone from the person's inbox until a new message comes.
                                 Mutation::remove(mirrorPath(r.uid, conversation.id))};
    if (conversation.record) writes.push_back(*conversation.record);
    core(ctx).adminWrite(std::move(writes));
    co_return Reply::json(Json{{"success", true}});
}

QCoro::Task<Reply> read(ServerContext *ctx, Request r) {
    auto found = conversationFor(ctx, r);
    if (auto *refusal = std::get_if<Reply>(&found)) co_return std::move(*refusal);
    const Verified conversation = std::get<Verified>(std::move(found));
    std::vector<Mutation> writes{Mutation::update(conversation.doc->path, cloud::FieldUpdates{{personField("readCursors", r.uid), CloudValue::serverTimestamp()},
                                                                                            {personField("unreadCounts", r.uid), CloudValue(0)}}),
                                 readCopy(conversation, r.uid)};
    if (conversation.record) writes.push_back(*conversation.record);
    core(ctx).adminWrite(std::move(writes));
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
    // A message goes into the other side's own tree too.
    writesForOthers(routes.add("POST", "/api/v1/avatar/conversations/{id}/messages", Access::Person, [ctx](Request r) { return send(ctx, std::move(r)); }));
    routes.add("POST", "/api/v1/avatar/conversations/{id}/clear", Access::Person, [ctx](Request r) { return clear(ctx, std::move(r)); });
    routes.add("POST", "/api/v1/avatar/conversations/{id}/read", Access::Person, [ctx](Request r) { return read(ctx, std::move(r)); });
}

} // namespace qh::server
