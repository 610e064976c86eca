#pragma once
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace qh {

// A heavy part of a row made in its turn rather than with the row: one part a frame, right
// after the window's frame has synchronised, while its render thread draws it. A long move
// that brings several rows into view then makes their parts over the next frames, not in one,
// those in the window first. Whether a part waits is asked once, as the row is made: `wait`
// set then (to a row whose place keeps the part's height) makes `deferred` true until the
// part's turn comes; a row with no window is not kept waiting.
class PacedMaking : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool wait READ wait WRITE setWait NOTIFY waitChanged)
    Q_PROPERTY(bool deferred READ deferred NOTIFY deferredChanged)
public:
    explicit PacedMaking(QObject *parent = nullptr);
    ~PacedMaking() override;

    QQuickWindow *window() const { return _window; }
    void setWindow(QQuickWindow *window);
    bool wait() const { return _wait; }
    void setWait(bool wait);
    bool deferred() const { return _deferred; }

    void classBegin() override { _building = true; }
    void componentComplete() override;

    // Its turn: the part is made now.
    void release();
    // Whether its row lies in the window: those go first.
    bool shown() const;

signals:
    void windowChanged();
    void waitChanged();
    void deferredChanged();

private:
    void enqueue();

    QPointer<QQuickWindow> _window;
    bool _wait = false;
    bool _deferred = false;
    bool _building = false;
    bool _queued = false;
};

} // namespace qh
