#pragma once
#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include "platform/time/clock.h"

namespace qh::platform {

// A short message: a toast card or a snackbar.
struct Message {
    QString kind = {};          // e.g. "success", "error", "info", "warning", "snackbar"
    QString title = {};
    QString text = {};
    // How long it stays; zero keeps it until dismissed.
    Micros duration = std::chrono::seconds(3);
    QString actionLabel = {};
    std::function<void()> action = {};
    QUrl source = {};           // custom content component; empty for the plain card
    QVariantMap properties = {};  // its initial properties
    QVariantMap style = {};     // presentation hints (colours, insets, position)
};

// One slot for short messages, rendered by the root view. A new message replaces the one
// showing; nothing queues. Messages leave after their duration on the current Clock, counted
// from the frame that first draws them when a view says it will (a machine that stalls while
// a page changes would spend the time before anyone could read it), else from the show.
class MessageHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showing READ showing NOTIFY changed)
    // Grows with every show, so the view can restart its entrance for a replacement.
    Q_PROPERTY(int serial READ serial NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    Q_PROPERTY(QUrl source READ source NOTIFY changed)
    Q_PROPERTY(QVariantMap initialProperties READ initialProperties NOTIFY changed)
    Q_PROPERTY(QVariantMap style READ style NOTIFY changed)
    // A view has drawn the message showing.
    Q_PROPERTY(bool onScreen READ onScreen NOTIFY changed)
public:
    explicit MessageHost(QObject *parent = nullptr);
    ~MessageHost() override;

    // A view that draws messages never holds one longer than this without drawing it.
    static constexpr Micros UndrawnLimit = std::chrono::seconds(30);

    void show(Message message);
    // Said by a view while the message is being shown: it puts the message on screen, and
    // tells drawn() at its first frame.
    Q_INVOKABLE void willDraw(int serial);
    Q_INVOKABLE void drawn(int serial);
    // Hides the message showing (no effect when none is).
    Q_INVOKABLE void dismiss();
    // Hides the message, then runs its action.
    Q_INVOKABLE void triggerAction();

    bool showing() const { return _showing; }
    bool onScreen() const { return _showing && _drawn; }
    int serial() const { return _serial; }
    const Message &current() const { return _message; }
    QString kind() const { return _message.kind; }
    QString title() const { return _message.title; }
    QString text() const { return _message.text; }
    QString actionLabel() const { return _message.actionLabel; }
    QUrl source() const { return _message.source; }
    QVariantMap initialProperties() const { return _message.properties; }
    QVariantMap style() const { return _message.style; }

signals:
    void changed();
    // A message arrived (a replacement too).
    void shown();

private:
    void leaveAfter(Micros after);

    Message _message;
    bool _showing = false;
    int _serial = 0;
    bool _drawing = false, _drawn = false;
    TimerHandle _timer;
};

} // namespace qh::platform
