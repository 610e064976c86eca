#pragma once
#include <QSet>
#include <QString>
#include <optional>

#include "platform/time/clock.h"

namespace qh {

// When to mirror a run's progress into its thread: soon after a step changes, rarely while only
// text streams, never twice for the same state.
class ProgressFlushPolicy {
public:
    static constexpr platform::Micros IdleGap = std::chrono::seconds(20);
    static constexpr platform::Micros MinGap = std::chrono::seconds(5);

    bool shouldFlush(qsizetype events, bool last, platform::Timestamp now, const QString &transcript) const;
    void written(platform::Timestamp at, qsizetype events, const QString &transcript);
    // A step that starts or ends, or an error: a new key makes the next write due sooner.
    void milestone(const QString &key);

    std::optional<platform::Timestamp> writtenAt;
    qsizetype writtenEvents = -1;
    QString writtenTranscript;
    bool dirty = false;
    QSet<QString> milestones;
};

} // namespace qh
