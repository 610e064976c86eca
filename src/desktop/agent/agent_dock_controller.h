#pragma once
#include <QObject>
#include <qcorotask.h>

namespace qh {

// Opens the agent on the desktop. The dock subsystem moves the window into its agent mode;
// this base class records the request so that the rest of the application can be wired now.
// Still to come: the dock, bubble and strip window modes, collapsing, the reply mark and the dock header.
class AgentDockController : public QObject {
    Q_OBJECT
public:
    explicit AgentDockController(QObject *parent = nullptr);
    ~AgentDockController() override;

    // Registers the permanent controller when none is registered yet.
    static void ensureRegistered();
    // The registered controller (registering it first).
    static AgentDockController &instance();

    virtual QCoro::Task<> open();

signals:
    // Each open request.
    void opened();
};

} // namespace qh
