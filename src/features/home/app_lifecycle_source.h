#pragma once
#include <QObject>

namespace qh {

// Where the chat learns that the application left the foreground or came back. The desktop
// source reports only leaving the screen (hidden, suspended) as going away: on this platform a
// window that merely lost focus is "inactive", and a turn must not be treated as abandoned then.
class AppLifecycleSource : public QObject {
    Q_OBJECT
public:
    enum class State { Resumed, Inactive, Hidden, Paused, Detached };
    Q_ENUM(State)

    using QObject::QObject;
    virtual State state() const = 0;

signals:
    void stateChanged(qh::AppLifecycleSource::State state);
};

// The application's own states, read from QGuiApplication.
class QtAppLifecycleSource final : public AppLifecycleSource {
    Q_OBJECT
public:
    explicit QtAppLifecycleSource(QObject *parent = nullptr);
    State state() const override { return _state; }
    // Qt::ApplicationInactive (focus elsewhere) reads as Resumed: the window is still shown.
    static State fromQt(Qt::ApplicationState state);

private:
    State _state = State::Resumed;
};

} // namespace qh
