// Approved social posts: posted platform by platform without an agent turn, a short recovery
// turn for a post that failed partway, and the words for what went wrong.
#include "services/loops/loop_runner.h"
#include "services/loops/loop_runner_exec.h"

#include <QDebug>
#include <QUrlQuery>

#include "platform/async/cancellation_token.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "platform/text/ecma_regex.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/full_response_event.h"
#include "platform/async/fire_and_forget.h"
#include "services/device/browser/browseros_host.h"
#include "services/device/browser/post_outcomes.h"
#include "services/device/browser/posting_services.h"
#include "services/device/browser/social_post_browser.h"

namespace qh {

namespace {

// noquote() prints the line as it is; qDebug would otherwise put quotes round a QString and escape
// what is in it.
void postLog(const QString &line) { qDebug().noquote() << QStringLiteral("[loops] ") + line; }

// Hands back a reference either into the card or to one shared empty object, so callers can look
// up members without testing for a missing task. The reference is good only while the card lives
// and keeps its agentTask.
const Json &taskMap(const Loop &card) {
    static const Json empty = Json::object();
    return card.agentTask && card.agentTask->is_object() ? *card.agentTask : empty;
}

bool flag(const Json &map, const char *key) { return json::isTrue(map, key); }

QString errorOf(const Json &result) { return json::scalarText(result, "error").trimmed(); }

// "Some words Exception: the message" → "the message".
QString withoutExceptionName(const QString &message) {
    // Anchored at the start and limited to letters, so "SocketException: not linked" becomes "not
    // linked", while the same words further into a message are left alone.
    static const platform::text::EcmaRegex prefix(QStringLiteral("^[A-Za-z]+Exception:\\s*"));
    return prefix.replace(message, QString());
}

// Takes the result by value, so a caller that still needs its own copy passes one and a caller
// that is finished with it moves it in.
Json withNeedsUser(Json result) {
    result["needsUser"] = true;
    return result;
}

} // namespace

// ---- recognising the post and wording it ----

Json LoopRunner::approvedPost(const Loop &card) {
    // Returns a copy of the post, or a null Json when the card has none. _approvedPostRoad tests
    // is_object() on it to choose between posting directly and an agent turn.
    const Json *post = json::object(json::member(taskMap(card), "post"));
    return post ? *post : Json();
}

// Display names for the lines a person reads. An id that is not in the table comes back unchanged,
// so a new platform still gets a label.
QString LoopRunner::platformName(const QString &id) {
    static const QHash<QString, QString> names = {
        {"x", "X"},           {"instagram", "Instagram"}, {"youtube", "YouTube"},   {"linkedin", "LinkedIn"},
        {"reddit", "Reddit"}, {"facebook", "Facebook"},   {"whatsapp", "WhatsApp"},
    };
    return names.value(id, id);
}

// Builds the flat argument object for one platform. The order of writes decides who wins: the
// platform's own target is copied first, then the payload's shared fields go over it. With a
// target of {"account":"a","caption":"old"} and a payload caption "new", the arguments carry
// account "a" and caption "new".
Json LoopRunner::postingArguments(const QString &platform, const Json &payload) {
    Json args = Json::object();
    args["platform"] = platform.toStdString();
    if (const Json *targets = json::object(json::member(payload, "targets")))
        if (const Json *target = json::object(json::member(*targets, platform.toStdString().c_str())))
            for (auto it = target->begin(); it != target->end(); ++it) args[it.key()] = it.value();
    // A null or missing placement leaves whatever the target supplied; a value here replaces it.
    // The same test guards the optional fields below, so they are left out rather than sent as
    // null.
    if (const Json *placement = json::member(payload, "placement"); placement && !placement->is_null())
        args["placement"] = *placement;
    // The draft id and caption are written even when the payload has none, so these keys exist for
    // the ledger lookups and the recovery prompt.
    args["draft_id"] = json::scalarText(payload, "draft_id").toStdString();
    args["caption"] = json::scalarText(payload, "caption").toStdString();
    for (const char *key : {"title", "description"})
        if (const Json *v = json::member(payload, key); v && !v->is_null()) args[key] = *v;
    // The first comment is passed on for LinkedIn alone; for other platforms the payload's value
    // is dropped here.
    if (platform == QLatin1String("linkedin"))
        if (const Json *v = json::member(payload, "first_comment"); v && !v->is_null()) args["first_comment"] = *v;
    // Anything that is not an array becomes an empty one, so readers can count on a list.
    const Json *media = json::array(json::member(payload, "media_urls"));
    args["media_urls"] = media ? *media : Json::array();
    for (const char *key : {"cover_url", "avatar", "avatar_id"})
        if (const Json *v = json::member(payload, key); v && !v->is_null()) args[key] = *v;
    return args;
}

// Puts the readable lines first and the full results after them in a fenced social_posts block.
// One line "X: posted u" gives that line, a blank line, then the fence holding {"x":{...}} as
// JSON.
QString LoopRunner::postOutput(const QStringList &lines, const Json &results) {
    return lines.join(u'\n') + QStringLiteral("\n\n```social_posts\n") + QString::fromStdString(results.dump()) +
           QStringLiteral("\n```");
}

// Tells internal failure text from words meant for a person. The phrases match anywhere and in any
// case, so one of them quoted inside a longer sentence is enough to mark the whole error as
// machine text.
bool LoopRunner::_machineError(const QString &error) {
    static const platform::text::EcmaRegex pattern(
        QStringLiteral("Step \"|returned no result|ended without a result|Posting failed:|did not run the posting "
                       "routine|BrowserOS call failed|threw an error|returned nothing|Exception|Error:"),
        platform::text::EcmaRegex::IgnoreCase);
    return pattern.hasMatch(error);
}

// Chooses the words by a chain in which order matters: a readable error on a needsUser result is
// shown as it is, then the not-connected message, then one of two general sentences. For
// {"ok":false,"error":"Step \"caption\" returned no result"} neither of the first two applies and
// nothing hints at a post, so the person reads that it stopped before posting.
QString LoopRunner::plainPostError(const Json &result) {
    const QString error = errorOf(result);
    if (flag(result, "needsUser") && !error.isEmpty() && !_machineError(error)) return error;
    static const platform::text::EcmaRegex notConnected(QStringLiteral("BrowserOS is not connected"),
                                                        platform::text::EcmaRegex::IgnoreCase);
    if (notConnected.hasMatch(error)) return error;
    static const platform::text::EcmaRegex mayBePosted(QStringLiteral("may already be posted"),
                                                       platform::text::EcmaRegex::IgnoreCase);
    // Either the flag or the wording counts as a sign that the post may be live. Only when both
    // are absent does the text invite another try, since a retry after a hidden success would post
    // twice.
    if (!flag(result, "mayHavePosted") && !mayBePosted.hasMatch(error))
        return QStringLiteral("It stopped before posting, so nothing went out there. Check you are signed in there in "
                              "BrowserOS, then try again.");
    return QStringLiteral("It may already be up. Check the account before trying again; do not post it twice.");
}

// Writes the whole instruction for the recovery turn as plain lines. The arguments say what to
// post and where, the failed result says how far it got, and the closing RESULT format is what
// recoveryResult later reads, so the two must change together.
QString LoopRunner::recoveryPrompt(const QString &platform, const Json &arguments, const Json &failed,
                                   const QString &profileName) {
    // Trims each value it reads, which suits ids and names. The caption below is read without it,
    // because it has to be typed exactly.
    const auto arg = [&](const char *key) { return json::scalarText(arguments, key).trimmed(); };
    const bool story = arg("placement") == QLatin1String("story");
    const bool instagram = platform == QLatin1String("instagram");
    const QString account = arg("account");
    const QString avatar = arg("avatar");
    QStringList lines;
    lines << QStringLiteral("An APPROVED post failed partway on %1 and you must finish it. Post only this, only to %1.").arg(platform);
    if (story) {
        QUrlQuery query;
        // Uses the Page id as the asset when there is one and the account otherwise. With page
        // "12" and business "34" the query becomes asset_id=12&business_id=34.
        query.addQueryItem(QStringLiteral("asset_id"), arg("page").isEmpty() ? account : arg("page"));
        query.addQueryItem(QStringLiteral("business_id"), arg("business"));
        const QString composer = QStringLiteral("https://business.facebook.com/latest/story_composer?") +
                                 query.toString(QUrl::FullyEncoded);
        // The three values go in through one arg() call, which fills the markers in a single pass.
        // The composer address can hold percent escapes such as %20, and chained calls could take
        // those for markers.
        lines << QStringLiteral("It is a %1 STORY, not a feed post. It goes out only through Meta Business Suite's story "
                                "composer (%2) with only %3 selected under \"Share to\". Never post it to the feed, as a "
                                "reel, or from any other page.")
                     .arg(instagram ? QStringLiteral("Instagram") : QStringLiteral("Facebook"), composer,
                          instagram ? u'@' + account : QStringLiteral("the Page"));
    }
    const QString subreddit = arg("subreddit");
    lines << QStringLiteral("Account: ") + account + (subreddit.isEmpty() ? QString() : QStringLiteral(" in r/") + subreddit) + u'.';
    // An empty profile name means no avatar profile was looked up or none was named, and the
    // sentence is then left out instead of naming an empty profile.
    if (!profileName.isEmpty())
        lines << QStringLiteral("Work in the BrowserOS profile \"%1\" (browser_target set with that exact name), not the "
                                "default profile.")
                     .arg(profileName);
    // Has the agent compare the account shown on the page with the avatar before posting, so a
    // wrongly linked account ends in NEEDS_YOU and not in a post under another name.
    lines << QStringLiteral("Before posting, read the account's name on the page. If it is not %1's (it names another "
                            "avatar or brand), the account was set up wrong: stop with NEEDS_YOU.")
                 .arg(avatar.isEmpty() ? QStringLiteral("this avatar") : avatar);
    // The step is optional in a failed result, and "?" stands in for it so that the sentence still
    // reads.
    const QString step = json::scalarText(failed, "step").trimmed();
    lines << QStringLiteral("It stopped at step \"%1\": %2.").arg(step.isEmpty() ? QStringLiteral("?") : step, errorOf(failed));
    // This tab is still there for the agent: _runApprovedPost closes the attempt's tabs after
    // recovery has returned, and recovery's own clean-up spares tabs that were open before its
    // turn.
    if (const QString page = json::scalarText(failed, "pageId").trimmed(); !page.isEmpty())
        lines << QStringLiteral("The browser tab it was using is page %1 in BrowserOS.").arg(page);
    if (flag(failed, "mayHavePosted")) lines << QStringLiteral("It failed AFTER the post button, so it may already be live.");
    // The markers fence the caption off from the instructions, so line breaks or quotes inside it
    // do not blur where it ends.
    lines << QStringLiteral("Caption, exactly:\n<<<\n") + json::scalarText(arguments, "caption") + QStringLiteral("\n>>>");
    QStringList media;
    if (const Json *list = json::array(json::member(arguments, "media_urls")))
        for (const Json &m : *list) media << json::scalarText(&m);
    if (!media.isEmpty()) lines << QStringLiteral("Media: ") + media.join(QStringLiteral(", "));
    // The cover comes from the failed result and not from the arguments, so this line appears only
    // when the attempt reported one.
    if (const QString cover = json::scalarText(failed, "cover").trimmed(); !cover.isEmpty())
        lines << QStringLiteral("It is a video: set its cover in the composer to the picture %1 (Instagram: Edit, Cover "
                                "photo, Select from computer; Facebook reel: Choose cover, Upload; YouTube: Thumbnail, "
                                "Upload file). Never post a video whose cover is its first frame.")
                     .arg(cover);
    lines << QString();
    lines << QStringLiteral("Rules, in order:");
    // Looking for an existing post is the first rule because the failed attempt may have gone
    // through unnoticed. Stories need their own check, as they are looked for in the account's
    // stories and not on its profile.
    if (story) {
        // The account is percent-encoded because it becomes a path segment of the address.
        // Facebook has no such address here, so the string stays empty and the rule speaks of the
        // Page's stories.
        const QString stories = instagram ? QStringLiteral("https://www.instagram.com/stories/") + QString::fromUtf8(QUrl::toPercentEncoding(account)) + u'/'
                                          : QString();
        lines << QStringLiteral("1. FIRST look at the account's current stories (%1, or the Page's stories). If one from "
                                "the last few hours is there, do NOT post again: report its link.")
                     .arg(stories);
    } else {
        lines << QStringLiteral("1. FIRST look at the account's own profile/page on %1 for a post with this caption from the "
                                "last few hours. If it is there, do NOT post again: report its link.")
                     .arg(platform);
    }
    lines << QStringLiteral("2. If it is not there: call social_post_browser again with the same arguments (draft_id "
                            "\"%1\"). If that fails the same way, do it yourself in the posting browser (BrowserOS "
                            "through mcp_call when it is installed): switch to the account, attach the media, type the "
                            "caption exactly, check the media is still attached, post, then open the live post.")
                 .arg(arg("draft_id"));
    lines << QStringLiteral("3. If a sign-in, a code, a captcha or a ban appears: stop and say what the person must do.");
    // The platform here is the raw id, such as "instagram", and not its display name, because
    // recoveryResult searches for that same id.
    lines << QStringLiteral("End with exactly one line: \"RESULT %1 <link>\" or \"RESULT %1 NEEDS_YOU <what to do>\" or "
                            "\"RESULT %1 FAILED <why>\".")
                 .arg(platform);
    return lines.join(u'\n');
}

// Splits the agent's closing line into its first word and the rest. "RESULT x NEEDS_YOU enter the
// code" gives "NEEDS_YOU" and " enter the code", with the leading space left for the caller to
// trim. An answer with no such line for this platform gives nullopt.
std::optional<std::pair<QString, QString>> LoopRunner::recoveryResult(const QString &answer, const QString &platform) {
    const platform::text::EcmaRegex pattern(
        QStringLiteral("RESULT\\s+") + QRegularExpression::escape(platform) + QStringLiteral("\\s+(\\S+)([^\\n]*)"),
        platform::text::EcmaRegex::IgnoreCase);
    // Takes every match and uses the last, so a RESULT line quoted or drafted earlier in the
    // answer does not win over the final one.
    const QList<platform::text::EcmaRegex::Match> matches = pattern.globalMatch(answer);
    if (matches.isEmpty()) return std::nullopt;
    return std::pair(matches.last().captured(1), matches.last().captured(2));
}

// ---- posting ----

void LoopRunner::installPostingDefaults() {
    // What the service registry offers now, asked at each use (the posting service registers
    // itself at start-up, after the runner exists).
    const auto services = [] { return platform::Registry::instance().tryFind<PostingServices>(); };
    // Runs the guard first and makes the attempt only if the guard returns nothing; whatever it
    // does return becomes the result. The shared pointer is held in the coroutine, which keeps the
    // service alive across both waits.
    posting.post = [services](Json arguments) -> QCoro::Task<Json> {
        const std::shared_ptr<PostingServices> s = services();
        // The "refused" key matters to _runApprovedPost: a result carrying it gets no recovery
        // turn, as an agent could not supply the missing posting browser.
        if (!s || !s->guard || !s->attempt)
            co_return Json{{"ok", false}, {"platform", json::scalarText(arguments, "platform").toStdString()},
                           {"refused", "no_posting_browser"},
                           {"error", "There is no posting browser on this computer."}};
        QCoro::Task<std::optional<Json>> guarding = s->guard(arguments, false);
        const std::optional<Json> stop = co_await std::move(guarding);
        if (stop) {
            const Json refused = *stop;
            co_return refused;
        }
        QCoro::Task<Json> attempting = s->attempt(arguments, PostingServices::Progress());
        Json result = co_await std::move(attempting);
        co_return result;
    };
    // The account check, the ledger of posts known to be live and the unclear attempts are the
    // posting outcomes' own (one per process).
    posting.findPosted = [](Json arguments, platform::Timestamp since) -> QCoro::Task<std::pair<bool, QString>> {
        PostOutcomes &outcomes = PostOutcomes::instance();
        // The first value says whether the account could be looked at, the second what was found.
        // (false, "") therefore means unknown, while (true, "") means the check ran and found no
        // post.
        if (!outcomes.findPosted) co_return std::pair(false, QString());
        QCoro::Task<PostOutcomes::Check> looking = outcomes.findPosted(std::move(arguments), since);
        const PostOutcomes::Check check = co_await std::move(looking);
        co_return std::pair(check.checked, check.url.value_or(QString()));
    };
    posting.postedBefore = [](QString draftId, QString key) -> QCoro::Task<std::optional<QString>> {
        QCoro::Task<std::optional<QString>> reading = PostOutcomes::instance().postedBefore(std::move(draftId), std::move(key));
        const std::optional<QString> url = co_await std::move(reading);
        co_return url;
    };
    // Starts the ledger write and returns at once, so a caller's success result does not wait for
    // it and a failed write cannot turn a live post into a failed one.
    posting.recordPosted = [](QString draftId, QString key, QString url) {
        platform::fireAndForget(PostOutcomes::instance().recordPosted(std::move(draftId), std::move(key), std::move(url)),
                                QStringLiteral("[loops] posted ledger"));
    };
    posting.markUnclear = [](Json arguments, platform::Timestamp since, Json failed) -> QCoro::Task<> {
        QCoro::Task<> marking = PostOutcomes::instance().markUnclear(std::move(arguments), since, std::move(failed));
        co_await std::move(marking);
    };
    // The tabs open before an attempt: the clean-up afterwards closes only the ones it opened.
    posting.openTabIds = [](QString avatar, QString avatarId) -> QCoro::Task<std::set<qint64>> {
        QCoro::Task<std::set<qint64>> listing = SocialPostBrowser::instance().openTabIds(std::move(avatar), std::move(avatarId));
        std::set<qint64> open = co_await std::move(listing);
        co_return open;
    };
    posting.closeTabsOpenedSince = [](std::set<qint64> before, QString avatar, QString avatarId) -> QCoro::Task<int> {
        QCoro::Task<int> closing = SocialPostBrowser::instance().closeTabsOpenedSince(std::move(before), avatar, avatarId);
        const int closed = co_await std::move(closing);
        co_return closed;
    };
    // Prefers the service's own answer and falls back to the arguments. An isolated post gives an
    // empty avatar, which makes _recoverPost skip the profile lookup.
    posting.avatarOf = [services](const Json &arguments) {
        const std::shared_ptr<PostingServices> s = services();
        if (s && s->avatarOf) return s->avatarOf(arguments);
        return json::isTrue(arguments, "isolated") ? QString() : json::scalarText(arguments, "avatar").trimmed();
    };
    posting.avatarIdOf = [services](const Json &arguments) {
        const std::shared_ptr<PostingServices> s = services();
        if (s && s->avatarIdOf) return s->avatarIdOf(arguments);
        return json::scalarText(arguments, "avatar_id").trimmed();
    };
    posting.localService = [services](QString method, Json params, std::chrono::seconds timeout) -> QCoro::Task<Json> {
        const std::shared_ptr<PostingServices> s = services();
        // The throw reaches the caller when it awaits the task. _postWhatsAppStatus catches it
        // there and turns it into an ordinary failed result.
        if (!s || !s->localService) throw std::runtime_error("The local service is not on this computer.");
        QCoro::Task<Json> calling = s->localService(std::move(method), std::move(params), timeout);
        Json answer = co_await std::move(calling);
        co_return answer;
    };
    // The avatar's BrowserOS profile, as the posting browser's host knows it.
    posting.profileNameFor = [](QString avatar, QString avatarId) -> QCoro::Task<Posting::Profile> {
        QCoro::Task<BrowserOsHost::ProfileName> asking = BrowserOsHost::instance().profileNameFor(std::move(avatar), std::move(avatarId));
        const BrowserOsHost::ProfileName found = co_await std::move(asking);
        // Clashing profile names are flattened into one string here and split again in
        // profileClashMessage below, so both must keep the same separator. An empty string means
        // there is no clash.
        co_return Posting::Profile{found.clash.join(QStringLiteral(", ")), found.known, found.name.value_or(QString())};
    };
    posting.profileClashMessage = [](QString avatar, QString clash) {
        return BrowserOsHost::profileClashMessage(avatar, clash.split(QStringLiteral(", "), Qt::SkipEmptyParts));
    };
    // Passes on only the refusal: nullopt means the run may go ahead, and a text is the reason to
    // show the person.
    posting.bindLaneToAvatar = [](QString lane, QString avatarName, QString avatarId) -> QCoro::Task<std::optional<QString>> {
        QCoro::Task<BrowserOsHost::LaneBinding> binding =
            BrowserOsHost::instance().bindLaneToAvatar(std::move(lane), std::move(avatarName), std::move(avatarId));
        const BrowserOsHost::LaneBinding bound = co_await std::move(binding);
        co_return bound.refusal;
    };
    // The card names its avatars (below); an id alone still finds a profile named by it.
    posting.avatarName = [](QString) { return QString(); };
}

// Posts through the local service instead of the posting browser, so there are no tabs to clean up
// and no recovery turn. The checks run from cheap to costly: placement, media count, the ledger,
// then the call itself.
QCoro::Task<Json> LoopRunner::_postWhatsAppStatus(QString draftId, Json payload) {
    const auto refuse = [](const char *error) { return Json{{"ok", false}, {"platform", "whatsapp"}, {"error", error}}; };
    if (json::scalarText(payload, "placement") != QLatin1String("story"))
        co_return refuse("WhatsApp takes Status updates only, not posts.");
    QStringList media;
    if (const Json *list = json::array(json::member(payload, "media_urls")))
        for (const Json &m : *list) media << json::scalarText(&m);
    // Counts list entries exactly: none or two are both refused before anything is sent.
    if (media.size() != 1) co_return refuse("A WhatsApp Status is one picture or one video.");
    std::optional<QString> before;
    if (posting.postedBefore) {
        // The ledger is asked before the call, so running the same draft again returns the earlier
        // address with alreadyPosted instead of sending a second Status. The key must match the
        // one used in recordPosted below.
        QCoro::Task<std::optional<QString>> reading = posting.postedBefore(draftId, QStringLiteral("whatsapp_status"));
        before = co_await std::move(reading);
    }
    if (const std::optional<QString> url = before)
        co_return Json{{"ok", true}, {"platform", "whatsapp"}, {"url", url->toStdString()}, {"alreadyPosted", true}};
    try {
        Json params{{"media_url", media.first().toStdString()}, {"caption", json::scalarText(payload, "caption").toStdString()}};
        QCoro::Task<Json> calling = posting.localService(QStringLiteral("whatsapp.post_status"), std::move(params),
                                                         std::chrono::seconds(180));
        const Json answer = co_await std::move(calling);
        const QString id = json::scalarText(answer, "id");
        // A Status has no web address, so a marker is made from the id the service returned, or
        // from the draft id when it gave none. Id "A1" gives "whatsapp-status:A1".
        const QString url = QStringLiteral("whatsapp-status:") + (id.isEmpty() ? draftId : id);
        if (posting.recordPosted) posting.recordPosted(draftId, QStringLiteral("whatsapp_status"), url);
        co_return Json{{"ok", true}, {"platform", "whatsapp"}, {"url", url.toStdString()}, {"to", json::valueOf(answer, "to")}};
    } catch (const std::exception &e) {
        const QString message = withoutExceptionName(QString::fromUtf8(e.what()));
        // Only this cause is marked needsUser, which puts the run in "waiting" with these words.
        // Other messages stay plain failures.
        if (message.contains(QStringLiteral("not linked")))
            co_return Json{{"ok", false}, {"platform", "whatsapp"}, {"needsUser", true},
                           {"error", "WhatsApp is not linked on this computer: connect it on the avatar's page, under "
                                     "Social Connections → WhatsApp."}};
        co_return Json{{"ok", false}, {"platform", "whatsapp"}, {"error", message.toStdString()}};
    }
}

// Works through the platforms one after another, collecting a readable line and a JSON result for
// each, and then sums them up as one status. A failure on one platform does not stop the next.
QCoro::Task<LoopRunner::PostRun> LoopRunner::_runApprovedPost(std::shared_ptr<Run> run, std::shared_ptr<Exec> exec,
                                                              Json payload) {
    const QString draftId = json::scalarText(payload, "draft_id");
    QStringList platforms;
    // Ids are lowered here and then used to look up targets, so the keys under "targets" have to
    // be lowercase for an account to be found.
    if (const Json *list = json::array(json::member(payload, "platforms")))
        for (const Json &p : *list) platforms << json::scalarText(&p).toLower();
    Json results = Json::object();
    QStringList lines;
    QStringList failedLines;
    QString needs;
    int failures = 0;
    // Keeps the three records of a failure in step: the line shown, the line for the run's error,
    // and the count that decides the status.
    const auto fail = [&](const QString &line) {
        lines << line;
        failedLines << line;
        ++failures;
    };
    for (const QString &platform : platforms) {
        // Cancelling is noticed between platforms. Those not yet reached get neither a line nor an
        // entry in the results.
        if (run->cancelToken->isCancelled()) break;
        const Json *targets = json::object(json::member(payload, "targets"));
        const Json *target = targets ? json::object(json::member(*targets, platform.toStdString().c_str())) : nullptr;
        const QString name = platformName(platform);
        // A target without an account is handled like no target at all, before any tab is opened.
        // It counts as a failure but does not put the run in "waiting".
        if (!target || json::scalarText(*target, "account").trimmed().isEmpty()) {
            results[platform.toStdString()] =
                Json{{"ok", false}, {"error", ("No " + platform + " account is set for this avatar.").toStdString()}};
            fail(name + QStringLiteral(": not posted. No account is set for this avatar; set one in the post's review."));
            continue;
        }
        if (platform == QLatin1String("whatsapp")) {
            QCoro::Task<Json> posting_ = _postWhatsAppStatus(draftId, payload);
            const Json result = co_await std::move(posting_);
            results[platform.toStdString()] = result;
            if (flag(result, "ok")) {
                lines << QStringLiteral("WhatsApp: posted to your Status") +
                             (json::member(result, "to") && !json::member(result, "to")->is_null()
                                  ? QStringLiteral(" (%1 contacts)").arg(json::scalarText(result, "to"))
                                  : QString());
            } else {
                fail(QStringLiteral("WhatsApp: not posted. ") + plainPostError(result));
                if (flag(result, "needsUser") && needs.isEmpty()) needs = errorOf(result);
            }
            continue;
        }
        const Json arguments = postingArguments(platform, payload);
        // Taken before the attempt, because later checks ask for posts made since this moment; a
        // later time could miss the very post being looked for.
        const platform::Timestamp start = platform::now();
        const QString lane = posting.avatarOf ? posting.avatarOf(arguments) : QString();
        const QString laneId = posting.avatarIdOf ? posting.avatarIdOf(arguments) : QString();
        // The tabs must be listed before the attempt, as the clean-up closes those that are not in
        // this set. openTabIds, post and closeTabsOpenedSince are called without a test, so they
        // must be set before a run.
        QCoro::Task<std::set<qint64>> listing = posting.openTabIds(lane, laneId);
        const std::set<qint64> tabs = co_await std::move(listing);
        QCoro::Task<Json> posting_ = posting.post(arguments);
        Json result = co_await std::move(posting_);
        // An attempt that may have gone through is handed to the person. Setting the flag before
        // the next test is what keeps the agent from trying again and posting twice.
        if (!flag(result, "ok") && flag(result, "mayHavePosted")) result["needsUser"] = true;
        // Recovery is for plain failures only: not for a post that waits on the person, not for
        // one that was refused, and not once the run is cancelled.
        if (!flag(result, "ok") && !flag(result, "needsUser") && !json::present(result, "refused") &&
            !run->cancelToken->isCancelled()) {
            QCoro::Task<Json> recovering = _recoverPost(run, exec, platform, arguments, result, start);
            result = co_await std::move(recovering);
        }
        // When the person has to act, the tabs stay open so they can carry on there. Otherwise
        // this closes the tabs opened since the listing above, including any the recovery turn
        // left behind.
        if (!flag(result, "needsUser")) {
            QCoro::Task<int> closing = posting.closeTabsOpenedSince(tabs, lane, laneId);
            co_await std::move(closing);
        }
        results[platform.toStdString()] = result;
        if (flag(result, "ok")) {
            lines << (name + QStringLiteral(": posted ") + json::scalarText(result, "url")).trimmed();
            continue;
        }
        // The line gets the plain wording, while the results stored above keep the original error
        // with its details.
        const QString wording = plainPostError(result);
        fail(name + QStringLiteral(": ") + (flag(result, "mayHavePosted") ? QStringLiteral("not confirmed") : QStringLiteral("not posted")) +
             QStringLiteral(". ") + wording);
        // The first platform that needs the person supplies the reason; later ones still show up
        // in the lines.
        if (flag(result, "needsUser") && needs.isEmpty()) needs = wording;
    }
    PostRun out;
    out.output = postOutput(lines, results);
    // Waiting takes precedence over failed. If X posts, Instagram needs a sign-in and LinkedIn
    // fails, there are two failures, yet the status is "waiting" with Instagram's words. Without
    // the sign-in problem it would be "failed" with "1 platform(s) did not post".
    if (failures == 0) {
        out.status = QStringLiteral("completed");
    } else if (!needs.isEmpty()) {
        out.status = QStringLiteral("waiting");
        out.reason = needs;
    } else {
        out.status = QStringLiteral("failed");
        out.reason = QString::number(failures) + QStringLiteral(" platform(s) did not post");
        out.error = failedLines.join(QStringLiteral("; "));
    }
    co_return out;
}

// Decides a recovery whose ending is not known by looking at the account itself. A post found
// there counts as success; otherwise the attempt is marked unclear and the person is asked to
// look.
QCoro::Task<Json> LoopRunner::_settleUnknown(QString platform, Json arguments, Json failed, platform::Timestamp start,
                                             QString note) {
    QCoro::Task<std::pair<bool, QString>> looking = posting.findPosted(arguments, start);
    const auto [checked, url] = co_await std::move(looking);
    // Not being able to check and finding nothing end the same way here, because neither proves
    // that the post is absent.
    Q_UNUSED(checked);
    if (!url.isEmpty())
        co_return Json{{"ok", true}, {"platform", platform.toStdString()}, {"url", url.toStdString()},
                       {"recovered", true}, {"checked", true}};
    // Must come before the move below, since marking needs the failed result as the attempt left
    // it.
    QCoro::Task<> marking = posting.markUnclear(arguments, start, failed);
    co_await std::move(marking);
    Json result = withNeedsUser(std::move(failed));
    result["mayHavePosted"] = true;
    result["recovery"] = note.toStdString();
    // The right-hand side reads the old error before it is replaced, so the new sentence carries
    // the first failure in brackets.
    result["error"] = QStringLiteral("Not found on %1 after the agent tried (%2). Check the account before posting again.")
                          .arg(platform, errorOf(result))
                          .toStdString();
    co_return result;
}

// Gives one agent turn the job of finishing a failed post, then checks what it claims. Its
// parameters are taken by value, so they live in the coroutine and stay valid across the waits. It
// returns a result of the same shape as an attempt, which the caller uses in its place.
QCoro::Task<Json> LoopRunner::_recoverPost(std::shared_ptr<Run> run, std::shared_ptr<Exec> exec, QString platform,
                                           Json arguments, Json failed, platform::Timestamp start) {
    const QString avatar = posting.avatarOf ? posting.avatarOf(arguments) : QString();
    const QString avatarId = posting.avatarIdOf ? posting.avatarIdOf(arguments) : QString();
    QString profileName;
    if (!avatar.isEmpty()) {
        QCoro::Task<Posting::Profile> asking = posting.profileNameFor(avatar, avatarId);
        const Posting::Profile profile = co_await std::move(asking);
        // Without one certain profile the agent is not started at all, because it might post from
        // a profile that belongs to another avatar. The failure goes to the person instead.
        if (!profile.known || !profile.clash.isEmpty()) {
            Json result = withNeedsUser(std::move(failed));
            result["recovery"] = "skipped: the avatar's BrowserOS profile could not be told";
            result["error"] = (!profile.clash.isEmpty()
                                   ? posting.profileClashMessage(avatar, profile.clash)
                                   : QStringLiteral("BrowserOS did not say which profiles it has, so this post for %1 was "
                                                    "not finished from another profile. Check BrowserOS is open, then try again.")
                                         .arg(avatar))
                                  .toStdString();
            co_return result;
        }
        profileName = profile.name;
    }
    const QString prompt = recoveryPrompt(platform, arguments, failed, profileName);
    // A reference is enough, because this coroutine holds exec and so keeps the card alive.
    const Loop &card = exec->card;
    AgentSpec agentSpec;
    agentSpec.conversationId = exec->claim.conversationId();
    // Falls back from the run's own agent to the card's assignee, and to an empty id when neither
    // is set.
    agentSpec.agentId = card.runAgentId().value_or(card.assignee.value_or(QString()));
    agentSpec.model = card.runModel();
    QString answer;
    // A second listing, made after the failed attempt, so that the clean-up below closes the
    // turn's tabs and leaves the attempt's own to the caller.
    QCoro::Task<std::set<qint64>> listing = posting.openTabIds(avatar, avatarId);
    const std::set<qint64> tabs = co_await std::move(listing);
    // The error is stored and dealt with after the block, because co_await is not allowed inside a
    // catch handler and both the clean-up and the settling have to wait.
    std::exception_ptr turnError;
    QString turnErrorText;
    try {
        std::shared_ptr<DesktopAgentService> agent = _scriptedAgent ? _scriptedAgent(agentSpec) : _newAgent(agentSpec);
        {
            QCoro::Task<> warming = warmForRun(agent);
            co_await std::move(warming);
        }
        DesktopAgentService::SubmitOptions options;
        options.allowProseCompletion = true;
        options.context = exec->context;
        auto stream = agent->submit(run->cancelToken, prompt, std::move(options));
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            const DesktopAgentService::EventPtr event = *it;
            // Chunks add up to the answer, and a full response that is not blank replaces what was
            // gathered, so the text is not held twice. A blank one is ignored and the chunks
            // stand.
            if (const auto *chunk = dynamic_cast<const ChunkEvent *>(event.get())) answer += chunk->text;
            else if (const auto *full = dynamic_cast<const FullResponseEvent *>(event.get()); full && !full->text.trimmed().isEmpty())
                answer = full->text;
            co_await ++it;
        }
    } catch (const std::exception &e) {
        turnError = std::current_exception();
        turnErrorText = QString::fromUtf8(e.what());
    }
    {
        // Runs whether the turn ended normally or threw a standard exception, and before any of
        // the returns below.
        QCoro::Task<int> closing = posting.closeTabsOpenedSince(tabs, avatar, avatarId);
        co_await std::move(closing);
    }
    // An agent that broke off may already have pressed post, so this is settled by looking at the
    // account and not reported as a plain failure.
    if (turnError) {
        QCoro::Task<Json> settling = _settleUnknown(platform, arguments, failed, start,
                                                    QStringLiteral("the recovery agent failed: ") + turnErrorText);
        Json settled = co_await std::move(settling);
        co_return settled;
    }
    const std::optional<std::pair<QString, QString>> said = recoveryResult(answer, platform);
    // An answer without the RESULT line says nothing certain about the post, so it takes the same
    // road as a failed turn.
    if (!said) {
        QCoro::Task<Json> settling = _settleUnknown(platform, arguments, failed, start,
                                                    QStringLiteral("the recovery agent gave no result"));
        Json settled = co_await std::move(settling);
        co_return settled;
    }
    const auto &[word, rest] = *said;
    // Only a first word that begins with "http" is a claim of success. It is accepted if the
    // account check ran and found a post.
    if (word.startsWith(QLatin1String("http"))) {
        QCoro::Task<std::pair<bool, QString>> looking = posting.findPosted(arguments, start);
        const auto [checked, found] = co_await std::move(looking);
        if (!checked || found.isEmpty()) {
            // A link the account does not confirm is only the agent's word: keep the attempt as
            // unclear and let the person settle it, never record it as posted.
            QCoro::Task<> marking = posting.markUnclear(arguments, start, failed);
            co_await std::move(marking);
            Json result = withNeedsUser(std::move(failed));
            result["mayHavePosted"] = true;
            // Both cases ask the person to look first; they differ in whether the check found
            // nothing or could not be made.
            if (checked) {
                result["recovery"] = ("the agent reported " + word + ", but the post is not on the account").toStdString();
                result["error"] = QStringLiteral("The agent said it posted (%1), but it is not on the %2 account. Check "
                                                 "before posting again.")
                                      .arg(word, platform)
                                      .toStdString();
            } else {
                result["recovery"] = ("the agent reported " + word + ", but the account could not be checked").toStdString();
                result["error"] = QStringLiteral("The agent said it posted (%1), but the %2 account could not be checked. "
                                                 "Look there before posting again.")
                                      .arg(word, platform)
                                      .toStdString();
            }
            co_return result;
        }
        // Stories have their own ledger key, "instagram_story" beside "instagram", so a story and
        // a feed post of one draft are not taken for each other. The address kept is the agent's;
        // the one found serves as confirmation.
        const bool story = json::scalarText(arguments, "placement") == QLatin1String("story");
        if (posting.recordPosted)
            posting.recordPosted(json::scalarText(arguments, "draft_id"), story ? platform + QStringLiteral("_story") : platform, word);
        co_return Json{{"ok", true}, {"platform", platform.toStdString()}, {"url", word.toStdString()},
                       {"recovered", true}, {"checked", true}};
    }
    // Here the agent gave a word that is not a link. The first failure is kept as the base and its
    // error gives way only to a reason that is not empty. "NEEDS_YOU enter the code" sets
    // needsUser and the error "enter the code"; a bare "FAILED" leaves the old error in place.
    Json result = std::move(failed);
    if (word.toUpper() == QLatin1String("NEEDS_YOU")) result["needsUser"] = true;
    const QString why = rest.trimmed();
    if (!why.isEmpty()) result["error"] = why.toStdString();
    result["recovery"] = "tried";
    co_return result;
}

// ---- the road of a run ----

QCoro::Task<std::optional<std::pair<LoopRunner::Outcome, QString>>> LoopRunner::_approvedPostRoad(std::shared_ptr<Run> run,
                                                                                                  std::shared_ptr<Exec> exec) {
    using Result = std::optional<std::pair<Outcome, QString>>;
    const Loop &card = exec->card;
    const Json payload = approvedPost(card);
    // A card with an approved post ends here: the output goes to exec->text and the status is
    // returned. An empty optional from this method means the opposite, that the run goes on as an
    // agent turn.
    if (payload.is_object()) {
        QCoro::Task<PostRun> posting_ = _runApprovedPost(run, exec, payload);
        const PostRun posted = co_await std::move(posting_);
        exec->text = posted.output;
        co_return Result(std::pair(Outcome{posted.status, posted.reason, std::nullopt}, posted.error));
    }
    const QString avatarId = card.avatarId.value_or(QString()).trimmed();
    // With no avatar there is no browser profile to choose, so the run goes on without binding.
    if (avatarId.isEmpty()) co_return Result();
    try {
        QString name;
        // The avatar as the card shows it, else as the seam knows it.
        if (const Json *avatars = json::array(json::member(card.displayContext(), "avatars")))
            for (const Json &a : *avatars)
                if (json::scalarText(a, "id").trimmed() == avatarId) name = json::scalarText(a, "name").trimmed();
        // Asked only when the card's own list has no name for this id; the default returns an
        // empty name, and the binding then has the id alone to go by.
        if (name.isEmpty() && posting.avatarName) name = posting.avatarName(avatarId);
        // The card's id serves as the lane's name, and binding has to come before the agent turn
        // so that its browser work lands in the avatar's profile.
        QCoro::Task<std::optional<QString>> binding = posting.bindLaneToAvatar(card.id, name, avatarId);
        const std::optional<QString> refusal = co_await std::move(binding);
        // A refusal stops the run before any agent starts. It becomes both the text and the
        // reason, and the error stays empty because the run is waiting and has not failed.
        if (refusal) {
            postLog(QStringLiteral("%1 was not run: %2").arg(card.id, *refusal));
            exec->text = *refusal;
            co_return Result(std::pair(Outcome{QStringLiteral("waiting"), *refusal, std::nullopt}, QString()));
        }
        postLog(name.isEmpty() ? QStringLiteral("%1 works in the default BrowserOS profile: no profile carries the avatar's name").arg(card.id)
                               : QStringLiteral("%1 works in the BrowserOS profile \"%2\"").arg(card.id, name));
    } catch (const std::exception &e) {
        // A binding that throws is only logged, unlike a refusal: control falls through to the
        // empty result and the card still runs.
        postLog(QStringLiteral("%1: its browser lane could not be bound (%2); running it as an agent turn").arg(card.id, QString::fromUtf8(e.what())));
    }
    co_return Result();
}

} // namespace qh
