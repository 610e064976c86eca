/*
 * Reduces the driver's JSON permission report to one status word, a reason and a note of whether
 * the daemon gave it. The message for the user is then built from the status and reason alone.
 */
#include "services/device/computer/cua_mac_grants.h"

#include <QStringList>
#include "platform/json_fields.h"

namespace qh {

std::optional<QString> CuaMacGrants::problem() const {
    if (granted()) return std::nullopt;
    // A reason of nothing but spaces counts as missing, so the general sentence takes its place.
    const QString why = reason.value_or(QString()).trimmed();
    return QStringLiteral("Computer control is not ready on this Mac. ") +
           (why.isEmpty() ? QStringLiteral("The driver could not confirm its Accessibility and Screen Recording grants.") : why) +
           QStringLiteral(" Turn on CuaDriver in System Settings ▸ Privacy & Security ▸ Accessibility and ▸ Screen Recording "
                          "(switch computer control off and on again in Settings to be walked through it). Until then the "
                          "driver would read an empty screen and report success, so this is refused rather than degraded.");
}

// Skips whatever the driver prints before the first brace, such as a warning line.
std::optional<CuaMacGrants> CuaMacGrants::parse(const QString &text) {
    const QString trimmed = text.trimmed();
    const qsizetype brace = trimmed.indexOf(QLatin1Char('{'));
    if (brace < 0) return std::nullopt;
    const Json object = parseJson(trimmed.mid(brace).toUtf8());
    if (!object.is_object()) return std::nullopt;
    return fromJson(object);
}

// A status in the report wins over the separate flags. Without one, both flags true give granted,
// unless a test capture is reported as false; a missing flag gives unknown; the rest is denied.
CuaMacGrants CuaMacGrants::fromJson(const Json &object) {
    const std::optional<bool> a = json::optBool(json::member(object, "accessibility"));
    const std::optional<bool> s = json::optBool(json::member(object, "screen_recording"));
    const Json *capturable = json::member(object, "screen_recording_capturable");
    CuaMacGrants grants;
    const Json *source = json::object(json::member(object, "source"));
    // Either sign is enough: the named source or the running flag.
    grants.fromDaemon = (source && json::scalarText(*source, "attribution") == QLatin1String("driver-daemon")) ||
                        json::isTrue(object, "daemon_running");
    const QString status = json::optString(object, "status").value_or(QString());
    if (!status.isEmpty()) grants.status = status.toLower();
    else if (!a || !s) grants.status = QStringLiteral("unknown");
    else if (*a && *s) grants.status = json::isFalse(capturable) ? QStringLiteral("denied") : QStringLiteral("granted");
    else grants.status = QStringLiteral("denied");
    grants.reason = json::optString(object, "reason");
    if (!grants.reason && grants.status == QLatin1String("denied")) {
        QStringList missing;
        // Comparing an optional with false is true only for an explicit false, so a missing flag
        // is not listed. Accessibility false with Screen Recording true gives "CuaDriver has not
        // been granted Accessibility."
        if (a == false) missing << QStringLiteral("Accessibility");
        if (s == false) missing << QStringLiteral("Screen Recording");
        grants.reason = missing.isEmpty()
                            ? QStringLiteral("Screen Recording is on, but a test capture showed no windows.")
                            : QStringLiteral("CuaDriver has not been granted ") + missing.join(QStringLiteral(" and ")) + QLatin1Char('.');
    }
    return grants;
}

} // namespace qh
