#pragma once
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// The earnings page of the current avatar: totals, breakdown by kind, recent sales, the
// referral link and the bank payout profile. Rupee and dollar parts are merged into the one
// currency of the computer's locale. Nothing is kept on disk.
class ReferralController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString monthText READ monthText NOTIFY changed)
    Q_PROPERTY(int monthSales READ monthSales NOTIFY changed)
    Q_PROPERTY(int totalSales READ totalSales NOTIFY changed)
    Q_PROPERTY(QString payoutChip READ payoutChip NOTIFY changed)
    Q_PROPERTY(bool profileCompleted READ profileCompleted NOTIFY changed)
    Q_PROPERTY(QVariantList roles READ roles NOTIFY changed)
    Q_PROPERTY(QVariantList sales READ visibleSales NOTIFY changed)
    Q_PROPERTY(int salesCount READ salesCount NOTIFY changed)
    Q_PROPERTY(int remainingSales READ remainingSales NOTIFY changed)
    Q_PROPERTY(QString referralLink READ referralLink NOTIFY changed)
    // Why this server cannot pay out here (its answer to the link), empty where it can: the
    // page then offers no link to copy and no bank details to set.
    Q_PROPERTY(QString unavailableText READ unavailableText NOTIFY changed)
    // False once the server says earnings are not served here: the page shows only its reason.
    Q_PROPERTY(bool served READ served NOTIFY changed)
    Q_PROPERTY(QString payoutLine READ payoutLine NOTIFY changed)
    Q_PROPERTY(QString profileChip READ profileChip NOTIFY changed)
    Q_PROPERTY(QString beneficiaryLine READ beneficiaryLine NOTIFY changed)
    Q_PROPERTY(bool savingPayout READ savingPayout NOTIFY changed)
    Q_PROPERTY(QString holderName READ holderName NOTIFY changed)
    Q_PROPERTY(QString ifscCode READ ifscCode NOTIFY changed)
    Q_PROPERTY(QString bankName READ bankName NOTIFY changed)
public:
    explicit ReferralController(QObject *parent = nullptr);

    static inline const QString NoAvatar = QStringLiteral("Please create an avatar first.");
    static inline const QString LoadFailed = QStringLiteral("Failed to load earnings data.");
    static inline const QString Copied = QStringLiteral("Link copied to clipboard");
    static inline const QString LinkUnavailable = QStringLiteral("Your referral link is not available right now.");
    static inline const QString PayoutSaved = QStringLiteral("Payout profile saved. Verification is pending.");

    // Reading rules for the server's numbers.
    static qint64 safeInt(const Json *v);
    static double safeDouble(const Json *v);
    static QString formatAmount(const QString &symbol, double x);
    // Region of the primary locale, else the last part of the locale name, else any preferred
    // locale's region.
    static bool isIndian(const QString &region, const QString &localeName, const QStringList &preferredRegions);
    static bool detectIsIndian();
    struct RoleLook {
        QString label;
        QString icon;
        QString color;
    };
    static RoleLook configForRole(const QString &role);
    static QString saleRole(const Json &sale);
    static QString saleDate(const QString &timestamp);
    static QString sourceLabel(const QString &source);

    bool loading() const { return _loading; }
    bool refreshing() const { return _refreshing; }
    QString errorText() const { return _error.value_or(QString()); }
    QString totalText() const { return fmt(unify(_totalInr, _totalUsd)); }
    QString monthText() const { return fmt(unify(_monthInr, _monthUsd)); }
    int monthSales() const { return int(_monthSales); }
    int totalSales() const { return int(_totalSales); }
    QString payoutChip() const;
    bool profileCompleted() const { return _profileCompleted; }
    QVariantList roles() const;
    QVariantList visibleSales() const;
    int salesCount() const { return int(_sales.size()); }
    int remainingSales() const { return std::max(0, salesCount() - _visible); }
    QString referralLink() const { return _link.value_or(QString()); }
    QString unavailableText() const { return _unavailable; }
    bool served() const { return _unavailable.isEmpty(); }
    QString payoutLine() const;
    QString profileChip() const;
    QString beneficiaryLine() const;
    bool savingPayout() const { return _savingPayout; }
    QString holderName() const { return _holder; }
    QString ifscCode() const { return _ifsc; }
    QString bankName() const { return _bank; }

    // Fixes the currency (otherwise taken from the locale on first use).
    void setIndian(bool indian) { _isIndian = indian; }
    double unify(double inr, double usd) const;
    QString fmt(double x) const;
    QVariantMap saleRow(const Json &sale) const;

    void applyStats(const Json &stats);
    void applyPayoutProfile(const Json &profile);

    Q_INVOKABLE void start();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void copyLink();
    Q_INVOKABLE void shareLink();
    // The eight fields of the sheet, by their sent names.
    Q_INVOKABLE void savePayout(const QVariantMap &fields);

    QCoro::Task<> _loadData();
    QCoro::Task<> _registerReferralLink();
    QCoro::Task<> _fetchStats();
    QCoro::Task<> _fetchPayoutProfile();
    QCoro::Task<> _refreshPerformance();
    // Empty on success, else the failure's text.
    QCoro::Task<QString> _savePayoutProfile(QVariantMap fields);

signals:
    void changed();
    void snackbar(const QString &message, bool failure);
    // The sheet closes on success only, so a refused save keeps what was typed.
    void payoutSaved();
    void payoutFailed(const QString &message);

private:
    bool indian() const;
    void say(const QString &message, bool failure);

    bool _loading = true;
    bool _refreshing = false;
    std::optional<QString> _error;
    QString _avatarId;
    QString _avatarName;
    double _rate = 85.0;
    mutable std::optional<bool> _isIndian;
    std::optional<QString> _link;
    QString _unavailable;
    qint64 _monthSales = 0;
    qint64 _totalSales = 0;
    double _totalInr = 0, _totalUsd = 0, _monthInr = 0, _monthUsd = 0;
    qint64 _daysToPayout = 0;
    QString _nextPayoutDate;
    Json _byRole = Json::object();
    std::vector<Json> _sales;
    int _visible = 10;
    bool _profileCompleted = false;
    bool _savingPayout = false;
    QString _status = QStringLiteral("not_submitted");
    QString _masked, _bank, _ifsc, _holder;
};

} // namespace qh
