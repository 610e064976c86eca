#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include "services/story/story_message.h"

namespace qh {

// One message of the thread as the story screen shows it.
struct StoryBeatRow {
    QString id;
    bool isUser = false;
    QString content;
    QString status;      // "sending", "sent", "failed"
    QString energy;      // the scored move's energy, else the picked move's, else empty
    QString resultText;  // the scored move: "Love · 80%", or empty

    static StoryBeatRow of(const StoryMessage &m);
    QString key() const { return id; }
    static QList<QByteArray> roleNames() { return {"messageId", "isUser", "content", "status", "energy", "resultText"}; }
    QVariant value(int position) const;
    friend bool operator==(const StoryBeatRow &, const StoryBeatRow &) = default;
};

} // namespace qh
