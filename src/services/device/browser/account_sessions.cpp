#include "services/device/browser/account_sessions.h"
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <stdexcept>
#include <qcorotimer.h>
#include "platform/async/sleep_for.h"
#include "core/quarnhold_paths.h"
#include "platform/crypto/aes_gcm.h"
#include "platform/json_fields.h"
#include "platform/keychain/secret_store.h"
#include "platform/log/output.h"
#include "platform/registry/registry.h"
#include "services/device/browser/social_post_browser.h"
#include "services/mcp/mcp_registry.h"

namespace qh {

namespace {
// A name check that could not run (its page not loaded in time on a busy computer) is run again
// so many times in all before the page counts as one that cannot tell.
constexpr int kPageCheckTries = 3;

// Runs inside the page: the signed-in name, "" for nobody, null when the page cannot tell.
const char *kRedditCheck = R"JS(async () => {
  try {
    const r = await fetch('/api/me.json', { credentials: 'include' });
    const j = await r.json();
    const d = j && typeof j === 'object' && j.data && typeof j.data === 'object' ? j.data : j;
    return d && d.name ? String(d.name) : '';
  } catch (e) {
    return '';
  }
})JS";

const char *kXCheck = R"JS(() => {
  const button = document.querySelector('[data-testid=SideNav_AccountSwitcher_Button]');
  if (button) {
    const m = /@(\w+)/.exec(button.innerText || '');
    return m ? m[1] : null;
  }
  if (document.querySelector('[data-testid=loginButton]') || document.querySelector('a[href="/login"]')) return '';
  return null;
})JS";

const char *kInstagramCheck = R"JS(() => {
  if (document.querySelector('svg[aria-label="New post"]')) return null;
  if (document.querySelector('input[name="username"]')) return '';
  return null;
})JS";

QString sessionsJsonText(const Json &value) { return QString::fromUtf8(dumpJson(value)); }

QString sessionsErrorOf(const Json &structured, const Json &raw) {
    QString error = json::text(structured, "error");
    if (error.isEmpty()) error = json::text(raw, "error");
    return error.isEmpty() ? QStringLiteral("BrowserOS call failed") : error;
}

} // namespace

AccountSessions &AccountSessions::instance() {
    return *platform::Registry::instance().obtain<AccountSessions>(
        [] { return std::shared_ptr<AccountSessions>(new AccountSessions); }, platform::PutOptions{.permanent = true});
}

McpRegistry &AccountSessions::_registry() { return registry ? *registry : McpRegistry::instance(); }

QString AccountSessions::keyOf(const QString &platform, const QString &account) {
    static const QRegularExpression lead(QStringLiteral("^[@/]*(u/)?"));
    QString name = account.toLower();
    name.remove(lead);
    return platform.toLower() + QLatin1Char(':') + name;
}

QString AccountSessions::_file(const QString &key) {
    const QString folder = QuarnholdPaths::root() + QStringLiteral("/account-sessions");
    QDir().mkpath(folder);
    const QByteArray name =
        key.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".bin");
}

QCoro::Task<QByteArray> AccountSessions::_key() {
    platform::keychain::SecretStore &store = platform::keychain::SecretStore::current();
    auto reading = store.read(QString::fromLatin1(vaultKeyName));
    const std::optional<QString> saved = co_await std::move(reading);
    if (saved && !saved->isEmpty()) {
        const auto decoded =
            QByteArray::fromBase64Encoding(saved->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && decoded.decoded.size() == 32) {
            QByteArray key = decoded.decoded;
            co_return key;
        }
        throw std::runtime_error("the account vault key in the keychain is damaged");
    }
    QByteArray key = platform::crypto::secureRandomBytes(32);
    auto writing = store.write(QString::fromLatin1(vaultKeyName), QString::fromLatin1(key.toBase64()));
    if (!co_await std::move(writing)) throw std::runtime_error("the keychain did not take the account vault key");
    co_return key;
}

QCoro::Task<> AccountSessions::_store(QString key, Json cookies) {
    auto keying = _key();
    const QByteArray secret = co_await std::move(keying);
    const QByteArray sealed = platform::crypto::aes256GcmSeal(secret, dumpJson(cookies));
    QSaveFile file(_file(key));
    if (!file.open(QIODevice::WriteOnly) || file.write(sealed) != sealed.size() || !file.commit())
        throw std::runtime_error("could not write the session for " + toStd(key));
}

QCoro::Task<std::optional<Json>> AccountSessions::_load(QString key) {
    const QString path = _file(key);
    if (!QFile::exists(path)) co_return std::nullopt;
    QString error;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("the file cannot be opened");
        const QByteArray bytes = file.readAll();
        if (bytes.size() < platform::crypto::kGcmNonceSize + platform::crypto::kGcmTagSize)
            throw std::runtime_error("the file is too short");
        auto keying = _key();
        const QByteArray secret = co_await std::move(keying);
        const std::optional<QByteArray> plain = platform::crypto::aes256GcmOpen(secret, bytes);
        if (!plain) throw std::runtime_error("the file does not decrypt with this computer's vault key");
        Json cookies = parseJson(*plain);
        if (!cookies.is_array()) throw std::runtime_error("the saved session is not a cookie list");
        co_return cookies;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    platform::log::debugLine(QStringLiteral("[account-sessions]"))
        << "could not read the session for" << key + QStringLiteral(":") << error;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AccountSessions::_browser() {
    auto listing = _registry().advertisedApps();
    const Json apps = co_await std::move(listing);
    co_return preferredBrowserApp(apps);
}

QCoro::Task<Json> AccountSessions::_run(QString appKey, QString body) {
    Json arguments{{"code", toStd(body)}, {"timeout", 30000}};
    auto calling = _registry().callTool(appKey, QStringLiteral("run"), std::move(arguments));
    const Json raw = co_await std::move(calling);
    const Json *structured = json::object(json::path(raw, {"result", "structuredContent"}));
    if (json::isTrue(raw, "ok") && structured && json::isTrue(*structured, "ok")) {
        Json answer{{"ok", true}};
        const Json *value = json::member(*structured, "value");
        if (value && value->is_object())
            for (const auto &[k, v] : value->items()) answer[k] = v;
        else
            answer["value"] = value ? *value : Json();
        co_return answer;
    }
    co_return Json{{"ok", false}, {"error", toStd(sessionsErrorOf(structured ? *structured : Json(), raw))}};
}

QCoro::Task<Json> AccountSessions::_openInContext(QString appKey, QString accountKey, QString address, Json cookies,
                                                  bool background) {
    const auto known = _contexts.find(accountKey);
    const Json contextId = known == _contexts.end() ? Json() : Json(toStd(known->second));
    const QString body =
        QStringLiteral("let contextId = %1;\nconst address = %2;\nconst saved = %3;\nconst background = %4;\n")
            .arg(sessionsJsonText(contextId), sessionsJsonText(Json(toStd(address))),
                 sessionsJsonText(cookies.is_array() ? cookies : Json::array()), background ? "true" : "false") +
        QStringLiteral(R"JS(
const listPages = async () => {
  const listed = await browser.pages.list();
  return Array.isArray(listed) ? listed : (listed && listed.pages) || [];
};
const { browserContextIds } = await browser.cdp('Target.getBrowserContexts', {});
if (!contextId || !(browserContextIds || []).includes(contextId)) {
  ({ browserContextId: contextId } = await browser.cdp('Target.createBrowserContext', { disposeOnDetach: false }));
  if (saved.length) await browser.cdp('Storage.setCookies', { cookies: saved, browserContextId: contextId });
}
const before = new Set((await listPages()).map((p) => p.pageId));
await browser.cdp('Target.createTarget', { url: address, browserContextId: contextId, newWindow: true, background });
let pageId = null;
for (let i = 0; i < 20 && pageId === null; i++) {
  await sleep(500);
  const found = (await listPages()).find((p) => !before.has(p.pageId));
  if (found) pageId = found.pageId;
}
return { contextId, pageId };
)JS");
    auto running = _run(appKey, body);
    const Json answer = co_await std::move(running);
    const Json *pageId = json::member(answer, "pageId");
    if (json::isTrue(answer, "ok") && pageId && !pageId->is_null()) {
        _contexts[accountKey] = json::text(answer, "contextId");
        co_return Json{{"ok", true}, {"pageId", *pageId}};
    }
    const QString reason = json::isTrue(answer, "ok") ? QStringLiteral("no page") : json::text(answer, "error");
    co_return Json{{"ok", false},
                   {"error", toStd(QStringLiteral("Could not open a separate window for ") + accountKey +
                                   QStringLiteral(": ") + reason)}};
}

QString AccountSessions::_checkScript(const QString &platform) {
    if (platform == QLatin1String("reddit")) return QString::fromUtf8(kRedditCheck);
    if (platform == QLatin1String("x")) return QString::fromUtf8(kXCheck);
    if (platform == QLatin1String("instagram")) return QString::fromUtf8(kInstagramCheck);
    return {};
}

QString AccountSessions::_homePage(const QString &platform) {
    static const std::map<QString, QString> pages{
        {QStringLiteral("reddit"), QStringLiteral("https://www.reddit.com/")},
        {QStringLiteral("x"), QStringLiteral("https://x.com/home")},
        {QStringLiteral("instagram"), QStringLiteral("https://www.instagram.com/")},
        {QStringLiteral("youtube"), QStringLiteral("https://studio.youtube.com/")},
        {QStringLiteral("linkedin"), QStringLiteral("https://www.linkedin.com/feed/")},
        {QStringLiteral("facebook"), QStringLiteral("https://business.facebook.com/latest/")},
    };
    const auto found = pages.find(platform);
    return found == pages.end() ? QStringLiteral("about:blank") : found->second;
}

QCoro::Task<std::optional<QString>> AccountSessions::_signedInAs(QString appKey, QString platform,
                                                                 std::optional<qint64> pageId, int tries) {
    const QString check = _checkScript(platform);
    if (!pageId || check.isEmpty()) co_return std::nullopt;
    const QString body = QStringLiteral("const page = await browser.page(%1);\n").arg(*pageId) +
                         QStringLiteral(R"JS(
await page.waitForSelector('body', { timeout: 10000 });
await sleep(1500);
const check = )JS") + check + QStringLiteral(R"JS(;
let inPage = null;
try { inPage = page.evaluateInPage; } catch (e) { inPage = null; }
const answer = typeof inPage === 'function' ? await page.evaluateInPage(check) : await page.evaluate(check);
const who = answer && typeof answer === 'object' && 'value' in answer ? answer.value : null;
return { who: who === undefined ? null : who };
)JS");
    for (int tried = 1;; ++tried) {
        auto running = _run(appKey, body);
        const Json answer = co_await std::move(running);
        const Json *who = json::member(answer, "who");
        if (json::isTrue(answer, "ok")) {
            if (!who || who->is_null()) co_return std::nullopt;
            co_return json::text(who);
        }
        if (tried >= tries) co_return std::nullopt;
    }
}

QCoro::Task<bool> AccountSessions::_hasSignInCookie(QString appKey, QString accountKey, QString platform) {
    const auto known = _contexts.find(accountKey);
    const QStringList names = SocialPostBrowser::_signInCookies(platform);
    if (known == _contexts.end() || names.isEmpty()) co_return false;
    Json wanted = Json::array(), domains = Json::array();
    for (const QString &n : names) wanted.push_back(toStd(n));
    for (const QString &d : SocialPostBrowser::_cookieDomains(platform)) domains.push_back(toStd(d));
    const QString body =
        QStringLiteral("const contextId = %1;\nconst names = %2;\nconst domains = %3;\n")
            .arg(sessionsJsonText(Json(toStd(known->second))), sessionsJsonText(wanted), sessionsJsonText(domains)) +
        QStringLiteral(R"JS(
const { cookies } = await browser.cdp('Storage.getCookies', { browserContextId: contextId });
const signedIn = (cookies || []).some((c) => {
  const d = String(c.domain || '').replace(/^\./, '');
  return names.includes(c.name) && c.value && domains.some((want) => d === want || d.endsWith('.' + want));
});
return { signedIn };
)JS");
    auto running = _run(appKey, body);
    const Json answer = co_await std::move(running);
    co_return json::isTrue(answer, "ok") && json::isTrue(answer, "signedIn");
}

QCoro::Task<Json> AccountSessions::signIn(QString platform, QString account) {
    auto finding = _browser();
    const std::optional<QString> app = co_await std::move(finding);
    if (!app) co_return Json{{"ok", false}, {"error", "BrowserOS is not connected on this computer."}};
    const QString key = keyOf(platform, account);
    auto loading = _load(key);
    const std::optional<Json> saved = co_await std::move(loading);
    const QString home = _homePageOf ? _homePageOf(platform) : _homePage(platform);
    auto opening = _openInContext(*app, key, home, saved.value_or(Json::array()), false);
    const Json opened = co_await std::move(opening);
    if (!json::isTrue(opened, "ok")) co_return opened;
    const Json pageId = opened.at("pageId");
    const std::optional<qint64> page = json::optInt(&pageId);
    const platform::Timestamp began = platform::now();
    while (platform::now().micros() - began.micros() < qint64(_signInLimit.count()) * 1000) {
        auto asking = _signedInAs(*app, platform, page, kPageCheckTries);
        const std::optional<QString> who = co_await std::move(asking);
        if (who && !who->isEmpty()) {
            if (keyOf(platform, *who) != key)
                co_return Json{{"ok", false},
                               {"error", toStd(QStringLiteral("Signed in as ") + *who +
                                               QStringLiteral(", but this window is for ") + account +
                                               QStringLiteral(". Sign out there and sign in as ") + account +
                                               QStringLiteral("."))}};
            auto saving = save(platform, account);
            co_await std::move(saving);
            co_return Json{{"ok", true}, {"platform", toStd(platform)}, {"account", toStd(account)}, {"pageId", pageId}};
        }
        // A page that cannot name its account: the platform's sign-in cookie in this window's
        // own jar is the sign-in, though who signed in is not confirmed.
        if (!who) {
            auto looking = _hasSignInCookie(*app, key, platform);
            if (co_await std::move(looking)) {
                auto saving = save(platform, account);
                co_await std::move(saving);
                co_return Json{{"ok", true},   {"platform", toStd(platform)}, {"account", toStd(account)},
                               {"pageId", pageId}, {"verified", false}};
            }
        }
        co_await platform::sleepFor(_signInPoll);
    }
    co_return Json{{"ok", false},
                   {"error", toStd(QStringLiteral("Timed out waiting for the sign-in to ") + platform +
                                   QStringLiteral(" as ") + account + QStringLiteral("."))}};
}

QCoro::Task<Json> AccountSessions::openPage(QString platform, QString account) {
    auto finding = _browser();
    const std::optional<QString> app = co_await std::move(finding);
    if (!app) co_return Json{{"ok", false}, {"needsUser", true}, {"error", "BrowserOS is not connected on this computer."}};
    const QString key = keyOf(platform, account);
    auto loading = _load(key);
    const std::optional<Json> saved = co_await std::move(loading);
    if (!saved)
        co_return Json{{"ok", false},
                       {"needsUser", true},
                       {"error", toStd(QStringLiteral("Not signed in yet: sign in to ") + platform + QStringLiteral(" as ") +
                                       account + QStringLiteral(" once in its own window (account_sign_in)."))}};
    const QString home = _homePageOf ? _homePageOf(platform) : _homePage(platform);
    auto opening = _openInContext(*app, key, home, *saved, true);
    const Json opened = co_await std::move(opening);
    if (!json::isTrue(opened, "ok")) co_return opened;
    const Json pageId = opened.at("pageId");
    auto asking = _signedInAs(*app, platform, json::optInt(&pageId), kPageCheckTries);
    const std::optional<QString> who = co_await std::move(asking);
    // No name: the platform's page cannot tell, and the post goes on.
    if (who && who->isEmpty())
        co_return Json{{"ok", false},
                       {"needsUser", true},
                       {"error", toStd(QStringLiteral("The saved ") + platform + QStringLiteral(" session for ") + account +
                                       QStringLiteral(" has expired. Sign in again (account_sign_in)."))}};
    if (who && keyOf(platform, *who) != key)
        co_return Json{{"ok", false},
                       {"needsUser", true},
                       {"error", toStd(QStringLiteral("The saved ") + platform + QStringLiteral(" session is for ") + *who +
                                       QStringLiteral(", not ") + account + QStringLiteral(". Sign in again (account_sign_in)."))}};
    co_return opened;
}

QCoro::Task<> AccountSessions::save(QString platform, QString account) {
    const QString key = keyOf(platform, account);
    auto finding = _browser();
    const std::optional<QString> app = co_await std::move(finding);
    const auto known = _contexts.find(key);
    if (!app || known == _contexts.end()) co_return;
    const QString body = QStringLiteral("return await browser.cdp(\"Storage.getCookies\", {browserContextId: ") +
                         sessionsJsonText(Json(toStd(known->second))) + QStringLiteral("});");
    auto running = _run(*app, body);
    const Json answer = co_await std::move(running);
    const Json *cookies = json::array(json::member(answer, "cookies"));
    if (!json::isTrue(answer, "ok") || !cookies || cookies->empty()) co_return;
    Json list = *cookies;
    auto storing = _store(key, std::move(list));
    co_await std::move(storing);
}

} // namespace qh
