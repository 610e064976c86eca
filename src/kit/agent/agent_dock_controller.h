#pragma once
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcorotask.h>
#include "services/notification/agent_dock_opener.h"

class QQmlEngine;
class QJSEngine;

namespace qh {

enum class ZqWindowMode;

// Opens the agent on the desktop, folds the window away into its resting surface, and marks a
// reply that arrived while nobody was looking (the bubble and the strip glyph draw the dot).
class AgentDockController : public QObject, public AgentDockOpener {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool unread READ unread NOTIFY unreadChanged)
public:
    // No default: QML must take the registered one through create().
    explicit AgentDockController(QObject *parent);
    ~AgentDockController() override;

    // Registers the permanent controller when none is registered yet, also as the
    // notifications' way to the agent.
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

    // A reply came while the agent was out of sight; cleared by open and expand only.
    bool unread() const { return _unread; }
    // Sets the mark unless the agent is in sight (the dock, or the agent page of the full window).
    Q_INVOKABLE void markUnread();
    // Whether the watcher on the chat's running turn is installed.
    bool signalsBound() const { return _signalsBound; }

    // Filled by the shell: the chat's running turn (an object with a notifying "isLoading"
    // flag), or null while the chat does not exist yet; and whether the shell shows the agent.
    std::function<QObject *()> turnSource;
    std::function<bool()> agentPageShown;

    // QML's forms, started and not awaited.
    Q_INVOKABLE void openAgent() override;
    Q_INVOKABLE void collapseToCorner();
    Q_INVOKABLE void expandToWindow();

signals:
    // Each open request, before the window changes: the shell shows the agent, and a window
    // going to the dock hides the agent page's sidebar.
    void opened(bool toDock);
    // Before the window grows back from the dock.
    void expanded();
    void unreadChanged();

private slots:
    void onTurnFlagChanged();

private:
    // Installs the watcher on the chat's turn once the chat exists; never removed.
    void bindAgentSignals();
    bool agentVisible() const;
    void setUnread(bool unread);

    bool _unread = false;
    bool _signalsBound = false;
    QPointer<QObject> _turn;
};

} // namespace qh
