// The web app's editors in the agent browser's tabs (or BrowserOS's): finding, opening,
// refreshing and remembering them, and closing them again.
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>
#include "base/config/env_config.h"
#include "platform/browser/devtools.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/async/sleep_for.h"
#include "platform/time/clock.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/browseros_host.h"
#include "services/device/channel/editor_tab_identity.h"

namespace qh {

namespace {
using namespace std::chrono_literals;
using platform::browser::DevTools;
using platform::browser::DevToolsTarget;

// The warning texts are joined with a space into one "browser_warning", so each has to read as
// complete sentences beside the others.
const char *const tabsSharedWindowWarning =
    "This editor shares a window with other tabs and stops rendering whenever it is not the tab in front.";
const char *const tabsMinimizedWarning = "This editor window is minimized and stops rendering until someone restores it.";
const char *const tabsOlderBrowserWarning =
    "The agent browser was started by an older version without its keep-running flags; close it once when no "
    "editor is working and it restarts correctly.";

// Being noreturn, it works as a guard: callers go on after it as if the condition held, without a
// return of their own.
[[noreturn]] void tabsBadState(const QString &message) { throw AgentChromeStateError(message.toStdString()); }

// A failure as the answer's "error" names it: the failure's own words, which the model and the
// person read.
QString tabsFailureText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Keeps the scheme, host and port. The result goes into error messages, which therefore show
// neither user info nor the query of an editor address.
QString tabsOriginOf(const QString &address) {
    return QUrl(address).adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

// Presence of a key is enough: "?board=7" and "?board=" both count as naming a document, while an
// address with none of the four keys counts as a blank editor. _ensureEditorTabIn relies on this
// to decide whether a new-document request may be matched by address.
bool tabsNamesDocument(const QString &address) {
    const QUrlQuery query{QUrl(address)};
    for (const char *key : {"board", "project", "resume", "fromSceneList"})
        if (query.hasQueryItem(QString::fromLatin1(key))) return true;
    return false;
}

// Missing, unreadable or not an object: nothing remembered.
Json readTabMemory(const QString &path) {
    // An absent file is the normal first run, so it gives an empty object instead of an error, and
    // callers can look up keys without a null check.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Json::object();
    Json memory = parseJson(file.readAll());
    return memory.is_object() ? memory : Json::object();
}

// QSaveFile writes beside the real file and replaces it on commit, so a failure at any of the
// three steps leaves the previous memory intact. The exception reaches the caller; ensureEditorTab
// answers with its text.
void writeTabMemory(const QString &path, const Json &memory) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(dumpJson(memory, 2)) < 0 || !file.commit())
        throw std::runtime_error("Cannot write the editor tab memory");
}

// The tab ids this app opened, as the memory names them.
QSet<QString> tabsOwnIds(const Json &memory) {
    // This set is the ownership rule for BrowserOS: a tab whose id is not in it is neither reused
    // nor closed. Several requests may remember the same tab, which then appears once.
    QSet<QString> ids;
    for (auto it = memory.begin(); it != memory.end(); ++it)
        if (it->is_object()) ids.insert(json::scalarText(*it, "id"));
    return ids;
}

// Gives a copy, or nothing when the tab is not in the listing, for instance because it was closed
// after its id was remembered.
std::optional<DevToolsTarget> tabsPageWithId(const QList<DevToolsTarget> &pages, const QString &id) {
    for (const DevToolsTarget &page : pages)
        if (page.id == id) return page;
    return std::nullopt;
}

// Filled from either a reused or a newly opened tab, so that the steps after opening need not care
// which it was.
struct TabsCreated {
    QString id;
    QString url;
};
} // namespace

// Addresses that differ only in their fragment become equal: "/editor?board=7#scene" and
// "/editor?board=7" both end as "/editor?board=7#". Memory keys and stored URLs depend on this
// form, so changing it would orphan the entries already saved.
QString AgentChrome::_normalisedUrl(const QString &address) {
    QUrl url(address);
    // An empty (not null) fragment keeps a single "#": every stored URL ends the same way.
    url.setFragment(QStringLiteral(""));
    return url.toString(QUrl::FullyEncoded);
}

// Builds the key of one memory entry. Scope " s1 " with an address ending in "?board=7" gives
// "s1::" plus the address ending in "?board=7#"; a blank scope gives the address alone.
// _ensureEditorTab and _bindEditorDocument must pass the same address and identity to meet at the
// same entry.
QString AgentChrome::_requestKey(const QString &url, const QString &scope) {
    const QString normalised = _normalisedUrl(url);
    const QString trimmed = scope.trimmed();
    return trimmed.isEmpty() ? normalised : trimmed + QStringLiteral("::") + normalised;
}

// ---- handoff cookie

QCoro::Task<> AgentChrome::_setHandoffCookie(EditorHost host, QString url, BrowserHandoff handoff,
                                             QString browserContextId) {
    if (!handoff.bindsBrowser()) co_return;
    // A cookie belongs to one browser context. _handoffCookieForTab names the context of a
    // particular tab; without one, the host's profile is used.
    const QString context = browserContextId.isEmpty() ? host.profileContext : browserContextId;
    // The clock counts microseconds and the cookie wants whole seconds, so 1,999,999 becomes 1. No
    // parameters back means no cookie is set, and the caller goes on.
    const std::optional<Json> params =
        handoffCookieParams(context, handoff.cookie, handoff.nonce, platform::now().micros() / 1000000, url);
    if (!params) co_return;
    try {
        auto sending = _browserCommand(host, QStringLiteral("Storage.setCookies"), *params);
        co_await std::move(sending);
    } catch (const std::exception &) {
        // The page opens signed out; the web app's own sign-in takes over.
    }
}

// ---- host choice

QCoro::Task<EditorHost> AgentChrome::_editorHostFor(const QString &url, const QString &avatarName) {
    // A default EditorHost stands for the agent's own browser. It is the answer when BrowserOS is
    // not ready, and also when the document is already open over there.
    auto asking = _browserOsReadyPort();
    const std::optional<int> browserOs = co_await std::move(asking);
    if (!browserOs) co_return EditorHost{};
    // A document already open in the agent browser stays there.
    auto listing = _pages();
    // No listing means the agent's browser could not tell what it has open; that counts as holding
    // nothing, and BrowserOS is chosen.
    const std::optional<QList<DevToolsTarget>> pages = co_await std::move(listing);
    const QString wanted = _normalisedUrl(url);
    if (pages)
        for (const DevToolsTarget &page : *pages)
            if (isEditorWorkUrl(page.url) && sameEditorDocument(wanted, page.url)) co_return EditorHost{};
    // The avatar's own profile, so its editors open with its sign-ins.
    auto finding = BrowserOsHost::instance().profileContextFor(avatarName);
    // An avatar without a profile gives an empty context. BrowserOS is still used then, and
    // _openInEpisodeWindow leaves out its profile checks.
    const std::optional<QString> context = co_await std::move(finding);
    co_return EditorHost{browserOs, context.value_or(QString())};
}

// ---- ensure an editor tab

QCoro::Task<Json> AgentChrome::ensureEditorTab(EditorTabRequest request) {
    // The work reads the whole memory file, waits on the browser many times and then writes the
    // whole file back. Run beside another such job, the later write would drop the earlier one's
    // entry, so this and bindEditorDocument both go through _editorQueue; the underscored methods
    // should not be called around it.
    return _editorQueue.run([this, request = std::move(request)]() mutable { return _ensureEditorTab(std::move(request)); });
}

QCoro::Task<Json> AgentChrome::_ensureEditorTab(EditorTabRequest request) {
    try {
        auto choosing = _editorHostFor(request.address, request.avatarName);
        // The host choice must finish before the request is moved on below, because _editorHostFor
        // takes its fields by reference.
        const EditorHost host = co_await std::move(choosing);
        auto ensuring = _ensureEditorTabIn(host, std::move(request));
        co_return co_await std::move(ensuring);
    } catch (const std::exception &e) {
        // The steps underneath report trouble by throwing; here it becomes an ordinary answer, so
        // callers check "ok".
        co_return Json{{"ok", false}, {"error", toStd(tabsFailureText(e))}};
    }
}

QCoro::Task<bool> AgentChrome::_originReachable(QString address) {
    QUrl url(address, QUrl::StrictMode);
    // An address that does not parse strictly or has no host part is reported as unreachable
    // without a network request.
    if (!url.isValid() || url.authority().isEmpty()) co_return false;
    url = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    // Asks for the site's root instead of the editor page, so the check tells whether the web app
    // answers, not whether this document exists. A redirect such as 302 counts as up; 404 or 500
    // does not.
    url.setPath(QStringLiteral("/"));
    auto asking = platform::net::request("GET", url, {}, {}, std::chrono::duration_cast<std::chrono::microseconds>(5s));
    const platform::net::Response response = co_await std::move(asking);
    co_return response.ok() && response.status >= 200 && response.status < 400;
}

QCoro::Task<> AgentChrome::_navigateTarget(EditorHost host, const DevToolsTarget &tab, QString url) {
    try {
        auto sending = _pageCommand(host, tab, QStringLiteral("Page.navigate"), Json{{"url", toStd(url)}});
        co_await std::move(sending);
    } catch (const platform::browser::DevToolsRefusal &) {
        // Just the browser's refusal is reworded. Other failures, such as a lost connection, pass
        // through with their own text.
        tabsBadState(QStringLiteral("Chrome could not refresh the editor"));
    }
}

QCoro::Task<QString> AgentChrome::_createEditorTarget(QString url, bool activate) {
    auto home = _ensureHomeWindow();
    co_await std::move(home);
    QString id;
    // Without activation the editor is opened out of sight. With it, a foreground window of its
    // own is created, because an editor sharing a window stops rendering when another tab is in
    // front.
    if (!activate) {
        auto opening = _openOutOfSight({}, url);
        id = co_await std::move(opening);
    } else {
        auto sending = _browserCommand({}, QStringLiteral("Target.createTarget"),
                                       Json{{"url", toStd(url)}, {"background", false}, {"newWindow", true}});
        const Json created = co_await std::move(sending);
        id = json::scalarText(created, "targetId");
    }
    // Both ways of opening report a refusal as an empty id. Stopping here keeps an entry without a
    // tab out of the memory.
    if (id.isEmpty()) tabsBadState(QStringLiteral("Chrome refused to open the editor"));
    co_return id;
}

// Purely informative: when anything fails, the result is empty and the editor still counts as
// opened. The answer then lacks the window fields and their warnings.
QCoro::Task<std::optional<Json>> AgentChrome::_windowFacts(EditorHost host, QString tabId) {
    try {
        auto listing = _pages(host);
        const std::optional<QList<DevToolsTarget>> pages = co_await std::move(listing);
        if (!pages) co_return std::nullopt;
        auto asking = _browserCommand(host, QStringLiteral("Browser.getWindowForTarget"), Json{{"targetId", toStd(tabId)}});
        const Json window = co_await std::move(asking);
        const std::optional<qint64> windowId = json::optInt(window, "windowId");
        if (!windowId) co_return std::nullopt;
        // Counts the other pages in the same window. With the tab in window 4 and others in 4 and
        // 9, sharing ends at 1 and own_window is false.
        int sharing = 0;
        for (const DevToolsTarget &page : *pages) {
            // The listing includes the tab itself; counted, it would make every window look
            // shared.
            if (page.id == tabId) continue;
            auto other = _browserCommand(host, QStringLiteral("Browser.getWindowForTarget"), Json{{"targetId", toStd(page.id)}});
            const Json otherWindow = co_await std::move(other);
            if (json::optInt(otherWindow, "windowId") == windowId) ++sharing;
        }
        QString state = json::text(json::path(window, {"bounds", "windowState"}));
        // A window that reports no state is taken as an ordinary one, so it raises no minimized
        // warning.
        if (state.isEmpty()) state = QStringLiteral("normal");
        co_return Json{{"own_window", sharing == 0}, {"window_state", toStd(state)}};
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Reports failure by throwing, and writes the memory once, near the end. Whatever fails before
// that point leaves the remembered entries unchanged.
QCoro::Task<Json> AgentChrome::_ensureEditorTabIn(EditorHost host, EditorTabRequest request) {
    const bool browserOs = host.onBrowserOs();
    // 1. availability
    if (!browserOs) {
        auto starting = ensureRunning();
        if (!co_await std::move(starting)) tabsBadState(QStringLiteral("Chrome is unavailable"));
    } else {
        auto probing = _cdpUrl(host);
        if (!co_await std::move(probing)) tabsBadState(QStringLiteral("BrowserOS is unavailable"));
    }
    // 2. the sign-in cookie, before any page loads
    if (request.handoff) {
        // This plants the cookie in the host's own profile. A reused tab may live in another
        // context, so steps 7 and 8 plant it there too before navigating.
        auto planting = _setHandoffCookie(host, request.address, *request.handoff);
        co_await std::move(planting);
    }
    // 3. what this request had last time
    const QString memoryPath = _memoryFile(host);
    Json memory = readTabMemory(memoryPath);
    const std::string key = toStd(_requestKey(request.address, request.identity));
    const Json *rememberedValue = json::member(memory, key);
    const Json remembered = rememberedValue && rememberedValue->is_object() ? *rememberedValue : Json::object();
    const QString rememberedId = json::scalarText(remembered, "id");
    const Json *rememberedUrl = json::member(remembered, "url");
    // The remembered URL wins over the requested one. If a request opened a blank editor and
    // bindEditorDocument later stored "?board=7" under its key, repeating the request looks for
    // board 7 and, if its tab is gone, opens board 7 again.
    const QString target = rememberedUrl && rememberedUrl->is_string() ? json::text(rememberedUrl) : request.address;

    // 4–6. the tab that holds it
    auto inspecting = _inspect(host);
    const QList<DevToolsTarget> pages = co_await std::move(inspecting);
    // Left empty for the agent's own browser, where the ownership test below is not applied.
    const QSet<QString> own = browserOs ? tabsOwnIds(memory) : QSet<QString>();
    std::optional<DevToolsTarget> found;
    const bool targetNamesDocument = tabsNamesDocument(target);
    for (const DevToolsTarget &page : pages) {
        // In BrowserOS, the person's own tabs are never touched.
        if (browserOs && !own.contains(page.id)) continue;
        // A new-document request recognises its own tab by id, whatever address that tab shows by
        // now.
        const bool remembersIt = request.newDocument && page.id == rememberedId;
        // Matching by address is held back when a new document is wanted and the target is still
        // blank. Otherwise a second new document could be handed the blank editor belonging to
        // another request.
        const bool showsIt = (!request.newDocument || targetNamesDocument) && sameEditorDocument(target, page.url);
        if (!remembersIt && !showsIt) continue;
        // The first match is kept, but the remembered tab replaces it. If A and B both show the
        // document and B is remembered, found is A, then B, and the loop ends.
        if (!found || page.id == rememberedId) found = page;
        if (found->id == rememberedId) break;
    }

    // 7. refresh
    if (found && request.refresh && !(request.newDocument && found->id == rememberedId)) {
        // The new document's own remembered tab is not refreshed: loading the requested address
        // there would replace the document it has since become.
        auto reaching = _originReachable(target);
        // Checked before navigating, so that a web app that is down does not turn a working editor
        // into an error page.
        if (!co_await std::move(reaching))
            tabsBadState(QStringLiteral("The Quarnhold web app is unavailable at ") + tabsOriginOf(target) + QLatin1Char('.'));
        if (request.handoff && browserOs) {
            auto cookie = _handoffCookieForTab(host, found->id, *request.handoff, request.address);
            co_await std::move(cookie);
        }
        auto navigating = _navigateTarget(host, *found, request.address);
        co_await std::move(navigating);
    }
    // 8. a tab left on the browser's error page is loaded again once the web app answers
    if (found && found->title.startsWith(QStringLiteral("Error Page"))) {
        // The reload has the same precondition as a refresh: if the web app still does not answer,
        // the tab and its memory entry stay as they are.
        auto reaching = _originReachable(target);
        if (!co_await std::move(reaching))
            tabsBadState(QStringLiteral("The Quarnhold web app is unavailable at ") + tabsOriginOf(target) +
                     QStringLiteral(". The failed editor tab was kept for diagnosis; start the web app and retry."));
        if (request.handoff && browserOs) {
            auto cookie = _handoffCookieForTab(host, found->id, *request.handoff, request.address);
            co_await std::move(cookie);
        }
        auto navigating = _navigateTarget(host, *found, request.address);
        co_await std::move(navigating);
    }
    const bool reused = found.has_value();

    // 10–11. open it, or bring it forward
    TabsCreated tab;
    QString group;
    QString groupId;
    if (!found) {
        // Nothing is opened until the site answers, so a failed attempt does not leave an error
        // tab behind.
        auto reaching = _originReachable(target);
        if (!co_await std::move(reaching))
            tabsBadState(QStringLiteral("The Quarnhold web app is unavailable at ") + tabsOriginOf(target) +
                     QStringLiteral(". Start it before opening an editor."));
        if (!browserOs) {
            auto creating = _createEditorTarget(target, request.activate);
            const QString id = co_await std::move(creating);
            tab.id = id;
            // The page may not have loaded yet, so the address it was opened with is recorded and
            // the browser is not asked for it.
            tab.url = target;
        } else {
            // The memory goes along so that a live tab of the same group can be found and its
            // window shared.
            auto opening = _openInEpisodeWindow(host, target, request.groupTitle.trimmed(), memory);
            const Json made = co_await std::move(opening);
            tab.id = json::text(made, "id");
            tab.url = target;
            group = json::text(made, "group");
            groupId = json::text(made, "groupId");
        }
    } else {
        tab.id = found->id;
        tab.url = found->url;
        // In BrowserOS a reused tab is activated whatever request.activate says; in the agent's
        // own browser this happens on request.
        if (browserOs) {
            auto activating = _activate(host, found->id);
            co_await std::move(activating);
        } else if (request.activate) {
            auto activating = _browserCommand(host, QStringLiteral("Target.activateTarget"), Json{{"targetId", toStd(found->id)}});
            co_await std::move(activating);
        }
    }

    // 12. remember it, never with the sign-in code
    Json entry = remembered;
    entry["id"] = toStd(tab.id);
    // With refresh set, the requested address is stored. Otherwise it is the tab's current URL, so
    // an editor that moved from blank to "?board=7" is remembered with its board; target covers a
    // tab that reports no URL.
    const QString stored = request.refresh ? request.address : (tab.url.isEmpty() ? target : tab.url);
    entry["url"] = toStd(_normalisedUrl(stored));
    // Both are empty for a reused tab. The entry began as a copy of the remembered one, so the
    // group stored when the tab was opened survives.
    if (!group.isEmpty()) entry["group"] = toStd(group);
    if (!groupId.isEmpty()) entry["groupId"] = toStd(groupId);
    memory[key] = entry;
    // Saved before the window is examined: what follows only describes the tab and has no bearing
    // on whether it is remembered.
    writeTabMemory(memoryPath, memory);

    // 13. whether it keeps rendering
    auto facing = _windowFacts(host, tab.id);
    const std::optional<Json> facts = co_await std::move(facing);
    QStringList warnings;
    // _keepAlive has three states. The comparison holds for a known false, not for an unset value;
    // writing !_keepAlive would warn exactly when nothing is known. An unset value also leaves
    // "keep_alive" out of the answer.
    if (!browserOs && _keepAlive == false) warnings << QString::fromLatin1(tabsOlderBrowserWarning);
    if (facts && !json::isTrue(*facts, "own_window")) warnings << QString::fromLatin1(tabsSharedWindowWarning);
    if (facts && json::text(*facts, "window_state") == QLatin1String("minimized"))
        warnings << QString::fromLatin1(tabsMinimizedWarning);

    Json answer{{"ok", true},
                {"browser_tab_id", toStd(tab.id)},
                {"url", entry["url"]},
                {"reused", reused},
                {"browser", browserOs ? "browseros" : "chrome"}};
    if (facts) {
        answer["own_window"] = (*facts)["own_window"];
        answer["window_state"] = (*facts)["window_state"];
    }
    if (browserOs) answer["keep_alive"] = true;
    else if (_keepAlive) answer["keep_alive"] = *_keepAlive;
    if (!warnings.isEmpty()) answer["browser_warning"] = toStd(warnings.join(QLatin1Char(' ')));
    co_return answer;
}

QCoro::Task<Json> AgentChrome::_openInEpisodeWindow(EditorHost host, QString target, QString groupTitle, Json memory) {
    auto listing = _pages(host);
    // A failed listing counts as no pages. No anchor is found then, and the editor is opened out
    // of sight.
    const QList<DevToolsTarget> pages = (co_await std::move(listing)).value_or(QList<DevToolsTarget>());
    QSet<QString> live;
    for (const DevToolsTarget &page : pages) live.insert(page.id);
    QHash<QString, QString> contexts;
    // Contexts are needed just to keep to the avatar's profile. Without a profile, a remembered
    // tab of the same group is the one possible anchor.
    if (!host.profileContext.isEmpty()) {
        auto reading = _pageContexts(host);
        contexts = co_await std::move(reading);
    }
    // The episode's window: a live tab of the same group, else a web page of the avatar's profile.
    QString anchorId;
    QString anchorGroupId;
    if (!groupTitle.isEmpty() && memory.is_object())
        for (auto it = memory.begin(); it != memory.end(); ++it) {
            const Json &entry = it.value();
            if (!entry.is_object() || json::text(entry, "group") != groupTitle) continue;
            const QString id = json::text(entry, "id");
            // The memory also holds tabs that have since been closed; there is nothing to open
            // beside those.
            if (!live.contains(id)) continue;
            // A tab opened beside an anchor shares its profile, so a group of the same title under
            // another profile would bring the wrong sign-ins.
            if (!host.profileContext.isEmpty() && contexts.value(id) != host.profileContext) continue;
            anchorId = id;
            // Kept so that the new tab can join that very group.
            anchorGroupId = json::text(entry, "groupId");
            break;
        }
    if (anchorId.isEmpty() && !host.profileContext.isEmpty()) {
        const QString siteHost = QUrl(EnvConfig::websiteOrigin()).host();
        // A page of the web app's own site is preferred over an earlier page of another site. With
        // a news page listed first and the web app second, the web app is the anchor; with the
        // news page alone, that one is.
        QString firstWeb;
        for (const DevToolsTarget &page : pages) {
            // The prefix covers both http and https and leaves out the browser's internal pages.
            if (contexts.value(page.id) != host.profileContext || !page.url.startsWith(QLatin1String("http"))) continue;
            if (firstWeb.isEmpty()) firstWeb = page.id;
            if (QUrl(page.url).host() == siteHost) {
                anchorId = page.id;
                break;
            }
        }
        if (anchorId.isEmpty()) anchorId = firstWeb;
    }

    // A coroutine that holds this frame and its id argument by reference, so each call has to be
    // awaited before the method ends and before the id goes out of scope.
    const auto labelled = [&](const QString &id, std::optional<QString> joining) -> QCoro::Task<QString> {
        if (groupTitle.isEmpty()) co_return QString();
        // This callback is handed over to label(), so it carries its own copies of host and id. It
        // looks the URL up when called, and an empty result means the tab could not be described.
        BrowserOsHost::UrlOf currentUrl = [this, host, id]() -> QCoro::Task<std::optional<QString>> {
            auto describing = _describeIn(host, id);
            const std::optional<Json> described = co_await std::move(describing);
            if (!described) co_return std::nullopt;
            co_return json::text(*described, "url");
        };
        auto labelling = BrowserOsHost::instance().label(id, groupTitle, std::move(currentUrl), std::move(joining));
        const std::optional<QString> group = co_await std::move(labelling);
        // Failing to get a group is not an error: the editor stays open, merely without a group
        // id.
        co_return group.value_or(QString());
    };
    const auto created = [&](const QString &id, const QString &group) {
        Json made{{"id", toStd(id)}, {"url", toStd(target)}};
        // The title is recorded even without a group id, so a later editor with the same title can
        // still find this window through the memory.
        if (!groupTitle.isEmpty()) made["group"] = toStd(groupTitle);
        if (!group.isEmpty()) made["groupId"] = toStd(group);
        return made;
    };

    if (!anchorId.isEmpty()) {
        auto opening = _openBeside(host, anchorId, target, live);
        const QString id = co_await std::move(opening);
        if (!id.isEmpty()) {
            // Left unset when the anchor's entry has no group id, so that label() is not given an
            // empty id to join.
            std::optional<QString> joining;
            if (!anchorGroupId.isEmpty()) joining = anchorGroupId;
            auto labelling = labelled(id, std::move(joining));
            const QString group = co_await std::move(labelling);
            auto activating = _activate(host, id);
            co_await std::move(activating);
            co_return created(id, group);
        }
    }
    // Nothing to open beside: behind, out of the person's way.
    auto opening = _openOutOfSight(host, target);
    // Also reached when opening beside an anchor produced no tab. This is the last way left, so an
    // empty id becomes an error, and the tab is not activated as it is beside an anchor.
    const QString id = co_await std::move(opening);
    if (id.isEmpty()) tabsBadState(QStringLiteral("BrowserOS refused to open the editor"));
    auto labelling = labelled(id, std::nullopt);
    const QString group = co_await std::move(labelling);
    co_return created(id, group);
}

// An empty id means the anchor is gone or no matching tab appeared; the caller then falls back to
// opening out of sight. liveBefore must come from a listing made before the call, or the new tab
// would be taken for an old one.
QCoro::Task<QString> AgentChrome::_openBeside(EditorHost host, QString anchorId, QString url, QSet<QString> liveBefore) {
    auto listing = _pages(host);
    const std::optional<QList<DevToolsTarget>> pages = co_await std::move(listing);
    const std::optional<DevToolsTarget> anchor = pages ? tabsPageWithId(*pages, anchorId) : std::nullopt;
    if (!anchor || (host.onBrowserOs() && anchor->webSocketDebuggerUrl.isEmpty())) co_return QString();
    // Opened from the anchor's own page, the tab lands in the anchor's window.
    const QString expression = QStringLiteral("void window.open(") + QString::fromUtf8(dumpJson(Json(toStd(url)))) +
                               QStringLiteral(", \"_blank\")");
    // userGesture makes the script count as the person's action; without it the browser's pop-up
    // blocking can stop window.open. The address was inserted as a JSON string, so quotes in it
    // are escaped and do not end the script's literal.
    const Json params{{"expression", toStd(expression)}, {"userGesture", true}};
    auto opening = _pageCommand(host, *anchor, QStringLiteral("Runtime.evaluate"), params);
    co_await std::move(opening);
    // The script returns no tab id, so the tab is recognised as a new page with this address.
    // Fragments are cut on both sides, since the editor may add or change its own while loading.
    const QString wanted = url.section(u'#', 0, 0);
    // 25 rounds of 200 ms give the tab about five seconds to appear, plus the time the listings
    // take. A failed listing uses up its round.
    for (int round = 0; round < 25; ++round) {
        co_await platform::sleepFor(200ms);
        auto relisting = _pages(host);
        const std::optional<QList<DevToolsTarget>> now = co_await std::move(relisting);
        if (!now) continue;
        for (const DevToolsTarget &page : *now)
            if (!liveBefore.contains(page.id) && page.url.section(u'#', 0, 0) == wanted) co_return page.id;
    }
    co_return QString();
}

QCoro::Task<> AgentChrome::_handoffCookieForTab(EditorHost host, QString tabId, BrowserHandoff handoff, QString url) {
    auto reading = _pageContexts(host);
    const QHash<QString, QString> contexts = co_await std::move(reading);
    const QString context = contexts.value(tabId);
    // Nothing to do when the tab's context is unknown, or when it is the host's profile, which
    // already received the cookie in step 2.
    if (context.isEmpty() || context == host.profileContext) co_return;
    auto planting = _setHandoffCookie(host, url, handoff, context);
    co_await std::move(planting);
}

// ---- bind a document

QCoro::Task<> AgentChrome::bindEditorDocument(QString browser, QString tabId, QString documentUrl, QString identity,
                                              QString openedUrl) {
    // This is not a coroutine, so its parameters end when it returns. The closure copies them
    // because the queued work can run later than that.
    return _editorQueue.run([=, this]() { return _bindEditorDocument(browser, tabId, documentUrl, identity, openedUrl); });
}

// Ties the tab's present document to the request that opened it: openedUrl and identity rebuild
// the key, and documentUrl becomes the entry's URL. The next ensureEditorTab with the same address
// and identity then looks for that document. Failures are thrown to the caller, not turned into an
// answer.
QCoro::Task<> AgentChrome::_bindEditorDocument(QString browser, QString tabId, QString documentUrl, QString identity,
                                               QString openedUrl) {
    auto scoping = _inHost(browser);
    const EditorHost host = co_await std::move(scoping);
    const QString path = _memoryFile(host);
    Json memory = readTabMemory(path);
    const std::string key = toStd(_requestKey(openedUrl, identity));
    const Json *old = json::member(memory, key);
    // Starting from the old entry keeps its group and group id. A blank tabId likewise leaves the
    // remembered id in place.
    Json entry = old && old->is_object() ? *old : Json::object();
    if (!tabId.trimmed().isEmpty()) entry["id"] = toStd(tabId.trimmed());
    entry["url"] = toStd(_normalisedUrl(documentUrl));
    memory[key] = entry;
    writeTabMemory(path, memory);
}

// ---- describe

QCoro::Task<std::optional<Json>> AgentChrome::describeTarget(QString tabId, QString browser) {
    auto scoping = _inHost(browser);
    const EditorHost host = co_await std::move(scoping);
    auto describing = _describeIn(host, tabId);
    co_return co_await std::move(describing);
}

// An empty result covers a blank id, a tab that is gone and a browser that gave no listing;
// callers cannot tell these apart.
QCoro::Task<std::optional<Json>> AgentChrome::_describeIn(EditorHost host, QString tabId) {
    if (tabId.isEmpty()) co_return std::nullopt;
    auto listing = _pages(host);
    const std::optional<QList<DevToolsTarget>> pages = co_await std::move(listing);
    const std::optional<DevToolsTarget> page = pages ? tabsPageWithId(*pages, tabId) : std::nullopt;
    if (!page) co_return std::nullopt;
    co_return Json{{"url", toStd(page->url)}, {"title", toStd(page->title)}};
}

// ---- close and bring forward

namespace {
// Closes the listed pages that pass; {"ok", "closed"} or {"ok": false, "error"}.
template <typename Pick, typename Close>
QCoro::Task<Json> tabsClosePages(QList<DevToolsTarget> pages, Pick pick, Close close) {
    // The first close that throws ends the loop. Of three matching tabs, if the second fails, the
    // first is already closed, the third is not tried, and the answer carries the error without a
    // count.
    try {
        int closed = 0;
        for (const DevToolsTarget &page : pages) {
            if (!pick(page)) continue;
            auto closing = close(page.id);
            co_await std::move(closing);
            ++closed;
        }
        co_return Json{{"ok", true}, {"closed", closed}};
    } catch (const std::exception &e) {
        co_return Json{{"ok", false}, {"error", toStd(tabsFailureText(e))}};
    }
}
} // namespace

QCoro::Task<Json> AgentChrome::_closeManagedEditorTabs(QString editorAddress) {
    auto checking = isRunning();
    // A browser that is not running has no editors to close, so this succeeds with 0 and does not
    // start it.
    if (!co_await std::move(checking)) co_return Json{{"ok", true}, {"closed", 0}, {"browser_running", false}};
    QList<DevToolsTarget> pages;
    try {
        auto inspecting = _inspect({});
        pages = co_await std::move(inspecting);
    } catch (const std::exception &e) {
        // Returned, not thrown, so that closeEditorTabs still goes on to BrowserOS.
        co_return Json{{"ok", false}, {"error", toStd(tabsFailureText(e))}};
    }
    // Every editor tab of the agent's own browser is the app's to close.
    auto closing = tabsClosePages(
        pages, [&](const DevToolsTarget &page) { return isEditorWorkUrl(page.url) && sameEditorDocument(editorAddress, page.url); },
        [this](QString id) { return _closePage({}, id); });
    // Awaited here and not passed on as a task, because the filter refers to this frame's
    // editorAddress.
    co_return co_await std::move(closing);
}

QCoro::Task<Json> AgentChrome::_closeOwnBrowserOsEditors(EditorHost host, QString editorAddress) {
    // A remembered id alone is not enough to close a tab: the filter also requires that it still
    // shows this document, since the person may have taken the tab elsewhere.
    const QSet<QString> own = tabsOwnIds(readTabMemory(_memoryFile(host)));
    auto listing = _pages(host);
    const std::optional<QList<DevToolsTarget>> listed = co_await std::move(listing);
    const QList<DevToolsTarget> pages = listed.value_or(QList<DevToolsTarget>());
    auto closing = tabsClosePages(
        pages,
        [&](const DevToolsTarget &page) {
            return own.contains(page.id) && isEditorWorkUrl(page.url) && sameEditorDocument(editorAddress, page.url);
        },
        [this, host](QString id) { return _closePage(host, id); });
    co_return co_await std::move(closing);
}

// The two browsers are handled independently, so trouble in one does not stop the other. If the
// agent's browser closes 2 and BrowserOS fails, the answer has "ok" false, "closed" 2 and the
// reason under "browseros_error".
QCoro::Task<Json> AgentChrome::closeEditorTabs(QString editorAddress) {
    auto mine = _closeManagedEditorTabs(editorAddress);
    const Json chrome = co_await std::move(mine);
    Json browserOs{{"ok", true}, {"closed", 0}};
    try {
        auto scoping = _inHost(QStringLiteral("browseros"));
        const EditorHost host = co_await std::move(scoping);
        if (host.onBrowserOs()) {
            auto theirs = _closeOwnBrowserOsEditors(host, editorAddress);
            browserOs = co_await std::move(theirs);
        }
    } catch (const std::exception &e) {
        browserOs = Json{{"ok", false}, {"error", toStd(tabsFailureText(e))}};
    }
    Json answer{{"ok", json::isTrue(chrome, "ok") && json::isTrue(browserOs, "ok")},
                {"closed", json::optInt(chrome, "closed").value_or(0) + json::optInt(browserOs, "closed").value_or(0)}};
    if (const QString error = json::text(chrome, "error"); !error.isEmpty()) answer["error"] = toStd(error);
    if (const QString error = json::text(browserOs, "error"); !error.isEmpty()) answer["browseros_error"] = toStd(error);
    co_return answer;
}

// A convenience that stays silent: with no BrowserOS, no memory, no live tab or any standard
// exception, it simply does nothing.
QCoro::Task<> AgentChrome::bringToFront(QString docId, QString editor) {
    if (docId.isEmpty()) co_return;
    try {
        auto scoping = _inHost(QStringLiteral("browseros"));
        const EditorHost host = co_await std::move(scoping);
        if (!host.onBrowserOs()) co_return;
        QFile file(_memoryFile(host));
        if (!file.exists()) co_return;
        const Json memory = readTabMemory(file.fileName());
        auto listing = _pages(host);
        const std::optional<QList<DevToolsTarget>> listed = co_await std::move(listing);
        const QList<DevToolsTarget> pages = listed.value_or(QList<DevToolsTarget>());
        QSet<QString> live;
        for (const DevToolsTarget &page : pages) live.insert(page.id);
        // For editor "board" and document "42" this is ":doc:board:42". It is found in a key when
        // the request's identity contained it; other entries are recognised by the document id in
        // their stored URL.
        const QString docKey = QStringLiteral(":doc:") + editor + QLatin1Char(':') + docId;
        for (auto it = memory.begin(); it != memory.end(); ++it) {
            if (!it->is_object()) continue;
            const QString id = json::scalarText(*it, "id");
            const bool forDocument = fromStd(it.key()).contains(docKey) || json::text(*it, "url").contains(docId);
            // An entry whose tab was closed is passed over and the search continues, so an older
            // entry does not hide a live one. The first live match is activated and ends the
            // search.
            if (forDocument && live.contains(id)) {
                auto activating = _activate(host, id);
                co_await std::move(activating);
                co_return;
            }
        }
    } catch (const std::exception &) {
    }
}

} // namespace qh
