#include "server/sign_in/avatar_endpoints.h"

#include <QUuid>

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/cloud/storage/upload_task.h"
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

// Draws the portrait, keeps it under the person's own storage path and answers its address.
QCoro::Task<QString> storeDrawnPortrait(ServerContext &context, QString uid, QString avatarId, QString name) {
    const platform::cloud::StorageReference ref =
        context.cloud->storage().ref(QStringLiteral("users/%1/avatars/%2.png").arg(uid, avatarId));
    auto upload = ref.putData(drawnPortrait(name), platform::cloud::SettableMetadata{QStringLiteral("image/png"), std::nullopt, {}});
    auto storing = upload->result();
    co_await std::move(storing);
    auto addressing = ref.getDownloadURL();
    co_return co_await std::move(addressing);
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
        if (!json::isTrue(json::member(body, "skip_image_generation")) || photo.isEmpty()) {
            try {
                auto drawing = storeDrawnPortrait(*context, r.uid, avatarId, name);
                photo = co_await std::move(drawing);
            } catch (const std::exception &e) {
                co_return Reply::detail(500, QStringLiteral("Your avatar's picture could not be saved: ") + QString::fromUtf8(e.what()));
            }
        }
        QString description = json::string(body, "avatar_description").trimmed();
        if (description.isEmpty()) description = json::string(body, "bio").trimmed();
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

    routes.add("POST", "/avatars/seed-life-context", Access::Person, [](Request) -> QCoro::Task<Reply> {
        co_return Reply::detail(501, QStringLiteral("This server does not seed an avatar's life context yet."));
    });
}

} // namespace qh::server
