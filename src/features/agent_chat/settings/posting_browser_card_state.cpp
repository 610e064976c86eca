/*
 * Keeps the state of a settings card about the browser used for posting and runs the card's
 * actions. _load lets BrowserOS be connected, asks which browser posts, stores the answer and
 * emits changed; with BrowserOS posting it then starts _loadAvatars for the per-avatar rows. The
 * actions are detached coroutines that mark themselves in _busyKeys while they run, and the card's
 * texts and buttons are computed from that set and the stored state. Because the object can be
 * destroyed while a coroutine is suspended, each holds a QPointer and checks it before touching
 * members again. While BrowserOS is missing, a timer polls for it and triggers a new load.
 */
#include "features/agent_chat/settings/posting_browser_card_state.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>
#include <QPointer>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "services/device/browser/browseros_host.h"
#include "platform/json_fields.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/browseros_setup.h"
#include "services/device/browser/social_post_browser.h"
#include "services/mcp/mcp_registry.h"

namespace qh {

// Fills the replaceable function members with the real services. The methods below reach the
// browser, the profiles and the cloud through them, so assigning another function after
// construction redirects those calls.
PostingBrowserCardState::PostingBrowserCardState(QObject *parent) : QObject(parent) {
    // Installed is what the posting side reads: BrowserOS's own configuration file.
    isInstalled = [] { return BrowserOsSetup::isInstalled(); };
    openPage = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    openSignInPages = [](QString avatar) { return SocialPostBrowser::instance().openSignInPages(std::move(avatar)); };
    listProfiles = [] { return BrowserOsProfiles::names(); };
    createProfile = [](QString name) { return BrowserOsProfiles::create(std::move(name)); };
    // Signed out, or without a database, there are simply no avatars, so the result is an empty
    // list; a read that throws gives nullopt instead. The lambda captures nothing, so a suspended
    // read does not depend on this object still existing.
    readAvatarNames = []() -> QCoro::Task<std::optional<QStringList>> {
        const QString uid = SignedInUser::uid();
        platform::cloud::CloudDb *db = AppCloud::db();
        if (uid.isEmpty() || !db) co_return QStringList{};
        try {
            auto reading = db->collection(QStringLiteral("users/%1/avatars").arg(uid)).get();
            const platform::cloud::QuerySnapshot docs = co_await std::move(reading);
            QStringList names;
            for (const platform::cloud::DocumentSnapshot &d : docs.docs()) {
                const platform::cloud::CloudValue name = d.data().value(QStringLiteral("name"));
                // A document whose name is missing or not a string is skipped, not turned into an
                // empty name.
                if (name.type() == platform::cloud::CloudValue::Type::String) names << name.toString();
            }
            co_return names;
        } catch (const std::exception &) {
            co_return std::nullopt;
        }
    };
    _watchTimer.setInterval(std::chrono::seconds(4));
    connect(&_watchTimer, &QTimer::timeout, this, &PostingBrowserCardState::_watchTick);
}

QString PostingBrowserCardState::downloadPage() { return QStringLiteral("https://www.browseros.com/download"); }

// Decides by _installed as the last _load stored it, without checking again. Calling it repeatedly
// is harmless: the one timer is stopped first and restarted only while BrowserOS is missing.
void PostingBrowserCardState::_watchForChanges() {
    _watchTimer.stop();
    if (!_installed) _watchTimer.start();
}

void PostingBrowserCardState::_watchTick() {
    if (!isInstalled || !isInstalled()) return;
    // Stopped before loading because load() returns while its work is still pending, and further
    // ticks would start overlapping loads. _load calls _watchForChanges at its end, which resumes
    // polling if BrowserOS is gone again by then.
    _watchTimer.stop();
    _waitingForInstall = false;
    emit changed();
    load();
}

// A QCoro task runs at once up to its first suspension, so _signIn has inserted its key before
// this returns, and a second click finds it busy.
void PostingBrowserCardState::signIn() {
    if (!isBusy(QStringLiteral("signin"))) platform::fireAndForget(_signIn({}), QStringLiteral("[posting-browser]"));
}

// An empty avatar means the general sign-in under the key "signin"; for "Ada" the key is
// "signin:Ada", so the two can run side by side without clearing each other's mark.
QCoro::Task<> PostingBrowserCardState::_signIn(QString avatar) {
    QPointer<PostingBrowserCardState> self(this);
    const QString key = avatar.isEmpty() ? QStringLiteral("signin") : QStringLiteral("signin:") + avatar;
    _busyKeys.insert(key);
    emit changed();
    auto opening = openSignInPages(avatar);
    const Json answer = co_await std::move(opening);
    if (!self) co_return;
    self->_busyKeys.remove(key);
    emit self->changed();
    if (!json::isTrue(answer, "ok")) {
        const QString error = json::text(answer, "error");
        emit self->message(error.isEmpty() ? QStringLiteral("Could not open the browser.") : error);
    }
}

void PostingBrowserCardState::getBrowserOs() {
    _waitingForInstall = true;
    emit changed();
    const QUrl url(downloadPage(), QUrl::StrictMode);
    // When the page cannot be opened, the address is shown for opening by hand. Watching starts
    // either way, since the install can still happen.
    if (!url.isValid() || !openPage || !openPage(url))
        emit message(QStringLiteral("Open ") + downloadPage() + QStringLiteral(" to get BrowserOS."));
    _watchForChanges();
}

// Looks only at the start of the lowercased file name, so "/usr/bin/google-chrome-stable" gives
// "Google Chrome". Any non-empty name that matches no prefix falls back to "Chromium".
QString PostingBrowserCardState::labelOfProgram(const QString &program) {
    const QString name = QFileInfo(program).fileName().toLower();
    if (name.isEmpty()) return {};
    if (name.startsWith(QLatin1String("google-chrome"))) return QStringLiteral("Google Chrome");
    if (name.startsWith(QLatin1String("microsoft-edge"))) return QStringLiteral("Microsoft Edge");
    if (name.startsWith(QLatin1String("brave"))) return QStringLiteral("Brave");
    return QStringLiteral("Chromium");
}

// The two BrowserOS kinds return early, so the text about getting it is reached only for another
// kind or no browser at all. With kind "chrome" and label "Brave", it ends with "posting uses
// Quarnhold's own Brave window."
QString PostingBrowserCardState::sentenceOf(bool loaded, const std::optional<Browser> &browser, bool waitingForInstall) {
    if (!loaded) return QStringLiteral("Checking...");
    if (browser && browser->kind == QLatin1String("browseros")) return QStringLiteral("Posting and the agent use BrowserOS (stays signed in).");
    if (browser && browser->kind == QLatin1String("browseros-off")) return QStringLiteral("BrowserOS is installed but turned off for Quarnhold.");
    QString text = waitingForInstall ? QStringLiteral("Install BrowserOS, then come back here: Quarnhold connects it by itself.")
                                     : QStringLiteral("Posting and the agent use BrowserOS. Get it and install it, and Quarnhold connects it by itself.");
    if (browser && browser->kind == QLatin1String("chrome")) {
        const QString name = browser->label == QLatin1String("Google Chrome") ? QStringLiteral("Chrome") : browser->label;
        text += QStringLiteral(" Until then, posting uses Quarnhold's own ") + name + QStringLiteral(" window.");
    }
    return text;
}

void PostingBrowserCardState::load() { platform::fireAndForget(_load(), QStringLiteral("[posting-browser]")); }

QCoro::Task<> PostingBrowserCardState::_load() {
    QPointer<PostingBrowserCardState> self(this);
    // An installed BrowserOS is registered as an MCP app by itself ("connects it by itself").
    QCoro::Task<QString> connecting = BrowserOsSetup::ensureConnected();
    // Awaited before asking for the posting browser, so that a BrowserOS connected just now can
    // already count in that answer.
    co_await std::move(connecting);
    if (!self) co_return;
    QCoro::Task<std::optional<SocialPostBrowser::PostingBrowser>> telling = SocialPostBrowser::instance().postingBrowser();
    const std::optional<SocialPostBrowser::PostingBrowser> posting = co_await std::move(telling);
    if (!self) co_return;
    std::optional<Browser> browser;
    if (posting) browser = Browser{posting->kind, posting->label};
    self->_installed = self->isInstalled && self->isInstalled();
    self->_browser = browser;
    self->_loaded = true;
    emit self->changed();
    self->_watchForChanges();
    // Started separately after changed was emitted, so the sentence and buttons do not wait for
    // the cloud read and the profile listing.
    if (browser && browser->kind == QLatin1String("browseros"))
        platform::fireAndForget(self->_loadAvatars(), QStringLiteral("[posting-browser] avatars"));
}

// Collects names and profiles in locals and stores both together after the last await, so
// avatarRows does not pair new names with old profiles. A failed name read counts as no avatars.
QCoro::Task<> PostingBrowserCardState::_loadAvatars() {
    QPointer<PostingBrowserCardState> self(this);
    QStringList names;
    if (readAvatarNames) {
        auto reading = readAvatarNames();
        const std::optional<QStringList> read = co_await std::move(reading);
        if (!self) co_return;
        for (const QString &n : read.value_or(QStringList{}))
            if (const QString name = n.trimmed(); !name.isEmpty()) names << name;
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    // Stays nullopt when profiles cannot be listed, which hides the rows in avatarRows. An empty
    // set counts as listed, and the rows still show.
    std::optional<QSet<QString>> profiles;
    if (self->listProfiles) {
        auto listing = self->listProfiles();
        profiles = co_await std::move(listing);
    }
    if (!self) co_return;
    self->_avatarNames = std::move(names);
    self->_profileNames = std::move(profiles);
    emit self->changed();
}

// The busy names built here must match the keys _signIn and _addProfile insert. If "Ada" has no
// matching profile and busyKeys holds "add:Ada", her row gets the button "add" with busy true,
// while other rows are unaffected.
QVariantList PostingBrowserCardState::avatarRowsOf(const QStringList &avatars, const QSet<QString> &profiles, const QSet<QString> &busyKeys) {
    QVariantList rows;
    for (const QString &name : avatars) {
        const BrowserOsHost::ProfileMatch found = BrowserOsProfiles::match(name, profiles);
        QString line, button, busyAs;
        if (found.name) {
            line = QStringLiteral("Its own profile");
            button = QStringLiteral("signin");
            busyAs = QStringLiteral("signin:") + name;
        } else if (!found.clash.isEmpty()) {
            // Button and busyAs stay empty here: with two candidates, the row offers no action
            // until the person has renamed one.
            line = QStringLiteral("Two profiles look like its own: rename one in BrowserOS");
        } else {
            line = QStringLiteral("Uses your default profile");
            button = QStringLiteral("add");
            busyAs = QStringLiteral("add:") + name;
        }
        rows << QVariantMap{{QStringLiteral("name"), name},
                            {QStringLiteral("line"), line},
                            {QStringLiteral("button"), button},
                            {QStringLiteral("busy"), !busyAs.isEmpty() && busyKeys.contains(busyAs)}};
    }
    return rows;
}

QVariantList PostingBrowserCardState::avatarRows() const {
    if (!_browser || _browser->kind != QLatin1String("browseros") || !_profileNames || _avatarNames.isEmpty()) return {};
    return avatarRowsOf(_avatarNames, *_profileNames, _busyKeys);
}

// A blank name is refused because _signIn would take an empty one for the general sign-in.
void PostingBrowserCardState::signInAvatar(const QString &name) {
    if (!name.trimmed().isEmpty() && !isBusy(QStringLiteral("signin:") + name))
        platform::fireAndForget(_signIn(name), QStringLiteral("[posting-browser]"));
}

void PostingBrowserCardState::addProfile(const QString &name) {
    if (!name.trimmed().isEmpty() && !isBusy(QStringLiteral("add:") + name))
        platform::fireAndForget(_addProfile(name), QStringLiteral("[posting-browser]"));
}

// Takes the name by value because the coroutine outlives the caller's reference.
QCoro::Task<> PostingBrowserCardState::_addProfile(QString name) {
    QPointer<PostingBrowserCardState> self(this);
    const QString key = QStringLiteral("add:") + name;
    _busyKeys.insert(key);
    emit changed();
    // Without a createProfile function this default stands, and the action ends in the general
    // failure message.
    Json answer{{"ok", false}};
    if (createProfile) {
        auto creating = createProfile(name);
        answer = co_await std::move(creating);
    }
    if (!self) co_return;
    self->_busyKeys.remove(key);
    emit self->changed();
    const QString error = json::text(answer, "error");
    if (json::isTrue(answer, "ok")) {
        // The profile was there under the avatar's name already: straight on to its sign-in.
        if (json::isTrue(answer, "renamed")) {
            co_await self->_signIn(name);
            if (!self) co_return;
        } else {
            // A successful answer may carry text in "error" too; it then replaces the default
            // naming instruction.
            emit self->message(error.isEmpty() ? QStringLiteral("BrowserOS opened a new profile. Name it \"") + name +
                                                     QStringLiteral("\" in BrowserOS.")
                                               : error);
        }
        // Reads the lists again after either success, so a row whose profile now matches changes
        // from "add" to "signin".
        co_await self->_loadAvatars();
    } else {
        emit self->message(error.isEmpty() ? QStringLiteral("Could not add the profile.") : error);
    }
}

void PostingBrowserCardState::turnOn() {
    if (!isBusy(QStringLiteral("on"))) platform::fireAndForget(_turnOn(), QStringLiteral("[posting-browser]"));
}

// Reloads after failure as well as success, so the card shows the state actually reached.
QCoro::Task<> PostingBrowserCardState::_turnOn() {
    QPointer<PostingBrowserCardState> self(this);
    _busyKeys.insert(QStringLiteral("on"));
    emit changed();
    try {
        QCoro::Task<> turning = BrowserOsSetup::turnOn();
        co_await std::move(turning);
    } catch (const std::exception &e) {
        if (self) emit self->message(QStringLiteral("BrowserOS could not be turned on: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    // No changed is emitted for this removal itself; _load emits it once the new state is stored,
    // together with the button's new visibility.
    self->_busyKeys.remove(QStringLiteral("on"));
    co_await self->_load();
}

} // namespace qh
