/*
 * Converts notification buttons between JSON and the model, and decides which links a button may
 * open. linkFor picks a candidate from the button or the notification's payload, and isAllowedLink
 * then accepts only phone, mail and https links of a narrow form, handing mail links to
 * isPlainMailLink.
 */
#include "services/notification/notification_action_model.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include "platform/json_fields.h"

#include "services/notification/notification_reading.h"

namespace qh {

using namespace notification_reading;

namespace {

// Mail clients act on more than the address and the message (some attach local files named
// in a parameter): only these may come along.
bool isPlainMailLink(const QString &link) {
    const qsizetype colon = link.indexOf(QLatin1Char(':'));
    const QString rest = link.mid(colon + 1);
    // The query check below would not see a fragment as a parameter of its own, so a link with one
    // is refused outright.
    if (rest.contains(QLatin1Char('#'))) return false;
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    const QString addresses = question < 0 ? rest : rest.left(question);
    if (addresses.isEmpty()) return false;
    if (question < 0) return true;
    static const QStringList allowed{QStringLiteral("subject"), QStringLiteral("body"), QStringLiteral("cc"),
                                     QStringLiteral("bcc")};
    const QUrlQuery query(rest.mid(question + 1));
    // Names are compared decoded and in lower case, so "bod%79" and "Body" both count as body. One
    // name outside the list, such as "attach", refuses the link.
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
        if (!allowed.contains(key.toLower())) return false;
    return true;
}

} // namespace

// "button" is a second spelling of "api_call" and is written back as the latter. Unknown text
// becomes a deeplink instead of an error.
NotificationActionType NotificationActionTypes::fromString(const QString &text) {
    if (text == u"api_call" || text == u"button") return NotificationActionType::apiCall;
    if (text == u"input") return NotificationActionType::input;
    if (text == u"schedule") return NotificationActionType::schedule;
    if (text == u"dismiss") return NotificationActionType::dismiss;
    return NotificationActionType::deeplink;
}

QString NotificationActionTypes::wireName(NotificationActionType type) {
    switch (type) {
    case NotificationActionType::apiCall: return QStringLiteral("api_call");
    case NotificationActionType::input: return QStringLiteral("input");
    case NotificationActionType::schedule: return QStringLiteral("schedule");
    case NotificationActionType::dismiss: return QStringLiteral("dismiss");
    // Leaves the switch for the shared return below. With no default label, compilers can warn
    // when a new type is not handled.
    case NotificationActionType::deeplink: break;
    }
    return QStringLiteral("deeplink");
}

NotificationActionModel NotificationActionModel::fromJson(const Json &map) {
    NotificationActionModel a;
    if (auto v = optionalText(map, "id")) a.id = *v;
    if (auto v = optionalText(map, "label")) a.label = *v;
    if (auto v = optionalText(map, "type")) a.type = NotificationActionTypes::fromString(*v);
    a.route = optionalText(map, "route");
    a.icon = optionalText(map, "icon");
    a.destructive = json::strictBool(json::present(map, "destructive"), wrong("destructive", "a boolean")).value_or(false);
    a.placeholder = optionalText(map, "placeholder");
    a.submitEndpoint = optionalText(map, "submit_endpoint");
    if (const Json *s = json::strictObject(json::present(map, "schedule"), wrong("schedule", "an object"))) a.schedule = *s;
    a.url = optionalText(map, "url");
    return a;
}

// Optional values are written only when set, and destructive only when true, which fromJson reads
// back as false when it is absent.
Json NotificationActionModel::toJson() const {
    Json out{{"id", toStd(id)}, {"label", toStd(label)}, {"type", toStd(NotificationActionTypes::wireName(type))}};
    if (route) out["route"] = toStd(*route);
    if (icon) out["icon"] = toStd(*icon);
    if (placeholder) out["placeholder"] = toStd(*placeholder);
    if (submitEndpoint) out["submit_endpoint"] = toStd(*submitEndpoint);
    if (schedule) out["schedule"] = *schedule;
    if (url) out["url"] = toStd(*url);
    if (destructive) out["destructive"] = true;
    return out;
}

int NotificationActionModel::delayMinutes(int fallback) const {
    if (!schedule) return fallback;
    const Json *v = json::present(*schedule, "delay_minutes");
    // Only a JSON integer counts: 15 is used, while "15" or 15.0 gives the fallback.
    if (!v || !v->is_number_integer()) return fallback;
    return int(v->get<qint64>());
}

// The button's own url wins. The payload is consulted only when that url is blank and the route is
// open_url, so a refused url gives none and does not fall back to the payload.
std::optional<QString> NotificationActionModel::linkFor(const Json &payload) const {
    QString candidate = url.value_or(QString()).trimmed();
    if (candidate.isEmpty() && route == u"open_url" && payload.is_object())
        candidate = json::text(payload, "url").trimmed();
    if (isAllowedLink(candidate)) return candidate;
    return std::nullopt;
}

bool NotificationActionModel::isAllowedLink(const QString &raw) {
    const QString link = raw.trimmed();
    if (link.isEmpty() || link.size() > 1000) return false;
    // The Unicode option makes \s cover blanks beyond ASCII too. Outer blanks are already trimmed,
    // so this concerns those inside the link.
    static const QRegularExpression refused(QStringLiteral("[\\s<>\"`]"), QRegularExpression::UseUnicodePropertiesOption);
    if (refused.match(link).hasMatch()) return false;
    const QString lower = link.toLower();
    if (lower.startsWith(u"tel:")) {
        // Six to fifteen digits with an optional plus: "tel:+123456" passes and "tel:12345" does
        // not. The match runs on the original text, so "TEL:" reaches this branch but fails.
        static const QRegularExpression tel(QStringLiteral("^tel:\\+?[0-9]{6,15}$"));
        return tel.match(link).hasMatch();
    }
    if (lower.startsWith(u"mailto:")) return isPlainMailLink(link);
    if (!link.startsWith(u"https://")) return false;
    const QUrl url(link, QUrl::StrictMode);
    // A host without a dot, such as localhost, is refused.
    if (!url.isValid() || !url.host().contains(QLatin1Char('.'))) return false;
    return url.userInfo().isEmpty() && !link.mid(8).section(QLatin1Char('/'), 0, 0).contains(QLatin1Char('@'));
}

} // namespace qh
