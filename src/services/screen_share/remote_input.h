#pragma once
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <functional>
#include "platform/time/timestamp.h"
#include "services/screen_share/input_backend.h"

namespace qh {

// Counts multi-clicks: presses of one button close in time and place.
class ClickCounter {
public:
    static constexpr qint64 IntervalMs = 500;
    static constexpr double Slop = 5;
    int down(int button, platform::Timestamp at, double x, double y);
    int count() const { return _count; }

private:
    int _count = 0;
    int _lastButton = 0;
    double _lastX = 0, _lastY = 0;
    platform::Timestamp _lastAt = platform::Timestamp::fromMicros(0);
};

// Why injected input cannot reach this computer, when it cannot.
enum class InputBlockerKind { none, notTrusted, wayland, locked };

// A chord as this computer presses it: modifier keysyms in press order, then one key.
struct KeyChord {
    QList<quint32> modifiers;
    std::optional<quint32> key;
    bool operator==(const KeyChord &) const = default;
    // For logs and error texts: "ctrl+shift+key118".
    QString toString() const;
};

// The host's input injection on the system's backend: maps the viewer's fractions onto the
// shared screen or window, presses buttons and keys, turns wheel units into notches and types
// text. The UI thread only, in the order of the viewer's messages.
class RemoteInput {
public:
    static constexpr qint64 WindowRecheckMs = 250;
    static constexpr qint64 BlockerCacheMs = 2000;
    static constexpr int WheelUnitsPerNotch = 120;

    explicit RemoteInput(std::unique_ptr<InputBackend> backend);

    // The target area in global pixels; an empty one takes the main display. A followed
    // window's bounds replace it as the window moves.
    void configure(double left, double top, double width, double height, std::optional<qint64> followWindow = std::nullopt);
    QRectF area() const { return _area; }
    QPointF pointFor(double x, double y);
    static QPointF mapNormalised(double x, double y, const QRectF &area);

    void buttonDown(int button, double x, double y);
    void buttonUp(int button, double x, double y);
    void moveTo(double x, double y);
    // dy positive is away from the person; both in 1/120 of a notch.
    void wheel(int dy, double x, double y, int dx = 0);
    void scroll(int direction, double x, double y) { wheel(direction * WheelUnitsPerNotch, x, y); }
    // Whole notches of the units gathered with the carry; the carry keeps the rest.
    static int notches(double &carry, int units);

    // Keysym of a key name ("Return", "F5", "a"), none when it has no key.
    static std::optional<quint32> keysymFor(const QString &name);
    // A chord text ("ctrl+shift+v"): none when its key has no keysym or it names nothing.
    static std::optional<KeyChord> chordOf(const QString &text);
    void pressCombo(const QString &text);
    void pressNamed(const QString &name);
    void typeText(const QString &text);
    // Lets go of every held button and modifier; never fails.
    void releaseAll();

    // The reason input is dropped, tested again at most every 2 s; the kind and its sentence.
    InputBlockerKind inputBlockerKind();
    std::optional<QString> inputBlocker();
    static QString blockerSentence(InputBlockerKind kind);
    void recheck() { _blockerCheckedAt = platform::Timestamp::fromMicros(0); }
    // How the locked screen is read; by default org.freedesktop.ScreenSaver over D-Bus.
    void setLockProbeForTesting(std::function<bool()> probe) { _lockProbe = std::move(probe); }
    static bool screenLocked();
    static bool waylandSession();

    const QList<int> &heldButtons() const { return _held; }
    InputBackend &backend() { return *_backend; }

private:
    void tapKey(quint32 keysym);
    static int xButtonOf(int button);

    std::unique_ptr<InputBackend> _backend;
    QRectF _area;
    std::optional<qint64> _followWindow;
    platform::Timestamp _windowCheckedAt = platform::Timestamp::fromMicros(0);
    QList<int> _held;
    ClickCounter _clicks;
    double _wheelCarryX = 0, _wheelCarryY = 0;
    platform::Timestamp _blockerCheckedAt = platform::Timestamp::fromMicros(0);
    InputBlockerKind _blocker = InputBlockerKind::none;
    std::function<bool()> _lockProbe;
};

} // namespace qh
