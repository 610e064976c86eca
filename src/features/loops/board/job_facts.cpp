/*
 * Turns a card's stored agent task into the facts shown for a video job: three lines on scripts,
 * making and posting, and the planned rows of its series. linesOf asks isVideoJob first, then
 * reads the series, authorization and budget of the task and fits them into wording from the
 * jobFacts part of the activity contract. Lookups go through _map and jfText, so a value that is
 * no object reads as an empty object and a null or absent one as empty text, and nested reads need
 * no checks of their own.
 */
#include "features/loops/board/job_facts.h"

#include <QDate>
#include <QLocale>
#include <cmath>
#include "services/loops/model/loop.h"
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"
#include "services/agent/runs/contract_tables.h"

namespace qh {

namespace {

QString jfText(const Json *v) { return v && !v->is_null() ? json::text(v) : QString(); }

} // namespace

// The fallback is one static empty object, so the returned reference stays valid as long as the
// document the value came from, and callers may hold it.
const Json &JobFacts::_map(const Json *value) {
    static const Json empty = Json::object();
    return value && value->is_object() ? *value : empty;
}

const Json &JobFacts::_j() { return _map(json::member(Contract::activityDocument(), "jobFacts")); }

QString JobFacts::_word(const char *entry, const char *key) { return jfText(json::member(_map(json::member(_j(), entry)), key)); }

// A non-empty series in the task decides alone; the card's link and context count only without
// one. A missing kind still passes: a series holding just "rows" has the empty kind, which is not
// "posts", so the answer is true.
bool JobFacts::isVideoJob(const Loop &card) {
    const Json &task = _map(card.agentTask ? &*card.agentTask : nullptr);
    const Json &series = _map(json::member(task, "series"));
    QString kind;
    if (!series.empty()) {
        kind = jfText(json::member(series, "kind"));
    } else {
        if (card.seriesLoopId.value_or(QString()).trimmed().isEmpty()) return false;
        kind = jfText(json::member(card.context, "plan_kind"));
    }
    return kind != QLatin1String("posts");
}

// Accepts an array or comma-separated text. A name without a contract label gets a capital first
// letter, so an unlabelled "foo" shows as "Foo".
QString JobFacts::_platforms(const Json &value) {
    QStringList parts;
    if (value.is_array()) {
        for (const Json &v : value) parts << jfText(&v);
    } else {
        parts = jfText(&value).split(u',');
    }
    // Seeding the list puts this platform first in the result, even when the value is empty.
    QStringList keys{QStringLiteral("quarnhold")};
    for (QString p : parts) {
        p = p.trimmed().toLower();
        if (p.isEmpty()) continue;
        // Renamed before the duplicate check, so "Twitter, x" adds "x" once.
        if (p == QLatin1String("twitter")) p = QStringLiteral("x");
        if (!keys.contains(p)) keys << p;
    }
    QStringList names;
    for (const QString &key : keys) {
        const QString label = Contract::platformLabel(key);
        names << (label.isEmpty() ? key.left(1).toUpper() + key.mid(1) : label);
    }
    return names.join(QStringLiteral(", "));
}

QList<JobFacts::PlanRow> JobFacts::planRowsOf(const Loop &card) {
    QList<PlanRow> out;
    const Json &task = _map(card.agentTask ? &*card.agentTask : nullptr);
    const Json *rows = json::array(json::member(_map(json::member(task, "series")), "rows"));
    if (!rows) return out;
    for (const Json &row : *rows) {
        // Entries that are no objects or have no title are dropped, so the result can be shorter
        // than the stored array and its indexes need not match.
        if (!row.is_object()) continue;
        const QString title = jfText(json::member(row, "title")).trimmed();
        if (title.isEmpty()) continue;
        const QString status = jfText(json::member(row, "status")).trimmed().toLower();
        // Compared after trimming and lower-casing, so " Approved " counts. Any other status, the
        // empty one included, reads as asking first.
        const bool approved = status == QLatin1String("approved") || status == QLatin1String("script approved") ||
                              status == QLatin1String("approved script");
        out << PlanRow{dayWords(jfText(json::member(row, "date")).trimmed()),
                       approved ? QStringLiteral("Approved") : QStringLiteral("Asks you first"), title};
    }
    return out;
}

QString JobFacts::dayWords(const QString &text) {
    // Anchored at the start only, so what follows the date is dropped: "2025-03-04T09:00" gives
    // "Tue 4 Mar".
    static const platform::text::EcmaRegex date(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"));
    const platform::text::EcmaRegex::Match m = date.match(text);
    if (!m.hasMatch()) return text;
    // Day 31 of a 30-day month rolls into the next month, as a calendar date in UTC would.
    const QDate day = QDate(m.captured(1).toInt(), m.captured(2).toInt(), 1).addDays(m.captured(3).toInt() - 1);
    // Month 13 gives an invalid date that stays invalid after adding days, and the text comes back
    // unchanged.
    if (!day.isValid()) return text;
    // The C locale keeps the day and month names in English whatever the system language is.
    const QLocale c = QLocale::c();
    return c.dayName(day.dayOfWeek(), QLocale::ShortFormat) + u' ' + QString::number(day.day()) + u' ' +
           c.monthName(day.month(), QLocale::ShortFormat);
}

QStringList JobFacts::linesOf(const Loop &card) {
    if (!isVideoJob(card)) return {};
    const Json &task = _map(card.agentTask ? &*card.agentTask : nullptr);
    const Json &series = _map(json::member(task, "series"));
    const Json &auth = _map(json::member(task, "authorization"));
    const Json &budget = _map(json::member(task, "budget"));
    // Any one of three signs is enough: a plan board id, at least one titled row, or a plan row id
    // in the card's context.
    const bool hasPlan = !jfText(json::member(_map(json::member(series, "plan")), "boardId")).trimmed().isEmpty() ||
                         !planRowsOf(card).isEmpty() || !jfText(json::member(card.context, "plan_row_id")).trimmed().isEmpty();

    // Without a plan the scripts count as handed over, whatever the authorization says.
    const QString scripts = !hasPlan || jfText(json::member(auth, "script")) == QLatin1String("agent")
                                ? _word("words", "handedOver")
                                : _word("words", "kept");

    const Json *capValue = json::member(budget, "creditsMax");
    // The second spelling is read only when the first is absent or null; a creditsMax of 0 is
    // still the value used.
    if (!capValue || capValue->is_null()) capValue = json::member(budget, "credits_max");
    std::optional<double> cap;
    if (capValue && capValue->is_number()) cap = capValue->get<double>();
    else if (capValue) {
        bool ok = false;
        const double parsed = jfText(capValue).trimmed().toDouble(&ok);
        // Text that is not a number leaves the cap empty, which leads to the allowance wording
        // below.
        if (ok) cap = parsed;
    }
    const bool explicitCap = json::isTrue(budget, "explicit");
    // A cap is named only when the budget marks it explicit and it is finite and above zero; the
    // finite check must come before llround, which has no defined result for infinity. A cap of
    // 249.6 is shown as 250.
    const QString credits = explicitCap && cap && std::isfinite(*cap) && *cap > 0
                                ? Contract::fillWords(_word("making", "capped"), Json{{"n", std::llround(*cap)}})
                                : _word("making", "allowance");

    const QString posting =
        jfText(json::member(auth, "publish")) == QLatin1String("auto")
            ? Contract::fillWords(_word("posting", "handedOver"),
                                  Json{{"platforms", toStd(_platforms(json::valueOf(auth, "publish_to")))}})
            : _word("posting", "kept");

    return {_word("words", "label") + QStringLiteral(": ") + scripts,
            _word("making", "label") + QStringLiteral(": ") +
                (hasPlan ? _word("making", "planned") : _word("making", "unplanned")) + QStringLiteral(", ") + credits,
            _word("posting", "label") + QStringLiteral(": ") + posting};
}

} // namespace qh
