#include "server/sign_in/avatar_endpoints.h"

#include <QDebug>
#include <QUuid>

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/cloud/storage/upload_task.h"
#include "server/media/media_endpoint.h"
#include "server/media/media_endpoints.h"
#include "server/media/media_settings.h"
#include "server/sign_in/avatar_portrait.h"

namespace qh::server {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::detail::Mutation;

platform::cloud::detail::DbCore &avatarDb(ServerContext &context) { return platform::cloud::AdminAccess::core(context.cloud->db()); }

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
// own storage path and answers its address.
QCoro::Task<QString> storePortrait(ServerContext &context, QString uid, QString avatarId, QString name, QString prompt) {
    QByteArray picture;
    auto loading = MediaSettings::load(context.dataDirectory, MediaSettings::Kind::Image);
    const MediaSettings settings = co_await std::move(loading);
    if (settings.usable()) {
        auto making = MediaEndpoint::image(settings, prompt, QStringLiteral("1024x1024"));
        const MediaEndpoint::Result made = co_await std::move(making);
        if (made.ok()) picture = made.data;
        // The endpoint's words may quote the prompt: only the status is logged.
        else qWarning().noquote() << "[avatars] the picture endpoint failed (" << made.status << "); the portrait is drawn here";
    }
    if (picture.isEmpty()) picture = drawnPortrait(name);
    auto storing = MediaEndpoints::store(context, QStringLiteral("users/%1/avatars/%2.png").arg(uid, avatarId), picture,
                                         QStringLiteral("image/png"));
    co_return co_await std::move(storing);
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
        // Names are the person's own to choose: only an empty one is refused.
        if (r.params.value(QStringLiteral("name")).trimmed().isEmpty())
            co_return Reply::json(Json{{"available", false}, {"message", "Enter a name for your avatar."}});
        co_return Reply::json(Json{{"available", true}, {"message", "This name is available."}});
    });

    routes.add("POST", "/avatars/start", Access::Person, [context = &_context](Request r) -> QCoro::Task<Reply> {
        const Json body = parseJson(r.body);
        if (!body.is_object()) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
        const QString executionId = newId("gen_");
        const QString avatarId = newId("av_");
        QString name = json::string(body, "username").trimmed();
        if (name.isEmpty()) name = QStringLiteral("My Avatar");
        // The person's photo as it is, else a portrait drawn here: onboarding always ends
        // with an avatar.
        QString photo = json::string(body, "reference_image_url");
        QString description = json::string(body, "avatar_description").trimmed();
        if (description.isEmpty()) description = json::string(body, "bio").trimmed();
        if (!json::isTrue(json::member(body, "skip_image_generation")) || photo.isEmpty()) {
            try {
                auto making = storePortrait(*context, r.uid, avatarId, name, portraitPrompt(name, description, {}));
                photo = co_await std::move(making);
            } catch (const std::exception &e) {
                co_return Reply::detail(500, QStringLiteral("Your avatar's picture could not be saved: ") + QString::fromUtf8(e.what()));
            }
        }
        CloudMap job{{QStringLiteral("userId"), r.uid},
                     {QStringLiteral("status"), QStringLiteral("completed")},
                     {QStringLiteral("image_url"), photo},
                     {QStringLiteral("avatar_id"), avatarId},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("description"), description},
                     {QStringLiteral("finalized"), false},
                     {QStringLiteral("createdAt"), CloudValue::serverTimestamp()}};
        avatarDb(*context).adminWrite({Mutation::set(jobPath(executionId), std::move(job), false)});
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

    routes.add("POST", "/avatars/finalize", Access::Person, [context = &_context](Request r) -> QCoro::Task<Reply> {
        const Json body = parseJson(r.body);
        const std::optional<CloudMap> job = jobOf(*context, r.uid, json::string(body, "execution_id"));
        if (!job) co_return Reply::detail(404, QStringLiteral("No such avatar job."));
        const QString avatarId = job->value(QStringLiteral("avatar_id")).toString();
        QString picture = json::string(body, "image_url");
        if (picture.isEmpty()) picture = job->value(QStringLiteral("image_url")).toString();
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
        Json answer = jobAnswer(*job);
        answer["image_url"] = picture.toStdString();
        answer["success"] = true;
        co_return Reply::json(answer);
    });

    routes.add("POST", "/avatars/generate-image", Access::Person, [context = &_context](Request r) -> QCoro::Task<Reply> {
        const std::optional<Json> body = r.jsonObject();
        if (!body) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
        if (json::string(*body, "user_id") != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's avatar."));
        QString name = json::string(*body, "avatar_name").trimmed();
        if (name.isEmpty()) name = QStringLiteral("My Avatar");
        const QString prompt = portraitPrompt(name, json::string(*body, "description"), json::string(*body, "requested_style"));
        const QString pictureId = newId("img_");
        QString url;
        try {
            auto making = storePortrait(*context, r.uid, pictureId, name, prompt);
            url = co_await std::move(making);
        } catch (const std::exception &e) {
            co_return Reply::detail(500, QStringLiteral("Your avatar's picture could not be saved: ") + QString::fromUtf8(e.what()));
        }
        co_return Reply::json(Json{{"success", true}, {"image_url", url.toStdString()}, {"avatar_name", name.toStdString()}});
    });

    routes.add("POST", "/avatars/seed-life-context", Access::Person, [](Request) -> QCoro::Task<Reply> {
        co_return Reply::detail(501, QStringLiteral("This server does not seed an avatar's life context yet."));
    });
}

} // namespace qh::server
