#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace qh {

class FirstTimeFlowController;

// The avatar confirmation screen's state: which of its four views shows, its texts, and the
// three timers' work (the view owns the timers and calls the ticks). Built by the view.
class AvatarConfirmationController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString screenState READ screenState NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY changed)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY changed)
    Q_PROPERTY(bool animating READ animating NOTIFY changed)
    Q_PROPERTY(bool polling READ polling NOTIFY changed)
    Q_PROPERTY(bool watchdogInstalled READ watchdogInstalled NOTIFY changed)

public:
    static const QStringList &creationLines();

    // Uses the registered flow controller, registering one when there is none.
    explicit AvatarConfirmationController(QObject *parent = nullptr);
    ~AvatarConfirmationController() override;

    FirstTimeFlowController *flow() const { return _flow.data(); }

    // "failed" (wins), "ready", "creating" or "waiting".
    QString screenState() const;
    QString title() const;
    QString badgeText() const;
    QString description() const;
    QString imageUrl() const;
    bool canContinue() const { return screenState() == QLatin1String("ready"); }
    // The pulse, the poll and the line rotation run until the screen is first ready or failed.
    bool animating() const { return _animating; }
    bool polling() const { return _polling; }
    bool watchdogInstalled() const { return _watchdog; }

    // Opening: resume a pending task and ask the server where it stands.
    Q_INVOKABLE void open();
    Q_INVOKABLE void pollTick();
    Q_INVOKABLE void lineTick();
    Q_INVOKABLE void watchdogTick();
    Q_INVOKABLE void tryAgain();
    // The way forward when a start keeps failing: start again without the photo, which the
    // server answers with a portrait it draws.
    Q_INVOKABLE void useDrawnPortrait();
    Q_INVOKABLE void startOver();
    Q_INVOKABLE void continueToApp();
    // The view went away: ticks and late answers do nothing from now on.
    Q_INVOKABLE void close() { _shown = false; }

    QCoro::Task<> resumeAndRecover();
    QCoro::Task<> runTryAgain();
    QCoro::Task<> runStartOver();
    QCoro::Task<> runContinue();

signals:
    void changed();
    // The view restarts its poll timer (Try Again).
    void pollRestarted();

private:
    void refresh();
    QCoro::Task<> watchdogCheck();

    QPointer<FirstTimeFlowController> _flow;
    std::shared_ptr<FirstTimeFlowController> _flowHold;
    int _lineIndex = 0;
    bool _animating = true;
    bool _polling = true;
    bool _watchdog = false;
    bool _completing = false;
    bool _shown = true;
    // Whether the wait was told to a screen reader: once, as it starts.
    bool _creatingSaid = false;
};

} // namespace qh
