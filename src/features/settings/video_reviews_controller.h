#pragma once
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "services/publishing/video_review_service.h"

namespace qh {

// The video reviews page: one live list per tab ("pending", "approved", "all"), each started
// when its tab is first shown and kept for the life of the page, the three decisions on a
// card, and the check of reviews whose publishing is under way (every 30 s while the app is
// in front, or at once when the person taps the card's publishing line).
class VideoReviewsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Each entry: {reviewId, videoUrl, thumbnailUrl, title, description, status, badgeLabel,
    // badgeColor, dateText, isPending, isProcessing}
    Q_PROPERTY(QVariantList pending READ pending NOTIFY listsChanged)
    Q_PROPERTY(QVariantList approved READ approved NOTIFY listsChanged)
    Q_PROPERTY(QVariantList all READ all NOTIFY listsChanged)
public:
    explicit VideoReviewsController(QObject *parent = nullptr);
    ~VideoReviewsController() override;

    static constexpr std::chrono::seconds CheckEvery{30};

    QVariantList pending() const { return entries(QStringLiteral("pending")); }
    QVariantList approved() const { return entries(QStringLiteral("approved")); }
    QVariantList all() const { return entries(QStringLiteral("all")); }

    // Starts the kind's live list once; later calls keep the running one.
    Q_INVOKABLE void watch(const QString &kind);
    // Whether the kind's list has not arrived yet (the tab shows its spinner).
    Q_INVOKABLE bool waiting(const QString &kind) const { return !_lastReviews.contains(kind); }

    Q_INVOKABLE void approve(const QString &reviewId);
    Q_INVOKABLE void edit(const QString &reviewId);
    // After the person confirmed.
    Q_INVOKABLE void reject(const QString &reviewId);
    Q_INVOKABLE void checkStatus(const QString &reviewId);

    // "N min ago", "N hours ago", "N days ago", else day/month/year.
    static QString formatDate(const QDateTime &date, const QDateTime &now = QDateTime::currentDateTime());
    static QVariantMap badgeOf(const QString &status);

    // One tick of the publishing check (the timer's, and tests').
    QCoro::Task<void> checkProcessingReviews();
    QList<VideoReview> lastReviews(const QString &kind) const { return _lastReviews.value(kind); }

signals:
    void listsChanged();
    // A result the page shows at the bottom: title may be empty (a floating one).
    void snackbar(const QString &title, const QString &message, const QString &color, int millis);

private:
    QVariantList entries(const QString &kind) const;
    std::optional<VideoReview> find(const QString &reviewId) const;
    QCoro::Task<void> _approve(VideoReview review);
    QCoro::Task<void> _edit(VideoReview review);
    QCoro::Task<void> _reject(QString reviewId);
    QCoro::Task<void> _manualCheck(QString reviewId);

    QHash<QString, QList<VideoReview>> _lastReviews;
    QHash<QString, std::shared_ptr<platform::Subscription>> _streams;
    QSet<QString> _checkingReviewIds;
    QTimer _processingTimer;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh
