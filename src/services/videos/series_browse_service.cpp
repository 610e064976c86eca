/*
 * Fetches series and their episodes from the website and turns the JSON replies into records.
 * browse and episodes each build a path, pass it to fetch, and hand the parsed reply to the record
 * type's listFromResponse, which runs listOf. Transport is strict and content lenient: a status
 * other than 200 or malformed JSON throws to the caller, while odd fields fall back to defaults
 * and unusable entries are dropped. No state is kept between calls.
 */
#include "services/videos/series_browse_service.h"

#include <QUrl>
#include <QUrlQuery>
#include <cmath>
#include <stdexcept>
#include "base/config/env_config.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"

namespace qh {

namespace {
// Missing and non-text values both read as "", so a field of the wrong kind does not fail the
// record.
QString textField(const Json &json, std::string_view key) {
    const Json *v = json::member(json, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()).trimmed() : QString();
}

// Accepts a number in several forms: 12.9 is cut to 12 and the text " 24 " reads as 24, while
// "24.5" is not a whole number and gives the fallback.
qint64 intField(const Json &json, std::string_view key, qint64 fallback) {
    const Json *v = json::member(json, key);
    if (!v) return fallback;
    if (v->is_number_integer()) return v->get<qint64>();
    if (v->is_number()) {
        const double d = v->get<double>();
        // Casting an infinity or NaN to an integer is undefined, hence the test first.
        return std::isfinite(d) ? static_cast<qint64>(std::trunc(d)) : fallback;
    }
    if (v->is_string()) {
        bool ok = false;
        const qint64 parsed = QString::fromStdString(v->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? parsed : fallback;
    }
    return fallback;
}

// Keeps the reply's order and any duplicates, but skips entries that are not objects or have no
// id. A missing list gives the same empty result as an empty one.
template <typename Record>
QList<Record> listOf(const Json &reply, const char *key) {
    QList<Record> out;
    if (!reply.is_object()) return out;
    const Json *list = json::member(reply, key);
    if (!list || !list->is_array()) return out;
    for (const Json &element : *list) {
        if (!element.is_object()) continue;
        Record record = Record::fromJson(element);
        if (!record.id.isEmpty()) out.append(std::move(record));
    }
    return out;
}

// The path is taken by value so that the coroutine owns it across the suspension; failure is a
// bare pointer and must outlive the call, as the string literals passed below do.
QCoro::Task<Json> fetch(QString path, const char *failure) {
    auto asking = platform::net::get(QUrl(EnvConfig::websiteOrigin() + path), std::chrono::microseconds(SeriesBrowseService::Timeout));
    const platform::net::Response response = co_await std::move(asking);
    // The status is appended to the caller's text, as in "Series browse failed: 503".
    if (response.status != 200) throw std::runtime_error(QStringLiteral("%1%2").arg(QLatin1String(failure)).arg(response.status).toStdString());
    // Parser exceptions are left on here, so a malformed body throws as well.
    co_return Json::parse(response.body.constData(), response.body.constData() + response.body.size());
}
} // namespace

SeriesCard SeriesCard::fromJson(const Json &json) {
    SeriesCard card;
    card.id = textField(json, "id");
    card.title = textField(json, "title");
    card.description = textField(json, "description");
    card.coverUrl = textField(json, "coverUrl");
    card.avatarId = textField(json, "avatarId");
    card.avatarName = textField(json, "avatarName");
    // Any store other than "music" becomes "videos". This must be settled before the format, whose
    // default depends on it.
    card.itemStore = textField(json, "itemStore") == QLatin1String("music") ? QStringLiteral("music") : QStringLiteral("videos");
    card.format = textField(json, "format");
    if (card.format.isEmpty())
        card.format = card.itemStore == QLatin1String("music") ? QStringLiteral("audiobook") : QStringLiteral("show");
    card.itemCount = intField(json, "itemCount", 0);
    // A series has at least one season, so 0 and negative counts are raised to 1.
    card.seasonCount = std::max<qint64>(1, intField(json, "seasonCount", 1));
    card.url = textField(json, "url");
    const QString updated = textField(json, "updatedAt");
    if (!updated.isEmpty()) card.updatedAt = updated;
    return card;
}

// A missing update time is written as null, which fromJson reads back as unset, so a card made by
// fromJson survives the round trip.
Json SeriesCard::toJson() const {
    return Json{{"id", id.toStdString()},
                {"title", title.toStdString()},
                {"description", description.toStdString()},
                {"coverUrl", coverUrl.toStdString()},
                {"avatarId", avatarId.toStdString()},
                {"avatarName", avatarName.toStdString()},
                {"itemStore", itemStore.toStdString()},
                {"format", format.toStdString()},
                {"itemCount", itemCount},
                {"seasonCount", seasonCount},
                {"url", url.toStdString()},
                {"updatedAt", updatedAt ? Json(updatedAt->toStdString()) : Json(nullptr)}};
}

QList<SeriesCard> SeriesCard::listFromResponse(const Json &reply) { return listOf<SeriesCard>(reply, "series"); }

SeriesEpisode SeriesEpisode::fromJson(const Json &json) {
    SeriesEpisode e;
    e.id = textField(json, "id");
    e.title = textField(json, "title");
    e.coverUrl = textField(json, "coverUrl");
    e.durationMs = intField(json, "durationMs", 0);
    e.audioUrl = textField(json, "audioUrl");
    e.videoUrl = textField(json, "videoUrl");
    e.description = textField(json, "description");
    return e;
}

QList<SeriesEpisode> SeriesEpisode::listFromResponse(const Json &reply) { return listOf<SeriesEpisode>(reply, "items"); }

QString SeriesBrowseService::browsePath(const QString &store, const std::optional<QString> &avatarId) {
    QUrlQuery query;
    // Values are encoded before they enter the query, so an "&" cannot start a new parameter:
    // avatar id "a&b" is sent as avatarId=a%26b. An empty store or avatar id adds no filter.
    if (!store.isEmpty()) query.addQueryItem(QStringLiteral("store"), QString::fromLatin1(QUrl::toPercentEncoding(store)));
    if (avatarId && !avatarId->isEmpty())
        query.addQueryItem(QStringLiteral("avatarId"), QString::fromLatin1(QUrl::toPercentEncoding(*avatarId)));
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("24"));
    return QStringLiteral("/api/series/browse?") + query.toString(QUrl::FullyEncoded);
}

QString SeriesBrowseService::episodesPath(const QString &seriesId) {
    // The id is encoded to stay one segment. Only season 1 and at most 50 episodes are requested,
    // whatever the card's seasonCount says.
    return QStringLiteral("/api/studio/collections/") + QString::fromLatin1(QUrl::toPercentEncoding(seriesId)) +
           QStringLiteral("?season=1&limit=50");
}

QCoro::Task<QList<SeriesCard>> SeriesBrowseService::browse(QString store, std::optional<QString> avatarId) {
    auto fetching = fetch(browsePath(store, avatarId), "Series browse failed: ");
    const Json reply = co_await std::move(fetching);
    co_return SeriesCard::listFromResponse(reply);
}

QCoro::Task<QList<SeriesEpisode>> SeriesBrowseService::episodes(QString seriesId) {
    auto fetching = fetch(episodesPath(seriesId), "Series episodes failed: ");
    const Json reply = co_await std::move(fetching);
    co_return SeriesEpisode::listFromResponse(reply);
}

} // namespace qh
