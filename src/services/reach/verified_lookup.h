#pragma once
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/result_slot.h"
#include "platform/time/clock.h"

namespace qh {

// Whether a person (by user id) is verified, for every badge of the app: one cache of answers
// trusted for ten minutes, and the questions of one moment gathered into one request of up to
// 200 ids, sent 60 ms after the first of them. Surfaces that got the flag with their own data
// remember it, so that nothing is asked for them.
class VerifiedLookup : public QObject {
    Q_OBJECT
public:
    static constexpr int BatchSize = 200;
    static constexpr auto GatherDelay = std::chrono::milliseconds(60);
    static constexpr auto RequestTimeout = std::chrono::seconds(15);
    static constexpr auto AnswerLife = std::chrono::seconds(600);
    static constexpr int CacheCeiling = 5000;

    explicit VerifiedLookup(QObject *parent = nullptr);
    ~VerifiedLookup() override;

    // The registered instance, registering a permanent one when none is there.
    static VerifiedLookup &instance();

    // The cached answer for the trimmed id while it is at most ten minutes old, else none.
    std::optional<bool> cached(const QString &userId) const;
    // False at once for an empty id; a fresh cached answer at once; otherwise the answer of the
    // next batch (a question already waiting for the id is shared). A failed request answers
    // false and caches nothing.
    QCoro::Task<bool> isVerified(QString userId);
    // Asks about every non-empty id and drops the answers (warms the cache for a list).
    void prefetch(const QStringList &userIds);
    // Stores the flag as a fresh answer; waiting questions are left to their batch.
    void remember(const QString &userId, bool verified);
    // Back to the first state: every waiting question answers false and late answers are dropped.
    void clear();

    int cacheSize() const { return static_cast<int>(_answers.size()); }

protected:
    // The verified ids among the batch; none when the server gave no usable answer.
    virtual QCoro::Task<std::optional<QSet<QString>>> askBatch(QStringList userIds);

private:
    using Question = platform::ResultSlot<bool>;
    struct Answer {
        bool verified = false;
        platform::Timestamp at;
    };

    void sendQueue();
    QCoro::Task<> answerBatch(QStringList batch, QList<std::shared_ptr<Question>> questions);
    void trim();

    QHash<QString, Answer> _answers;
    QHash<QString, std::shared_ptr<Question>> _waiting;
    QStringList _queue;
    platform::TimerHandle _flushTimer;
};

} // namespace qh
