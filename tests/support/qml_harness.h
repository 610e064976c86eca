#pragma once
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <memory>

class QQuickItem;
class QQuickWindow;

namespace qh::test {

// Loads a component of the Quarnhold module (or any QML file) into its own engine and an
// offscreen window, for tests that look at a view. One harness per test.
//
//   QmlHarness h;
//   QObject *root = h.load("Main.qml");
//   h.find<QQuickItem>("rootStack");
//   h.savePng("main.png");
class QmlHarness {
public:
    QmlHarness();
    ~QmlHarness();
    QmlHarness(const QmlHarness &) = delete;
    QmlHarness &operator=(const QmlHarness &) = delete;

    // `what` is a module file by name ("Main.qml", searched through the module's
    // resources), a path inside the module ("app/qml/Main.qml"), a URL (qrc:, file:) or an
    // absolute file path. `properties` are set at creation, so required ones count. An
    // Item root is put into a window of its own size. nullptr when it did not load (the
    // reasons are in errors()).
    QObject *load(const QString &what, const QVariantMap &properties = {});

    QQmlEngine &engine() { return *_engine; }
    QObject *root() const { return _root; }
    QQuickWindow *window() const { return _window; }

    // Searches the root and its QObject and visual children for an object by objectName.
    QObject *findObject(const QString &objectName) const;
    template <class T = QObject>
    T *find(const QString &objectName) const { return qobject_cast<T *>(findObject(objectName)); }

    // Waits until the window has drawn `count` more frames; false when it did not within
    // the (real-time) limit.
    bool waitForFrames(int count = 1, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The window's contents as they are now (draws a frame first).
    QImage grab();
    // Saves grab() as a PNG; a relative path lands in the test's temporary home.
    bool savePng(const QString &path);

    // Load errors and QML warnings seen by this engine, one line each.
    QStringList errors() const { return _errors; }

    // The URL `what` stands for (see load).
    static QUrl resolve(const QString &what);

private:
    std::unique_ptr<QQmlEngine> _engine;
    QPointer<QObject> _root;
    QPointer<QQuickWindow> _window;
    bool _ownsWindow = false;
    QStringList _errors;
};

} // namespace qh::test
