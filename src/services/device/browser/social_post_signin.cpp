// The posting browser's own sign-in per platform: its cookies saved after a good job and put
// back when a step meets the platform's sign-in wall, and the sign-in page opened for the person.
#include "platform/json_fields.h"
#include "services/device/browser/browseros_host.h"
#include "services/device/browser/social_post_browser.h"
#include "services/mcp/mcp_registry.h"

namespace qh {

namespace {

const char *kSaveScript = R"JS(
const { cookies } = await browser.cdp('Storage.getCookies', {});
const kept = (cookies || []).filter((c) => {
  const d = String(c.domain || '').replace(/^\./, '');
  return input.domains.some((want) => d === want || d.endsWith('.' + want));
});
const signedIn = kept.some((c) => input.auth.includes(c.name) && c.value);
return { ok: true, signedIn, cookies: kept };
)JS";

const char *kRestoreScript = R"JS(
const now = Date.now() / 1000;
const cookies = [];
for (const c of input.cookies || []) {
  if (!c || !c.name || c.partitionKey) continue;
  const lasting = !c.session && c.expires > 0;
  if (lasting && !(c.expires > now)) continue;
  const p = { name: c.name, value: c.value, domain: c.domain, path: c.path || '/', secure: !!c.secure, httpOnly: !!c.httpOnly };
  for (const k of ['sameSite', 'priority', 'sourceScheme', 'sourcePort']) if (c[k] !== undefined) p[k] = c[k];
  if (lasting) p.expires = c.expires;
  cookies.push(p);
}
if (cookies.length) await browser.cdp('Storage.setCookies', { cookies });
return { ok: true, restored: cookies.length };
)JS";

const char *kOpenScript = R"JS(
const { targetInfos } = await browser.cdp('Target.getTargets', {});
const inProfile = (t) => !input.contextId || t.browserContextId === input.contextId;
if (input.reuse) {
  const re = new RegExp(input.reuse);
  const open = (targetInfos || []).find((t) => t.type === 'page' && inProfile(t) && re.test(t.url));
  if (open) {
    await browser.cdp('Target.activateTarget', { targetId: open.targetId });
    return { ok: true, reused: true };
  }
}
const params = { url: input.urls[0], newWindow: true, background: false };
if (input.contextId) params.browserContextId = input.contextId;
const { targetId } = await browser.cdp('Target.createTarget', params);
const page = browser.page(targetId);
await page.waitForSelector('body', { timeout: 8000 });
for (const url of input.urls.slice(1)) await page.evaluate((u) => { window.open(u, '_blank', 'noopener'); }, url);
await browser.cdp('Target.activateTarget', { targetId });
return { ok: true };
)JS";

// The DevTools address of the job's browser: the agent browser's, else BrowserOS's own socket.
QCoro::Task<std::optional<QString>> endpointOf(SocialPostBrowser::Backend backend) {
    if (backend.cdpUrl) {
        const std::optional<QString> given = backend.cdpUrl;
        co_return given;
    }
    auto probing = BrowserOsHost::cdpSocket();
    const std::optional<QString> socket = co_await std::move(probing);
    co_return socket;
}

Json listOf(const QStringList &texts) {
    Json list = Json::array();
    for (const QString &t : texts) list.push_back(toStd(t));
    return list;
}
} // namespace

QCoro::Task<> SocialPostBrowser::_saveSession(Backend backend, QString platform) {
    try {
        const QStringList auth = _signInCookies(platform);
        if (auth.isEmpty() || !sessions.store) co_return;
        auto locating = endpointOf(backend);
        const std::optional<QString> endpoint = co_await std::move(locating);
        if (!endpoint) co_return;
        auto running = _runCdp(*endpoint, QString::fromUtf8(kSaveScript),
                               Json{{"domains", listOf(_cookieDomains(platform))}, {"auth", listOf(auth)}});
        const Json value = _stepValue(co_await std::move(running));
        const Json *cookies = json::member(value, "cookies");
        if (!json::isTrue(value, "signedIn") || !cookies || !cookies->is_array() || cookies->empty()) co_return;
        auto storing = sessions.store(_sessionKey(platform), *cookies);
        co_await std::move(storing);
    } catch (...) {
    }
}

QCoro::Task<bool> SocialPostBrowser::_restoreSession(Backend backend, QString platform) {
    try {
        if (!sessions.load) co_return false;
        auto loading = sessions.load(_sessionKey(platform));
        const std::optional<Json> saved = co_await std::move(loading);
        if (!saved || !saved->is_array() || saved->empty()) co_return false;
        auto locating = endpointOf(backend);
        const std::optional<QString> endpoint = co_await std::move(locating);
        if (!endpoint) co_return false;
        auto running = _runCdp(*endpoint, QString::fromUtf8(kRestoreScript), Json{{"cookies", *saved}});
        const Json value = _stepValue(co_await std::move(running));
        const Json *restored = json::member(value, "restored");
        co_return json::isTrue(value, "ok") && restored && restored->is_number() && restored->get<double>() > 0;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<> SocialPostBrowser::_showSignIn(Backend backend, QString platform) {
    const QString page = _signInAddress(platform);
    if (page.isEmpty()) co_return;
    auto opening = _openForPerson(backend, {page}, _laneAvatar, false, _signInPatternOf(platform));
    co_await std::move(opening);
}

QCoro::Task<bool> SocialPostBrowser::_openForPerson(Backend backend, QStringList urls, QString avatar, bool front,
                                                     std::optional<QString> reuse) {
    try {
        auto locating = endpointOf(backend);
        const std::optional<QString> endpoint = co_await std::move(locating);
        // In front, or for the person's own profile: a window of the avatar's profile.
        if (backend.onBrowserOs() && endpoint && (front || avatar.isEmpty())) {
            auto finding = BrowserOsHost::instance().profileContextFor(avatar);
            if (const std::optional<QString> context = co_await std::move(finding); context && !context->isEmpty()) {
                Json input{{"urls", listOf(urls)}, {"reuse", reuse ? Json(toStd(*reuse)) : Json()}, {"contextId", toStd(*context)}};
                auto running = _runCdp(*endpoint, QString::fromUtf8(kOpenScript), std::move(input));
                if (json::isTrue(_stepValue(co_await std::move(running)), "ok")) co_return true;
            }
        }
        if (backend.onBrowserOs() && !avatar.isEmpty()) {
            auto pointing = _useProfile(*backend.appKey, avatar, {});
            co_await std::move(pointing);
            for (const QString &url : urls) {
                auto calling = McpRegistry::instance().callTool(*backend.appKey, QStringLiteral("tabs"),
                                                                Json{{"action", "new"}, {"url", toStd(url)}}, _laneOf(avatar));
                co_await std::move(calling);
            }
            co_return true;
        }
        if (endpoint) {
            Json input{{"urls", listOf(urls)}, {"reuse", reuse ? Json(toStd(*reuse)) : Json()}};
            auto running = _runCdp(*endpoint, QString::fromUtf8(kOpenScript), std::move(input));
            if (json::isTrue(_stepValue(co_await std::move(running)), "ok")) co_return true;
        }
        if (!backend.onBrowserOs()) co_return false;
        for (const QString &url : urls) {
            auto calling = McpRegistry::instance().callTool(*backend.appKey, QStringLiteral("tabs"),
                                                            Json{{"action", "new"}, {"url", toStd(url)}});
            co_await std::move(calling);
        }
        co_return true;
    } catch (...) {
        co_return !backend.onBrowserOs() ? false : true;
    }
}

} // namespace qh
