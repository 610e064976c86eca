#pragma once
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace qh {

class UpdateService;

// The Settings page's update card: where the app stands with its self-update, a check now, and
// the restart into a ready update.
class AppUpdateCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool present READ present NOTIFY changed)
    Q_PROPERTY(QString tone READ tone NOTIFY changed)
    Q_PROPERTY(QString line READ line NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool showCheck READ showCheck NOTIFY changed)
    Q_PROPERTY(bool showRestart READ showRestart NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool installing READ installing NOTIFY changed)
    Q_PROPERTY(QString restartTitle READ restartTitle NOTIFY changed)
public:
    explicit AppUpdateCardState(QObject *parent = nullptr);

    // The registered service unless a test gives one.
    void setService(UpdateService *service);
    bool present() const;
    QString tone() const;
    QString line() const;
    QString detail() const;
    QString subtitle() const;
    bool showCheck() const;
    bool showRestart() const;
    bool checking() const { return _checking; }
    bool installing() const { return _installing; }
    QString restartTitle() const;

    Q_INVOKABLE void check();
    Q_INVOKABLE void install();
    QCoro::Task<> _check();
    QCoro::Task<> _install();

signals:
    void changed();
    void message(const QString &text);

private:
    QPointer<UpdateService> _service;
    bool _checking = false;
    bool _installing = false;
    bool _checked = false;
};

} // namespace qh
