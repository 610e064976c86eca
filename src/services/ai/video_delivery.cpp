#include "services/ai/video_delivery.h"
#include "platform/registry/registry.h"
#include <QRegularExpression>
#include <QUrl>
#include <cmath>
#include "platform/text/text_forms.h"
#include "services/ai/event_json.h"

namespace qh {

namespace {
using J = EventJson;

struct VideoStorageUrlTest {
    VideoDelivery::StorageUrlTest test;
};

VideoDelivery::StorageUrlTest &storageTest() { return platform::processState<VideoStorageUrlTest>().test; }

// Trimmed text cut to max; anything that is not a text gives the empty text.
QString limitedText(const Json *v, qsizetype max = 2000) {
    if (!v || !v->is_string()) return {};
    return platform::text::cutUtf16(J::text(v).trimmed(), max);
}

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

// The default test: https, no user information, and an object path of the configured bucket
// in the storage API's form /v0/b/<bucket>/o/<object>.
bool defaultStorageTest(const QString &text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty()) return false;
    static const QRegularExpression api(QStringLiteral("^/v0/b/([^/]+)/o/(.+)$"));
    const auto m = api.match(url.path(QUrl::FullyEncoded));
    if (!m.hasMatch() || m.captured(1) != QLatin1String("quarnhold-app.storage.test")) return false;
    QString object = QUrl::fromPercentEncoding(m.captured(2).toUtf8());
    while (object.startsWith(u'/')) object.remove(0, 1);
    if (object.isEmpty() || object.contains(u'\\')) return false;
    for (const QString &seg : object.split(u'/'))
        if (seg == QLatin1String(".") || seg == QLatin1String("..")) return false;
    return true;
}
} // namespace

void VideoDelivery::setStorageUrlTest(StorageUrlTest test) { storageTest() = std::move(test); }

bool VideoDelivery::isOurStorageUrl(const QString &url) {
    return storageTest() ? storageTest()(url) : defaultStorageTest(url);
}

std::optional<VideoDelivery> VideoDelivery::ofToolOutput(const Json *output) {
    if (!output || !output->is_object()) return std::nullopt;
    const Json *m = output;
    if (const Json *data = J::at(*m, "data"); data && data->is_object() && !J::at(*m, "delivery")) m = data;
    if (const Json *ok = J::at(*m, "ok"); ok && ok->is_boolean() && !ok->get<bool>()) return std::nullopt;
    const Json *d = J::at(*m, "delivery");
    if (!d || !d->is_object()) return std::nullopt;
    VideoDelivery v;
    v.url = limitedText(J::firstOf(*d, {"video_url", "videoUrl"}));
    if (!isOurStorageUrl(v.url)) return std::nullopt;
    v.coverUrl = limitedText(J::firstOf(*d, {"cover_url", "coverUrl"}));
    if (!isOurStorageUrl(v.coverUrl)) v.coverUrl.clear();
    v.projectId = projectIdOf(J::firstOf(*d, {"project_id", "projectId"}));
    v.title = limitedText(J::at(*d, "title"), 120);
    v.durationSec = amount(J::firstOf(*d, {"duration_sec", "durationSec"}));
    v.costCredits = amount(J::firstOf(*d, {"cost_credits", "costCredits"}));
    return v;
}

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
    return std::make_pair(amount(J::at(*d, "costCredits")), projectIdOf(J::at(*d, "projectId")));
}

QString VideoDelivery::costText(std::optional<double> cost) {
    if (!cost) return {};
    // The product of a double and 100 is exact in long double, so halves are found exactly.
    const long double cents = std::roundl(static_cast<long double>(*cost) * 100.0L);
    return QStringLiteral("Cost %1 credits").arg(QString::number(static_cast<double>(cents / 100.0L), 'f', 2));
}

QString VideoDelivery::editorHref(const QString &projectId) {
    const QString id = projectId.trimmed();
    if (id.isEmpty()) return {};
    return QStringLiteral("/ai?fromSceneList=") + QString::fromLatin1(QUrl::toPercentEncoding(id, "!'()*")) +
           QStringLiteral("&focus=split");
}

} // namespace qh
