#pragma once
#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "services/avatar/avatar_option.h"
#include "services/posts/scheduled_posts_service.h"

namespace qh {

// The analytics page's state: posting analytics, optimal slots and the engagement summary of
// the chosen avatar and period, the avatar list, and the refresh of the platforms' figures.
// Loads when it is made; the newest load's answers win.
class AnalyticsDashboardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY changed)
    Q_PROPERTY(bool hasAnalytics READ hasAnalytics NOTIFY changed)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    Q_PROPERTY(int period READ period NOTIFY changed)
    Q_PROPERTY(QVariantList periodChips READ periodChips NOTIFY changed)
    Q_PROPERTY(QVariantList avatarChips READ avatarChips NOTIFY changed)
    Q_PROPERTY(QVariantMap hero READ hero NOTIFY changed)
    Q_PROPERTY(QVariantList engagementTiles READ engagementTiles NOTIFY changed)
    Q_PROPERTY(QString platformHeading READ platformHeading NOTIFY changed)
    Q_PROPERTY(QVariantList platformRows READ platformRows NOTIFY changed)
    Q_PROPERTY(QVariantList leaderboardRows READ leaderboardRows NOTIFY changed)
    Q_PROPERTY(QVariantList topPosts READ topPosts NOTIFY changed)
    Q_PROPERTY(QVariantMap insights READ insights NOTIFY changed)
    Q_PROPERTY(QVariantList contentMix READ contentMix NOTIFY changed)
public:
    explicit AnalyticsDashboardController(QObject *parent = nullptr);
    ~AnalyticsDashboardController() override;

    const std::optional<SchedulerAnalytics> &analytics() const { return _analytics; }
    const std::optional<Json> &engagementSummary() const { return _summary; }
    const QList<OptimalSlot> &optimalSlots() const { return _slots; }
    bool isLoading() const { return _isLoading; }
    bool isSyncing() const { return _isSyncing; }
    bool hasAnalytics() const { return _analytics.has_value(); }
    int period() const { return _period; }
    std::optional<QString> lastSyncedAt() const { return _lastSyncedAt; }
    int refreshCostEstimate() const { return _refreshCostEstimate; }
    std::optional<QString> selectedAvatarId() const { return _selectedAvatarId; }
    const QList<AvatarOption> &avatars() const { return _avatars; }
    bool dark() const { return _dark; }
    void setDark(bool dark);

    QCoro::Task<> loadAll();
    QCoro::Task<std::optional<QString>> _getAvatarId();
    QCoro::Task<> syncPlatformAnalytics(bool silent = false);
    void _setAvatars(const QList<AvatarOption> &avatars);

    Q_INVOKABLE void reload();
    Q_INVOKABLE void selectAvatar(const QString &avatarId);
    Q_INVOKABLE void setPeriod(int days);
    Q_INVOKABLE void refreshPlatforms();

    QVariantList periodChips() const;
    QVariantList avatarChips() const;
    QVariantMap hero() const;
    QVariantList engagementTiles() const;
    QString platformHeading() const;
    QVariantList platformRows() const;
    // Older summaries carry "platformEngagement" instead of the rolling "platforms" map.
    QVariantList leaderboardRows() const;
    static QString _platformColor(const QString &platform, bool dark);
    QVariantList topPosts() const;
    QVariantMap insights() const;
    QVariantList contentMix() const;
    // The smart insights' parts, from a record and the present moment.
    static QString bestDayText(const QMap<int, int> &byWeekday);
    static QString peakHourText(const Json &bestHour, const QDateTime &now);
    static QVariantList heatmap(const QMap<int, int> &byWeekday);
    // The short zone label of the present moment: the zone's abbreviation when it is short and
    // not a "GMT" form, else "UTC+hh:mm".
    static QString _tz(const QDateTime &now);

    // Text forms of the page.
    static QString _fmtNum(qint64 n);
    static QString lastSyncLabel(const std::optional<QString> &lastSyncedAt, const QDateTime &now);
    // The refresh button's text; no credits named when refreshing costs none.
    static QString refreshLabel(int estimate);
    // Credits a refresh is likely to cost: one per outside platform in the summary.
    static int refreshCostOf(const Json &summary);
    // The rolling card's platform name: the named platforms as they write themselves, else the key capitalised.
    static QString platformCardLabel(const QString &platform);
    static qint64 engagementScore(const Json &engagement);
    static double engagementRate(const Json &engagement);
    static QString syncedText(const Json &result);

signals:
    void changed();

private:
    void message(const QString &title, const QString &text, QRgb color, std::chrono::seconds duration);

    std::optional<SchedulerAnalytics> _analytics;
    std::optional<Json> _summary;
    QList<OptimalSlot> _slots;
    bool _isLoading = false;
    bool _isSyncing = false;
    int _period = 30;
    std::optional<QString> _lastSyncedAt;
    int _refreshCostEstimate = 1;
    QList<AvatarOption> _avatars;
    std::optional<QString> _selectedAvatarId;
    std::optional<QString> _avatarId;
    platform::Subscription _avatarsSub;
    int _generation = 0;
    bool _dark = false;
};

} // namespace qh
