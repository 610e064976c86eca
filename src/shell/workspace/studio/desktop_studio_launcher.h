#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace qh {

// Videos are edited in the web studio: this page's state opens its "/studio" page in the
// browser and says so when the browser would not open. Where the website is this computer's
// own server there is no studio, and the page says what is offered instead.
class DesktopStudioLauncher : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DesktopStudioLauncherState)
    Q_PROPERTY(bool opening READ opening NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(bool studioServed READ studioServed CONSTANT)
    Q_PROPERTY(QString summary READ summary CONSTANT)
public:
    // Opens a URL outside the app; false when it was refused.
    using Opener = std::function<bool(const QUrl &)>;
    static void setOpenerForTesting(Opener opener);

    explicit DesktopStudioLauncher(QObject *parent = nullptr) : QObject(parent) {}

    // The website's "/studio", in the origin's own scheme.
    static QUrl studioUrl();
    // False when the website is this computer's own plain-HTTP server, which has no studio.
    static bool studioServed();
    // What the page says: the browser studio, or what this computer offers in its place.
    static QString summary();
    bool opening() const { return _opening; }
    QString error() const { return _error; }
    QString buttonText() const { return _opening ? QStringLiteral("Opening\u2026") : QStringLiteral("Open Video Studio"); }

    Q_INVOKABLE void openStudio();

signals:
    void changed();

private:
    bool _opening = false;
    QString _error;
};

// The route "/video-studio-editor": always the launcher, whatever arguments it was given.
// When it goes it leaves a small snapshot of its (empty) project in the preferences.
class VideoStudioScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(VideoStudioScreenState)
public:
    static constexpr const char *kStateKey = "video_studio_state";
    explicit VideoStudioScreen(QObject *parent = nullptr) : QObject(parent) {}
    ~VideoStudioScreen() override { saveVideoStudioState(); }
    // Never throws: a failed write is logged.
    void saveVideoStudioState();
};

} // namespace qh
