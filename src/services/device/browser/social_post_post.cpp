// Posting one post from the posting browser: the choice of browser, the routine's steps run one
// by one with their repeats, restarts and sign-in recovery, the ledger and the tidy-up.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include "core/quarnhold_paths.h"
#include "platform/async/error_text.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/async/sleep_for.h"
#include "platform/time/clock.h"
#include "services/local/local_service.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/browseros_setup.h"
#include "services/device/browser/browseros_host.h"
#include "services/device/browser/post_outcomes.h"
#include "services/device/browser/posting_services.h"
#include "services/device/browser/social_post_browser.h"
#include "services/device/browser/social_post_cover.h"
#include "services/device/browser/social_routines_trust.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include <QDebug>
#include "services/device/browser/linkedin_sponsor_browser.h"
#include "services/device/composition/node_runtime.h"
#include "services/mcp/mcp_registry.h"

namespace qh {

namespace {
using namespace std::chrono_literals;

// _post trims and lowercases the requested platform before looking it up here, so entries must be
// lowercase. Each entry is also the name of its feed routine, and "_story" is appended to it for a
// story.
const QStringList kPlatforms = {"x", "instagram", "youtube", "linkedin", "reddit", "facebook"};

QString textOf(const Json &map, std::string_view key) { return json::text(map, key); }

// The page of a saved account session, or the post's answer when it would not open.
struct AccountPage {
    // One of the two is set. Callers test failure first and read pageId only when failure is
    // empty.
    std::optional<Json> pageId;
    std::optional<Json> failure;
};

// Opens the page through the injected pages.open and turns each outcome into an AccountPage. With
// no opener set, the answer prepared here goes on to the failure branch, so the caller handles
// both cases the same way.
QCoro::Task<AccountPage> openAccountPage(SocialPostBrowser::AccountPages pages, QString p, QString account) {
    Json opened{{"ok", false}, {"error", "Accounts' own windows cannot be opened here."}};
    if (pages.open) {
        auto opening = pages.open(p, std::move(account));
        opened = co_await std::move(opening);
    }
    AccountPage page;
    // An "ok" without a pageId still counts as a failure, since the steps would have no page to
    // work on.
    if (json::isTrue(opened, "ok") && opened.contains("pageId")) {
        page.pageId = opened["pageId"];
        co_return page;
    }
    page.failure = Json{{"ok", false}, {"platform", toStd(p)}, {"step", "account"},
                        {"needsUser", json::isTrue(opened, "needsUser")}, {"error", opened.value("error", Json(""))}};
    co_return page;
}

// The routine's argument object, in its documented order.
struct PostCover {
    // bytes has a meaning only when path is set. lead is true only after the first media item was
    // swapped for the file that leadWithCover gave.
    std::optional<QString> path;
    qint64 bytes = 0;
    bool lead = false;
};

// Builds the constant A that _stepScript writes into every step. It is built once per post and
// stays the same through repeats and restarts; what changes between steps travels in S. account is
// written in any case, as null when the caller gave none.
Json routineArguments(const Json &arguments, const QStringList &media, const PostCover &cover) {
    Json a = Json::object();
    a["account"] = arguments.contains("account") ? arguments["account"] : Json();
    a["caption"] = toStd(textOf(arguments, "caption"));
    // A key that present() does not find is left out, so the routine sees undefined for it and not
    // an empty text.
    for (const char *key : {"title", "description", "subreddit", "link"})
        if (const Json *v = json::present(arguments, key)) a[key] = *v;
    if (const Json *v = json::present(arguments, "first_comment")) a["firstComment"] = *v;
    for (const char *key : {"business", "page"})
        if (const Json *v = json::present(arguments, key)) a[key] = *v;
    if (json::isTrue(arguments, "alsoInstagram")) a["alsoInstagram"] = true;
    // Only a real boolean false is passed on. A missing value, true or the text "false" leaves the
    // key out.
    if (const Json *v = json::member(arguments, "aiLabel"); v && v->is_boolean() && !v->get<bool>()) a["aiLabel"] = false;
    Json list = Json::array();
    for (const QString &path : media) list.push_back(toStd(path));
    a["media"] = list;
    if (cover.path) {
        a["cover"] = toStd(*cover.path);
        a["coverBytes"] = cover.bytes;
    }
    if (cover.lead) a["coverLead"] = true;
    a["dryRun"] = json::isTrue(arguments, "dry_run");
    return a;
}

// A missing key or a value that is not an array gives an empty list, so callers can join the
// result without a check.
QStringList textsOf(const Json &arguments, std::string_view key) {
    QStringList out;
    if (const Json *v = json::member(arguments, key); v && v->is_array())
        for (const Json &item : *v) out << json::text(&item);
    return out;
}

// Media addresses fetched into a new folder; "http" and unparsable addresses are skipped.
QCoro::Task<QStringList> download(QStringList urls) {
    // Files are named by their place in the input, so order is kept and equal names cannot
    // collide. A third address whose path ends in clip.mp4 becomes media2.mp4, also when an
    // earlier one was skipped, and the list returned may then be shorter than the input. A status
    // other than 200 or a failed write throws; post() turns that into a failed answer, while the
    // cover download in _post ignores it.
    QStringList paths;
    if (urls.isEmpty()) co_return paths;
    // The folder is made after the empty check, so a post without addresses leaves nothing on
    // disk.
    const QString folder = QuarnholdPaths::root() + QStringLiteral("/social-post/") +
                           QString::number(platform::Clock::current().now().millis());
    if (!QDir().mkpath(folder)) throw std::runtime_error(("could not make " + folder).toStdString());
    for (int i = 0; i < urls.size(); ++i) {
        const QUrl url(urls[i]);
        if (!url.isValid() || url.scheme() != QLatin1String("https")) continue;
        auto getting = platform::net::get(url, 180s);
        const platform::net::Response response = co_await std::move(getting);
        if (response.status != 200)
            throw std::runtime_error(
                QStringLiteral("download failed (%1) for %2").arg(response.status).arg(urls[i]).toStdString());
        // Only the path of the address is used, so a query string never ends up in the file
        // extension. A name without a dot gives a file without an extension.
        const QString name = url.path().section(QLatin1Char('/'), -1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString path = folder + QStringLiteral("/media") + QString::number(i) + (dot < 0 ? QString() : name.mid(dot));
        QFile file(path);
        // A short write counts as a failure too, so a truncated file is not handed to the routine.
        if (!file.open(QIODevice::WriteOnly) || file.write(response.body) != response.body.size())
            throw std::runtime_error(("could not write " + path).toStdString());
        paths << path;
    }
    co_return paths;
}
} // namespace

// "isolated" wins over a given avatar. An empty answer means no avatar, and _usesAccountSession
// relies on that.
QString SocialPostBrowser::avatarOf(const Json &arguments) {
    if (json::isTrue(arguments, "isolated")) return {};
    return textOf(arguments, "avatar").trimmed();
}

// An id has no meaning without its avatar, so it is dropped whenever avatarOf gives nothing,
// "isolated" included.
QString SocialPostBrowser::avatarIdOf(const Json &arguments) {
    if (avatarOf(arguments).isEmpty()) return {};
    return textOf(arguments, "avatar_id").trimmed();
}

// The text shown when _backend finds nothing. It depends only on whether BrowserOS is installed:
// the user is told either to turn it on or to get a browser.
QString SocialPostBrowser::_noBrowserReason() {
    if (BrowserOsSetup::isInstalled())
        return QStringLiteral("BrowserOS is installed but turned off for Quarnhold. Open Settings → Connections → "
                              "\"Posting browser\", press \"Turn on BrowserOS\", then try again.");
    return QStringLiteral("There is no browser to post from on this computer. Open Settings → Connections → "
                          "\"Posting browser\" and press \"Get BrowserOS\" (or install Google Chrome or Microsoft "
                          "Edge), sign in to the accounts there once, and try again.");
}

// Picks the browser for one post: BrowserOS when _browserOsKey gives a key, else the browser that
// AgentChrome keeps running. A Backend carries either the key or the DevTools endpoint, and _run
// reads the one that fits, so exactly one must be set. Nothing is returned when neither can be
// used.
QCoro::Task<std::optional<SocialPostBrowser::Backend>> SocialPostBrowser::_backend() {
    auto finding = _browserOsKey();
    if (std::optional<QString> key = co_await std::move(finding))
        co_return Backend{key, std::nullopt, QStringLiteral("BrowserOS")};
    // An installed BrowserOS that is turned off is never replaced by another browser.
    if (!_chromeForced() && BrowserOsSetup::isInstalled()) co_return std::nullopt;
    auto ensuring = AgentChrome::shared()->ensureRunning();
    const std::optional<QString> endpoint = co_await std::move(ensuring);
    if (!endpoint) co_return std::nullopt;
    const QString name = AgentChrome::browserName();
    co_return Backend{std::nullopt, endpoint, name.isEmpty() ? QStringLiteral("Chrome") : name};
}

// The ids of the tabs open right now. _post takes them before its first page opens, so that
// closeTabsOpenedSince can later tell the post's own tabs from the user's.
QCoro::Task<std::set<qint64>> SocialPostBrowser::openTabIds(QString avatar, QString avatarId) {
    auto listing = _tabs(avatar, avatarId);
    const TabListing tabs = co_await std::move(listing);
    std::set<qint64> ids;
    for (const auto &[id, tab] : tabs) ids.insert(id);
    co_return ids;
}

// Reads the version out of the script text itself: "const ROUTINES_VERSION = 12;" gives 12. The
// spacing must match exactly; a missing line or a number too large for int gives 0, which any
// downloaded version above 0 beats.
int SocialPostBrowser::versionOf(const QString &source) {
    static const QRegularExpression re(QStringLiteral(R"(const ROUTINES_VERSION = (\d+);)"));
    const QRegularExpressionMatch m = re.match(source);
    if (!m.hasMatch()) return 0;
    bool ok = false;
    const int version = m.captured(1).toInt(&ok);
    return ok ? version : 0;
}

// Gives the script source for one post: the shipped asset, or a downloaded one with a higher
// version. The asset is read once and kept. If it cannot be opened, an empty text is kept in its
// place, so _shippedSource is set from here on.
QCoro::Task<QString> SocialPostBrowser::_routines() {
    if (!_shippedSource) {
        QFile asset(QStringLiteral(":/assets/social_post/routines.js"));
        _shippedSource = asset.open(QIODevice::ReadOnly) ? QString::fromUtf8(asset.readAll()) : QString();
    }
    const platform::Timestamp now = platform::now();
    // The limit is one hour in microseconds. A download that throws is only logged, and the post
    // goes on with the source already at hand.
    if (now.micros() - _lastFetch.micros() > 3600'000'000LL) {
        // Set first: a failed download is not tried again within the hour either.
        _lastFetch = now;
        try {
            auto fetching = _fetchRoutines();
            co_await std::move(fetching);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[SocialPostBrowser] routines download failed:" << e.what();
        }
    }
    // The downloaded source must be strictly newer: with 12 shipped and 12 downloaded the shipped
    // one runs, so an app update that catches up takes over again.
    if (_downloadedSource && _downloadedVersion > versionOf(*_shippedSource)) {
        const QString downloaded = *_downloadedSource;
        co_return downloaded;
    }
    const QString source = *_shippedSource;
    co_return source;
}

// Passes the download through a row of checks: key, address, status, version, then signature. Each
// early return leaves the source and version of the last accepted download as they were; both
// change together at the end.
QCoro::Task<> SocialPostBrowser::_fetchRoutines() {
    // Without the publisher's key nothing downloaded could be trusted: the shipped routines stay.
    const QByteArray key = _routinesKey.value_or(SocialRoutinesTrust::publicKey());
    if (key.size() != 32) co_return;
    QUrl url;
    if (_routinesUrl) {
        url = QUrl(*_routinesUrl);
    } else if (auto *project = platform::cloud::CloudProject::instance()) {
        url = QUrl(project->storage().publicUrlFor(QStringLiteral("public/social-post/routines.json")));
    }
    // Plain http is accepted only from this computer itself; everything else must be https. With
    // neither a set address nor a cloud project the url is empty, hence invalid, and the method
    // ends here.
    const bool local = url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost");
    if (!url.isValid() || !(url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && local))) co_return;
    auto getting = platform::net::get(url, 10s);
    const platform::net::Response response = co_await std::move(getting);
    if (response.status != 200) co_return;
    const Json file = parseJson(response.body);
    const Json *version = file.is_object() ? json::member(file, "version") : nullptr;
    // A missing or non-numeric version counts as 0, and a number that truncatedInt cannot convert
    // ends the method on the next check.
    const std::optional<qint64> number = version && version->is_number() ? json::truncatedInt(version->get<double>())
                                                                          : std::optional<qint64>(0);
    // The version must rise. The same file fetched again an hour later stops here, and an older
    // one cannot push out a newer one.
    if (!number || *number <= _downloadedVersion) co_return;
    // Nothing from the file is kept before this check passes, because its source later runs inside
    // the signed-in browser.
    if (!SocialRoutinesTrust::verify(file, key)) co_return;
    _downloadedSource = json::text(json::member(file, "source"));
    _downloadedVersion = int(*number);
}

// Joins the whole routines source, the constants A and S, and a call of one step. Each step is a
// pair of name and function, so index 2 of "x" ends in ROUTINES["x"].steps[2][1](browser, A, S).
// Every step is a separate script run, so what one step learns reaches the next only through S or
// the browser. Writing values as JSON keeps quotes and line breaks in a caption inside their
// literal.
QString SocialPostBrowser::_stepScript(const QString &source, const QString &routine, int index, const Json &a,
                                       const Json &s) {
    const QString state = s.is_object() && !s.empty() ? QString::fromStdString(s.dump()) : QStringLiteral("{}");
    return source + QStringLiteral("\nconst A = ") + QString::fromStdString(a.dump()) + QStringLiteral("; const S = ") +
           state + QStringLiteral(";\nreturn await ROUTINES[") + QString::fromStdString(Json(toStd(routine)).dump()) +
           QStringLiteral("].steps[") + QString::number(index) + QStringLiteral("][1](browser, A, S);");
}

// Runs one script and returns the raw answer, which _stepValue and _steps then read. Over DevTools
// it runs once, without the waiting below. capped sets a timeout on the BrowserOS call; _steps
// turns it off.
QCoro::Task<Json> SocialPostBrowser::_run(Backend backend, QString script, bool capped) {
    if (!backend.onBrowserOs()) {
        auto running = _runCdp(*backend.cdpUrl, std::move(script));
        co_return co_await std::move(running);
    }
    Json arguments{{"code", toStd(script)}};
    if (capped) arguments["timeout"] = 30000;
    // BrowserOS that is down, on its profile picker or rebuilding its browser link is asked
    // again with growing waits until the deadline; once, after a while, it is asked to start.
    const qint64 started = platform::now().micros();
    // Time spent inside the calls counts as well as the waits, so slow answers also use up the
    // patience.
    const auto elapsed = [started] { return platform::Micros(platform::now().micros() - started); };
    std::chrono::milliseconds wait = _browserOsFirstWait;
    bool repeated = false;
    bool noWindow = false;
    bool startRequested = false;
    for (;;) {
        const Json call = arguments;
        auto calling = McpRegistry::instance().callTool(*backend.appKey, QStringLiteral("run"), call, _laneOf(_laneAvatar));
        Json raw = co_await std::move(calling);
        // The error of the tool call and the error inside its structured result are joined, so the
        // three matchers below see a problem reported at either level.
        QString failure = json::text(raw, "error") + u' ';
        if (const std::optional<Json> inner = _structured(raw); inner && !json::isTrue(*inner, "ok"))
            if (const Json *ok = json::member(*inner, "ok"); ok && ok->is_boolean()) failure += json::text(*inner, "error");
        noWindow = _browserOsNoWindow(failure);
        const bool linkLost = _browserOsLinkLost(failure);
        // Success and ordinary failures leave at once; only the three known states of an
        // unreachable browser are waited out. browserRestarted marks an answer that needed a
        // repeat, and _post uses it to start over when the step failed, since the pages it knew
        // may be gone.
        if (!noWindow && !linkLost && !_browserOsDown(failure)) {
            if (repeated) raw["browserRestarted"] = true;
            co_return raw;
        }
        // A lost link mends itself; a profile picker or a BrowserOS without DevTools is started
        // once (what the start gives does not change the waiting).
        if (!startRequested && !linkLost && elapsed() >= _browserOsStartAfter) {
            // A profile picker leads straight to a start request. Otherwise a start is asked for
            // only when no DevTools socket is found; if one is found, startRequested stays false
            // and the probe is made again next round.
            bool start = noWindow;
            if (!start) {
                auto probing = BrowserOsHost::cdpSocket();
                start = !(co_await std::move(probing));
            }
            if (start) {
                startRequested = true;
                BrowserOsSetup::requestStart();
            }
        }
        // Gives up before a wait that would pass the deadline and not after it, so the user gets
        // the answer without a last useless pause.
        if (elapsed() + wait > _browserOsPatience) break;
        co_await platform::sleepFor(wait);
        // Counted in first waits, the pauses run 1, 2, 4, 8, 8 and so on: 4 is still below 5 and
        // doubles, 8 is not and stays.
        if (wait < _browserOsFirstWait * 5) wait *= 2;
        repeated = true;
    }
    // The last attempt decides which text is given. _post looks for the words "isn't responding"
    // in it to set needsUser, so the wording must change in both places together.
    co_return Json{{"ok", false},
                   {"needsUser", true},
                   {"error", noWindow ? "BrowserOS is open with no profile (its \"Who's using BrowserOS?\" screen). Pick the "
                                        "profile you are signed in with there, then try again."
                                      : "BrowserOS isn't responding. Open BrowserOS (or restart it), then try again."}};
}

// Matches the state in which only the user, or a start request, can help: BrowserOS runs but has
// no window or profile to work in.
bool SocialPostBrowser::_browserOsNoWindow(const QString &failure) {
    static const QRegularExpression re(QStringLiteral("no browser window available|no profile available"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(failure).hasMatch();
}

// Kept apart from the other two because _run only waits on it and does not ask for a start.
bool SocialPostBrowser::_browserOsLinkLost(const QString &failure) {
    static const QRegularExpression re(QStringLiteral("browser link lost|server is reconnecting|cdp not connected"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(failure).hasMatch();
}

// The word boundaries around 503 keep a longer number such as 1503 from being taken for a status.
bool SocialPostBrowser::_browserOsDown(const QString &failure) {
    static const QRegularExpression re(
        QStringLiteral(R"(connection refused|actively refused|errno = 1225|errno = 10061|\b503\b|service unavailable|is not running)"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(failure).hasMatch();
}

// Digs out result.structuredContent, where the script's own ok, value and error sit. Nothing is
// returned if either level is missing or is not an object, so callers can read the fields without
// further type checks.
std::optional<Json> SocialPostBrowser::_structured(const Json &raw) {
    const Json *result = json::member(raw, "result");
    if (!result || !result->is_object()) return std::nullopt;
    const Json *inner = json::member(*result, "structuredContent");
    if (!inner || !inner->is_object()) return std::nullopt;
    return *inner;
}

// Reduces three levels to one object for _post: the tool call failed, the script threw, or the
// step returned its own value. The first two become ok false with an error that is never empty;
// the step's own object passes through untouched, including its ok, retry, done, s and result.
Json SocialPostBrowser::_stepValue(const Json &raw) {
    if (!json::isTrue(raw, "ok")) {
        const QString error = textOf(raw, "error");
        Json value{{"ok", false}, {"error", toStd(error.isEmpty() ? QStringLiteral("BrowserOS call failed.") : error)}};
        // Carries over the mark that _run sets when its patience ran out, so that the final answer
        // still asks for the user.
        if (json::isTrue(raw, "needsUser")) value["needsUser"] = true;
        return value;
    }
    const std::optional<Json> structured = _structured(raw);
    if (!structured) return Json{{"ok", false}, {"error", "BrowserOS returned no result."}};
    // Only an explicit false means the step threw. A result without ok goes on and is judged by
    // its value.
    if (const Json *ok = json::member(*structured, "ok"); ok && ok->is_boolean() && !ok->get<bool>()) {
        const QString error = textOf(*structured, "error");
        return Json{{"ok", false}, {"error", toStd(error.isEmpty() ? QStringLiteral("The step threw an error.") : error)}};
    }
    const Json *value = json::member(*structured, "value");
    if (value && value->is_object()) return *value;
    return Json{{"ok", false}, {"error", "The step returned nothing."}};
}

// Recognises errors about a page or tab that no longer exists, such as "page 7 not found" or "Page
// 7 is closed". _post then starts over, because repeating the step with the same page id would
// fail again.
bool SocialPostBrowser::_pageGone(const QString &error) {
    static const QRegularExpression re(
        QStringLiteral(R"(has no attached session|unknown page|no page with id|no tab with id|target closed|page \d+ (is )?(closed|not found))"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(error).hasMatch();
}

// Asks the script itself for the step names, taking the first half of each pair. The order is the
// one _stepScript indexes, so both must be given the same source. An empty list means failure;
// error stays unset when the call worked but gave no array, and _post then words its own message.
QCoro::Task<SocialPostBrowser::StepList> SocialPostBrowser::_steps(Backend backend, QString source, QString routine) {
    const QString script = source + QStringLiteral("\nreturn ROUTINES[") + QString::fromStdString(Json(toStd(routine)).dump()) +
                           QStringLiteral("].steps.map(s => s[0]);");
    auto running = _run(backend, script, false);
    const Json raw = co_await std::move(running);
    StepList list;
    const std::optional<Json> structured = _structured(raw);
    if (const Json *value = structured ? json::member(*structured, "value") : nullptr; value && value->is_array()) {
        for (const Json &name : *value) list.names << json::text(&name);
        co_return list;
    }
    if (!json::isTrue(raw, "ok")) list.error = textOf(raw, "error");
    co_return list;
}

// Tells whether the post runs in a page of the account's saved session. That needs BrowserOS and
// either "isolated" or Reddit without an avatar: an isolated post to x does, a Reddit post with an
// avatar does not.
bool SocialPostBrowser::_usesAccountSession(const Json &arguments, bool onBrowserOs) {
    if (!onBrowserOs) return false;
    const bool reddit = textOf(arguments, "platform").trimmed().toLower() == QLatin1String("reddit");
    return json::isTrue(arguments, "isolated") || (reddit && avatarOf(arguments).isEmpty());
}

// Hands the whole post to _chain as one job. _post keeps the current avatar in the member
// _laneAvatar, which _run reads at every step, so two posts running in between each other would
// switch each other's lane. Exceptions are caught inside the job, so callers get an answer object
// for them too.
QCoro::Task<Json> SocialPostBrowser::post(Json arguments, Progress onProgress) {
    auto job = [this, arguments = std::move(arguments), onProgress = std::move(onProgress)]() -> QCoro::Task<Json> {
        try {
            auto posting = _post(arguments, onProgress);
            co_return co_await std::move(posting);
        } catch (...) {
            co_return Json{{"ok", false},
                           {"error", toStd(QStringLiteral("Posting failed: ") + platform::errorText(std::current_exception()))}};
        }
    };
    co_return co_await _chain.run(std::move(job));
}

// Does the actual posting, and must be reached through post(). Refusals that need no browser come
// first, then the browser and its profile, the media and cover, and last the step loop. Each
// refusal is an answer with ok false; failures in downloads are thrown and worded by post().
QCoro::Task<Json> SocialPostBrowser::_post(Json arguments, Progress onProgress) {
    const QString p = textOf(arguments, "platform").trimmed().toLower();
    if (!kPlatforms.contains(p))
        co_return Json{{"ok", false},
                       {"error", toStd(QStringLiteral("Unknown platform \"") + p +
                                       QStringLiteral("\". Use one of: x, instagram, youtube, linkedin, reddit, facebook."))}};
    const bool story = textOf(arguments, "placement").trimmed().toLower() == QLatin1String("story");
    if (story && p != QLatin1String("instagram") && p != QLatin1String("facebook"))
        co_return Json{{"ok", false},
                       {"platform", toStd(p)},
                       {"error", "Stories go to Instagram and Facebook from the browser (WhatsApp Status from the linked "
                                 "WhatsApp)."}};
    const QString routine = story ? p + QStringLiteral("_story") : p;
    // Both kinds of story use the Facebook sign-in. For an Instagram story the wall check and the
    // saved session therefore look at facebook, while the answers still name instagram.
    const QString signInPlatform = story ? QStringLiteral("facebook") : p;
    const bool dryRun = json::isTrue(arguments, "dry_run");
    const QString draftId = textOf(arguments, "draft_id");
    PostOutcomes &ledger = PostOutcomes::instance();

    if (!dryRun) {
        // The ledger is asked by draft and routine, not by platform, so a draft already in the
        // Instagram feed can still go out as "instagram_story". recordPosted below must use the
        // same pair, or a repeat would not be recognised.
        auto asking = ledger.postedBefore(draftId, routine);
        if (const std::optional<QString> url = co_await std::move(asking))
            co_return Json{{"ok", true}, {"platform", toStd(p)}, {"url", toStd(*url)}, {"alreadyPosted", true}};
    }

    auto choosing = _backend();
    const std::optional<Backend> backend = co_await std::move(choosing);
    if (!backend) co_return Json{{"ok", false}, {"needsUser", true}, {"error", toStd(_noBrowserReason())}};

    // Must be set before the first _run, which picks its lane from this member. Outside BrowserOS
    // it is emptied, so the avatar of an earlier post does not linger.
    _laneAvatar = backend->onBrowserOs() ? avatarOf(arguments) : QString();
    if (backend->onBrowserOs()) {
        auto pointing = _useProfile(*backend->appKey, _laneAvatar, avatarIdOf(arguments));
        // A text here is the reason for a refusal; no value means the profile is ready. Stopping
        // now keeps the post from going out under another profile.
        if (const std::optional<QString> refusal = co_await std::move(pointing))
            co_return Json{{"ok", false}, {"platform", toStd(p)}, {"step", "profile"}, {"refused", "profile"},
                           {"needsUser", true}, {"error", toStd(*refusal)}};
    } else {
        // Node is required on the DevTools path and is checked before any media is downloaded.
        // _nodeProgram, when set, replaces the usual lookup.
        auto finding = _nodeProgram ? _nodeProgram() : NodeRuntime::node();
        if (!(co_await std::move(finding)))
            co_return Json{{"ok", false}, {"needsUser", true},
                           {"error", toStd(_missingNodeText(QStringLiteral("Posting from ") + backend->label))}};
    }

    QStringList media = textsOf(arguments, "media_paths");
    auto fetching = download(textsOf(arguments, "media_urls"));
    // Local files come before downloaded ones. The first entry decides about the cover, so a
    // downloaded video behind a local picture gets none.
    media << co_await std::move(fetching);

    // A video goes out with a cover that shows its hook, never a black or blank first frame.
    PostCover cover;
    bool firstIsVideo = false;
    if (!story && !media.isEmpty()) {
        auto probing = SocialPostCover::isVideo(media.first());
        firstIsVideo = co_await std::move(probing);
    }
    if (firstIsVideo) {
        // The cover is looked for in cover_path, then cover, then cover_url; the first that is not
        // empty wins.
        QString picture = textOf(arguments, "cover_path");
        if (picture.isEmpty()) picture = textOf(arguments, "cover");
        if (picture.isEmpty() && !textOf(arguments, "cover_url").isEmpty()) {
            // A cover that cannot be downloaded does not stop the post: picture stays empty and
            // ensure() is called without one.
            try {
                auto fetchingCover = download({textOf(arguments, "cover_url")});
                const QStringList got = co_await std::move(fetchingCover);
                if (!got.isEmpty()) picture = got.first();
            } catch (...) {
            }
        }
        const QString folder = QuarnholdPaths::root() + QStringLiteral("/social-post");
        auto ensuring = SocialPostCover::ensure(media.first(), picture.isEmpty() ? std::nullopt : std::optional(picture),
                                                folder + QStringLiteral("/covers"));
        const SocialPostCover::Ensured ensured = co_await std::move(ensuring);
        // Three outcomes are possible: a path is used, an error refuses the post, and neither lets
        // the video go out without a cover.
        if (ensured.path) {
            cover.path = ensured.path;
            cover.bytes = ensured.bytes;
        } else if (ensured.error) {
            co_return Json{{"ok", false}, {"platform", toStd(p)}, {"dryRun", dryRun}, {"step", "cover"},
                           {"refused", "no_cover"}, {"needsUser", true}, {"error", toStd(*ensured.error)}};
        }
        // For these two platforms the cover is built into the video file. If leadWithCover gives
        // nothing, the original video stays and lead remains false.
        if (cover.path && (p == QLatin1String("x") || p == QLatin1String("reddit"))) {
            auto leading = SocialPostCover::leadWithCover(media.first(), *cover.path, folder + QStringLiteral("/led"));
            if (const std::optional<QString> led = co_await std::move(leading)) {
                media[0] = *led;
                cover.lead = true;
            }
        }
    }
    // Built only now because media[0] may just have been replaced.
    const Json a = routineArguments(arguments, media, cover);

    auto reading = _routines();
    // The source is read once and used for the step list and for every step, so a newer download
    // cannot shift the indexes in the middle of a post.
    const QString source = co_await std::move(reading);
    auto listing = _steps(*backend, source, routine);
    const StepList steps = co_await std::move(listing);
    if (steps.names.isEmpty()) {
        const QString error = steps.error.value_or(backend->label + QStringLiteral(" did not run the posting routine."));
        Json answer{{"ok", false}, {"platform", toStd(p)}, {"error", toStd(error)}};
        if (error.contains(QLatin1String("isn't responding"))) answer["needsUser"] = true;
        co_return answer;
    }

    // Must come before openAccountPage and the first step; a tab opened earlier than this snapshot
    // would be taken for the user's and stay open.
    auto taking = openTabIds(_laneAvatar, avatarIdOf(arguments));
    const std::set<qint64> before = co_await std::move(taking);
    const bool ownSession = _usesAccountSession(arguments, backend->onBrowserOs());
    const QString account = textOf(arguments, "account");
    const qsizetype submitAt = steps.names.indexOf(QStringLiteral("submit"));
    // With the steps open, attach, submit, confirm, submitAt is 2: indexes 0 and 1 are before it,
    // 2 and 3 are not. Without a step named "submit" every step counts as before. Starting over is
    // allowed only while this holds, since a later restart could post twice.
    const auto beforeSubmit = [&](int index) { return submitAt < 0 || index < submitAt; };

    Json s = Json::object();
    if (ownSession) {
        auto opening = openAccountPage(accountPages, p, account);
        const AccountPage page = co_await std::move(opening);
        if (page.failure) co_return *page.failure;
        s["pageId"] = *page.pageId;
    }
    Json log = Json::array();
    // repeats belongs to the current step and returns to 0 when the loop moves on. restarts and
    // restored belong to the whole post and are not reset, so the loop cannot start over or put
    // back a sign-in without end.
    int index = 0, repeats = 0, restarts = 0;
    bool restored = false;
    const QString label = _label(p);
    for (;;) {
        // Success comes only from a step that reports done, so running past the last step is a
        // failure.
        if (index >= steps.names.size())
            co_return Json{{"ok", false}, {"platform", toStd(p)}, {"error", "The routine ended without a result."}, {"steps", log}};
        const QString step = steps.names[index];
        if (onProgress) onProgress(Json{{"summary", toStd(p + QStringLiteral(": ") + step)}, {"status", "running"}});
        auto running = _run(*backend, _stepScript(source, routine, index, a, s));
        const Json raw = co_await std::move(running);
        Json v = _stepValue(raw);
        if (backend->onBrowserOs()) {
            auto noting = _noteAgentSites();
            co_await std::move(noting);
        }
        const bool ok = json::isTrue(v, "ok");
        const QString error = textOf(v, "error");
        // An error with this word is treated like a step that asks for a repeat itself, and shares
        // the limit on repeats below.
        if (!ok && error.contains(QLatin1String("exceeded"))) v["retry"] = true;
        log.push_back(toStd(step + QStringLiteral(": ") + (ok ? QStringLiteral("ok") : error.isEmpty() ? QStringLiteral("failed") : error)));

        // At most two restarts, so three runs in all. This comes before the sign-in check because
        // a vanished page says nothing about whether the account is signed in.
        if (!ok && (json::isTrue(raw, "browserRestarted") || _pageGone(error)) && beforeSubmit(index) && restarts < 2) {
            log.push_back(toStd(step + QStringLiteral(": ") + backend->label +
                                QStringLiteral(" restarted; starting the post over (nothing was posted)")));
            // The old state names pages that are gone, so it is dropped whole, and an account
            // session needs a newly opened page.
            s = Json::object();
            if (ownSession) {
                auto reopening = openAccountPage(accountPages, p, account);
                const AccountPage page = co_await std::move(reopening);
                if (page.failure) co_return *page.failure;
                s["pageId"] = *page.pageId;
            }
            index = 0;
            repeats = 0;
            ++restarts;
            continue;
        }
        if (!ok && beforeSubmit(index)) {
            auto testing = _signInWall(v, signInPlatform, before);
            // The wall names the platform whose sign-in blocks the step, and the session restore,
            // the sign-in page and the message all go by that name.
            if (const std::optional<QString> wall = co_await std::move(testing)) {
                bool putBack = false;
                // A saved session is put back once per post. If a wall shows up again after that,
                // the saved sign-in did not help and the user is asked.
                if (!restored) {
                    auto restoring = _restoreSession(*backend, *wall);
                    putBack = co_await std::move(restoring);
                }
                if (!putBack) {
                    auto showing = _showSignIn(*backend, *wall);
                    co_await std::move(showing);
                    Json signedOut{{"ok", false}, {"platform", toStd(p)}, {"dryRun", dryRun}, {"step", toStd(step)},
                                   {"mayHavePosted", false}, {"needsUser", true}, {"signIn", toStd(*wall)},
                                   {"error", toStd(_label(*wall) + QStringLiteral(" is signed out in ") + backend->label +
                                                   QStringLiteral(". Its sign-in page is open there: sign in once (it "
                                                                  "stays signed in), then post again."))}};
                    if (cover.path) signedOut["cover"] = toStd(*cover.path);
                    signedOut["steps"] = log;
                    co_return signedOut;
                }
                log.push_back(toStd(step + QStringLiteral(": put back the saved ") + _label(*wall) +
                                    QStringLiteral(" sign-in; trying again")));
                repeats = 0;
                restored = true;
                // index and s are kept, so the same step runs again with the state it had.
                continue;
            }
        }
        // Up to four repeats, so a step runs at most five times in a row. An ok step may ask for
        // one too; once the limit is reached it moves on, while a failed step ends the post. The
        // new s is merged here: a state with pageId 7 and a retry giving only "tries" keeps both.
        if (json::isTrue(v, "retry") && repeats < 4) {
            if (const Json *more = json::member(v, "s"); more && more->is_object())
                for (auto it = more->begin(); it != more->end(); ++it) s[it.key()] = it.value();
            co_await platform::sleepFor(_retryWait);
            ++repeats;
            continue;
        }
        if (!ok) {
            // True from the submit step on. PostOutcomes::attempt relies on it to decide whether
            // the account must be searched before anyone tries again.
            const bool mayHavePosted = submitAt >= 0 && steps.names.indexOf(step) >= submitAt;
            Json answer{{"ok", false}, {"platform", toStd(p)}, {"dryRun", dryRun}, {"step", toStd(step)},
                        {"mayHavePosted", mayHavePosted},
                        {"error", toStd(error.isEmpty() ? QStringLiteral("Step \"") + step + QStringLiteral("\" failed.") : error)}};
            if (json::isTrue(v, "needsUser")) answer["needsUser"] = true;
            // Tabs are closed only after a success, so a failed post leaves its page open and
            // names it here.
            if (const Json *page = json::member(s, "pageId"); page && !page->is_null()) answer["pageId"] = *page;
            if (cover.path) answer["cover"] = toStd(*cover.path);
            answer["steps"] = log;
            co_return answer;
        }
        // After a step that worked, its s replaces the whole state and is not merged, so a step
        // must return each key, pageId included, that later steps still need.
        if (const Json *next = json::member(v, "s"); next && next->is_object()) s = *next;
        // Without done the next step follows. With done the rest of the routine is skipped,
        // whatever steps remain.
        if (!json::isTrue(v, "done")) {
            repeats = 0;
            ++index;
            continue;
        }
        const Json *resultValue = json::member(v, "result");
        const Json result = resultValue && resultValue->is_object() ? *resultValue : Json::object();
        const QString url = textOf(result, "url");
        // Recorded before the tidy-up, so an exception while saving or closing cannot lose the
        // fact that the draft went out. A dry run or a result without a url is not recorded.
        if (!dryRun && !url.isEmpty()) {
            auto recording = ledger.recordPosted(draftId, routine, url);
            co_await std::move(recording);
        }
        if (ownSession && accountPages.save) {
            auto keeping = accountPages.save(p, account);
            co_await std::move(keeping);
        }
        // Keeps the sign-in that just worked, which a later post can put back through
        // _restoreSession when it meets a sign-in wall.
        auto saving = _saveSession(*backend, signInPlatform);
        co_await std::move(saving);
        auto closing = closeTabsOpenedSince(before, _laneAvatar, avatarIdOf(arguments));
        co_await std::move(closing);
        if (onProgress)
            onProgress(Json{{"summary", toStd(p + (dryRun ? QStringLiteral(": dry run passed") : QStringLiteral(": posted")))},
                            {"status", "completed"}});
        Json answer{{"ok", true}, {"platform", toStd(p)}, {"dryRun", dryRun}};
        // Fields of the routine's result overwrite the ones set above when names are equal; steps
        // is written afterwards, so the log stays.
        for (auto it = result.begin(); it != result.end(); ++it) answer[it.key()] = it.value();
        answer["steps"] = log;
        co_return answer;
    }
}


// Wraps post() with a memory of unclear outcomes. A failure that may still have posted is marked,
// then the account is searched, and a find turns the failure into a success. Dry runs skip all of
// this because they leave nothing to find.
QCoro::Task<Json> PostOutcomes::attempt(Json arguments, std::function<void(const Json &)> onProgress) {
    SocialPostBrowser &browser = SocialPostBrowser::instance();
    if (json::isTrue(arguments, "dry_run")) {
        auto posting = browser.post(std::move(arguments), std::move(onProgress));
        co_return co_await std::move(posting);
    }
    auto reading = _pending(arguments);
    const std::optional<Pending> pending = co_await std::move(reading);
    // An earlier unclear attempt keeps its own start time, so the search also covers a post that
    // the earlier try made. The time is read before posting, or the new post could fall outside
    // the search.
    const platform::Timestamp since = pending ? pending->since : platform::Clock::current().now();
    auto posting = browser.post(arguments, std::move(onProgress));
    Json r = co_await std::move(posting);
    if (json::isTrue(r, "ok")) {
        if (pending) {
            auto clearing = _clear(arguments);
            co_await std::move(clearing);
        }
        co_return r;
    }
    // The post failed before submit, so there is nothing to search for. A mark from an earlier
    // attempt is left in place.
    if (!json::isTrue(r, "mayHavePosted")) co_return r;
    // Marked before the search, so the doubt stays on record even if the search throws or the
    // answer goes back early for the user.
    auto marking = markUnclear(arguments, since, r);
    co_await std::move(marking);
    if (json::isTrue(r, "needsUser")) co_return r;
    Check check;
    // Without a finder, check keeps its defaults and the answer below tells the user to look for
    // themselves.
    if (findPosted) {
        auto looking = findPosted(arguments, since);
        check = co_await std::move(looking);
    }
    const QString p = textOf(arguments, "platform").trimmed().toLower();
    if (check.url) {
        // The mark set a moment ago is removed without looking at pending, which was read before
        // it existed.
        auto clearing = _clear(arguments);
        co_await std::move(clearing);
        Json found{{"ok", true}, {"platform", toStd(p)}, {"url", toStd(*check.url)}, {"checked", true},
                   {"message", toStd(QStringLiteral("posted: ") + *check.url +
                                     QStringLiteral(" (it finished unclearly, then was found on the account)"))}};
        // The run broke off somewhere after submit, so the first comment is reported as left to
        // the user.
        if (json::present(arguments, "first_comment")) found["firstComment"] = "not added: add it under the post";
        if (const Json *steps = json::member(r, "steps")) found["steps"] = *steps;
        co_return found;
    }
    // Separates "searched and not found" from "could not search". Only the first adds "(not on the
    // account yet)" to the message; both warn against posting twice.
    r["checkedAccount"] = check.checked;
    r["error"] = toStd(textOf(r, "error") + QStringLiteral(" It may already be posted") +
                       (check.checked ? QStringLiteral(" (not on the account yet)") : QString()) +
                       QStringLiteral(": check the ") + platformName(p) +
                       QStringLiteral(" account before trying again; do not post it twice."));
    co_return r;
}

// Fills a table of functions so that callers can post without knowing these classes. The lambdas
// capture nothing and fetch the shared instances at each call, so building the table creates none
// of them.
PostingServices SocialPostBrowser::postingServices() {
    PostingServices services;
    services.guard = [](Json arguments, bool confirmedNotPosted) {
        return PostOutcomes::instance().guard(std::move(arguments), confirmedNotPosted);
    };
    services.attempt = [](Json arguments, PostingServices::Progress onProgress) {
        return PostOutcomes::instance().attempt(std::move(arguments), std::move(onProgress));
    };
    // The LinkedIn sponsoring steps are the only routines run by name.
    services.runRoutine = [](QString routine, Json routineArguments, QString avatar, QString avatarId,
                             PostingServices::Progress onProgress) {
        // These options are the same for each run, because a caller chooses only the routine, its
        // arguments and the avatar.
        RoutineOptions options;
        options.label = QStringLiteral("LinkedIn post ad");
        options.platform = QStringLiteral("linkedin");
        options.stepWords = &LinkedInSponsorBrowser::stepWords;
        return instance().runRoutine(std::move(routine), std::move(routineArguments), std::move(avatar),
                                     std::move(avatarId), std::move(onProgress), std::move(options));
    };
    services.sponsorCheckArgs = &LinkedInSponsorBrowser::checkArgs;
    services.sponsorRoutineArgs = &LinkedInSponsorBrowser::routineArgs;
    services.sponsorChangesSomething = &LinkedInSponsorBrowser::changesSomething;
    services.sponsorGrantRefusal = &LinkedInSponsorBrowser::grantRefusal;
    services.sponsorRoutineFor = &LinkedInSponsorBrowser::routineFor;
    services.sponsorAnswer = &LinkedInSponsorBrowser::answer;
    services.avatarOf = &SocialPostBrowser::avatarOf;
    services.avatarIdOf = &SocialPostBrowser::avatarIdOf;
    services.localService = [](QString method, Json params, std::chrono::seconds timeout) {
        return LocalService::instance().invoke(std::move(method), std::move(params), timeout);
    };
    return services;
}

} // namespace qh
