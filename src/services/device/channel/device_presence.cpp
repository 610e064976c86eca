/*
 * Holds this computer's identity and the list of online devices, and passes both on through
 * payloads and signals. The stored id is the root: fallback names end in its last characters, and
 * roster entries are matched against it. Names are cached on first use, then replaced if
 * resolveName() finds a better one. A chosen target is first written to the key-value box, and
 * resendTarget() reads it back from there, so a choice survives a closed channel. The host name,
 * account write and frame sending go through function members that the constructor fills with
 * defaults.
 */
#include "services/device/channel/device_presence.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QSysInfo>

#include "base/cloud/app_cloud.h"
#include "base/config/app_version.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/json_fields.h"
#include "platform/prefs/kv_box.h"
#include "platform/prefs/prefs.h"
#include "platform/time/clock.h"
#include "services/device/dispatcher/device_tool_service.h"

namespace qh {

namespace {

const QString kDeviceIdKey = QStringLiteral("zq_device_id");
const QString kTargetKey = QStringLiteral("zq_device_target");

platform::prefs::KvBox &box() { return platform::prefs::KvBox::instance(); }

// The pretty name from systemd's machine information, the nearest this desktop has to a
// computer name the person chose.
QString prettyHostName() {
    QFile f(QStringLiteral("/etc/machine-info"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("PRETTY_HOSTNAME=")) continue;
        QString v = QString::fromUtf8(line.mid(16)).trimmed();
        // Only a matching pair of quotes is taken off; a value that is a single quote character
        // stays as it is.
        if (v.size() >= 2 && (v.startsWith(u'"') || v.startsWith(u'\'')) && v.back() == v.front()) v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

QString productModel() {
    QFile f(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

} // namespace

DevicePresence &DevicePresence::instance() {
    static DevicePresence presence;
    return presence;
}

DevicePresence::DevicePresence() {
    hostName = []() -> std::optional<QString> { return QSysInfo::machineHostName(); };
    deviceInfo = []() -> QCoro::Task<DeviceInfo> { co_return DeviceInfo{prettyHostName(), productModel()}; };
    nicknameOf = [](const QString &) { return QString(); };
    savePreferredComputer = [](Target target) { return savePreferredOnAccount(std::move(target)); };
    sendFrame = [](const Json &frame) {
        DeviceToolService *live = DeviceToolService::live();
        return live && live->sendFrame(frame);
    };
}

// Returns the cached id, else the stored one, else mints and stores a new one. It must stay the
// same across starts, because the roster and the target choice refer to devices by it.
QString DevicePresence::id() {
    if (!_id.isEmpty()) return _id;
    QString stored = box().getString(kDeviceIdKey, {});
    // Ids minted before the box held them lived in the preference store.
    if (stored.isEmpty()) stored = platform::prefs::Prefs::instance().getString(kDeviceIdKey, {});
    if (!stored.isEmpty()) {
        // Copies an id found in the preference store into the box, so the next start finds it at
        // the first lookup.
        box().setString(kDeviceIdKey, stored);
        return _id = stored;
    }
    // The time says when, the random part tells apart two installs started in the same microsecond.
    const qint64 micros = platform::now().micros();
    // The salt has 30 random bits and is drawn again if zero. Both numbers are written in base 36,
    // so a salt of 71 ends the id as _1z.
    quint32 salt = 0;
    while (salt == 0) salt = QRandomGenerator::global()->generate() & 0x3fffffff;
    _id = QStringLiteral("zqd_") + QString::number(micros, 36) + u'_' + QString::number(salt, 36);
    box().setString(kDeviceIdKey, _id);
    return _id;
}

// Brings different spellings of one host to a single form for comparison. Lowercasing comes first
// so the suffix matches in any case: " Desk.LOCAL " becomes "desk".
QString DevicePresence::normaliseMachineName(const QString &host) {
    QString m = host.trimmed().toLower();
    if (m.endsWith(QLatin1String(".local"))) m.chop(6);
    return m;
}

QString DevicePresence::machineId() const {
    const std::optional<QString> host = hostName ? hostName() : std::nullopt;
    return host ? normaliseMachineName(*host) : QString();
}

// Takes the end of the id because minted ids share the same beginning.
QString DevicePresence::shortId() {
    const QString full = id();
    return full.size() < 5 ? full : full.right(4);
}

QString DevicePresence::name() {
    if (_name) return *_name;
    const std::optional<QString> host = hostName ? hostName() : std::nullopt;
    // A host name that cannot be read and a blank one get different wording; the id's tail tells
    // such devices apart in a list.
    if (!host) _name = QStringLiteral("This device · ") + shortId();
    else if (host->trimmed().isEmpty()) _name = QStringLiteral("This computer · ") + shortId();
    else _name = host->trimmed();
    return *_name;
}

QString DevicePresence::displayName() {
    if (!_displayName) _displayName = name();
    return *_displayName;
}

QString DevicePresence::nickname() {
    if (!nicknameOf) return {};
    try {
        return nicknameOf(id()).trimmed();
    } catch (...) {
        return {};
    }
}

QString DevicePresence::label() {
    const QString nick = nickname();
    return nick.isEmpty() ? displayName() : nick;
}

// Here "name" is the label, nickname included; executorIdentity() puts the plain name there and
// the label under "display_name", and spells the machine key differently.
Json DevicePresence::registerPayload() {
    return Json{{"id", toStd(id())},
                {"name", toStd(label())},
                {"platform", kThisPlatform},
                {"form", "desktop"},
                {"version", kAppVersion},
                {"machineId", toStd(machineId())}};
}

Json DevicePresence::executorIdentity() {
    return Json{{"id", toStd(id())}, {"name", toStd(name())}, {"display_name", toStd(label())}, {"machine_id", toStd(machineId())}};
}

QCoro::Task<> DevicePresence::resolveName() {
    if (_resolved) co_return;
    // Set before the first wait, so a second call made meanwhile returns at once. It is not reset
    // on failure, so there is one attempt per object.
    _resolved = true;
    try {
        QCoro::Task<DeviceInfo> reading = deviceInfo();
        const DeviceInfo info = co_await std::move(reading);
        QString candidate = info.computerName.trimmed();
        if (candidate.isEmpty()) candidate = info.model.trimmed();
        if (candidate.isEmpty()) co_return;
        // Compared before the caches are overwritten; afterwards the two would be equal and no
        // signal would go out.
        const bool changed = displayName() != candidate;
        _name = candidate;
        _displayName = candidate;
        if (changed) emit displayNameChanged();
    } catch (...) {
        // The name stays as it was.
    }
}

// Replaces the roster as a whole: entries that fromJson() rejects are dropped, and a value that is
// not an array empties the list. The signal goes out even if the list is the same.
void DevicePresence::applyRoster(const Json &devices) {
    QList<ZqDevice> next;
    const QString self = id();
    if (devices.is_array())
        for (const Json &entry : devices)
            if (std::optional<ZqDevice> d = ZqDevice::fromJson(entry, self)) next << std::move(*d);
    _devices = std::move(next);
    emit devicesChanged();
}

// Gives an empty roster this computer as its single entry and target; a roster with entries is
// left alone.
void DevicePresence::seedSelf() {
    if (!_devices.isEmpty()) return;
    ZqDevice self;
    self.id = id();
    self.name = name();
    self.platform = platform();
    self.form = form();
    self.target = true;
    self.isThisDevice = true;
    _devices = {self};
    emit devicesChanged();
}

void DevicePresence::setConnected(bool connected) {
    if (_connected == connected) return;
    _connected = connected;
    emit connectedChanged();
}

void DevicePresence::onDisconnected() {
    setConnected(false);
    if (_devices.isEmpty()) return;
    _devices.clear();
    emit devicesChanged();
}

std::optional<DevicePresence::Target> DevicePresence::chosenTarget() const {
    const std::optional<Json> stored = box().getJson(kTargetKey);
    if (!stored || !stored->is_object()) return std::nullopt;
    return Target{{QStringLiteral("id"), json::text(*stored, "id")}, {QStringLiteral("name"), json::text(*stored, "name")}};
}

bool DevicePresence::chooseTarget(const ZqDevice &device) {
    const Target target{{QStringLiteral("id"), device.id}, {QStringLiteral("name"), device.name}};
    // Stored before anything is sent, because resendTarget() takes the choice from the box.
    box().setJson(kTargetKey, Json{{"id", toStd(device.id)}, {"name", toStd(device.name)}});
    if (savePreferredComputer) {
        try {
            platform::fireAndForget(savePreferredComputer(target), QStringLiteral("[presence]"));
        } catch (...) {
        }
    }
    // The result speaks for the channel frame alone; the account write may still be under way or
    // may have failed.
    return resendTarget();
}

bool DevicePresence::resendTarget() {
    const std::optional<Target> target = chosenTarget();
    if (!target || !sendFrame) return false;
    const Json frame{{"type", "set_target"},
                     {"device", toStd(target->value(QStringLiteral("id")).toString())},
                     {"name", toStd(target->value(QStringLiteral("name")).toString())}};
    return sendFrame(frame);
}

QCoro::Task<> DevicePresence::savePreferredOnAccount(Target target) {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!auth || !db || !auth->currentUser()) co_return;
    const QString uid = auth->currentUser()->uid;
    platform::cloud::CloudMap fields;
    platform::cloud::CloudMap preferred;
    preferred.insert(QStringLiteral("id"), target.value(QStringLiteral("id")).toString());
    preferred.insert(QStringLiteral("name"), target.value(QStringLiteral("name")).toString());
    fields.insert(QStringLiteral("preferredComputer"), preferred);
    // Only preferredComputer is supplied, so merge is requested to leave the other fields of the
    // user document in place.
    const platform::cloud::SetOptions merge{true};
    co_await db->doc(QStringLiteral("users/%1").arg(uid)).set(std::move(fields), merge);
}

// An empty selector matches. Otherwise case and outer spaces are ignored and the beginning of a
// name is enough: "stu" matches a computer called Studio.
bool DevicePresence::matchesSelector(const QString &selector) {
    const QString wanted = selector.trimmed().toLower();
    if (wanted.isEmpty()) return true;
    QSet<QString> names;
    for (const QString &n : {id(), name(), displayName(), label(), machineId()})
        if (QString t = n.trimmed().toLower(); !t.isEmpty()) names.insert(t);
    if (names.contains(wanted)) return true;
    for (const QString &n : names)
        if (n.startsWith(wanted)) return true;
    return false;
}

} // namespace qh

namespace qh {

// Filters on the machine as well as on the device flag, so a second app on this computer, with an
// id of its own, is left out too.
QList<ZqDevice> DevicePresence::otherDevices() {
    const QString self = id();
    const QString machine = machineId();
    QList<ZqDevice> out;
    for (const ZqDevice &d : _devices)
        if (!d.isThisDevice && !d.isThisMachine(self, machine)) out << d;
    return out;
}

} // namespace qh
