// The posting browser's lanes and tabs: which browser a job uses, what tabs a lane has, closing
// the tabs a job opened, and telling a sign-in wall from a failed step.
#include <QRegularExpression>
#include <QUrl>
#include "platform/browser/devtools.h"
#include "platform/json_fields.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/browseros_host.h"
#include "services/device/browser/browseros_setup.h"
#include <QDebug>
#include "services/device/browser/social_post_browser.h"
#include "services/mcp/mcp_registry.h"

namespace qh {

namespace {
using namespace std::chrono_literals;

// One platform's fixed facts. The key is lower case, and wall is a regular expression tried on a
// tab's full address. The lookups below read this table, but _isSocialTab has its own host list,
// so a new platform needs a change in both places.
struct PlatformRow {
    QString key;
    QString label;
    QStringList cookies;
    QStringList domains;
    QString wall;
    QString signIn;
};

// Built once and never changed, so pointers into it stay valid. The address to return to after the
// Google sign-in is percent-encoded because it travels inside a query.
const QList<PlatformRow> &platformRows() {
    static const QList<PlatformRow> rows = {
        {"x", "X", {"auth_token"}, {"x.com", "twitter.com"},
         R"(^https://(x\.com|twitter\.com)/(i/flow/(login|signup)|i/jf/onboarding|login|logout))",
         "https://x.com/i/flow/login"},
        {"instagram", "Instagram", {"sessionid"}, {"instagram.com"},
         R"(^https://www\.instagram\.com/accounts/(login|emailsignup))", "https://www.instagram.com/accounts/login/"},
        {"facebook", "Facebook", {"c_user"}, {"facebook.com"},
         R"(^https://([a-z]+\.)?facebook\.com/(login|checkpoint|business/loginpage))", "https://www.facebook.com/login/"},
        {"linkedin", "LinkedIn", {"li_at"}, {"linkedin.com"},
         R"(^https://www\.linkedin\.com/(login|uas/login|authwall|checkpoint|signup))", "https://www.linkedin.com/login"},
        {"youtube", "YouTube", {"SID", "__Secure-1PSID", "__Secure-3PSID"}, {"youtube.com", "google.com"},
         R"(^https://accounts\.google\.com/)",
         "https://accounts.google.com/ServiceLogin?continue=" +
             QString::fromLatin1(QUrl::toPercentEncoding("https://studio.youtube.com/"))},
        {"reddit", "Reddit", {"reddit_session"}, {"reddit.com"}, R"(^https://www\.reddit\.com/(login|account/login))",
         "https://www.reddit.com/login/"},
    };
    return rows;
}

// Compares exactly, so callers pass a trimmed, lower-case key; an unknown one gives a null pointer
// that the lookups turn into their fallback.
const PlatformRow *rowOf(const QString &platform) {
    for (const PlatformRow &row : platformRows())
        if (row.key == platform) return &row;
    return nullptr;
}

// Matches the wording of a step's error, whatever its case: "Your session has expired" fits the
// last alternative.
const QRegularExpression &signedOutText() {
    static const QRegularExpression re(QStringLiteral(R"(signed out|not signed in|sign in again|session .*expired)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

bool SocialPostBrowser::_chromeForced() { return qgetenv("QUARNHOLD_POSTING_BROWSER") == "chrome"; }

// An empty result sends the caller down the Chrome path. The setting is tested first, so a forced
// Chrome does not even ask the registry for its apps.
QCoro::Task<std::optional<QString>> SocialPostBrowser::_browserOsKey() {
    if (_chromeForced()) co_return std::nullopt;
    auto listing = McpRegistry::instance().advertisedApps();
    const Json apps = co_await std::move(listing);
    co_return preferredBrowserApp(apps);
}

// Turns the first eight hex digits of a DevTools target id into a number, so Chrome pages fit the
// same id sets as BrowserOS tabs: 0000001F followed by more digits gives 31. Shorter or non-hex
// ids have no number and are left out by _chromePages.
std::optional<qint64> SocialPostBrowser::_pageIdOf(const QString &targetId) {
    if (targetId.size() < 8) return std::nullopt;
    bool ok = false;
    const qint64 id = targetId.left(8).toLongLong(&ok, 16);
    if (!ok) return std::nullopt;
    return id;
}

// The full target id is kept beside the number because closing a page needs it. An exception gives
// an empty list, not the part read so far.
QCoro::Task<QList<SocialPostBrowser::ChromePage>> SocialPostBrowser::_chromePages() {
    QList<ChromePage> pages;
    try {
        auto listing = AgentChrome::shared()->_pages();
        const std::optional<QList<platform::browser::DevToolsTarget>> listed = co_await std::move(listing);
        for (const platform::browser::DevToolsTarget &page : listed.value_or(QList<platform::browser::DevToolsTarget>())) {
            const std::optional<qint64> id = _pageIdOf(page.id);
            if (id) pages.append(ChromePage{*id, page.id, page.url});
        }
    } catch (...) {
        pages.clear();
    }
    co_return pages;
}

SocialPostBrowser::TabListing SocialPostBrowser::_parseTabListing(const QString &text) {
    static const QRegularExpression heading(QStringLiteral(R"(^[A-Z][^\[]*tabs:$)"));
    static const QRegularExpression entry(QStringLiteral(R"(^\[(\d+)\]\s+(\S+))"));
    enum class Section { None, Mine, Person };
    Section section = Section::None;
    TabListing tabs;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (heading.match(line).hasMatch()) {
            // Tabs under any other heading are skipped until a known one follows, so a tab of
            // unclear ownership is not listed.
            section = line.startsWith(QLatin1String("Your"))   ? Section::Mine
                      : line.startsWith(QLatin1String("User")) ? Section::Person
                                                               : Section::None;
            continue;
        }
        if (section == Section::None) continue;
        const QRegularExpressionMatch m = entry.match(line);
        if (!m.hasMatch()) continue;
        bool ok = false;
        const qint64 id = m.captured(1).toLongLong(&ok);
        if (ok) tabs[id] = Tab{section == Section::Mine, m.captured(2)};
    }
    return tabs;
}

// In Chrome each listed page counts as the lane's own. In BrowserOS a given avatar first has its
// profile selected; without one the lane of _laneAvatar is read as it stands. A failure looks the
// same as having no tabs.
QCoro::Task<SocialPostBrowser::TabListing> SocialPostBrowser::_tabs(std::optional<QString> avatar, QString avatarId) {
    TabListing tabs;
    try {
        auto finding = _browserOsKey();
        const std::optional<QString> key = co_await std::move(finding);
        if (!key) {
            auto listing = _chromePages();
            for (const ChromePage &page : co_await std::move(listing)) tabs[page.id] = Tab{true, page.url};
            co_return tabs;
        }
        if (avatar) {
            auto pointing = _useProfile(*key, *avatar, avatarId);
            co_await std::move(pointing);
        }
        auto calling = McpRegistry::instance().callTool(*key, QStringLiteral("tabs"), Json{{"action", "list"}},
                                                        _laneOf(avatar.value_or(_laneAvatar)));
        const Json answer = co_await std::move(calling);
        QStringList texts;
        const Json *result = json::member(answer, "result");
        if (const Json *content = result ? json::member(*result, "content") : nullptr; content && content->is_array())
            for (const Json &item : *content)
                if (item.is_object()) texts << json::text(item, "text");
        // The answer may arrive in several text items, and a heading in one can govern entries in
        // the next, so they are joined before parsing.
        tabs = _parseTabListing(texts.join(QLatin1Char('\n')));
    } catch (...) {
        tabs.clear();
    }
    co_return tabs;
}

// before holds the ids of tabs that were open earlier, and those are left alone. Failures are
// absorbed, and the count covers what was closed up to then.
QCoro::Task<int> SocialPostBrowser::_closeTabsNow(std::set<qint64> before, QString avatar, QString avatarId) {
    int closed = 0;
    try {
        auto finding = _browserOsKey();
        const std::optional<QString> key = co_await std::move(finding);
        if (!key) {
            auto listing = _chromePages();
            const QList<ChromePage> pages = co_await std::move(listing);
            for (const ChromePage &page : pages) {
                if (before.count(page.id) || !_isSocialTab(page.url)) continue;
                // Caught for each page, so one that is already gone does not keep the others open.
                try {
                    auto closing = AgentChrome::shared()->_closePage({}, page.targetId);
                    co_await std::move(closing);
                    ++closed;
                } catch (...) {
                }
            }
            co_return closed;
        }
        auto listing = _tabs(avatar, avatarId);
        const TabListing tabs = co_await std::move(listing);
        std::vector<std::pair<qint64, Tab>> candidates;
        // A copy, so sites added here do not outlast this call. The first loop has to finish
        // before anything closes: a person's tab on x.com may be listed ahead of the lane's own
        // x.com tab that makes the site allowed.
        std::set<QString> allowed = _agentSites;
        for (const auto &[id, tab] : tabs) {
            if (before.count(id) || !_isSocialTab(tab.url)) continue;
            candidates.emplace_back(id, tab);
            if (tab.mine) allowed.insert(_site(tab.url));
        }
        for (const auto &[id, tab] : candidates) {
            // A tab of the person's goes only when a posting step of this lane opened its site.
            if (!tab.mine && !allowed.count(_site(tab.url))) continue;
            auto closing = McpRegistry::instance().callTool(*key, QStringLiteral("tabs"),
                                                            Json{{"action", "close"}, {"page", id}}, _laneOf(avatar));
            const Json answer = co_await std::move(closing);
            const Json *ok = json::member(answer, "ok");
            // Only an explicit ok of false counts as not closed; an answer without that field is
            // counted.
            if (!(ok && ok->is_boolean() && !ok->get<bool>())) ++closed;
        }
    } catch (...) {
    }
    co_return closed;
}

const QStringList &SocialPostBrowser::platformKeys() {
    static const QStringList keys = [] {
        QStringList k;
        for (const PlatformRow &row : platformRows()) k << row.key;
        return k;
    }();
    return keys;
}

// An unknown platform is shown under its own key.
QString SocialPostBrowser::_label(const QString &platform) {
    const PlatformRow *row = rowOf(platform);
    return row ? row->label : platform;
}

QString SocialPostBrowser::_site(const QString &url) {
    const QString host = QUrl(url).host();
    const QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() < 2) return host;
    return labels.mid(labels.size() - 2).join(QLatin1Char('.'));
}

bool SocialPostBrowser::_isSocialTab(const QString &url) {
    static const QRegularExpression re(QStringLiteral(
        R"(^(about:blank|https://([a-z0-9-]+\.)*(x\.com|twitter\.com|instagram\.com|facebook\.com|youtube\.com|linkedin\.com|reddit\.com)([/?#:]|$)))"));
    return re.match(url).hasMatch();
}

// Names the platform that the wall belongs to, which need not be the one being posted to: a tab on
// accounts.google.com gives youtube.
std::optional<QString> SocialPostBrowser::_signInWallOf(const QString &url) {
    for (const PlatformRow &row : platformRows())
        if (QRegularExpression(row.wall).match(url).hasMatch()) return row.key;
    return std::nullopt;
}

// An unknown platform gives an empty string. Used as a pattern that would match any address, so
// test for it first.
QString SocialPostBrowser::_signInPatternOf(const QString &platform) {
    const PlatformRow *row = rowOf(platform);
    return row ? row->wall : QString();
}

QString SocialPostBrowser::_signInAddress(const QString &platform) {
    const PlatformRow *row = rowOf(platform);
    return row ? row->signIn : QString();
}

QStringList SocialPostBrowser::_signInCookies(const QString &platform) {
    const PlatformRow *row = rowOf(platform);
    return row ? row->cookies : QStringList();
}

QStringList SocialPostBrowser::_cookieDomains(const QString &platform) {
    const PlatformRow *row = rowOf(platform);
    return row ? row->domains : QStringList();
}

// The step's own report comes first, then the addresses of tabs opened since before was taken. An
// empty result means the step failed for a reason other than a visible sign-in wall.
QCoro::Task<std::optional<QString>> SocialPostBrowser::_signInWall(Json stepResult, QString platform,
                                                                    std::set<qint64> before) {
    // Both signs are needed: needsUser alone does not say that a sign-in is what the person has to
    // do.
    if (json::isTrue(stepResult, "needsUser") && signedOutText().match(json::text(stepResult, "error")).hasMatch())
        co_return platform;
    auto listing = _tabs();
    const TabListing tabs = co_await std::move(listing);
    for (const auto &[id, tab] : tabs) {
        // An older tab, or one of the person's own, may show a sign-in page that has nothing to do
        // with this step.
        if (before.count(id) || !tab.mine) continue;
        if (std::optional<QString> wall = _signInWallOf(tab.url)) co_return wall;
    }
    co_return std::nullopt;
}

// ---- which browser posts, and the avatar's profile

QCoro::Task<std::optional<SocialPostBrowser::PostingBrowser>> SocialPostBrowser::postingBrowser() {
    auto finding = _browserOsKey();
    if (co_await std::move(finding)) co_return PostingBrowser{QStringLiteral("browseros"), QStringLiteral("BrowserOS")};
    // BrowserOS is installed but not advertised by the registry. It is reported as off instead of
    // falling through to Chrome, and canPost then says no.
    if (!_chromeForced() && BrowserOsSetup::isInstalled())
        co_return PostingBrowser{QStringLiteral("browseros-off"), QStringLiteral("BrowserOS")};
    const QString name = AgentChrome::browserName();
    if (name.isEmpty()) co_return std::nullopt;
    co_return PostingBrowser{QStringLiteral("chrome"), name};
}

// BrowserOS is accepted without looking at sign-ins. Chrome needs saved cookies for each platform
// asked about, and an empty saved list counts as none. With no platforms given, having Chrome is
// enough.
QCoro::Task<bool> SocialPostBrowser::canPost(QStringList platforms) {
    auto telling = postingBrowser();
    const std::optional<PostingBrowser> browser = co_await std::move(telling);
    if (!browser || browser->kind == QLatin1String("browseros-off")) co_return false;
    if (browser->kind == QLatin1String("browseros")) co_return true;
    for (const QString &platform : platforms) {
        if (!sessions.load) co_return false;
        auto loading = sessions.load(_sessionKey(platform.trimmed().toLower()));
        const std::optional<Json> saved = co_await std::move(loading);
        if (!saved || !saved->is_array() || saved->empty()) co_return false;
    }
    co_return true;
}

// Decides without touching the browser. A refusal stops the post, a profile is the one to select,
// and neither means the avatar has no profile of its own. An unknown profile list is refused
// because the avatar's profile might exist unseen.
SocialPostBrowser::ProfileChoice SocialPostBrowser::postingProfile(const QString &avatar,
                                                                   const std::optional<QStringList> &profileNames,
                                                                   const QString &avatarId, const QStringList &ownAvatarNames) {
    const QString name = avatar.trimmed();
    if (name.isEmpty()) return {};
    if (!profileNames)
        return {std::nullopt, QStringLiteral("BrowserOS did not say which profiles it has, so this post for ") + name +
                                  QStringLiteral(" was not sent from another profile. Check BrowserOS is open, then try again.")};
    const BrowserOsHost::ProfileMatch match = BrowserOsHost::matchProfile(name, *profileNames, avatarId, ownAvatarNames);
    // Two or more profiles fit the name, and picking one could post from the wrong account.
    if (match.clash.size() >= 2) return {std::nullopt, BrowserOsHost::profileClashMessage(name, match.clash)};
    return {match.name, std::nullopt};
}

// Returns the refusal text, or nothing when the job may go on. That covers both a profile that was
// selected and an avatar without one, so an empty result does not prove that a profile is set.
QCoro::Task<std::optional<QString>> SocialPostBrowser::_useProfile(QString appKey, QString avatar, QString avatarId) {
    BrowserOsHost &host = BrowserOsHost::instance();
    // Starts as an empty list, not as an empty optional, which postingProfile takes for an unknown
    // list. A blank avatar skips the query and keeps the empty list.
    std::optional<QStringList> names = QStringList();
    if (!avatar.trimmed().isEmpty()) {
        auto listing = host.profiles();
        const std::optional<QList<Json>> listed = co_await std::move(listing);
        if (listed) {
            for (const Json &entry : *listed) names->append(json::text(entry, "name"));
        } else {
            names.reset();
        }
    }
    auto others = host._otherAvatarNames(avatarId);
    const QStringList own = co_await std::move(others);
    const ProfileChoice choice = postingProfile(avatar, names, avatarId, own);
    if (choice.refusal) {
        const std::optional<QString> refusal = choice.refusal;
        co_return refusal;
    }
    McpRegistry &registry = McpRegistry::instance();
    // The calls below share this lane, so the target set or cleared here is the one that later
    // steps of the same avatar meet.
    const QString lane = _laneOf(avatar);
    if (!choice.profile) {
        // No profile of its own: the lane keeps no profile target either.
        try {
            const Json clearArgs{{"action", "clear"}};
            auto clearing = registry.callTool(appKey, QStringLiteral("browser_target"), clearArgs, lane);
            co_await std::move(clearing);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[SocialPostBrowser] clearing the profile target of" << lane << "failed:" << e.what();
        }
        co_return std::nullopt;
    }
    // Built ahead of the try because a negative answer and an exception both return it.
    const QString refusal = QStringLiteral("BrowserOS would not switch to the profile \"") + *choice.profile +
                            QStringLiteral("\", so this post for ") + avatar.trimmed() +
                            QStringLiteral(" was not sent from another profile. Open BrowserOS, then try again.");
    try {
        const Json setArgs{{"action", "set"}, {"name", toStd(*choice.profile)}};
        auto setting = registry.callTool(appKey, QStringLiteral("browser_target"), setArgs, lane);
        if (!json::isTrue(co_await std::move(setting), "ok")) co_return refusal;
    } catch (const std::exception &) {
        co_return refusal;
    }
    // What loading and the window calls answer shows in the step that needs them.
    try {
        // Comes after the target is set, so that loading and the window calls concern the chosen
        // profile.
        const Json loadArgs{{"action", "load"}};
        auto loading = registry.callTool(appKey, QStringLiteral("browser_profiles"), loadArgs, lane);
        co_await std::move(loading);
        const Json listArgs{{"action", "list"}};
        auto listing = registry.callTool(appKey, QStringLiteral("windows"), listArgs, lane);
        const Json windows = co_await std::move(listing);
        const Json *result = json::member(windows, "result");
        // A window is created only when the profile lists none, so repeated jobs do not pile up
        // windows.
        if (!BrowserOsHost::listsAWindow(result ? *result : Json())) {
            const Json createArgs{{"action", "create"}};
            auto creating = registry.callTool(appKey, QStringLiteral("windows"), createArgs, lane);
            co_await std::move(creating);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SocialPostBrowser] readying" << lane << "failed:" << e.what();
    }
    co_return std::nullopt;
}

} // namespace qh
