#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// One event of the turn in view, as the transcript's list draws it. Rows are keyed by their
// place in the turn: a changed event (a settled step, the growing reasoning) updates its row.
struct ChatEventRow {
    QString id;
    QString kind;    // the event's class name
    QString text;    // a text segment's text, a step's summary, a tool's name, a status line
    QString status;  // a step's, tool's or gate's status
    QVariantMap payload;  // the event's stored form, for the cards that need more

    static ChatEventRow of(const AnswerEngineEventPtr &event, qsizetype index);
    QString key() const { return id; }
    static QList<QByteArray> roleNames();
    QVariant value(int role) const;
    bool operator==(const ChatEventRow &) const = default;
};

} // namespace qh
