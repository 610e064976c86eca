#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::platform::net { struct Response; }

namespace qh {

// Puts one post on the product's own feed through the product server. Never throws: a failed
// publish gives no id, with the server's refusal text (403/429 "detail") in lastRefusal.
class QuarnFeedPublishService {
public:
    static QuarnFeedPublishService &instance();

    struct Post {
        QString avatarId;
        QString avatarName;
        QString content;
        QString contentType;  // "text", "image", "carousel", "mixed", "loop"
        QStringList hashtags;
        Json mediaItems = Json::array();  // {"type", "url", "thumbnailUrl"}
        QString sourceCollection;  // "quarn_feed_posts" or "videos"
        QString sourceType;  // "post" or "video"
        QString userId;
        std::optional<QString> sourceId;
        std::optional<Json> extra;
    };

    // The feed post's id (also for a post the feed already had); none on a failure.
    QCoro::Task<std::optional<QString>> publish(Post post);
    QCoro::Task<std::optional<QString>> crossPostLoop(QString avatarId, QString avatarName, QString content,
                                                      QStringList hashtags, QString loopId,
                                                      std::optional<QString> thumbnailUrl, QString userId,
                                                      std::optional<QString> videoUrl);

    // Cleared at the start of every publish; read at once when a publish gave nothing.
    std::optional<QString> lastRefusal;

    static Json requestBody(const Post &post);
    static QStringList extractHashtags(const QString &text);
    static std::optional<QString> refusalFrom(int status, const QByteArray &body);

private:
    QuarnFeedPublishService() = default;
};

} // namespace qh
