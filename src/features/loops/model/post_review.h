#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

// Words a social post under review the same way everywhere: platform ids, names and order,
// story placements, post times, titles and account labels. Still lacks: the post approval
// sheet's account details, the approve label, the browser notice and its platform list.
class PostReview {
public:
    PostReview() = delete;

    // A string trimmed, a number as its decimal text, anything else empty.
    static QString _text(const Json &value);
    static QString platformId(const Json &value);
    static QString platformName(const Json &value);
    static bool isStory(const Json &placement);
    static QString placeName(const Json &platform, const Json &placement);
    // Distinct non-empty ids by rank; unknown ids keep the order they came in, after the known.
    static QStringList sortPlatforms(const Json &platforms);
    // Local time of a millisecond count, ISO text or database timestamp; else none.
    static std::optional<QDateTime> postTime(const Json &value);
    static QString formatPostTime(const QDateTime &time);
    static QString metaLine(const Json &avatarName, const Json &placement, const Json &platforms,
                            const std::optional<QDateTime> &time);
    static bool isPlaceholderTitle(const Json &value);
    static QString postTitle(const Json &title, const QString &fallback);
    // The line naming the account a platform posts from, or none when no account is saved.
    static std::optional<QString> accountLabel(const Json &platform, const Json &handle, const QString &avatarName,
                                               const QString &subreddit = {});
};

} // namespace qh
