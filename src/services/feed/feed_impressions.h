#pragma once
#include <QStringList>
#include <qcorotask.h>

namespace qh {

// The queue of feed impressions, one per process (a permanent registry entry); sign-out
// flushes and resets it.
// Still to come: the visibility rule, batched reports, and a flush that sends before it resets.
class FeedImpressions {
public:
    static FeedImpressions &instance();

    void record(const QString &postId) { _queued.append(postId); }
    const QStringList &queued() const { return _queued; }
    // Sends what is queued (nothing is sent until the feed exists) and resets the state.
    QCoro::Task<> flushAndReset();

private:
    QStringList _queued;
};

} // namespace qh
