#pragma once
#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

class McpRegistry;

// The saved sign-ins of the person's accounts on the posting platforms. On BrowserOS each
// account gets a window in a browser context of its own (its own cookie jar), so signing in as
// one account never signs another out. Cookies are kept per account key in files encrypted
// with AES-256-GCM under a vault key that lives only in the keychain. The same store keeps
// the posting browser's own sign-in per platform (account "#browser"). UI thread only.
class AccountSessions {
public:
    static AccountSessions &instance();

    // Opens the account's window for the person and waits for them to sign in there:
    // {"ok": true, "platform", "account", "pageId"[, "verified": false]} or {"ok": false, "error"}.
    QCoro::Task<Json> signIn(QString platform, QString account);
    // Opens the account's own window in the background for a post, from its saved cookies, and
    // checks who is signed in there: {"ok": true, "pageId"} or {"ok": false, "needsUser", "error"}.
    QCoro::Task<Json> openPage(QString platform, QString account);
    // Saves the cookies of the account's window, when one was opened in this run.
    QCoro::Task<> save(QString platform, QString account);

    // "reddit:alice" for reddit and "/u/Alice": platform and account in lower case, the
    // account without a leading run of "@" and "/" and then one "u/".
    static QString keyOf(const QString &platform, const QString &account);

    // Replaces the saved cookie list; a file or keychain failure is thrown.
    QCoro::Task<> _store(QString key, Json cookies);
    // The saved cookie list, or none (no file, or one that cannot be read: logged, left as it is).
    QCoro::Task<std::optional<Json>> _load(QString key);
    // The session file of a key in "account-sessions" under the product folder (not created).
    static QString _file(const QString &key);
    // The 32-byte vault key, made and written to the keychain once; a keychain that refuses
    // the write is thrown.
    QCoro::Task<QByteArray> _key();

    // The BrowserOS app's key, or none.
    QCoro::Task<std::optional<QString>> _browser();
    // One body run by BrowserOS's "run" tool: {"ok": true, ...the value's entries} or
    // {"ok": true, "value"} or {"ok": false, "error"}.
    QCoro::Task<Json> _run(QString appKey, QString body);
    QCoro::Task<Json> _openInContext(QString appKey, QString accountKey, QString address, Json cookies,
                                     bool background);
    // Who the page shows signed in: a name, "" for nobody, none when it cannot tell. A check that
    // could not run (a page a busy computer has not loaded yet) is run again, `tries` in all.
    QCoro::Task<std::optional<QString>> _signedInAs(QString appKey, QString platform, std::optional<qint64> pageId,
                                                    int tries = 1);
    // Whether the account's context holds the platform's sign-in cookie (platforms whose page
    // cannot name the account).
    QCoro::Task<bool> _hasSignInCookie(QString appKey, QString accountKey, QString platform);
    // The page that a new window of the platform opens on ("about:blank" for another key).
    static QString _homePage(const QString &platform);
    // The in-page check of a platform, or "" when it has none.
    static QString _checkScript(const QString &platform);

    // Account key → browser context id of its window in the running BrowserOS.
    std::map<QString, QString> _contexts;
    // How long signIn waits for the person, and between two looks (tests shorten both).
    std::chrono::milliseconds _signInLimit{std::chrono::seconds(600)};
    std::chrono::milliseconds _signInPoll{std::chrono::seconds(5)};
    // Where a new window of a platform opens: _homePage, unless a test serves the pages.
    void setHomePageOfForTesting(std::function<QString(const QString &platform)> pageOf) { _homePageOf = std::move(pageOf); }
    std::function<QString(const QString &platform)> _homePageOf;
    // The MCP registry asked for BrowserOS; the process-wide one when unset (tests).
    McpRegistry *registry = nullptr;

    static constexpr const char *vaultKeyName = "zq_account_vault_key_v1";

private:
    AccountSessions() = default;
    McpRegistry &_registry();
};

} // namespace qh
