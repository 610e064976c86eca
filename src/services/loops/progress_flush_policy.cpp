/*
 * Decides whether progress is due to be written by comparing the current event count, transcript
 * and time with those noted at the last write.
 */
#include "services/loops/progress_flush_policy.h"

namespace qh {

bool ProgressFlushPolicy::shouldFlush(qsizetype events, bool last, platform::Timestamp now,
                                      const QString &transcript) const {
    if (events == 0 && transcript.isEmpty()) return false;
    if (events == writtenEvents && transcript == writtenTranscript) return false;
    if (last || !writtenAt) return true;
    const std::int64_t since = now.micros() - writtenAt->micros();
    // At 7 s after a write a new step is due, but text alone waits until 20 s.
    if (since < MinGap.count()) return false;
    if (dirty) return true;
    return since >= IdleGap.count();
}

void ProgressFlushPolicy::written(platform::Timestamp at, qsizetype events, const QString &transcript) {
    writtenAt = at;
    writtenEvents = events;
    writtenTranscript = transcript;
    dirty = false;
}

void ProgressFlushPolicy::milestone(const QString &key) {
    // Keys outlive written(), so a repeated one doesn't set dirty again.
    if (milestones.contains(key)) return;
    milestones.insert(key);
    dirty = true;
}

} // namespace qh
