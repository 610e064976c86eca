/*
 * Serves two listings, characters and scenarios, that other people made and marked public. Both
 * routes take the same path: pageOf reads the paging, publicOthers filters and sorts the whole
 * collection, and a loop cuts out the page. They differ in the reply: characters come as short
 * items beside a second array of whole records, while each scenario is one record with the short
 * keys laid over it. The avatar id in the path is required but does not affect the choice.
 */
#include "server/characters/character_recommendation_endpoints.h"

#include <algorithm>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/stored_doc.h"
#include "server/http_types.h"

namespace qh::server {

namespace {

namespace cloud = platform::cloud;

// The creation time is kept twice, as a number for sorting and as text for the reply. The text can
// be filled while the number is 0, when a stored string could not be read as a date.
struct Found {
    QString id;
    std::int64_t createdMicros = 0;
    QString createdText;
    cloud::CloudMap data;
};

QString textOf(const cloud::CloudMap &m, const char *key) {
    const cloud::CloudValue *v = m.find(QString::fromLatin1(key));
    return v && v->type() == cloud::CloudValue::Type::String ? v->toString() : QString();
}

// A creation time as stored (a database time or ISO text), for ordering and for the reply.
std::pair<std::int64_t, QString> createdOf(const cloud::CloudMap &m) {
    // The first of the two keys that holds a database time or a string decides; a value of another
    // type is passed over and the next key is tried.
    for (const char *key : {"createdAt", "created_at"}) {
        const cloud::CloudValue *v = m.find(QString::fromLatin1(key));
        if (!v) continue;
        if (v->type() == cloud::CloudValue::Type::Timestamp) {
            const platform::Timestamp t = v->toTimestamp();
            return {t.micros(), t.toDateTime().toString(Qt::ISODateWithMs)};
        }
        if (v->type() == cloud::CloudValue::Type::String) {
            // Milliseconds are multiplied by 1000 so that text dates sort together with database
            // times: 2024-01-01T00:00:00Z is 1704067200000 ms and becomes 1704067200000000. Text
            // that is no valid date sorts as 0 but is still returned as it was stored.
            const QDateTime at = QDateTime::fromString(v->toString(), Qt::ISODateWithMs);
            return {at.isValid() ? at.toMSecsSinceEpoch() * 1000 : 0, v->toString()};
        }
    }
    return {0, QString()};
}

// Public entries of the shared collection that the person did not make, newest first.
std::vector<Found> publicOthers(ServerContext *ctx, const QString &collection, const QString &uid) {
    std::vector<Found> out;
    for (const auto &doc : ctx->adminDb().adminDump(collection)) {
        // Only documents directly in the collection count: characters/c1 has one slash and passes,
        // characters/c1/x/y has three and is skipped.
        if (!doc || doc->path.count(u'/') != 1 || !doc->path.startsWith(collection + u'/')) continue;
        const cloud::CloudValue *isPublic = doc->data.find(QStringLiteral("isPublic"));
        // An entry must carry the boolean true to be listed, so one without the flag stays hidden.
        if (!isPublic || isPublic->type() != cloud::CloudValue::Type::Bool || !isPublic->toBool()) continue;
        const QString creator = textOf(doc->data, "creator_id");
        // The person's entries carry either the bare uid or the uid, an underscore and more. For
        // u1 both u1 and u1_a7 are skipped, while u12 stays because the underscore is part of the
        // test. Entries without a creator_id are kept.
        if (creator == uid || creator.startsWith(uid + u'_')) continue;
        const auto [micros, text] = createdOf(doc->data);
        out.push_back({doc->path.section(u'/', 1), micros, text, doc->data});
    }
    std::stable_sort(out.begin(), out.end(), [](const Found &a, const Found &b) { return a.createdMicros > b.createdMicros; });
    return out;
}

// Gives the limit first and the offset second, in the order both routes unpack them. A missing,
// unreadable, zero or negative limit becomes the default, a larger one is capped, and a negative
// offset becomes 0 so that the later cast to size_t can't wrap.
std::pair<int, int> pageOf(const Request &r) {
    bool ok = false;
    int limit = r.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    if (!ok || limit <= 0) limit = CharacterRecommendationEndpoints::DefaultLimit;
    return {std::min(limit, CharacterRecommendationEndpoints::MaxLimit), std::max(0, r.query.queryItemValue(QStringLiteral("offset")).toInt())};
}

// The stored record as plain JSON with its document id, as the card readers take it.
Json cardOf(const Found &f) {
    Json card = cloud::toJson(f.data);
    // The next line sets a key by name, which needs an object.
    if (!card.is_object()) card = Json::object();
    // Set after the conversion, so the document's id wins over any "id" field stored in the
    // record.
    card["id"] = f.id.toStdString();
    return card;
}

} // namespace

void CharacterRecommendationEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    routes.add("GET", "/character/recommendations/{avatarId}", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        if (r.params.value(QStringLiteral("avatarId")).trimmed().isEmpty()) co_return Reply::detail(400, QStringLiteral("Name the avatar."));
        const auto [limit, offset] = pageOf(r);
        const std::vector<Found> all = publicOthers(ctx, QStringLiteral("characters"), r.uid);
        Json items = Json::array();
        Json cards = Json::array();
        // The filtered list is cut by position: with 35 entries, offset 20 and limit 10 it sends
        // entries 20 to 29, and the total below still says 35.
        for (size_t i = static_cast<size_t>(offset); i < all.size() && items.size() < static_cast<size_t>(limit); ++i) {
            const Found &f = all[i];
            Json item{{"character_id", f.id.toStdString()}, {"name", textOf(f.data, "name").toStdString()}};
            const QString summary = textOf(f.data, "summary");
            // The summary, creator and creation time are left out when empty, whereas the name is
            // sent even when it is an empty string.
            if (!summary.isEmpty()) item["summary"] = summary.toStdString();
            const QString creator = textOf(f.data, "creator_id");
            if (!creator.isEmpty()) item["creator_id"] = creator.toStdString();
            if (!f.createdText.isEmpty()) item["created_at"] = f.createdText.toStdString();
            items.push_back(std::move(item));
            // Both arrays grow in the same pass, so the same index means the same character in
            // each.
            cards.push_back(cardOf(f));
        }
        const qint64 total = static_cast<qint64>(all.size());
        // "characters" holds the whole records, for callers that show the cards at once.
        Json reply{{"recommendations", items}, {"characters", cards}, {"total", total}, {"recommendation_type", "trending"}, {"user_profile_used", false}};
        co_return Reply::json(reply);
    });
    routes.add("GET", "/scenario/recommendations/{avatarId}", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        if (r.params.value(QStringLiteral("avatarId")).trimmed().isEmpty()) co_return Reply::detail(400, QStringLiteral("Name the avatar."));
        const auto [limit, offset] = pageOf(r);
        const std::vector<Found> all = publicOthers(ctx, QStringLiteral("scenarios"), r.uid);
        Json items = Json::array();
        for (size_t i = static_cast<size_t>(offset); i < all.size() && items.size() < static_cast<size_t>(limit); ++i) {
            const Found &f = all[i];
            // These four keys are present even when empty. Since they are laid over the record
            // below, a title stored as something other than a string reaches the reader as an
            // empty string.
            Json item{{"scenario_id", f.id.toStdString()},
                      {"title", textOf(f.data, "title").toStdString()},
                      {"description", textOf(f.data, "description").toStdString()},
                      {"creator_id", textOf(f.data, "creator_id").toStdString()}};
            if (!f.createdText.isEmpty()) item["created_at"] = f.createdText.toStdString();
            Json card = cardOf(f);
            // Without a usable creation time, a created_at of some other type could still sit in
            // the record. Removing it means that readers get either text under this key or no key.
            if (f.createdText.isEmpty()) card.erase("created_at");
            // The whole record with the listing's own keys over it, for readers of either form.
            for (auto it = item.begin(); it != item.end(); ++it) card[it.key()] = it.value();
            items.push_back(std::move(card));
        }
        // Counted before paging, as in the character listing, but sent under the name total_count
        // instead of total.
        const qint64 total = static_cast<qint64>(all.size());
        Json reply{{"scenarios", items}, {"total_count", total}, {"recommendation_type", "trending"}, {"user_profile_used", false}};
        co_return Reply::json(reply);
    });
}

} // namespace qh::server
