#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcorotask.h>
#include "services/health/health_profile.h"

namespace qh {

// The context-sense sheet's state: whether the companion may read sleep, steps and energy, the
// one switch that allows or stops it, and the install step where the platform's health provider
// is missing. On this computer health data is never available, so the switch stays off and
// cannot be moved whatever was stored before.
class ContextSenseSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool switchValue READ switchValue NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool needsInstall READ needsInstall NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
public:
    static constexpr std::chrono::milliseconds InstallSettle{400};
    static inline const QString NeedsAccess = QStringLiteral("Health needs access in the Health app.");

    // What the sheet uses of the health service; tests put their own in.
    struct Health {
        std::function<bool()> isConnected;
        std::function<QCoro::Task<bool>()> isAvailable;
        std::function<QCoro::Task<bool>()> needsInstall;
        std::function<QCoro::Task<HealthPermission>()> requestAuthorization;
        std::function<QCoro::Task<>()> disconnect;
        std::function<void()> refresh;  // a forced refresh, started and not awaited
        std::function<QCoro::Task<>()> install;
        static Health service();
    };

    explicit ContextSenseSheetState(QObject *parent = nullptr);
    ContextSenseSheetState(Health health, QObject *parent);

    bool switchValue() const { return _switchValue; }
    bool busy() const { return _busy; }
    bool available() const { return _available; }
    bool needsInstall() const { return _needsInstall; }
    QString subtitle() const;

    // The sheet opened: loads at once.
    Q_INVOKABLE void load();
    Q_INVOKABLE void toggleHealth(bool wanted);
    Q_INVOKABLE void installHealthConnect();
    // The sheet closed: work under way finishes without touching it.
    Q_INVOKABLE void close() { _shown = false; }

    QCoro::Task<> _load();
    QCoro::Task<> _toggleHealth(bool wanted);
    QCoro::Task<> _installHealthConnect();

signals:
    void changed();

private:
    Health _health;
    bool _switchValue = false, _busy = false, _available = false, _needsInstall = false;
    bool _shown = true;
};

} // namespace qh
