#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include "features/agent_chat/turn/cards/agent_music_card.h"
#include "platform/json.h"

namespace qh {

// Which card shows one piece of media the agent made, and what the song and carousel cards
// read from it. The attachment is its stored map (type, url, title, thumbnail_url, duration,
// metadata, local_path, local_only, execution_id, expired, context).
class MediaBubble {
public:
    enum class Card { expired, imageCard, image, localOnlyImage, music, deliveredVideo, localVideo, videoPlayer, carousel, generic };

    // `isDelivery` tells whether the video's address is a delivered project (VideoDelivery).
    static Card cardFor(const Json &attachment, const std::function<bool(const QString &url)> &isDelivery = {});

    static QString expiredHeading(const Json &attachment);
    static QString expiredExplanation(const Json &attachment);
    // The carousel's slides: "image_urls" entries that are web addresses, unchanged.
    static QStringList carouselSlides(const Json &attachment);
    // "5-slide carousel"
    static QString carouselHeader(int slides) { return QString::number(slides) + QStringLiteral("-slide carousel"); }

    static QStringList musicTakesOf(const Json &attachment);
    static QList<std::optional<qint64>> musicDurationsOf(const Json &attachment);
    static int musicTakeIndexOf(const Json &attachment);
    static std::optional<QString> musicIdOf(const Json &attachment);
    static std::optional<QString> musicExecutionIdOf(const Json &attachment);
    static bool musicPublishedOf(const Json &attachment);
    static std::optional<QString> ctxString(const Json &attachment, const char *key);
    // Everything the song card is given.
    static AgentMusicCardInput musicInputOf(const Json &attachment);
};

} // namespace qh
