/*
 * Turns a link, or the URL of an image, into an address and shows it in the agent's browser or,
 * failing that, in the default browser. The path is open, then urlFor for the address, then
 * openInAgentBrowser, with openOutside taking over whenever that gives false. Sign-in, hand-off,
 * avatar and browser calls all go through one process-wide Hooks object, built on first use and
 * replaced by setHooks. docPath and planUrl write the query keys that editorDocOf reads back, so
 * those three must change together.
 */
#include "services/media_tools/editor_launcher.h"
#include <QDebug>
#include <QDesktopServices>
#include <QUrlQuery>
#include <exception>
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/storage/storage_path.h"
#include "services/agent/tools/web_client.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/editor_avatar.h"

namespace qh {

namespace {

// Encodes a single query or fragment value, so that a "&", "=" or "#" inside it cannot end the
// value early.
QString launcherEncode(const QString &text) { return platform::cloud::StoragePath::encodeUriComponent(text); }

// Builds a fresh set with each member filled, which is what lets setHooks use it to plug the gaps
// in a partial set.
EditorLauncher::Hooks builtInLauncherHooks() {
    EditorLauncher::Hooks hooks;
    hooks.userId = [] {
        // Both the auth object and its current user may be null; either case gives "", which
        // openInAgentBrowser reads as nobody signed in.
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        return auth && auth->currentUser() ? auth->currentUser()->uid : QString();
    };
    hooks.handoff = []() -> QCoro::Task<std::optional<BrowserHandoff>> {
        WebClient client;
        co_return co_await client.createBrowserHandoff();
    };
    hooks.deviceId = [] { return WebClient::thisDevice(); };
    // The tab joins the group of the avatar the link names, else of the current avatar.
    hooks.avatarName = [](QString avatarId) -> QCoro::Task<QString> {
        Json arguments = Json::object();
        // The key is left out, not sent empty, when the link names no avatar.
        if (!avatarId.isEmpty()) arguments["avatar_id"] = avatarId.toStdString();
        co_return co_await editorAvatarName(std::move(arguments));
    };
    hooks.showTab = [](EditorLauncher::EditorTab tab) -> QCoro::Task<bool> {
        AgentChrome::EditorTabRequest request;
        request.address = tab.url;
        request.avatarName = tab.avatarName;
        request.handoff = tab.handoff;
        request.identity = tab.identity;
        request.activate = tab.activate;
        const Json answer = co_await AgentChrome::instance()->ensureEditorTab(std::move(request));
        // Only a JSON object whose "ok" is the boolean true counts as shown. An answer of another
        // shape, a missing "ok" or a value such as 1 gives false, and the caller then falls back
        // to the default browser.
        const auto ok = answer.is_object() ? answer.find("ok") : answer.end();
        co_return ok != answer.end() && ok->is_boolean() && ok->get<bool>();
    };
    hooks.openExternally = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return hooks;
}

EditorLauncher::Hooks &launcherHooks() {
    static EditorLauncher::Hooks hooks = builtInLauncherHooks();
    return hooks;
}

QUrl websiteUrl() { return QUrl(EnvConfig::websiteOrigin()); }

// Gives none for text that parses to an invalid or empty URL, so callers test one optional instead
// of the URL's state.
std::optional<QUrl> lenientUrl(const QString &text) {
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.isEmpty()) return std::nullopt;
    return url;
}

// Matches "/ai" itself and whatever lies below it. The slash in the second test keeps out paths
// that only share the letters, such as "/airport".
bool underEditors(const QString &path) { return path == QLatin1String("/ai") || path.startsWith(QLatin1String("/ai/")); }

} // namespace

// Fills each empty member before the swap, because the callers invoke hooks without testing them.
// Gaps are filled from the built-in set, not from the hooks in force until now, so setting an
// empty Hooks restores the defaults.
void EditorLauncher::setHooks(Hooks hooks) {
    const Hooks defaults = builtInLauncherHooks();
    if (!hooks.userId) hooks.userId = defaults.userId;
    if (!hooks.handoff) hooks.handoff = defaults.handoff;
    if (!hooks.deviceId) hooks.deviceId = defaults.deviceId;
    if (!hooks.avatarName) hooks.avatarName = defaults.avatarName;
    if (!hooks.showTab) hooks.showTab = defaults.showTab;
    if (!hooks.openExternally) hooks.openExternally = defaults.openExternally;
    launcherHooks() = std::move(hooks);
}

std::optional<QUrl> EditorLauncher::urlFor(const std::optional<QString> &link, const std::optional<QString> &mediaType,
                                           const QString &mediaUrl) {
    const QString text = link.value_or(QString()).trimmed();
    if (text.startsWith(QLatin1Char('/')) && !text.startsWith(QLatin1String("//")))
        return lenientUrl(EnvConfig::websiteOrigin() + text);
    if (text.startsWith(QLatin1String("https://"))) return lenientUrl(text);
    const QString media = mediaUrl.trimmed();
    if (!media.isEmpty() && mediaType.value_or(QString()).trimmed().toLower() == QLatin1String("image"))
        return lenientUrl(EnvConfig::websiteOrigin() + QStringLiteral("/ai/image?src=") + launcherEncode(media));
    return std::nullopt;
}

// Looks at the path and query alone, never at the host, so a caller that cares about the site must
// also ask onWebsite. "/ai/board?board=b7&focus=split" gives {"board", "b7"}; a known path with a
// missing or blank id gives none.
std::optional<EditorLauncher::EditorDoc> EditorLauncher::editorDocOf(const QUrl &address) {
    const QString path = address.path();
    const char *key = nullptr;
    const char *editor = nullptr;
    if (path == QLatin1String("/ai/board")) {
        key = "board";
        editor = "board";
    } else if (path == QLatin1String("/ai/image")) {
        key = "project";
        editor = "image";
    } else if (path == QLatin1String("/ai") || path == QLatin1String("/ai/")) {
        key = "fromSceneList";
        editor = "studio";
    } else {
        return std::nullopt;
    }
    const QString id = QUrlQuery(address).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded).trimmed();
    if (id.isEmpty()) return std::nullopt;
    return EditorDoc{QString::fromLatin1(editor), id};
}

bool EditorLauncher::onWebsite(const QUrl &address) {
    const QUrl website = websiteUrl();
    return !website.host().isEmpty() && address.host().compare(website.host(), Qt::CaseInsensitive) == 0 &&
           address.port(address.scheme() == QLatin1String("http") ? 80 : 443) ==
               website.port(website.scheme() == QLatin1String("http") ? 80 : 443);
}

// For user u1, a board address gives "u1:doc:board:b7" whatever its other parameters are, so links
// that differ only in "focus" or "open" share a tab. Other pages use path and query, as in
// "page:u1:/ai/music?x=1". The user id is in both forms, so two people never share an identity.
QString EditorLauncher::tabIdentity(const QUrl &address, const QString &userId) {
    if (const auto doc = editorDocOf(address)) return userId + QStringLiteral(":doc:") + doc->editor + QLatin1Char(':') + doc->id;
    return QStringLiteral("page:") + userId + QLatin1Char(':') + address.path() + QLatin1Char('?') + address.query();
}

QCoro::Task<bool> EditorLauncher::open(std::optional<QString> link, std::optional<QString> avatarId,
                                       std::optional<QString> mediaType, QString mediaUrl) {
    const std::optional<QUrl> address = urlFor(link, mediaType, mediaUrl);
    if (!address) co_return false;
    const bool inAgentBrowser = co_await openInAgentBrowser(*address, std::move(avatarId));
    if (inAgentBrowser) co_return true;
    // The plain address goes out here; the hand-off code added inside openInAgentBrowser never
    // reaches the default browser.
    co_return openOutside(*address);
}

QCoro::Task<bool> EditorLauncher::openInAgentBrowser(QUrl address, std::optional<QString> avatarId) {
    // Taken as a copy because the coroutine suspends several times, and a setHooks call in between
    // would otherwise replace the functions while they are in use.
    const Hooks hooks = launcherHooks();
    QString userId;
    try {
        userId = hooks.userId().trimmed();
    } catch (...) {
    }
    // With nobody signed in there is no person to tie the tab to, so the page goes to the default
    // browser.
    if (userId.isEmpty()) co_return false;
    const bool website = onWebsite(address);
    // Accepts an address that names an editor document, or any page under "/ai" on the website.
    // The first test does not check the host, which is why the hand-off below depends on the
    // website flag alone.
    if (!editorDocOf(address) && !(website && underEditors(address.path()))) co_return false;

    // A hand-off signs the tab in as the person: it goes to the website's own host only, never
    // to another site whose path merely looks like an editor page.
    std::optional<BrowserHandoff> handoff;
    // The code goes into this copy, while the tab identity is taken from the untouched address.
    QUrl target = address;
    if (website) {
        try {
            handoff = co_await hooks.handoff();
            if (handoff) {
                // Replaces any fragment the address had with "zq_auth=<code>&zq_device=<id>". A
                // fragment is not part of the HTTP request, so the code stays out of the page
                // request itself.
                target.setFragment(QString::fromLatin1(HandoffKey) + QLatin1Char('=') + launcherEncode(handoff->code) +
                                       QLatin1Char('&') + QString::fromLatin1(DeviceKey) + QLatin1Char('=') +
                                       launcherEncode(hooks.deviceId()),
                                   QUrl::TolerantMode);
            }
        } catch (const std::exception &e) {
            qDebug().noquote() << "[EditorLauncher] hand-off failed: " + QString::fromUtf8(e.what());
            // The device id hook may throw after the hand-off has arrived, so both values are put
            // back together. The tab is then still opened, just without a sign-in.
            handoff.reset();
            target = address;
        } catch (...) {
            handoff.reset();
            target = address;
        }
    }

    try {
        EditorTab tab;
        tab.avatarName = co_await hooks.avatarName(avatarId.value_or(QString()));
        tab.url = target.toString(QUrl::FullyEncoded);
        tab.handoff = handoff;
        tab.identity = tabIdentity(address, userId);
        tab.activate = true;
        co_return co_await hooks.showTab(std::move(tab));
    } catch (const std::exception &e) {
        qDebug().noquote() << "[EditorLauncher] agent browser failed: " + QString::fromUtf8(e.what());
    } catch (...) {
        qDebug().noquote() << "[EditorLauncher] agent browser failed";
    }
    co_return false;
}

bool EditorLauncher::openOutside(const QUrl &address) {
    try {
        return launcherHooks().openExternally(address);
    } catch (...) {
        return false;
    }
}

QString EditorLauncher::openLabel(const QString &editor) {
    const QString name = editor.trimmed().toLower();
    if (name == QLatin1String("board")) return QStringLiteral("Open the board");
    if (name == QLatin1String("studio") || name == QLatin1String("video")) return QStringLiteral("Open the video editor");
    if (name == QLatin1String("image")) return QStringLiteral("Open the image editor");
    if (name == QLatin1String("music")) return QStringLiteral("Open the music editor");
    return QStringLiteral("Open the editor");
}

// Gives a path starting with "/", the form urlFor accepts as a link. Music and video documents
// share the studio's address. A blank id or an unknown editor gives an empty string.
QString EditorLauncher::docPath(const QString &editor, const QString &docId) {
    if (docId.trimmed().isEmpty()) return {};
    const QString id = launcherEncode(docId);
    const QString name = editor.trimmed().toLower();
    if (name == QLatin1String("studio") || name == QLatin1String("video") || name == QLatin1String("music"))
        return QStringLiteral("/ai?fromSceneList=") + id + QStringLiteral("&focus=split");
    if (name == QLatin1String("board")) return QStringLiteral("/ai/board?board=") + id + QStringLiteral("&focus=split");
    if (name == QLatin1String("image")) return QStringLiteral("/ai/image?project=") + id + QStringLiteral("&focus=split");
    return {};
}

// Board b1 and item i2 give "/ai/board?board=b1&open=i2" on the website. Both ids are required,
// since either one alone would not lead to the item.
std::optional<QUrl> EditorLauncher::planUrl(const QString &boardId, const QString &itemId) {
    const QString board = boardId.trimmed();
    const QString item = itemId.trimmed();
    if (board.isEmpty() || item.isEmpty()) return std::nullopt;
    return lenientUrl(EnvConfig::websiteOrigin() + QStringLiteral("/ai/board?board=") + launcherEncode(board) +
                      QStringLiteral("&open=") + launcherEncode(item));
}

// Goes straight to the default browser, without trying the agent's browser as open does.
QCoro::Task<bool> EditorLauncher::openPlan(QString boardId, QString itemId) {
    const std::optional<QUrl> address = planUrl(boardId, itemId);
    if (!address) co_return false;
    co_return openOutside(*address);
}

} // namespace qh
