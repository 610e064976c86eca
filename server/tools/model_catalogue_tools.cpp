/*
 * Answers two agent tool calls about AI models: which configured endpoint serves a named model,
 * and what a video would cost. Both handlers check their arguments first, then load the saved
 * settings and ask the configured addresses for their model lists, one address after another. The
 * result is a list of endpoints, text first, which each handler turns into its answer. Nothing is
 * kept between requests, so changed settings or a server that has come back show up on the next
 * call.
 */
#include "server/tools/model_catalogue_tools.h"

#include <chrono>
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "server/media/media_settings.h"
#include "server/model/model_settings.h"

namespace qh::server {

namespace {

// Two layers, each with its own success flag: the payload sits at result.data, so a caller unwraps
// twice.
Reply catalogueAnswer(Json result) { return Reply::json(Json{{"success", true}, {"result", {{"success", true}, {"data", std::move(result)}}}}); }

// A missing or unreadable body, or an "arguments" that is not an object, becomes an empty object,
// so the handlers only have to deal with missing fields. The result is a copy because the pointer
// leads into the local body.
Json catalogueArguments(const Request &r) {
    const auto body = r.jsonObject();
    const Json *arguments = body ? json::object(json::member(*body, "arguments")) : nullptr;
    return arguments ? *arguments : Json::object();
}

// One configured endpoint and the models it lists (empty when it lists none or cannot be asked).
struct CatalogueEndpoint {
    QString role;  // "text", "image", "speech", "transcription"
    QString configured;  // the model named for it
    QString provider;
    QStringList listed;
    // Tells an endpoint that answered with no models from one whose request failed; "listed" is
    // empty in both cases.
    bool reached = false;
};

// Writes through the pointer after a suspension, so the caller's flag must live until the task has
// finished.
QCoro::Task<QStringList> catalogueListed(ModelSettings settings, bool *reached) {
    platform::net::Headers headers{{"Accept", "application/json"}};
    if (!settings.apiKey.isEmpty()) headers.append({"Authorization", "Bearer " + settings.apiKey.toUtf8()});
    auto fetching = platform::net::request("GET", settings.endpoint(QStringLiteral("/models")), headers, {}, std::chrono::seconds(8));
    const platform::net::Response response = co_await std::move(fetching);
    QStringList ids;
    *reached = response.isSuccess();
    if (!response.isSuccess()) co_return ids;
    const Json body = parseJson(response.body);
    // The list is accepted under either key; a successful reply with neither gives no ids but
    // still counts as reached.
    if (const Json *list = json::array(json::firstPresent(body, {"data", "models"}))) {
        for (const Json &item : *list) {
            const QString id = item.is_object() ? json::scalarText(json::firstPresent(item, {"id", "model", "name"})).trimmed() : QString();
            // Blank and repeated ids are dropped, and once the limit is met the remaining items
            // add nothing.
            if (!id.isEmpty() && !ids.contains(id) && ids.size() < ModelCatalogueTools::MostListed) ids << id;
        }
    }
    co_return ids;
}

// The text endpoint, then each media endpoint that is set up; one /models read per address.
QCoro::Task<QList<CatalogueEndpoint>> catalogueEndpointsOf(QString dataDirectory) {
    QList<std::pair<QString, ModelSettings>> configured;
    auto loadingText = ModelSettings::load(dataDirectory);
    const ModelSettings text = co_await std::move(loadingText);
    if (text.usable()) configured.append({QStringLiteral("text"), text});
    // This order is also the order of the answer, and it decides which role wins when several
    // endpoints match a model.
    const std::pair<MediaSettings::Kind, const char *> media[] = {{MediaSettings::Kind::Image, "image"},
                                                                  {MediaSettings::Kind::Speech, "speech"},
                                                                  {MediaSettings::Kind::Transcription, "transcription"}};
    for (const auto &[kind, role] : media) {
        auto loadingMedia = MediaSettings::load(dataDirectory, kind);
        const MediaSettings settings = co_await std::move(loadingMedia);
        if (settings.usable()) configured.append({QString::fromLatin1(role), settings.endpoint});
    }
    QList<CatalogueEndpoint> out;
    // Keyed by base address. With text and image on one address and speech on another, two
    // requests are sent and three entries come out, the first two sharing one list.
    QHash<QString, std::pair<QStringList, bool>> asked;
    for (const auto &[role, settings] : configured) {
        if (!asked.contains(settings.baseUrl)) {
            bool reached = false;
            auto listing = catalogueListed(settings, &reached);
            QStringList ids = co_await std::move(listing);
            asked.insert(settings.baseUrl, {ids, reached});
        }
        // The entry is certain to exist here. These names refer into the hash, so they are copied
        // into the result before the next round can insert and move it.
        const auto &[listed, reached] = asked[settings.baseUrl];
        out.append(CatalogueEndpoint{role, settings.model, settings.providerName(), listed, reached});
    }
    co_return out;
}

Json catalogueEndpointsJson(const QList<CatalogueEndpoint> &endpoints) {
    Json out = Json::array();
    for (const CatalogueEndpoint &e : endpoints) {
        Json listed = Json::array();
        for (const QString &id : e.listed) listed.push_back(toStd(id));
        out.push_back(Json{{"makes", toStd(e.role)}, {"model", toStd(e.configured)}, {"provider", toStd(e.provider)},
                           {"lists", std::move(listed)}, {"reached", e.reached}});
    }
    return out;
}

const char *const kCatalogueNoVideo = "No video model is set up on this computer, so video clips cannot be generated or priced here. "
                             "Motion cards without generated footage (render_composition) need no video model and cost nothing.";

QCoro::Task<Reply> catalogueModelGuide(QString dataDirectory, Request r) {
    const Json arguments = catalogueArguments(r);
    const QString model = json::string(arguments, "model").trimmed().left(200);
    if (model.isEmpty()) co_return Reply::detail(400, QStringLiteral("Name the model."));
    const QString imageModel = json::string(arguments, "image_model").trimmed().left(200);
    auto reading = catalogueEndpointsOf(dataDirectory);
    const QList<CatalogueEndpoint> endpoints = co_await std::move(reading);
    // Takes the first match in endpoint order: a model configured for both text and image is
    // reported as making "text". It captures locals by reference, which holds because it runs only
    // inside this handler and never suspends.
    const auto describe = [&](const QString &id) {
        Json d{{"model", toStd(id)}};
        for (const CatalogueEndpoint &e : endpoints) {
            // The configured name counts even when the listing failed or leaves it out. Both
            // comparisons are exact, including case.
            if (e.configured == id || e.listed.contains(id)) {
                d["served"] = true;
                d["provider"] = toStd(e.provider);
                d["makes"] = toStd(e.role);
                d["configured"] = e.configured == id;
                d["guide"] = toStd("The endpoint at " + e.provider + " serves " + id +
                                   " as an OpenAI-compatible model and gives no prompting guide of its own: write plain, "
                                   "specific prompts in the order subject, action, setting, style.");
                return d;
            }
        }
        d["served"] = false;
        d["guide"] = toStd("No endpoint set up on this computer serves " + id + ", so there is no guide for it.");
        return d;
    };
    Json result = describe(model);
    // Present only when the caller named an image model, with the same fields as the main answer.
    if (!imageModel.isEmpty()) result["image_model"] = describe(imageModel);
    result["endpoints"] = catalogueEndpointsJson(endpoints);
    result["video"] = kCatalogueNoVideo;
    co_return catalogueAnswer(std::move(result));
}

QCoro::Task<Reply> catalogueVideoQuote(QString dataDirectory, Request r) {
    const Json arguments = catalogueArguments(r);
    // A missing, zero or negative length is refused before any endpoint is contacted.
    const auto duration = json::optNumber(json::member(arguments, "durationSec"));
    if (!duration || *duration <= 0) co_return Reply::detail(400, QStringLiteral("Give the finished length in seconds (durationSec)."));
    auto reading = catalogueEndpointsOf(dataDirectory);
    const QList<CatalogueEndpoint> endpoints = co_await std::move(reading);
    // A valid request still succeeds, with "available" false and a null total instead of 0, which
    // would read as a free video.
    Json result{{"available", false},
                {"durationSec", *duration},
                {"total_credits", nullptr},
                {"lines", Json::array()},
                {"say", kCatalogueNoVideo},
                {"endpoints", catalogueEndpointsJson(endpoints)}};
    // A caller that asked for a comparison gets an empty list to walk; otherwise the key is
    // absent.
    if (json::isTrue(arguments, "compare")) result["models"] = Json::array();
    co_return catalogueAnswer(std::move(result));
}

} // namespace

void ModelCatalogueTools::addRoutes(RouteTable &routes, ServerContext &context) {
    // The handlers keep this pointer, so the context must outlive the routes. The data directory
    // is read from it on each request and passed by value, so the running coroutine has its own
    // copy.
    ServerContext *ctx = &context;
    routes.add("POST", "/api/agent/server-tools/model_guide/execute", Access::Person,
               [ctx](Request r) { return catalogueModelGuide(ctx->dataDirectory, std::move(r)); });
    routes.add("POST", "/api/agent/server-tools/video_model_quote/execute", Access::Person,
               [ctx](Request r) { return catalogueVideoQuote(ctx->dataDirectory, std::move(r)); });
}

} // namespace qh::server
