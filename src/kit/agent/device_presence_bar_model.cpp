/*
 * Turns the device channel, the data link and the cloud computers into the texts of a presence
 * pill and the rows of its popup. The pill's label, detail and colour derive from state(), while
 * the popup's rows go through popupDevices(), so both follow the same sources. Changes arrive as
 * signals and leave as `changed` for the pill and `rowsChanged` for the lists. One popup is open
 * at a time across all models, held in a file-level pointer: pillClicked() decides whether to
 * open, and openPopup() and closePopup() pair the use of the editor sessions.
 */
#include "kit/agent/device_presence_bar_model.h"

#include <algorithm>
#include "base/cloud/app_cloud.h"
#include "base/cloud/cloud_link_watch.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "services/cloud/cloud_computers.h"
#include "services/device/channel/device_presence.h"
#include "services/device/channel/editor_presence.h"

namespace qh {

namespace {
// The one roster popup open in the app.
QPointer<DevicePresenceBarModel> g_openPopup;
// Caps the cloud computers' rows as well as the editors'.
constexpr int EditorRowLimit = 6;
}

// Aligns the popup with the bar's left edge, or with its right edge when it would pass the
// overlay's 8-pixel margin. With an overlay of 400 by 600, a bar at 200 that is 180 wide and a top
// of 50, the width is 300; 200 + 300 passes 392, so left becomes 200 + 180 - 300 = 80, and the
// height limit is 542.
RosterPlacement devicesRosterPlacement(double overlayWidth, double overlayHeight, double barLeft, double barWidth, double popupTop) {
    RosterPlacement p;
    p.width = std::clamp(overlayWidth - 16, 0.0, 300.0);
    double left = barLeft;
    if (left + p.width > overlayWidth - 8) left = barLeft + barWidth - p.width;
    // The inner maximum keeps the upper bound from falling under 8 in a very narrow overlay, since
    // std::clamp needs ordered bounds.
    p.left = std::clamp(left, 8.0, std::max(8.0, overlayWidth - 8 - p.width));
    p.maxHeight = std::max(120.0, overlayHeight - popupTop - 8);
    return p;
}

DevicePresenceBarModel::DevicePresenceBarModel(QObject *parent)
    : DevicePresenceBarModel(DevicePresence::instance(), EditorPresence::instance(), parent) {}

DevicePresenceBarModel::DevicePresenceBarModel(DevicePresence &presence, EditorPresence &editors, QObject *parent)
    : QObject(parent), _presence(presence), _editors(editors) {
    connect(&_presence, &DevicePresence::devicesChanged, this, [this] {
        emit changed();
        emit rowsChanged();
    });
    connect(&_presence, &DevicePresence::connectedChanged, this, &DevicePresenceBarModel::changed);
    connect(&_editors, &EditorPresence::sessionsChanged, this, &DevicePresenceBarModel::rowsChanged);
    connect(&CloudComputers::instance(), &CloudComputers::computersChanged, this, &DevicePresenceBarModel::rowsChanged);
    // With no database there is no link watch, and state() then reports a missing device channel
    // as offline instead of connecting.
    if (platform::cloud::CloudDb *db = AppCloud::db()) {
        _link = std::make_unique<CloudLinkWatch>();
        connect(_link.get(), &CloudLinkWatch::onlineChanged, this, &DevicePresenceBarModel::changed);
        connect(_link.get(), &CloudLinkWatch::refusalChanged, this, &DevicePresenceBarModel::changed);
        // The callback holds a QPointer, so a call that comes after the model is gone returns at
        // once; an unchanged count emits nothing.
        _unsentWatch = db->onUnsentChanged([self = QPointer(this)](int waiting) {
            if (!self || self->_unsent == waiting) return;
            self->_unsent = waiting;
            emit self->changed();
        });
    }
}

QString DevicePresenceBarModel::unsentTextFor(int waiting) {
    if (waiting <= 0) return {};
    if (waiting == 1) return QStringLiteral("1 change waiting to be sent");
    return QStringLiteral("%1 changes waiting to be sent").arg(waiting);
}

DevicePresenceBarModel::~DevicePresenceBarModel() {
    // Gives back the editor sessions that openPopup() acquired when the model goes away with its
    // popup still open.
    if (_open) closePopup();
}

void DevicePresenceBarModel::setCompact(bool compact) {
    if (_compact == compact) return;
    _compact = compact;
    emit changed();
}

// The data link is asked first, so its being offline wins even over a connected device channel. A
// connected channel with an empty list still reads as connecting, which means "online" guarantees
// at least one device; label() relies on that when it takes the last one.
QString DevicePresenceBarModel::state() const {
    if (_link && !_link->online()) return QStringLiteral("offline");
    // The data link answers: the device channel is on its way back.
    if (!_presence.connected()) return _link ? QStringLiteral("connecting") : QStringLiteral("offline");
    return _presence.devices().isEmpty() ? QStringLiteral("connecting") : QStringLiteral("online");
}

QColor DevicePresenceBarModel::dotColor(bool dark) const {
    const QString s = state();
    if (s == QLatin1String("online")) return QColor(0x30A46C);
    if (s == QLatin1String("connecting")) return QColor(0xE2A03F);
    return dark ? QColor(0x6B7684) : QColor(0x8A94A2);
}

QString DevicePresenceBarModel::label() const {
    const QString s = state();
    if (s == QLatin1String("offline")) return QStringLiteral("Offline");
    if (s == QLatin1String("connecting")) return QStringLiteral("Connecting…");
    const QList<ZqDevice> &devices = _presence.devices();
    if (_compact) return QString::number(devices.size());
    // The device that runs tasks is named, or the last in the list when none is the target. Three
    // devices with the target called Desk give "Desk  +2".
    const auto target = std::find_if(devices.begin(), devices.end(), [](const ZqDevice &d) { return d.target; });
    const ZqDevice &shown = target != devices.end() ? *target : devices.back();
    if (devices.size() == 1) return shown.name;
    return shown.name + QStringLiteral("  +") + QString::number(devices.size() - 1);
}

QString DevicePresenceBarModel::detail() const {
    const QString s = state();
    // The server's own words when it refused this computer (too many connections at once).
    if (s == QLatin1String("offline")) return refusalText().isEmpty() ? QStringLiteral("Not connected to Quarnhold") : refusalText();
    if (s == QLatin1String("connecting")) return QStringLiteral("Registering this device");
    const qsizetype n = _presence.devices().size();
    return n == 1 ? QStringLiteral("Only this device is online") : QString::number(n) + QStringLiteral(" devices online");
}

QString DevicePresenceBarModel::refusalText() const {
    return _link && state() == QLatin1String("offline") ? _link->refusal() : QString();
}

QString DevicePresenceBarModel::spokenName() const {
    const QString spoken = QStringLiteral("Your devices: %1, %2").arg(label(), detail());
    return _unsent > 0 ? spoken + QStringLiteral(", ") + unsentText() : spoken;
}

bool DevicePresenceBarModel::chevron() const { return !_compact && state() == QLatin1String("online") && _presence.devices().size() > 1; }

// Looks at the device list and not at state(), so a pill that reads offline can still open while
// devices are listed.
bool DevicePresenceBarModel::clickable() const { return !_presence.devices().isEmpty(); }

QList<ZqDevice> DevicePresenceBarModel::popupDevices() const {
    // The channel dropped while the popup was open: the devices it opened with stay listed.
    return _presence.devices().isEmpty() ? _captured : _presence.devices();
}

// The form is tested before the platform, and whatever is left unmatched gets the desktop icon.
QString DevicePresenceBarModel::iconOf(const ZqDevice &device) {
    if (device.form == QLatin1String("mobile")) return QStringLiteral("phone_iphone_rounded");
    if (device.form == QLatin1String("web")) return QStringLiteral("public_rounded");
    return device.platform == QLatin1String("macos") ? QStringLiteral("laptop_mac_rounded") : QStringLiteral("desktop_windows_rounded");
}

// Platform and form appear only when there is nothing better to say. A target with 3 apps and no
// skills reads "Runs tasks · 3 apps"; a device with none of these, on "linux" with form "desktop",
// reads "linux desktop".
QString DevicePresenceBarModel::sublineOf(const ZqDevice &device) {
    QStringList parts;
    if (device.isThisDevice) parts << QStringLiteral("This device");
    if (device.target) parts << QStringLiteral("Runs tasks");
    if (!device.apps.isEmpty()) parts << QString::number(device.apps.size()) + QStringLiteral(" apps");
    if (device.skills > 0) parts << QString::number(device.skills) + QStringLiteral(" skills");
    if (!parts.isEmpty()) return parts.join(QStringLiteral(" · "));
    QStringList words;
    for (const QString &w : {device.platform, device.form})
        if (!w.trimmed().isEmpty() && w != QLatin1String("unknown")) words << w;
    return words.join(u' ');
}

// Returns the first desktop computer that runs the device under its main id or one of its other
// ids; computers that are not desktops are skipped.
std::optional<CloudComputer> DevicePresenceBarModel::screenOf(const ZqDevice &device, const QList<CloudComputer> &computers) {
    for (const CloudComputer &c : computers) {
        if (!c.isDesktop()) continue;
        if (c.runs(device.id)) return c;
        for (const QString &id : device.ids)
            if (c.runs(id)) return c;
    }
    return std::nullopt;
}

std::optional<CloudComputer> DevicePresenceBarModel::watchableScreenOf(const ZqDevice &device, const QList<CloudComputer> &computers) {
    if (device.isThisDevice) return std::nullopt;
    return screenOf(device, computers);
}

QList<CloudComputer> DevicePresenceBarModel::cloudOnly(const QList<ZqDevice> &devices, const QList<CloudComputer> &computers) {
    QList<CloudComputer> rest;
    for (const CloudComputer &c : computers) {
        const bool aDevice = c.isDesktop() && std::any_of(devices.begin(), devices.end(), [&](const ZqDevice &d) {
            // Uses screenOf() and not watchableScreenOf(), so a computer that is this very device
            // is also recognised and not listed a second time among the cloud rows.
            const std::optional<CloudComputer> screen = screenOf(d, {c});
            return screen.has_value();
        });
        if (!aDevice) rest << c;
    }
    return rest;
}

QVariantList DevicePresenceBarModel::deviceRows() const {
    const QList<ZqDevice> devices = popupDevices();
    const QList<CloudComputer> &computers = CloudComputers::instance().computers();
    QVariantList rows;
    // Last device first. The index kept in each row is the position in popupDevices(), not the
    // row's place on screen: three devices give 2, 1, 0, and choose() expects that number.
    for (qsizetype i = devices.size() - 1; i >= 0; --i) {
        const ZqDevice &d = devices[i];
        // The clickable flag follows the same conditions choose() checks: at least two devices,
        // and not already the target.
        QVariantMap row{{QStringLiteral("index"), int(i)},
                        {QStringLiteral("name"), d.name},
                        {QStringLiteral("subline"), sublineOf(d)},
                        {QStringLiteral("icon"), iconOf(d)},
                        {QStringLiteral("target"), d.target},
                        {QStringLiteral("clickable"), devices.size() >= 2 && !d.target}};
        // A desktop that shares its screen is watched from its own row.
        if (const std::optional<CloudComputer> screen = watchableScreenOf(d, computers)) {
            row.insert(QStringLiteral("screen"), screen->toMap());
            row.insert(QStringLiteral("running"), screen->running());
        }
        rows << row;
    }
    return rows;
}

QVariantList DevicePresenceBarModel::editorRows() const {
    QVariantList rows;
    const QList<ZqEditorSession> &sessions = _editors.sessions();
    for (qsizetype i = 0; i < sessions.size() && i < EditorRowLimit; ++i)
        rows << QVariantMap{{QStringLiteral("display"), sessions[i].display()}, {QStringLiteral("surface"), sessions[i].surface}};
    return rows;
}

QString DevicePresenceBarModel::footer() const {
    const qsizetype n = popupDevices().size();
    // While the popup is open, a list of one or none keeps the detail text taken at opening, so
    // the footer does not switch to the offline wording when the channel drops.
    if (n <= 1) return _open ? _capturedDetail : detail();
    return QString::number(n) + QStringLiteral(" devices online · click one to run tasks there");
}

QVariantList DevicePresenceBarModel::cloudRows() const {
    QVariantList rows;
    const QList<CloudComputer> computers = cloudOnly(popupDevices(), CloudComputers::instance().computers());
    for (qsizetype i = 0; i < computers.size() && i < EditorRowLimit; ++i) {
        const CloudComputer &c = computers[i];
        QStringList sub{c.node};
        if (const QString size = c.sizeLine(); !size.isEmpty()) sub << size;
        sub << c.state;
        rows << QVariantMap{{QStringLiteral("name"), c.name.isEmpty() ? c.node : c.name},
                            {QStringLiteral("sub"), sub.join(QStringLiteral(" · "))},
                            {QStringLiteral("running"), c.running()},
                            {QStringLiteral("computer"), c.toMap()}};
    }
    return rows;
}

DevicePresenceBarModel *DevicePresenceBarModel::openOne() { return g_openPopup.data(); }

// Returns whether the caller should open a popup. If one is open, in this model or another, the
// click closes it and the answer is false.
bool DevicePresenceBarModel::pillClicked() {
    if (DevicePresenceBarModel *open = g_openPopup.data()) {
        open->closePopup();
        return false;
    }
    return clickable();
}

void DevicePresenceBarModel::openPopup() {
    if (_open || g_openPopup) return;
    // The devices and detail are captured before the popup counts as open, because popupDevices()
    // and footer() fall back on them from then on.
    _captured = _presence.devices();
    _capturedDetail = detail();
    _open = true;
    g_openPopup = this;
    _editors.acquire();
    // Not awaited: the popup shows the computers known now, and computersChanged announces the
    // rows again when the list changes.
    platform::fireAndForget(CloudComputers::instance().refresh(true), QStringLiteral("[presence]"));
    emit popupChanged();
    emit rowsChanged();
}

void DevicePresenceBarModel::closePopup() {
    if (!_open) return;
    // Cleared before the signals go out, so a handler that calls closePopup() again returns at the
    // first line and the editor sessions are released once per opening.
    _open = false;
    if (g_openPopup == this) g_openPopup = nullptr;
    _editors.release();
    emit closeRequested();
    emit popupChanged();
}

// An index outside the list, a lone device and the current target are ignored without a signal.
void DevicePresenceBarModel::choose(int row) {
    const QList<ZqDevice> devices = popupDevices();
    if (row < 0 || row >= devices.size() || devices.size() < 2 || devices[row].target) return;
    _presence.chooseTarget(devices[row]);
}

// A computer that is not running gets a disabled look: a faint grey fill, a little stronger on
// dark, with the same text greys dotColor() uses for offline.
QVariantMap DevicePresenceBarModel::watchLook(bool running, const QColor &themeAccent, bool dark) {
    if (!running)
        return {{QStringLiteral("enabled"), false},
                {QStringLiteral("fill"), QColor::fromRgbF(0.5f, 0.5f, 0.5f, dark ? 0.16f : 0.12f)},
                {QStringLiteral("text"), dark ? QColor(0x6B7684) : QColor(0x8A94A2)}};
    return {{QStringLiteral("enabled"), true},
            {QStringLiteral("fill"), themeAccent},
            {QStringLiteral("text"), dark ? QColor(0x06121C) : QColor(Qt::white)}};
}

QVariantMap DevicePresenceBarModel::placement(double overlayWidth, double overlayHeight, double barLeft, double barWidth,
                                              double popupTop) const {
    const RosterPlacement p = devicesRosterPlacement(overlayWidth, overlayHeight, barLeft, barWidth, popupTop);
    return {{QStringLiteral("left"), p.left}, {QStringLiteral("maxHeight"), p.maxHeight}, {QStringLiteral("width"), p.width}};
}

} // namespace qh
