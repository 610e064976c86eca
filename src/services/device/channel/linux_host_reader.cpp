#include "services/device/channel/linux_host_reader.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <sys/statvfs.h>

#include "services/device/channel/user_activity.h"

namespace qh {

namespace {

std::optional<int> meminfoMb(const std::optional<QString> &text, const QString &key) {
    if (!text) return std::nullopt;
    const QRegularExpression line(QStringLiteral("^") + key + QStringLiteral(":\\s+(\\d+)\\s*kB"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(*text);
    if (!m.hasMatch()) return std::nullopt;
    return int(m.captured(1).toLongLong() / 1024);
}

// One entry of /sys/class/power_supply.
struct SupplyEntry {
    QString type;
    QString scope;
    std::optional<bool> online;
    std::optional<int> capacity;
    QString status;
};

QList<SupplyEntry> supplyEntries(const QString &dir) {
    QList<SupplyEntry> entries;
    const QDir root(dir);
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString base = root.filePath(name) + u'/';
        const auto field = [&](const char *file) {
            return LinuxHostReader::readText(base + QLatin1String(file)).value_or(QString()).trimmed();
        };
        SupplyEntry e;
        e.type = field("type");
        e.scope = field("scope");
        e.status = field("status");
        const QString online = field("online");
        if (!online.isEmpty()) e.online = online != QLatin1String("0");
        bool ok = false;
        const int capacity = field("capacity").toInt(&ok);
        if (ok) e.capacity = capacity;
        entries << e;
    }
    return entries;
}

// A battery of the computer itself; a mouse's or a headset's has the scope "Device".
bool isSystemBattery(const SupplyEntry &e) {
    return e.type == QLatin1String("Battery") && e.scope != QLatin1String("Device");
}

} // namespace

std::optional<QString> LinuxHostReader::readText(const QString &file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // Kernel files report size 0; read what is there, with a bound.
    return QString::fromUtf8(f.read(256 * 1024));
}

std::optional<int> LinuxHostReader::memoryFreeMbFromMeminfo(const std::optional<QString> &text) {
    return meminfoMb(text, QStringLiteral("MemAvailable"));
}

std::optional<int> LinuxHostReader::memoryMbFromMeminfo(const std::optional<QString> &text) {
    return meminfoMb(text, QStringLiteral("MemTotal"));
}

std::optional<int> LinuxHostReader::diskFreeMb(const QString &path) {
    if (path.trimmed().isEmpty()) return std::nullopt;
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(path.trimmed()).constData(), &fs) != 0) return std::nullopt;
    return int((quint64(fs.f_bavail) * quint64(fs.f_frsize)) / 1'048'576);
}

std::optional<PowerSource> LinuxHostReader::power(const QString &supplyDir) {
    bool anyBattery = false;
    bool anyOutside = false;
    bool outsideOnline = false;
    bool discharging = false;
    for (const SupplyEntry &e : supplyEntries(supplyDir)) {
        if (isSystemBattery(e)) {
            anyBattery = true;
            discharging = discharging || e.status == QLatin1String("Discharging");
        } else if (e.type != QLatin1String("Battery") && e.online) {
            anyOutside = true;
            outsideOnline = outsideOnline || *e.online;
        }
    }
    // Mains (or USB power) that is plugged in wins; a battery with every outside source
    // unplugged, or one that says it is discharging, means the computer runs on it.
    if (outsideOnline) return PowerSource{false};
    if (anyBattery && (anyOutside || discharging)) return PowerSource{true};
    if (anyBattery) return PowerSource{false};
    return std::nullopt;
}

std::optional<int> LinuxHostReader::batteryPct(const QString &supplyDir) {
    for (const SupplyEntry &e : supplyEntries(supplyDir))
        if (isSystemBattery(e) && e.capacity && *e.capacity >= 0 && *e.capacity <= 100) return e.capacity;
    return std::nullopt;
}

QCoro::Task<HostReading> LinuxHostReader::read(QString libraryPath) {
    HostReading r;
    r.memoryFreeMb = memoryFreeMbFromMeminfo(readText(MeminfoFile));
    if (const std::optional<PowerSource> p = power()) r.onBattery = p->onBattery;
    r.batteryPct = batteryPct();
    r.diskFreeMb = diskFreeMb(libraryPath);
    r.idleS = UserActivity::idleSeconds();
    co_return r;
}

} // namespace qh
