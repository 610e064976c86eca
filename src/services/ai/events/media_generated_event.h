#pragma once
#include <QStringList>
#include <QString>
#include <optional>
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// A finished image, video or music item, shown as a media card.
class MediaGeneratedEvent final : public AnswerEngineEvent {
public:
    MediaGeneratedEvent() = default;
    MediaGeneratedEvent(std::optional<QString> title, QString mediaType, QString url)
        : mediaType(std::move(mediaType)), url(std::move(url)), title(std::move(title)) {}

    QString mediaType;
    QString url;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> coverUrl;
    std::optional<double> duration;  // seconds
    std::optional<QString> musicId;
    std::optional<QString> executionId;
    std::optional<QString> reviewId;
    std::optional<QString> sceneListId;
    std::optional<QString> localPath;
    bool localOnly = false;
    bool expired = false;
    std::optional<QString> expiredReason;
    std::optional<Json> context;
    std::optional<qint64> width;
    std::optional<qint64> height;
    // A carousel's slides ("image_urls", also read under "metadata"), as sent.
    QStringList imageUrls;

    bool hasMedia() const { return !url.isEmpty() || (localPath && !localPath->isEmpty()); }
    // A copy with every field kept and the context replaced.
    std::shared_ptr<const MediaGeneratedEvent> withContext(const Json &context) const;
    Json toJson() const;
    // The "image_urls" text entries of a media map, or of its "metadata" map.
    static QStringList imageUrlsOf(const Json &media);
    QString className() const override { return QStringLiteral("MediaGeneratedEvent"); }
};

} // namespace qh
