#include "server/sign_in/avatar_endpoints.h"

#include <QDebug>
#include <QUuid>

#include "platform/cloud/db/document_owner.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/cloud/storage/upload_task.h"
#include "server/cloud/public_share.h"
#include "server/media/media_endpoint.h"
#include "server/cloud/access_rules.h"
#include "server/cloud/reserved_names.h"
#include "server/media/media_endpoints.h"
#include "server/media/media_settings.h"
#include "server/sign_in/avatar_portrait.h"

namespace qh::server {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::detail::Mutation;

platform::cloud::detail::DbCore &avatarDb(ServerContext &context) { return context.adminDb(); }

QString jobPath(const QString &executionId) { return QStringLiteral("generation_processes/") + executionId; }

QString newId(const char *prefix) {
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(20);
}

// The person's own job, or none (unknown id, or someone else's).
std::optional<CloudMap> jobOf(ServerContext &context, const QString &uid, const QString &executionId) {
    if (executionId.isEmpty() || executionId.contains(u'/')) return std::nullopt;
    const auto read = avatarDb(context).readDocument(jobPath(executionId), platform::cloud::Source::Server);
    if (!read.doc || read.doc->data.value(QStringLiteral("userId")).toString() != uid) return std::nullopt;
    return read.doc->data;
}

// The words a portrait is made from, within the endpoint's prompt cap.
QString portraitPrompt(const QString &name, const QString &description, const QString &style) {
    QString prompt = QStringLiteral("A head-and-shoulders portrait of %1, an avatar, facing the viewer.").arg(name.left(80));
    if (!style.trimmed().isEmpty()) prompt += QStringLiteral(" Style: ") + style.trimmed().left(200) + u'.';
    if (!description.trimmed().isEmpty()) prompt += u' ' + description.trimmed();
    return prompt.left(MediaEndpoint::PromptLimit);
}

// Makes the portrait through the picture endpoint when one is set, else draws it here (also
// when the endpoint fails: an avatar always ends with a picture), keeps it under the person's
// own storage path and answers its address. Throws when storage refused it or the server stopped.
QCoro::Task<QString> storePortrait(std::shared_ptr<Drawings> drawings, MediaSettings settings, QString uid, QString pictureId,
                                   QString name, QString prompt) {
    QByteArray picture;
    if (settings.usable()) {
        auto making = MediaEndpoint::image(std::move(settings), prompt, QStringLiteral("1024x1024"));
        const MediaEndpoint::Result made = co_await std::move(making);
        if (made.ok()) picture = made.data;
        // The endpoint's words may quote the prompt: only the status is logged.
        else qWarning().noquote() << "[avatars] the picture endpoint failed (" << made.status << "); the portrait is drawn here";
    }
    if (!drawings->open) throw std::runtime_error("the server stopped");
    if (picture.isEmpty()) picture = drawnPortrait(name);
    auto storing = MediaEndpoints::store(*drawings->ctx, QStringLiteral("users/%1/avatars/%2.png").arg(uid, pictureId), picture,
                                         QStringLiteral("image/png"));
    co_return co_await std::move(storing);
}

// Puts the portrait on the job: "completed" with its address, or "failed" with why.
QCoro::Task<> finishPortrait(std::shared_ptr<Drawings> drawings, MediaSettings settings, QString uid, QString executionId,
                             QString pictureId, QString name, QString prompt) {
    CloudMap outcome;
    try {
        auto making = storePortrait(drawings, std::move(settings), uid, pictureId, name, prompt);
        const QString url = co_await std::move(making);
        outcome = CloudMap{{QStringLiteral("status"), QStringLiteral("completed")}, {QStringLiteral("image_url"), url}};
    } catch (const std::exception &e) {
        outcome = CloudMap{{QStringLiteral("status"), QStringLiteral("failed")},
                           {QStringLiteral("error"), QStringLiteral("Your avatar's picture could not be saved: ") + QString::fromUtf8(e.what())}};
    }
    if (!drawings->open) co_return;
    avatarDb(*drawings->ctx).adminWrite({Mutation::set(jobPath(executionId), std::move(outcome), true)});
}

// Starts the portrait of a job already written as "processing": drawn here it is finished before
// the request is answered; the endpoint makes it in the background (the app listens to the job).
QCoro::Task<> startPortrait(std::shared_ptr<Drawings> drawings, QString uid, QString executionId, QString pictureId, QString name,
                            QString prompt) {
    auto loading = MediaSettings::load(drawings->ctx->dataDirectory, MediaSettings::Kind::Image);
    MediaSettings settings = co_await std::move(loading);
    if (!settings.usable()) {
        auto drawing = finishPortrait(drawings, std::move(settings), uid, executionId, pictureId, name, prompt);
        co_await std::move(drawing);
        co_return;
    }
    platform::fireAndForget(finishPortrait(drawings, std::move(settings), uid, executionId, pictureId, name, prompt),
                            QStringLiteral("[avatars] portrait"));
}

Json jobAnswer(const CloudMap &job) {
    return Json{{"avatar_id", job.value(QStringLiteral("avatar_id")).toString().toStdString()},
                {"image_url", job.value(QStringLiteral("image_url")).toString().toStdString()},
                {"name", job.value(QStringLiteral("name")).toString().toStdString()},
                {"description", job.value(QStringLiteral("description")).toString().toStdString()}};
}

} // namespace

void AvatarEndpoints::addRoutes(RouteTable &routes) {
    routes.add("GET", "/avatars/check-availability/{name}", Access::Person, [](Request r) -> QCoro::Task<Reply> {
        // Names are the person's own to choose: only an empty one, and one that speaks for the
        // product, is refused.
        if (r.params.value(QStringLiteral("name")).trimmed().isEmpty())
            co_return Reply::json(Json{{"available", false}, {"message", "Enter a name for your avatar."}});
        if (ReservedNames::speaksForProduct(r.params.value(QStringLiteral("name"))))
            co_return Reply::json(Json{{"available", false}, {"message", ReservedNames::refusal().toStdString()}});
        // "name" is the accepted form that a new avatar is stored under.
        co_return Reply::json(Json{{"available", true},
                                   {"message", "This name is available."},
                                   {"name", r.params.value(QStringLiteral("name")).trimmed().toStdString()}});
    });

    // Made in place: a copied owner would close the drawings when the copy goes.
    auto owner = std::make_shared<DrawingsOwner>(&_context);
    routes.add("POST", "/avatars/start", Access::Person, [context = &_context, owner](Request r) -> QCoro::Task<Reply> {
        const Json body = parseJson(r.body);
        if (!body.is_object()) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
        const QString executionId = newId("gen_");
        const QString avatarId = newId("av_");
        QString name = json::string(body, "username").trimmed();
        if (name.isEmpty()) name = QStringLiteral("My Avatar");
        if (ReservedNames::speaksForProduct(name)) co_return Reply::detail(400, ReservedNames::refusal());
        // The person's photo as it is, else a portrait drawn here: onboarding always ends
        // with an avatar.
        QString photo = json::string(body, "reference_image_url");
        QString description = json::string(body, "avatar_description").trimmed();
        if (description.isEmpty()) description = json::string(body, "bio").trimmed();
        const bool portrait = !json::isTrue(json::member(body, "skip_image_generation")) || photo.isEmpty();
        CloudMap job{{QStringLiteral("userId"), r.uid},
                     {QStringLiteral("status"), portrait ? QStringLiteral("processing") : QStringLiteral("completed")},
                     {QStringLiteral("image_url"), portrait ? QString() : photo},
                     {QStringLiteral("avatar_id"), avatarId},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("description"), description},
                     {QStringLiteral("finalized"), false},
                     {QStringLiteral("createdAt"), CloudValue::serverTimestamp()}};
        avatarDb(*context).adminWrite({Mutation::set(jobPath(executionId), std::move(job), false)});
        if (portrait) {
            auto starting = startPortrait(owner->drawings, r.uid, executionId, avatarId, name, portraitPrompt(name, description, {}));
            co_await std::move(starting);
        }
        co_return Reply::json(Json{{"success", true},
                                   {"execution_id", executionId.toStdString()},
                                   {"avatar_id", avatarId.toStdString()},
                                   {"name", name.toStdString()},
                                   {"description", description.toStdString()}});
    });

    routes.add("GET", "/avatars/job-status/{id}", Access::Person, [context = &_context](Request r) -> QCoro::Task<Reply> {
        const std::optional<CloudMap> job = jobOf(*context, r.uid, r.params.value(QStringLiteral("id")));
        if (!job) co_return Reply::json(Json{{"status", "not_found"}});
        Json answer = jobAnswer(*job);
        answer["status"] = job->value(QStringLiteral("finalized")).toBool() ? "finalized" : "ready_to_finalize";
        co_return Reply::json(answer);
    });

    writesForOthers(routes.add("POST", "/avatars/finalize", Access::Person, [context = &_context](Request r) -> QCoro::Task<Reply> {
        const Json body = parseJson(r.body);
        const std::optional<CloudMap> job = jobOf(*context, r.uid, json::string(body, "execution_id"));
        if (!job) co_return Reply::detail(404, QStringLiteral("No such avatar job."));
        const QString avatarId = job->value(QStringLiteral("avatar_id")).toString();
        // A job is a document its person may write too: the avatar it names becomes theirs only
        // when it is nobody else's.
        if (avatarId.isEmpty() || avatarId.contains(u'/') || avatarId == u"." || avatarId == u"..")
            co_return Reply::detail(404, QStringLiteral("No such avatar job."));
        if (const auto shared = avatarDb(*context).adminRead(QStringLiteral("avatars/") + avatarId);
            shared && platform::cloud::ownerOf(shared->data) != r.uid)
            co_return Reply::detail(404, QStringLiteral("No such avatar job."));
        QString picture = json::string(body, "image_url");
        if (picture.isEmpty()) picture = job->value(QStringLiteral("image_url")).toString();
        // The avatar is shown to others: its picture comes from the person's own storage.
        if (!picture.isEmpty() && context->storageOwnerOf(picture) != r.uid)
            co_return Reply::detail(400, QStringLiteral("An avatar's picture must be one stored in your own storage here."));
        if (ReservedNames::speaksForProduct(job->value(QStringLiteral("name")).toString()))
            co_return Reply::detail(400, ReservedNames::refusal());
        CloudMap avatar{{QStringLiteral("name"), job->value(QStringLiteral("name"))},
                        {QStringLiteral("imageUrl"), picture},
                        {QStringLiteral("description"), job->value(QStringLiteral("description"))},
                        {QStringLiteral("userId"), r.uid},
                        {QStringLiteral("createdAt"), CloudValue::serverTimestamp()}};
        const QString execution = json::string(body, "execution_id");
        avatarDb(*context).adminWrite({Mutation::set(QStringLiteral("users/%1/avatars/%2").arg(r.uid, avatarId), avatar, false),
                                       Mutation::set(QStringLiteral("avatars/") + avatarId, avatar, false),
                                       Mutation::set(jobPath(execution),
                                                     CloudMap{{QStringLiteral("finalized"), true},
                                                              {QStringLiteral("image_url"), picture}},
                                                     true)});
        PublicShare::charge(*context, r.uid, {QStringLiteral("avatars/") + avatarId});
        Json answer = jobAnswer(*job);
        answer["image_url"] = picture.toStdString();
        answer["success"] = true;
        co_return Reply::json(answer);
    }));

    // Another portrait for an avatar being made: answered with the job at once; the picture
    // lands on generation_processes/{execution_id} as with the first avatar.
    routes.add("POST", "/avatars/generate-image", Access::Person, [context = &_context, owner](Request r) -> QCoro::Task<Reply> {
        const std::optional<Json> body = r.jsonObject();
        if (!body) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
        if (json::string(*body, "user_id") != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's avatar."));
        QString name = json::string(*body, "avatar_name").trimmed();
        if (name.isEmpty()) name = QStringLiteral("My Avatar");
        const QString prompt = portraitPrompt(name, json::string(*body, "description"), json::string(*body, "requested_style"));
        const QString executionId = newId("gen_");
        avatarDb(*context).adminWrite({Mutation::set(jobPath(executionId),
                                                     CloudMap{{QStringLiteral("userId"), r.uid},
                                                              {QStringLiteral("kind"), QStringLiteral("avatar_image")},
                                                              {QStringLiteral("status"), QStringLiteral("processing")},
                                                              {QStringLiteral("name"), name},
                                                              {QStringLiteral("createdAt"), CloudValue::serverTimestamp()}},
                                                     false)});
        auto starting = startPortrait(owner->drawings, r.uid, executionId, newId("img_"), name, prompt);
        co_await std::move(starting);
        Json answer{{"success", true}, {"execution_id", executionId.toStdString()}, {"avatar_name", name.toStdString()}};
        // Drawn here, the picture is there already.
        if (const std::optional<CloudMap> job = jobOf(*context, r.uid, executionId))
            if (const QString url = job->value(QStringLiteral("image_url")).toString(); !url.isEmpty()) answer["image_url"] = url.toStdString();
        co_return Reply::json(answer);
    });

    // The life context seed is the life model's route (LifeModelEndpoints).
}

} // namespace qh::server
