#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The desktop home screen's memory: which destinations have been shown, in the order they
// were first shown. A page is built on its first visit and kept for the workspace's life, so
// the set only grows. The view sets `current` from the shell controller.
class DesktopWorkspaceState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int current READ current WRITE setCurrent NOTIFY currentChanged)
    Q_PROPERTY(QList<int> visited READ visited NOTIFY visitedChanged)
    // At start-up no page is made before the application window has drawn its chrome (see
    // DesktopFirstFrames): the window's first frames do not wait for the first page.
    Q_PROPERTY(bool waitsForFirstFrame READ waitsForFirstFrame NOTIFY waitsForFirstFrameChanged)
public:
    explicit DesktopWorkspaceState(QObject *parent = nullptr);

    int current() const { return _current; }
    // Marks the destination visited; an index outside 0..17 is ignored.
    void setCurrent(int index);
    QList<int> visited() const { return _visited; }
    static bool waitsForFirstFrame();

    // A page finished loading; the window's first one marks the start-up trace at its next
    // frame and gives the start-up's freed heap back.
    Q_INVOKABLE void pageLoaded(int index);

    // The page component of a destination; empty outside 0..17.
    Q_INVOKABLE static QString pageSource(int index);
    // The index of a destination a page asks to open by name ("scheduler", "analytics"); -1
    // for a name the workspace does not open this way.
    Q_INVOKABLE static int destinationIndex(const QString &name);

signals:
    void currentChanged();
    void visitedChanged();
    void waitsForFirstFrameChanged();

private:
    int _current = -1;
    QList<int> _visited;
};

} // namespace qh
