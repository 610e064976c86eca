/*
 * Turns a viewer's pointer, wheel, key and text input into events on the host's display through an
 * InputBackend. Positions arrive as fractions of the shared area, which configure() sets and
 * pointFor() refreshes while a window is followed, so configure() has to come before the pointer
 * calls. Pressed buttons are remembered until their release, which lets releaseAll() undo what a
 * viewer left down. The backend may queue events, so a gesture ends with a flush; tapKey() leaves
 * that to its caller. inputBlockerKind() tells separately whether injected input can arrive, and
 * the input methods do not consult it.
 */
#include "services/screen_share/remote_input.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QRegularExpression>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include "platform/time/clock.h"

namespace qh {

namespace {

// X keysyms of the keys a viewer names.
constexpr quint32 XK_ControlL = 0xffe3, XK_AltL = 0xffe9, XK_ShiftL = 0xffe1, XK_SuperL = 0xffeb;
constexpr quint32 XK_Return = 0xff0d, XK_Tab = 0xff09;

const std::pair<const char *, quint32> kNamedKeys[] = {
    {"Return", XK_Return}, {"Enter", XK_Return}, {"BackSpace", 0xff08}, {"Tab", XK_Tab},   {"Escape", 0xff1b},
    {"Left", 0xff51},      {"Right", 0xff53},    {"Down", 0xff54},      {"Up", 0xff52},    {"Delete", 0xffff},
    {"Home", 0xff50},      {"End", 0xff57},      {"Page_Up", 0xff55},   {"Page_Down", 0xff56}, {"Insert", 0xff63},
    {"space", 0x20},       {"Space", 0x20},
};

} // namespace

// A press continues the run when it uses the same button, lies within Slop of the previous press
// on both axes and comes within IntervalMs of it. Three quick clicks in one place return 1, 2 and
// 3; changing the button starts again at 1.
int ClickCounter::down(int button, platform::Timestamp at, double x, double y) {
    const bool near = std::abs(x - _lastX) <= Slop && std::abs(y - _lastY) <= Slop;
    const bool again = button == _lastButton && near && (at.micros() - _lastAt.micros()) <= IntervalMs * 1000;
    _count = again ? _count + 1 : 1;
    _lastButton = button;
    _lastX = x;
    _lastY = y;
    _lastAt = at;
    return _count;
}

RemoteInput::RemoteInput(std::unique_ptr<InputBackend> backend) : _backend(std::move(backend)) {}

void RemoteInput::configure(double left, double top, double width, double height, std::optional<qint64> followWindow) {
    _area = QRectF(left, top, width, height);
    _followWindow = followWindow;
    // A zero time makes the last check look long past, so that the next pointFor() reads the
    // window's bounds.
    _windowCheckedAt = platform::Timestamp::fromMicros(0);
    // Without a usable size the main display stands in. If that cannot be read either, the given
    // area stays and mapNormalised() takes a side that is not positive as one pixel.
    if (width > 0 && height > 0) return;
    if (const auto main = _backend->mainDisplayBounds()) _area = *main;
}

QPointF RemoteInput::mapNormalised(double x, double y, const QRectF &area) {
    const double w = area.width() > 0 ? area.width() : 1;
    const double h = area.height() > 0 ? area.height() : 1;
    const auto axis = [](double f, double size) {
        // std::clamp lets NaN through, so anything not finite becomes 0 first. The upper bound of
        // size - 1 keeps the point on the last pixel: across a width of 1920, 0.25 gives 480 and
        // 1.0 gives 1919, since 1920 would already be outside.
        const double v = std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
        return std::clamp(v * size, 0.0, size - 1);
    };
    return {area.left() + axis(x, w), area.top() + axis(y, h)};
}

QPointF RemoteInput::pointFor(double x, double y) {
    if (_followWindow) {
        const platform::Timestamp now = platform::now();
        if (now.micros() - _windowCheckedAt.micros() > WindowRecheckMs * 1000) {
            // The time is renewed before the read, so a failed one also waits out WindowRecheckMs;
            // until then the last known area goes on being used.
            _windowCheckedAt = now;
            if (const auto bounds = _backend->windowBounds(*_followWindow)) _area = *bounds;
        }
    }
    return mapNormalised(x, y, _area);
}

// Any other number, the wheel's 4 to 7 included, becomes the left button, so buttonDown() cannot
// scroll.
int RemoteInput::xButtonOf(int button) {
    switch (button) {
    case 2: return 2;
    case 3: return 3;
    case 8: return 8;
    case 9: return 9;
    default: return 1;
    }
}

void RemoteInput::buttonDown(int button, double x, double y) {
    const QPointF p = pointFor(x, y);
    // The list holds the viewer's number, not X's, and holds it once however often the press is
    // repeated.
    if (!_held.contains(button)) _held << button;
    // X has no click-state field: the count is kept for the host's own use only.
    _clicks.down(button, platform::now(), p.x(), p.y());
    // An X button event happens where the pointer is, so the move has to go first.
    _backend->moveTo(p);
    _backend->button(xButtonOf(button), true);
    _backend->flush();
}

void RemoteInput::buttonUp(int button, double x, double y) {
    const QPointF p = pointFor(x, y);
    _held.removeAll(button);
    _backend->moveTo(p);
    _backend->button(xButtonOf(button), false);
    _backend->flush();
}

void RemoteInput::moveTo(double x, double y) {
    // A held button drags by itself on X.
    _backend->moveTo(pointFor(x, y));
    _backend->flush();
}

int RemoteInput::notches(double &carry, int units) {
    // The remainder is kept for the next call: with half a notch of units per call, the first
    // returns 0 and the second 1. Truncation goes towards zero in both directions, so -1.5 notches
    // return -1 and carry -0.5.
    carry += units;
    const int whole = int(std::trunc(carry / WheelUnitsPerNotch));
    carry -= double(whole) * WheelUnitsPerNotch;
    return whole;
}

void RemoteInput::wheel(int dy, double x, double y, int dx) {
    if (dy == 0 && dx == 0) return;
    const int up = notches(_wheelCarryY, dy);
    const int right = notches(_wheelCarryX, dx);
    // Less than a whole notch only adds to the carry and leaves the pointer where it is.
    if (up == 0 && right == 0) return;
    _backend->moveTo(pointFor(x, y));
    const auto clicks = [this](int count, int positive, int negative) {
        const int b = count > 0 ? positive : negative;
        for (int i = 0; i < std::abs(count); ++i) {
            _backend->button(b, true);
            _backend->button(b, false);
        }
    };
    clicks(up, 4, 5);
    clicks(right, 7, 6);
    _backend->flush();
}

std::optional<quint32> RemoteInput::keysymFor(const QString &name) {
    for (const auto &[n, sym] : kNamedKeys)
        if (name == QLatin1String(n)) return sym;
    static const QRegularExpression f(QStringLiteral("^F([1-9]|1[0-2])$"));
    // F1 is 0xffbe and the others follow in sequence, so F12 is 0xffbe + 11 = 0xffc9.
    if (const auto m = f.match(name); m.hasMatch()) return 0xffbe + quint32(m.captured(1).toInt() - 1);
    if (name.size() != 1) return std::nullopt;
    // Letters go to the lower-case keysym, so "C" and "c" name the same key and Shift has to be
    // asked for as a modifier.
    const QChar c = name.at(0).toLower();
    // The printable ASCII characters are their own keysyms.
    if (c.unicode() >= 0x20 && c.unicode() < 0x7f) return quint32(c.unicode());
    return std::nullopt;
}

QString KeyChord::toString() const {
    QStringList parts;
    for (quint32 m : modifiers) {
        switch (m) {
        case XK_ControlL: parts << QStringLiteral("ctrl"); break;
        case XK_AltL: parts << QStringLiteral("alt"); break;
        case XK_ShiftL: parts << QStringLiteral("shift"); break;
        case XK_SuperL: parts << QStringLiteral("super"); break;
        default: parts << QStringLiteral("key%1").arg(m); break;
        }
    }
    if (key) parts << QStringLiteral("key%1").arg(*key);
    return parts.join(u'+');
}

// Modifiers come out once each in the fixed order ctrl, alt, shift, super, whatever the text says:
// "Shift+Cmd+Shift+a" becomes control, shift and 0x61, which toString() shows as
// "ctrl+shift+key97". With several other pieces the last one is the key.
std::optional<KeyChord> RemoteInput::chordOf(const QString &text) {
    const QStringList pieces = text.split(u'+', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return std::nullopt;
    bool ctrl = false, alt = false, shift = false, super = false;
    std::optional<QString> key;
    for (const QString &piece : pieces) {
        const QString p = piece.toLower();
        if (p == QLatin1String("ctrl") || p == QLatin1String("control") || p == QLatin1String("cmd") || p == QLatin1String("command"))
            ctrl = true;
        else if (p == QLatin1String("super") || p == QLatin1String("meta") || p == QLatin1String("win"))
            super = true;
        else if (p == QLatin1String("alt") || p == QLatin1String("option") || p == QLatin1String("opt"))
            alt = true;
        else if (p == QLatin1String("shift"))
            shift = true;
        else
            key = piece;
    }
    KeyChord chord;
    if (ctrl) chord.modifiers << XK_ControlL;
    if (alt) chord.modifiers << XK_AltL;
    if (shift) chord.modifiers << XK_ShiftL;
    if (super) chord.modifiers << XK_SuperL;
    if (key) {
        chord.key = keysymFor(*key);
        // An unknown key refuses the whole chord instead of pressing its modifiers alone.
        // Modifiers given without a key are a chord of their own.
        if (!chord.key) return std::nullopt;
    } else if (chord.modifiers.isEmpty()) {
        return std::nullopt;
    }
    return chord;
}

void RemoteInput::pressCombo(const QString &text) {
    const auto chord = chordOf(text);
    if (!chord) return;
    for (quint32 m : chord->modifiers) _backend->key(m, true);
    if (chord->key) {
        _backend->key(*chord->key, true);
        _backend->key(*chord->key, false);
    }
    // The modifiers go up after the key and in reverse order, so the key is struck while all of
    // them are down.
    for (auto it = chord->modifiers.crbegin(); it != chord->modifiers.crend(); ++it) _backend->key(*it, false);
    _backend->flush();
}

void RemoteInput::tapKey(quint32 keysym) {
    _backend->key(keysym, true);
    _backend->key(keysym, false);
}

void RemoteInput::pressNamed(const QString &name) {
    const auto sym = keysymFor(name);
    if (!sym) return;
    tapKey(*sym);
    _backend->flush();
}

void RemoteInput::typeText(const QString &text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            // A CR before an LF is skipped and the LF sends Return, so "a\r\nb" types one line
            // break; a lone CR sends its own.
            if (i + 1 < text.size() && text.at(i + 1) == u'\n') continue;
            tapKey(XK_Return);
        } else if (c == u'\n') {
            tapKey(XK_Return);
        } else if (c == u'\t') {
            tapKey(XK_Tab);
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // A character beyond U+FFFF takes two QChars; they are joined into one code point and
            // the second is stepped over.
            _backend->unicode(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            _backend->unicode(c.unicode());
        }
    }
    _backend->flush();
}

void RemoteInput::releaseAll() {
    try {
        // Here a button-up is a move plus the release: with nothing held the person's pointer stays put.
        if (!_held.isEmpty()) _backend->moveTo(pointFor(0.5, 0.5));
        for (int b : std::as_const(_held)) _backend->button(xButtonOf(b), false);
        _held.clear();
        // Sent whether or not a modifier is down, since only buttons are tracked.
        for (quint32 m : {XK_ControlL, XK_AltL, XK_ShiftL, XK_SuperL}) _backend->key(m, false);
        _backend->flush();
    } catch (...) {
        _held.clear();
    }
}

bool RemoteInput::waylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool RemoteInput::screenLocked() {
    // Absent or silent: not locked.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                                       QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                       QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetActive"));
    // This blocks the calling thread for up to 200 ms; the cache in inputBlockerKind() limits how
    // often that happens there.
    const QDBusReply<bool> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 200);
    return reply.isValid() && reply.value();
}

InputBlockerKind RemoteInput::inputBlockerKind() {
    const platform::Timestamp now = platform::now();
    if (now.micros() - _blockerCheckedAt.micros() < BlockerCacheMs * 1000) return _blocker;
    // Set before the checks, so that a check that throws is cached too, as none, and not repeated
    // on each call.
    _blockerCheckedAt = now;
    try {
        // The first cause found wins. The D-Bus call comes last and is made only when the earlier
        // checks pass and no _lockProbe is set.
        if (waylandSession()) _blocker = InputBlockerKind::wayland;
        else if (!_backend->trusted()) _blocker = InputBlockerKind::notTrusted;
        else if (_lockProbe ? _lockProbe() : screenLocked()) _blocker = InputBlockerKind::locked;
        else _blocker = InputBlockerKind::none;
    } catch (...) {
        _blocker = InputBlockerKind::none;
    }
    return _blocker;
}

std::optional<QString> RemoteInput::inputBlocker() {
    const InputBlockerKind kind = inputBlockerKind();
    if (kind == InputBlockerKind::none) return std::nullopt;
    return blockerSentence(kind);
}

QString RemoteInput::blockerSentence(InputBlockerKind kind) {
    switch (kind) {
    case InputBlockerKind::notTrusted:
        return QStringLiteral("This computer's display does not accept injected input (its X server lacks the XTEST "
                              "extension), so clicks and typing are being dropped. Run Quarnhold in an X11 session with XTEST.");
    case InputBlockerKind::wayland:
        return QStringLiteral("This computer runs a Wayland session, which Quarnhold cannot control, so clicks and typing "
                              "are being dropped. On the computer: log out and sign in to an X11 session.");
    case InputBlockerKind::locked:
        return QStringLiteral("This computer is locked. Remote control cannot reach the lock screen; unlock it on the computer.");
    case InputBlockerKind::none: break;
    }
    return {};
}

} // namespace qh
