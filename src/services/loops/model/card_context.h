#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include "platform/json.h"

namespace qh {

// The context facts of a card or an action-required event (titles, sending agent, season and
// episode, plan links, avatars), read once from the many spellings their writers use.
class CardContext {
public:
    CardContext() = delete;

    // The normalised context found in the maps and in each one's "context", "widgetConfig",
    // "run" and "agent_task"; never fails, empty when nothing is found.
    static Json read(const QList<Json> &maps);
    // The same read of a card: its stored context, then its own facts (origin, avatar), its run
    // and its task, read in place rather than copied into one map.
    static Json readCard(const Json &stored, const Json &facts, const Json &run, const Json &task);
    // An empty default title ("Untitled video", "New chat", …) rather than a real one.
    static bool placeholderTitle(const QString &title);
    // "From your posting calendar: Fri 7 Mar" or "From your season plan: Ep 3 · …"; empty when
    // the card comes from no plan.
    static QString planLine(const Json &context);
    // "2025-03-07" becomes "7 Mar"; any other text stays as written.
    static QString _shortDay(const QString &text);
    // The series, season/episode and content lines, each only when it says something new.
    static QStringList lines(const Json &context, const QString &title);
    // The trimmed text of a string, else empty.
    static QString _str(const Json *value);
    // The value when it is a map, else the empty map.
    static const Json &_map(const Json *value);
};

} // namespace qh
