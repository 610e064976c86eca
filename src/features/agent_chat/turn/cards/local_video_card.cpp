/*
 * Builds the caption texts and picks the file path for a locally rendered video, and works out the
 * aspect ratio of a video area from its cover. The functions keep no state, and subtitleOf only
 * converts QML values before handing over to subtitle.
 */
#include "features/agent_chat/turn/cards/local_video_card.h"

#include <QJsonDocument>
#include <cmath>
#include "features/agent_chat/turn/media/media_urls.h"

namespace qh {

QString LocalVideoCard::title(const QString &title) {
    const QString t = title.trimmed();
    return t.isEmpty() ? QStringLiteral("Rendered video") : t;
}

QString LocalVideoCard::subtitle(const std::optional<Json> &metadata, std::optional<qint64> durationSeconds) {
    QStringList parts;
    if (metadata && metadata->is_object()) {
        const auto w = metadata->find("width");
        const auto h = metadata->find("height");
        // Both sizes must be JSON integers; otherwise the size is left out and the other parts
        // still show. 1920 and 1080 with 12 seconds give "1920×1080 · 12s · on your computer".
        if (w != metadata->end() && h != metadata->end() && w->is_number_integer() && h->is_number_integer())
            parts << QStringLiteral("%1\u00D7%2").arg(w->get<qint64>()).arg(h->get<qint64>());
    }
    if (durationSeconds && *durationSeconds > 0) parts << QString::number(*durationSeconds) + QLatin1Char('s');
    parts << QStringLiteral("on your computer");
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString LocalVideoCard::subtitleOf(const QVariantMap &metadata, const QVariant &durationSeconds) {
    const Json meta = parseJson(QJsonDocument::fromVariant(metadata).toJson(QJsonDocument::Compact));
    std::optional<qint64> duration;
    if (durationSeconds.isValid() && !durationSeconds.isNull()) duration = durationSeconds.toLongLong();
    return subtitle(meta, duration);
}

QString LocalVideoCard::playablePath(const QString &localPath) {
    return MediaUrls::productFile(localPath).value_or(QString());
}

double LocalVideoCard::coverAspect(double current, double width, double height) {
    // Written as negations so that NaN is rejected along with zero and negative sizes.
    if (!(width > 0) || !(height > 0)) return current;
    // A 2400 by 1000 cover gives 2.4 and is held to 1.8; differences up to 0.01 keep the current
    // value.
    const double a = std::clamp(width / height, 0.5, 1.8);
    return std::fabs(a - current) > 0.01 ? a : current;
}

} // namespace qh
