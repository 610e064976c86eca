/*
 * Creates, edits, publishes and illustrates the characters and scenarios of stories. A request on
 * an existing entity first resolves it to the document paths the person may change; those paths
 * are written and then passed to PublicShare::charge. Drawing is slow, so redraw, and creation
 * without a picture, store the status "pending", start the drawing in the background and answer at
 * once; the drawing later writes "ready" or "failed". Handlers and drawings share one Drawings
 * object, which carries the server context and a flag that tells whether drawings may still
 * finish.
 */
#include "server/story/story_entity_endpoints.h"

#include <QDebug>
#include <QRegularExpression>
#include <QUuid>
#include <span>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "server/cloud/public_share.h"
#include "server/http_types.h"
#include "server/journal/journal_analysis.h"
#include "server/model/model_settings.h"
#include "server/media/media_endpoint.h"
#include "server/media/media_endpoints.h"
#include "server/route_table.h"
#include "server/server_context.h"
#include "server/multipart_form.h"
#include "server/story/story_people_check.h"

namespace qh::server {

namespace story_routes {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::CloudValue;
using cloud::detail::Mutation;

// The reads and writes below pass no user id to this database, so a handler has to settle whose
// entity it is before it writes.
cloud::detail::DbCore &core(ServerContext &ctx) { return ctx.adminDb(); }

// The id becomes one segment of a document path, so a slash or a dot is refused, as is an empty id
// or one over 128 characters.
bool isEntityId(const QString &id) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return allowed.match(id).hasMatch();
}

// Any other word gives an empty string, which redraw and updateEntity turn into a 404; the other
// handlers get their word fixed by the route.
QString collectionOf(const QString &word) {
    if (word == QLatin1String("character")) return QStringLiteral("characters");
    if (word == QLatin1String("scenario")) return QStringLiteral("scenarios");
    return {};
}

// The creator may be the person or one of their avatars. For uid "u7", "u7" and "u7_a" match and
// "u71" does not. A document without a creator_id belongs to nobody here.
bool madeBy(const CloudMap &data, const QString &uid) {
    const QString creator = data.value(QStringLiteral("creator_id")).toString();
    return creator == uid || creator.startsWith(uid + QLatin1Char('_'));
}

// The documents of one entity that the person may change: the shared one when they made it,
// and their own full copy. Empty when the entity is not theirs (or does not exist).
QStringList ownedDocuments(ServerContext &ctx, const QString &uid, const QString &collection, const QString &id) {
    // The order counts: the shared path, when it is the person's, comes first, and redraw and
    // setVisibility read the entity's texts from the first path.
    QStringList paths;
    const QString shared = collection + QLatin1Char('/') + id;
    const auto sharedRead = core(ctx).readDocument(shared, cloud::Source::Server);
    if (sharedRead.doc && madeBy(sharedRead.doc->data, uid)) paths << shared;
    const QString own = QStringLiteral("users/%1/%2/%3").arg(uid, collection, id);
    const auto ownRead = core(ctx).readDocument(own, cloud::Source::Server);
    // A pointer only names the shared document; a full copy holds the fields themselves.
    const bool pointer = ownRead.doc && ownRead.doc->data.contains(QStringLiteral("name"))
                         && ownRead.doc->data.contains(QStringLiteral("id")) && collection == QLatin1String("characters");
    // A full copy counts when there is no shared document, or when the person made the shared one
    // too. A copy of someone else's shared entity therefore gives an empty list, and the handlers
    // answer 404.
    if (ownRead.doc && !pointer && (!sharedRead.doc || !paths.isEmpty())) paths << own;
    return paths;
}

// Fields the server keeps for itself: who made it, when, what others did with it.
bool isServerField(const QString &key) {
    // The set is used twice: updateEntity refuses these keys in an edit, and storyTexts leaves
    // them out of the check for real people. A key added here changes both.
    static const QSet<QString> kept{QStringLiteral("id"),           QStringLiteral("creator_id"),   QStringLiteral("creatorId"),
                                    QStringLiteral("isPublic"),     QStringLiteral("is_public"),    QStringLiteral("creation_timestamp"),
                                    QStringLiteral("picture"),      QStringLiteral("picture_status"), QStringLiteral("likes"),
                                    QStringLiteral("likesCount"),   QStringLiteral("liked_by"),     QStringLiteral("plays")};
    return kept.contains(key);
}

// A letter, then up to 63 letters, digits or underscores: "mood_2" passes, "_mood" and "a.b" do
// not.
bool isFieldName(const QString &key) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,63}$"));
    return allowed.match(key).hasMatch();
}

// A picture this server stored for this person; nothing else may become an entity's picture.
bool isOwnPicture(ServerContext &ctx, const QString &uid, const QString &url) {
    try {
        // refFromURL throws on a URL it cannot place; that counts as not the person's picture, so
        // the request ends in a 400 rather than an error. The folder tested below is the one
        // storePicture writes to, and the two must stay the same.
        const cloud::StorageReference ref = ctx.cloud->storage().refFromURL(url);
        return ref.fullPath().startsWith(QStringLiteral("users/%1/story_pictures/").arg(uid));
    } catch (const std::exception &) {
        return false;
    }
}

// The image type of the first bytes, or empty when they are no picture this app shows.
QByteArray imageType(const QByteArray &bytes) {
    // The type is read from the content, so neither the file's name nor the type the client claims
    // matters.
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) return "png";
    if (bytes.startsWith("\xff\xd8\xff")) return "jpeg";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) return "gif";
    // RIFF is a container that sound and video files use as well, so the four bytes from offset 8
    // must also say WEBP.
    if (bytes.size() > 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return "webp";
    return {};
}

// The arguments are taken by value because the coroutine can outlast the expression that started
// it. A JPEG is named ".jpg", but its content type stays "image/jpeg".
QCoro::Task<QString> storePicture(ServerContext *ctx, QString uid, QByteArray bytes, QByteArray type) {
    const QString name = QUuid::createUuid().toString(QUuid::Id128) + QLatin1Char('.') + QString::fromLatin1(type == "jpeg" ? "jpg" : type);
    auto storing = MediaEndpoints::store(*ctx, QStringLiteral("users/%1/story_pictures/%2").arg(uid, name), std::move(bytes),
                                         QStringLiteral("image/") + QString::fromLatin1(type));
    QString url = co_await std::move(storing);
    co_return url;
}

// A malformed id, an unknown one and another person's all get this same answer, so it does not
// reveal whether someone else's entity exists.
Reply notYours(const QString &word) {
    return Reply::detail(404, word == QLatin1String("character") ? QStringLiteral("No such character of yours.")
                                                                  : QStringLiteral("No such scene of yours."));
}

// Builds the part of the drawing prompt that describes the entity. Missing fields are skipped,
// which lets one list serve both kinds: name "Mira" and tagline "Keeps the lighthouse" give "Mira.
// Keeps the lighthouse". The name or title comes first, so the cut at 1500 characters takes from
// the end of the longer texts.
QString pictureSubject(const CloudMap &data) {
    QStringList words;
    for (const char *key : {"name", "title", "tagline", "description", "appearance"}) {
        const QString text = data.value(QString::fromLatin1(key)).toString().trimmed();
        if (!text.isEmpty()) words << text;
    }
    return words.join(QStringLiteral(". ")).left(1500);
}

// Draws the picture and puts it on the entity; a failure leaves the current picture.
QCoro::Task<> draw(std::shared_ptr<Drawings> drawings, MediaSettings settings, QString uid, QStringList docs, QString prompt) {
    // This runs on after the handler has answered, so all it needs comes in by value, and the
    // shared pointer keeps the flag alive.
    auto making = MediaEndpoint::image(std::move(settings), std::move(prompt), QStringLiteral("1024x1024"));
    const MediaEndpoint::Result made = co_await std::move(making);
    // The drawings may have been closed during the wait, so the flag is read before the context is
    // touched.
    if (!drawings->open) co_return;
    ServerContext *ctx = drawings->ctx;
    // Starting from "failed" means that a drawing that went wrong and a picture that could not be
    // stored both end in a final status instead of staying "pending".
    CloudMap outcome{{QStringLiteral("picture_status"), QStringLiteral("failed")}};
    if (made.ok()) {
        try {
            auto storing = storePicture(ctx, uid, made.data, "png");
            const QString url = co_await std::move(storing);
            // Storing was another wait, so the flag is tested again before the result is used.
            if (!drawings->open) co_return;
            outcome = CloudMap{{QStringLiteral("picture"), url}, {QStringLiteral("picture_status"), QStringLiteral("ready")}};
        } catch (const std::exception &e) {
            qDebug().noquote() << "[story] a drawn picture could not be stored:" << e.what();
        }
    } else {
        // The endpoint's words can quote the prompt: only the status reaches the log.
        qDebug().noquote() << "[story] drawing a picture failed, status" << made.status;
    }
    std::vector<Mutation> writes;
    // The write is merged into the document: only the picture fields change, and edits made to
    // other fields while the picture was drawn stay.
    for (const QString &path : docs) writes.push_back(Mutation::set(path, outcome, true));
    core(*ctx).adminWrite(std::move(writes));
    PublicShare::charge(*ctx, uid, docs);
}

// Starts a new drawing for an entity the person may change. Kind, id and ownership are settled
// before the image settings are loaded, so the 501 about missing settings is given only for an
// entity of their own.
QCoro::Task<Reply> redraw(std::shared_ptr<Drawings> drawings, Request r) {
    ServerContext *ctx = drawings->ctx;
    const QString word = r.params.value(QStringLiteral("kind"));
    const QString collection = collectionOf(word);
    const QString id = r.params.value(QStringLiteral("id"));
    if (collection.isEmpty()) co_return Reply::detail(404, QStringLiteral("Stories hold characters and scenarios only."));
    if (!isEntityId(id)) co_return notYours(word);
    const QStringList docs = ownedDocuments(*ctx, r.uid, collection, id);
    if (docs.isEmpty()) co_return notYours(word);
    auto loading = MediaSettings::load(ctx->dataDirectory, MediaSettings::Kind::Image);
    MediaSettings settings = co_await std::move(loading);
    if (!settings.usable()) co_return Reply::detail(501, settings.problem);
    const auto read = core(*ctx).readDocument(docs.first(), cloud::Source::Server);
    // The document is read after the ownership check and may be gone by then; the prompt then says
    // "untitled".
    const QString subject = read.doc ? pictureSubject(read.doc->data) : QString();
    QString prompt = QStringLiteral("A portrait-style illustration for a story %1: %2")
                         .arg(word == QLatin1String("character") ? QStringLiteral("character") : QStringLiteral("scene"),
                              subject.isEmpty() ? QStringLiteral("untitled") : subject);
    // The person's own art direction, when they gave one.
    const std::optional<Json> body = r.jsonObject();
    // The body is optional on this route: without a JSON object there is simply no direction. A
    // longer direction is cut to 500 characters, not refused.
    if (const QString direction = body ? json::string(*body, "direction").trimmed() : QString(); !direction.isEmpty())
        prompt += QStringLiteral(". Art direction: ") + direction.left(500);
    // "pending" is written before the drawing starts; the other way round it could land on top of
    // the drawing's own "ready" or "failed".
    std::vector<Mutation> pending;
    for (const QString &path : docs)
        pending.push_back(Mutation::set(path, CloudMap{{QStringLiteral("picture_status"), QStringLiteral("pending")}}, true));
    core(*ctx).adminWrite(std::move(pending));
    PublicShare::charge(*ctx, r.uid, docs);
    platform::fireAndForget(draw(drawings, std::move(settings), r.uid, docs, prompt), QStringLiteral("[story] redraw"));
    co_return Reply::json(Json{{"ok", true}, {"picture_status", "pending"}});
}

// What the model fills in for a new character or scene, and which of the fields are lists.
const char *kCreateCharacter = R"(You design a new character for an interactive story from the person's own description. Keep to what they asked for and fill in the rest in the same spirit, in the person's language. When the person gives the character a name, that is its "name", word for word. Never name real people. Answer with ONE JSON object and nothing else: {"name": "2-4 words", "tagline": "one short line", "ai_message": "the character's first message to the person, in their voice", "appearance": "...", "description": "two to four sentences", "backstory": "...", "speaking_style": "...", "traits": ["..."], "quirks": ["..."], "goals": ["..."], "dislikes": ["..."], "tags": ["one-word tags"]}.)";
const char *kCreateScenario = R"(You design a new scene for an interactive story the person plays, from their own description. Keep to what they asked for and fill in the rest in the same spirit, in the person's language. When the person gives the scene a name, that is its "title", word for word. Never name real people. Answer with ONE JSON object and nothing else: {"title": "2-3 words", "description": "two to four sentences", "genre": "...", "setting": "...", "tone": "...", "summary": "...", "ai_message": "the opening narration that puts the person into the scene", "themes": ["lower-case life themes"], "characters": ["..."], "plot_points": ["..."], "goals": ["..."], "challenges": ["..."], "tags": ["..."]}.)";
// These arrays and the two prompts name the same keys. createdFields copies just the keys listed
// here, so one added to a prompt alone is dropped, and one added here alone is never asked for.
const char *const kCharacterTextFields[] = {"name", "tagline", "ai_message", "appearance", "description", "backstory", "speaking_style"};
const char *const kCharacterListFields[] = {"traits", "quirks", "goals", "dislikes", "tags"};
const char *const kScenarioTextFields[] = {"title", "description", "genre", "setting", "tone", "summary", "ai_message"};
const char *const kScenarioListFields[] = {"themes", "characters", "plot_points", "goals", "challenges", "tags"};

// The fields of a model answer, or none when it lacks the name (title) or the first message.
std::optional<CloudMap> createdFields(const QString &modelText, bool character) {
    const Json answer = JournalAnalysis::jsonObjectIn(modelText);
    CloudMap fields;
    for (const char *key : character ? std::span<const char *const>(kCharacterTextFields) : std::span<const char *const>(kScenarioTextFields)) {
        const QString text = json::string(answer, key).trimmed();
        // A blank text leaves its key out, which the check at the end relies on; lists are stored
        // even when empty.
        if (!text.isEmpty()) fields.insert(QString::fromLatin1(key), text.left(StoryEntityEndpoints::MaxFieldLength));
    }
    for (const char *key : character ? std::span<const char *const>(kCharacterListFields) : std::span<const char *const>(kScenarioListFields)) {
        cloud::CloudArray items;
        // Blank items use up no place: of 15 items with 2 blank, the first 12 of the remaining 13
        // are kept, each cut to 200 characters. Themes are stored in lower case; their key is
        // compared through string_view because == on two char pointers would compare addresses,
        // not letters.
        if (const Json *list = json::member(answer, key); list && list->is_array())
            for (const Json &item : *list)
                if (const QString text = json::string(&item).trimmed(); !text.isEmpty() && items.size() < 12)
                    items.emplace_back((key == std::string_view("themes") ? text.toLower() : text).left(200));
        fields.insert(QString::fromLatin1(key), CloudValue(std::move(items)));
    }
    // One missing field discards the whole answer, and createEntity then asks again or gives up
    // with a 502.
    if (!fields.contains(QString::fromLatin1(character ? "name" : "title")) || !fields.contains(QStringLiteral("ai_message")))
        return std::nullopt;
    // For a character the first message is stored under both keys.
    if (character) fields.insert(QStringLiteral("greeting"), fields.value(QStringLiteral("ai_message")).toString());
    return fields;
}

// Makes a new private entity from the person's description. The request is fully checked before
// the model is asked, so a refused one costs no model call. The shared document and the entry in
// the person's list are written next, and the drawing starts last.
QCoro::Task<Reply> createEntity(std::shared_ptr<Drawings> drawings, Request r, QString word) {
    ServerContext *ctx = drawings->ctx;
    const bool character = word == QLatin1String("character");
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The request needs a JSON object."));
    const QString creator = json::string(*body, "creator_id");
    if (creator != r.uid && !creator.startsWith(r.uid + QLatin1Char('_')))
        co_return Reply::detail(403, QStringLiteral("Stories are made as one of your own avatars."));
    // The test above allows anything after the underscore: "u7_a/b" passes it and is stopped here.
    if (!isEntityId(creator)) co_return Reply::detail(400, QStringLiteral("\"creator_id\" is not an avatar id."));
    const QString description = json::string(*body, "description").trimmed();
    // The length is taken after trimming, so spaces do not help. The message spells out its
    // number, so it must be changed along with ShortestDescription.
    if (description.size() < StoryEntityEndpoints::ShortestDescription)
        co_return Reply::detail(400, QStringLiteral("Say a little more: the description needs at least 20 characters."));
    // Kept whole beside what the model makes of it, so it is held to a field's length.
    if (description.size() > StoryEntityEndpoints::MaxFieldLength)
        co_return Reply::detail(400, QStringLiteral("The description can be up to %1 characters. Please shorten it.")
                                         .arg(StoryEntityEndpoints::MaxFieldLength));
    const QString picture = json::string(*body, "picture_url");
    if (!picture.isEmpty() && !isOwnPicture(*ctx, r.uid, picture))
        co_return Reply::detail(400, QStringLiteral("Upload the picture first: only pictures stored here can be used."));

    auto loadingModel = ModelSettings::load(ctx->dataDirectory);
    const ModelSettings model = co_await std::move(loadingModel);
    if (!model.usable()) co_return Reply::detail(503, model.problem);
    Json messages = Json::array({{{"role", "system"}, {"content", character ? kCreateCharacter : kCreateScenario}},
                                 {{"role", "user"}, {"content", description.left(StoryEntityEndpoints::MaxFieldLength).toStdString()}}});
    std::optional<CloudMap> fields;
    // Models slip now and then: an unreadable first answer is asked once more.
    for (int attempt = 0; attempt < 2 && !fields; ++attempt) {
        auto asking = JournalAnalysis::askModel(model, messages, 0.8);
        const JournalAnalysis::ModelText answer = co_await std::move(asking);
        // A failed call ends the request; the loop asks again only when an answer came back but
        // was unusable.
        if (!answer.failure.isEmpty()) co_return Reply::detail(502, answer.failure);
        fields = createdFields(answer.text, character);
    }
    if (!fields) co_return Reply::detail(502, QStringLiteral("The model's answer held no %1.").arg(character ? QStringLiteral("character") : QStringLiteral("scene")));

    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    const QString collection = collectionOf(word);
    CloudMap data = *fields;
    data.insert(QStringLiteral("id"), id);
    data.insert(QStringLiteral("creator_id"), creator);
    // storyTexts reads this field too, so a real name in the person's own words is found even when
    // the model left it out.
    data.insert(QStringLiteral("user_description"), description);
    // A new entity starts private. updateEntity refuses this key, so going public leads through
    // setVisibility and its question about real people.
    data.insert(QStringLiteral("isPublic"), false);
    data.insert(QStringLiteral("likes"), 0);
    // Cards read their creation time as text; a stored time would make the card unreadable.
    data.insert(QStringLiteral("creation_timestamp"), platform::text::isoUtc(platform::now()));
    data.insert(QStringLiteral("created_at"), CloudValue::serverTimestamp());

    auto loadingMedia = MediaSettings::load(ctx->dataDirectory, MediaSettings::Kind::Image);
    MediaSettings media = co_await std::move(loadingMedia);
    // Missing image settings do not stop a creation: the entity is stored with the status "none".
    // An uploaded picture takes the place of a drawing.
    const bool drawing = picture.isEmpty() && media.usable();
    if (!picture.isEmpty()) {
        data.insert(QStringLiteral("picture"), picture);
        data.insert(QStringLiteral("picture_status"), QStringLiteral("ready"));
    } else {
        data.insert(QStringLiteral("picture_status"), drawing ? QStringLiteral("pending") : QStringLiteral("none"));
    }
    const QString shared = collection + QLatin1Char('/') + id;
    // The person's own list names the shared document; every change goes to the shared one.
    const QString own = QStringLiteral("users/%1/%2/%3").arg(r.uid, collection, id);
    CloudMap pointer{{QStringLiteral("id"), id}, {QStringLiteral("created_at"), CloudValue::serverTimestamp()}};
    pointer.insert(QString::fromLatin1(character ? "name" : "title"), fields->value(QString::fromLatin1(character ? "name" : "title")));
    // Both documents go into one adminWrite call. The drawing is started only after it returns, so
    // draw finds the shared document in place.
    std::vector<Mutation> writes{Mutation::create(shared, data), Mutation::set(own, pointer, false)};
    try {
        core(*ctx).adminWrite(std::move(writes));
    } catch (const std::exception &e) {
        co_return Reply::detail(500, QStringLiteral("It could not be stored: ") + QString::fromUtf8(e.what()));
    }
    PublicShare::charge(*ctx, r.uid, {shared});
    if (drawing) {
        const QString prompt = QStringLiteral("A portrait-style illustration for a story %1: %2")
                                   .arg(character ? QStringLiteral("character") : QStringLiteral("scene"), pictureSubject(data));
        // Only the shared path is given, so the finished picture is written there and not to the
        // person's list entry.
        platform::fireAndForget(draw(drawings, std::move(media), r.uid, QStringList{shared}, prompt), QStringLiteral("[story] draw"));
    }
    // The id is sent twice, under "id" for both kinds and under a key that names the kind.
    co_return Reply::json(Json{{"success", true}, {"id", id.toStdString()},
                               {character ? "character_id" : "scenario_id", id.toStdString()}});
}

// The texts of a story's fields that a reader sees, one per line.
QString storyTexts(const CloudMap &fields) {
    // setVisibility passes the stored document and updateEntity just the changes. The line breaks
    // keep the last word of one field from joining the first of the next, which could hide or
    // invent a name.
    QStringList texts;
    for (const auto &[key, value] : fields)
        if (value.type() == CloudValue::Type::String && !isServerField(key)) texts.append(value.toString());
    return texts.join(u'\n');
}

Json namesList(const QStringList &people) {
    Json list = Json::array();
    for (const QString &p : people) list.push_back(p.toStdString());
    return list;
}

// Sets isPublic on each document the person may change. A 409 here is a question, not a failure:
// it lists the people found, and the same request with "confirm_people" true goes through. Making
// an entity private asks nothing.
QCoro::Task<Reply> setVisibility(ServerContext *ctx, Request r, QString word) {
    const QString id = r.params.value(QStringLiteral("id"));
    const std::optional<Json> body = r.jsonObject();
    const Json *isPublic = body ? json::member(*body, "is_public") : nullptr;
    // Only a real boolean will do; a missing value, null or the text "true" is refused instead of
    // being taken as private.
    if (!isPublic || !isPublic->is_boolean()) co_return Reply::detail(400, QStringLiteral("Say whether it is public: \"is_public\" true or false."));
    if (!isEntityId(id)) co_return notYours(word);
    const QStringList docs = ownedDocuments(*ctx, r.uid, collectionOf(word), id);
    if (docs.isEmpty()) co_return notYours(word);
    // Going public asks first when the story names people from the person's journal.
    if (isPublic->get<bool>() && !json::isTrue(*body, "confirm_people")) {
        const auto read = core(*ctx).readDocument(docs.first(), cloud::Source::Server);
        const QString texts = read.doc ? storyTexts(read.doc->data) : QString();
        const QStringList people = co_await StoryPeopleCheck::realPeopleIn(ctx, r.uid, texts);
        if (!people.isEmpty())
            co_return Reply::json(409, Json{{"detail", {{"reason", "names_real_people"}, {"people", namesList(people)}}}});
    }
    std::vector<Mutation> writes;
    // Only this one field is updated; the rest of each document stays as it is.
    for (const QString &path : docs)
        writes.push_back(Mutation::update(path, CloudMap{{QStringLiteral("isPublic"), isPublic->get<bool>()}}));
    core(*ctx).adminWrite(std::move(writes));
    PublicShare::charge(*ctx, r.uid, docs);
    co_return Reply::json(Json{{"ok", true}, {"is_public", isPublic->get<bool>()}});
}

// Applies an edit to the texts, the picture or both. Each key is checked before anything is
// written, so one bad key refuses the whole edit and no part of it is stored.
QCoro::Task<Reply> updateEntity(ServerContext *ctx, Request r) {
    const QString word = r.params.value(QStringLiteral("kind"));
    const QString collection = collectionOf(word);
    const QString id = r.params.value(QStringLiteral("id"));
    if (collection.isEmpty()) co_return Reply::detail(404, QStringLiteral("Stories hold characters and scenarios only."));
    const std::optional<Json> body = r.jsonObject();
    // This points into body, so body has to stay alive as long as fields is used. A null "fields"
    // counts as missing, which allows a request with only a picture.
    const Json *fields = body ? json::member(*body, "fields") : nullptr;
    if (fields && !fields->is_null() && !fields->is_object()) co_return Reply::detail(400, QStringLiteral("\"fields\" must be an object."));
    if (!body) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
    if (!isEntityId(id)) co_return notYours(word);
    const QStringList docs = ownedDocuments(*ctx, r.uid, collection, id);
    if (docs.isEmpty()) co_return notYours(word);

    CloudMap changes;
    if (fields && fields->is_object()) {
        for (auto it = fields->begin(); it != fields->end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            // The name is cut in the message because a refused key can be of any length.
            if (!isFieldName(key)) co_return Reply::detail(400, QStringLiteral("\"%1\" is not a field name.").arg(key.left(64)));
            // "picture" is among these keys, so a picture can be changed only through
            // "picture_url" below, where its owner is checked.
            if (isServerField(key)) co_return Reply::detail(400, QStringLiteral("\"%1\" cannot be edited.").arg(key));
            changes.insert(key, CloudValue::fromJson(it.value()));
        }
    }
    const QString picture = json::string(*body, "picture_url");
    if (!picture.isEmpty()) {
        if (!isOwnPicture(*ctx, r.uid, picture))
            co_return Reply::detail(400, QStringLiteral("Upload the picture first: only pictures stored here can be used."));
        changes.insert(QStringLiteral("picture"), picture);
        changes.insert(QStringLiteral("picture_status"), QStringLiteral("ready"));
    }
    // Nothing to change is a success: no document is written and updated_at stays as it was.
    if (changes.isEmpty()) co_return Reply::json(Json{{"ok", true}});
    if (!json::isTrue(*body, "confirm_people")) {
        // Only the texts in this edit are checked, so an edit is not held up by a name already
        // stored in another field.
        const QStringList people = co_await StoryPeopleCheck::realPeopleIn(ctx, r.uid, storyTexts(changes));
        if (!people.isEmpty())
            co_return Reply::json(409, Json{{"detail",
                                             {{"error", "names_real_people"},
                                              {"message", "This names real people from your life."},
                                              {"people", namesList(people)}}}});
    }
    // Added after the test for an empty edit, which would otherwise never find one.
    changes.insert(QStringLiteral("updated_at"), CloudValue::serverTimestamp());
    std::vector<Mutation> writes;
    for (const QString &path : docs) writes.push_back(Mutation::set(path, changes, true));
    try {
        core(*ctx).adminWrite(std::move(writes));
    } catch (const std::exception &e) {
        // The values came from the sender, so a write that fails is answered as a bad request.
        co_return Reply::detail(400, QStringLiteral("These changes cannot be stored: ") + QString::fromUtf8(e.what()));
    }
    PublicShare::charge(*ctx, r.uid, docs);
    co_return Reply::json(Json{{"ok", true}});
}

// Stores an uploaded picture and answers with its URL; no entity is touched. The client sends that
// URL as "picture_url" when it creates or edits one, and isOwnPicture accepts it because it lies
// in the person's own folder.
QCoro::Task<Reply> uploadPicture(ServerContext *ctx, Request r) {
    const std::optional<MultipartForm> form = MultipartForm::parse(r.header("Content-Type"), r.body);
    if (!form) co_return Reply::detail(400, QStringLiteral("Send the picture as a multipart form."));
    const MultipartForm::Part *file = form->part("file");
    if (!file || file->body.isEmpty()) co_return Reply::detail(400, QStringLiteral("The form has no picture in its \"file\" part."));
    // The limit applies to the file part, not to the form around it, and is tested before the
    // bytes are looked at or copied.
    if (file->body.size() > StoryEntityEndpoints::MaxPictureBytes)
        co_return Reply::detail(413, QStringLiteral("That picture is larger than 20 MB."));
    // A text file renamed to ".png" ends here with a 415.
    const QByteArray type = imageType(file->body);
    if (type.isEmpty()) co_return Reply::detail(415, QStringLiteral("That file is not a picture (PNG, JPEG, GIF or WebP)."));
    try {
        auto storing = storePicture(ctx, r.uid, file->body, type);
        const QString url = co_await std::move(storing);
        co_return Reply::json(Json{{"url", url.toStdString()}});
    } catch (const std::exception &e) {
        co_return Reply::detail(500, QStringLiteral("The picture could not be stored: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace story_routes

void StoryEntityEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace story_routes;
    // The routes keep this pointer, so the context must outlive the table.
    ServerContext *ctx = &context;
    writesForOthers(routes.add("PUT", "/character/{id}/visibility", Access::Person,
               [ctx](Request r) { return setVisibility(ctx, std::move(r), QStringLiteral("character")); })).jsonBody = true;
    writesForOthers(routes.add("PUT", "/scenario/{id}/visibility", Access::Person,
               [ctx](Request r) { return setVisibility(ctx, std::move(r), QStringLiteral("scenario")); })).jsonBody = true;
    writesForOthers(routes.add("PATCH", "/story/{kind}/{id}", Access::Person, [ctx](Request r) { return updateEntity(ctx, std::move(r)); })).jsonBody = true;
    // The upload is a multipart form, so this route is not marked as taking a JSON body.
    routes.add("POST", "/story/upload-image", Access::Person, [ctx](Request r) { return uploadPicture(ctx, std::move(r)); });
    // Made in place: a copied owner would close the drawings when the copy goes.
    auto owner = std::make_shared<DrawingsOwner>(ctx);
    // The three routes that can draw share one owner, which lives as long as any of them. A
    // handler gets only the inner Drawings, so a running drawing does not keep the owner alive and
    // can see that it was closed. This route is not marked jsonBody, which fits redraw's optional
    // direction.
    writesForOthers(routes.add("POST", "/story/{kind}/{id}/picture/redraw", Access::Person,
               [owner](Request r) { return redraw(owner->drawings, std::move(r)); }));
    writesForOthers(routes.add("POST", "/character/create", Access::Person,
               [owner](Request r) { return createEntity(owner->drawings, std::move(r), QStringLiteral("character")); })).jsonBody = true;
    writesForOthers(routes.add("POST", "/scenario/create", Access::Person,
               [owner](Request r) { return createEntity(owner->drawings, std::move(r), QStringLiteral("scenario")); })).jsonBody = true;
}

} // namespace qh::server
