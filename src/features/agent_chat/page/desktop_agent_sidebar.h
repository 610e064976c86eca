#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// Whether the agent page shows its thread sidebar. One flag for the process: the hide
// button, the chat's history button and the agent dock change it. A page too narrow for
// the list beside the composer closes it by itself; it comes back on widening unless the
// person closed it meanwhile, and the person can still open it while narrow.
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

    // Narrower than this, the page closes the list by itself (268 for the list, the rest
    // for the composer's field and its buttons).
    static constexpr double NarrowBelow = 700;

    bool visible() const { return _wanted && !_held; }
    // The person's (or the dock's) word: it also ends a close the width made.
    void setVisible(bool visible);
    // The page's width as laid out.
    Q_INVOKABLE void fitWidth(double width);
    Q_INVOKABLE void hide() { setVisible(false); }
    Q_INVOKABLE void toggle() { setVisible(!visible()); }
    // The chat's history button. In the dock the history dialog opens instead (true is
    // returned so the caller shows it); elsewhere the sidebar is toggled.
    Q_INVOKABLE bool handleHistoryButton(bool windowInDock);

signals:
    void visibleChanged();

private:
    explicit DesktopAgentSidebar(QObject *parent = nullptr) : QObject(parent) {}
    void update(bool wanted, bool held);

    bool _wanted = true;
    // Closed by a narrow page while the person still wants it.
    bool _held = false;
    bool _narrow = false;
};

} // namespace qh
