/*
 * Stateless rules that turn the server's loosely shaped notification JSON into what a history list
 * shows: keys, labels, icons, times and action buttons. Odd or missing input mostly leads to a
 * default instead of an error, since one malformed action should not cost the card. Action lists
 * pass through the parsers at the top, and extractActions tries the possible places in turn. The
 * limit functions convert between slider, stored value and label, with -1 standing for unlimited
 * throughout.
 */
#include "features/notifications/notification_history_rules.h"

#include <QLocale>
#include <QSet>
#include <cmath>
#include "platform/json_fields.h"
#include "services/notification/interactive_envelope.h"

namespace qh {

namespace {

// Items that are no objects, or that fromJson rejects by throwing, are left out and the others
// keep their order. Indexes into the result therefore count the readable actions, not the items
// sent.
QList<NotificationActionModel> parseActionList(const Json *list) {
    QList<NotificationActionModel> out;
    if (!list || !list->is_array()) return out;
    for (const Json &item : *list) {
        if (!item.is_object()) continue;
        try {
            out.append(NotificationActionModel::fromJson(item));
        } catch (const std::exception &) {
        }
    }
    return out;
}

// Accepts the envelope either as an object or as a string that holds JSON. Text that cannot be
// parsed gives no actions, and the caller can then look elsewhere.
QList<NotificationActionModel> parseActionsFromInteractive(const Json *raw) {
    if (!raw || raw->is_null()) return {};
    try {
        Json map = *raw;
        if (raw->is_string()) map = Json::parse(raw->get_ref<const std::string &>());
        if (!map.is_object()) return {};
        return parseActionList(json::member(map, "actions"));
    } catch (const std::exception &) {
        return {};
    }
}

QString folded(const Json &entry, const char *key) { return json::text(entry, key).trimmed().toLower(); }

} // namespace

// Title and body are compared without outer blanks and letter case, the date exactly: "Hi " and
// "hi" with the same body and date are one notification.
QString NotificationHistoryRules::duplicateKey(const Json &entry) {
    return folded(entry, "title") + QLatin1Char('|') + folded(entry, "body") + QLatin1Char('|') + json::text(entry, "date");
}

// Keeps the first of each group and the order of the rest.
QList<Json> NotificationHistoryRules::withoutDuplicates(const QList<Json> &entries) {
    QSet<QString> seen;
    QList<Json> out;
    for (const Json &e : entries)
        if (!seen.contains(duplicateKey(e))) {
            seen.insert(duplicateKey(e));
            out.append(e);
        }
    return out;
}

// Prefers sent_at and falls back to timestamp. Only the first 24 characters of the title count, so
// two entries of the same time whose titles differ later share a key; callers that need unique
// keys have to add to it.
QString NotificationHistoryRules::bodyKey(const Json &entry) {
    const Json *when = json::present(entry, "sent_at");
    if (!when) when = json::present(entry, "timestamp");
    return json::text(when) + QLatin1Char('|') + json::text(entry, "title").left(24);
}

// Empty parts are skipped and letters after the first stay as they are: "plan__my_day" becomes
// "Plan My Day".
QString NotificationHistoryRules::titleCaseFromId(const QString &id) {
    QStringList words;
    for (const QString &part : id.split(QLatin1Char('_'), Qt::SkipEmptyParts)) words << part.left(1).toUpper() + part.mid(1);
    return words.join(QLatin1Char(' '));
}

// Builds a whole action from a bare id. A known id gets its own label and, where needed, a type,
// route or endpoint; an unknown one becomes a deeplink without a route, labelled from the id. A
// blank id gives nothing.
std::optional<NotificationActionModel> NotificationHistoryRules::fallbackActionForId(const QString &raw) {
    const QString id = raw.trimmed();
    if (id.isEmpty()) return std::nullopt;
    NotificationActionModel a;
    a.id = id;
    a.type = NotificationActionType::deeplink;
    if (id == u"create_post") a.label = QStringLiteral("Create Post");
    else if (id == u"open_chat") a.label = QStringLiteral("Open Chat"), a.route = QStringLiteral("agent_chat");
    else if (id == u"reply_input") a.label = QStringLiteral("Reply"), a.type = NotificationActionType::input;
    else if (id == u"open_journal") a.label = QStringLiteral("Open Journal"), a.route = QStringLiteral("journal");
    else if (id == u"approve")
        a.label = QStringLiteral("Approve"), a.type = NotificationActionType::apiCall,
        a.submitEndpoint = QStringLiteral("/api/v1/notifications/reviews/action");
    else if (id == u"reject") a.label = QStringLiteral("Reject"), a.route = QStringLiteral("approvals"), a.destructive = true;
    else if (id == u"snooze")
        a.label = QStringLiteral("Snooze"), a.type = NotificationActionType::schedule, a.schedule = Json{{"delay_minutes", 60}};
    else if (id == u"dismiss") a.label = QStringLiteral("Dismiss"), a.type = NotificationActionType::dismiss, a.destructive = true;
    else if (id == u"view") a.label = QStringLiteral("View"), a.route = QStringLiteral("approvals");
    else a.label = titleCaseFromId(id);
    return a;
}

// Takes the first source that yields an action and does not merge them: the entry's own actions,
// its interactive envelope, the same two inside additional_data, and last the bare ids in
// actions_offered. The order for one entry is stable, which matters because buttons refer to
// actions by index.
QList<NotificationActionModel> NotificationHistoryRules::extractActions(const Json &entry) {
    QList<NotificationActionModel> found = parseActionList(json::member(entry, "actions"));
    if (found.isEmpty()) found = parseActionsFromInteractive(json::member(entry, "interactive"));
    if (found.isEmpty())
        if (const Json *extra = json::object(json::member(entry, "additional_data"))) {
            found = parseActionList(json::member(*extra, "actions"));
            if (found.isEmpty()) found = parseActionsFromInteractive(json::member(*extra, "interactive"));
        }
    if (found.isEmpty())
        if (const Json *offered = json::array(json::member(entry, "actions_offered")))
            for (const Json &id : *offered)
                if (auto a = fallbackActionForId(json::text(&id))) found.append(*a);
    return found;
}

// Decides whether the card's buttons should go. Merely opening or dismissing the notification is
// no answer, so these ids return false.
bool NotificationHistoryRules::isAnswered(const QString &raw, const QList<NotificationActionModel> &actions) {
    const QString id = raw.trimmed();
    if (id.isEmpty() || id == u"opened" || id == u"dismiss" || id == u"default" || id == u"__ios_default_tap" ||
        id.startsWith(u"com.apple.UNNotification"))
        return false;
    // A deeplink can be followed again, so it leaves the buttons: "open_chat" as a deeplink gives
    // false, "snooze" as a schedule gives true. An id that matches no action counts as answered.
    for (const NotificationActionModel &a : actions)
        if (a.id == id) return a.type != NotificationActionType::deeplink;
    return true;
}

NotificationHistoryRules::StatusInfo NotificationHistoryRules::statusMeta(const QString &status, const QString &actionId) {
    if (status == u"action_taken") {
        static const QHash<QString, QString> labels{
            {QStringLiteral("create_post"), QStringLiteral("Created Post")}, {QStringLiteral("open_chat"), QStringLiteral("Opened Chat")},
            {QStringLiteral("open_journal"), QStringLiteral("Opened Journal")}, {QStringLiteral("reply_input"), QStringLiteral("Replied")},
            {QStringLiteral("preview"), QStringLiteral("Previewed")},        {QStringLiteral("approve"), QStringLiteral("Approved")}};
        // The action id matters only for this status; one without a label of its own reads "Action
        // Taken".
        return {QStringLiteral("check_circle"), QColor(0x10B981), labels.value(actionId, QStringLiteral("Action Taken"))};
    }
    if (status == u"clicked") return {QStringLiteral("touch_app"), QColor(0x3B82F6), QStringLiteral("Opened")};
    if (status == u"dismissed") return {QStringLiteral("cancel"), QColor(0xEF4444), QStringLiteral("Dismissed")};
    // Also the result for a status that is not known here.
    return {QStringLiteral("send"), QColor(0x6B7280), QStringLiteral("Sent")};
}

QString NotificationHistoryRules::formatTime(const QString &sentAt, const QDateTime &now) {
    const QDateTime when = QDateTime::fromString(sentAt, Qt::ISODateWithMs);
    if (!when.isValid()) return {};
    const QDateTime local = when.toLocalTime();
    // Whole minutes, rounded down for past times: 90 minutes give "1h ago" and 47 hours "1d ago".
    // From seven days on, the local month and day are shown, without a year.
    const qint64 minutes = local.secsTo(now) / 60;
    // A count of zero minutes reads as a fault; a time a little ahead of this clock is also now.
    if (minutes < 1) return QStringLiteral("just now");
    if (minutes < 60) return QString::number(minutes) + QStringLiteral("m ago");
    if (minutes < 24 * 60) return QString::number(minutes / 60) + QStringLiteral("h ago");
    if (minutes < 7 * 24 * 60) return QString::number(minutes / (24 * 60)) + QStringLiteral("d ago");
    return QStringLiteral("%1/%2").arg(local.date().month()).arg(local.date().day());
}

// The action's own icon hint wins, then its id, then its type. An action "snooze" with the hint
// "journal" gets "menu_book"; with an unknown hint it falls through to its id and gets "alarm".
QString NotificationHistoryRules::iconForAction(const NotificationActionModel &a) {
    const QString hint = a.icon.value_or(QString()).trimmed().toLower();
    if (hint == u"chat" || hint == u"chat_bubble" || hint == u"forum") return QStringLiteral("chat_bubble_outline");
    if (hint == u"edit" || hint == u"post_add" || hint == u"auto_awesome") return QStringLiteral("auto_awesome");
    if (hint == u"reply") return QStringLiteral("reply");
    if (hint == u"schedule" || hint == u"alarm") return QStringLiteral("alarm");
    if (hint == u"close" || hint == u"dismiss") return QStringLiteral("close");
    if (hint == u"book" || hint == u"journal") return QStringLiteral("menu_book");
    if (a.id == u"create_post") return QStringLiteral("auto_awesome");
    if (a.id == u"open_chat" || a.id == u"reply_input") return QStringLiteral("chat_bubble_outline");
    if (a.id == u"open_journal") return QStringLiteral("menu_book");
    if (a.id == u"approve") return QStringLiteral("check_circle");
    if (a.id == u"reject" || a.id == u"dismiss") return QStringLiteral("close");
    if (a.id == u"snooze") return QStringLiteral("alarm");
    switch (a.type) {
    case NotificationActionType::apiCall: return QStringLiteral("bolt");
    case NotificationActionType::input: return QStringLiteral("reply");
    case NotificationActionType::schedule: return QStringLiteral("alarm");
    case NotificationActionType::dismiss: return QStringLiteral("close");
    case NotificationActionType::deeplink: break;
    }
    return QStringLiteral("open_in_new");
}

bool NotificationHistoryRules::popsBeforeAction(const NotificationActionModel &a) {
    return a.type == NotificationActionType::deeplink || a.type == NotificationActionType::input;
}

// Rounds to the nearest minute, so 29 seconds are "under a minute" and 30 are "~1 min". 3570
// seconds round to 60 minutes and move on to the hours, where anything below two full hours is "~1
// hour"; 9000 seconds, 2.5 hours, become "~3 hours".
QString NotificationHistoryRules::humanCountdown(qint64 s) {
    if (s < 1) return QStringLiteral("any moment now");
    const qint64 m = std::lround(double(s) / 60.0);
    if (m < 1) return QStringLiteral("under a minute");
    if (m < 60) return QStringLiteral("~%1 min").arg(m);
    const double h = double(s) / 3600.0;
    if (h >= 2) return QStringLiteral("~%1 hours").arg(std::lround(h));
    return QStringLiteral("~1 hour");
}

// No value means there is no status at all; zero means that the time is up or that none was given.
std::optional<qint64> NotificationHistoryRules::liveNextCheckSeconds(const std::optional<Json> &status, qint64 elapsed) {
    if (!status) return std::nullopt;
    const Json *v = json::present(*status, "next_check_seconds");
    // A fraction is cut off, and a missing or non-numeric field counts as zero.
    const qint64 n = v && v->is_number() ? qint64(std::trunc(v->get<double>())) : 0;
    if (n < 1) return 0;
    // With 90 seconds announced and 60 elapsed, 30 remain; after 120 the result stays at 0 instead
    // of going negative.
    return std::max<qint64>(0, n - elapsed);
}

// The slider has one step beyond the ten daily limits: 10.4 rounds to 10, 11 means unlimited and
// gives -1, and 0 is raised to 1.
int NotificationHistoryRules::limitFromSlider(double value) {
    const int n = int(std::lround(value));
    return n > 10 ? -1 : std::max(1, n);
}

// The inverse for limits from 1 to 10: -1 goes back to position 11.
int NotificationHistoryRules::sliderFromLimit(int limit) { return limit > 0 ? limit : 11; }

// A stored 25 is cut to 10, the highest limit the slider can show; zero or less is read as
// unlimited.
int NotificationHistoryRules::limitFromStored(qint64 stored) { return stored > 0 ? int(std::clamp<qint64>(stored, 1, 10)) : -1; }

QString NotificationHistoryRules::limitPill(int limit) {
    return limit > 0 ? QStringLiteral("%1 / day").arg(limit) : QStringLiteral("∞ unlimited");
}

} // namespace qh
