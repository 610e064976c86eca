#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>
#include "platform/json.h"

namespace qh {

// A record of the calendar that cannot be read (a list holding something other than texts, an
// attempt count that is not a number): the whole calendar answer is dropped.
class ScheduledRecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One post of the posting pipeline, as the scheduler reports it. Read-only.
struct ScheduledPost {
    QString draftId;
    QString userId;
    QString avatarId;
    QString avatarName;
    QString status = QStringLiteral("unknown");
    QStringList platforms;
    QString contentType = QStringLiteral("text");
    QString content;
    QString description;
    std::optional<QString> imageUrl;
    QStringList imageUrls;
    std::optional<QString> videoUrl;
    std::optional<QString> thumbnailUrl;
    std::optional<QString> audioUrl;
    QStringList hashtags;
    std::optional<QString> mood;
    std::optional<QString> subreddit;
    std::optional<QString> facebookPageId;
    std::optional<QString> facebookPageName;
    std::optional<QDateTime> publishAtUtc;
    std::optional<QString> scheduleReason;
    std::optional<QString> schedulingStrategy;
    std::optional<QString> schedulingMode;
    qint64 attemptCount = 0;
    std::optional<QString> lastError;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> approvedAt;
    std::optional<QDateTime> postedAt;
    QStringList postUrls;
    std::optional<QString> contentPlanId;

    // Throws ScheduledRecordError for a record that cannot be read.
    static ScheduledPost fromJson(const Json &json);

    bool isPending() const { return status == QLatin1String("approved_scheduled"); }
    bool isPublished() const { return status == QLatin1String("posted"); }
    bool hasFailed() const { return status == QLatin1String("error") || status == QLatin1String("failed_permanent"); }
    bool isCancelled() const { return status == QLatin1String("cancelled"); }

    // The date rule both records use: ISO-8601 text with "Z" or an offset names that instant,
    // text without a zone is local time; anything unreadable gives no value.
    static std::optional<QDateTime> _parseDate(const Json *value);
    // Strings as they are; objects give their "url", else "link", else "permalink".
    static QStringList _parsePostUrls(const Json *value);

    // Shared readers of both records.
    static QString _text(const Json &json, const char *key, const QString &fallback);
    static std::optional<QString> _optText(const Json &json, const char *key);
    static QStringList _texts(const Json &json, const char *key);
};

using ScheduledPostPtr = std::shared_ptr<const ScheduledPost>;

} // namespace qh
