#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

// Words a social post under review the same way everywhere: platform ids, names and order,
// story placements, post times and titles, and where an approved post goes: the account on
// each platform, the computer's browser, the approve label.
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

    // ---- account lines ----
    struct Account {
        QString handle;
        QString business;
        QString name;
        QString subreddit;
        bool operator==(const Account &) const = default;
    };
    static QString approveFor(const QString &platforms) { return QStringLiteral("Approve for ") + platforms; }
    // None when the platform needs an account and none is stored.
    static std::optional<QString> accountLabel(const Json &platform, const Json &account, const QString &avatarName,
                                               const QString &subreddit = {});
    static QString accountDetail(const Json &platform, const Json &account);
    static std::optional<Account> readAccount(const QString &platformId, const Json &account);
    static bool _isYoutubeId(const QString &text);
    static QString browserNotice(const std::optional<QString> &computerName);
    static QStringList browserPlatformsFor(const Json &mediaType, const Json &placement);
};

} // namespace qh
