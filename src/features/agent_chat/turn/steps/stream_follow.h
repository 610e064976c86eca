#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <limits>
#include <optional>
#include "platform/time/timestamp.h"

namespace qh {

// Keeps the thread view at its end while a reply grows, lets go the moment the person
// scrolls away, and keeps following for 45 s after the run so late pieces stay in view.
// The view reports pointers, scrolls and size changes; the follower answers with at most
// one jump per frame (requestFrame, then afterFrame from the view once laid out).
class StreamFollow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool attached READ attached NOTIFY stateChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY stateChanged)
public:
    explicit StreamFollow(QObject *parent = nullptr);
    ~StreamFollow() override;

    static constexpr double kAttachAtStart = 120;
    static constexpr double kReattach = 40;
    static constexpr double kDetach = 1;

    bool running() const { return _running; }
    bool attached() const { return _attached; }
    bool jumpPending() const { return _jumpPending; }
    bool disposed() const { return _disposed; }
    bool keyHandlerInstalled() const { return _keyHandlerInstalled; }

    void setRunning(bool running);
    Q_INVOKABLE void latch();
    Q_INVOKABLE void dispose();
    // Installs the app-wide key listener on first use (the view calls it when it wraps).
    Q_INVOKABLE void wrap();

    bool following() const;
    bool byUser() const;
    Q_INVOKABLE void markUserInput();

    // What the view reports.
    Q_INVOKABLE void pointerDown();
    Q_INVOKABLE void pointerUp();
    Q_INVOKABLE void pointerCancel();
    // The thread view's own extent and offset; NaN for unknown.
    Q_INVOKABLE void setMetrics(double maxExtent, double offset);
    Q_INVOKABLE void metricsChanged(double maxExtent, double offset);
    Q_INVOKABLE void scrollUpdated(double delta, double maxExtent, double offset, bool dragging);
    // Navigation keys count as the person's input; the key is never consumed.
    bool onKey(int key, bool downOrRepeat);
    // After the frame the jump was scheduled for.
    Q_INVOKABLE void afterFrame();

signals:
    void stateChanged();
    void requestFrame();
    // Move the view to its end, without animation.
    void jumpTo(double maxExtent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<double> distanceFromBottom() const;
    void maybeJump();
    void setAttached(bool attached);

    bool _running = false;
    bool _attached = true;
    std::optional<platform::Timestamp> _followUntil;
    platform::Timestamp _lastUserInput = platform::Timestamp::fromMicros(0);
    int _pointersDown = 0;
    bool _jumpPending = false;
    bool _disposed = false;
    bool _keyHandlerInstalled = false;
    double _maxExtent = std::numeric_limits<double>::quiet_NaN();
    double _offset = std::numeric_limits<double>::quiet_NaN();
};

} // namespace qh
