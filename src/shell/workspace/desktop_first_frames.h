#pragma once
#include <atomic>

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
class QQuickWindow;

namespace qh {

// The application window's first frames at start-up, one thing more in each: the window in
// the person's colours, then the chrome (title bar, rails), then the workspace's page. So a
// signed-in person's first frame costs what the sign-in page's does; the chrome is made while
// that frame is drawn, and the page while the chrome's is.
class DesktopFirstFrames : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool chromeWaits READ chromeWaits NOTIFY stageChanged)
    Q_PROPERTY(bool pagesWait READ pagesWait NOTIFY stageChanged)
public:
    // No default constructor: QML then makes its singleton through create.
    explicit DesktopFirstFrames(QObject *parent) : QObject(parent) {}
    static DesktopFirstFrames &instance();
    static DesktopFirstFrames *create(QQmlEngine *, QJSEngine *) { return &instance(); }

    // Start-up, for the application window; a second window is ignored. Until it is called
    // nothing waits.
    void follow(QQuickWindow *window);
    bool chromeWaits() const { return _stage == Stage::WindowAhead; }
    bool pagesWait() const { return _stage != Stage::Free && _stage != Stage::Drawn; }
    // Whether the window's chrome frame is still to come.
    bool chromeAhead() const { return _stage != Stage::Free && !_chromeShown; }
    // The first page made marks the start-up trace at its next frame and gives the start-up's
    // freed heap back; later pages do nothing here.
    void firstPageMade();
    // Whether the application window's first page has been made.
    bool pageMade() const { return _pageShown; }

signals:
    void stageChanged();
    // The frame that holds the chrome is on screen; told from the render thread.
    void chromeDrawn();

private:
    enum class Stage { Free, WindowAhead, ChromeAhead, Drawn };
    void synchronised(int sync);

    QPointer<QQuickWindow> _window;
    Stage _stage = Stage::Free;
    bool _pageShown = false;
    // Synchronisations of the window's scene with its items, counted on the render thread
    // (which synchronises only while this thread waits for it).
    std::atomic<int> _syncs{0};
    std::atomic<int> _chromeMadeAfter{-1};
    std::atomic<bool> _chromeShown{false};
    QMetaObject::Connection _syncsCounted;
    QMetaObject::Connection _swapsTold;
};

} // namespace qh
