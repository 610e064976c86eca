#pragma once
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "services/health/health_profile.h"

namespace qh {

// Drives the health dashboard and the connect page: the profile shown and whether a reload
// or a connection is running.
class HealthController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY changed)
    // Whether this computer has a health store to connect to; without one the page says so,
    // once, and offers no Connect or refresh.
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString notConnectedTitle READ notConnectedTitle CONSTANT)
    Q_PROPERTY(QString notConnectedText READ notConnectedText CONSTANT)
    Q_PROPERTY(QString baselineTitle READ baselineTitle NOTIFY changed)
    // {label, value, missing}
    Q_PROPERTY(QVariantList baselineRows READ baselineRows NOTIFY changed)
    Q_PROPERTY(QVariantList recentRows READ recentRows NOTIFY changed)
public:
    explicit HealthController(QObject *parent = nullptr);

    static inline const QString Missing = QStringLiteral("—");
    static inline const QString Unavailable = QStringLiteral("Apple Health is not available on this device.");
    bool available() const;
    QString notConnectedTitle() const;
    QString notConnectedText() const;
    // Whole numbers without decimals, others with one; the unit after a blank.
    static QString formatValue(const std::optional<double> &value, const QString &unit);

    bool loading() const { return _loading; }
    bool connected() const;
    bool hasProfile() const { return _profile.has_value(); }
    QString baselineTitle() const;
    QVariantList baselineRows() const;
    QVariantList recentRows() const;
    void setProfile(std::optional<HealthProfile> profile);

    Q_INVOKABLE void reload(bool force = false);
    Q_INVOKABLE void connect();

    QCoro::Task<> _reload(bool force);
    QCoro::Task<HealthPermission> _connect();

signals:
    void changed();
    // "granted", "denied" or "unavailable".
    void connectAnswered(const QString &permission);

private:
    bool _loading = false;
    std::optional<HealthProfile> _profile;
};

} // namespace qh
