/*
 * Recognises finished videos in tool outputs and in stored media cards, and makes the texts and
 * links shown with them. ofToolOutput reads a delivery, context keeps the part of it that a card
 * needs, and ofMedia reads that part back later. Both readers accept a video only if
 * isOurStorageUrl agrees, which asks the registered test or else matches the address against the
 * cloud project's storage with storageObjectOf.
 */
#include "services/ai/video_delivery.h"
#include "platform/registry/registry.h"
#include <QRegularExpression>
#include <QUrl>
#include <cmath>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/text/text_forms.h"
#include "services/ai/events/event_json.h"

namespace qh {

namespace {
using J = EventJson;

// Trimmed text cut to max; anything that is not a text gives the empty text.
QString limitedText(const Json *v, qsizetype max = 2000) {
    if (!v || !v->is_string()) return {};
    return platform::text::cutUtf16(J::text(v).trimmed(), max);
}

// Zero is a valid amount; negative, infinite and non-numeric values count as unknown.
std::optional<double> amount(const Json *v) {
    if (!v || !v->is_number()) return std::nullopt;
    const double d = v->get<double>();
    if (!std::isfinite(d) || d < 0) return std::nullopt;
    return d;
}

QString projectIdOf(const Json *v) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    const QString id = limitedText(v, 128);
    return pattern.match(id).hasMatch() ? id : QString();
}

// Fills in the scheme's usual port, so an https address with ":443" equals one without a port.
int storagePortOf(const QUrl &url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); }

// An unset storage host matches nothing, not even an address whose own host is empty.
bool sameStorageHost(const QString &a, const QString &b) { return !b.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0; }

bool defaultStorageTest(const QString &url) {
    platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
    if (!project) return false;
    const platform::cloud::CloudStorage &storage = project->storage();
    return VideoDelivery::storageObjectOf(url, storage.downloadBase(), storage.objectHost(), storage.bucket()).has_value();
}
} // namespace

bool VideoDelivery::isOurStorageUrl(const QString &url) {
    const auto registered = platform::Registry::instance().tryFind<StorageUrls>();
    return registered ? registered->isOurs(url) : defaultStorageTest(url);
}

std::optional<QString> VideoDelivery::storageObjectOf(const QString &text, const QUrl &downloadBase, const QString &objectHost,
                                                     const QString &bucket) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // An empty bucket is refused here, before any of the three forms compares against it.
    if (!url.isValid() || url.scheme() != downloadBase.scheme() || storagePortOf(url) != storagePortOf(downloadBase)
        || !url.userInfo().isEmpty() || bucket.isEmpty())
        return std::nullopt;
    const QString host = url.host();
    // The path stays encoded while it is split, so that a "%2F" inside an object name is not
    // mistaken for a separator.
    const QString path = url.path(QUrl::FullyEncoded);
    // The object part of the path, still percent-encoded.
    std::optional<QString> encoded;
    if (sameStorageHost(host, downloadBase.host())) {
        // Trailing slashes go, so a base path of "/" becomes empty and the slash required below is
        // not doubled.
        QString basePath = downloadBase.path(QUrl::FullyEncoded);
        while (basePath.endsWith(u'/')) basePath.chop(1);
        static const QRegularExpression api(QStringLiteral("^/v0/b/([^/]+)/o/(.+)$"));
        if (path.startsWith(basePath + u'/')) {
            // For the bucket "media", "/v0/b/media/o/a%2Fb.mp4" leaves "a%2Fb.mp4", which is
            // decoded to "a/b.mp4" at the end.
            const auto m = api.match(path.mid(basePath.size()));
            if (m.hasMatch() && QUrl::fromPercentEncoding(m.captured(1).toUtf8()) == bucket) encoded = m.captured(2);
        }
    }
    if (!encoded && sameStorageHost(host, objectHost)) {
        // The search starts after the leading slash: in "/media/a/b.mp4" the next slash is at 6,
        // so the bucket is "media" and the object "a/b.mp4".
        const qsizetype slash = path.indexOf(u'/', 1);
        if (path.startsWith(u'/') && slash > 0 && QUrl::fromPercentEncoding(path.mid(1, slash - 1).toUtf8()) == bucket)
            encoded = path.mid(slash + 1);
    }
    if (!encoded && !objectHost.isEmpty() && sameStorageHost(host, bucket + u'.' + objectHost)) encoded = path;
    if (!encoded) return std::nullopt;

    // Decoding comes before the checks, so "a%2F..%2Fb" becomes "a/../b" and is refused for its
    // ".." segment.
    QString object = QUrl::fromPercentEncoding(encoded->toUtf8());
    while (object.startsWith(u'/')) object.remove(0, 1);
    if (object.isEmpty() || object.contains(u'\\')) return std::nullopt;
    for (const QString &seg : object.split(u'/'))
        if (seg == QLatin1String(".") || seg == QLatin1String("..")) return std::nullopt;
    return object;
}

std::optional<VideoDelivery> VideoDelivery::ofToolOutput(const Json *output) {
    if (!output || !output->is_object()) return std::nullopt;
    const Json *m = output;
    // Steps into "data" only when the outer map has no delivery of its own.
    if (const Json *data = J::at(*m, "data"); data && data->is_object() && !J::at(*m, "delivery")) m = data;
    // Only an explicit false rejects the output; a missing "ok" does not.
    if (const Json *ok = J::at(*m, "ok"); ok && ok->is_boolean() && !ok->get<bool>()) return std::nullopt;
    const Json *d = J::at(*m, "delivery");
    if (!d || !d->is_object()) return std::nullopt;
    VideoDelivery v;
    v.url = limitedText(J::firstOf(*d, {"video_url", "videoUrl"}));
    if (!isOurStorageUrl(v.url)) return std::nullopt;
    v.coverUrl = limitedText(J::firstOf(*d, {"cover_url", "coverUrl"}));
    // A cover from elsewhere is only dropped, as the video can be delivered without one, whereas a
    // foreign video address ends the reading above.
    if (!isOurStorageUrl(v.coverUrl)) v.coverUrl.clear();
    v.projectId = projectIdOf(J::firstOf(*d, {"project_id", "projectId"}));
    v.title = limitedText(J::at(*d, "title"), 120);
    v.durationSec = amount(J::firstOf(*d, {"duration_sec", "durationSec"}));
    v.costCredits = amount(J::firstOf(*d, {"cost_credits", "costCredits"}));
    return v;
}

// The "delivery" map is written even when both values are missing, because its presence is what
// tells ofMedia that the video was delivered.
Json VideoDelivery::context() const {
    Json d = Json::object();
    if (!projectId.isEmpty()) d["projectId"] = projectId.toStdString();
    if (costCredits) d["costCredits"] = *costCredits;
    Json c = Json::object();
    c["delivery"] = d;
    return c;
}

std::optional<std::pair<std::optional<double>, QString>> VideoDelivery::ofMedia(const Json *context, const QString &mediaType,
                                                                               const QString &url) {
    const Json *d = context ? J::at(*context, "delivery") : nullptr;
    if (!d || !d->is_object() || mediaType != QLatin1String("video") || !isOurStorageUrl(url)) return std::nullopt;
    // The stored values are checked again as on first reading. The pair can be present with no
    // cost and an empty id.
    return std::make_pair(amount(J::at(*d, "costCredits")), projectIdOf(J::at(*d, "projectId")));
}

// Rounds to hundredths with halves away from zero: 0.125 gives 12.5, then 13, so the text is "Cost
// 0.13 credits".
QString VideoDelivery::costText(std::optional<double> cost) {
    if (!cost) return {};
    // The product of a double and 100 is exact in long double, so halves are found exactly.
    const long double cents = std::roundl(static_cast<long double>(*cost) * 100.0L);
    return QStringLiteral("Cost %1 credits").arg(QString::number(static_cast<double>(cents / 100.0L), 'f', 2));
}

QString VideoDelivery::editorHref(const QString &projectId) {
    const QString id = projectId.trimmed();
    if (id.isEmpty()) return {};
    // The id is encoded so that it stays one query value: "a&b" becomes "a%26b". The listed marks
    // are left as they are.
    return QStringLiteral("/ai?fromSceneList=") + QString::fromLatin1(QUrl::toPercentEncoding(id, "!'()*")) +
           QStringLiteral("&focus=split");
}

} // namespace qh
