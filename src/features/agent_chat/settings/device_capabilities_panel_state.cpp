/*
 * Presents the rules for what other devices may do on this computer, and writes changes to them.
 * The rows and titles are computed from DevicePolicy on each read, so the panel keeps no copy of
 * the rules and changed() is what makes QML read them again. Setters check their words first, then
 * pass a small function to _write(), which runs it on the policy and emits changed() when it ends.
 * The text about the screen joins two sources: the roster of signed-in devices and the last input
 * blocker kept in _screen. load() must finish before title() counts the tools that are off.
 */
#include "features/agent_chat/settings/device_capabilities_panel_state.h"

#include <QPointer>
#include "platform/async/fire_and_forget.h"
#include "services/device/approval/device_policy.h"
#include "services/device/channel/device_presence.h"
#include "services/screen_share/screen_share_service.h"

namespace qh {

namespace {
constexpr auto DeviceCapabilitiesTag = "[device-capabilities]";

// Maps tool names to the wording shown to the person. The order here is the order of the rows, and
// a tool absent from this table gets no row and is not counted in title().
const QList<std::pair<QString, QString>> &plainNames() {
    static const QList<std::pair<QString, QString>> table{
        {"computer_use", "Control the mouse and keyboard"},
        {"run_command", "Run shell commands"},
        {"run_python", "Run Python programs"},
        {"local_files", "Read and write files"},
        {"install_from_url", "Install apps and skills"},
        {"browser_use", "Drive the web browser"},
        {"mcp_call", "Call connected applications"},
        {"social_post_browser", "Post to your social accounts"},
        {"account_sign_in", "Sign in to your accounts"},
        {"linkedin_sponsor_browser", "Advertise your own LinkedIn post"},
        {"library_promote", "Upload files to the cloud"},
        {"activity_coordinator", "Run your Activity tasks"},
        {"render_composition", "Render compositions"},
        {"export_project", "Export video projects"},
        {"record_app_demo", "Record Quarnhold demos"},
        {"hyperframes_add", "Add motion graphics to a video"},
        {"library_search", "Search the local media library"},
        {"library_thumb", "Fetch library thumbnails"},
        {"list_blocks", "List design blocks"},
        {"save_block", "Save design blocks"},
        {"open_editor", "Open an editor in the browser"},
        {"close_editor", "Close an editor window"},
        {"fetch_to_library", "Download a file to this computer"},
        {"mcp_tools", "List an application’s tools"},
        {"android_screen_open", "Open your cloud phone's screen"},
        {"android_screen_sources", "List your cloud phone's screens"},
        {"android_screen_answer", "Connect to your cloud phone's screen"},
        {"android_screen_close", "Close your cloud phone's screen"},
        {"read_skill", "Read a skill"},
        {"notify_user", "Send you a notification"},
        {"music_control", "Play and pause your music"},
    };
    return table;
}

// One row of the devices section; kind is the key used both to look up the trust and, through
// setTrust(), to change it.
struct DeviceKind {
    const char *kind, *label, *description, *icon;
};
const DeviceKind kKinds[] = {
    {"phone", "Your phone", "Signed in, and where approvals reach you", "smartphone"},
    {"watch", "Your watch", "Asks your agent to do things here; approvals go to your phone", "watch"},
    {"web", "The website", "Quarnhold in a browser", "public"},
    {"automation", "Automations", "Scheduled and background runs", "schedule"},
};

// The match is exact and case-sensitive; an unknown word gives nullopt, which setToolMode() takes
// as "do nothing".
std::optional<CapabilityMode> modeOfName(const QString &name) {
    if (name == QLatin1String("off")) return CapabilityMode::off;
    if (name == QLatin1String("ask")) return CapabilityMode::ask;
    if (name == QLatin1String("allow")) return CapabilityMode::allow;
    return std::nullopt;
}
// Takes the words "blocked", "ask" and "trusted" from QML; another word gives nullopt, so
// setTrust() writes nothing.
std::optional<DeviceTrust> trustOfName(const QString &name) {
    if (name == QLatin1String("blocked")) return DeviceTrust::blocked;
    if (name == QLatin1String("ask")) return DeviceTrust::ask;
    if (name == QLatin1String("trusted")) return DeviceTrust::trusted;
    return std::nullopt;
}
} // namespace

// The panel is the receiver of the connection, so Qt drops it when the panel is destroyed.
DeviceCapabilitiesPanelState::DeviceCapabilitiesPanelState(QObject *parent) : QObject(parent) {
    // A device that signs in, or leaves, shows here at once.
    connect(&DevicePresence::instance(), &DevicePresence::devicesChanged, this, &DeviceCapabilitiesPanelState::changed);
}

// A policy set on the panel takes the place of the shared one. The members go through here, so
// that reads and writes meet the same object.
DevicePolicy &DeviceCapabilitiesPanelState::devicePolicy() const { return policy ? *policy : DevicePolicy::instance(); }

// Built once from the first column of plainNames() and then shared, so the names and their wording
// cannot drift apart.
const QStringList &DeviceCapabilitiesPanelState::tools() {
    static const QStringList names = [] {
        QStringList out;
        for (const auto &[tool, name] : plainNames()) out << tool;
        return out;
    }();
    return names;
}

// A name outside the table is made readable instead: "scan_page" becomes "Scan page".
QString DeviceCapabilitiesPanelState::plainName(const QString &tool) {
    for (const auto &[name, plain] : plainNames())
        if (name == tool) return plain;
    QString text = QString(tool).replace(u'_', u' ').trimmed();
    // A name of nothing but underscores and spaces is returned unchanged; without this, text[0]
    // below would read an empty string.
    if (text.isEmpty()) return tool;
    text[0] = text[0].toUpper();
    return text;
}

// Backslashes count as separators and blank parts are skipped, so "C:\Work\Plans\" gives "Plans".
// A path with no parts, such as "/", is returned whole.
QString DeviceCapabilitiesPanelState::folderName(const QString &path) {
    QStringList parts;
    for (const QString &part : QString(path).replace(u'\\', u'/').split(u'/'))
        if (!part.trimmed().isEmpty()) parts << part;
    return parts.isEmpty() ? path : parts.last();
}

QString DeviceCapabilitiesPanelState::title() const {
    int off = 0;
    // Until load() is done the count stays 0, so the title shows no number that the loaded policy
    // might contradict. Afterwards the comparison adds 1 for a tool that is off: three of them
    // give "(3 off)".
    if (!_loading)
        for (const QString &tool : tools()) off += devicePolicy().effectiveMode(tool) == CapabilityMode::off;
    const QString base = QStringLiteral("What your other devices may do here");
    return off == 0 ? base : base + QStringLiteral(" (%1 off)").arg(off);
}

bool DeviceCapabilitiesPanelState::remoteEnabled() const { return devicePolicy().remoteEnabled(); }

QString DeviceCapabilitiesPanelState::remoteSubtitle() const {
    return remoteEnabled() ? QStringLiteral("Your phone and watch can run things here — and you can watch and control this screen from them. A banner shows here whenever someone is.")
                           : QStringLiteral("Nothing else can reach this machine, and its screen cannot be viewed remotely. The agent on this computer still works normally.");
}

// The "folder" value is what QML hands back to removeAlways(): a path for a folder row, and an
// empty string for the installs row.
QVariantList DeviceCapabilitiesPanelState::alwaysRows() const {
    QVariantList out;
    for (const QString &folder : devicePolicy().alwaysFolders())
        out << QVariantMap{{"title", folderName(folder)}, {"subtitle", folder}, {"folder", folder}};
    if (devicePolicy().alwaysInstalls())
        out << QVariantMap{{"title", QStringLiteral("Installs")}, {"subtitle", QStringLiteral("pip, npm, winget and other installers")}, {"folder", QString()}};
    return out;
}

// A variable the policy refuses still gets its row, with the reason in "refused"; an empty text
// there means there is no refusal.
QVariantList DeviceCapabilitiesPanelState::variableRows() const {
    QVariantList out;
    for (const QString &name : devicePolicy().agentVariables())
        out << QVariantMap{{"name", name}, {"refused", DevicePolicy::variableRefusal(name).value_or(QString())}};
    return out;
}

QVariantList DeviceCapabilitiesPanelState::deviceRows() const {
    QVariantList out;
    for (const DeviceKind &k : kKinds) {
        // The policy looks up trust from a JSON description of a device; here it holds just the
        // kind, so the row shows the trust for that kind and not for one particular device.
        const DeviceTrust trust = devicePolicy().trustFor(Json{{"kind", k.kind}});
        out << QVariantMap{{"kind", k.kind}, {"label", k.label}, {"description", k.description}, {"icon", k.icon},
                           {"trust", deviceTrustName(trust)}};
    }
    return out;
}

// The mode shown is the effective one, the same value title() counts, so the rows and the number
// agree.
QVariantList DeviceCapabilitiesPanelState::toolRows() const {
    QVariantList out;
    for (const QString &tool : tools())
        out << QVariantMap{{"tool", tool}, {"name", plainName(tool)}, {"mode", capabilityModeName(devicePolicy().effectiveMode(tool))}};
    return out;
}

void DeviceCapabilitiesPanelState::setAdvanced(bool on) {
    // Setting the same value again emits nothing, which keeps a two-way binding in QML from going
    // round.
    if (on == _advanced) return;
    _advanced = on;
    emit changed();
}

QString DeviceCapabilitiesPanelState::screenTextFor(InputBlockerKind kind) {
    switch (kind) {
    case InputBlockerKind::wayland:
        return QStringLiteral("This computer runs a Wayland session, so your phone cannot see this screen. Sign in to an "
                              "X11 session to share it.");
    case InputBlockerKind::notTrusted:
        return QStringLiteral("This computer's display does not accept injected input (its X server lacks the XTEST "
                              "extension), so your phone can see this screen, but its clicks and typing are dropped.");
    // A locked screen gets the same text as no blocker at all, so these two cases leave the switch
    // for the shared return below.
    case InputBlockerKind::none:
    case InputBlockerKind::locked: break;
    }
    return QStringLiteral("On. Your phone can see this computer's screen and click and type on it.");
}

QStringList DeviceCapabilitiesPanelState::otherDeviceNames() const {
    QStringList names;
    DevicePresence &roster = presence ? *presence : DevicePresence::instance();
    // A device with a blank name is listed by its id, so it still appears and the list is empty
    // only when the roster is.
    for (const ZqDevice &d : roster.otherDevices()) names << (d.name.trimmed().isEmpty() ? d.id : d.name.trimmed());
    return names;
}

// The names "Phone" and "Tablet" give "Signed in now: Phone, Tablet."
QString DeviceCapabilitiesPanelState::devicesLineFor(const QStringList &otherDevices) {
    if (otherDevices.isEmpty())
        return QStringLiteral("None of your other devices is signed in to Quarnhold yet, so nothing can use this computer "
                              "or see its screen until one is and shows here.");
    return QStringLiteral("Signed in now: ") + otherDevices.join(QStringLiteral(", ")) + u'.';
}

QString DeviceCapabilitiesPanelState::screenText() const {
    // Checked before the blocker: with no other device signed in, saying that a phone can see the
    // screen would be untrue.
    if (otherDeviceNames().isEmpty()) return QStringLiteral("Nothing can see this screen: no other device of yours is signed in.");
    return screenTextFor(_screen);
}

void DeviceCapabilitiesPanelState::recheckScreen() {
    // Asks for a fresh answer, unlike _load(), so that a change made since the last look can show
    // up.
    _screen = ScreenShareService::instance().inputBlockerKind(/*fresh=*/true);
    emit changed();
}

void DeviceCapabilitiesPanelState::load() { platform::fireAndForget(_load(), QString::fromLatin1(DeviceCapabilitiesTag)); }

QCoro::Task<> DeviceCapabilitiesPanelState::_load() {
    QPointer<DeviceCapabilitiesPanelState> self(this);
    co_await devicePolicy().load();
    // The panel may be destroyed while the policy loads, so its members are not touched before
    // this check.
    if (!self) co_return;
    self->_screen = ScreenShareService::instance().inputBlockerKind();
    self->_loading = false;
    emit self->changed();
}

// The one path by which the setters change the policy. The function is taken by value and so lives
// in the coroutine frame, which keeps the strings it captured alive until the write has ended.
// changed() is emitted whatever the write answers, so the controls return to what the policy
// really holds if a change was not taken.
QCoro::Task<> DeviceCapabilitiesPanelState::_write(std::function<QCoro::Task<bool>(DevicePolicy &)> change) {
    QPointer<DeviceCapabilitiesPanelState> self(this);
    auto writing = change(devicePolicy());
    co_await std::move(writing);
    if (self) emit self->changed();
}

void DeviceCapabilitiesPanelState::setRemote(bool on) {
    platform::fireAndForget(_write([on](DevicePolicy &p) { return p.setRemoteEnabled(on); }), QString::fromLatin1(DeviceCapabilitiesTag));
}

void DeviceCapabilitiesPanelState::removeAlways(const QString &folder) {
    // An empty folder stands for the installs row built by alwaysRows(), so it withdraws the
    // installs permission instead of a folder.
    if (folder.isEmpty())
        platform::fireAndForget(_write([](DevicePolicy &p) { return p.setAlwaysInstalls(false); }), QString::fromLatin1(DeviceCapabilitiesTag));
    else
        platform::fireAndForget(_write([folder](DevicePolicy &p) { return p.removeAlwaysFolder(folder); }),
                                QString::fromLatin1(DeviceCapabilitiesTag));
}

void DeviceCapabilitiesPanelState::addVariable(const QString &name) {
    // The trimmed name is the one both checked and stored, so " MY_VAR " is added as "MY_VAR"; a
    // blank entry leaves even the current error as it is.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return;
    _variableError = DevicePolicy::variableRefusal(trimmed).value_or(QString());
    // Emitted before the write, so a new refusal shows, or an old one disappears, without waiting
    // for the policy.
    emit changed();
    if (!_variableError.isEmpty()) return;
    platform::fireAndForget(_write([trimmed](DevicePolicy &p) { return p.addAgentVariable(trimmed); }),
                            QString::fromLatin1(DeviceCapabilitiesTag));
}

void DeviceCapabilitiesPanelState::removeVariable(const QString &name) {
    // Cleared without a signal of its own; the changed() at the end of _write() makes it visible.
    _variableError.clear();
    platform::fireAndForget(_write([name](DevicePolicy &p) { return p.removeAgentVariable(name); }),
                            QString::fromLatin1(DeviceCapabilitiesTag));
}

// The word is turned into a DeviceTrust before anything starts, so an unknown one leaves the
// policy untouched and causes no signal.
void DeviceCapabilitiesPanelState::setTrust(const QString &kind, const QString &trust) {
    const auto value = trustOfName(trust);
    if (!value) return;
    platform::fireAndForget(_write([kind, t = *value](DevicePolicy &p) { return p.setDeviceTrust(kind, t); }),
                            QString::fromLatin1(DeviceCapabilitiesTag));
}

// Works like setTrust(), but for one tool; the lambda copies the tool name because the caller's
// reference may be gone while the write is still waiting.
void DeviceCapabilitiesPanelState::setToolMode(const QString &tool, const QString &mode) {
    const auto value = modeOfName(mode);
    if (!value) return;
    platform::fireAndForget(_write([tool, m = *value](DevicePolicy &p) { return p.setMode(tool, m); }),
                            QString::fromLatin1(DeviceCapabilitiesTag));
}

} // namespace qh
