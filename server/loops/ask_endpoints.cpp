/*
 * Stores a person's answer to a card as a verdict on the card's `ask` object and, for two of the
 * three verbs, closes the card. The single POST route checks the verb, then the id, then that the
 * stored card came from an ask, and only then makes one update. The path is built from the
 * caller's own uid, so the id can only pick among that person's cards.
 */
#include "server/loops/ask_endpoints.h"

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

namespace qh::server {

void AskEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    routes.add("POST", "/api/v1/asks/{id}/{verb}", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        using platform::cloud::CloudMap;
        using platform::cloud::detail::Mutation;
        const QString verb = r.params.value(QStringLiteral("verb"));
        if (verb != QLatin1String("done") && verb != QLatin1String("later") && verb != QLatin1String("not-useful"))
            co_return Reply::detail(400, QStringLiteral("Answer an ask with done, later or not-useful."));
        const QString id = r.params.value(QStringLiteral("id"));
        if (!platform::cloud::detail::ResourcePath::checkId(id).isEmpty())
            co_return Reply::detail(404, QStringLiteral("There is no ask with that id."));
        auto &db = ctx->adminDb();
        const QString path = QStringLiteral("users/%1/loops/%2").arg(r.uid, id);
        const auto stored = db.adminRead(path);
        // A missing card gives a null Json here; it and a card of another origin get the same 404.
        const Json doc = stored ? stored->data.toJson() : Json();
        if (!stored || json::string(doc, "origin") != QLatin1String("ask"))
            co_return Reply::detail(404, QStringLiteral("There is no ask with that id."));

        const std::string now = toStd(platform::text::isoUtc(platform::now(), platform::text::IsoFraction::Auto));
        // Copied before the verdict is added, so what the ask already holds is written back with
        // it.
        Json ask = json::object(json::member(doc, "ask")) ? doc["ask"] : Json::object();
        ask["verdict"] = verb == QLatin1String("not-useful") ? "not_useful" : toStd(verb);
        ask["verdict_at"] = now;
        // For "later" these two fields are the whole update: state and closed_at are not touched.
        Json fields{{"ask", ask}, {"updated_at", now}};
        if (verb == QLatin1String("done")) {
            fields["state"] = "done";
            fields["closed_at"] = now;
        } else if (verb == QLatin1String("not-useful")) {
            fields["state"] = "dropped";
            fields["closed_at"] = now;
        }
        db.adminWrite({Mutation::update(path, CloudMap::fromJson(fields))});
        co_return Reply::json(Json{{"ok", true}, {"verdict", ask["verdict"]}});
    });
}

} // namespace qh::server
