#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

enum class ZqWindowMode;

// Opens the agent on the desktop and folds the window away into its resting surface.
// Still to come: binding the agent's signals, the collapsed flag and the reply mark, expand,
// and the dock header's own controls.
class AgentDockController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // No default: QML must take the registered one through create().
    explicit AgentDockController(QObject *parent);
    ~AgentDockController() override;

    // Registers the permanent controller when none is registered yet.
    static void ensureRegistered();
    // The registered controller (registering it first).
    static AgentDockController &instance();
    static AgentDockController *create(QQmlEngine *, QJSEngine *) { return &instance(); }

    // Sends the shell to the agent (through `opened`), then shows the full window when it is
    // normal, else turns the window into the dock.
    virtual QCoro::Task<> open();
    // Morphs the window to its resting mode.
    QCoro::Task<> collapse();
    // From the dock back to the full window on the agent page, with its thread list.
    QCoro::Task<> expand();
    // The strip while audio is active, else (and on any failure) the bubble.
    static ZqWindowMode restingMode();

    // QML's forms, started and not awaited.
    Q_INVOKABLE void openAgent();
    Q_INVOKABLE void collapseToCorner();
    Q_INVOKABLE void expandToWindow();

signals:
    // Each open request, before the window changes: the shell shows the agent, and a window
    // going to the dock hides the agent page's sidebar.
    void opened(bool toDock);
    // Before the window grows back from the dock.
    void expanded();
};

} // namespace qh
