#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include "platform/time/clock.h"

namespace qh {

class ScreenShareService;

// What the banner across the top of the window shows while this computer is shared: the
// shared screen, the time since the share began, whether injected input is refused, and the
// way to stop the share.
class RemoteSessionBannerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY sessionChanged)
    Q_PROPERTY(QString headline READ headline CONSTANT)
    Q_PROPERTY(QString detail READ detail NOTIFY ticked)
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY sessionChanged)
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY ticked)
    Q_PROPERTY(bool controlBlocked READ controlBlocked NOTIFY blockedChanged)
    Q_PROPERTY(QString blockedNote READ blockedNote NOTIFY blockedChanged)
public:
    explicit RemoteSessionBannerState(QObject *parent = nullptr);
    // Tests give a service of their own.
    RemoteSessionBannerState(ScreenShareService &service, QObject *parent = nullptr);
    ~RemoteSessionBannerState() override;

    bool shown() const;
    static QString headline() { return QStringLiteral("This computer is being operated remotely"); }
    // "  ·  " the shared screen "  ·  " the time since the share began.
    QString detail() const;
    QString sourceName() const;
    QString elapsed() const;
    bool controlBlocked() const;
    // Said in place of a permission button: no setting on this computer lets the display take
    // injected input, so the person is told their clicks are dropped and why.
    QString blockedNote() const;
    Q_INVOKABLE void stopSharing();

    // 04:07 under an hour, 1:02:09 from then on.
    static QString elapsedText(qint64 micros);

signals:
    void sessionChanged();
    void ticked();
    void blockedChanged();

private:
    void follow();
    ScreenShareService &_service;
    platform::TimerHandle _timer;
    bool _wasShown = false;
};

} // namespace qh
