#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

// The rules every publishing path shares: platform names, the default platform choice, the
// Facebook page and subreddit found in an avatar's account details, and a video's title from
// its post draft. Pure functions; values of an unexpected kind are skipped.
class PublishPlatformDefaults {
public:
    PublishPlatformDefaults() = delete;

    static constexpr const char *kOwnFeed = "quarnhold";

    // Our own feed first, then each connected id once.
    static QStringList buildDefaultPlatforms(const QStringList &connected);
    // A platform's display name; an unknown id (letter case counts) as it is.
    static QString platformDisplayName(const QString &platformId);
    // The platforms' display names joined by ", ".
    static QString platformDisplayNames(const QStringList &platformIds);

    static QStringList facebookPageIds(const Json &details);
    static std::optional<QString> facebookPageId(const Json &details);
    static QStringList redditSubreddits(const Json &details);
    static std::optional<QString> redditSubreddit(const Json &details);
    static std::optional<QString> structuredVideoTitleFromDraft(const std::optional<Json> &draft);

    // The platform's nested map: under the key exactly, else under a key equal in any case.
    static std::optional<Json> mapForPlatform(const Json &details, const QString &key);
    static std::optional<QString> normalizePageId(const Json &raw);
    static std::optional<QString> normalizeSubreddit(const Json &raw);
};

} // namespace qh
