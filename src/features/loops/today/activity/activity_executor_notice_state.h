#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace qh {

class DevicePresence;

// The notice that queued work waits for a computer: shown while `show` holds and no device of
// the person's roster can coordinate activity; follows the roster.
class ActivityExecutorNoticeState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool show READ show WRITE setShow NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ noComputer CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
public:
    static constexpr const char *Body =
        "Use web to plan, create in an open editor, review and steer work. Keep the desktop app open and signed in "
        "on an awake computer for scheduled tasks and automatic continuation.\n\nA VPS that offers generation tools "
        "can help create media. It does not replace the desktop agent unless it also runs the desktop app.";

    explicit ActivityExecutorNoticeState(QObject *parent = nullptr);

    static QString noComputer();
    static QString body() { return QString::fromUtf8(Body); }
    // The website's download page.
    static QUrl downloadUrl();

    bool show() const { return _show; }
    void setShow(bool show);
    bool shown() const;

    // The roster followed; the process's one unless a test gives its own.
    void setPresence(DevicePresence *presence);
    // "Get the desktop app".
    Q_INVOKABLE void openDownload();

    // Opens a link in the external browser.
    std::function<bool(const QUrl &)> openLink;

signals:
    void changed();

private:
    bool _show = false;
    QPointer<DevicePresence> _presence;
    QMetaObject::Connection _watching;
};

} // namespace qh
