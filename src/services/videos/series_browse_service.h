#pragma once
#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// One series of the website's public catalogue.
struct SeriesCard {
    QString id;
    QString title;
    QString description;
    QString coverUrl;
    QString avatarId;
    QString avatarName;
    QString itemStore;  // "music" or "videos"
    QString format;
    qint64 itemCount = 0;
    qint64 seasonCount = 1;
    QString url;
    std::optional<QString> updatedAt;

    static SeriesCard fromJson(const Json &json);
    Json toJson() const;
    // The cards of a reply's "series" list; any other shape gives none.
    static QList<SeriesCard> listFromResponse(const Json &reply);
    bool operator==(const SeriesCard &) const = default;
};

// One item of a series.
struct SeriesEpisode {
    QString id;
    QString title;
    QString coverUrl;
    qint64 durationMs = 0;
    QString audioUrl;
    QString videoUrl;
    QString description;

    static SeriesEpisode fromJson(const Json &json);
    static QList<SeriesEpisode> listFromResponse(const Json &reply);
};

// The website's series catalogue; no sign-in needed. Both calls fail outward (status, the
// 10 s time-out, transport, decoding).
class SeriesBrowseService {
public:
    static constexpr std::chrono::seconds Timeout{10};

    static QString browsePath(const QString &store, const std::optional<QString> &avatarId);
    static QString episodesPath(const QString &seriesId);

    QCoro::Task<QList<SeriesCard>> browse(QString store, std::optional<QString> avatarId = std::nullopt);
    QCoro::Task<QList<SeriesEpisode>> episodes(QString seriesId);
};

} // namespace qh
