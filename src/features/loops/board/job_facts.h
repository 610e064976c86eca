#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include "platform/json.h"

namespace qh {

class Loop;

// What a video job was handed, from its stored task only (never from an agent's words): who
// writes the scripts, how the videos are made and within which credits, whether posting asks
// first; and the planned rows of a series.
class JobFacts {
public:
    JobFacts() = delete;

    struct PlanRow {
        QString date;
        QString status;
        QString title;
        bool operator==(const PlanRow &) const = default;
    };

    static bool isVideoJob(const Loop &card);
    // Three lines, or none for a card that is not a video job.
    static QStringList linesOf(const Loop &card);
    static QList<PlanRow> planRowsOf(const Loop &card);
    // "Tue 4 Mar" for a text that begins with a date, else the text as it is.
    static QString dayWords(const QString &text);

    static const Json &_j();
    static QString _word(const char *entry, const char *key);
    static QString _platforms(const Json &value);
    static const Json &_map(const Json *value);
};

} // namespace qh
