/*
 * Turns a scheduled post into one flat map of finished texts, icon names, colours and flags for a
 * detail sheet, so that the view has little left to decide. The small label, icon and target
 * functions each settle one question, and detail calls them and adds the rules that depend on
 * several fields at once. Nothing is stored between calls: the current time and the theme are
 * passed in, and beyond them only the system's locale and time zone affect the result. cardActions
 * stands apart, giving callers the set of actions that fits a post's state.
 */
#include "features/scheduler/post_detail_sheet.h"

#include <QLocale>
#include <QVariantList>
#include "features/scheduler/scheduled_post_cards.h"

namespace qh {

namespace {
// Writes the alpha first, as in #ff336699, which is the order QML expects in an eight-digit
// colour.
QString pdColorText(const QColor &c) { return c.name(QColor::HexArgb); }
bool pdPresent(const std::optional<QString> &v) { return v && !v->isEmpty(); }
QString pdFirstUpper(const QString &s) { return s.isEmpty() ? s : s.left(1).toUpper() + s.mid(1); }
// Follows the locale's short format but drops the seconds some locales include: "HH:mm:ss" becomes
// "HH:mm".
QString pdTimeOfDay(const QTime &t) {
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss"));
    return QLocale().toString(t, format);
}
// Trims first, so that a leading space can't hide the prefix: " R/Pets" gives "Pets". The callers
// add "r/" themselves, and without this step they would show it twice.
QString pdCleanSubreddit(const ScheduledPost &p) {
    QString sub = p.subreddit.value_or(QString()).trimmed();
    if (sub.startsWith(QLatin1String("r/"), Qt::CaseInsensitive)) sub = sub.mid(2);
    return sub;
}
// A step without a date gets an empty time text, and an empty colour means that no special colour
// was chosen.
QVariantMap pdStep(const QString &label, const std::optional<QDateTime> &at, bool done, const QString &color, const QDateTime &now) {
    QVariantMap s{{QStringLiteral("label"), label}, {QStringLiteral("done"), done}, {QStringLiteral("color"), color}};
    s[QStringLiteral("time")] = at ? PostDetailSheet::formatDateTime(*at, now) : QString();
    return s;
}
} // namespace

// A pending post may be published, cancelled or rescheduled; a failed one only published or
// cancelled. In any other state all three are off.
PostDetailSheet::Actions PostDetailSheet::cardActions(const ScheduledPost &post) {
    Actions a;
    a.publishNow = a.cancel = post.isPending() || post.hasFailed();
    a.reschedule = post.isPending();
    return a;
}

// Only "error" is worded differently here, to say that another attempt follows; the other states
// share the wording of the post cards.
QString PostDetailSheet::statusLabel(const QString &status) {
    if (status == QLatin1String("error")) return QStringLiteral("Error — Will Retry");
    return ScheduledPostCards::statusLabel(status);
}

// Compares the status exactly, without folding case, and gives a question mark icon for a status
// it doesn't know.
QString PostDetailSheet::statusIcon(const QString &status) {
    if (status == QLatin1String("approved_scheduled")) return QStringLiteral("schedule_rounded");
    if (status == QLatin1String("publishing")) return QStringLiteral("publish_rounded");
    if (status == QLatin1String("posted")) return QStringLiteral("check_circle_rounded");
    if (status == QLatin1String("error")) return QStringLiteral("warning_rounded");
    if (status == QLatin1String("failed_permanent") || status == QLatin1String("failed")) return QStringLiteral("error_rounded");
    if (status == QLatin1String("pending_approval")) return QStringLiteral("hourglass_empty");
    if (status == QLatin1String("cancelled")) return QStringLiteral("cancel_rounded");
    return QStringLiteral("help_outline_rounded");
}

// Case is ignored, and an empty or unknown type counts as text. contentTypeIcon groups the same
// names more coarsely, so a new type has to be added to both.
QString PostDetailSheet::contentTypeLabel(const QString &contentType) {
    const QString t = contentType.toLower();
    if (t == QLatin1String("video")) return QStringLiteral("Video");
    if (t == QLatin1String("narration")) return QStringLiteral("Narration");
    if (t == QLatin1String("music_video")) return QStringLiteral("Music Video");
    if (t == QLatin1String("image")) return QStringLiteral("Image");
    if (t == QLatin1String("carousel")) return QStringLiteral("Carousel");
    if (t == QLatin1String("music") || t == QLatin1String("audio")) return QStringLiteral("Audio");
    return QStringLiteral("Text");
}

QString PostDetailSheet::contentTypeIcon(const QString &contentType) {
    const QString t = contentType.toLower();
    if (t == QLatin1String("video") || t == QLatin1String("narration") || t == QLatin1String("music_video"))
        return QStringLiteral("videocam_rounded");
    if (t == QLatin1String("image") || t == QLatin1String("carousel")) return QStringLiteral("image_rounded");
    if (t == QLatin1String("music") || t == QLatin1String("audio")) return QStringLiteral("headphones_rounded");
    return QStringLiteral("text_snippet_rounded");
}

QString PostDetailSheet::redditTarget(const ScheduledPost &post) { return pdCleanSubreddit(post); }

// Prefers the page's name and falls back to its id, so id 42 without a name reads "Page 42". Empty
// means no target, and callers then leave the target out.
QString PostDetailSheet::facebookTarget(const ScheduledPost &post) {
    const QString name = post.facebookPageName.value_or(QString()).trimmed();
    if (!name.isEmpty()) return name;
    const QString page = post.facebookPageId.value_or(QString()).trimmed();
    return page.isEmpty() ? QString() : QStringLiteral("Page ") + page;
}

// The lower-case id is used for matching only. Other platforms keep their own spelling apart from
// the first letter: "tikTok" becomes "TikTok".
QString PostDetailSheet::chipLabel(const QString &platform, const ScheduledPost &post) {
    const QString id = platform.toLower();
    if (id == QLatin1String("reddit")) {
        const QString sub = pdCleanSubreddit(post);
        return sub.isEmpty() ? QStringLiteral("Reddit") : QStringLiteral("Reddit · r/") + sub;
    }
    if (id == QLatin1String("facebook")) {
        const QString target = facebookTarget(post);
        return target.isEmpty() ? QStringLiteral("Facebook") : QStringLiteral("Facebook · ") + target;
    }
    return pdFirstUpper(platform);
}

QString PostDetailSheet::linkPlatform(const QString &url) {
    // The listed services come first; the product's own site is the last test.
    const QString other = ScheduledPostCards::platformFromUrl(url);
    // An empty result means the service wasn't recognised; detail then writes "View post" and
    // linkIcon gives the plain link icon.
    if (!other.isEmpty()) return other;
    return url.toLower().contains(QLatin1String("quarnhold.com")) ? QStringLiteral("Quarnhold") : QString();
}

// Expects the exact names that linkPlatform returns, so renaming a service there would quietly
// turn its icon into the plain link.
QString PostDetailSheet::linkIcon(const QString &label) {
    if (label == QLatin1String("Instagram")) return QStringLiteral("camera_alt_outlined");
    if (label == QLatin1String("X")) return QStringLiteral("alternate_email");
    if (label == QLatin1String("TikTok")) return QStringLiteral("music_video_rounded");
    if (label == QLatin1String("YouTube")) return QStringLiteral("play_circle_outline");
    if (label == QLatin1String("LinkedIn")) return QStringLiteral("work_outline_rounded");
    if (label == QLatin1String("Reddit")) return QStringLiteral("reddit");
    if (label == QLatin1String("Facebook")) return QStringLiteral("facebook_rounded");
    if (label == QLatin1String("Quarnhold")) return QStringLiteral("play_circle_fill_rounded");
    return QStringLiteral("link_rounded");
}

// The differences are positive for the past and negative for the future, and whole-number division
// cuts towards zero. Thus 59 seconds either way is "Just now", 90 seconds ago is "1m ago" and 90
// seconds ahead is "in 1m". Under a day only the time is shown, under seven days the weekday is
// added, and beyond that the full date.
QString PostDetailSheet::formatDateTime(const QDateTime &at, const QDateTime &now) {
    const QDateTime local = at.toLocalTime();
    const qint64 seconds = local.secsTo(now);
    const qint64 minutes = seconds / 60, hours = seconds / 3600, days = seconds / 86400;
    if (std::abs(minutes) < 1) return QStringLiteral("Just now");
    if (std::abs(hours) < 1)
        return minutes > 0 ? QString::number(minutes) + QStringLiteral("m ago") : QStringLiteral("in ") + QString::number(-minutes) + QStringLiteral("m");
    if (std::abs(days) < 1) return pdTimeOfDay(local.time());
    if (std::abs(days) < 7) return QLocale().toString(local.date(), QStringLiteral("ddd")) + QStringLiteral(", ") + pdTimeOfDay(local.time());
    return QLocale().toString(local, QStringLiteral("MMM d, yyyy • h:mm AP"));
}

// Every key is set on each call, with an empty text, an empty list or false where the post has
// nothing, so a reader needn't test for missing keys.
QVariantMap PostDetailSheet::detail(const ScheduledPost &p, const Actions &actions, const QDateTime &now, bool dark) {
    const QString subtle = pdColorText(ScheduledPostCards::subtle(dark));
    const QString green = pdColorText(QColor(ScheduledPostCards::Green));
    const QString red = pdColorText(QColor(ScheduledPostCards::Red));
    QVariantMap d;
    d[QStringLiteral("draftId")] = p.draftId;
    d[QStringLiteral("status")] = p.status;

    // Status header.
    d[QStringLiteral("statusLabel")] = statusLabel(p.status);
    d[QStringLiteral("statusColor")] = pdColorText(ScheduledPostCards::statusColor(p.status, dark));
    d[QStringLiteral("statusIcon")] = statusIcon(p.status);
    d[QStringLiteral("byLine")] = p.avatarName.isEmpty() ? QString() : QStringLiteral("by ") + p.avatarName;
    d[QStringLiteral("typeLabel")] = contentTypeLabel(p.contentType);
    d[QStringLiteral("typeIcon")] = contentTypeIcon(p.contentType);

    // Media: the video card (its thumbnail, else the image), the gallery, the audio card.
    const bool hasImage = pdPresent(p.imageUrl), hasImages = !p.imageUrls.isEmpty();
    const bool hasVideo = pdPresent(p.videoUrl), hasAudio = pdPresent(p.audioUrl);
    d[QStringLiteral("hasMedia")] = hasImage || hasImages || hasVideo || hasAudio;
    d[QStringLiteral("hasVideo")] = hasVideo;
    d[QStringLiteral("videoThumbnail")] = hasVideo ? (p.thumbnailUrl ? *p.thumbnailUrl : p.imageUrl.value_or(QString())) : QString();
    QStringList gallery;
    // The list wins over the single image. A single image beside a video is left out, because it
    // already serves as the fallback for the video's thumbnail.
    if (hasImages) gallery = p.imageUrls;
    else if (hasImage && !hasVideo) gallery << *p.imageUrl;
    d[QStringLiteral("gallery")] = gallery;
    d[QStringLiteral("hasAudio")] = hasAudio;

    // Content.
    d[QStringLiteral("contentText")] = p.content.isEmpty() ? p.description : p.content;
    // Drafts often keep the caption in both fields: the same words are shown once.
    d[QStringLiteral("contentDescription")] =
        !p.content.isEmpty() && !p.description.isEmpty() && p.description.trimmed() != p.content.trimmed() ? p.description : QString();

    // Platforms and their targets.
    QVariantList chips;
    for (const QString &platform : p.platforms) {
        // Once the post is out, green replaces the platform's own colour on all chips.
        const QString color = p.isPublished() ? green : pdColorText(ScheduledPostCards::badgeColor(platform, dark));
        chips << QVariantMap{{QStringLiteral("id"), platform},
                             {QStringLiteral("label"), chipLabel(platform, p)},
                             {QStringLiteral("icon"), ScheduledPostCards::badgeIcon(platform)},
                             {QStringLiteral("color"), color},
                             {QStringLiteral("published"), p.isPublished()}};
    }
    d[QStringLiteral("chips")] = chips;
    const QString reddit = redditTarget(p), facebook = facebookTarget(p);
    d[QStringLiteral("redditLine")] = reddit.isEmpty() ? QString() : QStringLiteral("Reddit target: r/") + reddit;
    d[QStringLiteral("facebookLine")] = facebook.isEmpty() ? QString() : QStringLiteral("Facebook target: ") + facebook;

    // Live posts: web addresses only, whatever the record holds.
    QVariantList links;
    // Addresses on a post that isn't published are ignored, so the list stays empty until then.
    if (p.isPublished())
        for (const QString &url : p.postUrls) {
            if (!ScheduledPostCards::isOpenableLink(url)) continue;
            const QString name = linkPlatform(url);
            links << QVariantMap{{QStringLiteral("url"), url},
                                 {QStringLiteral("icon"), linkIcon(name)},
                                 {QStringLiteral("label"), name.isEmpty() ? QStringLiteral("View post") : QStringLiteral("View on ") + name}};
        }
    d[QStringLiteral("links")] = links;

    // Timeline: four steps.
    QVariantList steps;
    steps << pdStep(QStringLiteral("Created"), p.createdAt, p.createdAt.has_value(), QString(), now);
    steps << pdStep(QStringLiteral("Approved"), p.approvedAt, p.approvedAt.has_value(), QString(), now);
    // Counts as done for failed posts too, since they did get as far as being scheduled; a
    // cancelled post isn't marked.
    steps << pdStep(QStringLiteral("Scheduled"), p.publishAtUtc, p.isPending() || p.isPublished() || p.hasFailed(), QString(), now);
    // Exactly one of these branches adds the fourth step, and their order decides if several
    // states apply. Failed and cancelled steps have no time. The open "Publish" step shows the
    // planned time and stays undone.
    if (p.isPublished()) steps << pdStep(QStringLiteral("Published"), p.postedAt, true, green, now);
    else if (p.hasFailed())
        steps << pdStep(p.status == QLatin1String("failed_permanent") ? QStringLiteral("Failed") : QStringLiteral("Error"), std::nullopt, true, red, now);
    else if (p.isCancelled()) steps << pdStep(QStringLiteral("Cancelled"), std::nullopt, true, subtle, now);
    else steps << pdStep(QStringLiteral("Publish"), p.publishAtUtc, false, QString(), now);
    d[QStringLiteral("timeline")] = steps;

    // Details.
    QVariantList rows;
    // Icon and label are read as Latin-1, so they must stay plain ASCII. The value is a QString
    // and may hold any text.
    auto row = [&rows](const char *icon, const char *label, const QString &value) {
        rows << QVariantMap{{QStringLiteral("icon"), QLatin1String(icon)}, {QStringLiteral("label"), QLatin1String(label)}, {QStringLiteral("value"), value}};
    };
    if (pdPresent(p.schedulingStrategy)) row("auto_awesome", "Strategy", *p.schedulingStrategy);
    if (pdPresent(p.schedulingMode)) row("settings_rounded", "Mode", *p.schedulingMode);
    if (pdPresent(p.mood)) row("mood_rounded", "Mood", *p.mood);
    if (p.attemptCount > 0) row("replay_rounded", "Attempts", QString::number(p.attemptCount));
    d[QStringLiteral("details")] = rows;

    // Error, reason, hashtags.
    d[QStringLiteral("showError")] = p.hasFailed() && p.lastError.has_value();
    d[QStringLiteral("errorText")] = p.lastError.value_or(QString());
    d[QStringLiteral("attemptsText")] = p.attemptCount > 0 ? QString::number(p.attemptCount) + QStringLiteral(" attempt(s) made") : QString();
    d[QStringLiteral("reason")] = p.scheduleReason.value_or(QString());
    QStringList tags;
    // Adds the sign only where it's missing: "cats" and "#cats" both come out as "#cats".
    for (const QString &tag : p.hashtags) tags << (tag.startsWith(QLatin1Char('#')) ? tag : QStringLiteral("#") + tag);
    d[QStringLiteral("hashtags")] = tags;

    // Actions: only for a scheduled or failed post, and only those the caller passed.
    const bool actionable = p.isPending() || p.hasFailed();
    d[QStringLiteral("canPublishNow")] = actionable && actions.publishNow;
    // Pending is asked for again because actionable also admits failed posts, which can't be
    // rescheduled even if the caller allows it.
    d[QStringLiteral("canReschedule")] = actionable && actions.reschedule && p.isPending();
    d[QStringLiteral("canCancel")] = actionable && actions.cancel;
    // Depends on the post's state alone, not on what the caller passed; the three flags above
    // decide about the single actions.
    d[QStringLiteral("showActions")] = actionable;
    return d;
}

} // namespace qh
