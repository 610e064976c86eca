/*
 * Turns scheduled posts and content plans into the maps that cards are drawn from. postCard and
 * planCard assemble the maps; the other functions each settle one question, such as a label, an
 * icon, a colour or whether there is media, and can be called separately. The result depends on
 * the arguments and, for dates and times, on the locale and local time zone. The current time and
 * the dark flag are passed in, so a map has to be rebuilt when either changes.
 */
#include "features/scheduler/scheduled_post_cards.h"

#include <QLocale>
#include <QUrl>
#include <QVariantList>

namespace qh {

namespace {
// The rest of the word is lowered too, so "YOUTUBE" becomes "Youtube". A blank id comes back
// unchanged.
QString capitalised(const QString &id) {
    if (id.trimmed().isEmpty()) return id;
    return id.left(1).toUpper() + id.mid(1).toLower();
}
// Gives "#aarrggbb", alpha first, so a translucent theme colour keeps its alpha as text.
QString colorText(const QColor &c) { return c.name(QColor::HexArgb); }
// Hour and minute in the locale's style (3:05 PM, 15:05), never with seconds.
QString timeOfDay(const QTime &t) {
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // A pattern such as "HH:mm:ss" becomes "HH:mm"; an AM/PM marker in the pattern survives.
    format.remove(QStringLiteral(":ss"));
    return QLocale().toString(t, format);
}
} // namespace

// Statuses are compared exactly, including case. One that matches no branch is shown as its raw
// text, so a new status stays visible on the card before it gets a label here.
QString ScheduledPostCards::statusLabel(const QString &status) {
    if (status == QLatin1String("approved_scheduled")) return QStringLiteral("Scheduled");
    if (status == QLatin1String("publishing")) return QStringLiteral("Publishing...");
    if (status == QLatin1String("posted")) return QStringLiteral("Published");
    if (status == QLatin1String("error")) return QStringLiteral("Error");
    if (status == QLatin1String("failed_permanent")) return QStringLiteral("Failed");
    if (status == QLatin1String("cancelled")) return QStringLiteral("Cancelled");
    // A draft the agent wrote waits for the person; one this computer could not post failed.
    if (status == QLatin1String("pending_approval")) return QStringLiteral("Awaiting approval");
    if (status == QLatin1String("failed")) return QStringLiteral("Failed");
    if (status == QLatin1String("draft")) return QStringLiteral("Draft");
    return status;
}

// Lists the same nine statuses that statusLabel translates; a status added there belongs here too.
// The colour alone can't tell the two cases apart, because a draft and an unknown status both end
// in the muted colour.
bool ScheduledPostCards::hasKnownStatus(const QString &status) {
    static const QStringList known{QStringLiteral("approved_scheduled"), QStringLiteral("publishing"), QStringLiteral("posted"),
                                   QStringLiteral("error"), QStringLiteral("failed_permanent"), QStringLiteral("cancelled"),
                                   QStringLiteral("pending_approval"), QStringLiteral("failed"), QStringLiteral("draft")};
    return known.contains(status);
}

// The three failure statuses share red, and waiting for approval shares amber with publishing, so
// the label is what separates them.
QColor ScheduledPostCards::statusColor(const QString &status, bool dark) {
    if (status == QLatin1String("approved_scheduled")) return QColor(Violet);
    if (status == QLatin1String("publishing")) return QColor(Amber);
    if (status == QLatin1String("posted")) return QColor(Green);
    if (status == QLatin1String("error") || status == QLatin1String("failed_permanent") || status == QLatin1String("failed"))
        return QColor(Red);
    if (status == QLatin1String("pending_approval")) return QColor(Amber);
    if (status == QLatin1String("cancelled")) return subtle(dark);
    return muted(dark);
}

// Plans have their own set of statuses. "failed" is the one word shared with posts, so a plan's
// status must go through this function and not statusLabel.
QString ScheduledPostCards::planStatusLabel(const QString &status) {
    if (status == QLatin1String("planned")) return QStringLiteral("Planned");
    if (status == QLatin1String("generating")) return QStringLiteral("Generating...");
    if (status == QLatin1String("generated")) return QStringLiteral("Generated");
    if (status == QLatin1String("failed")) return QStringLiteral("Failed");
    if (status == QLatin1String("paused")) return QStringLiteral("Paused");
    return status;
}

QColor ScheduledPostCards::planStatusColor(const QString &status, bool dark) {
    if (status == QLatin1String("planned")) return QColor(Amber);
    if (status == QLatin1String("generating")) return QColor(Violet);
    if (status == QLatin1String("generated")) return QColor(Green);
    if (status == QLatin1String("failed") || status == QLatin1String("paused")) return QColor(Red);
    return muted(dark);
}

QString ScheduledPostCards::relativeTime(const QDateTime &at, const QDateTime &now) {
    const qint64 seconds = at.toLocalTime().secsTo(now);
    // Division drops the fraction toward zero, so each unit counts full ones. For 7500 seconds the
    // values are 125, 2 and 0: the minute and hour tests fail, 2 is below 24, and the text is "2h
    // ago". At 604800 seconds days is 7 and the month and day are shown, without a year.
    const qint64 minutes = seconds / 60, hours = seconds / 3600, days = seconds / 86400;
    if (std::abs(minutes) < 1) return QStringLiteral("just now");
    if (std::abs(hours) < 1) return QString::number(std::abs(minutes)) + QStringLiteral("m ago");
    if (std::abs(hours) < 24) return QString::number(std::abs(hours)) + QStringLiteral("h ago");
    if (std::abs(days) < 7) return QString::number(std::abs(days)) + QStringLiteral("d ago");
    return QLocale().toString(at.toLocalTime().date(), QStringLiteral("MMM d"));
}

// An empty result means no platform was recognised; postCard then labels the link "View post"
// instead of "View on" and a name.
QString ScheduledPostCards::platformFromUrl(const QString &url) {
    const QString u = url.toLower();
    if (u.contains(QLatin1String("instagram.com"))) return QStringLiteral("Instagram");
    if (u.contains(QLatin1String("twitter.com")) || u.contains(QLatin1String("x.com"))) return QStringLiteral("X");
    if (u.contains(QLatin1String("tiktok.com"))) return QStringLiteral("TikTok");
    if (u.contains(QLatin1String("youtube.com")) || u.contains(QLatin1String("youtu.be"))) return QStringLiteral("YouTube");
    if (u.contains(QLatin1String("linkedin.com"))) return QStringLiteral("LinkedIn");
    if (u.contains(QLatin1String("reddit.com"))) return QStringLiteral("Reddit");
    if (u.contains(QLatin1String("facebook.com")) || u.contains(QLatin1String("fb.com"))) return QStringLiteral("Facebook");
    return {};
}

// Accepts http and https with a host and nothing else. Text without a scheme, a file path, or
// "https:" followed by no host is refused, and strict parsing makes malformed input invalid
// instead of repairing it. Outer spaces are ignored for the test.
bool ScheduledPostCards::isOpenableLink(const QString &url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty();
}

QString ScheduledPostCards::planBadgeLabel(const QString &platform) { return capitalised(platform); }

// A null post is allowed and gives the plain platform name. With a post, the target replaces that
// name where one is known.
QString ScheduledPostCards::badgeLabel(const QString &platform, const ScheduledPost *post) {
    const QString id = platform.toLower();
    if (post && id == QLatin1String("reddit")) {
        QString sub = post->subreddit.value_or(QString()).trimmed();
        // The prefix is cut in either case and then put back in lower case, so "Art", "r/Art" and
        // "R/Art" all show as "r/Art". A bare "r/" leaves nothing and falls through to the
        // platform name.
        if (sub.startsWith(QLatin1String("r/"), Qt::CaseInsensitive)) sub = sub.mid(2);
        if (!sub.isEmpty()) return QStringLiteral("r/") + sub;
    }
    if (post && id == QLatin1String("facebook")) {
        // The page name wins over the page id; an id of 123 without a name reads "Page 123". Blank
        // values count as missing.
        const QString name = post->facebookPageName.value_or(QString()).trimmed();
        if (!name.isEmpty()) return name;
        const QString page = post->facebookPageId.value_or(QString()).trimmed();
        if (!page.isEmpty()) return QStringLiteral("Page ") + page;
    }
    return planBadgeLabel(platform);
}

// Matching ignores case, and "x" and "twitter" share an icon. An unlisted platform gets the
// "public" icon, so a badge is never left without one.
QString ScheduledPostCards::badgeIcon(const QString &platform) {
    const QString id = platform.toLower();
    if (id == QLatin1String("instagram")) return QStringLiteral("camera_alt_outlined");
    if (id == QLatin1String("x") || id == QLatin1String("twitter")) return QStringLiteral("alternate_email");
    if (id == QLatin1String("tiktok")) return QStringLiteral("music_video_rounded");
    if (id == QLatin1String("youtube")) return QStringLiteral("play_circle_outline");
    if (id == QLatin1String("linkedin")) return QStringLiteral("work_outline_rounded");
    if (id == QLatin1String("reddit")) return QStringLiteral("reddit");
    if (id == QLatin1String("facebook")) return QStringLiteral("facebook_rounded");
    if (id == QLatin1String("quarnhold")) return QStringLiteral("logo");
    return QStringLiteral("public");
}

QColor ScheduledPostCards::badgeColor(const QString &platform, bool dark) {
    const QString id = platform.toLower();
    if (id == QLatin1String("instagram")) return QColor(0xFFE4405FU);
    // This mark changes with the theme: white on dark, nearly black on light, so it stands out
    // from either background.
    if (id == QLatin1String("x") || id == QLatin1String("twitter")) return dark ? QColor(Qt::white) : QColor(0xFF1A1A2EU);
    if (id == QLatin1String("tiktok")) return QColor(0xFF00F2EAU);
    if (id == QLatin1String("youtube")) return QColor(0xFFFF0000U);
    if (id == QLatin1String("linkedin")) return QColor(0xFF0A66C2U);
    if (id == QLatin1String("reddit")) return QColor(0xFFFF4500U);
    if (id == QLatin1String("facebook")) return QColor(0xFF1877F2U);
    if (id == QLatin1String("quarnhold")) return QColor(Violet);
    return muted(dark);
}

// The first source that is present wins: the single image, then the first of the image list, then
// the separate thumbnail. An empty single image or thumbnail string counts as absent.
std::optional<QString> ScheduledPostCards::thumbnailUrl(const ScheduledPost &p) {
    if (p.imageUrl && !p.imageUrl->isEmpty()) return p.imageUrl;
    if (!p.imageUrls.isEmpty()) return p.imageUrls.first();
    if (p.thumbnailUrl && !p.thumbnailUrl->isEmpty()) return p.thumbnailUrl;
    return std::nullopt;
}

// Any one sign is enough: a video URL, a content type containing "video", or exactly "narration".
// A post can therefore count as video before it has a file.
bool ScheduledPostCards::isVideoPost(const ScheduledPost &p) {
    const QString type = p.contentType.toLower();
    return (p.videoUrl && !p.videoUrl->isEmpty()) || type.contains(QLatin1String("video")) || type == QLatin1String("narration");
}

// Ending with isVideoPost means a video type without a URL still counts as media, so its card can
// show the video icon with an empty thumbnail. A thumbnailUrl alone does not count.
bool ScheduledPostCards::hasMedia(const ScheduledPost &p) {
    return (p.imageUrl && !p.imageUrl->isEmpty()) || !p.imageUrls.isEmpty() || (p.videoUrl && !p.videoUrl->isEmpty()) ||
           (p.audioUrl && !p.audioUrl->isEmpty()) || isVideoPost(p);
}

QVariantMap ScheduledPostCards::postCard(const ScheduledPost &p, const QDateTime &now, bool dark) {
    QVariantMap card;
    card[QStringLiteral("draftId")] = p.draftId;
    card[QStringLiteral("status")] = p.status;
    card[QStringLiteral("statusLabel")] = statusLabel(p.status);
    card[QStringLiteral("statusColor")] = colorText(statusColor(p.status, dark));
    card[QStringLiteral("borderKnown")] = hasKnownStatus(p.status);
    card[QStringLiteral("avatarName")] = p.avatarName.isEmpty() ? QStringLiteral("Unknown") : p.avatarName;
    // Without a publish time these three keys are absent, not empty, so the view must cope with
    // undefined. Date and time come from one local value: 23:30 UTC on March 4 is 00:30 on March 5
    // at UTC+1, and both texts follow.
    if (p.publishAtUtc) {
        const QDateTime local = p.publishAtUtc->toLocalTime();
        card[QStringLiteral("timeText")] = timeOfDay(local.time());
        card[QStringLiteral("dateText")] = QLocale().toString(local.date(), QStringLiteral("MMM d, yyyy"));
        card[QStringLiteral("publishAt")] = local;
    }
    // Also an absent key unless the post is published and its posting time is known.
    if (p.isPublished() && p.postedAt) card[QStringLiteral("publishedText")] = QStringLiteral("Published ") + relativeTime(*p.postedAt, now);
    QVariantList links;
    // For an unpublished post the list stays empty, but the "links" key is still set below.
    if (p.isPublished())
        for (const QString &url : p.postUrls) {
            if (!isOpenableLink(url)) continue;
            const QString name = platformFromUrl(url);
            links << QVariantMap{{QStringLiteral("url"), url},
                                 {QStringLiteral("label"), name.isEmpty() ? QStringLiteral("View post") : QStringLiteral("View on ") + name}};
        }
    card[QStringLiteral("links")] = links;
    // The description stands in when the post has no content of its own.
    card[QStringLiteral("text")] = p.content.isEmpty() ? p.description : p.content;
    card[QStringLiteral("hasMedia")] = hasMedia(p);
    card[QStringLiteral("thumbnailUrl")] = thumbnailUrl(p).value_or(QString());
    card[QStringLiteral("isVideo")] = isVideoPost(p);
    // Video is tested before audio, so a post with both shows the video icon. The image icon is
    // the fallback, even for a post with no media, which is why hasMedia is a separate key.
    card[QStringLiteral("mediaIcon")] = isVideoPost(p) ? QStringLiteral("videocam_rounded")
                                        : (p.audioUrl && !p.audioUrl->isEmpty()) ? QStringLiteral("headphones_rounded")
                                                                                : QStringLiteral("image_rounded");
    // Counts the images beyond the first: four give "+3", one or none gives an empty text.
    card[QStringLiteral("moreImages")] = p.imageUrls.size() >= 2 ? QStringLiteral("+%1").arg(p.imageUrls.size() - 1) : QString();
    QVariantList badges;
    // Passing the post lets a badge name its subreddit or page.
    for (const QString &platform : p.platforms)
        badges << QVariantMap{{QStringLiteral("label"), badgeLabel(platform, &p)},
                              {QStringLiteral("icon"), badgeIcon(platform)},
                              {QStringLiteral("color"), colorText(badgeColor(platform, dark))}};
    card[QStringLiteral("badges")] = badges;
    card[QStringLiteral("reason")] = p.scheduleReason.value_or(QString());
    // errorText below is filled whenever an error is stored, even if the post has not failed, so
    // the view must go by showError and not by the text being non-empty.
    card[QStringLiteral("showError")] = p.hasFailed() && p.lastError.has_value();
    card[QStringLiteral("errorText")] = p.lastError.value_or(QString());
    // The three permissions are worked out while the map is built; a card kept after its post
    // changes status still carries the old ones.
    card[QStringLiteral("canPublishNow")] = canPublishNow(p);
    card[QStringLiteral("canReschedule")] = canReschedule(p);
    card[QStringLiteral("canCancel")] = canCancel(p);
    return card;
}

QVariantMap ScheduledPostCards::planCard(const ContentPlan &plan, bool dark) {
    QVariantMap card;
    card[QStringLiteral("planId")] = plan.planId;
    card[QStringLiteral("statusLabel")] = planStatusLabel(plan.status);
    card[QStringLiteral("statusColor")] = colorText(planStatusColor(plan.status, dark));
    card[QStringLiteral("typeLabel")] = capitalised(plan.contentType);
    card[QStringLiteral("autoApprove")] = plan.autoApprove;
    card[QStringLiteral("brief")] = plan.brief;
    QVariantList badges;
    // A plan has no post to take a target from, so its badges use the plain name: "Reddit", not a
    // subreddit.
    for (const QString &platform : plan.platforms)
        badges << QVariantMap{{QStringLiteral("label"), planBadgeLabel(platform)},
                              {QStringLiteral("icon"), badgeIcon(platform)},
                              {QStringLiteral("color"), colorText(badgeColor(platform, dark))}};
    card[QStringLiteral("badges")] = badges;
    card[QStringLiteral("tags")] = plan.tags;
    // A paused plan shows its stored error as well as a failed one, matching the red that
    // planStatusColor gives both.
    card[QStringLiteral("showError")] = (plan.isFailed() || plan.isPaused()) && plan.lastError.has_value();
    card[QStringLiteral("errorText")] = plan.lastError.value_or(QString());
    card[QStringLiteral("editable")] = plan.isEditable();
    return card;
}

} // namespace qh
