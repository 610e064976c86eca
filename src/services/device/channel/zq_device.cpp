#include "services/device/channel/zq_device.h"

#include "platform/json_fields.h"

namespace qh {

namespace {

struct Unreadable {};

QString textOr(const Json &entry, const char *key, const QString &fallback) {
    const Json *v = json::member(entry, key);
    if (!v || v->is_null()) return fallback;
    return json::text(v);
}

// A list field: absent or null is empty, another kind makes the entry unreadable.
const Json *listField(const Json &entry, const char *key) {
    const Json *v = json::member(entry, key);
    if (!v || v->is_null()) return nullptr;
    if (!v->is_array()) throw Unreadable{};
    return v;
}

QStringList nonEmptyTexts(const Json &entry, const char *key) {
    QStringList out;
    if (const Json *list = listField(entry, key))
        for (const Json &e : *list)
            if (QString t = json::text(&e); !t.isEmpty()) out << t;
    return out;
}

// Objects give their "name", anything else its text form; empty entries stay.
QStringList namedEntries(const Json &entry, const char *key) {
    QStringList out;
    if (const Json *list = listField(entry, key))
        for (const Json &e : *list) out << (e.is_object() ? textOr(e, "name", QString()) : json::text(&e));
    return out;
}

QStringList bestForOf(const Json &entry) {
    QStringList out;
    const Json *v = json::member(entry, "best_for");
    if (!v) return out;
    if (v->is_array()) {
        for (const Json &e : *v)
            if (QString t = json::text(&e).trimmed(); !t.isEmpty()) out << t;
    } else if (v->is_object()) {
        for (const auto &[key, value] : v->items())
            if (value.is_boolean() && value.get<bool>())
                if (QString t = fromStd(key).trimmed(); !t.isEmpty()) out << t;
    }
    return out;
}

} // namespace

std::optional<ZqDevice> ZqDevice::fromJson(const Json &entry, const QString &thisDeviceId) {
    if (!entry.is_object()) return std::nullopt;
    try {
        ZqDevice d;
        d.id = textOr(entry, "id", QString());
        const QString name = textOr(entry, "name", QString());
        d.name = name.trimmed().isEmpty() ? QStringLiteral("Unknown device") : name;
        d.platform = textOr(entry, "platform", QStringLiteral("unknown"));
        d.form = textOr(entry, "form", QStringLiteral("desktop"));
        d.apps = nonEmptyTexts(entry, "apps");
        const Json *skills = json::member(entry, "skills");
        d.skills = skills && skills->is_number() ? int(json::truncatedInt(skills).value_or(0)) : 0;
        d.target = json::isTrue(entry, "target");
        d.services = namedEntries(entry, "services");
        d.capabilities = namedEntries(entry, "capabilities");
        d.ids = nonEmptyTexts(entry, "ids");
        d.machineId = textOr(entry, "machineId", QString());
        const Json *facts = json::member(entry, "facts");
        d.facts = facts && facts->is_object() ? *facts : Json::object();
        d.bestFor = bestForOf(entry);
        d.isThisDevice = !d.id.isEmpty() && d.id == thisDeviceId;
        return d;
    } catch (const Unreadable &) {
        return std::nullopt;
    }
}

bool ZqDevice::isThisMachine(const QString &deviceId, const QString &thisMachineId) const {
    const QString device = deviceId.trimmed();
    if (!device.isEmpty() && (device == id || ids.contains(device))) return true;
    const QString machine = thisMachineId.trimmed().toLower();
    if (machine.isEmpty()) return false;
    return machineId.trimmed().toLower() == machine;
}

bool ZqDevice::canCoordinateActivity() const {
    const QString coordinator = QStringLiteral("activity_coordinator");
    if (services.contains(coordinator) || capabilities.contains(coordinator)) return true;
    static const QStringList desktops{QStringLiteral("windows"), QStringLiteral("macos"), QStringLiteral("linux")};
    if (!desktops.contains(platform)) return false;
    const auto offers = [this](const QString &name) { return services.contains(name) || capabilities.contains(name); };
    return offers(QStringLiteral("open_editor")) && offers(QStringLiteral("notify_user"));
}

bool ZqDevice::opensEditors() const {
    return services.contains(QStringLiteral("open_editor")) || capabilities.contains(QStringLiteral("open_editor"));
}

} // namespace qh
