/*
 * Turns a caught card's stored maps into the short English lines and link buttons shown with it.
 * Each public reading starts from the ask, trigger or source map, treats an absent or non-object
 * map as having no fields, and falls back to an empty result or a general phrase. Links pass a
 * pattern chosen by their kind before they become a QUrl. Dates are worded by calendar day in the
 * computer's local zone, against a "now" that the caller may supply. The card itself is only read.
 */
#include "services/loops/model/loop_ask.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include "services/loops/model/activity_clock.h"
#include "services/loops/model/loop.h"
#include "platform/json_fields.h"

namespace qh {
namespace {

QDateTime askLocal(platform::Timestamp t) { return QDateTime::fromMSecsSinceEpoch(t.millis(), Qt::LocalTime); }

QString askText(const Json *map, std::string_view key) {
    return map ? json::string(*map, key).trimmed() : QString();
}

// The pointer refers into the card's own optional, so it is valid only while that card lives
// unchanged. Null covers both an absent value and one that is not an object, and askText accepts
// it.
const Json *askMap(const std::optional<Json> &v) { return v && v->is_object() ? &*v : nullptr; }

// Built once: the links a caught message may carry, by kind.
const QRegularExpression &askGuard(const QString &type) {
    static const QRegularExpression maps(QStringLiteral("^https://(www\\.)?google\\.[a-z.]{2,}/maps/search/"));
    // Anchored at both ends, so nothing may follow the number. Spaces and dashes count towards the
    // six characters and are taken out later, in actions().
    static const QRegularExpression tel(QStringLiteral("^tel:\\+?[\\d\\s-]{6,}$"));
    static const QRegularExpression wa(QStringLiteral("^https://wa\\.me/\\d{6,}"));
    static const QRegularExpression gmail(QStringLiteral("^https://mail\\.google\\.com/"));
    // The host must end in a dot and at least two letters, followed by a slash or the end of the
    // text; a numeric host or one with a port does not match.
    static const QRegularExpression pay(QStringLiteral("^https://[^/\\s]+\\.[a-z]{2,}(/|$)"),
                                        QRegularExpression::CaseInsensitiveOption);
    // An empty negative lookahead fails at every position, so a type without a pattern of its own
    // matches no link.
    static const QRegularExpression none(QStringLiteral("(?!)"));
    if (type == QLatin1String("maps")) return maps;
    if (type == QLatin1String("call")) return tel;
    if (type == QLatin1String("reply")) return wa;
    if (type == QLatin1String("open_email")) return gmail;
    if (type == QLatin1String("pay")) return pay;
    return none;
}

// Whole numbers are milliseconds since the epoch and texts are ISO-8601, read as local time when
// they carry no offset. A fractional number, a blank text or an unparsable one gives none.
std::optional<platform::Timestamp> askDate(const Json *v) {
    if (!v) return std::nullopt;
    if (v->is_number_integer()) return platform::Timestamp::fromMillis(v->get<std::int64_t>());
    if (!v->is_string()) return std::nullopt;
    const QString text = QString::fromStdString(v->get<std::string>()).trimmed();
    if (text.isEmpty()) return std::nullopt;
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid()) dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid()) return std::nullopt;
    return platform::Timestamp::fromDateTime(dt);
}

} // namespace

QString LoopAsk::verdictLine(const Loop &card) {
    const Json *ask = askMap(card.ask);
    const Json *verdict = ask ? json::member(*ask, "verdict") : nullptr;
    // Any other verdict, or none, leaves the line empty. Unlike the other readings, this one does
    // not ask whether the card is an ask card.
    if (verdict && verdict->is_object() && json::string(*verdict, "value") == QLatin1String("not_useful"))
        return QStringLiteral("Marked not useful. I'll catch fewer like this.");
    return {};
}

QList<AskAction> LoopAsk::actions(const Loop &card) {
    QList<AskAction> out;
    const Json *ask = askMap(card.ask);
    const Json *list = ask ? json::member(*ask, "actions") : nullptr;
    if (!card.isAskCard() || !list || !list->is_array()) return out;
    for (const Json &e : *list) {
        if (!e.is_object()) continue;
        const QString type = askText(&e, "type");
        QString url = askText(&e, "url");
        // A refused link drops only its own entry; the rest keep their stored order.
        if (!askGuard(type).match(url).hasMatch()) continue;
        // Must come after the pattern check and before the strict parse, which rejects spaces:
        // "tel:12-34 56" passes the pattern and becomes "tel:123456".
        if (type == QLatin1String("call")) url.remove(QRegularExpression(QStringLiteral("[\\s-]")));
        const QUrl uri(url, QUrl::StrictMode);
        if (!uri.isValid()) continue;
        QString label = askText(&e, "label");
        QString icon;
        if (type == QLatin1String("maps")) { icon = QStringLiteral("place"); if (label.isEmpty()) label = QStringLiteral("Find a shop"); }
        else if (type == QLatin1String("call")) { icon = QStringLiteral("phone"); if (label.isEmpty()) label = QStringLiteral("Call"); }
        else if (type == QLatin1String("reply")) { icon = QStringLiteral("reply"); if (label.isEmpty()) label = QStringLiteral("Reply on WhatsApp"); }
        else if (type == QLatin1String("pay")) { icon = QStringLiteral("open_in_new"); if (label.isEmpty()) label = QStringLiteral("Pay"); }
        else { icon = QStringLiteral("mail"); if (label.isEmpty()) label = QStringLiteral("Open email"); }
        // The last icon branch can only be "open_email", since the pattern check has already
        // turned away unknown types.
        out.append(AskAction{label, uri, icon});
    }
    return out;
}

// Gives "Tue 5 May": English names whatever the system language, and no leading zero on the day.
QString LoopAsk::_dayMonth(Timestamp t) {
    const QDateTime d = askLocal(t);
    const QLocale en(QLocale::English);
    return en.toString(d.date(), QStringLiteral("ddd")) + QLatin1Char(' ') + QString::number(d.date().day()) +
           QLatin1Char(' ') + en.toString(d.date(), QStringLiteral("MMM"));
}

QString LoopAsk::_whenSaid(std::optional<Timestamp> t, Timestamp now) {
    if (!t) return {};
    const QDate day = askLocal(*t).date();
    const QLocale en(QLocale::English);
    if (day == askLocal(now).date()) return QStringLiteral("today");
    // The calendar day before, not the date 24 hours back: daylight-saving days have 23 or 25 hours.
    if (day == askLocal(now).date().addDays(-1)) return QStringLiteral("yesterday");
    const std::int64_t before = now.millis() - t->millis();
    // 518,400,000 ms is six days. On a Wednesday at 10:00, a message from the previous Thursday at
    // 11:00 is 5 days 23 hours old and reads "Thu"; one from 09:00 that day is past the limit and
    // gets day and month. A time ahead of now, beyond today, makes the difference negative and
    // also gets the date.
    if (before >= 0 && before < 518'400'000) return en.toString(day, QStringLiteral("ddd"));
    return QString::number(day.day()) + QLatin1Char(' ') + en.toString(day, QStringLiteral("MMM"));
}

QString LoopAsk::whenLine(const Loop &card, std::optional<Timestamp> now) {
    if (!card.isAskCard()) return {};
    const Json *trigger = askMap(card.trigger);
    const QString type = askText(trigger, "type");
    QString x = askText(trigger, "label");
    // The label is preferred and the reference stands in for it; with neither, the two "before"
    // phrases drop the name.
    if (x.isEmpty()) x = askText(trigger, "ref");
    if (type == QLatin1String("before_person"))
        return x.isEmpty() ? QStringLiteral("I'll remind you before you go") : QStringLiteral("I'll remind you before you visit ") + x;
    if (type == QLatin1String("before_place"))
        return x.isEmpty() ? QStringLiteral("I'll remind you before you go") : QStringLiteral("I'll remind you before you go to ") + x;
    if (type == QLatin1String("leaving_home")) return QStringLiteral("When you leave home");
    if (type == QLatin1String("evening")) return QStringLiteral("This evening");
    // The triggers above need no due time, so this check has to stay below them. From here on a
    // card without one has nothing to say.
    if (!card.dueAt) return {};
    if (type == QLatin1String("time")) {
        const QDateTime due = askLocal(*card.dueAt);
        const QString clock = QLocale(QLocale::English, QLocale::UnitedStates).toString(due.time(), QStringLiteral("h:mm AP"));
        if (due.date() == askLocal(now.value_or(ActivityClock::now())).date()) return QStringLiteral("Today at ") + clock;
        return _dayMonth(*card.dueAt) + QStringLiteral(" at ") + clock;
    }
    // Reached by every remaining trigger type, including an absent trigger: only the day is given,
    // since the clock time is shown for "time" alone.
    return QStringLiteral("By ") + _dayMonth(*card.dueAt);
}

QString LoopAsk::fromLine(const Loop &card, std::optional<Timestamp> now) {
    if (!card.isAskCard()) return {};
    const Json *source = askMap(card.source);
    const Json *ask = askMap(card.ask);
    const QString kind = askText(source, "kind");
    const QString from = askText(source, "from");
    // Either sign is enough: the stored direction, or a sender written as "me" in any letter case.
    const bool promised = askText(ask, "direction") == QLatin1String("user_promised") || from.toLower() == QLatin1String("me");
    // Only the WhatsApp lines use this. Without a readable time the suffix stays empty, so no
    // stray separator is left at the end.
    const QString when = _whenSaid(source ? askDate(json::member(*source, "at")) : std::nullopt, now.value_or(ActivityClock::now()));
    const QString suffix = when.isEmpty() ? QString() : QStringLiteral(" · ") + when;
    if (kind == QLatin1String("whatsapp")) {
        const QString title = askText(source, "chat_title");
        // A group is named only when it has a title; otherwise the line falls back to the plain
        // WhatsApp wording.
        const QString group = askText(source, "chat") == QLatin1String("group") && !title.isEmpty() ? QStringLiteral(" in ") + title : QString();
        if (promised) return QStringLiteral("You promised on WhatsApp") + group + suffix;
        // With no sender, a group titled "Book club" and a message from the day before, this gives
        // "Someone asked in Book club · yesterday".
        return (from.isEmpty() ? QStringLiteral("Someone") : from) + QStringLiteral(" asked") +
               (group.isEmpty() ? QStringLiteral(" on WhatsApp") : group) + suffix;
    }
    if (kind == QLatin1String("email")) {
        // The first non-empty of label, sender and sender domain names the email.
        QString who = askText(source, "label");
        if (who.isEmpty()) who = from;
        if (who.isEmpty()) who = askText(source, "sender_domain");
        return who.isEmpty() ? QStringLiteral("From an email") : QStringLiteral("From an email: ") + who;
    }
    if (kind == QLatin1String("chat")) return QStringLiteral("You said this in chat");
    if (kind == QLatin1String("journal")) return QStringLiteral("From your journal");
    // Also the answer for an ask card with no source map, whose kind reads as empty.
    return QStringLiteral("Caught for you");
}

} // namespace qh
