/*
 * Turns loosely shaped account details and post drafts into values that publishing can use.
 * Facebook pages and subreddits take the same path: mapForPlatform finds the platform's nested
 * map, flattenPublishCandidate gathers raw values under several key spellings, and
 * normalizedUnique cleans them and drops repeats. The order of the keys is their priority, because
 * the single-value lookups return the first entry of the list. Titles are also taken from the
 * first key that has one, and display names come from a fixed table.
 */
#include "features/publishing/publish_platform_defaults.h"

#include <QHash>

#include <QRegularExpression>
#include "platform/json_fields.h"

namespace qh {

namespace {

// Lists give their elements one level deep; texts holding commas or line breaks give their
// pieces; maps and absent values give nothing.
void flattenPublishCandidate(const Json *value, std::vector<Json> &out) {
    if (!value || value->is_null() || value->is_object()) return;
    if (value->is_array()) {
        // Elements are copied as they are, so a null or a nested list reaches the normalizers,
        // which refuse whatever is neither text nor number.
        for (const Json &e : *value) out.push_back(e);
        return;
    }
    if (value->is_string()) {
        const QString s = fromStd(value->get<std::string>());
        // Blank pieces stay in: "12345, ,67890" gives three, and the normalizers later trim and
        // refuse the middle one.
        if (s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char(','))) {
            static const QRegularExpression separators(QStringLiteral("[\\n,]"));
            for (const QString &piece : s.split(separators)) out.push_back(Json(toStd(piece)));
            return;
        }
    }
    out.push_back(*value);
}

QStringList normalizedUnique(const std::vector<Json> &raw, std::optional<QString> (*normalize)(const Json &)) {
    QStringList out;
    for (const Json &v : raw) {
        const std::optional<QString> n = normalize(v);
        // Comparing after cleaning is what merges spellings: "r/Cats" and "cats" both become
        // "cats" and one stays. First-seen order survives, and facebookPageId() and
        // redditSubreddit() depend on it.
        if (n && !out.contains(*n)) out << *n;
    }
    return out;
}

QString scalarAsText(const Json &raw) { return json::scalarText(&raw).trimmed(); }

} // namespace

QStringList PublishPlatformDefaults::buildDefaultPlatforms(const QStringList &connected) {
    QStringList out{QString::fromLatin1(kOwnFeed)};
    for (const QString &id : connected)
        if (!out.contains(id)) out << id;
    return out;
}

std::optional<Json> PublishPlatformDefaults::mapForPlatform(const Json &details, const QString &key) {
    if (!details.is_object()) return std::nullopt;
    const Json *exact = json::member(details, toStd(key));
    // A value of another kind under the exact key does not end the search: if "reddit" holds true
    // and "Reddit" holds a map, the loop below still finds the map.
    if (exact && exact->is_object()) return *exact;
    const QString wanted = key.toLower();
    for (auto it = details.begin(); it != details.end(); ++it) {
        if (fromStd(it.key()).toLower() != wanted) continue;
        if (it.value().is_object()) return it.value();
    }
    return std::nullopt;
}

// Goes from the strictest reading to the loosest: all digits as they stand, else the last run of
// five or more digits, else every digit joined. "Shop 24 - 1234567" gives "1234567", while "12-34"
// has no such run and gives "1234".
std::optional<QString> PublishPlatformDefaults::normalizePageId(const Json &raw) {
    if (!raw.is_string() && !raw.is_number()) return std::nullopt;
    const QString text = scalarAsText(raw);
    if (text.isEmpty()) return std::nullopt;
    static const QRegularExpression allDigits(QStringLiteral("^[0-9]+$"));
    if (allDigits.match(text).hasMatch()) return text;
    static const QRegularExpression longRun(QStringLiteral("[0-9]{5,}"));
    QString last;
    for (auto it = longRun.globalMatch(text); it.hasNext();) last = it.next().captured();
    if (!last.isEmpty()) return last;
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    if (digits.isEmpty()) return std::nullopt;
    return digits;
}

std::optional<QString> PublishPlatformDefaults::normalizeSubreddit(const Json &raw) {
    if (!raw.is_string() && !raw.is_number()) return std::nullopt;
    QString text = scalarAsText(raw);
    if (text.isEmpty()) return std::nullopt;
    // At most one prefix is removed, and before the character filter. Filtering first would drop
    // the slash and leave the r in the name, so "r/Cats" would end as "rcats" instead of "cats".
    if (text.startsWith(QLatin1String("/r/"), Qt::CaseInsensitive)) text = text.mid(3);
    else if (text.startsWith(QLatin1String("r/"), Qt::CaseInsensitive)) text = text.mid(2);
    QString kept;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_') kept += c;
    }
    kept = kept.toLower();
    if (kept.isEmpty()) return std::nullopt;
    return kept;
}

QStringList PublishPlatformDefaults::facebookPageIds(const Json &details) {
    std::optional<Json> fb = mapForPlatform(details, QStringLiteral("facebook"));
    // The meta map is consulted only when there is no facebook map; a facebook map without page
    // keys does not lead here.
    if (!fb) fb = mapForPlatform(details, QStringLiteral("meta"));
    std::vector<Json> raw;
    // Keys in the platform's map are read before the top-level ones below, so a usable page found
    // there is the one facebookPageId() returns.
    for (const char *key : {"page_ids", "pageIds", "page_id", "pageId", "facebook_page_ids", "facebookPageIds",
                            "facebook_page_id", "facebookPageId"})
        flattenPublishCandidate(fb ? json::member(*fb, key) : nullptr, raw);
    for (const char *key : {"facebook_page_ids", "facebookPageIds", "facebook_page_id", "facebookPageId"})
        flattenPublishCandidate(json::member(details, key), raw);
    return normalizedUnique(raw, &normalizePageId);
}

std::optional<QString> PublishPlatformDefaults::facebookPageId(const Json &details) {
    const QStringList ids = facebookPageIds(details);
    if (ids.isEmpty()) return std::nullopt;
    return ids.first();
}

QStringList PublishPlatformDefaults::redditSubreddits(const Json &details) {
    const std::optional<Json> reddit = mapForPlatform(details, QStringLiteral("reddit"));
    std::vector<Json> raw;
    for (const char *key : {"subreddits", "allowed_subreddits", "allowedSubreddits", "subreddit", "subreddit_name",
                            "subredditName"})
        flattenPublishCandidate(reddit ? json::member(*reddit, key) : nullptr, raw);
    flattenPublishCandidate(json::member(details, "subreddit"), raw);
    return normalizedUnique(raw, &normalizeSubreddit);
}

std::optional<QString> PublishPlatformDefaults::redditSubreddit(const Json &details) {
    const QStringList subs = redditSubreddits(details);
    if (subs.isEmpty()) return std::nullopt;
    return subs.first();
}

std::optional<QString> PublishPlatformDefaults::structuredVideoTitleFromDraft(const std::optional<Json> &draft) {
    // A missing draft, or one that is not an object, becomes an empty map, so no key matches and
    // the result is nullopt.
    const Json map = draft && draft->is_object() ? *draft : Json::object();
    static const QRegularExpression lineBreak(QStringLiteral("\\r?\\n"));
    for (const char *key : {"video_title", "post_title", "scene_list_title", "sceneListTitle", "short_title", "list_title"}) {
        const Json *v = json::member(map, key);
        if (!v || !v->is_string()) continue;
        const QString whole = fromStd(v->get<std::string>()).trimmed();
        if (whole.isEmpty()) continue;
        // The whole text is already trimmed and not empty, so its first line has words in it:
        // "Intro", a line break and "Scene 1" give "Intro".
        QString line = whole.split(lineBreak).first().trimmed();
        if (line.size() > 200) line = line.left(200).trimmed();
        if (!line.isEmpty()) return line;
    }
    return std::nullopt;
}

QString PublishPlatformDefaults::platformDisplayName(const QString &platformId) {
    static const QHash<QString, QString> names{
        {QStringLiteral("quarnhold"), QStringLiteral("Quarnhold")}, {QStringLiteral("tiktok"), QStringLiteral("TikTok")},
        {QStringLiteral("instagram"), QStringLiteral("Instagram")}, {QStringLiteral("youtube"), QStringLiteral("YouTube")},
        {QStringLiteral("facebook"), QStringLiteral("Facebook")},   {QStringLiteral("x"), QStringLiteral("X")},
        {QStringLiteral("threads"), QStringLiteral("Threads")},     {QStringLiteral("linkedin"), QStringLiteral("LinkedIn")},
        {QStringLiteral("pinterest"), QStringLiteral("Pinterest")}, {QStringLiteral("reddit"), QStringLiteral("Reddit")},
        {QStringLiteral("bluesky"), QStringLiteral("Bluesky")}};
    return names.value(platformId, platformId);
}

QString PublishPlatformDefaults::platformDisplayNames(const QStringList &platformIds) {
    QStringList out;
    for (const QString &id : platformIds) out << platformDisplayName(id);
    return out.join(QStringLiteral(", "));
}

} // namespace qh
