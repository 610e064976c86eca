/*
 * Reads loosely typed JSON values as one of five known levels and decides which to offer, show or
 * send. All reading goes through reasoningEffortLevel. reasoningEffortsOf gives a model entry's
 * offered list, and the send, shown and choices functions weigh the chosen and default values
 * against such a list.
 */
#include "services/storage/reasoning_effort.h"
#include <QSet>
#include "platform/json_fields.h"

namespace qh {

namespace {
// The order here is the order reasoningEffortsOf returns. A new level also needs its own case in
// reasoningEffortLabel, whose last line gives "Max" to whatever is left.
const QList<QString> &levels() {
    static const QList<QString> l = {QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high"),
                                     QStringLiteral("xhigh"), QStringLiteral("max")};
    return l;
}
} // namespace

ReasoningEffort reasoningEffortLevel(const Json &value) {
    if (!value.is_string()) return std::nullopt;
    // " High " gives "high"; a number, a null or an unknown word gives none.
    const QString t = json::string(&value).trimmed().toLower();
    if (levels().contains(t)) return t;
    return std::nullopt;
}

QList<QString> reasoningEffortsOf(const Json *entry) {
    QList<QString> out;
    const Json *efforts = entry ? json::array(json::member(*entry, "reasoning_efforts")) : nullptr;
    if (!efforts) return out;
    QSet<QString> named;
    for (const Json &e : *efforts)
        if (auto l = reasoningEffortLevel(e)) named.insert(*l);
    // Walking levels() instead of the entry's own list sorts the result and drops duplicates:
    // ["high", "LOW", "high"] gives low, high.
    for (const QString &l : levels())
        if (named.contains(l)) out << l;
    return out;
}

ReasoningEffort defaultReasoningEffortOf(const Json *entry) {
    const Json *named = entry ? json::member(*entry, "default_reasoning_effort") : nullptr;
    if (!named) return std::nullopt;
    const ReasoningEffort l = reasoningEffortLevel(*named);
    // A default counts only when the same entry also offers it.
    if (l && reasoningEffortsOf(entry).contains(*l)) return l;
    return std::nullopt;
}

ReasoningEffort reasoningEffortToSend(const Json &chosen, const Json &modelDefault, const QList<QString> &offered) {
    const ReasoningEffort c = reasoningEffortLevel(chosen);
    // A choice equal to the default gives none, and so does one that is not offered. With default
    // "medium" and all levels offered, "medium" gives none and "high" gives "high"; without a
    // default, any offered choice is returned.
    if (c && offered.contains(*c) && c != reasoningEffortLevel(modelDefault)) return c;
    return std::nullopt;
}

ReasoningEffort reasoningEffortShown(const Json &chosen, const Json &modelDefault, const QList<QString> &offered) {
    // Unlike reasoningEffortToSend, a choice equal to the default is returned here. A choice that
    // is not offered falls through to the default.
    if (const ReasoningEffort c = reasoningEffortLevel(chosen); c && offered.contains(*c)) return c;
    if (const ReasoningEffort d = reasoningEffortLevel(modelDefault); d && offered.contains(*d)) return d;
    return std::nullopt;
}

QList<ReasoningEffort> reasoningEffortChoices(const Json &modelDefault, const QList<QString> &offered) {
    QList<ReasoningEffort> out;
    const ReasoningEffort d = reasoningEffortLevel(modelDefault);
    // With low and high offered, default "max" gives none, low, high, while default "high" gives
    // just low, high.
    if (!(d && offered.contains(*d))) out << std::nullopt;
    for (const QString &l : offered) out << l;
    return out;
}

QString reasoningEffortLabel(const Json &value) {
    const ReasoningEffort l = reasoningEffortLevel(value);
    if (!l) return QStringLiteral("Default");
    if (*l == QLatin1String("low")) return QStringLiteral("Low");
    if (*l == QLatin1String("medium")) return QStringLiteral("Medium");
    if (*l == QLatin1String("high")) return QStringLiteral("High");
    if (*l == QLatin1String("xhigh")) return QStringLiteral("Extra high");
    return QStringLiteral("Max");
}

} // namespace qh
