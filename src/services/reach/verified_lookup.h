#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace qh {

// Whether a person (by user id) is a verified real person, as the badges read it: a cache of
// answers and an asynchronous ask. The profile subsystem batches the asks to the server; the
// base class here answers from its cache only, and tests override ask().
// Still to come: ten-minute freshness, batched asks to the server, shared in-flight asks and prefetch.
class VerifiedLookup : public QObject {
    Q_OBJECT
public:
    explicit VerifiedLookup(QObject *parent = nullptr);
    ~VerifiedLookup() override;

    // The registered instance, registering a permanent one when none is there.
    static VerifiedLookup &instance();

    // The fresh cached answer for the trimmed id, nullopt when unknown.
    virtual std::optional<bool> cached(const QString &userId) const;
    // The answer for the trimmed id: false at once for an empty id, the cached answer when
    // fresh, otherwise ask()'s answer (cached; a failed ask answers false, caching nothing).
    QCoro::Task<bool> isVerified(QString userId);

    void remember(const QString &userId, bool verified);
    void clear();

protected:
    // nullopt when the answer could not be had.
    virtual QCoro::Task<std::optional<bool>> ask(QString userId);

private:
    QHash<QString, bool> _answers;
};

} // namespace qh
