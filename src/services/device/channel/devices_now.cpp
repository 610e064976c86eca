/*
 * Turns device facts into short English phrases and joins them into sentences. stateWords() covers
 * power, use and running jobs, describe() puts these after the kind and hardware of a device, and
 * contextLine() and turnElsewhere() add which computer is picked for what. Facts that are missing
 * or of the wrong type leave their phrase out.
 */
#include "services/device/channel/devices_now.h"

#include <cmath>
#include "platform/json_fields.h"

namespace qh {

namespace {

// Counts a missing or non-numeric value as 0, so stateWords() can add two counters without
// checking either.
qint64 jobCount(const Json &facts, const char *key) {
    const Json *v = json::member(facts, key);
    return v && v->is_number() ? json::truncatedInt(v).value_or(0) : 0;
}

QString platformWords(const QString &platform) {
    if (platform == QLatin1String("windows")) return QStringLiteral(" on Windows");
    if (platform == QLatin1String("macos")) return QStringLiteral(" on macOS");
    if (platform == QLatin1String("linux")) return QStringLiteral(" on Linux");
    return {};
}

// Whole numbers lose the decimal: 16.0 gives 16, while 15.5 stays 15.5. The test comes before
// rounding, so 15.96 gives 16.0.
QString amount(double gb) {
    if (std::floor(gb) == gb) return QString::number(qint64(gb));
    return QString::number(gb, 'f', 1);
}

} // namespace

// For onBattery true, batteryPct 62, turns 2 and exports 1 the result is "on battery, 62%" and
// "busy with 3 jobs".
QStringList DevicesNow::stateWords(const Json &facts) {
    QStringList words;
    const Json *battery = json::member(facts, "onBattery");
    if (json::isTrue(battery)) {
        const Json *pct = json::member(facts, "batteryPct");
        words << (pct && pct->is_number() ? QStringLiteral("on battery, ") + QString::number(json::truncatedInt(pct).value_or(0)) + u'%'
                                          : QStringLiteral("on battery"));
    } else if (json::isFalse(battery)) {
        // An explicit false is needed here; with the key absent, power is not mentioned.
        words << QStringLiteral("plugged in");
    }
    if (json::isTrue(facts, "inUse")) words << QStringLiteral("in use now");
    const qint64 jobs = jobCount(facts, "turns") + jobCount(facts, "exports");
    if (jobs > 0) words << QStringLiteral("busy with ") + QString::number(jobs) + QStringLiteral(" job") + (jobs == 1 ? QString() : QStringLiteral("s"));
    return words;
}

QStringList DevicesNow::describe(const ZqDevice &device) {
    QStringList parts;
    parts << (device.canCoordinateActivity() ? QStringLiteral("desktop app") : QStringLiteral("local node")) + platformWords(device.platform);
    const Json &f = device.facts;
    QStringList hardware;
    if (const Json *cores = json::member(f, "cores"); cores && cores->is_number())
        hardware << QString::number(json::truncatedInt(cores).value_or(0)) + QStringLiteral(" cores");
    if (const Json *memory = json::member(f, "memoryGb"); memory && memory->is_number())
        hardware << amount(memory->get<double>()) + QStringLiteral(" GB memory");
    if (const Json *gpu = json::member(f, "gpu"); gpu && gpu->is_string()) {
        const QString g = json::string(gpu);
        // An empty string is a statement of its own, that there is no separate graphics card, and
        // differs from an absent key, which adds nothing.
        if (g.isEmpty()) hardware << QStringLiteral("built-in graphics only");
        else if (!g.trimmed().isEmpty()) hardware << g.trimmed();
    }
    if (!hardware.isEmpty()) parts << hardware.join(QStringLiteral(", "));
    parts << stateWords(f);
    // Strictly below 2, so 1.9 adds the warning and 2.0 does not.
    if (const Json *disk = json::member(f, "diskFreeGb"); disk && disk->is_number() && disk->get<double>() < 2)
        parts << QStringLiteral("its drive is nearly full");
    return parts;
}

QString DevicesNow::contextLine(const QList<ZqDevice> &roster, bool typedHere, const QString &deviceId, const QString &machineId) {
    if (roster.isEmpty()) return {};
    const ZqDevice *here = nullptr;
    const ZqDevice *turnPick = nullptr;
    const ZqDevice *longPick = nullptr;
    QStringList inUse;
    QStringList entries;
    for (const ZqDevice &d : roster) {
        const bool isHere = d.isThisMachine(deviceId, machineId);
        if (isHere) here = &d;
        // The first entry in roster order wins each pick.
        if (!turnPick && d.bestFor.contains(QStringLiteral("turn"))) turnPick = &d;
        if (!longPick && d.bestFor.contains(QStringLiteral("render"))) longPick = &d;
        if (json::isTrue(d.facts, "inUse")) inUse << d.name;
        QStringList parts;
        if (isHere) parts << QStringLiteral("this computer");
        parts << describe(d);
        // Gives for example: Desk (this computer; desktop app on Linux; 8 cores, 16 GB memory;
        // plugged in).
        entries << d.name + QStringLiteral(" (") + parts.join(QStringLiteral("; ")) + u')';
    }
    QString text = QStringLiteral("DEVICES ON NOW (the person's computers with Quarnhold open; browser tabs and phones are not listed): ") +
                   entries.join(QStringLiteral(" · ")) + u'.';
    if (turnPick) text += QStringLiteral(" Picked for agent turns: ") + turnPick->name + u'.';
    if (longPick) text += QStringLiteral(" Picked for long work (renders, exports): ") + longPick->name + u'.';
    // Where the message was typed outweighs the in-use flags, which are consulted only when it was
    // not typed here.
    if (typedHere)
        text += QStringLiteral(" The person typed this message here, on ") + (here ? here->name : QStringLiteral("this computer")) + u'.';
    else if (!inUse.isEmpty())
        text += QStringLiteral(" In use now: ") + inUse.join(QStringLiteral(", ")) + u'.';
    else
        text += QStringLiteral(" Which one the person is at is not known.");
    text += QStringLiteral(" When long work runs on a computer other than the one they are at, say where and why.");
    return text;
}

// Names the computer picked for agent turns when that is a different roster entry, with the reason
// as one sentence.
std::optional<DevicesNow::Elsewhere> DevicesNow::turnElsewhere(const QList<ZqDevice> &roster, const QString &deviceId,
                                                             const QString &machineId) {
    const ZqDevice *pick = nullptr;
    const ZqDevice *here = nullptr;
    for (const ZqDevice &d : roster) {
        if (!pick && d.bestFor.contains(QStringLiteral("turn"))) pick = &d;
        if (d.isThisMachine(deviceId, machineId)) here = &d;
    }
    // A first pick that cannot coordinate activity ends the search; later entries marked for turns
    // are not tried.
    if (!pick || pick == here || !pick->canCoordinateActivity()) return std::nullopt;
    QString why = pick->name + QStringLiteral(" is the computer picked for this kind of work");
    if (const QStringList words = stateWords(pick->facts); !words.isEmpty()) why += QStringLiteral(" (") + words.join(QStringLiteral(", ")) + u')';
    if (here)
        if (const QStringList words = stateWords(here->facts); !words.isEmpty())
            why += QStringLiteral("; ") + here->name + QStringLiteral(" is ") + words.join(QStringLiteral(", "));
    // A finished text reads: Studio is the computer picked for this kind of work (plugged in);
    // Laptop is on battery, 40%.
    why += u'.';
    return Elsewhere{pick->name, why};
}

} // namespace qh
