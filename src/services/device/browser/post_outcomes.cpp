/*
 * Decides whether a post may be sent again and keeps the two JSON records that decision rests on.
 * A guard call asks the posted ledger first, then the pending outcomes, and looks at the account
 * itself only for a pending attempt. A known or found post clears the pending entry and is
 * answered as already posted; otherwise the attempt may go ahead or is refused with a text for the
 * person. The ledger and pending methods each queue a private twin on one chain, and that twin
 * does the file work, so it must run only from there.
 */
#include "services/device/browser/post_outcomes.h"
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include "core/quarnhold_paths.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/device/browser/social_post_browser.h"

namespace qh {

namespace {
// Ten minutes in microseconds, counted from the latest unclear attempt. It matters only when the
// account could be looked at and the post was not there.
constexpr std::int64_t outcomeHoldMicros = 600'000'000;

QString outcomesFolder() {
    const QString folder = QuarnholdPaths::root() + QStringLiteral("/social-post");
    QDir().mkpath(folder);
    return folder;
}

// The file's object. Missing counts as empty; a file that is there but not a JSON object is
// moved aside first, so that the next write cannot wipe a record of posts that went out.
Json readOutcomeFile(const QString &path) {
    QFile file(path);
    if (!file.exists()) return Json::object();
    if (file.open(QIODevice::ReadOnly)) {
        const Json value = parseJson(file.readAll());
        file.close();
        if (value.is_object()) return value;
    }
    // Reached when the file will not open or holds something other than an object. The time in the
    // name keeps set-aside files apart, as QFile::rename does not replace an existing one. If the
    // rename fails, the throw stops the caller before it can write.
    const QString aside = path + QStringLiteral(".unreadable-") + QString::number(platform::now().micros());
    if (QFile::rename(path, aside))
        qDebug().noquote() << "[PostOutcomes] kept an unreadable file aside:" << QFileInfo(aside).fileName();
    else
        throw std::runtime_error("The posting record cannot be read or set aside");
    return Json::object();
}

void writeOutcomeFile(const QString &path, const Json &value) {
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and swaps it in on commit, so a failed open, write or
    // commit leaves the earlier record as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(dumpJson(value)) < 0 || !file.commit())
        throw std::runtime_error("The posting record cannot be written");
}

QString outcomeTime(platform::Timestamp t) { return platform::text::isoUtc(t, platform::text::IsoFraction::Auto); }

std::optional<platform::Timestamp> outcomeTimeOf(const Json &entry, std::string_view key) {
    const Json *v = json::member(entry, key);
    if (!v || !v->is_string()) return std::nullopt;
    return platform::text::parseIso(json::text(v));
}

QString platformKeyOf(const Json &arguments) { return json::text(arguments, "platform").trimmed().toLower(); }

Json alreadyPosted(const QString &platform, const QString &url) {
    return Json{{"ok", true},
                {"platform", toStd(platform)},
                {"url", toStd(url)},
                {"alreadyPosted", true},
                {"message", toStd(QStringLiteral("already posted: ") + url)}};
}
} // namespace

PostOutcomes &PostOutcomes::instance() {
    return *platform::Registry::instance().obtain<PostOutcomes>(
        [] {
            auto made = std::make_shared<PostOutcomes>();
            // The browser is looked up inside the hook, when a check is made, so creating this
            // object does not create the browser as well.
            made->findPosted = [](Json arguments, platform::Timestamp since) {
                return SocialPostBrowser::instance().findPosted(std::move(arguments), since);
            };
            return made;
        },
        platform::PutOptions{.permanent = true});
}

QString PostOutcomes::ledgerPath() { return outcomesFolder() + QStringLiteral("/posted-ledger.json"); }
QString PostOutcomes::pendingPath() { return outcomesFolder() + QStringLiteral("/pending-outcomes.json"); }

QString PostOutcomes::platformName(const QString &key) {
    static const QHash<QString, QString> names{
        {QStringLiteral("x"), QStringLiteral("X")},           {QStringLiteral("instagram"), QStringLiteral("Instagram")},
        {QStringLiteral("youtube"), QStringLiteral("YouTube")}, {QStringLiteral("linkedin"), QStringLiteral("LinkedIn")},
        {QStringLiteral("reddit"), QStringLiteral("Reddit")},   {QStringLiteral("facebook"), QStringLiteral("Facebook")},
        {QStringLiteral("whatsapp"), QStringLiteral("WhatsApp")},
    };
    return names.value(key, key);
}

QString PostOutcomes::routineKeyOf(const Json &arguments) {
    QString key = platformKeyOf(arguments);
    // The platform is trimmed and lowercased, but the placement must be exactly "story". Platform
    // " Instagram " with that placement gives "instagram_story", so a story and a feed post of one
    // draft are recorded apart.
    if (json::text(arguments, "placement") == QLatin1String("story")) key += QStringLiteral("_story");
    return key;
}

// A draft id wins over the content: draft 42 on X gives "42:x" whatever its caption says. Without
// one, the key is made from the account and caption, so an edited caption counts as another post.
QString PostOutcomes::keyOf(const Json &arguments) {
    const QString routine = routineKeyOf(arguments);
    const QString draft = json::scalarText(arguments, "draft_id").trimmed();
    if (!draft.isEmpty()) return draft + QLatin1Char(':') + routine;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Captions that differ only in line breaks or repeated blanks give the same key.
    const QString caption = json::scalarText(arguments, "caption").replace(blanks, QStringLiteral(" ")).trimmed();
    const QByteArray digest = QCryptographicHash::hash(
        (json::scalarText(arguments, "account") + QLatin1Char('\n') + caption).toUtf8(), QCryptographicHash::Sha1);
    // Sixteen hex digits keep 64 bits of the digest. Pending entries are found by exact key, so a
    // change to this form would lose sight of those already on disk.
    return QStringLiteral("cap:") + QString::fromLatin1(digest.toHex().left(16)) + QLatin1Char(':') + routine;
}

// ---- ledger

QCoro::Task<> PostOutcomes::recordPosted(QString draftId, QString routineKey, QString url) {
    // The whole read, change and write is one job. Otherwise two calls could read the same ledger,
    // and the later write would drop the entry of the earlier one.
    return _fileChain.run([=, this] { return _recordPosted(draftId, routineKey, url); });
}

QCoro::Task<> PostOutcomes::_recordPosted(QString draftId, QString routineKey, QString url) {
    if (draftId.isEmpty()) co_return;
    const QString path = ledgerPath();
    Json ledger = readOutcomeFile(path);
    ledger[toStd(draftId + QLatin1Char(':') + routineKey)] = Json{{"url", toStd(url)}, {"at", toStd(outcomeTime(platform::now()))}};
    writeOutcomeFile(path, ledger);
    co_return;
}

QCoro::Task<std::optional<QString>> PostOutcomes::postedBefore(QString draftId, QString routineKey) {
    return _fileChain.run([=, this] { return _postedBefore(draftId, routineKey); });
}

QCoro::Task<std::optional<QString>> PostOutcomes::_postedBefore(QString draftId, QString routineKey) {
    if (draftId.isEmpty()) co_return std::nullopt;
    const Json ledger = readOutcomeFile(ledgerPath());
    const Json *entry = json::object(json::member(ledger, toStd(draftId + QLatin1Char(':') + routineKey)));
    if (!entry) co_return std::nullopt;
    const QString url = json::text(*entry, "url");
    // The url may be empty here; guard takes only a non-empty one as proof and otherwise goes on
    // to the pending outcomes.
    co_return url;
}

// ---- pending outcomes

QCoro::Task<> PostOutcomes::markUnclear(Json arguments, platform::Timestamp since, Json result) {
    return _fileChain.run([=, this] { return _markUnclear(arguments, since, result); });
}

QCoro::Task<> PostOutcomes::_markUnclear(Json arguments, platform::Timestamp since, Json result) {
    const QString path = pendingPath();
    Json pending = readOutcomeFile(path);
    const std::string key = toStd(keyOf(arguments));
    // Repeated unclear tries keep the earliest start, so the account check still covers the first
    // one. With tries begun at 10:00 and 10:20, "since" stays 10:00 while "at" becomes the time of
    // the second mark, which restarts the hold.
    platform::Timestamp earliest = since;
    if (const Json *old = json::object(json::member(pending, key)))
        if (const std::optional<platform::Timestamp> before = outcomeTimeOf(*old, "since"); before && *before < since)
            earliest = *before;
    const Json *step = json::member(result, "step");
    Json entry{{"platform", arguments.value("platform", Json())},
               {"account", arguments.value("account", Json())},
               {"since", toStd(outcomeTime(earliest))},
               {"at", toStd(outcomeTime(platform::now()))},
               {"step", step ? *step : Json()},
               {"error", toStd(platform::text::cutUtf16(json::text(result, "error"), 300))}};
    pending[key] = std::move(entry);
    writeOutcomeFile(path, pending);
    co_return;
}

QCoro::Task<std::optional<PostOutcomes::Pending>> PostOutcomes::_pending(Json arguments) {
    return _fileChain.run([=, this] { return _readPending(arguments); });
}

QCoro::Task<std::optional<PostOutcomes::Pending>> PostOutcomes::_readPending(Json arguments) {
    const Json pending = readOutcomeFile(pendingPath());
    const Json *entry = json::object(json::member(pending, toStd(keyOf(arguments))));
    if (!entry) co_return std::nullopt;
    const std::optional<platform::Timestamp> since = outcomeTimeOf(*entry, "since");
    const std::optional<platform::Timestamp> at = outcomeTimeOf(*entry, "at");
    // Both times are needed: "since" bounds the account check and "at" measures the hold. An entry
    // lacking either is treated as no pending attempt.
    if (!since || !at) co_return std::nullopt;
    Pending found;
    found.at = *at;
    found.since = *since;
    co_return found;
}

QCoro::Task<> PostOutcomes::_clear(Json arguments) {
    return _fileChain.run([=, this] { return _clearNow(arguments); });
}

QCoro::Task<> PostOutcomes::_clearNow(Json arguments) {
    const QString path = pendingPath();
    Json pending = readOutcomeFile(path);
    // Nothing is written when there was no entry to remove.
    if (pending.erase(toStd(keyOf(arguments))) > 0) writeOutcomeFile(path, pending);
    co_return;
}

// ---- guard

QCoro::Task<std::optional<Json>> PostOutcomes::guard(Json arguments, bool confirmedNotPosted) {
    if (json::isTrue(arguments, "dry_run")) co_return std::nullopt;
    const QString platform = platformKeyOf(arguments);
    const QString name = platformName(platform);
    auto looking = postedBefore(json::scalarText(arguments, "draft_id"), routineKeyOf(arguments));
    const std::optional<QString> url = co_await std::move(looking);
    // The ledger comes first because a hit needs no look at the account. The pending entry goes
    // too, since the outcome is no longer unclear.
    if (url && !url->isEmpty()) {
        auto clearing = _clear(arguments);
        co_await std::move(clearing);
        co_return alreadyPosted(platform, *url);
    }
    auto reading = _pending(arguments);
    const std::optional<Pending> pending = co_await std::move(reading);
    if (!pending) co_return std::nullopt;

    // Stays at "not checked" when there is no hook. The file chain is not held during the check,
    // so other ledger and pending work can go on meanwhile.
    Check check;
    if (findPosted) {
        try {
            auto checking = findPosted(arguments, pending->since);
            check = co_await std::move(checking);
        } catch (const std::exception &) {
            // A check that throws counts as an account that could not be seen, so it leads to a
            // refusal unless the person has confirmed.
            check = Check{};
        }
    }
    if (check.url && !check.url->isEmpty()) {
        auto clearing = _clear(arguments);
        co_await std::move(clearing);
        co_return alreadyPosted(platform, *check.url);
    }
    // The person's word is used only after the check, so a post found on the account still wins
    // over it. The pending entry stays in place.
    if (confirmedNotPosted) co_return std::nullopt;

    const std::int64_t agoMicros = platform::now().micros() - pending->at.micros();
    // Whole minutes, rounded down: 150 seconds reads "2 min ago", while 59 seconds gives 0 and so
    // "a moment ago".
    const std::int64_t minutes = agoMicros / 60'000'000;
    const QString ago = minutes >= 1 ? QString::number(minutes) + QStringLiteral(" min ago") : QStringLiteral("a moment ago");
    Json refusal{{"ok", false},
                 {"platform", toStd(platform)},
                 {"refused", "unclear_earlier_attempt"},
                 {"needsUser", true},
                 {"mayHavePosted", true}};
    if (check.checked) {
        // The account was seen without the post. After 4 minutes, 240'000'000 is under the hold,
        // so the post may still be going up and the call is refused; after 12 minutes, 720'000'000
        // lets it go ahead.
        if (agoMicros >= outcomeHoldMicros) co_return std::nullopt;
        refusal["error"] = toStd(QStringLiteral("An earlier try (") + ago + QStringLiteral(") may still be going up on ") + name +
                                 QStringLiteral(": it is not on the account yet. Nothing was posted now. Check again in "
                                                "a few minutes; do not post it twice."));
        co_return refusal;
    }
    // Age is no evidence when the account cannot be seen, so this refusal has no time limit. Only
    // this branch sets "next", which says how a confirmation lifts it.
    refusal["error"] = toStd(QStringLiteral("An earlier try (") + ago + QStringLiteral(") may already have posted this to ") +
                             name + QStringLiteral(", and the account cannot be checked from here. Nothing was posted now. "
                                                   "Look at the ") +
                             name + QStringLiteral(" account: if the post is there, it is done."));
    refusal["next"] = "Tell the person to look. Only if they say it is NOT there, call again with confirmed_not_posted: "
                      "true (they are asked to approve). Never post it another way.";
    co_return refusal;
}

} // namespace qh
