#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// Whether the agent page shows its thread sidebar. One flag for the process: the hide
// button, the chat's history button and the agent dock change it.
class DesktopAgentSidebar : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
public:
    static DesktopAgentSidebar &instance();
    // The process's instance, which no engine may delete.
    static DesktopAgentSidebar *create(QQmlEngine *, QJSEngine *);
    ~DesktopAgentSidebar() override = default;

    bool visible() const { return _visible; }
    void setVisible(bool visible);
    Q_INVOKABLE void hide() { setVisible(false); }
    Q_INVOKABLE void toggle() { setVisible(!_visible); }
    // The chat's history button. In the dock the history dialog opens instead (true is
    // returned so the caller shows it); elsewhere the sidebar is toggled.
    Q_INVOKABLE bool handleHistoryButton(bool windowInDock);

signals:
    void visibleChanged();

private:
    explicit DesktopAgentSidebar(QObject *parent = nullptr) : QObject(parent) {}
    bool _visible = true;
};

} // namespace qh
