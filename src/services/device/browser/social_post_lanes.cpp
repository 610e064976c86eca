// The posting browser's lanes and tabs: which browser a job uses, what tabs a lane has, closing
// the tabs a job opened, and telling a sign-in wall from a failed step.
#include <QRegularExpression>
#include <QUrl>
#include "platform/browser/devtools.h"
#include "platform/json_fields.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/social_post_browser.h"
#include "services/mcp/mcp_registry.h"

namespace qh {

namespace {
using namespace std::chrono_literals;

struct PlatformRow {
    QString key;
    QString label;
    QStringList cookies;
    QStringList domains;
    QString wall;
    QString signIn;
};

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

const PlatformRow *rowOf(const QString &platform) {
    for (const PlatformRow &row : platformRows())
        if (row.key == platform) return &row;
    return nullptr;
}

const QRegularExpression &signedOutText() {
    static const QRegularExpression re(QStringLiteral(R"(signed out|not signed in|sign in again|session .*expired)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The agent browser's endpoint, on its configured port.
platform::browser::DevTools agentDevTools() { return platform::browser::DevTools(AgentChrome::shared()->port(), 5s); }

} // namespace

bool SocialPostBrowser::_chromeForced() { return qgetenv("QUARNHOLD_POSTING_BROWSER") == "chrome"; }

QCoro::Task<std::optional<QString>> SocialPostBrowser::_browserOsKey() {
    if (_chromeForced()) co_return std::nullopt;
    auto listing = McpRegistry::instance().advertisedApps();
    const Json apps = co_await std::move(listing);
    co_return preferredBrowserApp(apps);
}

std::optional<qint64> SocialPostBrowser::_pageIdOf(const QString &targetId) {
    if (targetId.size() < 8) return std::nullopt;
    bool ok = false;
    const qint64 id = targetId.left(8).toLongLong(&ok, 16);
    if (!ok) return std::nullopt;
    return id;
}

QCoro::Task<QList<SocialPostBrowser::ChromePage>> SocialPostBrowser::_chromePages() {
    QList<ChromePage> pages;
    try {
        auto getting = agentDevTools().get(QStringLiteral("/json/list"), 5s);
        const platform::net::Response response = co_await std::move(getting);
        if (response.status != 200) co_return pages;
        const Json list = parseJson(response.body);
        if (!list.is_array()) co_return pages;
        for (const Json &item : list) {
            if (!item.is_object()) continue;
            const QString targetId = json::text(item, "id");
            const std::optional<qint64> id = _pageIdOf(targetId);
            if (!id || json::text(item, "type") != QLatin1String("page")) continue;
            pages.append(ChromePage{*id, targetId, json::text(item, "url")});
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
        if (avatar && _useProfile) {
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
        tabs = _parseTabListing(texts.join(QLatin1Char('\n')));
    } catch (...) {
        tabs.clear();
    }
    co_return tabs;
}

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
                auto closing = agentDevTools().get(QStringLiteral("/json/close/") + page.targetId, 5s);
                try {
                    if ((co_await std::move(closing)).status == 200) ++closed;
                } catch (...) {
                }
            }
            co_return closed;
        }
        auto listing = _tabs(avatar, avatarId);
        const TabListing tabs = co_await std::move(listing);
        std::vector<std::pair<qint64, Tab>> candidates;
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

std::optional<QString> SocialPostBrowser::_signInWallOf(const QString &url) {
    for (const PlatformRow &row : platformRows())
        if (QRegularExpression(row.wall).match(url).hasMatch()) return row.key;
    return std::nullopt;
}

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

QCoro::Task<std::optional<QString>> SocialPostBrowser::_signInWall(Json stepResult, QString platform,
                                                                    std::set<qint64> before) {
    if (json::isTrue(stepResult, "needsUser") && signedOutText().match(json::text(stepResult, "error")).hasMatch())
        co_return platform;
    auto listing = _tabs();
    const TabListing tabs = co_await std::move(listing);
    for (const auto &[id, tab] : tabs) {
        if (before.count(id) || !tab.mine) continue;
        if (std::optional<QString> wall = _signInWallOf(tab.url)) co_return wall;
    }
    co_return std::nullopt;
}

} // namespace qh
