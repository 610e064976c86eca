/*
 * Turns the loosely typed JSON of a social post waiting for review into the texts shown on its
 * card: platforms, time, title and account lines. Values pass through _text, which accepts strings
 * and numbers, and platform values through platformId, which folds short names into one id that
 * the later comparisons rely on. accountLabel and accountDetail both build on readAccount and
 * complement each other, one giving a readable name and the other the technical id behind it.
 * Nothing is stored between calls; the current time is read only to decide whether a date needs
 * its year.
 */
#include "services/loops/model/post_review.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

int postPlatformRank(const QString &id) {
    static const QStringList order = {QStringLiteral("quarnhold"), QStringLiteral("youtube"),  QStringLiteral("instagram"),
                                      QStringLiteral("facebook"),  QStringLiteral("whatsapp"), QStringLiteral("x"),
                                      QStringLiteral("linkedin"),  QStringLiteral("reddit"),   QStringLiteral("tiktok"),
                                      QStringLiteral("threads")};
    const qsizetype i = order.indexOf(id);
    // Ids outside the list share rank 99, which places them after the known ones, whose ranks run
    // from 0 to 9.
    return i < 0 ? 99 : int(i);
}

// "review social post:" and the blanks after it, as the review queue prefixes its bodies.
QString withoutReviewPrefix(const QString &text) {
    static const QRegularExpression prefix(QStringLiteral(R"(^review social post:\s*)"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Works on a copy because remove changes the string in place. The trailing blanks matched
    // include line breaks, so a body that starts on the line below the prefix moves up to the
    // front.
    return QString(text).remove(prefix);
}

} // namespace

// Strings are trimmed and numbers written out, so an id stored as 42 or as " 42 " gives the same
// text. Null, booleans, lists and objects read as empty.
QString PostReview::_text(const Json &value) {
    if (value.is_string()) return json::string(&value).trimmed();
    if (value.is_number_integer()) return QString::number(value.get<std::int64_t>());
    if (value.is_number()) return QString::number(value.get<double>(), 'g', QLocale::FloatingPointShortest);
    return {};
}

// Lower-cases and folds short names, so "IG" and "instagram" compare equal. An unknown platform
// keeps its lower-cased text, and a value without text gives an empty id.
QString PostReview::platformId(const Json &value) {
    const QString id = _text(value).toLower();
    if (id == QLatin1String("twitter")) return QStringLiteral("x");
    if (id == QLatin1String("fb")) return QStringLiteral("facebook");
    if (id == QLatin1String("ig")) return QStringLiteral("instagram");
    if (id == QLatin1String("yt")) return QStringLiteral("youtube");
    return id;
}

QString PostReview::platformName(const Json &value) {
    const QString id = platformId(value);
    static const QHash<QString, QString> names = {
        {QStringLiteral("quarnhold"), QStringLiteral("Quarnhold")}, {QStringLiteral("youtube"), QStringLiteral("YouTube")},
        {QStringLiteral("instagram"), QStringLiteral("Instagram")}, {QStringLiteral("facebook"), QStringLiteral("Facebook")},
        {QStringLiteral("x"), QStringLiteral("X")},                 {QStringLiteral("linkedin"), QStringLiteral("LinkedIn")},
        {QStringLiteral("reddit"), QStringLiteral("Reddit")},       {QStringLiteral("tiktok"), QStringLiteral("TikTok")},
        {QStringLiteral("threads"), QStringLiteral("Threads")},     {QStringLiteral("whatsapp"), QStringLiteral("WhatsApp")},
    };
    if (id.isEmpty()) return {};
    const auto it = names.constFind(id);
    if (it != names.constEnd()) return *it;
    // An unlisted platform is shown by its id with a capital first letter, so "pixel" becomes
    // "Pixel".
    return id.left(1).toUpper() + id.mid(1);
}

bool PostReview::isStory(const Json &placement) { return _text(placement).toLower() == QLatin1String("story"); }

QString PostReview::placeName(const Json &platform, const Json &placement) {
    const QString id = platformId(platform);
    const QString name = platformName(Json(id.toStdString()));
    if (!isStory(placement)) return name;
    if (id == QLatin1String("whatsapp")) return QStringLiteral("WhatsApp Status");
    return name + QStringLiteral(" Story");
}

QStringList PostReview::sortPlatforms(const Json &platforms) {
    QStringList ids;
    if (platforms.is_array())
        for (const Json &p : platforms) {
            const QString id = platformId(p);
            // Duplicates are tested after folding: "x", "ig", "twitter" gives x and instagram,
            // which the sort below then puts as instagram, x.
            if (!id.isEmpty() && !ids.contains(id)) ids << id;
        }
    // The sort must be stable, because unlisted platforms tie on rank and should keep the order
    // they came in.
    std::stable_sort(ids.begin(), ids.end(),
                     [](const QString &a, const QString &b) { return postPlatformRank(a) < postPlatformRank(b); });
    return ids;
}

std::optional<QDateTime> PostReview::postTime(const Json &value) {
    if (value.is_null()) return std::nullopt;
    // A whole number is milliseconds since the epoch, whereas the __timestamp member further down
    // holds microseconds: 1500 here and 1500000 there are the same moment. A fractional number is
    // refused.
    if (value.is_number_integer()) return QDateTime::fromMSecsSinceEpoch(value.get<std::int64_t>()).toLocalTime();
    if (value.is_number()) return std::nullopt;
    if (value.is_string()) {
        const std::optional<platform::Timestamp> t = platform::text::parseIso(json::string(&value).trimmed());
        if (!t) return std::nullopt;
        return t->toDateTime().toLocalTime();
    }
    if (const Json *micros = json::member(value, "__timestamp"); micros && micros->is_number_integer())
        return platform::Timestamp::fromMicros(micros->get<std::int64_t>()).toDateTime().toLocalTime();
    return std::nullopt;
}

QString PostReview::formatPostTime(const QDateTime &time) {
    // Both years are taken in local time; comparing a UTC year with a local one could add or drop
    // the year around New Year.
    const QDateTime local = time.toLocalTime();
    const int thisYear = platform::now().toDateTime().toLocalTime().date().year();
    // The locale is fixed so that day and month names stay English, like the rest of the line,
    // whatever the system language.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    return us.toString(local, local.date().year() == thisYear ? QStringLiteral("ddd d MMM, h:mm AP")
                                                              : QStringLiteral("ddd d MMM yyyy, h:mm AP"));
}

QString PostReview::metaLine(const Json &avatarName, const Json &placement, const Json &platforms,
                             const std::optional<QDateTime> &time) {
    QStringList parts;
    if (const QString name = _text(avatarName); !name.isEmpty()) parts << name;
    QStringList places;
    for (const QString &id : sortPlatforms(platforms)) places << placeName(Json(id.toStdString()), placement);
    if (!places.isEmpty()) parts << places.join(QStringLiteral(", "));
    // The time part is added in either case, so the line is not empty even when avatar and
    // platforms are missing.
    parts << (time ? formatPostTime(*time) : QStringLiteral("No time set"));
    return parts.join(QStringLiteral(" · "));
}

// Recognises titles that say nothing about the post, the empty one included, so that postTitle
// uses the body instead. The comparison ignores case.
bool PostReview::isPlaceholderTitle(const Json &value) {
    const QString t = _text(value).toLower();
    return t.isEmpty() || t == QLatin1String("social post ready for review") || t == QLatin1String("action required")
           || t == QLatin1String("approval required") || t == QLatin1String("review social post draft")
           || t.startsWith(QLatin1String("video by ")) || t.startsWith(QLatin1String("post by "));
}

QString PostReview::postTitle(const Json &title, const QString &fallback) {
    QString t = isPlaceholderTitle(title) ? QString() : _text(title);
    if (t.isEmpty()) {
        static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
        // The body is trimmed first because the prefix is matched only at the very start. The loop
        // stops at the first line with text; if every line is blank, t ends up empty and the
        // untitled text applies.
        for (const QString &line : withoutReviewPrefix(fallback.trimmed()).split(lineBreak)) {
            t = line.trimmed();
            if (!t.isEmpty()) break;
        }
    }
    if (t.isEmpty()) return QStringLiteral("Untitled post");
    if (t.size() <= 90) return t;
    // Cutting to 89 leaves room for the ellipsis, so a title of 91 characters comes out at no more
    // than 90. Trimming avoids a blank before the ellipsis.
    return t.left(89).trimmed() + QStringLiteral("…");
}

// ---- account lines ----

namespace {

QString prDropPrefix(QString text, std::initializer_list<const char *> prefixes) {
    // At most one prefix is removed, the first that matches, and case is ignored: "R/news" gives
    // "news".
    for (const char *p : prefixes)
        if (text.startsWith(QLatin1String(p), Qt::CaseInsensitive)) return text.mid(qsizetype(qstrlen(p)));
    return text;
}

QString prDropAt(QString text) { return text.startsWith(u'@') ? text.mid(1) : text; }

} // namespace

// Expects an id already folded by platformId. An account may be an object or a bare value; one
// without a usable handle gives nullopt, even if it has a name.
std::optional<PostReview::Account> PostReview::readAccount(const QString &platformId, const Json &account) {
    if (account.is_object()) {
        Account a;
        // The order is the priority: the first key with text becomes the handle, so username
        // counts only when the five before it are empty.
        for (const char *key : {"browserAccount", "account", "pageAssetId", "channelName", "handle", "username"}) {
            const QString t = _text(json::valueOf(account, key));
            if (!t.isEmpty()) {
                a.handle = prDropAt(t);
                break;
            }
        }
        if (a.handle.isEmpty()) return std::nullopt;
        a.name = _text(json::valueOf(account, "name"));
        if (platformId == QLatin1String("reddit")) a.subreddit = prDropPrefix(_text(json::valueOf(account, "subreddit")), {"/r/", "r/"});
        if (platformId == QLatin1String("facebook")) {
            a.business = _text(json::valueOf(account, "businessId"));
            if (a.business.isEmpty()) a.business = _text(json::valueOf(account, "business"));
        }
        return a;
    }
    const QString t = _text(account);
    if (t.isEmpty()) return std::nullopt;
    // The @ goes first and the user prefix second, so "@u/sam" and "/u/sam" both become "sam".
    return Account{prDropPrefix(prDropAt(t), {"/u/", "u/"}), {}, {}, {}};
}

bool PostReview::_isYoutubeId(const QString &text) {
    // Matches the whole text: UC followed by at least 20 word characters or hyphens, so anything
    // shorter than 22 characters is taken for a readable handle.
    static const platform::text::EcmaRegex channel(QStringLiteral("^UC[\\w-]{20,}$"));
    return channel.hasMatch(text);
}

std::optional<QString> PostReview::accountLabel(const Json &platform, const Json &account, const QString &avatarName,
                                                const QString &subreddit) {
    const QString id = platformId(platform);
    const QString who = avatarName.trimmed().isEmpty() ? QStringLiteral("this avatar") : avatarName.trimmed();
    // These two platforms are answered before the account is read, so they get a label even when
    // no account is stored. The others give nullopt in that case.
    if (id == QLatin1String("quarnhold")) return who;
    if (id == QLatin1String("whatsapp")) return QStringLiteral("your WhatsApp, linked on your computer");
    const std::optional<Account> a = readAccount(id, account);
    if (!a) return std::nullopt;
    // readAccount has already dropped a leading @, so adding it here does not double it.
    if (id == QLatin1String("x") || id == QLatin1String("instagram")) return QStringLiteral("@") + a->handle;
    if (id == QLatin1String("youtube")) {
        if (!a->name.isEmpty()) return a->name;
        // A bare channel id means little to a reader, so the avatar's name stands in for it, and
        // accountDetail shows the id.
        return _isYoutubeId(a->handle) ? who + QStringLiteral("'s channel") : a->handle;
    }
    if (id == QLatin1String("facebook")) return a->name.isEmpty() ? who + QStringLiteral("'s page") : QStringLiteral("page ") + a->name;
    if (id == QLatin1String("linkedin")) {
        if (a->handle == QLatin1String("me")) return QStringLiteral("your own profile");
        return a->name.isEmpty() ? who + QStringLiteral("'s company page") : QStringLiteral("page ") + a->name;
    }
    if (id == QLatin1String("reddit")) {
        // The subreddit passed by the caller wins over the one stored with the account. Its prefix
        // is dropped first because " in r/" is added again below.
        QString sub = prDropPrefix(subreddit.trimmed(), {"/r/", "r/"});
        if (sub.isEmpty()) sub = a->subreddit;
        return QStringLiteral("u/") + a->handle + (sub.isEmpty() ? QString() : QStringLiteral(" in r/") + sub);
    }
    return a->name.isEmpty() ? a->handle : a->name;
}

// Gives the ids that accountLabel leaves out. It is empty when there is no account, for the
// person's own LinkedIn profile, and for a YouTube handle that is already readable.
QString PostReview::accountDetail(const Json &platform, const Json &account) {
    const QString id = platformId(platform);
    const std::optional<Account> a = readAccount(id, account);
    if (!a) return {};
    if (id == QLatin1String("facebook"))
        return QStringLiteral("Page id ") + a->handle +
               (a->business.isEmpty() ? QString() : QStringLiteral(" · business id ") + a->business);
    if (id == QLatin1String("linkedin") && a->handle != QLatin1String("me")) return QStringLiteral("Company page id ") + a->handle;
    if (id == QLatin1String("youtube") && _isYoutubeId(a->handle)) return QStringLiteral("Channel id ") + a->handle;
    return {};
}

QString PostReview::browserNotice(const std::optional<QString> &computerName) {
    if (!computerName) return QStringLiteral("Posts from your computer's browser. Your desktop app must be on.");
    return QStringLiteral("Posts from your computer's browser at ") + *computerName + QStringLiteral(". Your desktop app must be on.");
}

// Each list follows the order of postPlatformRank. Stories accept only video and image, so any
// other kind gives an empty list there, while outside stories an unknown or missing kind gets the
// last list.
QStringList PostReview::browserPlatformsFor(const Json &mediaType, const Json &placement) {
    const QString kind = _text(mediaType).toLower();
    if (isStory(placement)) {
        if (kind == QLatin1String("video") || kind == QLatin1String("image"))
            return {QStringLiteral("instagram"), QStringLiteral("facebook"), QStringLiteral("whatsapp")};
        return {};
    }
    if (kind == QLatin1String("music")) return {QStringLiteral("quarnhold")};
    if (kind == QLatin1String("video"))
        return {QStringLiteral("quarnhold"), QStringLiteral("youtube"), QStringLiteral("instagram"), QStringLiteral("facebook"),
                QStringLiteral("x"),         QStringLiteral("linkedin"), QStringLiteral("reddit")};
    if (kind == QLatin1String("image") || kind == QLatin1String("carousel"))
        return {QStringLiteral("quarnhold"), QStringLiteral("instagram"), QStringLiteral("x"), QStringLiteral("linkedin"),
                QStringLiteral("reddit")};
    return {QStringLiteral("quarnhold"), QStringLiteral("x"), QStringLiteral("linkedin"), QStringLiteral("reddit")};
}

} // namespace qh
